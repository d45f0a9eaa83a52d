// The paint pass of a staff view: the row header (clefs, signatures, track labels, the first
// measure number), bar lines and staff lines, the notes and marks of the laid-out row clipped at
// the first measure, and the now line; plus the partial redraw that follows the now time during
// playback (only the notes and marks whose colour changes). A paint never lays out.
// User-interface thread.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>

#include "platform/ui/gdi.h"
#include "ui/views/notation/draw/notation_glyphs.h"

class CStream;

namespace notation {

// What the paint reads of the staff view besides its layout and fonts.
struct StaffPaintState {
    // Window origin in layout pixels.
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    // The client (or print page) area, in device pixels.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The measure number of the row's first column.
    std::int32_t firstMeasure = 1;
    // The grid the draw tool enters notes on: 32 = plain, otherwise the tuplet base.
    std::int32_t entryGridBase = 32;
    std::int64_t nowTime = 0;
    // x of the now line last drawn; kNoNowLine when none is.
    std::int32_t nowLineX = INT_MIN;
    bool keepBackground = false;
    bool printing = false;
    bool invalidateAfterPrinting = false;
    // Told of every note head the playback redraw draws: the row's track, the note's stream and
    // index, whether it is drawn sounding (colour-table slot 15) and the stream's colour
    // attribute (-1 none). Empty: nobody listens.
    std::function<void(std::int32_t trackId, CStream* stream, std::int32_t index, bool lit, COLORREF colour)>
        noteDrawn;
};
inline constexpr std::int32_t kNoNowLine = INT_MIN;

// The x (layout pixels) of a tick in the laid-out row, rounded to the display resolution on the
// entry grid, or kNoNowLine when the tick lies outside the row's columns or outside the visible
// part. *column and *offset (either may be null) receive the column index and the tick's offset
// into its measure.
std::int32_t TimeToLayoutX(const NotationView& view, const StaffPaintState& state, std::int64_t tick,
                           std::int32_t* column = nullptr, std::int64_t* offset = nullptr);

// Inverts the now line where it crosses x..x + width (twice restores the picture).
void ToggleNowLine(const StaffPaintState& state, HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height);

void DrawRowHeader(const NotationView& view, const StaffPaintState& state, HDC dc, std::int32_t xOrigin,
                   std::int32_t width, bool lastSystem);
// The full paint; sets state.nowLineX to the line drawn.
void PaintStaffView(const NotationView& view, StaffPaintState& state, HDC dc, std::int32_t xOrigin,
                    std::int32_t width, bool lastSystem);
// Redraws what changes colour between two now times: with force everything; marksOnly leaves the
// notes alone. While printing it only asks for a repaint afterwards.
void RedrawForNowTime(const NotationView& view, StaffPaintState& state, HDC dc, std::int64_t oldNow,
                      std::int64_t newNow, bool force, bool marksOnly);

}  // namespace notation
