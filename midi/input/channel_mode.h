// Channel-mode controller numbers that the live-input observers act on.
#pragma once

#include <cstdint>

// Controller 123, All Notes Off: live input takes no event from it.
inline constexpr std::uint8_t kAllNotesOff = 123;
