// The speaker tone and the media-control wave preview, heard through a
// sound output that records what it is asked to play and lets the test end
// each sound; and the wave decoding behind the preview.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/system/mci.h"
#include "platform/system/sound_output.h"
#include "platform/system/speaker.h"
#include "platform/system/text.h"
#include "tests/platform/system/write_file.h"

namespace {

namespace fs = std::filesystem;

class RecordingOutput final : public platform::ISoundOutput {
public:
    struct Played {
        std::shared_ptr<const platform::SoundBuffer> sound;
        bool loop = false;
        std::function<void()> ended;
        bool stopped = false;
        bool over = false;
    };
    std::uint64_t Play(std::shared_ptr<const platform::SoundBuffer> sound, bool loop,
                       std::function<void()> ended) override {
        played.push_back({std::move(sound), loop, std::move(ended)});
        const std::uint64_t id = played.size();
        // What happens while the output starts the sound, before Play answers.
        if (whileStarting)
            whileStarting(id);
        return refuse ? 0 : id;
    }
    void Stop(std::uint64_t id) override {
        Played& p = played.at(id - 1);
        p.stopped = true;
        End(p);
    }
    // The sound played to its end.
    void Finish(std::uint64_t id) { End(played.at(id - 1)); }

    std::vector<Played> played;
    std::function<void(std::uint64_t id)> whileStarting;
    bool refuse = false;

private:
    static void End(Played& p) {
        if (p.over)
            return;
        p.over = true;
        if (p.ended)
            p.ended();
    }
};

// Ends the test program when the test has not finished in time: a command
// that waits on itself never returns, so no assertion after it could report it.
class HangWatchdog {
public:
    explicit HangWatchdog(const char* what)
        : thread_([this, what] {
              std::unique_lock hold(lock_);
              if (!wake_.wait_for(hold, std::chrono::seconds(60), [this] { return done_; })) {
                  std::fprintf(stderr, "hung: %s\n", what);
                  std::abort();
              }
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Sign changes from below to at-or-above zero.
int Rises(const std::vector<float>& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        n += s[i - 1] < 0.0f && s[i] >= 0.0f;
    return n;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetSoundOutput(&output_);
        platform::ClearToneLog();
        platform::SetMciNotifySink([this](void* window, std::uint32_t flag, std::uint32_t device) {
            notices_.emplace_back(window, flag, device);
        });
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        std::string tmpl = (root / "sound-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        mciSendStringW(u"close wave", nullptr, 0, nullptr);
        platform::SetMciNotifySink(nullptr);
        platform::SetSoundOutput(nullptr);
        fs::remove_all(dir_);
    }
    static MCIERROR Send(const std::u16string& command, void* window = nullptr) {
        return mciSendStringW(command.c_str(), nullptr, 0, window);
    }

    RecordingOutput output_;
    std::vector<std::tuple<void*, std::uint32_t, std::uint32_t>> notices_;
    fs::path dir_;
};

// A RIFF WAVE with the given format fields and data bytes.
std::string WaveBytes(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits, const std::string& data) {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::string fmt = le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) +
                      le(align, 2) + le(bits, 2);
    std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + fmt + "data" +
                       le(static_cast<std::uint32_t>(data.size()), 4) + data;
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(SoundTest, ATimedToneSoundsItsFrequencyForItsDuration) {
    EXPECT_NE(Beep(440, 250), 0);
    ASSERT_EQ(output_.played.size(), 1u);
    const auto& tone = *output_.played[0].sound;
    EXPECT_FALSE(output_.played[0].loop);
    EXPECT_EQ(tone.rate, platform::kToneRate);
    EXPECT_EQ(tone.channels, 1);
    EXPECT_EQ(tone.frames(), platform::kToneRate / 4);
    EXPECT_NEAR(Rises(tone.samples), 110, 1);
    EXPECT_EQ(platform::ToneLog(), (std::vector<platform::ToneCall>{{440, 250}}));
}

TEST_F(SoundTest, AnEndlessToneLoopsWholePeriodsUntilTheNextCallEndsIt) {
    ASSERT_NE(Beep(440, 100), 0);
    ASSERT_NE(Beep(1000, kToneUntilStopped), 0);
    ASSERT_EQ(output_.played.size(), 2u);
    EXPECT_TRUE(output_.played[0].stopped);
    const auto& loop = output_.played[1];
    EXPECT_TRUE(loop.loop);
    // The loop joins where a sine of that frequency would go on.
    const auto& s = loop.sound->samples;
    const double step = 2.0 * 3.14159265358979 * 1000 / platform::kToneRate;
    EXPECT_NEAR(s.back(), 0.25 * std::sin(-step), 0.01);
    EXPECT_NEAR(Rises(s), 1000, 1);
    EXPECT_FALSE(loop.stopped);
    EXPECT_NE(Beep(37, 0), 0);
    EXPECT_TRUE(output_.played[1].stopped);
    EXPECT_EQ(output_.played.size(), 2u);
}

TEST_F(SoundTest, AToneThatEndedIsNeverStoppedAgain) {
    ASSERT_NE(Beep(440, 100), 0);
    output_.Finish(1);
    ASSERT_NE(Beep(880, kToneUntilStopped), 0);
    EXPECT_FALSE(output_.played[0].stopped) << "stopped after its end";
    // The end notice of an earlier tone arriving late leaves the one that sounds.
    output_.played[0].ended();
    ASSERT_NE(Beep(37, 0), 0);
    EXPECT_TRUE(output_.played[1].stopped);
}

TEST_F(SoundTest, AToneOfAnUninstalledOutputIsLeftToThatOutput) {
    // Whoever uninstalls an output may destroy it: its tone is never reached through it again,
    // not even when the same output is installed once more.
    RecordingOutput first;
    platform::SetSoundOutput(&first);
    ASSERT_NE(Beep(1000, kToneUntilStopped), 0);
    platform::SetSoundOutput(&output_);
    ASSERT_NE(Beep(440, 100), 0);
    platform::SetSoundOutput(&first);
    ASSERT_NE(Beep(37, 0), 0);
    ASSERT_EQ(first.played.size(), 1u);
    EXPECT_FALSE(first.played[0].stopped);
    // The tone of the output that was installed when it started is ended as ever.
    platform::SetSoundOutput(&output_);
    ASSERT_NE(Beep(440, kToneUntilStopped), 0);
    ASSERT_NE(Beep(37, 0), 0);
    EXPECT_FALSE(output_.played[0].stopped);
    EXPECT_TRUE(output_.played[1].stopped);
}

TEST_F(SoundTest, WithoutAnOutputOrOutsideTheRangeNoToneSounds) {
    EXPECT_EQ(Beep(20, 100), 0);
    EXPECT_EQ(Beep(40000, 100), 0);
    EXPECT_TRUE(output_.played.empty());
    platform::SetSoundOutput(nullptr);
    EXPECT_EQ(Beep(440, 100), 0);
    EXPECT_EQ(platform::ToneLog().size(), 3u);
}

TEST_F(SoundTest, APreviewPlaysTheFileAndNotifiesItsWindowAtTheEnd) {
    // Stereo 16-bit: left rises, right falls.
    std::string data;
    for (int i = 0; i < 100; ++i) {
        const std::int16_t l = static_cast<std::int16_t>(i * 300), r = static_cast<std::int16_t>(-i * 200);
        data += std::string(reinterpret_cast<const char*>(&l), 2);
        data += std::string(reinterpret_cast<const char*>(&r), 2);
    }
    const fs::path file = dir_ / "take one.wav";
    system_test::writeAll(file, WaveBytes(1, 2, 22050, 16, data));
    int window = 0;
    const std::u16string path = platform::text::fromUtf8(file.string());
    ASSERT_EQ(Send(u"open waveaudio!\"" + path + u"\" alias wave", &window), 0u);
    ASSERT_EQ(Send(u"play wave notify", &window), 0u);
    ASSERT_EQ(output_.played.size(), 1u);
    const auto& sound = *output_.played[0].sound;
    EXPECT_EQ(sound.rate, 22050u);
    EXPECT_EQ(sound.channels, 2);
    ASSERT_EQ(sound.frames(), 100u);
    for (int i = 0; i < 100; i += 7) {
        EXPECT_FLOAT_EQ(sound.samples[2 * i], i * 300 / 32768.0f) << i;
        EXPECT_FLOAT_EQ(sound.samples[2 * i + 1], -i * 200 / 32768.0f) << i;
    }
    EXPECT_TRUE(notices_.empty());
    output_.Finish(1);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(std::get<0>(notices_[0]), &window);
    EXPECT_EQ(std::get<1>(notices_[0]), MCI_NOTIFY_SUCCESSFUL);

    // Stopped early: the play is aborted and the stop itself completes.
    notices_.clear();
    ASSERT_EQ(Send(u"play wave notify", &window), 0u);
    ASSERT_EQ(Send(u"stop wave notify", &window), 0u);
    EXPECT_TRUE(output_.played[1].stopped);
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_EQ(std::get<1>(notices_[0]), MCI_NOTIFY_ABORTED);
    EXPECT_EQ(std::get<1>(notices_[1]), MCI_NOTIFY_SUCCESSFUL);

    // Closing while it plays stops it; the alias is then unknown.
    ASSERT_EQ(Send(u"play wave"), 0u);
    ASSERT_EQ(Send(u"close wave"), 0u);
    EXPECT_TRUE(output_.played[2].stopped);
    EXPECT_EQ(Send(u"play wave"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(SoundTest, ALateEndOfAnEarlierPlayLeavesThePlayOfTheSameAliasThatFollowed) {
    const fs::path file = dir_ / "again.wav";
    system_test::writeAll(file, WaveBytes(1, 1, 8000, 16, std::string(40, '\0')));
    int first = 0, second = 0;
    const std::u16string path = platform::text::fromUtf8(file.string());
    ASSERT_EQ(Send(u"open waveaudio!" + path + u" alias wave"), 0u);
    ASSERT_EQ(Send(u"play wave notify", &first), 0u);
    ASSERT_EQ(Send(u"play wave notify", &second), 0u);
    ASSERT_EQ(output_.played.size(), 2u);
    // The first sound's end notice was on its way when the alias was played again.
    output_.played[0].ended();
    using Notice = std::tuple<void*, std::uint32_t, std::uint32_t>;
    ASSERT_EQ(notices_.size(), 1u);
    const std::uint32_t device = std::get<2>(notices_[0]);
    EXPECT_EQ(notices_, (std::vector<Notice>{{&first, MCI_NOTIFY_SUPERSEDED, device}}));
    output_.Finish(2);
    EXPECT_EQ(notices_, (std::vector<Notice>{{&first, MCI_NOTIFY_SUPERSEDED, device},
                                             {&second, MCI_NOTIFY_SUCCESSFUL, device}}));

    // A sound of an output uninstalled since is not stopped through it.
    RecordingOutput earlier;
    platform::SetSoundOutput(&earlier);
    ASSERT_EQ(Send(u"play wave"), 0u);
    platform::SetSoundOutput(&output_);
    ASSERT_EQ(Send(u"stop wave"), 0u);
    ASSERT_EQ(earlier.played.size(), 1u);
    EXPECT_FALSE(earlier.played[0].stopped);
}

TEST_F(SoundTest, APlayWhoseEndOrStopComesWhileTheOutputStartsItEndsOnce) {
    const fs::path file = dir_ / "short.wav";
    system_test::writeAll(file, WaveBytes(1, 1, 8000, 16, std::string(4, '\0')));
    const std::u16string path = platform::text::fromUtf8(file.string());
    ASSERT_EQ(Send(u"open waveaudio!" + path + u" alias wave"), 0u);
    HangWatchdog watchdog("a play whose output reports its end from inside Play");
    using Notice = std::tuple<void*, std::uint32_t, std::uint32_t>;
    int window = 0;

    // The output reports the end at once: the play ends with its notice, and a
    // later stop has no play left to abort.
    output_.whileStarting = [this](std::uint64_t id) { output_.Finish(id); };
    ASSERT_EQ(Send(u"play wave notify", &window), 0u);
    ASSERT_EQ(notices_.size(), 1u);
    const std::uint32_t device = std::get<2>(notices_[0]);
    EXPECT_EQ(notices_, (std::vector<Notice>{{&window, MCI_NOTIFY_SUCCESSFUL, device}}));
    ASSERT_EQ(Send(u"stop wave"), 0u);
    EXPECT_FALSE(output_.played[0].stopped);
    EXPECT_EQ(notices_.size(), 1u);

    // Refused, with its end reported all the same: the play fails without a notice.
    notices_.clear();
    output_.refuse = true;
    EXPECT_EQ(Send(u"play wave notify", &window), MCIERR_HARDWARE);
    EXPECT_TRUE(notices_.empty());
    output_.refuse = false;

    // Stopped by another command while the output starts it: the stop aborts
    // the play and its sound is ended once its id is known.
    int stopper = 0;
    output_.whileStarting = [&stopper](std::uint64_t) {
        EXPECT_EQ(Send(u"stop wave notify", &stopper), 0u);
    };
    ASSERT_EQ(Send(u"play wave notify", &window), 0u);
    ASSERT_EQ(output_.played.size(), 3u);
    EXPECT_TRUE(output_.played[2].stopped);
    EXPECT_EQ(notices_, (std::vector<Notice>{{&window, MCI_NOTIFY_ABORTED, device},
                                             {&stopper, MCI_NOTIFY_SUCCESSFUL, device}}));

    // The alias plays as ever afterwards.
    notices_.clear();
    output_.whileStarting = nullptr;
    ASSERT_EQ(Send(u"play wave notify", &window), 0u);
    EXPECT_TRUE(notices_.empty());
    output_.Finish(4);
    EXPECT_EQ(notices_, (std::vector<Notice>{{&window, MCI_NOTIFY_SUCCESSFUL, device}}));
}

TEST_F(SoundTest, CommandsOutsideTheWavePreviewAreRefused) {
    const fs::path file = dir_ / "a.wav";
    system_test::writeAll(file, WaveBytes(1, 1, 44100, 16, std::string(20, '\0')));
    const std::u16string path = platform::text::fromUtf8(file.string());
    ASSERT_EQ(Send(u"open waveaudio!" + path + u" alias wave"), 0u);
    struct Case {
        std::u16string command;
        MCIERROR expected;
    };
    const std::vector<Case> cases = {
        {u"open waveaudio!" + path + u" alias WAVE", MCIERR_DUPLICATE_ALIAS},
        {u"open waveaudio!" + path + u"-missing alias other", MCIERR_FILE_NOT_FOUND},
        {u"open cdaudio alias cd", MCIERR_INVALID_DEVICE_NAME},
        {u"open waveaudio!" + path + u" shareable", MCIERR_UNRECOGNIZED_KEYWORD},
        {u"play wave from 0 to 10", MCIERR_UNRECOGNIZED_KEYWORD},
        {u"play nothing", MCIERR_INVALID_DEVICE_NAME},
        {u"set wave time format ms", MCIERR_UNSUPPORTED_FUNCTION},
        {u"sysinfo all quantity", MCIERR_UNSUPPORTED_FUNCTION},
        {u"", MCIERR_UNRECOGNIZED_COMMAND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Send(c.command), c.expected) << platform::text::toUtf8(c.command);
    // A file that is not a wave opens nothing.
    system_test::writeAll(dir_ / "b.wav", "RIFF....AVI LIST");
    EXPECT_EQ(Send(u"open waveaudio!" + platform::text::fromUtf8((dir_ / "b.wav").string()) +
                   u" alias other"),
              MCIERR_INVALID_FILE);
    // No output: the play fails and nothing waits for its end.
    platform::SetSoundOutput(nullptr);
    EXPECT_EQ(Send(u"play wave"), MCIERR_HARDWARE);
    EXPECT_TRUE(output_.played.empty());
}

TEST_F(SoundTest, EveryWaveWidthDecodesToTheSameValues) {
    struct Case {
        std::uint16_t tag, bits;
        std::string data;  // -0.5 then +0.25
        std::uint16_t extensibleTag;
    };
    const float a = -0.5f, b = 0.25f;
    const std::string floats = std::string(reinterpret_cast<const char*>(&a), 4) +
                               std::string(reinterpret_cast<const char*>(&b), 4);
    for (const Case& c : {Case{1, 8, "\x40\xA0", 0}, Case{1, 16, std::string("\x00\xC0\x00\x20", 4), 0},
                          Case{1, 24, std::string("\x00\x00\xC0\x00\x00\x20", 6), 0},
                          Case{1, 32, std::string("\x00\x00\x00\xC0\x00\x00\x00\x20", 8), 0},
                          Case{3, 32, floats, 0}}) {
        platform::SoundBuffer sound;
        ASSERT_TRUE(platform::DecodeWave(Bytes(WaveBytes(c.tag, 1, 8000, c.bits, c.data)), &sound))
            << c.bits;
        ASSERT_EQ(sound.samples.size(), 2u) << c.bits;
        EXPECT_FLOAT_EQ(sound.samples[0], -0.5f) << c.bits;
        EXPECT_FLOAT_EQ(sound.samples[1], 0.25f) << c.bits;
    }
    platform::SoundBuffer sound;
    EXPECT_FALSE(platform::DecodeWave(Bytes(WaveBytes(2, 1, 8000, 4, "ab")), &sound));
    EXPECT_FALSE(platform::DecodeWave(Bytes(WaveBytes(1, 1, 8000, 12, "ab")), &sound));
    EXPECT_FALSE(platform::DecodeWave(Bytes(WaveBytes(1, 0, 8000, 16, "ab")), &sound));
}

TEST_F(SoundTest, ACutWaveNeverReadsPastItsEnd) {
    const std::string whole = WaveBytes(1, 2, 8000, 16, std::string(40, '\x11'));
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        platform::SoundBuffer sound;
        const bool ok = platform::DecodeWave(Bytes(whole.substr(0, cut)), &sound);
        // Only the data chunk may be short: whole frames of it are kept.
        const std::size_t header = whole.size() - 40;
        EXPECT_EQ(ok, cut >= header) << cut;
        if (ok) {
            EXPECT_EQ(sound.frames(), (cut - header) / 4) << cut;
        }
    }
    // An oversized chunk size ends the walk.
    std::string big = whole;
    big[16] = '\xFF';
    big[17] = '\xFF';
    platform::SoundBuffer sound;
    EXPECT_FALSE(platform::DecodeWave(Bytes(big), &sound));
}

}  // namespace
