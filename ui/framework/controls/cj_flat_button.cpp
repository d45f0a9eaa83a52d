/*
 * Creates an owner-drawn push button child and paints it from the bitmap that SetBitmap loads; a
 * change of bitmap repaints the button only when its window exists.
 */
#include "ui/framework/controls/cj_flat_button.h"

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

CCJFlatButton::CCJFlatButton() = default;

BOOL CCJFlatButton::CreateButton(CWnd* parent, UINT id, const RECT& rect) {
    if (!parent || !parent->GetSafeHwnd())
        return FALSE;
    return CreateEx(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_OWNERDRAW, rect, parent, id);
}

BOOL CCJFlatButton::SetBitmap(UINT bitmapId, UINT disabledId) {
    m_nBitmapId = bitmapId;
    const BOOL ok = LoadBitmaps(bitmapId, 0, 0, disabledId);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return ok;
}

void CCJFlatButton::DrawItem(DRAWITEMSTRUCT* item) {
    const RECT& r = item->rcItem;
    // The face is filled before the bitmap is looked up, so a button with no bitmap still shows an
    // empty face, without an edge.
    HBRUSH face = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(item->hDC, &r, face);
    ::DeleteObject(face);
    HBITMAP bitmap = BitmapForState(item->itemState);
    if (!bitmap)
        return;
    BITMAP bm{};
    if (!::GetObjectW(bitmap, sizeof bm, &bm))
        return;
    // On a face 100 wide, a 40-pixel bitmap starts 30 from the left edge, or 31 while pressed.
    const int shift = (item->itemState & ODS_SELECTED) ? 1 : 0;
    const int x = r.left + ((r.right - r.left) - bm.bmWidth) / 2 + shift;
    const int y = r.top + ((r.bottom - r.top) - bm.bmHeight) / 2 + shift;
    HDC memory = ::CreateCompatibleDC(item->hDC);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(item->hDC, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    // A flat button gets an edge only while pressed; one that is not flat is raised at rest.
    if (!m_bFlat || (item->itemState & ODS_SELECTED)) {
        RECT edge = r;
        ::DrawEdge(item->hDC, &edge, (item->itemState & ODS_SELECTED) ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
}
