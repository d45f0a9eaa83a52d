// INotationPlayback: how the transport tells the notation views that playback started or
// stopped: the staff views light the notes sounding at the now time or put them out, and the
// fretboard panes clear their strings or paint again. The notation views register it at
// start-up (SetNotationPlayback); without one the transport tells nobody. User-interface thread
// only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class INotationPlayback {
public:
    // Posts (flag, time) to every staff view: flag 1 when playback started at `time` (whole
    // ticks), 0 when it stopped there.
    virtual void PostStaffViewCommand(BOOL flag, std::int32_t time) = 0;
    // Tells every fretboard pane: clear non-zero when playback starts, zero when it stops.
    virtual void BroadcastToAll(BOOL clear) = 0;

protected:
    ~INotationPlayback() = default;
};

namespace notation_playback_detail {
inline INotationPlayback*& Registered() {
    static INotationPlayback* playback = nullptr;
    return playback;
}
}  // namespace notation_playback_detail

// Null unregisters.
inline void SetNotationPlayback(INotationPlayback* playback) { notation_playback_detail::Registered() = playback; }
inline INotationPlayback* GetNotationPlayback() { return notation_playback_detail::Registered(); }
