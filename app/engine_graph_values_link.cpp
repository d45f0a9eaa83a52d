#include "app/engine_graph_values_link.h"

#include <atomic>

#include "audio/engine/engine_graph_values.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/vu_meter_server.h"

namespace {

// The graph's face of the engine's values. It outlives every root, so a
// reader that fetched it just before a root withdrew still reaches a live
// object; the pointer it forwards to is cleared before the root's values go.
class EngineValuesFace final : public IGraphEngineValues {
public:
    void Point(CEngineGraphValues* values) { values_.store(values, std::memory_order_release); }

    std::uint32_t GetEnabledStereoOutputCount() override {
        CEngineGraphValues* v = Values();
        return v != nullptr ? v->GetEnabledStereoOutputCount() : 0;
    }
    std::uint32_t GetMeterFrameSizeMs() override {
        CEngineGraphValues* v = Values();
        return v != nullptr ? v->GetMeterFrameSizeMs() : 40;
    }
    bool IsScrubbing() override {
        CEngineGraphValues* v = Values();
        return v != nullptr && v->IsScrubbing();
    }
    bool IsTransportActive() override {
        CEngineGraphValues* v = Values();
        return v != nullptr && v->IsTransportActive();
    }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        if (CEngineGraphValues* v = Values()) {
            v->GetLoopRange(start, end);
            return;
        }
        if (start != nullptr)
            *start = -1;
        if (end != nullptr)
            *end = -1;
    }
    bool GetActivePanLaw(std::uint32_t* law) override {
        CEngineGraphValues* v = Values();
        return v != nullptr && v->GetActivePanLaw(law);
    }
    void AttachMeter(CVUMeterServer* meter) override {
        CEngineGraphValues* v = Values();
        if (meter == nullptr || v == nullptr || !v->HasRenderEngine())
            return;
        meter->Reset();
        // Every clock a meter is given is the engine's one process clock, so
        // handing it again to a meter that already has it changes nothing.
        if (IReferenceClock* clock = v->MeterClock())
            meter->SetClock(clock);
    }
    std::uint32_t GetLinkSendPan() override {
        CEngineGraphValues* v = Values();
        return v != nullptr ? v->GetLinkSendPan() : 0;
    }
    HRESULT GetOutputName(std::uint32_t index, WCHAR* buffer, std::uint32_t capacity) override {
        if (CEngineGraphValues* v = Values())
            return v->GetOutputName(index, buffer, capacity);
        return IGraphEngineValues::GetOutputName(index, buffer, capacity);
    }

private:
    CEngineGraphValues* Values() const { return values_.load(std::memory_order_acquire); }

    std::atomic<CEngineGraphValues*> values_{nullptr};
};

EngineValuesFace gFace;

}  // namespace

void LinkEngineGraphValues(CEngineGraphValues* values) {
    if (values == nullptr) {
        SetGraphEngineValues(nullptr);
        gFace.Point(nullptr);
        return;
    }
    gFace.Point(values);
    SetGraphEngineValues(&gFace);
}
