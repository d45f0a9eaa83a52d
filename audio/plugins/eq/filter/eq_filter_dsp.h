// EqFilterDsp: the EQ filter's signal path: six second-order sections in band order and the
// output trim, run alike over 1 to 8 interleaved float channels. Configure turns parameter
// values into sections with the same tables and formulas as the console's response curve; it
// only keeps every band below 0.49 times the sample rate, where the formulas stay stable.
// One audio thread; no allocation.
#pragma once

#include <array>
#include <cstddef>

#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "audio/plugins/eq/math/eq_math.h"

class EqFilterDsp {
public:
    // The band as display values: type rounded to 0 ... 4, frequency, gain, width compressed
    // above 8. The frequency is not limited here (the curve draws it as set).
    static eq_math::EqBandSpec BandFromValues(const EqParamValues& values, std::uint32_t band);
    // The trim as a factor: the gain table's dB of parameter 30.
    static float TrimFromValues(const EqParamValues& values);

    // Builds the sections for `fs`. A band that turns on starts from silence; a changed sample
    // rate clears every band's history.
    void Configure(const EqParamValues& values, float fs);
    void Reset();
    // `frames` frames of `channels` interleaved samples (bands on the first 8, the trim on all);
    // in and out may be the same.
    void Process(const float* in, float* out, std::size_t frames, std::size_t channels);

    bool IsBandActive(std::uint32_t band) const { return m_active[band]; }
    const eq_math::EqSection& Section(std::uint32_t band) const { return m_sections[band]; }
    float Trim() const { return m_trim; }

private:
    struct History {
        double s1 = 0.0;
        double s2 = 0.0;
    };
    std::array<eq_math::EqSection, kEqBandCount> m_sections{};
    std::array<bool, kEqBandCount> m_active{};
    std::array<std::array<History, kEqMaxChannels>, kEqBandCount> m_history{};
    float m_trim = 1.0f;
    float m_rate = 0.0f;
    EqParamValues m_values{};  // what the sections were built from
    bool m_configured = false;
};
