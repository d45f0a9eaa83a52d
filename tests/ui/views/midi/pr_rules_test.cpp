// The note painter's four shapes, the hatch pen and the clamping of far-off coordinates, drawn
// into a memory bitmap and read back pixel by pixel.
#include <gtest/gtest.h>

#include <climits>

#include "platform/ui/gdi.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/pr_rules.h"

namespace {

// Checks what the note painter and the hatch pen put on a device context by sampling single pixels
// of a 64 by 64 bitmap. SetUp selects that bitmap into a memory context and paints it white, so a
// pixel no shape touched still reads as white. In each test the painters live in an inner block
// and are destroyed before At reads the result. TearDown undoes SetUp in reverse order.
class NotePainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dc_ = ::CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
        bitmap_ = ::CreateBitmap(64, 64, 1, 32, nullptr);  // colour, unlike a memory DC's own
        ASSERT_NE(bitmap_, nullptr);
        old_ = ::SelectObject(dc_, bitmap_);
        const RECT all{0, 0, 64, 64};
        HBRUSH white = ::CreateSolidBrush(kWhite);
        ::FillRect(dc_, &all, white);
        ::DeleteObject(white);
    }
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a context.
    void TearDown() override {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    // Points must lie within 0..63; outside the bitmap GetPixel gives CLR_INVALID, which matches
    // no colour here.
    COLORREF At(int x, int y) const { return ::GetPixel(dc_, x, y); }
    static constexpr COLORREF kWhite = RGB(255, 255, 255);
    static constexpr COLORREF kFill = RGB(30, 200, 90);
    // Null until SetUp gets that far; googletest runs TearDown even when an ASSERT in SetUp fails.
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(NotePainterTest, BevelledBoxHasLightAndDarkEdgesOnlyWhenLargeEnough) {
    {
        CNotePainter painter(dc_, 0);
        painter.SetFillColor(kFill);
        painter.Draw(2, 2, 20, 12);   // 10 tall, 18 wide: bevelled
        painter.Draw(30, 2, 40, 7);   // 5 tall: no bevel
    }
    EXPECT_EQ(At(2, 2), ::GetSysColor(COLOR_WINDOWFRAME)) << "outline";
    EXPECT_EQ(At(20, 7), ::GetSysColor(COLOR_WINDOWFRAME)) << "outline at x2 inclusive";
    EXPECT_EQ(At(5, 3), ::GetSysColor(COLOR_BTNHIGHLIGHT)) << "top light edge";
    EXPECT_EQ(At(3, 6), ::GetSysColor(COLOR_BTNHIGHLIGHT)) << "left light edge";
    EXPECT_EQ(At(19, 6), ::GetSysColor(COLOR_BTNSHADOW)) << "right dark edge";
    EXPECT_EQ(At(10, 11), ::GetSysColor(COLOR_BTNSHADOW)) << "bottom dark edge";
    EXPECT_EQ(At(10, 7), kFill);
    EXPECT_EQ(At(31, 3), kFill) << "a box 5 pixels tall has no bevel";
    EXPECT_EQ(At(21, 7), kWhite);
}

TEST_F(NotePainterTest, PlainArrowAndDiamondShapes) {
    {
        CNotePainter arrow(dc_, 1);
        arrow.SetFillColor(kFill);
        arrow.Draw(2, 2, 30, 20);  // the point at (30, 11), the shoulders at x 22
        CNotePainter diamond(dc_, 3);
        diamond.SetFillColor(kFill);
        diamond.Draw(2, 30, 22, 50);  // centre (12, 40), half 10
        CNotePainter plain(dc_, 2);
        plain.SetFillColor(kFill);
        plain.Draw(40, 40, 50, 50);
        CNotePainter none(dc_, 4);
        none.Draw(52, 2, 62, 12);
    }
    EXPECT_EQ(At(26, 11), kFill) << "inside the arrow's point";
    EXPECT_EQ(At(29, 4), kWhite) << "outside the point's slope";
    EXPECT_EQ(At(12, 40), kFill) << "diamond centre";
    // At (4, 32) the distances from the centre are 8 and 8, together 16, which is more than the
    // half of 10, so the pixel is outside the diamond.
    EXPECT_EQ(At(4, 32), kWhite) << "a diamond's corner stays empty";
    EXPECT_EQ(At(45, 45), kFill);
    EXPECT_EQ(At(57, 7), kWhite) << "other modes draw nothing";
}

TEST_F(NotePainterTest, FarOffCoordinatesAreClampedSoTheVisiblePartDraws) {
    // Without the limit the box's right edge (x2 + 1) and the diamond's width (x2 - x1) would
    // overflow.
    {
        CNotePainter box(dc_, 0);
        box.SetFillColor(kFill);
        box.Draw(-5, 10, INT_MAX, 20);
        CNotePainter diamond(dc_, 3);
        diamond.SetFillColor(kFill);
        diamond.Draw(INT_MIN + 1, 30, INT_MAX, 50);
    }
    EXPECT_EQ(At(0, 15), kFill);
    EXPECT_EQ(At(63, 15), kFill);
    // Row 40 is the middle of the diamond's height, its widest row, so a shape reaching the bitmap
    // would show here first.
    EXPECT_EQ(At(10, 40), kWhite) << "the diamond's centre lies far off to the left";
}

TEST_F(NotePainterTest, HatchDrawsEverySecondLineAndOneForAFlatRectangle) {
    {
        CHatchPen hatch(dc_, RGB(0, 0, 0));
        hatch.HatchRect(RECT{2, 2, 20, 8});
        hatch.HatchRect(RECT{30, 40, 40, 40});
    }
    // The bottom edge counts: rows 2, 4, 6 and 8 are drawn, while 3, 5 and 7 stay white.
    for (int y = 2; y <= 8; ++y)
        EXPECT_EQ(At(10, y), (y % 2 == 0) ? RGB(0, 0, 0) : kWhite) << y;
    EXPECT_EQ(At(35, 40), RGB(0, 0, 0));
}

}  // namespace
