// Conversion of source samples into the engine's float mix format, with a
// gain per output side that may ramp along the block. One front end,
// MixSamplesIntoFloat, handles silence, plain copies and packed 24-bit
// sources and hands the block to a kernel picked by source width, channel
// layout, mode (overwrite or accumulate) and ramp. Re-entrant: any number of
// mix threads may run blocks of their own at once.
#pragma once

#include <array>
#include <cstdint>

// One block to mix. The kernels read the first thirteen fields; the mixer
// also fills the last two.
struct MixBlock {
    float* dst;           // interleaved frames of dstChannels floats
    const void* src;      // interleaved frames of srcChannels samples
    std::uint32_t frames;
    double gain0;         // left (or only) channel at the first frame
    double gain1;         // right channel; for mono into stereo the right output
    double step0;         // per-frame increment of gain0
    double step1;
    double curve0;        // per-frame increment of step0
    double curve1;
    std::uint32_t bytesPerSample;  // 2 signed 16-bit, 3 packed signed 24-bit, 4 float
    std::uint32_t srcChannels;     // 1 or 2
    std::uint32_t dstChannels;     // 1 or 2
    std::uint32_t perSpeaker;      // per-speaker gains: the copy shortcut ignores the ramp
    std::uint32_t unity;           // both gains exactly 1.0, no ramp, not per speaker
    double speakerGain[10];
};

// A kernel mixes the whole block and writes the gains it reached back into
// it (gain0 only for mono into mono); step and curve keep their values.
using MixKernel = void (*)(MixBlock& block);

// 4 kernels for packed 24-bit mono into mono, then 32 for 16-bit and float
// sources, in the order SelectMixKernel indexes them.
inline constexpr int kMixKernelCount = 36;
extern const std::array<MixKernel, kMixKernelCount> MixKernelTable;

// 24 bits: entry (overwrite ? 2 : 0) + (ramp ? 1 : 0). Otherwise entry 4 +
// (16 overwrite) + (8 stereo source) + (4 float) + (2 stereo destination) +
// (1 ramp). A channel count other than 2 selects a mono kernel.
MixKernel SelectMixKernel(std::uint32_t bitsPerSample, std::uint32_t srcChannels,
                          std::uint32_t dstChannels, bool overwrite, bool ramp);

// True when any bit of the step or curve fields is set (a negative zero
// counts).
bool MixBlockRamps(const MixBlock& block);

// Mixes `block` into its destination: overwrite when `accumulate` is 0, add
// otherwise. Gains apply to raw sample values (16- and 24-bit samples enter as
// their integer values). `scratch` (srcChannels x frames floats) is used only
// for packed 24-bit sources other than mono into mono. block.gain0/gain1
// advance over a ramp.
void MixSamplesIntoFloat(MixBlock& block, std::int32_t accumulate, float* scratch);

// Dezipper: cuts a linear ramp from the previous gains to the block's new
// constant gains off the front of the block (DezipperUsec microseconds per
// decibel of change). rampOut receives a copy of the block; its frames are 0
// when no ramp is needed, else the ramp length n, and `block` then starts n
// frames later.
void PlanGainRamp(MixBlock& block, MixBlock& rampOut, double previousGain0, double previousGain1,
                  double sampleRate);

// Process-wide settings, set from the audio configuration.
inline constexpr std::int32_t kDefaultEnableSseMixing = 1;
inline constexpr std::int32_t kDefaultDezipperUsec = 50;
// Non-zero lets the float constant-gain kernels use the SIMD primitives on
// 16-byte aligned buffers.
void SetEnableSseMixing(std::int32_t enable);
std::int32_t GetEnableSseMixing();
void SetDezipperUsec(std::int32_t usec);
std::int32_t GetDezipperUsec();
