// Float buffer primitives written for SSE: scale, add, scale-and-add, stereo
// gains and mono-to-stereo spreading. Counts are in floats (frames for the
// mono-to-stereo ones); a count of 0 or less does nothing. Aligned (16-byte)
// source and destination run fastest; other addresses are accepted.
//
// Each primitive turns on flush-to-zero for the calling thread on entry and
// leaves it on: from then on SSE arithmetic of that thread turns denormal
// results into zero, which keeps filters fed with decaying signals fast.
//
// Results are those of single-precision float arithmetic, one multiply and
// (for the adding forms) one add per sample, the same as a plain loop.
#pragma once

#include <cstdint>

void ScaleCopySse(float* dst, const float* src, float g, std::int32_t count);
void AddIntoSse(float* dst, const float* src, std::int32_t count);
void ScaleAddIntoSse(float* dst, const float* src, float g, std::int32_t count);
// Even positions take gL, odd positions gR (interleaved stereo; count even).
void ScaleCopyStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count);
void ScaleAddStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count);
// dst[2i] = src[i] x gL, dst[2i + 1] = src[i] x gR (or added) for `frames` i.
void MonoToStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t frames);
void MonoToStereoAddSse(float* dst, const float* src, float gL, float gR, std::int32_t frames);
