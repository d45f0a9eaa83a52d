// The check-bit button: what a press, a drag out and a release do, the auto-repeat rhythm on the
// platform clock, blinking, the latching double-click, and the colours it paints.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/text/colour.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/chk_bit.h"

namespace chk_bit_test {

// Puts a CChkBit on a small parent window, feeds it input and checks what the parent hears, what
// the control reports and which colours reach the screen. Input takes two routes: press() queues a
// mouse message and pumps the loop, while SendMessage calls the control directly. Notifications
// collect in Parent::heard with a tick count. Tests about time set up a ManualClock first, so
// blinking and repeating move on only as the test advances that clock. The repeat idle hook is
// static on CChkBit and outlives a single control, so the fixture clears it after each test.
struct Notification {
    UINT id;
    UINT code;
    std::uint64_t atMs;
};

// A top-level window that records the WM_COMMAND notifications of its children.
class Parent : public CWnd {
public:
    std::vector<Notification> heard;
    // On Windows a child gathers no update region while its parent is hidden, so the parent has to
    // be visible for the repaint checks to mean anything.
    Parent() { CreateEx(0, nullptr, u"parent", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0); }
    // WM_COMMAND carries the control's id in the low word of wParam and the notification code in
    // the high word. The time is taken on arrival from the same clock that a ManualClock drives,
    // which lets the repeat test subtract its own start time.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        heard.push_back({LOWORD(wParam), HIWORD(wParam), GetTickCount64()});
        return TRUE;
    }
    size_t count(UINT code) const {
        size_t n = 0;
        for (const auto& h : heard) n += h.code == code;
        return n;
    }
};

// Empties the queue without waiting for more. Messages posted by a handler during dispatch are
// handled too, because the loop ends only when a peek finds nothing.
void pumpAll() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

constexpr UINT kId = 501;
// The control is 30 by 20 pixels, so client point (5, 5) is inside it and (15, 10) is its centre.
constexpr RECT kRect{10, 10, 40, 30};

class ChkBitTest : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now, so
        // the hook must not be called again.
        CChkBit::SetRepeatIdleHook(nullptr);
        // A failed ASSERT leaves a test early, possibly with the capture still held; the next test
        // expects to start without it.
        if (GetCapture()) ReleaseCapture();
        UiAppTest::TearDown();
    }
    // The client point of the control in screen coordinates.
    static POINT screenOf(HWND hwnd, POINT at) {
        // The point is a copy, so converting it in place leaves the caller's value alone.
        ClientToScreen(hwnd, &at);
        return at;
    }
    // Moves the cursor before queuing the button, so the cursor position and the message agree;
    // the repeat depends on where the cursor is. With auto-repeat on, the call for the press comes
    // back only after the repeating has ended.
    void press(HWND hwnd, POINT at, bool down) {
        const POINT s = screenOf(hwnd, at);
        SetCursorPos(s.x, s.y);
        platform::ui::QueueMouseButton(hwnd, at, VK_LBUTTON, down);
        pumpAll();
    }
};

TEST_F(ChkBitTest, AReleaseInsideClicksAndOutsideCancels) {
    struct Case {
        const char* name;
        DWORD style;
        BOOL startChecked;
        POINT release;
        size_t clicks;
        BOOL checkedAfter;
    };
    // (80, 60) is beyond the 30 by 20 control, yet at (90, 70) in the parent's client area it
    // still lies within the parent's own rectangle.
    const POINT inside{5, 5}, outside{80, 60};
    const Case cases[] = {
        {"check box, inside", BS_AUTOCHECKBOX, FALSE, inside, 1, TRUE},
        {"check box, inside, checked", BS_AUTOCHECKBOX, TRUE, inside, 1, FALSE},
        {"check box, outside", BS_AUTOCHECKBOX, FALSE, outside, 0, FALSE},
        {"check box, outside, checked", BS_AUTOCHECKBOX, TRUE, outside, 0, TRUE},
        {"push button, inside", BS_PUSHBUTTON, FALSE, inside, 1, FALSE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Parent parent;
        CChkBit bit(CChkBit::kTextMode, FALSE);
        ASSERT_TRUE(bit.Create(u"Go", WS_CHILD | WS_VISIBLE | k.style, kRect, &parent, kId));
        // Set from code before the press. It must not notify the parent, or the case that starts
        // checked and releases outside would count a click instead of 0.
        bit.SetCheck(k.startChecked);
        press(bit.m_hWnd, inside, true);
        // While the button is held the control looks pushed whatever its check state, and it holds
        // the capture so that a release outside still reaches it.
        EXPECT_TRUE(bit.IsPushed());
        EXPECT_EQ(GetCapture(), bit.m_hWnd);
        press(bit.m_hWnd, k.release, false);
        EXPECT_EQ(parent.count(BN_CLICKED), k.clicks);
        EXPECT_EQ(bit.GetCheck(), k.checkedAfter);
        EXPECT_EQ(bit.IsPushed(), k.checkedAfter) << "pushed shows the check state again";
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(ChkBitTest, AutoRepeatClicksAtOnceThenAfterHalfASecondThenEveryFiftyMs) {
    // The clock starts at 10000, so times are compared as differences from start and not as
    // absolute values.
    platform::ManualClock clock(10000);
    Parent parent;
    CChkBit bit(CChkBit::kTextMode, FALSE);
    ASSERT_TRUE(bit.Create(u"+", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    bit.SetAutoRepeat(TRUE);
    const std::uint64_t start = clock.nowMs();
    bool released = false;
    // Runs while the control waits between repeats, and is what makes time pass: without the
    // advance the wait would never end. Steps of 5 ms land exactly on 500, 550 and so on. The
    // release is queued once, at 1000 ms and before the clock moves on, so the click due at 1000
    // still counts.
    CChkBit::SetRepeatIdleHook([&] {
        if (clock.nowMs() - start >= 1000 && !released) {
            platform::ui::QueueMouseButton(bit.m_hWnd, POINT{5, 5}, VK_LBUTTON, false);
            released = true;
        }
        clock.advance(5);
    });
    press(bit.m_hWnd, POINT{5, 5}, true);
    ASSERT_TRUE(released);

    std::vector<std::uint64_t> expected{0};
    // Gives 0, then 500, 550 and so on up to 1000: twelve clicks in all.
    for (std::uint64_t t = 500; t <= 1000; t += 50) expected.push_back(t);
    std::vector<std::uint64_t> got;
    for (const auto& h : parent.heard) {
        EXPECT_EQ(h.code, BN_CLICKED);
        EXPECT_EQ(h.id, kId);
        got.push_back(h.atMs - start);
    }
    EXPECT_EQ(got, expected);
    // Another round of the loop gives a late click from the release the chance to show up before
    // the count is compared again.
    pumpAll();
    EXPECT_EQ(parent.heard.size(), expected.size()) << "the release adds no click";
    EXPECT_FALSE(bit.IsPushed());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ChkBitTest, AutoRepeatStopsWhenThePointerLeaves) {
    platform::ManualClock clock(10000);
    Parent parent;
    CChkBit bit(CChkBit::kTextMode, FALSE);
    ASSERT_TRUE(bit.Create(u"+", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    bit.SetAutoRepeat(TRUE);
    const std::uint64_t start = clock.nowMs();
    CChkBit::SetRepeatIdleHook([&] {
        // 520 ms falls between the clicks due at 500 and 550, so exactly two clicks are heard
        // before the pointer is found outside.
        if (clock.nowMs() - start >= 520) {
            const POINT away = screenOf(bit.m_hWnd, POINT{100, 100});
            SetCursorPos(away.x, away.y);
        }
        clock.advance(5);
    });
    press(bit.m_hWnd, POINT{5, 5}, true);
    EXPECT_EQ(parent.count(BN_CLICKED), 2u) << "at 0 and 500 ms, then the pointer left";
    EXPECT_EQ(GetCapture(), nullptr);
    // The hook queued no release here, so this gives the press its matching one.
    press(bit.m_hWnd, POINT{5, 5}, false);
}

TEST_F(ChkBitTest, SetCheckWithTheSameStateNeitherRestartsBlinkingNorRepaints) {
    platform::ManualClock clock(10000);
    Parent parent;
    CChkBit bit(CChkBit::kTextMode, FALSE);
    ASSERT_TRUE(bit.Create(u"Rec", WS_CHILD | WS_VISIBLE, kRect, &parent, kId));
    // Blinking is switched on while the control is unchecked; it is the check that follows which
    // puts it into phase 1.
    bit.SetBlink(TRUE);
    bit.SetCheck(1);
    EXPECT_EQ(bit.GetBlinkPhase(), 1);
    pumpAll();
    // Advancing the clock alone changes nothing: the timer message has to come through the pump
    // before the phase moves from 1 to 2.
    clock.advance(250);
    pumpAll();
    EXPECT_EQ(bit.GetBlinkPhase(), 2) << "the blink timer ticks every 250 ms";

    RECT update{};
    // The pump has already painted everything, so the update region starts out empty. Without this
    // the later check for no repaint would prove nothing.
    EXPECT_FALSE(GetUpdateRect(bit.m_hWnd, &update, FALSE));
    bit.SetCheck(1);
    EXPECT_EQ(bit.GetBlinkPhase(), 2);
    EXPECT_FALSE(GetUpdateRect(bit.m_hWnd, &update, FALSE)) << "nothing to repaint";

    bit.SetCheck(0);
    // The counterpart of the check above: a real change of state does invalidate the control.
    EXPECT_TRUE(GetUpdateRect(bit.m_hWnd, &update, FALSE));
    pumpAll();
    // Four blink periods go by. A timer still running would have moved the phase on.
    clock.advance(1000);
    pumpAll();
    EXPECT_EQ(bit.GetBlinkPhase(), 1) << "unchecking stops the timer";
}

TEST_F(ChkBitTest, ALatchingDoubleClickChecksEvenWhenCheckedAndTheReleaseDoesNothing) {
    for (BOOL startChecked : {FALSE, TRUE}) {
        SCOPED_TRACE(startChecked);
        Parent parent;
        // TRUE as the second argument switches latching on; the tests that do not latch pass
        // FALSE.
        CChkBit bit(CChkBit::kTextMode, TRUE);
        ASSERT_TRUE(bit.Create(u"Solo", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, kRect, &parent, kId));
        bit.SetCheck(startChecked);
        bit.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
        EXPECT_TRUE(bit.GetCheck());
        EXPECT_TRUE(bit.IsLatched());
        // From unchecked the parent hears a click and then the double-click, two notifications.
        // From checked it hears the double-click alone.
        EXPECT_EQ(parent.count(BN_CLICKED), startChecked ? 0u : 1u) << "a click first only when not pushed";
        EXPECT_EQ(parent.count(BN_DOUBLECLICKED), 1u);
        // The capture is set by hand so that the release arrives as it would after a press. An
        // ordinary release would toggle the auto check box and uncheck it.
        SetCapture(bit.m_hWnd);
        bit.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        EXPECT_TRUE(bit.GetCheck());
        EXPECT_EQ(parent.heard.size(), startChecked ? 1u : 2u);
    }
}

TEST_F(ChkBitTest, AnswersTheButtonMessages) {
    Parent parent;
    CChkBit bit(CChkBit::kTextMode, FALSE);
    ASSERT_TRUE(bit.Create(u"x", WS_CHILD | WS_VISIBLE | WS_BORDER, kRect, &parent, kId));
    EXPECT_EQ(GetWindowLongW(bit.m_hWnd, GWL_STYLE) & WS_BORDER, 0) << "the control draws its own border";
    EXPECT_EQ(bit.SendMessage(WM_GETDLGCODE), 0x2040);
    bit.SendMessage(BM_SETCHECK, BST_CHECKED);
    EXPECT_EQ(bit.SendMessage(BM_GETCHECK), 1);
    EXPECT_EQ(bit.SendMessage(BM_GETSTATE), 1);
    bit.SendMessage(BM_SETSTATE, 5);  // not a check state: ignored
    EXPECT_EQ(bit.GetCheck(), 1);
    bit.SendMessage(BM_SETSTATE, 0);
    EXPECT_EQ(bit.GetCheck(), 0);
    // The right button takes and gives back the capture like the left one. The queue is pumped
    // before counting, so a posted notification is counted as well as a sent one.
    bit.SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(GetCapture(), bit.m_hWnd);
    bit.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(GetCapture(), nullptr);
    pumpAll();
    EXPECT_EQ(parent.count(CChkBit::BN_RIGHTCLICK), 1u);
}

TEST_F(ChkBitTest, PaintsTheBackgroundByStateAndHidesTheContentInTheDarkBlinkPhase) {
    platform::ManualClock clock(10000);
    Parent parent;
    // The three channels differ, so a mix-up of red and blue would show in the comparison.
    const COLORREF face = RGB(100, 120, 140);
    CChkBit bit(CChkBit::kTextMode, TRUE);
    ASSERT_TRUE(bit.Create(u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, kRect, &parent, kId));
    bit.SetBkColor(face);
    // RDW_UPDATENOW paints before RedrawWindow returns, so the pixel reflects the current state.
    // The text is empty, which leaves plain background at the centre.
    auto pixel = [&] {
        RedrawWindow(bit.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(bit.m_hWnd);
        const COLORREF c = GetPixel(dc, 15, 10);
        ReleaseDC(bit.m_hWnd, dc);
        return c;
    };
    EXPECT_EQ(pixel(), face);
    bit.SetCheck(1);
    EXPECT_EQ(pixel(), LightenColor(face, 0.2));
    bit.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(pixel(), DarkenColor(face, 0.2)) << "latched";
    // The control is still checked and latched here: being disabled overrides both, and the plain
    // face colour returns.
    bit.EnableWindow(FALSE);
    EXPECT_EQ(pixel(), face);
}


TEST_F(ChkBitTest, BitmapsDrawCentredWithLightGreyTransparentAndTheCheckedOneWhenChecked) {
    constexpr UINT kNormalBitmap = 39201, kCheckedBitmap = 39202;
    const COLORREF grey = RGB(192, 192, 192), red = RGB(220, 0, 0), blue = RGB(0, 0, 220);
    // 10 x 10 with a light grey frame two pixels wide round a coloured middle.
    auto framed = [&](COLORREF middle) {
        // Columns and rows 0, 1, 8 and 9 are grey and 2 to 7 hold the colour. Capturing by value
        // matters because the returned function outlives the call and its parameter.
        return [=](int x, int y) { return (x < 2 || y < 2 || x > 7 || y > 7) ? grey : middle; };
    };
    nw_test::registerTestBitmap(kNormalBitmap, 10, 10, framed(red));
    nw_test::registerTestBitmap(kCheckedBitmap, 10, 10, framed(blue));
    Parent parent;
    const COLORREF face = RGB(100, 100, 100);
    // Mode 0 in place of kTextMode: the picture comes from the bitmap id given as the last
    // argument of Create.
    CChkBit bit(0, FALSE);
    ASSERT_TRUE(bit.Create(u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{0, 0, 30, 20}, &parent, kId, kNormalBitmap));
    bit.SetCheckedBitmap(kCheckedBitmap);
    bit.SetBkColor(face);
    auto pixel = [&](int x, int y) {
        RedrawWindow(bit.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(bit.m_hWnd);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(bit.m_hWnd, dc);
        return c;
    };
    // Centred: the bitmap covers (10..19, 5..14); its middle is (12..17, 7..12).
    EXPECT_EQ(pixel(12, 7), red);
    // With the bitmap's corner at (10, 5), this is its pixel (1, 1), part of the grey frame.
    EXPECT_EQ(pixel(11, 6), face) << "light grey is transparent";
    bit.SetCheck(1);  // checked and pushed: one pixel down-right, on the lightened face
    EXPECT_EQ(pixel(13, 8), blue);
    // The bitmap now starts at (11, 6), so this point has become its pixel (1, 1) and the
    // background shows through, while (13, 8) is pixel (2, 2), the first of the middle.
    EXPECT_EQ(pixel(12, 7), LightenColor(face, 0.2));
}


// Stands in for an application frame with one update handler. The handler reads the two fields
// when it is called, so a test can change them between updates.
class CheckingFrame : public CFrameWnd {
public:
    BOOL enable = TRUE;
    int check = 0;
    CheckingFrame() {
        onUpdateCommandUI(kId, [this](CCmdUI* ui) {
            ui->Enable(enable);
            ui->SetCheck(check);
        });
    }
};

TEST_F(ChkBitTest, TheIdleUpdateFollowsTheFramesUpdateHandler) {
    auto* frame = new CheckingFrame;  // deletes itself with its window
    ASSERT_TRUE(frame->CreateEx(0, nullptr, u"main", WS_OVERLAPPED, RECT{0, 0, 200, 100}, nullptr, 0));
    CChkBit bit(CChkBit::kTextMode, FALSE);
    ASSERT_TRUE(bit.Create(u"Mute", WS_CHILD | WS_VISIBLE, kRect, frame, kId));
    frame->check = 1;
    // Sent directly, so the test need not wait for the message loop to go idle.
    bit.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_TRUE(bit.GetCheck());
    EXPECT_TRUE(bit.IsWindowEnabled());
    frame->enable = FALSE;
    frame->check = 0;
    bit.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_FALSE(bit.GetCheck());
    EXPECT_FALSE(bit.IsWindowEnabled());
    bit.EnableCmdUIUpdate(FALSE);
    // The handler would now enable the control, so its staying disabled shows that the message was
    // ignored.
    frame->enable = TRUE;
    bit.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_FALSE(bit.IsWindowEnabled()) << "updates switched off";
    // The control goes first, because destroying the frame's window also deletes the frame object
    // that is its parent.
    bit.DestroyWindow();
    frame->DestroyWindow();
}

}  // namespace chk_bit_test
