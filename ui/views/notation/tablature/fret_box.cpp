/*
 * Draws a guitar neck seen from the front and frames the stretch of frets the hand covers. Create
 * puts the control in place of a dialog item, Measure turns the client size into whole cells, and
 * Paint draws from those measurements, so Measure has to run after every change of size. SetWindow
 * and SetActive change the frame and ask for a repaint.
 */
#include "ui/views/notation/tablature/fret_box.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/console_services.h"

namespace {

// The neck's colour (dark red) and the frets marked with dots: one in the middle space, fret 12
// two.
constexpr COLORREF kNeckColour = RGB(128, 0, 0);
constexpr int kDottedFrets[8] = {3, 5, 7, 9, 15, 17, 19, 21};
constexpr int kDoubleDotFret = 12;
// The hand window's colour-table entry.
constexpr int kHandWindowColour = 15;

// The brush lives for this one call and is deleted at once, so repeated painting does not use up
// GDI handles.
void FillBox(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
}

void FrameBox(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FrameRect(dc, &r, brush);
    ::DeleteObject(brush);
}

}  // namespace

CFretBoxCtl::CFretBoxCtl(std::int32_t span, std::int32_t lowestFret) : m_span(span), m_lowest(lowestFret) {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps{};
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        Paint(dc);
        ::EndPaint(m_hWnd, &ps);
        return 0;
    });
    // Reports the background as erased, since Paint fills the whole client area itself; erasing
    // first would only add flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_SIZE, [this](WPARAM, LPARAM) -> LRESULT {
        Measure();
        return 0;
    });
}

// Takes over the rectangle, id and enabled state of the dialog item, which must be read before it
// is destroyed. The item is gone even if creating the control then fails.
BOOL CFretBoxCtl::Create(CWnd* parent, int id) {
    const HWND place = parent ? ::GetDlgItem(parent->GetSafeHwnd(), id) : nullptr;
    if (!place) return FALSE;
    // The rectangle is converted from screen to parent coordinates as two points, its top left and
    // bottom right corners.
    RECT r{};
    ::GetWindowRect(place, &r);
    ::MapWindowPoints(nullptr, parent->GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
    const BOOL enabled = ::IsWindowEnabled(place);
    ::DestroyWindow(place);
    LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)), ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
    if (!CreateEx(0, cls, u"", WS_CHILD | WS_VISIBLE, r, parent, static_cast<UINT>(id))) return FALSE;
    ::EnableWindow(m_hWnd, enabled);
    Measure();
    return TRUE;
}

void CFretBoxCtl::Measure() {
    if (!m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The 2 pixels above and 3 below leave room for the hand frame, which is taller than the neck.
    m_grid = RECT{client.left, client.top + 2, client.right, client.bottom - 3};
    m_cellWidth = std::max<int>((m_grid.right - m_grid.left) / kFrets, 0);
    m_cellHeight = std::max<int>((m_grid.bottom - m_grid.top) / kSpaces, 0);
    // Shrinks the grid to whole cells, dropping the remainder of the division. The extra pixel
    // holds the right edge of the last cell.
    m_grid.right = m_grid.left + kFrets * m_cellWidth + 1;
    m_grid.bottom = m_grid.top + kSpaces * m_cellHeight;
}

void CFretBoxCtl::SetWindow(std::int32_t span, std::int32_t lowestFret) {
    // A negative argument keeps the current value, so either one can be changed alone.
    if (span >= 0) m_span = span;
    if (lowestFret >= 0) m_lowest = lowestFret;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CFretBoxCtl::SetActive(bool on) {
    m_active = on;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CFretBoxCtl::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    FillBox(dc, client, ::GetSysColor(COLOR_BTNFACE));
    FillBox(dc, m_grid, kNeckColour);
    for (int fret = 0; fret < kFrets; ++fret)
        for (int space = 0; space < kSpaces; ++space) {
            const int x = m_grid.left + fret * m_cellWidth;
            const int y = m_grid.top + space * m_cellHeight;
            // The extra pixel makes neighbouring cells overlap, so they share a single black line.
            FrameBox(dc, RECT{x, y, x + m_cellWidth + 1, y + m_cellHeight + 1}, RGB(0, 0, 0));
        }
    const auto dot = [&](int fret, int space) {
        // Frets count from 1 but cells from 0: with cells 10 wide, fret 3 is centred at 2 * 10 + 5
        // = 25 from the grid's left.
        const int x = m_grid.left + (fret - 1) * m_cellWidth + m_cellWidth / 2;
        const int y = m_grid.top + space * m_cellHeight + m_cellHeight / 2;
        FillBox(dc, RECT{x - 1, y - 1, x + 1, y + 1}, RGB(255, 255, 255));
    };
    for (const int fret : kDottedFrets) dot(fret, 2);
    dot(kDoubleDotFret, 1);
    dot(kDoubleDotFret, 3);
    // The frame reaches slightly past its cells: with cells 10 wide, m_lowest 5 and m_span 4, it
    // runs from 48 to 93 around cells that span 50 to 90. It is held at the left edge when
    // m_lowest is 0.
    const int left = std::max(m_lowest * m_cellWidth - 2, 0);
    const int right = std::min<int>(m_cellWidth * (m_span + m_lowest) + 3, m_grid.right);
    // Drawn last so that it lies over the grid lines and dots.
    FrameBox(dc, RECT{m_grid.left + left, client.top, m_grid.left + right, m_grid.bottom + 3},
             m_active ? GetColorFromTable(kHandWindowColour) : ::GetSysColor(COLOR_BTNSHADOW));
}
