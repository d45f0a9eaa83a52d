// Full-speed bounces of a project of many tracks on the real engine.
// The offline render owns the disk read-ahead while it runs: every read of a
// project file during a bounce is made on the render's own thread, none is
// made once the bounce has returned (its private copy is gone by then), and
// every bounce writes the same file.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/render_engine.h"
#include "audio/graph/disk_reader.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/project_file_device.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/selection.h"

namespace {

// Sorts the engine's disk reads by the thread that makes them and by whether
// a bounce is running.
struct BounceReadWatch {
    static inline std::atomic<bool> bouncing{false};
    static inline std::atomic<bool> returned{false};
    static inline std::atomic<std::thread::id> renderThread{};
    static inline std::atomic<int> onRenderThread{0};
    static inline std::atomic<int> elsewhere{0};
    static inline std::atomic<int> afterReturn{0};

    static ssize_t Read(int handle, void* buffer, std::size_t bytes, off_t offset) {
        if (bouncing.load()) {
            if (std::this_thread::get_id() == renderThread.load())
                onRenderThread.fetch_add(1);
            else
                elsewhere.fetch_add(1);
        }
        if (returned.load())
            afterReturn.fetch_add(1);
        // A slow disk widens the window in which two passes could meet.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return ::pread(handle, buffer, bytes, offset);
    }
};

class MixdownBounceStress : public app_test::MixdownProjectFixture {
protected:
    void TearDown() override {
        CDiskReader::SetReadFunction(nullptr);
        app_test::MixdownProjectFixture::TearDown();
    }
};

TEST_F(MixdownBounceStress, FullSpeedBouncesOfManyTracksReadOnlyOnTheRendersThread) {
    constexpr int kTracks = 24;
    constexpr int kBounces = 4;
    const std::int32_t frames = rate_ * 3;
    for (int t = 0; t < kTracks; ++t)
        AddTake(("take " + std::to_string(t + 1)).c_str(), t + 1, frames, (t % 4) * (rate_ / 10));
    CDiskReader::SetReadFunction(&BounceReadWatch::Read);

    std::vector<std::int32_t> first;
    for (int round = 0; round < kBounces; ++round) {
        CCmdAudBounceToFile bounce;
        const std::filesystem::path file = home_.path() / ("mix" + std::to_string(round) + ".wav");
        bounce.Settings.FileName = Utf16(file);
        bounce.Settings.BitDepth = 24;
        bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
        bounce.Settings.FastBounce = 1;
        CTrkEvtSelection selection(seq_, nullptr);
        BOOL ok = FALSE;
        app_test::ProjectFileDevice device(home_.path());
        ASSERT_TRUE(device.WithEngine(seq_, [&] {
            BounceReadWatch::renderThread.store(std::this_thread::get_id());
            BounceReadWatch::returned.store(false);
            BounceReadWatch::bouncing.store(true);
            ok = bounce.RunWithSettings(&selection);
            BounceReadWatch::bouncing.store(false);
            BounceReadWatch::returned.store(true);
            // Time for a pass that outlived the bounce to show itself
            // while the engine is still up.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            BounceReadWatch::returned.store(false);
        }));
        ASSERT_TRUE(ok) << "bounce " << round;
        int channels = 0;
        const std::vector<std::int32_t> words = app_test::ReadMixdownWords(file, &channels);
        EXPECT_EQ(channels, 2);
        ASSERT_EQ(words.size(), std::size_t(2 * bounce.LengthSamples)) << "bounce " << round;
        if (round == 0) {
            first = words;
            EXPECT_GE(bounce.LengthSamples, frames);
            EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](std::int32_t w) { return w != 0; }));
        } else {
            EXPECT_TRUE(words == first) << "bounce " << round << " differs from the first";
        }
    }
    EXPECT_GT(BounceReadWatch::onRenderThread.load(), 0) << "the bounces read the takes from disk";
    EXPECT_EQ(BounceReadWatch::elsewhere.load(), 0) << "a second disk pass ran beside the render's";
    EXPECT_EQ(BounceReadWatch::afterReturn.load(), 0) << "a disk pass outlived its bounce";
}

}  // namespace
