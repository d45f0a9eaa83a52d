// The flat toolbar: the shared drop-down arrow and the plain-button width, the gripper, hot
// tracking on the platform clock, the update pass that repaints only changed buttons, and
// the custom-draw path of newer toolbars.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/system/clock.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/flat_bar.h"

namespace flat_bar_test {

constexpr UINT kCut = 301, kCopy = 302, kPaste = 303;

// Drains the queue and returns when it is empty. The tests call it after moving the manual clock,
// since a due timer reaches its bar through a dispatched message.
void pumpAll() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A bar that records which buttons it repaints.
class RecordingBar : public CFlatBar {
public:
    std::vector<int> repainted;
    // The index is noted before the call is passed on to CFlatBar, so the bar still paints as
    // usual and the list keeps the order of the calls, repeats included.
    void RepaintButton(int index, BOOL erase) override {
        repainted.push_back(index);
        CFlatBar::RepaintButton(index, erase);
    }
};

class FlatBarTest : public vexil_test::UiAppTest {
protected:
    // The arrow bitmap, the plain-button width and the toolbar version are shared by the bars of
    // the process, so a bar left over from an earlier test would carry its state into this one.
    // Version 4.70 without themes is the starting point; tests that change it put it back.
    void SetUp() override {
        ASSERT_EQ(CFlatBar::LiveBars(), 0);
        CFlatBar::OverrideEnvironment(4, 70, FALSE);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"frame", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 400, 200}, nullptr, 0));
    }
    // A bar with the given commands, laid out from (0, 0) in the parent.
    static void make(CFlatBar& bar, CWnd& parent, std::vector<UINT> ids, int y, SIZE button = SIZE{23, 22}) {
        // The id comes from y, which keeps bars in one parent apart: y 40 gives id 140. A bar is
        // 22 + 4 = 26 pixels high with the default button, so bars at 0, 40 and 80 do not overlap.
        ASSERT_TRUE(bar.CreateEx(&parent, 0, WS_VISIBLE | CBRS_ALIGN_TOP, 100 + static_cast<UINT>(y)));
        bar.SetSizes(button, SIZE{16, 15});
        bar.SetButtons(ids.data(), static_cast<int>(ids.size()));
        bar.MoveWindow(0, y, 300, button.cy + 4);
    }
    static COLORREF pixel(CWnd& w, int x, int y) {
        HDC dc = GetDC(w.m_hWnd);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(w.m_hWnd, dc);
        return c;
    }
    CWnd parent;
};

TEST_F(FlatBarTest, OurToolbarReportsAnOldVersionSoBarsPaintThemselves) {
    CFlatBar::OverrideEnvironment(4, 70, FALSE);
    DWORD major = 0, minor = 0;
    EXPECT_EQ(GetComCtlVersion(nullptr, &minor), E_INVALIDARG);
    ASSERT_EQ(GetComCtlVersion(&major, &minor), S_OK);
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 70u);
    struct Case {
        DWORD major, minor;
        BOOL old;
    };
    // The line falls between 4.70 and 4.71, and the major number decides first: 3.99 is old in
    // spite of its high minor number, 5.0 is not.
    for (const Case& k : {Case{4, 70, TRUE}, Case{4, 71, FALSE}, Case{5, 0, FALSE}, Case{3, 99, TRUE}, Case{6, 0, FALSE}}) {
        CFlatBar::OverrideEnvironment(k.major, k.minor, FALSE);
        CFlatBar bar;
        EXPECT_EQ(g_bOldComCtl, k.old) << k.major << "." << k.minor;
    }
    CFlatBar::OverrideEnvironment(4, 70, FALSE);
}

TEST_F(FlatBarTest, TheFirstPlainButtonFixesTheArrowStartAndTheLastLoaderColoursTheArrow) {
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200), green = RGB(0, 160, 0);
    RecordingBar first, second, third;
    first.SetColors(red, RGB(0, 0, 0));
    second.SetColors(blue, RGB(0, 0, 0));
    third.SetColors(green, RGB(0, 0, 0));
    make(first, parent, {kCut, kCopy}, 0);
    // The drop-down is button 0 and the plain button comes after it, so on the first paint the
    // drop-down is drawn while the plain width is still unknown.
    first.SetButtonStyle(0, TBBS_DROPDOWN);
    make(second, parent, {kCopy}, 40);
    make(third, parent, {kPaste}, 80, SIZE{30, 22});
    third.SetButtonStyle(0, TBBS_DROPDOWN);
    first.LoadSharedArrowBitmap();
    second.LoadSharedArrowBitmap();  // the last loader: the arrow's background is blue
    ASSERT_NE(g_pArrowBitmap, nullptr);

    // Creating the bars and setting their sizes measures nothing; -1 means that no plain button
    // has been measured yet.
    EXPECT_EQ(g_cxPlainButton, -1);
    RECT dropFirst{};
    first.GetItemRect(0, &dropFirst);
    // RDW_UPDATENOW paints before the call returns, so the pixels below can be read at once.
    RedrawWindow(first.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Before any plain button was measured the arrow takes the standard width at the right.
    const int arrowLeft = dropFirst.right - CToolBar::kDropDownArrowWidth;
    EXPECT_EQ(pixel(first, arrowLeft - 1, dropFirst.top + 1), red) << "the button face";
    EXPECT_EQ(pixel(first, arrowLeft + 1, dropFirst.top + 1), blue) << "the arrow of the last loader";
    EXPECT_EQ(g_cxPlainButton, 23) << "the plain button after it was measured";

    RedrawWindow(third.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT dropThird{};
    third.GetItemRect(0, &dropThird);
    EXPECT_EQ(dropThird.right - dropThird.left, 30 + CToolBar::kDropDownArrowWidth);
    // The third bar's face is 30 wide, yet its arrow starts at 23, the width measured on the first
    // bar: x 22 still shows green and x 24 already shows blue.
    EXPECT_EQ(pixel(third, dropThird.left + 22, dropThird.top + 1), green) << "the button face";
    EXPECT_EQ(pixel(third, dropThird.left + 24, dropThird.top + 1), blue)
        << "another bar's arrow starts at the first plain button's width";
}

TEST_F(FlatBarTest, GripperDotsRunAlongTheEdgeTheBarIsDockedAt) {
    struct Case {
        DWORD side;
        POINT offset;
    };
    for (const Case& k : {Case{CBRS_ALIGN_TOP, {4, 0}}, Case{CBRS_ALIGN_LEFT, {0, 6}}, Case{CBRS_FLOATING, {0, 0}}}) {
        // The bar has no window here; its style and colours are enough to work out the offset and
        // draw the dots.
        CFlatBar bar;
        bar.SetColors(RGB(255, 255, 255), RGB(0, 0, 0));
        bar.EnableDocking(CBRS_ALIGN_ANY);
        bar.SetBarStyle(k.side | (k.side == CBRS_FLOATING ? CBRS_ALIGN_TOP : 0));
        EXPECT_EQ(bar.GetClientOffset().x, k.offset.x);
        EXPECT_EQ(bar.GetClientOffset().y, k.offset.y);

        vexil_test::DibCanvas canvas(32, 32);
        CDC& dc = canvas.dc;
        RECT all{0, 0, 32, 32};
        dc.FillSolidRect(&all, RGB(255, 255, 255));
        bar.DrawGripper(&dc);
        // The sets are compared whole, so an extra dot fails as much as a missing one. Docked at
        // the top there are 3 columns by 10 rows (y from 7 to 25 in steps of 2), 30 dots; at the
        // left the same with x and y exchanged; floating, none.
        std::set<std::pair<int, int>> dots;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (dc.GetPixel(x, y) == RGB(0, 0, 0)) dots.insert({x, y});
        std::set<std::pair<int, int>> expected;
        if (k.side == CBRS_ALIGN_TOP)
            for (int x : {3, 5, 7})
                for (int y = 7; y <= 25; y += 2) expected.insert({x, y});
        if (k.side == CBRS_ALIGN_LEFT)
            for (int x = 7; x <= 25; x += 2)
                for (int y : {3, 5, 7}) expected.insert({x, y});
        EXPECT_EQ(dots, expected) << k.side;
    }
}

TEST_F(FlatBarTest, TheHotButtonIsDroppedAQuarterSecondAfterThePointerLeaves) {
    platform::ManualClock clock(50000);
    RecordingBar bar;
    // The id 0 makes a separator that takes an index of its own: cut is 0, the separator 1, copy
    // 2.
    make(bar, parent, {kCut, 0, kCopy}, 0);
    RECT cut{};
    bar.GetItemRect(0, &cut);
    // Sets the cursor as well as sending the move message, so that the message agrees with what a
    // later look at the cursor position finds.
    auto moveTo = [&](POINT client) {
        POINT screen = client;
        ClientToScreen(bar.m_hWnd, &screen);
        SetCursorPos(screen.x, screen.y);
        bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    };
    moveTo(POINT{cut.left + 3, cut.top + 3});
    EXPECT_EQ(bar.GetHotButton(), 0);
    EXPECT_EQ(bar.repainted, std::vector<int>{0});
    moveTo(POINT{cut.right + 2, cut.top + 3});  // over the separator: no hot button
    EXPECT_EQ(bar.GetHotButton(), -1);

    moveTo(POINT{cut.left + 3, cut.top + 3});
    // Counted from the second move onto the cut button: at 250 ms the pointer is over the bar and
    // the button stays hot. The cursor then leaves; at 450 ms nothing has changed, at 500 ms the
    // button is dropped.
    clock.advance(250);
    pumpAll();
    EXPECT_EQ(bar.GetHotButton(), 0) << "the pointer is still over the bar";

    POINT away{500, 500};
    // The test sends the bar no move message here, so the drop has to come from the timer looking
    // at the cursor.
    SetCursorPos(away.x, away.y);
    clock.advance(200);
    pumpAll();
    EXPECT_EQ(bar.GetHotButton(), 0);
    clock.advance(50);
    pumpAll();
    EXPECT_EQ(bar.GetHotButton(), -1);
    bar.repainted.clear();
    clock.advance(1000);
    pumpAll();
    EXPECT_TRUE(bar.repainted.empty()) << "the timer stopped";
}

class UpdatingFrame : public CFrameWnd {
public:
    int check = 0;
    BOOL enablePaste = TRUE;
    UpdatingFrame() {
        onUpdateCommandUI(kCopy, [this](CCmdUI* ui) { ui->SetCheck(check); });
        onUpdateCommandUI(kPaste, [this](CCmdUI* ui) { ui->Enable(enablePaste); });
        onUpdateCommandUI(kCut, [](CCmdUI* ui) { ui->Enable(TRUE); });
    }
};

TEST_F(FlatBarTest, AnUpdatePassRepaintsOnlyTheButtonsWhoseStyleChanged) {
    auto* frame = new UpdatingFrame;  // deletes itself with its window
    ASSERT_TRUE(frame->CreateEx(0, nullptr, u"main", WS_OVERLAPPED, RECT{0, 0, 300, 100}, nullptr, 0));
    RecordingBar bar;
    ASSERT_TRUE(bar.CreateEx(frame, 0, WS_VISIBLE | CBRS_ALIGN_TOP, 120));
    const UINT ids[] = {kCut, 0, kCopy, kPaste};
    bar.SetButtons(ids, 4);

    // With cut at 0, the separator at 1, copy at 2 and paste at 3, the first pass changes copy
    // alone: SetCheck(0) gives it the check-box style, while Enable(TRUE) on an enabled button
    // changes nothing.
    bar.OnUpdateCmdUI(frame, FALSE);
    EXPECT_EQ(bar.repainted, std::vector<int>{2}) << "the copy button took the check-box style";
    EXPECT_EQ(bar.GetButtonStyle(2), TBBS_CHECKBOX);

    bar.repainted.clear();
    bar.OnUpdateCmdUI(frame, FALSE);
    EXPECT_TRUE(bar.repainted.empty()) << "nothing changed";

    frame->check = 1;
    frame->enablePaste = FALSE;
    bar.OnUpdateCmdUI(frame, FALSE);
    EXPECT_EQ(bar.repainted, (std::vector<int>{2, 3}));
    EXPECT_EQ(bar.GetButtonStyle(2), TBBS_CHECKBOX | TBBS_CHECKED);
    EXPECT_EQ(bar.GetButtonStyle(3), TBBS_DISABLED);

    bar.repainted.clear();
    // 2 is the third state: its style bit takes the place of the checked one and is not added to
    // it. Paste stays disabled from the pass before, so it is not repainted.
    frame->check = 2;
    bar.OnUpdateCmdUI(frame, FALSE);
    EXPECT_EQ(bar.repainted, std::vector<int>{2});
    EXPECT_EQ(bar.GetButtonStyle(2), TBBS_CHECKBOX | TBBS_INDETERMINATE);
    // The bar outlives the frame object, which deletes itself with its window, so the child window
    // is destroyed first.
    bar.DestroyWindow();
    frame->DestroyWindow();
}

TEST_F(FlatBarTest, WithNewerToolbarsTheArrowComesThroughCustomDrawOnlyWhenThemed) {
    for (BOOL themed : {FALSE, TRUE}) {
        SCOPED_TRACE(themed);
        CFlatBar::OverrideEnvironment(6, 0, themed);
        const COLORREF green = RGB(0, 150, 0);
        CFlatBar bar;
        EXPECT_FALSE(g_bOldComCtl);
        bar.SetColors(green, RGB(0, 0, 0));
        make(bar, parent, {kCut, kCopy}, 0);
        EXPECT_TRUE(GetWindowLongW(bar.m_hWnd, GWL_STYLE) & TBSTYLE_FLAT);
        bar.SetButtonStyle(1, TBBS_DROPDOWN);
        // The arrow of a bar with another background shows where it is drawn.
        CFlatBar other;
        // This bar has no window; loading the bitmap is enough to put its yellow into the shared
        // arrow.
        other.SetColors(RGB(250, 250, 0), RGB(0, 0, 0));
        other.LoadSharedArrowBitmap();
        RedrawWindow(bar.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT drop{};
        bar.GetItemRect(1, &drop);
        // Without themes the plain width stays unmeasured and the shared arrow is not drawn. With
        // them the plain button at index 0 sets it to 23, so the arrow covers x 24 of the
        // drop-down.
        EXPECT_EQ(g_cxPlainButton, themed ? 23 : -1);
        EXPECT_EQ(pixel(bar, drop.left + 24, drop.top + 1) == RGB(250, 250, 0), themed != FALSE);
        EXPECT_EQ(pixel(bar, 1, 1), green) << "the pre-paint fills the background";
    }
    CFlatBar::OverrideEnvironment(4, 70, FALSE);
}

}  // namespace flat_bar_test

namespace flat_bar_test {

TEST_F(FlatBarTest, ADockedBarLeavesRoomForItsGripperBesideTheClientArea) {
    struct Case {
        DWORD side;
        POINT offset;
    };
    for (const Case& k : {Case{CBRS_ALIGN_TOP, {4, 0}}, Case{CBRS_ALIGN_LEFT, {0, 6}}}) {
        CFlatBar bar;
        bar.EnableDocking(CBRS_ALIGN_ANY);
        ASSERT_TRUE(bar.CreateEx(&parent, 0, WS_VISIBLE | k.side, 130));
        bar.MoveWindow(0, 0, 200, 40);
        RECT window{};
        bar.GetWindowRect(&window);
        // The gap between the window's corner and its client origin must match what
        // GetClientOffset gives for the same side: 4 pixels across when docked at the top, 6 down
        // when docked at the left.
        POINT origin{0, 0};
        ClientToScreen(bar.m_hWnd, &origin);
        EXPECT_EQ(origin.x - window.left, k.offset.x) << k.side;
        EXPECT_EQ(origin.y - window.top, k.offset.y) << k.side;
    }
}


TEST_F(FlatBarTest, EachButtonFaceComesFromTheListOfItsState) {
    enum : UINT { kNormalFaces = 39301, kDisabledFaces, kHotFaces, kCheckedFaces, kPressedFaces };
    const COLORREF normal = RGB(10, 10, 10), disabled = RGB(20, 20, 20), hot = RGB(30, 30, 30),
                   checked = RGB(40, 40, 40), pressed = RGB(50, 50, 50);
    // Five faces side by side per list, all in the list's colour, with a magenta corner.
    auto faces = [](UINT id, COLORREF colour) {
        // A strip is 23 * 5 = 115 pixels wide. The test on x % 23 in row 0 marks the top-left
        // pixel of each face, at x 0, 23, 46, 69 and 92.
        nw_test::registerTestBitmap(id, 23 * 5, 22, [colour](int x, int y) {
            return (x % 23 == 0 && y == 0) ? RGB(255, 0, 255) : colour;
        });
    };
    faces(kNormalFaces, normal);
    faces(kDisabledFaces, disabled);
    faces(kHotFaces, hot);
    faces(kCheckedFaces, checked);
    faces(kPressedFaces, pressed);
    const COLORREF back = RGB(200, 200, 200);
    CFlatBar bar;
    bar.SetColors(back, RGB(0, 0, 0));
    make(bar, parent, {kCut, kCopy, kPaste, 304, 305}, 0);
    ASSERT_TRUE(bar.SetImageLists(kNormalFaces, kDisabledFaces, kHotFaces, kCheckedFaces, kPressedFaces));
    bar.SetButtonStyle(1, TBBS_DISABLED);
    bar.SetButtonStyle(2, TBBS_CHECKBOX | TBBS_CHECKED);
    bar.SetButtonStyle(3, TBBS_PRESSED);
    RECT hotRect{};
    bar.GetItemRect(4, &hotRect);
    POINT over{hotRect.left + 5, hotRect.top + 5};
    ClientToScreen(bar.m_hWnd, &over);
    // Button 4 becomes hot because the cursor is over it when the bar repaints; buttons 1 to 3 get
    // their state from their styles.
    SetCursorPos(over.x, over.y);
    RedrawWindow(bar.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const COLORREF expected[] = {normal, disabled, checked, pressed, hot};
    for (int i = 0; i < 5; ++i) {
        RECT r{};
        bar.GetItemRect(i, &r);
        EXPECT_EQ(pixel(bar, r.left + 5, r.top + 5), expected[i]) << i;
        EXPECT_EQ(pixel(bar, r.left, r.top), back) << "magenta is transparent";
    }
    // The cursor position outlives the bar, so it is moved off button 4 for the tests that follow.
    SetCursorPos(0, 0);
}

}  // namespace flat_bar_test
