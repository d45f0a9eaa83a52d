#include "midi/levels/legacy_levels.h"

#include <atomic>

#include "audio/data/laws/gain_law.h"
#include "interfaces/aud_config.h"

namespace {

std::atomic<IAudConfig*> g_audConfig{nullptr};

// 1/103 and the square law's scale, as single-precision constants: the
// older files were written with them.
constexpr float kPowerLawStep = 0.009708738f;
constexpr float kSquareVolumeScale = 6.200012e-5f;
constexpr double kStepOf32768 = 3.0517578125e-5;

bool InLegacyRange(std::int32_t value) {
    return value >= 0 && value <= 127;
}

// Doubles every 8 steps with a linear rise of 8..15 eighths inside each
// block: 103 is unity, 0 silence, 127 eight times unity.
double SteppedGain(std::int32_t v) {
    if (v == 0)
        return 0.0;
    if (v == 127)
        return 8.0;
    if (v <= 6)
        return (v + 1) * kStepOf32768;
    const std::int32_t numerator = 15 - ((-2 - v) & 7);
    const std::int32_t denominator = 1 << (((126 - v) >> 3) + 1);
    return static_cast<double>(numerator) / denominator;
}

double PowerGain(std::int32_t v) {
    const float x = static_cast<float>(v) * kPowerLawStep;
    if (v <= 103)
        return x * x;
    const float cube = x * x * x;
    return cube * cube;
}

}  // namespace

void SetLegacyLevelAudConfig(IAudConfig* config) {
    g_audConfig.store(config);
}

std::int32_t GetLegacyFaderLaw() {
    IAudConfig* config = g_audConfig.load();
    std::int32_t law = 0;
    if (!config || FAILED(config->GetVolumeMethod(&law)) || law < 0 || law > 2)
        return 0;
    return law;
}

double LegacyFaderToGain(std::int32_t value) {
    if (!InLegacyRange(value))
        return 1.0;
    return GetLegacyFaderLaw() == 0 ? SteppedGain(value) : PowerGain(value);
}

double LegacyVolumeToFaderPosition(std::int32_t value) {
    const float gain = InLegacyRange(value)
                           ? static_cast<float>(value * value) * kSquareVolumeScale
                           : 1.0f;
    return GainToFaderPosition(gain);
}

void ConvertLegacyVolumePair(std::int32_t left, std::int32_t right, double* level,
                             double* balance) {
    const float gainLeft = static_cast<float>(LegacyFaderToGain(left));
    const float gainRight = static_cast<float>(LegacyFaderToGain(right));
    if (left == right) {
        *level = GainToFaderPosition(gainLeft);
        *balance = 0.5;
    } else if (gainLeft <= gainRight) {
        *level = GainToFaderPosition(gainRight);
        *balance = 1.0 - (static_cast<double>(gainLeft) / gainRight) * 0.5;
    } else {
        *level = GainToFaderPosition(gainLeft);
        *balance = (static_cast<double>(gainRight) / gainLeft) * 0.5;
    }
}

void ReadDmstForm(std::uint32_t, std::uint32_t, std::int32_t* result) {
    *result = 1;
}

void ReadDmsgForm(std::uint32_t, std::uint32_t, std::int32_t* result) {
    *result = 1;
}

void WriteDmstForm(std::uint32_t, std::uint32_t, std::int32_t* result) {
    *result = 1;
}

void WriteDmsgForm(std::uint32_t, std::uint32_t, std::int32_t* result) {
    *result = 1;
}
