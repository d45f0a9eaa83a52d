// Level kernels of the meters: reduce a block of interleaved samples to a peak
// and a sum of squares per channel. Records are updated, never reset; `hold`
// is left alone. Channels above 2 are read as two interleaved channels; a
// block of 0 frames (or fewer, or 0 channels) changes nothing.
//
// flags: 2 adds the squares to `sum`; other bits are ignored. The peak is
// always raised to the block's largest value (|x| for 16-bit samples, counted
// in 32 bits so that -32768 reads 32768; x squared for floats).
//
// The Sse forms take the same arguments, accept any data address and give the
// same peaks; their sums are added in single precision, the plain forms' in
// double, so the two may differ in the last bits of a long block.
#pragma once

#include <cstdint>

struct VUMeterLevel {
    float peak;
    float sum;
    float hold;
};

void LevelKernelPcm16(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                      const std::int16_t* data, std::int32_t frames);
void LevelKernelPcm16Sse(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                         const std::int16_t* data, std::int32_t frames);
void LevelKernelFloat(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                      const float* data, std::int32_t frames);
void LevelKernelFloatSse(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                         const float* data, std::int32_t frames);
