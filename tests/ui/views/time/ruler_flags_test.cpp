// The marker-row flag: a filled flag is drawn as rows rather than a polygon, and must give
// exactly the polygon's pixels, pointing either way, with its staff and shadow edge.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "ui/views/time/ruler_flags.h"

namespace {

// Larger than the clip's 30 rows, so anything painted below the clip also shows up as a
// difference.
constexpr int kFlagCanvas = 48;
constexpr COLORREF kFlagWhite = RGB(255, 255, 255);
constexpr COLORREF kFlagInk = RGB(200, 40, 90);

// A white 32-bit bitmap in a memory DC, usable through the raw handle or the CDC. The bitmap is
// selected before the fill because a new memory DC has only a 1 by 1 bitmap.
struct FlagCanvas {
    FlagCanvas() {
        dc = ::CreateCompatibleDC(nullptr);
        bitmap = ::CreateBitmap(kFlagCanvas, kFlagCanvas, 1, 32, nullptr);
        old = ::SelectObject(dc, bitmap);
        const RECT all{0, 0, kFlagCanvas, kFlagCanvas};
        HBRUSH white = ::CreateSolidBrush(kFlagWhite);
        ::FillRect(dc, &all, white);
        ::DeleteObject(white);
        cdc.Attach(dc);
    }
    ~FlagCanvas() {
        // Detached first, so the CDC no longer holds the handle when it is deleted. The old bitmap
        // goes back in before ours is deleted, as a selected bitmap cannot be.
        cdc.Detach();
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
    }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    CDC cdc;
};

TEST(RulerFlagPicture, AFilledFlagHasThePolygonsPixelsEitherWay) {
    const RECT clip{0, 0, kFlagCanvas, 30};
    const int rowH = 40;  // the staff starts below the triangle
    for (const bool right : {true, false}) {
        // The flag is 10 wide, so it covers columns 10 to 20 pointing right and 20 to 30 pointing
        // left.
        const int x = right ? 10 : 30;
        FlagCanvas drawn, expected;
        CRulerFlagPainter(&drawn.cdc, clip, rowH, 0, 0, [](std::int64_t) { return 0; }).Flag(x, kFlagInk, right, true);

        // The reference: the triangle as a filled polygon, then the staff and the shadow edge.
        HPEN pen = ::CreatePen(PS_SOLID, 0, kFlagInk);
        HBRUSH brush = ::CreateSolidBrush(kFlagInk);
        HGDIOBJ oldPen = ::SelectObject(expected.dc, pen);
        HGDIOBJ oldBrush = ::SelectObject(expected.dc, brush);
        const POINT triangle[3] = {{x, 2}, {x, 12}, {right ? x + 10 : x - 10, 2}};
        ::Polygon(expected.dc, triangle, 3);
        // Rows 20 to 29, one pixel wide, since the right and bottom edges are exclusive.
        const RECT staff{x, rowH / 2, x + 1, clip.bottom};
        expected.cdc.FillSolidRect(&staff, kFlagInk);
        HPEN shadow = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
        ::SelectObject(expected.dc, shadow);
        // Pointing right, the shadow follows the slanted edge from (20, 3) to (11, 12) and then
        // drops beside the staff. Pointing left, it is just the vertical line at column 31.
        if (right) {
            ::MoveToEx(expected.dc, x + 10, 3, nullptr);
            ::LineTo(expected.dc, x + 1, 12);
        } else {
            ::MoveToEx(expected.dc, x + 1, 2, nullptr);
        }
        ::LineTo(expected.dc, x + 1, clip.bottom);
        ::SelectObject(expected.dc, oldPen);
        ::SelectObject(expected.dc, oldBrush);
        ::DeleteObject(pen);
        ::DeleteObject(brush);
        ::DeleteObject(shadow);

        int inked = 0, differing = 0;
        for (int py = 0; py < kFlagCanvas; ++py)
            for (int px = 0; px < kFlagCanvas; ++px) {
                const COLORREF a = ::GetPixel(drawn.dc, px, py), b = ::GetPixel(expected.dc, px, py);
                inked += a == kFlagInk;
                differing += a != b;
                // Reports the first three differing pixels at most, to keep a failure readable.
                if (a != b && differing <= 3)
                    ADD_FAILURE() << (right ? "right" : "left") << " flag differs at " << px << "," << py;
            }
        EXPECT_EQ(differing, 0) << (right ? "right" : "left");
        // Two blank canvases would match as well. The staff gives only 10 inked pixels, so
        // reaching 50 takes the triangle.
        EXPECT_GE(inked, 50) << "the triangle was drawn";
    }
}

}  // namespace
