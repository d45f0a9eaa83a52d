/*
 * Lets the user reorder a list box by dragging an item, with a line drawn where the drop would
 * insert it. WindowProc starts a drag on a left press over an item, holds the mouse capture while
 * it lasts, and routes moves to Dragging. The mark and the drop both take their position from
 * ItemFromPt, which answers 0 up to the item count, the count meaning after the last item, or -1
 * for no position. Release, Escape and loss of the capture all finish in endDrag.
 */
#include "platform/ui/drag_list_box.h"

#include <algorithm>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"

namespace {

int itemCount(HWND list) { return static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0)); }
// At least 1, since ItemFromPt divides by it and LB_GETITEMHEIGHT can answer a negative error.
int itemHeight(HWND list) { return std::max(1, static_cast<int>(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0))); }
int topIndex(HWND list) { return static_cast<int>(::SendMessageW(list, LB_GETTOPINDEX, 0, 0)); }

HCURSOR cursorFor(UINT code) {
    switch (code) {
    case DL_STOPCURSOR: return LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_NO));
    // The stand-in has no cursor of its own for copying: the hand tells it from a move.
    case DL_COPYCURSOR: return LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_HAND));
    case DL_MOVECURSOR: return LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    default: return nullptr;
    }
}

}  // namespace

int CDragListBox::ItemFromPt(POINT pt, BOOL autoScroll) {
    if (!m_hWnd) return -1;
    POINT client = pt;
    ::ScreenToClient(m_hWnd, &client);
    RECT bounds{};
    ::GetClientRect(m_hWnd, &bounds);
    if (client.x < bounds.left || client.x >= bounds.right) return -1;
    const int count = itemCount(m_hWnd);
    const int height = itemHeight(m_hWnd);
    const int top = topIndex(m_hWnd);
    if (client.y < bounds.top) {
        // Just above: scroll one item up, when there is one.
        if (!autoScroll || client.y < bounds.top - height || top <= 0) return -1;
        ::SendMessageW(m_hWnd, LB_SETTOPINDEX, static_cast<WPARAM>(top - 1), 0);
        return top - 1;
    }
    // Within one item height below the list, scrolls one item down. With 4 items visible, top 2
    // and count 10, the new top is 3 and the answer is 2 + 4 + 1 = 7, the position at the bottom
    // edge after scrolling.
    if (client.y >= bounds.bottom) {
        const int visible = std::max(1, static_cast<int>((bounds.bottom - bounds.top) / height));
        if (!autoScroll || client.y >= bounds.bottom + height || top + visible >= count) return -1;
        ::SendMessageW(m_hWnd, LB_SETTOPINDEX, static_cast<WPARAM>(top + 1), 0);
        return std::min(count, top + visible + 1);
    }
    // Blank space under the last item is clamped to the count, so a drop there appends.
    return std::min(count, top + static_cast<int>(client.y - bounds.top) / height);
}

BOOL CDragListBox::BeginDrag(POINT pt) {
    // Forgets the last mark, else DrawInsert would skip drawing at an equal position.
    m_nLast = -1;
    DrawInsert(ItemFromPt(pt, FALSE));
    return TRUE;
}

void CDragListBox::CancelDrag(POINT) { DrawInsert(-1); }

UINT CDragListBox::Dragging(POINT pt) {
    const int item = ItemFromPt(pt);
    DrawInsert(item);
    return item >= 0 ? DL_MOVECURSOR : DL_STOPCURSOR;
}

void CDragListBox::Dropped(int srcIndex, POINT pt) {
    DrawInsert(-1);
    const int count = itemCount(m_hWnd);
    // No scrolling at the drop: a release outside the client area gives -1 and moves nothing.
    int dest = ItemFromPt(pt, FALSE);
    if (srcIndex < 0 || srcIndex >= count || dest < 0) return;
    // Dropping just before or after itself leaves the order as it is.
    if (dest == srcIndex || dest == srcIndex + 1) return;
    const int length = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(srcIndex), 0));
    // One unit more than the length, for the terminating null that LB_GETTEXT writes; the resize
    // drops it again.
    std::u16string text(static_cast<std::size_t>(std::max(0, length)) + 1, u'\0');
    ::SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(srcIndex), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    // Read before the delete, which discards the item's data along with its text.
    const LRESULT data = ::SendMessageW(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(srcIndex), 0);
    ::SendMessageW(m_hWnd, LB_DELETESTRING, static_cast<WPARAM>(srcIndex), 0);
    // Deleting the source moves later items up by one. In A B C D E, dragging B (1) to position 4
    // inserts at 3 and gives A C D B E.
    if (srcIndex < dest) --dest;
    const LRESULT at =
        ::SendMessageW(m_hWnd, LB_INSERTSTRING, static_cast<WPARAM>(dest), reinterpret_cast<LPARAM>(text.c_str()));
    if (at < 0) return;
    ::SendMessageW(m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(at), data);
    ::SendMessageW(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void CDragListBox::DrawInsert(int item) {
    if (item == m_nLast || !m_hWnd) return;
    // The old mark goes with a repaint; the new one is drawn over the items.
    if (m_nLast >= 0) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    m_nLast = item;
    if (item < 0) return;
    RECT bounds{};
    ::GetClientRect(m_hWnd, &bounds);
    const int y = (item - topIndex(m_hWnd)) * itemHeight(m_hWnd);
    if (HDC dc = ::GetDC(m_hWnd)) {
        // Two pixels across the boundary between items: y 32 fills rows 31 and 32. At the top edge
        // it is clamped to rows 0 and 1.
        RECT line{bounds.left, std::max<LONG>(0, y - 1), bounds.right, std::max<LONG>(0, y - 1) + 2};
        ::FillRect(dc, &line, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        ::ReleaseDC(m_hWnd, dc);
    }
}

POINT CDragListBox::screenPointOf(LPARAM lParam) const {
    // Signed coordinates, because under capture the mouse can be left of or above the client area.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ClientToScreen(m_hWnd, &pt);
    return pt;
}

void CDragListBox::endDrag(POINT pt, BOOL drop) {
    if (!m_dragging) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window; with the
    // flag still set, that would cancel the drag before the drop.
    m_dragging = FALSE;
    const int item = m_dragItem;
    m_dragItem = -1;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    if (m_savedCursor) ::SetCursor(m_savedCursor);
    m_savedCursor = nullptr;
    if (drop)
        Dropped(item, pt);
    else
        CancelDrag(pt);
}

LRESULT CDragListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN: {
        const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        const POINT pt = screenPointOf(lParam);
        const int item = ItemFromPt(pt, FALSE);
        // The count is a valid insert position but no item, so a press on blank space starts no
        // drag.
        if (item >= 0 && item < itemCount(m_hWnd) && BeginDrag(pt)) {
            m_dragging = TRUE;
            m_dragItem = item;
            m_savedCursor = ::SetCursor(cursorFor(DL_MOVECURSOR));
            ::SetCapture(m_hWnd);
        }
        return result;
    }
    case WM_MOUSEMOVE:
        if (m_dragging) {
            if (HCURSOR cursor = cursorFor(Dragging(screenPointOf(lParam)))) ::SetCursor(cursor);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (m_dragging) {
            endDrag(screenPointOf(lParam), TRUE);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (m_dragging && wParam == VK_ESCAPE) {
            POINT pt{};
            ::GetCursorPos(&pt);
            endDrag(pt, FALSE);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Another window took the capture, so the release may not arrive here; the drag ends
        // without moving the item.
        if (m_dragging && reinterpret_cast<HWND>(lParam) != m_hWnd) {
            POINT pt{};
            ::GetCursorPos(&pt);
            endDrag(pt, FALSE);
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
