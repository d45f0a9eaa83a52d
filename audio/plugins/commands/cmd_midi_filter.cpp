/*
 * Passes the selected MIDI events through an effect and writes its output back into the streams.
 * RunInteractive measures the selection, connects the effect to a host context and, after OK,
 * calls Do while that connection still stands. DoIt first has RunOnTracks play the effect over
 * empty input; output from that run becomes new clips, and without it RunOnStream replaces the
 * taken events stream by stream. Queues carry absolute ticks while streams store ticks relative to
 * their origin, and InsertQueueEvents converts between the two. RunInteractive drops the effect at
 * its end, after which DoIt returns FALSE.
 */
#include "audio/plugins/commands/cmd_midi_filter.h"

#include <algorithm>
#include <vector>

#include "audio/plugins/commands/plugin_prompts.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/mfx_filters.h"
#include "midi/host/midi_fx_context.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/class_registry.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

// Room for 128 events before a queue grows.
constexpr std::int32_t kQueueGrowth = 64;

std::int32_t WholeTicks(const CXTime& time) {
    return time.GetTick();
}

std::int32_t StreamOriginTick(CStream* stream) {
    return WholeTicks(stream->GetAbsOffset());
}

// An input and an output queue sharing one buffer factory.
struct QueuePair {
    platform::com::ComPtr<CMidiEventQueue> input;
    platform::com::ComPtr<CMidiEventQueue> output;

    // The input queue is made without a factory, and the factory it then has is handed to the
    // output queue, so this order matters. After a false result one or both queues can be null and
    // neither should be used.
    bool Create() {
        input = CMidiEventQueue::Create(nullptr, kQueueGrowth);
        if (!input)
            return false;
        platform::com::ComPtr<IMfxBufferFactory> factory;
        if (FAILED(input->GetBufferFactory(factory.GetAddressOf())))
            return false;
        output = CMidiEventQueue::Create(factory.Get(), kQueueGrowth);
        return output != nullptr;
    }
};

// Holds a stream's event block for the length of an edit that takes events
// out and puts others in, then shrinks it to the events left. An owner that
// held the block before keeps holding it, around the smaller block.
class StorageCompactor {
public:
    // The data pointer is read once and kept, so this must be built after DetachSharedData, which
    // may leave the stream with other data. Null data turns both constructor and destructor into
    // no-ops.
    explicit StorageCompactor(CStream* stream)
        : m_data(stream->GetData()), m_held(m_data ? m_data->GetHoldCapacity() : 0) {
        if (m_data)
            m_data->SetHoldCapacity(1);
    }
    ~StorageCompactor() {
        if (!m_data)
            return;
        // The hold goes to 0 before the earlier value returns: with m_held at 1 the calls are 0,
        // then 1. Setting 1 directly would never let go of the large block.
        m_data->SetHoldCapacity(0);
        if (m_held != 0)
            m_data->SetHoldCapacity(m_held);
    }
    StorageCompactor(const StorageCompactor&) = delete;
    StorageCompactor& operator=(const StorageCompactor&) = delete;

private:
    CStreamImp* m_data;
    std::uint32_t m_held;
};

// Adds the queue's events to the stream at their ticks relative to the
// stream's origin (never before it).
bool InsertQueueEvents(CStream* stream, CMidiEventQueue* queue) {
    const std::int32_t origin = StreamOriginTick(stream);
    for (std::int32_t i = 0; i < queue->GetEventCount(); ++i) {
        CEvent event = queue->GetAsSeqEvent(i);
        if (event.GetKindByte() == 0)
            continue;
        // With the origin at 960, an event at 1200 is stored at 240; one at 900 would come to -60
        // and is stored at 0.
        const std::int32_t tick = std::max(0, event.GetTick() - origin);
        event.SetTick(tick);
        // Looked up anew for each event, because every insertion shifts the positions behind it. A
        // negative index is raised to 0, which puts the event at the front.
        const std::int32_t at = stream->FindEventIndexAtTick(tick, false);
        if (!stream->InsertEventAt(std::max(0, at), event))
            return false;
    }
    // Reached only when every insertion worked. A failure returns earlier with the previous events
    // already in the stream, so both callers answer it with FALSE.
    stream->Resort();
    return true;
}

}  // namespace

CCmdMidiFilter::CCmdMidiFilter(IMfxEventFilter* effect, const CLSID& clsid,
                               std::uint32_t commandId)
    : m_effect(effect), m_clsid(clsid), m_commandId(commandId) {
    if (m_effect)
        m_effect->AddRef();
}

CCmdMidiFilter::~CCmdMidiFilter() {
    ReleaseEffect();
}

// Both pointers are cleared after their release, so the destructor can run this again after
// RunInteractive without releasing anything twice.
void CCmdMidiFilter::ReleaseEffect() {
    if (m_context)
        m_context->Release();
    m_context = nullptr;
    if (m_effect)
        m_effect->Release();
    m_effect = nullptr;
}

bool CCmdMidiFilter::IsEffectKind(std::uint8_t kind) {
    switch (CEvent::MaskKind(kind)) {
        case CEvent::NOTE:
        case CEvent::KEYAFT:
        case CEvent::CONTROL:
        case CEvent::PATCH:
        case CEvent::CHANAFT:
        case CEvent::WHEEL:
        case CEvent::RPN:
        case CEvent::NRPN:
        case CEvent::TEXT:
        case CEvent::LYRIC:
        case CEvent::SYSXDATA:
            return true;
        default:
            return false;
    }
}

void CCmdMidiFilter::MeasureSelection(CTrkEvtSelection* selection) {
    // Start values for a minimum and two maximums; with no selected event they remain as they are,
    // so a first time above the last time means nothing was measured.
    m_firstTime = 0x7FFFFFFF;
    m_lastTime = 0;
    m_lastEnd = 0;
    for (CStream* stream : selection->GetStreams()) {
        const std::int32_t count = stream->GetEventCount();
        for (std::int32_t i = 0; i < count; ++i) {
            if (!selection->IsEventInSelection(stream, i))
                continue;
            std::int32_t tick = 0;
            CEvent* event = stream->GetEventAndTick(i, &tick);
            if (!event)
                continue;
            m_firstTime = std::min(m_firstTime, tick);
            m_lastTime = std::max(m_lastTime, tick);
            CXTime duration;
            event->GetDurationTime(duration, false);
            // The latest end need not belong to the last event: a note at 1000 lasting 500 and one
            // at 1200 lasting 100 give a last time of 1200 but a last end of 1500.
            m_lastEnd = std::max(m_lastEnd, tick + WholeTicks(duration));
        }
    }
}

// Every path releases the effect, so one command object can run its dialog only once. The result
// is TRUE only if the dialog was accepted and Do succeeded.
BOOL CCmdMidiFilter::RunInteractive(CSelection* selection) {
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    if (!events || !m_effect || !events->GetSeq()) {
        ReleaseEffect();
        return FALSE;
    }
    MeasureSelection(events);
    const CMidiFxContext::Selection range{WholeTicks(events->GetFrom()),
                                          WholeTicks(events->GetThru()), m_firstTime,
                                          m_lastTime, m_lastEnd};
    CMidiFxContext* context = CMidiFxContext::Create(events->GetSeq(), true, range);
    BOOL result = FALSE;
    if (context) {
        m_context = static_cast<IMidiFxContext*>(context);
        // The effect keeps the reference handed with the context.
        context->AddRef();
        if (SUCCEEDED(m_effect->Connect(context->GetHostServices()))) {
            IPlugInSetupPrompt* prompt = GetPlugInSetupPrompt();
            const CPlugIn* record =
                CMidiPlugInManager::GetInstance().GetPlugInFromCommand(m_commandId);
            const std::u16string itemName = record ? record->itemName : std::u16string();
            if (prompt && prompt->RunPlugInDialog(selection->GetDocument(), m_clsid, m_effect,
                                                  itemName, this, nullptr))
                result = Do(selection);
            // Disconnecting comes after Do, since the command needs the connected effect, and
            // before ReleaseEffect, which gives up the pointer this call goes through.
            m_effect->Disconnect();
        } else {
            context->Release();
        }
    }
    ReleaseEffect();
    CoFreeUnusedLibraries();
    return result;
}

// All three calls write to the same output queue, so events produced on start or stop are kept
// along with the rest. The first failure skips the remaining calls; OnStop is therefore not
// reached when OnStart or OnEvents fails.
HRESULT CCmdMidiFilter::RunEffect(std::int32_t from, std::int32_t thru,
                                  CMidiEventQueue* input, CMidiEventQueue* output) {
    HRESULT hr = m_effect->OnStart(from, output);
    if (SUCCEEDED(hr))
        hr = m_effect->OnEvents(from, thru, input, output);
    if (SUCCEEDED(hr))
        hr = m_effect->OnStop(thru, output);
    return hr;
}

BOOL CCmdMidiFilter::RunOnTracks(CTrkEvtSelection* working, std::int32_t from,
                                 std::int32_t thru) {
    CSeq* seq = working->GetSeq();
    for (const std::int32_t id : working->GetSelectedTracks()) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track || track->IsAudioTrack())
            continue;
        // The new stream is a trial clip: it is recorded in the journal only if the effect fills
        // it, and destroyed otherwise.
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!stream) {
            m_generator = FALSE;
            continue;
        }
        // Nothing is pushed into the input queue, so whatever arrives in the output was played by
        // the effect on its own. Each track gets fresh queues and a full start-to-stop run.
        QueuePair queues;
        if (!queues.Create() || FAILED(RunEffect(from, thru, queues.input.Get(),
                                                 queues.output.Get())) ||
            !InsertQueueEvents(stream, queues.output.Get())) {
            CStream::DestroyStream(stream);
            return FALSE;
        }
        if (stream->GetEventCount() == 0) {
            // A silent effect leaves no empty clip behind.
            CStream::DestroyStream(stream);
            m_generator = FALSE;
        } else {
            JournalAddNewStream(stream);
            m_generator = TRUE;
        }
    }
    return TRUE;
}

BOOL CCmdMidiFilter::RunOnStream(CTrkEvtSelection* working, CStream* stream,
                                 std::int32_t from, std::int32_t thru) {
    QueuePair queues;
    if (!queues.Create())
        return FALSE;
    // Indices of the events handed to the effect, in ascending order. Deletion waits until the
    // scan is over, because the selection test and the event lookup both go by index.
    std::vector<std::int32_t> taken;
    const std::int32_t count = stream->GetEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (!working->IsEventInSelection(stream, i))
            continue;
        CEvent* event = stream->GetEvent(i);
        if (!event || !IsEffectKind(event->GetKindByte()))
            continue;
        // The effect receives absolute ticks, matching the from and thru it is given; the origin
        // is subtracted again when the output is inserted.
        CEvent absolute;
        stream->GetEventAbs(&absolute, i);
        if (!queues.input->PushSeqEvent(absolute, 0))
            continue;  // a kind or payload the queue cannot carry stays where it is
        taken.push_back(i);
    }
    // With nothing to process the stream counts as done: its data is not detached and the effect
    // is not run.
    if (taken.empty())
        return TRUE;
    if (stream->DetachSharedData() == 0)
        return FALSE;
    // The array keeps its block while the events go out and the output comes
    // in, and is compacted to what the stream then holds once at the end.
    StorageCompactor compactor(stream);
    // Deleting from the back keeps the remaining indices valid. With 2 and 5 taken, removing 2
    // first would move the event at 5 to 4.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        stream->DeleteEvents(*it, 1);
    if (FAILED(RunEffect(from, thru, queues.input.Get(), queues.output.Get())))
        return FALSE;
    CMidiEventQueue* output = queues.output.Get();
    if (output->GetEventCount() == 0)
        return InsertQueueEvents(stream, output) ? TRUE : FALSE;
    // Records are packed: their times are read by value.
    std::int32_t first = output->GetRecord(0)->time;
    for (std::int32_t i = 1; i < output->GetEventCount(); ++i) {
        const std::int32_t time = output->GetRecord(i)->time;
        first = std::min(first, time);
    }
    ITimeConvert* converter = stream->GetAbsOffset().GetConverter();
    // The start comparison is made before the origin moves, because that move may change the start
    // it is compared with.
    const CXTime earliest(converter, first);
    const bool startMoves = first < WholeTicks(stream->GetAbsStart());
    // Output before the stream's origin: the origin moves back first (with
    // the clip's other streams), so that no event lands before it.
    if (first < StreamOriginTick(stream) && FAILED(stream->MoveOriginKeepEvents(earliest)))
        return FALSE;
    if (!InsertQueueEvents(stream, output))
        return FALSE;
    // The clip now opens at its first event; its other streams open with it
    // and every end stays where it was.
    if (startMoves)
        stream->SetAbsStart(earliest);
    return TRUE;
}

BOOL CCmdMidiFilter::DoIt(CSelection* working) {
    auto* events = dynamic_cast<CTrkEvtSelection*>(working);
    if (!events || !m_effect)
        return FALSE;
    CSeq* seq = events->GetSeq();
    std::int32_t from = WholeTicks(events->GetFrom());
    std::int32_t thru = WholeTicks(events->GetThru());
    // An empty or reversed range, such as 0 to 0, is widened to run from 0 to the end of the
    // project. With a journal the length comes from its project sequence, not from the working
    // one.
    if (from >= thru) {
        CSeq* project = m_journal ? m_journal->GetProjectSeq() : seq;
        from = 0;
        thru = project->GetEndTicks(0);
    }
    m_generator = FALSE;
    const BOOL tracksDone = RunOnTracks(events, from, thru);
    if (m_generator || !tracksDone)
        return tracksDone;

    // Looks for any event on the selected tracks first, then in streams with selected events. If
    // both searches come up empty the command fails instead of succeeding without an edit.
    bool anyEvents = false;
    for (const std::int32_t id : events->GetSelectedTracks()) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount() && !anyEvents; ++s)
            anyEvents = track->GetStreamAt(s)->GetEventCount() > 0;
    }
    // A copy of the list, so the loops below keep a fixed set of streams while RunOnStream edits
    // them.
    const std::vector<CStream*> streams = events->GetStreams();
    if (!anyEvents) {
        for (CStream* stream : streams)
            anyEvents = anyEvents || (events->HasSelectedEvents(stream) && stream->GetEventCount() > 0);
    }
    if (!anyEvents)
        return FALSE;
    for (CStream* stream : streams) {
        if (events->HasSelectedEvents(stream) && !RunOnStream(events, stream, from, thru))
            return FALSE;
    }
    return TRUE;
}
