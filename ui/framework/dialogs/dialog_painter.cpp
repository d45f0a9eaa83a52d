/*
 * Repaints a dialog by answering its messages after Attach, and turns some of its labels into
 * headers by giving them another window procedure. Attach settles the kind of window, who draws
 * the caption and which labels change; WindowProc then works from those flags. Background erasing
 * covers every attached window, while tool windows and property pages leave the rest to Default.
 * Painting and hit-testing both take the close button's place from GetCloseRect, so they agree. A
 * press on that button lives in m_bTracking and m_bPressed until the button is released or the
 * capture is lost.
 */
#include "ui/framework/dialogs/dialog_painter.h"

#include "foundation/ui/drawing.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/app/base_app.h"

namespace {

// The static controls' procedure before they became section headers (one class, one value).
WNDPROC g_staticProc = nullptr;

// Window procedure of a label turned header: it paints the label whole and hands every other
// message to the procedure the label had before, so text and font handling stay those of a static
// control.
LRESULT sectionHeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) {
        return g_staticProc ? CallWindowProcW(g_staticProc, hwnd, message, wParam, lParam)
                            : DefWindowProcW(hwnd, message, wParam, lParam);
    }
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH fill = CreateSolidBrush(CDialogPainter::kSectionColour);
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    {
        // The CDC only borrows the handle for the 3D frame; it is detached again because EndPaint
        // must end this DC.
        CDC cdc;
        cdc.Attach(dc);
        cdc.Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        cdc.Detach();
    }
    // The buffer holds one character more than the 256 asked for, so a longer caption is cut and
    // still ends in a zero.
    WCHAR text[257] = {};
    const int n = GetWindowTextW(hwnd, text, 256);
    HGDIOBJ oldFont = SelectObject(dc, GetDisplayFonts().normal ? GetDisplayFonts().normal : GetStockObject(SYSTEM_FONT));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 15, 1, text, n);
    // The shared font must not stay selected when the DC goes back, so the old one returns before
    // EndPaint.
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
    return 0;
}

// A class name too long for the buffer arrives cut to 15 characters, which can't equal STATIC, so
// the short buffer gives no false match.
bool isStatic(HWND w) {
    WCHAR cls[16] = {};
    return GetClassNameW(w, cls, 16) > 0 && CString(cls).CompareNoCase(u"STATIC") == 0;
}

DWORD styleOf(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)); }

}  // namespace

// Hooking null lets go of the window, so no message reaches a painter that is gone.
CDialogPainter::~CDialogPainter() { HookWindow(static_cast<HWND>(nullptr)); }

// Does nothing for a null or windowless argument. It needs the child controls to exist already, as
// the section headers are made from them here and not later.
void CDialogPainter::Attach(CWnd* window) {
    if (!window || !window->m_hWnd) return;
    m_pWnd = window;
    m_bToolWindow = (GetWindowLongW(window->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) ? TRUE : FALSE;
    m_bPage = dynamic_cast<CPropertyPage*>(window) != nullptr;
    if (!IsHooked()) HookWindow(window);
    m_bDrawCaption = FALSE;
    if (!m_bToolWindow && !m_bPage) {
        const CBaseApp* app = GetBaseApp();
        // Without an application object the value counts as 1, so the system keeps drawing the
        // caption.
        const int noCaptionDraw = app ? app->GetIniInt(u"NoCaptionDraw", 1) : 1;
        if (noCaptionDraw == 0) {
            m_bDrawCaption = TRUE;
            // Dropping WS_SYSMENU removes the system's own close button, whose place the painted
            // one takes.
            SetWindowLongW(window->m_hWnd, GWL_STYLE, static_cast<LONG>(styleOf(window->m_hWnd) & ~WS_SYSMENU));
        }
    }
    makeSectionHeaders();
}

// Walks the children in z-order and looks at neighbouring pairs: a left-aligned label and an
// etched horizontal line, in either order, both with the control ID 0xFFFF that unnamed statics
// carry. The label grows to cover the line and takes the header procedure; the line is hidden.
void CDialogPainter::makeSectionHeaders() {
    HWND prev = nullptr;
    for (HWND w = GetWindow(m_pWnd->m_hWnd, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (prev && isStatic(prev) && isStatic(w) && (GetDlgCtrlID(prev) & 0xFFFF) == 0xFFFF && (GetDlgCtrlID(w) & 0xFFFF) == 0xFFFF) {
            HWND text = nullptr, line = nullptr;
            const DWORD a = styleOf(prev) & SS_TYPEMASK, b = styleOf(w) & SS_TYPEMASK;
            if (a == SS_LEFT && b == SS_ETCHEDHORZ) {
                text = prev;
                line = w;
            } else if (a == SS_ETCHEDHORZ && b == SS_LEFT) {
                text = w;
                line = prev;
            }
            if (text) {
                RECT tr{}, lr{};
                GetWindowRect(text, &tr);
                GetWindowRect(line, &lr);
                // The header runs from the label's left to the line's right, at the label's
                // height, and is then widened by a margin. A label at 10,20 to 60,33 with a line
                // ending at 200 gives 9,18 to 201,34, so 192 by 16.
                POINT p[2] = {{tr.left, tr.top}, {lr.right, tr.bottom}};
                // GetWindowRect gives screen coordinates, but MoveWindow places a child in its
                // parent's client coordinates.
                MapWindowPoints(nullptr, m_pWnd->m_hWnd, p, 2);
                RECT r{p[0].x - 1, p[0].y - 1 - 1, p[1].x + 1, p[1].y + 1};
                MoveWindow(text, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
                const auto old =
                    reinterpret_cast<WNDPROC>(SetWindowLongPtrW(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&sectionHeaderProc)));
                // A label that already had the header procedure returns that same procedure;
                // storing it would make sectionHeaderProc forward messages to itself without end.
                if (old != &sectionHeaderProc) g_staticProc = old;
                ShowWindow(line, SW_HIDE);
                // Clearing prev keeps a control that was just used from pairing with the next one
                // as well.
                prev = nullptr;  // go on after the line
                continue;
            }
        }
        prev = w;
    }
}

// Works from the top right corner with the window moved to 0,0. With a width of 300, frames of 3
// and a caption button size of 18 by 18, right is 295, left 279, top 5 and bottom 19.
RECT CDialogPainter::GetCloseRect() const {
    RECT w{};
    if (m_pWnd) GetWindowRect(m_pWnd->m_hWnd, &w);
    OffsetRect(&w, -w.left, -w.top);
    RECT r{};
    r.right = w.right - GetSystemMetrics(SM_CXDLGFRAME) - 2;
    r.top = w.top + GetSystemMetrics(SM_CYDLGFRAME) + 2;
    r.left = r.right - (GetSystemMetrics(SM_CXSIZE) - 2);
    r.bottom = r.top + GetSystemMetrics(SM_CYSIZE) - 4;
    return r;
}

bool CDialogPainter::overClose(LPARAM screenPoint) const {
    RECT w{};
    GetWindowRect(m_pWnd->m_hWnd, &w);
    // The halves of the point are signed: on a monitor left of or above the primary one they are
    // negative, and without the cast to short they would become large positive numbers.
    const POINT pt{static_cast<short>(LOWORD(screenPoint)) - w.left, static_cast<short>(HIWORD(screenPoint)) - w.top};
    const RECT r = GetCloseRect();
    return PtInRect(&r, pt) != FALSE;
}

// Draws on the window DC, whose origin is the window's corner, which is the same origin
// GetCloseRect uses.
void CDialogPainter::drawClose(bool pushed) {
    HDC dc = GetWindowDC(m_pWnd->m_hWnd);
    RECT r = GetCloseRect();
    DrawFrameControl(dc, &r, DFC_CAPTION, DFCS_CAPTIONCLOSE | (pushed ? DFCS_PUSHED : 0));
    ReleaseDC(m_pWnd->m_hWnd, dc);
}

void CDialogPainter::drawCaption() {
    const HWND hwnd = m_pWnd->m_hWnd;
    HDC hdc = GetWindowDC(hwnd);
    CDC dc;
    dc.Attach(hdc);
    RECT w{};
    GetWindowRect(hwnd, &w);
    OffsetRect(&w, -w.left, -w.top);
    const int frameW = GetSystemMetrics(SM_CXDLGFRAME), frameH = GetSystemMetrics(SM_CYDLGFRAME);
    const int captionH = GetSystemMetrics(SM_CYCAPTION);
    RECT caption{w.left, w.top, w.right, w.top + captionH + frameH};

    // Exclude the client area, then fill the rest with button face.
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    RECT screen{};
    GetWindowRect(hwnd, &screen);
    // Moves the client rectangle from client to window coordinates, the system in which this DC
    // draws.
    OffsetRect(&client, origin.x - screen.left, origin.y - screen.top);
    // Without this exclusion the fill of the whole window below would wipe out the controls and
    // the dialog's content.
    ExcludeClipRect(hdc, client.left, client.top, client.right, client.bottom);
    FillRect(hdc, &w, GetSysColorBrush(COLOR_BTNFACE));

    const bool active = GetActiveWindow() == hwnd;
    const COLORREF captionColour = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    FillGradientRect(&dc, &caption, GetSysColor(COLOR_BTNHIGHLIGHT), captionColour, captionColour);

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = 500;
    HFONT font = nullptr;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 500, &metrics, 0)) font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HGDIOBJ oldFont = font ? SelectObject(hdc, font) : nullptr;
    CString title;
    m_pWnd->GetWindowText(title);
    SIZE extent{};
    GetTextExtentPoint32W(hdc, title.GetString(), title.GetLength(), &extent);
    SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    SetBkMode(hdc, TRANSPARENT);
    // Centres the title in the caption height: with a frame of 3, a caption of 19 and text 13
    // high, it starts at 3 + (19 - 13) / 2 = 6.
    TextOutW(hdc, frameW, frameH + (captionH - extent.cy) / 2, title.GetString(), title.GetLength());
    // A font can't be deleted properly while it is selected, so the old one goes back in first.
    if (oldFont) SelectObject(hdc, oldFont);
    if (font) DeleteObject(font);
    // Lifts the client exclusion again before the button and the outer edge are drawn.
    SelectClipRgn(hdc, nullptr);
    RECT closeRect = GetCloseRect();
    DrawFrameControl(hdc, &closeRect, DFC_CAPTION, DFCS_CAPTIONCLOSE);
    DrawEdge(hdc, &w, EDGE_RAISED, BF_RECT);
    dc.Detach();
    ReleaseDC(hwnd, hdc);
}

void CDialogPainter::eraseBackground(HDC hdc) {
    RECT client{};
    GetClientRect(m_pWnd->m_hWnd, &client);
    RECT top = client;
    // Leaves kShadeHeight for the strip: a client 200 high is plain down to 190. One only 6 high
    // would give -4, so the limit makes the plain part empty and the strip takes all of it.
    top.bottom = std::max(client.top, client.bottom - kShadeHeight);
    FillRect(hdc, &top, GetSysColorBrush(COLOR_BTNFACE));
    RECT strip = client;
    strip.top = top.bottom;
    CDC dc;
    dc.Attach(hdc);
    FillGradientRect(&dc, &strip, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
    dc.Detach();
}

LRESULT CDialogPainter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_pWnd) return Default();
    if (message == WM_ERASEBKGND) {
        eraseBackground(reinterpret_cast<HDC>(wParam));
        return TRUE;
    }
    if (m_bToolWindow || m_bPage) return Default();
    const HWND hwnd = m_pWnd->m_hWnd;
    switch (message) {
    case WM_NCACTIVATE: {
        // A disabled dialog is shown as inactive even when the message asks for active.
        const BOOL active = wParam && IsWindowEnabled(hwnd);
        const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        // DefWindowProcW would paint the system caption at once; while the window counts as
        // invisible it draws nothing. The style is then put back and the frame is painted through
        // WM_NCPAINT.
        if (style & WS_VISIBLE) SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style & ~WS_VISIBLE));
        DefWindowProcW(hwnd, WM_NCACTIVATE, active, lParam);
        if (style & WS_VISIBLE) SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style));
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
        return TRUE;
    }
    case WM_SIZE:
        // The shaded strip hangs on the bottom edge, so a new size needs the whole client area
        // erased, not just the part uncovered.
        InvalidateRect(hwnd, nullptr, TRUE);
        return Default();
    case WM_NCHITTEST:
        if (overClose(lParam)) return HTSYSMENU;
        return Default();
    case WM_NCPAINT:
        if (!m_bDrawCaption) return Default();
        drawCaption();
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam != static_cast<WPARAM>(HTSYSMENU)) return Default();
        m_bTracking = TRUE;
        m_bPressed = TRUE;
        // Capture brings the later moves and the release here even when the cursor leaves the
        // window.
        SetCapture(hwnd);
        drawClose(true);
        return 0;
    case WM_MOUSEMOVE: {
        if (!m_bTracking) return Default();
        // Something else took the capture, so the press is dropped and the frame repainted with
        // the button up.
        if (GetCapture() != hwnd) {
            m_bTracking = FALSE;
            SendMessageW(hwnd, WM_NCPAINT, 1, 0);
            return 0;
        }
        POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // Mouse messages under capture carry client coordinates, while overClose expects a screen
        // point.
        ClientToScreen(hwnd, &pt);
        const bool over = overClose(MAKELPARAM(pt.x, pt.y));
        // Redraws only when the cursor crosses the button's edge, not on each move.
        if (over != (m_bPressed != FALSE)) {
            m_bPressed = over ? TRUE : FALSE;
            drawClose(over);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!m_bTracking) return Default();
        ReleaseCapture();
        m_bTracking = FALSE;
        POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(hwnd, &pt);
        if (overClose(MAKELPARAM(pt.x, pt.y))) {
            drawClose(false);
            // Closing may destroy the window and the painter with it, so no member is used after
            // this call.
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    }
    default:
        return Default();
    }
}
