/*
 * Fills the clipboard project from a selection for scripts, the copy dialog and drags, which all
 * end in Do. Do walks the selection and the walks call back into this object: Visit lets
 * StartStream choose between skipping a stream, cloning it in one go and gathering it event by
 * event. Gathered events wait in m_cloneEvents until FinishCurrentClone hands them over, which
 * happens when the next stream starts or the event walk ends. m_streamMap pairs sources with their
 * clones for one Do, so that streams cloned together with their clip are not cloned again.
 */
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
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/copy_cut_dlgs.h"
#include "ui/commands/map_visitor.h"
#include "ui/commands/script_args.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"

namespace {

using namespace clipboard_fill;

}  // namespace

// Built on the first call from the defaults of CCmdCopyProps, so a run of the program starts with
// every option on. The dialog edits this one object in place.
CCmdCopyProps& LastCopyOptions() {
    static CCmdCopyProps options;
    return options;
}

void SetPropBool(CPropBool& option, BOOL on) {
    option.CopyFrom(CPropBool(on));
}

// A null project is accepted here and merely leaves the times without a time server; Do then
// refuses to run.
CCmdCopy::CCmdCopy(CSeq* seq)
    : m_seq(seq),
      m_from(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}),
      m_thru(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}),
      m_end(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}) {}

// Do frees the map after a successful event walk; a run that stopped early leaves it for this
// delete or for the next Do.
CCmdCopy::~CCmdCopy() {
    delete m_streamMap;
}

CScriptValue CCmdCopy::RunFromScript(CSelection* selection, std::int32_t argc,
                                     const WCHAR* const* argv, CScriptContext* context) {
    m_mode.nonInteractive = TRUE;
    CPropBool ignored;
    // The count includes the command's name, so 5 means four values. ShareClipData is TRUE by
    // default and has to be switched off for 5 and 6; with 7 the sixth value sets it. The two
    // automation options cannot be given and keep what they hold.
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

BOOL CCmdCopy::RunInteractive(CSelection* selection) {
    CCmdCopyProps& last = LastCopyOptions();
    CEditCopyDlg dialog(&last, nullptr);
    dialog.SetSelection(selection);
    const SelectionOffer offer = ProbeSelection(selection);
    struct Choice {
        CPropBool* own;
        CPropBool* global;
        bool offered;
    };
    const Choice choices[] = {
        {&EventsAndClips, &last.EventsAndClips, offer.events},
        {&ClipAutomation, &last.ClipAutomation, offer.clipEnvelopeNodes},
        {&TrackBusAutomation, &last.TrackBusAutomation, offer.trackEnvelopeNodes},
        {&Tempos, &last.Tempos, offer.tempos},
        {&MeterKey, &last.MeterKey, offer.meters},
        {&Markers, &last.Markers, offer.markers},
    };
    int kinds = 0;
    for (const Choice& c : choices) {
        // Starts from what the selection holds; this is already the final choice when no dialog is
        // shown.
        SetPropBool(*c.own, c.offered ? TRUE : FALSE);
        kinds += c.offered ? 1 : 0;
    }
    const bool eventsOrEnvelopes =
        offer.events || offer.clipEnvelopeNodes || offer.trackEnvelopeNodes;
    // This exit, Cancel and a dialog with nothing ticked all return before Do, so the earlier
    // clipboard contents survive.
    if (kinds == 0)
        return FALSE;
    // Markers alone give kinds 1 and are copied at once. Events alone also give 1, but still bring
    // up the dialog.
    if (kinds > 1 || eventsOrEnvelopes) {
        if (dialog.DoModal() != IDOK)
            return FALSE;
        for (const Choice& c : choices)
            SetPropBool(*c.own, c.offered && c.global->Get() ? TRUE : FALSE);
    }
    SetPropBool(ShareClipData, TRUE);
    bool any = false;
    for (const Choice& c : choices)
        any = any || c.own->Get();
    if (!any)
        return FALSE;
    return Do(selection);
}

// The mode has to be set before Do, because StartStream reads the filter and the collect flag
// during the walk. The filter set must stay alive until Do returns.
BOOL CCmdCopy::CopyForDrag(CSelection* selection, const CSet<std::int32_t>* trackFilter,
                           BOOL nonInteractive) {
    m_mode.BeginDrag(trackFilter, nonInteractive);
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
    // From here on the previous contents are gone, even when the copy fails later.
    ClearClipboardSeq();
    if (!CreateClipboardSeq(TRUE))
        return FALSE;
    // Paste keeps the track layout and links only for material of this project.
    GetClipboardSeqRecord().source = m_seq;
    // The tempo valid at From goes in ahead of the range's own entries, so material lying between
    // two tempo changes still has one.
    if (!AddTempoInForce(m_seq, m_from))
        return FALSE;
    CMapVisitorSlot<CCmdCopy> tempos(this, &CCmdCopy::OnTempo);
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
        // No further stream follows to flush the last one, so its gathered events are handed over
        // here.
        if (!FinishCurrentClone() || !selection->ForEachSelectedTrack(this)) {
            ClearClipboardSeq();
            return FALSE;
        }
        delete m_streamMap;
        m_streamMap = nullptr;
    }
    // Has to follow the event walk, because CutCloneToRange may have moved m_end past Thru.
    SetClipboardTimeRange(m_from, m_end);

    if (MeterKey.Get()) {
        CMapVisitorSlot<CCmdCopy> meters(this, &CCmdCopy::OnMeter);
        if (!selection->ForEachMeterChangeInRange(&meters, false)) {
            ClearClipboardSeq();
            return FALSE;
        }
    }
    if (Markers.Get()) {
        CMapVisitorSlot<CCmdCopy> markers(this, &CCmdCopy::OnMarker);
        if (!selection->ForEachMarkerInRange(&markers)) {
            ClearClipboardSeq();
            return FALSE;
        }
    }
    // The tempo added for From and the tracks do not set m_copied. Selecting only empty tracks,
    // with no map entries in the range, therefore ends with an empty clipboard and TRUE.
    if (!m_copied) {
        ClearClipboardSeq();
        return TRUE;
    }
    OrderClipboardTracksLike(m_seq);
    ClipboardNoOp();
    return TRUE;
}

bool CCmdCopy::FinishCurrentClone() {
    m_currentClone = nullptr;
    return m_cloneEvents.FinishOrReport();
    m_currentStream = nullptr;
}

// A nonzero answer from StartStream goes straight back to the walk. Zero means the stream is
// gathered event by event, and the event that started it is then copied in the same call.
int CCmdCopy::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    if (stream != m_currentStream) {
        const int started = StartStream(selection, stream);
        if (started != 0)
            return started;
    }
    return CopyOneEvent(stream, index);
}

// Returns kStop on failure, kSkipStream when the stream is refused or its clone is already
// complete, and kNext when its events are to follow one by one. The previous clone is finished
// first, because m_cloneEvents gathers for one clone at a time.
int CCmdCopy::StartStream(CSelection* selection, CStream* stream) {
    if (!FinishCurrentClone())
        return IForEachEvent::kStop;
    IStreamTrack* home = stream->GetTrack();
    auto* track = home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
    if (!track)
        return kSkipStream;
    if (m_mode.trackFilter && !m_mode.trackFilter->Contains(track->GetIndex()))
        return kSkipStream;
    CXTime cs;
    CXTime ce;
    // Touching the range is not enough: with From at 960, content from 0 to 960 is skipped, as is
    // content starting exactly at Thru.
    stream->GetContentRange(&cs, &ce, 1);
    if (!(cs < m_thru && ce.IsAfter(m_from)))
        return kSkipStream;
    CTrack* clipTrack = clipboard_fill::ClipboardTrackFor(track);
    if (!clipTrack) {
        ReportOutOfMemory();
        return IForEachEvent::kStop;
    }

    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    const bool envelope = stream->IsStreamClass(CStream::kClassAutomation);
    const GUID kind = clipboard_fill::ContainerKindOf(stream);
    bool taken = false;
    bool trackEnvelope = false;
    const bool cloneClip = ClipAutomation.Get() != FALSE;
    // Bus envelopes are taken too, but only track envelopes set trackEnvelope, which forces an
    // empty clone below.
    if (TrackBusAutomation.Get() && envelope) {
        taken = kind == CONTAINER_TRACK || kind == CONTAINER_BUS;
        trackEnvelope = kind == CONTAINER_TRACK;
    }
    // A clip envelope is taken only if the clip's primary stream is a different stream and is
    // selected as well; selected nodes alone are not enough.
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
    // Other selection types cannot answer these questions; both flags then stay false and the
    // stream goes event by event.
    const bool whole = trkEvt && trkEvt->IsStreamWhollySelected(stream, TRUE);
    const bool range = trkEvt && trkEvt->IsStreamSelectionExact(stream);
    const bool audio = stream->IsStreamClass(CStream::kClassAudio);
    const bool midi = stream->IsStreamClass(CStream::kClassMidi);
    const std::int32_t dataMode =
        ShareClipData.Get() ? CStream::kCloneShared : CStream::kClonePrivate;
    // An audio clip from 0 to 4 selected exactly from 1 to 3 is cloned with its data and trimmed
    // later. The same selection on an unlooped MIDI clip with cropping off gives an empty clone
    // that receives single events. Adding events to a clone that already has its data would double
    // them.
    std::int32_t mode = CStream::kCloneEmpty;
    if (trackEnvelope)
        mode = CStream::kCloneEmpty;
    else if (whole)
        mode = dataMode;
    else if (!m_mode.nonInteractive && range &&
             (audio || envelope || IsLoopedMidi(stream) || CropMidiOn()))
        mode = dataMode;

    CStream* clone = nullptr;
    bool secondary = false;
    // An envelope cloned earlier along with its clip is found here, and the mode chosen above is
    // then not used.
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
            ReportOutOfMemory();
            return IForEachEvent::kStop;
        }
        // Cloning through the clip can yield several streams at once. Recording every pair lets
        // later visits find them, and the flags also cover envelopes that came along without a
        // visit of their own.
        for (int i = 0; i < made.GetCount(); ++i) {
            CStream* source = made.GetKeyAt(i);
            CStream* copy = made.GetAt(i);
            m_streamMap->SetAt(source, copy);
            if (copy->IsStreamClass(CStream::kClassAutomation) && copy->HasEnvelopeObject())
                (ContainerKindOf(source) == CONTAINER_CLIP ? record.hasClipAutomation
                                                            : record.hasTrackBusAutomation) = TRUE;
        }
    } else {
        // A clone that is not its own primary shares a clip with the one that is, so it must not
        // have that clip trimmed again.
        secondary = clone->FindPrimaryLinkedStream() != clone;
    }

    bool eventByEvent = false;
    if (!m_mode.nonInteractive) {
        if (midi && !whole && !IsLoopedMidi(stream) && !CropMidiOn())
            eventByEvent = true;
        else if (trackEnvelope || (!whole && !range))
            eventByEvent = true;
    } else {
        // Non-interactive runs do not trim: a stream that is only partly selected is copied event
        // by event, even when the selection matches the range exactly.
        eventByEvent = !whole;
    }
    if (!eventByEvent) {
        if (!m_mode.nonInteractive && range && !secondary)
            CutCloneToRange(selection, stream, clone);
        CollectClone(clone, m_mode.collect != FALSE);
        m_copied = TRUE;
        // The clone needs no single events, so the walk can pass over the rest of this stream.
        return kSkipStream;
    }
    m_currentStream = stream;
    m_currentClone = clone;
    m_cloneEvents.Start(clone, stream->GetEventCount());
    return kNext;
}

int CCmdCopy::CopyOneEvent(CStream* stream, std::int32_t index) {
    if (!m_currentClone)
        return IForEachEvent::kStop;
    // An event without a length has nothing to cut and is taken over by its index.
    if (!stream->ReadEvent(index)->HasSpan()) {
        if (!m_cloneEvents.AddFrom(stream, index)) {
            ReportOutOfMemory();
            return IForEachEvent::kStop;
        }
        m_copied = TRUE;
        return kNext;
    }
    // An event with a length goes in as its part between From and Thru.
    CEvent event;
    stream->GetEventAbs(&event, index);
    CEvent before;
    // SplitAt leaves the later part in the event and puts the earlier part in its argument. With
    // From 480 and Thru 1440, an event from 0 to 1920 first becomes 480 to 1920, then middle
    // receives 480 to 1440.
    event.SplitAt(before, m_from);
    if (event.GetKind() != 0) {
        CEvent middle;
        event.SplitAt(middle, m_thru);
        event = middle;
    }
    // Kind 0 means nothing of the event was left inside the range, which is no error.
    if (event.GetKind() == 0)
        return kNext;
    if (!m_cloneEvents.Add(event)) {
        ReportOutOfMemory();
        return IForEachEvent::kStop;
    }
    m_copied = TRUE;
    return kNext;
}

void CCmdCopy::CutCloneToRange(CSelection* selection, CStream* source, CStream* clone) {
    CXTime cs;
    CXTime ce;
    source->GetContentRange(&cs, &ce, 1);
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
                // With Thru at 1000, the last selected controller at 960 and the next event at
                // 1200, m_end becomes 1200. The stream's final event has no successor, so its own
                // end is used if that lies past Thru.
                CXTime grown(m_thru);
                if (last == source->GetEventCount() - 1) {
                    CXTime end(at);
                    end += e->GetDuration(source->GetConverter(), false);
                    if (end.IsAfter(m_thru))
                        grown = end;
                } else {
                    source->GetEventAndTime(last + 1, &grown);
                }
                // m_end only ever grows here, so after the walk it holds the furthest end found in
                // the trimmed streams.
                if (grown.IsAfter(m_end))
                    m_end = grown;
            }
        }
    }
    // The clip itself is still cut at Thru; the grown end affects only the clipboard's time range.
    TrimCloneToRange(source, clone, m_from, m_thru);
}

// Gives a selected track its clipboard track even if none of its streams was copied. Input echo is
// switched off on the clipboard's track, not on the project's.
int CCmdCopy::Visit(CSelection*, CTrack* track) {
    CTrack* clipTrack = clipboard_fill::ClipboardTrackFor(track);
    if (!clipTrack) {
        ReportOutOfMemory();
        return IForEachEvent::kStop;
    }
    clipTrack->GetStrip().SetInputEcho(0);
    return 0;
}

// A tempo change in the range counts as copied material even with the Tempos option off, so it
// keeps the clipboard from being cleared.
int CCmdCopy::OnTempo(CSelection*, int index) {
    if (!CopyTempoEntry(m_seq, index))
        return ISelectionMapVisitor::kStop;
    m_copied = TRUE;
    GetClipboardSeqRecord().hasTempos = Tempos.Get();
    return ISelectionMapVisitor::kNext;
}

// The flag is set per copied entry, so a range without meter or key changes leaves it unset
// although the option is on.
int CCmdCopy::OnMeter(CSelection*, int index) {
    if (!CopyMeterEntry(m_seq, index, m_from))
        return ISelectionMapVisitor::kStop;
    m_copied = TRUE;
    GetClipboardSeqRecord().hasMeterKey = TRUE;
    return ISelectionMapVisitor::kNext;
}

int CCmdCopy::OnMarker(CSelection*, int index) {
    if (!CopyMarker(m_seq, index, m_from))
        return ISelectionMapVisitor::kStop;
    m_copied = TRUE;
    return ISelectionMapVisitor::kNext;
}
