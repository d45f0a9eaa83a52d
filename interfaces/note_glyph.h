// INoteGlyphDrawer: the notation subsystem's drawing of note-value symbols, which the shell's
// meter displays use for a meter's denominator. The notation views register it at start-up
// (SetNoteGlyphDrawer); without one the displays show the denominator as a number.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

// The window layer's device context and rectangle, by name only (HDC is HDC__*; a COLORREF is a
// DWORD): the interfaces rank below the window layer.
struct HDC__;
struct RECT;

class INoteGlyphDrawer {
public:
    // DrawNoteGlyph: the symbol of note value `noteValue` (1 whole, 2 half, 4 quarter, ...)
    // with the notation font into `rect` of the device context, in `colour`, transparent.
    virtual void DrawNoteGlyph(HDC__* dc, const RECT& rect, std::int32_t noteValue, DWORD colour) = 0;

protected:
    ~INoteGlyphDrawer() = default;
};

namespace note_glyph_detail {
inline INoteGlyphDrawer*& Registered() {
    static INoteGlyphDrawer* drawer = nullptr;
    return drawer;
}
}  // namespace note_glyph_detail

// Null unregisters.
inline void SetNoteGlyphDrawer(INoteGlyphDrawer* drawer) { note_glyph_detail::Registered() = drawer; }
inline INoteGlyphDrawer* GetNoteGlyphDrawer() { return note_glyph_detail::Registered(); }
