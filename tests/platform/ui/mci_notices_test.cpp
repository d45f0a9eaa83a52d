// A wave preview's end notice reaches the window that asked for it as a message in the window
// layer's queue, with the sound played through the JACK output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/audio/jack_sound_output.h"
#include "platform/system/mci.h"
#include "platform/system/sound_output.h"
#include "platform/system/text.h"
#include "platform/ui/mci_notices.h"
#include "platform/ui/message_loop.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/sound_signals.h"

using namespace vexil_test;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class MciNotices : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (!output_.Open())
            GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
        platform::SetSoundOutput(&output_);
        platform::ui::ConnectMciNotices(true);
        const char* base = std::getenv("VEXIL_TEST_TMP");
        dir_ = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
               ("mci-notices-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const fs::path file = dir_ / "preview.wav";
        WriteWave16(file, *SineSound(44100, 1, 440.0, kSeconds));
        const std::u16string open =
            u"open waveaudio!\"" + platform::text::fromUtf8(file.string()) + u"\" alias preview";
        ASSERT_EQ(mciSendStringW(open.c_str(), nullptr, 0, nullptr), 0u);
    }
    void TearDown() override {
        mciSendStringW(u"close preview", nullptr, 0, nullptr);
        platform::ui::ConnectMciNotices(false);
        platform::SetSoundOutput(nullptr);
        output_.Close();
        if (!dir_.empty())
            fs::remove_all(dir_);
        WindowTest::TearDown();
    }
    // Takes the window's first notice within `limit`.
    static bool TakeMciNotice(HWND window, MSG* m, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (PeekMessageW(m, window, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    static constexpr double kSeconds = 0.15;
    platform::audio::JackSoundOutput output_{"vexil_sound_ui_test", false};
    fs::path dir_;
};

TEST_F(MciNotices, APreviewThatPlaysOutPostsItsSuccessToTheAskingWindowOnceItEnded) {
    HWND asker = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    HWND other = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    const auto start = Clock::now();
    ASSERT_EQ(mciSendStringW(u"play preview notify", nullptr, 0, asker), 0u);
    MSG m{};
    ASSERT_TRUE(TakeMciNotice(asker, &m, std::chrono::seconds(5)));
    const auto heard = Clock::now() - start;
    EXPECT_EQ(m.hwnd, asker);
    EXPECT_EQ(m.wParam, WPARAM(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_NE(m.lParam, 0) << "the device's number";
    // Not before the sound could have played (the server runs in real time).
    EXPECT_GE(heard, std::chrono::milliseconds(int(kSeconds * 1000) - 20));
    EXPECT_FALSE(PeekMessageW(&m, other, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE));
    EXPECT_FALSE(TakeMciNotice(asker, &m, std::chrono::milliseconds(100))) << "one notice only";
}

TEST_F(MciNotices, StoppingAbortsTheWaitingPlayAndNoticesStopWhenDisconnected) {
    HWND asker = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    ASSERT_EQ(mciSendStringW(u"play preview notify", nullptr, 0, asker), 0u);
    ASSERT_EQ(mciSendStringW(u"stop preview", nullptr, 0, nullptr), 0u);
    MSG m{};
    ASSERT_TRUE(TakeMciNotice(asker, &m, std::chrono::seconds(1)));
    EXPECT_EQ(m.wParam, WPARAM(MCI_NOTIFY_ABORTED));
    EXPECT_FALSE(TakeMciNotice(asker, &m, std::chrono::milliseconds(300)))
        << "a stopped play does not end again";

    platform::ui::ConnectMciNotices(false);
    ASSERT_EQ(mciSendStringW(u"play preview notify", nullptr, 0, asker), 0u);
    EXPECT_FALSE(TakeMciNotice(asker, &m, std::chrono::milliseconds(500)));
}

}  // namespace
