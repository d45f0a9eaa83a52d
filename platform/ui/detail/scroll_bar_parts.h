// The window layer's side of a window's own scroll bars (scroll_bars.h): the room they take from
// the client area, their hit test, painting and presses. Not for use outside platform/ui.
#pragma once

#include "platform/ui/detail/state.h"

namespace platform::ui::detail {

// Whether the bar (SB_HORZ, SB_VERT) takes room: the style bit, values given, and a range that
// scrolls or a bar kept shown.
bool scrollBarShown(const WindowRec& w, int bar);
// Takes the shown bars' room from a client rectangle whose frame insets are already taken.
void takeScrollBarRoom(const WindowRec& w, RECT& client);
// HTHSCROLL, HTVSCROLL or HTNOWHERE for a point in window coordinates.
LRESULT scrollBarHitTest(const WindowRec& w, POINT windowPoint);
// Draws the shown bars into the window's back buffer (the caller shows it).
void paintScrollBars(HWND hwnd);
// A left press on a bar (screen coordinates): the scroll message and SB_ENDSCROLL.
void scrollBarPress(HWND hwnd, LRESULT hit, POINT screen);

}  // namespace platform::ui::detail
