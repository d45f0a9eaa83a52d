// Drawing calls that take many shapes at once and paint them in one pass down the rows of the
// target, so that each line of pixels is visited once however the shapes are arranged.
#pragma once

#include "platform/ui/gdi_types.h"

// Fills each of `count` rectangles as FillRect fills it (brush handle or COLOR_x + 1, ROP2
// ignored); the result is that of FillRect called for each rectangle in order. With a solid
// colour the rectangles are painted a row at a time: tall narrow rectangles side by side (a
// step graph's risers) would otherwise come back to the same cache lines once per rectangle.
// 0 for a bad DC or brush, or rects null with a positive count.
int FillRects(HDC dc, const RECT* rects, int count, HBRUSH brush);
