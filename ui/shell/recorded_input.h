// The end of a recording pass: the MIDI input the engine recorded arrives in
// record streams that belong to no particular track, and is spread here over
// the tracks that recorded, each track taking what its MIDI input filter lets
// through. User-interface thread, after the engine has stopped recording.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/hresult.h"

class CSeq;
class CStream;
class CTrack;

namespace shell {

// Whether a track takes part in the recording (the document's rule).
using WillTrackRecordFn = std::function<bool(CTrack*)>;

// Copies every MIDI event of each record stream, from the last stream to the
// first, into one new pending stream per (record stream, recording track),
// appended to `newStreams` in the order they are made. A channel event keeps
// its channel; any other MIDI event takes the first channel that a recording
// track's input filter accepts for its port (the last such track deciding),
// and one no filter accepts is dropped. Input that a soft synth sent back
// goes only to the tracks that play that synth, unless the engine option
// echoes synth input to every MIDI track. Audio events stay where they are:
// a record stream without audio leaves `recordStreams` and is destroyed,
// one with audio stays whole. Nothing happens when no track records.
// E_POINTER for a null project or list; E_OUTOFMEMORY when a new stream
// cannot be made: distribution stops there, the record streams and the
// streams made so far are kept.
HRESULT DistributeRecordedEvents(CSeq* project, const WillTrackRecordFn& willRecord,
                                 std::vector<CStream*>* recordStreams,
                                 std::vector<CStream*>* newStreams);

}  // namespace shell
