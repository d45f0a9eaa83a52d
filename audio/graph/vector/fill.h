// Constant fills of sample buffers: a pair of floats, or a pair of 32-bit
// words, written alternately from the first element on. No state; any thread,
// including the audio thread (no allocation).
#pragma once

#include <cstdint>

// dst[2j] = a, dst[2j + 1] = b for the first `count` floats; nothing for a
// count of 0 or less.
void FillPair(float* dst, float a, float b, std::int32_t count);

// The same in stores of the vector (a, b, a, b); fastest on a 16-byte aligned
// dst, correct on any float address. Turns on flush-to-zero for the thread.
void FillPairSse(float* dst, float a, float b, std::int32_t count);

// The same for 32-bit words: low at even, high at odd positions. Callers fill
// float pairs through it by their bit patterns and clear with (0, 0). Takes
// the vector path when the processor has SSE and dst is 16-byte aligned; the
// words are stored bit for bit either way.
void FillWords(std::uint32_t* dst, std::uint32_t low, std::uint32_t high, std::int32_t count);
