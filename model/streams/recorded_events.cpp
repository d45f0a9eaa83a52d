#include "model/streams/recorded_events.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"

namespace {

struct HeldEvent {
    CEvent event;
    const IMfxInputPort* port;
};

struct RecordedState {
    std::mutex mutex;
    std::array<std::int32_t, 16 * 128> openNotes;
    std::unordered_map<const CEvent*, const IMfxInputPort*> eventPorts;
    bool firstEventSeen = false;
    CStream* lockedStream = nullptr;
    std::int32_t lockCount = 0;
    std::vector<HeldEvent> held;

    RecordedState() { openNotes.fill(-1); }
};

RecordedState& State() {
    static RecordedState state;
    return state;
}

std::int32_t& Slot(RecordedState& s, std::uint8_t channel, std::uint8_t key) {
    return s.openNotes[static_cast<std::size_t>(channel & 0x0F) * 128 + (key & 0x7F)];
}

void CloseNoteLocked(RecordedState& s, CStream* stream, std::int32_t tick, std::uint8_t channel,
                     std::uint8_t key) {
    std::int32_t& slot = Slot(s, channel, key);
    if (slot >= 0 && slot < stream->GetEventCount()) {
        CEvent note;
        stream->GetEventAbs(&note, slot);
        note.SetDuration(std::max(tick - note.GetTick(), 0));
        stream->ReplaceEvent(slot, note);
    }
    slot = -1;
}

bool IsNoteOff(const CEvent& event) {
    return event.GetKind() == CEvent::NOTE && event.GetVelocity() == 0;
}

void AddRecordedLocked(RecordedState& s, CStream* stream, const CEvent& event,
                       const IMfxInputPort* port) {
    if (IsNoteOff(event)) {
        CloseNoteLocked(s, stream, event.GetTick(), event.GetChannel(), event.GetKey());
        return;
    }
    if (event.GetKind() == CEvent::NOTE)
        CloseNoteLocked(s, stream, event.GetTick(), event.GetChannel(), event.GetKey());
    const std::int32_t index = stream->GetEventCount();
    if (!stream->InsertEvent(index, event))
        return;
    if (event.GetKind() == CEvent::NOTE)
        Slot(s, event.GetChannel(), event.GetKey()) = index;
    if (stream->GetEventCount() == 1)
        s.firstEventSeen = true;
    if (port)
        s.eventPorts[stream->GetEvent(stream->GetEventCount() - 1)] = port;
}

int RecordPath(CStream* stream, const CEvent& event, const IMfxInputPort* port) {
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (stream == s.lockedStream) {
        s.held.push_back(HeldEvent{event, port});
        return 1;
    }
    AddRecordedLocked(s, stream, event, port);
    return 1;
}

}  // namespace

void InstallRecordedEventPath() {
    SetRecordPathHook(&RecordPath);
}

void ResetRecordedEvents() {
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.openNotes.fill(-1);
    s.eventPorts.clear();
    s.firstEventSeen = false;
    s.held.clear();
    s.lockedStream = nullptr;
    s.lockCount = 0;
}

void AddRecordedEvent(CStream* stream, const CEvent& event, const IMfxInputPort* port) {
    if (!stream)
        return;
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    AddRecordedLocked(s, stream, event, port);
}

void CloseAllRecordedNotes(CStream* stream, std::int32_t tick) {
    if (!stream)
        return;
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t key = 0; key < 128; ++key)
            CloseNoteLocked(s, stream, tick, channel, key);
    }
}

const IMfxInputPort* GetRecordedEventPort(const CEvent* event) {
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.eventPorts.find(event);
    return it == s.eventPorts.end() ? nullptr : it->second;
}

bool TakeFirstEventSeen() {
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    return std::exchange(s.firstEventSeen, false);
}

CAutoLockRecStream::CAutoLockRecStream(CStream* stream) {
    if (!stream || stream->GetRecordFlag() != 1)
        return;
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    // One stream at a time can be held; a second one is read unlocked.
    if (s.lockedStream && s.lockedStream != stream)
        return;
    s.lockedStream = stream;
    ++s.lockCount;
    m_locked = true;
}

CAutoLockRecStream::~CAutoLockRecStream() {
    if (!m_locked)
        return;
    RecordedState& s = State();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (--s.lockCount > 0)
        return;
    CStream* stream = s.lockedStream;
    for (const HeldEvent& h : s.held)
        AddRecordedLocked(s, stream, h.event, h.port);
    s.held.clear();
    s.lockedStream = nullptr;
}
