#include "audio/plugins/eq/filter/eq_filter_dsp.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

// Below this share of the sample rate the band formulas stay stable; at half the rate they
// divide by zero.
constexpr float kHighestShare = 0.49f;

#if defined(__SSE2__)
// Decaying filter histories would otherwise crawl through denormal numbers after a loud
// passage, which costs many times the work of normal numbers. Flush-to-zero and
// denormals-are-zero hold while a block runs; the caller's control word comes back after it.
class FlushDenormals {
public:
    FlushDenormals() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(m_saved); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned int m_saved;
};
#else
struct FlushDenormals {};
#endif

}  // namespace

eq_math::EqBandSpec EqFilterDsp::BandFromValues(const EqParamValues& values, std::uint32_t band) {
    eq_math::EqBandSpec spec;
    spec.enabled = values[kEqSwitchParam + band] >= 0.5f ? 1 : 0;
    const float type = std::clamp(values[kEqTypeParam + band], 0.0f, 4.0f);
    spec.filterType = static_cast<std::int32_t>(type + 0.5f);
    spec.freqHz = eq_math::TableValue(eq_math::FrequencyTable(), values[kEqFrequencyParam + band]);
    spec.gainDb = eq_math::TableValue(eq_math::GainTable(), values[kEqGainParam + band]);
    spec.width = eq_math::CompressWidth(
        eq_math::TableValue(eq_math::WidthTable(), values[kEqWidthParam + band]));
    return spec;
}

float EqFilterDsp::TrimFromValues(const EqParamValues& values) {
    const float db = eq_math::TableValue(eq_math::GainTable(), values[kEqTrimParam]);
    return std::pow(10.0f, db / 20.0f);
}

void EqFilterDsp::Reset() {
    for (auto& band : m_history)
        band.fill(History{});
}

void EqFilterDsp::Configure(const EqParamValues& values, float fs) {
    // Most blocks change nothing: the sections stand as they are.
    if (m_configured && fs == m_rate && values == m_values)
        return;
    m_configured = true;
    m_values = values;
    if (fs != m_rate) {
        Reset();
        m_rate = fs;
    }
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        eq_math::EqBandSpec spec = BandFromValues(values, b);
        eq_math::EqSection section;
        const bool on = spec.enabled && fs > 0.0f;
        if (on) {
            spec.freqHz = std::min(spec.freqHz, kHighestShare * fs);
            eq_math::ComputeSection(spec, fs, &section);
        }
        if (on && !m_active[b])
            m_history[b].fill(History{});
        m_active[b] = on;
        m_sections[b] = section;
    }
    m_trim = TrimFromValues(values);
}

void EqFilterDsp::Process(const float* in, float* out, std::size_t frames, std::size_t channels) {
    if (!channels)
        return;
    // Histories exist for kEqMaxChannels; any channel beyond skips the bands.
    const std::size_t filtered = std::min<std::size_t>(channels, kEqMaxChannels);
    FlushDenormals flush;
    const std::size_t count = frames * channels;
    if (out != in)
        std::copy(in, in + count, out);
    // Transposed direct form II per band and channel, the history in double precision so that
    // low bands at high rates keep their shape.
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        if (!m_active[b])
            continue;
        const eq_math::EqSection& s = m_sections[b];
        const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
        for (std::size_t c = 0; c < filtered; ++c) {
            History h = m_history[b][c];
            float* p = out + c;
            for (std::size_t f = 0; f < frames; ++f, p += channels) {
                const double x = *p;
                const double y = b0 * x + h.s1;
                h.s1 = b1 * x - a1 * y + h.s2;
                h.s2 = b2 * x - a2 * y;
                *p = static_cast<float>(y);
            }
            m_history[b][c] = h;
        }
    }
    if (m_trim != 1.0f)
        for (std::size_t i = 0; i < count; ++i)
            out[i] *= m_trim;
}
