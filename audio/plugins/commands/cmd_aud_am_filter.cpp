/*
 * Runs a media filter over the audio clips of a track and event selection as an undoable command.
 * RunInteractive picks a starting mix mode from the selection's channel count, shows the setup
 * dialog and hands over to Do. Prepare puts an existing destination track in the journal, and DoIt
 * does the work: it gathers the clips into one temporary list per track, has a runner process them
 * between m_fromSamples and m_thruSamples, and in mix-to-track mode writes the result to a track
 * and may cut the sources out. New streams and tracks are journalled as they are made. The filter
 * must still be held when DoIt runs, and RunInteractive releases it before returning.
 */
#include "audio/plugins/commands/cmd_aud_am_filter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_track.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/plugins/commands/plugin_prompts.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/offline/aud_am_filter_imp.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_state.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/class_registry.h"
#include "platform/media/filter_graph.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

// Without an engine state this answers false, so undo and redo are then not held back.
bool TransportRecords() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording();
}

// Null for a missing event, for an event of another kind than WAVE, and for a payload that is not
// a CAudEvent. The pointer is borrowed from the event.
CAudEvent* ClipOf(CEvent* event) {
    if (!event || event->GetKind() != CEvent::WAVE)
        return nullptr;
    return dynamic_cast<CAudEvent*>(event->GetAudioEvent());
}

// The lists of one run: made empty, filled by the walks, and taken apart at
// the end of the run whatever its outcome. The clips they point at belong to
// the project's events.
struct RunLists {
    // Sources are keyed by track id. The single destination entry is keyed by the destination
    // number of the mixing settings, which is a track position, so the two maps' keys must not be
    // compared.
    std::map<std::int32_t, CAudTrack*> sources;
    std::map<std::int32_t, CAudTrack*> destinations;

    ~RunLists() {
        for (auto* lists : {&sources, &destinations}) {
            for (auto& [id, track] : *lists) {
                track->ClearEvents();
                delete track;
            }
        }
    }
    // Answers the list already held under the id, so that several streams of one track fill the
    // same list. A new one enters the map, and so comes under the destructor's care, only once it
    // is complete; null means it could not be made.
    static CAudTrack* Make(std::map<std::int32_t, CAudTrack*>* lists, std::int32_t id,
                           CAudDocument* document) {
        auto found = lists->find(id);
        if (found != lists->end())
            return found->second;
        auto* track = new (std::nothrow) CAudTrack();
        if (!track)
            return nullptr;
        // Not yet in the map, so the destructor would not reach this track: it has to be deleted
        // here.
        if (!track->GetEventList()) {
            delete track;
            return nullptr;
        }
        track->SetId(id);
        track->SetDocument(document);
        lists->emplace(id, track);
        return track;
    }
};

// Calls visit(index, clip, start sample) for each selected clip of the
// stream, last first when `backwards` (so that a visit may delete its
// event); stops at the first visit that answers false.
template <class Visit>
bool ForEachSelectedClip(CTrkEvtSelection* selection, CStream* stream, bool backwards,
                         Visit visit) {
    // The count is read once, so a forward visit must not add or remove events in this stream.
    // Backwards, three events are visited as 2, 1, 0, and deleting event 2 leaves the indices 0
    // and 1 valid.
    const std::int32_t count = stream->GetEventCount();
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t i = backwards ? count - 1 - n : n;
        if (!selection->IsEventInSelection(stream, i))
            continue;
        CAudEvent* clip = ClipOf(stream->GetEvent(i));
        if (!clip)
            continue;
        std::int32_t start = 0;
        std::int32_t end = 0;
        stream->GetEventSamples(i, &start, &end);
        if (!visit(i, clip, start))
            return false;
    }
    return true;
}

// The largest channel count among the clips of a track's streams.
std::int32_t TrackChannels(CTrack* track) {
    // Counts clips whether selected or not, and stays 0 for a track without audio clips.
    std::int32_t channels = 0;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            if (const CAudEvent* clip = ClipOf(stream->GetEvent(i)))
                channels = std::max(channels, clip->GetChannelCount());
        }
    }
    return channels;
}

// A sample position as an event time: kept in seconds, so that the clip
// lands on that very sample whatever the tempo.
CXTime TimeAtSample(ITimeConvert* converter, std::int32_t sample, std::uint32_t rate) {
    CXTime time(converter, std::int32_t{0});
    time.SetSamples(sample, rate);
    return time;
}

}  // namespace

// The command takes its own reference on the filter; a null filter is accepted here, but
// RunInteractive and DoIt then do nothing and answer FALSE.
CCmdAudAMFilter::CCmdAudAMFilter(IBaseFilter* filter, const CLSID& clsid,
                                 std::uint32_t commandId)
    : m_filter(filter), m_clsid(clsid), m_commandId(commandId) {
    if (m_filter)
        m_filter->AddRef();
}

CCmdAudAMFilter::~CCmdAudAMFilter() {
    if (m_filter) {
        // The reference has to go before the unused libraries are freed, or the filter's own
        // module would still count as in use.
        ReleaseFilter();
        CoFreeUnusedLibraries();
    }
}

// Clearing the pointer makes a second call harmless, as when the destructor follows
// RunInteractive.
void CCmdAudAMFilter::ReleaseFilter() {
    if (m_filter)
        m_filter->Release();
    m_filter = nullptr;
}

// Looks at the selected tracks together with the tracks of streams that have selected events; the
// set keeps a track found both ways from being measured twice. The answer is 0 when there is no
// sequence or no audio track among them, otherwise 1 or 2.
std::int32_t CCmdAudAMFilter::MeasureChannels(CTrkEvtSelection* selection) {
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    if (!seq)
        return 0;
    std::set<std::int32_t> ids = selection->GetSelectedTracks();
    for (CStream* stream : selection->GetStreams()) {
        if (selection->HasSelectedEvents(stream) && stream->GetTrack())
            ids.insert(stream->GetTrack()->GetTrackId());
    }
    std::int32_t channels = 0;
    for (const std::int32_t id : ids) {
        CTrack* track = nullptr;
        // Each audio track counts as one or two channels: an empty one (0) becomes 1, a
        // six-channel one becomes 2.
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track && track->IsAudioTrack())
            channels = std::max(channels, std::max(1, std::min(2, TrackChannels(track))));
    }
    return channels;
}

// Answers FALSE as well when the dialog is declined or the selection is of another type. The
// filter is released on every path, so the object cannot go through DoIt again afterwards.
BOOL CCmdAudAMFilter::RunInteractive(CSelection* selection) {
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    BOOL result = FALSE;
    IPlugInSetupPrompt* prompt = GetPlugInSetupPrompt();
    if (events && m_filter && prompt) {
        m_document = selection->GetDocument();
        const CPlugIn* record =
            CAudioPlugInManager::GetInstance().GetPlugInFromCommand(m_commandId);
        // Only a measured width of exactly 1 starts the dialog in mode 0; stereo, and also 0 for a
        // selection without audio tracks, start it in mode 1. The dialog gets the address of these
        // settings, so Do works with whatever they hold when it returns.
        m_mixing.mixMode = MeasureChannels(events) == 1 ? 0 : 1;
        if (prompt->RunPlugInDialog(m_document, m_clsid, m_filter,
                                    record ? record->itemName : std::u16string(), this,
                                    &m_mixing))
            result = Do(selection);
    }
    ReleaseFilter();
    CoFreeUnusedLibraries();
    return result;
}

// m_createdTracks keeps its ids until the next DoIt, so undo and redo of a run that made a track
// also announce a changed track list.
void CCmdAudAMFilter::NotifyDocument() {
    if (!m_document)
        return;
    if (!m_createdTracks.empty())
        m_document->Notify(nullptr, IProjectDocument::kHintTrackListChanged, -1);
    m_document->Notify(nullptr, IProjectDocument::kHintTrackTouched, -1);
}

// A document set earlier by RunInteractive stays in place when the selection brings none. Nothing
// is announced when the base command fails.
BOOL CCmdAudAMFilter::Do(CSelection* selection) {
    if (selection && selection->GetDocument())
        m_document = selection->GetDocument();
    if (!CCmdAudBase::Do(selection))
        return FALSE;
    NotifyDocument();
    return TRUE;
}

// While the transport records, the base undo is not even started and the project stays as it is.
BOOL CCmdAudAMFilter::Undo() {
    if (TransportRecords() || !CCmdAudBase::Undo())
        return FALSE;
    NotifyDocument();
    return TRUE;
}

BOOL CCmdAudAMFilter::Redo() {
    if (TransportRecords())
        return FALSE;
    BOOL redone = FALSE;
    {
        // The pauser lives only for this block, so its hold on the transport ends before the
        // document is notified.
        CTransportPauser pause(m_journal ? m_journal->GetProjectSeq() : nullptr);
        redone = CCmdAudBase::Redo();
    }
    if (redone)
        NotifyDocument();
    return redone;
}

// In mix-to-track mode the destination is written to although it need not be part of the
// selection, so it has to be duplicated into the journal before DoIt changes it.
BOOL CCmdAudAMFilter::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!CCmdAudBase::Prepare(selection, journal))
        return FALSE;
    if (m_mixing.mixMode == CAudAMFilterImp::kMixToTrack) {
        // The destination is a track position, here as in DoIt.
        CSeq* seq = selection->GetSeq();
        // With five tracks, positions 0 to 4 name an existing track to duplicate. Any other value,
        // such as -1 or 5, has nothing to save, because DestinationTrack will then make a new
        // track.
        const std::int32_t position = m_mixing.destination;
        if (position >= 0 && position < seq->GetTrackCount(FALSE)) {
            const std::int32_t id = seq->GetTrackIdAt(position);
            if (seq->HasTrackId(id) && !journal->DupeTrack(id, nullptr))
                return FALSE;
        }
    }
    // The command tells the document itself after each swap.
    journal->SetNotifyDocument(FALSE);
    return TRUE;
}

// Works in two passes: the first gives each selected audio track a list, even if it ends up empty;
// the second enters the selected clips and adds lists for tracks reached only through their
// streams. FALSE leaves the lists partly filled, for RunLists to take apart.
BOOL CCmdAudAMFilter::CollectSources(CTrkEvtSelection* working, CAudDocument* document,
                                     std::int32_t mode, TrackLists* sources) {
    CSeq* seq = working->GetSeq();
    for (const std::int32_t id : working->GetSelectedTracks()) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track && track->IsAudioTrack() &&
            !RunLists::Make(sources, id, document))
            return FALSE;
    }
    ITimeConvert* converter = seq->GetTimeServer();
    const std::uint32_t rate = static_cast<std::uint32_t>(document->GetSampleRate());
    // The width clips are compared with below: one channel in mono mode, two in the others.
    const std::int32_t channels = mode == CAudAMFilterImp::kMono ? 1 : 2;
    for (CStream* stream : working->GetStreams()) {
        if (!working->HasSelectedEvents(stream) || stream->GetAudioEventCount() == 0)
            continue;  // a stream without audio is left at once
        // The clips are rewritten: the stream gets its own copies first.
        if (!stream->DetachSharedData() || !stream->GetTrack())
            return FALSE;
        CAudTrack* list = RunLists::Make(sources, stream->GetTrack()->GetTrackId(), document);
        if (!list)
            return FALSE;
        auto enter = [list](std::int32_t start, CAudEvent* clip) {
            // Preset to -1, so that an insertion which does not report a place counts as a
            // failure.
            std::int32_t index = -1;
            list->InsertEvent(start, clip, nullptr, &index, false);
            return index >= 0;
        };
        const bool listed = ForEachSelectedClip(
            working, stream, false, [&](std::int32_t, CAudEvent* clip, std::int32_t start) {
                // A clip of the other width that begins before the range is
                // split at its start, so that only the part from there on
                // changes width; the part before keeps its audio untouched.
                const std::int32_t cut = m_fromSamples - start;
                // With the range starting at 48000, a 20000-sample clip at 40000 gives a cut of
                // 8000: the clip keeps its first 8000 samples and a new one of 12000 starts at
                // 48000. A cut of 0 or less, or one at or past the clip's end, leaves nothing to
                // split. Groove clips stay whole.
                if (mode != CAudAMFilterImp::kMixToTrack && clip->GetChannelCount() != channels &&
                    !clip->IsGrooveClip() && cut > 0 && cut < clip->GetLength()) {
                    // The tail is cloned from the clip, so this must come before DeleteRange takes
                    // those samples away.
                    CStream* after = SplitOffTail(stream, clip, start, cut, converter, rate);
                    if (!after || !clip->DeleteRange(cut, clip->GetLength()) ||
                        !enter(m_fromSamples, ClipOf(after->GetEvent(0))))
                        return false;
                }
                return enter(start, clip);
            });
        if (!listed)
            return FALSE;
    }
    return TRUE;
}

// Copies the clip without its first `cut` samples into a new stream on the same track, placed at
// start + cut. The given clip is left as it was: shortening or deleting it is the caller's part.
// Null means failure.
CStream* CCmdAudAMFilter::SplitOffTail(CStream* stream, CAudEvent* clip, std::int32_t start,
                                       std::int32_t cut, ITimeConvert* converter,
                                       std::uint32_t rate) {
    IAudioEventPayload* rest = clip->CloneEvent();
    if (!rest)
        return nullptr;
    // The result is kept and tested only after the clone has been disposed of, so that a failed
    // trim does not leak it.
    const bool trimmed = rest->DeleteRange(0, cut) != 0;
    CEvent tail(*rest);
    rest->DeleteEvent();
    if (!trimmed)
        return nullptr;
    tail.SetTime(TimeAtSample(converter, start + cut, rate));
    CStream* after = CStream::CreateStream(stream->GetTrack(), 0, CStream::kTrackStream);
    if (!after)
        return nullptr;
    // Journalled before the insertion, so that if that fails the journal already knows the stream.
    JournalAddNewStream(after);
    if (!after->InsertEvent(0, tail) || !ClipOf(after->GetEvent(0)))
        return nullptr;
    return after;
}

// The position is looked up in the project's sequence but the track is fetched by id from the
// working one, which is where the result is written. A position out of range, or an id the working
// sequence lacks, leads to a new track.
CTrack* CCmdAudAMFilter::DestinationTrack(CTrkEvtSelection* working) {
    CSeq* seq = working->GetSeq();
    CSeq* project = m_journal ? m_journal->GetProjectSeq() : seq;
    const std::int32_t position = m_mixing.destination;
    CTrack* track = nullptr;
    if (position >= 0 && position < project->GetTrackCount(FALSE)) {
        const std::int32_t id = project->GetTrackIdAt(position);
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track)
            return track;
    }
    // A new track, recorded in the journal so that undo takes it away.
    std::int32_t id = -1;
    if (ITopologyManager* topology = project->GetTopology()) {
        const HRESULT hr = topology->GetNextTrackId(&id, TRUE);
        if (FAILED(hr)) {
            SetLastAudioError(hr);
            return nullptr;
        }
    } else {
        // Without a topology manager the id is one above the highest in the project: 1, 2 and 7
        // give 8, and no tracks give 1. The loop then steps past ids that only the working
        // sequence has taken.
        std::vector<std::int32_t> ids;
        project->GetTrackIds(&ids, TRUE);
        id = ids.empty() ? 1 : *std::max_element(ids.begin(), ids.end()) + 1;
        while (seq->HasTrackId(id))
            ++id;
    }
    track = CTrack::CreateTrack(seq, id, -1, 1);
    if (!track)
        return nullptr;
    JournalAddNewTrack(track, -1);
    m_createdTracks.push_back(id);
    track->SetName(u"");
    return track;
}

// Each entry of the destination list gets a stream of its own on the track, holding a copy of the
// clip at the entry's start sample. An empty list succeeds without adding a stream.
BOOL CCmdAudAMFilter::WriteMixResult(CTrkEvtSelection* working, CAudTrack* destination) {
    CTrack* track = DestinationTrack(working);
    if (!track)
        return FALSE;
    CAudEventList* list = destination->GetEventList();
    ITimeConvert* converter = working->GetSeq()->GetTimeServer();
    const std::uint32_t rate =
        m_audioDoc ? static_cast<std::uint32_t>(m_audioDoc->GetSampleRate()) : 0;
    for (std::int32_t i = 0; i < list->GetCount(); ++i) {
        const CAudEventInTrack& entry = list->EntryAt(i);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!stream)
            return FALSE;
        JournalAddNewStream(stream);
        CEvent wave(*entry.event);
        wave.SetTime(TimeAtSample(converter, entry.start, rate));
        if (!stream->InsertEventAt(0, wave))
            return FALSE;
        stream->Resort();
    }
    return TRUE;
}

// For a clip at 1000 with 5000 samples and a range of 2000 to 4000, the offsets are 1000 and 3000:
// a new clip of 2000 samples starts at 4000 and the old one keeps its first 1000. `thru` comes
// already limited to the window's end; when it equals it, the clip's remaining audio was hidden
// and goes with the middle.
bool CCmdAudAMFilter::CutOutRange(CStream* stream, std::int32_t index, CAudEvent* clip,
                                  std::int32_t start, std::int32_t from, std::int32_t thru,
                                  std::int32_t windowEnd, ITimeConvert* converter,
                                  std::uint32_t rate) {
    const std::int32_t length = clip->GetLength();
    const std::int32_t cutFrom = std::clamp(from - start, 0, length);
    const std::int32_t cutThru = std::clamp(thru - start, 0, length);
    // Clamping makes both offsets equal for a clip wholly before or after the range, which is thus
    // left alone.
    if (cutFrom >= cutThru)
        return true;
    // The audio after the range becomes a clip of its own, showing no more
    // of it than the clip's window did: audio the window hid stays hidden.
    if (cutThru < length && thru < windowEnd) {
        CStream* after = SplitOffTail(stream, clip, start, cutThru, converter, rate);
        if (!after)
            return false;
        // If that clip ends at 6000 but the window at 5500, the new stream is closed at 5500.
        if (start + length > windowEnd &&
            FAILED(after->SetAbsEnd(TimeAtSample(converter, windowEnd, rate))))
            return false;
    }
    // The audio before it stays; the middle goes.
    if (cutFrom > 0)
        return clip->DeleteRange(cutFrom, length) != 0;
    // Nothing precedes the range, so the whole event goes. Later events move down one index, which
    // is why the caller walks backwards.
    stream->DeleteEvents(index, 1);
    return true;
}

// The stream is added when its own linked list omits it, so it is destroyed exactly once with the
// others.
void CCmdAudAMFilter::DestroyWithClip(CTrkEvtSelection* working, CStream* stream) {
    std::vector<CStream*> streams = stream->GetLinkedStreams();
    if (std::find(streams.begin(), streams.end(), stream) == streams.end())
        streams.push_back(stream);
    DestroyWorkingStreams(working, streams);
}

// Cuts the mixed range out of the source streams. Streams to be removed are only noted during the
// walks and destroyed at the end, so that no stream disappears while the working selection is
// being gone through.
BOOL CCmdAudAMFilter::RemoveProcessedRanges(CTrkEvtSelection* working) {
    ITimeConvert* converter = working->GetSeq()->GetTimeServer();
    const std::uint32_t rate =
        m_audioDoc ? static_cast<std::uint32_t>(m_audioDoc->GetSampleRate()) : 0;
    // Clips are cut where the range meets their window. A clip left showing
    // nothing goes with the other streams of its clip (its envelopes).
    std::vector<CStream*> emptied;
    for (CStream* stream : working->GetStreams()) {
        if (!working->HasSelectedEvents(stream) || stream->GetAudioEventCount() == 0)
            continue;
        const auto windowStart =
            static_cast<std::int32_t>(stream->GetAbsStart().GetSamples(nullptr, rate));
        const auto windowEnd =
            static_cast<std::int32_t>(stream->GetAbsEnd().GetSamples(nullptr, rate));
        // Range and window are intersected: a range of 2000 to 8000 on a window of 3000 to 6000
        // gives 3000 to 6000, which empties the stream. On a window of 1000 to 6000 it gives 2000
        // to 6000, and the stream is then ended at 2000.
        const std::int32_t from = std::max(m_fromSamples, windowStart);
        const std::int32_t thru = std::min(m_thruSamples, windowEnd);
        if (from >= thru)
            continue;  // the range misses the window: nothing of it was mixed
        const bool cut = ForEachSelectedClip(
            working, stream, true,
            [&](std::int32_t i, CAudEvent* clip, std::int32_t start) {
                return CutOutRange(stream, i, clip, start, from, thru, windowEnd, converter,
                                   rate);
            });
        if (!cut)
            return FALSE;
        if (from == windowStart) {
            emptied.push_back(stream);  // nothing of the window is left before the range
            continue;
        }
        // What followed the range already sits in a stream of its own, so this one can end where
        // the range begins.
        if (FAILED(stream->SetAbsEnd(TimeAtSample(converter, from, rate))))
            return FALSE;
        if (stream->IsWindowEmpty())
            emptied.push_back(stream);
    }
    // So does a selected stream left without events.
    for (CStream* stream : working->GetStreams())
        if (stream->GetEventCount() == 0)
            emptied.push_back(stream);
    // A stream can be noted twice, or be linked to one already destroyed. This set holds such
    // pointers for comparison only, and the links are read before the destruction, while the
    // stream still exists.
    std::set<CStream*> gone;
    for (CStream* stream : emptied) {
        if (gone.count(stream))
            continue;
        for (CStream* linked : stream->GetLinkedStreams())
            gone.insert(linked);
        gone.insert(stream);
        DestroyWithClip(working, stream);
    }
    return TRUE;
}

// The order matters: sources are collected before the runner starts, the mix is written before any
// source is cut, and each failed step ends the run with FALSE. The temporary lists are taken apart
// on every return.
BOOL CCmdAudAMFilter::DoIt(CSelection* working) {
    auto* events = dynamic_cast<CTrkEvtSelection*>(working);
    auto* document = dynamic_cast<CAudDocument*>(m_audioDoc);
    if (!events || !document || !m_filter)
        return FALSE;
    const std::int32_t mode = std::clamp(m_mixing.mixMode, 0, 2);
    // Ids from an earlier run would otherwise make NotifyDocument announce a changed track list.
    m_createdTracks.clear();
    RunLists lists;
    if (!CollectSources(events, document, mode, &lists.sources))
        return FALSE;
    // The runner needs a list to put the mix in; being the only entry, it is later found as the
    // first of the map.
    if (mode == CAudAMFilterImp::kMixToTrack &&
        !RunLists::Make(&lists.destinations, m_mixing.destination, document))
        return FALSE;

    std::unique_ptr<CAudAMFilterImp> runner(CAudAMFilterImp::Create(document, m_filter));
    if (!runner)
        return FALSE;
    const HRESULT hr = runner->ProcessTracks(lists.sources, lists.destinations, m_fromSamples,
                                             m_thruSamples, mode);
    if (FAILED(hr))
        return FALSE;
    if (mode != CAudAMFilterImp::kMixToTrack)
        return TRUE;  // the runner replaced the processed ranges in place

    // The mix's clip is the destination list's; it is copied into the project.
    struct ClipDeleter {
        void operator()(CAudEvent* clip) const { CAudEvent::Delete(clip); }
    };
    // Taken over before the runner is destroyed and held until the function ends, because
    // WriteMixResult still reads the clip through the destination list.
    std::unique_ptr<CAudEvent, ClipDeleter> made(runner->TakeCreatedEvent());
    runner.reset();
    if (!WriteMixResult(events, lists.destinations.begin()->second))
        return FALSE;
    // Only a run that does not keep its sources cuts them, and only once the mix has been written.
    return m_mixing.keep ? TRUE : RemoveProcessedRanges(events);
}
