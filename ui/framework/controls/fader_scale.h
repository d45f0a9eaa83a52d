// Scale geometry shared by the zoom fader and its zoomed popup.
#pragma once

#include <algorithm>

// Pixels along a span for a scale position; positions far off the scale (values are not
// clamped by SetPos) are held to a few spans so the conversion to int stays defined.
inline int pixelsAlong(float p, int span) {
    return static_cast<int>(std::clamp(p, -4.0f, 4.0f) * static_cast<float>(span));
}
