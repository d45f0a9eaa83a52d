#include "ui/commands/copy_command.h"

#include <algorithm>
#include <new>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/time_server.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/message_box.h"
#include "ui/commands/script_args.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr std::int64_t kCopyUTicksPerTick = 65536;

// The nearest whole tick (a half rounds up).
std::int32_t WholeTick(const CXTime& t) {
    return static_cast<std::int32_t>((t.GetTicks64() + kCopyUTicksPerTick / 2) >> 16);
}

bool CopyCropMidiOn() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bCropMidi != 0;
}

GUID ContainerKindOf(CStream* stream) {
    GUID container = GUID_NULL;
    if (!stream->IsStreamClass(CStream::kClassAutomation))
        return container;
    if (CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject()) {
        INT number = 0;
        GUID id = GUID_NULL;
        envelope->GetContainerAttributes(&container, &number, &id);
    }
    return container;
}

bool IsLoopedMidi(CStream* stream) {
    CStreamLoopRemix* loop = stream->GetLoopRemix();
    return loop && stream->IsLoopEnabled();
}

// Out of memory while filling the clipboard.
void ReportCopyFailure() {
    MessageBoxW(nullptr, LoadResString(17146), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// Adapts one map walk of the selection to one of the command's visitors.
class CopyMapVisitor final : public ISelectionMapVisitor {
public:
    using Slot = int (CCmdCopy::*)(CSelection*, int);
    CopyMapVisitor(CCmdCopy* command, Slot slot) : m_command(command), m_slot(slot) {}
    int Visit(CSelection* selection, int index) override {
        return (m_command->*m_slot)(selection, index);
    }

private:
    CCmdCopy* m_command;
    Slot m_slot;
};

}  // namespace

CCmdCopyProps& LastCopyOptions() {
    static CCmdCopyProps options;
    return options;
}

CSet<CStream*>& CollectedCloneStreams() {
    static CSet<CStream*> streams;
    return streams;
}

CSet<CClip*>& CollectedCloneClips() {
    static CSet<CClip*> clips;
    return clips;
}

void SetPropBool(CPropBool& option, BOOL on) {
    option.CopyFrom(CPropBool(on));
}

CCmdCopy::CCmdCopy(CSeq* seq)
    : m_seq(seq),
      m_from(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}),
      m_thru(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}),
      m_end(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}) {}

CCmdCopy::~CCmdCopy() {
    delete m_streamMap;
}

CScriptValue CCmdCopy::RunFromScript(CSelection* selection, std::int32_t argc,
                                     const CScriptValue* argv, CScriptContext* context) {
    m_nonInteractive = TRUE;
    CPropBool ignored;
    switch (argc) {
        case 5:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&EventsAndClips, &Tempos, &MeterKey, &Markers});
            SetPropBool(ShareClipData, FALSE);
            break;
        case 6:
            SetPropsFromScriptArgs(argc, argv, context,
                                   {&EventsAndClips, &Tempos, &MeterKey, &Markers, &ignored});
            SetPropBool(ShareClipData, FALSE);
            break;
        case 7:
            SetPropsFromScriptArgs(
                argc, argv, context,
                {&EventsAndClips, &Tempos, &MeterKey, &Markers, &ignored, &ShareClipData});
            break;
        default:
            ThrowScriptError(CScriptContext::kErrArgCount, GetScriptName());
    }
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdCopy::CopyForDrag(CSelection* selection, const CSet<std::int32_t>* trackFilter,
                           BOOL nonInteractive) {
    CollectedCloneStreams().RemoveAll();
    CollectedCloneClips().RemoveAll();
    m_trackFilter = trackFilter;
    m_collect = TRUE;
    m_nonInteractive = nonInteractive;
    return Do(selection);
}

BOOL CCmdCopy::Do(CSelection* selection) {
    CWaitCursorScope wait;
    if (!selection || !m_seq)
        return FALSE;
    m_from = selection->GetFrom();
    m_thru = selection->GetThru();
    m_end = m_thru;
    m_copied = FALSE;
    ClearClipboardSeq();
    if (!CreateClipboardSeq(TRUE))
        return FALSE;
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CSeq* clip = record.project;

    // The tempo in force at From opens the clipboard's tempo map.
    CTempoMap* sourceTempo = m_seq->GetTempoMap();
    CTempoMap* clipTempo = clip->GetTempoMap();
    if (!sourceTempo || !clipTempo)
        return FALSE;
    const int inForce = sourceTempo->FindEntryByTick(WholeTick(m_from));
    const CTempoEntry* entry = sourceTempo->GetEntry(
        std::clamp(inForce, 0, std::max(0, sourceTempo->GetEntryCount() - 1)));
    int at = 0;
    if (!entry || !clipTempo->InsertEntry(clip, *entry, &at))
        return FALSE;
    CopyMapVisitor tempos(this, &CCmdCopy::OnTempo);
    if (!selection->ForEachTempoChangeInRange(&tempos)) {
        ClearClipboardSeq();
        return FALSE;
    }

    if (EventsAndClips.Get() || ClipAutomation.Get() || TrackBusAutomation.Get()) {
        m_currentStream = nullptr;
        m_currentClone = nullptr;
        delete m_streamMap;
        m_streamMap = new (std::nothrow) CDict<CStream*, CStream*>();
        if (!m_streamMap || !selection->ForEachSelectedEvent(this, TRUE, TRUE, 0)) {
            ClearClipboardSeq();
            return FALSE;
        }
        FinishCurrentClone();
        if (!selection->ForEachSelectedTrack(this)) {
            ClearClipboardSeq();
            return FALSE;
        }
        delete m_streamMap;
        m_streamMap = nullptr;
    }
    SetClipboardTimeRange(m_from, m_end);

    if (MeterKey.Get()) {
        CopyMapVisitor meters(this, &CCmdCopy::OnMeter);
        if (!selection->ForEachMeterChangeInRange(&meters, false)) {
            ClearClipboardSeq();
            return FALSE;
        }
    }
    if (Markers.Get()) {
        CopyMapVisitor markers(this, &CCmdCopy::OnMarker);
        if (!selection->ForEachMarkerInRange(&markers)) {
            ClearClipboardSeq();
            return FALSE;
        }
    }
    if (!m_copied) {
        ClearClipboardSeq();
        return TRUE;
    }
    // The clipboard's tracks in the source's order.
    std::vector<std::int32_t> sourceOrder;
    m_seq->GetTrackIds(&sourceOrder, FALSE);
    const std::vector<std::int32_t> clipIds = clip->GetAllTrackIds();
    std::vector<std::size_t> positions;
    for (const std::int32_t id : clipIds) {
        const auto it = std::find(sourceOrder.begin(), sourceOrder.end(), id);
        if (it != sourceOrder.end())
            positions.push_back(static_cast<std::size_t>(it - sourceOrder.begin()));
    }
    std::sort(positions.begin(), positions.end());
    std::vector<std::int32_t> order;
    for (const std::size_t p : positions)
        order.push_back(sourceOrder[p]);
    if (order.size() == clipIds.size())
        clip->ReorderTracks(order);
    ClipboardNoOp();
    return TRUE;
}

CTrack* CCmdCopy::ClipboardTrackFor(CTrack* source) {
    CSeq* clip = GetClipboardSeqRecord().project;
    if (!clip || !source)
        return nullptr;
    CTrack* track = nullptr;
    if (SUCCEEDED(clip->GetTrackById(source->GetIndex(), &track)) && track)
        return track;
    return source->Clone(clip, 0, 1, 1, 0, FALSE, nullptr, 0, TRUE);
}

void CCmdCopy::FinishCurrentClone() {
    if (m_currentClone && !CollectedCloneStreams().Contains(m_currentClone))
        m_currentClone->Resort();
    m_currentClone = nullptr;
    m_currentStream = nullptr;
}

void CCmdCopy::Collect(CStream* clone) {
    if (!m_collect || !clone)
        return;
    CollectedCloneStreams().Add(clone);
    if (CClip* clip = clone->GetClipPtr())
        CollectedCloneClips().Add(clip);
}

int CCmdCopy::OnEvent(CSelection* selection, CStream* stream, std::int32_t index) {
    if (stream != m_currentStream) {
        const int started = StartStream(selection, stream);
        if (started != 0)
            return started;
    }
    return CopyOneEvent(stream, index);
}

int CCmdCopy::StartStream(CSelection* selection, CStream* stream) {
    FinishCurrentClone();
    IStreamTrack* home = stream->GetTrack();
    auto* track = home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
    if (!track)
        return kSkipStream;
    if (m_trackFilter && !m_trackFilter->Contains(track->GetIndex()))
        return kSkipStream;
    CXTime cs;
    CXTime ce;
    stream->GetContentRange(&cs, &ce, 1);
    if (!(cs < m_thru && ce.IsAfter(m_from)))
        return kSkipStream;
    CTrack* clipTrack = ClipboardTrackFor(track);
    if (!clipTrack) {
        ReportCopyFailure();
        return IForEachEvent::kStop;
    }

    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    const bool envelope = stream->IsStreamClass(CStream::kClassAutomation);
    const GUID kind = ContainerKindOf(stream);
    bool taken = false;
    bool trackEnvelope = false;
    const bool cloneClip = ClipAutomation.Get() != FALSE;
    if (TrackBusAutomation.Get() && envelope) {
        taken = kind == CONTAINER_TRACK || kind == CONTAINER_BUS;
        trackEnvelope = kind == CONTAINER_TRACK;
    }
    if (cloneClip && envelope && kind == CONTAINER_CLIP) {
        CStream* primary = stream->FindPrimaryLinkedStream();
        taken = primary && primary != stream && selection->IsStreamSelected(primary);
    }
    if (EventsAndClips.Get()) {
        if (stream->IsStreamClass(CStream::kClassAudio)) {
            taken = true;
            record.hasAudio = TRUE;
        } else if (stream->IsStreamClass(CStream::kClassMidi)) {
            taken = true;
            record.hasMidi = TRUE;
        }
    }
    if (!taken)
        return kSkipStream;

    auto* trkEvt = selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection)
                                                      : nullptr;
    const bool whole = trkEvt && trkEvt->IsStreamWhollySelected(stream, TRUE);
    const bool range = trkEvt && trkEvt->IsStreamSelectionExact(stream);
    const bool audio = stream->IsStreamClass(CStream::kClassAudio);
    const bool midi = stream->IsStreamClass(CStream::kClassMidi);
    const std::int32_t dataMode =
        ShareClipData.Get() ? CStream::kCloneShared : CStream::kClonePrivate;
    std::int32_t mode = CStream::kCloneEmpty;
    if (trackEnvelope)
        mode = CStream::kCloneEmpty;
    else if (whole)
        mode = dataMode;
    else if (!m_nonInteractive && range &&
             (audio || envelope || IsLoopedMidi(stream) || CopyCropMidiOn()))
        mode = dataMode;

    CStream* clone = nullptr;
    bool secondary = false;
    if (!m_streamMap->Lookup(stream, &clone)) {
        CDict<CStream*, CStream*> made;
        if (cloneClip) {
            clone = stream->CloneThroughClip(clipTrack, mode, 0, &made);
        } else {
            clone = stream->Clone(clipTrack, mode, 1, nullptr);
            if (clone)
                made.SetAt(stream, clone);
        }
        if (!clone) {
            ReportCopyFailure();
            return IForEachEvent::kStop;
        }
        for (int i = 0; i < made.GetCount(); ++i) {
            CStream* source = made.GetKeyAt(i);
            CStream* copy = made.GetAt(i);
            m_streamMap->SetAt(source, copy);
            if (copy->IsStreamClass(CStream::kClassAutomation) && copy->HasEnvelopeObject())
                (ContainerKindOf(source) == CONTAINER_CLIP ? record.hasClipAutomation
                                                            : record.hasTrackBusAutomation) = TRUE;
        }
    } else {
        secondary = clone->FindPrimaryLinkedStream() != clone;
    }

    bool eventByEvent = false;
    if (!m_nonInteractive) {
        if (midi && !whole && !IsLoopedMidi(stream) && !CopyCropMidiOn())
            eventByEvent = true;
        else if (trackEnvelope || (!whole && !range))
            eventByEvent = true;
    } else {
        eventByEvent = !whole;
    }
    if (!eventByEvent) {
        if (!m_nonInteractive && range && !secondary)
            CutCloneToRange(selection, stream, clone);
        Collect(clone);
        m_copied = TRUE;
        return kSkipStream;
    }
    m_currentStream = stream;
    m_currentClone = clone;
    return kNext;
}

int CCmdCopy::CopyOneEvent(CStream* stream, std::int32_t index) {
    if (!m_currentClone)
        return IForEachEvent::kStop;
    CEvent event;
    stream->GetEventAbs(&event, index);
    if (event.HasSpan()) {
        CEvent before;
        event.SplitAt(before, m_from);
        if (event.GetKind() != 0) {
            CEvent middle;
            event.SplitAt(middle, m_thru);
            event = middle;
        }
        if (event.GetKind() == 0)
            return kNext;
    }
    // Times go in relative to the clone's origin, in its form; the clone is
    // sorted once when the walk leaves it.
    ITimeConvert* converter = m_currentClone->GetConverter();
    const CXTime origin(m_currentClone->GetAbsOffset());
    CXTime relative = event.GetTime(converter);
    relative -= origin;
    event.SetTime(relative);
    if (event.IsTickTime() != m_currentClone->GetStart().IsTickForm())
        event.ConvertTimeBase(m_currentClone->GetStart(), &origin);
    CContainerPin pin(m_currentClone);
    if (!m_currentClone->InsertEventAt(m_currentClone->GetEventCount(), event)) {
        ReportCopyFailure();
        return IForEachEvent::kStop;
    }
    m_copied = TRUE;
    return kNext;
}

void CCmdCopy::CutCloneToRange(CSelection* selection, CStream* source, CStream* clone) {
    CXTime cs;
    CXTime ce;
    source->GetContentRange(&cs, &ce, 1);
    const CXTime offset(source->GetAbsOffset());
    const bool fromInside = cs < m_from && m_from < ce;
    const bool thruInside = cs < m_thru && m_thru < ce;
    if (thruInside && selection->IsTrackEventSelection()) {
        auto* trkEvt = static_cast<CTrkEvtSelection*>(selection);
        const std::int32_t last = trkEvt->GetLastSelectedIndex(source);
        if (last >= 0) {
            CXTime at;
            const CEvent* e = source->GetEventAndTime(last, &at);
            const std::uint8_t kind = e->GetKind();
            if (kind != CEvent::WAVE && kind != CEvent::SHAPE && kind != CEvent::NOTE &&
                !at.IsAfter(m_thru)) {
                CXTime grown(m_thru);
                if (last == source->GetEventCount() - 1) {
                    CXTime end(at);
                    end += e->GetDuration(source->GetConverter(), false);
                    if (end.IsAfter(m_thru))
                        grown = end;
                } else {
                    source->GetEventAndTime(last + 1, &grown);
                }
                if (grown.IsAfter(m_end))
                    m_end = grown;
            }
        }
    }
    CClip* clip = clone->GetClipPtr();
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    if (clip)
        clip->GetFades(&fadeIn, &fadeOut);
    fadeIn = std::max(fadeIn, 0);
    fadeOut = std::max(fadeOut, 0);
    auto samples = [](const CXTime& a, const CXTime& b) {
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(0, b.GetSamples(nullptr, 0) - a.GetSamples(nullptr, 0)));
    };
    if (fromInside && thruInside) {
        // The fade edges stay where they were, held inside the new range.
        CXTime fadeInEnd(cs);
        CXTime fadeOutStart(ce);
        fadeInEnd.SetSamples(cs.GetSamples(nullptr, 0) + fadeIn, 0);
        fadeOutStart.SetSamples(ce.GetSamples(nullptr, 0) - fadeOut, 0);
        clone->SetStart(m_from - offset);
        clone->SetLength(m_thru - m_from, 0);
        CXTime rs;
        CXTime re;
        clone->GetContentRange(&rs, &re, 1);
        if (fadeInEnd < rs)
            fadeInEnd = rs;
        if (fadeInEnd.IsAfter(re))
            fadeInEnd = re;
        if (fadeOutStart < rs)
            fadeOutStart = rs;
        if (fadeOutStart.IsAfter(re))
            fadeOutStart = re;
        if (clip)
            clip->SetFades(samples(rs, fadeInEnd), samples(fadeOutStart, re));
    } else if (fromInside) {
        clone->SetStart(m_from - offset);
        clone->SetLength(ce - m_from, 0);
        if (clip)
            clip->SetFades(0, std::min(fadeOut, samples(m_from, ce)));
    } else if (thruInside) {
        clone->SetLength(m_thru - cs, 0);
        if (clip)
            clip->SetFades(std::min(fadeIn, samples(cs, m_thru)), 0);
    } else {
        return;
    }
    if (!clone->GetStart().IsTickForm()) {
        const CXTime absStart = clone->GetAbsStart();
        if (absStart.IsAfter(clone->GetAbsOffset())) {
            clone->DetachSharedData();
            clone->SetStartKeepEvents(absStart);
        }
    }
}

int CCmdCopy::OnTrack(CSelection*, CTrack* track) {
    CTrack* clipTrack = ClipboardTrackFor(track);
    if (!clipTrack) {
        ReportCopyFailure();
        return IForEachEvent::kStop;
    }
    clipTrack->GetStrip().SetInputEcho(0);
    return 0;
}

int CCmdCopy::OnTempo(CSelection*, int index) {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    const CTempoEntry* entry = m_seq->GetTempoMap()->GetEntry(index);
    int at = 0;
    if (!entry || !record.project->GetTempoMap()->InsertEntry(record.project, *entry, &at))
        return ISelectionMapVisitor::kStop;
    m_copied = TRUE;
    record.hasTempos = Tempos.Get();
    return ISelectionMapVisitor::kNext;
}

int CCmdCopy::OnMeter(CSelection*, int index) {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CMeterMap* source = m_seq->GetMeterMap();
    const CMeterEntry* entry = source->GetEntry(index);
    if (!entry)
        return ISelectionMapVisitor::kStop;
    CMeterEntry copy = *entry;
    copy.measure = entry->measure + 1 - source->TicksToMeasure(WholeTick(m_from));
    if (!record.project->GetMeterMap()->InsertEntry(copy))
        return ISelectionMapVisitor::kStop;
    m_copied = TRUE;
    record.hasMeterKey = TRUE;
    return ISelectionMapVisitor::kNext;
}

int CCmdCopy::OnMarker(CSelection*, int index) {
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    CMarkerMap* source = m_seq->GetMarkerMap();
    const CMarker* marker = source->GetMarker(index);
    if (!marker)
        return ISelectionMapVisitor::kStop;
    CMarker copy = *marker;
    CMarkerMap* target = record.project->GetMarkerMap();
    const std::int64_t relative =
        source->GetMarkerTicks(*marker) - std::int64_t{WholeTick(m_from)} * kCopyUTicksPerTick;
    target->SetMarkerTime(&copy, CXTime(record.project->GetTimeServer(), relative));
    if (!target->AddMarker(copy))
        return ISelectionMapVisitor::kStop;
    m_copied = TRUE;
    return ISelectionMapVisitor::kNext;
}
