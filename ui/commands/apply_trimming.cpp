/*
 * Turns each window edge that the selection reaches into a real cut, one stream at a time. Visit
 * reads the window once as absolute times, cuts the clip's envelopes to it, then tries to pull the
 * window in onto the content, and an edge settled that way needs no further cut. The edges still
 * open decide whether the clip is deleted or its events go through CutAudio or CutMidi. Editing
 * follows a detach of the stream's shared data, and the helpers at the top keep tick-based and
 * second-based times in their own form.
 */
#include "ui/commands/apply_trimming.h"

#include <algorithm>
#include <vector>

#include "interfaces/audio_event_payload.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "ui/commands/duper_swapper.h"

namespace {

// The smallest step of a time in the form of `like`: 1/65536 tick, or 100 ns.
CXTime TrimUnitLike(const CXTime& like, ITimeConvert* converter) {
    if (like.IsTickForm())
        return CXTime(converter, std::int64_t{1});
    // One sample at 10,000,000 per second lasts 100 ns.
    CXTime unit(converter, std::int32_t{0});
    unit.SetSamples(1, 10'000'000);
    return unit;
}

// `absolute` measured from `from`, in the form of `like`.
CXTime TrimSpanLike(const CXTime& absolute, const CXTime& from, const CXTime& like) {
    CXTime span(absolute);
    span -= from;
    // The length of a span in ticks or seconds can depend on where it lies, so the conversion is
    // given `from` as its base.
    if (like.IsTickForm())
        span.MakeTicks(&from);
    else
        span.MakeSeconds(&from);
    return span;
}

// Reference times put tick-form and second-form values on one scale before they are compared.
bool TrimBefore(const CXTime& a, const CXTime& b) { return a.GetRefTime() < b.GetRefTime(); }
bool TrimSame(const CXTime& a, const CXTime& b) { return a.GetRefTime() == b.GetRefTime(); }

// An absolute event made relative to the stream's origin, as the raw
// insertion stores it.
void TrimMakeRelative(CStream* stream, CEvent* event) {
    CXTime rel = event->GetTime(stream->GetConverter());
    rel -= stream->GetAbsOffset();
    event->SetTime(rel);
}

}  // namespace

BOOL CCmdApplyTrimming::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    // Mode 3: MIDI and audio streams in track order; frozen audio clips are
    // not visited.
    return working->ForEachSelectedStream(this, TRUE, 3);
}

void CCmdApplyTrimming::TrimEnvelopeToRange(CStream* envelope, const CXTime* start, const CXTime* end) {
    if (!envelope || envelope->GetStreamClass() != CStream::kClassAutomation)
        return;
    CContainerPin pin(envelope);
    if (!envelope->DetachSharedData())
        return;
    if (start) {
        // A node from 0 to 960 cut at 480 leaves 480..960 in `rest`: nodes 0..i go, and `rest`
        // returns at index 0. An index equal to the count means there is nothing to cut at the
        // start.
        const std::int32_t i = envelope->FindEventCovering(*start, false);
        if (i < envelope->GetEventCount()) {
            CEvent rest;
            envelope->GetEventAbs(&rest, i);
            CEvent before;
            rest.SplitAt(before, *start, true);
            envelope->DeleteEvents(0, i + 1);
            if (rest.GetKind() != 0) {
                TrimMakeRelative(envelope, &rest);
                envelope->InsertEventAt(0, rest);
            }
        }
    }
    if (end) {
        // Looked up after the start cut, which may have removed nodes and shifted the indexes.
        const std::int32_t j = envelope->FindEventCovering(*end, false);
        const std::int32_t n = envelope->GetEventCount();
        if (j < n) {
            CEvent rest;
            envelope->GetEventAbs(&rest, j);
            CEvent before;
            rest.SplitAt(before, *end, true);
            envelope->DeleteEvents(j, n - j);
            if (before.GetKind() != 0) {
                TrimMakeRelative(envelope, &before);
                envelope->InsertEventAt(j, before);
            }
        } else if (n > 0) {
            // Every node starts at or after the end.
            envelope->DeleteEvents(0, n);
        }
    }
}

int CCmdApplyTrimming::Visit(CSelection* selection, CStream* s) {
    if (!selection || !selection->IsTrackEventSelection())
        return kStop;
    if (!s || s->GetLoopValue() != 0 || s->HasEnvelopeGuid())
        return 0;
    auto* events = static_cast<CTrkEvtSelection*>(selection);
    ITimeConvert* converter = s->GetConverter();
    const std::int64_t from = events->GetFrom().GetTicks64();
    const std::int64_t thru = events->GetThru().GetTicks64();
    CXTime cs(converter, std::int32_t{0});
    CXTime ce(converter, std::int32_t{0});
    s->GetContentRange(&cs, &ce, 1);
    const std::int64_t csTicks = cs.GetTicks64();
    const std::int64_t ceTicks = ce.GetTicks64();
    const bool whole = events->IsStreamWhollySelected(s, FALSE) != FALSE;
    // The start must lie before Thru, but the end may equal it. With a range of 0..960, a clip at
    // 0..960 has both edges cut, while one starting at 960 is left alone.
    bool cutStart = whole || (from <= csTicks && csTicks < thru);
    bool cutEnd = whole || (from <= ceTicks && ceTicks <= thru);
    if (!cutStart && !cutEnd)
        return 0;

    // The clip's envelopes lose what lies outside the window.
    const std::vector<CStream*> linked = s->GetLinkedStreams();
    for (CStream* other : linked)
        if (other != s && other->GetStreamClass() == CStream::kClassAutomation)
            TrimEnvelopeToRange(other, cutStart ? &cs : nullptr, cutEnd ? &ce : nullptr);

    const bool audio = s->GetStreamClass() == CStream::kClassAudio;
    CXTime first(converter, std::int32_t{0});
    s->GetFirstEventTime(&first);
    if (cutStart && s->ContainsTime(first)) {
        // The window starts at the first event and ends where it ended.
        s->SplitSharingByTrack();
        // The end is saved before the start moves, because the length is then measured again from
        // the new start. Otherwise the end would move along with the start.
        const CXTime end = s->GetAbsEnd();
        s->SetStart(TrimSpanLike(first, s->GetAbsOffset(), s->GetStart()));
        s->SetLength(TrimSpanLike(end, s->GetAbsStart(), s->GetLength()), 0);
        if (s->GetStart().IsPositive())
            s->SetStartKeepEvents(first);
        // The first event lies inside the window, so nothing before the start is left to cut.
        cutStart = false;
    }
    CXTime last(converter, std::int32_t{0});
    s->GetContentEnd(&last, 1, false);
    if (cutEnd && (s->ContainsTime(last) || TrimSame(last, ce))) {
        // The window ends one unit after the latest event end.
        CXTime end(last);
        // The extra unit puts the end just past the last event. Content ending at or beyond `ce`
        // keeps `ce`, so the window never grows here.
        if (TrimBefore(last, ce))
            end += TrimUnitLike(end, converter);
        else
            end = ce;
        s->SetLength(TrimSpanLike(end, s->GetAbsStart(), s->GetLength()), 0);
        const CXTime newEnd = s->GetAbsEnd();
        // The envelopes were cut to the old end above, so they are cut again to the earlier one.
        for (CStream* other : linked)
            if (other != s && other->GetStreamClass() == CStream::kClassAutomation)
                TrimEnvelopeToRange(other, nullptr, &newEnd);
        cutEnd = false;
    }

    bool remove = false;
    // An edge still open here has content beyond it or no content in the window. With only the
    // start open, audio is removed when it ends at or before `cs`. With only the end open, the
    // clip is removed when its first event is not before `ce`.
    if (cutStart && cutEnd) {
        remove = s->IsWindowEmpty() != 0;
    } else if (cutStart) {
        if (audio)
            remove = !TrimBefore(cs, last);
        else
            remove = s->FindEventCovering(cs, false) >= s->GetEventCount();
    } else if (cutEnd) {
        remove = !TrimBefore(first, ce);
    } else {
        return 0;
    }
    if (remove) {
        if (!DeleteClip(s))
            return kStop;
        // Its set went with the stream: the walk goes on with the next one.
        return kDataNotDone;
    }
    if (audio)
        return CutAudio(s, cs, ce, cutStart, cutEnd) ? 0 : kStop;
    CutMidi(s, cs, ce, cutStart, cutEnd);
    return 0;
}

BOOL CCmdApplyTrimming::DeleteClip(CStream* s) {
    const std::vector<CStream*> linked = s->GetLinkedStreams();
    if (linked.empty())
        return FALSE;
    s->DetachSharedData();
    // The journal calls take the stream pointer, so they must run before the stream is destroyed.
    auto drop = [this](CStream* stream) {
        JournalDropStream(stream);
        if (m_journal)
            m_journal->ForgetPrivateStream(stream);
        CStream::DestroyStream(stream);
    };
    for (CStream* other : linked)
        if (other != s)
            drop(other);
    // The clip's own stream goes last, after the loop has compared the others against it. The
    // caller must not touch it afterwards.
    drop(s);
    return TRUE;
}

BOOL CCmdApplyTrimming::CutAudio(CStream* s, const CXTime& cs, const CXTime& ce, bool cutStart, bool cutEnd) {
    if (!s->DetachSharedData() || s->GetEventCount() < 1)
        return FALSE;
    std::int32_t e0 = 0;
    std::int32_t e1 = 0;
    s->GetEventSamples(0, &e0, &e1);
    CEvent cut;
    s->GetEventAbs(&cut, 0);
    IAudioEventPayload* audio = cut.GetAudioEvent();
    if (!audio)
        return FALSE;
    const std::int64_t n = audio->GetLength();
    // The tail goes first, so offsets counted from the original event start `e0` still hold for
    // the head. An event at sample 1000 with 5000 samples and a window of 2000..4000 loses
    // 3000..5000, then 0..1000, and keeps 2000 samples placed at 2000.
    if (cutEnd) {
        const std::int64_t keep = std::clamp<std::int64_t>(ce.GetSamples(nullptr, 0) - e0, 0, n);
        if (keep < n && !audio->DeleteRange(static_cast<std::int32_t>(keep), static_cast<std::int32_t>(n)))
            return FALSE;
    }
    if (cutStart) {
        const std::int64_t removed =
            std::clamp<std::int64_t>(cs.GetSamples(nullptr, 0) - e0, 0, audio->GetLength());
        if (removed > 0 && !audio->DeleteRange(0, static_cast<std::int32_t>(removed)))
            return FALSE;
        CXTime at(s->GetConverter(), std::int32_t{0});
        at.SetSamples(e0 + removed, 0);
        cut.SetTime(at);
    }
    // `cut` is a local event, so its new time reaches the stream only through this call.
    s->ReplaceEvent(0, cut);
    return TRUE;
}

void CCmdApplyTrimming::CutMidi(CStream* s, const CXTime& cs, const CXTime& ce, bool cutStart, bool cutEnd) {
    if (!s->DetachSharedData())
        return;
    if (cutStart) {
        // The event found here is deleted with those before it, not split as an envelope node is.
        // With i = 2, events 0 to 2 go.
        const std::int32_t i = s->FindEventCovering(cs, false);
        if (i < s->GetEventCount()) {
            s->DeleteEvents(0, i + 1);
            // The origin moves onto the window start; every event of the
            // clip (its envelopes' nodes too) keeps its absolute time and
            // the window now starts at the origin.
            CXTime origin(cs);
            origin.MakeTicks(nullptr);
            s->SetStartKeepEvents(origin);
        }
    }
    if (cutEnd) {
        // Index and count are read after the start cut. Event j itself stays, even if it runs past
        // the end: with j = 5 of 8, events 6 and 7 go.
        const std::int32_t j = s->FindEventCovering(ce, false);
        const std::int32_t n = s->GetEventCount();
        if (j < n && j + 1 < n)
            s->DeleteEvents(j + 1, n - j - 1);
    }
}
