// Writing a clip's audio into a new wave file: its own format, mono made
// stereo and stereo made mono, the progress it reports, its loop and
// broadcast metadata, and the requests it refuses.
#include "audio/data/aud_event_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_progress.h"
#include "audio/data/broadcast_wave.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/region.h"
#include "audio/data/riff_wave_file.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Renders clips to new wave files with RenderEventToWaveFile, then reopens the results with
// CRiffWaveFile to compare format, samples and metadata. The fixture writes a source file from a
// sample formula, wraps it in a clip and keeps that clip until teardown. Progress goes through a
// sink registered globally, so teardown unregisters it. Refusals are checked through the last
// audio error, which has to be taken before the call so that an older status is not mistaken for a
// new one.
struct RenderEventDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using RenderEventPtr = std::unique_ptr<CAudEvent, RenderEventDeleter>;

class RenderProgressSink final : public CAudProgressAdvise {
public:
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR*, const WCHAR* detail,
                   std::uint32_t) override {
        reports.emplace_back(done, total);
        // A report may come without a detail; the last name received is then kept.
        if (detail != nullptr)
            lastDetail = detail;
        return 0;  // asks to cancel: a render goes on regardless
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::u16string lastDetail;
};

class AudEventRenderTest : public file_ref_test::FileRefFixture {
protected:
    void TearDown() override {
        // The sinks are locals of a test, so a pointer left registered would dangle in the next
        // one.
        SetAudProgressAdvise(nullptr);
        events_.clear();
        FileRefFixture::TearDown();
    }
    // A clip of one block over a new wave file whose samples (over all
    // channels) are value(i).
    CAudEvent* FileClip(const std::string& leaf, const WAVEFORMATEX& format, std::int32_t frames,
                        const std::function<std::int32_t(std::int64_t)>& value) {
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(path, format, frames, value);
        events_.emplace_back(CAudEvent::Create());
        CRegion block;
        // Offset and length are not set by hand: binding makes the block cover the file, which is
        // why the renders below have the source's full length.
        EXPECT_EQ(block.BindToFile(nullptr, path.c_str()), 1);
        events_.back()->GetImp()->SetBlocks({block});
        return events_.back().get();
    }
    // The rendered file's format and raw bytes.
    static std::vector<std::uint8_t> ReadBack(const std::u16string& path, WAVEFORMATEX* format) {
        CRiffWaveFile file;
        EXPECT_EQ(file.Open(path.c_str(), kWaveRead, 0, 0), S_OK);
        *format = *file.GetFormat();
        // GetLength counts frames, so the byte size needs the block align: 100000 mono 16-bit
        // frames give 200000 bytes.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()) *
                                        format->nBlockAlign);
        EXPECT_EQ(file.Read(0, 0, bytes.data(), file.GetLength()), file.GetLength());
        return bytes;
    }
    std::vector<RenderEventPtr> events_;
};

std::int32_t RenderSample24(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    const std::uint32_t v = bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16;
    // Shifting up and back down extends the sign: bytes FE FF FF give 0x00FFFFFE, then 0xFFFFFE00,
    // then -2.
    return static_cast<std::int32_t>(v << 8) >> 8;
}

TEST_F(AudEventRenderTest, MonoBecomesStereoWithEqualSides) {
    // The ramp runs from -9000 to 4999 * 7 - 9000 = 25993, which fits 16 bits without clipping.
    CAudEvent* clip = FileClip("mono.wav", file_ref_test::PcmFormat(1, 44100, 16), 5000,
                               [](std::int64_t i) { return static_cast<std::int32_t>(i * 7 - 9000); });
    const std::u16string out = Path("stereo.wav");
    // The 48000 passed here differs from the file's 44100 on purpose: the rate argument must not
    // override a format the clip already has.
    ASSERT_TRUE(RenderEventToWaveFile(clip, 48000, out.c_str(), 2, nullptr, nullptr));
    WAVEFORMATEX format{};
    const std::vector<std::uint8_t> bytes = ReadBack(out, &format);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u * 4);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);  // the clip's own rate
    ASSERT_EQ(bytes.size(), 5000u * 4);
    // The first and last frames catch a shift or a short write; frame 1286 holds 9002 - 9000 = 2,
    // just past the change of sign.
    for (std::size_t frame : {std::size_t{0}, std::size_t{1286}, std::size_t{4999}}) {
        SCOPED_TRACE(frame);
        std::int16_t left, right;
        std::memcpy(&left, &bytes[frame * 4], 2);
        std::memcpy(&right, &bytes[frame * 4 + 2], 2);
        // For frame 0 the unsigned subtraction wraps, and the cast to 16 bits brings it back to
        // -9000.
        EXPECT_EQ(left, static_cast<std::int16_t>(frame * 7 - 9000));
        EXPECT_EQ(right, left);
    }
}

TEST_F(AudEventRenderTest, StereoBecomesMonoAsTheAverageOfTheSides) {
    // Pairs of (left, right) 24-bit samples and their averages.
    struct Pair {
        std::int32_t left, right, mono;
    };
    // The average is the sum halved and rounded towards minus infinity: 4001 / 2 gives 2000, -3 /
    // 2 gives -2 and -1 / 2 gives -1. Two full-scale sides add up to 16777214, which needs more
    // than 24 bits before halving.
    const std::vector<Pair> pairs{
        {1000, 3001, 2000},
        {-3, 0, -2},  // rounds down
        {8388607, 8388607, 8388607},  // full scale does not overflow
        {-8388608, -8388608, -8388608},
        {8388607, -8388608, -1},
    };
    CAudEvent* clip = FileClip("stereo24.wav", file_ref_test::PcmFormat(2, 44100, 24),
                               static_cast<std::int32_t>(pairs.size()), [&](std::int64_t i) {
                                   // The index counts samples over both channels, so i / 2 is the
                                   // frame and an even i is the left side.
                                   const Pair& p = pairs[static_cast<std::size_t>(i / 2)];
                                   return i % 2 == 0 ? p.left : p.right;
                               });
    const std::u16string out = Path("mono24.wav");
    ASSERT_TRUE(RenderEventToWaveFile(clip, 44100, out.c_str(), 1, nullptr, nullptr));
    WAVEFORMATEX format{};
    const std::vector<std::uint8_t> bytes = ReadBack(out, &format);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nBlockAlign, 3);
    EXPECT_EQ(format.wBitsPerSample, 24);
    ASSERT_EQ(bytes.size(), pairs.size() * 3);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RenderSample24(bytes, i), pairs[i].mono);
    }
}

TEST_F(AudEventRenderTest, ReportsEveryBlockAndGoesOnWhenAskedToCancel) {
    CAudEvent* clip = FileClip("long.wav", file_ref_test::PcmFormat(1, 44100, 16), 100000,
                               [](std::int64_t i) { return static_cast<std::int32_t>(i % 1000); });
    RenderProgressSink sink;
    SetAudProgressAdvise(&sink);
    const std::u16string out = Path("copy.wav");
    // A channel count of 0 keeps the clip's own count, here mono.
    ASSERT_TRUE(RenderEventToWaveFile(clip, 44100, out.c_str(), 0, nullptr, nullptr));
    // Progress counts frames in steps of 32768. Three full blocks reach 98304, a last one of 1696
    // reaches the total, and a closing pair of zeros ends the run.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
        {0, 100000}, {32768, 100000}, {65536, 100000}, {98304, 100000}, {100000, 100000}, {0, 0}};
    // The sink asked to cancel at the first report: later ones are not
    // delivered, but the whole file is written.
    ASSERT_FALSE(sink.reports.empty());
    EXPECT_EQ(sink.reports.front(), expected.front());
    EXPECT_EQ(sink.lastDetail, u"copy.wav");
    WAVEFORMATEX format{};
    const std::vector<std::uint8_t> bytes = ReadBack(out, &format);
    ASSERT_EQ(bytes.size(), 200000u);
    std::int16_t last;
    // Byte 199998 is where the last of 100000 two-byte samples starts, so its value proves the
    // file was written to its end.
    std::memcpy(&last, &bytes[199998], 2);
    EXPECT_EQ(last, 99999 % 1000);

    // A sink that lets it run sees every block.
    class AllSink final : public CAudProgressAdvise {
    public:
        int OnProgress(std::int64_t done, std::int64_t total, const WCHAR*, const WCHAR*,
                       std::uint32_t) override {
            reports.emplace_back(done, total);
            return 1;
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    } all;
    SetAudProgressAdvise(&all);
    ASSERT_TRUE(RenderEventToWaveFile(clip, 44100, Path("again.wav").c_str(), 0, nullptr, nullptr));
    // The full list also shows that the first sink's request to cancel does not carry over into
    // the next render.
    EXPECT_EQ(all.reports, expected);
}

TEST_F(AudEventRenderTest, CarriesLoopSettingsAndTheBroadcastRecord) {
    CAudEvent* clip = FileClip("loop.wav", file_ref_test::PcmFormat(1, 44100, 16), 400,
                               [](std::int64_t) { return 5; });
    clip->SetLoopClip(true);
    clip->SetBeats(4);
    CBroadcastWave record;
    ASSERT_EQ(record.SetDescription(u"take one"), S_OK);
    const std::vector<std::int32_t> slices{0, 100, 200};
    const std::u16string out = Path("meta.wav");
    // Slices and record are optional pointers; passing them is what adds the loop and broadcast
    // data to the file.
    ASSERT_TRUE(RenderEventToWaveFile(clip, 44100, out.c_str(), 0, &slices, &record));
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(out.c_str(), kWaveRead, 0, 0), S_OK);
    EXPECT_TRUE(file.HasLoopInfo());
    EXPECT_GT(file.GetStrcSize(), 0);
    ASSERT_NE(file.GetBroadcastWave(), nullptr);
    // The record's bytes begin with the description, so the first one is the 't' of "take one".
    EXPECT_EQ(file.GetBroadcastWave()->Bytes()[0], 't');
    EXPECT_EQ(file.GetLength(), 400);

    // Without slices nothing of the loop is written.
    const std::u16string plain = Path("plain.wav");
    // The clip still has its loop flag and four beats here, so the null slices alone keep the loop
    // data out.
    ASSERT_TRUE(RenderEventToWaveFile(clip, 44100, plain.c_str(), 0, nullptr, nullptr));
    CRiffWaveFile plainFile;
    ASSERT_EQ(plainFile.Open(plain.c_str(), kWaveRead, 0, 0), S_OK);
    EXPECT_FALSE(plainFile.HasLoopInfo());
    EXPECT_EQ(plainFile.GetBroadcastWave(), nullptr);
}

TEST_F(AudEventRenderTest, RefusedRequestsRecordTheirStatusAndWriteNothing) {
    CAudEvent* stereo = FileClip("s.wav", file_ref_test::PcmFormat(2, 44100, 16), 10,
                                 [](std::int64_t) { return 1; });
    CAudEvent* quad = FileClip("q.wav", file_ref_test::PcmFormat(4, 44100, 16), 10,
                               [](std::int64_t) { return 1; });
    const std::u16string out = Path("never.wav");
    struct Case {
        const char* what;
        const CAudEvent* event;
        const WCHAR* path;
        std::int32_t channels;
        HRESULT status;
    };
    // Both a null and an empty path count as invalid, and a missing event has a status of its own.
    // Mono output is refused for a source of four channels.
    const Case cases[] = {
        {"no path", stereo, nullptr, 0, E_INVALIDARG},
        {"empty path", stereo, u"", 0, E_INVALIDARG},
        {"no event", nullptr, out.c_str(), 0, static_cast<HRESULT>(0x8CA00020)},
        {"three channels", stereo, out.c_str(), 3, E_INVALIDARG},
        {"four channels to mono", quad, out.c_str(), 1, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the status left by the case before, so that the one read below comes from this
        // call.
        TakeLastAudioError();
        EXPECT_FALSE(RenderEventToWaveFile(c.event, 44100, c.path, c.channels, nullptr, nullptr));
        EXPECT_EQ(TakeLastAudioError(), c.status);
        EXPECT_FALSE(Exists(out));
    }
    // A path below a plain file cannot take the file.
    const std::u16string blocker = Path("blocker");
    file_ref_test::WriteWave(blocker, file_ref_test::PcmFormat(1, 44100, 16), 1,
                             [](std::int64_t) { return 0; });
    TakeLastAudioError();
    // The arguments are valid here, so the failure comes from creating the file: its parent is a
    // plain file and not a directory. The status therefore differs from E_INVALIDARG.
    EXPECT_FALSE(RenderEventToWaveFile(stereo, 44100, (blocker + u"/x.wav").c_str(), 0, nullptr,
                                       nullptr));
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00105));
}

TEST_F(AudEventRenderTest, AClipWithoutAFormatIsWrittenAsMonoPcmAtTheGivenRate) {
    events_.emplace_back(CAudEvent::Create());
    CAudEvent* silence = events_.back().get();
    // Inserted silence is bound to no file, so the clip has no format to pass on and the rate
    // argument counts.
    ASSERT_EQ(silence->InsertSilence(0, 300), 1);
    const std::u16string out = Path("silence.wav");
    ASSERT_TRUE(RenderEventToWaveFile(silence, 22050, out.c_str(), 0, nullptr, nullptr));
    WAVEFORMATEX format{};
    const std::vector<std::uint8_t> bytes = ReadBack(out, &format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // One channel of 16 bits takes 2 bytes a frame: 22050 * 2 = 44100 bytes a second, and 300
    // frames make the 600 bytes below.
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    ASSERT_EQ(bytes.size(), 600u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 600);
}

}  // namespace
