// The row record that the strip panes and the clips pane both place their rows from: one per
// track, folder and bus, holding the strip's height, its top in the pane, its size state and
// whether the row is hidden. Also the program-wide default strip height that new records take.
// User-interface thread only.
#pragma once

#include <cstdint>

// The size states of a strip.
enum TVStripSizeState : std::int32_t {
    kStripMaximized = 0,   // fills the view
    kStripMinimized = 1,   // 18 pixels
    kStripNormal = 2,      // tall enough for all controls
    kStripUserSized = 3,
    kStripEnlarged = 4,    // temporarily enlarged to show a focused control
};

// The height of a minimised strip, and the smallest height a row ever takes.
inline constexpr std::int32_t kMinimizedStripHeight = 18;

// The default height of a new strip: 18 until a strip reads the user's setting.
std::int32_t GetDefaultStripHeight();
void SetDefaultStripHeightValue(std::int32_t height);

struct CStripSizeInfo {
    // Hide flag bits.
    static constexpr std::uint16_t kHiddenByUser = 0x1;
    static constexpr std::uint16_t kInCollapsedFolder = 0x2;

    CStripSizeInfo();

    bool IsHidden() const { return hideFlags != 0; }
    bool operator==(const CStripSizeInfo&) const = default;

    double scale = 1.0;
    std::int32_t height = kMinimizedStripHeight;
    std::int32_t top = -1;
    std::int32_t folder = 0;
    std::int32_t sizeState = kStripMinimized;
    std::uint16_t hideFlags = 0;
};
