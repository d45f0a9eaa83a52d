/*
 * Draws a one-line text straight onto a window's client area and takes it away again with the help
 * of a bitmap of the pixels it covers. Place only stores the text and a clamped position; Show
 * reads them later, so a new text or position appears with the next Show. A non-null m_hSaved
 * means that a tip is drawn, and the m_saved fields tell where, apart from the next position in
 * m_x and m_y. Measuring and drawing both go through TipDC, so they use the same font.
 */
#include "ui/views/clips/value_tip.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/app/base_app.h"

namespace {

// A client device context of a view with its state saved, the tip's font selected.
class TipDC {
public:
    // The state is saved before the font is selected, so RestoreDC in the destructor undoes the
    // font and also the colours and background mode that Show sets.
    explicit TipDC(HWND hwnd) : m_hwnd(hwnd), m_dc(::GetDC(hwnd)) {
        if (m_dc) {
            m_saved = ::SaveDC(m_dc);
            if (HFONT font = GetDisplayFonts().normal)
                ::SelectObject(m_dc, font);
        }
    }
    ~TipDC() {
        if (m_dc) {
            ::RestoreDC(m_dc, m_saved);
            ::ReleaseDC(m_hwnd, m_dc);
        }
    }
    TipDC(const TipDC&) = delete;
    TipDC& operator=(const TipDC&) = delete;
    HDC Get() const { return m_dc; }
    SIZE Measure(const CString& text) const {
        SIZE size{0, 0};
        if (m_dc && !text.IsEmpty())
            ::GetTextExtentPoint32W(m_dc, text.GetString(), text.GetLength(), &size);
        return size;
    }

private:
    HWND m_hwnd;
    HDC m_dc;
    int m_saved = 0;
};

}  // namespace

CValueTip::~CValueTip() {
    if (m_hSaved)
        ::DeleteObject(m_hSaved);
}

void CValueTip::Place(int x, int y, const CString& text, CWnd* view) {
    m_text = text;
    m_y = y;
    m_x = x;
    if (!view || !view->GetSafeHwnd())
        return;
    RECT client{};
    ::GetClientRect(view->GetSafeHwnd(), &client);
    TipDC dc(view->GetSafeHwnd());
    const SIZE size = dc.Measure(text);
    // For a client width of 400 and a text 60 wide, x = 380 becomes 330, while x = 100 stays as it
    // is.
    m_x = std::min<int>(x, client.right - size.cx - 10);
}

void CValueTip::GetRect(RECT* out) const {
    if (!out)
        return;
    *out = RECT{0, 0, 0, 0};
    if (m_hSaved)
        *out = RECT{m_savedX, m_savedY, m_savedX + m_savedWidth, m_savedY + m_savedHeight};
}

int CValueTip::SaveUnder(CWnd* view, const RECT& rect, HBITMAP* out) {
    *out = nullptr;
    const HWND hwnd = view ? view->GetSafeHwnd() : nullptr;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (!hwnd || width <= 0 || height <= 0)
        return 1;
    HDC source = ::GetDC(hwnd);
    if (!source)
        return 1;
    int result = 1;
    if (HDC memory = ::CreateCompatibleDC(source)) {
        if (HBITMAP bitmap = ::CreateCompatibleBitmap(source, width, height)) {
            // The bitmap is deselected again before the context goes, because it outlives the
            // context: on success the caller owns it and must delete it.
            HGDIOBJ old = ::SelectObject(memory, bitmap);
            ::BitBlt(memory, 0, 0, width, height, source, rect.left, rect.top, SRCCOPY);
            ::SelectObject(memory, old);
            *out = bitmap;
            result = 0;
        }
        ::DeleteDC(memory);
    }
    ::ReleaseDC(hwnd, source);
    return result;
}

void CValueTip::Show(CWnd* view, BOOL show) {
    const HWND hwnd = view ? view->GetSafeHwnd() : nullptr;
    if (!hwnd)
        return;
    if (!show) {
        if (m_hSaved) {
            // The rectangle is read before m_hSaved is cleared, since GetRect gives an empty one
            // without it. The bitmap is not copied back here; UpdateWindow makes the view repaint
            // the area at once.
            RECT drawn{};
            GetRect(&drawn);
            ::DeleteObject(m_hSaved);
            m_hSaved = nullptr;
            ::InvalidateRect(hwnd, &drawn, FALSE);
            ::UpdateWindow(hwnd);
        }
        return;
    }
    TipDC dc(hwnd);
    if (!dc.Get())
        return;
    // This comes before SaveUnder, or the new bitmap would keep the old tip's pixels where the two
    // overlap.
    if (m_hSaved) {
        // Undraw the previous tip with what lay under it.
        if (HDC memory = ::CreateCompatibleDC(dc.Get())) {
            HGDIOBJ old = ::SelectObject(memory, m_hSaved);
            ::BitBlt(dc.Get(), m_savedX, m_savedY, m_savedWidth, m_savedHeight, memory, 0, 0, SRCCOPY);
            ::SelectObject(memory, old);
            ::DeleteDC(memory);
        }
        ::DeleteObject(m_hSaved);
        m_hSaved = nullptr;
    }
    // An empty text therefore just removes the previous tip.
    if (m_text.IsEmpty())
        return;
    const SIZE size = dc.Measure(m_text);
    const RECT rect{m_x, m_y, m_x + size.cx, m_y + size.cy};
    HBITMAP saved = nullptr;
    // Without a saved bitmap nothing is drawn, because the tip could not be undrawn later.
    if (SaveUnder(view, rect, &saved) != 0)
        return;
    m_hSaved = saved;
    m_savedX = m_x;
    m_savedY = m_y;
    m_savedWidth = size.cx;
    m_savedHeight = size.cy;
    ::SetBkMode(dc.Get(), OPAQUE);
    ::SetBkColor(dc.Get(), ::GetSysColor(COLOR_INFOBK));
    ::SetTextColor(dc.Get(), ::GetSysColor(COLOR_INFOTEXT));
    ::TextOutW(dc.Get(), m_x, m_y, m_text.GetString(), m_text.GetLength());
    // A repaint already pending must not wipe the tip at once.
    ::ValidateRect(hwnd, &rect);
}
