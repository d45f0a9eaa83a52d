// CValueTip: a small text drawn straight into a view's client area next to the cursor (no window
// of its own). What lies under it is saved from the view's back buffer first, so that the tip is
// taken away again without repainting what is under it. User-interface thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

class CWnd;

class CValueTip {
public:
    CValueTip() = default;
    ~CValueTip();
    CValueTip(const CValueTip&) = delete;
    CValueTip& operator=(const CValueTip&) = delete;

    // The text and the position of the next drawing; the tip is moved left so that its right
    // side stays 10 pixels inside the client area.
    void Place(int x, int y, const CString& text, CWnd* view);
    // Shown: the previous tip is undrawn and the text drawn at the placed position. Hidden: the
    // view repaints what lay under the drawn tip.
    void Show(CWnd* view, BOOL show);
    // The drawn tip's rectangle; empty when none is drawn.
    void GetRect(RECT* out) const;
    // The view's pixels under a client rectangle copied into a new bitmap; 0 on success.
    int SaveUnder(CWnd* view, const RECT& rect, HBITMAP* out);

    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    const CString& GetText() const { return m_text; }

private:
    HBITMAP m_hSaved = nullptr;
    int m_savedX = 0;
    int m_savedY = 0;
    int m_savedWidth = 0;
    int m_savedHeight = 0;
    int m_x = 0;
    int m_y = 0;
    CString m_text;
};
