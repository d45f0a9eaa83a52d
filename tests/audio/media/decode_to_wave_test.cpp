// Decoding media files into project WAVE files through the media graph:
// files made by FFmpeg's own encoders come out as WAVE files at the
// project's rate and depth holding what FFmpeg's own decode gives, one event
// a file; split files are named after their speakers; cancel, the Shift key
// at a cancel, the per-stream maximum with a stop time, files without audio
// and damaged files.
#include "audio/media/import/decode_to_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_progress.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/graph/surround_config.h"
#include "audio/media/graph/media_graph.h"
#include "platform/system/cstring.h"
#include "platform/system/format.h"
#include "tests/audio/media/render_test_support.h"
#include "tests/support/fake_log_server.h"
#include "tests/support/media_test_files.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace {

// Counts the reports; with `cancelMidway` it cancels at the first report
// of a decode under way (some percent done).
class DecodeProgressSink final : public CAudProgressAdvise {
public:
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR*, const WCHAR*,
                   std::uint32_t) override {
        if (total == 0)
            return 1;  // the final report
        ++reports;
        if (cancelMidway && total == 100 && done > 0) {
            cancelledAt = done;
            return 0;
        }
        return 1;
    }
    bool cancelMidway = false;
    int reports = 0;
    std::int64_t cancelledAt = -1;  // the percent of the report that cancelled
};

bool gDecodeShift = false;
bool DecodeTestShift() { return gDecodeShift; }

class DecodeToWaveTest : public render_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        std::filesystem::create_directories(platform::text::toUtf8(Path("media")));
        std::filesystem::create_directories(platform::text::toUtf8(Path("audio")));
        doc = NewDocument(44100, 16);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->SetAudioFolder(Path("audio").c_str()));
        SetAudProgressAdvise(&sink);
        gDecodeShift = false;
        SetDecodeShiftStateHook(&DecodeTestShift);
    }
    void TearDown() override {
        SetDecodeShiftStateHook(nullptr);
        SetAudProgressAdvise(nullptr);
        for (CAudEvent* e : events)
            CAudEvent::Delete(e);
        events.clear();
        if (doc)
            doc->Delete();
        RenderFixture::TearDown();
    }
    std::string Make(const std::string& leaf, const media_test::MediaSpec& spec) {
        const std::string path = platform::text::toUtf8(Path("media/" + leaf));
        EXPECT_EQ(media_test::WriteMedia(path, spec), "") << leaf;
        return path;
    }
    HRESULT Decode(const std::string& path, std::uint32_t max = 0xFFFFFFFFu, bool split = false,
                   const std::int64_t* stop = nullptr) {
        const std::u16string wide = platform::text::fromUtf8(path);
        return DecodeMediaFileToWave(doc, wide.c_str(), &events, max, split, stop);
    }
    std::vector<std::string> Written() { return render_test::Leaves(Path("audio")); }
    // The 16-bit samples of a written file, and its channel count.
    std::vector<std::int32_t> Read(const std::string& leaf, int* channels) {
        const auto bytes = render_test::FileBytes(Path("audio/" + leaf));
        *channels = bytes.size() > 24 ? bytes[22] : 0;
        EXPECT_EQ(render_test::Le32(bytes, 24), 44100u) << leaf;
        EXPECT_EQ(bytes.size() > 34 ? bytes[34] : 0, 16) << leaf;
        return render_test::Samples(render_test::DataChunk(bytes), 2);
    }

    CAudDocument* doc = nullptr;
    std::vector<CAudEvent*> events;
    DecodeProgressSink sink;
};

// Counts the samples of `got` more than 2 steps of 16 bits from the
// reference's channel `channel` (all channels, interleaved, when -1).
int Mismatches(const std::vector<std::int32_t>& got, const media_test::Decoded& ref, int channel) {
    int bad = 0;
    const std::size_t frames = static_cast<std::size_t>(ref.Frames());
    const std::size_t width = channel < 0 ? static_cast<std::size_t>(ref.channels) : 1;
    for (std::size_t i = 0; i < got.size() && i / width < frames; ++i) {
        const std::size_t frame = i / width;
        const std::size_t c = channel < 0 ? i % width : static_cast<std::size_t>(channel);
        const double want = ref.samples[frame * ref.channels + c] * 32768.0;
        if (std::fabs(got[i] - std::clamp(want, -32768.0, 32767.0)) > 2.0)
            ++bad;
    }
    return bad;
}

TEST_F(DecodeToWaveTest, EachKindOfFileMatchesFFmpegsOwnDecode) {
    const struct {
        const char* leaf;
        media_test::MediaSpec spec;
    } files[] = {
        {"tone.mp3", {"mp3", true, {"libmp3lame"}, false, 1.5}},
        {"tone.ogg", {"ogg", true, {"libvorbis"}, false, 1.5}},
        {"tone.flac", {"flac", true, {"flac"}, false, 1.5}},
        {"tone.m4a", {"mp4", true, {"aac"}, false, 1.5}},
        {"tone.wma", {"asf", true, {"wmav2"}, false, 1.5}},
        {"clip.avi", {"avi", true, {"pcm_s16le"}, true, 1.5}},
    };
    for (const auto& f : files) {
        const std::string path = Make(f.leaf, f.spec);
        media_test::Decoded ref;
        ASSERT_TRUE(media_test::DecodeReference(path, &ref)) << f.leaf;
        events.clear();
        ASSERT_EQ(Decode(path), S_OK) << f.leaf;
        // One stream, one render filter, one file: the video pin's was taken out again.
        ASSERT_EQ(events.size(), 1u) << f.leaf;
        const auto leaves = Written();
        ASSERT_EQ(leaves.size(), 1u) << f.leaf;
        int channels = 0;
        const auto samples = Read(leaves[0], &channels);
        EXPECT_EQ(channels, 2) << f.leaf;
        const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / 2;
        EXPECT_EQ(frames, ref.Frames()) << f.leaf;
        EXPECT_EQ(events[0]->GetLength(), frames) << f.leaf;
        EXPECT_EQ(Mismatches(samples, ref, -1), 0) << f.leaf;
        EXPECT_GT(sink.reports, 2) << f.leaf;
        CAudEvent::Delete(events[0]);
        events.clear();
        CFileRef::FreeAll();
        std::filesystem::remove(platform::text::toUtf8(Path("audio/" + leaves[0])));
    }
}

std::u16string SpeakerOf(std::uint32_t bit) {
    CString name;
    CSurroundFormat::LoadSpeakerName(ChannelMaskToSpeakerIndex(bit, 0), &name);
    return std::u16string(name.GetString());
}

TEST_F(DecodeToWaveTest, SplitGivesOneMonoFilePerSpeakerInMaskOrder) {
    const std::string path =
        Make("five.flac", {"flac", true, {"flac", 44100, 6, AV_CH_LAYOUT_5POINT1_BACK}, false, 0.5});
    media_test::Decoded ref;
    ASSERT_TRUE(media_test::DecodeReference(path, &ref));
    ASSERT_EQ(Decode(path, 0xFFFFFFFFu, true), S_OK);
    ASSERT_EQ(events.size(), 6u);
    // FL, FR, FC, LFE, BL, BR: the mask's bits from the lowest.
    const std::uint32_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20};
    for (int c = 0; c < 6; ++c) {
        const std::u16string name = u"five, " + SpeakerOf(bits[c]);
        bool found = false;
        for (const auto& l : Written())
            found = found || l.rfind(platform::text::toUtf8(name), 0) == 0;
        EXPECT_TRUE(found) << platform::text::toUtf8(name);
    }
    // Each file holds its own channel.
    for (int c = 0; c < 6; ++c) {
        std::string leaf;
        for (const auto& l : Written())
            if (l.rfind("five, " + platform::text::toUtf8(SpeakerOf(bits[c])), 0) == 0)
                leaf = l;
        int channels = 0;
        const auto samples = Read(leaf, &channels);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()), ref.Frames());
        EXPECT_EQ(Mismatches(samples, ref, c), 0) << leaf;
    }
}

// Without split the one file per stream takes no more than two channels: the
// decoder mixes the 5.1 stream down to stereo as FFmpeg's own mix-down does.
TEST_F(DecodeToWaveTest, FiveOneWithoutSplitBecomesOneStereoFileMixedDown) {
    const std::string path =
        Make("surround.flac", {"flac", true, {"flac", 44100, 6, AV_CH_LAYOUT_5POINT1_BACK}, false, 0.5});
    media_test::Decoded ref;
    ASSERT_TRUE(media_test::DecodeReference(path, &ref));
    ASSERT_EQ(ref.channels, 6);
    ASSERT_EQ(Decode(path), S_OK);
    ASSERT_EQ(events.size(), 1u);
    const auto leaves = Written();
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].rfind("surround", 0), 0u) << leaves[0];
    int channels = 0;
    const auto samples = Read(leaves[0], &channels);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(static_cast<std::int64_t>(samples.size()) / 2, ref.Frames());
    EXPECT_EQ(events[0]->GetLength(), ref.Frames());

    // FFmpeg's mix-down of its own decode.
    media_test::Decoded stereo;
    stereo.channels = 2;
    stereo.rate = ref.rate;
    stereo.samples.resize(static_cast<std::size_t>(ref.Frames()) * 2);
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_from_mask(&in, AV_CH_LAYOUT_5POINT1_BACK);
    av_channel_layout_default(&out, 2);
    SwrContext* swr = nullptr;
    ASSERT_GE(swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, ref.rate, &in, AV_SAMPLE_FMT_FLT, ref.rate, 0,
                                  nullptr),
              0);
    ASSERT_GE(swr_init(swr), 0);
    const std::uint8_t* from[1] = {reinterpret_cast<const std::uint8_t*>(ref.samples.data())};
    std::uint8_t* to[1] = {reinterpret_cast<std::uint8_t*>(stereo.samples.data())};
    const int got = swr_convert(swr, to, static_cast<int>(ref.Frames()), from, static_cast<int>(ref.Frames()));
    swr_free(&swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    ASSERT_EQ(got, ref.Frames());
    EXPECT_EQ(Mismatches(samples, stereo, -1), 0);
    // Not a copy of the front pair: the centre and the back reach it too.
    media_test::Decoded front;
    front.channels = 2;
    for (std::int64_t f = 0; f < ref.Frames(); ++f) {
        front.samples.push_back(ref.samples[f * 6]);
        front.samples.push_back(ref.samples[f * 6 + 1]);
    }
    EXPECT_GT(Mismatches(samples, front, -1), 0);
}

TEST_F(DecodeToWaveTest, SplitWithoutAMaskAlternatesFrontLeftAndRight) {
    const std::string path = Make("six.wav", {"wav", true, {"pcm_s16le", 44100, 6, 0}, false, 0.3});
    ASSERT_EQ(Decode(path, 0xFFFFFFFFu, true), S_OK);
    ASSERT_EQ(events.size(), 6u);
    const std::string left = "six, " + platform::text::toUtf8(SpeakerOf(0x1));
    const std::string right = "six, " + platform::text::toUtf8(SpeakerOf(0x2));
    int lefts = 0, rights = 0;
    for (const auto& l : Written()) {
        lefts += l.rfind(left, 0) == 0;
        rights += l.rfind(right, 0) == 0;
    }
    EXPECT_EQ(lefts, 3);
    EXPECT_EQ(rights, 3);
}

TEST_F(DecodeToWaveTest, CancelLeavesNoFileUnlessShiftIsHeld) {
    const std::string path = Make("long.mp3", {"mp3", true, {"libmp3lame"}, false, 120.0});
    sink.cancelMidway = true;
    EXPECT_EQ(Decode(path), E_ABORT);
    EXPECT_TRUE(Written().empty());

    // Shift at the cancel keeps what was decoded so far, as a whole file.
    sink.reports = 0;
    sink.cancelledAt = -1;
    gDecodeShift = true;
    for (CAudEvent* e : events)
        CAudEvent::Delete(e);
    events.clear();
    EXPECT_EQ(Decode(path), S_OK);
    ASSERT_EQ(events.size(), 1u);
    const auto leaves = Written();
    ASSERT_EQ(leaves.size(), 1u);
    int channels = 0;
    const auto samples = Read(leaves[0], &channels);
    EXPECT_GT(samples.size(), 0u);
    // The graph decodes without a clock while the progress is polled: on a busy machine the
    // whole file can be decoded before the first report past 0 %, and then the whole file is
    // what was decoded so far.
    ASSERT_GT(sink.cancelledAt, 0);
    if (sink.cancelledAt < 100)
        EXPECT_LT(samples.size(), 2u * 120 * 44100) << "cancelled at " << sink.cancelledAt << " %";
    else
        EXPECT_EQ(samples.size(), 2u * 120 * 44100);
    EXPECT_EQ(events[0]->GetLength(), static_cast<std::int64_t>(samples.size()) / 2);
}

TEST_F(DecodeToWaveTest, PreviewKeepsOneFilePerStreamUpToTheStopTime) {
    const std::string path = Make("loop.mp3", {"mp3", true, {"libmp3lame"}, false, 33.0});
    const std::int64_t stop = 300000000;  // 30 s
    ASSERT_EQ(Decode(path, 1, true, &stop), S_OK);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(Written().size(), 1u);  // the right channel's file went at once
    EXPECT_EQ(events[0]->GetLength(), 30 * 44100);
}

TEST_F(DecodeToWaveTest, TheSourceOfEachKindWritesItsTraceLinesToTheMediaTraceLog) {
    vexil_test::FakeLogServer log;
    SetMediaTraceLog(&log);
    const std::string wma = Make("trace.wma", {"asf", true, {"wmav2"}, false, 1.0});
    const std::string mov = Make("trace.mov", {"mov", true, {"aac"}, false, 1.0});
    const std::string mp3 = Make("trace.mp3", {"mp3", true, {"libmp3lame"}, false, 1.0});
    EXPECT_EQ(Decode(wma), S_OK);
    EXPECT_EQ(Decode(mov), S_OK);
    EXPECT_EQ(Decode(mp3), S_OK) << "the graph's own source writes no line";

    // A damaged Windows Media file fails the decode with the status its lines name.
    const std::string damaged = platform::text::toUtf8(Path("media/damaged.wma"));
    {
        std::ofstream out(damaged, std::ios::binary);
        out << "not a media file at all";
    }
    const HRESULT failed = Decode(damaged);
    SetMediaTraceLog(nullptr);
    ASSERT_TRUE(FAILED(failed));
    const std::u16string hex = platform::text::formatW(u"%x", static_cast<std::uint32_t>(failed));
    std::vector<std::u16string> text;
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.level, 4);
        text.push_back(line.text);
    }
    EXPECT_EQ(text, (std::vector<std::u16string>{
                        u"WM File Loaded Successfully!  hr=0x0 \n",
                        u"Returning From AddWindowsMediaSourceFilter with code hr=0x0 \n",
                        u"QuickTime File Loaded Successfully! hr=0x0 \n",
                        u"Failed to Load WM file!  hr=0x" + hex + u" \n",
                        u"Returning From AddWindowsMediaSourceFilter with code hr=0x" + hex + u" \n",
                    }));
    EXPECT_EQ(log.refs, 1u);
}

TEST_F(DecodeToWaveTest, FilesWithoutDecodableAudioFailWithoutFiles) {
    const std::string silent = Make("silent.avi", {"avi", false, {}, true, 1.0});
    EXPECT_EQ(Decode(silent), kNoReadableMedia);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Written().empty());

    const std::string garbage = platform::text::toUtf8(Path("media/garbage.mp3"));
    {
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            out.put(static_cast<char>((i * 7919) & 0xFF));
    }
    EXPECT_TRUE(FAILED(Decode(garbage)));
    EXPECT_TRUE(Written().empty());

    // A stream of which no packet decodes is a failure, not an empty file.
    const std::string damaged = Make("damaged.flac", {"flac", true, {"flac"}, false, 1.0});
    {
        std::fstream io(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<std::streamoff>(std::filesystem::file_size(damaged));
        for (std::streamoff at = 8400; at < size; at += 37) {
            io.seekg(at);
            const int byte = io.get();
            io.seekp(at);
            io.put(static_cast<char>(byte ^ 0xA5));
        }
    }
    EXPECT_TRUE(FAILED(Decode(damaged)));
    EXPECT_TRUE(Written().empty());
    for (CAudEvent* e : events)
        CAudEvent::Delete(e);
    events.clear();

    // A cut file decodes as far as it goes.
    const std::string whole = Make("cut.mp3", {"mp3", true, {"libmp3lame"}, false, 2.0});
    std::filesystem::resize_file(whole, std::filesystem::file_size(whole) / 2);
    EXPECT_EQ(Decode(whole), S_OK);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_GT(events[0]->GetLength(), 20000);
    EXPECT_LT(events[0]->GetLength(), 2 * 44100);
}

}  // namespace
