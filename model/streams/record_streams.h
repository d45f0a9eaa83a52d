// The recording pass: the process-wide list of streams that MIDI recording
// writes into (the current take, then a spare kept ready for the next one),
// the record track, the take number, and the entries through which incoming
// MIDI reaches the current take.
//
// Pass control (begin, end, advance, add, pop, record track) runs on the
// user-interface thread under the transport's record lock. Incoming events
// arrive on the MIDI input and play threads. A recorder announces itself
// (the busy count) before it looks for the current take, and backs out when
// a pass is ending; the end of a pass announces itself (the ending count)
// and waits, in steps of 10 ms, for busy recorders to leave before it
// destroys any stream. The lists themselves are guarded by one mutex, taken before the
// record path's own mutex (recorded_events.h) and before any stream lock.
// The pump is called with that mutex held, so it must not wait for a thread
// that records; the transport is stopped only after the mutex is released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/wlist.h"

class CSeq;
class CStream;
class CTrack;
class IPumpedStreams;
class IRecordTransport;
struct IMfxBufferFactory;
struct IMfxInputPort;
struct MfxEvent;

class CStreamPtrList : public CWList<CStream*> {};

// --- neighbours, registered by the composition root (null: none) ---------
void SetRecordPump(IPumpedStreams* pump);
void SetRecordTransport(IRecordTransport* transport);
// How the end of a pass waits for a busy recorder; null restores the
// platform's Sleep (which follows the installed clock).
using RecordSleeper = void (*)(std::uint32_t ms);
void SetRecordSleeper(RecordSleeper sleeper);

// --- pass control (user-interface thread) ----------------------------------
// A new stream for recording on the track: pending (it joins the track's
// list when the pass ends) with its record flag set, and handed to the pump
// at the project's now time plus the track's time offset unless the pump is
// bypassed. Null when it cannot be made.
CStream* CreateRecordStream(CSeq* project, CTrack* track);
// Starts a pass on the record track: take 0 and a spare. Does nothing (and
// answers true) while an edit holds the transport paused. False when the
// record track is missing from a project with other tracks, or the streams
// cannot be made.
bool BeginRecordStreams(CSeq* project);
// Ends the pass at `tick`: open notes close, the current take is kept when
// it holds events (and discardCurrent is clear), the spare goes, the kept
// takes join their track and become the pass streams. Does nothing while an
// edit holds the transport paused. A recorder inside is waited for, however
// long it stays.
void EndRecordStreams(CSeq* project, std::int32_t tick, bool discardCurrent);
// Closes the current take at `tick` when it holds events and moves on to
// the spare, making one first when there is none (when it cannot, the take
// goes on): a pass always has a current take.
void AdvanceRecordStream(std::int32_t tick);
// Makes a spare when the current take is the last stream; stops the
// transport when it cannot.
void AddRecordStream();
// Changes the record track; the current take and the spare move with it.
void SetRecordTrack(CSeq* project, std::int32_t trackId);
std::int32_t GetRecordTrack();
// At least one finished take in this pass.
bool HasRecordStreams();
// Drops the take before the current one (the pump lets go of it first).
void PopRecordStream();
// The take being recorded into; false when there is none.
bool GetCurrentRecordStream(CStream** out);
// The takes of the last finished pass.
CStreamPtrList& GetRecordStreamList();
// The take number stamped into each new record stream; the MIDI input side
// advances it at each take boundary.
std::int32_t GetRecordTakeNumber();
void SetRecordTakeNumber(std::int32_t take);
// Closes every open note of the stream at `tick`, or at the transport's
// pending locate when that comes earlier.
void CloseRecordStreamNotes(CStream* stream, std::int32_t tick);
// A track goes: the record streams made on it that are still the state's (a pass that never
// ended) are destroyed first, while the track they point to lives, and the last pass's takes on
// it are dropped from its list (the track destroys those itself).
void ForgetTrackRecordStreams(const CTrack* track);
// Forgets the whole recording state, destroying any record streams, and
// restores the default sleeper; the registered pump and transport stay.
// For tests.
void ResetRecordState();

// --- incoming events (MIDI input and play threads) ------------------------
// A channel message packed as status | data1 << 8 | data2 << 16.
void RecordChannelEvent(std::int32_t tick, std::uint16_t portWord, std::uint32_t message);
// A MIDI-effect event; system-exclusive data comes from the buffer factory.
void RecordMidiEvent(std::int32_t tick, const MfxEvent& event, const IMfxInputPort* port,
                     IMfxBufferFactory* source);
// System-exclusive bytes (at most CEvent::kMaxSysxLength; longer data is
// not recorded).
void RecordSysxEvent(std::int32_t tick, std::uint16_t portWord, const std::uint8_t* data,
                     std::uint32_t length);
