#include "audio/graph/vu_meter_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/system/clock.h"

namespace {

constexpr float kLinearFloor = 1.4125e-5f;  // -97 dB
constexpr float kLn10 = 2.302585093f;

// Moves `state` toward the linear value of `db` with time constants rise/fall; returns
// the new value in dB and whether it is still moving.
float Approach(float db, float& state, float rise, float fall, float elapsed, bool& moving) {
    float x = std::pow(10.0f, db * 0.05f);
    if (!(x > kLinearFloor)) x = kLinearFloor;
    float old = state;
    if (!(old > kLinearFloor)) old = kLinearFloor;
    const float d = x - old;
    const float tau = d >= 0.0f ? rise : fall;
    float g = 1.0f;
    moving = false;
    if (tau > elapsed) {
        g = 1.0f - std::exp(-elapsed / tau);
        if (g < 1.0f) {
            moving = true;
        } else {
            g = 1.0f;
        }
    }
    const float next = old + g * d;
    state = next;
    return 20.0f * std::log10(next);
}

}  // namespace

CVUMeterClient::CVUMeterClient(CVUMeterServer* server) : server_(server) {
    if (server_) server_->AddRef();
    RegisterVUMeterClientLogChannel();
}

CVUMeterClient::~CVUMeterClient() {
    if (server_) {
        server_->RemoveClient(this);
        server_->Release();
    }
}

HRESULT CVUMeterClient::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == platform::com::uuidof<IUnknown>() || riid == platform::com::uuidof<IVUMeter>()) {
        *out = static_cast<IVUMeter*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CVUMeterClient::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG CVUMeterClient::Release() {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT CVUMeterClient::SetFlags(std::uint32_t flags) {
    flags_.store(flags, std::memory_order_relaxed);
    if (server_) server_->UpdateWantedMeasures();
    return S_OK;
}

HRESULT CVUMeterClient::GetFlags(std::uint32_t* flags) {
    if (!flags) return E_POINTER;
    *flags = flags_.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT CVUMeterClient::SetChangeThreshold(float dB) {
    if (!server_) return E_UNEXPECTED;
    lock_.Enter();
    threshold_ = dB == -1e30f ? 0.0f : std::pow(10.0f, dB * 0.05f);
    lock_.Leave();
    return S_OK;
}

HRESULT CVUMeterClient::GetChangeThreshold(float* dB) {
    if (!server_) return E_UNEXPECTED;
    if (!dB) return E_POINTER;
    lock_.Enter();
    const float t = std::fabs(threshold_);
    *dB = t < 1e-30f ? -1e30f : 20.0f * std::log10(t);
    lock_.Leave();
    return S_OK;
}

HRESULT CVUMeterClient::SetHoldTime(std::uint32_t ms) {
    holdTime_.store(static_cast<std::int32_t>(ms));
    return S_OK;
}

HRESULT CVUMeterClient::SetHoldFallRate(std::uint32_t msPerDb) {
    fallTime_.store(static_cast<std::int32_t>(msPerDb));
    holdEnd_.store(static_cast<std::int32_t>(96 * msPerDb + 1));
    return S_OK;
}

HRESULT CVUMeterClient::SetPeakBallistics(std::uint32_t riseMs, std::uint32_t fallMs) {
    lock_.Enter();
    peakRise_ = static_cast<float>(riseMs) / kLn10;
    peakFall_ = static_cast<float>(fallMs) / kLn10;
    lock_.Leave();
    return S_OK;
}

HRESULT CVUMeterClient::SetRmsBallistics(std::uint32_t riseMs, std::uint32_t fallMs) {
    lock_.Enter();
    rmsRise_ = static_cast<float>(riseMs) / kLn10;
    rmsFall_ = static_cast<float>(fallMs) / kLn10;
    lock_.Leave();
    return S_OK;
}

HRESULT CVUMeterClient::GetFormat(WAVEFORMATEX* format) {
    if (!lock_.TryEnter()) return E_ACCESSDENIED;
    HRESULT hr = E_ACCESSDENIED;
    if (!format) {
        hr = E_POINTER;
    } else if (formatValid_ && format_.pbFormat) {
        *format = WAVEFORMATEX{};
        std::memcpy(format, format_.pbFormat, std::min<std::size_t>(format_.cbFormat, sizeof *format));
        hr = S_OK;
    }
    lock_.Leave();
    return hr;
}

HRESULT CVUMeterClient::SetFormat(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (type->formattype != FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat < 16) return E_INVALIDARG;
    lock_.Enter();
    ApplyPendingResets();
    CMediaType copy;
    copy.majortype = type->majortype;
    copy.subtype = type->subtype;
    copy.formattype = type->formattype;
    copy.lSampleSize = type->lSampleSize;
    if (BYTE* block = copy.AllocFormatBuffer(type->cbFormat)) std::memcpy(block, type->pbFormat, type->cbFormat);
    WAVEFORMATEX wave{};
    std::memcpy(&wave, type->pbFormat, std::min<std::size_t>(type->cbFormat, sizeof wave));
    format_ = copy;
    formatValid_ = true;
    HRESULT hr = S_OK;
    if (wave.nChannels != channels_) {
        try {
            Allocate(wave.nChannels);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    lock_.Leave();
    return hr;
}

void CVUMeterClient::Allocate(std::int32_t channels) {
    const auto n = static_cast<std::size_t>(channels);
    const VUMeterLevel fresh{kVUMeterFloor, 0.0f, kVUMeterFloor};
    lastRaw_.assign(n, fresh);
    lastReported_.assign(n, fresh);
    accumulatedDb_.assign(n, fresh);
    consumedPeak_ = std::make_unique<std::atomic<float>[]>(n);
    smoothing_.assign(n, Smoothing{});
    hold_.assign(n, Hold{});
    accPeak_ = std::make_unique<std::atomic<float>[]>(n);
    accSum_ = std::make_unique<std::atomic<float>[]>(n);
    channels_ = channels;
    ApplyResetLevels();
    ApplyResetAccumulated();
}

HRESULT CVUMeterClient::AccumulateCommitted(const VUMeterLevel* records) {
    if (!records) return E_INVALIDARG;
    const std::uint32_t flags = flags_.load(std::memory_order_relaxed);
    if (flags == 0) return S_FALSE;
    for (std::int32_t i = 0; i < channels_; ++i) {
        std::atomic<float>& peak = accPeak_[static_cast<std::size_t>(i)];
        float seen = peak.load(std::memory_order_relaxed);
        while (records[i].peak > seen &&
               !peak.compare_exchange_weak(seen, records[i].peak, std::memory_order_relaxed)) {
        }
        if (flags & kVUMeterRms) {
            std::atomic<float>& sum = accSum_[static_cast<std::size_t>(i)];
            float old = sum.load(std::memory_order_relaxed);
            while (!sum.compare_exchange_weak(old, old + records[i].sum, std::memory_order_relaxed)) {
            }
        }
    }
    framesAccumulated_.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

void CVUMeterClient::AccumulateConsumed(const CVUMeterFrame& frame) {
    // Called inside a lookup, which holds the server's lookup lock; GetLevels takes the
    // client lock only after that lock, so the consumed peaks are not shared.
    if (server_ && frame.start + server_->FrameDuration() < lastLookupTime_) return;
    const std::size_t n = std::min(static_cast<std::size_t>(channels_), frame.levels.size());
    for (std::size_t i = 0; i < n; ++i) {
        float seen = consumedPeak_[i].load(std::memory_order_relaxed);
        while (frame.levels[i].peak > seen &&
               !consumedPeak_[i].compare_exchange_weak(seen, frame.levels[i].peak, std::memory_order_relaxed)) {
        }
    }
}

void CVUMeterClient::ApplyPendingResets() {
    if (resetLevelsPending_.exchange(false)) ApplyResetLevels();
    if (resetAccumulatedPending_.exchange(false)) ApplyResetAccumulated();
}

HRESULT CVUMeterClient::ResetLevels() {
    if (!lock_.TryEnter()) {
        // The holder applies it before it next reads the state.
        resetLevelsPending_.store(true);
        return S_OK;
    }
    ApplyResetLevels();
    lock_.Leave();
    return S_OK;
}

HRESULT CVUMeterClient::ResetAccumulated() {
    if (!lock_.TryEnter()) {
        resetAccumulatedPending_.store(true);
        return S_OK;
    }
    ApplyResetAccumulated();
    lock_.Leave();
    return S_OK;
}

void CVUMeterClient::ApplyResetLevels() {
    lastLookupTime_ = -1;
    framesAccumulated_.store(0, std::memory_order_relaxed);
    for (std::int32_t i = 0; i < channels_; ++i) {
        const auto c = static_cast<std::size_t>(i);
        lastRaw_[c].peak = kVUMeterFloor;
        lastRaw_[c].sum = kVUMeterFloor;
        consumedPeak_[c].store(kVUMeterFloor, std::memory_order_relaxed);
        lastReported_[c] = VUMeterLevel{kVUMeterNoSignal, kVUMeterNoSignal, kVUMeterNoSignal};
        smoothing_[c].rms = kVUMeterFloor;
        smoothing_[c].peak = kVUMeterFloor;
    }
}

void CVUMeterClient::ApplyResetAccumulated() {
    for (std::int32_t i = 0; i < channels_; ++i) {
        const auto c = static_cast<std::size_t>(i);
        accPeak_[c].store(kVUMeterFloor, std::memory_order_relaxed);
        accSum_[c].store(0.0f, std::memory_order_relaxed);
        accumulatedDb_[c].peak = kVUMeterNoSignal;
    }
}

void CVUMeterClient::Smooth(std::uint32_t now, VUMeterLevel& record, std::int32_t channel) {
    Smoothing& s = smoothing_[static_cast<std::size_t>(channel)];
    const float elapsed = static_cast<float>(now - s.tick);
    const std::uint32_t flags = flags_.load(std::memory_order_relaxed);
    if (flags & kVUMeterRms) record.sum = Approach(record.sum, s.rms, rmsRise_, rmsFall_, elapsed, s.moving);
    if (flags & kVUMeterPeak) record.peak = Approach(record.peak, s.peak, peakRise_, peakFall_, elapsed, s.moving);
    s.tick = now;
}

void CVUMeterClient::UpdateHold(std::uint32_t now, VUMeterLevel& record, std::int32_t channel) {
    const auto c = static_cast<std::size_t>(channel);
    if (!(flags_.load(std::memory_order_relaxed) & kVUMeterPeakHold)) {
        record.hold = accumulatedDb_[c].peak;
        return;
    }
    Hold& h = hold_[c];
    const std::uint32_t elapsed = now - h.tick;
    const float lastHold = lastReported_[c].hold;
    const auto holdTime = static_cast<std::uint32_t>(holdTime_.load());
    if (record.peak + 0.1f >= lastHold) {
        record.hold = record.peak;
        h.peak = record.peak;
        h.tick = now;
    } else if (elapsed <= holdTime) {
        record.hold = lastHold;
    } else if (elapsed > static_cast<std::uint32_t>(holdEnd_.load())) {
        record.hold = kVUMeterNoSignal;
    } else {
        const float fall = static_cast<float>(fallTime_.load());
        record.hold = std::max(h.peak - static_cast<float>(elapsed - holdTime) / fall, kVUMeterNoSignal);
    }
}

HRESULT CVUMeterClient::GetLevels(std::int32_t count, VUMeterLevel* levels) {
    if (!server_) return E_UNEXPECTED;
    if (!levels) return E_POINTER;
    if (!server_->IsActive()) {
        for (std::int32_t i = 0; i < count; ++i) levels[i].peak = levels[i].sum = kVUMeterNoSignal;
        return S_FALSE;
    }
    CRecursiveLock& lookup = server_->LookupLock();
    if (!lookup.TryEnter()) return S_FALSE;
    if (!lock_.TryEnter()) {
        lookup.Leave();
        return S_FALSE;
    }
    ApplyPendingResets();
    HRESULT result = S_FALSE;
    if (flags_.load(std::memory_order_relaxed) != 0) {
        std::int64_t time = -1;
        const HRESULT hr = server_->LookupFrame(&time, count, levels);
        if (FAILED(hr)) {
            result = hr;
        } else {
            const std::uint32_t now = GetTickCount();
            bool changed = false;
            for (std::int32_t i = 0; i < count; ++i) {
                VUMeterLevel& out = levels[i];
                if (i >= channels_) {
                    out.peak = out.sum = kVUMeterNoSignal;
                    continue;
                }
                const auto c = static_cast<std::size_t>(i);
                const float consumed = consumedPeak_[c].exchange(kVUMeterFloor, std::memory_order_relaxed);
                if (consumed > out.peak) out.peak = consumed;
                if (!smoothing_[c].moving && !server_->IsNearClip(out) &&
                    server_->LevelsWithin(out, lastRaw_[c], threshold_)) {
                    out = lastReported_[c];
                    UpdateHold(now, out, i);
                    lastReported_[c].hold = out.hold;
                    smoothing_[c].tick = now;
                    continue;
                }
                lastRaw_[c] = out;
                changed = true;
                server_->LevelsToDb(this, &out, false);
                Smooth(now, out, i);
                UpdateHold(now, out, i);
                lastReported_[c] = out;
            }
            lastLookupTime_ = time;
            result = changed ? S_OK : S_FALSE;
        }
    }
    lock_.Leave();
    lookup.Leave();
    return result;
}

HRESULT CVUMeterClient::GetAccumulatedLevels(std::int32_t count, VUMeterLevel* levels) {
    if (!server_) return E_UNEXPECTED;
    if (!levels) return E_INVALIDARG;
    if (flags_.load(std::memory_order_relaxed) == 0) return S_FALSE;
    if (!server_->IsActive()) {
        for (std::int32_t i = 0; i < count; ++i) levels[i].peak = levels[i].sum = kVUMeterNoSignal;
        return S_FALSE;
    }
    if (!lock_.TryEnter()) return S_FALSE;
    ApplyPendingResets();
    HRESULT hr = S_OK;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i >= channels_) {
            levels[i].peak = levels[i].sum = kVUMeterNoSignal;
            continue;
        }
        const auto c = static_cast<std::size_t>(i);
        VUMeterLevel record{accPeak_[c].load(std::memory_order_relaxed), accSum_[c].load(std::memory_order_relaxed),
                            accumulatedDb_[c].hold};
        hr = server_->LevelsToDb(this, &record, true);
        if (FAILED(hr)) break;
        accumulatedDb_[c] = record;
        levels[i] = record;
    }
    lock_.Leave();
    return hr;
}
