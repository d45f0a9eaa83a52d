// The speaker tone: a tone of a frequency for a duration in milliseconds (0xFFFFFFFF: until the
// next call). There is no speaker to drive here, so the tone is silent; every call is kept in a
// log so that callers can be checked. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

inline constexpr DWORD kToneUntilStopped = 0xFFFFFFFF;

// Always succeeds (nonzero).
BOOL Beep(DWORD frequency, DWORD durationMs);

namespace platform {

struct ToneCall {
    DWORD frequency;
    DWORD durationMs;
    bool operator==(const ToneCall&) const = default;
};

// The calls made so far, oldest first, and emptying the log.
std::vector<ToneCall> ToneLog();
void ClearToneLog();

}  // namespace platform
