// IMidiConnectionTrack: what a MIDI track's own parameter connections (its
// controller outputs and its on/off connection) ask of the track that owns
// them. The track implements it; any thread that sends the track's
// parameters calls it, so the answers are plain reads.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

class IMidiConnectionTrack {
public:
    // The track's MIDI channel, -1 when the track has none of its own.
    virtual std::int32_t GetMidiChannel() = 0;
    // Non-zero while the track holds back live sends of its parameters.
    virtual BOOL IsMidiSendInhibited() = 0;
    // The strip's playable state and status word; both zero while a live
    // send is allowed.
    virtual BOOL IsStripPlayable() = 0;
    virtual std::uint8_t GetStripStatusFlags() = 0;
    // Whether the track belongs to the project that is active now.
    virtual BOOL IsInActiveProject() = 0;
    // The number on-off records of the track carry.
    virtual std::uint32_t GetTrackNumber() = 0;
    // Resolves the track's MIDI routing again.
    virtual HRESULT UpdateTrackRouting() = 0;

protected:
    ~IMidiConnectionTrack() = default;
};
