// ISeqStartPlayAdvise: what a caller of the transport's start hears while the
// start waits (a count-in, an external clock or time code) and how it cancels
// that wait. The caller supplies one for a single start; every report comes
// on the calling (user-interface) thread, from inside the start. Each report
// answers nonzero when the user cancelled the start.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class ISeqStartPlayAdvise {
public:
    virtual ~ISeqStartPlayAdvise() = default;
    // Beats of the count-in still to sound.
    virtual BOOL OnCountInProgress(std::int32_t beatsRemaining) = 0;
    virtual BOOL OnWaitingForMidiClock() = 0;
    // smpteFormat: the project's time-code format.
    virtual BOOL OnWaitingForTimeCode(std::uint32_t smpteFormat) = 0;
    // The position the incoming time code has reached.
    virtual BOOL OnSmptePosition(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                                 std::int32_t frames) = 0;
    // The external source has given no position yet.
    virtual BOOL OnStillWaiting() = 0;
};
