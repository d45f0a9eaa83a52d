// A window's scroll bar values and pens with user-defined on/off runs.
#include <gtest/gtest.h>

#include "platform/ui/gdi.h"
#include "platform/ui/scroll_bars.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// Reads back what was set, in two separate ways: scroll values through the setters' return values
// and the getters, pens through the pixels they leave in a memory bitmap. Scroll values build on
// each other within their test, so the order of its calls matters.
class ScrollBarsAndPens : public WindowTest {};

TEST_F(ScrollBarsAndPens, ScrollValuesAreKeptPerBarByMask) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100});
    ASSERT_NE(w, nullptr);
    SCROLLINFO set{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 50, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &set, TRUE), 50);
    // Mostly filled with -1 so that a field the call fails to write shows up.
    SCROLLINFO got{sizeof(SCROLLINFO), SIF_ALL, -1, -1, 0, -1, -1};
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &got));
    EXPECT_EQ(got.nMin, 0);
    EXPECT_EQ(got.nMax, 100);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 50);
    EXPECT_EQ(got.nTrackPos, 50);
    // Positions stay in [min, max - page + 1]; the other bar is untouched.
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 500, TRUE), 50);
    // The end is 100 - 10 + 1 = 91, so 500 stops there. The setter returns the position before the
    // call, hence 50 above and 91 below.
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 91);
    EXPECT_EQ(SetScrollPos(w, SB_VERT, -5, TRUE), 91);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 0);
    EXPECT_EQ(GetScrollPos(w, SB_HORZ), 0);
    // Only the masked values change; the track position is read with SIF_TRACKPOS.
    SCROLLINFO posOnly{sizeof(SCROLLINFO), SIF_POS, 999, 999, 999, 30, 0};
    // The 999 values stand outside the mask and must be ignored.
    SetScrollInfo(w, SB_VERT, &posOnly, FALSE);
    ASSERT_TRUE(SetScrollTrackPos(w, SB_VERT, 44));
    got = SCROLLINFO{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &got));
    EXPECT_EQ(got.nMax, 100);
    EXPECT_EQ(got.nPos, 30);
    EXPECT_EQ(got.nTrackPos, 44);
    EXPECT_FALSE(GetScrollInfo(w, SB_CTL, &got)) << "a control's own bar";
    DestroyWindow(w);
    EXPECT_FALSE(GetScrollInfo(w, SB_VERT, &got)) << "a stale window";
}

TEST_F(ScrollBarsAndPens, AUserStylePenDrawsItsRunsEvenOnStraightLines) {
    const LOGBRUSH red{BS_SOLID, RGB(255, 0, 0), 0};
    const DWORD oneOne[2] = {1, 1};
    const DWORD zeros[2] = {0, 0};
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &red, 0, oneOne), nullptr);
    // Runs of no length would never carry the line forward, so they are refused like an empty
    // list.
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &red, 2, zeros), nullptr);
    const LOGBRUSH hollow{BS_NULL, 0, 0};
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &hollow, 2, oneOne), nullptr);
    HPEN dotted = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &red, 2, oneOne);
    ASSERT_NE(dotted, nullptr);
    const DWORD twoOne[2] = {2, 1};
    HPEN dashed = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &red, 2, twoOne);
    ASSERT_NE(dashed, nullptr);
    HBITMAP bits = CreateBitmap(20, 4, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBits = SelectObject(dc, bits);
    const RECT all{0, 0, 20, 4};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldPen = SelectObject(dc, dotted);
    MoveToEx(dc, 0, 1, nullptr);
    LineTo(dc, 10, 1);
    SelectObject(dc, dashed);
    MoveToEx(dc, 0, 2, nullptr);
    // LineTo leaves out its end point: this line reaches x = 8, which is why the loop checks the
    // row only below 9. With runs of 2 and 1, x = 0 and 1 are red and 2 is white.
    LineTo(dc, 9, 2);
    for (int x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(GetPixel(dc, x, 1), x % 2 == 0 ? RGB(255, 0, 0) : RGB(255, 255, 255));
        if (x < 9)
            EXPECT_EQ(GetPixel(dc, x, 2), x % 3 != 2 ? RGB(255, 0, 0) : RGB(255, 255, 255));
    }
    // The pens and the bitmap have to be out of the device context before they are deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBits);
    DeleteDC(dc);
    DeleteObject(bits);
    DeleteObject(dotted);
    DeleteObject(dashed);
}

}  // namespace
