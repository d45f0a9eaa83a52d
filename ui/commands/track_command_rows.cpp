/*
 * Binds Track menu ids to handlers on one document: a command row does the work and an update row
 * enables or disables the menu item. The handlers fetch the selection or project each time they
 * run, so nothing about either is held from install time. CanRunTrackCommand is the test behind
 * Track Name, while the record rows and Track Wipe ask their own class.
 */
#include "ui/commands/track_command_rows.h"

#include "model/seq/seq.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/folder_commands.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_commands.h"
#include "ui/commands/track_prop_records.h"
#include "ui/commands/track_clone.h"
#include "ui/commands/track_state_rows.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

// A record's menu run and enable test on the document's selection.
template <class Record>
void TrackMenuAddRecordRows(CQuorvaneMFCDoc& doc, UINT id) {
    // The lambdas hold this plain pointer after the function returns, so the document must outlive
    // its rows.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(id, [d] {
        if (CSelection* selection = d->GetSelection())
            Record::Run(selection);
    });
    // The selection is passed on untested, so each Record's CanRun has to accept null.
    doc.AddUpdateRow(id, [d](CCmdUI* ui) { ui->Enable(Record::CanRun(d->GetSelection())); });
}

}  // namespace

BOOL CanRunTrackCommand(CSelection* selection) {
    auto* doc = selection ? dynamic_cast<CQuorvaneDoc*>(selection->GetDocument()) : nullptr;
    std::int32_t current = doc ? doc->GetCurrentTrack() : -1;
    // An id the document does not have counts as none: with nothing selected and a current id of 7
    // that is missing, current becomes -1 and the result is FALSE.
    if (!doc || !doc->HasTrack(current))
        current = -1;
    if (shell::IsTransportRecording() || !selection)
        return FALSE;
    return selection->IsAnyTrackSelected() || current != -1 ? TRUE : FALSE;
}

void InstallTrackCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    TrackMenuAddRecordRows<CCmdTrackVolume>(doc, kCmdTrackVolume);
    TrackMenuAddRecordRows<CCmdTrackPan>(doc, kCmdTrackPan);
    TrackMenuAddRecordRows<CCmdTrackMute>(doc, kCmdTrackMute);
    TrackMenuAddRecordRows<CCmdTrackKeyPlus>(doc, kCmdTrackKey);
    TrackMenuAddRecordRows<CCmdTrackVelPlus>(doc, kCmdTrackVelocity);
    TrackMenuAddRecordRows<CCmdTrackTimePlus>(doc, kCmdTrackTime);
    TrackMenuAddRecordRows<CCmdSetTrackPort>(doc, kCmdTrackPort);
    TrackMenuAddRecordRows<CCmdTrackChan>(doc, kCmdTrackChannel);
    TrackMenuAddRecordRows<CCmdTrackBank>(doc, kCmdTrackBank);
    TrackMenuAddRecordRows<CCmdTrackPatch>(doc, kCmdTrackPatch);
    InstallTrackStateRows(doc);
    InstallTrackCloneRow(doc);
    doc.AddCommandRow(kCmdSortTracks, [d] { SortTracks(d); });
    doc.AddUpdateRow(kCmdSortTracks, [d](CCmdUI* ui) {
        CSeq* seq = d->GetSeq();
        ui->Enable(seq && seq->GetFolderColl() && d->GetTrackCount(FALSE) > 1 ? TRUE : FALSE);
    });

    doc.AddCommandRow(kCmdTrackName, [d] {
        RunNewCommand<CCmdTrackName>(*d);
        d->Notify(nullptr, 5, -1);
    });
    doc.AddUpdateRow(kCmdTrackName, [d](CCmdUI* ui) { ui->Enable(CanRunTrackCommand(d->GetSelection())); });
    doc.AddCommandRow(kCmdTrackWipe, [d] { RunNewCommand<CCmdTrackWipe>(*d); });
    // Stricter than Track Name: with nothing selected, a current track without streams can be
    // renamed but not wiped.
    doc.AddUpdateRow(kCmdTrackWipe, [d](CCmdUI* ui) { ui->Enable(CCmdTrackWipe::CanRun(d->GetSelection())); });
}

}  // namespace commands
