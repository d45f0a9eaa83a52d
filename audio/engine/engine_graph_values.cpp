/*
 * Answers the audio graph's questions by asking the device table, the settings, the transport or
 * the render engine, and turns failure into a plain default. A root hands its object to a sink
 * function kept in one atomic global; while none is stored, announcing does nothing, so the sink
 * has to be set before the root announces. The enabled output count is the one value cached here:
 * it is taken at construction and at later recounts, and GetOutputName checks its index against
 * it.
 */
#include "audio/engine/engine_graph_values.h"

#include <algorithm>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/engine/config.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"

namespace {
std::atomic<EngineGraphValuesSink> gGraphValuesSink{nullptr};
}  // namespace

void SetEngineGraphValuesSink(EngineGraphValuesSink sink) { gGraphValuesSink.store(sink); }

void AnnounceEngineGraphValues(CEngineGraphValues* values) {
    if (EngineGraphValuesSink sink = gGraphValuesSink.load()) {
        sink(values);
    }
}

CEngineGraphValues::CEngineGraphValues(CWaveDeviceTable& table, CConfig& config,
                                       CRenderEngine* render)
    : table_(table), config_(config), render_(render) {
    // Counting here gives the object a usable count before it can be announced.
    CountEnabledOutputs();
}

void CEngineGraphValues::CountEnabledOutputs() {
    std::int32_t count = 0;
    // A failed query or a negative count becomes 0; otherwise the cast below would turn -1 into
    // 4294967295 outputs.
    if (FAILED(config_.GetEnabledOutputCount(&count)) || count < 0) {
        count = 0;
    }
    enabledOutputs_.store(static_cast<std::uint32_t>(count), std::memory_order_release);
}

std::uint32_t CEngineGraphValues::GetMeterFrameSizeMs() const {
    const std::int32_t ms = config_.MeterFrameSizeMs();
    // A meter frame of no length measures nothing; the setting's default stands in.
    return ms > 0 ? static_cast<std::uint32_t>(ms) : 40u;
}

std::uint32_t CEngineGraphValues::GetLinkSendPan() const {
    return static_cast<std::uint32_t>(config_.LinkSendPan());
}

bool CEngineGraphValues::IsScrubbing() const {
    return table_.IsScrubbing() || GetAudioTransport().IsScrubbing() != 0;
}

bool CEngineGraphValues::IsTransportActive() const {
    // IsRunning returns an HRESULT, so the test is for S_OK exactly; S_FALSE is a success code too
    // and falls through to the transport's flag.
    if (render_ != nullptr && render_->IsRunning() == S_OK) {
        return true;
    }
    return GetAudioTransport().IsAudioTransportActive() != 0;
}

void CEngineGraphValues::GetLoopRange(std::int32_t* start, std::int32_t* end) const {
    const CAudTransportFacade& transport = GetAudioTransport();
    CAudTransportFacade::LoopRange loop{-1, -1};
    if (transport.IsLoopEnabled()) {
        loop = transport.GetLoopRange();
    }
    if (start != nullptr) {
        *start = loop.start;
    }
    if (end != nullptr) {
        *end = loop.end;
    }
}

bool CEngineGraphValues::GetActivePanLaw(std::uint32_t* law) const {
    CAudDocument* document = GetActiveAudioDocument();
    if (document == nullptr) {
        return false;
    }
    if (law != nullptr) {
        *law = document->GetPanLawMode();
    }
    return true;
}

IReferenceClock* CEngineGraphValues::MeterClock() const {
    return render_ != nullptr ? render_->ReferenceClock() : nullptr;
}

HRESULT CEngineGraphValues::GetOutputName(std::uint32_t index, WCHAR* buffer,
                                          std::uint32_t capacity) const {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    if (capacity > 0) {
        // Terminating first leaves an empty name behind when the index check below fails.
        buffer[0] = 0;
    }
    if (index >= GetEnabledStereoOutputCount() || capacity == 0) {
        return E_INVALIDARG;
    }
    // The table takes a signed size; the cap keeps a huge capacity from turning negative.
    const auto room = static_cast<std::int32_t>(std::min<std::uint32_t>(capacity, 0x7FFFFFFF));
    return table_.GetOutputName(static_cast<std::int32_t>(index), buffer, room);
}
