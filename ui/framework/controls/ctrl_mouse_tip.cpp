/*
 * Shows a short text in a small disabled popup window that appears without being activated. The
 * constructor registers the class and creates the window hidden and with no size. SetTextAt then
 * measures the text, sizes and places the window and stores the text as the window text, while
 * Show alone makes it visible or hides it. Painting reads the window text back and draws it in the
 * same shared font that measured it, which keeps text and size in step.
 */
#include "ui/framework/controls/ctrl_mouse_tip.h"

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"

namespace {

constexpr const WCHAR* kTipClass = u"VexilCtrlMouseTip";

// The status font of the non-client metrics, shared by every tip for the rest of the run.
HFONT sharedTipFont() {
    // A failed creation leaves null here, so the next call tries again.
    static HFONT font = nullptr;
    if (!font) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
            font = ::CreateFontIndirectW(&metrics.lfStatusFont);
    }
    return font;
}

void registerTipClass() {
    WNDCLASSW existing{};
    if (::GetClassInfoW(nullptr, kTipClass, &existing)) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.lpszClassName = kTipClass;
    ::RegisterClassW(&wc);
}

}  // namespace

CCtrlMouseTip::CCtrlMouseTip() {
    registerTipClass();
    CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kTipClass, u"", WS_POPUP | WS_DISABLED, RECT{0, 0, 0, 0},
             AfxGetMainWnd(), 0);
    sharedTipFont();
}

CCtrlMouseTip::~CCtrlMouseTip() {
    // The window may already be gone, for example destroyed along with the main window that owns
    // it.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

void CCtrlMouseTip::Show(BOOL show) {
    if (m_hWnd) ::ShowWindow(m_hWnd, show ? SW_SHOWNA : SW_HIDE);
}

void CCtrlMouseTip::SetTextAt(int x, int y, const CString& text) {
    if (!m_hWnd) return;
    SIZE extent{};
    if (HDC measure = ::CreateCompatibleDC(nullptr)) {
        HGDIOBJ old = ::SelectObject(measure, sharedTipFont());
        ::GetTextExtentPoint32W(measure, text.GetString(), text.GetLength(), &extent);
        ::SelectObject(measure, old);
        ::DeleteDC(measure);
    }
    const int h = extent.cy;
    // Adds 6 to the width and 4 to the height as a margin: a text of 50 by 16 gives a tip of 56 by
    // 20.
    RECT tip{x, y, x + extent.cx + 6, y + h + 4};
    int screenW = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int screenH = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Falls back to the size of the primary screen when no virtual screen size is reported.
    if (screenW <= 0 || screenH <= 0) {
        screenW = ::GetSystemMetrics(SM_CXSCREEN);
        screenH = ::GetSystemMetrics(SM_CYSCREEN);
    }
    const RECT allowed{0, h, screenW, screenH - h};
    if (tip.bottom > allowed.bottom) {
        const int dy = tip.bottom - allowed.bottom - h;
        tip.top -= dy;
        tip.bottom -= dy;
    } else if (tip.top < allowed.top) {
        // With a text height of 16, a tip asked for at y 5 moves down by 11 to top 16 and keeps
        // its height.
        const int dy = allowed.top - tip.top;
        tip.top += dy;
        tip.bottom += dy;
    }
    if (tip.left < allowed.left) {
        const int dx = allowed.left - tip.left;
        tip.left += dx;
        tip.right += dx;
    } else if (tip.right > allowed.right) {
        const int dx = tip.right - allowed.right;
        tip.left -= dx;
        tip.right -= dx;
    }
    ::SetWindowPos(m_hWnd, nullptr, tip.left, tip.top, tip.right - tip.left, tip.bottom - tip.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    SetWindowText(text.GetString());
}

LRESULT CCtrlMouseTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_PAINT fills the whole client area, so erasing first would only add flicker.
    if (message == WM_ERASEBKGND) return TRUE;
    if (message == WM_PAINT) {
        CPaintDC dc(this);
        RECT client;
        GetClientRect(&client);
        HBRUSH fill = ::CreateSolidBrush(::GetSysColor(COLOR_INFOBK));
        HGDIOBJ oldBrush = dc.SelectObject(fill);
        dc.Rectangle(&client);
        dc.SelectObject(oldBrush);
        ::DeleteObject(fill);
        CString text;
        GetWindowText(text);
        HGDIOBJ oldFont = dc.SelectObject(sharedTipFont());
        dc.SetTextColor(::GetSysColor(COLOR_INFOTEXT));
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc.SelectObject(oldFont);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
