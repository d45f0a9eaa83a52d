// Multimedia timers: one-shot and periodic callbacks at millisecond rate, all run one after the
// other on a single high-resolution timer thread. The functions may be called from any thread,
// callbacks included. Timers follow the installed clock (see ManualClock for tests).
#pragma once

#include <cstdint>

#include "platform/system/mm_results.h"

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

inline constexpr std::uint32_t TIME_ONESHOT = 0x0000;
inline constexpr std::uint32_t TIME_PERIODIC = 0x0001;

struct TIMECAPS {
    std::uint32_t wPeriodMin;
    std::uint32_t wPeriodMax;
};

// Called on the timer thread with the timer's id and the `user` value given to timeSetEvent;
// msg, dw1 and dw2 are always 0.
using LPTIMECALLBACK = void (*)(std::uint32_t timerId, std::uint32_t msg, std::uintptr_t user,
                                std::uintptr_t dw1, std::uintptr_t dw2);

// Starts a timer that first fires delayMs from now; a periodic one then every delayMs. Due times
// of a periodic timer follow from the previous due time, so they do not drift; periods missed
// because the thread was held up are skipped, never run in a burst. A one-shot timer is gone
// after it fired. The resolution is accepted and ignored: the timer thread always waits for
// absolute deadlines. Returns the timer's id (nonzero), or 0 for a null callback, a delay
// outside timeGetDevCaps' range or an unknown flag.
std::uint32_t timeSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs,
                           LPTIMECALLBACK callback, std::uintptr_t user, std::uint32_t flags);

// Stops a timer. When its callback is running on the timer thread, waits for it to return
// first, so the caller may free what the callback uses; called from the timer thread (from a
// callback, its own included) it returns at once. MMSYSERR_INVALPARAM for an unknown id (a
// one-shot timer that has fired is unknown).
MMRESULT timeKillEvent(std::uint32_t timerId);

// Period requests in milliseconds, counted per value; each timeEndPeriod must match a
// timeBeginPeriod of the same value (else TIMERR_NOCANDO). They change nothing else here.
MMRESULT timeBeginPeriod(std::uint32_t periodMs);
MMRESULT timeEndPeriod(std::uint32_t periodMs);

// Periods from 1 ms to 1,000,000 ms. TIMERR_NOCANDO for a null pointer or a size smaller
// than TIMECAPS.
MMRESULT timeGetDevCaps(TIMECAPS* caps, std::uint32_t size);
