#include "platform/ui/bitmap_button.h"

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace {

bool loadInto(CBitmap& bitmap, UINT id) {
    bitmap.DeleteObject();
    return id == 0 || bitmap.LoadBitmap(id);
}

}  // namespace

CBitmapButton::CBitmapButton() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        // The button's own procedure keeps the press and focus state; ask it.
        const LRESULT state = DefWindowProc(BM_GETSTATE, 0, 0);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID());
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = ((state & BST_PUSHED) ? ODS_SELECTED : 0) | ((state & BST_FOCUS) ? ODS_FOCUS : 0) |
                         (IsWindowEnabled() ? 0 : ODS_DISABLED);
        item.hwndItem = m_hWnd;
        item.hDC = dc;
        GetClientRect(&item.rcItem);
        DrawItem(&item);
        EndPaint(m_hWnd, &ps);
        return 0;
    });
}

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focused, UINT disabled) {
    bool ok = loadInto(m_bitmap, normal) && normal != 0;
    ok = loadInto(m_bitmapSel, selected) && ok;
    ok = loadInto(m_bitmapFocus, focused) && ok;
    ok = loadInto(m_bitmapDisabled, disabled) && ok;
    return ok ? TRUE : FALSE;
}

void CBitmapButton::SizeToContent() {
    BITMAP bm{};
    if (!m_hWnd || !m_bitmap.GetSafeHandle() || !m_bitmap.GetObject(sizeof bm, &bm)) return;
    SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HBITMAP CBitmapButton::BitmapForState(UINT state) const {
    if ((state & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle()) return m_bitmapDisabled;
    if ((state & ODS_SELECTED) && m_bitmapSel.GetSafeHandle()) return m_bitmapSel;
    if ((state & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle()) return m_bitmapFocus;
    return m_bitmap;
}

void CBitmapButton::DrawItem(DRAWITEMSTRUCT* item) {
    HBITMAP bitmap = BitmapForState(item->itemState);
    if (!bitmap) return;
    HDC memory = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT& r = item->rcItem;
    BitBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}
