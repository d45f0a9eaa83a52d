// Min/max reduction of raw PCM blocks into waveform peak records, one record
// per even share of a range of frames. Resumable: a range may arrive in many
// blocks, continued through the descriptor and the unfinished record at its
// destination. Re-entrant: every running value lives in the descriptor, so
// any thread may scan its own descriptor (callers that share one serialise).
#pragma once

#include <cstddef>
#include <cstdint>

// Record layouts written at `dest` (little-endian):
//  - mono, 16-bit samples, narrow: i16 minimum, i16 maximum (4 bytes);
//  - mono wide (any width; always for 24- and 32-bit samples): i32 minimum,
//    i32 maximum as left-justified 32-bit values (8 bytes);
//  - stereo: i16 minimum ch0, i16 minimum ch1, i16 maximum ch0, i16 maximum
//    ch1, the upper halves of the left-justified values (8 bytes).
// A record is emitted whenever a phase, lowered by `decrement` per frame,
// reaches 0 or below; it is then raised by `step`. With step = frames of the
// range and decrement = records wanted, the records share the range evenly.
struct PeakScanBlock {
    std::int32_t step = 0;            // phase reload S
    const void* source = nullptr;     // first frame of the block
    std::int32_t count = 0;           // frames in the block
    void* dest = nullptr;             // current (unfinished) record, advanced
    std::int32_t decrement = 0;       // d, subtracted per frame
    std::int32_t phase0 = 0;          // running phase of channel 0
    std::int32_t phase1 = 0;          // running phase of channel 1 (stereo)
    std::int32_t processed = 0;       // the caller's; the scanners never read it
    std::int32_t bytesPerSample = 2;  // 2, 3 (packed) or 4
    std::int32_t wideRecords = 0;     // mono only: 32-bit records
    // Running extremes of the record being collected (left-justified).
    std::int32_t runningMin = 0x7FFFFFFF;
    std::int32_t runningMax = static_cast<std::int32_t>(0x80000000u);
};

inline constexpr std::int32_t kPeakEmptyMin = 0x7FFFFFFF;
inline constexpr std::int32_t kPeakEmptyMax = static_cast<std::int32_t>(0x80000000u);

void ScanPeaksMono(PeakScanBlock& block);
void ScanPeaksStereo(PeakScanBlock& block);
