/*
 * Works in three stages: a stream walk that prepares the selected streams, an event walk that cuts
 * events at From and Thru and moves the inside part into one new stream per track, and a second
 * stream walk that re-sorts or lists emptied streams. Both stream walks share one Visit and are
 * told apart by m_pass. New streams are journaled as they are made; emptied ones are destroyed
 * after the walks. The new streams are then re-sorted and selected in the journal's copy of the
 * selection.
 */
#include "ui/commands/cmd_create_clips.h"

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "interfaces/time_server.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/split_event.h"

CCmdCreateClips::CCmdCreateClips(CSeq* project)
    : m_from(project ? project->GetTimeServer() : nullptr, std::int32_t{0}),
      m_thru(project ? project->GetTimeServer() : nullptr, std::int32_t{0}) {}

// Keeps the original selection because DoIt needs it to find the journal's duplicate. Without a
// journal the command is refused.
BOOL CCmdCreateClips::Prepare(CSelection* selection, CDuperSwapper* journal) {
    m_selection = selection;
    return journal ? TRUE : FALSE;
}

BOOL CCmdCreateClips::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    m_newStreams.clear();
    m_emptied.clear();
    m_from = working->GetFrom();
    m_thru = working->GetThru();
    m_split = false;
    m_pass = 0;
    // The stream walk must finish first: it detaches shared data before the event walk starts
    // cutting and deleting.
    BOOL ok = working->ForEachSelectedStream(this, TRUE, 0) && working->ForEachSelectedEvent(this, TRUE, FALSE, 0);
    if (ok) {
        m_pass = 1;
        ok = working->ForEachSelectedStream(this, FALSE, 0);
    }
    if (!ok) {
        m_newStreams.clear();
        m_emptied.clear();
        return FALSE;
    }
    // Destruction waits until the walk is over, so the walk does not lose a stream under it. The
    // journal and the working selection are told first, while the pointer is still valid.
    for (CStream* empty : m_emptied) {
        JournalDropStream(empty);
        working->ForgetStream(empty);
        if (m_journal)
            m_journal->ForgetPrivateStream(empty);
        CStream::DestroyStream(empty);
    }
    m_emptied.clear();
    // The selection ends up holding exactly the new clips, every event of them selected.
    auto* copy = m_journal && m_selection
                     ? dynamic_cast<CTrkEvtSelection*>(m_journal->GetSelectionDuplicate(m_selection))
                     : nullptr;
    if (copy)
        copy->SelectNone();
    // Events were appended in the order the walk met them, possibly from several streams of the
    // track, so each new stream is sorted before it is used.
    for (const auto& [id, stream] : m_newStreams) {
        stream->Resort();
        if (copy)
            copy->SelectStream(stream);
    }
    m_newStreams.clear();
    return TRUE;
}

int CCmdCreateClips::Visit(CSelection*, CStream* stream) {
    if (m_pass == 0) {
        stream->DetachSharedData();
        return 0;
    }
    if (stream->GetEventCount() == 0) {
        m_emptied.push_back(stream);
        return 1;
    }
    // m_split covers the whole command: after one cut anywhere, each non-empty stream with audio
    // events that is visited here is re-sorted.
    if (m_split && stream->GetAudioEventCount() > 0)
        stream->Resort();
    return 0;
}

// Keyed by track id, so selected events from several streams of one track gather in the same new
// stream. A failed creation is not stored, and the null makes the event walk stop.
CStream* CCmdCreateClips::NewStreamFor(CStream* stream) {
    const std::int32_t key = commands::TrackIdOfStream(stream);
    const auto found = m_newStreams.find(key);
    if (found != m_newStreams.end())
        return found->second;
    CStream* made = CStream::CreateStream(stream->GetTrack(), 0, CStream::kTrackStream);
    if (!made)
        return nullptr;
    m_newStreams[key] = made;
    JournalAddNewStream(made);
    return made;
}

// Matches the start time exactly, to 1/65536 of a tick, and takes the first spanned event after
// the index. Returns -1 when there is none.
std::int32_t CCmdCreateClips::FindSecondPart(CStream* stream, std::int32_t index, const CXTime& time) {
    ITimeConvert* converter = stream->GetConverter();
    for (std::int32_t i = index + 1; i < stream->GetEventCount(); ++i) {
        CEvent event;
        stream->GetEventAbs(&event, i);
        if (event.HasSpan() && event.GetTime(converter).GetTicks64() == time.GetTicks64())
            return i;
    }
    return -1;
}

// Moves one event, or its part inside the range. With From 200 and Thru 400, an event from 100 to
// 500 leaves 100-200 and 400-500 behind and moves 200-400. The result tells the walk whether the
// event at the index is gone (kRemoved) or its head stayed there (kNext).
int CCmdCreateClips::Visit(CSelection*, CStream* stream, std::int32_t index) {
    CStream* target = NewStreamFor(stream);
    if (!target)
        return IForEachEvent::kStop;
    CEvent event;
    stream->GetEventAbs(&event, index);
    // An event without a span cannot cross a boundary and moves whole. It is deleted from its
    // stream after the add succeeds, so a failed add does not lose it.
    if (!event.HasSpan()) {
        if (!target->AddEvent(target->GetEventCount(), event))
            return IForEachEvent::kStop;
        stream->DeleteEvents(index, 1);
        return IForEachEvent::kRemoved;
    }
    int result = IForEachEvent::kRemoved;
    CStream* moving = stream;
    std::int32_t at = index;
    CStream* scratch = nullptr;  // the splitter's stream for a plain audio clip's later part
    CStream* rest = nullptr;
    if (SplitEventAt(stream, index, m_from, &rest) == 1) {
        m_split = true;
        result = IForEachEvent::kNext;
        if (rest) {
            // The part from From on went into a stream of its own; it moves on from there.
            scratch = rest;
            moving = rest;
            at = 0;
        } else {
            at = FindSecondPart(stream, index, m_from);
            if (at < 0)
                return IForEachEvent::kStop;
        }
    }
    // The second cut applies to whatever the first one left to move: the original event, its later
    // part in the same stream, or the splitter's own stream.
    CStream* after = nullptr;
    if (SplitEventAt(moving, at, m_thru, &after) == 1) {
        m_split = true;
        // A plain audio clip's part after Thru stays in the project as a clip of its own.
        if (after)
            JournalAddNewStream(after);
    }
    // Read after both cuts, so the copy holds just the part between From and Thru.
    CEvent moved;
    moving->GetEventAbs(&moved, at);
    if (!target->AddEvent(target->GetEventCount(), moved)) {
        if (scratch)
            CStream::DestroyStream(scratch);
        return IForEachEvent::kStop;
    }
    // For a scratch stream this empties a stream that is destroyed next; otherwise it takes the
    // moved part out of the source stream.
    moving->DeleteEvents(at, 1);
    if (scratch)
        CStream::DestroyStream(scratch);
    return result;
}
