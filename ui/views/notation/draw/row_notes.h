// Drawing the rhythm of a laid-out row: heads with accidentals, dots and
// ledger lines, stems and flags, beams with partial beams, rests, tuplet
// numbers and brackets, ties and tablature numbers. It decides what the
// layout leaves to drawing time (beam groups, stem directions, beam heights,
// tuplet number places) and how far each staff's drawing reaches up and
// down. User-interface thread.
#pragma once

#include <cstdint>

#include "model/events/event.h"
#include "platform/ui/gdi.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/layout/layout_records.h"

class CTrack;

namespace notation {

// What lies at a point of the row, or a note found in it: the hit test fills it (staff_hit_test.h)
// and a tie search starts from it (Staff, Measure, the note's event reference in Head, the limit
// HeadLeft). For an empty place Head carries the place's spelled pitch and no event.
struct StaffHit {
    RhythmSlot Slot{};
    NoteHead Head{};
    std::int32_t Row = 0;
    std::int32_t Staff = 0;
    std::int32_t Measure = 0;  // index in the row, 1..LastMeasure
    std::int32_t Offset = 0;   // ticks from the measure's start
    CTrack* Track = nullptr;
    std::int32_t X = 0;  // client coordinates of the item's anchor or of the place
    std::int32_t Y = 0;
    CEvent Event;  // a copy of the hit note, or the note a place would take
    std::int32_t Onset = 0;
    std::int32_t ColumnX = 0;
    std::int32_t HeadLeft = 0;
    std::int32_t Displacement = 0;
    // The hit lies on a tablature staff; Head's tab cell then holds its string and fret.
    bool TabRow = false;
    // Set by the pen while this record is the tablature number it drags.
    bool Shown = false;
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
