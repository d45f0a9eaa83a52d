// The program-wide options of the two equalizer commands and the band
// records they hand to the offline equalizer: ten fixed graphic bands with a
// gain each (and whether the project's rate can carry the band), and one
// freely set parametric band. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/data/aud_fx_eq.h"
#include "ui/framework/props/prop_numeric.h"

struct GraphicEqOptions {
    static constexpr int kBands = 10;
    std::array<CPropInt, kBands> gains{CPropInt{0, -24, 24}, CPropInt{0, -24, 24}, CPropInt{0, -24, 24},
                                       CPropInt{0, -24, 24}, CPropInt{0, -24, 24}, CPropInt{0, -24, 24},
                                       CPropInt{0, -24, 24}, CPropInt{0, -24, 24}, CPropInt{0, -24, 24},
                                       CPropInt{0, -24, 24}};
    std::array<std::int32_t, kBands> usable{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    // A band is usable when both of its frequencies are at most half the rate.
    void SetUsableForRate(std::int32_t sampleRate);
    // One record for each band whose gain is not 0, then the end record; just
    // the end record when every gain is 0.
    std::vector<EqBand> BuildBands() const;
};

// The fixed band of the graphic equalizer (0-based).
EqBand GraphicEqBand(int band, std::int32_t gain);

class CParametricEqProps {
public:
    enum EFilterType : std::int32_t { kHighPass = 0, kLowPass = 1, kBandPass = 2, kBandStop = 3 };

    CPropInt frequency1{2000, 1, 32767};
    CPropInt frequency2{4000, 1, 32767};
    CPropInt order{2, 1, 200};
    CPropEnum<EFilterType> filterType{kHighPass, kHighPass, kBandStop};
    CPropInt level1{0, -32768, 32767};
    CPropInt level2{-96, -32768, 32767};

    // Both frequencies take the range 1..half the rate (toward zero).
    void LimitFrequencies(std::int32_t sampleRate);
    // The band record and the end record.
    std::vector<EqBand> BuildBands() const;
};

GraphicEqOptions& GetGraphicEqOptions();
CParametricEqProps& GetParametricEqOptions();
