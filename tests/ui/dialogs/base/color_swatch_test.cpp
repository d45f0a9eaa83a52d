// The colour swatch paints its client in its colour, and only on a repaint after SetColor.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/base/color_swatch.h"

namespace {

// Shown with WS_VISIBLE because a child window is painted only while its parents are visible, and
// the test reads pixels back from such a child.
class CsParent : public CWnd {
public:
    CsParent() { CreateEx(0, nullptr, u"parent", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 120, 80}, nullptr, 0); }
};

class ColorSwatchTest : public vexil_test::UiAppTest {};

COLORREF csPixel(HWND wnd, int x, int y) {
    HDC dc = ::GetDC(wnd);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(wnd, dc);
    return c;
}

TEST_F(ColorSwatchTest, SubclassedStaticPaintsItsColourOnlyWhenRepainted) {
    CsParent parent;
    CWnd box;
    ASSERT_TRUE(box.Create(u"STATIC", u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 40, 30}, &parent, 1189));
    // Lets go of the handle without destroying the window, so that the swatch can attach to the
    // same control by its id and the destructor of box leaves it alone.
    box.Detach();
    CColorSwatch swatch;
    ASSERT_TRUE(swatch.SubclassDlgItem(1189, &parent));
    swatch.SetColor(RGB(200, 30, 40));
    ::RedrawWindow(swatch.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(csPixel(swatch.m_hWnd, 0, 0), RGB(200, 30, 40));
    // The control spans 10..40 by 10..30, a client of 30 by 20, so (29, 19) is its last pixel.
    EXPECT_EQ(csPixel(swatch.m_hWnd, 29, 19), RGB(200, 30, 40)) << "the whole client";
    swatch.SetColor(RGB(1, 2, 3));
    EXPECT_EQ(csPixel(swatch.m_hWnd, 5, 5), RGB(200, 30, 40)) << "SetColor does not repaint";
    ::RedrawWindow(swatch.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(csPixel(swatch.m_hWnd, 5, 5), RGB(1, 2, 3));
    // Ends the child while the swatch and the parent objects both still exist.
    swatch.DestroyWindow();
}

}  // namespace
