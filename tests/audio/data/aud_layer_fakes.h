// The audio layer's engine root for tests and fuzz targets, without a test
// framework: an engine that accepts the rates and depths a test allows and
// reports chosen defaults and inputs, a configuration with a file bit depth,
// the real file system, and the extension factory that hands the root out.
// One thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/data/file_sys.h"
#include "tests/support/fake_aud_engine.h"

namespace file_ref_test {

// Keeps an engine, a configuration and a file system as plain members of one root, whose
// QueryInterface hands out their interfaces. The factory adds a reference to that root and passes
// it to the caller, who then asks it for the parts. Tests steer the answers through public fields
// such as refusedRates, inputs and fileBitDepthStatus, which are read at each call. Release only
// lowers a counter and frees nothing, so the factory must outlive whatever still uses its root.
class FakeRefWaveDev final : public vexil_test::FakeWaveDevBase {
public:
    using FakeWaveDevBase::FakeWaveDevBase;
    HRESULT OpenDevices() override { return S_OK; }
    std::int32_t IsValidSampleRate(std::int32_t rate) override {
        return refusedRates.count(rate) == 0 ? 1 : 0;
    }
    std::int32_t IsValidBitDepth(std::int32_t bits) override {
        // Any value from 16 to 32 passes, both ends included, even a depth such as 17.
        return bits >= 16 && bits <= 32 ? 1 : 0;
    }
    std::int32_t GetDefaultSampleRate() override { return defaultRate; }

    // Input choices: a table of (width, device, name, engine number).
    struct Input {
        // The position in inputs is the choice number the methods take; mapped is the number
        // MapInputChoice answers for it.
        std::int32_t width;
        std::int32_t device;
        std::u16string name;
        std::int32_t mapped;
    };
    std::int32_t GetInputChoiceCount() override { return static_cast<std::int32_t>(inputs.size()); }
    std::int32_t GetInputChoiceWidth(std::int32_t choice) override {
        // A choice outside the table has width 0, and the driver lookup below answers 0 too;
        // MapInputChoice uses -1 instead.
        return ValidInput(choice) ? inputs[std::size_t(choice)].width : 0;
    }
    std::int32_t GetInputChoiceDriver(std::int32_t choice) override {
        return ValidInput(choice) ? inputs[std::size_t(choice)].device : 0;
    }
    HRESULT GetInputChoiceName(std::int32_t choice, WCHAR* buffer,
                               std::int32_t capacity) override {
        // A capacity of 0 must be refused here: capacity - 1 would turn into a huge unsigned
        // length below, and the terminator would have no place.
        if (!ValidInput(choice) || capacity <= 0)
            return E_INVALIDARG;
        const std::u16string& name = inputs[std::size_t(choice)].name;
        // Longer names are cut to fit: a capacity of 4 takes three characters and the terminator.
        const std::size_t n = std::min(name.size(), std::size_t(capacity - 1));
        std::copy_n(name.begin(), n, buffer);
        buffer[n] = 0;
        return S_OK;
    }
    std::int32_t GetEnabledInputChannelCount() override { return enabledChannels; }
    std::int32_t GetInputDeviceCount() override { return deviceCount; }
    std::int32_t MapInputChoice(std::int32_t choice) override {
        return ValidInput(choice) ? inputs[std::size_t(choice)].mapped : -1;
    }
    std::int32_t CheckInputChoicePair(std::int32_t first, std::int32_t second) override {
        // The pair is ordered, so refusing {1, 2} does not refuse {2, 1}. The choices are not
        // checked against the table.
        return refusedPairs.count({first, second}) != 0 ? -1 : 1;
    }
    // Guards the table lookups; while inputs is empty it is false for every choice.
    bool ValidInput(std::int32_t choice) const {
        return choice >= 0 && std::size_t(choice) < inputs.size();
    }

    // What moving the takes of a choice onto a track does (none: nothing
    // was recorded).
    std::function<HRESULT(std::int32_t, void*)> moveTakes;
    HRESULT MoveTakeEvents(std::int32_t choice, void* audioTrack) override {
        // S_FALSE is a success code, so a caller using FAILED does not take an empty recording for
        // an error.
        return moveTakes ? moveTakes(choice, audioTrack) : S_FALSE;
    }

    std::set<std::int32_t> refusedRates;
    std::int32_t defaultRate = 48000;
    std::vector<Input> inputs;
    std::int32_t enabledChannels = 0;
    std::int32_t deviceCount = 0;
    std::set<std::pair<std::int32_t, std::int32_t>> refusedPairs;
};

class FakeRefConfig final : public vexil_test::FakeAudConfigBase {
public:
    using FakeAudConfigBase::FakeAudConfigBase;
    HRESULT SetDiskBufferSize(std::int32_t) override { return S_OK; }
    HRESULT GetFileBitDepth(std::int32_t* bits) override {
        // On a failing status the caller's variable is left untouched.
        if (FAILED(fileBitDepthStatus))
            return fileBitDepthStatus;
        *bits = 24;
        return S_OK;
    }
    // The data folder it answers; refused while empty.
    HRESULT GetDataFolder(WCHAR* buffer, std::int32_t capacity) override {
        // The terminator needs a place: a folder of 10 characters is refused at capacity 10 and
        // accepted at 11. Unlike an input name, it is not cut.
        if (dataFolder.empty() || capacity <= static_cast<std::int32_t>(dataFolder.size()))
            return E_FAIL;
        std::copy(dataFolder.begin(), dataFolder.end(), buffer);
        buffer[dataFolder.size()] = 0;
        return S_OK;
    }
    HRESULT fileBitDepthStatus = S_OK;
    std::u16string dataFolder;
};

class FakeRefRoot final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        // Each part is cast to its interface before it becomes a void pointer, so the caller gets
        // the address that interface expects. An unknown id leaves the null set above and adds no
        // reference.
        if (riid == platform::com::uuidof<IAudConfig>())
            *out = static_cast<IAudConfig*>(&config);
        else if (riid == platform::com::uuidof<IFileSys>())
            *out = static_cast<IFileSys*>(&fileSys);
        else if (riid == platform::com::uuidof<IWaveDev>())
            *out = static_cast<IWaveDev*>(&engine);
        else if (riid == IID_IUnknown)
            *out = this;
        else
            return E_NOINTERFACE;
        // Counted on the root whichever part was asked for, so one number covers the interfaces
        // given out.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // Declared before the parts, so the count is already zero when they are given the root's
    // address during construction.
    ULONG refs = 0;
    FakeRefConfig config{this};
    CDosFileSys fileSys{this};
    FakeRefWaveDev engine{this};
};

class FakeRefFactory final : public IAudExtensionFactory {
public:
    HRESULT CreateAudioExtension(std::int32_t, IUnknown** root) override {
        // This reference belongs to the caller, who must release it; the requested driver model is
        // ignored.
        root_.AddRef();
        *root = &root_;
        return S_OK;
    }
    HRESULT OpenRenderEngine() override { return S_OK; }
    void CloseRenderEngine() override {}

    FakeRefRoot root_;
};

}  // namespace file_ref_test
