#include "audio/graph/graph_engine_values.h"

#include <atomic>

#include "audio/data/aud_transport.h"

namespace {

// Without an engine: nothing routed, the default meter frames, and the transport's own state.
class DefaultEngineValues final : public IGraphEngineValues {
public:
    std::uint32_t GetEnabledStereoOutputCount() override { return 0; }
    std::uint32_t GetMeterFrameSizeMs() override { return 40; }
    bool IsScrubbing() override { return GetAudioTransport().IsScrubbing() != 0; }
    bool IsTransportActive() override { return GetAudioTransport().IsAudioTransportActive() != 0; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        const CAudTransportFacade& transport = GetAudioTransport();
        CAudTransportFacade::LoopRange loop{-1, -1};
        if (transport.IsLoopEnabled())
            loop = transport.GetLoopRange();
        if (start)
            *start = loop.start;
        if (end)
            *end = loop.end;
    }
    bool GetActivePanLaw(std::uint32_t*) override { return false; }
    void AttachMeter(CVUMeterServer*) override {}
};

DefaultEngineValues g_defaults;
std::atomic<IGraphEngineValues*> g_installed{nullptr};

}  // namespace

IGraphEngineValues& GetGraphEngineValues() {
    IGraphEngineValues* values = g_installed.load(std::memory_order_acquire);
    return values ? *values : g_defaults;
}

void SetGraphEngineValues(IGraphEngineValues* values) {
    g_installed.store(values, std::memory_order_release);
}
