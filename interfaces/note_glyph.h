// INoteGlyphDrawer: the notation views' drawing of a note-value symbol (a whole note, a half,
// a quarter, ...), used by displays that show a meter as "beats over note value". The notation
// subsystem registers it; without one, displays write the note value as a number.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/ui/gdi_types.h"

class INoteGlyphDrawer {
public:
    // Draws the symbol of note value 2^-denominatorCode of a whole note, centred in `area`, in
    // `colour` on a transparent background.
    virtual void DrawNoteGlyph(HDC dc, const RECT& area, std::int32_t denominatorCode, COLORREF colour) = 0;

protected:
    ~INoteGlyphDrawer() = default;
};

inline INoteGlyphDrawer*& NoteGlyphDrawerSlot() {
    static INoteGlyphDrawer* drawer = nullptr;
    return drawer;
}
inline void SetNoteGlyphDrawer(INoteGlyphDrawer* drawer) { NoteGlyphDrawerSlot() = drawer; }
inline INoteGlyphDrawer* GetNoteGlyphDrawer() { return NoteGlyphDrawerSlot(); }
