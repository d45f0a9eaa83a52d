/*
 * Removes the selected range from a project, and when cutting first copies it to the clipboard
 * sequence, all within one undoable command. Prepare runs before DoIt: it fixes the range and the
 * gap edges and journals the maps and streams about to change, while DoIt does the editing. DoIt
 * walks the selection through the Visit overloads. The event walk copies and removes, the track
 * walk adds clipboard tracks, and the stream walk destroys what was emptied or marked. Tempo,
 * meter and marker callbacks follow, and CloseGap comes last because it moves what the earlier
 * steps left behind. Fields such as m_currentStream, m_currentClone and m_pendingRemovals carry
 * state from one callback to the next.
 */
#include "ui/commands/cut_delete.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "foundation/settings/ui_hooks.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/engine_transport.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/undo_history.h"
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/copy_cut_dlgs.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/map_visitor.h"
#include "ui/commands/script_args.h"
#include "ui/commands/split_event.h"
#include "ui/shell/clipboard_seq.h"

using namespace clipboard_fill;

namespace {

std::int64_t UTicksOf(const CXTime& t) {
    return t.GetTicks64();
}

// Gives null for a stream that has no home track. Callers test for that and pass over the stream.
CTrack* TrackOfStream(CStream* stream) {
    IStreamTrack* home = stream->GetTrack();
    return home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
}

// A plain audio clip keeps one stretch of audio: a cut piece goes into a
// stream of its own.
bool IsPlainAudio(CStream* stream) {
    return stream->IsStreamClass(CStream::kClassAudio) && stream->GetLoopValue() == 0;
}

// Beats count from 1 and ticks from 0, so a measure starts at beat 1, tick 0.
bool IsFirstTickOfMeasure(CMeterMap* meter, std::int32_t tick) {
    std::int32_t m = 0;
    std::int32_t b = 0;
    std::int32_t t = 0;
    meter->TicksToMbt(tick, &m, &b, &t);
    return b == 1 && t == 0;
}

std::int32_t MeasureStart(CMeterMap* meter, std::int32_t measure) {
    std::int32_t tick = 0;
    meter->MbtToTicks(&tick, measure, 1, 0);
    return tick;
}

}  // namespace

void CCmdCutOrDeleteProps::CopyOptionsFrom(const CCmdCutOrDeleteProps& other) {
    EventsAndClips.CopyFrom(other.EventsAndClips);
    Tempos.CopyFrom(other.Tempos);
    MeterKey.CopyFrom(other.MeterKey);
    Markers.CopyFrom(other.Markers);
    ClipAutomation.CopyFrom(other.ClipAutomation);
    TrackBusAutomation.CopyFrom(other.TrackBusAutomation);
    DeleteHole.CopyFrom(other.DeleteHole);
    HoleShift.CopyFrom(other.HoleShift);
    HoleWholeMeasures.CopyFrom(other.HoleWholeMeasures);
}

// All commands share this one object by reference, so whatever the dialog writes into it is what
// the next dialog starts from.
CCmdCutOrDeleteProps& LastCutOptions() {
    static CCmdCutOrDeleteProps options;
    return options;
}

// The other times are copied from m_from, which gives them the same time converter. This relies on
// m_from being declared before them in the class.
CCmdCutOrDelete::CCmdCutOrDelete(CSeq* seq, BOOL cut)
    : m_seq(seq),
      m_cut(cut),
      m_from(seq ? seq->GetTimeServer() : nullptr, std::int32_t{0}),
      m_thru(m_from),
      m_end(m_from),
      m_holeFrom(m_from),
      m_holeThru(m_from) {}

// Both sets outlive the DoIt that made them: they are freed here or when a later DoIt replaces
// them. Deleting null is harmless if no event walk ever ran.
CCmdCutOrDelete::~CCmdCutOrDelete() {
    delete m_streamMap;
    delete m_removal;
}

CScriptValue CCmdCutOrDelete::RunFromScript(CSelection* selection, std::int32_t argc,
                                            const WCHAR* const* argv, CScriptContext* context) {
    // Besides running without dialogs, this makes StartStream treat partly covered clips event by
    // event instead of trimming them as clips.
    m_mode.nonInteractive = TRUE;
    CPropBool ignored;
    // The shorter form has no HoleWholeMeasures value, so that option is set to FALSE explicitly.
    // The automation options and HoleShift are not among the script values in either form and keep
    // what the command already holds.
    if (argc == 6) {
        SetPropsFromScriptArgs(argc, argv, context,
                               {&EventsAndClips, &Tempos, &MeterKey, &Markers, &DeleteHole});
        SetPropBool(HoleWholeMeasures, FALSE);
    } else {
        SetPropsFromScriptArgs(argc, argv, context,
                               {&EventsAndClips, &Tempos, &MeterKey, &Markers, &DeleteHole,
                                &ignored, &HoleWholeMeasures});
    }
    Do(selection);
    return CScriptValue{};
}

BOOL CCmdCutOrDelete::RunInteractive(CSelection* selection) {
    CCmdCutOrDeleteProps& last = LastCutOptions();
    static bool firstDialogShown = false;
    if (!firstDialogShown) {
        // A program run starts without maps, track automation or a closing gap.
        SetPropBool(last.Tempos, FALSE);
        SetPropBool(last.MeterKey, FALSE);
        SetPropBool(last.Markers, FALSE);
        SetPropBool(last.TrackBusAutomation, FALSE);
        SetPropBool(last.DeleteHole, FALSE);
        firstDialogShown = true;
    }
    // The dialog edits the shared options directly. The command's own options are filled from them
    // after OK.
    CEditCutDlg dialog(&last, m_cut, nullptr);
    dialog.SetSelection(selection);
    if (!selection)
        return FALSE;
    // Until the dialog closes, the command's own flags record what the selection offers. Tempos
    // and MeterKey are not tested here and keep their earlier values.
    SetPropBool(EventsAndClips, selection->HasSelectedEvents() ? TRUE : FALSE);
    SetPropBool(Markers, selection->AnyMarkerInRange() ? TRUE : FALSE);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    const BOOL hole = last.DeleteHole.Get();
    // An option stays on if it is ticked and either the selection offers it or the gap is to
    // close. With no selected events, EventsAndClips starts FALSE, but ticking both it and
    // DeleteHole makes it TRUE, because later clips still have to move.
    for (auto [own, global] : {std::pair{&EventsAndClips, &last.EventsAndClips},
                               std::pair{&Tempos, &last.Tempos},
                               std::pair{&MeterKey, &last.MeterKey},
                               std::pair{&Markers, &last.Markers}})
        SetPropBool(*own, (own->Get() || hole) && global->Get() ? TRUE : FALSE);
    ClipAutomation.CopyFrom(last.ClipAutomation);
    TrackBusAutomation.CopyFrom(last.TrackBusAutomation);
    DeleteHole.CopyFrom(last.DeleteHole);
    HoleWholeMeasures.CopyFrom(last.HoleWholeMeasures);
    // DeleteHole alone does not start a run: at least one kind of material must be chosen as well.
    const bool any = EventsAndClips.Get() || Tempos.Get() || MeterKey.Get() || Markers.Get() ||
                     ClipAutomation.Get() || TrackBusAutomation.Get();
    return any ? Do(selection) : FALSE;
}

BOOL CCmdCutOrDelete::Undo() {
    const BOOL result = CCommand::Undo();
    // The swap is already finished here. The pauser lives for a single statement, so the transport
    // is interrupted after the new audio is in place, and just for an edit that touched audio
    // during playback.
    IEngineTransport* transport = GetGuardTransport();
    if (result && m_hasAudio && transport && transport->IsPlaying())
        CTransportPauser pause(m_seq);  // the command's own project
    return result;
}

BOOL CCmdCutOrDelete::Redo() {
    const BOOL result = CCommand::Redo();
    IEngineTransport* transport = GetGuardTransport();
    if (result && m_hasAudio && transport && transport->IsPlaying())
        CTransportPauser pause(m_seq);
    return result;
}

// Takes at least one stream, and each of them must be automation. A selection without streams, or
// one of another type, gives FALSE, and so does a single audio or MIDI stream among envelopes.
BOOL CCmdCutOrDelete::CanSwapUnguarded(CSelection* selection) {
    if (!selection || !selection->IsTrackEventSelection())
        return FALSE;
    auto* trkEvt = static_cast<CTrkEvtSelection*>(selection);
    if (trkEvt->GetStreamCount() == 0)
        return FALSE;
    for (int i = 0; i < trkEvt->GetStreamCount(); ++i)
        if (!trkEvt->GetStreamAt(i)->IsStreamClass(CStream::kClassAutomation))
            return FALSE;
    return TRUE;
}

BOOL CCmdCutOrDelete::CutForDrag(CSelection* selection, const CSet<std::int32_t>* trackFilter,
                                 BOOL nonInteractive) {
    m_mode.BeginDrag(trackFilter, nonInteractive);
    return Do(selection);
}

// Journals whatever the options will change and sets the times DoIt reads. A FALSE from any
// journal call ends the preparation at once.
BOOL CCmdCutOrDelete::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!selection || !journal || !m_seq)
        return FALSE;
    if (m_mode.collect)
        journal->SetNotifyDocument(FALSE);
    if (MeterKey.Get() && !journal->DupeTimeServer())
        return FALSE;
    if ((Tempos.Get() || (m_cut && commands::HasLoopClipSelection(selection))) &&
        !journal->DupeTimeServer())
        return FALSE;
    if (Markers.Get() && !journal->DupeMarkers())
        return FALSE;
    // m_end starts at Thru, and StartStream may push it later when the last selected event reaches
    // further. It becomes the end of the clipboard's time range.
    m_from = selection->GetFrom();
    m_thru = selection->GetThru();
    m_end = m_thru;
    if (!DeleteHole.Get() || !HoleShift.Get())
        return TRUE;

    // The gap starts out equal to the selected range and is narrowed below if whole measures are
    // asked for.
    m_holeFrom = m_from;
    m_holeThru = m_thru;
    CMeterMap* meter = m_seq->GetMeterMap();
    const std::int32_t fromTick = WholeTick(m_from);
    const std::int32_t thruTick = WholeTick(m_thru);
    // The edges move inward to measure starts. From in the middle of measure 1 and Thru in the
    // middle of measure 4 give a gap from the start of 2 to the start of 4. An edge already on a
    // measure start stays put. From inside measure 1 with Thru on the start of 2 gives two equal
    // edges, and CloseGap then returns on the zero length.
    if (HoleWholeMeasures.Get() && meter) {
        const std::int32_t mf = meter->TicksToMeasure(fromTick);
        const std::int32_t mt = meter->TicksToMeasure(thruTick);
        const bool fromOnStart = IsFirstTickOfMeasure(meter, fromTick);
        const bool thruOnStart = IsFirstTickOfMeasure(meter, thruTick);
        if ((mt == mf && !(fromOnStart && thruOnStart)) ||
            (mt == mf + 1 && !fromOnStart && !thruOnStart)) {
            // No whole measure lies inside: nothing closes this time.
            SetPropBool(DeleteHole, FALSE);
            return TRUE;
        }
        ITimeConvert* converter = m_seq->GetTimeServer();
        m_holeFrom = CXTime(converter, fromOnStart ? fromTick : MeasureStart(meter, mf + 1));
        m_holeThru = CXTime(converter, thruOnStart ? thruTick : MeasureStart(meter, mt));
    }
    // Every stream that reaches the gap moves, so it is journaled.
    auto* trkEvt = selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection)
                                                      : nullptr;
    // Tracks outside the selection are passed over, and without a track and event selection no
    // stream is journaled here.
    std::vector<std::int32_t> ids = m_seq->GetAllTrackIds();
    for (const std::int32_t id : ids) {
        if (!trkEvt || !trkEvt->IsTrackInSelection(id, FALSE))
            continue;
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrackById(id, &track)) || !track)
            continue;
        // The track's streams are listed first, so the loop that journals them does not depend on
        // the track's own list staying unchanged meanwhile.
        std::vector<CStream*> streams;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            streams.push_back(track->GetStreamAt(i));
        for (CStream* stream : streams) {
            CXTime cs;
            CXTime ce;
            // A stream ending exactly at the gap's start still counts as reaching it. One that
            // ends earlier is journaled just if it is partly overlapped.
            stream->GetContentRange(&cs, &ce, 1);
            if ((!(ce < m_holeFrom) || stream->IsPartlyOverlapped()) &&
                !journal->DupeStream(stream, nullptr))
                return FALSE;
        }
    }
    return TRUE;
}

// The order of the steps matters: clipboard first, then events, tracks and streams, then the maps,
// then the gap. m_working is set for the length of the run and reset to null on the way out,
// including on failure.
BOOL CCmdCutOrDelete::DoIt(CSelection* working) {
    if (!working || !working->GetSeq())
        return FALSE;
    m_working = working;
    CSeq* edited = working->GetSeq();
    m_copied = FALSE;
    m_resort = FALSE;
    // Taken before anything is removed, since Undo and Redo later use it to decide whether the
    // transport must pause.
    m_hasAudio = working->HasSelectedAudioEvents() ? TRUE : FALSE;
    const auto fail = [&](bool clear) {
        if (clear && m_cut)
            ClearClipboardSeq();
        m_working = nullptr;
        return FALSE;
    };

    if (m_cut) {
        ClearClipboardSeq();
        if (!CreateClipboardSeq(TRUE))
            return fail(false);
        GetClipboardSeqRecord().source = m_seq;
        // Gives the clipboard a tempo for its start even when no tempo change lies inside the
        // range.
        if (!AddTempoInForce(edited, m_from))
            return fail(false);
        // Pass 0 copies tempo changes for any cut, whatever the Tempos option says. Removal is
        // pass 1 and depends on that option.
        m_tempoPass = 0;
        CMapVisitorSlot<CCmdCutOrDelete> tempos(this, &CCmdCutOrDelete::OnTempo);
        if (!working->ForEachTempoChangeInRange(&tempos))
            return fail(true);
    }
    if (EventsAndClips.Get() || ClipAutomation.Get() || TrackBusAutomation.Get()) {
        // Each run starts with fresh sets, because the stream pointers of an earlier run must not
        // match streams of this one.
        delete m_streamMap;
        delete m_removal;
        m_streamMap = new (std::nothrow) CDict<CStream*, CStream*>();
        m_removal = new (std::nothrow) CSet<CStream*>();
        m_currentStream = nullptr;
        m_currentClone = nullptr;
        m_pendingRemovals.clear();
        if (!m_streamMap || !m_removal || !working->ForEachSelectedEvent(this, TRUE, TRUE, 0))
            return fail(true);
        // StartStream flushes a stream when the next one begins, so the last stream of the walk
        // has to be flushed and its clone finished here.
        FlushRemovals();
        if (!FinishCurrentClone())
            return fail(true);
        // This walk gives selected tracks a place on the clipboard even if none of their events
        // were taken.
        if (m_cut && !working->ForEachSelectedTrack(this))
            return fail(true);
        // Comes after the event walk because it destroys streams that are now empty or were marked
        // whole, and the event walk still needs them alive.
        if (!working->ForEachSelectedStream(this, TRUE, 0))
            return fail(true);
        if (m_cut)
            SetClipboardTimeRange(m_from, m_end);
    }
    if (Tempos.Get()) {
        m_tempoPass = 1;
        CMapVisitorSlot<CCmdCutOrDelete> tempos(this, &CCmdCutOrDelete::OnTempo);
        if (!working->ForEachTempoChangeInRange(&tempos))
            return fail(true);
        if (m_cut)
            GetClipboardSeqRecord().hasTempos = TRUE;
    }
    if (MeterKey.Get()) {
        CMapVisitorSlot<CCmdCutOrDelete> meters(this, &CCmdCutOrDelete::OnMeter);
        // Pass 0 copies, pass 1 removes. With the gap closing, pass 1 is left out and CloseGap
        // cuts whole measures out of the meter map instead.
        m_meterPass = 0;
        if (!working->ForEachMeterChangeInRange(&meters, false))
            return fail(true);
        if (!DeleteHole.Get()) {
            m_meterPass = 1;
            if (!working->ForEachMeterChangeInRange(&meters, true))
                return fail(true);
        }
    }
    if (Markers.Get()) {
        CMapVisitorSlot<CCmdCutOrDelete> markers(this, &CCmdCutOrDelete::OnMarker);
        if (!working->ForEachMarkerInRange(&markers))
            return fail(true);
    }
    // By now the events inside the range are gone, so what remains after the gap can move without
    // running into them.
    if (DeleteHole.Get() && HoleShift.Get())
        CloseGap();
    // A cut that found nothing leaves the clipboard empty rather than holding bare tracks and a
    // starting tempo.
    if (m_cut) {
        if (m_copied) {
            OrderClipboardTracksLike(m_seq);
            ClipboardNoOp();
        } else {
            ClearClipboardSeq();
        }
    }
    m_working = nullptr;
    return TRUE;
}

// Cuts the gap out of the maps first and then moves the streams. An empty or reversed gap changes
// nothing.
void CCmdCutOrDelete::CloseGap() {
    CSeq* edited = m_working->GetSeq();
    const std::int64_t d = UTicksOf(m_holeThru) - UTicksOf(m_holeFrom);
    if (d <= 0)
        return;
    // Takes out the whole measures between From and Thru, even when the gap itself is not limited
    // to measures. From inside measure 1 and Thru inside measure 4 give m1 = 2 and m2 = 4. A range
    // within one measure gives m1 above m2, and the map is left alone.
    if (MeterKey.Get()) {
        CMeterMap* meter = edited->GetMeterMap();
        const std::int32_t fromTick = WholeTick(m_from);
        std::int32_t m1 = meter->TicksToMeasure(fromTick);
        if (!IsFirstTickOfMeasure(meter, fromTick))
            ++m1;
        const std::int32_t m2 = meter->TicksToMeasure(WholeTick(m_thru));
        if (m1 < m2)
            meter->CutRange(nullptr, m1, m2, true, nullptr);
    }
    if (Tempos.Get())
        edited->GetTempoMap()->CutRange(edited, nullptr, WholeTick(m_holeFrom),
                                        WholeTick(m_holeThru), true, nullptr);
    if (Markers.Get())
        edited->GetMarkerMap()->CutRange(nullptr, UTicksOf(m_holeFrom), UTicksOf(m_holeThru), true,
                                         nullptr);
    if (!EventsAndClips.Get() || !m_journal)
        return;
    // The streams this command changed or made, as they are in the working
    // project.
    std::vector<CStream*> streams;
    for (std::int32_t i = 0; i < m_journal->GetStreamEntryCount(); ++i) {
        // An entry may have a duplicate, and then the duplicate is taken as the one in the working
        // project. The track test afterwards drops streams that have no track or belong to another
        // sequence.
        CStream* key = m_journal->GetStreamKeyAt(i);
        CStream* duplicate = m_journal->GetStreamDuplicate(key);
        CStream* stream = duplicate ? duplicate : key;
        CTrack* track = TrackOfStream(stream);
        if (!track || track->GetSeq() != edited)
            continue;
        streams.push_back(stream);
    }
    for (CStream* stream : streams) {
        // Passes over an envelope whose list of linked streams is longer than one, and automation
        // in general when TrackBusAutomation is off.
        if (stream->IsStreamClass(CStream::kClassAutomation) &&
            (stream->GetLinkedStreams().size() > 1 || !TrackBusAutomation.Get()))
            continue;
        // Splitting may have left events out of order, so sorting comes before the content range
        // and first event are read.
        if (m_resort)
            stream->Resort();
        CXTime cs;
        CXTime ce;
        stream->GetContentRange(&cs, &ce, 1);
        if (!(m_holeFrom < ce))
            continue;
        // These streams can keep their place while the events inside them move, instead of being
        // shifted as a block.
        const bool slidesInside =
            (stream->IsStreamClass(CStream::kClassAutomation) && stream->HasEnvelopeObject()) ||
            (stream->IsStreamClass(CStream::kClassMidi) && !CropMidiOn());
        // The stream spans the whole gap: what lies from the gap's end onward slides earlier by d
        // and the stream's own offset stays. With a gap from 1920 to 3840, an event at 4000 lands
        // at 2080.
        if (slidesInside && !cs.IsAfter(m_holeFrom) && m_holeThru < ce) {
            stream->SlideEvents(UTicksOf(m_holeThru), -d);
            continue;
        }
        // A stream starting after the gap's start moves as a block. With a gap of 1920 ticks, an
        // offset of 5760 becomes 3840. If its first event then lies after the offset, the start is
        // drawn up to that event without moving the events.
        if (m_holeFrom < cs) {
            CXTime offset(stream->GetAbsOffset());
            offset -= CXTime(offset.GetConverter(), d);
            stream->SetOffset(offset);
            CXTime first;
            stream->GetFirstEventTime(&first);
            if (stream->GetEventCount() > 0 && first.IsAfter(stream->GetAbsOffset()))
                stream->SetStartKeepEvents(first);
        }
    }
}

// Both the event walk and the stream walk ask this, so a stream left alone by the first is not
// destroyed by the second just for being empty.
bool CCmdCutOrDelete::Excluded(CStream* stream) const {
    if ((stream->IsStreamClass(CStream::kClassMidi) || stream->IsStreamClass(CStream::kClassAudio)) &&
        !EventsAndClips.Get())
        return true;
    const GUID kind = ContainerKindOf(stream);
    if (kind == CONTAINER_CLIP && !ClipAutomation.Get())
        return true;
    if (kind == CONTAINER_TRACK && !TrackBusAutomation.Get())
        return true;
    return false;
}

bool CCmdCutOrDelete::FinishCurrentClone() {
    // Cleared before the events are handed over, so a refusal leaves no clone behind as the
    // current one.
    m_currentClone = nullptr;
    return m_cloneEvents.FinishOrReport();
}

// The journal and the working selection must let go of the pointer before the stream is destroyed,
// so DestroyStream comes last. A stream without a removable entry has its duplicate dropped
// instead.
void CCmdCutOrDelete::DropAndDestroy(CStream* stream) {
    if (m_journal && !m_journal->RemoveStreamEntry(stream))
        m_journal->DropStreamDuplicate(stream);
    if (m_working)
        m_working->ForgetStream(stream);
    if (m_journal)
        m_journal->ForgetPrivateStream(stream);
    CStream::DestroyStream(stream);
}

// Called once per selected event. A change of stream triggers StartStream, which may settle the
// whole stream at once, and otherwise the events go to CutOneEvent. An excluded stream does not
// become current, so removals pending for the previous stream simply wait.
int CCmdCutOrDelete::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    if (stream != m_currentStream) {
        if (Excluded(stream))
            return kSkipStream;
        const int started = StartStream(selection, stream, index);
        if (started != kNext)
            return started;
    }
    return CutOneEvent(stream, index);
}

// The indexes belong to m_currentStream, so this must run before that pointer changes.
void CCmdCutOrDelete::FlushRemovals() {
    if (m_currentStream && !m_pendingRemovals.empty())
        m_currentStream->DeleteEventsAt(m_pendingRemovals);
    m_pendingRemovals.clear();
}

// Decides how a stream is handled. kSkipStream means it is finished or not wanted, kNext means its
// events go one by one, and kStop ends the walk after a failure.
int CCmdCutOrDelete::StartStream(CSelection* selection, CStream* stream, std::int32_t index) {
    FlushRemovals();
    if (!FinishCurrentClone())
        return IForEachEvent::kStop;
    // Set before the tests below, so that later events of this stream bypass StartStream.
    m_currentStream = stream;
    m_dataInClone = FALSE;
    CTrack* track = TrackOfStream(stream);
    if (!track)
        return kSkipStream;
    if (m_mode.trackFilter && !m_mode.trackFilter->Contains(track->GetIndex()))
        return kSkipStream;

    const GUID kind = ContainerKindOf(stream);
    const bool connected =
        stream->IsStreamClass(CStream::kClassAutomation) && stream->HasEnvelopeObject();
    bool w = false;
    bool trackEnvelope = false;
    CClipboardSeqRecord& record = GetClipboardSeqRecord();
    if (connected && kind == CONTAINER_CLIP) {
        CStream* primary = stream->FindPrimaryLinkedStream();
        // True when the envelope has no other stream as its primary, or that primary is not
        // selected. Cut leaves such an envelope alone. Delete goes on, but keeps the first node if
        // there are others, and the later nodes go straight to CutOneEvent.
        w = !primary || primary == stream || !selection->IsStreamSelected(primary);
        if (m_cut) {
            if (w)
                return kSkipStream;
            record.hasClipAutomation = TRUE;
        } else if (w && index == 0 && stream->GetEventCount() > 1) {
            // The envelope of an unselected clip keeps its first node.
            return IForEachEvent::kChanged;
        }
    } else if (connected) {
        trackEnvelope = true;
        if (m_cut)
            record.hasTrackBusAutomation = TRUE;
        if (!TrackBusAutomation.Get())
            return kSkipStream;
    }

    auto* trkEvt = selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection)
                                                      : nullptr;
    // Without a track and event selection both flags are false, which leads to event-by-event
    // removal.
    const bool whole = trkEvt && trkEvt->IsStreamWhollySelected(stream, TRUE);
    const bool range = trkEvt && trkEvt->IsStreamSelectionExact(stream);
    CXTime cs;
    CXTime ce;
    stream->GetContentRange(&cs, &ce, 1);
    // The comparisons are strict. For a clip from 0 to 1000, From 200 and Thru 600 set both flags
    // and the clip is split. From 0 and Thru 600 set just endIn, so the clip loses its head.
    const bool startIn = cs < m_from && m_from < ce;
    bool endIn = cs < m_thru && m_thru < ce;
    const bool empty = UTicksOf(cs) == UTicksOf(ce);
    // A stream with content must overlap the range; merely touching From or Thru is not enough.
    // One whose content has no length passes this test.
    if (!empty && !(cs < m_thru && ce.IsAfter(m_from)))
        return kSkipStream;

    // Lets the clipboard range reach past Thru for events other than WAVE and SHAPE. With Thru at
    // 1900 and the next unselected event at 1920, the candidate end is 1920. If the last selected
    // event is also the stream's last, its duration is added to Thru instead, so 240 gives 2140.
    // m_end keeps the latest candidate of all streams.
    if (endIn && trkEvt) {
        const std::int32_t last = trkEvt->GetLastSelectedIndex(stream);
        if (last >= 0) {
            CXTime at;
            const CEvent* e = stream->GetEventAndTime(last, &at);
            if (e->GetKind() != CEvent::WAVE && e->GetKind() != CEvent::SHAPE &&
                !at.IsAfter(m_thru)) {
                CXTime x(m_thru);
                if (last == stream->GetEventCount() - 1) {
                    x += e->GetDuration(stream->GetConverter(), false);
                    endIn = false;
                } else {
                    stream->GetEventAndTime(last + 1, &x);
                }
                if (x.IsAfter(m_end))
                    m_end = x;
            }
        }
    }

    const bool midi = stream->IsStreamClass(CStream::kClassMidi);
    CStream* clone = nullptr;
    if (m_cut) {
        CTrack* clipTrack = ClipboardTrackFor(track);
        if (!clipTrack) {
            ReportOutOfMemory();
            return IForEachEvent::kStop;
        }
        if (EventsAndClips.Get()) {
            if (stream->IsStreamClass(CStream::kClassAudio))
                record.hasAudio = TRUE;
            else if (midi)
                record.hasMidi = TRUE;
        }
        // A whole clip shares its data and an exactly selected range gets a private copy to trim.
        // Everything else starts empty and is filled event by event.
        std::int32_t mode = CStream::kCloneEmpty;
        if (whole)
            mode = CStream::kCloneShared;
        else if (m_mode.nonInteractive || (midi && !CropMidiOn()) || trackEnvelope)
            mode = CStream::kCloneEmpty;
        else if (range)
            mode = CStream::kClonePrivate;
        // Tells CutOneEvent that the clone already holds its events, so adding them again would
        // double them.
        m_dataInClone = mode != CStream::kCloneEmpty;
        // Cloning through a clip may already have cloned this stream and entered it in the map, in
        // which case that clone is reused.
        const bool existed = m_streamMap->Lookup(stream, &clone);
        if (!existed) {
            clone = stream->CloneThroughClip(clipTrack, mode, 0, m_streamMap);
            if (!clone) {
                ReportOutOfMemory();
                return IForEachEvent::kStop;
            }
        } else if (connected && clone->GetEventCount() > 0 && kind == CONTAINER_CLIP) {
            return kSkipStream;  // it came with its clip
        }
    }

    if (whole) {
        // Streams are just marked here. They are destroyed later, in the stream walk, because the
        // event walk is still running over them.
        for (CStream* linked : stream->GetLinkedStreams())
            m_removal->Add(linked);
        m_removal->Add(stream);
        CollectClone(clone, m_mode.collect != FALSE);
        m_copied = TRUE;
        return kSkipStream;
    }
    // Clips cut exactly by the range take this path: a trim or split of the clip replaces removal
    // of single events.
    if (!m_mode.nonInteractive && (!midi || CropMidiOn()) && !trackEnvelope && !w && range &&
        (startIn || endIn)) {
        // The clone is cut by the source's bounds before the source changes.
        if (m_cut)
            TrimCloneToRange(stream, clone, m_from, m_thru);
        if (TrimSourceClip(stream, startIn, endIn) == IForEachEvent::kStop)
            return IForEachEvent::kStop;
        CollectClone(clone, m_mode.collect != FALSE);
        m_copied = TRUE;
        return kSkipStream;
    }
    // The remaining case gathers events one at a time. When deleting, the clone is null and
    // CutOneEvent adds nothing to it.
    m_currentClone = clone;
    m_cloneEvents.Start(clone, stream->GetEventCount());
    return kNext;
}

// Expects at least one edge inside the clip. The content end is read before any change, because
// the new lengths and fades are measured against it.
int CCmdCutOrDelete::TrimSourceClip(CStream* stream, bool startIn, bool endIn) {
    CXTime cs;
    CXTime ce;
    stream->GetContentRange(&cs, &ce, 1);
    const CXTime offset(stream->GetAbsOffset());
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    if (CClip* clip = stream->GetClipPtr())
        clip->GetFades(&fadeIn, &fadeOut);
    fadeIn = std::max(fadeIn, 0);
    fadeOut = std::max(fadeOut, 0);
    // Distances are in samples to match the fades, and a negative one counts as zero.
    const auto samples = [](const CXTime& a, const CXTime& b) {
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(0, b.GetSamples(nullptr, 0) - a.GetSamples(nullptr, 0)));
    };
    const auto fades = [](CStream* s, std::int32_t in, std::int32_t out) {
        if (CClip* clip = s->GetClipPtr())
            clip->SetFades(in, out);
    };
    // The head goes. Starts are relative to the stream's offset, so an offset of 1000 and Thru at
    // 1600 give a start of 600. The fade-in goes with the head, and the fade-out is limited to
    // what is left: 5000 samples become 3000 if just 3000 remain.
    if (endIn && !startIn) {
        stream->SetStart(m_thru - offset);
        stream->SetLength(ce.IsAfter(m_thru) ? ce - m_thru : CXTime(offset.GetConverter(), 0), 0);
        fades(stream, 0, std::min(fadeOut, samples(m_thru, ce)));
    } else if (startIn && !endIn) {
        // The tail goes, and with it the fade-out. The fade-in is limited to the part before From.
        stream->SetLength(m_from - cs, 0);
        fades(stream, std::min(fadeIn, samples(cs, m_from)), 0);
    } else {
        // Both edges are inside, so the part after Thru becomes a clip of its own. The copy is
        // made before the source is shortened, while the source still has the full content.
        CDict<CStream*, CStream*> made;
        CStream* after =
            stream->CloneThroughClip(stream->GetTrack(), CStream::kClonePrivate, 0, &made);
        if (!after) {
            ReportOutOfMemory();
            return IForEachEvent::kStop;
        }
        // Cloning can make more than one stream, and each has to be known to the journal as new so
        // that undo can take it away.
        for (int i = 0; i < made.GetCount(); ++i)
            JournalAddNewStream(made.GetAt(i));
        stream->SetLength(m_from - cs, 0);
        fades(stream, std::min(fadeIn, samples(cs, m_from)), 0);
        after->SetStart(m_thru - CXTime(after->GetAbsOffset()));
        after->SetLength(ce - m_thru, 0);
        fades(after, 0, std::min(fadeOut, samples(m_thru, ce)));
        // The later part is moved at once, so that it starts at From. When the gap also starts at
        // From, CloseGap finds this clip not starting after it and does not move it a second time.
        if (DeleteHole.Get()) {
            CXTime moved(after->GetAbsOffset());
            moved -= (m_thru - m_from);
            after->SetOffset(moved);
        }
    }
    return kNext;
}

// Handles one event, which either has no length and goes whole, or has a length and loses just the
// part between From and Thru.
int CCmdCutOrDelete::CutOneEvent(CStream* stream, std::int32_t index) {
    if (!stream->ReadEvent(index)->HasSpan()) {
        if (m_cut && !m_dataInClone && m_currentClone) {
            if (!m_cloneEvents.AddFrom(stream, index)) {
                ReportOutOfMemory();
                return IForEachEvent::kStop;
            }
            m_copied = TRUE;
        }
        // Removed with the stream's other marked events when the walk leaves
        // the stream: one pass instead of one move of the list per event.
        m_pendingRemovals.push_back(index);
        // Nothing has been removed yet, so the indexes the walk uses are still right.
        return kNext;
    }
    // The part before From and the part after Thru stay; a plain audio
    // clip's later parts go into clips of their own so no audio is lost.
    bool splitFrom = false;
    CStream* target = stream;
    std::int32_t at = index;
    CStream* middleStream = nullptr;
    if (IsPlainAudio(stream)) {
        // A result of 1 means a split took place. For plain audio the later part arrives in
        // middleStream as its single event, hence index 0.
        if (SplitEventAt(stream, index, m_from, &middleStream) == 1) {
            splitFrom = true;
            target = middleStream;
            at = 0;
        }
    } else if (SplitEventAt(stream, index, m_from, nullptr) == 1) {
        splitFrom = true;
        // The front part stays in the project, so it must no longer count as selected.
        if (m_working && m_working->IsTrackEventSelection())
            static_cast<CTrkEvtSelection*>(m_working)->DeselectEvent(stream, index);
        m_resort = TRUE;
        stream->Resort();
        // The front part keeps the index and the middle part follows it.
        at = index + 1;
    }
    CStream* afterStream = nullptr;
    if (IsPlainAudio(target)) {
        // The part after Thru stays in the project as a new stream, so it is journaled. If there
        // is no split at Thru, the event ends with the middle part.
        if (SplitEventAt(target, at, m_thru, &afterStream) == 1 && afterStream)
            JournalAddNewStream(afterStream);
    } else if (SplitEventAt(target, at, m_thru, nullptr) == 1) {
        m_resort = TRUE;
        target->Resort();
    }
    CEvent middle;
    // Read after both splits, so the event copied to the clipboard has just the length inside the
    // range.
    target->GetEventAbs(&middle, at);
    if (m_cut && !m_dataInClone && m_currentClone) {
        if (!m_cloneEvents.Add(middle)) {
            ReportOutOfMemory();
            return IForEachEvent::kStop;
        }
    }
    m_copied = TRUE;
    if (middleStream) {
        // Made only to carry the middle part: it never reaches the project.
        CStream::DestroyStream(middleStream);
        return IForEachEvent::kChanged;
    }
    // A note from 100 to 500 with From 200 and Thru 400 keeps 100 to 200 and 400 to 500. Here the
    // front part still sits at the index, so the answer is kChanged. Without a split at From, the
    // event at the index itself is gone and the answer is kRemoved.
    target->DeleteEvents(at, 1);
    return splitFrom ? IForEachEvent::kChanged : kRemoved;
}

// Gives 1 when the stream was destroyed, after which the pointer must not be used.
int CCmdCutOrDelete::Visit(CSelection*, CStream* stream) {
    if (Excluded(stream))
        return 0;
    CTrack* track = TrackOfStream(stream);
    if (m_mode.trackFilter && (!track || !m_mode.trackFilter->Contains(track->GetIndex())))
        return 0;
    if (stream->GetEventCount() == 0 || (m_removal && m_removal->Contains(stream))) {
        // An emptied MIDI or audio stream has no class left; an envelope
        // keeps its own.
        if (stream->GetStreamClass() != CStream::kClassAutomation) {
            // Works on a copy of the list, since destroying a linked stream can change the
            // original. Linked streams that are selected themselves are left to their own visit.
            const std::vector<CStream*> linked = stream->GetLinkedStreams();
            for (CStream* other : linked)
                if (other != stream && !m_working->IsStreamSelected(other))
                    DropAndDestroy(other);
        }
        DropAndDestroy(stream);
        return 1;
    }
    // A split in any stream sets the flag, so the surviving streams visited here are all sorted.
    if (m_resort)
        stream->Resort();
    return 0;
}

int CCmdCutOrDelete::Visit(CSelection*, CTrack* track) {
    if (!m_cut)
        return 0;
    if (!ClipboardTrackFor(track)) {
        ReportOutOfMemory();
        return IForEachTrack::kStop;
    }
    return 0;
}

// Copying and removing are separate passes because a cut copies tempos even when they are to stay
// in the project.
int CCmdCutOrDelete::OnTempo(CSelection* selection, int index) {
    CSeq* edited = selection->GetSeq();
    if (m_tempoPass == 0) {
        if (!CopyTempoEntry(edited, index))
            return ISelectionMapVisitor::kStop;
        m_copied = TRUE;
        return ISelectionMapVisitor::kNext;
    }
    if (index == 0)
        return ISelectionMapVisitor::kNext;  // the map's first entry stays
    edited->GetTempoMap()->RemoveEntry(edited, index);
    return ISelectionMapVisitor::kRemoved;
}

// A delete copies nothing in pass 0. The clipboard is marked as holding meter and key entries once
// one has actually been copied.
int CCmdCutOrDelete::OnMeter(CSelection* selection, int index) {
    CSeq* edited = selection->GetSeq();
    if (m_meterPass == 0) {
        if (!m_cut)
            return ISelectionMapVisitor::kNext;
        if (!CopyMeterEntry(edited, index, m_from))
            return ISelectionMapVisitor::kStop;
        m_copied = TRUE;
        GetClipboardSeqRecord().hasMeterKey = TRUE;
        return ISelectionMapVisitor::kNext;
    }
    if (index == 0)
        return ISelectionMapVisitor::kNext;
    edited->GetMeterMap()->RemoveEntryAndRecalc(index);
    return ISelectionMapVisitor::kRemoved;
}

int CCmdCutOrDelete::OnMarker(CSelection* selection, int index) {
    CSeq* edited = selection->GetSeq();
    // One pass is enough for markers, but the copy has to come first because the index no longer
    // names this marker after its removal.
    if (m_cut) {
        if (!CopyMarker(edited, index, m_from))
            return ISelectionMapVisitor::kStop;
        m_copied = TRUE;
    }
    edited->GetMarkerMap()->RemoveMarker(index);
    return ISelectionMapVisitor::kRemoved;
}

BOOL CCmdDelete::RunWithOptions(CSelection* selection, const CCmdCutOrDeleteProps& options) {
    CopyOptionsFrom(options);
    return Do(selection);
}

BOOL DoDeleteSelection(CSelection* selection, BOOL nonInteractive) {
    if (!selection || !selection->GetSeq())
        return FALSE;
    auto* command = new (std::nothrow) CCmdDelete(selection->GetSeq());
    if (!command)
        return FALSE;
    // ClipAutomation and TrackBusAutomation are not set here and keep their default TRUE, while
    // DeleteHole keeps its default FALSE, so later material does not move.
    SetPropBool(command->EventsAndClips, TRUE);
    SetPropBool(command->Tempos, FALSE);
    SetPropBool(command->MeterKey, FALSE);
    SetPropBool(command->Markers, FALSE);
    SetPropBool(command->HoleWholeMeasures, FALSE);
    command->SetNonInteractive(nonInteractive);
    command->SetDirectDelete(TRUE);
    IProjectDocument* document = selection->GetDocument();
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    // The tests run in order, so a command whose Do failed does not reach the history. This
    // function owns the command until Push succeeds, and the history holds it from then on.
    if (!command->Do(selection) || !history || !history->Push(command)) {
        delete command;
        return FALSE;
    }
    return TRUE;
}
