/*
 * Takes MIDI that comes from the ports and from plug-ins and passes it to the track echo, the
 * recording and the observers. A drain empties the ring, sorts the entries by kind and gathers the
 * channel messages in one queue, which is echoed in a single call at the end. The effect pulse and
 * the synth input reach the same echo through queues of their own. Channel messages of one drain
 * are judged by one reading of the transport, so a change during the drain counts from the next
 * one.
 */
#include "midi/engine/midi_input_drain.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "interfaces/engine_state.h"
#include "interfaces/midi_in_ports.h"
#include "interfaces/mfx_queues.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/host/mfx_plugin_input.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_input.h"
#include "model/input/midi_input_monitor.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/streams/record_streams.h"

namespace {

// The top four bits of a word tell its kind. A channel message keeps its status and two data bytes
// in the low three bytes, clear of those bits.
constexpr std::uint32_t kEntryKindShift = 28;
constexpr std::uint32_t kKindTakeBoundary = seqpkt::kLoopMarker >> kEntryKindShift;
constexpr std::uint32_t kKindSysx = seqpkt::kSysexMarker >> kEntryKindShift;
constexpr std::int32_t kEchoQueueSize = 128;
// As large as any input buffer the core can hand back (its length is 16-bit),
// whatever size the ports were primed with.
constexpr std::int32_t kSysxBufferBytes = 65536;

std::atomic<bool> g_liveInput{true};

// What the drain needs of the transport, read once per drain.
struct TransportWords {
    bool recording = false;  // playing and recording
    bool punch = false;
    // These two count only while punch is set; both ends then belong to the range for channel
    // messages.
    std::int32_t punchFrom = 0;
    std::int32_t punchTo = 0;
};

// Without an engine the defaults stand: not recording and no punch range.
TransportWords ReadTransport() {
    TransportWords words;
    if (ISeqEngineState* engine = GetSeqEngineState()) {
        words.recording = engine->IsPlaying() && engine->IsRecording();
        words.punch = engine->GetPunchRange(&words.punchFrom, &words.punchTo) != 0;
    }
    return words;
}

// Made at the first call and used again by each drain, which must clear it first. The callers test
// for null and go on without an echo.
CMidiDataQueue* EchoQueue() {
    static platform::com::ComPtr<CMidiDataQueue> queue = CMidiDataQueue::Create(kEchoQueueSize);
    return queue.Get();
}

void HandleChannelMessage(const seqpkt::InputEntry& entry, const TransportWords& words,
                          CMidiDataQueue* echo) {
    const std::uint32_t message = entry.word;
    const std::uint32_t channel = message & 0x0F;
    if (CMidiInDev* port = FindMidiInPortById(entry.device)) {
        // Each flag bit masks one channel: with flags 0x0004 a message on channel 2, counted from
        // 0, is neither echoed nor recorded.
        const bool masked = (port->GetPortFlags() & (1u << channel)) != 0;
        if (!masked) {
            if (echo) {
                // The message unpacks from the low byte up: 0x00643C90 gives status 0x90, key 0x3C
                // and velocity 0x64.
                MfxDataRecord record{entry.tick,
                                     static_cast<std::uint8_t>(message),
                                     static_cast<std::uint8_t>(message >> 8),
                                     static_cast<std::uint8_t>(message >> 16),
                                     0,
                                     static_cast<std::uint8_t>(entry.device)};
                echo->AddRecord(&record);
            }
            // With a punch range of 960 to 1920, events at 960 and at 1920 are both recorded; one
            // at 1921 is echoed only.
            const bool inPunch =
                !words.punch || (entry.tick >= words.punchFrom && entry.tick <= words.punchTo);
            if (words.recording && inPunch)
                RecordChannelEvent(entry.tick, static_cast<std::uint16_t>(entry.device), message);
        }
    }
    // This stands outside the port test, so the observers also get messages of a masked channel or
    // of a port that is not found.
    MidiInputRecord record;
    record.time = static_cast<std::uint32_t>(entry.tick);
    DispatchToMidiInputObservers(message, &record);
}

}  // namespace

void SetLiveMidiInput(bool on) {
    g_liveInput.store(on);
}

bool IsLiveMidiInput() {
    return g_liveInput.load();
}

void DrainMidiInput(seqpkt::InputRing& ring) {
    if (!g_liveInput.load())
        return;
    CMidiDataQueue* echo = EchoQueue();
    if (echo)
        echo->Clear();
    const TransportWords words = ReadTransport();
    // The minimum runs over entries of every kind. The start value does not reach the echo, which
    // needs a queued message, and that message's tick has been counted by then.
    std::int32_t earliest = INT_MAX;
    seqpkt::InputEntry entry{};
    while (ring.pop(entry)) {
        earliest = std::min(earliest, entry.tick);
        const std::uint32_t kind = entry.word >> kEntryKindShift;
        if (kind == kKindTakeBoundary) {
            // The take number moves on even when nothing is recorded; the record stream advances
            // only while recording.
            SetRecordTakeNumber(GetRecordTakeNumber() + 1);
            if (words.recording)
                AdvanceRecordStream(entry.tick);
        } else if (kind == kKindSysx) {
            // The ring entry gives just the tick and the device; the bytes are fetched from the
            // core by HandleSysxInput.
            if (CMidiInDev* port = FindMidiInPortById(entry.device))
                HandleSysxInput(entry.tick, port);
        } else {
            HandleChannelMessage(entry, words, echo);
        }
    }
    if (echo && echo->GetCount() > 0)
        TrackQueueSet().EchoInput(echo, earliest, false);
}

bool HandleSysxInput(std::int32_t tick, CMidiInDev* port) {
    if (!port)
        return false;
    // Held until the observers have returned, not just for the fetch, so whoever takes the same
    // lock to change the input waits for the whole message to be handled.
    std::lock_guard lock(SysxInputLock());
    if (!IsSysxInputActive())
        return false;
    // Only the input thread drains: one buffer serves every call.
    static std::uint8_t buffer[kSysxBufferBytes];
    std::int32_t length = 0;
    if (!MidiDeviceCore().SysxInGet(buffer, &length, 1) || length <= 0)
        return false;
    length = std::min(length, kSysxBufferBytes);
    // Read here again, not handed over by the drain, because this function can also be called on
    // its own.
    const TransportWords words = ReadTransport();
    // Bit 0 of the port's flag byte keeps its system-exclusive data out of the take.
    const bool portRecords = (port->GetPortFlags() & 0x01u) == 0;
    // A buffer that lacks the 0xF0 at its start or the 0xF7 at its end is a fragment: it is not
    // recorded, but the observers still get it.
    if (words.recording && portRecords && buffer[0] == 0xF0 && buffer[length - 1] == 0xF7)
        RecordSysxEvent(tick, static_cast<std::uint16_t>(port->GetDeviceId()), buffer,
                        static_cast<std::uint32_t>(length));
    MidiInPortEntry entry;
    entry.deviceId = port->GetDeviceId();
    DispatchSysxToObservers(buffer, static_cast<std::uint16_t>(length), &entry);
    return true;
}

HRESULT PulseMidiEffects(CTrackQueueSet& tracks, CMidiDataQueue& queue, std::int32_t nowTick) {
    // The queue comes back with the last pulse's messages in it; without this they would be echoed
    // a second time.
    queue.Clear();
    TakeMfxPluginInput(queue);
    return tracks.EchoInput(&queue, nowTick, false);
}

namespace {

void AddShort(CMidiDataQueue& queue, std::int32_t time, std::uint32_t status, std::uint32_t d1,
              std::uint32_t d2) {
    MfxMessage m{};
    m.time = time;
    m.status = static_cast<std::uint8_t>(status);
    m.data1 = static_cast<std::uint8_t>(d1);
    m.data2 = static_cast<std::uint8_t>(d2);
    queue.AddMessage(&m);
}

// Two controllers select the parameter, then 6 and 38 set its value, high half first. The
// selection has to come first, since a receiver applies the value to whatever parameter is
// selected at that moment. RPN 0 with value 8192 gives 100 = 0, 101 = 0, 6 = 64, 38 = 0.
void AddParameter(CMidiDataQueue& queue, std::int32_t time, std::uint32_t status,
                  std::uint32_t lsbController, std::uint32_t msbController,
                  const MfxParameterPayload& p) {
    const std::uint32_t value = p.value & 0x3FFF;
    AddShort(queue, time, status, lsbController, p.number & 0x7F);
    AddShort(queue, time, status, msbController, (p.number >> 7) & 0x7F);
    AddShort(queue, time, status, 6, (value >> 7) & 0x7F);
    AddShort(queue, time, status, 38, value & 0x7F);
}

// Separate from the drain's queue, because plug-ins call on threads other than the input thread.
// The caller holds its own lock from the clearing to the end of the echo.
CMidiDataQueue* SynthInputQueue() {
    static platform::com::ComPtr<CMidiDataQueue> queue = CMidiDataQueue::Create(kEchoQueueSize);
    return queue.Get();
}

}  // namespace

void MfxEventToShortMessages(const MfxEvent& event, CMidiDataQueue& queue, std::int32_t time) {
    const std::uint32_t channel = event.channel & 0x0F;
    switch (event.type) {
        case kMfxNote:
            // A note-off is sent as a note-on with velocity 0, which means the same in MIDI: key
            // 60 on channel 2 with duration 120 gives 0x92, 60, 0.
            AddShort(queue, time, 0x90 | channel, event.note.key & 0x7F,
                     event.note.duration == -1 ? event.note.velocity & 0x7F : 0);
            break;
        case kMfxKeyAftertouch:
            AddShort(queue, time, 0xA0 | channel, event.key.first & 0x7F, event.key.second & 0x7F);
            break;
        case kMfxController:
            AddShort(queue, time, 0xB0 | channel, event.key.first & 0x7F, event.key.second & 0x7F);
            break;
        case kMfxPatch:
            AddShort(queue, time, 0xC0 | channel, event.patch.patch & 0x7F, 0);
            break;
        case kMfxChannelAftertouch:
            AddShort(queue, time, 0xD0 | channel, event.channelAftertouch.pressure & 0x7F, 0);
            break;
        case kMfxWheel: {
            // The signed value (-8192..8191) as the two 7-bit halves of the
            // message's 14-bit form, centred at 8192.
            const auto v = static_cast<std::uint32_t>(event.wheel + 0x2000) & 0x3FFF;
            // The low half goes first: a wheel of 0 becomes 8192 and is sent as 0, 64; 8191
            // becomes 16383 and is sent as 127, 127.
            AddShort(queue, time, 0xE0 | channel, v & 0x7F, (v >> 7) & 0x7F);
            break;
        }
        case kMfxRpn:
            AddParameter(queue, time, 0xB0 | channel, 100, 101, event.parameter);
            break;
        case kMfxNrpn:
            AddParameter(queue, time, 0xB0 | channel, 98, 99, event.parameter);
            break;
        case kMfxShortMessage:
            // The raw message brings its own channel in its status byte, so the event's channel
            // field is not used here.
            AddShort(queue, time, event.message & 0xFF, (event.message >> 8) & 0xFF,
                     (event.message >> 16) & 0xFF);
            break;
        default:
            break;
    }
}

void ReceiveSynthMidiInput(const IMfxInputPort* source, IMfxBufferFactory* detail,
                           const MfxEvent& event) {
    if (!IsLiveMidiInput())
        return;
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    // The event is stamped with the project's current tick, or 0 without a project; the echo and
    // the recording share this one value.
    const std::int32_t now = seq ? seq->GetNowWholeTicks() : 0;
    CTrackQueueSet& tracks = TrackQueueSet();
    if (tracks.IsEchoSynthInputToAllTracks()) {
        // Plug-ins may call from several threads; the queue serves one at a time.
        static std::mutex queueLock;
        std::lock_guard<std::mutex> hold(queueLock);
        if (CMidiDataQueue* queue = SynthInputQueue()) {
            queue->Clear();
            MfxEventToShortMessages(event, *queue, now);
            tracks.EchoInput(queue, now, true);
        }
    }
    // The recording gets the event as it came, not its short messages, so kinds that have no short
    // form are handed on too.
    if (engine && engine->IsPlaying() && engine->IsRecording())
        RecordMidiEvent(now, event, source, detail);
}
