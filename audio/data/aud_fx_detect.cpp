/*
 * Finds silent stretches and sudden attacks in clip audio by running two detectors over the blocks
 * an effect walk delivers. For each clip part Begin resets most of the detector state, then
 * ProcessBuffer converts the source buffer to floats in the context's scratch and steps through
 * them. State kept between buffers lets a silence or a gap span a buffer border, so buffers must
 * arrive in timeline order. Both detectors append pairs of integers to a vector inside the
 * processor, which callers read through the effect after an apply. Nothing here clears that
 * vector, so a second apply on the same effect adds to the first one's results.
 */
#include "audio/data/aud_fx_detect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "audio/data/samples/sample_blocks.h"
#include "foundation/containers/memory_utils.h"

GateParams GetRemoveSilenceDefaults(std::int32_t variant) {
    if (variant == 1)
        return GateParams{-48, -48, 0, 2500, 0, 10};
    return GateParams{-48, -48, 0, 0, 0, 10};
}

PulseParams GetFindPulseDefaults() {
    return PulseParams{-48, 120};
}

// --- Gate ---------------------------------------------------------------------

CGateFx::CGateFx(std::int32_t sampleRate, const GateParams& params) {
    // A rate of at least 1 keeps the division in the decay exponent below valid.
    const std::int32_t rate = sampleRate > 0 ? sampleRate : 1;
    // Decibels become a linear level relative to full scale: -48 dB gives about 0.004.
    m_openLevel = std::pow(10.0, params.openDb / 20.0);
    m_closeLevel = std::pow(10.0, params.closeDb / 20.0);
    m_holdFrames = MulDivInt(rate, params.holdMs, 1000);
    m_releaseFrames = MulDivInt(rate, params.releaseMs, 1000);
    // The level falls by 60 dB in 40 ms.
    m_decay = std::pow(0.001, 1.0 / (rate * 0.04));
    Reset(0);
}

// Leaves the level, the last sound start and the results alone. Clearing the provisional flag
// makes a silence reported up to the end of the previous clip final.
void CGateFx::Reset(std::int32_t position) {
    m_state = kSilent;
    m_holdCounter = 0;
    m_releaseCounter = 0;
    m_firstFrame = true;
    m_provisional = false;
    m_silenceStart = position;
}

bool CGateFx::Begin(std::int32_t eventPosition, CAudEventInTrack*, std::int32_t start,
                    std::int32_t) {
    // The level and the last sound start carry over from the clip before.
    Reset(eventPosition + start);
    return true;
}

bool CGateFx::ProcessBuffer(AudFxContext& context) {
    // Takes back the pair that ended at the last buffer's edge. If buffers 0 to 32768 and 32768 to
    // 65536 are both silent, the pair (0, 32768) is replaced by (0, 65536).
    if (m_provisional && m_results.size() >= 2)
        m_results.resize(m_results.size() - 2);
    const std::int32_t p0 = context.position;
    const std::int32_t n = context.source->buffer->frames;
    AudFxLayout layout;
    const bool audible = GetFxSourceLayout(context, &layout);
    const std::int32_t channels = audible ? layout.channels : 1;
    float* samples = context.scratch.get();
    if (audible)
        FxSamplesToFloat(samples, context.source->buffer->data, n * channels, layout.bits);
    else
        std::fill(samples, samples + n, 0.0f);

    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t t = p0 + i;
        for (std::int32_t c = 0; c < channels; ++c)
            m_level = std::max(m_level, double(std::fabs(samples[std::size_t(i) * channels + c])));
        m_level *= m_decay;
        bool soundStarts = false;
        bool silenceStarts = false;
        switch (m_state) {
            case kSilent:
                if (m_level > m_openLevel) {
                    m_state = kOpen;
                    soundStarts = true;
                }
                break;
            case kOpen:
                if (m_level < m_closeLevel) {
                    m_state = kHolding;
                    m_holdCounter = m_holdFrames;
                }
                break;
            case kHolding:
                // Only a level above the open threshold ends the hold; one between the two
                // thresholds lets it run on. The counter is tested before it is lowered, so even a
                // hold of 0 spends one frame here.
                if (m_level > m_openLevel) {
                    m_state = kOpen;
                } else if (m_holdCounter <= 0) {
                    m_state = kReleasing;
                    m_releaseCounter = m_releaseFrames;
                } else {
                    --m_holdCounter;
                }
                break;
            default:
                if (m_level > m_openLevel) {
                    m_state = kOpen;
                } else if (m_releaseCounter <= 0) {
                    m_state = kSilent;
                    // The silence is dated from the end of the release, not from where the level
                    // fell. With hold and release both 0 that is two frames after the fall.
                    silenceStarts = true;
                } else {
                    --m_releaseCounter;
                }
                break;
        }
        if (m_firstFrame) {
            m_firstFrame = false;
            // Comes before the sound check, so a clip that is loud from its first frame yields an
            // empty stretch, which is not stored.
            m_silenceStart = p0;
        }
        // Set only when leaving the silent state. Sound that returns during hold or release
        // continues the old sound and reports nothing.
        if (soundStarts) {
            m_lastSoundStart = t;
            if (m_silenceStart != t) {
                m_results.push_back(m_silenceStart);
                m_results.push_back(t);
            }
        } else if (silenceStarts) {
            m_silenceStart = t;
        }
    }
    // A silence that lasts to the buffer's end is reported to there and taken
    // back when the next buffer extends it.
    m_provisional = false;
    if (m_state == kSilent && m_silenceStart != m_lastSoundStart) {
        m_results.push_back(m_silenceStart);
        m_results.push_back(p0 + n);
        m_provisional = true;
    }
    return true;
}

CAudFxGate::CAudFxGate(std::int32_t sampleRate, const GateParams& params) {
    processor.reset(new (std::nothrow) CGateFx(sampleRate, params));
}

// The pointer leads into the processor, so it is valid only while the effect exists. It is null if
// the processor could not be allocated.
const std::vector<std::int32_t>* CAudFxGate::GetResultBlock() const {
    auto* gate = static_cast<const CGateFx*>(processor.get());
    return gate != nullptr ? &gate->GetResults() : nullptr;
}

// --- Pulse finder -------------------------------------------------------------

CFindPulseFx::CFindPulseFx(std::int32_t sampleRate, const PulseParams& params) : m_params(params) {
    const std::int32_t rate = sampleRate > 0 ? sampleRate : 1;
    // At 44100 Hz a gap of 120 ms is 5292 frames and the window is 441.
    m_minGap = MulDivInt(rate, params.minGapMs, 1000);
    // Rates below 100 would give a window of 0, and the window loop in ProcessBuffer would never
    // advance.
    m_window = std::max(rate / 100, 1);  // 10 ms
}

double CFindPulseFx::GetThreshold() const {
    return std::pow(10.0, m_params.thresholdDb * 0.05);
}

bool CFindPulseFx::Begin(std::int32_t eventPosition, CAudEventInTrack*, std::int32_t start,
                         std::int32_t) {
    // Placed just over one gap before the clip part, so a pulse in its very first window is
    // accepted. With the previous peak at 0, a clip that starts loud counts as an attack.
    m_lastPulse = eventPosition + start - m_minGap - 1;
    m_previousPeak = 0.0;
    return true;
}

bool CFindPulseFx::ProcessBuffer(AudFxContext& context) {
    AudFxLayout layout;
    if (!GetFxSourceLayout(context, &layout))
        return true;
    const double threshold = GetThreshold();
    const std::int32_t p0 = context.position;
    const std::int32_t n = context.source->buffer->frames;
    void* data = context.source->buffer->data;
    float* samples = context.scratch.get();
    if (layout.channels == 2) {
        if (layout.bits == 16) {
            // Mixing overwrites the source buffer. That is allowed because this processor only
            // analyses and no output is written from it.
            MixStereoToMonoInt(16, data, data, n);
            Int16ToFloatBlock(samples, data, n, 1.0 / 32768.0);
        } else {
            // Packed 24-bit pairs are widened to 32-bit words (sample in the
            // upper bits) to be mixed; the buffer has room for 8 bytes a frame.
            Widen24To32InPlace(data, n * 2);
            MixStereoToMonoInt(32, data, data, n);
            Int32ToFloatBlock(samples, data, n, 1.0 / 2147483648.0);
        }
    } else {
        FxSamplesToFloat(samples, data, n, layout.bits);
    }
    // Windows restart at each buffer and the last may be shorter: 32768 frames at 441 make 74 full
    // windows and one of 134.
    for (std::int32_t begin = 0; begin < n; begin += m_window) {
        const std::int32_t end = std::min(begin + m_window, n);
        double peak = 0.0;
        for (std::int32_t i = begin; i < end; ++i)
            peak = std::max(peak, double(std::fabs(samples[i])));
        // Compares neighbouring windows, so a steady loud tone gives no pulse after its start.
        // Peaks of 0.25 and then 0.75 give a rise of 0.5, stored as 16383.
        const double rise = peak - m_previousPeak;
        m_previousPeak = peak;
        if (rise > threshold) {
            const std::int32_t t = p0 + end;
            if (t - m_lastPulse > m_minGap) {
                m_pulses.push_back(t);
                m_pulses.push_back(static_cast<std::int32_t>(rise * 32767.0));
            }
            // Moves on even when the pulse was rejected, so the gap counts from the last rise of
            // any kind. With a gap of 5292, rises at 441, 4410 and 8820 store only the first, as
            // each later one follows its predecessor too closely.
            m_lastPulse = t;
        }
    }
    return true;
}

CAudFxFindPulse::CAudFxFindPulse(std::int32_t sampleRate, const PulseParams& params) {
    processor.reset(new (std::nothrow) CFindPulseFx(sampleRate, params));
}

const std::vector<std::int32_t>* CAudFxFindPulse::GetResultBlock() const {
    auto* finder = static_cast<const CFindPulseFx*>(processor.get());
    return finder != nullptr ? &finder->GetResults() : nullptr;
}
