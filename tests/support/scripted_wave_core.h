// Test helper: a driver core whose devices follow a script — formats refused
// by channel count, rate or bit depth, busy answers before an open succeeds,
// transfer sizes to measure — with real page-locked device blocks. Tests only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "tests/support/fake_wave_core.h"

namespace vexil_test {

// Devices whose opens follow a script: formats refused by channel count,
// rate or bit depth, and a number of busy answers before a device opens.
class ScriptedCore : public FakeWaveCore {
public:
    struct Script {
        bool refuseStereo = false;
        bool refuseAll = false;
        std::set<std::uint32_t> refusedRates;
        std::set<std::uint16_t> refusedBits;
        std::set<std::int32_t> refusedSampleBytes;  // block align / channels
        std::int32_t busyAnswers = 0;
    };
    std::map<std::uint32_t, Script> outScript;
    std::map<std::uint32_t, Script> inScript;
    // What MeasureOutputDma answers per input device (0 when not set), and
    // whether it then fills the buffer with words whose low byte stays 0.
    std::map<std::uint32_t, std::int32_t> inDma;
    // What it answers for an open output device (0 when not set).
    std::map<std::uint32_t, std::int32_t> outDma;
    bool constantLowByte = false;
    std::map<std::uint32_t, std::int32_t> inOpens;
    std::int32_t liveBlocks = 0;
    std::set<DeviceBlock*> openOutputs_;
    std::int32_t restarts = 0;
    std::uint32_t defaultRate = 44100;
    // What every open device answers as its position (frames).
    std::atomic<std::uint32_t> devicePosition{0};

    DeviceBlock* AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                  std::int32_t bytes) override {
        DeviceBlock* b = AllocLockedDeviceBlock(total, active, bytes);
        liveBlocks += b != nullptr ? 1 : 0;
        return b;
    }
    void FreeDeviceBlock(DeviceBlock* b) override {
        liveBlocks -= b != nullptr ? 1 : 0;
        FreeLockedDeviceBlock(b);
    }
    const WAVEFORMATEXTENSIBLE* GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                 std::int32_t* packing) override {
        FakeWaveCore::GetDefaultFormat(format, packing);
        format->Format.nSamplesPerSec = defaultRate;
        return format;
    }
    MMRESULT OutOpen(DeviceBlock* b, std::uint32_t device, std::uint32_t) override {
        const MMRESULT r = Open(outScript[device], b, device);
        if (r == 0) {
            openOutputs_.insert(b);
        }
        return r;
    }
    MMRESULT InOpen(DeviceBlock* b, std::uint32_t device, std::uint32_t) override {
        ++inOpens[device];
        return Open(inScript[device], b, device);
    }
    MMRESULT MeasureOutputDma(DeviceBlock* b, std::int32_t* frames) override {
        if (b == nullptr || frames == nullptr) {
            return MMSYSERR_INVALPARAM;
        }
        const auto device = static_cast<std::uint32_t>(b->deviceHandle - 1);
        if (openOutputs_.count(b) != 0) {
            *frames = outDma[device];
            return 0;
        }
        *frames = inDma[device];
        auto* words = reinterpret_cast<std::uint32_t*>(b->bufferPointers[0]);
        // The recorded words replace the marker over the measured frames.
        const std::int32_t n = std::min<std::int32_t>(*frames < 44 ? 44 : *frames, 16128);
        for (std::int32_t w = 0; w < n; ++w) {
            words[w] = constantLowByte ? static_cast<std::uint32_t>(w) << 8 : 0x01000001u * w;
        }
        return 0;
    }
    MMRESULT OutClose(DeviceBlock* b) override {
        openOutputs_.erase(b);
        return Close(b);
    }
    MMRESULT InClose(DeviceBlock* b) override { return Close(b); }
    MMRESULT OutPrepareHeader(DeviceBlock*, std::int32_t) override { return 0; }
    MMRESULT OutUnprepareHeader(DeviceBlock*, std::int32_t) override { return 0; }
    MMRESULT OutPause(DeviceBlock*) override { return 0; }
    MMRESULT OutRestart(DeviceBlock*) override {
        ++restarts;
        return 0;
    }
    MMRESULT OutReset(DeviceBlock*) override { return 0; }
    std::uint32_t OutGetPosition(DeviceBlock*) override { return devicePosition.load(); }
    // Keeps the engine event, which the device table signals when it starts.
    std::int32_t SetEvents(platform::Event*, platform::Event* engine) override {
        m_engineEvent.store(engine);
        return 1;
    }
    std::uint32_t InGetPosition(DeviceBlock*) override { return devicePosition.load(); }
    MMRESULT InPrepareHeader(DeviceBlock*, std::int32_t) override { return 0; }
    MMRESULT InUnprepareHeader(DeviceBlock*, std::int32_t) override { return 0; }
    MMRESULT InAddBuffer(DeviceBlock*, std::int32_t) override { return 0; }
    MMRESULT InPause(DeviceBlock*) override { return 0; }
    MMRESULT InStart(DeviceBlock*) override { return 0; }
    MMRESULT InStop(DeviceBlock*) override { return 0; }
    MMRESULT InReset(DeviceBlock*) override { return 0; }

private:
    static MMRESULT Open(Script& s, DeviceBlock* b, std::uint32_t device) {
        if (s.busyAnswers > 0) {
            --s.busyAnswers;
            return MMSYSERR_ALLOCATED;
        }
        const WAVEFORMATEX f = b->Format().Format;
        if (s.refuseAll || (s.refuseStereo && f.nChannels == 2) ||
            s.refusedRates.count(f.nSamplesPerSec) != 0 ||
            s.refusedBits.count(f.wBitsPerSample) != 0 ||
            s.refusedSampleBytes.count(f.nBlockAlign / std::max<int>(f.nChannels, 1)) != 0) {
            return WAVERR_BADFORMAT;
        }
        b->deviceHandle = device + 1;
        return 0;
    }
    static MMRESULT Close(DeviceBlock* b) {
        b->deviceHandle = 0;
        return 0;
    }
};

}  // namespace vexil_test
