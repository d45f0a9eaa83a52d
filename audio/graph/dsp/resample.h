// Block resamplers: stretch or shrink a block of interleaved samples in place
// from n to n + delta frames, absorbing the speed adjustment of a round
// wherever a block read at one length must be delivered at another. The
// buffer must hold max(n, n + delta) frames. Nothing happens when n or
// n + delta is 0 or less.
//
// The cubic forms (stereo) keep the last four input samples of each channel
// in one of 128 history slots (`index`; any index outside 0..127 uses slot 0),
// one set of slots per sample type, so that consecutive blocks of one stream
// join smoothly. The slots are shared by all threads: a slot must not be used
// by two threads at once. Each thread has a work buffer of its own.
#pragma once

#include <cstdint>

// Linear interpolation between neighbouring input frames (integer results
// truncated towards zero); the last input frame is repeated past the end. In
// scrub mode a growing stereo block takes the cubic form instead.
void Resample16(std::int32_t index, std::int32_t channels, std::int16_t* buffer, std::int32_t n,
                std::int32_t delta);
// 32-bit integer samples. Unless `alreadyWidened`, the buffer first holds
// packed 24-bit samples, which become 32-bit words of the same value.
void Resample32(std::int32_t index, std::int32_t channels, void* buffer, std::int32_t n,
                std::int32_t delta, bool alreadyWidened);
void ResampleFloat(std::int32_t index, std::int32_t channels, float* buffer, std::int32_t n,
                   std::int32_t delta);

// Stereo cubic interpolation; integer results are limited to the type's range
// and truncated.
void ResampleCubic16(std::int32_t index, std::int16_t* buffer, std::int32_t n, std::int32_t delta);
void ResampleCubic32(std::int32_t index, std::int32_t* buffer, std::int32_t n, std::int32_t delta);
void ResampleCubicFloat(std::int32_t index, float* buffer, std::int32_t n, std::int32_t delta);

// Scrub mode of the engine (process-wide; off at start).
void SetScrubResampling(bool on);
bool GetScrubResampling();
