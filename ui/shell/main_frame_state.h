// The main window's toolbar table, its persisted state in its stored forms, and the geometry its
// bar layout uses:
// the 44-byte "Main Window" placement record, the 16-byte rectangle of a floating bar, fitting a
// placement back onto the screen and the next position of a toolbar docked to the right of
// another. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/ui/win_consts.h"
#include "platform/ui/win_types.h"

namespace shell {

// One row of the main window's toolbar table.
struct ToolbarRow {
    UINT resource;   // toolbar record (buttons) and its picture strip
    BOOL loadButtons;  // the plain bars load their buttons; the others are classes of their own
    UINT title;      // window text, dictionary key and name of the floating position
    BOOL shown;      // shown by default
    int docking;     // 0 any side, dynamic size; 1 top or bottom; else none
    UINT images[5];  // normal, disabled, hot, checked, pressed faces; none when the first is 0
    UINT toggle;     // the command that shows and hides the bar
};
inline constexpr int kToolbarRows = 15;
const std::array<ToolbarRow, kToolbarRows>& ToolbarTable();
// The transport bar's title and show/hide command.
inline constexpr UINT kTransportBarTitle = 17566;
inline constexpr UINT kTransportBarToggle = 32968;

// "Main Window": the window-placement record field by field, little-endian: u32 length (always
// 44), u32 flags, u32 show command, i32 x and y of the minimised position, i32 x and y of the
// maximised position, i32 left, top, right and bottom of the normal position.
inline constexpr std::size_t kPlacementRecordSize = 44;
std::array<std::uint8_t, kPlacementRecordSize> EncodePlacement(const WINDOWPLACEMENT& placement);
// nullopt unless the record has exactly 44 bytes; the stored length field is not trusted, the
// decoded record carries 44.
std::optional<WINDOWPLACEMENT> DecodePlacement(const std::uint8_t* data, std::size_t size);

// A floating bar's frame rectangle: i32 left, top, right, bottom, little-endian.
inline constexpr std::size_t kBarRectRecordSize = 16;
std::array<std::uint8_t, kBarRectRecordSize> EncodeBarRect(const RECT& rect);
std::optional<RECT> DecodeBarRect(const std::uint8_t* data, std::size_t size);

// Whether two rectangles share at least one pixel.
bool RectsMeet(const RECT& a, const RECT& b);

// A normal position that lies on no part of the screen (the virtual screen) is moved onto the
// work area, keeping its size where it fits and shrinking it where it does not; true when it
// moved. A window stored on a monitor that is gone would otherwise open where nobody sees it.
bool FitRectOnScreen(RECT& rect, const RECT& virtualScreen, const RECT& workArea);

// Where a bar goes when docked to the right of another (window rectangles in screen
// coordinates): one pixel to the right of the left bar, or, when the bar's width would reach the
// frame's right edge, at the start of the next row (x 0, one pixel below the left bar).
RECT NextDockRect(const RECT& leftBar, int barWidth, int frameRight);

}  // namespace shell
