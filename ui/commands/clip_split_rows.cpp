/*
 * Ties four command ids of a document to handlers that run a new command object on it, and pairs
 * each with an update handler that enables its item by testing the document's selection.
 */
#include "ui/commands/clip_split_rows.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/cmd_create_clips.h"
#include "ui/commands/cmd_insert_controllers.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/cmd_unlink_clips.h"
#include "ui/commands/doc_commands.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void InstallClipSplitRows(CQuorvaneMFCDoc& doc) {
    // The handlers copy this pointer and ask it for the selection at each call, so they are valid
    // only while the document lives.
    CQuorvaneMFCDoc* d = &doc;
    const auto enableForEvents = [d](CCmdUI* ui) { ui->Enable(CanEditSelectedEvents(d->GetSelection())); };
    doc.AddCommandRow(kCmdCreateClips, [d] { RunNewCommand<CCmdCreateClips>(*d, d->GetSeq()); });
    doc.AddUpdateRow(kCmdCreateClips, enableForEvents);
    doc.AddCommandRow(kCmdSplitClips, [d] { RunNewCommand<CCmdSplitClips>(*d); });
    doc.AddUpdateRow(kCmdSplitClips, enableForEvents);
    doc.AddCommandRow(kCmdUnlinkClips, [d] { RunNewCommand<CCmdUnlinkClips>(*d, 0); });
    doc.AddUpdateRow(kCmdUnlinkClips, [d](CCmdUI* ui) { ui->Enable(CanUnlinkClips(d->GetSelection())); });
    doc.AddCommandRow(kCmdInsertControllers, [d] { RunNewCommand<CCmdInsertControllers>(*d); });
    doc.AddUpdateRow(kCmdInsertControllers,
                     [d](CCmdUI* ui) { ui->Enable(CanInsertControllers(d->GetSelection())); });
}

}  // namespace commands
