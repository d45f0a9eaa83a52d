// Test helper: a driver core whose devices are only capability records set
// by the test (kind, display name, driver texts); every device operation
// fails. For device tables, profiles and settings tests. Tests only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/engine/wave_core.h"

namespace vexil_test {

// Lets device code list and describe devices without any hardware. Tests fill the outputs and
// inputs, usually with records from Caps, and a device's number is its position in that vector.
// Counting and capability queries read the vectors at the time of the call, so a test can add or
// remove devices between calls. Opening, buffer and transport calls all go through Fail.
class FakeWaveCore : public CWaveCore {
public:
    FakeWaveCore() = default;
    ~FakeWaveCore() = default;

    // Builds one record; driver texts that are not given become empty strings.
    static CoreDeviceCaps Caps(std::uint32_t kind, const char16_t* name,
                               const char16_t* driverText = u"", const char16_t* second = u"") {
        CoreDeviceCaps caps;
        caps.kind = kind;
        caps.name = name;
        caps.driverText = driverText;
        caps.secondText = second;
        return caps;
    }

    std::vector<CoreDeviceCaps> outputs;
    std::vector<CoreDeviceCaps> inputs;
    // What the capability queries answer; the record is filled only on 0.
    MMRESULT capsResult = MMSYSERR_NOERROR;
    std::uint16_t defaultBits = 16;
    std::int32_t defaultPacking = 0;

    // Both answers are constants and nothing is counted or deleted, so the object's lifetime
    // belongs to the test that created it.
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 0; }
    // No block is ever handed out, which is why FreeDeviceBlock has nothing to do.
    DeviceBlock* AllocDeviceBlock(std::int32_t, std::int32_t, std::int32_t) override {
        return nullptr;
    }
    void FreeDeviceBlock(DeviceBlock*) override {}
    CAudCoreAdvise* GetAdvise() override { return nullptr; }
    std::int32_t SetEvents(platform::Event*, platform::Event*) override { return 0; }
    platform::Event* GetDeviceEvent(DeviceBlock*) override { return nullptr; }
    const WAVEFORMATEXTENSIBLE* GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                 std::int32_t* packing) override {
        // The format is required, whereas packing is optional and skipped when null.
        if (format == nullptr) {
            return nullptr;
        }
        SetDefaultWaveFormat(format);
        // Written after the standard default is filled in, so that the test's bit depth is the one
        // that remains.
        format->Format.wBitsPerSample = defaultBits;
        if (packing != nullptr) {
            *packing = defaultPacking;
        }
        return format;
    }
    // Answers a general error, unlike the device operations, which report that they are not
    // supported.
    MMRESULT MeasureOutputDma(DeviceBlock*, std::int32_t*) override { return MMSYSERR_ERROR; }

    std::uint32_t OutGetNumDevs() override { return static_cast<std::uint32_t>(outputs.size()); }
    MMRESULT OutGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) override {
        return Lookup(outputs, device, caps);
    }
    MMRESULT OutOpen(DeviceBlock*, std::uint32_t, std::uint32_t) override { return Fail(); }
    MMRESULT OutClose(DeviceBlock*) override { return Fail(); }
    MMRESULT OutPrepareHeader(DeviceBlock*, std::int32_t) override { return Fail(); }
    MMRESULT OutUnprepareHeader(DeviceBlock*, std::int32_t) override { return Fail(); }
    MMRESULT OutWrite(DeviceBlock*, std::int32_t) override { return Fail(); }
    MMRESULT OutPause(DeviceBlock*) override { return Fail(); }
    MMRESULT OutRestart(DeviceBlock*) override { return Fail(); }
    MMRESULT OutReset(DeviceBlock*) override { return Fail(); }
    // Returns a position and not an error code, so it answers 0 where its neighbours call Fail.
    std::uint32_t OutGetPosition(DeviceBlock*) override { return 0; }

    std::uint32_t InGetNumDevs() override { return static_cast<std::uint32_t>(inputs.size()); }
    MMRESULT InGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) override {
        return Lookup(inputs, device, caps);
    }
    MMRESULT InOpen(DeviceBlock*, std::uint32_t, std::uint32_t) override { return Fail(); }
    MMRESULT InClose(DeviceBlock*) override { return Fail(); }
    MMRESULT InPrepareHeader(DeviceBlock*, std::int32_t) override { return Fail(); }
    MMRESULT InUnprepareHeader(DeviceBlock*, std::int32_t) override { return Fail(); }
    MMRESULT InAddBuffer(DeviceBlock*, std::int32_t) override { return Fail(); }
    MMRESULT InPause(DeviceBlock*) override { return Fail(); }
    MMRESULT InStart(DeviceBlock*) override { return Fail(); }
    MMRESULT InStop(DeviceBlock*) override { return Fail(); }
    MMRESULT InReset(DeviceBlock*) override { return Fail(); }
    std::uint32_t InGetPosition(DeviceBlock*) override { return 0; }

private:
    // The single answer of the device operations; changing it here changes it for outputs and
    // inputs alike.
    static MMRESULT Fail() { return MMSYSERR_NOTSUPPORTED; }
    // Shared by both capability queries. The index is checked first, so a bad one is reported as
    // such even when capsResult holds another error: with two outputs, device 2 gives
    // MMSYSERR_BADDEVICEID. An index of -1 passed as unsigned is the largest value and ends the
    // same way.
    MMRESULT Lookup(const std::vector<CoreDeviceCaps>& devices, std::uint32_t device,
                    CoreDeviceCaps* caps) const {
        if (device >= devices.size()) {
            return MMSYSERR_BADDEVICEID;
        }
        // On a chosen failure the caller's record is left as it was, so code that reads it without
        // checking the result sees its own old contents.
        if (capsResult == MMSYSERR_NOERROR) {
            *caps = devices[device];
        }
        return capsResult;
    }
};

}  // namespace vexil_test
