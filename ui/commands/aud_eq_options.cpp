/*
 * Turns the equalizer options into lists of EqBand records, each closed by a default-initialised
 * record. The graphic options join a fixed frequency table with the gains that are not 0, while
 * the parametric ones give a single band from their own properties. Both option sets live in
 * function statics, so every caller edits and reads the same values.
 */
#include "ui/commands/aud_eq_options.h"

namespace {

struct FixedBand {
    std::int32_t first, second, type, order;
};

constexpr FixedBand kGraphicBands[GraphicEqOptions::kBands] = {
    {43, 0, 0, 4},       {43, 86, 3, 2},     {86, 172, 3, 2},     {172, 344, 3, 2},
    {344, 689, 3, 2},    {689, 1378, 3, 2},  {1378, 2756, 3, 2},  {2756, 5512, 3, 2},
    {5512, 11025, 3, 2}, {11025, 0, 1, 4},
};

}  // namespace

EqBand GraphicEqBand(int band, std::int32_t gain) {
    // The index is not checked, so `band` must be 0..9.
    const FixedBand& b = kGraphicBands[band];
    return EqBand{1, b.type, b.first, b.second, b.order, 0, gain};
}

void GraphicEqOptions::SetUsableForRate(std::int32_t sampleRate) {
    // At 11025 Hz half is 5512, so band 7 (2756, 5512) is usable, while bands 8 and 9, which
    // contain 11025, are not.
    const std::int32_t half = sampleRate / 2;
    for (int band = 0; band < kBands; ++band)
        usable[band] = kGraphicBands[band].first <= half && kGraphicBands[band].second <= half;
}

std::vector<EqBand> GraphicEqOptions::BuildBands() const {
    std::vector<EqBand> bands;
    for (int band = 0; band < kBands; ++band) {
        if (gains[band].Get() != 0)
            bands.push_back(GraphicEqBand(band, gains[band].Get()));
    }
    bands.push_back(EqBand{});
    return bands;
}

void CParametricEqProps::LimitFrequencies(std::int32_t sampleRate) {
    const std::int32_t half = sampleRate / 2;
    frequency1.SetRange(1, half);
    frequency2.SetRange(1, half);
}

std::vector<EqBand> CParametricEqProps::BuildBands() const {
    return {EqBand{2, static_cast<std::int32_t>(filterType.Get()), frequency1.Get(),
                   frequency2.Get(), order.Get(), level1.Get(), level2.Get()},
            EqBand{}};
}

GraphicEqOptions& GetGraphicEqOptions() {
    static GraphicEqOptions options;
    return options;
}

CParametricEqProps& GetParametricEqOptions() {
    static CParametricEqProps options;
    return options;
}
