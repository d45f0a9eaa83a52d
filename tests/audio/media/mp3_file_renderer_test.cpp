// The MP3 mixdown renderer: files decoded back by an independent decoder
// (length within the encoder's delay, the signal's level, the ID3 texts),
// the settings and genre list, and the refusals: channel counts the encoder
// cannot take, an output that cannot be created, and blocks too large for a
// buffer sized below the encoder's worst case.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "audio/media/render/mp3_file_renderer.h"
#include "tests/audio/media/render_test_support.h"

namespace {

using render_test::PlainFormat;

// What the decoder made of a file: frames per channel, channels, the RMS of
// the first channel and the container's tag texts.
struct Mp3Decoded {
    // The zeros matter: a decode that fails part way returns them, so a caller's checks on length
    // or channels fail as well.
    std::int64_t frames = 0;
    int channels = 0;
    double rms = 0.0;
    // Keyed by the names libavformat reports, such as "title", not by the field names of
    // MP3_SETTINGS.
    std::map<std::string, std::string> tags;
};

// Opens the file with libavformat, takes its best audio stream and decodes it packet by packet,
// adding up frames and squared samples. Failures are recorded with ADD_FAILURE, since a function
// that returns a value cannot use the ASSERT macros.
Mp3Decoded DecodeMp3(const std::u16string& path) {
    av_log_set_level(AV_LOG_ERROR);
    Mp3Decoded out;
    AVFormatContext* format = nullptr;
    const std::string file = platform::text::toUtf8(path);
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "not a media file";
        return out;
    }
    avformat_find_stream_info(format, nullptr);
    const AVDictionaryEntry* tag = nullptr;
    // Handing the previous entry back moves the search on to the next; null ends the walk.
    while ((tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        out.tags[tag->key] = tag->value;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A negative stream index leaves codec null, which leaves context null, so the check below
    // stops before the stream is indexed with it.
    const AVCodec* codec =
        stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context == nullptr || avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        ADD_FAILURE() << "no decoder";
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0.0;
    // One packet may yield no frame or several, so frames are taken until the decoder has none
    // ready. The lambda is used once per packet and again for the tail.
    auto drain = [&]() {
        while (avcodec_receive_frame(context, frame) == 0) {
            out.channels = frame->ch_layout.nb_channels;
            // The cast relies on planar float output, where the first plane holds the first
            // channel alone.
            const auto* left = reinterpret_cast<const float*>(frame->extended_data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                sum += static_cast<double>(left[i]) * left[i];
            out.frames += frame->nb_samples;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0)
            drain();
        // Each packet read carries a reference, which is dropped whether or not the packet was
        // decoded.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended. The drain after it collects frames
    // still held back, which would otherwise be missing from the count.
    avcodec_send_packet(context, nullptr);
    drain();
    out.rms = out.frames > 0 ? std::sqrt(sum / static_cast<double>(out.frames)) : 0.0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

// Tests that change settings do so through Props before Start, then feed audio, call Stop and only
// then decode the file.
class Mp3RendererTest : public render_test::RenderFixture {
protected:
    // The raw pointer from the factory passes straight to the unique_ptr, so the renderer is
    // deleted when the test's variable goes out of scope.
    std::unique_ptr<CMP3FileRenderer> Make() {
        CMP3FileRenderer* made = nullptr;
        EXPECT_EQ(CreateMP3FileRenderer(&made), S_OK);
        return std::unique_ptr<CMP3FileRenderer>(made);
    }
    // Returns a borrowed pointer: the references from GetProperties and QueryInterface are both
    // released here, so callers must neither release it nor use it after the renderer is gone.
    ILameMP3RendererProps* Props(CMP3FileRenderer* r) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(r->GetProperties(&unknown), S_OK);
        ILameMP3RendererProps* props = nullptr;
        EXPECT_EQ(unknown->QueryInterface(platform::com::uuidof<ILameMP3RendererProps>(),
                                          reinterpret_cast<void**>(&props)),
                  S_OK);
        unknown->Release();
        props->Release();  // the renderer keeps it alive
        return props;
    }
};

// Stereo and mono mixes decode to their input's length, give or take the
// encoder's delay and padding, at the level they went in.
TEST_F(Mp3RendererTest, StereoAndMonoDecodeToTheInputLength) {
    constexpr std::int32_t kFrames = 44100;
    for (const std::uint16_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        auto r = Make();
        const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, channels, 44100, 16);
        const std::u16string path = Out("sine" + std::to_string(channels) + ".mp3");
        // A fatal failure inside a helper only leaves that helper; the wrapper makes it end the
        // test too.
        ASSERT_NO_FATAL_FAILURE(Start(r.get(), channels, &format, path));
        ASSERT_NO_FATAL_FAILURE(PutSine(r.get(), channels, kFrames));
        ASSERT_EQ(r->Stop(), S_OK);
        const Mp3Decoded decoded = DecodeMp3(path);
        EXPECT_EQ(decoded.channels, channels == 1 ? 1 : 2);
        EXPECT_GE(decoded.frames, kFrames);
        // An MP3 frame here holds 1152 samples. 44100 samples need 39 frames (44928), and the
        // limit of 47556 leaves room for two more whole frames (47232) but not three.
        EXPECT_LE(decoded.frames, kFrames + 3 * 1152) << "no more than the encoder's delay and padding";
        // A sine of peak 0.5 has an RMS of about 0.354. Silence added by the encoder lowers it
        // slightly: spread over the longest length allowed above, it would be about 0.341, still
        // within the tolerance.
        EXPECT_NEAR(decoded.rms, 0.5 / std::sqrt(2.0), 0.05) << "the sine at about its level";
        EXPECT_TRUE(decoded.tags.empty()) << "no tag unless asked";
    }
}

// The tag texts go into the file; a 300-character title is cut to 199 bytes.
TEST_F(Mp3RendererTest, TagTextsReadBackAndLongOnesAreCut) {
    auto r = Make();
    MP3_SETTINGS settings;
    // The current settings are read first, so the fields not assigned below go back unchanged.
    ASSERT_EQ(Props(r.get())->GetSettings(&settings), S_OK);
    settings.writeTag = 1;
    settings.title = std::u16string(300, u'T');
    settings.artist = u"Ensemble";
    settings.album = u"Sessions";
    settings.year = u"2024";
    settings.comment = u"first take";
    settings.track = u"7";
    settings.genre = u"Jazz";
    ASSERT_EQ(Props(r.get())->SetSettings(&settings), S_OK);
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    const std::u16string path = Out("tagged.mp3");
    ASSERT_NO_FATAL_FAILURE(Start(r.get(), 2, &format, path));
    ASSERT_NO_FATAL_FAILURE(PutSine(r.get(), 2, 4096));
    ASSERT_EQ(r->Stop(), S_OK);
    const Mp3Decoded decoded = DecodeMp3(path);
    // Counting before at() turns a missing tag into an ordinary mismatch instead of an exception.
    EXPECT_EQ(decoded.tags.count("title") ? decoded.tags.at("title") : "", std::string(199, 'T'));
    EXPECT_EQ(decoded.tags.count("artist") ? decoded.tags.at("artist") : "", "Ensemble");
    EXPECT_EQ(decoded.tags.count("album") ? decoded.tags.at("album") : "", "Sessions");
    EXPECT_EQ(decoded.tags.count("genre") ? decoded.tags.at("genre") : "", "Jazz");
    EXPECT_EQ(decoded.tags.count("track") ? decoded.tags.at("track") : "", "7");
    EXPECT_GT(decoded.frames, 0);
}

// A new renderer's settings, the round trip through the settings object, the
// file rate and the genre list.
TEST_F(Mp3RendererTest, SettingsStartFromTheDefaultsAndGenresComeFromTheEncoder) {
    auto r = Make();
    ILameMP3RendererProps* props = Props(r.get());
    MP3_SETTINGS s;
    // Cleared first so that the 128 and 1 expected below can only have come from GetSettings.
    s.bitRate = 0;
    s.quality = 0;
    ASSERT_EQ(props->GetSettings(&s), S_OK);
    // Same order as the got array, so "field 4" in a failure message means quality.
    const std::int32_t defaults[8] = {128, 0, 0, 0, 1, 0, 0, 0};
    const std::int32_t got[8] = {s.bitRate, s.autoMidSide, s.lowPass, s.highPass,
                                 s.quality, s.vbrMode, s.channelMode, s.writeTag};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], defaults[i]) << "field " << i;
    EXPECT_EQ(props->GetSettings(nullptr), E_POINTER);
    EXPECT_EQ(props->SetSettings(nullptr), E_POINTER);
    s.bitRate = 192;
    s.album = u"B";
    ASSERT_EQ(props->SetSettings(&s), S_OK);
    // A fresh object, so the values checked come from the renderer and not from s.
    MP3_SETTINGS back;
    ASSERT_EQ(props->GetSettings(&back), S_OK);
    EXPECT_EQ(back.bitRate, 192);
    EXPECT_EQ(back.album, u"B");

    // A rate other than the 44100 used elsewhere shows that the file rate follows the format, even
    // before a file is opened.
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    std::uint32_t rate = 0;
    ASSERT_EQ(props->GetFileSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 48000u);

    std::uint32_t count = 0;
    ASSERT_EQ(props->GetGenreCount(&count), S_OK);
    ASSERT_GT(count, 100u);
    std::u16string name;
    std::int32_t number = -1;
    std::map<std::u16string, std::int32_t> numbers;
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(props->GetGenre(i, &name, &number), S_OK);
        numbers[name] = number;
    }
    // A repeated name would overwrite its entry and leave the map smaller than count. The size is
    // compared before the lookups below because operator[] can add entries.
    EXPECT_EQ(numbers.size(), count) << "each name once";
    EXPECT_EQ(numbers[u"Blues"], 0);
    EXPECT_EQ(numbers[u"Jazz"], 8);
    // Valid indexes run from 0 to count - 1, so count is the first one refused.
    EXPECT_EQ(props->GetGenre(count, &name, &number), E_INVALIDARG);
    EXPECT_EQ(props->GetGenre(0, &name, nullptr), E_POINTER);
}

// What the encoder cannot take, and an output that cannot be made, fail the
// open and leave no file.
TEST_F(Mp3RendererTest, OpenRefusesThreeChannelsAndUnopenableOutputs) {
    // The setup is done step by step because the refusal comes late: SetFormat accepts three
    // channels and only Pause, which opens the output, fails.
    auto three = Make();
    ASSERT_NO_FATAL_FAILURE(Prepare(three.get(), 3));
    const WAVEFORMATEX wide = PlainFormat(WAVE_FORMAT_PCM, 3, 44100, 16);
    ASSERT_EQ(three->SetFormat(&wide, 0, 0), S_OK);
    ASSERT_EQ(three->SetFileName(0, Out("three.mp3").c_str()), S_OK);
    EXPECT_EQ(three->Pause(), E_UNEXPECTED);
    EXPECT_TRUE(three->HasFailed());

    auto lost = Make();
    ASSERT_NO_FATAL_FAILURE(Prepare(lost.get(), 2));
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(lost->SetFormat(&format, 0, 0), S_OK);
    // The folder "missing" is not created, so the file inside it cannot be either.
    ASSERT_EQ(lost->SetFileName(0, Out("missing/folder.mp3").c_str()), S_OK);
    EXPECT_EQ(lost->Pause(), static_cast<HRESULT>(0x80030103));
    EXPECT_TRUE(lost->HasFailed());
    // Checked before the split case below, which does write files to this folder.
    EXPECT_TRUE(render_test::Leaves(Out("")).empty()) << "no file of either";

    // Split output is how more channels are encoded: one mono file each.
    auto split = Make();
    // The same three-channel format as the refused case, now with 1 as the second argument and a
    // file name for each channel index.
    ASSERT_NO_FATAL_FAILURE(Prepare(split.get(), 3));
    ASSERT_EQ(split->SetFormat(&wide, 1, 0), S_OK);
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(split->SetFileName(c, Out("ch" + std::to_string(c) + ".mp3").c_str()), S_OK);
    ASSERT_EQ(split->Pause(), S_OK);
    ASSERT_NO_FATAL_FAILURE(PutSine(split.get(), 3, 4096));
    ASSERT_EQ(split->Stop(), S_OK);
    // A file that could not be decoded reports 0 channels, so this also catches a missing one.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(DecodeMp3(Out("ch" + std::to_string(c) + ".mp3")).channels, 1) << c;
}

// A block far larger than the engine's gives the encoder room for its worst
// case (white noise at the highest bit rate).
TEST_F(Mp3RendererTest, LargeBlocksOfNoiseEncode) {
    auto r = Make();
    MP3_SETTINGS s;
    ASSERT_EQ(Props(r.get())->GetSettings(&s), S_OK);
    s.bitRate = 320;
    ASSERT_EQ(Props(r.get())->SetSettings(&s), S_OK);
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    const std::u16string path = Out("noise.mp3");
    ASSERT_NO_FATAL_FAILURE(Start(r.get(), 2, &format, path));
    // About 4.5 seconds in a single call, roughly 181,000 bytes of MP3 at 320 kbit/s.
    constexpr std::int32_t kFrames = 200000;
    std::vector<std::int16_t> noise(2 * kFrames);
    // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (std::int16_t& v : noise)
        v = static_cast<std::int16_t>(value(random));
    // WriteFrames takes the count by pointer, so it needs a variable; the check after the call
    // shows that the count still stands at the full block.
    std::int32_t frames = kFrames;
    EXPECT_EQ(r->WriteFrames(0, noise.data(), &frames), S_OK);
    EXPECT_EQ(frames, kFrames);
    ASSERT_EQ(r->Stop(), S_OK);
    EXPECT_GE(DecodeMp3(path).frames, kFrames);
}

}  // namespace
