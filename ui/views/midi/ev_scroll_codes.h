// The event list's scroll codes: the low byte of a scroll request moves the rows, the next byte
// the columns (kNone: that axis stays).
#pragma once

#include "platform/system/win_scalars.h"

namespace ev_scroll {
inline constexpr UINT kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4,
                      kThumbTrack = 5, kTop = 6, kBottom = 7, kNone = 0xFF;
}  // namespace ev_scroll
