/*
 * Applies new edges to a set of streams and keeps in one CROP_STATE per stream what is needed to
 * go back and forth. Build makes the action and Execute applies it; ApplyOne records the old
 * values, changes the stream and records the new ones. Undo hands each record to RestoreOne, and
 * Redo turns the records' new values into edges and applies them again, which captures the old
 * values afresh. Execute, Undo and Redo hold an edit guard around the work, while Apply and
 * Restore rely on their caller for it.
 */
#include "ui/commands/clip_crop.h"

#include <memory>
#include <new>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_services.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/evt_sel.h"
#include "ui/commands/selection.h"

namespace commands {

namespace {

CXTime Zero(CStream* stream) { return CXTime(stream ? stream->GetConverter() : nullptr, std::int32_t{0}); }

// The stream's event set in the document's selection, or null.
CEvtSel* EventSetOf(IProjectDocument* document, CStream* stream) {
    // A null document or a selection of another type gives null, and the callers then leave out
    // the selection work.
    auto* selection = document ? dynamic_cast<CTrkEvtSelection*>(document->GetSelection()) : nullptr;
    return selection ? selection->FindEventSet(stream) : nullptr;
}

// Gives the first node of an envelope a new time and length.
void ReshapeFirstNode(CStream* envelope, const CXTime& time, const CXTime& length) {
    // Works on a copy that replaces event 0, so the envelope must have at least one event;
    // ApplyOne checks this before it calls.
    CEvent node;
    envelope->GetEventCopy(&node, 0);
    node.SetDurationFromTime(length);
    node.SetTime(time);
    envelope->ReplaceEvent(0, node);
}

// Whether the first event stands as far from the current origin as it
// stood from the old one, in the time form the clip's windows (and so its
// events) are kept in. The three-step move back would then shift every event
// by nothing, twice over.
bool EventsMovedWithOrigin(const CCmdCropStream::CROP_STATE& st) {
    CStream* s = st.Stream;
    std::vector<CStream*> linked = s->GetLinkedStreams();
    // A stream without linked streams is judged by its own window alone.
    if (linked.empty())
        linked.push_back(s);
    // Both flags survive only while the windows agree; a mix of tick and seconds windows clears
    // both, and the answer is false.
    bool ticks = true, seconds = true;
    for (CStream* l : linked) {
        const bool tickForm = l->GetStart().IsTickForm();
        ticks = ticks && tickForm;
        seconds = seconds && !tickForm;
    }
    const CXTime& origin = s->GetAbsOffset();
    // With the old origin at 1920 and the old first event at 2400 the distance is -480; a new
    // origin of 960 with the first event at 1440 gives -480 again, so the answer is true. The
    // comparison has no tolerance, and a difference of one tick leads to the three-step move.
    if (ticks)
        return origin.GetTicks64() - st.NewFirstEvent.GetTicks64() ==
               st.OldOrigin.GetTicks64() - st.OldFirstEvent.GetTicks64();
    if (seconds)
        return origin.GetSeconds() - st.NewFirstEvent.GetSeconds() ==
               st.OldOrigin.GetSeconds() - st.OldFirstEvent.GetSeconds();
    return false;
}

CXTime Sum(const CXTime& a, const CXTime& b) {
    CXTime sum(a);
    sum += b;
    return sum;
}

}  // namespace

CCmdCropStream::CROP_STATE::CROP_STATE(CStream* stream)
    : Stream(stream),
      OldStart(Zero(stream)),
      OldLength(Zero(stream)),
      NewStart(Zero(stream)),
      NewLength(Zero(stream)),
      NewOffset(Zero(stream)),
      OldOrigin(Zero(stream)),
      OldFirstEvent(Zero(stream)),
      NewFirstEvent(Zero(stream)) {}

// Makes one empty record per stream, in the same order, and changes nothing; Execute does the
// work.
CCmdCropStream::CCmdCropStream(IProjectDocument* document, const std::vector<CStream*>& streams)
    : m_document(document) {
    m_states.reserve(streams.size());
    for (CStream* stream : streams)
        m_states.emplace_back(stream);
}

CString CCmdCropStream::GetName() { return ClipActionName(kStrClipEdges); }

void CCmdCropStream::ApplyOne(CROP_STATE& st, const CROP_EDGE& edge, void* sender) {
    CStream* s = st.Stream;
    ITimeConvert* converter = s->GetConverter();
    st.Partner = edge.Partner;
    CXTime start(converter, std::int32_t{0});
    start = *edge.NewStart;
    CXTime length(converter, std::int32_t{0});
    length = *edge.NewLength;
    // Has to be a copy taken before SetOffset below, because the windows are converted against the
    // old origin and undo returns to it.
    const CXTime origin(s->GetAbsOffset());
    st.OldOrigin = origin;
    s->GetFirstEventTime(&st.OldFirstEvent);
    st.OldFirstEvent.MakeTicks();

    const std::int32_t cls = s->GetStreamClass();
    const bool loopValue = s->GetLoopValue() != 0;
    if (cls == CStream::kClassAudio) {
        // The old fades are read before any are written. The partner is recorded and changed only
        // when this stream is audio.
        ReadClipFades(s, &st.OldFadeIn, &st.OldFadeOut);
        st.NewFadeIn = edge.FadeIn;
        st.NewFadeOut = edge.FadeOut;
        if (edge.Partner) {
            ReadClipFades(edge.Partner, &st.PartnerOldFadeIn, &st.PartnerOldFadeOut);
            WriteClipFades(edge.Partner, edge.PartnerFadeIn, edge.PartnerFadeOut);
            st.PartnerNewFadeIn = edge.PartnerFadeIn;
            st.PartnerNewFadeOut = edge.PartnerFadeOut;
        }
    }
    // Audio windows are held in seconds, MIDI and loop windows in ticks, so
    // that a tempo change between apply and undo moves each as it should.
    const bool inSeconds = cls == CStream::kClassAudio && !loopValue;
    // A stream of neither kind keeps zero in OldStart and OldLength; RestoreOne makes the same
    // distinction and leaves its window alone.
    const bool inTicks = cls == CStream::kClassMidi || loopValue;
    if (inSeconds || inTicks) {
        st.OldStart = s->GetStart();
        st.OldLength = s->GetLength();
        // How long a length lasts depends on the tempo where it begins: four beats take 2 seconds
        // at 120 beats per minute and 4 seconds at 60. So each length is converted from its own
        // window start, here origin plus old start and below origin plus new start.
        const CXTime oldBase = Sum(origin, st.OldStart);
        if (inSeconds) {
            st.OldStart.MakeSeconds(&origin);
            st.OldLength.MakeSeconds(&oldBase);
            start.MakeSeconds(&origin);
            const CXTime base = Sum(origin, start);
            length.MakeSeconds(&base);
        } else {
            st.OldStart.MakeTicks(&origin);
            st.OldLength.MakeTicks(&oldBase);
            start.MakeTicks(&origin);
            const CXTime base = Sum(origin, start);
            length.MakeTicks(&base);
        }
    }

    // Taken before the window changes; the difference from the later count tells how many events
    // the regeneration added or removed.
    const std::int32_t before = s->GetEventCount();
    bool regenerate = false, grown = false;
    if (s->IsLoopEnabled()) {
        // A looped stream is regenerated when the window start leaves the first pass. With an
        // effective length of 3840 ticks, a start of -1 regenerates and counts as grown, 0 to 3839
        // does not regenerate, and 3840 regenerates without growing.
        if (start.IsNegative()) {
            regenerate = grown = true;
        } else if (const CStreamLoopRemix* loop = s->GetLoopRemix()) {
            CXTime startTicks(start);
            startTicks.MakeTicks(&origin);
            if (startTicks.GetTicks64() >= loop->GetEffectiveLength())
                regenerate = true;
        }
    }
    CEvtSel* set = EventSetOf(m_document, s);
    // Saved before the stream changes, both for undo and for the index shift below.
    if (set)
        st.SavedSelection = set->Ranges();

    s->SetOffset(*edge.NewOffset);
    s->SetStart(start);
    s->SetLength(length, regenerate ? 1 : 0);

    if (set && s->IsLoopEnabled() && regenerate) {
        // Starts again from the saved ranges, so that the shift is applied once to known indexes.
        // If 8 events became 16, the set is told of 8 inserted at index 0; if 16 became 8, of 8
        // removed there.
        set->Ranges() = st.SavedSelection;
        const std::int32_t now = s->GetEventCount();
        if (grown)
            set->OnEventsInserted(s, 0, now - before);
        else
            set->OnEventsRemoved(s, 0, before - now);
    }

    st.NewOffset = *edge.NewOffset;
    // Read only after the offset, the window and any regeneration are in place, since RestoreOne
    // needs the place where the first event really ended up.
    s->GetFirstEventTime(&st.NewFirstEvent);
    st.NewStart = start;
    st.NewLength = length;

    if (st.OldStart.GetSamples(&st.OldOrigin, 0) == 0 || start.IsPositive()) {
        if (CClip* clip = s->GetClip()) {
            clip->SetStartOffset(0);
            clip->Release();
        }
    }
    if (cls == CStream::kClassAudio)
        WriteClipFades(s, edge.FadeIn, edge.FadeOut);

    // Clip envelopes whose first node begins before the new window start
    // get that node cut at the start.
    st.Cuts.clear();
    const std::vector<CStream*> linked = s->GetLinkedStreams();
    for (auto it = linked.rbegin(); it != linked.rend(); ++it) {
        CStream* envelope = *it;
        // Passes over linked streams that are no automation, envelopes with a GUID, and empty
        // envelopes, which have no first node to copy.
        if (envelope->GetStreamClass() != CStream::kClassAutomation || envelope->HasEnvelopeGuid() ||
            envelope->GetEventCount() == 0)
            continue;
        CEvent node;
        envelope->GetEventCopy(&node, 0);
        const CXTime t = node.GetTime(converter);
        const CXTime duration = node.GetDuration(converter, false);
        const CXTime windowStart = s->GetAbsStart();
        if (!(t < windowStart))
            continue;
        // The old time and length are saved before the node is reshaped, and the node's end stays
        // put. A node at 1000 with length 500 and a window start of 1200 becomes a node at 1200
        // with length 300, still ending at 1500.
        st.Cuts.push_back(EnvelopeCut{envelope, t, duration});
        ReshapeFirstNode(envelope, windowStart, Sum(t, duration) - windowStart);
    }

    if (m_notify)
        NotifyStreamTrack(m_document, sender, s);
}

BOOL CCmdCropStream::Apply(const std::vector<CROP_EDGE>& edges, void* sender) {
    // Edge i belongs to record i; a short list leaves the rest alone.
    for (std::size_t i = 0; i < m_states.size() && i < edges.size(); ++i)
        ApplyOne(m_states[i], edges[i], sender);
    // State 1 marks the action as applied; Restore sets 2 for undone.
    m_state = 1;
    return TRUE;
}

// Puts one stream back in a fixed order: origin and events, window, cut envelope nodes, fades,
// then the event selection.
void CCmdCropStream::RestoreOne(CROP_STATE& st) {
    CStream* s = st.Stream;
    const std::int32_t cls = s->GetStreamClass();
    const bool loopValue = s->GetLoopValue() != 0;
    if (!loopValue) {
        if (EventsMovedWithOrigin(st)) {
            // The events kept their place relative to the origin: taking the
            // origin back takes them back.
            s->SetOffset(st.OldOrigin);
        } else {
            // Origin onto the current first event, then origin and events to
            // the old first event's place, then the origin back with the
            // events staying.
            s->SetStartKeepEvents(st.NewFirstEvent);
            // Say origin and first event were at 1000 and 1200 and are now at 1500 and 1400. The
            // first call puts the origin at 1400, this one moves origin and events by -200 to
            // 1200, and the last sets the origin to 1000 while the events stay at 1200.
            s->SetOffset(st.OldFirstEvent);
            s->SetStartKeepEvents(st.OldOrigin);
        }
    } else {
        s->SetOffset(st.OldOrigin);
    }
    if (cls == CStream::kClassAudio || cls == CStream::kClassMidi || loopValue) {
        // Follows the origin, because the window start counts from it.
        s->SetStart(st.OldStart);
        s->SetLength(st.OldLength, 0);
    }
    for (auto it = st.Cuts.rbegin(); it != st.Cuts.rend(); ++it)
        ReshapeFirstNode(it->Envelope, it->NodeTime, it->NodeLength);
    st.Cuts.clear();
    if (cls == CStream::kClassAudio) {
        WriteClipFades(s, st.OldFadeIn, st.OldFadeOut);
        if (st.Partner)
            WriteClipFades(st.Partner, st.PartnerOldFadeIn, st.PartnerOldFadeOut);
    }
    if (CEvtSel* set = EventSetOf(m_document, s))
        set->Ranges() = st.SavedSelection;
    if (m_notify)
        NotifyStreamTrack(m_document, nullptr, s);
}

BOOL CCmdCropStream::Restore() {
    for (CROP_STATE& st : m_states)
        RestoreOne(st);
    m_state = 2;
    return TRUE;
}

BOOL CCmdCropStream::Execute(const std::vector<CROP_EDGE>& edges, void* sender) {
    if (m_states.empty())
        return FALSE;
    // Held until the function returns, so it covers all the edits. It is taken for the first
    // stream's project, so the streams must all belong to that one.
    CSeqEditGuard guard(ProjectOfStream(m_states.front().Stream), CSeqEditGuard::kNotifyDocument);
    Apply(edges, sender);
    return TRUE;
}

BOOL CCmdCropStream::Undo() {
    if (m_states.empty())
        return FALSE;
    CSeqEditGuard guard(ProjectOfStream(m_states.front().Stream), CSeqEditGuard::kNotifyDocument);
    return Restore();
}

BOOL CCmdCropStream::Redo() {
    if (m_states.empty())
        return FALSE;
    CSeqEditGuard guard(ProjectOfStream(m_states.front().Stream), CSeqEditGuard::kNotifyDocument);
    // The records' own times are read while the records are re-captured.
    std::vector<CROP_STATE> applied = m_states;
    std::vector<CROP_EDGE> edges;
    edges.reserve(applied.size());
    // The loop variable must stay a reference: the edges keep the addresses of its times, which
    // have to lie in applied until Apply returns.
    for (const CROP_STATE& st : applied)
        edges.push_back(CROP_EDGE{&st.NewOffset, &st.NewStart, &st.NewLength, st.NewFadeIn,
                                  st.NewFadeOut, st.Partner, st.PartnerNewFadeIn,
                                  st.PartnerNewFadeOut});
    return Apply(edges, nullptr);
}

CCmdCropStream* CCmdCropStream::Build(IProjectDocument* document,
                                      const std::vector<CROP_ITEM>& items, void* sender) {
    std::vector<CStream*> streams;
    std::vector<CROP_EDGE> edges;
    for (const CROP_ITEM& item : items) {
        streams.push_back(item.Stream);
        edges.push_back(item.Edge);
    }
    // The two lists run in parallel, so edge i meets record i. For an empty item list Execute
    // gives FALSE and the unique_ptr deletes the action.
    std::unique_ptr<CCmdCropStream> action(new (std::nothrow) CCmdCropStream(document, streams));
    if (!action || !action->Execute(edges, sender))
        return nullptr;
    return action.release();
}

BOOL CCmdCropStream::Run(IProjectDocument* document, const std::vector<CROP_ITEM>& items,
                         void* sender) {
    std::unique_ptr<CCmdCropStream> action(Build(document, items, sender));
    if (!action)
        return FALSE;
    // Build has returned null for an empty list, so front() is valid here. The history comes from
    // the stream's own project, not from the document argument.
    IProjectDocument* owner = GetDocFromSeq(ProjectOfStream(items.front().Stream));
    return PushOrTakeBack(owner, action.release());
}

}  // namespace commands
