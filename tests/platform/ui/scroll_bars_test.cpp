// A window's own scroll bars: no room until SetScrollInfo gives a bar its values, the client
// area shrinking (with WM_SIZE) while a bar scrolls or is kept shown, values clamped and read
// back, the bars painted inside the border, and real presses on arrows and track turned into
// WM_VSCROLL / WM_HSCROLL codes followed by SB_ENDSCROLL.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/paint.h"
#include "platform/ui/gdi.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

using namespace vexil_test;

namespace {

class ScrollBars : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{100, 100, 400, 400});
        view = makeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_HSCROLL | WS_VSCROLL, RECT{10, 10, 210, 160}, top, 1);
        pumpAll();
        recorded().clear();
    }
    void TearDown() override {
        DestroyWindow(top);
        WindowTest::TearDown();
    }
    RECT Client() {
        RECT r{};
        GetClientRect(view, &r);
        return r;
    }
    static SCROLLINFO Info(UINT mask, int min, int max, UINT page, int pos) {
        return SCROLLINFO{sizeof(SCROLLINFO), mask, min, max, page, pos, 0};
    }
    // The scroll codes a message number carried, SB_ENDSCROLL included.
    std::vector<WPARAM> Codes(UINT message) {
        std::vector<WPARAM> out;
        for (const Recorded& r : recorded())
            if (r.hwnd == view && r.message == message)
                out.push_back(LOWORD(r.wParam));
        return out;
    }
    void Press(QPoint at) {
        QTest::mouseClick(platform::ui::qt::widgetOf(view), Qt::LeftButton, {}, at);
        pumpAll();
    }
    COLORREF WindowPixel(int x, int y) {
        HDC dc = GetWindowDC(view);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(view, dc);
        return c & 0xFFFFFF;
    }

    HWND top = nullptr;
    HWND view = nullptr;
    // The border is one pixel; the bars are SM_CXVSCROLL thick.
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
};

TEST_F(ScrollBars, ABarTakesRoomOnlyWhileItsValuesScrollOrKeepItShown) {
    EXPECT_EQ(Client().right, 198) << "the style alone takes no room";
    EXPECT_EQ(Client().bottom, 148);
    SCROLLINFO read{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GetScrollInfo(view, SB_VERT, &read));

    SCROLLINFO v = Info(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95);
    EXPECT_EQ(SetScrollInfo(view, SB_VERT, &v, TRUE), 90) << "the position stops a page before the end";
    EXPECT_EQ(Client().right, 198 - bar);
    EXPECT_EQ(Client().bottom, 148);
    EXPECT_EQ(messagesOf(view, {WM_SIZE}).size(), 1u);
    ASSERT_TRUE(GetScrollInfo(view, SB_VERT, &read));
    EXPECT_EQ(read.nMin, 0);
    EXPECT_EQ(read.nMax, 99);
    EXPECT_EQ(read.nPage, 10u);
    EXPECT_EQ(read.nPos, 90);

    struct Case {
        const char* what;
        SCROLLINFO info;
        int right;
    };
    const Case cases[] = {
        {"a range of one position hides it", Info(SIF_RANGE | SIF_POS, 0, 0, 0, 0), 198},
        {"a page as long as the range hides it", Info(SIF_RANGE | SIF_PAGE, 0, 49, 50, 0), 198},
        {"kept shown without a range", Info(SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, 0, 0), 198 - bar},
        {"a range that scrolls", Info(SIF_RANGE | SIF_PAGE, 0, 49, 20, 0), 198 - bar},
        {"only the position: still shown", Info(SIF_POS, 0, 0, 0, 7), 198 - bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetScrollInfo(view, SB_VERT, &c.info, TRUE);
        EXPECT_EQ(Client().right, c.right);
    }
    ASSERT_TRUE(GetScrollInfo(view, SB_VERT, &read));
    EXPECT_EQ(read.nPos, 7);

    // A window without the bar's style keeps its client area and the values alone.
    HWND plain = makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, top, 2);
    EXPECT_FALSE(GetScrollInfo(plain, SB_HORZ, &read)) << "no values yet";
    SCROLLINFO h = Info(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 30);
    EXPECT_EQ(SetScrollInfo(plain, SB_HORZ, &h, TRUE), 30);
    RECT r{};
    GetClientRect(plain, &r);
    EXPECT_EQ(r.bottom, 50);
    ASSERT_TRUE(GetScrollInfo(plain, SB_HORZ, &read));
    EXPECT_EQ(read.nMax, 99);
    EXPECT_EQ(read.nPos, 30);
}

TEST_F(ScrollBars, PressesOnArrowsAndTrackSendTheScrollCodes) {
    SCROLLINFO v = Info(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0);
    SetScrollInfo(view, SB_VERT, &v, TRUE);
    SCROLLINFO h = Info(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9, 2, 8);
    SetScrollInfo(view, SB_HORZ, &h, TRUE);
    pumpAll();
    EXPECT_EQ(Client().right, 198 - bar);
    EXPECT_EQ(Client().bottom, 148 - bar);
    // The bars are painted inside the border: arrow buttons in the face colour, the corner too.
    EXPECT_EQ(WindowPixel(199 - bar / 2, 3), GetSysColor(COLOR_3DFACE) & 0xFFFFFF);
    EXPECT_EQ(WindowPixel(199 - bar / 2, 149 - bar / 2), GetSysColor(COLOR_3DFACE) & 0xFFFFFF);
    recorded().clear();

    const int x = 199 - bar / 2;  // along the vertical bar
    Press(QPoint(x, 3));                      // the up arrow
    Press(QPoint(x, 148 - bar - 3));          // the down arrow
    Press(QPoint(x, (148 - bar) / 2));        // the track below the thumb at the top
    Press(QPoint(x, bar + 2));                // the thumb, not moved: where it is
    EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<WPARAM>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL,
                                                      SB_PAGEDOWN, SB_ENDSCROLL, SB_THUMBPOSITION, SB_ENDSCROLL}));
    const int y = 149 - bar / 2;  // along the horizontal bar, thumb at the right end
    Press(QPoint(3, y));
    Press(QPoint(bar + 4, y));
    EXPECT_EQ(Codes(WM_HSCROLL), (std::vector<WPARAM>{SB_LINELEFT, SB_ENDSCROLL, SB_PAGELEFT, SB_ENDSCROLL}));

    // A bar kept shown without a range is disabled: presses send nothing.
    SCROLLINFO none = Info(SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, 0, 0);
    SetScrollInfo(view, SB_VERT, &none, TRUE);
    pumpAll();
    recorded().clear();
    Press(QPoint(x, 3));
    EXPECT_TRUE(Codes(WM_VSCROLL).empty());
    // A press in the client area stays a client press.
    Press(QPoint(50, 50));
    EXPECT_EQ(messagesOf(view, {WM_LBUTTONDOWN}).size(), 1u);
}

// A thumb pressed and dragged follows the pointer, keeping the place where it was grabbed: each
// new position is told with SB_THUMBTRACK (the track position readable meanwhile), the release
// with SB_THUMBPOSITION at the last one, then SB_ENDSCROLL; past the track's ends it stops at
// the first and the last position.
TEST_F(ScrollBars, ADraggedThumbTellsEachPositionAndTheReleaseTheLast) {
    SCROLLINFO v = Info(SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0);
    SetScrollInfo(view, SB_VERT, &v, TRUE);
    pumpAll();
    recorded().clear();
    const int x = 199 - bar / 2;
    const int track = 148 - 2 * bar;  // the bar's length less its two arrows
    const int thumb = std::max(8, track * 10 / 100);
    const int room = track - thumb;
    QWidget* widget = platform::ui::qt::widgetOf(view);
    const int grabY = bar + thumb / 2;  // the middle of the thumb at the top
    std::vector<int> tracked;
    vexil_test::whenModal({[&] {
                               QTest::mouseMove(widget, QPoint(x, grabY + room / 2));
                               return true;
                           },
                           [&] {
                               SCROLLINFO read{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
                               GetScrollInfo(view, SB_VERT, &read);
                               tracked.push_back(read.nTrackPos);
                               QTest::mouseMove(widget, QPoint(x, grabY + room / 2));  // no change
                               return true;
                           },
                           [&] {
                               QTest::mouseMove(widget, QPoint(x, 148 + 40));  // far below the bar
                               return true;
                           },
                           [&] {
                               QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, 148 + 40));
                               return true;
                           }});
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, grabY));
    pumpAll();
    std::vector<std::pair<WPARAM, int>> seen;
    for (const Recorded& r : recorded())
        if (r.hwnd == view && r.message == WM_VSCROLL)
            seen.emplace_back(LOWORD(r.wParam), static_cast<int>(HIWORD(r.wParam)));
    const std::vector<std::pair<WPARAM, int>> expected{
        {SB_THUMBTRACK, 45}, {SB_THUMBTRACK, 90}, {SB_THUMBPOSITION, 90}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(seen, expected) << "half the room is half the 90 positions; below the bar the last";
    EXPECT_EQ(tracked, std::vector<int>{45});
    EXPECT_NE(GetCapture(), view) << "the release lets the pointer go";
}

}  // namespace
