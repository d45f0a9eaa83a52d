/*
 * Turns scroll bar codes into a start tick or a vertical line position, and decides when playback
 * moves the row. It changes neither the layout nor the meter map; results go back to the caller.
 * Vertical positions are staff bottoms divided by 8, and TopStaffAt converts such a position back
 * into a staff.
 */
#include "ui/views/notation/frame/staff_scroll.h"

#include <algorithm>
#include <climits>

#include "model/time/meter_map.h"
#include "platform/ui/controls.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

bool HorizontalScrollTarget(const CMeterMap& meters, std::int32_t startTick, int code, std::int32_t position,
                            std::int32_t endMeasure, std::int32_t* tick) {
    std::int32_t t = startTick;
    switch (code) {
    case SB_LINELEFT: meters.PrevBeatStart(&t, startTick); break;
    case SB_LINERIGHT: meters.NextBeatStart(&t, startTick); break;
    case SB_PAGELEFT: meters.PrevMeasureStart(&t, startTick); break;
    case SB_PAGERIGHT: meters.NextMeasureStart(&t, startTick); break;
    // Measures count from 1, so a thumb position of 0 is raised to the first one.
    case SB_THUMBTRACK: meters.MbtToTicks(&t, std::max(position, 1), 1, 0); break;
    case SB_TOP: t = 0; break;
    case SB_BOTTOM: meters.MbtToTicks(&t, std::max(endMeasure, 1), 1, 0); break;
    default: return false;
    }
    *tick = std::max(t, 0);
    return true;
}

bool HorizontalScrollClipsRow(int code) { return code != SB_LINELEFT && code != SB_LINERIGHT; }

// The largest of 128, endMeasure and measure: 10 of 40 gives 128, 130 of 200 gives 200, and 200 of
// 150 gives 200, so the thumb fits even beyond the project's end.
std::int32_t HorizontalScrollMaximum(std::int32_t measure, std::int32_t endMeasure) {
    if (measure >= std::max(128, endMeasure)) return measure;
    return endMeasure <= 128 ? 128 : endMeasure;
}

namespace {

std::int32_t StaffBottom(const CNotationLayout& layout, std::int32_t k) {
    const StaffRecord& staff = layout.Staves[k];
    return staff.top + 4 * layout.Metrics.staffSpace + staff.spaceBelow;
}

}  // namespace

std::int32_t StaffScrollPosition(const CNotationLayout& layout, std::int32_t i) {
    if (i < 1 || layout.StaffCount < 1) return 0;
    const std::int32_t k = std::min<std::int32_t>(i - 1, layout.StaffCount - 1);
    // The extra line moves past staff k: a bottom at 200 gives 26, and TopStaffAt(26) skips that
    // staff because 200 is less than 208.
    return StaffBottom(layout, k) / 8 + 1;
}

std::int32_t VerticalScrollTarget(const CNotationLayout& layout, std::int32_t p, int code, std::int32_t position) {
    const std::int32_t m = std::max(layout.TotalHeight / 8, 0);
    const std::int32_t last = std::max(m - 1, 0);
    switch (code) {
    case SB_LINEUP: return std::max(p - 1, 0);
    case SB_LINEDOWN: return std::min(p + 1, last);
    case SB_PAGEUP: return layout.TopStaff - 1 < 1 ? 0 : StaffScrollPosition(layout, layout.TopStaff - 1);
    case SB_PAGEDOWN:
        // Without a further staff, paging down goes to the last line.
        return layout.TopStaff + 1 < layout.StaffCount ? StaffScrollPosition(layout, layout.TopStaff + 1) : last;
    case SB_THUMBTRACK: return std::clamp(position, 0, std::max(m, 0));
    case SB_TOP: return 0;
    case SB_BOTTOM: return last;
    default: return -1;
    }
}

std::int32_t TopStaffAt(const CNotationLayout& layout, std::int32_t position) {
    for (std::int32_t k = 0; k < layout.StaffCount; ++k)
        if (StaffBottom(layout, k) >= 8 * position) return k;
    return std::max<std::int32_t>(layout.StaffCount - 1, 0);
}

bool FollowMovesRow(std::int32_t x, std::int32_t column, std::int32_t lastMeasure, bool transportRunning,
                    bool mouseCaptured, bool scrollLock) {
    // INT_MIN is the kNoNowLine value. Requiring column 2 keeps a row of one measure from turning
    // again while its own first column is playing.
    const bool outside = x == INT_MIN || (transportRunning && column >= 2 && column >= lastMeasure);
    return outside && !mouseCaptured && !scrollLock;
}

}  // namespace notation
