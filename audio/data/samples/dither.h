// Dither added to float or integer samples just before they are cut to a
// smaller word size, optionally noise-shaped, and the noise generator behind
// it. A CDitherState belongs to one rendering thread at a time and is not
// locked. The generator keeps one state per thread, all seeded from one
// process seed, so any number of threads may draw from it.
#pragma once

#include <cstdint>

// Error-feedback and filter memory of up to two interleaved channels.
class CDitherState {
public:
    CDitherState();
    // Zeroes every value; the first reset of the process fixes the noise seed.
    void Reset();

    struct Channel {
        double filter[3];  // s0, s1, s2 of the filtered dither
        double errors[9];  // quantisation errors, newest first
        double feedback;   // shaped error fed into the next sample
    };
    Channel channel[2];
};

// The next word of the calling thread's noise generator (R250 shift register).
std::uint32_t NextNoiseWord();
// A uniform value in -0.5 .. 0.5 from the next word's low 24 bits.
double NoiseSample();

// The process seed: 0 until the first Reset (or draw), then fixed.
std::uint32_t NoiseProcessSeed();
// Restarts the calling thread's generator from `seed`, as a thread of a
// process with that seed would start. For reproducible tests.
void SeedNoiseForThisThread(std::uint32_t seed);

// For tests: the shaped dither of float stereo blocks takes its portable
// form even where the processor has a rounding instruction.
void SetPortableShapedDitherForTesting(bool portable);

// Adds dither to `count` samples (interleaved when channels is 2) that are
// about to be cut to 24 - d bits, by the configured dither algorithm (see
// sample_settings.h); `rate` in Hz picks the shaping filters. Nothing happens
// for d outside 1..24 or algorithm 0. The samples themselves are not quantised.
void ApplyDither(CDitherState* state, float* samples, std::int32_t count, std::int32_t d,
                 std::int32_t channels, std::int32_t rate);
// The same on integer samples: the dither is added in whole steps, and sums
// beyond the 32-bit range stay at its ends.
void ApplyDitherInt(CDitherState* state, std::int32_t* samples, std::int32_t count, std::int32_t d,
                    std::int32_t channels, std::int32_t rate);
