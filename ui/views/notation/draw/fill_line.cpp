#include "ui/views/notation/draw/fill_line.h"

#include "ui/views/clips/base/pattern_rect.h"

void FillLine(HDC dc, int x1, int y1, int x2, int y2) {
    // The shared rule fill: the current brush on screens, black on printers.
    DrawPatternRect(dc, x1, y1, x2, y2);
}
