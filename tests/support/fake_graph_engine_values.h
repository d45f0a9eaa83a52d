// Engine and transport values for graph tests: every value settable, installed for the
// scope's lifetime. Values are atomics so that stress tests may read them from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/graph/graph_engine_values.h"
#include "audio/graph/vu_meter_server.h"

namespace vexil_test {

class FakeGraphEngineValues final : public IGraphEngineValues {
public:
    FakeGraphEngineValues() { SetGraphEngineValues(this); }
    ~FakeGraphEngineValues() { SetGraphEngineValues(nullptr); }
    FakeGraphEngineValues(const FakeGraphEngineValues&) = delete;
    FakeGraphEngineValues& operator=(const FakeGraphEngineValues&) = delete;

    std::uint32_t GetEnabledStereoOutputCount() override { return stereoOutputs.load(); }
    std::uint32_t GetMeterFrameSizeMs() override { return meterFrameMs.load(); }
    bool IsScrubbing() override { return scrubbing.load(); }
    bool IsTransportActive() override { return transportActive.load(); }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = loopStart.load();
        *end = loopEnd.load();
    }
    bool GetActivePanLaw(std::uint32_t* law) override {
        if (panLaw.load() < 0)
            return false;
        *law = static_cast<std::uint32_t>(panLaw.load());
        return true;
    }
    // Meters get `meterClock`, when a test sets one, as the engine's clock.
    void AttachMeter(CVUMeterServer* meter) override {
        attached.fetch_add(1);
        if (IReferenceClock* clock = meterClock.load())
            meter->SetClock(clock);
    }
    std::uint32_t GetLinkSendPan() override { return linkSendPan.load(); }

    std::atomic<IReferenceClock*> meterClock{nullptr};
    std::atomic<std::uint32_t> stereoOutputs{0};
    std::atomic<std::uint32_t> meterFrameMs{40};
    std::atomic<bool> scrubbing{false};
    std::atomic<bool> transportActive{false};
    std::atomic<std::int32_t> loopStart{-1};
    std::atomic<std::int32_t> loopEnd{-1};
    // Below 0: no active document.
    std::atomic<std::int32_t> panLaw{-1};
    std::atomic<int> attached{0};
    std::atomic<std::uint32_t> linkSendPan{0};
};

}  // namespace vexil_test
