// What a track's MIDI output connections do when an automation stream
// enters or leaves its track: an envelope that drives a MIDI parameter of
// the track (a controller, RPN, NRPN, pitch wheel, channel pressure, and one
// kind without a message kind) has an output connection for it in the
// track's CTrackMidiConnections. The track's own channel-0 volume, pan,
// reverb and chorus controllers are left alone. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class CStream;
class CTrack;

// The MIDI message kind of a track connection for an envelope parameter:
// -1 for a parameter without a message kind, -2 for one a track does not
// send as MIDI.
std::int32_t TrackMidiKind(const GUID& type, std::uint32_t index);
// Takes the track's output and input connections for the stream's envelope
// parameter out of their groups and out of the track's set.
HRESULT DetachStreamMidiConnections(CStream* stream, CTrack* track);
// Rebinds the track's output connection for the stream's envelope
// parameter, or makes one through the registered connection factory.
// E_FAIL when a new connection cannot be made or set up.
HRESULT AttachStreamMidiConnection(CStream* stream);
