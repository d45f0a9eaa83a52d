// Back buffers: painting through device contexts, background erase, platform-drawn borders,
// scrolling and redraw control.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "platform/ui/gdi.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;
using platform::ui::clientPixel;

namespace {

class Paint : public WindowTest {};

// A class background may be a system colour index plus one in place of a brush handle; the added
// one keeps index 0 from looking like no brush.
const auto kWindowBrush = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
const auto kFaceBrush = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));

// Fills the DC's clip with a colour, as a drawing call would.
void fill(HDC dc, COLORREF c) {
    const auto t = platform::ui::dcTarget(dc);
    // A COLORREF keeps red in its lowest byte, whereas the surface wants it above green and blue,
    // so the two outer bytes change places. RGB(255, 0, 0) is 0x0000FF and becomes 0xFFFF0000 with
    // full alpha.
    const std::uint32_t argb = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    for (const RECT& r : t.clip) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            // The stride counts pixels, not bytes, and the right and bottom edges are exclusive.
            for (LONG x = r.left; x < r.right; ++x) t.surface.bits[y * t.surface.stride + x] = argb;
        }
    }
}

// A WM_PAINT handler that fills what it has to paint with one colour.
Answer paintsIn(HWND w, COLORREF c) {
    // The window and colour are captured by value because the handler is used after this function
    // has returned. Filling the clip of the DC from BeginPaint touches only the invalid part.
    return [w, c](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        fill(BeginPaint(w, &ps), c);
        EndPaint(w, &ps);
        return true;
    };
}

TEST_F(Paint, UpdateWindowPaintsAtOnceOnlyTheInvalidPart) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 80}, nullptr, 0, 0, 0, kWindowBrush);
    answers()[w] = paintsIn(w, RGB(255, 0, 0));
    // A newly shown window is invalid as a whole. Validating it first leaves only the rectangle
    // below to be painted.
    ValidateRect(w, nullptr);
    const RECT r{10, 10, 20, 30};
    InvalidateRect(w, &r, TRUE);
    ASSERT_TRUE(UpdateWindow(w));
    EXPECT_EQ(clientPixel(w, 10, 10), RGB(255, 0, 0));
    // Right and bottom are exclusive, so (19, 29) is the last pixel painted, while x = 20 and x =
    // 9 lie just outside.
    EXPECT_EQ(clientPixel(w, 19, 29), RGB(255, 0, 0));
    EXPECT_EQ(clientPixel(w, 20, 10), RGB(255, 255, 255));
    EXPECT_EQ(clientPixel(w, 9, 10), RGB(255, 255, 255));
    // The client area is 100 wide, so its last column is 99 and x = 100 is no pixel of it.
    EXPECT_EQ(clientPixel(w, 100, 0), platform::ui::CLR_INVALID);
    recorded().clear();
    UpdateWindow(w);
    EXPECT_TRUE(messagesOf(w, {WM_PAINT}).empty()) << "nothing left to paint";

    // The widget shows the back buffer.
    QWidget* widget = platform::ui::qt::widgetOf(w);
    const QImage shown = widget->grab().toImage();
    // QImage gives red in the high colour byte, unlike a COLORREF; the mask drops the alpha.
    EXPECT_EQ(shown.pixel(15, 15) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shown.pixel(50, 50) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Paint, EraseUsesTheClassBackgroundAndPaintKnowsIfItHappened) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 40, 40}, nullptr, 0, 0, 0, kFaceBrush);
    // The start value is neither TRUE nor FALSE, so a paint that never came would fail the check.
    BOOL erased = -1;
    answers()[w] = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        // fErase is set when the background still has to be erased, so its opposite says that the
        // erase was done.
        erased = !ps.fErase;
        EndPaint(w, &ps);
        return true;
    };
    pumpAll();
    EXPECT_EQ(erased, TRUE);
    EXPECT_EQ(clientPixel(w, 5, 5), GetSysColor(COLOR_BTNFACE));
    // WM_PAINT comes first because the frame and erase messages are sent from within the handler's
    // BeginPaint call.
    EXPECT_EQ(messagesOf(w, {WM_NCPAINT, WM_ERASEBKGND, WM_PAINT}),
              (std::vector<UINT>{WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}));
}

TEST_F(Paint, ChildBordersAreDrawnByThePlatform) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 50, 50}, top, 1, 0, 0, kWindowBrush);
    pumpAll();
    const auto s = platform::ui::windowSurface(child);
    ASSERT_EQ(s.width, 40);
    // Reads the surface of the whole window, border included, so (0, 0) is the frame's corner and
    // not the client's.
    auto at = [&](int x, int y) { return s.bits[y * s.stride + x] & 0xFFFFFFu; };
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    const std::uint32_t frameRgb = ((frame & 0xFF) << 16) | (frame & 0xFF00) | ((frame >> 16) & 0xFF);
    EXPECT_EQ(at(0, 0), frameRgb);
    // The child runs from 10 to 50, which makes it 40 wide, so 39 is its right border column.
    EXPECT_EQ(at(39, 20), frameRgb);
    EXPECT_EQ(at(1, 1), 0xFFFFFFu) << "client starts inside the border";
    const POINT o = platform::ui::clientOrigin(child);
    EXPECT_EQ(o.x, 1);
}

TEST_F(Paint, ScrollWindowMovesPixelsAndInvalidatesWhatItUncovers) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 40, 40});
    pumpAll();
    HDC dc = GetDC(w);
    // All of the client is made blue first; the paint below then turns only rows 0 to 9 green,
    // which gives the scroll an edge to move.
    fill(dc, RGB(0, 0, 255));
    ReleaseDC(w, dc);
    const RECT band{0, 0, 40, 10};
    InvalidateRect(w, &band, FALSE);
    answers()[w] = paintsIn(w, RGB(0, 255, 0));
    UpdateWindow(w);
    RECT uncovered;
    // Moving down by 5 takes the green rows 0 to 9 to 5 to 14, and the blue row 10 to 15. Rows 0
    // to 4 have nothing moved into them and are reported as uncovered.
    EXPECT_EQ(ScrollWindowEx(w, 0, 5, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE), SIMPLEREGION);
    EXPECT_EQ((std::vector<LONG>{uncovered.left, uncovered.top, uncovered.right, uncovered.bottom}),
              (std::vector<LONG>{0, 0, 40, 5}));
    EXPECT_EQ(clientPixel(w, 0, 5), RGB(0, 255, 0)) << "the green band moved down";
    EXPECT_EQ(clientPixel(w, 0, 14), RGB(0, 255, 0));
    EXPECT_EQ(clientPixel(w, 0, 15), RGB(0, 0, 255));
    RECT upd;
    ASSERT_TRUE(GetUpdateRect(w, &upd, FALSE));
    // SW_INVALIDATE has added the uncovered strip to the update region, which was empty after the
    // paint above.
    EXPECT_EQ(upd.bottom, 5);
    // A scroll by nothing uncovers nothing, so the result is an empty region.
    EXPECT_EQ(ScrollWindowEx(w, 0, 0, nullptr, nullptr, nullptr, nullptr, 0), NULLREGION);
}

TEST_F(Paint, BackBufferIsWhiteUntilDrawnAndKeepsItsPixelsThroughResizes) {
    // Sized several times before anything draws, as a frame's bars are while it lays out.
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 40, 40});
    SetWindowPos(w, nullptr, 0, 0, 10, 8, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(w, nullptr, 0, 0, 60, 50, SWP_NOMOVE | SWP_NOZORDER);
    pumpAll();
    // The widget shows a buffer nothing has used as white, without making it.
    QWidget* widget = platform::ui::qt::widgetOf(w);
    EXPECT_EQ(widget->grab().toImage().pixel(55, 45) & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_NE(platform::ui::detail::lookup(w), nullptr);
    // Showing the widget must not have allocated the buffer. This is checked before the test reads
    // a pixel or takes a DC.
    EXPECT_TRUE(platform::ui::detail::lookup(w)->pixels.empty());
    EXPECT_EQ(clientPixel(w, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(clientPixel(w, 59, 49), RGB(255, 255, 255));
    EXPECT_EQ(clientPixel(w, 60, 0), platform::ui::CLR_INVALID);
    EXPECT_EQ(widget->grab().toImage().pixel(55, 45) & 0xFFFFFF, 0xFFFFFFu);

    HDC dc = GetDC(w);
    fill(dc, RGB(255, 0, 0));
    ReleaseDC(w, dc);
    // Growing from 60 by 50 keeps the red up to (59, 49), the last old pixel; column 60 is the
    // first new one.
    SetWindowPos(w, nullptr, 0, 0, 80, 70, SWP_NOMOVE | SWP_NOZORDER);
    pumpAll();
    EXPECT_EQ(clientPixel(w, 59, 49), RGB(255, 0, 0)) << "what was drawn stays";
    EXPECT_EQ(clientPixel(w, 60, 49), RGB(255, 255, 255)) << "the grown part starts white";
    EXPECT_EQ(clientPixel(w, 79, 69), RGB(255, 255, 255));
    SetWindowPos(w, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER);
    // Shrinking cuts the buffer at 30 by 20 but keeps what lies inside, so its last pixel is still
    // red.
    EXPECT_EQ(clientPixel(w, 29, 19), RGB(255, 0, 0));
    EXPECT_EQ(clientPixel(w, 30, 0), platform::ui::CLR_INVALID);
}

TEST_F(Paint, RedrawWindowFlags) {
    HWND top = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, top, 1);
    pumpAll();
    // Drops the messages of the first paint, so that the counts below belong to the calls made
    // here.
    recorded().clear();
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(messagesOf(top, {WM_PAINT}).size(), 1u);
    EXPECT_TRUE(messagesOf(child, {WM_PAINT}).empty()) << "children only with RDW_ALLCHILDREN";
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(messagesOf(child, {WM_PAINT}).size(), 1u);
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    // Without RDW_ALLCHILDREN only the parent is validated, so the child keeps the invalid area
    // from the call before.
    RedrawWindow(top, nullptr, nullptr, RDW_VALIDATE);
    EXPECT_TRUE(platform::ui::updateRects(top).empty());
    EXPECT_FALSE(platform::ui::updateRects(child).empty());
    const RECT part{0, 0, 10, 50};
    // The child is invalid from 0 to 50 across. Taking away columns 0 to 9 leaves 10 to 50.
    RedrawWindow(child, &part, nullptr, RDW_VALIDATE);
    RECT left;
    GetUpdateRect(child, &left, FALSE);
    EXPECT_EQ((std::vector<LONG>{left.left, left.right}), (std::vector<LONG>{10, 50})) << "validating subtracts";
}

TEST_F(Paint, DrawingFollowsEachPaintsOwnManyRectangleRegion) {
    // Two paints in a row, each with a region of several rectangles: a drawing call of the second
    // paint is clipped to its own region, never to the first one's.
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 80}, nullptr, 0, 0, 0, kWindowBrush);
    COLORREF colour = RGB(255, 0, 0);
    // The colour is captured by reference, so changing the variable between the updates changes
    // what the next paint draws.
    answers()[w] = [w, &colour](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        HBRUSH brush = CreateSolidBrush(colour);
        // The fill covers the whole client on purpose, so that only the clip can keep it inside
        // the invalid rectangles.
        const RECT all{0, 0, 100, 80};
        FillRect(dc, &all, brush);
        FillRect(dc, &all, brush);  // a second call of the same paint
        DeleteObject(brush);
        EndPaint(w, &ps);
        return true;
    };
    ValidateRect(w, nullptr);
    // Three rectangles with gaps between them cannot be merged into one box without also covering
    // valid pixels.
    for (const RECT& r : {RECT{0, 0, 10, 10}, RECT{20, 0, 30, 10}, RECT{40, 0, 50, 10}}) InvalidateRect(w, &r, FALSE);
    UpdateWindow(w);
    colour = RGB(0, 0, 255);
    for (const RECT& r : {RECT{0, 20, 10, 30}, RECT{20, 20, 30, 30}, RECT{40, 20, 50, 30}}) InvalidateRect(w, &r, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(clientPixel(w, 25, 5), RGB(255, 0, 0));
    EXPECT_EQ(clientPixel(w, 25, 25), RGB(0, 0, 255));
    // This point lies in the gap between two rectangles of the second paint, so it must stay
    // white.
    EXPECT_EQ(clientPixel(w, 15, 25), RGB(255, 255, 255));
    // The first paint's red is still there, so the second one did not draw outside its own region.
    EXPECT_EQ(clientPixel(w, 45, 5), RGB(255, 0, 0));
}

}  // namespace
