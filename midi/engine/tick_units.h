// Tick units the transport and the engine share: the sixteenth-note grid that
// positions snap to, and whole ticks of a 48.16 fixed-point tick value.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kTicksPerSixteenth = 240;

// Whole ticks of a 48.16 tick value, rounded to nearest.
inline std::int32_t WholeTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks + 0x8000) >> 16);
}
