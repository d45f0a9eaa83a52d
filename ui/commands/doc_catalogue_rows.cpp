/*
 * Fills a project document's command table with rows: one lambda runs a command id, and for many
 * ids a second one sets the menu item's state. The lambdas keep a bare pointer to the document and
 * look up the sequence, the selection and the connection groups when they run, so nothing is
 * cached between calls. Handlers that change the selection do so first and notify the document
 * afterwards, so that listeners find the new state. Work without an undo step of its own, such as
 * the automation offset mode, sets the document's modified flag by hand.
 */
#include "ui/commands/doc_catalogue_rows.h"

#include <cstdint>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/ctrl_surface_host.h"
#include "interfaces/shell_dialogs.h"
#include "interfaces/time_view_dialogs.h"
#include "interfaces/automation.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/command_context.h"
#include "ui/commands/loop_remix.h"
#include "ui/commands/selection.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

using platform::com::ComPtr;

// Hint sent through Notify once EchoAllTracks has written the echo settings.
constexpr std::int32_t kCatalogueHintSettings = 6;

// The kind test has to come first because static_cast checks nothing at run time. No selection and
// a selection of another kind both give null, which the callers take as nothing to do.
CTrkEvtSelection* CatalogueSelectionOf(CQuorvaneMFCDoc& doc) {
    CSelection* selection = doc.GetSelection();
    return selection && selection->IsTrackEventSelection() ? static_cast<CTrkEvtSelection*>(selection) : nullptr;
}

// Equality built from the less-than operator alone: two times are the same when neither lies
// before the other.
bool CatalogueSameTime(const CXTime& a, const CXTime& b) { return !(a < b) && !(b < a); }

// The loop points as the selection: an inverted loop gives the empty range at its start and
// keeps the selected tracks; otherwise the focused view's tracks are taken first unless the
// range is empty.
void LoopRangeToSelection(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    CTrkEvtSelection* selection = CatalogueSelectionOf(doc);
    if (!seq || !selection)
        return;
    ITimeServer* times = seq->GetTimeServer();
    // Both ends are converted to samples so that they are compared in one unit.
    const std::int64_t start = CXTime(times, seq->GetLoopStart()).GetSamples(nullptr, 0);
    const std::int64_t end = CXTime(times, seq->GetLoopEnd()).GetSamples(nullptr, 0);
    // A start of 48000 with an end of 24000 makes thru 48000, an empty range at the start. A start
    // of 24000 with an end of 48000 keeps thru at 48000 and syncs the tracks before the range is
    // set.
    std::int64_t thru = end;
    if (start > end)
        thru = start;
    else if (start != end)
        selection->SyncTracksFromFocusedView();
    CXTime from(times, std::int32_t{0});
    CXTime to(times, std::int32_t{0});
    from.SetSamples(start, 0);
    to.SetSamples(thru, 0);
    selection->SetTimeRange(&from, &to, 0);
    // Sent last, when both the tracks and the range are in place.
    doc.NotifySelectionChanged(nullptr);
}

// The play range (the shuttle's From and Thru) as the selection; Thru before From becomes From.
void ShuttleRangeToSelection(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    CTrkEvtSelection* selection = CatalogueSelectionOf(doc);
    if (!seq || !selection)
        return;
    // A local copy, so From and Thru come from the same reading of the properties.
    const CSeqShuttleProps shuttle(seq->GetShuttleProps());
    ITimeServer* times = seq->GetTimeServer();
    const CXTime from(times, shuttle.from);
    CXTime thru(times, shuttle.thru);
    if (from.IsAfter(thru))
        thru = from;
    // By now a reversed range has been made empty, so it skips the track sync just as From equal
    // to Thru does.
    if (!CatalogueSameTime(from, thru))
        selection->SyncTracksFromFocusedView();
    selection->SetTimeRange(&from, &thru, 0);
    doc.NotifySelectionChanged(nullptr);
}

// Flipping the switch also drops the current selection. The hint goes out even when the document
// has no selection, because the switch itself has changed.
void FlipDocumentSwitch(CQuorvaneMFCDoc& doc) {
    doc.SetDocumentSwitch(!doc.GetDocumentSwitch());
    if (CSelection* selection = doc.GetSelection())
        selection->SelectNone();
    doc.Notify(nullptr, CQuorvaneDoc::kHintSelection, 0);
}

// The caller gets its own counted reference, released when the ComPtr goes out of scope. A
// document without a sequence and a failed query both end as null, so callers have one case to
// test.
ComPtr<IParamConnectionGroups> CatalogueGroupsOf(CQuorvaneMFCDoc& doc) {
    ComPtr<IParamConnectionGroups> groups;
    if (CSeq* seq = doc.GetSeq(); !seq || FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())))
        groups = nullptr;
    return groups;
}

// Any track's input echo; with `playedOnly` only the tracks that no soft synth feeds.
bool AnyTrackEchoing(CQuorvaneMFCDoc& doc, bool playedOnly) {
    const std::int32_t count = doc.GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = doc.GetTrack(position);
        // Synth-fed tracks are passed over only when playedOnly is set. EchoAllTracks sets it,
        // since it leaves those tracks alone; the menu's check mark does not, so there a synth-fed
        // track that echoes counts too.
        if (track && !(playedOnly && track->IsSynthInput()) && track->GetStrip().GetInputEcho() != 0)
            return true;
    }
    return false;
}

// Every track that no soft synth feeds switches its echo off when one of them echoes, else on.
void EchoAllTracks(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    if (!seq)
        return;
    std::int32_t changed = 0;
    {
        // The inner braces bound the pauser's life: it is destroyed after the last track is
        // written and before the document is notified.
        CTransportPauser pause(seq);
        // Read once before the loop, because the loop changes the very settings this looks at.
        // With echoes of 0, 1, 0 the answer is true and the three tracks become 0, 0, 0; the next
        // call finds none and sets 1, 1, 1.
        const bool echoing = AnyTrackEchoing(doc, true);
        const std::int32_t count = doc.GetTrackCount(FALSE);
        for (std::int32_t position = 0; position < count; ++position) {
            CTrack* track = doc.GetTrack(position);
            if (!track || track->IsSynthInput())
                continue;
            track->GetStrip().SetInputEcho(echoing ? 0 : 1);
            // Counts tracks written, including those that already had the value, so the
            // notification is skipped only when no track qualified.
            ++changed;
        }
    }
    if (changed > 0)
        doc.Notify(nullptr, kCatalogueHintSettings, -1);
}

void SelectLinkedClipsOf(CQuorvaneMFCDoc& doc) {
    if (CSelection* selection = doc.GetSelection()) {
        selection->SelectLinkedClips();
        doc.NotifySelectionChanged(nullptr);
    }
}

BOOL CanSelectLinkedClips(CQuorvaneMFCDoc& doc) {
    CSelection* selection = doc.GetSelection();
    return selection && selection->IsOneLinkedDataSelected() && !selection->IsEmpty() ? TRUE : FALSE;
}

void CleanAudioDisk() {
    // The dialog service may be present without offering this dialog, so HasDialog is asked before
    // RunDialog.
    if (IShellDialogs* dialogs = shell::GetShellDialogs();
        dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kCleanAudioDisk))
        dialogs->RunDialog(IShellDialogs::Dialog::kCleanAudioDisk, AfxGetMainWnd());
}

// Makes the same two tests as CleanAudioDisk and adds the transport, so the item is off while it
// runs.
BOOL CanCleanAudioDisk() {
    IShellDialogs* dialogs = shell::GetShellDialogs();
    return dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kCleanAudioDisk) && !shell::IsTransportRunning()
               ? TRUE
               : FALSE;
}

void ShowCatalogueMessage(const CString& text) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessage(text.GetString(), 0);
}

// A stream the selection still holds that is on a track of the project.
bool IsLiveStream(CStream* stream) { return stream && stream->GetTrack(); }

// The loop estimate of a clip that does not loop yet, checked against the loop limits: TRUE when
// it may loop; otherwise the user is told why.
BOOL MayLoop(CStream* stream) {
    std::int32_t beats = 0;
    double tempo = 0.0;
    // Both results start at zero, so a call that leaves them untouched is refused by the beats
    // test below.
    stream->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    // The limits themselves pass: 1 and 256 beats are accepted, 0 and 257 are refused.
    if (beats < 1 || beats > 256) {
        CString text;
        text.Format(LoadResString(kLoopBeatsOutOfRangeText), beats, 1, 256);
        ShowCatalogueMessage(text);
        return FALSE;
    }
    // Written as the negation of the in-range test so that a NaN tempo is refused too. Both
    // comparisons are false for NaN, and the form "below 8 or above 1000" would let it through.
    if (!(tempo >= 8.0 && tempo <= 1000.0)) {
        ShowCatalogueMessage(CString(LoadResString(kLoopTempoOutOfRangeText)));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL CanToggleLoopClips(CQuorvaneMFCDoc& doc) {
    CTrkEvtSelection* selection = CatalogueSelectionOf(doc);
    if (shell::IsTransportRecording() || !selection)
        return FALSE;
    for (std::int32_t i = 0; i < selection->GetStreamCount(); ++i) {
        CStream* stream = selection->GetStreamAt(i);
        // One clip that passes the four tests is enough, so the walk stops at the first.
        // IsLiveStream stands first because it also screens out null entries before the stream is
        // used.
        if (IsLiveStream(stream) && stream->GetEventCount() > 0 && selection->IsStreamSelected(stream) &&
            stream->IsWindowEmpty() == 0)
            return TRUE;
    }
    return FALSE;
}

int ToggleLoopClips(CQuorvaneMFCDoc& doc) {
    CTrkEvtSelection* selection = CatalogueSelectionOf(doc);
    if (!selection)
        return 0;
    // The loop is bounded by this count and by the current one: streams added meanwhile are not
    // visited, and a list that shrinks ends the walk early instead of being read past its end.
    const std::int32_t count = selection->GetStreamCount();
    CStream* last = nullptr;
    int changed = 0;
    // The loop command changes a clip's events and range, never the dictionary's streams.
    for (std::int32_t i = 0; i < count && i < selection->GetStreamCount(); ++i) {
        CStream* stream = selection->GetStreamAt(i);
        // Set before the tests below, so the stream selected at the end is the last one visited,
        // even when it was skipped or refused.
        last = stream;
        if (!IsLiveStream(stream) || stream->GetEventCount() <= 0 || !selection->IsStreamSelected(stream))
            continue;
        // Switching a loop off needs no estimate. Switching it on asks MayLoop first, and its
        // refusal keeps ApplyLoopRemixSettings from being called, so the clip stays as it was
        // while the walk goes on.
        if (stream->IsLoopEnabled()) {
            if (ApplyLoopRemixSettings(stream, FALSE, FALSE, &doc))
                ++changed;
        } else if (MayLoop(stream) && ApplyLoopRemixSettings(stream, TRUE, FALSE, &doc)) {
            ++changed;
        }
    }
    // Cleared only after the walk, which asks this same selection which streams are selected.
    if (!selection->IsEmpty())
        selection->SelectNone();
    if (count > 0 && IsLiveStream(last)) {
        selection->SelectStream(last);
        doc.NotifySelectionChanged(nullptr);
    }
    // With three selected clips, one looping, one estimated at 4 beats and tempo 120 and one at
    // 300 beats, the result is 2 if both settings are applied; the third clip brings up the beats
    // message.
    return changed;
}

// Having nothing to cache counts as success: no sequence or no caching port returns TRUE before
// the cursor or the status text is touched.
BOOL CacheProjectPatches(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    if (!seq || CountPatchCachingPorts(seq) == 0)
        return TRUE;
    CWaitCursorScope wait;
    ShowStatusText(LoadResString(kCachingPatchesText));
    const BOOL cached = seq->CachePatches();
    if (!cached) {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kPatchCachingFailedText, 0);
    }
    // Reached on success and on failure alike. There is no return between setting the status text
    // and this line, and a new early exit would leave the text standing.
    ShowStatusText(nullptr);
    return cached;
}

// Accepts null, so the result of CatalogueGroupsOf can be passed without a test.
BOOL IsAnyGroupInOffsetMode(IParamConnectionGroups* groups) {
    std::uint32_t count = 0;
    return groups && SUCCEEDED(groups->GetOffsetModeCount(&count)) && count > 0 ? TRUE : FALSE;
}

BOOL ToggleAutomationOffsetMode(IParamConnectionGroups* groups) {
    if (!groups)
        return FALSE;
    // Decided before anything is written, since the calls below change what the query counts. With
    // one group of three in offset mode the count is 1, so mode is 0 and the walk covers all
    // three.
    const std::int32_t mode = IsAnyGroupInOffsetMode(groups) ? 0 : 1;
    groups->SetDefaultOffsetMode(mode);
    ComPtr<IEnumParamConnectionGroups> walk;
    // Turning on visits just the groups that can take an offset; turning off visits the full list,
    // so that no group is passed over.
    const HRESULT hr = mode == 1 ? groups->EnumOffsetable(walk.GetAddressOf()) : groups->Enum(walk.GetAddressOf());
    if (FAILED(hr) || !walk)
        return FALSE;
    for (;;) {
        IParamConnectionGroup* group = nullptr;
        std::uint32_t fetched = 0;
        // Groups are fetched one at a time. A COM enumerator returns S_OK only when it delivered
        // the full number asked for, so any other result ends the walk.
        if (walk->Next(1, &group, &fetched) != S_OK || !group)
            break;
        group->SetNotifyMode(mode);
        // Next hands over a counted reference, which has to be given back once per group.
        group->Release();
    }
    return TRUE;
}

void InstallDocCatalogueRows(CQuorvaneMFCDoc& doc) {
    // The rows keep this bare pointer, so they must not be run after the document is gone.
    CQuorvaneMFCDoc* d = &doc;
    for (const UINT id : kReservedDocCommands) {
        doc.AddCommandRow(id, [] {});
        doc.AddUpdateRow(id, [](CCmdUI* ui) { ui->Enable(FALSE); });
    }
    doc.AddCommandRow(kCmdReservedWhileNotRecording, [] {});
    doc.AddUpdateRow(kCmdReservedWhileNotRecording,
                     [](CCmdUI* ui) { ui->Enable(shell::IsTransportRecording() ? FALSE : TRUE); });

    doc.AddCommandRow(kCmdLoopRangeToSelection, [d] { LoopRangeToSelection(*d); });
    doc.AddCommandRow(kCmdShuttleRangeToSelection, [d] { ShuttleRangeToSelection(*d); });

    doc.AddCommandRow(kCmdDocumentSwitch, [d] { FlipDocumentSwitch(*d); });
    doc.AddUpdateRow(kCmdDocumentSwitch, [d](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(d->GetDocumentSwitch() ? 1 : 0);
    });

    // Both ids get the same pair of handlers, so either item toggles the one shared mode and both
    // show the same check mark.
    for (const UINT id : {kCmdAutomationOffsetMode, kCmdAutomationOffsetModeAlt}) {
        doc.AddCommandRow(id, [d] {
            ComPtr<IParamConnectionGroups> groups = CatalogueGroupsOf(*d);
            // The document counts as modified only when the groups were found and could be walked.
            if (groups && ToggleAutomationOffsetMode(groups.Get()))
                d->SetModifiedFlag(TRUE);
        });
        doc.AddUpdateRow(id, [d](CCmdUI* ui) {
            ui->Enable(TRUE);
            ComPtr<IParamConnectionGroups> groups = CatalogueGroupsOf(*d);
            ui->SetCheck(IsAnyGroupInOffsetMode(groups.Get()) ? 1 : 0);
        });
    }

    doc.AddCommandRow(kCmdSelectLinkedClips, [d] { SelectLinkedClipsOf(*d); });
    doc.AddUpdateRow(kCmdSelectLinkedClips, [d](CCmdUI* ui) { ui->Enable(CanSelectLinkedClips(*d)); });
    doc.AddCommandRow(kCmdProjectFiles, [d] { ShowProjectFilesDlg(d); });
    doc.AddCommandRow(kCmdDocCleanAudioDisk, [] { CleanAudioDisk(); });
    doc.AddUpdateRow(kCmdDocCleanAudioDisk, [](CCmdUI* ui) { ui->Enable(CanCleanAudioDisk()); });
    doc.AddCommandRow(kCmdCachePatches, [d] { CacheProjectPatches(*d); });
    doc.AddUpdateRow(kCmdCachePatches,
                     [d](CCmdUI* ui) { ui->Enable(CountPatchCachingPorts(d->GetSeq()) != 0 ? TRUE : FALSE); });
    doc.AddCommandRow(kCmdToggleLoopClips, [d] { ToggleLoopClips(*d); });
    doc.AddUpdateRow(kCmdToggleLoopClips, [d](CCmdUI* ui) { ui->Enable(CanToggleLoopClips(*d)); });

    // The dialogs are looked up when the command runs, not when the row is installed, so the row
    // follows whatever is available at that moment. The update row asks in the same way.
    doc.AddCommandRow(kCmdInsertMarkerAtNow, [d] {
        if (ITimeViewDialogs* dialogs = GetTimeViewDialogs())
            dialogs->InsertMarkerAtNow(static_cast<CQuorvaneDoc*>(d));
    });
    doc.AddUpdateRow(kCmdInsertMarkerAtNow, [](CCmdUI* ui) { ui->Enable(GetTimeViewDialogs() != nullptr); });

    // The picker applies and saves its own changes; without the control-surface part there is
    // nothing it could show.
    doc.AddCommandRow(kCmdControlSurfaces, [] {
        if (ICtrlSurfacePicker* picker = GetCtrlSurfacePicker())
            picker->RunControlSurfacePicker();
    });
    doc.AddUpdateRow(kCmdControlSurfaces, [](CCmdUI* ui) { ui->Enable(GetCtrlSurfacePicker() != nullptr); });

    doc.AddCommandRow(kCmdEchoAllTracks, [d] { EchoAllTracks(*d); });
    // The item is off while recording, but its check mark is still refreshed then.
    doc.AddUpdateRow(kCmdEchoAllTracks, [d](CCmdUI* ui) {
        ui->Enable(shell::IsTransportRecording() ? FALSE : TRUE);
        ui->SetCheck(AnyTrackEchoing(*d, false) ? 1 : 0);
    });
}

}  // namespace commands
