// What lies under a point of the staff view: a note head, a tied continuation, a mark in its row
// (lyrics below a row's first staff, chord symbols above it, dynamics and hairpins below the
// lyrics, pedal marks below the row's last staff), or an empty place of the wanted kind with its
// time and pitch, from the laid-out row; on a tablature staff, a fret number or the place of a
// string. Percussion keys wait for the tools that use them.
// User-interface thread.
#pragma once

#include <cstdint>

#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/draw/row_notes.h"
#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

// Hit codes.
inline constexpr int kHitNote = 1;          // a note head
inline constexpr int kHitTiedNote = 2;      // a head continuing a tie (the event is not copied)
inline constexpr int kHitNotePlace = 3;     // an empty note place
inline constexpr int kHitLyric = 4;         // an existing lyric (when existing items are looked for)
inline constexpr int kHitLyricPlace = 5;    // the lyric row: a lyric while only places are looked for, or the
                                            // note whose lyric place is under the point
inline constexpr int kHitChord = 6;         // an existing chord symbol
inline constexpr int kHitChordPlace = 7;    // an empty chord-symbol place
inline constexpr int kHitExpression = 8;    // an existing dynamic (expression)
inline constexpr int kHitExpressionPlace = 9;
inline constexpr int kHitHairpin = 10;      // an existing hairpin
inline constexpr int kHitHairpinPlace = 11;
inline constexpr int kHitPedal = 12;        // an existing pedal mark
inline constexpr int kHitPedalPlace = 13;
inline constexpr int kHitPitchRefused = 14; // above or below the positions, or the other staff's side
inline constexpr int kHitNothing = 16;      // outside the client area vertically
inline constexpr int kHitLeft = 17;         // left of the client area or of the row's first measure
inline constexpr int kHitRight = 18;        // right of the client area
inline constexpr int kHitTabNumber = 19;    // an existing tablature number (when existing items are looked for)
inline constexpr int kHitTabPlace = 20;     // a place on a string of the tablature staff

// Where the row is shown: the scroll origin and the client size.
struct StaffHitArea {
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The hit test at client point (x, y); startMeasure is the project's measure number of the row's
// first measure. With findExisting marks and note heads are looked for, else only places.
// altMode puts a place between staff positions a whole tone apart on the key between them. A
// snapLength above 0 rounds the time of a place to that many ticks (a beat at most) and looks
// for existing items once more at the rounded time's x. wantedKind is the event kind a place is
// looked for (NOTE, or the mark kind the pen's palette enters); gridBase the entry grid (32 plain,
// 48 triplets) in whose units a mark's onset is counted.
int HitTestNotes(const NotationView& view, const StaffHitArea& area, std::int32_t startMeasure, std::int32_t x,
                 std::int32_t y, bool findExisting, bool altMode, std::int32_t snapLength, StaffHit* hit,
                 std::uint8_t wantedKind = CEvent::NOTE, std::uint8_t gridBase = 32);

// TRUE when the row has a split key and the key lies on the other staff's side of it.
bool IsOnOtherStaff(const CNotationLayout& layout, std::int32_t row, std::int32_t staff, std::int32_t key);

// Moves a tablature hit's fret by delta on its string: the event's key follows the fret, and an
// event without a string takes the cell's string, its position kept. TRUE without a change off
// the tablature staff or without a track; FALSE, the record unchanged, when the fret would leave
// 0 .. the layout's highest fret or sound outside the MIDI range.
bool ShiftTabFret(StaffHit* hit, std::int32_t delta);

// Moves a tablature hit to another string keeping its pitch: the cell takes the string and the
// fret at which the key sounds there, and the event the string (kept where the tablature is
// generated again). FALSE, the record unchanged, off the tablature staff, without a track or
// layout, for a string outside the layout's, or where the key cannot be played on it.
bool SetTabString(StaffHit* hit, std::int32_t string);

}  // namespace notation
