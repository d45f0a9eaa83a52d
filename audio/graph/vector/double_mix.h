// Constant-gain mixing of 16-bit or float samples into a float buffer with
// double-precision arithmetic, several frames per instruction: each sample
// becomes a double, is multiplied by its channel's gain, has the destination
// value (as a double) added when accumulating, and is rounded to float once at
// the store. That is the plain loop's arithmetic lane by lane (no fused
// multiply-add, same rounding and flush modes of the calling thread), so the
// results are the plain loop's bit for bit.
#pragma once

#include <cstdint>

struct DoubleMixJob {
    float* dst;           // interleaved frames of dstChannels floats
    const void* src;      // interleaved frames of srcChannels samples
    std::uint32_t frames;
    double gain0;         // left (or only) channel; the right output for mono into stereo
    double gain1;
    bool int16;           // signed 16-bit samples (as their integer values), else float
    std::uint32_t srcChannels;  // 1 or 2
    std::uint32_t dstChannels;  // 1 or 2; mono into stereo spreads, stereo into mono is not done here
    bool overwrite;       // store, else add into the destination
};

// Mixes the leading whole groups of eight frames and returns the frames done
// (0 for a layout it does not take); the caller finishes the last 0 to 7.
// Any alignment; source and destination must not overlap.
std::uint32_t MixConstantDouble(const DoubleMixJob& job);

// The instruction sets a form of the blocks may use, each the ones before it
// and more.
enum DoubleMixForm { kDoubleMixBaseline = 0, kDoubleMixAvx2 = 1, kDoubleMixAvx512 = 2 };

// The same with the widest form up to `form` that the processor runs
// (MixConstantDouble takes the widest of all), so that every form can be
// held to the others.
std::uint32_t MixConstantDoubleForm(const DoubleMixJob& job, DoubleMixForm form);

// A block whose gains ramp, into a stereo destination from a mono or stereo
// source: per frame each sample is multiplied by its side's gain and stored
// or added as above, then gain += step and step += curve per side, in that
// order, as the plain loop does.
struct DoubleRampJob {
    float* dst;           // interleaved stereo frames
    const void* src;      // interleaved frames of srcChannels samples
    std::uint32_t frames;
    double gain[2];       // left and right at the first frame; advanced over the frames done
    double step[2];       // advanced likewise
    double curve[2];
    bool int16;           // signed 16-bit samples, else float
    std::uint32_t srcChannels;  // 1 or 2
    bool overwrite;
};

// Mixes the leading whole groups of four frames where the processor has
// AVX-512 (the running sums stay one add after another, the products and
// stores of a group go eight lanes at a time) and returns the frames done,
// with gain and step advanced past them; 0 elsewhere. The caller finishes
// the rest. Any alignment; source and destination must not overlap.
std::uint32_t MixRampDouble(DoubleRampJob& job);
