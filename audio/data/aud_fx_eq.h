// The offline equaliser: filters a range through a cascade of second-order
// sections designed from a list of band descriptions. Each clip part is
// filtered from silence. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/data/aud_fx.h"

// One band; a list ends with kind 0. Shapes 0 and 1 have one edge at freq1,
// shapes 2 and 3 a band between the two frequencies and twice the sections.
struct EqBand {
    std::int32_t kind;   // filter family for the designer
    std::int32_t shape;  // 0 high pass, 1 low pass, 2 band pass, 3 band stop
    std::int32_t freq1;  // Hz, at most half the sample rate
    std::int32_t freq2;
    std::int32_t order;  // sections per edge
    std::int32_t gain1;  // dB
    std::int32_t gain2;  // dB
};

// A section in direct form II: w = x + c0 w1 + c1 w2, y = c4 (w + c2 w1 + c3 w2).
struct EqSection {
    float c0, c1, c2, c3, c4;
    float w1, w2;
};

class CEqFxProxy : public CAudFxImp {
public:
    bool ProcessesInInputBuffer() override { return true; }
};

class CEqFx final : public CEqFxProxy {
public:
    CEqFx(std::int32_t sampleRate, const EqBand* bands);
    // Clears the state of every section.
    bool Begin(std::int32_t eventPosition, CAudEventInTrack* entry, std::int32_t start,
               std::int32_t end) override;
    bool ProcessBuffer(AudFxContext& context) override;

    // Designs the sections once; false when a band cannot be designed.
    bool BuildSections();
    std::int32_t GetSectionCount() const { return m_sectionCount; }
    std::int32_t GetBandCount() const { return static_cast<std::int32_t>(m_bands.size()); }
    // The sections of channel 0 or 1 (empty until built); tests may set them.
    std::vector<EqSection>& Sections(std::int32_t channel) { return m_sections[channel]; }

private:
    std::vector<EqBand> m_bands;
    std::int32_t m_sampleRate;
    std::int32_t m_sectionCount = 0;
    bool m_built = false;
    std::vector<EqSection> m_sections[2];
};

class CAudFxEq final : public CAudFx {
public:
    CAudFxEq(std::int32_t sampleRate, const EqBand* bands);
};
