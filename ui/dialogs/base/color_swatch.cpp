/*
 * Paints the client area in the stored colour on WM_PAINT; WM_ERASEBKGND is answered without
 * drawing, which avoids a flash before the fill.
 */
#include "ui/dialogs/base/color_swatch.h"

#include "platform/ui/cdc.h"

CColorSwatch::CColorSwatch() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnPaint();
        return 0;
    });
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
}

void CColorSwatch::OnPaint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_colour);
}
