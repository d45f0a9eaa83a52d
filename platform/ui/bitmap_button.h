// CBitmapButton: a push button ("BUTTON" of style BS_OWNERDRAW, created or attached) drawn from
// up to four bitmaps: normal, selected (pressed), focused and disabled. A state whose bitmap is
// missing shows the normal one. The button paints itself from its own press, focus and enable
// state, so its parent needs no WM_DRAWITEM handling. UI thread only.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/wnd.h"

class CBitmapButton : public CWnd {
public:
    CBitmapButton();

    // Loads the bitmaps by resource number (0 = none); FALSE when the normal one or any other
    // given one does not load. The previous bitmaps are deleted first.
    BOOL LoadBitmaps(UINT normal, UINT selected = 0, UINT focused = 0, UINT disabled = 0);
    // Resizes the window to the normal bitmap.
    void SizeToContent();
    // The bitmap the owner-draw state bits (ODS_SELECTED, ODS_FOCUS, ODS_DISABLED) show, or null
    // when there is no normal bitmap.
    HBITMAP BitmapForState(UINT state) const;
    // Draws the bitmap of the item's state into its rectangle.
    virtual void DrawItem(DRAWITEMSTRUCT* item);

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;
};
