// Block kernels between the integer sample formats of files and devices and
// the 32-bit floats of processing, and reshaping of interleaved blocks. Free
// functions without state; any thread, including the audio thread (they
// allocate nothing). Integer data is little-endian; stereo is interleaved
// (left, right) unless a function takes planes. Every kernel writes exactly
// the items its count names and reads only the items it converts, so buffers
// need no spare room behind the count. A count of 0 or less does nothing.
#pragma once

#include <cstdint>

// --- Integers to floats: dst[i] = source value x scale. ----------------------

// Unsigned 8-bit b: (b - 1 / scale) x scale, so 1/128 maps 0..255 to -1..1.
void UInt8ToFloatBlock(float* dst, const void* src, std::int32_t count, double scale);
// Signed 16-bit and packed signed 24-bit. They work from the end backwards, so
// the float destination may start at the address of the narrower source.
void Int16ToFloatBlock(float* dst, const void* src, std::int32_t count, double scale);
void Int24ToFloatBlock(float* dst, const void* src, std::int32_t count, double scale);
// Signed 32-bit words; forward, so it may run in place too.
void Int32ToFloatBlock(float* dst, const void* src, std::int32_t count, double scale);

// --- Floats to integers. -------------------------------------------------------
// Each value x scale is limited to the format's range, then rounded to the
// nearest integer (ties to even); NaN becomes 0. When channels != 1 and the
// frame stride in bytes differs from the packed frame size, count / 2 stereo
// frames are written `stride` bytes apart; otherwise `count` samples packed.

void FloatToInt16Block(void* dst, const float* src, std::int32_t count, double scale,
                       std::int32_t channels, std::int32_t stride);
// Packed 24-bit (3 bytes a sample).
void FloatToInt24Block(void* dst, const float* src, std::int32_t count, double scale,
                       std::int32_t channels, std::int32_t stride);
// 24-bit values in the low bits of signed 32-bit words.
void FloatTo24In32Block(void* dst, const float* src, std::int32_t count, double scale,
                        std::int32_t channels, std::int32_t stride);

// --- Strided copies of 4-, 6- and 8-byte items `stride` bytes apart. -------------

void ZeroStrided32(void* dst, std::int32_t count, std::int32_t stride);
void ZeroStrided48(void* dst, std::int32_t count, std::int32_t stride);
void ZeroStrided64(void* dst, std::int32_t count, std::int32_t stride);
// Packs the strided items of src into dst.
void GatherStrided32(void* dst, const void* src, std::int32_t count, std::int32_t stride);
void GatherStrided48(void* dst, const void* src, std::int32_t count, std::int32_t stride);
void GatherStrided64(void* dst, const void* src, std::int32_t count, std::int32_t stride);

// --- Reshaping. The width in bits selects (bits + 7) / 8 bytes a sample; widths
// a function has no form for leave the destination untouched. ---------------------

// 2-, 3- and 4-byte samples: interleaved stereo into a left and a right plane.
void SplitStereoToTwoPlanes(std::int32_t bits, const void* src, void* left, void* right,
                            std::int32_t frames);
// The same with the right plane at dst + stride x 2 bytes (2-byte samples) or
// dst + stride x 4 bytes (3- and 4-byte samples).
void SplitStereoToPlanes(std::int32_t bits, const void* src, void* dst, std::int32_t frames,
                         std::int32_t stride);
// 2- and 4-byte samples: two planes into interleaved stereo.
void InterleavePlanesToStereo(std::int32_t bits, void* dst, const void* left, const void* right,
                              std::int32_t frames);
// 2- and 4-byte samples: each frame becomes (left + right) / 2 rounded towards
// minus infinity, without overflow. May run in place.
void MixStereoToMonoInt(std::int32_t bits, const void* src, void* dst, std::int32_t frames);
// 2- and 4-byte samples: each mono sample s becomes the frame (s, s). Works
// backwards, so the stereo destination may start at the mono source.
void DuplicateMonoToStereoInt(std::int32_t bits, void* dst, const void* src, std::int32_t frames);
// Each 32-bit word shifted right (logically) by `shift`, its low 24 bits stored
// packed. Forward, so it may run in place; 8 for 24-bit values in the upper bits.
void Pack32To24Shifted(void* dst, const void* src, std::int32_t count, std::int32_t shift);
// In place from the end: 16-bit samples s become packed 24-bit s x 256 (target
// 24 bits) or 32-bit words s x 65536 (target 32 bits).
void Widen16BitSamplesInPlace(std::int32_t targetBits, void* buffer, std::int32_t count);
// In place from the end: packed 24-bit values v become 32-bit words v x 256.
void Widen24To32InPlace(void* buffer, std::int32_t count);
// Frames of 2, 3, 4, 6 or 8 bytes copied in reverse order (frame i to position
// frames - 1 - i). Source and destination must not overlap.
void ReverseFrames(std::int32_t frameBits, void* dst, const void* src, std::int32_t frames);
