/*
 * Cuts clips in two at a given time, at regular measures, at markers or at long silences.
 * RunInteractive and SplitAt put their settings in one static options slot and call Do; Prepare,
 * DoIt and the visits read them from there, so the slot must be filled first. DoIt works out the
 * cut times and passes each to Visit by overwriting the slot's split time, while the silence split
 * finds its own places in SilenceScan. In either case the existing stream becomes the earlier
 * piece and a duplicate becomes the later one.
 */
#include "ui/commands/cmd_split_clips.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/edit_command_prompts.h"
#include "interfaces/project_document.h"
#include "interfaces/time_property_host_provider.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "platform/ui/dialog.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/split_event.h"
#include "ui/shell/quorvane_app.h"

namespace {

std::unique_ptr<CSplitClipsOptions>& SplitOptionsSlot() {
    static std::unique_ptr<CSplitClipsOptions> options;
    return options;
}

bool SplitCropMidiOn() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bCropMidi != 0;
}

std::int32_t SplitSamplesBetween(const CXTime& start, const CXTime& end) {
    const std::int64_t n = end.GetSamples(nullptr, 0) - start.GetSamples(nullptr, 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX));
}

std::int32_t RoundedTick(std::int64_t uticks) {
    const std::int64_t tick = (uticks + 0x8000) >> 16;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, INT32_MIN, INT32_MAX));
}

// The smallest positive time step: one 65536th of a tick.
CXTime OneUTick(ITimeConvert* converter) { return CXTime(converter, std::int64_t{1}); }

bool IsLooped(CStream* stream) { return stream->GetLoopRemix() && stream->IsLoopEnabled(); }

void ShowNoMemory() {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(CCmdSplitClips::kNoMemoryText, 0);
}

// A duration from `from` to `to` in the form of the stream's start.
CXTime SpanInStartForm(CStream* stream, const CXTime& from, const CXTime& to) {
    CXTime span = to - from;
    if (stream->GetStart().IsTickForm())
        span.MakeTicks();
    else
        span.MakeSeconds();
    return span;
}

}  // namespace

// ---- options

CSplitClipsOptions::CSplitClipsOptions(ITimePropertyHostProvider* times)
    : splitTime(times, CXTime(nullptr, std::int32_t{0}), nullptr, nullptr),
      secondTime(times, CXTime(nullptr, std::int32_t{0}), nullptr, nullptr) {}

void CSplitClipsOptions::BindTimes(ITimePropertyHostProvider* times) {
    // The display formats are read first because the assignments below replace the whole
    // properties; value and format carry over, and only the time provider changes.
    const std::int32_t format = splitTime.GetFormat();
    const std::int32_t secondFormat = secondTime.GetFormat();
    splitTime = CPropXTime(times, splitTime.Get(), nullptr, nullptr);
    secondTime = CPropXTime(times, secondTime.Get(), nullptr, nullptr);
    splitTime.SetFormat(format);
    secondTime.SetFormat(secondFormat);
}

CSplitClipsOptions* CCmdSplitClips::FetchOptions(ITimePropertyHostProvider* times) {
    std::unique_ptr<CSplitClipsOptions>& slot = SplitOptionsSlot();
    if (!slot) {
        slot.reset(new (std::nothrow) CSplitClipsOptions(times));
        if (!slot) {
            ShowNoMemory();
            return nullptr;
        }
    }
    // The slot outlives a single project, so the times are bound again to the current one at each
    // fetch. The crop setting is also taken afresh from the application, which overrides the
    // choice of the last run.
    slot->BindTimes(times);
    slot->nonDestructive = CPropBool(SplitCropMidiOn() ? TRUE : FALSE);
    return slot.get();
}

CSplitClipsOptions* CCmdSplitClips::GetOptions() { return SplitOptionsSlot().get(); }

void CCmdSplitClips::DestroyOptions() { SplitOptionsSlot().reset(); }

// ---- entry points

CString CCmdSplitClips::GetName() {
    return CString(LoadResString(kNameText));
}

namespace {

ITimePropertyHostProvider* SplitTimesOf(CSelection* selection) {
    return selection ? dynamic_cast<ITimePropertyHostProvider*>(selection->GetDocument()) : nullptr;
}

}  // namespace

BOOL CCmdSplitClips::RunInteractive(CSelection* selection) {
    if (!selection || !selection->GetSeq())
        return FALSE;
    CSplitClipsOptions* options = FetchOptions(SplitTimesOf(selection));
    if (!options)
        return FALSE;
    CSeq* seq = selection->GetSeq();
    CXTime now(seq->GetTimeServer(), std::int32_t{0});
    seq->GetNow(&now);
    options->SetSplitTime(now);
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    if (!prompts || prompts->RunSplitClips(selection, options) != IDOK)
        return FALSE;
    // DoIt reads the starting measure from the split time, so the measure typed by the user is
    // turned into the time of its first beat.
    if (options->type.Get() == ESplitType::kEveryMeasures) {
        std::int32_t tick = 0;
        seq->GetMeterMap()->MbtToTicks(&tick, options->startMeasure.Get(), 1, 0);
        options->SetSplitTime(CXTime(seq->GetTimeServer(), tick));
    }
    return Do(selection);
}

BOOL CCmdSplitClips::SplitAt(CSelection* selection, const CXTime& first, const CXTime* second) {
    if (!selection || !selection->GetSeq())
        return FALSE;
    // Emptying the slot makes FetchOptions build default options, so the user's dialog settings
    // neither affect this split nor get changed by it. Both ways out put the old object back,
    // which also destroys the temporary one; `fresh` must not be used after that.
    std::unique_ptr<CSplitClipsOptions> kept = std::move(SplitOptionsSlot());
    CSplitClipsOptions* fresh = FetchOptions(SplitTimesOf(selection));
    if (!fresh) {
        SplitOptionsSlot() = std::move(kept);
        return FALSE;
    }
    if (second) {
        fresh->SetSecondTime(*second);
        fresh->splitTrackAtSecondTime = CPropBool(TRUE);
    }
    fresh->SetSplitTime(first);
    const BOOL result = Do(selection);
    SplitOptionsSlot() = std::move(kept);
    return result;
}

BOOL CCmdSplitClips::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!journal || !journal->DupeMarkers())
        return FALSE;
    CSplitClipsOptions* options = GetOptions();
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    if (!options || !options->splitTrackAtSecondTime.Get() || !events)
        return TRUE;
    // The clips of the selected clips' tracks that the second time will cut must be in the
    // journal before the walk, which sees only the journal's copies.
    const CXTime& second = options->secondTime.Get();
    for (CStream* stream : events->GetStreams()) {
        IStreamTrack* home = stream->GetTrack();
        auto* track = home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
        if (!track)
            continue;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* other = track->GetStreamAt(i);
            if (!other->IsStreamClass(CStream::kClassMidi) && !other->IsStreamClass(CStream::kClassAudio))
                continue;
            CXTime lo;
            CXTime hi;
            other->GetContentRange(&lo, &hi, 1);
            // The range test includes both ends and matches the one in Visit, so a clip that the
            // second time reaches there has been put in the journal here.
            const CXTime at(other->GetConverter(), second.GetTicks64());
            if (!at.IsAfter(hi) && !lo.IsAfter(at) && !journal->DupeStream(other, nullptr))
                return FALSE;
        }
    }
    return TRUE;
}

CXTime CCmdSplitClips::TicksTime(std::int64_t uticks) const {
    return CXTime(m_project ? m_project->GetTimeServer() : nullptr, uticks);
}

BOOL CCmdSplitClips::DoIt(CSelection* working) {
    CSplitClipsOptions* options = GetOptions();
    if (!working || !working->GetSeq() || !options)
        return FALSE;
    // SilenceScan and TicksTime depend on this pointer, which is set for the length of the walks
    // and cleared at the end.
    m_project = working->GetSeq();
    CMeterMap* meters = m_project->GetMeterMap();
    BOOL result = FALSE;
    switch (options->type.Get()) {
    case ESplitType::kAtTime:
        result = working->ForEachSelectedStream(this, TRUE, 3);
        break;
    case ESplitType::kEveryMeasures: {
        // At least 1, or the loops below would not end. The cuts run from late to early because
        // the stream keeps the earlier part and so still holds the times to come. With start
        // measure 5, every 4 and an end in measure 12, s climbs 5, 9, 13 and the cuts are tried at
        // 13, 9 and 5.
        const std::int32_t every = std::max(options->everyMeasures.Get(), 1);
        const std::int32_t a = meters->TicksToMeasure(RoundedTick(working->GetThru().GetTicks64()));
        const std::int32_t b = meters->TicksToMeasure(RoundedTick(options->splitTime.Get().GetTicks64()));
        std::int64_t s = b;
        while (s < a)
            s += every;
        if (s > INT32_MAX) {
            // The progression leaves the measure numbers: nothing to split.
            result = TRUE;
            break;
        }
        result = TRUE;
        for (; s >= b; s -= every) {
            std::int32_t tick = 0;
            meters->MbtToTicks(&tick, static_cast<std::int32_t>(s), 1, 0);
            options->SetSplitTime(CXTime(m_project->GetTimeServer(), tick));
            if (!working->ForEachSelectedStream(this, TRUE, 3)) {
                result = FALSE;
                break;
            }
        }
        break;
    }
    case ESplitType::kAtMarkers: {
        CMarkerMap* markers = m_project->GetMarkerMap();
        result = TRUE;
        // Goes from the last marker to the first for the same reason as the measures; without a
        // marker map the loop does not run and the result is success.
        for (int i = markers ? markers->GetCount() - 1 : -1; i >= 0; --i) {
            options->SetSplitTime(TicksTime(markers->GetMarkerTicks(*markers->GetMarker(i))));
            if (!working->ForEachSelectedStream(this, TRUE, 0)) {
                result = FALSE;
                break;
            }
        }
        break;
    }
    case ESplitType::kAtSilence:
        result = working->ForEachSelectedStream(this, TRUE, 0);
        break;
    }
    m_project = nullptr;
    return result;
}

int CCmdSplitClips::Visit(CSelection*, CStream* stream) {
    CSplitClipsOptions* options = GetOptions();
    if (!stream || !options)
        return IForEachStream::kStop;
    if (options->type.Get() == ESplitType::kAtSilence)
        return SilenceScan(stream);
    CXTime at(stream->GetConverter(), std::int32_t{0});
    at = CXTime(stream->GetConverter(), options->splitTime.Get().GetTicks64());
    // A clip that cannot be copied stays whole; the walk goes on.
    SplitStreamAt(stream, at);
    if (!options->splitTrackAtSecondTime.Get())
        return 0;
    const CXTime second(stream->GetConverter(), options->secondTime.Get().GetTicks64());
    IStreamTrack* home = stream->GetTrack();
    auto* track = home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
    if (!track)
        return IForEachStream::kStop;
    // The clips are collected before any is cut, since cutting adds streams while the track is
    // being listed. The later piece of the first cut can be among them: a clip from 0 to 10 cut at
    // 3 and 7 ends as 0-3, 3-7 and 7-10.
    std::vector<CStream*> holding;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* other = track->GetStreamAt(i);
        if (other->IsStreamClass(CStream::kClassMidi) || other->IsStreamClass(CStream::kClassAudio)) {
            CXTime lo;
            CXTime hi;
            other->GetContentRange(&lo, &hi, 1);
            if (!second.IsAfter(hi) && !lo.IsAfter(second))
                holding.push_back(other);
        }
    }
    for (CStream* other : holding)
        SplitStreamAt(other, second);
    return 0;
}

// ---- splitting

CStream* CCmdSplitClips::DuplicateClip(CStream* stream, bool keepEnvelopes) {
    CDict<CStream*, CStream*> made;
    // `made` receives every stream cloned along with the clip, the copy itself included. Unwanted
    // envelopes are destroyed before anything is journaled, so the journal gets no pointer to a
    // destroyed stream.
    CStream* copy = stream->CloneThroughClip(stream->GetTrack(), CStream::kClonePrivate, 0, &made);
    if (!copy)
        return nullptr;
    std::vector<CStream*> kept;
    CClip* clip = stream->GetClipPtr();
    const bool dropEnvelopes = !keepEnvelopes && clip && clip->IsEnvelopeExcluded();
    for (int i = 0; i < made.GetCount(); ++i) {
        CStream* dupe = made.GetAt(i);
        // A clip whose envelopes are excluded hands none of them to the piece cut off it.
        if (dropEnvelopes && dupe != copy && dupe->IsStreamClass(CStream::kClassAutomation))
            CStream::DestroyStream(dupe);
        else
            kept.push_back(dupe);
    }
    for (CStream* dupe : kept)
        JournalAddNewStream(dupe);
    return copy;
}

// Returns 2 when the copy fails and 1 otherwise, whether or not a cut was made. A destructive
// split divides the events between the pieces; a non-destructive one leaves all events in both and
// trims start and length. Audio and looped clips take the second way whatever the option says.
int CCmdSplitClips::SplitStreamAt(CStream* stream, const CXTime& time) {
    CSplitClipsOptions* options = GetOptions();
    if (!stream || !options)
        return 1;
    ITimeConvert* converter = stream->GetConverter();
    std::int32_t n = stream->GetEventCount();
    const bool nonDestructive = options->nonDestructive.Get() ||
                                stream->IsStreamClass(CStream::kClassAudio) || IsLooped(stream);
    if (!nonDestructive && n > 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            CEvent event;
            stream->GetEventAbs(&event, i);
            if (!event.HasSpan())
                continue;
            if (event.GetTime(converter).IsAfter(time))
                break;
            CStream* rest = nullptr;
            if (SplitEventAt(stream, i, time, &rest) == 1) {
                if (rest) {
                    // A plain audio event's later part went into a stream of its own.
                    JournalAddNewStream(rest);
                }
                // The cut can add an event and disturb the order, and the index search and the
                // deletions below rely on a sorted stream and a current count.
                stream->Resort();
                n = stream->GetEventCount();
                break;
            }
        }
    }
    CXTime a;
    CXTime b;
    stream->GetContentRange(&a, &b, 1);
    a.SetConverter(converter);
    b.SetConverter(converter);
    std::int32_t idx = 0;
    if (!nonDestructive) {
        idx = stream->FindEventIndex(time, false);
        // Each piece must keep at least one event. With 10 events and idx 4, the earlier piece
        // keeps 0 to 3 and the later one 4 to 9; an empty stream also leaves here.
        if (idx < 1 || idx > n - 1)
            return 1;
    }
    // A time on either edge makes no cut, so a clip already divided there is not divided again.
    // The test precedes the duplication, which would otherwise leave a needless copy in the
    // journal.
    if (!(a < time && time < b))
        return 1;
    CStream* later = DuplicateClip(stream, false);
    if (!later)
        return 2;
    if (!nonDestructive) {
        // Without this, deleting events would also take them from other clips that share the same
        // data. The duplicate was made earlier and still has the full list.
        stream->DetachSharedData();
        stream->DeleteEvents(idx, n - idx);
        CXTime end(converter, std::int32_t{0});
        // The earlier piece ends one 65536th of a tick after its last content, which may be well
        // before the cut time.
        stream->GetPrimaryLinkedContentEnd(&end);
        end += OneUTick(converter);
        stream->SetLength(SpanInStartForm(stream, a, end), 0);

        later->DeleteEvents(0, idx);
        CXTime first(converter, std::int32_t{0});
        // Read after the deletion, so it is the time of the first event that remains. With the
        // origin moved there the start becomes 0, and the length runs to the old end b, taken
        // before any change.
        later->GetFirstEventTime(&first);
        // The later piece begins at its first event; every event keeps its project time.
        later->MoveOriginKeepEvents(first);
        later->SetStart(CXTime(converter, std::int32_t{0}));
        later->SetLength(SpanInStartForm(later, first, b), 0);
        return 1;
    }
    // Both fades are read before the first SetFades overwrites them. The earlier piece keeps the
    // fade-in and the later one the fade-out, each cut to its piece: a fade of 48000 samples on a
    // piece of 30000 becomes 30000. The new edges get no fade.
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    if (CClip* clip = stream->GetClipPtr())
        clip->GetFades(&fadeIn, &fadeOut);
    stream->SetLength(SpanInStartForm(stream, a, time), 0);
    if (CClip* clip = stream->GetClipPtr())
        clip->SetFades(std::min(std::max(fadeIn, 0), SplitSamplesBetween(a, time)), 0);

    // A start is relative to the stream's offset: with offset 1000, a cut at 1600 gives a start of
    // 600.
    CXTime start = time - later->GetAbsOffset();
    if (later->GetStart().IsTickForm())
        start.MakeTicks();
    else
        start.MakeSeconds();
    later->SetStart(start);
    later->SetLength(SpanInStartForm(later, time, b), 0);
    if (CClip* clip = later->GetClipPtr()) {
        clip->SetFades(0, std::min(std::max(fadeOut, 0), SplitSamplesBetween(time, b)));
        clip->SetStartOffset(0);
    }
    return 1;
}

int CCmdSplitClips::SilenceScan(CStream* stream) {
    CSplitClipsOptions* options = GetOptions();
    CMeterMap* meters = m_project ? m_project->GetMeterMap() : nullptr;
    if (!meters)
        return IForEachStream::kStop;
    ITimeConvert* converter = stream->GetConverter();
    const std::int64_t gap = options->silenceMeasures.Get();
    // Tries each event from the last down to the second as the start of a later piece. A cut
    // affects the events from k onward, so the lower indexes stay valid for the rest of the loop.
    for (std::int32_t k = stream->GetEventCount() - 1; k >= 1; --k) {
        CXTime t(converter, std::int32_t{0});
        stream->GetEventAndTime(k, &t);
        t.SetConverter(converter);
        CXTime a;
        CXTime b;
        // Read again on each turn because an earlier cut has shortened the stream.
        stream->GetContentRange(&a, &b, 1);
        a.SetConverter(converter);
        b.SetConverter(converter);
        if (!(a < t && t < b))
            continue;
        bool any = false;
        std::int64_t latest = 0;
        for (std::int32_t i = 0; i < k; ++i) {
            CEvent event;
            stream->GetEventAbs(&event, i);
            CXTime end = event.GetTime(converter);
            end += event.GetDuration(converter, false);
            end.MakeTicks();
            if (!any || end.GetTicks64() > latest)
                latest = end.GetTicks64();
            any = true;
        }
        // If the preceding events all end by the visible start, the earlier piece would show
        // nothing.
        if (!any || latest <= a.GetTicks64())
            continue;
        // The gap is counted in measure numbers and must be exceeded: with a gap of 2 and the last
        // sound ending in measure 3, an event in measure 5 makes no cut and one in measure 6 does.
        const std::int64_t before = meters->TicksToMeasure(RoundedTick(latest));
        const std::int64_t here = meters->TicksToMeasure(RoundedTick(t.GetTicks64()));
        if (!(before + gap < here))
            continue;
        // The silence split keeps the envelopes of every piece.
        CStream* later = DuplicateClip(stream, true);
        if (!later)
            return IForEachStream::kStop;
        const std::int32_t n = stream->GetEventCount();
        if (!options->nonDestructive.Get()) {
            stream->DetachSharedData();
            stream->DeleteEvents(k, n - k);
            CXTime end(converter, std::int32_t{0});
            stream->GetPrimaryLinkedContentEnd(&end);
            end += OneUTick(converter);
            stream->SetLength(SpanInStartForm(stream, a, end), 0);
            later->DeleteEvents(0, k);
            // The later piece starts at the split event; the events keep their project times
            // even when the clip's visible start was trimmed.
            later->MoveOriginKeepEvents(t);
            later->SetStart(CXTime(converter, std::int32_t{0}));
            later->SetLength(SpanInStartForm(later, t, b), 0);
        } else {
            // The earlier piece stops where its last event ends, not at the next event, so the
            // silence belongs to neither piece.
            stream->SetLength(SpanInStartForm(stream, a, TicksTime(latest)), 0);
            CXTime start = later->GetStart();
            // The old start corresponds to a, so moving it by the distance from a to t puts the
            // visible edge on the event.
            start += SpanInStartForm(later, a, t);
            later->SetStart(start);
            later->SetLength(SpanInStartForm(later, t, b), 0);
            if (CClip* clip = later->GetClipPtr())
                clip->SetStartOffset(0);
        }
    }
    return 0;
}
