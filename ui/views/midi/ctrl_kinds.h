// The value kinds of the controller pane and its label view (velocity, pitch wheel, channel
// aftertouch, controller, RPN, NRPN) and the mapping between values and pixel rows that the
// pane, its scale and its tools share. Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ctrl_kinds {

inline constexpr int kVelocity = 0, kWheel = 1, kChannelPressure = 2, kController = 3, kRpn = 4,
                     kNrpn = 5;
inline constexpr int kKindCount = 6;
// The list texts of the kinds, in kind order.
inline constexpr unsigned kKindStrings[kKindCount] = {17193, 16729, 16728, 16726, 16991, 16992};
// The wheel's centre value and the row it sits on when the full range is shown.
inline constexpr int kWheelCentre = 8192;

inline bool IsFourteenBit(int kind) {
    return kind == kWheel || kind == kRpn || kind == kNrpn;
}
inline int MaxValue(int kind) {
    return IsFourteenBit(kind) ? 16383 : 127;
}
inline int ValuesPerPixel(int kind) {
    return IsFourteenBit(kind) ? 128 : 1;
}

// The row of a value with top value `top` and `perPixel` values a row.
inline int RowOfValue(int top, int perPixel, int value) {
    if (perPixel <= 1)
        return std::max(0, top - value);
    return (top - perPixel / 2 - value) / perPixel + 1;
}
// The row of value 0 (the floor line).
inline int FloorRow(int top, int perPixel) {
    return perPixel > 0 ? top / perPixel : 0;
}
// The row the wheel's bars grow from.
inline int WheelCentreRow(int top, int perPixel) {
    return perPixel > 0 ? (top - kWheelCentre) / perPixel + 1 : 0;
}
// The value a row stands for, within the kind's range.
inline int ValueOfRow(int top, int perPixel, int row, int kind) {
    const std::int64_t v = std::int64_t{top} - std::int64_t{perPixel} * row;
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, MaxValue(kind)));
}
// The lowest value a pane of `height` rows still shows.
inline int LowestVisibleValue(int top, int perPixel, int height) {
    return std::max(0, top - (height + 1) * perPixel);
}

}  // namespace ctrl_kinds
