// CEngineGraphValues: what the running engine tells the audio graph while it
// routes, pans and meters: the enabled stereo outputs of the device tables
// and their names, the meter frame length and the send-pan link of the
// settings, the transport's scrub, run and loop state, the pan law of the
// document the render engine plays, and the render engine's clock for
// meters. The engine root makes one when it stands and announces it through
// the sink below (the composition root hands it to the graph), and withdraws
// it before anything it reads goes away.
//
// Every answer but the output name reads atomics or counts taken earlier, so
// the graph may ask from any thread without waiting on the engine's locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

class CConfig;
class CRenderEngine;
class CWaveDeviceTable;
struct IReferenceClock;

class CEngineGraphValues final {
public:
    // All borrowed; the render engine may be null (no clock, no document).
    CEngineGraphValues(CWaveDeviceTable& table, CConfig& config, CRenderEngine* render);
    CEngineGraphValues(const CEngineGraphValues&) = delete;
    CEngineGraphValues& operator=(const CEngineGraphValues&) = delete;

    // Counts the output devices whose enabled setting is on; run when the
    // engine builds its tables and whenever it opens its devices.
    void CountEnabledOutputs();

    std::uint32_t GetEnabledStereoOutputCount() const {
        return enabledOutputs_.load(std::memory_order_acquire);
    }
    std::uint32_t GetMeterFrameSizeMs() const;
    std::uint32_t GetLinkSendPan() const;
    bool IsScrubbing() const;
    bool IsTransportActive() const;
    // Start below 0 when looping is off.
    void GetLoopRange(std::int32_t* start, std::int32_t* end) const;
    // False without a document in the render engine.
    bool GetActivePanLaw(std::uint32_t* law) const;
    bool HasRenderEngine() const { return render_ != nullptr; }
    // The render engine's reference clock (borrowed), null without one.
    IReferenceClock* MeterClock() const;
    // The name of enabled output `index` (from 0, below the enabled count);
    // E_INVALIDARG past the last, E_POINTER without a buffer. Asks the
    // driver core, so the user-interface thread calls it.
    HRESULT GetOutputName(std::uint32_t index, WCHAR* buffer, std::uint32_t capacity) const;

private:
    CWaveDeviceTable& table_;
    CConfig& config_;
    CRenderEngine* render_;
    std::atomic<std::uint32_t> enabledOutputs_{0};
};

// Where a root announces its values: with its own once it stands, with null
// before it goes. None registered: nothing is announced.
using EngineGraphValuesSink = void (*)(CEngineGraphValues* values);
void SetEngineGraphValuesSink(EngineGraphValuesSink sink);
// The root's side of the sink.
void AnnounceEngineGraphValues(CEngineGraphValues* values);
