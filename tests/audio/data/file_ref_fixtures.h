// Test helpers for wave-file records: an audio layer started over a fake
// engine root (which rates and depths the engine accepts, what it reports as
// defaults), small wave files written with the program's writer, and a base
// fixture that frees every record after each test. Tests only; one thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/fake_seq_services.h"

namespace file_ref_test {

class FakeRefWaveDev final : public vexil_test::FakeWaveDevBase {
public:
    using FakeWaveDevBase::FakeWaveDevBase;
    HRESULT OpenDevices() override { return S_OK; }
    std::int32_t IsValidSampleRate(std::int32_t rate) override {
        return refusedRates.count(rate) == 0 ? 1 : 0;
    }
    std::int32_t IsValidBitDepth(std::int32_t bits) override {
        return bits >= 16 && bits <= 32 ? 1 : 0;
    }
    std::int32_t GetDefaultSampleRate() override { return defaultRate; }

    // Input choices: a table of (width, device, name, engine number).
    struct Input {
        std::int32_t width;
        std::int32_t device;
        std::u16string name;
        std::int32_t mapped;
    };
    std::int32_t GetInputChoiceCount() override { return static_cast<std::int32_t>(inputs.size()); }
    std::int32_t GetInputChoiceWidth(std::int32_t choice) override {
        return ValidInput(choice) ? inputs[std::size_t(choice)].width : 0;
    }
    std::int32_t GetInputChoiceDriver(std::int32_t choice) override {
        return ValidInput(choice) ? inputs[std::size_t(choice)].device : 0;
    }
    HRESULT GetInputChoiceName(std::int32_t choice, WCHAR* buffer,
                               std::int32_t capacity) override {
        if (!ValidInput(choice) || capacity <= 0)
            return E_INVALIDARG;
        const std::u16string& name = inputs[std::size_t(choice)].name;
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
        return refusedPairs.count({first, second}) != 0 ? -1 : 1;
    }
    bool ValidInput(std::int32_t choice) const {
        return choice >= 0 && std::size_t(choice) < inputs.size();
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
        if (FAILED(fileBitDepthStatus))
            return fileBitDepthStatus;
        *bits = 24;
        return S_OK;
    }
    HRESULT fileBitDepthStatus = S_OK;
};

class FakeRefRoot final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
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
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    ULONG refs = 0;
    FakeRefConfig config{this};
    CDosFileSys fileSys{this};
    FakeRefWaveDev engine{this};
};

class FakeRefFactory final : public IAudExtensionFactory {
public:
    HRESULT CreateAudioExtension(std::int32_t, IUnknown** root) override {
        root_.AddRef();
        *root = &root_;
        return S_OK;
    }
    HRESULT OpenRenderEngine() override { return S_OK; }
    void CloseRenderEngine() override {}

    FakeRefRoot root_;
};

// The audio layer started over the fake root for the object's lifetime.
class ScopedFakeAudioLayer {
public:
    ScopedFakeAudioLayer() {
        SetAudioExtensionFactory(&factory);
        EXPECT_EQ(StartAudioEngine(32), 0);
    }
    ~ScopedFakeAudioLayer() {
        while (GetAudioStartCount() > 0)
            StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        FreeDiskBufferPool();
    }
    FakeRefWaveDev& Engine() { return factory.root_.engine; }

    FakeRefFactory factory;
};

inline WAVEFORMATEX PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

// Writes a wave whose sample i (counted over all channels) holds the
// little-endian bytes of value(i) at the format's width.
inline void WriteWave(const std::u16string& path, const WAVEFORMATEX& format, std::int32_t frames,
                      const std::function<std::int32_t(std::int64_t)>& value) {
    const int width = format.wBitsPerSample / 8;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * format.nBlockAlign);
    for (std::size_t i = 0; i < bytes.size() / width; ++i) {
        const std::int32_t v = value(static_cast<std::int64_t>(i));
        for (int b = 0; b < width; ++b)
            bytes[i * width + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(path.c_str(), kWaveCreate, format.nBlockAlign, 0), S_OK);
    ASSERT_EQ(file.SetFormat(&format), S_OK);
    ASSERT_EQ(file.Write(bytes.data(), frames), frames);
    ASSERT_EQ(file.Close(), S_OK);
}

// Each test starts and ends with an empty record list, in its own folder.
class FileRefFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CFileRef::FreeAll();
        TakeLastAudioError();
    }
    void TearDown() override {
        CFileRef::FreeAll();
        SetActiveAudioDocument(nullptr);
    }

    std::u16string Path(const std::string& leaf) const {
        return platform::text::fromUtf8((std::filesystem::path(home_.path()) / leaf).string());
    }
    static bool Exists(const std::u16string& path) {
        return std::filesystem::exists(platform::text::toUtf8(path));
    }
    // A 16-bit mono wave of `frames` frames holding 0, 1, 2, ...
    std::u16string MonoWave(const std::string& leaf, std::int32_t frames,
                            std::uint32_t rate = 44100) {
        const std::u16string path = Path(leaf);
        WriteWave(path, PcmFormat(1, rate, 16), frames, [](std::int64_t i) {
            return static_cast<std::int32_t>(i);
        });
        return path;
    }
    CAudDocument* NewDocument(std::int32_t rate = 44100, std::int32_t bits = 16) {
        CAudDocument* doc = CAudDocument::Create(&automation_, rate, bits, 0, nullptr);
        EXPECT_NE(doc, nullptr);
        return doc;
    }

    vexil_test::ScopedConfigFolder home_;
    automation_test::FakeAutomationDoc automation_;
};

}  // namespace file_ref_test
