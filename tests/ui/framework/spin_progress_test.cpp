/*
 * Drives a spin control, a percent-done dialog, a yes/no question and a bitmap button through real
 * windows and messages. Small recording windows stand in for the owners: tests send or queue
 * input, let the message loop run, then compare what was recorded, shown or painted. Where a call
 * keeps running its own loop, the steps given to whenModal act from inside it, so they must be set
 * up first; a step that returns false is tried again later. The spin tests also replace the time
 * with a manual clock, so repeat delays are exact and do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include <vector>

#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "platform/ui/doc_view.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/framework/dialogs/spin_ctrl.h"

namespace {

// Records the scroll codes it receives and the platform time of each.
class Buddy : public CWnd {
public:
    // Takes the place of the edit field beside a spin control. The scroll code is the low word of
    // wParam, and GetTickCount follows the test's manual clock, so the times recorded are exact.
    Buddy() {
        onMessage(WM_VSCROLL, [this](WPARAM w, LPARAM) -> LRESULT {
            steps.push_back({static_cast<int>(LOWORD(w)), GetTickCount()});
            return 0;
        });
    }
    struct Step {
        int code;
        DWORD at;
    };
    std::vector<Step> steps;
};

// The spin control's parent. It counts the message sent at the end of a gesture and keeps the
// buddy's control id, which arrives in wParam.
class DropCounter : public CWnd {
public:
    // The message is registered by the application object, which the fixture makes first.
    void listen() {
        onMessage(GetSpinCtrlDroppedMessage(), [this](WPARAM w, LPARAM) -> LRESULT {
            ++drops;
            lastBuddyId = static_cast<int>(w);
            return 0;
        });
    }
    int drops = 0;
    int lastBuddyId = 0;
};

// Handles what is queued and returns without waiting for more. Dispatching a button press on the
// spin control runs the whole gesture, so a single pass can last until the button is released or
// the cursor leaves the arrow.
void pump() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class SpinTest : public vexil_test::DialogsTest {
protected:
    // The base SetUp comes first because it makes the application object that registers the
    // message listen() asks for. The parent must exist before its two children. The buddy has id
    // 21 and the spin control 0xFFFF, so the id reported tells whose it is.
    void SetUp() override {
        DialogsTest::SetUp();
        parent_.listen();
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"", WS_OVERLAPPED | WS_VISIBLE, RECT{50, 50, 350, 250}, nullptr, 0));
        ASSERT_TRUE(buddy_.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 40}, &parent_, 21));
        ASSERT_TRUE(spin_.Create(WS_CHILD | WS_VISIBLE, RECT{60, 10, 76, 60}, &parent_, 0xFFFF));
    }
    DropCounter parent_;
    Buddy buddy_;
    // Declared after buddy_, whose address it takes, and so destroyed before it.
    CSpinCtrl spin_{&buddy_};
};

// HitZone gives 1 for the upper arrow, 2 for the middle, 3 for the lower arrow and 0 outside. For
// a height of 50, two fifths is 20, so the zones cover rows 0 to 19, 20 to 29 and 30 to 49.
TEST_F(SpinTest, ZonesSplitTheHeightTwoFifthsAtEachEnd) {
    // Height 50: the arrows take 20 pixels each.
    EXPECT_EQ(spin_.HitZone(POINT{4, 0}), 1);
    EXPECT_EQ(spin_.HitZone(POINT{4, 19}), 1);
    EXPECT_EQ(spin_.HitZone(POINT{4, 20}), 2);
    EXPECT_EQ(spin_.HitZone(POINT{4, 29}), 2);
    EXPECT_EQ(spin_.HitZone(POINT{4, 30}), 3);
    EXPECT_EQ(spin_.HitZone(POINT{4, 49}), 3);
    // Row 50 is the first one below the control, as the height is exclusive.
    EXPECT_EQ(spin_.HitZone(POINT{4, 50}), 0);
    EXPECT_EQ(SendMessageW(spin_.m_hWnd, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

// Holds the upper arrow and checks the time of each step. The clock starts at 1000, and the press
// steps at once. Advancing by 450 and then 50 reaches 1500 for the second step, and two more
// advances of 50 give 1550 and 1600, recorded as 0, 500, 550 and 600.
TEST_F(SpinTest, HoldingAnArrowStepsAtOnceThenAfter500AndEvery50Ms) {
    platform::ManualClock clock(1000);
    POINT at{4, 5};
    ClientToScreen(spin_.m_hWnd, &at);
    // The real cursor must be on the arrow too, since the gesture follows the cursor's position
    // and ends when it leaves.
    SetCursorPos(at.x, at.y);
    platform::ui::QueueMouseButton(spin_.m_hWnd, POINT{4, 5}, VK_LBUTTON, true);
    // Each step waits until the gesture has made the steps due so far, then moves the time on.
    auto after = [&](std::size_t made, std::uint64_t ms) -> vexil_test::ModalStep {
        // The two numbers are captured by value, because the step runs long after the call that
        // made it has returned.
        return [&, made, ms] {
            if (buddy_.steps.size() < made) return false;
            clock.advance(ms);
            return true;
        };
    };
    // The second entry still waits for only one step: after 450 ms no repeat is due yet, and its
    // 50 ms complete the first delay of 500.
    std::vector<vexil_test::ModalStep> steps{after(1, 450), after(1, 50), after(2, 50), after(3, 50)};
    steps.push_back([&] {
        // Releases as soon as the fourth step is in and leaves the clock alone, so a fifth can
        // never fall due.
        if (buddy_.steps.size() < 4) return false;
        platform::ui::QueueMouseButton(spin_.m_hWnd, POINT{4, 5}, VK_LBUTTON, false);
        return true;
    });
    // Must come before pump(), which dispatches the press and stays in the gesture until these
    // steps release the button.
    vexil_test::whenModal(std::move(steps));
    pump();
    for (int i = 0; i < 20; ++i) pump();
    std::vector<DWORD> times;
    for (const Buddy::Step& s : buddy_.steps) {
        EXPECT_EQ(s.code, SB_LINEUP);
        times.push_back(s.at - 1000);
    }
    EXPECT_EQ(times, (std::vector<DWORD>{0, 500, 550, 600}));
    pump();
    // One message for the whole gesture, although it made four steps.
    EXPECT_EQ(parent_.drops, 1);
    EXPECT_EQ(parent_.lastBuddyId, 21);
    // The mouse capture must be given up when the gesture ends, or later clicks would still go to
    // the spin control.
    EXPECT_EQ(GetCapture(), nullptr);
}

// Runs two gestures in one window. The first leaves the lower arrow while the button is held; the
// second presses the middle zone and moves up, then down. The drop count runs on through both, so
// 2 at the end means one per gesture.
TEST_F(SpinTest, MovingOffTheArrowEndsTheGestureAndADragInTheMiddleStepsPerMovement) {
    platform::ManualClock clock(0);
    POINT lower{4, 40};
    ClientToScreen(spin_.m_hWnd, &lower);
    SetCursorPos(lower.x, lower.y);
    platform::ui::QueueMouseButton(spin_.m_hWnd, POINT{4, 40}, VK_LBUTTON, true);
    vexil_test::whenModal({[&] {
        if (buddy_.steps.empty()) return false;
        SetCursorPos(lower.x + 100, lower.y);  // off the arrow
        // 500 ms is when the first repeat would be due, so the single step expected below shows
        // that leaving the arrow stopped it.
        clock.advance(500);
        return true;
    }});
    pump();
    for (int i = 0; i < 20; ++i) pump();
    ASSERT_EQ(buddy_.steps.size(), 1u);
    EXPECT_EQ(buddy_.steps[0].code, SB_LINEDOWN);
    pump();
    EXPECT_EQ(parent_.drops, 1);
    // The gesture is already over, but the button still counts as held, so it is let go before the
    // next press. This late release adds no drop, as the final total shows.
    platform::ui::QueueMouseButton(spin_.m_hWnd, POINT{4, 40}, VK_LBUTTON, false);
    pump();

    // Middle zone: each pass with vertical movement steps once; the cursor goes back.
    buddy_.steps.clear();
    POINT middle{4, 25};
    ClientToScreen(spin_.m_hWnd, &middle);
    SetCursorPos(middle.x, middle.y);
    platform::ui::QueueMouseButton(spin_.m_hWnd, POINT{4, 25}, VK_LBUTTON, true);
    POINT after{};
    vexil_test::whenModal({
        [&] {
            // Six pixels up give one step and three pixels down give one too: the direction
            // chooses the code, and the distance does not matter.
            SetCursorPos(middle.x, middle.y - 6);
            clock.advance(50);
            return true;
        },
        [&] {
            if (buddy_.steps.empty()) return false;
            // Read after the first step and before the next move, to catch the cursor back at the
            // height where it was pressed.
            GetCursorPos(&after);
            SetCursorPos(middle.x, middle.y + 3);
            clock.advance(50);
            return true;
        },
        [&] {
            if (buddy_.steps.size() < 2) return false;
            platform::ui::QueueMouseButton(spin_.m_hWnd, POINT{4, 25}, VK_LBUTTON, false);
            return true;
        },
    });
    pump();
    for (int i = 0; i < 20; ++i) pump();
    ASSERT_EQ(buddy_.steps.size(), 2u);
    EXPECT_EQ(buddy_.steps[0].code, SB_LINEUP);
    EXPECT_EQ(buddy_.steps[1].code, SB_LINEDOWN);
    EXPECT_EQ(after.y, middle.y);
    pump();
    EXPECT_EQ(parent_.drops, 2);
}

// ---- progress and question -------------------------------------------------------------------

class ProgressTest : public vexil_test::DialogsTest {};

// SetProgress answers TRUE only after a cancel, so each FALSE here means carry on. 40 of 100 gives
// 40 %, 250 of 100 is held at 100 %, and a total of 0 destroys the window instead of dividing by
// it.
TEST_F(ProgressTest, TotalZeroClosesAndDoneAboveTotalShowsAFullBar) {
    CPercentDoneDlg dlg(u"Export", u"Writing", TRUE, nullptr, FALSE);
    ASSERT_NE(dlg.m_hWnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));
    EXPECT_FALSE(dlg.SetProgress(40, 100));
    EXPECT_EQ(dlg.GetPercent(), 40);
    EXPECT_EQ(dlg.GetBarText().str(), u"Writing 40%");
    // The update's own pump stops after a short time; on a slow machine the dialog's first
    // paints may still be queued and would paint over the bar after the next update drew it.
    pump();
    EXPECT_FALSE(dlg.SetProgress(250, 100));
    EXPECT_EQ(dlg.GetPercent(), 100);
    // The bar's left part (the whole bar at 100 %) is in the active caption colour.
    HWND bar = GetDlgItem(dlg.m_hWnd, 16073);
    RECT r{};
    GetClientRect(bar, &r);
    HDC dc = GetDC(bar);
    EXPECT_EQ(GetPixel(dc, 1, 1), GetNearestColor(dc, GetSysColor(COLOR_ACTIVECAPTION)));
    // Together with the pixel near the top left, this one near the bottom right shows the colour
    // reaching the far end. GetNearestColor allows for a DC that cannot show the system colour
    // exactly.
    EXPECT_EQ(GetPixel(dc, r.right - 2, r.bottom - 2), GetNearestColor(dc, GetSysColor(COLOR_ACTIVECAPTION)));
    ReleaseDC(bar, dc);
    EXPECT_FALSE(dlg.SetProgress(5, 0));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    // The object outlives its window, and a late update on it is harmless and reports no cancel.
    EXPECT_FALSE(dlg.SetProgress(1, 2));  // gone
}

TEST_F(ProgressTest, CancelIsSeenByTheNextUpdateAndOnlyWhenCancellable) {
    CPercentDoneDlg dlg(u"Export", u"Writing", TRUE, nullptr, FALSE);
    EXPECT_FALSE(dlg.SetProgress(1, 10));
    // Only posted, so nothing has happened yet. The next SetProgress pumps messages itself, meets
    // the command and answers TRUE.
    PostMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(dlg.SetProgress(2, 10));
    // The cancel is remembered: no second click was posted, and the answer is still TRUE.
    EXPECT_TRUE(dlg.SetProgress(3, 10));

    CPercentDoneDlg fixed(u"Export", u"Writing", FALSE, nullptr, FALSE);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(fixed.m_hWnd, IDCANCEL)));
    // Hiding the button is not enough, as the command can also come from elsewhere. Posting it
    // directly shows that a fixed dialog ignores it.
    PostMessageW(fixed.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(fixed.SetProgress(2, 10));
}

// Answers the question once with each of its four buttons and expects that button's id back. The
// text is read while the dialog is open, as it is gone when the call returns.
TEST_F(ProgressTest, AskYesNoAllAnswersTheButtonPressed) {
    for (int id : {IDYES, IDNO, IDYESTOALL, IDNOTOALL}) {
        SCOPED_TRACE(id);
        std::u16string shown;
        vexil_test::whenModal({[&] {
            HWND dlg = GetActiveWindow();
            // Until the active window has the question's text control the step asks to be run
            // again, so it cannot act on some other window.
            if (!dlg || !GetDlgItem(dlg, 16082)) return false;
            shown = platform::ui::windowText(GetDlgItem(dlg, 16082));
            // Posted, so the step returns before the dialog handles the button and closes.
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
            return true;
        }});
        EXPECT_EQ(AskYesNoAll(u"Replace take 3?", u"Tools"), id);
        EXPECT_EQ(shown, u"Replace take 3?");
    }
}

}  // namespace

// ---- bitmap button ---------------------------------------------------------------------------


namespace {

// Builds a list of blank 16 by 16 images. Their pixels are never set, because the tests compare
// only the index of the image shown. ImageList_Add copies the bitmap, so each one is deleted at
// once.
HIMAGELIST imagesOf(int count) {
    HIMAGELIST list = ImageList_Create(16, 16, 0, count, 1);
    for (int i = 0; i < count; ++i) {
        HBITMAP bmp = CreateBitmap(16, 16, 1, 32, nullptr);
        ImageList_Add(list, bmp, nullptr);
        DeleteObject(bmp);
    }
    return list;
}

class BmpBtnTest : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"", WS_OVERLAPPED | WS_VISIBLE, RECT{50, 50, 350, 250}, nullptr, 0));
    }
    // Empties the queue and returns the notification codes posted to the parent since the last
    // call. It sees only posted commands, because a sent one goes straight to the window procedure
    // and never comes out of PeekMessageW.
    std::vector<UINT> commands() {
        std::vector<UINT> codes;
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_COMMAND && msg.hwnd == parent_.m_hWnd) codes.push_back(HIWORD(msg.wParam));
            DispatchMessageW(&msg);
        }
        return codes;
    }
    CWnd parent_;
};

// The number of images decides what can be shown. Three are refused and no window is made. With
// four, the normal button shows image 0, the checked one 2 and the disabled one 3; a fifth image
// gives the checked state its own, 4.
TEST_F(BmpBtnTest, ThreeImagesAreRefusedAndFourShowThePressedImageWhenChecked) {
    CBmpBtn few;
    EXPECT_FALSE(few.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 16, 16}, &parent_, 5, imagesOf(3)));
    EXPECT_EQ(few.m_hWnd, nullptr);

    CBmpBtn four;
    ASSERT_TRUE(four.Create(u"", WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{0, 0, 16, 16}, &parent_, 6, imagesOf(4)));
    EXPECT_TRUE(four.HasBorder());
    // The border style is taken off the window and kept as the button's own flag, which HasBorder
    // reports.
    EXPECT_FALSE(GetWindowLongW(four.m_hWnd, GWL_STYLE) & WS_BORDER);
    EXPECT_EQ(four.GetCurrentImage(), 0);
    SendMessageW(four.m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(four.GetCurrentImage(), 2);
    EXPECT_EQ(SendMessageW(four.m_hWnd, BM_GETCHECK, 0, 0), TRUE);
    four.EnableWindow(FALSE);
    // The button is still checked here, so disabled wins over checked.
    EXPECT_EQ(four.GetCurrentImage(), 3);

    CBmpBtn five;
    ASSERT_TRUE(five.Create(u"", WS_CHILD | WS_VISIBLE, RECT{20, 0, 36, 16}, &parent_, 7, imagesOf(5)));
    five.SetCheck(TRUE);
    EXPECT_EQ(five.GetCurrentImage(), 4);
}

// Presses the button twice, letting go outside and then inside. The press posts its code 2 both
// times, but only the release inside flips the check and posts BN_CLICKED.
TEST_F(BmpBtnTest, CheckButtonReleasedOutsideRestoresItsStateAndPostsOnlyThePress) {
    CBmpBtn check;
    ASSERT_TRUE(check.Create(u"", WS_CHILD | WS_VISIBLE | 0x2, RECT{0, 0, 16, 16}, &parent_, 8, imagesOf(4)));
    SendMessageW(check.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(check.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 40));
    EXPECT_EQ(check.GetCurrentImage(), 0);  // shown as at the press while outside
    SendMessageW(check.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(40, 40));
    EXPECT_FALSE(check.GetCheck());
    EXPECT_EQ(commands(), (std::vector<UINT>{2}));

    // Released inside: the check flips and a click follows the press.
    SendMessageW(check.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageW(check.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_TRUE(check.GetCheck());
    // The first call to commands() already took the earlier press out of the queue, so only the
    // second gesture's codes are here.
    EXPECT_EQ(commands(), (std::vector<UINT>{2, BN_CLICKED}));
}

}  // namespace

namespace {

// UpdatePercentDoneDlg answers the other way round from SetProgress: TRUE means carry on and FALSE
// means cancelled. The first call opens the shared dialog, later ones reuse it, and a total of 0
// closes it.
TEST_F(ProgressTest, SharedRoutineOpensOnceReportsCancelAndClosesOnTotalZero) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    EXPECT_TRUE(UpdatePercentDoneDlg(&owner, 1, 4, u"Export", TRUE, u"Writing"));
    CPercentDoneDlg* dlg = GetSharedPercentDoneDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(UpdatePercentDoneDlg(&owner, 2, 4, u"Export", TRUE, u"Writing"));
    EXPECT_EQ(GetSharedPercentDoneDlg(), dlg);  // the same dialog
    EXPECT_EQ(dlg->GetPercent(), 50);
    PostMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(UpdatePercentDoneDlg(&owner, 3, 4, u"Export", TRUE, u"Writing"));
    // The closing call answers TRUE even though the user had cancelled, and needs neither title
    // nor text. It also leaves no shared dialog behind for the next test.
    EXPECT_TRUE(UpdatePercentDoneDlg(&owner, 0, 0, nullptr, FALSE, nullptr));
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);
}

TEST_F(ProgressTest, TotalZeroWithoutADialogOnlyGivesTheFocusToTheParent) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, nullptr, u"Other", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    // Moves the focus away first, so that finding it on the owner afterwards can only be the work
    // of the call.
    SetFocus(other.m_hWnd);
    ASSERT_EQ(GetFocus(), other.m_hWnd);
    EXPECT_TRUE(UpdatePercentDoneDlg(&owner, 0, 0, nullptr, FALSE, nullptr));
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);
    EXPECT_EQ(GetFocus(), owner.m_hWnd);
}

}  // namespace

namespace {

// Answers updates for command 31 from its two fields. They start as checked and disabled, the
// opposite of a new button, so the first update has something to change.
class UpdatingFrame : public CFrameWnd {
public:
    UpdatingFrame() {
        onUpdateCommandUI(31, [this](CCmdUI* ui) {
            ui->SetCheck(checked);
            ui->Enable(enabled);
        });
    }
    int checked = 1;
    BOOL enabled = FALSE;
};

TEST_F(BmpBtnTest, IdleUpdateTakesCheckAndEnableFromTheFramesHandler) {
    UpdatingFrame frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Frame", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CBmpBtn button;
    ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE | 0x2, RECT{0, 0, 16, 16}, &frame, 31, imagesOf(4)));
    // Sends the idle message directly, so the test need not wait for an idle loop. The button's
    // id, 31, is what leads the update to the frame's handler.
    SendMessageW(button.m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_TRUE(button.GetCheck());
    EXPECT_FALSE(button.IsWindowEnabled());
    frame.checked = 0;
    frame.enabled = TRUE;
    SendMessageW(button.m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_FALSE(button.GetCheck());
    EXPECT_TRUE(button.IsWindowEnabled());
    // With command update off the button keeps its state.
    button.SetCommandUpdate(FALSE);
    // Makes the frame's answer differ from the button's state. If the update still ran, the button
    // would become checked.
    frame.checked = 1;
    SendMessageW(button.m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_FALSE(button.GetCheck());
}

}  // namespace

// A window's rectangle in the client coordinates of `to`.
static RECT rectIn(HWND hwnd, HWND to) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // A RECT has the layout of two POINTs, top left and bottom right, hence the cast and the count
    // of 2. The null source window means screen coordinates.
    MapWindowPoints(nullptr, to, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Embedded, the dialog is a child window without caption or frame. The cancel button's height sets
// the strip's height, so the test takes its measures from the button and does not fix any numbers:
// a button 60 wide, say, puts the bar's left edge at 66.
TEST_F(ProgressTest, EmbeddedDialogIsAStripAlongTheParentsBottom) {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 500, 300}, nullptr, 0));
    RECT client{};
    parent.GetClientRect(&client);

    CPercentDoneDlg dlg(u"Export", u"Writing", FALSE, &parent, TRUE);
    ASSERT_NE(dlg.m_hWnd, nullptr);
    EXPECT_EQ(GetParent(dlg.m_hWnd), parent.m_hWnd);
    const auto style = static_cast<DWORD>(GetWindowLongW(dlg.m_hWnd, GWL_STYLE));
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION | DS_MODALFRAME));
    EXPECT_TRUE(IsWindowVisible(dlg.m_hWnd));

    HWND cancel = GetDlgItem(dlg.m_hWnd, IDCANCEL);
    HWND bar = GetDlgItem(dlg.m_hWnd, 16073);
    const RECT button = rectIn(cancel, parent.m_hWnd);
    const int stripH = button.bottom - button.top;
    const int buttonW = button.right - button.left;
    ASSERT_GT(stripH, 0);
    // The strip spans the parent's client area (already inside its sizing frame) at the bottom.
    const RECT strip = rectIn(dlg.m_hWnd, parent.m_hWnd);
    EXPECT_EQ(strip.left, client.left);
    EXPECT_EQ(strip.right, client.right);
    EXPECT_EQ(strip.bottom, client.bottom);
    EXPECT_EQ(strip.top, client.bottom - stripH);
    // The cancel button at the strip's left over its height, the bar from 6 pixels after it.
    EXPECT_EQ(rectIn(cancel, parent.m_hWnd).left, strip.left);
    EXPECT_EQ(rectIn(cancel, parent.m_hWnd).top, strip.top);
    const RECT b = rectIn(bar, parent.m_hWnd);
    EXPECT_EQ(b.left, strip.left + buttonW + 6);
    EXPECT_EQ(b.right, strip.right);
    EXPECT_EQ(b.top, strip.top);
    EXPECT_EQ(b.bottom, strip.bottom);
    // Not cancellable: the button stays (disabled) rather than being hidden.
    EXPECT_TRUE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowEnabled(cancel));
    EXPECT_FALSE(dlg.SetProgress(1, 4));
    // The strip has no caption to show the title, so its bar text begins with it. The popup
    // dialog's bar shows only the text and the percentage, as in "Writing 40%".
    EXPECT_EQ(dlg.GetBarText().str(), u"Export - Writing 25%");
}
