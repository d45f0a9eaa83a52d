#include "model/streams/recorded_events.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interfaces/record_event_translator.h"
#include "model/events/event.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"

namespace {

struct HeldEvent {
    CEvent event;
    const IMfxInputPort* port;
};

// What tells a recorded event from the others of its stream, wherever the
// stream keeps it: its kind, port word, time and data. A note's duration is
// left out, since the note-off that closes the note sets it later.
struct EventKey {
    std::uint8_t kind = 0;
    std::uint16_t owner = 0;
    std::int32_t tick = 0;
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    auto operator<=>(const EventKey&) const = default;
};

EventKey KeyOf(const CEvent& event) {
    EventKey key;
    key.kind = event.GetKindByte();
    key.owner = event.GetOwnerWord();
    key.tick = event.GetTick();
    if (event.IsChannelKind()) {
        std::memcpy(key.data.data(), event.GetData(), key.data.size());
        if (event.GetKind() == CEvent::NOTE)
            std::fill(key.data.begin() + 4, key.data.end(), std::uint8_t{0});
    } else if (event.GetKind() == CEvent::SYSXDATA) {
        // The payload lives outside the record: its length and first bytes.
        key.length = event.GetSysxLength();
        if (const std::uint8_t* bytes = event.GetSysxData())
            std::memcpy(key.data.data(), bytes, std::min<std::size_t>(key.length, key.data.size()));
    }
    return key;
}

// The ports of one stream's recorded events, in arrival order per key.
// Events that share a key cannot be told apart, so whichever of them asks
// first takes the first port.
using StreamPorts = std::map<EventKey, std::deque<const IMfxInputPort*>>;

// A note-on still waiting for its note-off. The index is where the note was
// stored; the stream may since have been sorted or had events removed in
// front of it, so the note is checked there and looked for when it moved.
struct OpenNote {
    const CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    std::uint16_t owner = 0;
    std::uint8_t velocity = 0;
};

struct RecordedState {
    std::mutex mutex;
    std::array<OpenNote, 16 * 128> openNotes;
    // Keyed by stream and event contents, never by where the stream stores
    // an event: its storage moves when it grows and when it is sorted.
    std::unordered_map<const CStream*, StreamPorts> eventPorts;
    bool firstEventSeen = false;
    CStream* lockedStream = nullptr;
    std::int32_t lockCount = 0;
    std::vector<HeldEvent> held;

};

RecordedState& RecordedEventsState() {
    static RecordedState state;
    return state;
}

// Released when a pass ends, after its streams left the record state: a
// reader that sees it clear reads those streams without the mutex.
std::atomic<bool> g_passRunning{false};

OpenNote& Slot(RecordedState& s, std::uint8_t channel, std::uint8_t key) {
    return s.openNotes[static_cast<std::size_t>(channel & 0x0F) * 128 + (key & 0x7F)];
}

// A note's duration word (data bytes 4 to 7), as the record path set it.
std::int32_t NoteDurationWord(const CEvent& event) {
    std::int32_t duration = 0;
    std::memcpy(&duration, event.GetData() + 4, sizeof duration);
    return duration;
}

bool IsOpenNote(const CEvent& event, const OpenNote& open, std::uint8_t channel,
                std::uint8_t key) {
    return event.GetKind() == CEvent::NOTE && event.GetChannel() == (channel & 0x0F) &&
           event.GetKey() == (key & 0x7F) && event.GetTick() == open.tick &&
           event.GetOwnerWord() == open.owner && event.GetVelocity() == open.velocity &&
           NoteDurationWord(event) == kOpenNoteDuration;
}

// Where the open note now lies in the stream, or -1 when it is gone.
std::int32_t FindOpenNote(CStream* stream, const OpenNote& open, std::uint8_t channel,
                          std::uint8_t key) {
    const std::int32_t count = stream->GetEventCount();
    CEvent event;
    if (open.index >= 0 && open.index < count) {
        stream->GetEventAbs(&event, open.index);
        if (IsOpenNote(event, open, channel, key))
            return open.index;
    }
    // Newest first: an open note is usually near the end of the take.
    for (std::int32_t i = count - 1; i >= 0; --i) {
        stream->GetEventAbs(&event, i);
        if (IsOpenNote(event, open, channel, key))
            return i;
    }
    return -1;
}

void CloseNoteLocked(RecordedState& s, CStream* stream, std::int32_t tick, std::uint8_t channel,
                     std::uint8_t key) {
    OpenNote& slot = Slot(s, channel, key);
    // A slot of another stream (an earlier take) is not this stream's note.
    if (slot.stream == stream && slot.index >= 0) {
        const std::int32_t index = FindOpenNote(stream, slot, channel, key);
        if (index >= 0) {
            CEvent note;
            stream->GetEventAbs(&note, index);
            note.SetDuration(std::max(tick - note.GetTick(), 0));
            stream->ReplaceEvent(index, note);
        }
    }
    slot = OpenNote{};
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
    if (event.GetKind() == CEvent::NOTE) {
        Slot(s, event.GetChannel(), event.GetKey()) =
            OpenNote{stream, index, event.GetTick(), event.GetOwnerWord(), event.GetVelocity()};
    }
    if (stream->GetEventCount() == 1)
        s.firstEventSeen = true;
    if (port)
        s.eventPorts[stream][KeyOf(event)].push_back(port);
}

int RecordPath(CStream* stream, const CEvent& event, const IMfxInputPort* port) {
    RecordedState& s = RecordedEventsState();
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
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.openNotes.fill(OpenNote{});
    s.eventPorts.clear();
    s.firstEventSeen = false;
    s.held.clear();
    s.lockedStream = nullptr;
    s.lockCount = 0;
}

void AddRecordedEvent(CStream* stream, const CEvent& event, const IMfxInputPort* port) {
    if (!stream)
        return;
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    AddRecordedLocked(s, stream, event, port);
}

void CloseAllRecordedNotes(CStream* stream, std::int32_t tick) {
    if (!stream)
        return;
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t key = 0; key < 128; ++key)
            CloseNoteLocked(s, stream, tick, channel, key);
    }
}

std::int32_t GetRecordedEventCount(CStream* stream) {
    if (!stream)
        return 0;
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    return stream->GetEventCount();
}

const IMfxInputPort* TakeRecordedEventPort(const CStream* stream, const CEvent& event) {
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    const auto ports = s.eventPorts.find(stream);
    if (ports == s.eventPorts.end())
        return nullptr;
    const auto it = ports->second.find(KeyOf(event));
    if (it == ports->second.end())
        return nullptr;
    const IMfxInputPort* port = it->second.front();
    it->second.pop_front();
    if (it->second.empty())
        ports->second.erase(it);
    if (ports->second.empty())
        s.eventPorts.erase(ports);
    return port;
}

void ForgetRecordedEventPorts(const CStream* stream) {
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.eventPorts.erase(stream);
    for (OpenNote& open : s.openNotes) {
        if (open.stream == stream)
            open = OpenNote{};
    }
}

bool TakeFirstEventSeen() {
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    return std::exchange(s.firstEventSeen, false);
}

CAutoLockRecStream::CAutoLockRecStream(CStream* stream) {
    if (!stream || stream->GetRecordFlag() != 1)
        return;
    RecordedState& s = RecordedEventsState();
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
    RecordedState& s = RecordedEventsState();
    std::lock_guard<std::mutex> guard(s.mutex);
    // A reset in between has already dropped the hold.
    if (s.lockCount <= 0 || !s.lockedStream)
        return;
    if (--s.lockCount > 0)
        return;
    CStream* stream = s.lockedStream;
    for (const HeldEvent& h : s.held)
        AddRecordedLocked(s, stream, h.event, h.port);
    s.held.clear();
    s.lockedStream = nullptr;
}

void SetRecordPassRunning(bool running) {
    g_passRunning.store(running, std::memory_order_release);
}

CRecordedStreamRead::CRecordedStreamRead() {
    if (!g_passRunning.load(std::memory_order_acquire))
        return;
    RecordedEventsState().mutex.lock();
    m_held = true;
}

CRecordedStreamRead::~CRecordedStreamRead() {
    if (m_held)
        RecordedEventsState().mutex.unlock();
}

RecordedMessage ChannelMessageToEvent(std::uint32_t message, std::int32_t tick,
                                      std::uint16_t portWord, CEvent* out) {
    const std::uint8_t status = message & 0xFF;
    const std::uint8_t channel = status & 0x0F;
    const std::uint8_t data1 = (message >> 8) & 0x7F;
    const std::uint8_t rawData2 = (message >> 16) & 0xFF;
    const std::uint8_t data2 = rawData2 & 0x7F;
    RecordedMessage result = RecordedMessage::kEvent;
    CEvent event;
    switch (status & 0xF0) {
        case 0x80:
        case 0x90: {
            const bool off = (status & 0xF0) == 0x80 || data2 == 0;
            event = CEvent(static_cast<std::uint8_t>(CEvent::NOTE | channel));
            event.SetKey(data1);
            event.SetVelocity(off ? 0 : data2);
            event.SetDuration(kOpenNoteDuration);
            break;
        }
        case 0xA0:
            event = CEvent(static_cast<std::uint8_t>(CEvent::KEYAFT | channel));
            event.SetKey(data1);
            event.SetPressure(data2);
            break;
        case 0xD0:
            event = CEvent(static_cast<std::uint8_t>(CEvent::CHANAFT | channel));
            event.SetPressure(data1);
            break;
        case 0xE0:
            event = CEvent(static_cast<std::uint8_t>(CEvent::WHEEL | channel));
            event.SetWheelValue(data1 | (data2 << 7));
            break;
        case 0xB0:
            // All notes off is a panic of the player's device, not music.
            if (data1 == 123)
                return RecordedMessage::kIgnored;
            event = CEvent(static_cast<std::uint8_t>(CEvent::CONTROL | channel));
            event.SetControlNumber(data1);
            event.SetControlValue(data2, 0);
            result = RecordedMessage::kController;
            break;
        case 0xC0:
            event = CEvent(static_cast<std::uint8_t>(CEvent::PATCH | channel));
            event.SetPatch(data1, 0, -1);
            result = RecordedMessage::kPatch;
            break;
        default:
            return RecordedMessage::kIgnored;
    }
    event.SetTick(std::max(tick, 0));
    event.SetOwnerWord(portWord);
    *out = event;
    return result;
}

namespace {

template <typename T>
T ReadField(const std::uint8_t* record, std::size_t offset) {
    T value{};
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

}  // namespace

bool MfxEventToEvent(const std::uint8_t* record, std::size_t size, CEvent* out) {
    constexpr std::size_t kDataOffset = 10;
    // The largest payload is a note's: key, velocity, release, duration.
    constexpr std::size_t kRecordSize = kDataOffset + 7;
    if (!record || size < kRecordSize)
        return false;
    const auto time = ReadField<std::uint32_t>(record, 0);
    const std::uint8_t port = record[4];
    const std::uint8_t channel = record[5] & 0x0F;
    const auto type = ReadField<std::uint32_t>(record, 6);
    const std::uint8_t* d = record + kDataOffset;
    auto channelKind = [channel](std::uint8_t kind) {
        return static_cast<std::uint8_t>(kind | channel);
    };
    CEvent event;
    switch (type) {
        case 0: {
            const auto duration = ReadField<std::uint32_t>(record, 13);
            event = CEvent(channelKind(CEvent::NOTE));
            event.SetKey(d[0]);
            event.SetVelocity(d[1] == 0 || duration == 0 ? 0 : d[1]);
            event.SetDuration(static_cast<std::int32_t>(duration));
            break;
        }
        case 1:
            event = CEvent(channelKind(CEvent::KEYAFT));
            event.SetKey(d[0]);
            event.SetPressure(d[1]);
            break;
        case 2:
            event = CEvent(channelKind(CEvent::CONTROL));
            event.SetControlNumber(d[0]);
            event.SetControlValue(d[1], 0);
            break;
        case 3:
            event = CEvent(channelKind(CEvent::PATCH));
            event.SetPatch(d[0], d[1], ReadField<std::int16_t>(record, 12));
            break;
        case 4:
            event = CEvent(channelKind(CEvent::CHANAFT));
            event.SetPressure(d[1]);
            break;
        case 5: {
            const std::int32_t v = ReadField<std::int16_t>(record, 10) + 0x2000;
            std::int32_t high = v >> 7;
            if (high > 0x7F)
                high &= 0x7F;
            event = CEvent(channelKind(CEvent::WHEEL));
            event.SetWheelValue((v & 0x7F) | (high << 7));
            break;
        }
        case 6:
        case 7:
            event = CEvent(channelKind(type == 6 ? CEvent::RPN : CEvent::NRPN),
                           ReadField<std::uint16_t>(record, 10),
                           ReadField<std::uint16_t>(record, 12));
            break;
        case 8:
            return false;
        case 9:
            event = CEvent(CEvent::TEXT);
            break;
        case 10:
            event = CEvent(CEvent::LYRIC);
            break;
        default:
            event = CEvent(std::uint8_t{0});
            break;
    }
    event.SetTick(static_cast<std::int32_t>(time));
    event.SetOwnerWord(port);
    *out = event;
    return true;
}

void RecordChannelMessage(CStream* stream, std::int32_t tick, std::uint16_t portWord,
                          std::uint32_t message) {
    if (!stream)
        return;
    CEvent event;
    switch (ChannelMessageToEvent(message, tick, portWord, &event)) {
        case RecordedMessage::kEvent:
            RecordEventToStream(stream, event, nullptr);
            break;
        case RecordedMessage::kController:
            if (IRecordEventTranslator* t = GetRecordEventTranslator()) {
                t->FeedController(stream, stream->GetEventCount(), event.GetTick(), portWord,
                                  event.GetChannel(), event.GetControlNumber(),
                                  event.GetControlValue());
            } else {
                RecordEventToStream(stream, event, nullptr);
            }
            break;
        case RecordedMessage::kPatch:
            if (IRecordEventTranslator* t = GetRecordEventTranslator())
                t->FoldPatch(event, stream, stream->GetEventCount());
            else
                RecordEventToStream(stream, event, nullptr);
            break;
        case RecordedMessage::kIgnored:
            break;
    }
}
