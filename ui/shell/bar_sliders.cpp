/*
 * Wraps the platform trackbar in message calls and gives two slider kinds their own look through
 * custom draw. Create makes the window and then calls OnCreated, where each kind loads its thumb
 * picture and measures it. From then on the trackbar's NM_CUSTOMDRAW notifications, reflected back
 * to the slider, reach onCustomDraw, which paints the channel and the thumb from that picture and
 * those sizes. When the window is destroyed the picture is freed.
 */
#include "ui/shell/bar_sliders.h"

#include <cstdint>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/custom_draw.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"

namespace {

// Indexes for GetColorFromTable, looked up at each paint, so the brushes take whatever colour the
// table holds at that moment.
constexpr int kColorSliderBack = 94, kColorChannelInside = 1;

// Fixed thumb length on, the length set to `length` when it differs.
void fixThumbLength(CSliderCtrl& slider, int length) {
    // The other style bits are read first and kept. Without TBS_FIXEDLENGTH the trackbar may size
    // the thumb itself, and the picture would no longer match it.
    const LONG style = GetWindowLongW(slider.m_hWnd, GWL_STYLE);
    if (!(style & TBS_FIXEDLENGTH))
        SetWindowLongW(slider.m_hWnd, GWL_STYLE, style | static_cast<LONG>(TBS_FIXEDLENGTH));
    if (slider.GetThumbLength() != length)
        slider.SetThumbLength(length);
}

}  // namespace

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // OnCreated sends messages to the window, so it runs only after the trackbar exists, and its
    // answer becomes the result of Create.
    if (!CWnd::Create(u"msctls_trackbar32", u"", style, rect, parent, id))
        return FALSE;
    return OnCreated();
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
    // The minimum is set without a repaint, so the slider redraws at most once, with the maximum.
    // Separate messages also carry full ints, where TBM_SETRANGE packs both ends into 16 bits
    // each.
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, redraw, maximum);
}
void CSliderCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = GetRangeMin();
    maximum = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
int CSliderCtrl::GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
void CSliderCtrl::SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
int CSliderCtrl::GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
// The trackbar answers with the previous size, as it does for the page size.
int CSliderCtrl::SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
int CSliderCtrl::SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
int CSliderCtrl::GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
int CSliderCtrl::GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
void CSliderCtrl::SetThumbLength(int length) { SendMessage(TBM_SETTHUMBLENGTH, static_cast<WPARAM>(length)); }
int CSliderCtrl::GetThumbLength() const { return static_cast<int>(SendMessage(TBM_GETTHUMBLENGTH)); }
void CSliderCtrl::GetThumbRect(RECT* rect) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(rect)); }
void CSliderCtrl::GetChannelRect(RECT* rect) const {
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(rect));
}

// ---- CSliderCtrlBT

CSliderCtrlBT::CSliderCtrlBT() {
    onReflectNotify(NM_CUSTOMDRAW, [this](NMHDR* header, LRESULT* result) {
        return onCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(header), result);
    });
    // The picture goes while the handle is still valid, and Default lets the normal destruction
    // carry on.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        m_thumb.DeleteObject();
        return Default();
    });
}

BOOL CSliderCtrlBT::OnCreated() {
    // A picture that fails to load does not fail the creation: m_thumb stays empty and the
    // trackbar draws its own thumb.
    if (m_thumb.LoadBitmap(kThumbBitmap)) {
        BITMAP info{};
        GetObjectW(m_thumb, sizeof info, &info);
        m_thumbSize = SIZE{info.bmWidth, info.bmHeight};
        fixThumbLength(*this, info.bmHeight);
    }
    return TRUE;
}

BOOL CSliderCtrlBT::onCustomDraw(NMCUSTOMDRAW* draw, LRESULT* result) {
    switch (draw->dwDrawStage) {
    // Asking for item notifications here is what makes the later channel and thumb stages arrive.
    case CDDS_PREPAINT:
        *result = CDRF_NOTIFYITEMDRAW;
        return TRUE;
    case CDDS_ITEMPREPAINT:
        break;
    default:
        *result = CDRF_DODEFAULT;
        return TRUE;
    }
    *result = CDRF_DODEFAULT;
    if (draw->dwItemSpec == TBCD_CHANNEL) {
        RECT client{};
        // The whole client area is filled, not just the channel, so the surroundings get the
        // slider colour too.
        GetClientRect(&client);
        HBRUSH back = CreateSolidBrush(GetColorFromTable(kColorSliderBack));
        FillRect(draw->hdc, &client, back);
        DeleteObject(back);
        // One pixel high, two below the channel's top: a top of 10 gives a line from 12 to 13.
        const RECT line{draw->rc.left, draw->rc.top + 2, draw->rc.right, draw->rc.top + 3};
        FillRect(draw->hdc, &line, GetSysColorBrush(COLOR_BTNTEXT));
        *result = CDRF_SKIPDEFAULT;
    } else if (draw->dwItemSpec == TBCD_THUMB && m_thumb.m_hObject) {
        HDC source = CreateCompatibleDC(draw->hdc);
        HGDIOBJ old = SelectObject(source, m_thumb);
        BitBlt(draw->hdc, draw->rc.left, draw->rc.top, m_thumbSize.cx, m_thumbSize.cy, source, 0, 0, SRCCOPY);
        // The bitmap must leave the memory DC before that DC is deleted, or it stays selected and
        // could not be freed later.
        SelectObject(source, old);
        DeleteDC(source);
        *result = CDRF_SKIPDEFAULT;
    }
    return TRUE;
}

// ---- CCDSliderCtrl

CCDSliderCtrl::CCDSliderCtrl() {
    onReflectNotify(NM_CUSTOMDRAW, [this](NMHDR* header, LRESULT* result) {
        return onCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(header), result);
    });
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        // Exchanging with null keeps a later paint or a second destroy from using the freed
        // handle.
        if (m_thumb)
            DeleteObject(std::exchange(m_thumb, nullptr));
        return Default();
    });
}

BOOL CCDSliderCtrl::OnCreated() {
    m_thumb = static_cast<HBITMAP>(LoadImageW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kThumbBitmap)),
                                              IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (m_thumb) {
        BITMAP info{};
        GetObjectW(m_thumb, sizeof info, &info);
        m_thumbWidth = info.bmWidth;
        m_thumbHeight = info.bmHeight;
        fixThumbLength(*this, m_thumbHeight);
    }
    return TRUE;
}

BOOL CCDSliderCtrl::onCustomDraw(NMCUSTOMDRAW* draw, LRESULT* result) {
    *result = CDRF_DODEFAULT;
    if (draw->dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
        return TRUE;
    }
    if (draw->dwDrawStage != CDDS_ITEMPREPAINT)
        return TRUE;
    if (draw->dwItemSpec == TBCD_CHANNEL) {
        RECT client{};
        GetClientRect(&client);
        HBRUSH back = CreateSolidBrush(GetColorFromTable(kColorSliderBack));
        FillRect(draw->hdc, &client, back);
        DeleteObject(back);
        RECT channel = draw->rc;
        // BF_ADJUST shrinks the rectangle to the inside of the edge, so the fill below leaves the
        // edge visible: a 100 by 10 channel with two-pixel edges leaves 96 by 6.
        DrawEdge(draw->hdc, &channel, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        HBRUSH inside = CreateSolidBrush(GetColorFromTable(kColorChannelInside));
        FillRect(draw->hdc, &channel, inside);
        DeleteObject(inside);
        *result = CDRF_SKIPDEFAULT;
    } else if (draw->dwItemSpec == TBCD_THUMB && m_thumb) {
        HDC source = CreateCompatibleDC(draw->hdc);
        HGDIOBJ old = SelectObject(source, m_thumb);
        // The top left pixel names the transparent colour, so each pixel of that colour in the
        // picture lets the background through.
        const COLORREF corner = GetPixel(source, 0, 0);
        TransparentBlt(draw->hdc, draw->rc.left, draw->rc.top, draw->rc.right - draw->rc.left,
                       draw->rc.bottom - draw->rc.top, source, 0, 0, m_thumbWidth, m_thumbHeight, corner);
        SelectObject(source, old);
        DeleteDC(source);
        *result = CDRF_SKIPDEFAULT;
    }
    return TRUE;
}
