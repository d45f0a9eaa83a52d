/*
 * Clears a time range on the chosen tracks, or moves everything from a time onward, by editing the
 * streams in place. Prepare comes before DoIt, so that the journal holds the tracks and the
 * streams in reach before they change. DoIt walks a copied stream list for each track, passes the
 * streams to OnStream and sorts the track at the end. A zero slide amount selects the wipe, any
 * other amount the slide. m_processed is shared across the run and keeps a clip's streams, and the
 * pieces made by a split, from being treated twice.
 */
#include "ui/commands/slide_or_wipe.h"

#include <algorithm>
#include <vector>

#include "foundation/containers/dict.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "ui/commands/duper_swapper.h"
#include "ui/shell/quorvane_app.h"

namespace {

// Ranges are compared as ticks, so a time held in seconds can be set against one held in ticks.
std::int64_t TicksOf(const CXTime& t) {
    return t.GetTicks64();
}

bool CropMidiOn() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bCropMidi != 0;
}

// Samples between two absolute times.
std::int32_t SamplesBetween(const CXTime& start, const CXTime& end) {
    // The difference is taken in 64 bits and then clamped: an end before the start gives 0, and a
    // span too long for a fade length gives INT32_MAX instead of wrapping.
    const std::int64_t n = end.GetSamples(nullptr, 0) - start.GetSamples(nullptr, 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX));
}

void ReadFades(CStream* stream, std::int32_t* in, std::int32_t* out) {
    *in = 0;
    *out = 0;
    if (CClip* clip = stream->GetClipPtr())
        clip->GetFades(in, out);
    *in = std::max(*in, 0);
    *out = std::max(*out, 0);
}

void WriteFades(CStream* stream, std::int32_t in, std::int32_t out) {
    if (CClip* clip = stream->GetClipPtr())
        clip->SetFades(in, out);
}

// A stream whose start is held in seconds and whose visible part begins after
// its origin is re-based at that start, its events keeping their times.
void Rebase(CStream* stream) {
    if (stream->GetStart().IsTickForm())
        return;
    const CXTime absStart = stream->GetAbsStart();
    if (TicksOf(absStart) <= TicksOf(stream->GetAbsOffset()))
        return;
    stream->DetachSharedData();
    stream->SetStartKeepEvents(absStart);
}

void SetStartAbs(CStream* stream, const CXTime& absolute, const CXTime& offset) {
    // A start is kept relative to the stream's offset: for a wanted position of 1920 and an offset
    // of 960 it becomes 960.
    stream->SetStart(absolute - offset);
}

}  // namespace

CCmdSlideOrWipe::CCmdSlideOrWipe(CSeq* seq, const CXTime& from, const CXTime& thru,
                                 const CXTime* slideBy, BOOL maySplitClips)
    : m_from(from), m_thru(thru), m_maySplitClips(maySplitClips) {
    ITimeConvert* converter = seq ? seq->GetTimeServer() : nullptr;
    if (slideBy)
        m_slideBy = *slideBy;
    else
        m_slideBy = CXTime(converter, std::int64_t{0});
}

CCmdSlideOrWipe::~CCmdSlideOrWipe() = default;

BOOL CCmdSlideOrWipe::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!selection || !journal || !selection->GetSeq())
        return FALSE;
    const bool wipe = IsWipe();
    for (int k = 0; k < m_tracks.GetCount(); ++k) {
        const std::int32_t id = m_tracks.GetAt(k);
        if (!journal->DupeTrack(id, nullptr))
            return FALSE;
        CTrack* track = nullptr;
        if (FAILED(selection->GetSeq()->GetTrackById(id, &track)) || !track)
            return FALSE;
        const std::int32_t n = track->GetStreamCount();
        std::vector<CStream*> streams;
        for (std::int32_t i = 0; i < n; ++i)
            streams.push_back(track->GetStreamAt(i));
        for (CStream* stream : streams) {
            CXTime lo;
            CXTime hi;
            stream->GetContentRange(&lo, &hi, 1);
            // This test is wider than the one in OnStream: a stream ending exactly at m_from is
            // journaled although it will not change. The journal must cover at least what DoIt
            // touches.
            if (TicksOf(hi) < TicksOf(m_from))
                continue;
            // Stopping instead of skipping relies on the track listing its streams by rising
            // start. A slide has no upper limit and goes on to the last stream.
            if (wipe && TicksOf(lo) > TicksOf(m_thru))
                break;
            if (!journal->DupeStream(stream, nullptr))
                return FALSE;
        }
    }
    return TRUE;
}

BOOL CCmdSlideOrWipe::DoIt(CSelection* working) {
    // Pointers from an earlier run must not count, because a new stream can get the address of a
    // destroyed one.
    m_processed.RemoveAll();
    if (!working || !working->GetSeq())
        return FALSE;
    m_working = working;
    for (int k = 0; k < m_tracks.GetCount(); ++k) {
        CTrack* track = nullptr;
        if (FAILED(working->GetSeq()->GetTrackById(m_tracks.GetAt(k), &track)) || !track) {
            m_working = nullptr;
            return FALSE;
        }
        // The list is copied because OnStream can add and destroy streams during the walk. A
        // stream destroyed along with its clip must therefore be in m_processed before its turn
        // comes.
        std::vector<CStream*> streams;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            streams.push_back(track->GetStreamAt(i));
        for (CStream* stream : streams) {
            if (OnStream(working, stream) == 2) {
                m_working = nullptr;
                return FALSE;
            }
        }
        OnTrack(working, track);
    }
    m_processed.RemoveAll();
    m_working = nullptr;
    return TRUE;
}

int CCmdSlideOrWipe::OnTrack(CSelection*, CTrack* track) {
    track->SortStreams();
    return 0;
}

bool CCmdSlideOrWipe::MaySplit(CStream* stream) const {
    if (!m_maySplitClips)
        return false;
    return !(stream->IsStreamClass(CStream::kClassMidi) && !CropMidiOn());
}

void CCmdSlideOrWipe::MarkClipProcessed(CStream* stream) {
    IStreamTrack* home = stream->GetTrack();
    auto* track = home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
    m_processed.Add(stream);
    if (!track)
        return;
    GUID clip;
    stream->GetClipGuid(&clip);
    std::vector<CStream*> same;
    track->GetClipStreams(clip, &same);
    for (CStream* s : same)
        m_processed.Add(s);
}

CStream* CCmdSlideOrWipe::DuplicateClip(CStream* stream, bool reportToJournal) {
    CDict<CStream*, CStream*> made;
    CStream* copy =
        stream->CloneThroughClip(stream->GetTrack(), CStream::kClonePrivate, 0, &made);
    if (!copy)
        return nullptr;
    for (int i = 0; i < made.GetCount(); ++i) {
        if (reportToJournal)
            JournalAddNewStream(made.GetAt(i));
        m_processed.Add(made.GetAt(i));
    }
    return copy;
}

// The order matters: the drop is journaled while the stream still exists, then the working
// selection and the journal let go of the pointer, and only then is the stream destroyed. Callers
// must not use it afterwards.
void CCmdSlideOrWipe::DropAndDestroy(CStream* stream) {
    JournalDropStream(stream);
    if (m_working)
        m_working->ForgetStream(stream);
    if (m_journal)
        m_journal->ForgetPrivateStream(stream);
    CStream::DestroyStream(stream);
}

void CCmdSlideOrWipe::RemoveWithClip(CStream* stream) {
    // The class is read before the events go.
    const bool primary =
        stream->IsStreamClass(CStream::kClassMidi) || stream->IsStreamClass(CStream::kClassAudio);
    stream->DeleteAllEvents();
    if (primary) {
        // The given stream is skipped in this loop and dropped last, because DropAndDestroy ends
        // its life.
        const std::vector<CStream*> linked = stream->GetLinkedStreams();
        for (CStream* other : linked)
            if (other != stream)
                DropAndDestroy(other);
    }
    DropAndDestroy(stream);
}

int CCmdSlideOrWipe::OnStream(CSelection*, CStream* stream) {
    if (!stream || m_processed.Contains(stream))
        return 0;
    MarkClipProcessed(stream);
    CXTime lo;
    CXTime hi;
    stream->GetContentRange(&lo, &hi, 1);
    if (TicksOf(hi) <= TicksOf(m_from))
        return 0;
    if (IsWipe() && TicksOf(lo) > TicksOf(m_thru))
        return 0;
    const CXTime offset(stream->GetAbsOffset());
    if (IsWipe()) {
        if (stream->HasContainerEnvelope()) {
            WipeTrackEnvelope(stream);
            return 0;
        }
        if (TicksOf(m_from) <= TicksOf(lo) && TicksOf(hi) <= TicksOf(m_thru)) {
            RemoveWithClip(stream);
            return 1;
        }
        if (!MaySplit(stream)) {
            Wipe(stream, lo, hi, offset);
            return 0;
        }
        const bool fromInside = TicksOf(lo) < TicksOf(m_from) && TicksOf(m_from) < TicksOf(hi);
        const bool thruInside = TicksOf(lo) < TicksOf(m_thru) && TicksOf(m_thru) < TicksOf(hi);
        std::int32_t fadeIn = 0;
        std::int32_t fadeOut = 0;
        ReadFades(stream, &fadeIn, &fadeOut);
        // The head is covered. With a wipe from 960 to 1920, a clip from 1440 to 2880 gets its
        // start at 1920 and a length of 960. The fade-in goes with the head, and the fade-out is
        // limited to what remains.
        if (thruInside && !fromInside) {
            SetStartAbs(stream, m_thru, offset);
            stream->SetLength(hi - m_thru, 0);
            WriteFades(stream, 0, std::min(fadeOut, SamplesBetween(m_thru, hi)));
            Rebase(stream);
        } else if (fromInside && !thruInside) {
            // The tail is covered: in the same wipe a clip from 480 to 1440 keeps 480 ticks, and
            // here the fade-out is dropped.
            stream->SetLength(m_from - lo, 0);
            WriteFades(stream, std::min(fadeIn, SamplesBetween(lo, m_from)), 0);
            Rebase(stream);
        } else if (fromInside && thruInside) {
            // The range lies inside the clip: one from 0 to 3840 leaves 0 to 960 in the stream and
            // 1920 to 3840 in the copy. The copy is made before the stream is cut, so it starts
            // out with the full length.
            CStream* after = DuplicateClip(stream, true);
            if (!after)
                return 2;
            stream->SetLength(m_from - lo, 0);
            WriteFades(stream, std::min(fadeIn, SamplesBetween(lo, m_from)), 0);
            const CXTime afterOffset(after->GetAbsOffset());
            SetStartAbs(after, m_thru, afterOffset);
            after->SetLength(hi - m_thru, 0);
            WriteFades(after, 0, std::min(fadeOut, SamplesBetween(m_thru, hi)));
            Rebase(stream);
            Rebase(after);
        }
        return 0;
    }
    if (stream->HasContainerEnvelope()) {
        SlideTrackEnvelope(stream);
        return 0;
    }
    return Slide(stream, lo, hi, offset);
}

void CCmdSlideOrWipe::Wipe(CStream* stream, const CXTime&, const CXTime&, const CXTime&) {
    ITimeConvert* converter = stream->GetConverter();
    const std::int64_t from = TicksOf(m_from);
    const std::int64_t thru = TicksOf(m_thru);
    // The loop runs backwards because deleting an event shifts only the indexes after it, which
    // are already done.
    for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i) {
        CEvent event;
        stream->GetEventAbs(&event, i);
        const CXTime at = event.GetTime(converter);
        const std::int64_t t = TicksOf(at);
        // The range is half open: an event at m_from goes, one at m_thru stays.
        if (from <= t && t < thru) {
            stream->DeleteEvents(i, 1);
            continue;
        }
        if (t < from && !event.HasZeroLength()) {
            CXTime end(at);
            end += event.GetDuration(converter, false);
            // An event reaching into the range is cut at m_from, even if it would last beyond
            // m_thru. With m_from at 960, an event at 480 lasting 960 is cut to 480; one ending
            // exactly at 960 is left alone.
            if (TicksOf(end) > from) {
                event.SetDurationFromTime(CXTime(converter, from - t));
                stream->ReplaceEvent(i, event);
            }
        }
    }
}

void CCmdSlideOrWipe::WipeTrackEnvelope(CStream* stream) {
    stream->SplitSharingByProject();
    stream->InsertShapeEvent(m_from, m_thru);
}

void CCmdSlideOrWipe::SlideTrackEnvelope(CStream* stream) {
    stream->DetachSharedData();
    // This copy is only a source for the later part and is destroyed below, so the journal is not
    // told of it.
    CStream* later = DuplicateClip(stream, false);
    if (!later)
        return;  // the envelope stays where it is
    CXTime end;
    stream->GetContentEnd(&end, 0, false);
    if (TicksOf(end) > TicksOf(m_from))
        stream->InsertShapeEvent(m_from, end);
    later->InsertShapeEvent(CXTime(stream->GetConverter(), std::int64_t{0}), m_from);
    if (later->GetEventCount() > 0)
        stream->InsertEventsFrom(later, later->GetEventCount(), 0, true, &m_slideBy);
    CStream::DestroyStream(later);
}

int CCmdSlideOrWipe::Slide(CStream* stream, const CXTime& lo, const CXTime& hi,
                            const CXTime& offset) {
    const std::int64_t from = TicksOf(m_from);
    const bool straddles = TicksOf(lo) < from && from < TicksOf(hi);
    if (straddles && !MaySplit(stream)) {
        ITimeConvert* converter = stream->GetConverter();
        bool moved = false;
        // Going from the last event back, a move to a later time never passes an event still to be
        // moved. With m_from at 960 and a slide of 480, events at 1440 and 960 go to 1920 and
        // 1440, and one at 480 ends the loop. This needs the events in time order.
        for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i) {
            CEvent event;
            stream->GetEventAbs(&event, i);
            CXTime at = event.GetTime(converter);
            if (TicksOf(at) < from)
                break;
            at += m_slideBy;
            event.SetTime(at);
            stream->ReplaceEvent(i, event);
            moved = true;
        }
        if (moved) {
            CXTime length(stream->GetLength());
            length += m_slideBy;
            stream->SetLength(length, 0);
        }
        return 0;
    }
    if (straddles) {
        // Here the copy becomes the part before m_from and the stream itself carries on as the
        // later part, the reverse of the split in a wipe.
        CStream* before = DuplicateClip(stream, true);
        if (!before)
            return 2;
        before->SetLength(m_from - lo, 0);
        SetStartAbs(stream, m_from, offset);
        if (stream->IsStreamClass(CStream::kClassAudio)) {
            if (CClip* clip = stream->GetClipPtr())
                clip->SetContentOffset(0);
            stream->SetOffset(m_from);
        }
        stream->SetLength(hi - m_from, 0);
    }
    // Here the stream begins at or after the time (or is the part after it).
    CXTime moved(stream->GetAbsOffset());
    // Moving the offset is enough, because the start is relative to it and comes along. The offset
    // is read again here since the split may have set it.
    moved += m_slideBy;
    stream->SetOffset(moved);
    return 0;
}
