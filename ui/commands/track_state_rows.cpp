/*
 * Hooks the Track menu's state switches into the document's command and update rows. Installation
 * passes a switch, a check-mark test and an enable test for each command id to one helper, which
 * registers both rows. Nothing about the selection is kept: a row asks the document for it
 * whenever it runs, so rows installed once follow later selection changes.
 */
#include "ui/commands/track_state_rows.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_command_rows.h"
#include "ui/commands/track_prop_records.h"
#include "ui/commands/track_states.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

// Selected tracks, or a current track the project has.
BOOL StateRowsHaveTargets(CQuorvaneMFCDoc& doc) {
    CSelection* selection = doc.GetSelection();
    return selection && (selection->IsAnyTrackSelected() || doc.HasTrack(doc.GetCurrentTrack())) ? TRUE : FALSE;
}

void StateRowsAdd(CQuorvaneMFCDoc& doc, UINT id, void (*run)(CSelection*), BOOL (*test)(CSelection*),
                  BOOL (*enabled)(CQuorvaneMFCDoc&)) {
    // The lambdas keep this pointer after the function returns, so the document must still exist
    // whenever a row runs.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(id, [d, run] {
        if (CSelection* selection = d->GetSelection())
            run(selection);
    });
    doc.AddUpdateRow(id, [d, test, enabled](CCmdUI* ui) {
        // Enabling and checking are decided apart, so a disabled item can still carry a check
        // mark.
        ui->Enable(enabled(*d));
        CSelection* selection = d->GetSelection();
        ui->SetCheck(selection && test(selection) ? 1 : 0);
    });
}

}  // namespace

void InstallTrackStateRows(CQuorvaneMFCDoc& doc) {
    StateRowsAdd(doc, kCmdTrackMuteSwitch, MuteSelectedTracks, AreSelectedTracksMuted,
                 [](CQuorvaneMFCDoc& d) { return CCmdTrackMute::CanRun(d.GetSelection()); });
    StateRowsAdd(doc, kCmdTrackSolo, SoloSelectedTracks, AreSelectedTracksSoloed,
                 [](CQuorvaneMFCDoc& d) { return CanRunTrackCommand(d.GetSelection()); });
    StateRowsAdd(doc, kCmdTrackArm, ArmSelectedTracks, AreSelectedTracksArmed,
                 [](CQuorvaneMFCDoc& d) { return CanRunTrackCommand(d.GetSelection()); });
    StateRowsAdd(doc, kCmdTrackArchive, ArchiveSelectedTracks, AreSelectedTracksArchived,
                 [](CQuorvaneMFCDoc& d) { return CCmdTrackArchive::CanRun(d.GetSelection()); });
    StateRowsAdd(doc, kCmdTrackAutomationArm, ArmAutomationOfSelectedTracks, AreSelectedTracksAutomationArmed,
                 [](CQuorvaneMFCDoc& d) {
                     // Automation arm is disabled while the transport runs; plain arm has no such
                     // test here, its switch itself returns during recording.
                     return !shell::IsTransportRunning() && CanRunTrackCommand(d.GetSelection()) ? TRUE : FALSE;
                 });
    StateRowsAdd(doc, kCmdTrackEcho, EchoSelectedTracks, AreSelectedTracksEchoing, StateRowsHaveTargets);
    StateRowsAdd(doc, kCmdTrackFlag, FlagSelectedTracks, AreSelectedTracksFlagged, StateRowsHaveTargets);
}

}  // namespace commands
