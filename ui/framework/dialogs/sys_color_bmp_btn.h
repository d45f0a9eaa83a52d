// CSysColorBitmapButton: a four-bitmap button whose bitmaps have the standard button colours
// (black, dark grey, light grey, white) replaced by the current system button colours, so that
// its artwork follows the colour scheme. UI thread only.
#pragma once

#include "platform/ui/bitmap_button.h"

class CSysColorBitmapButton : public CBitmapButton {
public:
    // Stores the bitmap resource numbers (0 = none; the normal one is required) and loads them.
    void SetBitmapIds(UINT normal, UINT selected, UINT focused, UINT disabled);
    // Deletes the current bitmaps and loads each stored id that is not 0 with the system colours
    // mapped in; FALSE when the normal bitmap or any other given one fails to load.
    BOOL LoadSysColorBitmaps();

private:
    UINT m_nNormal = 0;
    UINT m_nSelected = 0;
    UINT m_nFocused = 0;
    UINT m_nDisabled = 0;
};
