// MfxTimeRecord: the 16-byte time record that MIDI-effect plug-ins and the
// host exchange, in one of ten formats. A plain record; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Format codes.
enum MfxTimeFormat : std::uint32_t {
    kMfxTimeNone = 0,
    kMfxTimeSeconds = 1,
    kMfxTimeSamples = 2,
    kMfxTimeTicks = 3,
    kMfxTimeUTicks = 4,
    kMfxTimeMbt = 5,
    kMfxTimeFramesWithOffset = 6,  // frame count, project SMPTE offset applied
    kMfxTimeFrames = 7,
    kMfxTimeSmpteWithOffset = 8,  // SMPTE time, project SMPTE offset applied
    kMfxTimeSmpte = 9,
};

// SMPTE rate codes of the record.
enum MfxSmpteRate : std::uint16_t {
    kMfxSmpte24 = 0,
    kMfxSmpte25 = 1,
    kMfxSmpte2997 = 2,
    kMfxSmpte2997Drop = 3,
    kMfxSmpte30 = 4,
    kMfxSmpte30Drop = 5,
};

struct MfxTimeRecord {
    struct Mbt {
        std::uint32_t measure;  // from 1
        std::int16_t beat;      // from 1
        std::int16_t tick;
    };
    struct FrameCount {
        std::uint16_t rate;  // MfxSmpteRate
        std::uint16_t unused;
        std::uint32_t frames;
    };
    struct Smpte {
        std::uint16_t rate;       // MfxSmpteRate
        std::uint16_t subframes;  // 1/400 frame
        std::uint8_t frames;
        std::uint8_t seconds;
        std::uint8_t minutes;
        std::uint8_t hours;
    };

    std::uint32_t format;  // MfxTimeFormat
    std::uint32_t padding;
    union {
        double seconds;
        std::int64_t samples;
        std::int32_t ticks;
        std::int64_t uticks;
        Mbt mbt;
        FrameCount frameCount;
        Smpte smpte;
        std::uint8_t bytes[8];
    };
};

static_assert(sizeof(MfxTimeRecord) == 16);
static_assert(offsetof(MfxTimeRecord, format) == 0);
static_assert(offsetof(MfxTimeRecord, seconds) == 8);
static_assert(offsetof(MfxTimeRecord, mbt) + offsetof(MfxTimeRecord::Mbt, beat) == 12);
static_assert(offsetof(MfxTimeRecord, mbt) + offsetof(MfxTimeRecord::Mbt, tick) == 14);
static_assert(offsetof(MfxTimeRecord, frameCount) + offsetof(MfxTimeRecord::FrameCount, frames) ==
              12);
static_assert(offsetof(MfxTimeRecord, smpte) + offsetof(MfxTimeRecord::Smpte, subframes) == 10);
static_assert(offsetof(MfxTimeRecord, smpte) + offsetof(MfxTimeRecord::Smpte, frames) == 12);
static_assert(offsetof(MfxTimeRecord, smpte) + offsetof(MfxTimeRecord::Smpte, hours) == 15);
