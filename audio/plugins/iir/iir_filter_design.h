// CIirFilterDesign: designs recursive filters as cascades of second-order sections:
// Butterworth, 0.5 dB Chebyshev or a constant-skirt band pass; low pass, high pass, band pass
// or band stop; for a given sample rate. The offline equaliser runs the fixed-point form, the
// hardware renderer's bass management the double form. Pure computation on one object; the
// caller's thread.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

// One design request, the record the offline equaliser keeps per band.
struct IirDesignRequest {
    std::int32_t family;    // 1 Butterworth, 3 constant-skirt band pass, other: Chebyshev 0.5 dB
    std::int32_t response;  // 0 high pass, 1 low pass, 2 band pass, 3 band stop
    std::uint32_t freq1;    // cut-off or one band edge, Hz
    std::uint32_t freq2;    // the other band edge, Hz
    std::int32_t sections;  // second-order sections (doubled for band responses)
    std::int32_t gainDb;    // output gain of the last section
    std::int32_t stopDb;    // stop parameter
};

// A section (a1, a2, b1, b2, g, 0, 0): y = g (x + b1 x[-1] + b2 x[-2]) + a1 y[-1] + a2 y[-2].
using IirSection = std::array<double, 7>;
using IirFixedSection = std::array<std::int32_t, 7>;

class CIirFilterDesign {
public:
    // True on success; false for no sections or an edge above half the sample rate.
    bool Design(double sampleRate, const IirDesignRequest& request);
    // The designed sections; false when there are none.
    bool ExportSections(std::vector<IirSection>* out) const;
    // Drops every designed root and section.
    void FreeEqSectionArrays();

    const std::vector<IirSection>& Sections() const { return m_sections; }
    // The same sections with 16 fraction bits.
    const std::vector<IirFixedSection>& FixedSections() const { return m_fixed; }
    std::int32_t SectionCount() const { return static_cast<std::int32_t>(m_sections.size()); }

private:
    using Complex = std::complex<double>;
    void Prototype();
    void Transform();
    void MakeSections();
    void SkirtBandPass();

    std::int32_t m_family = 0;
    std::int32_t m_response = 0;
    std::int32_t m_poleCount = 0;  // N
    std::int32_t m_zPoles = 0;
    double m_rate = 0.0;
    double m_lower = 0.0;
    double m_upper = 0.0;
    double m_gain = 1.0;
    double m_stop = 0.0;
    std::int32_t m_pairs = 0;
    std::int32_t m_zeroCount = 0;
    double m_ripple = 1.0;
    double m_bandConstant = 0.0;
    std::vector<Complex> m_proto;  // poles, then zeros from position m_pairs
    std::vector<Complex> m_zRoots;  // z-plane poles, then zeros from position m_zPoles
    std::vector<IirFixedSection> m_fixed;
    std::vector<IirSection> m_sections;
};

// A value as a signed number with 16 fraction bits (truncated towards zero).
std::int32_t IirToFixed16(double value);
