// A child window that paints its whole client area in one colour; the colour pages subclass a
// static control with it. UI thread only.
#pragma once

#include "platform/ui/wnd.h"

class CColorSwatch : public CWnd {
public:
    CColorSwatch();
    // Stores the colour; the caller repaints when it wants the new colour shown.
    void SetColor(COLORREF colour) { m_colour = colour; }
    COLORREF GetColor() const { return m_colour; }

private:
    void OnPaint();
    COLORREF m_colour = 0;
};
