#include "audio/data/samples/dither.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/data/samples/sample_settings.h"
#include "platform/system/clock.h"

namespace {

constexpr int kNoiseWords = 250;
constexpr int kNoiseTap = 103;

// The seed is fixed once per process; bit 32 marks it as set so that a seed
// of 0 is possible.
std::atomic<std::uint64_t> g_processSeed{0};
// Threads after the first start from the seed mixed with their ordinal, so
// that two rendering threads do not add the same noise.
std::atomic<std::uint32_t> g_threadOrdinal{0};
constexpr std::uint64_t kSeedSet = std::uint64_t{1} << 32;

std::uint32_t ensureProcessSeed() {
    std::uint64_t seed = g_processSeed.load(std::memory_order_acquire);
    if (seed == 0) {
        const std::uint64_t fresh = kSeedSet | timeGetTime();
        g_processSeed.compare_exchange_strong(seed, fresh, std::memory_order_acq_rel);
        seed = g_processSeed.load(std::memory_order_acquire);
    }
    return static_cast<std::uint32_t>(seed);
}

struct NoiseGenerator {
    std::uint32_t words[kNoiseWords];
    int first = 0;
    int second = kNoiseTap;
    bool seeded = false;

    void seed(std::uint32_t value) {
        // The small linear-congruential generator of C library rand(), one
        // byte of each of its results taken per step.
        std::uint32_t lcg = value;
        auto nextByte = [&lcg] {
            lcg = lcg * 1103515245u + 12345u;
            return (lcg >> 16) & 0xFFu;
        };
        for (int i = kNoiseWords - 1; i >= 0; --i) {
            std::uint32_t w = 0;
            for (int b = 0; b < 4; ++b) {
                w = (w << 8) | nextByte();
            }
            words[i] = w;
        }
        // Linearly independent words on a diagonal, so that the register
        // cannot fall into a short cycle.
        for (int k = 0; k < 32; ++k) {
            std::uint32_t& w = words[3 + 7 * k];
            w = (w & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
        }
        first = 0;
        second = kNoiseTap;
        seeded = true;
    }

    std::uint32_t next() {
        if (!seeded) {
            const std::uint32_t ordinal = g_threadOrdinal.fetch_add(1, std::memory_order_relaxed);
            seed(ensureProcessSeed() ^ (ordinal * 0x9E3779B9u));
        }
        first = first + 1 == kNoiseWords ? 0 : first + 1;
        second = second + 1 == kNoiseWords ? 0 : second + 1;
        words[second] ^= words[first];
        return words[second];
    }
};

thread_local NoiseGenerator t_noise;

constexpr double kTwoToMinus24 = 1.0 / 16777216.0;

// Error-feedback filters by algorithm and rate: N + 1 coefficients.
struct ShapingFilter {
    int last;  // N, the index of the last coefficient
    const double* coef;
};

constexpr double kShape3Low[] = {1.183, -1.105, 0.811, -0.451, 0.118};
constexpr double kShape3Mid[] = {1.45, -1.25, 0.67, -0.2, 0.06};
constexpr double kShape3High[] = {2.065, -1.597, 0.445};
constexpr double kShape4Low[] = {0.717, -0.683, 0.786, -0.718, 0.523, -0.424, 0.251, -0.143, 0.05};
constexpr double kShape4Mid[] = {2.202739, -3.209792, 3.970114,  -4.403745, 3.667517,
                                 -2.65633, 1.644083,  -0.767123, 0.117737};
constexpr double kShape4High[] = {2.84847, -3.81317, 2.86369, -1.17808, 0.20538};

ShapingFilter shapingFilter(std::int32_t algorithm, std::int32_t rate) {
    const int band = rate < 44100 ? 0 : rate < 88200 ? 1 : 2;
    if (algorithm == 3) {
        switch (band) {
            case 0:
                return {4, kShape3Low};
            case 1:
                return {4, kShape3Mid};
            default:
                return {2, kShape3High};
        }
    }
    switch (band) {
        case 0:
            return {8, kShape4Low};
        case 1:
            return {8, kShape4Mid};
        default:
            return {4, kShape4High};
    }
}

// The filtered dither: a noise value shaped by a short recursive filter;
// returns the value to add before scaling.
double filteredNoise(CDitherState::Channel& ch, std::int32_t rate) {
    static constexpr double kLow[] = {1.564645, 0.7301, -0.411287, -0.25, 0.0233};
    static constexpr double kHigh[] = {2.234, 0.553, 0.528, -0.273, 0.0233};
    const double* c = rate <= 88199 ? kLow : kHigh;
    double* s = ch.filter;
    const double n = NoiseSample() - s[2];
    const double y = c[2] * s[0] + c[3] * s[1] + n;
    s[1] = s[0];
    s[0] = y;
    const double t = c[1] * s[1] + c[0] * y;
    s[2] = t - std::fabs(t) * t * c[4];
    return n;
}

// One step of the error-feedback shaping for a value already on the grid of
// the target word (v before the feedback); returns dither minus the feedback
// that was applied, the amount the caller adds in its own units.
inline double shapedStep(CDitherState::Channel& ch, const ShapingFilter& filter, double value,
                  double kmax) {
    const double previous = ch.feedback;
    const double dither = 2.0 * NoiseSample();
    const double v = std::clamp(value - previous, -kmax, kmax - 1.0);
    const double q = std::clamp(std::floor(v + dither + 0.5), -kmax, kmax - 1.0);
    // Shifted element by element: a fixed-size move the compiler keeps in
    // registers, where a library move would be a call per sample.
    for (std::size_t i = std::size(ch.errors) - 1; i > 0; --i) {
        ch.errors[i] = ch.errors[i - 1];
    }
    ch.errors[0] = q - v;
    double feedback = 0.0;
    for (int i = 0; i <= filter.last; ++i) {
        feedback += filter.coef[i] * ch.errors[i];
    }
    ch.feedback = feedback;
    return dither - previous;
}

std::int32_t rectangularSteps(std::int32_t d) {
    const std::uint32_t mask = (std::uint32_t{1} << d) - 1;
    return static_cast<std::int32_t>(NextNoiseWord() & mask) - (std::int32_t{1} << (d - 1));
}

std::int32_t addSaturated(std::int32_t sample, std::int64_t delta) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(sample + delta, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

bool ditherApplies(const CDitherState* state, std::int32_t d, std::int32_t algorithm) {
    return state != nullptr && d >= 1 && d <= 24 && algorithm >= 1 && algorithm <= 4;
}

}  // namespace

CDitherState::CDitherState() {
    Reset();
}

void CDitherState::Reset() {
    for (Channel& ch : channel) {
        ch = Channel{};
    }
    ensureProcessSeed();
}

std::uint32_t NextNoiseWord() {
    return t_noise.next();
}

double NoiseSample() {
    return (NextNoiseWord() & 0xFFFFFFu) * (1.0 / 16777215.0) - 0.5;
}

std::uint32_t NoiseProcessSeed() {
    return static_cast<std::uint32_t>(g_processSeed.load(std::memory_order_acquire));
}

void SeedNoiseForThisThread(std::uint32_t seed) {
    t_noise.seed(seed);
}

void ApplyDither(CDitherState* state, float* samples, std::int32_t count, std::int32_t d,
                 std::int32_t channels, std::int32_t rate) {
    const std::int32_t algorithm = GetDitherAlgorithm();
    if (!ditherApplies(state, d, algorithm) || samples == nullptr) {
        return;
    }
    const double scale = static_cast<double>((std::int64_t{1} << d) - 1) * kTwoToMinus24;
    const double kmax = std::ldexp(1.0, 23 - d);
    const ShapingFilter filter = shapingFilter(algorithm, rate);
    for (std::int32_t i = 0; i < count; ++i) {
        CDitherState::Channel& ch = state->channel[channels == 2 ? (i & 1) : 0];
        float& sample = samples[i];
        switch (algorithm) {
            case 1:
                sample += static_cast<float>(rectangularSteps(d)) * 5.9604645e-08f;
                break;
            case 2:
                sample = static_cast<float>(sample + filteredNoise(ch, rate) * scale);
                break;
            default: {
                const double m = sample >= 0.0f ? kmax - 1.0 : kmax;
                sample =
                    static_cast<float>(sample + shapedStep(ch, filter, m * sample, kmax) * scale);
                break;
            }
        }
    }
}

void ApplyDitherInt(CDitherState* state, std::int32_t* samples, std::int32_t count, std::int32_t d,
                    std::int32_t channels, std::int32_t rate) {
    const std::int32_t algorithm = GetDitherAlgorithm();
    if (!ditherApplies(state, d, algorithm) || samples == nullptr) {
        return;
    }
    const double steps = static_cast<double>((std::int64_t{1} << d) - 1);
    const double kmax = std::ldexp(1.0, 23 - d);
    const ShapingFilter filter = shapingFilter(algorithm, rate);
    for (std::int32_t i = 0; i < count; ++i) {
        CDitherState::Channel& ch = state->channel[channels == 2 ? (i & 1) : 0];
        std::int32_t& sample = samples[i];
        switch (algorithm) {
            case 1:
                sample = addSaturated(sample, rectangularSteps(d));
                break;
            case 2:
                sample = addSaturated(sample,
                                      static_cast<std::int64_t>(steps * filteredNoise(ch, rate)));
                break;
            default:
                sample = addSaturated(sample, static_cast<std::int64_t>(
                                                  steps * shapedStep(ch, filter, sample, kmax)));
                break;
        }
    }
}
