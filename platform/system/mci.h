// The media control command string interface. This system runs no media control
// commands: every command is refused, so text from a project never reaches a shell,
// a device or a file. Any thread.
#pragma once

#include <cstdint>

#include "platform/system/text.h"

using MCIERROR = std::uint32_t;
inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;

// Runs nothing; empties `returnText` when given and returns MCIERR_UNSUPPORTED_FUNCTION.
MCIERROR mciSendStringW(const WCHAR* command, WCHAR* returnText, std::uint32_t returnLength,
                        void* callbackWindow);
