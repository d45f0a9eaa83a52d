// The splash window on the manual clock: its picture and place, the minimum time a hide waits
// out, the safety timer that removes it only while the loop runs; and the hint window's
// visibility by accessibility mode.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "foundation/ui/drawing.h"
#include "platform/system/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/shell/splash_window.h"

namespace {

// A 24-bit bottom-up bitmap file of one colour.
void writeBmp(const std::filesystem::path& path, int w, int h) {
    // Rows of a bitmap file are padded to a multiple of four bytes: 60 pixels take 180 bytes and
    // need no padding, while 61 would take 183 and be padded to 184.
    const int stride = (w * 3 + 3) & ~3;
    // The pixels follow a 14-byte file header and a 40-byte info header, so a 60 by 40 picture
    // takes 54 + 180 * 40 = 7254 bytes.
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(stride * h);
    std::vector<std::uint8_t> b(size, 0);
    // Header fields are little-endian, so the low byte goes first whatever the byte order of the
    // machine.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, size), put32(10, 54), put32(14, 40), put32(18, static_cast<std::uint32_t>(w));
    // A positive height marks the rows as bottom-up. The fields left at zero include the
    // compression, which means plain pixels.
    put32(22, static_cast<std::uint32_t>(h)), b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[54 + y * stride + x * 3 + 2] = 0xC0;  // red
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the splash reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), size);
}

class SplashTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        writeBmp(home.path() / "Splash.dib", 60, 40);
        shell::SetSplashFolder(home.path());
    }
    void TearDown() override {
        // TRUE hides at once. A hide that waited would sleep on the manual clock, which nobody
        // advances here.
        shell::HideSplashScreen(TRUE);
        shell::DestroyHintWindow();
        UiAppTest::TearDown();
    }
    vexil_test::ScopedConfigFolder home;
    // Time moves only through advance(), so the tests can name exact moments counted from 10000
    // ms.
    platform::ManualClock clock{10000};
};

TEST_F(SplashTest, PictureSizesAndCentresTheWindow) {
    ASSERT_TRUE(shell::ShowSplashScreen(2000));
    HWND w = shell::GetSplashWindow()->m_hWnd;
    RECT r{}, work{};
    GetWindowRect(w, &r);
    GetWorkArea(&work);
    EXPECT_EQ(r.right - r.left, 60);
    EXPECT_EQ(r.bottom - r.top, 40);
    // The space left over is halved: in a work area 1024 wide starting at 0, the left edge is
    // (1024 - 60) / 2 = 482.
    EXPECT_EQ(r.left, work.left + (work.right - work.left - 60) / 2);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top - 40) / 2);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_FALSE(shell::ShowSplashScreen(2000));  // one at a time
    shell::HideSplashScreen(TRUE);
    EXPECT_EQ(shell::GetSplashWindow(), nullptr);
    EXPECT_FALSE(IsWindow(w));
    // Without its picture there is no splash.
    std::filesystem::remove(home.path() / "Splash.dib");
    EXPECT_FALSE(shell::ShowSplashScreen(2000));
    EXPECT_EQ(shell::GetSplashWindow(), nullptr);
}

TEST_F(SplashTest, TheShippedPictureLiesBesideTheProgramAndIsPaintedWhole) {
    std::error_code ec;
    // The link names the running test program, so the picture is looked for in that program's
    // folder and not in the current directory.
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "Splash.dib";
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 54u) << file;
    auto get32 = [&](std::size_t at) {
        // The top byte is widened to unsigned before the shift, so that a set high bit is not
        // shifted into the sign of an int.
        return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                         static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    const std::int32_t width = get32(18), height = get32(22), offset = get32(10);
    ASSERT_EQ(bytes[28], 24);  // 24-bit, bottom-up
    // The colour of a point of the picture as the file holds it.
    auto fileColour = [&](int x, int y) {
        // The file stores the bottom row first, so row y from the top is row height - 1 - y in the
        // file; in a picture 40 high, y = 0 is row 39.
        const std::size_t at = static_cast<std::size_t>(offset) +
                               static_cast<std::size_t>((height - 1 - y) * ((width * 3 + 3) & ~3) + x * 3);
        // The bytes of a pixel lie in the order blue, green, red.
        return RGB(bytes[at + 2], bytes[at + 1], bytes[at]);
    };

    shell::SetSplashFolder({});  // the program's folder again
    ASSERT_TRUE(shell::ShowSplashScreen(2000));
    HWND w = shell::GetSplashWindow()->m_hWnd;
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
    // No message loop runs here, so the paint is forced now; the pixels read below would otherwise
    // depend on a paint still pending.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(w);
    // The first and last points are opposite corners, which a picture shifted or cut by one pixel
    // would miss.
    for (const POINT p : {POINT{0, 0}, POINT{width / 2, height / 2}, POINT{width - 1, height - 1}, POINT{100, 90}})
        EXPECT_EQ(GetPixel(dc, p.x, p.y), fileColour(p.x, p.y)) << p.x << "," << p.y;
    ReleaseDC(w, dc);
}

TEST_F(SplashTest, ItStaysAboveOtherWindowsUntilABoxNeedsTheTop) {
    ASSERT_TRUE(shell::ShowSplashScreen(2000));
    HWND w = shell::GetSplashWindow()->m_hWnd;
    auto topmost = [w] { return (static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0; };
    EXPECT_TRUE(topmost());
    // A window that comes to the top later stays below it.
    HWND other = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // GW_HWNDPREV gives the window directly above, so the splash must still lie over a window just
    // raised with HWND_TOP.
    EXPECT_EQ(GetWindow(other, GW_HWNDPREV), w);
    shell::SetSplashTopmost(FALSE);
    EXPECT_FALSE(topmost());
    shell::SetSplashTopmost(TRUE);
    EXPECT_TRUE(topmost());
    DestroyWindow(other);
}

TEST_F(SplashTest, HideWaitsOutTheMinimumTime) {
    ASSERT_TRUE(shell::ShowSplashScreen(2000));
    clock.advance(500);
    std::atomic<bool> hidden{false};
    // The hide blocks the test's own thread, so a second thread has to move the clock.
    std::thread time([&] {
        // The hide sleeps on the clock (a hide that does not wait leaves the time unmoved).
        for (int i = 0; i < 2000 && clock.timedWaiters() == 0 && !hidden.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (hidden.load()) return;
        // The clock goes from 10500 to 11999.
        clock.advance(1499);
        // Real time passes here so that a hide that woke too early has a chance to set the flag.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(hidden.load());  // 1 ms short of the minimum
        clock.advance(1);
    });
    shell::HideSplashScreen(FALSE);
    hidden = true;
    time.join();
    // 10000 at the show plus the minimum of 2000. A hide that did not wait would leave the clock
    // at 10500.
    EXPECT_EQ(clock.nowMs(), 12000u);
    EXPECT_EQ(shell::GetSplashWindow(), nullptr);
}

TEST_F(SplashTest, SafetyTimerRemovesItOnlyWhileTheLoopRuns) {
    ASSERT_TRUE(shell::ShowSplashScreen(2000));
    // This is well past the 3000 ms at which the second half sees the splash removed.
    clock.advance(5000);  // no loop: it stays
    EXPECT_NE(shell::GetSplashWindow(), nullptr);
    shell::HideSplashScreen(TRUE);

    ASSERT_TRUE(shell::ShowSplashScreen(2000));
    // The second splash is shown at 15000, and its timer counts from there: it is still up at
    // 17999 and gone at 18000.
    clock.advance(2999);
    shell_test::pump();
    EXPECT_NE(shell::GetSplashWindow(), nullptr);
    clock.advance(1);
    // The timer acts only when its message is handled, so the clock alone is not enough and the
    // loop gets a turn.
    shell_test::pump();
    EXPECT_EQ(shell::GetSplashWindow(), nullptr);
}

TEST_F(SplashTest, HintWindowIsShownOnlyInAccessibilityModeThree) {
    for (std::uint32_t mode : {0u, 1u, 3u}) {
        shell::CAccessibilityWnd* hint = shell::EnsureHintWindow(mode);
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(shell::EnsureHintWindow(mode), hint);  // one per process
        EXPECT_EQ(IsWindowVisible(hint->m_hWnd) != FALSE, mode == 3) << mode;
        RECT r{};
        GetWindowRect(hint->m_hWnd, &r);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right - r.left, 400);
        WCHAR caption[32] = {};
        GetWindowTextW(hint->m_hWnd, caption, 32);
        EXPECT_EQ(std::u16string(caption), u"_access_");
        // The window is destroyed in each turn, so the next mode is tried on a newly created one.
        shell::DestroyHintWindow();
        EXPECT_EQ(shell::GetHintWindow(), nullptr);
    }
}

}  // namespace
