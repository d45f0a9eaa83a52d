// Drawing the marks of a laid-out row: lyric syllables with hyphens and
// extender lines, expressions (dynamics in two weights) and hairpins, chord
// symbols with their diagrams, and sustain-pedal marks, each in its band
// beside the staff extents the notes left. Every routine serves the full
// paint (force) and the playback highlight: then only marks whose colour
// differs between the old and the new now time are drawn, with the now line
// taken away over each staff's band while they are. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "ui/views/notation/draw/notation_glyphs.h"

namespace notation {

struct MarkNode;

// The open end of a time range.
inline constexpr std::int64_t kNoTime = 0x7FFFFFFF;

void DrawLyrics(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force);
void DrawExpressions(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force);
void DrawChordSymbols(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force);
void DrawPedalMarks(const NotationView& view, HDC dc, std::int64_t oldNow, std::int64_t newNow, bool force);

// The time of the first mark of an event kind on a staff after `after` in
// `measure` (from measure 0's first mark when after is null), up to the last
// measure laid out; marks whose event is gone are passed over. kNoTime when
// there is none.
std::int64_t FindNextMark(const NotationView& view, std::uint8_t kind, std::int32_t staff, std::int32_t measure,
                          const MarkNode* after);
// "-" of the current font every five heads between x1 and x2 (at least one).
void DrawDashes(const NotationView& view, HDC dc, std::int32_t x1, std::int32_t x2, std::int32_t y);
// The largest x of a chord of the staff in the measure that starts before
// limit ticks (-1: anywhere); 0 when there is none.
std::int32_t LastChordX(const NotationView& view, std::int32_t measure, std::int32_t staff, std::int64_t limit);
void DrawExtender(const NotationView& view, HDC dc, std::int32_t x1, std::int32_t x2, std::int32_t y);

}  // namespace notation
