// The C++ device context and object wrappers.
#include <gtest/gtest.h>

#include "platform/ui/cdc.h"
#include "platform/ui/wnd.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

class CdcTest : public WindowTest {};

TEST_F(CdcTest, Draw3dRectCornersAndFillSolidRect) {
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateBitmap(6, 6, 1, 32, nullptr));
    HGDIOBJ old = mem.SelectObject(bmp);
    EXPECT_FALSE(bmp.DeleteObject()) << "selected";
    const COLORREF tl = RGB(255, 0, 0), br = RGB(0, 0, 255), bg = RGB(0, 255, 0);
    mem.FillSolidRect(0, 0, 6, 6, bg);
    EXPECT_EQ(mem.GetBkColor(), bg) << "the background colour stays set";
    mem.Draw3dRect(1, 1, 4, 4, tl, br);
    struct Px {
        int x, y;
        COLORREF c;
    };
    const Px expected[] = {{1, 1, tl}, {3, 1, tl}, {4, 1, br}, {1, 3, tl}, {1, 4, br}, {4, 4, br},
                           {2, 2, bg}, {0, 0, bg}, {5, 5, bg}, {5, 1, bg}};
    for (const Px& p : expected) EXPECT_EQ(mem.GetPixel(p.x, p.y), p.c) << p.x << "," << p.y;
    mem.SelectObject(old);
    EXPECT_TRUE(bmp.DeleteObject());
}

TEST_F(CdcTest, PaintDcDrawsTheUpdateRegionOfTheWindow) {
    struct Painter : CWnd {
        Painter() {
            onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
                CPaintDC dc(this);
                RECT all{0, 0, 100, 100};
                dc.FillSolidRect(&all, RGB(9, 9, 9));
                return 0;
            });
        }
    } w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"p", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 40, 40}, nullptr, 0));
    pumpAll();
    const RECT part{0, 0, 10, 10};
    {
        CClientDC dc(&w);
        dc.FillSolidRect(0, 0, 40, 40, RGB(1, 1, 1));
    }
    InvalidateRect(w.m_hWnd, &part, FALSE);
    UpdateWindow(w.m_hWnd);
    EXPECT_EQ(platform::ui::clientPixel(w.m_hWnd, 9, 9), RGB(9, 9, 9));
    EXPECT_EQ(platform::ui::clientPixel(w.m_hWnd, 10, 10), RGB(1, 1, 1)) << "clipped to the update region";
    w.DestroyWindow();
}

}  // namespace
