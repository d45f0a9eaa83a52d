// The staff view's scroll models. Horizontally the row moves by beats and measures of the
// project's meter map and the bar counts measures (at least 128); vertically the view moves in
// lines of 8 pixels and pages by staves. During playback the row turns a page when the now time
// reaches the last laid-out measure. Pure computations over the layout and the meter map; the
// view applies them. User-interface thread.
#pragma once

#include <cstdint>

class CMeterMap;

namespace notation {

class CNotationLayout;

// The start tick a horizontal scroll code leads to from startTick: line codes one beat, page
// codes one measure, thumb codes the start of measure `position`, top tick 0, bottom the start of
// endMeasure. False for any other code (the row does not move).
bool HorizontalScrollTarget(const CMeterMap& meters, std::int32_t startTick, int code, std::int32_t position,
                            std::int32_t endMeasure, std::int32_t* tick);
// Whether a move by this code shows the row from a clean start (everything but the line codes).
bool HorizontalScrollClipsRow(int code);
// The horizontal bar's maximum for a row at `measure` of a project ending at endMeasure.
std::int32_t HorizontalScrollMaximum(std::int32_t measure, std::int32_t endMeasure);

// The vertical scroll position (8-pixel lines) that shows staff i at the top: 0 for i below 1,
// else one line below the bottom of staff i - 1 (top line + 4 spaces + its space below).
std::int32_t StaffScrollPosition(const CNotationLayout& layout, std::int32_t i);
// The position a vertical code leads to from p (maximum TotalHeight / 8), or -1 when the code is
// not a scroll code.
std::int32_t VerticalScrollTarget(const CNotationLayout& layout, std::int32_t p, int code, std::int32_t position);
// The first staff whose bottom lies at or below 8 x position (the last staff when none).
std::int32_t TopStaffAt(const CNotationLayout& layout, std::int32_t position);

// Whether following the now time moves the row: the time lies outside it (x none), or, while
// the transport runs, in column 2 or later at or beyond the last laid-out one; never while the
// view or its ruler holds the mouse or with Scroll Lock on.
bool FollowMovesRow(std::int32_t x, std::int32_t column, std::int32_t lastMeasure, bool transportRunning,
                    bool mouseCaptured, bool scrollLock);

}  // namespace notation
