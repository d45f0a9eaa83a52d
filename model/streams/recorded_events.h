// The stream side of recording: recorded events reach the current record
// stream through the record path, where note-ons wait for their note-offs
// (16 channels x 128 keys of open notes), the input port of each recorded
// event is remembered, and a view that reads a stream being recorded into
// holds CAutoLockRecStream so that arriving events wait until it lets go.
// Process-wide, one state for the whole program. Calls come from the MIDI
// input, play and user-interface threads; one mutex serialises them. Lock
// order: this mutex before any stream lock, so a view releases its
// CAutoLockRecStream outside the stream's own lock.
#pragma once

#include <cstddef>
#include <cstdint>

class CEvent;
class CStream;
struct IMfxInputPort;

// The duration a recorded note-on carries until its note-off arrives.
constexpr std::int32_t kOpenNoteDuration = 0x7FFFFFFF;

// Installs the record path for recording streams (RecordEventToStream).
void InstallRecordedEventPath();
// Clears the open notes, the event ports, the held events and the
// first-event flag (the start of a pass, and tests).
void ResetRecordedEvents();

// Stores one recorded event: a note-off closes its open note instead; a
// note-on opens one (closing an earlier open note of its key at its time).
void AddRecordedEvent(CStream* stream, const CEvent& event, const IMfxInputPort* port);
// Gives every open note of the stream its duration up to `tick`.
void CloseAllRecordedNotes(CStream* stream, std::int32_t tick);
// The stream's event count, read under the record path's mutex (recorders
// may be adding to it).
std::int32_t GetRecordedEventCount(CStream* stream);
// The input port a recorded event of the stream came through (the event as
// the stream gives it back, at its absolute time); null when none. Each
// recorded event's port is handed out once: events that are alike in all
// but their note duration share their ports among them, one each, in
// arrival order. Wherever the stream has moved or sorted its events, the
// answer stays with the event.
const IMfxInputPort* TakeRecordedEventPort(const CStream* stream, const CEvent& event);
// Drops what the record path keeps for the stream, its events' ports and
// its open notes (before it is destroyed).
void ForgetRecordedEventPorts(const CStream* stream);
// Set when a record stream receives its first event; read and cleared by
// the transport.
bool TakeFirstEventSeen();

// Incoming MIDI made into events. A channel message is packed as status |
// data1 << 8 | data2 << 16; the event gets the tick (negative: 0) and the
// port word. Note-ons and note-offs are NOTE events (velocity 0 for an off,
// kOpenNoteDuration as duration).
enum class RecordedMessage {
    kIgnored,     // all-notes-off, note-offs of other kinds, system statuses
    kEvent,       // record *out as it is
    kController,  // *out is the controller, for the controller translator
    kPatch,       // *out is the patch change, for the bank-select folding
};
RecordedMessage ChannelMessageToEvent(std::uint32_t message, std::int32_t tick,
                                      std::uint16_t portWord, CEvent* out);
// A MIDI-effect event record (time u32 at 0, port byte at 4, channel byte at
// 5, type u32 at 6, data from 10; `size` bytes readable) made into an event
// at the record's time, with the port byte as port word. False for a record
// too short to read, and for system-exclusive records (their data lives with
// the plug-in's data source).
bool MfxEventToEvent(const std::uint8_t* record, std::size_t size, CEvent* out);
// Records a channel message into the stream: events through
// RecordEventToStream, controllers and patch changes through the record
// side's translator.
void RecordChannelMessage(CStream* stream, std::int32_t tick, std::uint16_t portWord,
                          std::uint32_t message);

// Holds arriving events for a recording stream while a view reads it; they
// are stored, in arrival order, when the last holder lets go.
class CAutoLockRecStream {
public:
    explicit CAutoLockRecStream(CStream* stream);
    ~CAutoLockRecStream();
    CAutoLockRecStream(const CAutoLockRecStream&) = delete;
    CAutoLockRecStream& operator=(const CAutoLockRecStream&) = delete;

private:
    bool m_locked = false;
};

// Whether a pass is recording: from its start until its streams have left the
// record state. Set by the pass control (record streams).
void SetRecordPassRunning(bool running);

// Held by another thread (the play thread) around a read of a stream's times
// or events while a pass may be recording into it: the recorder anchors and
// grows its stream, and refreshes the stream's cached absolute times, under
// the record path's mutex, so the reader takes the same mutex. Outside a pass
// nothing is taken. Not for a thread that already holds the record path.
class CRecordedStreamRead {
public:
    CRecordedStreamRead();
    ~CRecordedStreamRead();
    CRecordedStreamRead(const CRecordedStreamRead&) = delete;
    CRecordedStreamRead& operator=(const CRecordedStreamRead&) = delete;

private:
    bool m_held = false;
};
