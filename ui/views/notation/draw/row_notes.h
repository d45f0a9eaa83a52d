// Drawing the rhythm of a laid-out row: heads with accidentals, dots and
// ledger lines, stems and flags, beams with partial beams, rests, tuplet
// numbers and brackets, ties and tablature numbers. It decides what the
// layout leaves to drawing time (beam groups, stem directions, beam heights,
// tuplet number places) and how far each staff's drawing reaches up and
// down. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/layout/layout_records.h"

namespace notation {

// A note found in the row: where a search starts (Staff, Measure, the
// note's event reference in Head, the limit HeadLeft) and what it finds.
struct StaffHit {
    std::int32_t Staff = 0;
    std::int32_t Measure = 0;
    NoteHead Head{};
    RhythmSlot Slot{};
    std::int32_t Onset = 0;
    std::int32_t ColumnX = 0;
    std::int32_t HeadLeft = 0;
    std::int32_t Displacement = 0;
};

// Draws measures 0 to LastMeasure of the row; measure 0 (before the row) is
// processed on a scratch device only, so ties and beams carry into the row
// while nothing of it shows. Resets and grows every staff's extents.
void DrawRowNotes(const NotationView& view, HDC dc);
// The next piece of the hit's tied note right of its HeadLeft, from its
// Measure to the measure after the last one laid out.
bool FindNextTiePiece(const NotationView& view, StaffHit* hit);
// x of that piece's head, or -1.
std::int32_t FindTiedNoteX(const NotationView& view, std::int32_t staff, std::int32_t measure,
                           const NoteHead& note, std::int32_t x);

}  // namespace notation
