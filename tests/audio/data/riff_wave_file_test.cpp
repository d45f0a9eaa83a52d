// Wave files on disk: the header area, tails, loop metadata and broadcast
// records compared against bytes laid out by hand, and the reader fed with
// hand-built files, including damaged ones.
#include "audio/data/riff_wave_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/file_sys.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/config_folder_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little builder for expected files: every value is spelled out by the test.
struct WaveBytes {
    Bytes b;
    // Takes exactly four characters and no terminator, so a shorter id needs its trailing space,
    // as in "fmt ".
    WaveBytes& Id(const char* id) {
        b.insert(b.end(), id, id + 4);
        return *this;
    }
    // The low byte goes first, as RIFF demands: 0x8180 becomes 0x80, 0x81.
    WaveBytes& U16(std::uint32_t v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
        return *this;
    }
    WaveBytes& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        }
        return *this;
    }
    WaveBytes& Zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    WaveBytes& Raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // The 18-byte PCM format.
    WaveBytes& Pcm(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
        // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes per frame, and at 48000 Hz 192000 bytes per
        // second. The closing zero is the size of the extra format data, which makes 18 bytes out
        // of the plain 16.
        const std::uint32_t align = channels * bits / 8;
        return U16(1).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).U16(0);
    }
};

class RiffWaveFileTest : public ::testing::Test {
protected:
    // The configuration is global and outlives a test, so the values that shape the files are set
    // anew here. Both cache settings must be 0, because a set one takes the uncached bit off the
    // matching opens and the tests of uncached writing would then run cached.
    void SetUp() override {
        GetAudConfig().diskRecBufSize = 128;
        GetAudConfig().readCache = 0;
        GetAudConfig().writeCache = 0;
    }
    void TearDown() override { GetAudConfig().diskRecBufSize = 128; }

    std::u16string Name(const char* leaf) const {
        return platform::text::fromUtf8((folder_.path() / leaf).string());
    }
    // Reads through a plain stream instead of the class under test, so an error shared by its
    // writer and reader cannot hide. A file that cannot be opened gives an empty result.
    static Bytes Load(const std::u16string& name) {
        std::ifstream in(platform::text::toUtf8(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void Save(const std::u16string& name, const Bytes& bytes) {
        std::ofstream out(platform::text::toUtf8(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static WAVEFORMATEX Format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        WAVEFORMATEX f;
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = channels;
        f.nSamplesPerSec = rate;
        f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        f.wBitsPerSample = bits;
        return f;
    }
    // Creates `leaf`, writes `samples` as whole frames and closes it.
    std::u16string WriteWave(const char* leaf, std::int32_t mode, const WAVEFORMATEX& format,
                             const Bytes& samples, std::int32_t preFrames = 0) {
        // Follows the order the writer is used in: open, set the format, write, close. The sizes
        // are compared after Close, once the header and the tail are on disk. EXPECT is used
        // because the ASSERT macros cannot return from a function that has a result.
        const std::u16string name = Name(leaf);
        CRiffWaveFile file;
        EXPECT_EQ(file.Open(name.c_str(), mode, format.nBlockAlign, preFrames), S_OK);
        EXPECT_EQ(file.SetFormat(&format), S_OK);
        const std::int32_t frames =
            static_cast<std::int32_t>(samples.size() / format.nBlockAlign);
        EXPECT_EQ(file.Write(samples.data(), frames), frames);
        EXPECT_EQ(file.Close(), S_OK);
        return name;
    }

    vexil_test::ScopedConfigFolder folder_;
};

// The bytes run 1, 8, 15 and so on. As 7 is odd, the values repeat after 256 bytes and not sooner,
// so data shifted by less than that does not compare equal.
Bytes WaveRamp(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    return b;
}

// The offsets and pad sizes in the tests below are written out for a page of 4096 bytes; with
// another page size they would not hold.
TEST_F(RiffWaveFileTest, HeaderAreaIsOnePage) {
    EXPECT_EQ(GetSystemPageSize(), 4096u);
}

// The header fills one page so that the samples start at 4096. RIFF and the format take 12 + 26 =
// 38 bytes, and the "data" header must sit at 4088, so the pad chunk holds 4096 - 38 - 8 - 8 =
// 4042 bytes. The RIFF size leaves out its own first 8 bytes.
TEST_F(RiffWaveFileTest, MonoFileWithoutBroadcastRecord) {
    const Bytes samples = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const auto name = WriteWave("mono.wav", kWaveCreate, Format(1, 44100, 16), samples);
    WaveBytes want;
    want.Id("RIFF").U32(4096 + 6 - 8).Id("WAVE");
    want.Id("fmt ").U32(18).Pcm(1, 44100, 16);
    want.Id("PAD ").U32(4042).Zeros(4042);
    want.Id("data").U32(6).Raw(samples);
    ASSERT_EQ(want.b.size(), 4102u);
    EXPECT_EQ(Load(name), want.b);
}

// Uncached writing goes out in whole pages, so the file ends on a page boundary. After 12 data
// bytes and the 8-byte chunk header, 4096 - 12 - 8 = 4076 bytes of padding remain. The "data" size
// still says 12, which is how a reader tells samples from padding.
TEST_F(RiffWaveFileTest, StereoUnbufferedTailGetsPadChunk) {
    const Bytes samples = WaveRamp(12);
    const auto name = WriteWave("tail.wav", kWaveCreate | kWaveUnbuffered,
                                Format(2, 48000, 16), samples);
    WaveBytes want;
    want.Id("RIFF").U32(8184).Id("WAVE");
    want.Id("fmt ").U32(18).Pcm(2, 48000, 16);
    want.Id("PAD ").U32(4042).Zeros(4042);
    want.Id("data").U32(12).Raw(samples);
    want.Id("PAD ").U32(4076).Zeros(4076);
    ASSERT_EQ(want.b.size(), 8192u);
    EXPECT_EQ(Load(name), want.b);
}

// Tails whose padding is too short for a chunk header: with a page of the
// half left the padding grows by a page; without, the header runs over into
// one more page. Odd data keeps its pad byte in front of the chunk.
TEST_F(RiffWaveFileTest, TailPaddingTooShortForHeader) {
    struct Case {
        const char* leaf;
        std::int32_t recBufKb;  // 2 leaves one page per half
        std::uint16_t bits;
        std::size_t tail;
        std::size_t padBytes;  // zero bytes before "PAD " (the pad byte)
        std::uint32_t padSize;
        std::size_t fileSize;
    };
    // In the first case 4090 data bytes leave 6 in the page, fewer than the 8 of a chunk header.
    // The padding therefore takes one more page: 6 + 4096 - 8 = 4094. In the second, 4093 bytes
    // leave 3, one goes to the pad byte, and the chunk holds 3 + 4096 - 9 = 4090. All four files
    // come to one header page and two data pages.
    const Case cases[] = {
        {"split-even.wav", 2, 16, 4090, 0, 6 + 4096 - 8, 3 * 4096},
        {"split-odd.wav", 2, 8, 4093, 1, 3 + 4096 - 9, 3 * 4096},
        {"room-odd.wav", 128, 8, 4093, 1, 3 + 4096 - 9, 3 * 4096},
        {"room-even.wav", 128, 16, 4094, 0, 2 + 4096 - 8, 3 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        // Set before the file is opened, since this value decides how many pages a half of the
        // write buffer has.
        GetAudConfig().diskRecBufSize = c.recBufKb;
        const Bytes samples = WaveRamp(c.tail);
        const auto name =
            WriteWave(c.leaf, kWaveCreate | kWaveUnbuffered, Format(1, 8000, c.bits), samples);
        WaveBytes want;
        want.Id("RIFF").U32(static_cast<std::uint32_t>(c.fileSize - 8)).Id("WAVE");
        want.Id("fmt ").U32(18).Pcm(1, 8000, c.bits);
        want.Id("PAD ").U32(4042).Zeros(4042);
        want.Id("data").U32(static_cast<std::uint32_t>(c.tail)).Raw(samples);
        want.Zeros(c.padBytes).Id("PAD ").U32(c.padSize);
        want.Zeros(c.fileSize - want.b.size());
        EXPECT_EQ(Load(name), want.b);
        // Reading the file back shows that the padding is not counted as samples.
        CRiffWaveFile back;
        ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
        EXPECT_EQ(back.GetDataSize(), static_cast<std::int64_t>(c.tail));
    }
}

TEST_F(RiffWaveFileTest, OddDataKeepsPadByteBeforeLoopChunks) {
    // 2 s pre-allocated at 8000 Hz, closed after 3 frames: the file keeps its
    // length, the sizes count what was written, and 4 beats in 2 s is 120.
    const auto name = Name("loop.wav");
    const WAVEFORMATEX format = Format(1, 8000, 8);
    {
        CRiffWaveFile file;
        // The 16000 frames are reserved up front, which at 8000 Hz is the 2 s that the tempo is
        // worked out from: 4 beats / 2 s * 60 = 120.
        ASSERT_EQ(file.Open(name.c_str(), kWaveCreate, 1, 16000), S_OK);
        ASSERT_EQ(file.SetFormat(&format), S_OK);
        const Bytes samples = {0x80, 0x81, 0x82};
        ASSERT_EQ(file.Write(samples.data(), 3), 3);
        const std::vector<std::int32_t> slices = {2};
        ASSERT_EQ(file.SetLoopInfo(false, true, true, 4, 0, &slices), S_OK);
        ASSERT_EQ(file.Close(), S_OK);
    }
    const float tempo = 120.0f;
    std::uint32_t tempoBits = 0;
    std::memcpy(&tempoBits, &tempo, 4);
    WaveBytes acid;
    // The flag 0x02 stands for the root being set, and key 0 is stored as root 9. The fields add
    // up to 24 bytes, with the beat count at byte 12.
    acid.U32(0x02).U16(9).U16(0x8000).U32(0).U32(4).U16(4).U16(4).U32(tempoBits);
    WaveBytes strc;
    // A head of 28 bytes is followed by one 32-byte entry per slice, the first of them for frame
    // 0, which the caller does not list. The single slice at frame 2 thus makes two entries, and
    // 28 + 2 * 32 = 92 bytes.
    strc.U32(28).U32(2).U32(0x41).U32(5).U32(1).U32(0).U32(0);
    strc.U32(2).U32(0x014CB424).U32(0).U32(0).U32(0).U32(0).U32(0).U32(47);
    strc.U32(0).U32(0x014CB424).U32(2).U32(0).U32(2).U32(0).U32(0).U32(47);
    WaveBytes want;
    // Adds up the header page with 3 data bytes, the pad byte, 8 + 24 for "acid" and 8 + 92 for
    // "strc", less the 8 bytes that a RIFF size leaves out.
    want.Id("RIFF").U32(4099 + 1 + 32 + 100 - 8).Id("WAVE");
    want.Id("fmt ").U32(18).Pcm(1, 8000, 8);
    want.Id("PAD ").U32(4042).Zeros(4042);
    want.Id("data").U32(3).U16(0x8180).Zeros(0);
    want.b.push_back(0x82);
    want.Zeros(1).Id("acid").U32(24).Raw(acid.b).Id("strc").U32(92).Raw(strc.b);
    const Bytes file = Load(name);
    // The reserved length stays on disk behind the chunks, so the comparison covers just the part
    // that was laid out by hand.
    ASSERT_EQ(file.size(), 4096u + 16000u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(want.b.size())), want.b);

    CRiffWaveFile back;
    // The length must come from the "data" size: going by the length of the file, the reader would
    // report thousands of frames in place of 3.
    ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
    EXPECT_EQ(back.GetLength(), 3);
    ASSERT_TRUE(back.HasLoopInfo());
    Bytes gotAcid(back.GetAcidSize());
    ASSERT_EQ(back.GetAcid(gotAcid.data(), back.GetAcidSize()), S_OK);
    EXPECT_EQ(gotAcid, acid.b);
    Bytes gotStrc(back.GetStrcSize());
    ASSERT_EQ(back.GetStrc(gotStrc.data(), back.GetStrcSize()), S_OK);
    EXPECT_EQ(gotStrc, strc.b);
    // A larger buffer receives only what is held.
    Bytes wide(64, 0xEE);
    ASSERT_EQ(back.GetAcid(wide.data(), 64), S_OK);
    EXPECT_EQ(wide[24], 0xEE);
}

TEST_F(RiffWaveFileTest, LoopInfoRootAndFlags) {
    struct Case {
        bool stretch, loop, rootSet;
        std::int32_t key;
        unsigned char flags, root;
    };
    // The root is the key moved up by 9 and wrapped at 12: key 5 gives 14 - 12 = 2, and key 11
    // gives 20 - 12 = 8. In the flags, 0x02 goes with a set root and 0x04 with stretching; 0x01
    // appears in the case that neither loops nor stretches.
    const Case cases[] = {
        {false, true, false, 0, 0x00, 9},
        {true, false, true, 5, 0x06, 2},
        {false, false, false, 11, 0x01, 8},
    };
    const WAVEFORMATEX format = Format(1, 8000, 8);
    for (const Case& c : cases) {
        CRiffWaveFile file;
        const auto name = Name("flags.wav");
        ASSERT_EQ(file.Open(name.c_str(), kWaveCreate, 1, 8000), S_OK);
        ASSERT_EQ(file.SetFormat(&format), S_OK);
        // An empty list still yields the entry for frame 0, hence 28 + 32 bytes below.
        const std::vector<std::int32_t> none;
        ASSERT_EQ(file.SetLoopInfo(c.stretch, c.loop, c.rootSet, 2, c.key, &none), S_OK);
        Bytes acid(24);
        ASSERT_EQ(file.GetAcid(acid.data(), 24), S_OK);
        EXPECT_EQ(acid[0], c.flags);
        EXPECT_EQ(acid[4], c.root);
        EXPECT_EQ(file.GetStrcSize(), 28 + 32);
        // Zero beats with no slice list takes the loop information away again, even though the
        // file already held some.
        ASSERT_EQ(file.SetLoopInfo(false, false, false, 0, 0, nullptr), S_OK);
        EXPECT_FALSE(file.HasLoopInfo());
        EXPECT_EQ(file.GetAcidSize(), 0);
    }
}

TEST_F(RiffWaveFileTest, BroadcastRecordStandsBeforeFormat) {
    SetBroadcastWaveOriginator(u"Vexil", u"1.0", u"SN-0001");
    // A fixed clock makes the date in the record predictable. Years count from 1900 and months
    // from 0, so 104 and 2 stand for March 2004.
    SetBroadcastWaveClock([] {
        std::tm t{};
        t.tm_year = 104;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 9;
        t.tm_min = 7;
        t.tm_sec = 2;
        return t;
    });
    CBroadcastWave record;
    record.SetDescription(u"take one");
    const auto name = Name("bext.wav");
    {
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(name.c_str(), kWaveCreate, 4, 0), S_OK);
        // The record is handed over before the format is known, yet its history text must name the
        // rate, width and channels. It therefore has to be completed later, when the format is set
        // or the file is written.
        ASSERT_EQ(file.SetBroadcastWave(&record), S_OK);
        const WAVEFORMATEX format = Format(2, 44100, 16);
        ASSERT_EQ(file.SetFormat(&format), S_OK);
        ASSERT_EQ(file.Close(), S_OK);
    }
    // Taken away before the checks that follow, so that a failing ASSERT among them cannot leave
    // the fixed clock to later tests.
    SetBroadcastWaveClock(nullptr);
    const Bytes file = Load(name);
    ASSERT_EQ(file.size(), 4096u);
    WaveBytes head;
    head.Id("RIFF").U32(4088).Id("WAVE").Id("bext").U32(858);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 20), head.b);
    const char* body = reinterpret_cast<const char*>(file.data()) + 20;
    EXPECT_STREQ(body, "take one");
    // Date and time are neighbouring fields of 10 and 8 characters without a terminator between
    // them, so they are compared by length and not as a C string.
    EXPECT_EQ(std::string(body + 320, 18), "2004-03-0509:07:02");
    EXPECT_STREQ(body + 602, "A=PCM,F=44100,W=16,M=stereo,T=Vexil 1.0");
    WaveBytes fmt;
    // The record moves the format to 20 + 858 = 878. It ends at 904, the pad header at 912, and
    // 912 + 3176 = 4088 is again the place of the "data" header, so the samples still start on the
    // second page.
    fmt.Id("fmt ").U32(18).Pcm(2, 44100, 16).Id("PAD ").U32(3176);
    EXPECT_EQ(Bytes(file.begin() + 878, file.begin() + 912), fmt.b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + 4088, 4), "data");

    CRiffWaveFile back;
    ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
    ASSERT_NE(back.GetBroadcastWave(), nullptr);
    EXPECT_EQ(std::memcmp(back.GetBroadcastWave()->Bytes(), body, 858), 0);
}

TEST_F(RiffWaveFileTest, UncachedAndCachedTransfersGiveEqualBytes) {
    // Whole pages leave no tail, so every way of writing gives one file.
    const Bytes samples = WaveRamp(3 * 4096);
    const WAVEFORMATEX format = Format(2, 48000, 16);
    const Bytes buffered = Load(WriteWave("cached.wav", kWaveCreate, format, samples));
    const Bytes direct =
        Load(WriteWave("direct.wav", kWaveCreate | kWaveUnbuffered, format, samples));
    EXPECT_EQ(direct, buffered);
    if (std::filesystem::is_directory("/dev/shm")) {
        // The process id keeps test runs that go on at the same time from writing to one file.
        // This folder lies outside the temporary one, which is why the file is removed by hand.
        const std::string leaf = "vexil-wave-" + std::to_string(::getpid()) + ".wav";
        const std::u16string name = platform::text::fromUtf8("/dev/shm/" + leaf);
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 4, 0), S_OK);
        ASSERT_EQ(file.SetFormat(&format), S_OK);
        ASSERT_EQ(file.Write(samples.data(), 3 * 1024), 3 * 1024);
        ASSERT_EQ(file.Close(), S_OK);
        EXPECT_EQ(Load(name), buffered);
        std::filesystem::remove(platform::text::toUtf8(name));
    }
    // Read back through the uncached handle, from an unaligned position.
    CRiffWaveFile back;
    const auto name = Name("direct.wav");
    ASSERT_EQ(back.Open(name.c_str(), kWaveRead | kWaveUnbuffered, 0, 0), S_OK);
    EXPECT_EQ(back.Seek(0, 2), 3 * 1024);
    Bytes got(12);
    // Frame 5 is byte 20, which is no page boundary, so an uncached read has to fetch whole pages
    // and pick out the 12 bytes from 20 to 32.
    EXPECT_EQ(back.Read(5, 0, got.data(), 3), 3);
    EXPECT_EQ(got, Bytes(samples.begin() + 20, samples.begin() + 32));
    // A position before the start is refused with -1.
    EXPECT_EQ(back.Seek(-1, 0), -1);
}

// Hand-built files for the reader.
struct WaveReadCase {
    const char* label;
    Bytes file;
    HRESULT status;
    std::int64_t dataSize;
    bool loop;
};

Bytes WaveRiff(const Bytes& chunks) {
    WaveBytes w;
    // The RIFF size covers the "WAVE" id as well as the chunks, hence the 4.
    w.Id("RIFF").U32(static_cast<std::uint32_t>(chunks.size() + 4)).Id("WAVE").Raw(chunks);
    return w.b;
}

TEST_F(RiffWaveFileTest, ReaderWalksChunks) {
    WaveBytes fmt16;
    fmt16.Id("fmt ").U32(16).U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16);
    WaveBytes data4;
    data4.Id("data").U32(4).U32(0x11223344);
    WaveBytes acid;
    acid.Id("acid").U32(24).U32(0).U16(0).U16(0x8000).U32(0).U32(8).U16(4).U16(4).U32(0);
    WaveBytes acidNoBeats;
    // With every field zero the beat count is zero too, so this chunk describes no loop.
    acidNoBeats.Id("acid").U32(24).Zeros(24);
    WaveBytes strc;
    strc.Id("strc").U32(28).U32(28).Zeros(24);
    WaveBytes extra;  // chunks to pass over, one of odd size with its pad byte
    extra.Id("LIST").U32(12).Id("INFO").Id("INAM").U32(0);
    extra.Id("fact").U32(4).U32(2).Id("junk").U32(3).Zeros(4);
    WaveBytes odd;  // odd data, old form without the pad byte, then acid
    // An acid chunk placed after this one begins at an odd offset, where a reader that insisted on
    // the pad byte would start one byte late and miss it.
    odd.Id("data").U32(3).Zeros(3);
    WaveBytes oddPadded;
    oddPadded.Id("data").U32(3).Zeros(4);
    WaveBytes fmtZeroAlign;
    fmtZeroAlign.Id("fmt ").U32(16).U16(1).U16(1).U32(8000).U32(0).U16(0).U16(16);

    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    // The order of the chunks matters: "data" before the format is refused, and "acid" counts when
    // it follows the data. A block align of 0 is refused too, since a length in frames is the data
    // size divided by it. Beats of zero leave the file without loop information even when "strc"
    // follows.
    const WaveReadCase cases[] = {
        {"plain", WaveRiff(cat({fmt16.b, data4.b})), S_OK, 4, false},
        {"skipped chunks", WaveRiff(cat({extra.b, fmt16.b, extra.b, data4.b, extra.b, acid.b})),
         S_OK, 4, true},
        {"data before fmt", WaveRiff(cat({data4.b, fmt16.b})), WAVE_E_CHUNK, 0, false},
        {"acid before data", WaveRiff(cat({fmt16.b, acid.b, data4.b})), S_OK, 4, false},
        {"no beats drops strc", WaveRiff(cat({fmt16.b, data4.b, acidNoBeats.b, strc.b})), S_OK, 4,
         false},
        {"old odd form", WaveRiff(cat({fmt16.b, odd.b, acid.b, strc.b})), S_OK, 3, true},
        {"padded odd form", WaveRiff(cat({fmt16.b, oddPadded.b, acid.b})), S_OK, 3, true},
        {"block align 0", WaveRiff(cat({fmtZeroAlign.b, data4.b})), WAVE_E_CHUNK, 0, false},
        {"not a wave", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, WAVE_E_CHUNK,
         0, false},
    };
    for (const WaveReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto name = Name("read.wav");
        Save(name, c.file);
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(name.c_str(), kWaveRead, 0, 0), c.status);
        if (c.status != S_OK) {
            EXPECT_FALSE(file.IsOpen());
            continue;
        }
        EXPECT_EQ(file.GetDataSize(), c.dataSize);
        EXPECT_EQ(file.HasLoopInfo() != 0, c.loop);
        ASSERT_NE(file.GetFormat(), nullptr);
        // The 16-byte format on disk has no field for extra data, so the reader has to supply the
        // zero itself.
        EXPECT_EQ(file.GetFormat()->cbSize, 0);
        if (c.loop) {
            Bytes beats(24);
            ASSERT_EQ(file.GetAcid(beats.data(), 24), S_OK);
            // Byte 12 holds the beat count, and the 8 shows that the right chunk was found behind
            // the ones passed over.
            EXPECT_EQ(beats[12], 8);
        }
    }
}

TEST_F(RiffWaveFileTest, LongFormatKeptWhole) {
    WaveBytes fmt;
    // The last field announces 32 bytes of extra data, so the chunk is 18 + 32 = 50 bytes long.
    // They must survive although the fixed format structure has no room for them.
    fmt.Id("fmt ").U32(50).U16(2).U16(1).U32(8000).U32(4000).U16(256).U16(4).U16(32);
    for (int i = 0; i < 32; ++i) {
        fmt.b.push_back(static_cast<unsigned char>(0xA0 + i));
    }
    WaveBytes data;
    data.Id("data").U32(256).Zeros(256);
    Bytes chunks = fmt.b;
    chunks.insert(chunks.end(), data.b.begin(), data.b.end());
    const auto name = Name("long.wav");
    Save(name, WaveRiff(chunks));
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
    Bytes copy(64, 0);
    ASSERT_EQ(file.CopyFormat(copy.data(), 64), S_OK);
    // The comparison skips the 8-byte chunk header. Byte 50, the first one after the format, must
    // keep its zero although the buffer is larger.
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 50), Bytes(fmt.b.begin() + 8, fmt.b.end()));
    EXPECT_EQ(copy[50], 0);
    // One block of 256 bytes counts as one frame, because the length goes by the block align.
    EXPECT_EQ(file.GetLength(), 1);
}

TEST_F(RiffWaveFileTest, CutAndOversizedChunksFailCleanly) {
    // Every prefix of a complete file, and each size field set huge.
    const auto good = Load(WriteWave("whole.wav", kWaveCreate, Format(1, 8000, 8), {1, 2, 3}));
    const auto name = Name("cut.wav");
    // The cuts fall before the first byte, inside the 12-byte RIFF head, inside the pad header at
    // 38 and inside the "data" header at 4088.
    for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{40}, std::size_t{4090}}) {
        Save(name, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        CRiffWaveFile file;
        EXPECT_NE(file.Open(name.c_str(), kWaveRead, 0, 0), S_OK) << cut;
    }
    // "data" running past the file end is cut to it.
    Save(name, Bytes(good.begin(), good.begin() + 4098));
    {
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
        EXPECT_EQ(file.GetDataSize(), 2);
    }
    // These are the size fields of RIFF, of the format at 12 + 4 and of the first pad chunk at 38
    // + 4. Each becomes 0xFFFFFFFF, which must not carry the reader past the end of the file.
    for (std::size_t field : {std::size_t{4}, std::size_t{16}, std::size_t{42}}) {
        Bytes bad = good;
        bad[field] = bad[field + 1] = bad[field + 2] = bad[field + 3] = 0xFF;
        Save(name, bad);
        CRiffWaveFile file;
        const HRESULT hr = file.Open(name.c_str(), kWaveRead, 0, 0);
        // Refusing the file and reading on are both accepted, but an opened file may not claim
        // more than the 3 bytes that were written.
        if (hr == S_OK) {
            EXPECT_LE(file.GetDataSize(), 3) << field;
        }
    }
}

TEST_F(RiffWaveFileTest, FailedOpenIsReportedToActiveDocument) {
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetErrorUI(), nullptr);
    // The reader is given no document, so it reports to the active one, which has to be set before
    // the file is opened.
    SetActiveAudioDocument(doc);
    WaveBytes chunks;
    chunks.Id("data").U32(0).Id("fmt ").U32(16).Pcm(1, 8000, 16);
    const auto name = Name("order.wav");
    Save(name, WaveRiff(chunks.b));
    CRiffWaveFile file;
    EXPECT_EQ(file.Open(name.c_str(), kWaveRead, 0, 0), WAVE_E_CHUNK);
    std::u16string reported;
    ASSERT_EQ(doc->GetErrorUI()->GetText(&reported), S_OK);
    // The expected text comes from a second error object given the same code and file name, so a
    // changed wording of the messages does not break the test.
    IErrorUI* expected = nullptr;
    ASSERT_EQ(CreateErrorUI(&expected, nullptr), S_OK);
    expected->SetError(static_cast<HRESULT>(0xC000010A), name.c_str(), nullptr);
    std::u16string text;
    expected->GetText(&text);
    expected->Release();
    EXPECT_EQ(reported, text);
    // Deleting the active document must also clear the global pointer, or the next failed open
    // would report to an object that is gone.
    doc->Delete();
    EXPECT_EQ(GetActiveAudioDocument(), nullptr);
}

TEST_F(RiffWaveFileTest, FileSystemOpensWaveFiles) {
    CDosFileSys fileSys(nullptr);
    // A pointer that is not null shows that a failed open clears the output instead of leaving it
    // alone.
    IFile* file = reinterpret_cast<IFile*>(0x1);
    const auto missing = Name("missing.wav");
    EXPECT_EQ(fileSys.OpenFile(missing.c_str(), kWaveRead, 0, 0, &file), WAVE_E_OPEN);
    EXPECT_EQ(file, nullptr);
    const auto name = WriteWave("fs.wav", kWaveCreate, Format(1, 8000, 16), {1, 2, 3, 4});
    ASSERT_EQ(fileSys.OpenFile(name.c_str(), kWaveRead, 0, 0, &file), S_OK);
    ASSERT_NE(file, nullptr);
    std::int16_t frames[2] = {};
    // Four frames are asked for but the file holds two, so the read stops there. Bytes 3 and 4
    // make 0x0403, as the low byte is stored first.
    EXPECT_EQ(file->Read(0, 0, frames, 4), 2);
    EXPECT_EQ(frames[1], 0x0403);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // The query added a reference, so this release must leave one for the file pointer; the next
    // one brings the count to 0.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(file->Release(), 0u);
}

// A second wave appended to a file is found behind even and odd first data,
// and behind odd data written without its pad byte by older files.
TEST_F(RiffWaveFileTest, AppendedWaveIsFoundInside) {
    const Bytes second = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    for (const Bytes& first : {Bytes{1, 2, 3, 4}, Bytes{1, 2, 3}}) {
        SCOPED_TRACE(first.size());
        const auto name = WriteWave("append.wav", kWaveCreate, Format(1, 8000, 8), first);
        {
            CRiffWaveFile file;
            // Opening for reading and writing without the create bit keeps the first wave and
            // places the new one behind it.
            ASSERT_EQ(file.Open(name.c_str(), kWaveRead | kWaveWrite, 4, 0), S_OK);
            const WAVEFORMATEX format = Format(2, 8000, 16);
            ASSERT_EQ(file.SetFormat(&format), S_OK);
            ASSERT_EQ(file.Write(second.data(), 2), 2);
            ASSERT_EQ(file.Close(), S_OK);
        }
        const Bytes file = Load(name);
        // The pages are the first header, the first data with its padding, and the header of the
        // second wave. The 8 new sample bytes follow at 3 * 4096.
        ASSERT_EQ(file.size(), 3u * 4096 + 8);
        WaveBytes want;
        want.Id("RIFF").U32(3 * 4096);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), want.b);
        // Odd data is rounded up by its pad byte: 3 bytes put the pad chunk at 4100, and it then
        // holds 8192 - 4100 - 8 = 4084 bytes up to the page boundary.
        const std::size_t padAt = 4096 + first.size() + (first.size() & 1);
        WaveBytes pad;
        pad.Id("PAD ").U32(static_cast<std::uint32_t>(8192 - padAt - 8));
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(padAt),
                        file.begin() + static_cast<long>(padAt) + 8),
                  pad.b);
        WaveBytes list;
        list.Id("LIST").U32(4096).Id("WAVE");
        EXPECT_EQ(Bytes(file.begin() + 8192, file.begin() + 8204), list.b);

        CRiffWaveFile back;
        ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
        EXPECT_EQ(back.GetDataSize(), static_cast<std::int64_t>(first.size()));
        // The same object changes over from the outer wave to the inner one, so format, data
        // offset and reads below belong to the second wave.
        ASSERT_TRUE(back.OpenEmbeddedWave(name.c_str()));
        EXPECT_EQ(back.GetFormat()->nChannels, 2);
        EXPECT_EQ(back.GetDataOffset(), 3 * 4096);
        Bytes got(8);
        EXPECT_EQ(back.Read(0, 0, got.data(), 2), 2);
        EXPECT_EQ(got, second);
    }
    WaveBytes old;
    old.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(16).Pcm(1, 8000, 8);
    // Drops the extra-size field, as this format chunk announces 16 bytes and the helper writes
    // 18.
    old.b.resize(old.b.size() - 2);
    old.Id("data").U32(3).Zeros(3).Id("PAD ").U32(1).Zeros(1);
    // The size adds the "WAVE" id, the format with its header (8 + 18) and the data with its
    // header (8 + 2).
    old.Id("LIST").U32(4 + 26 + 10).Id("WAVE").Id("fmt ").U32(18).Pcm(1, 22050, 16);
    old.Id("data").U32(2).U16(0x7FFF);
    // The total is known only now that the chunks are in place, so it is written over the zero put
    // in at the start.
    const std::uint32_t riffSize = static_cast<std::uint32_t>(old.b.size() - 8);
    std::memcpy(old.b.data() + 4, &riffSize, 4);
    const auto name = Name("old.wav");
    Save(name, old.b);
    CRiffWaveFile back;
    ASSERT_EQ(back.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
    ASSERT_TRUE(back.OpenEmbeddedWave(name.c_str()));
    EXPECT_EQ(back.GetFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(back.GetDataSize(), 2);
    EXPECT_FALSE(back.OpenEmbeddedWave(nullptr));
    CRiffWaveFile closed;
    EXPECT_FALSE(closed.OpenEmbeddedWave(name.c_str()));
}

}  // namespace

namespace {

// Write-behind with a one-page half (recording buffer of 2 KB per channel).
TEST_F(RiffWaveFileTest, WriteDeferredStopsWhileNextHalfWaits) {
    GetAudConfig().diskRecBufSize = 2;
    const WAVEFORMATEX format = Format(1, 8000, 16);
    const Bytes samples = WaveRamp(2 * 12000);
    const auto name = Name("behind.wav");
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(name.c_str(), kWaveCreate | kWaveUnbuffered, 2, 0), S_OK);
    ASSERT_EQ(file.SetFormat(&format), S_OK);
    // Counts this file among the write-behind files until it is closed, as the checks on the count
    // show.
    file.SetWriteBehind(true);
    EXPECT_EQ(GetWriteBehindFiles(), 1);
    // 6000 bytes fill the first half (it waits) and part of the second.
    EXPECT_EQ(file.WriteDeferred(samples.data(), 3000), 3000);
    // 6000 - 4096 = 1904 bytes are in the second half by now. It has 2192 left, room for 1096
    // frames, and the next call takes 1095: the last frame would complete this half while the
    // first still waits.
    EXPECT_EQ(file.GetPending(), 1);
    EXPECT_EQ(GetPendingHalves(), 1);
    // The second half may fill only up to its last byte: whole frames short of it.
    EXPECT_EQ(file.WriteDeferred(samples.data() + 6000, 2000), 1095);
    EXPECT_EQ(file.WriteDeferred(samples.data() + 8190, 10), 0);
    {
        // The flush lock is held around FlushPending, so the lock and the call stay together in
        // one scope.
        platform::RecursiveLockGuard flush(WaveFlushLock());
        ASSERT_EQ(FlushPending(), S_OK);
    }
    EXPECT_EQ(file.GetPending(), 0);
    EXPECT_EQ(GetPendingHalves(), 0);
    std::size_t at = 8190;
    while (at < samples.size()) {
        // A call may take fewer frames than offered, so the position moves by what was taken. A
        // result of 0 means that the other half still waits; flushing frees it, and the next turn
        // offers the same frames again.
        const std::int32_t took = file.WriteDeferred(samples.data() + at,
                                                     static_cast<std::int32_t>((samples.size() - at) / 2));
        if (took == 0) {
            platform::RecursiveLockGuard flush(WaveFlushLock());
            ASSERT_EQ(FlushPending(), S_OK);
        }
        at += static_cast<std::size_t>(took) * 2;
    }
    ASSERT_EQ(file.Close(), S_OK);
    EXPECT_EQ(GetWriteBehindFiles(), 0);
    // The same samples written plainly give the same file.
    const auto plain = WriteWave("plain.wav", kWaveCreate | kWaveUnbuffered, format, samples);
    // Writing behind may change when the bytes reach the disk but not what they are, including the
    // padding at the end.
    EXPECT_EQ(Load(name), Load(plain));
}

// A take file opened while another take's half waits (a punch-in during a
// recording, the next pass of a loop): the waiting half still counts, so the
// recorder's flush, which looks at the count first, still writes it.
TEST_F(RiffWaveFileTest, AFileJoiningTheWriteBehindKeepsTheOthersWaitingHalfCounted) {
    GetAudConfig().diskRecBufSize = 2;
    const WAVEFORMATEX format = Format(1, 8000, 16);
    const Bytes samples = WaveRamp(2 * 3000);
    CRiffWaveFile first, second;
    ASSERT_EQ(first.Open(Name("first.wav").c_str(), kWaveCreate | kWaveUnbuffered, 2, 0), S_OK);
    ASSERT_EQ(first.SetFormat(&format), S_OK);
    first.SetWriteBehind(true);
    // The 6000 bytes complete one page-sized half, which then waits while the rest lies in the
    // second.
    ASSERT_EQ(first.WriteDeferred(samples.data(), 3000), 3000);
    ASSERT_EQ(first.GetPending(), 1);
    ASSERT_EQ(second.Open(Name("second.wav").c_str(), kWaveCreate | kWaveUnbuffered, 2, 0), S_OK);
    ASSERT_EQ(second.SetFormat(&format), S_OK);
    second.SetWriteBehind(true);
    EXPECT_EQ(GetWriteBehindFiles(), 2);
    EXPECT_EQ(GetPendingHalves(), 1) << "the first file's half still waits";
    {
        // One flush covers the files in write-behind together, so the first file's half is written
        // although the second joined later.
        platform::RecursiveLockGuard flush(WaveFlushLock());
        ASSERT_EQ(FlushPending(), S_OK);
    }
    EXPECT_EQ(first.GetPending(), 0);
    EXPECT_EQ(GetPendingHalves(), 0);
    ASSERT_EQ(first.Close(), S_OK);
    ASSERT_EQ(second.Close(), S_OK);
    EXPECT_EQ(GetWriteBehindFiles(), 0);
    EXPECT_EQ(GetPendingHalves(), 0);
}

// A cached file collects its samples and writes them in halves (whole
// halves straight from the caller): blocks of any size, a read back while
// writing and the last partial half all land in order, and the file ends
// with the samples, as a file written in one piece does.
TEST_F(RiffWaveFileTest, CachedWritesCollectedInHalvesKeepEveryByte) {
    GetAudConfig().diskRecBufSize = 2;  // stereo 16-bit: halves of 1024 frames
    const WAVEFORMATEX format = Format(2, 48000, 16);
    const Bytes samples = WaveRamp(4 * 5000);
    const auto name = Name("cached-blocks.wav");
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(name.c_str(), kWaveCreate, 4, 0), S_OK);
    ASSERT_EQ(file.SetFormat(&format), S_OK);
    std::int32_t at = 0;
    // Frames per call: below a half, across a boundary, several whole halves
    // from an empty buffer and from a partly filled one.
    for (const std::int32_t frames : {1, 700, 500, 2100, 3, 1024}) {
        // The running totals are 1, 701, 1201, 3301, 3304 and 4328 frames. The third call crosses
        // the boundary at 1024 and leaves 177 in the buffer; the fourth crosses two more and
        // leaves 229.
        ASSERT_EQ(file.Write(samples.data() + 4 * at, frames), frames);
        at += frames;
    }
    // Reading what was written so far sees every frame, collected or not.
    Bytes back(4 * static_cast<std::size_t>(at));
    // At this point 4328 - 4096 = 232 frames are still in memory, so the read must bring them in
    // as well.
    ASSERT_EQ(file.Read(0, 0, back.data(), at), at);
    EXPECT_EQ(back, Bytes(samples.begin(), samples.begin() + 4 * at));
    ASSERT_EQ(file.Write(samples.data() + 4 * at, 5000 - at), 5000 - at);
    ASSERT_EQ(file.Close(), S_OK);

    const Bytes got = Load(name);
    // A cached file ends with its last sample: one header page and 20000 bytes, with no padding to
    // a whole page.
    ASSERT_EQ(got.size(), 4096 + samples.size());
    EXPECT_EQ(Bytes(got.begin() + 4096, got.end()), samples);
    const Bytes whole = Load(WriteWave("cached-whole.wav", kWaveCreate, format, samples));
    EXPECT_EQ(got, whole);
}

}  // namespace

#include "audio/data/disk_buffer_pool.h"

namespace {

struct WaveDeliverLog {
    std::vector<std::pair<std::int32_t, const void*>> pieces;
    // Counts pieces from 1, so -1 matches none and the delivery runs to its end.
    int stopAfter = -1;
};
// Global because the callback is a plain function and the test reads the log afterwards; it has to
// be reset before a delivery is counted.
WaveDeliverLog g_waveDeliverLog;

// Notes the piece before deciding, so the piece that is answered with a failure is in the log too.
HRESULT WaveDeliverRecord(WaveDeliverRequest* request) {
    g_waveDeliverLog.pieces.emplace_back(request->pieceFrames, request->pieceData);
    return static_cast<int>(g_waveDeliverLog.pieces.size()) == g_waveDeliverLog.stopAfter ? E_FAIL
                                                                                           : S_OK;
}

// Streaming reads: uncached reads through the pool's bounce buffer (or the
// cache without one), and frames delivered out of pool slots.
TEST_F(RiffWaveFileTest, StreamingReadsUseThePool) {
    const Bytes samples = WaveRamp(200000);
    const auto name = WriteWave("stream.wav", kWaveCreate, Format(1, 8000, 16), samples);
    // Slots left over from another test would hide the path without a pool, which the first turn
    // of the loop has to take.
    FreeDiskBufferPool();
    SetDiskAlignmentUnits(4096, 4096);
    GetAudConfig().diskBufSize = 128;
    for (bool pool : {false, true}) {
        SCOPED_TRACE(pool);
        if (pool) {
            ASSERT_TRUE(ConfigureDiskBufferPool(1));
        }
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(name.c_str(), kWaveRead | kWaveUnbuffered, 0, 0), S_OK);
        Bytes got(100000);
        // Frame 3 is byte 6, so the read neither starts nor ends on an alignment boundary. The
        // 50000 frames end at byte 100006.
        EXPECT_EQ(file.Read(3, 0, got.data(), 50000), 50000);
        EXPECT_EQ(got, Bytes(samples.begin() + 6, samples.begin() + 100006));
        // The read stops at the end of the data.
        EXPECT_EQ(file.Read(10, 2, got.data(), 50000), 10);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 20), Bytes(samples.end() - 20, samples.end()));
    }
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(name.c_str(), kWaveRead, 0, 0), S_OK);
    // The slot is filled by hand in the order the pool needs: invalidate it, copy the samples,
    // store it under the file's key, then swap the generation so that the delivery finds it.
    // Offset 4096 is where the samples start in the file.
    auto* slot = static_cast<unsigned char*>(InvalidateDiskCacheSlot(1, false));
    ASSERT_NE(slot, nullptr);
    std::memcpy(slot, samples.data(), 131072);
    ASSERT_TRUE(StoreDiskCacheSlot(1, file.GetDiskCacheKey(), 4096, 131072, true, false));
    SwapDiskCacheGeneration();
    WaveDeliverRequest request;
    request.callerWord = 77;
    request.requested = 70000;
    g_waveDeliverLog = {};
    EXPECT_EQ(file.DeliverFrames(10, 0, &request, WaveDeliverRecord), 70000);
    EXPECT_EQ(request.callerWord, 77);
    EXPECT_EQ(request.stream, static_cast<IStreamingFile*>(&file));
    ASSERT_EQ(g_waveDeliverLog.pieces.size(), 2u);
    // The slot holds 131072 / 2 = 65536 frames, so from frame 10 it can give 65526, starting 20
    // bytes in. The remaining 70000 - 65526 = 4474 are not in the pool and are delivered with a
    // null pointer, yet they count towards the result.
    EXPECT_EQ(g_waveDeliverLog.pieces[0].first, 65526);
    EXPECT_EQ(g_waveDeliverLog.pieces[0].second, slot + 20);
    EXPECT_EQ(g_waveDeliverLog.pieces[1].first, 4474);
    EXPECT_EQ(g_waveDeliverLog.pieces[1].second, nullptr);
    g_waveDeliverLog = {};
    // A failure from the callback ends the delivery with -1, even though a piece was already
    // handed out.
    g_waveDeliverLog.stopAfter = 1;
    EXPECT_EQ(file.DeliverFrames(10, 0, &request, WaveDeliverRecord), -1);
    // Streaming has a handle of its own, apart from the one used for reading and writing. Asking
    // again gives the same handle, so repeated calls do not pile up open files.
    const int handle = file.GetStreamHandle();
    EXPECT_GE(handle, 0);
    EXPECT_NE(handle, file.GetHandle());
    EXPECT_EQ(file.GetStreamHandle(), handle);
    // The pool and its settings are global, so they are given back here for the tests that follow.
    FreeDiskBufferPool();
    ResetDiskBufferPool();
}

}  // namespace

namespace {

// The cache settings take the uncached bit off reading or writing opens.
TEST_F(RiffWaveFileTest, CacheSettingsDropUncachedBit) {
    const auto name = WriteWave("cache.wav", kWaveCreate, Format(1, 8000, 16), {1, 2});
    struct Case {
        std::int32_t readCache, writeCache, mode, used;
    };
    // Each setting acts on its own direction: the read cache leaves a creating open uncached, and
    // the write cache leaves a reading open uncached.
    const Case cases[] = {
        {1, 0, kWaveRead | kWaveUnbuffered, kWaveRead},
        {0, 1, kWaveRead | kWaveUnbuffered, kWaveRead | kWaveUnbuffered},
        {0, 1, kWaveCreate | kWaveUnbuffered, kWaveCreate},
        {1, 0, kWaveCreate | kWaveUnbuffered, kWaveCreate | kWaveUnbuffered},
    };
    for (const Case& c : cases) {
        GetAudConfig().readCache = c.readCache;
        GetAudConfig().writeCache = c.writeCache;
        CRiffWaveFile file;
        // Creating goes to another name, so the file that the reading cases open is not
        // overwritten.
        const auto target = (c.mode & kWaveCreate) != 0 ? Name("cache-new.wav") : name;
        ASSERT_EQ(file.Open(target.c_str(), c.mode, 2, 0), S_OK);
        EXPECT_EQ(file.GetMode(), c.used);
        EXPECT_EQ(file.Open(target.c_str(), c.mode, 2, 0), E_FAIL);  // already open
    }
    GetAudConfig().readCache = 0;
    GetAudConfig().writeCache = 0;
}

}  // namespace
