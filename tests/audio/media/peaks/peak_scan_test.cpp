// Peak scanning: even shares of a range, records resumed across blocks, the
// three sample widths and the record shapes of one and two channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/media/peaks/peak_scan.h"

namespace {

std::vector<std::int16_t> ScanRamp16(std::int32_t frames) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
    return v;
}

// A narrow mono scan of `samples` split into blocks of the given sizes,
// records {min, max} as 16-bit values.
std::vector<std::int16_t> ScanNarrow(const std::vector<std::int16_t>& samples, std::int32_t step,
                                     std::int32_t decrement, std::vector<std::int32_t> blocks,
                                     std::size_t records) {
    std::vector<std::int16_t> out(2 * (records + 1), 0);
    out[0] = 0x7FFF;
    out[1] = static_cast<std::int16_t>(0x8000);
    PeakScanBlock b;
    b.step = step;
    b.decrement = decrement;
    b.phase0 = step;
    b.dest = out.data();
    b.bytesPerSample = 2;
    std::size_t at = 0;
    for (std::int32_t count : blocks) {
        b.source = samples.data() + at;
        b.count = count;
        ScanPeaksMono(b);
        at += static_cast<std::size_t>(count);
    }
    return out;
}

TEST(PeakScan, EvenSharesResumeAcrossBlocks) {
    // S = 10, d = 1: a record per 10 frames; 25 frames in two blocks.
    const auto samples = ScanRamp16(25);
    const auto whole = ScanNarrow(samples, 10, 1, {25}, 2);
    const auto split = ScanNarrow(samples, 10, 1, {7, 18}, 2);
    EXPECT_EQ(whole, (std::vector<std::int16_t>{0, 9, 10, 19, 20, 24}));
    EXPECT_EQ(split, whole);
    // S = 3, d = 2: records alternate 2 and 1 frames (phase 3, 1, -1: emit).
    const auto uneven = ScanNarrow(ScanRamp16(6), 3, 2, {6}, 4);
    EXPECT_EQ(std::vector<std::int16_t>(uneven.begin(), uneven.begin() + 8),
              (std::vector<std::int16_t>{0, 1, 2, 2, 3, 4, 5, 5}));
    // A block of no frames changes nothing.
    const auto none = ScanNarrow(samples, 10, 1, {0}, 0);
    EXPECT_EQ(none, (std::vector<std::int16_t>{0x7FFF, static_cast<std::int16_t>(0x8000)}));
}

TEST(PeakScan, WidthsBecomeLeftJustifiedWideRecords) {
    struct Case {
        int bytes;
        std::vector<unsigned char> data;  // two samples: -2 and 3
        std::int32_t lo;
        std::int32_t hi;
    };
    const std::vector<Case> cases = {
        {2, {0xFE, 0xFF, 0x03, 0x00}, -2 * 65536, 3 * 65536},
        {3, {0xFE, 0xFF, 0xFF, 0x03, 0x00, 0x00}, -2 * 256, 3 * 256},
        {4, {0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}, -2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::int32_t out[4] = {kPeakEmptyMin, kPeakEmptyMax, 0, 0};
        PeakScanBlock b;
        b.step = 2;
        b.decrement = 1;
        b.phase0 = 2;
        b.source = c.data.data();
        b.count = 2;
        b.dest = out;
        b.bytesPerSample = c.bytes;
        b.wideRecords = 1;
        ScanPeaksMono(b);
        EXPECT_EQ(out[0], c.lo);
        EXPECT_EQ(out[1], c.hi);
        EXPECT_EQ(b.dest, static_cast<void*>(out + 2));
        // The unfinished record behind it starts empty.
        EXPECT_EQ(out[2], kPeakEmptyMin);
        EXPECT_EQ(out[3], kPeakEmptyMax);
    }
}

TEST(PeakScan, StereoKeepsTheChannelsApart) {
    const std::int16_t frames[] = {1000, -1000, 5, 7, -3, 2};
    // Two finished records and the unfinished one behind them.
    std::int16_t out[12] = {0x7FFF,
                            0x7FFF,
                            static_cast<std::int16_t>(0x8000),
                            static_cast<std::int16_t>(0x8000),
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0};
    PeakScanBlock b;
    b.step = 3;
    b.decrement = 2;  // records of 2 frames, then 1
    b.phase0 = 3;
    b.phase1 = 3;
    b.source = frames;
    b.count = 3;
    b.dest = out;
    b.bytesPerSample = 2;
    ScanPeaksStereo(b);
    // Record 0: frames (1000, -1000) and (5, 7); record 1: (-3, 2).
    EXPECT_EQ(std::vector<std::int16_t>(out, out + 12),
              (std::vector<std::int16_t>{5, -1000, 1000, 7, -3, 2, -3, 2, 0x7FFF, 0x7FFF,
                                         static_cast<std::int16_t>(0x8000),
                                         static_cast<std::int16_t>(0x8000)}));
    EXPECT_EQ(b.dest, static_cast<void*>(out + 8));
    EXPECT_EQ(b.phase0, b.phase1);
}

// Records of a frame-by-frame reference: per channel the extremes of the
// frames up to the one that takes the phase to 0 or below.
std::vector<std::int16_t> ReferenceRecords(const std::vector<std::int16_t>& samples,
                                           std::size_t frames, int channels, std::int32_t step,
                                           std::int32_t decrement) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> lo(channels, 0x7FFF);
    std::vector<std::int16_t> hi(channels, static_cast<std::int16_t>(0x8000));
    std::int64_t phase = step;
    const auto flush = [&] {
        // Mono narrow records are {min, max}; stereo {min0, min1, max0, max1}.
        out.insert(out.end(), lo.begin(), lo.end());
        out.insert(out.end(), hi.begin(), hi.end());
    };
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const std::int16_t v = samples[f * static_cast<std::size_t>(channels) + c];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
        phase -= decrement;
        if (phase <= 0) {
            flush();
            std::fill(lo.begin(), lo.end(), 0x7FFF);
            std::fill(hi.begin(), hi.end(), static_cast<std::int16_t>(0x8000));
            phase += step;
        }
    }
    flush();  // the unfinished record
    return out;
}

// Long runs take the scanners' packed paths and their record timing without
// a division: every record of 16-bit mono and stereo scans, over the whole
// sample range and split into blocks anywhere, equals the reference.
TEST(PeakScan, LongRunsMatchFrameByFrameReference) {
    constexpr std::int32_t kFrames = 6000;
    std::vector<std::int16_t> samples(2 * kFrames);
    std::uint32_t seed = 12345;
    for (auto& v : samples) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int16_t>(seed >> 16);
    }
    samples[4321] = -32768;  // both extremes of the range
    samples[777] = 32767;
    struct Case {
        std::int32_t step;
        std::int32_t decrement;
        std::vector<std::int32_t> blocks;
    };
    const std::vector<Case> cases = {
        {kFrames, 47, {kFrames}},                 // uneven records of 127 and 128 frames
        {kFrames, 47, {1, 999, 13, 4987}},        // the same, resumed mid-record
        {kFrames, 3, {2500, 3500}},               // records of 2000 frames
        {kFrames, kFrames, {kFrames}},            // a record per frame
        {kFrames, 7, {11, 1, 5988}},              // records of 857 and 858 frames
        {1000, 9, {kFrames}},                     // a range shorter than the audio
    };
    for (int channels : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << channels << " channels, S " << c.step << ", d "
                                            << c.decrement << ", first block " << c.blocks[0]);
            const std::vector<std::int16_t> want =
                ReferenceRecords(samples, kFrames, channels, c.step, c.decrement);
            std::vector<std::int16_t> out(want.size() + 2 * channels, 0);
            for (int k = 0; k < channels; ++k) {
                out[k] = 0x7FFF;
                out[channels + k] = static_cast<std::int16_t>(0x8000);
            }
            PeakScanBlock b;
            b.step = c.step;
            b.decrement = c.decrement;
            b.phase0 = c.step;
            b.phase1 = c.step;
            b.dest = out.data();
            b.bytesPerSample = 2;
            std::size_t at = 0;
            for (std::int32_t count : c.blocks) {
                b.source = samples.data() + at * channels;
                b.count = count;
                channels == 1 ? ScanPeaksMono(b) : ScanPeaksStereo(b);
                at += static_cast<std::size_t>(count);
            }
            out.resize(want.size());
            EXPECT_EQ(out, want);
            EXPECT_EQ(b.dest, static_cast<void*>(out.data() + want.size() - 2 * channels));
        }
    }
}

}  // namespace
