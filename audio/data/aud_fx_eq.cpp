/*
 * Runs audio through a chain of second-order recursive filter sections, one chain per channel. The
 * constructor copies the band list, the first buffer that finds no sections has BuildSections
 * design them, and ProcessBuffer then converts samples to float, filters them and writes them back
 * to the same buffer. Each section's w1 and w2 carry the filter's memory from one buffer to the
 * next, so the buffers of a part must come in order, with Begin called before each new part.
 */
#include "audio/data/aud_fx_eq.h"

#include <new>

#include "audio/plugins/iir/iir_filter_design.h"

CEqFx::CEqFx(std::int32_t sampleRate, const EqBand* bands) : m_sampleRate(sampleRate) {
    if (bands == nullptr)
        return;
    for (const EqBand* b = bands; b->kind != 0; ++b)
        m_bands.push_back(*b);
}

// Only the history is cleared; the coefficients stay for the next part. Before the first design
// the vectors are empty and the loops do nothing.
bool CEqFx::Begin(std::int32_t, CAudEventInTrack*, std::int32_t, std::int32_t) {
    for (std::vector<EqSection>& channel : m_sections)
        for (EqSection& section : channel)
            section.w1 = section.w2 = 0.0f;
    return true;
}

bool CEqFx::BuildSections() {
    if (m_built)
        return true;
    std::int32_t count = 0;
    // Shapes 2 and 3 have two edges, so a band pass of order 2 counts 4 sections and a low pass of
    // order 2 counts 2.
    for (const EqBand& band : m_bands)
        count += band.order * (band.shape == 2 || band.shape == 3 ? 2 : 1);
    try {
        for (std::vector<EqSection>& channel : m_sections) {
            channel.clear();
            channel.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    CIirFilterDesign designer;
    for (std::vector<EqSection>& channel : m_sections) {
        for (const EqBand& band : m_bands) {
            IirDesignRequest request{};
            request.family = band.kind;
            request.response = band.shape;
            request.freq1 = static_cast<std::uint32_t>(band.freq1 < 0 ? 0 : band.freq1);
            request.freq2 = static_cast<std::uint32_t>(band.freq2 < 0 ? 0 : band.freq2);
            request.sections = band.order;
            request.gainDb = band.gain1;
            request.stopDb = band.gain2;
            // The clamping above only keeps the casts in range; a band with a negative frequency
            // is still refused here.
            if (band.freq1 < 0 || band.freq2 < 0 ||
                !designer.Design(static_cast<double>(m_sampleRate), request) ||
                designer.SectionCount() == 0) {
                designer.FreeEqSectionArrays();
                return false;
            }
            for (const IirFixedSection& fixed : designer.FixedSections()) {
                // The designer's coefficients have 16 fraction bits: 65536 becomes 1.0 and 32768
                // becomes 0.5.
                constexpr float kScale = 1.0f / 65536.0f;
                channel.push_back(EqSection{float(fixed[0]) * kScale, float(fixed[1]) * kScale,
                                            float(fixed[2]) * kScale, float(fixed[3]) * kScale,
                                            float(fixed[4]) * kScale, 0.0f, 0.0f});
            }
            designer.FreeEqSectionArrays();
        }
    }
    m_sectionCount = static_cast<std::int32_t>(m_sections[0].size());
    m_built = true;
    return true;
}

bool CEqFx::ProcessBuffer(AudFxContext& context) {
    // Sections set from outside count as built.
    if (!m_built && m_sections[0].empty() && !BuildSections())
        return false;
    AudFxLayout layout;
    if (!GetFxSourceLayout(context, &layout))
        return true;
    CFileBuf::Imp* buffer = context.source->buffer;
    const std::int32_t frames = buffer->frames;
    const std::int32_t channels = layout.channels;
    float* samples = context.scratch.get();
    FxSamplesToFloat(samples, buffer->data, frames * channels, layout.bits);
    for (std::int32_t c = 0; c < channels; ++c) {
        std::vector<EqSection>& sections = m_sections[c];
        if (sections.empty())
            continue;
        for (std::int32_t f = 0; f < frames; ++f) {
            // Samples are interleaved: in stereo, frame 3 of channel 1 is at 3 x 2 + 1 = 7.
            float& sample = samples[std::size_t(f) * std::size_t(channels) + std::size_t(c)];
            double x = sample;
            for (EqSection& s : sections) {
                const float w = static_cast<float>(x + double(s.c0) * s.w1 + double(s.c1) * s.w2);
                const double y =
                    double(s.c4) * (double(w) + double(s.c2) * s.w1 + double(s.c3) * s.w2);
                // Both formulas above need the old history, and w2 must take w1 before w1 is
                // overwritten.
                s.w2 = s.w1;
                s.w1 = w;
                x = y;
            }
            sample = static_cast<float>(x);
        }
    }
    FxFloatToSamples(buffer->data, samples, frames * channels, layout.bits);
    return true;
}

CAudFxEq::CAudFxEq(std::int32_t sampleRate, const EqBand* bands) {
    // A failed allocation leaves processor null, which CAudEventImp::ProcessRange answers with 0.
    processor.reset(new (std::nothrow) CEqFx(sampleRate, bands));
}
