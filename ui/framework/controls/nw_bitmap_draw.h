// Drawing helpers the bitmap-drawn windowless controls share: references on the bitmap cache,
// bitmap sizes, copies from a cached bitmap (plain, stretched, transparent) and the three-slice
// drawing of a stretchable background. UI thread only.
#pragma once

#include "platform/ui/cdc.h"

namespace nwdraw {

// Takes one reference on a bitmap of the cache; id 0 is skipped.
void LoadRef(UINT id);
// Drops one reference; id 0 is skipped.
void ReleaseRef(UINT id);
// Moves a bitmap slot to another id: the old reference is dropped and a new one taken; nothing
// when the id is the same.
void Replace(UINT* slot, UINT id);
// Width and height of a cached bitmap; 0 × 0 when it is not cached.
SIZE BitmapSize(UINT id);
// Copies (w × h) from (sx, sy) of the cached bitmap to (x, y); nothing when it is not cached.
void Blit(CDC* dc, UINT id, int x, int y, int w, int h, int sx, int sy);
// Stretch copy (negative sizes mirror).
void Stretch(CDC* dc, UINT id, int x, int y, int w, int h, int sx, int sy, int sw, int sh);
// Copies leaving the target under pixels of the transparent colour.
void Transparent(CDC* dc, UINT id, int x, int y, int w, int h, int sx, int sy, int sw, int sh, COLORREF key);
// The three-slice drawing: left border columns, the middle tiled, right border columns, all
// bitmapHeight high from the rectangle's top; with border 0 one copy at the rectangle's size.
void ThreeSlice(CDC* dc, UINT id, const RECT& r, int border, int bitmapWidth, int bitmapHeight, int tileWidth);

}  // namespace nwdraw
