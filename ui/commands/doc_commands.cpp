/*
 * Wires a project document's undo, clipboard, selection and dialog commands to their handlers and
 * decides when their menu items are on. The predicates read the selection and the transport afresh
 * on each call, accept a null selection and answer FALSE while recording, apart from the two
 * loop-clip tests, which look at the selection alone. Undo and redo go through the document's
 * history and then set the automation to the now time again. InstallDocCommandRows adds these rows
 * and then calls the installers of the other command groups for the same document.
 */
#include "ui/commands/doc_commands.h"
#include "ui/commands/step_record.h"

#include <vector>

#include "interfaces/automation.h"
#include "interfaces/time_view_dialogs.h"
#include "midi/instruments/soundfonts.h"
#include "midi/ui/soundfonts_dlg.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/ui/undo_history_dlg.h"
#include "model/undo/undo_history.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/menu_bar.h"
#include "ui/commands/clip_doc_commands.h"
#include "ui/commands/clip_split_rows.h"
#include "ui/commands/paste_doc_commands.h"
#include "ui/commands/plugin_effect_rows.h"
#include "ui/commands/command_context.h"
#include "ui/commands/clip_content_rows.h"
#include "ui/commands/doc_catalogue_rows.h"
#include "ui/commands/metronome_rows.h"
#include "ui/commands/process_command_rows.h"
#include "ui/commands/project_switch_rows.h"
#include "ui/commands/audio_command_rows.h"
#include "ui/commands/audio_import_command.h"
#include "ui/commands/bus_commands.h"
#include "ui/commands/quantize_command_rows.h"
#include "ui/commands/script_args.h"
#include "ui/commands/select_by_time_dlg.h"
#include "ui/commands/soft_synth_insert.h"
#include "ui/commands/midi_plugin_rows.h"
#include "ui/commands/loop_clip_rows.h"
#include "ui/commands/time_command_rows.h"
#include "ui/commands/track_command_rows.h"
#include "ui/commands/freeze_command_rows.h"
#include "ui/commands/goto_search.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

constexpr int kGlobalOptionsPage = 5;

// Holds the one runner shared by SetGlobalOptionsRunner and the options row. It is returned by
// reference so that the setter can assign through it, and it is null until then.
GlobalOptionsRunner& OptionsRunner() {
    static GlobalOptionsRunner runner = nullptr;
    return runner;
}

BOOL Recording() { return shell::IsTransportRecording() ? TRUE : FALSE; }

// A stream whose loop settings loop it or carry a second loop value.
bool LoopsItsData(CStream* stream) {
    // Without loop settings a stream never counts. With them either sign is enough: looping
    // switched off but a loop value of 2 still counts as a loop clip.
    return stream && stream->GetLoopRemix() && (stream->IsLoopEnabled() || stream->GetLoopValue() != 0);
}

// Null for a missing selection or one of another kind. The test guards the static_cast, which
// would not notice a wrong type.
CTrkEvtSelection* TrackEventSelection(CSelection* selection) {
    return selection && selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection) : nullptr;
}

// Does not test for null, so the caller must have done so, as CanCopySelection does.
BOOL HasEnvelopeNodes(CSelection* selection) {
    return selection->HasSelectedReservedEnvelopeNodes() || selection->HasSelectedParameterEnvelopeNodes();
}

// The history items are off while recording and while a started playback waits for its start.
BOOL HistoryLocked() { return Recording() || shell::IsTransportStartPending(); }

void SetMenuText(CCmdUI* ui, const CString& text) {
    // Toolbar buttons keep their pictures: only a menu item takes the record's name.
    if (dynamic_cast<CMenuCmdUI*>(ui))
        ui->SetText(text);
}

}  // namespace

BOOL CanCopySelection(CSelection* selection) {
    if (Recording() || !selection)
        return FALSE;
    // One hit is enough, so a range that holds just a tempo change, a meter change or a marker can
    // be copied with no event selected.
    return selection->HasSelectedAudioEvents() || selection->HasSelectedMidiEvents() || HasEnvelopeNodes(selection) ||
                   selection->AnyTempoChangeInRange() || selection->AnyMeterChangeInRange() ||
                   selection->AnyMarkerInRange()
               ? TRUE
               : FALSE;
}

BOOL CanCutSelection(CSelection* selection) {
    if (Recording() || !selection)
        return FALSE;
    // A bare time range also counts: with nothing selected, From 0 and Thru 1920 still turn the
    // item on.
    return !selection->IsEmpty() || selection->GetFrom() < selection->GetThru() ? TRUE : FALSE;
}

BOOL SelectionStartsBeforeEnd(CSelection* selection) {
    if (Recording() || !selection)
        return FALSE;
    // The range is tested for track event selections only; a selection of another kind passes as
    // it is.
    if (!selection->IsTrackEventSelection())
        return TRUE;
    return selection->GetFrom() < selection->GetThru() ? TRUE : FALSE;
}

BOOL CanProcessSelectedAudio(CSelection* selection) {
    return !Recording() && selection && selection->HasSelectedAudioEvents() ? TRUE : FALSE;
}

// TRUE when no stream with selected events is an ordinary clip. An empty selection or one of
// another kind gives FALSE, so FALSE alone does not prove that an ordinary clip is selected.
BOOL AllSelectionInLoopClips(CSelection* selection) {
    CTrkEvtSelection* events = TrackEventSelection(selection);
    if (!events || events->IsEmpty())
        return FALSE;
    for (CStream* stream : events->GetStreams())
        if (events->HasSelectedEvents(stream) && !LoopsItsData(stream))
            return FALSE;
    return TRUE;
}

// The "at least one" counterpart of AllSelectionInLoopClips: a single loop clip with selected
// events decides it.
BOOL HasLoopClipSelection(CSelection* selection) {
    CTrkEvtSelection* events = TrackEventSelection(selection);
    if (!events)
        return FALSE;
    for (CStream* stream : events->GetStreams())
        if (events->HasSelectedEvents(stream) && LoopsItsData(stream))
            return TRUE;
    return FALSE;
}

// Quantizing is refused only when the selection lies wholly in loop clips. One loop clip and one
// ordinary clip selected together leave this on, while CanChangeLength turns off for the same
// selection.
BOOL CanQuantizeSelection(CSelection* selection) {
    return !Recording() && selection && selection->HasSelectedEvents() && !AllSelectionInLoopClips(selection)
               ? TRUE
               : FALSE;
}

// Stricter than CanQuantizeSelection: one loop clip with selected events is enough to refuse.
BOOL CanChangeLength(CSelection* selection) {
    return !Recording() && selection && selection->HasSelectedEvents() && !HasLoopClipSelection(selection)
               ? TRUE
               : FALSE;
}

BOOL CanEditSelectedEvents(CSelection* selection) {
    return !Recording() && selection && selection->HasSelectedEvents() ? TRUE : FALSE;
}

BOOL CanFitSelection(CSelection* selection) { return CanEditSelectedEvents(selection); }

BOOL CanInsertControllers(CSelection* selection) {
    return !Recording() && selection && selection->HasSelectedMidiTracks() ? TRUE : FALSE;
}

BOOL CanUnlinkClips(CSelection* selection) {
    // dynamic_cast gives null both for a null selection and for another type, so the single test
    // of events below covers the two cases.
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    return !Recording() && events && events->IsAnyLinkedClipSelected() ? TRUE : FALSE;
}

BOOL CanSlideSelection(CSelection* selection) {
    // A marker inside the range is enough, so markers can be slid with no event selected.
    return !Recording() && selection && (selection->HasSelectedEvents() || selection->AnyMarkerInRange()) ? TRUE
                                                                                                           : FALSE;
}

void ExecuteOnDocument(CQuorvaneMFCDoc& doc, CUndoAction* command) { doc.ExecuteCommand(command); }

// The history is used without a null test here and in the functions below, so the document must
// have one before its rows are updated or run.
BOOL CanUndoNow(CQuorvaneMFCDoc& doc) { return doc.GetUndoHistory()->CanUndo() && !HistoryLocked() ? TRUE : FALSE; }

BOOL CanRedoNow(CQuorvaneMFCDoc& doc) { return doc.GetUndoHistory()->CanRedo() && !HistoryLocked() ? TRUE : FALSE; }

BOOL CanShowHistoryNow(CQuorvaneMFCDoc& doc) {
    CUndoHistory* history = doc.GetUndoHistory();
    // One direction is enough: after everything has been undone, the redo records still keep the
    // history dialog available.
    return (history->CanUndo() || history->CanRedo()) && !HistoryLocked() ? TRUE : FALSE;
}

void ResyncAutomationToNow(CSeq* seq) {
    if (!seq)
        return;
    // A raw pointer that receives a counted reference. The early return happens when no groups
    // were delivered, so the single Release at the end is enough; a new exit after this point
    // would need its own.
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(seq->GetParamConnectionGroups(&groups)) || !groups)
        return;
    const std::int64_t now = seq->GetNowRefTime();
    // The now time is passed for both arguments.
    groups->SetNow(now, now);
    groups->Release();
}

void UndoOnDocument(CQuorvaneMFCDoc& doc) {
    doc.GetUndoHistory()->Undo();
    // Has to follow the history step, so that the groups are set to the now time in the restored
    // project and not in the state just left.
    ResyncAutomationToNow(doc.GetSeq());
}

void RedoOnDocument(CQuorvaneMFCDoc& doc) {
    doc.GetUndoHistory()->Redo();
    ResyncAutomationToNow(doc.GetSeq());
}

void SelectAllOrNone(CQuorvaneMFCDoc& doc) {
    CTrkEvtSelection* selection = TrackEventSelection(doc.GetSelection());
    if (!selection)
        return;
    // Found out before the selection is cleared, since afterwards each track would look left out.
    // With two of three tracks selected, one is left out and all get selected; with three of
    // three, or no tracks at all, the result is no selection.
    bool someTrackLeftOut = false;
    for (std::int32_t position = 0; position < doc.GetTrackCount(FALSE); ++position) {
        CTrack* track = doc.GetTrack(position);
        if (track && !selection->IsTrackInSelection(track->GetTrackId(), FALSE)) {
            someTrackLeftOut = true;
            break;
        }
    }
    // Cleared in both cases, so that whole tracks are selected from a clean start and no earlier
    // partial choice survives.
    selection->SelectNone();
    if (someTrackLeftOut) {
        std::vector<std::int32_t> ids;
        // If the ids cannot be read, the selection simply stays empty.
        if (CSeq* seq = doc.GetSeq(); seq && SUCCEEDED(seq->GetTrackIds(&ids, FALSE)))
            selection->SelectWholeTracks(ids);
    }
    doc.NotifySelectionChanged(nullptr);
    // The recorded script repeats the outcome, not the command: all tracks from 0 to End, or no
    // tracks with both ends at 0.
    RecordScriptText(someTrackLeftOut ? u"(TrackSelect 1 -1)" : u"(TrackSelect 0 -1)");
    RecordScriptText(u"(= From 0)");
    RecordScriptText(someTrackLeftOut ? u"(= Thru End)" : u"(= Thru 0)");
}

void SelectByTime(CQuorvaneMFCDoc& doc) {
    CTrkEvtSelection* selection = TrackEventSelection(doc.GetSelection());
    if (!selection)
        return;
    CBaseDocument* times = &doc;
    // The dialog works on these two properties and not on the selection, so cancelling changes
    // nothing. They are declared before the dialog, which holds their addresses, and therefore
    // outlive it.
    CPropXTime from(times, selection->GetFrom(), nullptr, nullptr);
    CPropXTime thru(times, selection->GetThru(), nullptr, nullptr);
    CSelectByTimeDlg dialog(&from, &thru, 1, GetMainFrame());
    if (dialog.DoModal() != IDOK)
        return;
    // Reached only after OK. The tracks are settled first and the new range is then applied to
    // them.
    selection->SyncTracksFromFocusedView();
    const CXTime newFrom = from.Get();
    const CXTime newThru = thru.Get();
    selection->ReselectInTimeRange(&newFrom, &newThru);
    doc.NotifySelectionChanged(nullptr);
}

// Replaces the earlier runner. Passing null turns the options item off again, since its update row
// tests for a runner.
void SetGlobalOptionsRunner(GlobalOptionsRunner runner) { OptionsRunner() = runner; }

void InstallDocCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdUndo, [d] { UndoOnDocument(*d); });
    // The text is refreshed even when the item is off, so a locked history still shows the name of
    // its record.
    doc.AddUpdateRow(kCmdUndo, [d](CCmdUI* ui) {
        ui->Enable(CanUndoNow(*d));
        CString text;
        d->GetUndoHistory()->GetUndoText(&text);
        SetMenuText(ui, text);
    });
    doc.AddCommandRow(kCmdRedo, [d] { RedoOnDocument(*d); });
    doc.AddUpdateRow(kCmdRedo, [d](CCmdUI* ui) {
        ui->Enable(CanRedoNow(*d));
        CString text;
        d->GetUndoHistory()->GetRedoText(&text);
        SetMenuText(ui, text);
    });
    doc.AddCommandRow(kCmdUndoHistory, [d] { ShowHistoryDialog(d->GetUndoHistory()); });
    doc.AddUpdateRow(kCmdUndoHistory, [d](CCmdUI* ui) { ui->Enable(CanShowHistoryNow(*d)); });
    doc.AddUpdateRow(kCmdSlide, [d](CCmdUI* ui) { ui->Enable(CanSlideSelection(d->GetSelection())); });
    // The sequence is fetched when the command runs, so the new command works on the one the
    // document has then.
    doc.AddCommandRow(kCmdCopy, [d] { RunNewCommand<CCmdCopy>(*d, d->GetSeq()); });
    doc.AddUpdateRow(kCmdCopy, [d](CCmdUI* ui) { ui->Enable(CanCopySelection(d->GetSelection())); });
    doc.AddCommandRow(kCmdCut, [d] { RunNewCommand<CCmdCut>(*d, d->GetSeq()); });
    doc.AddUpdateRow(kCmdCut, [d](CCmdUI* ui) { ui->Enable(CanCutSelection(d->GetSelection())); });
    doc.AddCommandRow(kCmdDelete, [d] { RunNewCommand<CCmdDelete>(*d, d->GetSeq()); });
    // Delete tests more narrowly than Cut: with events selected in a track event selection but
    // From equal to Thru, Cut is on and Delete is off.
    doc.AddUpdateRow(kCmdDelete,
                     [d](CCmdUI* ui) { ui->Enable(SelectionStartsBeforeEnd(d->GetSelection())); });
    doc.AddCommandRow(kCmdSelectAll, [d] { SelectAllOrNone(*d); });
    doc.AddCommandRow(kCmdSelectByTime, [d] { SelectByTime(*d); });
    doc.AddCommandRow(kCmdTempo, [d] {
        if (ITimeViewDialogs* dialogs = GetTimeViewDialogs())
            dialogs->RunTempoDialog(static_cast<CQuorvaneDoc*>(d), FALSE);
    });
    doc.AddUpdateRow(kCmdTempo, [](CCmdUI* ui) { ui->Enable(GetTimeViewDialogs() != nullptr); });
    doc.AddCommandRow(kCmdSeriesOfTempos, [d] {
        if (ITimeViewDialogs* dialogs = GetTimeViewDialogs())
            dialogs->RunSeriesOfTemposDialog(static_cast<CQuorvaneDoc*>(d));
    });
    // A ramp written while the project plays would change the engine's tempo under it.
    doc.AddUpdateRow(kCmdSeriesOfTempos,
                     [](CCmdUI* ui) { ui->Enable(GetTimeViewDialogs() && !shell::IsTransportRunning()); });
    doc.AddCommandRow(kCmdGlobalOptions, [] {
        // Copied into a local, so the pointer that was tested is the one that is called.
        if (GlobalOptionsRunner runner = OptionsRunner())
            runner(GetMainFrame(), kGlobalOptionsPage);
    });
    doc.AddUpdateRow(kCmdGlobalOptions,
                     [](CCmdUI* ui) { ui->Enable(OptionsRunner() && !shell::IsTransportPlaying() ? TRUE : FALSE); });
    // The SoundFont banks of the project, while a manager is loaded and the transport stands.
    doc.AddCommandRow(kCmdSoundFonts, [d] {
        ShowSoundFontsDialog(d->GetSoundFontProject(), nullptr);
        // A null sender means that no view is left out of the update. It is sent whenever the
        // dialog call returns, whatever was done in it.
        d->UpdateAllViews(nullptr, kSoundFontsHint, nullptr);
    });
    doc.AddUpdateRow(kCmdSoundFonts,
                     [](CCmdUI* ui) { ui->Enable(IsSoundFontManagerLoaded() && !shell::IsTransportPlaying() ? TRUE : FALSE); });
    // From here on each installer is handed the same document. The document must stay alive as
    // long as its rows can run, because lambdas such as those above hold only its address.
    InstallClipDocCommandRows(doc);
    InstallPasteDocCommandRows(doc);
    InstallProcessCommandRows(doc);
    InstallStepRecordRow(doc);
    InstallAudioCommandRows(doc);
    InstallClipSplitRows(doc);
    InstallTimeCommandRows(doc);
    InstallClipContentRows(doc);
    InstallQuantizeCommandRows(doc);
    InstallTrackCommandRows(doc);
    InstallFreezeCommandRows(doc);
    InstallProjectSwitchRows(doc);
    InstallMetronomeRows(doc);
    InstallBusCommandRows(doc);
    InstallDocCatalogueRows(doc);
    InstallSoftSynthRows(doc);
    InstallRegisteredMidiPlugInRows(doc);
    InstallLoopClipRows(doc);
    InstallPlugInEffectRows(doc);
    InstallAudioImportRows(doc);
    InstallSearchCommandRows(doc);
}

}  // namespace commands
