// Placement helpers the console strips share: show, measure, size and place one control. A null
// control (one whose creation failed) is passed over.
#pragma once

#include "ui/framework/controls/nw_control.h"

namespace console_strip {

// A volume fader's filmstrip: this many frames side by side in one row, the cap one step higher
// in each.
constexpr int kFaderFrames = 117;

inline void ShowControl(CNWControl* c, bool shown) {
    if (c)
        c->SetVisible(shown ? 1 : 0);
}

inline SIZE ControlSize(CNWControl* c) {
    SIZE s{0, 0};
    if (c)
        c->GetSize(&s);
    return s;
}

// A control whose picture is missing from the resources keeps a usable size.
inline void KeepUsableSize(CNWControl* c, int cx, int cy) {
    SIZE s = ControlSize(c);
    if (!c || (s.cx > 0 && s.cy > 0))
        return;
    s = SIZE{s.cx > 0 ? s.cx : cx, s.cy > 0 ? s.cy : cy};
    c->SetSize(&s, FALSE);
}

// Moves the control to (x, y), first giving it `width` when that is not negative.
inline void PlaceControl(CNWControl* c, int x, int y, int width = -1) {
    if (!c)
        return;
    if (width >= 0) {
        SIZE s = ControlSize(c);
        s.cx = width;
        c->SetSize(&s, FALSE);
    }
    const POINT at{x, y};
    c->SetPosition(&at, FALSE);
}

}  // namespace console_strip
