// The speaker tone: a sine of a frequency for a duration in milliseconds
// (kToneUntilStopped: until the next call; a duration of 0 ends the tone that
// sounds). It sounds through the installed sound output (sound_output.h); a
// new tone replaces the one that sounds (a tone whose output was uninstalled
// since is left to that output). Every call is also kept in a log so
// that callers can be checked. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

inline constexpr DWORD kToneUntilStopped = 0xFFFFFFFF;

// Nonzero when the tone sounds (or, for a duration of 0, when nothing sounds
// any more); 0 without a sound output or for a frequency outside 37..32767 Hz.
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

// The rate the tones are made at.
inline constexpr std::uint32_t kToneRate = 44100;

}  // namespace platform
