// CVUMeterClient: one meter's view of a CVUMeterServer. It turns the server's frames
// into a peak, an RMS level and a held (or accumulated) peak per channel in dB, with
// attack/release smoothing and a hold that stays and then falls. Created by the
// server's CreateClient; keeps its server alive.
//
// Threads: the meter polls from its own thread and only ever tries locks. The producer
// adds committed frames to the accumulator through atomics, without the client lock. A
// reset that finds the client lock busy is left pending and applied by the next holder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/graph/vu_meter.h"
#include "audio/graph/vu_meter_server.h"
#include "foundation/threads/recursive_lock.h"
#include "platform/media/media_sample.h"

class CVUMeterServer;

class CVUMeterClient final : public IVUMeter {
public:
    explicit CVUMeterClient(CVUMeterServer* server);
    CVUMeterClient(const CVUMeterClient&) = delete;
    CVUMeterClient& operator=(const CVUMeterClient&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetFlags(std::uint32_t flags) override;
    HRESULT GetFlags(std::uint32_t* flags) override;
    HRESULT SetChangeThreshold(float dB) override;
    HRESULT GetChangeThreshold(float* dB) override;
    HRESULT SetHoldTime(std::uint32_t ms) override;
    HRESULT SetHoldFallRate(std::uint32_t msPerDb) override;
    HRESULT SetPeakBallistics(std::uint32_t riseMs, std::uint32_t fallMs) override;
    HRESULT SetRmsBallistics(std::uint32_t riseMs, std::uint32_t fallMs) override;
    HRESULT GetFormat(WAVEFORMATEX* format) override;
    HRESULT GetLevels(std::int32_t count, VUMeterLevel* levels) override;
    HRESULT GetAccumulatedLevels(std::int32_t count, VUMeterLevel* levels) override;
    HRESULT ResetLevels() override;
    HRESULT ResetAccumulated() override;

    // Called by the server.
    HRESULT SetFormat(const AM_MEDIA_TYPE* type);
    HRESULT AccumulateCommitted(const VUMeterLevel* records);
    void AccumulateConsumed(const CVUMeterFrame& frame);
    std::int64_t FramesAccumulated() const { return framesAccumulated_.load(std::memory_order_relaxed); }
    void DetachServer() { server_ = nullptr; }

private:
    ~CVUMeterClient();

    struct Smoothing {
        float rms = 0;
        float peak = 0;
        std::uint32_t tick = 0;
        bool moving = false;
    };
    struct Hold {
        float peak = -1e30f;
        std::uint32_t tick = 0;
    };

    void Allocate(std::int32_t channels);
    void ApplyResetLevels();
    void ApplyResetAccumulated();
    void ApplyPendingResets();
    void Smooth(std::uint32_t now, VUMeterLevel& record, std::int32_t channel);
    void UpdateHold(std::uint32_t now, VUMeterLevel& record, std::int32_t channel);

    std::atomic<ULONG> refs_{1};
    CRecursiveLock lock_;
    CMediaType format_;
    bool formatValid_ = false;
    CVUMeterServer* server_;
    std::atomic<std::uint32_t> flags_{0};
    float threshold_ = 0;
    std::atomic<std::int64_t> framesAccumulated_{0};
    std::atomic<std::int32_t> fallTime_{40};
    std::atomic<std::int32_t> holdTime_{750};
    std::atomic<std::int32_t> holdEnd_{144 * 40};
    float rmsRise_ = 0, rmsFall_ = 0, peakRise_ = 0, peakFall_ = 0;
    std::int32_t channels_ = 0;
    std::vector<VUMeterLevel> lastRaw_;
    std::vector<VUMeterLevel> lastReported_;
    // Committed accumulator (peak maximum, sum), written by the producer.
    std::unique_ptr<std::atomic<float>[]> accPeak_;
    std::unique_ptr<std::atomic<float>[]> accSum_;
    std::vector<VUMeterLevel> accumulatedDb_;
    // Written inside lookups of any meter of the server, read and reset by this one.
    std::unique_ptr<std::atomic<float>[]> consumedPeak_;
    std::atomic<std::int64_t> lastLookupTime_{-1};
    std::vector<Smoothing> smoothing_;
    std::vector<Hold> hold_;
    std::atomic<bool> resetLevelsPending_{false};
    std::atomic<bool> resetAccumulatedPending_{false};
};
