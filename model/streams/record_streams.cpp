#include "model/streams/record_streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/threads/global_edit_depth.h"
#include "interfaces/mfx_queues.h"
#include "interfaces/pumped_streams.h"
#include "interfaces/record_event_translator.h"
#include "interfaces/record_transport.h"
#include "interfaces/seq_aud_bridge.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/system/thread.h"

namespace {

void PlatformSleep(std::uint32_t ms) {
    Sleep(ms);
}

struct RecordState {
    // Recursive: a neighbour called from pass control may read the state.
    std::recursive_mutex mutex;
    CStreamPtrList streams;
    std::int32_t current = 0;
    CStreamPtrList passStreams;
    std::int32_t recordTrack = 0;
    std::int32_t takeNumber = 0;
    // The project of the running pass; spares are made on its record track.
    CSeq* project = nullptr;
    std::atomic<std::int32_t> busy{0};
    std::atomic<std::int32_t> ending{0};
    IPumpedStreams* pump = nullptr;
    IRecordTransport* transport = nullptr;
    RecordSleeper sleeper = &PlatformSleep;
};

RecordState& RecordStreamsState() {
    static RecordState state;
    return state;
}

using StateLock = std::lock_guard<std::recursive_mutex>;

constexpr std::uint32_t kBusyWaitMs = 10;

// Raises the ending count, so that arriving recorders back out, and waits in steps of 10 ms
// until none is left inside. A recorder inside writes one event into the current take and
// waits for nothing that pass control holds, so the wait ends; an end that gave up after a
// fixed time instead would leave the pass open, its takes out of the commit and still in the
// state for the next pass to stack onto.
void EnterEnding(RecordState& s, RecordSleeper sleeper) {
    s.ending.fetch_add(1);
    while (s.busy.load() != 0)
        sleeper(kBusyWaitMs);
}

CTrack* FindTrackById(CSeq* project, std::int32_t id) {
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(id, &track)))
        return nullptr;
    return track;
}

bool ValidIndex(RecordState& s, std::int32_t index) {
    return index >= 0 && index < s.streams.GetCount();
}

// A record stream goes: the pump and the record path let go of it before it
// is destroyed, so nothing kept under its address reaches a later stream.
void DiscardRecordStream(RecordState& s, CStream* stream) {
    if (!stream)
        return;
    if (s.pump)
        s.pump->RemovePumpedStream(stream);
    ForgetRecordedEventPorts(stream);
    CStream::DestroyStream(stream);
}

// The stream stops recording and joins its track's list.
void LeaveRecordState(CStream* stream) {
    if (stream->GetRecordFlag() != 1)
        return;
    stream->SetRecordFlag(0);
    stream->AttachToTrack(false);
}

// A recorder inside the record entries: announced before it looks for the
// current take, so that the end of a pass cannot destroy the take between
// the look and the recording. Entered is false while a pass is ending.
class CRecorderEntry {
public:
    CRecorderEntry() : m_state(RecordStreamsState()) {
        m_state.busy.fetch_add(1);
        if (m_state.ending.load() != 0) {
            m_state.busy.fetch_sub(1);
            return;
        }
        m_entered = true;
    }
    ~CRecorderEntry() {
        if (m_entered)
            m_state.busy.fetch_sub(1);
    }
    CRecorderEntry(const CRecorderEntry&) = delete;
    CRecorderEntry& operator=(const CRecorderEntry&) = delete;

    // The current take, or null when there is none or a pass is ending.
    CStream* CurrentStream() const {
        CStream* stream = nullptr;
        if (m_entered)
            GetCurrentRecordStream(&stream);
        return stream;
    }

private:
    RecordState& m_state;
    bool m_entered = false;
};

}  // namespace

void SetRecordPump(IPumpedStreams* pump) {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    s.pump = pump;
}

void SetRecordTransport(IRecordTransport* transport) {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    s.transport = transport;
}

void SetRecordSleeper(RecordSleeper sleeper) {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    s.sleeper = sleeper ? sleeper : &PlatformSleep;
}

CStream* CreateRecordStream(CSeq* project, CTrack* track) {
    if (!project || !track)
        return nullptr;
    CStream* stream = CStream::CreateStream(track, 1, CStream::kPending);
    if (!stream)
        return nullptr;
    stream->SetRecordFlag(1);
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    if (s.pump && !s.pump->IsPumpBypassed()) {
        // The now time is kept in UTicks, 65536 to a tick.
        const auto now = static_cast<std::int32_t>(project->GetNowTicks() >> 16);
        s.pump->AddPumpedStream(stream, now + track->GetStrip().timeOffset);
        s.pump->FlushPumpedStreams(now);
    }
    return stream;
}

bool BeginRecordStreams(CSeq* project) {
    if (GetGlobalEditDepth() > 0)
        return true;
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    s.takeNumber = 0;
    s.passStreams.RemoveAll();
    ResetRecordedEvents();
    if (IRecordEventTranslator* translator = GetRecordEventTranslator())
        translator->Reset();
    s.project = project;
    CTrack* track = FindTrackById(project, s.recordTrack);
    if (!track)
        return project && project->GetTrackCount(FALSE) < 2;

    const std::int32_t before = s.streams.GetCount();
    // Before the streams reach the pump: from now on the play thread reads
    // pumped streams' times under the record path.
    SetRecordPassRunning(true);
    CStream* current = CreateRecordStream(project, track);
    CStream* spare = current ? CreateRecordStream(project, track) : nullptr;
    if (current)
        current->SetTakeNumber(s.takeNumber);
    if (!current || !spare || !s.streams.Add(current) || !s.streams.Add(spare)) {
        while (s.streams.GetCount() > before)
            s.streams.RemoveAt(s.streams.GetCount() - 1);
        DiscardRecordStream(s, spare);
        DiscardRecordStream(s, current);
        s.current = 0;
        SetRecordPassRunning(false);
        return false;
    }
    s.current = 0;
    return true;
}

void EndRecordStreams(CSeq* project, std::int32_t tick, bool discardCurrent) {
    if (GetGlobalEditDepth() > 0)
        return;
    RecordState& s = RecordStreamsState();
    RecordSleeper sleeper;
    {
        StateLock lock(s.mutex);
        sleeper = s.sleeper;
    }
    // No stream may go while a recorder is inside; new recorders back out.
    EnterEnding(s, sleeper);
    {
        StateLock lock(s.mutex);
        if (ValidIndex(s, s.current)) {
            CStream* current = s.streams.GetAt(s.current);
            CloseRecordStreamNotes(current, tick);
            if (!discardCurrent && GetRecordedEventCount(current) > 0) {
                ++s.current;
            } else {
                s.streams.RemoveAt(s.current);
                DiscardRecordStream(s, current);
            }
            if (ValidIndex(s, s.current)) {
                CStream* spare = s.streams.GetAt(s.current);
                s.streams.RemoveAt(s.current);
                DiscardRecordStream(s, spare);
            }
        }
        for (int i = 0; i < s.streams.GetCount(); ++i) {
            CStream* stream = s.streams.GetAt(i);
            LeaveRecordState(stream);
            s.passStreams.Add(stream);
        }
        s.streams.RemoveAll();
        s.current = 0;
        s.project = nullptr;
        SetRecordPassRunning(false);
    }
    if (ISeqAudBridge* bridge = project ? project->GetAudioBridge() : nullptr)
        bridge->OnRecordingEnded(discardCurrent);
    s.ending.fetch_sub(1);
}

void AdvanceRecordStream(std::int32_t tick) {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    if (!ValidIndex(s, s.current))
        return;
    CStream* current = s.streams.GetAt(s.current);
    if (GetRecordedEventCount(current) == 0)
        return;
    // Loop wraps can come faster than the transport's polls make spares. Moving past the
    // last stream would leave the pass without a current take: nothing more would be
    // recorded, and the end of the pass, finding no take, would never hand the streams to
    // their track. A spare is made here instead; when it cannot be, the take goes on.
    if (s.current == s.streams.GetCount() - 1) {
        CTrack* track = FindTrackById(s.project, s.recordTrack);
        CStream* spare = track ? CreateRecordStream(s.project, track) : nullptr;
        if (!spare)
            return;
        if (!s.streams.Add(spare)) {
            DiscardRecordStream(s, spare);
            return;
        }
    }
    CloseRecordStreamNotes(current, tick);
    ++s.current;
    if (ValidIndex(s, s.current))
        s.streams.GetAt(s.current)->SetTakeNumber(s.takeNumber);
}

void AddRecordStream() {
    RecordState& s = RecordStreamsState();
    IRecordTransport* stopper = nullptr;
    {
        StateLock lock(s.mutex);
        const std::int32_t count = s.streams.GetCount();
        if (count == 0 || s.current != count - 1)
            return;
        CTrack* track = FindTrackById(s.project, s.recordTrack);
        if (!track)
            return;
        CStream* spare = CreateRecordStream(s.project, track);
        if (spare)
            spare->SetTakeNumber(s.takeNumber);
        if (spare && s.streams.Add(spare))
            return;
        DiscardRecordStream(s, spare);
        stopper = s.transport;
    }
    // Outside the lock: stopping the transport ends the pass.
    if (stopper)
        stopper->StopPlayback(false);
}

void SetRecordTrack(CSeq* project, std::int32_t trackId) {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    if (trackId == s.recordTrack)
        return;
    if (s.streams.GetCount() > 0) {
        CTrack* track = FindTrackById(project, trackId);
        if (!track)
            return;
        for (std::int32_t i = s.current; i <= s.current + 1; ++i) {
            if (ValidIndex(s, i))
                s.streams.GetAt(i)->MoveToTrack(track, true);
        }
    }
    s.recordTrack = trackId;
}

std::int32_t GetRecordTrack() {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    return s.recordTrack;
}

bool HasRecordStreams() {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    return s.current > 0;
}

void PopRecordStream() {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    if (s.current <= 0 || !ValidIndex(s, s.current - 1))
        return;
    CStream* stream = s.streams.GetAt(s.current - 1);
    s.streams.RemoveAt(s.current - 1);
    DiscardRecordStream(s, stream);
    --s.current;
}

bool GetCurrentRecordStream(CStream** out) {
    if (!out)
        return false;
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    if (!ValidIndex(s, s.current))
        return false;
    *out = s.streams.GetAt(s.current);
    return true;
}

CStreamPtrList& GetRecordStreamList() {
    return RecordStreamsState().passStreams;
}

std::int32_t GetRecordTakeNumber() {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    return s.takeNumber;
}

void SetRecordTakeNumber(std::int32_t take) {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    s.takeNumber = take;
}

void CloseRecordStreamNotes(CStream* stream, std::int32_t tick) {
    IRecordTransport* transport;
    {
        RecordState& s = RecordStreamsState();
        StateLock lock(s.mutex);
        transport = s.transport;
    }
    std::int32_t locate = 0;
    if (transport && transport->GetPendingLocate(&locate))
        tick = std::min(tick, locate);
    CloseAllRecordedNotes(stream, tick);
}

void ForgetTrackRecordStreams(const CTrack* track) {
    if (!track)
        return;
    RecordState& s = RecordStreamsState();
    RecordSleeper sleeper;
    {
        StateLock lock(s.mutex);
        if (s.streams.GetCount() == 0 && s.passStreams.GetCount() == 0)
            return;
        sleeper = s.sleeper;
    }
    // As at the end of a pass: no stream goes while a recorder is inside.
    EnterEnding(s, sleeper);
    {
        StateLock lock(s.mutex);
        for (int i = s.streams.GetCount(); i-- > 0;) {
            CStream* stream = s.streams.GetAt(i);
            if (stream->GetTrack() != track)
                continue;
            s.streams.RemoveAt(i);
            if (i < s.current)
                --s.current;
            DiscardRecordStream(s, stream);
        }
        for (int i = s.passStreams.GetCount(); i-- > 0;)
            if (s.passStreams.GetAt(i)->GetTrack() == track)
                s.passStreams.RemoveAt(i);
    }
    s.ending.fetch_sub(1);
}

void ResetRecordState() {
    RecordState& s = RecordStreamsState();
    StateLock lock(s.mutex);
    for (int i = 0; i < s.streams.GetCount(); ++i)
        DiscardRecordStream(s, s.streams.GetAt(i));
    s.streams.RemoveAll();
    s.passStreams.RemoveAll();
    s.current = 0;
    s.recordTrack = 0;
    s.takeNumber = 0;
    s.project = nullptr;
    s.busy = 0;
    s.ending = 0;
    s.sleeper = &PlatformSleep;
    SetRecordPassRunning(false);
    ResetRecordedEvents();
}

void RecordChannelEvent(std::int32_t tick, std::uint16_t portWord, std::uint32_t message) {
    CRecorderEntry entry;
    if (CStream* stream = entry.CurrentStream())
        RecordChannelMessage(stream, std::max(tick, 0), portWord, message);
}

void RecordMidiEvent(std::int32_t tick, const MfxEvent& record, const IMfxInputPort* port,
                     IMfxBufferFactory* source) {
    CRecorderEntry entry;
    CStream* stream = entry.CurrentStream();
    if (!stream)
        return;
    CEvent event;
    if (record.type == kMfxSysx) {
        void* data = nullptr;
        std::uint32_t length = 0;
        MfxBuffer buffer = 0;
        std::memcpy(&buffer, reinterpret_cast<const std::uint8_t*>(&record) + 10, sizeof(buffer));
        if (!source || FAILED(source->GetPointer(buffer, &data, &length)) || !data)
            return;
        event = CEvent(CEvent::SYSXDATA);
        if (!event.SetSysxData(static_cast<const std::uint8_t*>(data), length))
            return;
        event.SetOwnerWord(record.port);
    } else if (!MfxEventToEvent(reinterpret_cast<const std::uint8_t*>(&record), sizeof(record),
                                &event)) {
        return;
    }
    event.SetTick(std::max(tick, 0));
    RecordEventToStream(stream, event, port);
}

void RecordSysxEvent(std::int32_t tick, std::uint16_t portWord, const std::uint8_t* data,
                     std::uint32_t length) {
    CRecorderEntry entry;
    CStream* stream = entry.CurrentStream();
    if (!stream || !data)
        return;
    CEvent event(CEvent::SYSXDATA);
    if (!event.SetSysxData(data, length))
        return;
    event.SetTick(std::max(tick, 0));
    event.SetOwnerWord(portWord);
    RecordEventToStream(stream, event, nullptr);
}
