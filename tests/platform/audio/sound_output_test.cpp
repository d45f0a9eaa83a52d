// The sound mixer behind the speaker tone and the wave preview (resampling, channels, how
// sounds end), and the JACK output it feeds: the tone and a wave file's preview read back from
// the output's ports through a capturing peer client.
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/audio/jack_sound_output.h"
#include "platform/audio/sound_mixer.h"
#include "platform/system/mci.h"
#include "platform/system/sound_output.h"
#include "platform/system/speaker.h"
#include "platform/system/text.h"
#include "tests/support/jack_capture.h"
#include "tests/support/jack_client_name.h"
#include "tests/support/sound_signals.h"

namespace {

namespace fs = std::filesystem;
using platform::audio::SoundMixer;
using namespace vexil_test;

constexpr std::uint32_t kMixDeviceRate = 48000;
constexpr std::uint32_t kMixBlock = 64;

// Renders `seconds` of the mix in device-sized blocks, interleaved as stereo frames.
std::vector<float> RenderSoundMix(SoundMixer& mixer, double seconds) {
    const std::size_t blocks = static_cast<std::size_t>(seconds * kMixDeviceRate / kMixBlock);
    std::vector<float> out;
    std::vector<float> l(kMixBlock), r(kMixBlock);
    for (std::size_t b = 0; b < blocks; ++b) {
        mixer.Render(l.data(), r.data(), kMixBlock, kMixDeviceRate);
        for (std::uint32_t f = 0; f < kMixBlock; ++f) {
            out.push_back(l[f]);
            out.push_back(r[f]);
        }
    }
    return out;
}

template <class Pred>
bool WaitForSound(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SoundMixerRates : public ::testing::TestWithParam<std::tuple<std::uint32_t, std::uint16_t>> {};

// A tenth of a second of 500 Hz at the sound's rate sounds a tenth of a second at 500 Hz at the
// device's rate; a mono sound feeds both sides, a stereo one keeps its sides apart.
TEST_P(SoundMixerRates, ASoundKeepsItsPitchLengthAndSidesAtTheDevicesRate) {
    const auto [rate, channels] = GetParam();
    SoundMixer mixer;
    ASSERT_NE(mixer.Add(SineSound(rate, channels, 500.0, 0.1), false, nullptr), 0u);
    const std::vector<float> mix = RenderSoundMix(mixer, 0.2);
    const std::vector<float> left = ChannelOf(mix, 0);
    const std::vector<float> right = ChannelOf(mix, 1);
    const Extent heard = AudibleExtent(left);
    EXPECT_LE(heard.begin, 1u);
    EXPECT_NEAR(double(heard.end), 0.1 * kMixDeviceRate, 2.0);
    EXPECT_NEAR(CountRises(left, heard.begin, heard.end), 50, 1);
    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i) {
        peak = std::max(peak, left[i]);
        ASSERT_FLOAT_EQ(right[i], channels == 1 ? left[i] : -left[i]) << "frame " << i;
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(, SoundMixerRates,
                         ::testing::Values(std::make_tuple(48000u, std::uint16_t{1}),
                                           std::make_tuple(44100u, std::uint16_t{2}),
                                           std::make_tuple(22050u, std::uint16_t{1}),
                                           std::make_tuple(96000u, std::uint16_t{2})));

TEST(SoundMixer, ASoundEndsOnceWhenPlayedOutOrStoppedAndALoopOnlyWhenStopped) {
    std::atomic<int> playedOut{0}, stopped{0}, looped{0};
    {
        SoundMixer mixer;
        const auto out = mixer.Add(SineSound(48000, 1, 500.0, 0.01), false, [&] { ++playedOut; });
        const auto stop = mixer.Add(SineSound(48000, 1, 500.0, 1.0), false, [&] { ++stopped; });
        const auto loop = mixer.Add(SineSound(48000, 1, 500.0, 0.01), true, [&] { ++looped; });
        ASSERT_TRUE(out && stop && loop);
        EXPECT_EQ(playedOut.load(), 0) << "nothing ends before it is rendered";

        // Stopping ends the sound before Stop returns, and only once.
        mixer.Stop(stop);
        EXPECT_EQ(stopped.load(), 1);
        mixer.Stop(stop);
        EXPECT_EQ(stopped.load(), 1);

        // The short sound plays out; the loop goes on without a gap for many of its lengths.
        const std::vector<float> left = ChannelOf(RenderSoundMix(mixer, 0.1), 0);
        ASSERT_TRUE(WaitForSound([&] { return playedOut.load() == 1; })) << "the end is reported";
        mixer.Stop(out);
        EXPECT_EQ(playedOut.load(), 1) << "stopping an ended sound ends nothing";
        EXPECT_EQ(looped.load(), 0);
        // Only the loop sounds after the short one (0.01 s) ended: 500 Hz over the rest.
        const std::size_t from = 480 + 10;
        EXPECT_NEAR(CountRises(left, from, left.size()), 500.0 * (left.size() - from) / kMixDeviceRate, 1.0);
        EXPECT_EQ(AudibleExtent(left).end, left.size());
        EXPECT_EQ(mixer.Playing(), 1u);
        mixer.Stop(loop);
        EXPECT_EQ(looped.load(), 1);
        const std::vector<float> after = RenderSoundMix(mixer, 0.01);
        EXPECT_EQ(AudibleExtent(after).size(), 0u) << "a stopped sound is silent";

        // A loop still playing when the mixer goes ends with it.
        ASSERT_NE(mixer.Add(SineSound(48000, 1, 500.0, 0.01), true, [&] { ++looped; }), 0u);
    }
    EXPECT_EQ(looped.load(), 2);
    EXPECT_EQ(playedOut.load(), 1);
}

TEST(SoundMixer, EmptySoundsAndOneTooManyAreRefused) {
    SoundMixer mixer;
    EXPECT_EQ(mixer.Add(nullptr, false, nullptr), 0u);
    EXPECT_EQ(mixer.Add(std::make_shared<platform::SoundBuffer>(), false, nullptr), 0u);
    auto bad = SineSound(48000, 1, 500.0, 0.01);
    bad->channels = 0;
    EXPECT_EQ(mixer.Add(bad, false, nullptr), 0u);
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < SoundMixer::kMaxSounds; ++i)
        ids.push_back(mixer.Add(SineSound(48000, 1, 500.0, 0.01), true, nullptr));
    for (auto id : ids)
        EXPECT_NE(id, 0u);
    EXPECT_EQ(mixer.Add(SineSound(48000, 1, 500.0, 0.01), true, nullptr), 0u);
    mixer.Stop(ids[3]);
    EXPECT_NE(mixer.Add(SineSound(48000, 1, 500.0, 0.01), true, nullptr), 0u)
        << "a stopped sound gives its place back";
}

// ---- through the JACK server ----

constexpr const char* kNoSoundServer =
    "no JACK server answers: start one with `jackd --no-realtime -n vexil-test -d dummy -r 48000 "
    "-p 64 &` and `export JACK_DEFAULT_SERVER=vexil-test`, or run tools/test.sh";

std::uint32_t SoundServerRate() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open(
        vexil_test::ProcessJackName("vexil_sound_probe").c_str(), JackNoStartServer, &status);
    if (probe == nullptr)
        return 0;
    const std::uint32_t rate = jack_get_sample_rate(probe);
    jack_client_close(probe);
    return rate;
}

class JackSound : public ::testing::Test {
protected:
    void SetUp() override {
        rate_ = SoundServerRate();
        if (rate_ == 0 || !output_.Open())
            GTEST_SKIP() << kNoSoundServer;
        ASSERT_TRUE(StartCapture());
        platform::SetSoundOutput(&output_);
        platform::SetMciNotifySink([this](void*, std::uint32_t flag, std::uint32_t) {
            std::lock_guard hold(lock_);
            notices_.push_back({flag, capture_->frames()});
        });
        const char* base = std::getenv("VEXIL_TEST_TMP");
        dir_ = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
               ("jack-sound-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        platform::SetMciNotifySink(nullptr);
        platform::SetSoundOutput(nullptr);
        output_.Close();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    // A fresh capture joined to the output's ports.
    bool StartCapture() {
        capture_ = std::make_unique<JackCapture>("vexil_sound_capture", rate_ * 10);
        const auto ports = output_.PortNames();
        return ports.size() == 2 && capture_->running() && capture_->connect(ports[0], ports[1]);
    }
    // Runs `attempt` (which plays and captures) until a run sees no xrun of the server, at most
    // five times; false when every run saw one. A missed cycle drops a block of what is heard,
    // which says nothing about the sound, so such a run is not judged.
    template <class Attempt>
    bool RunWithoutXrun(Attempt attempt) {
        for (int run = 0; run < 5; ++run) {
            if (run > 0 && !StartCapture())
                return false;
            {
                std::lock_guard hold(lock_);
                notices_.clear();
            }
            attempt();
            if (capture_->xruns() == 0)
                return true;
        }
        return false;
    }
    static constexpr const char* kLoaded =
        "every run saw an xrun of the JACK server (machine too loaded)";

    // Waits until the capture holds `seconds` more, then stops it and answers the left side.
    std::vector<float> CaptureFor(double seconds) {
        const std::size_t want = capture_->frames() + std::size_t(seconds * rate_);
        EXPECT_TRUE(WaitForSound([&] { return capture_->frames() >= want; },
                            std::chrono::milliseconds(10000)));
        capture_->Close();
        return ChannelOf(capture_->samples(), 0);
    }

    struct Notice {
        std::uint32_t flag;
        std::size_t capturedFrames;  // what the capture held when the notice came
    };
    std::uint32_t rate_ = 0;
    platform::audio::JackSoundOutput output_{"vexil_sound_test", false};
    std::unique_ptr<JackCapture> capture_;
    std::mutex lock_;
    std::vector<Notice> notices_;
    fs::path dir_;
};

TEST_F(JackSound, TheSpeakerToneSoundsAtItsFrequencyForItsDuration) {
    std::vector<float> left;
    bool beeped = false;
    if (!RunWithoutXrun([&] {
            beeped = Beep(1000, 200) != 0;
            left = CaptureFor(0.5);
        }))
        GTEST_SKIP() << kLoaded;
    ASSERT_TRUE(beeped);
    const Extent heard = AudibleExtent(left);
    ASSERT_GT(heard.size(), 0u);
    EXPECT_NEAR(double(heard.size()), 0.2 * rate_, 3.0);
    EXPECT_NEAR(CountRises(left, heard.begin, heard.end), 200, 1);
    EXPECT_EQ(output_.Play(nullptr, false, nullptr), 0u);
}

TEST_F(JackSound, AWavePreviewSoundsWholeAndItsEndNoticeComesAfterItsLastFrame) {
    // 0.3 s of 750 Hz in a 22,050 Hz stereo file: resampled to the server's rate.
    const auto sound = SineSound(22050, 2, 750.0, 0.3);
    const fs::path file = dir_ / "preview.wav";
    WriteWave16(file, *sound);
    const std::u16string open =
        u"open waveaudio!\"" + platform::text::fromUtf8(file.string()) + u"\" alias preview";
    ASSERT_EQ(mciSendStringW(open.c_str(), nullptr, 0, nullptr), 0u);
    int window = 0;
    std::uint32_t played = 1;
    bool noticed = false;
    std::vector<float> left;
    if (!RunWithoutXrun([&] {
            played = mciSendStringW(u"play preview notify", nullptr, 0, &window);
            noticed = WaitForSound([&] {
                std::lock_guard hold(lock_);
                return !notices_.empty();
            });
            left = CaptureFor(0.1);
        }))
        GTEST_SKIP() << kLoaded;
    ASSERT_EQ(played, 0u);
    ASSERT_TRUE(noticed);
    const std::vector<float> right = ChannelOf(capture_->samples(), 1);
    EXPECT_EQ(mciSendStringW(u"close preview", nullptr, 0, nullptr), 0u);

    const Extent heard = AudibleExtent(left);
    EXPECT_NEAR(double(heard.size()), 0.3 * rate_, 3.0);
    EXPECT_NEAR(CountRises(left, heard.begin, heard.end), 225, 1);
    EXPECT_NEAR(CountRises(right, heard.begin, heard.end), 225, 1) << "the right side sounds too";
    std::lock_guard hold(lock_);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].flag, MCI_NOTIFY_SUCCESSFUL);
    // The capture reads the round that held the last frame in the same server cycle, possibly
    // just after the notice: one round of slack, far less than the sound.
    EXPECT_GE(notices_[0].capturedFrames + 1024, heard.end)
        << "the notice came before the sound ended";
}

}  // namespace
