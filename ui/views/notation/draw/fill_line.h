// The notation's one line primitive: staff lines, ledger lines, stems,
// beams and bar lines are filled rectangles between two corners, in the
// DC's current brush on the screen and black on a printer. User-interface
// thread.
#pragma once

#include "platform/ui/gdi.h"

// Fills the rectangle between the corners (in either order); an empty side
// is widened to one unit so that a line is never lost.
void FillLine(HDC dc, int x1, int y1, int x2, int y2);
