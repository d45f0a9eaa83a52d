#include "audio/data/samples/dither.h"

#include <immintrin.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "audio/data/samples/sample_settings.h"
#include "platform/system/clock.h"

// Sanitizer runtimes start after the resolvers of function clones run, so
// sanitized builds take the one default copy.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXIL_DITHER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXIL_DITHER_SANITIZED 1
#endif
#if !defined(VEXIL_DITHER_SANITIZED)
#define VEXIL_DITHER_CLONES __attribute__((target_clones("sse4.1", "default")))
#else
#define VEXIL_DITHER_CLONES
#endif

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
std::atomic<bool> g_portableShaping{false};

std::uint32_t ensureProcessSeed() {
    std::uint64_t seed = g_processSeed.load(std::memory_order_acquire);
    if (seed == 0) {
        const std::uint64_t fresh = kSeedSet | timeGetTime();
        g_processSeed.compare_exchange_strong(seed, fresh, std::memory_order_acq_rel);
        seed = g_processSeed.load(std::memory_order_acquire);
    }
    return static_cast<std::uint32_t>(seed);
}

// One step of the shift register: the word `second` takes in `first`.
inline std::uint32_t advanceNoise(std::uint32_t* words, int& first, int& second) {
    first = first + 1 == kNoiseWords ? 0 : first + 1;
    second = second + 1 == kNoiseWords ? 0 : second + 1;
    words[second] ^= words[first];
    return words[second];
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

    void ready() {
        if (!seeded) {
            const std::uint32_t ordinal = g_threadOrdinal.fetch_add(1, std::memory_order_relaxed);
            seed(ensureProcessSeed() ^ (ordinal * 0x9E3779B9u));
        }
    }

    std::uint32_t next() {
        ready();
        return advanceNoise(words, first, second);
    }
};

// A seeded generator's place, copied out for the length of a block so that
// a loop reaches the thread's generator once, not at every word.
struct NoiseCursor {
    std::uint32_t* words;
    int first;
    int second;

    explicit NoiseCursor(NoiseGenerator& g) : words(g.words), first(g.first), second(g.second) {}
    void storeTo(NoiseGenerator& g) const {
        g.first = first;
        g.second = second;
    }
    std::uint32_t step() { return advanceNoise(words, first, second); }
};

// 2 * NoiseSample() from the next word of a seeded generator.
inline double ditherFromWord(std::uint32_t word) {
    return 2.0 * ((word & 0xFFFFFFu) * (1.0 / 16777215.0) - 0.5);
}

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

// The error-feedback shaping of a whole block, each channel's errors and
// feedback held in locals for the length of the block and the noise drawn
// in the order the samples use it. Per sample: v is the value on the target
// grid less the feedback, clamped to the word; q = floor(v + dither + 0.5),
// clamped; q - v becomes the newest error, and the next feedback is the sum
// of coefficient times error taken from the newest error on. That order is
// kept operation for operation in every form below: the sum is a chain of
// roundings, and the results must not depend on the form that ran.
struct ShapedLane {
    double errors[9];
    double feedback;
};

// One sample's step on a value already on the target grid; returns the
// dither minus the feedback applied, the amount the caller adds in its own
// units.
template <int Taps>
[[gnu::always_inline]] inline double shapedLaneStep(ShapedLane& ch, const double* coef,
                                                    double value, double dither, double kmax) {
    const double previous = ch.feedback;
    const double v = std::clamp(value - previous, -kmax, kmax - 1.0);
    const double q = std::clamp(std::floor(v + dither + 0.5), -kmax, kmax - 1.0);
#pragma GCC unroll 9
    for (int i = 8; i > 0; --i) {
        ch.errors[i] = ch.errors[i - 1];
    }
    ch.errors[0] = q - v;
    // The sum starts at the newest term rather than at 0.0 + it: the two
    // differ only in the sign of a zero sum, and a zero's sign cannot reach
    // any later error or returned value (the dither itself is never zero).
    double feedback = coef[0] * ch.errors[0];
#pragma GCC unroll 9
    for (int i = 1; i < Taps; ++i) {
        feedback += coef[i] * ch.errors[i];
    }
    ch.feedback = feedback;
    return dither - previous;
}

template <int Taps>
[[gnu::always_inline]] inline float shapedSample(ShapedLane& ch, const double* coef, float sample,
                                                 double dither, double kmax, double scale) {
    const double m = sample >= 0.0f ? kmax - 1.0 : kmax;
    return static_cast<float>(sample +
                              shapedLaneStep<Taps>(ch, coef, m * sample, dither, kmax) * scale);
}

void loadLanes(const CDitherState& state, ShapedLane* lanes) {
    for (int c = 0; c < 2; ++c) {
        std::copy_n(state.channel[c].errors, 9, lanes[c].errors);
        lanes[c].feedback = state.channel[c].feedback;
    }
}

void storeLanes(const ShapedLane* lanes, CDitherState& state) {
    for (int c = 0; c < 2; ++c) {
        std::copy_n(lanes[c].errors, 9, state.channel[c].errors);
        state.channel[c].feedback = lanes[c].feedback;
    }
}

// Floors of two values. Without a rounding instruction: adding and taking
// away 1.5 * 2^52 rounds a value below 2^51 to an integer, and one is taken
// off where that went up. A NaN stays NaN; -0 would become +0, but the
// shaping never floors -0 (a sum with +0.5 is never -0).
struct PairFloorSse2 {
    [[gnu::always_inline]] static inline __m128d apply(__m128d x) {
        const __m128d magic = _mm_set1_pd(6755399441055744.0);
        const __m128d r = _mm_sub_pd(_mm_add_pd(x, magic), magic);
        return _mm_sub_pd(r, _mm_and_pd(_mm_cmpgt_pd(r, x), _mm_set1_pd(1.0)));
    }
};

struct PairFloorSse41 {
    [[gnu::target("sse4.1")]] static inline __m128d apply(__m128d x) { return _mm_floor_pd(x); }
};

// std::clamp(v, lo, hi) of two values: MAXPD and MINPD return their second
// operand when the comparison fails, so a NaN passes as it does there.
[[gnu::always_inline]] inline __m128d clampPair(__m128d v, __m128d lo, __m128d hi) {
    return _mm_min_pd(hi, _mm_max_pd(lo, v));
}

// The frames of a stereo block, left in the low and right in the high half
// of each register: the two channels' chains run in the same instructions.
//
// The feedback chain (each frame's feedback needs the error of the frame
// before) bounds the speed, so it runs first in a shorter form, a stretch of
// frames at a time, that leaves out what rarely matters: the two clamps, and
// the separate rounding of v + dither before the 0.5 is added (v + (dither +
// 0.5) is within 2^-28 of it for any v inside the word). Beside the chain
// the stretch watches for a value that a clamp would change (or a NaN) and
// for a sum within 2^-20 of an integer, whose floor the two forms might
// disagree on. When neither came up, every result equals the full form's
// bit for bit and the stretch is kept; otherwise it runs again from its start
// in the full form, as do the next few stretches (a signal that clips tends
// to go on clipping).
constexpr std::int32_t kShapedStretch = 128;
constexpr int kShapedFullStretches = 8;

template <int Taps, class Floor>
[[gnu::always_inline]] inline void shapedStereoFrames(ShapedLane* lanes, const double* coefficients,
                                                      float* samples, std::int32_t frames,
                                                      double kmax, double scale,
                                                      NoiseCursor& noise) {
    __m128d errors[9];
    for (int k = 0; k < 9; ++k) {
        errors[k] = _mm_set_pd(lanes[1].errors[k], lanes[0].errors[k]);
    }
    __m128d feedback = _mm_set_pd(lanes[1].feedback, lanes[0].feedback);
    __m128d coef[Taps];
    for (int k = 0; k < Taps; ++k) {
        coef[k] = _mm_set1_pd(coefficients[k]);
    }
    const __m128d lo = _mm_set1_pd(-kmax);
    const __m128d hi = _mm_set1_pd(kmax - 1.0);
    const __m128d negativeGrid = _mm_set1_pd(kmax);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d toScale = _mm_set1_pd(scale);
    const __m128d zero = _mm_setzero_pd();
    const __m128d nearLow = _mm_set1_pd(0x1p-20);
    const __m128d nearHigh = _mm_set1_pd(1.0 - 0x1p-20);
    alignas(16) double dithers[2 * kShapedStretch];
    alignas(16) float shaped[2 * kShapedStretch];
    const auto load = [](const float* frame) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame))));
    };
    const auto onGrid = [&](__m128d sample) {
        const __m128d positive = _mm_cmpge_pd(sample, zero);
        return _mm_mul_pd(
            _mm_or_pd(_mm_and_pd(positive, hi), _mm_andnot_pd(positive, negativeGrid)), sample);
    };
    const auto sumErrors = [&](__m128d* e) {
        __m128d sum = _mm_mul_pd(coef[0], e[0]);
#pragma GCC unroll 9
        for (int k = 1; k < Taps; ++k) {
            sum = _mm_add_pd(sum, _mm_mul_pd(coef[k], e[k]));
        }
        return sum;
    };
    int fullStretches = 0;
    for (std::int32_t at = 0; at < frames; at += kShapedStretch) {
        const std::int32_t n = std::min(kShapedStretch, frames - at);
        float* stretch = samples + 2 * at;
        // The noise is drawn inside the loops, where it costs nothing beside
        // the chain; the shorter form keeps what it drew for a second run.
        bool drawn = false;
        if (fullStretches == 0) {
            __m128d e[9];
            for (int k = 0; k < 9; ++k) {
                e[k] = errors[k];
            }
            __m128d fb = feedback;
            __m128d doubt = zero;
            for (std::int32_t f = 0; f < n; ++f) {
                const double left = ditherFromWord(noise.step());
                const double right = ditherFromWord(noise.step());
                const __m128d dither = _mm_set_pd(right, left);
                _mm_store_pd(dithers + 2 * f, dither);
                const __m128d sample = load(stretch + 2 * f);
                const __m128d v = _mm_sub_pd(onGrid(sample), fb);
                const __m128d t = _mm_add_pd(v, _mm_add_pd(dither, half));
                const __m128d q = Floor::apply(t);
                const __m128d above = _mm_sub_pd(t, q);
                doubt = _mm_or_pd(doubt, _mm_or_pd(_mm_cmpnge_pd(v, lo), _mm_cmpnle_pd(v, hi)));
                doubt = _mm_or_pd(doubt, _mm_or_pd(_mm_cmpnge_pd(q, lo), _mm_cmpnle_pd(q, hi)));
                doubt = _mm_or_pd(doubt, _mm_or_pd(_mm_cmpnge_pd(above, nearLow),
                                                   _mm_cmpnle_pd(above, nearHigh)));
#pragma GCC unroll 9
                for (int k = 8; k > 0; --k) {
                    e[k] = e[k - 1];
                }
                e[0] = _mm_sub_pd(q, v);
                const __m128d sum = sumErrors(e);
                const __m128d out = _mm_add_pd(sample, _mm_mul_pd(_mm_sub_pd(dither, fb), toScale));
                _mm_storel_pi(reinterpret_cast<__m64*>(shaped + 2 * f), _mm_cvtpd_ps(out));
                fb = sum;
            }
            if (_mm_movemask_pd(doubt) == 0) {
                for (int k = 0; k < 9; ++k) {
                    errors[k] = e[k];
                }
                feedback = fb;
                std::memcpy(stretch, shaped, sizeof(float) * 2 * static_cast<std::size_t>(n));
                continue;
            }
            fullStretches = kShapedFullStretches;
            drawn = true;
        }
        --fullStretches;
        for (std::int32_t f = 0; f < n; ++f) {
            __m128d dither;
            if (drawn) {
                dither = _mm_load_pd(dithers + 2 * f);
            } else {
                const double left = ditherFromWord(noise.step());
                const double right = ditherFromWord(noise.step());
                dither = _mm_set_pd(right, left);
            }
            float* frame = stretch + 2 * f;
            const __m128d sample = load(frame);
            const __m128d v = clampPair(_mm_sub_pd(onGrid(sample), feedback), lo, hi);
            const __m128d q =
                clampPair(Floor::apply(_mm_add_pd(_mm_add_pd(v, dither), half)), lo, hi);
#pragma GCC unroll 9
            for (int k = 8; k > 0; --k) {
                errors[k] = errors[k - 1];
            }
            errors[0] = _mm_sub_pd(q, v);
            const __m128d sum = sumErrors(errors);
            const __m128d out =
                _mm_add_pd(sample, _mm_mul_pd(_mm_sub_pd(dither, feedback), toScale));
            _mm_storel_pi(reinterpret_cast<__m64*>(frame), _mm_cvtpd_ps(out));
            feedback = sum;
        }
    }
    for (int k = 0; k < 9; ++k) {
        _mm_storel_pd(&lanes[0].errors[k], errors[k]);
        _mm_storeh_pd(&lanes[1].errors[k], errors[k]);
    }
    _mm_storel_pd(&lanes[0].feedback, feedback);
    _mm_storeh_pd(&lanes[1].feedback, feedback);
}

template <int Taps>
void shapedStereoSse2(ShapedLane* lanes, const double* coef, float* samples, std::int32_t frames,
                      double kmax, double scale, NoiseCursor& noise) {
    shapedStereoFrames<Taps, PairFloorSse2>(lanes, coef, samples, frames, kmax, scale, noise);
}

// Flattened so that the rounding instruction lands inside the loop.
template <int Taps>
[[gnu::target("sse4.1"), gnu::flatten]] void shapedStereoSse41(ShapedLane* lanes,
                                                               const double* coef, float* samples,
                                                               std::int32_t frames, double kmax,
                                                               double scale, NoiseCursor& noise) {
    shapedStereoFrames<Taps, PairFloorSse41>(lanes, coef, samples, frames, kmax, scale, noise);
}

template <int Taps>
void shapedBlock(CDitherState* state, float* samples, std::int32_t count, bool stereo,
                 const double* coef, double kmax, double scale) {
    static const bool hasRounding = __builtin_cpu_supports("sse4.1");
    const bool roundingInstruction =
        hasRounding && !g_portableShaping.load(std::memory_order_relaxed);
    ShapedLane lanes[2];
    loadLanes(*state, lanes);
    NoiseGenerator& generator = t_noise;
    generator.ready();
    NoiseCursor noise(generator);
    std::int32_t i = 0;
    if (stereo) {
        const std::int32_t frames = count / 2;
        if (roundingInstruction) {
            shapedStereoSse41<Taps>(lanes, coef, samples, frames, kmax, scale, noise);
        } else {
            shapedStereoSse2<Taps>(lanes, coef, samples, frames, kmax, scale, noise);
        }
        i = 2 * frames;
    }
    // Mono, and the odd last sample of a stereo block (the left channel's).
    for (; i < count; ++i) {
        samples[i] = shapedSample<Taps>(lanes[0], coef, samples[i], ditherFromWord(noise.step()),
                                        kmax, scale);
    }
    noise.storeTo(generator);
    storeLanes(lanes, *state);
}

std::int32_t addSaturated(std::int32_t sample, std::int64_t delta) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(sample + delta, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// The integer form: the value is the sample itself, the dither is added in
// whole steps and the sum kept within 32 bits. Stereo channels alternate in
// one loop, where the processor overlaps their chains.
template <int Taps>
[[gnu::always_inline]] inline void shapedIntBlock(CDitherState* state, std::int32_t* samples,
                                                  std::int32_t count, bool stereo,
                                                  const double* coef, double kmax, double steps) {
    ShapedLane lanes[2];
    loadLanes(*state, lanes);
    NoiseGenerator& generator = t_noise;
    generator.ready();
    NoiseCursor noise(generator);
    const auto one = [&](ShapedLane& lane, std::int32_t& sample) {
        const double add =
            shapedLaneStep<Taps>(lane, coef, sample, ditherFromWord(noise.step()), kmax);
        sample = addSaturated(sample, static_cast<std::int64_t>(steps * add));
    };
    std::int32_t i = 0;
    if (stereo) {
        for (; i + 1 < count; i += 2) {
            one(lanes[0], samples[i]);
            one(lanes[1], samples[i + 1]);
        }
    }
    for (; i < count; ++i) {
        one(lanes[0], samples[i]);
    }
    noise.storeTo(generator);
    storeLanes(lanes, *state);
}

// Runs `run` with the filter's number of coefficients as a constant.
template <class Run>
[[gnu::always_inline]] inline void withTaps(const ShapingFilter& filter, Run&& run) {
    switch (filter.last) {
        case 8:
            run(std::integral_constant<int, 9>{});
            break;
        case 4:
            run(std::integral_constant<int, 5>{});
            break;
        default:
            run(std::integral_constant<int, 3>{});
            break;
    }
}

// A copy for processors with a rounding instruction, whose floor is one
// instruction on the feedback chain instead of a test and two conversions.
VEXIL_DITHER_CLONES void shapedIntegerBlock(CDitherState* state, std::int32_t* samples,
                                            std::int32_t count, bool stereo,
                                            const ShapingFilter& filter, double kmax,
                                            double steps) {
    withTaps(
        filter, [&](auto taps) __attribute__((always_inline)) {
            shapedIntBlock<decltype(taps)::value>(state, samples, count, stereo, filter.coef, kmax,
                                                  steps);
        });
}

std::int32_t rectangularSteps(std::int32_t d) {
    const std::uint32_t mask = (std::uint32_t{1} << d) - 1;
    return static_cast<std::int32_t>(NextNoiseWord() & mask) - (std::int32_t{1} << (d - 1));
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

void SetPortableShapedDitherForTesting(bool portable) {
    g_portableShaping.store(portable, std::memory_order_relaxed);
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
    if (algorithm >= 3) {
        const ShapingFilter filter = shapingFilter(algorithm, rate);
        withTaps(filter, [&](auto taps) {
            shapedBlock<decltype(taps)::value>(state, samples, count, channels == 2, filter.coef,
                                               kmax, scale);
        });
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        CDitherState::Channel& ch = state->channel[channels == 2 ? (i & 1) : 0];
        float& sample = samples[i];
        if (algorithm == 1) {
            sample += static_cast<float>(rectangularSteps(d)) * 5.9604645e-08f;
        } else {
            sample = static_cast<float>(sample + filteredNoise(ch, rate) * scale);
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
    if (algorithm >= 3) {
        const ShapingFilter filter = shapingFilter(algorithm, rate);
        shapedIntegerBlock(state, samples, count, channels == 2, filter, kmax, steps);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        CDitherState::Channel& ch = state->channel[channels == 2 ? (i & 1) : 0];
        std::int32_t& sample = samples[i];
        if (algorithm == 1) {
            sample = addSaturated(sample, rectangularSteps(d));
        } else {
            sample =
                addSaturated(sample, static_cast<std::int64_t>(steps * filteredNoise(ch, rate)));
        }
    }
}
