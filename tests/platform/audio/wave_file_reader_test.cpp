// The file input device's WAVE reader against files cut short and chunks that claim too much.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio/wave_file_reader.h"

namespace {

using platform::audio::ParseWaveFile;
using platform::audio::WaveFileLayout;

// An extensible 24-bit stereo file: RIFF header, a 40-byte "fmt ", an odd "LIST" chunk with its
// pad byte, then 12 bytes of data.
const std::vector<std::uint8_t> kReaderFile = {
    'R', 'I', 'F', 'F', 84, 0, 0, 0, 'W', 'A', 'V', 'E',
    'f', 'm', 't', ' ', 40, 0, 0, 0,
    0xFE, 0xFF, 2, 0, 0x44, 0xAC, 0, 0, 0x08, 0x0E, 0x04, 0,  // 44100 Hz, 264600 bytes/s
    6, 0, 24, 0, 22, 0, 24, 0, 3, 0, 0, 0,                    // align 6, 24 bits, mask 3
    1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71,
    'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0,
    'd', 'a', 't', 'a', 12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
};

// The offsets at the end rest on the chunk walk. The format chunk ends at 20 + 40 = 60; "LIST" has
// its 3 bytes at 68 and a pad byte at 71 that its size does not count, so "data" stands at 72 and
// its bytes at 80.
TEST(WaveFileReader, ReadsTheExtensibleFormatAndFindsTheDataPastAPaddedChunk) {
    ASSERT_EQ(kReaderFile.size(), 92u);
    WaveFileLayout layout;
    ASSERT_TRUE(ParseWaveFile(kReaderFile, kReaderFile.size(), layout));
    EXPECT_EQ(layout.format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(layout.format.Format.nChannels, 2);
    EXPECT_EQ(layout.format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(layout.format.Format.nBlockAlign, 6);
    EXPECT_EQ(layout.format.Format.cbSize, 22);
    EXPECT_EQ(layout.format.dwChannelMask, 3u);
    EXPECT_EQ(layout.format.SubFormat.Data1, 1u);
    EXPECT_EQ(layout.dataOffset, 80u);
    EXPECT_EQ(layout.dataBytes, 12u);

    // A header written for the format reads back to it.
    std::uint8_t header[platform::audio::kMaxWaveHeader];
    // The 68 bytes are 12 for the RIFF header, 8 + 40 for the format chunk and 8 for the data
    // chunk's header. The comparison starts at 8, past the RIFF size, and stops at 60, where the
    // format chunk ends.
    std::size_t n = platform::audio::StoreWaveHeader(layout.format, 12, header);
    EXPECT_EQ(n, 68u);
    EXPECT_EQ(std::vector<std::uint8_t>(header + 8, header + 60),
              std::vector<std::uint8_t>(kReaderFile.begin() + 8, kReaderFile.begin() + 60));
}

// The RIFF size claims 84 + 8 = 92 bytes, so even the cut at 91, with a single data byte gone,
// must fail.
TEST(WaveFileReader, RefusesTheFileCutAtEveryByte) {
    for (std::size_t cut = 0; cut < kReaderFile.size(); ++cut) {
        std::vector<std::uint8_t> part(kReaderFile.begin(), kReaderFile.begin() + cut);
        WaveFileLayout layout;
        EXPECT_FALSE(ParseWaveFile(part, part.size(), layout)) << "cut at " << cut;
    }
}

TEST(WaveFileReader, RefusesSizesThatClaimMoreThanTheFileOrRecordsTooShort) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Each row changes one byte, for a size its low one. 85 claims a file of 93 bytes, 0xFF ends
    // the format at 20 + 255 = 275 and 13 ends the data at 80 + 13 = 93, all past 92. Offset 36 is
    // cbSize.
    const Case cases[] = {
        {"RIFF size beyond the file", 4, 85},
        {"format chunk beyond the RIFF", 16, 0xFF},
        {"data beyond the RIFF", 76, 13},
        {"format record of 14 bytes", 16, 14},
        {"extensible record without its extension", 36, 0},
        {"no WAVE form", 8, 'X'},
    };
    for (const auto& c : cases) {
        // A fresh copy, so that one row's damage does not carry into the next.
        auto bytes = kReaderFile;
        bytes[c.at] = c.value;
        WaveFileLayout layout;
        EXPECT_FALSE(ParseWaveFile(bytes, bytes.size(), layout)) << c.what;
    }
    // Data before any format.
    std::vector<std::uint8_t> noFormat = {'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'A', 'V', 'E',
                                          'd', 'a', 't', 'a', 0, 0, 0, 0};
    WaveFileLayout layout;
    EXPECT_FALSE(ParseWaveFile(noFormat, noFormat.size(), layout));
}

}  // namespace
