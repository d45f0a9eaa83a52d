// CCJFlatButton: a flat owner-drawn push button that shows one bitmap at a time. The owner swaps
// the bitmap to show a state (SetBitmap); the button draws it centred on a flat face, sunk by one
// pixel while pressed, and sends its command to the parent like any push button. UI thread only.
#pragma once

#include "platform/ui/bitmap_button.h"

class CCJFlatButton : public CBitmapButton {
public:
    CCJFlatButton();

    // Creates the button as a visible owner-drawn push button child with a command id.
    BOOL CreateButton(CWnd* parent, UINT id, const RECT& rect);
    // Shows the bitmap of that resource number (0 or one that does not load: an empty face).
    // The second argument names a bitmap for the disabled state (0: the same one).
    BOOL SetBitmap(UINT bitmapId, UINT disabledId);
    UINT GetBitmapId() const { return m_nBitmapId; }
    // Sizes the window to the bitmap (a button without one keeps its size).
    void SizeToBitmap() { SizeToContent(); }
    // Whether the face is drawn flat (no edge) until the pointer is over it.
    void SetFlat(BOOL flat) { m_bFlat = flat; }
    BOOL IsFlat() const { return m_bFlat; }

    void DrawItem(DRAWITEMSTRUCT* item) override;

private:
    UINT m_nBitmapId = 0;
    BOOL m_bFlat = TRUE;
};
