// InertRenderEngine: a render engine for tests that answers as an engine
// with no current graph, no devices, no synths and no external clock. Fakes
// derive from it and override what their test looks at; the interface
// itself gives no answers of its own.
#pragma once

#include "interfaces/engine_transport.h"

namespace vexil_test {

class InertRenderEngine : public IRenderEngine {
public:
    std::uint32_t GetRunState() override { return kRunStopped; }
    void SetRunState(std::uint32_t) override {}
    BOOL ConsumeRestartRequest() override { return 0; }
    BOOL IsBusy() override { return 0; }
    HRESULT SetDocument(IAudioDocument*) override { return S_OK; }
    std::int32_t IsSound() override { return 1; }
    void Refresh() override {}
    BOOL IsOpen() override { return 0; }
    ITopologyManager* GetTopology() override { return nullptr; }
    std::int32_t GetEngineTime() override { return 0; }
    std::uint32_t GetEngineSampleRate() override { return kDefaultSampleRate; }
    std::uint32_t GetEngineBlockSize() override { return 0; }
    void GetEngineLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = -1;
        *end = -1;
    }
    void SetEngineLoopRange(std::int32_t, std::int32_t) override {}
    BOOL IsScrubbing() override { return 0; }
    double GetScrubRate() override { return 1.0; }
    BOOL DevicesOutOfStep() override { return 0; }
    void StopForEdit() override {}
    void NotifyRelocated() override {}
    void Relocate(std::int32_t) override {}
    void SignalDiskWork() override {}
    BOOL HasStartListener() override { return 0; }
    void NotifyPlaybackStarted(std::int32_t) override {}
    void NotifyPrerollOff() override {}
    HRESULT StreamAllSynths(std::int64_t, std::int32_t, BOOL, BOOL, BOOL) override { return S_OK; }
    HRESULT CorrectClockDrift(std::int32_t, std::int32_t* adjustment, std::int32_t* drift,
                              BOOL) override {
        if (adjustment != nullptr)
            *adjustment = 0;
        if (drift != nullptr)
            *drift = 0;
        return S_OK;
    }
    std::int32_t GetInputChannelCount() override { return 0; }
    std::int32_t GetInputDeviceForChannel(std::int32_t) override { return -1; }
    HRESULT SetInputDeviceInUse(std::int32_t, BOOL) override { return S_FALSE; }
    std::int32_t GetPrimingRoundCount() override { return kDefaultPrimingRounds; }
    BOOL IsExternalSyncActive() override { return 0; }
    void AddSyncDriftSample(std::int32_t) override {}
};

}  // namespace vexil_test
