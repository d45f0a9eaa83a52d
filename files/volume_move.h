// Moving the track volumes of an imported project into the levels of its
// audio events: older formats kept a clip's level in the event's velocity
// and scaled it by the track's 0..127 fader, which the project model no
// longer has. Runs inside an open, on the user-interface thread.
#pragma once

#include "model/seq/seq.h"

// Rescales every audio event's velocity by its track's volume (and back
// around the track's velocity offset) and sets the volume of each track that
// held audio events to 1.0. A project without an audio side cannot take
// audio levels: when a track holds audio events there, `*result` becomes 0
// and nothing changes; a project without audio events is left alone.
void MoveVolumesIntoAudioEvents(CSeq* seq, CSeq::FileResult* result);

// The velocity one audio event gets, from its velocity, the track's volume
// as 0..127 and the track's velocity offset.
std::int32_t MovedAudioVelocity(std::int32_t velocity, std::int32_t volume, std::int32_t offset);
