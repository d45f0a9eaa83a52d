// The encoder library's internals called directly: the settings block read
// field by field, the engine's folder block, and the input source's buffers.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/av_source.h"
#include "encoder/build_engine.h"
#include "encoder/encode_block.h"
#include "encoder/engine_folders.h"
#include "tests/encoder/encoder_files.h"

namespace {

using namespace tavrenc;

// Checks three parts of the encoder library without running an encode. The block tests lay out raw
// bytes at fixed offsets with PutText and PutInt, copy them over the block struct and compare what
// ReadEncodeSettings makes of them. The folder test builds a list of zero-ended entries, splits it
// with Entries and hands the same bytes to BuildEngine. The source tests write a wave of known
// bytes, open the file, then its audio, and only then collect buffers through ReadAll.
void PutText(std::vector<char>& raw, std::size_t offset, const std::string& text) {
    std::memcpy(raw.data() + offset, text.data(), text.size());
}
// Stores v in four bytes, lowest first, whatever the host's byte order; -1 becomes four 0xFF
// bytes. The cast to unsigned keeps sign bits out of the shift.
void PutInt(std::vector<char>& raw, std::size_t offset, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        raw[offset + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}

TEST(TavrencBlock, HandWrittenBlockIsReadFieldByField) {
    // Texts start at 0, 260, 520, 776 and 1032, six audience integers at 1288 and five more
    // integers at 1312, so the last one ends at 1332. The block is built from offsets, not member
    // names, so a shifted field in the struct shows up as a wrong value.
    std::vector<char> raw(1332, '\0');
    PutText(raw, 0, "in.wav");
    PutText(raw, 260, "out.rm");
    PutText(raw, 520, "Caf\xe9 \x80");  // Windows-1252: e acute, euro sign
    PutText(raw, 776, "Author");
    PutText(raw, 1032, "(c) 2026");
    // Any value other than zero must read as chosen, so 7 and -1 stand beside the plain 1.
    const std::int32_t audiences[6] = {1, 0, 7, 0, 0, -1};
    for (int i = 0; i < 6; ++i)
        PutInt(raw, 1288 + 4 * i, audiences[i]);
    PutInt(raw, 1312, 6);
    PutInt(raw, 1316, 3);
    PutInt(raw, 1320, 11);
    PutInt(raw, 1324, 22);
    PutInt(raw, 1328, 33);
    RealAudioEncodeBlock block;
    // Copies as many bytes as the struct has, so the struct must not be larger than the 1332 bytes
    // in raw.
    std::memcpy(&block, raw.data(), sizeof block);
    const EncodeSettings s = ReadEncodeSettings(block);
    EXPECT_EQ(s.inputPath, "in.wav");
    EXPECT_EQ(s.outputPath, "out.rm");
    // The single bytes E9 and 80 must come out as the Unicode characters they stand for in
    // Windows-1252.
    EXPECT_EQ(s.title, "Caf\u00e9 \u20ac");
    EXPECT_EQ(s.author, "Author");
    EXPECT_EQ(s.copyright, "(c) 2026");
    const bool expected[6] = {true, false, true, false, false, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.audiences[i], expected[i]) << i;
    EXPECT_EQ(s.targetCode, 6);
    EXPECT_EQ(s.audioFormat, 3);
    EXPECT_EQ(s.clipOption1, 11);
    EXPECT_EQ(s.clipOption2, 22);
    EXPECT_EQ(s.clipOption3, 33);
}

TEST(TavrencBlock, TextsWithoutTheirZeroEndAtTheirField) {
    std::vector<char> raw(1332, '\0');
    // The title covers 520 to 775 with no zero, and "Author" starts right at 776; a read that only
    // looks for a zero would return both texts joined.
    std::memset(raw.data() + 520, 'T', 256);  // title fills its field
    PutText(raw, 776, "Author");
    std::memset(raw.data() + 1032, 'C', 256);  // copyright runs into the audiences
    PutInt(raw, 1288, 0x41414141);
    // The output path fills 260 to 519 and the T's of the title follow at once, so its length
    // alone can end it.
    std::memset(raw.data() + 260, 'O', 260);
    RealAudioEncodeBlock block;
    std::memcpy(&block, raw.data(), sizeof block);
    const EncodeSettings s = ReadEncodeSettings(block);
    EXPECT_EQ(s.title, std::string(256, 'T'));
    EXPECT_EQ(s.author, "Author");
    EXPECT_EQ(s.copyright, std::string(256, 'C'));
    EXPECT_EQ(s.outputPath, std::string(260, 'O'));
    EXPECT_EQ(s.inputPath, "");
}

// Splits a run of zero-ended texts that closes with an empty one, and sets `used` to the index of
// that closing zero. "DT_Plugins=/opt/vexil" has 21 characters, so the second entry starts at 22.
// If no empty entry is found, `used` reaches the block size, which the caller checks for.
std::vector<std::string> Entries(const char (&block)[kEngineFolderBlockSize], std::size_t* used) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < kEngineFolderBlockSize && block[i] != '\0') {
        out.emplace_back(block + i);
        i += out.back().size() + 1;
    }
    *used = i;
    return out;
}

TEST(TavrencFolders, EveryEngineFolderIsTheLibrarysOwn) {
    // `folder` is what must follow each "=", and `entries` is how many whole entries must fit.
    // With the 200-letter folder, the first two entries take 213 + 212 = 425 bytes and a third
    // would bring that to 637.
    struct {
        std::string path;
        std::string folder;
        int entries;
    } const cases[] = {
        {"/opt/vexil/libTavrenc.so", "/opt/vexil", 4},
        {"libTavrenc.so", "./", 4},
        {"/libTavrenc.so", "", 4},
        // Four entries of this folder do not fit in the block: the last two are left out.
        {"/" + std::string(110, 'f') + "/libTavrenc.so", "/" + std::string(110, 'f'), 4},
        {"/" + std::string(200, 'f') + "/libTavrenc.so", "/" + std::string(200, 'f'), 2},
        {"/" + std::string(600, 'f') + "/libTavrenc.so", "", 0},
    };
    // Entries are compared by position, so this order is part of what is checked, as is which ones
    // go first when space runs out.
    const char* names[] = {"DT_Plugins", "DT_Codecs", "DT_EncSDK", "DT_Common"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        char block[kEngineFolderBlockSize];
        // Filled with a nonzero byte beforehand, so any part of the tail that the builder leaves
        // untouched fails the zero check below.
        std::memset(block, 'x', sizeof block);
        EXPECT_EQ(BuildEngineFolderBlock(c.path.c_str(), block), c.entries);
        std::size_t used = 0;
        const std::vector<std::string> entries = Entries(block, &used);
        // Stops the test on a wrong count, because the loop below indexes by the expected number.
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(c.entries));
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(entries[i], std::string(names[i]) + "=" + c.folder);
        ASSERT_LT(used, sizeof block);  // the empty entry that ends the block
        for (std::size_t i = used; i < sizeof block; ++i)
            ASSERT_EQ(block[i], '\0') << i;
        // The engine has to accept the same bytes and find the same number of folders in them,
        // even when the list is empty.
        EXPECT_EQ(BuildEngine::SetDllAccessPath(block, sizeof block), S_OK);
        EXPECT_EQ(BuildEngine::DllAccessPaths().size(), static_cast<std::size_t>(c.entries));
    }
    char unterminated[8];
    // No zero occurs within the given size, so the engine must refuse the block rather than look
    // for its end.
    std::memset(unterminated, 'a', sizeof unterminated);
    EXPECT_EQ(BuildEngine::SetDllAccessPath(unterminated, sizeof unterminated), E_INVALIDARG);
}

// Holds a copy of the bytes, because ReadAll passes the same MediaSample to every read.
struct Buffer {
    std::vector<std::uint8_t> bytes;
    std::uint32_t startMs;
    std::uint32_t flags;
};

// Every buffer the source hands on until one is flagged last.
std::vector<Buffer> ReadAll(CWinAVISource& source, std::uint32_t size) {
    std::vector<Buffer> out;
    MediaSample sample;
    if (FAILED(source.StartAudio(&sample, size)))
        return out;
    for (;;) {
        out.push_back({std::vector<std::uint8_t>(sample.data(), sample.data() + sample.size()),
                       sample.startMs(), sample.flags()});
        // The size limit ends the loop at 101 buffers if a source never flags its last one, so the
        // test fails on the count instead of hanging.
        if ((sample.flags() & kSampleLast) != 0 || out.size() > 100)
            break;
        // A failed read returns what was gathered so far, and the callers notice it by the number
        // of buffers.
        if (FAILED(source.ReadAudio(&sample)))
            break;
    }
    return out;
}

TEST(TavrencSource, BuffersCoverTheInputAndTheLastIsPaddedAndFlagged) {
    const std::filesystem::path path = encoder_test::TempFolder() / "pattern.wav";
    // 24-bit stereo, 1000 frames at 8 kHz (125 ms); buffers of 400 frames.
    const std::string data = encoder_test::WriteWave(path, 2, 8000, 24, 1000, false);
    CWinAVISource source;
    ASSERT_EQ(source.Open(path.c_str()), S_OK);
    std::uint32_t duration = 0;
    ASSERT_EQ(source.OpenAudio(&duration), S_OK);
    EXPECT_EQ(duration, 125u);
    std::int32_t channels = 0, rate = 0, bits = 0;
    ASSERT_EQ(source.GetAudioFormat(&channels, &rate, &bits), S_OK);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(bits, 24);
    // A 24-bit stereo frame has 6 bytes, so a buffer holds 2400 bytes or 50 ms. The 1000 frames
    // fill two and a half buffers, hence three buffers starting at 0, 50 and 100 ms.
    const std::uint32_t size = 400 * 6;
    const std::vector<Buffer> buffers = ReadAll(source, size);
    ASSERT_EQ(buffers.size(), 3u);
    const std::uint32_t starts[] = {0, 50, 100};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buffers[i].startMs, starts[i]);
        EXPECT_EQ(buffers[i].flags, i == 2 ? kSampleLast : 0u);
        ASSERT_EQ(buffers[i].bytes.size(), size);
    }
    std::string got;
    for (const Buffer& b : buffers)
        got.append(b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(got.substr(0, data.size()), data);
    // The input has 6000 bytes and the buffers 7200, so the final 1200 must be zero. The pattern
    // has no zero bytes, so lost audio cannot pass for padding.
    EXPECT_EQ(got.substr(data.size()), std::string(3 * size - data.size(), '\0'));
    std::uint32_t time = 0;
    EXPECT_EQ(source.GetAudioTime(&time), S_OK);
    // The time stops at the end of the input, 125 ms, and not at the 150 ms that three full
    // buffers would span.
    EXPECT_EQ(time, 125u);
    source.Release();
    EXPECT_EQ(source.Close(), S_OK);
}

TEST(TavrencSource, AnExactMultipleEndsWithItsLastFullBuffer) {
    const std::filesystem::path path = encoder_test::TempFolder() / "exact.wav";
    const std::string data = encoder_test::WriteWave(path, 1, 8000, 16, 800, false);
    CWinAVISource source;
    ASSERT_EQ(source.Open(path.c_str()), S_OK);
    std::uint32_t duration = 0;
    ASSERT_EQ(source.OpenAudio(&duration), S_OK);
    // 800 mono 16-bit frames make 1600 bytes, exactly two buffers of 800. The flag must come with
    // the second one, not with an extra buffer of padding.
    const std::vector<Buffer> buffers = ReadAll(source, 400 * 2);
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].flags, 0u);
    EXPECT_EQ(buffers[1].flags, kSampleLast);
    EXPECT_EQ(std::string(buffers[1].bytes.begin(), buffers[1].bytes.end()), data.substr(800));
    // Starting again reads from frame 0.
    const std::vector<Buffer> again = ReadAll(source, 400 * 2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].bytes, buffers[0].bytes);
}

TEST(TavrencSource, RefusesWhatItCannotRead) {
    const std::filesystem::path folder = encoder_test::TempFolder();
    CWinAVISource source;
    EXPECT_EQ(source.Open(nullptr), E_FAIL);
    EXPECT_EQ(source.Open((folder / "missing.wav").c_str()), E_FAIL);
    encoder_test::WriteVideoOnly(folder / "video.y4m");
    // Opening succeeds because the file itself is readable; the lack of an audio stream is
    // reported only by OpenAudio.
    ASSERT_EQ(source.Open((folder / "video.y4m").c_str()), S_OK);
    std::uint32_t duration = 7;
    EXPECT_EQ(source.OpenAudio(&duration), E_FAIL);
    // Ends the video file's use so that the same source can open the next file.
    source.Close();
    encoder_test::WriteWave(folder / "short.wav", 1, 8000, 16, 10, false);
    ASSERT_EQ(source.Open((folder / "short.wav").c_str()), S_OK);
    // The refused null must leave the file open, since the next call on the same source has to
    // succeed.
    EXPECT_EQ(source.OpenAudio(nullptr), E_FAIL);
    ASSERT_EQ(source.OpenAudio(&duration), S_OK);
    MediaSample sample;
    EXPECT_EQ(source.StartAudio(nullptr, 100), E_FAIL);
    EXPECT_EQ(source.StartAudio(&sample, 0), E_FAIL);
    // The file holds only 20 bytes of audio, yet a 100-byte buffer is accepted, and the two
    // refused calls before it do no lasting harm.
    EXPECT_EQ(source.StartAudio(&sample, 100), S_OK);
}

}  // namespace
