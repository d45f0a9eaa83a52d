// The windowless control site: a gesture driven through a real host window, hover tracking,
// focus movement in tab order, painting and hit order of the topmost control, the drag cursor
// counter, removal, tools and key commands.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string_view>

#include "platform/ui/controls.h"
#include "platform/system/thread.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/controls/ctrl_mouse_tip.h"
#include "ui/framework/controls/our_tooltip.h"

using nw_test::NwTestControl;
using nw_test::NwTestHost;
using nw_test::nwCursorCount;
using nw_test::nwPumpAll;

namespace {

class NwSite : public vexil_test::UiAppTest {};

// Five controls in a row, added in the given rectangles' order, all tab stops.
std::vector<NwTestControl*> nwAddRow(NwTestHost& host, int count, bool tabStops = true) {
    // Control i covers x from 20 × i up to 20 × i + 20, so a point at x = 5 lies in the first and
    // x = 25 in the second. The tests below use these two points.
    std::vector<NwTestControl*> out;
    for (int i = 0; i < count; ++i) {
        auto* c = new NwTestControl(&host, RECT{i * 20, 0, i * 20 + 20, 20});
        host.AddControl(c, tabStops ? TRUE : FALSE, FALSE);
        out.push_back(c);
    }
    return out;
}

// The value tip windows of this thread.
int TipWindowCount() {
    // Walks the top-level windows of the calling thread and counts those with the tip's window
    // class. The callback captures nothing, as the API needs a plain function pointer, so the
    // counter travels through the LPARAM.
    int count = 0;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM counted) -> BOOL {
            WCHAR name[64] = {};
            // GetClassNameW returns 0 when it fails, and such a window is not counted.
            if (::GetClassNameW(window, name, 64) > 0 && std::u16string_view(name) == u"VexilCtrlMouseTip")
                ++*reinterpret_cast<int*>(counted);
            // Going on after a match matters: FALSE would end the enumeration at the first tip,
            // and a second one would be missed.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

TEST_F(NwSite, GestureThroughTheHostWindowBracketsHidesTheCursorAndShowsTheTip) {
    // A baseline, since tip windows of other hosts may exist on this thread. Only the difference
    // is checked.
    const int tipsBefore = TipWindowCount();
    NwTestHost host;
    auto* c = new NwTestControl(&host, RECT{10, 10, 40, 60});
    host.AddControl(c, TRUE, FALSE);
    nwPumpAll();
    QWidget* w = platform::ui::qt::widgetOf(host.GetSafeHwnd());
    const int cursorBefore = nwCursorCount();
    // The site makes its tip window when the gesture first shows the tip, not before.
    EXPECT_EQ(TipWindowCount(), tipsBefore);

    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 30));
    // Input and window messages may be queued, so the queue is emptied after each step before any
    // state is read.
    nwPumpAll();
    EXPECT_EQ(TipWindowCount(), tipsBefore + 1);
    EXPECT_EQ(host.GetFocusControl(), c);
    EXPECT_EQ(c->GetDragState(), 1);
    // Win32 keeps a display count for the cursor instead of a flag. A press must lower it exactly
    // once, and the release must raise it by the same amount, or the cursor would stay hidden
    // after the drag.
    EXPECT_EQ(nwCursorCount(), cursorBefore - 1);
    CCtrlMouseTip* tip = host.GetMouseTip();
    ASSERT_NE(tip->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(tip->IsWindowVisible());
    RECT tipRect;
    tip->GetWindowRect(&tipRect);
    // The tip's top left corner belongs at the control's bottom left one, (10, 60) in client
    // coordinates. Window rectangles are in screen coordinates, so the point is converted before
    // the comparison.
    POINT bottomLeft{10, 60};
    ::ClientToScreen(host.GetSafeHwnd(), &bottomLeft);
    EXPECT_EQ(tipRect.left, bottomLeft.x);
    EXPECT_EQ(tipRect.top, bottomLeft.y);
    // The tip never takes the focus from the window being dragged in.
    EXPECT_NE(::GetFocus(), tip->GetSafeHwnd());

    // The pointer goes from y = 30 to 20 and then to 15, 15 pixels up in all. At 127 pixels for
    // the full range that gives 15 / 127, about 0.118, which is also the last text of the tip.
    QTest::mouseMove(w, QPoint(20, 20));
    nwPumpAll();
    QTest::mouseMove(w, QPoint(20, 15));
    nwPumpAll();
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(20, 15));
    nwPumpAll();

    EXPECT_EQ(host.count("begin:" + std::to_string(c->GetId())), 1);
    EXPECT_EQ(host.count("end:" + std::to_string(c->GetId())), 1);
    // How many moves arrive as separate changes is left open, so at least one is enough. The begin
    // and end of the gesture must each come exactly once.
    EXPECT_GE(host.count("changed:" + std::to_string(c->GetId())), 1);
    EXPECT_NEAR(c->GetValue(), 15.0 / 127.0, 1e-9);
    EXPECT_EQ(c->GetEditDepth(), 0);
    EXPECT_EQ(c->GetDragState(), 0);
    EXPECT_EQ(nwCursorCount(), cursorBefore);
    EXPECT_EQ(host.GetCursorDisplayCount(), cursorBefore);
    EXPECT_FALSE(tip->IsWindowVisible());
    CString text;
    // Hiding the tip neither destroys its window nor clears its text, so the final value can still
    // be read here.
    tip->GetWindowText(text);
    EXPECT_EQ(text, CString(u"0.118"));
}

TEST_F(NwSite, HoverEntersAndLeavesWithOneLeaveMessage) {
    NwTestHost host;
    auto row = nwAddRow(host, 2);
    // A second top-level window, away from the host, gives the pointer somewhere to go when it
    // leaves the host.
    CWnd other;
    other.CreateEx(0, nullptr, u"other", WS_POPUP | WS_VISIBLE, RECT{500, 100, 600, 200}, nullptr, 0);
    nwPumpAll();
    QWidget* w = platform::ui::qt::widgetOf(host.GetSafeHwnd());
    QTest::mouseMove(w, QPoint(5, 5));
    nwPumpAll();
    EXPECT_EQ(host.GetHoverControl(), row[0]);
    EXPECT_EQ(row[0]->GetField(kNWStateHot), 1);
    // Both controls live in the same window, so the system sends no leave message for this step.
    // The site itself must notice the change, clear the hot state of the first control and set the
    // second one's.
    QTest::mouseMove(w, QPoint(25, 5));
    nwPumpAll();
    EXPECT_EQ(host.GetHoverControl(), row[1]);
    EXPECT_EQ(row[0]->GetField(kNWStateHot), 0);
    QTest::mouseMove(platform::ui::qt::widgetOf(other.GetSafeHwnd()), QPoint(5, 5));
    nwPumpAll();
    // Two controls were left but the window only once, so there is one message. It has to clear
    // the hover of the second control.
    EXPECT_EQ(host.mouseLeaves.size(), 1u);
    EXPECT_EQ(host.GetHoverControl(), nullptr);
    EXPECT_EQ(row[0]->enters, 1);
    EXPECT_EQ(row[0]->leaves, 1);
    EXPECT_EQ(row[1]->enters, 1);
    EXPECT_EQ(row[1]->leaves, 1);
    EXPECT_EQ(row[1]->GetField(kNWStateHot), 0);
    other.DestroyWindow();
}

TEST_F(NwSite, HoverStaysOnAControlInADrag) {
    NwTestHost host;
    auto row = nwAddRow(host, 2);
    POINT p{5, 5};
    host.TrackMouseHover(p);
    row[0]->BeginTrack(0, &p);
    // The point lies over the second control, but the first has a drag in progress and keeps the
    // hover. The second must not even get an enter call.
    host.TrackMouseHover(POINT{25, 5});
    EXPECT_EQ(host.GetHoverControl(), row[0]);
    EXPECT_EQ(row[1]->enters, 0);
}

TEST_F(NwSite, FocusMovementInTabOrder) {
    struct Case {
        const char* name;
        std::vector<bool> tabStops;  // per control: a tab stop (input and flag) or not
        int startFocus;              // -1: none
        const char* op;              // "next", "prev"
        int expected;                // index in reading order; -1: no focus
    };
    // The focus starts on startFocus, op is run once, and expected is the position from left to
    // right. The last two rows show that the focus moves even when nothing qualifies: from the
    // middle control, next ends at 0 and prev at 2.
    const Case cases[] = {
        {"no focus: the first becomes current and the next takes the focus", {true, true, true}, -1, "next", 1},
        {"next skips a control that is not a tab stop", {true, false, true}, 0, "next", 2},
        {"next wraps from the last", {true, true, true}, 2, "next", 0},
        {"prev wraps from the first", {true, true, true}, 0, "prev", 2},
        {"prev skips non tab stops", {true, false, true}, 2, "prev", 0},
        {"no tab stop: next ends on the first", {false, false, false}, 1, "next", 0},
        {"no tab stop: prev ends on the last", {false, false, false}, 1, "prev", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NwTestHost host;
        // Added in reverse, so reading order differs from the order of addition.
        std::vector<NwTestControl*> byPos(3);
        for (int i = 2; i >= 0; --i) {
            byPos[static_cast<size_t>(i)] = new NwTestControl(&host, RECT{i * 20, 0, i * 20 + 20, 20});
            host.AddControl(byPos[static_cast<size_t>(i)], TRUE, FALSE);
            // The flag is cleared after the control was added as a tab stop, so it keeps its place
            // in the tab order and is only skipped. That is why the index checked below still
            // equals the position in the row. Adding it with FALSE, as in the next test, leaves it
            // out of the order.
            if (!c.tabStops[static_cast<size_t>(i)]) byPos[static_cast<size_t>(i)]->SetTabStop(0);
        }
        if (c.startFocus >= 0) host.SetFocusControl(byPos[static_cast<size_t>(c.startFocus)], FALSE);
        if (std::string(c.op) == "next") host.FocusNextControl();
        else host.FocusPrevControl();
        ASSERT_NE(host.GetFocusControl(), nullptr);
        EXPECT_EQ(host.GetFocusControl(), byPos[static_cast<size_t>(c.expected)]);
        EXPECT_EQ(host.GetFocusIndex(), c.expected);
        EXPECT_EQ(host.GetFocusControl()->GetField(kNWStateFocus), 1);
    }
}

TEST_F(NwSite, EmptyTabOrderLeavesTheFocusAlone) {
    NwTestHost host;
    // Added without tab stops, the controls are not in the tab order at all. One of them can still
    // be given the focus directly, and its index is then -1.
    auto row = nwAddRow(host, 2, false);
    host.SetFocusControl(row[1], FALSE);
    // Each of the four movements must do nothing when the order is empty: no crash, no lost focus
    // and no jump to the other control.
    for (void (CNWControlSite::*op)() : {&CNWControlSite::FocusNextControl, &CNWControlSite::FocusPrevControl,
                                         &CNWControlSite::FocusFirstControl, &CNWControlSite::FocusLastControl}) {
        (host.*op)();
        EXPECT_EQ(host.GetFocusControl(), row[1]);
    }
    host.FocusControlByIndex(0);
    EXPECT_EQ(host.GetFocusControl(), row[1]);
    EXPECT_EQ(host.GetFocusIndex(), -1);
    // A site without controls counts as being at both ends of its tab order.
    NwTestHost bare;
    EXPECT_TRUE(bare.IsFocusOnFirstTabStop());
    EXPECT_TRUE(bare.IsFocusOnLastTabStop());
}

TEST_F(NwSite, ReadingOrderAndFocusByIndex) {
    NwTestHost host;
    // Same top edge: left to right whatever the order of addition; a lower row comes later.
    auto* lowLeft = new NwTestControl(&host, RECT{0, 30, 20, 50});
    auto* right = new NwTestControl(&host, RECT{40, 0, 60, 20});
    auto* left = new NwTestControl(&host, RECT{0, 0, 20, 20});
    auto* mid = new NwTestControl(&host, RECT{20, 0, 40, 20});
    auto* lowRight = new NwTestControl(&host, RECT{20, 30, 40, 50});
    // Reading order is left, mid, right, lowLeft, lowRight, that is indices 0 to 4, though they
    // are added in quite another order.
    for (NwTestControl* c : {lowLeft, right, left, mid, lowRight}) host.AddControl(c, TRUE, FALSE);
    // Indices out of range are clamped: 100 becomes 4, the last control, and -3 becomes 0, the
    // first.
    host.FocusControlByIndex(100);
    EXPECT_EQ(host.GetFocusControl(), lowRight);
    EXPECT_EQ(host.GetFocusIndex(), 4);
    EXPECT_TRUE(host.IsFocusOnLastTabStop());
    host.FocusControlByIndex(-3);
    EXPECT_EQ(host.GetFocusControl(), left);
    EXPECT_TRUE(host.IsFocusOnFirstTabStop());
    // An invisible control is passed over, wrapping to the start once.
    lowRight->SetVisible(0);
    // Index 4 is the control just hidden. The search goes on past the end, starts again at 0 and
    // finds the left one.
    host.FocusControlByIndex(4);
    EXPECT_EQ(host.GetFocusControl(), left);
    host.FocusControlByIndex(1);
    EXPECT_EQ(host.GetFocusControl(), mid);
    // Only one control carries the focus mark.
    int marked = 0;
    for (CNWControl* c : host.GetControls()) marked += c->GetField(kNWStateFocus) != 0 ? 1 : 0;
    EXPECT_EQ(marked, 1);
    // Moving a control re-sorts once the tab order is invalidated.
    POINT top{0, -10};
    // A top edge of -10 lies above the first row, so lowLeft sorts before all others and becomes
    // index 0.
    lowLeft->SetPosition(&top, FALSE);
    host.InvalidateTabOrder();
    host.FocusControlByIndex(0);
    EXPECT_EQ(host.GetFocusControl(), lowLeft);
}

TEST_F(NwSite, TopmostIsPaintedLastAndHitFirst) {
    NwTestHost host;
    auto* top = new NwTestControl(&host, RECT{0, 0, 30, 30});
    // Adding the topmost control first makes sure that its place in front comes from the flag and
    // not from the order of addition. The two rectangles overlap from 10 to 30 in both directions.
    host.AddControl(top, FALSE, TRUE);  // added first
    auto* under = new NwTestControl(&host, RECT{10, 10, 40, 40});
    host.AddControl(under, FALSE, FALSE);
    auto* away = new NwTestControl(&host, RECT{200, 100, 220, 120});
    host.AddControl(away, FALSE, FALSE);
    EXPECT_EQ(host.ControlFromPoint(POINT{15, 15}), top);
    EXPECT_EQ(host.ControlFromPoint(POINT{35, 35}), under);
    EXPECT_EQ(host.ControlFromPoint(POINT{100, 100}), nullptr);
    // A hidden control is not hit, and nothing else lies at (35, 35).
    under->SetVisible(0);
    EXPECT_EQ(host.ControlFromPoint(POINT{35, 35}), nullptr);
    under->SetVisible(1);
    NWCTRLLOOK look{};
    // The mask names the one field that is set, so the rest of the zeroed structure is not
    // applied.
    look.dwMask = NWLM_BACK;
    look.crBack = RGB(255, 0, 0);
    top->SetLook(&look);
    look.crBack = RGB(0, 0, 255);
    under->SetLook(&look);

    // Paints still pending from the set-up are handled first and the record is then cleared, so it
    // holds only the draws caused by the partial invalidation below.
    nwPumpAll();
    NwTestControl::drawOrder().clear();
    // Only part of the window is invalid: the far control is outside the update region.
    RECT part{0, 0, 60, 60};
    ::InvalidateRect(host.GetSafeHwnd(), &part, TRUE);
    nwPumpAll();
    EXPECT_EQ(NwTestControl::drawOrder(), (std::vector<UINT>{under->GetId(), top->GetId()}));
    // The overlap shows the topmost control's colour.
    HDC dc = ::GetDC(host.GetSafeHwnd());
    EXPECT_EQ(::GetPixel(dc, 20, 20), RGB(255, 0, 0));
    EXPECT_EQ(::GetPixel(dc, 35, 35), RGB(0, 0, 255));
    ::ReleaseDC(host.GetSafeHwnd(), dc);
}

TEST_F(NwSite, DragCursorCounterAndCancelDrag) {
    NwTestHost host;
    const int base = nwCursorCount();
    // The checks below use absolute counts such as -3, so the cursor must start at 0. With any
    // other start the test stops here.
    ASSERT_EQ(base, 0);
    // Hide takes the count to -1 and the first show back to 0. The site remembers its own share,
    // so the extra show does not push the count to 1.
    host.ShowDragCursor(FALSE);
    host.ShowDragCursor(TRUE);
    host.ShowDragCursor(TRUE);  // already shown: no second increment
    EXPECT_EQ(host.GetCursorDisplayCount(), 0);
    EXPECT_EQ(nwCursorCount(), 0);

    auto* c = new NwTestControl(&host);
    host.AddControl(c, TRUE, FALSE);
    POINT p{5, 5};
    host.FocusControlAt(p);
    // The press hides the cursor once and the two calls after it once more each, which gives -3.
    // CancelDrag has to undo all three, not just the one belonging to the gesture.
    c->OnLButtonDown(0, &p);
    host.ShowDragCursor(FALSE);
    host.ShowDragCursor(FALSE);
    EXPECT_EQ(nwCursorCount(), -3);
    EXPECT_TRUE(host.GetMouseTip()->IsWindowVisible());
    host.CancelDrag();
    EXPECT_EQ(host.GetCursorDisplayCount(), 0);
    EXPECT_EQ(nwCursorCount(), 0);
    EXPECT_FALSE(host.GetMouseTip()->IsWindowVisible());
    EXPECT_EQ(c->GetDragState(), 0);
    EXPECT_EQ(c->GetEditDepth(), 0);
    EXPECT_EQ(host.count("end:" + std::to_string(c->GetId())), 1);
    // A second cancel has no gesture to end.
    host.CancelDrag();
    EXPECT_EQ(host.count("end:" + std::to_string(c->GetId())), 1);
}

TEST_F(NwSite, RemovingTheFocusControlLeavesNoFocus) {
    NwTestHost host;
    auto row = nwAddRow(host, 3);
    host.CreateToolTip();
    host.SetFocusControl(row[1], TRUE);
    // The pointer is over the control that also has the focus, so its removal must clear both
    // references. Either one left behind would point to a deleted object later on.
    host.TrackMouseHover(POINT{25, 5});
    EXPECT_EQ(host.GetToolTipObject()->GetToolCount(), 3);
    host.RemoveControl(row[1]);
    EXPECT_EQ(host.GetFocusControl(), nullptr);
    EXPECT_EQ(host.GetHoverControl(), nullptr);
    EXPECT_FALSE(host.SendValueCommand(kNWCmdStepUp));
    EXPECT_FALSE(host.SendCommandToFocus(kNWCmdActivate));
    EXPECT_EQ(host.GetControls().size(), 2u);
    EXPECT_EQ(host.GetToolTipObject()->GetToolCount(), 2);
    // The removed control is still alive, so its id can be read here. Removal hands ownership back
    // to the caller, which is why the test deletes it, in contrast to DeleteAllControls.
    EXPECT_EQ(host.ControlFromId(row[1]->GetId()), nullptr);
    delete row[1];
}

TEST_F(NwSite, ToolsOfEarlierControlsAndTheTipTextRequest) {
    NwTestHost host;
    // The index counts from 0 and the tip text shows it from 1: 4 appears as "@5".
    host.index = 4;
    auto* vol = new NwTestControl(&host, RECT{0, 0, 30, 20});
    vol->SetName(CString(u"Vol"));
    vol->SetValueText(CString(u"-3.0"));
    host.AddControl(vol, TRUE, FALSE);
    COurToolTipCtrl* tip = host.CreateToolTip();
    ASSERT_NE(tip->GetSafeHwnd(), nullptr);
    // The control added before the tooltip existed gets its tool when the tooltip is made. The
    // next one gets its tool as it is added.
    EXPECT_EQ(tip->GetToolCount(), 1);
    auto* later = new NwTestControl(&host, RECT{30, 0, 60, 20});
    host.AddControl(later, TRUE, FALSE);
    EXPECT_EQ(tip->GetToolCount(), 2);
    EXPECT_EQ(host.CreateToolTip(), tip);  // made once

    // The tool's text comes from the control through the tooltip's request.
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    // A tool is identified by the window together with the control's id. The same structure is
    // reused for all requests below, with uId changed to ask about another control.
    info.hwnd = host.GetSafeHwnd();
    info.uId = vol->GetId();
    WCHAR buffer[100] = {};
    info.lpszText = buffer;
    ::SendMessageW(tip->GetSafeHwnd(), TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(buffer), u"Vol = -3.0@5");

    // A long text is cut to 79 characters; a disabled control answers nothing.
    vol->SetName(CString(std::u16string(120, u'x').c_str()));
    ::SendMessageW(tip->GetSafeHwnd(), TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // 79 characters and the terminator take 80 places, which fits the buffer of 100.
    EXPECT_EQ(std::u16string(buffer).size(), 79u);
    vol->EnableInput(0);
    ::SendMessageW(tip->GetSafeHwnd(), TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // The buffer still held the long text, so an empty string means the request cleared it and did
    // not just leave it untouched.
    EXPECT_EQ(std::u16string(buffer), u"");

    // Moving a control moves its tool; hiding it empties the tool rectangle.
    POINT at{100, 50};
    later->SetPosition(&at, TRUE);
    info.uId = later->GetId();
    ASSERT_TRUE(::SendMessageW(tip->GetSafeHwnd(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    // The control is 30 by 20, so at (100, 50) its tool runs from x = 100 and down to y = 70.
    EXPECT_EQ(info.rect.left, 100);
    EXPECT_EQ(info.rect.bottom, 70);
    later->SetVisible(0);
    ::SendMessageW(tip->GetSafeHwnd(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.rect.right - info.rect.left, 0);
}

TEST_F(NwSite, KeysBecomeCommands) {
    NwTestHost host;
    struct Case {
        UINT key;
        int command;
    };
    // Several keys share a command, for example 107 and 187 both give 4. The last two, 65 and 9,
    // give 0.
    for (const Case& c : {Case{13, 7}, Case{113, 7}, Case{37, 11}, Case{38, 11}, Case{39, 12}, Case{40, 12},
                          Case{45, 9}, Case{46, 10}, Case{93, 8}, Case{107, 4}, Case{187, 4}, Case{109, 3},
                          Case{189, 3}, Case{219, 5}, Case{221, 6}, Case{65, 0}, Case{9, 0}}) {
        EXPECT_EQ(host.KeyToCommand(c.key), c.command) << c.key;
    }
    // A key reaches the focus control's StepValue through the host.
    auto* c = new NwTestControl(&host);
    host.AddControl(c, TRUE, FALSE);
    // Keys arrive at the host window, which passes the command to the control with the focus.
    // Without this call there would be no receiver.
    host.SetFocusControl(c, TRUE);
    ::SendMessageW(host.GetSafeHwnd(), WM_KEYDOWN, 221, 0);
    // Key 221 is command 6, which here moves the value from 0 up by 1 / 30.
    EXPECT_NEAR(c->GetValue(), 1.0 / 30.0, 1e-12);
}

TEST_F(NwSite, BoundsLayoutAndDeleteAll) {
    NwTestHost host;
    POINT pos{5, 7};
    std::vector<NwTestControl*> row;
    for (int i = 0; i < 3; ++i) {
        auto* c = new NwTestControl(&host, RECT{0, 0, 10 + i, 12});
        host.AddControl(c, TRUE, FALSE);
        // Places the control at pos and then moves pos.x on by its width, leaving y alone. With
        // widths 10, 11 and 12 from x = 5 the controls start at 5, 15 and 26, and pos ends at 38.
        host.AdvanceLayout(c, &pos, 1, 0);
        row.push_back(c);
    }
    EXPECT_EQ(pos.x, 5 + 10 + 11 + 12);
    EXPECT_EQ(pos.y, 7);
    EXPECT_EQ(row[2]->GetRect().left, 5 + 10 + 11);
    RECT bounds{};
    host.GetBoundsOfAll(&bounds);
    EXPECT_EQ(bounds.left, 5);
    EXPECT_EQ(bounds.right, 5 + 10 + 11 + 12);
    // The top edge 7 plus the common height 12.
    EXPECT_EQ(bounds.bottom, 19);
    // Ids count from 10 in order of construction.
    EXPECT_EQ(row[0]->GetId(), 10u);
    EXPECT_EQ(row[2]->GetId(), 12u);
    const int before = CNWControl::InstanceCount();
    // Gives the site a focus reference to one of the controls about to be deleted. It must be null
    // afterwards.
    host.SetFocusControl(row[0], FALSE);
    host.DeleteAllControls();
    EXPECT_EQ(CNWControl::InstanceCount(), before - 3);
    EXPECT_TRUE(host.GetControls().empty());
    EXPECT_EQ(host.GetFocusControl(), nullptr);
    // The tooltip window was made on the way so the tools could be removed.
    EXPECT_NE(host.GetToolTipObject()->GetSafeHwnd(), nullptr);
    EXPECT_EQ(host.GetToolTipObject()->GetToolCount(), 0);
}

}  // namespace
