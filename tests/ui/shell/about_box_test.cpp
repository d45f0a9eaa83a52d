// The About box driven through real input on the manual clock: the picture and panel
// animations step by step, the turn that ends on a press without waiting out its time, the
// controls each animation hides and gives back, nothing while the transport plays, the shrink
// at 120 pixels per inch on every opening, and Help > About opening it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/system/clock.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/shell/about_box.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using shell::CAboutDlg;

using AboutLog = shell_test::QuietStartupLog;

// Opens with a chosen display resolution.
class ScaledAboutDlg : public CAboutDlg {
public:
    explicit ScaledAboutDlg(int ppi) : ppi_(ppi) {}

protected:
    // Replaces the resolution the box works with, so the scaling test does not depend on the
    // display it runs on.
    int DisplayPixelsPerInch() const override { return ppi_; }

private:
    int ppi_;
};

// The panel test compares the visibility of these controls during and after the animation, and the
// scaling test compares their sizes.
constexpr int kListed[] = {2240, 1001, 1003, 2236, 1004, 2237, 1006, 2238, 2239, 1002, 2189, 1735, 2241};

// FALSE for an id the box does not have as well, and for any control while the box itself is
// hidden, so it tells something only while the box is open.
BOOL visible(HWND box, int id) { return ::IsWindowVisible(::GetDlgItem(box, id)); }

// Both events are queued, not handled here, so their effect can be seen only in a later step, once
// the message loop has run.
void click(HWND window, POINT at) {
    platform::ui::QueueMouseButton(window, at, VK_LBUTTON, true);
    platform::ui::QueueMouseButton(window, at, VK_LBUTTON, false);
}

class AboutBoxTest : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        // The watchdog uses clock_ and finished_, so it has to stop before the fixture goes;
        // destroying a std::thread that is still joinable ends the program.
        JoinWatchdog();
        apps_.clear();
        UiAppTest::TearDown();
    }
    CQuorvaneApp& MakeApp() {
        // The apps are held by pointer, so a reference returned earlier stays good when the vector
        // grows.
        apps_.push_back(std::make_unique<CQuorvaneApp>(log_, CQuorvaneAppParts{}));
        return *apps_.back();
    }

    // A step that moves time one tick at a time and notes each new value of `value` until the
    // animation has ended. At the turn the box waits for a press, and the step (run from the
    // input the wait lets in) presses and notes the time. A watchdog gives a wait that lets no
    // input in its full ten seconds, so such a box fails the test instead of hanging it.
    vexil_test::ModalStep Animate(CAboutDlg& box, int (CAboutDlg::*value)() const, std::vector<int>& seen) {
        // One watchdog serves the whole test, even if Animate is called again.
        if (!watchdog_.joinable())
            watchdog_ = std::thread([this] {
                std::uint32_t last = clock_.nowMs();
                int still = 0;
                while (!finished_.load()) {
                    // Real time, unlike clock_. 3000 passes without a change in clock_ therefore
                    // mean at least three real seconds at a standstill.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    const std::uint32_t now = clock_.nowMs();
                    still = now == last ? still + 1 : 0;
                    last = now;
                    // Advancing the clock makes the next pass see a new time and reset the count,
                    // so the push is given once for each standstill.
                    if (still == 3000) clock_.advance(CAboutDlg::kTurnWaitMs);
                }
            });
        // The step runs later, inside DoModal, so box and seen are held by reference and must
        // outlive that call.
        return [this, &box, value, &seen] {
            const int now = (box.*value)();
            // Only changes are noted. The top value is read many times during the wait at the turn
            // but is listed once.
            if (seen.empty() || seen.back() != now) seen.push_back(now);
            // The value is 0 before the start as well as at the end, so the step finishes only
            // after some other value has been seen.
            if (seen.size() > 1 && now == 0 && !box.IsAnimating()) return true;
            if (box.IsWaitingAtTurn()) {
                // Zero means that no turn has been seen yet; the clock starts at 50000, so a real
                // time is not mistaken for it. The box is clicked once, and clock_ is not advanced
                // by this step while the box waits, which keeps turnTook_ small when the press
                // ends the turn.
                if (!turnAt_) {
                    turnAt_ = clock_.nowMs();
                    click(box.m_hWnd, POINT{300, 120});
                }
                return false;  // the press is on its way
            }
            // The first step after the wait. If the watchdog had to end it, the difference
            // includes the whole of kTurnWaitMs and fails the limit of 1000 in the tests.
            if (turnAt_ && !turnEnded_) {
                turnEnded_ = true;
                turnTook_ = clock_.nowMs() - turnAt_;
            }
            clock_.advance(CAboutDlg::kTickMs);
            return false;
        };
    }
    // Tests call this after DoModal and TearDown calls it again; the second call finds nothing to
    // join.
    void JoinWatchdog() {
        finished_ = true;
        if (watchdog_.joinable()) watchdog_.join();
    }

    vexil_test::ScopedRegistryFolder home_;
    // Declared before apps_ because each app is given this log, and members are destroyed in
    // reverse order.
    AboutLog log_;
    std::vector<std::unique_ptr<CQuorvaneApp>> apps_;
    platform::ManualClock clock_{50000};
    std::uint32_t turnAt_ = 0;
    std::uint32_t turnTook_ = 0;
    bool turnEnded_ = false;
    // Atomic because the test thread sets it while the watchdog thread reads it.
    std::atomic<bool> finished_{false};
    std::thread watchdog_;
};

// The top appears once: upAndDown(64) gives 0, 32, 64, 32, 0. The top has to be a multiple of 32
// for the list to reach it and to end at 0.
std::vector<int> upAndDown(int top) {
    std::vector<int> v;
    for (int x = 0; x <= top; x += 32) v.push_back(x);
    for (int x = top - 32; x >= 0; x -= 32) v.push_back(x);
    return v;
}

TEST_F(AboutBoxTest, PicturesPartForTheCreditsAndComeBackAfterAPressAtTheTurn) {
    CAboutDlg box;
    std::vector<int> offsets;
    // Both start with the opposite of what is expected, so a sampling step that never ran fails
    // the test.
    BOOL hintDuring = TRUE, productDuring = FALSE;
    // DoModal does not return until the box closes, so the steps are handed over beforehand. A
    // step that returns false is run again, and the next one starts after it returns true.
    vexil_test::whenModal({
        [&] {
            const RECT first = box.FirstPictureRect();
            click(box.m_hWnd, POINT{first.left + 5, first.top + 5});
            return true;
        },
        [&] {
            // The click is still in the queue when the previous step ends, so the controls are
            // looked at only once the animation has begun.
            if (!box.IsAnimating()) return false;
            hintDuring = visible(box.m_hWnd, CAboutDlg::kHint) || visible(box.m_hWnd, CAboutDlg::kTagline);
            productDuring = visible(box.m_hWnd, CAboutDlg::kProductLine);
            return true;
        },
        Animate(box, &CAboutDlg::PictureOffset, offsets),
        [&] {
            EXPECT_TRUE(visible(box.m_hWnd, CAboutDlg::kHint));
            EXPECT_TRUE(visible(box.m_hWnd, CAboutDlg::kTagline));
            click(box.m_hWnd, POINT{CAboutDlg::kCloseBox.x + 3, CAboutDlg::kCloseBox.y + 3});
            return true;
        },
    });
    box.DoModal();
    JoinWatchdog();
    // 33 values: 17 going up from 0 to 512 and 16 coming back.
    EXPECT_EQ(offsets, upAndDown(512));
    EXPECT_FALSE(hintDuring);
    EXPECT_TRUE(productDuring);
    EXPECT_TRUE(turnEnded_) << "the turn let no input in";
    EXPECT_LT(turnTook_, 1000u) << "the turn did not see the press";
}

TEST_F(AboutBoxTest, InformationPanelUnrollsAndRollsUpKeepingTheHintHidden) {
    CAboutDlg box;
    std::vector<int> heights;
    std::map<int, BOOL> during;
    vexil_test::whenModal({
        [&] {
            click(::GetDlgItem(box.m_hWnd, CAboutDlg::kInfoButton), POINT{5, 5});
            return true;
        },
        [&] {
            if (!box.IsAnimating()) return false;
            // Sampled once during the animation and judged after the box has closed, where only
            // the information button may have been visible.
            for (int id : kListed) during[id] = visible(box.m_hWnd, id);
            return true;
        },
        Animate(box, &CAboutDlg::PanelHeight, heights),
        [&] {
            for (int id : kListed) {
                // Unlike after the picture animation, the hint and the tagline stay hidden once
                // the panel has rolled up; the other listed controls must be back.
                const bool stays = id == CAboutDlg::kHint || id == CAboutDlg::kTagline;
                EXPECT_EQ(visible(box.m_hWnd, id) != FALSE, !stays) << id;
            }
            ::PostMessageW(box.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        },
    });
    box.DoModal();
    JoinWatchdog();
    EXPECT_EQ(heights, upAndDown(352));
    EXPECT_TRUE(turnEnded_) << "the turn let no input in";
    EXPECT_LT(turnTook_, 1000u) << "the turn did not see the press";
    for (int id : kListed) EXPECT_EQ(during[id] != FALSE, id == CAboutDlg::kInfoButton) << id;
}

TEST_F(AboutBoxTest, NothingAnimatesWhileTheTransportPlays) {
    CQuorvaneApp& app = MakeApp();
    app.m_bPlaying = 1;
    CAboutDlg box;
    int ticks = 0;
    vexil_test::whenModal({
        [&] {
            const RECT first = box.FirstPictureRect();
            click(box.m_hWnd, POINT{first.left + 5, first.top + 5});
            // Both ways of starting an animation are tried in one step, and the next step looks
            // for the effect of either.
            click(::GetDlgItem(box.m_hWnd, CAboutDlg::kInfoButton), POINT{5, 5});
            return true;
        },
        [&] {
            EXPECT_FALSE(box.IsAnimating());
            EXPECT_EQ(box.PictureOffset(), 0);
            EXPECT_EQ(box.PanelHeight(), 0);
            clock_.advance(CAboutDlg::kTickMs);
            // Returning false until the tenth pass repeats the checks over ten ticks, so a late
            // start would be caught too.
            return ++ticks == 10;
        },
        [&] {
            EXPECT_TRUE(visible(box.m_hWnd, CAboutDlg::kHint));
            EXPECT_TRUE(visible(box.m_hWnd, CAboutDlg::kProductLine));
            // Stopped, the same click starts it.
            app.m_bPlaying = 0;
            const RECT first = box.FirstPictureRect();
            click(box.m_hWnd, POINT{first.left + 5, first.top + 5});
            return true;
        },
        [&] {
            // Waits until the animation is really running, so the box is also closed in the middle
            // of one.
            if (!box.IsAnimating()) return false;
            ::PostMessageW(box.m_hWnd, WM_CLOSE, 0, 0);
            return true;
        },
    });
    box.DoModal();
}

TEST_F(AboutBoxTest, ControlsShrinkAtHigherResolutionOnEveryOpening) {
    std::map<int, SIZE> atRest;
    // Only differences between window edges are kept, so the place where the box opens does not
    // matter.
    auto sizes = [](HWND box) {
        std::map<int, SIZE> out;
        for (int id : kListed) {
            RECT r{};
            ::GetWindowRect(::GetDlgItem(box, id), &r);
            out[id] = SIZE{r.right - r.left, r.bottom - r.top};
        }
        return out;
    };
    {
        // 96 pixels per inch serves as the base: the sizes measured here are the ones the scaled
        // openings are compared with.
        ScaledAboutDlg box(96);
        vexil_test::whenModal({[&] {
            atRest = sizes(box.m_hWnd);
            ::PostMessageW(box.m_hWnd, WM_CLOSE, 0, 0);
            return true;
        }});
        box.DoModal();
    }
    // Opened twice because a shrink applied to sizes already shrunk would show only the second
    // time: a width of 100 must be 80 on both openings, not 64 on the second.
    for (int opening = 0; opening < 2; ++opening) {
        ScaledAboutDlg box(120);
        std::map<int, SIZE> scaled;
        RECT window{};
        vexil_test::whenModal({[&] {
            scaled = sizes(box.m_hWnd);
            ::GetWindowRect(box.m_hWnd, &window);
            ::PostMessageW(box.m_hWnd, WM_CLOSE, 0, 0);
            return true;
        }});
        box.DoModal();
        for (int id : kListed) {
            // 96 / 120 = 0.8, rounded to the nearest pixel.
            EXPECT_EQ(scaled[id].cx, static_cast<int>(std::lround(atRest[id].cx * 0.8))) << id << " opening " << opening;
            EXPECT_EQ(scaled[id].cy, static_cast<int>(std::lround(atRest[id].cy * 0.8))) << id << " opening " << opening;
        }
        // The box itself keeps its picture's size.
        EXPECT_EQ(window.right - window.left, 640);
        EXPECT_EQ(window.bottom - window.top, 480);
    }
}

TEST_F(AboutBoxTest, HelpAboutOpensTheBox) {
    CQuorvaneApp& app = MakeApp();
    HWND seen = nullptr;
    vexil_test::whenModal({[&] {
        seen = ::GetActiveWindow();
        // Another window, or none, may be active before the box is up, so the box is recognised by
        // its information button and the step is tried again until then.
        if (!seen || !::GetDlgItem(seen, CAboutDlg::kInfoButton)) return false;
        ::PostMessageW(seen, WM_CLOSE, 0, 0);
        return true;
    }});
    // The command goes straight to the app, without a menu. The step above must close the box for
    // this call to return, and seen is set by then.
    EXPECT_TRUE(app.OnCmdMsg(57664, CN_COMMAND, nullptr, nullptr));
    EXPECT_NE(seen, nullptr);
}

}  // namespace
