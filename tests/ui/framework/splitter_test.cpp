// The flat and extended splitters: how rows and columns receive space, putting a row aside
// and bringing it back, the layout hook, wheel and synchronised scrolling, live dragging and
// the size grip.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "foundation/text/colour.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/views/splitter_ex.h"

namespace splitter_test {

using Info = CSplitterWnd::CRowColInfo;

// A view that records the scroll requests it gets.
class ScrollView : public CView {
public:
    // Owned by the test. While it is null, scroll requests are still answered but leave no record.
    std::vector<UINT>* log = nullptr;
    BOOL OnScroll(UINT code, UINT, BOOL) override {
        if (log) log->push_back(code);
        return TRUE;
    }
};

// Gives each test a visible top-level window to hold its splitters, and helpers to fill a splitter
// with panes and to measure them. A splitter local to a test is destroyed before the fixture, so
// its parent object outlives it.
class SplitterTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The parent has to be visible because IsWindowVisible is true for a pane only when its
        // ancestors are shown too, and because drawing through a window DC is clipped to what is
        // visible. Its size leaves room for the largest splitter used here, 300 by 300 at most.
        ASSERT_TRUE(top.CreateEx(0, nullptr, u"top", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 400, 320}, nullptr, 0));
    }
    // Plain child windows as panes.
    static void addPanes(CSplitterWnd& splitter, int rows, int cols) {
        // Call this after CreateStatic, since the panes need the splitter's window as parent. The
        // splitter finds a pane by its child id, so each one gets the id of its row and column.
        // The 1 by 1 size is a placeholder until a layout moves the pane. The function returns
        // void because the ASSERT macros require it.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                HWND pane = CreateWindowExW(0, u"STATIC", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, splitter.m_hWnd,
                                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(CSplitterWnd::IdFromRowCol(r, c))),
                                            nullptr, nullptr);
                ASSERT_NE(pane, nullptr);
            }
    }
    // Gives a child's rectangle in the splitter's client coordinates. GetWindowRect reports screen
    // positions, so both corners are converted; the result can then be compared between two
    // splitters or before and after a change.
    static RECT rectIn(CWnd& splitter, HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ScreenToClient(splitter.m_hWnd, &tl);
        ScreenToClient(splitter.m_hWnd, &br);
        return RECT{tl.x, tl.y, br.x, br.y};
    }
    CWnd top;
};

// RECT has no equality operator, so the four edges are compared one by one.
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Calls the layout arithmetic directly on arrays, without any window. Bars are 7 pixels wide in
// each case, so three rows of which all fit lose 14 pixels of the 200 to bars.
TEST(SplitterLayout, OrderDecidesWhoReceivesSpaceAndTheLastTakesTheRest) {
    // Border widths enter the expected sizes where space runs out. With 1-pixel borders, the row
    // after one of 150 finds 200 - 150 - 7 = 43 left and gets 43 - 6 = 37; a last row that needs
    // 60 but finds 46 gets 0 and its neighbour grows to 40 + 46 + 1 = 87.
    const int b = GetSystemMetrics(SM_CXBORDER), cy = GetSystemMetrics(SM_CYBORDER);
    struct Case {
        const char* name;
        std::vector<int> ideal, min, order;
        int size;
        std::vector<int> expected;
    };
    // Natural order gives 50, then 60, and the last entry 200 - 50 - 7 - 60 - 7 = 76. With order
    // {2, 0, 1}, entry 2 gets its 40 first, entry 0 its 50, and entry 1 is left with 200 - 40 - 7
    // - 50 - 7 = 96 whatever its ideal of 60 says. In the final case only 3 pixels remain after
    // the first 40, below the minimum of 18, and the neighbour in memory has no size yet to add
    // them to, so the rest stay at 0.
    const Case cases[] = {
        {"natural order", {50, 60, 0}, {0, 0, 0}, {}, 200, {50, 60, 76}},
        {"the last of the order takes the rest", {50, 60, 40}, {0, 0, 0}, {2, 0, 1}, 200, {50, 96, 40}},
        {"an order of another length is ignored", {50, 60, 0}, {0, 0, 0}, {1, 0}, 200, {50, 60, 76}},
        {"a negative size gives nothing", {50, 60, 0}, {0, 0, 0}, {}, -5, {0, 0, 0}},
        {"an ideal below its minimum starts at 0", {5, 60, 0}, {10, 0, 0}, {}, 200, {0, 60, 126}},
        {"too little left for the splitter", {150, 60, 0}, {0, 0, 0}, {}, 200, {150, 43 - (7 - cy), 0}},
        {"a minimum above what is left hands it back", {100, 40, 0}, {0, 0, 60}, {}, 200, {100, 40 + 46 + b, 0}},
        {"the first in memory hands back to the one before in order", {0, 150}, {100, 0}, {1, 0}, 200, {0, 150 + 43 + b}},
        {"a minimum above what is left when the neighbour is still to come", {40, 0, 1000, 500}, {40, 18, 18, 18},
         {0, 3, 1, 2}, 50, {40, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One entry more than the count passed on, so that a write beyond the last real entry
        // shows up in the check at the end of the loop.
        std::vector<Info> info(k.ideal.size() + 1);
        // The current size starts at -1, a value no case expects, so an entry the layout fails to
        // set makes the comparison fail.
        for (size_t i = 0; i < k.ideal.size(); ++i) info[i] = Info{k.min[i], k.ideal[i], -1};
        CFlatSplitterWnd::LayoutOrdered(info.data(), static_cast<int>(k.ideal.size()), k.order, k.size, 7);
        std::vector<int> got;
        for (size_t i = 0; i < k.ideal.size(); ++i) got.push_back(info[i].nCurSize);
        EXPECT_EQ(got, k.expected);
        EXPECT_NE(info.back().nCurSize, INT_MAX) << "the spare entry is untouched";
    }
}

// Hiding takes a pane out of the grid without destroying it. The window handles are kept from the
// start because ids change hands while the row is hidden.
TEST_F(SplitterTest, HidingARowAndShowingItRestoresIdsOrderAndSize) {
    CFlatSplitterWnd splitter;
    ASSERT_TRUE(splitter.CreateStatic(&top, 3, 1));
    addPanes(splitter, 3, 1);
    splitter.SetRowInfo(0, 50, 0);
    splitter.SetRowInfo(1, 60, 0);
    // The ideal sizes are set first, so the layout brought on by this resize already uses them.
    // Row 2 has no ideal size and takes what rows 0 and 1 leave.
    splitter.MoveWindow(0, 0, 200, 300);
    HWND panes[3];
    RECT before[3];
    for (int r = 0; r < 3; ++r) {
        panes[r] = splitter.GetPane(r, 0)->m_hWnd;
        before[r] = rectIn(splitter, panes[r]);
    }
    EXPECT_EQ(before[1].bottom - before[1].top, 60);

    splitter.HideRow(1);
    EXPECT_EQ(splitter.GetRowCount(), 2);
    EXPECT_EQ(splitter.GetHiddenRow(), 1);
    EXPECT_EQ(splitter.GetHiddenRowSize(), 60);
    EXPECT_FALSE(IsWindowVisible(panes[1]));
    // The hidden pane is parked under row 3, one past the original rows 0 to 2. That frees the id
    // of row 1 for the pane that moves up, and no two panes share an id.
    EXPECT_EQ(GetWindowLongW(panes[1], GWL_ID), static_cast<LONG>(CSplitterWnd::IdFromRowCol(3, 0)));
    EXPECT_EQ(splitter.GetPane(1, 0)->m_hWnd, panes[2]) << "the row below moves up";
    // Row 0 keeps its 50 pixels and its bar, so the pane that moved up starts exactly where the
    // hidden one did.
    EXPECT_EQ(rectIn(splitter, panes[2]).top, before[1].top);

    splitter.ShowHiddenRow();
    EXPECT_EQ(splitter.GetRowCount(), 3);
    EXPECT_EQ(splitter.GetHiddenRow(), -1);
    // Each handle must be back under its old row and at its old rectangle, which shows that the
    // ids were shifted back and the hidden size of 60 was used again.
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(splitter.GetPane(r, 0)->m_hWnd, panes[r]);
        EXPECT_TRUE(IsWindowVisible(panes[r]));
        EXPECT_TRUE(sameRect(rectIn(splitter, panes[r]), before[r]));
    }
}

TEST_F(SplitterTest, HidingAColumnRenumbersTheColumnsAfterIt) {
    CFlatSplitterWnd splitter;
    ASSERT_TRUE(splitter.CreateStatic(&top, 1, 3));
    addPanes(splitter, 1, 3);
    splitter.SetColumnInfo(0, 80, 0);
    splitter.SetColumnInfo(1, 40, 0);
    splitter.MoveWindow(0, 0, 300, 100);
    // Handles are taken before hiding, while column numbers and windows still match; afterwards
    // column 1 names another window.
    HWND middle = splitter.GetPane(0, 1)->m_hWnd, last = splitter.GetPane(0, 2)->m_hWnd;
    splitter.HideColumn(1);
    EXPECT_EQ(splitter.GetColumnCount(), 2);
    EXPECT_EQ(splitter.GetPane(0, 1)->m_hWnd, last);
    splitter.ShowHiddenColumn();
    EXPECT_EQ(splitter.GetPane(0, 1)->m_hWnd, middle);
    EXPECT_EQ(splitter.GetPane(0, 2)->m_hWnd, last);
    // The middle column returns with its 40 pixels, not with a share of the space that the last
    // column gained meanwhile.
    EXPECT_EQ(rectIn(splitter, middle).right - rectIn(splitter, middle).left, 40);
}

// A layout hook with a settable vertical scroll bar width that counts how often the splitter
// reports a layout.
class CountingHook : public CSplitterWndEx::IRecalcLayoutHook {
public:
    int layouts = 0;
    int vscroll = 0;
    void OnRecalcLayout(CSplitterWndEx*) override { ++layouts; }
    int GetHScrollHeight() override { return 0; }
    int GetVScrollWidth() override { return vscroll; }
};

// Builds three splitters with the same sizes: a flat one, an extended one without a hook and an
// extended one with a hook. The first two must agree in each rectangle, while the third shows what
// the hook changes.
TEST_F(SplitterTest, WithoutAHookTheExtendedSplitterLaysOutLikeTheFlatOne) {
    CFlatSplitterWnd flat;
    CSplitterWndEx ex(nullptr, nullptr, FALSE);
    // Declared before the splitter that receives its address, so it is destroyed after that
    // splitter.
    CountingHook hook;
    hook.vscroll = 40;
    CSplitterWndEx hooked(&hook, nullptr, FALSE);
    // The casts give the braced list one element type; pointers to different classes would not
    // deduce.
    for (CSplitterWnd* s : {static_cast<CSplitterWnd*>(&flat), static_cast<CSplitterWnd*>(&ex),
                            static_cast<CSplitterWnd*>(&hooked)}) {
        ASSERT_TRUE(s->CreateStatic(&top, 2, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL));
        addPanes(*s, 2, 2);
        s->SetRowInfo(0, 70, 10);
        s->SetColumnInfo(0, 90, 10);
        s->MoveWindow(0, 0, 300, 200);
    }
    RECT a{}, b{}, c{};
    flat.GetInsideRect(a);
    ex.GetInsideRect(b);
    hooked.GetInsideRect(c);
    EXPECT_TRUE(sameRect(a, b));
    // The flat splitter's inside rectangle already leaves out a bar of the system width. If that
    // is 17, a hook width of 40 moves the right edge another 23 pixels to the left.
    EXPECT_EQ(c.right, a.right - (40 - GetSystemMetrics(SM_CXVSCROLL))) << "the hook's wider scroll bar";
    EXPECT_GT(hook.layouts, 0);
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 2; ++col)
            EXPECT_TRUE(sameRect(rectIn(flat, flat.GetPane(r, col)->m_hWnd), rectIn(ex, ex.GetPane(r, col)->m_hWnd)))
                << r << "," << col;
    // Two columns and two rows with both scroll styles need two horizontal bars, two vertical bars
    // and the size box in the corner, all found as children by id.
    for (UINT id : {CSplitterWnd::kFirstHScroll, CSplitterWnd::kFirstHScroll + 1, CSplitterWnd::kFirstVScroll,
                    CSplitterWnd::kFirstVScroll + 1, CSplitterWnd::kSizeBoxId})
        EXPECT_NE(ex.GetDlgItem(static_cast<int>(id)), nullptr) << id;
    EXPECT_NE(flat.GetSizeBox(), nullptr);
}

TEST_F(SplitterTest, TheWheelScrollsOnlyViewsAndCtrlTurnsItSideways) {
    CSplitterWndEx splitter(nullptr, nullptr, FALSE);
    ASSERT_TRUE(splitter.CreateStatic(&top, 1, 2));
    std::vector<UINT> log;
    auto* view = new ScrollView;
    view->log = &log;
    ASSERT_TRUE(view->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, &splitter,
                               CSplitterWnd::IdFromRowCol(0, 0)));
    HWND plain = CreateWindowExW(0, u"STATIC", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, splitter.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(CSplitterWnd::IdFromRowCol(0, 1))),
                                 nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    splitter.SetColumnInfo(0, 100, 0);
    // The panes must be laid out before their centres are computed. Column 0 gets 100 pixels and
    // column 1 the rest, so the two points fall in different panes.
    splitter.MoveWindow(0, 0, 300, 100);

    // Stays in screen coordinates, since that is what a wheel message carries in its lParam.
    auto centre = [](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    const POINT overPlain = centre(plain), overView = centre(view->m_hWnd);
    EXPECT_FALSE(splitter.OnMouseWheel(0, -120, overPlain));
    // The same wheel turn sent as a real message, with the keys in the low word and the delta in
    // the high word. The log belongs to the view in column 0, so an empty log also shows that the
    // turn is not passed on to the neighbour.
    splitter.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(overPlain.x, overPlain.y));
    EXPECT_TRUE(log.empty()) << "a pane that is not a view ignores the wheel";

    struct Case {
        UINT keys;
        short delta;
        UINT code;
    };
    // A scroll code holds the horizontal request in its low byte and the vertical one in its high
    // byte, and 0xFF in a byte means no movement that way. A turn of -120 gives 0x01FF, one line
    // down; with Ctrl it gives 0xFF01, one line right. Shift changes lines to pages.
    const Case cases[] = {
        {0, -120, (SB_LINEDOWN << 8) | 0xFF},   {0, 120, (SB_LINEUP << 8) | 0xFF},
        {MK_SHIFT, -120, (SB_PAGEDOWN << 8) | 0xFF}, {MK_SHIFT, 120, (SB_PAGEUP << 8) | 0xFF},
        {MK_CONTROL, -120, 0xFF00 | SB_LINEDOWN},    {MK_CONTROL | MK_SHIFT, 120, 0xFF00 | SB_PAGEUP},
    };
    for (const Case& k : cases) {
        log.clear();
        EXPECT_TRUE(splitter.OnMouseWheel(k.keys, k.delta, overView));
        // Comparing the whole vector also checks that one turn causes exactly one request.
        EXPECT_EQ(log, std::vector<UINT>{k.code}) << k.keys << " " << k.delta;
    }
}

// Four views with a log each show which panes a scroll started in one of them reaches.
TEST_F(SplitterTest, AVerticalScrollFollowsAcrossTheRowAndAHorizontalDownTheColumn) {
    CSplitterWndEx splitter(nullptr, nullptr, FALSE);
    ASSERT_TRUE(splitter.CreateStatic(&top, 2, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL));
    std::vector<UINT> logs[2][2];
    ScrollView* views[2][2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            views[r][c] = new ScrollView;
            views[r][c]->log = &logs[r][c];
            ASSERT_TRUE(views[r][c]->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, &splitter,
                                              CSplitterWnd::IdFromRowCol(r, c)));
        }
    splitter.MoveWindow(0, 0, 300, 200);
    const UINT down = (SB_LINEDOWN << 8) | 0xFF, right = 0xFF00 | SB_LINERIGHT;
    EXPECT_TRUE(splitter.DoScroll(views[0][0], down, TRUE));
    EXPECT_EQ(logs[0][0], std::vector<UINT>{down});
    EXPECT_EQ(logs[0][1], std::vector<UINT>{down});
    // The second row has its own vertical position, so neither of its views may hear of a scroll
    // in the first.
    EXPECT_TRUE(logs[1][0].empty() && logs[1][1].empty());

    // The logs are not cleared in between. The view below must hold just this request, and the one
    // at the top left must still have only its earlier entry.
    EXPECT_TRUE(splitter.DoScroll(views[0][1], right, TRUE));
    EXPECT_EQ(logs[1][1], std::vector<UINT>{right});
    EXPECT_EQ(logs[0][0].size(), 1u) << "another column does not follow a horizontal scroll";
}

// Counts layouts by overriding the virtual function and then doing the normal work, so the drag
// still has its effect.
class CountingSplitter : public CSplitterWndEx {
public:
    CountingSplitter() : CSplitterWndEx(nullptr, nullptr, FALSE) {}
    int layouts = 0;
    void RecalcLayout() override {
        ++layouts;
        CSplitterWndEx::RecalcLayout();
    }
};

// Drives a drag with window messages: press on the bar, move, repeat the same point, move again,
// release. The layout count after each step shows which moves cause work.
TEST_F(SplitterTest, DraggingABarResizesLiveButOnlyOncePerPoint) {
    CountingSplitter splitter;
    ASSERT_TRUE(splitter.CreateStatic(&top, 2, 2));
    addPanes(splitter, 2, 2);
    splitter.SetRowInfo(0, 30, 0);
    splitter.SetColumnInfo(0, 100, 0);
    splitter.MoveWindow(0, 0, 300, 100);
    RECT inside{};
    splitter.GetInsideRect(inside);
    // Two pixels into the bar that follows the 100 pixels of column 0. The y of 80 used with it
    // lies well below row 0, which is 30 high, so the press meets neither the row bar nor the
    // intersection.
    const int barX = inside.left + 100 + 2;
    splitter.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(barX, 80));
    ASSERT_EQ(GetCapture(), splitter.m_hWnd);
    // Read after the press, so layouts from creation, sizing and the press itself do not count.
    const int before = splitter.layouts;
    splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 80));
    EXPECT_EQ(splitter.layouts, before + 1);
    int cur = 0, min = 0;
    splitter.GetColumnInfo(0, cur, min);
    // The column edge goes to the pointer itself. The 2 pixels between the bar's start and the
    // point of the press are not subtracted.
    EXPECT_EQ(cur, 150 - inside.left) << "resized while dragging";
    splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 80));
    EXPECT_EQ(splitter.layouts, before + 1) << "the same point again changes nothing";
    // Only y differs, and the column width stays the same, yet a layout runs: the comparison is
    // between whole points.
    splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 90));
    EXPECT_EQ(splitter.layouts, before + 2);
    splitter.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 90));
    EXPECT_EQ(GetCapture(), nullptr);
    splitter.GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 150 - inside.left);
}

// Tests the same points on both splitters. The flat one finds the row bar and the intersection,
// while the extended one reports nothing there but still finds the column bar.
TEST_F(SplitterTest, TheFirstRowBarAndIntersectionAreNotHits) {
    CSplitterWndEx ex(nullptr, nullptr, FALSE);
    CFlatSplitterWnd flat;
    for (CSplitterWnd* s : {static_cast<CSplitterWnd*>(&ex), static_cast<CSplitterWnd*>(&flat)}) {
        ASSERT_TRUE(s->CreateStatic(&top, 2, 2));
        addPanes(*s, 2, 2);
        s->SetRowInfo(0, 50, 0);
        s->SetColumnInfo(0, 100, 0);
        s->MoveWindow(0, 0, 300, 200);
    }
    RECT inside{};
    flat.GetInsideRect(inside);
    // Row 0 is 50 high and column 0 is 100 wide, so an offset of 52 or 102 lies 2 pixels inside a
    // bar. In the hit codes, vSplitterBar1 is the bar between rows and hSplitterBar1 the one
    // between columns.
    const POINT rowBar{150, inside.top + 52}, colBar{inside.left + 102, 150}, cross{inside.left + 102, inside.top + 52},
        colBarHigh{inside.left + 102, 1};
    EXPECT_EQ(flat.HitTest(rowBar), CSplitterWnd::vSplitterBar1);
    EXPECT_EQ(ex.HitTest(rowBar), CSplitterWnd::hsNone);
    EXPECT_EQ(flat.HitTest(cross), CSplitterWnd::splitterIntersection1);
    EXPECT_EQ(ex.HitTest(cross), CSplitterWnd::hsNone);
    EXPECT_EQ(ex.HitTest(colBar), CSplitterWnd::hSplitterBar1);
    EXPECT_EQ(flat.HitTest(colBarHigh), CSplitterWnd::hSplitterBar1);
    EXPECT_EQ(ex.HitTest(POINT{colBarHigh.x, inside.top + 50 + 1}), CSplitterWnd::hsNone)
        << "the column bar within 2 pixels below row 0's height";
}

TEST_F(SplitterTest, TheSizeGripIsAStaircaseOfDots) {
    CSizeBox box;
    ASSERT_TRUE(box.Create(SBS_SIZEBOX, RECT{0, 0, 17, 17}, &top, CSplitterWnd::kSizeBoxId));
    const COLORREF face = RGB(10, 20, 30);
    box.SetBkColor(face);
    vexil_test::DibCanvas canvas(17, 17);
    CDC& dc = canvas.dc;
    // Collects the black pixels and requires all others to have the face colour, so a stray pixel
    // of a third colour fails as well.
    auto dots = [&] {
        std::vector<POINT> black;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) {
                const COLORREF c = dc.GetPixel(x, y);
                if (c == RGB(0, 0, 0))
                    black.push_back(POINT{x, y});
                else
                    EXPECT_EQ(c, face) << x << "," << y;
            }
        return black;
    };
    box.Paint(&dc);
    const std::vector<POINT> black = dots();
    // Inside the 13-pixel grip area: columns 2, 4, ..., 14 with 1, 2, ..., 7 dots from y = 14 up.
    size_t expected = 0;
    // Column 2 has one dot at y = 14, column 4 has dots at 14 and 12, and column 14 has seven from
    // 14 up to 2, which makes 1 + 2 + ... + 7 = 28.
    for (int n = 1, x = 2; x < 15; x += 2, ++n) {
        for (int k = 0; k < n && 14 - 2 * k >= 2; ++k) {
            const int y = 14 - 2 * k;
            EXPECT_EQ(dc.GetPixel(x, y), RGB(0, 0, 0)) << x << "," << y;
            ++expected;
        }
    }
    // Each expected dot was found above, so an equal count means there is no black pixel outside
    // the staircase.
    EXPECT_EQ(black.size(), expected);
    box.EnableWindow(FALSE);
    // The canvas still holds the dots of the first painting, so this passes only if painting also
    // fills the background again.
    box.Paint(&dc);
    EXPECT_TRUE(dots().empty()) << "a disabled box shows no grip";
}

TEST_F(SplitterTest, FlatBarsAndBordersUseTheOneColour) {
    CFlatSplitterWnd splitter;
    ASSERT_TRUE(splitter.CreateStatic(&top, 1, 2));
    addPanes(splitter, 1, 2);
    const COLORREF colour = RGB(90, 120, 150);
    splitter.SetColor(colour);
    splitter.SetColumnInfo(0, 100, 0);
    splitter.MoveWindow(0, 0, 300, 100);
    HDC dc = GetDC(splitter.m_hWnd);
    CDC cdc;
    // The wrapper only borrows the window's DC; it is detached again before ReleaseDC, so that its
    // destructor has no DC left to delete.
    cdc.Attach(dc);
    RECT inside{};
    splitter.GetInsideRect(inside);
    // The 7 pixels between the two columns. The right edge of a RECT is exclusive, so both
    // bar.left - 1 and bar.right lie just outside it.
    RECT bar{inside.left + 100, inside.top, inside.left + 107, inside.bottom};
    splitter.OnDrawSplitter(&cdc, CSplitterWnd::splitBar, bar);
    EXPECT_EQ(cdc.GetPixel(bar.left - 1, 50), colour) << "the bar widened by a pixel";
    EXPECT_EQ(cdc.GetPixel(bar.right, 50), colour);
    RECT border{10, 10, 40, 40};
    splitter.OnDrawSplitter(&cdc, CSplitterWnd::splitBorder, border);
    // The border is a frame in the plain colour with a second frame inside it, darker at the left
    // and lighter at the right. The outer right column is x = 39, so x = 38 belongs to the inner
    // one.
    EXPECT_EQ(cdc.GetPixel(10, 20), colour);
    EXPECT_EQ(cdc.GetPixel(11, 20), DarkenColor(colour, 0.2));
    EXPECT_EQ(cdc.GetPixel(38, 20), LightenColor(colour, 0.2));
    cdc.Detach();
    ReleaseDC(splitter.m_hWnd, dc);
}

}  // namespace splitter_test

namespace splitter_test {

TEST_F(SplitterTest, DraggingABarAtOrBeyondTheRestTakerLaysOutInNaturalOrder) {
    CSplitterWndEx splitter(nullptr, nullptr, FALSE);
    ASSERT_TRUE(splitter.CreateStatic(&top, 3, 1));
    addPanes(splitter, 3, 1);
    splitter.SetRowInfo(0, 50, 0);
    splitter.SetRowInfo(1, 40, 0);
    splitter.SetRowInfo(2, 80, 0);
    // Row 1 comes last and takes the rest, so its ideal of 40 has no effect until the drag.
    splitter.SetRowOrder({0, 2, 1});
    splitter.MoveWindow(0, 0, 200, 300);
    RECT inside{};
    splitter.GetInsideRect(inside);
    const int height = inside.bottom - inside.top;
    auto rows = [&] {
        std::vector<int> sizes;
        for (int r = 0; r < 3; ++r) sizes.push_back(splitter.RowInfo(r).nCurSize);
        return sizes;
    };
    // The 14 are the two bars of 7. With an inside height of 296, the rows would be 50, 152 and
    // 80.
    EXPECT_EQ(rows(), (std::vector<int>{50, height - 50 - 80 - 14, 80})) << "row 1 takes the rest";

    // The bar below row 1 (the last of the order): while it is dragged the rows lay out in
    // their natural order, so row 2 takes the rest and row 1 keeps the dragged size.
    const int barY = inside.top + splitter.RowInfo(0).nCurSize + 7 + splitter.RowInfo(1).nCurSize + 2;
    splitter.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, barY));
    ASSERT_EQ(GetCapture(), splitter.m_hWnd);
    // The pointer goes to 100 pixels below the top of row 1, past row 0 and its bar. At a height
    // of 296, row 2 is then left with 296 - 50 - 100 - 14 = 132.
    const int newTop = inside.top + 50 + 7 + 100;
    splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, newTop));
    EXPECT_EQ(rows(), (std::vector<int>{50, 100, height - 50 - 100 - 14}));
    // The drag writes the ideal size too, replacing the 40 set at the start.
    EXPECT_EQ(splitter.RowInfo(1).nIdealSize, 100);
    splitter.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, newTop));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SplitterTest, RowAndColumnOrdersOfTheWrongLengthAreNotStored) {
    CFlatSplitterWnd splitter;
    ASSERT_TRUE(splitter.CreateStatic(&top, 2, 1));
    addPanes(splitter, 2, 1);
    splitter.SetRowInfo(0, 50, 0);
    splitter.SetRowOrder({1, 0});
    splitter.SetRowOrder({0, 1, 2});  // ignored: keeps {1, 0}
    splitter.MoveWindow(0, 0, 200, 300);
    // Had the list of three been stored, the layout would have ignored it for its length and used
    // natural order, giving row 0 its 50 pixels and row 1 the rest. Both checks would then fail.
    EXPECT_NE(splitter.RowInfo(0).nCurSize, 50) << "row 0 takes the rest in the stored order";
    EXPECT_EQ(splitter.RowInfo(1).nCurSize, 0) << "row 1 has no ideal size";
}


TEST_F(SplitterTest, TheExtendedSplitterTakesScreenColourNinetyFour) {
    int asked = -1;
    CFlatSplitterWnd::SetScreenColourLookup([&](int entry) {
        asked = entry;
        return RGB(1, 2, 3);
    });
    CSplitterWndEx splitter(nullptr, nullptr, FALSE);
    // Removed straight after construction: the colour must have been asked for in the constructor,
    // and the static lookup must not outlive the local variable it captures by reference.
    CFlatSplitterWnd::SetScreenColourLookup(nullptr);
    EXPECT_EQ(asked, 94);
    EXPECT_EQ(splitter.GetColor(), RGB(1, 2, 3));
    EXPECT_EQ(CFlatSplitterWnd::SplitterColour(), GetSysColor(COLOR_BTNFACE)) << "without a lookup";
}

}  // namespace splitter_test
