// Rectangle helpers the timeline views share: putting a rectangle's corners in order, and the
// rule fill that works on screens and printers alike (views that print fill their rules, grid
// lines and staff lines with it). User-interface thread only.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"

// Orders the corners so that left <= right and top <= bottom.
void NormalizeRect(RECT* rect);

// Fills the rectangle between the corners (logical units, either order; an empty side is
// widened to one unit so that a rule is never lost): with the DC's current brush on the screen,
// black on printing devices. On the screen with a mapping mode other than MM_TEXT the rule keeps
// at least one device pixel each way.
void DrawPatternRect(HDC dc, int left, int top, int right, int bottom);
inline void DrawPatternRect(CDC* dc, int left, int top, int right, int bottom) {
    if (dc)
        DrawPatternRect(dc->GetSafeHdc(), left, top, right, bottom);
}
