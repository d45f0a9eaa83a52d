// The vertical layout of a row's staves: the room above and below each
// staff for its content (chord symbols and diagrams, lyrics, pedal marks,
// expressions, a tablature staff), the y of each top line and the row's
// total height. Pixels throughout. Pure computation.
#pragma once

#include <cstdint>

#include "ui/views/notation/layout/layout_records.h"

namespace notation {

// The five kinds of content found on a staff of the row.
struct StaffContent {
    bool chordSymbols = false;
    bool chordDiagrams = false;
    bool lyrics = false;
    bool expressions = false;
    bool pedalMarks = false;
};

struct StaffMetrics {
    std::int32_t staffSpace = 8;  // between two staff lines
    std::int32_t headWidth = 10;
    // Font sizes in 128ths of a staff space.
    std::int32_t chordFontSize = 0;
    std::int32_t lyricFontSize = 0;
    std::int32_t expressionFontSize = 0;
    // Glyph widths of the music font the horizontal spacing reads.
    std::int32_t sharpWidth = 7;
    std::int32_t doubleFlatWidth = 12;
    std::int32_t bassClefWidth = 22;
    std::int32_t wholeHeadWidth = 14;
};

// Lays out staves [0, count): each staff's clef, tablature lines and
// spaces are read; top, tabTop and the spaces are written. k marks the
// lower staff of a split track through lowerStaff[i], the upper one through
// upperOfSplit[i]. With content null the spaces are set from scratch;
// otherwise they only grow by the content and *grew reports whether one
// did. Answers the total height (below the last staff's space).
std::int32_t ComputeStaffExtents(StaffRecord* staves, std::int32_t count, const bool* lowerStaff,
                                 const bool* upperOfSplit, const StaffContent* content,
                                 const StaffMetrics& metrics, bool* grew);

}  // namespace notation
