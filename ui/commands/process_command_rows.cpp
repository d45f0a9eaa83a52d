/*
 * Pairs each note-processing menu item with its enable test and hands the command's starting
 * arguments to RunNewCommand.
 */
#include "ui/commands/process_command_rows.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/cmd_deglitch.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/doc_commands.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void InstallProcessCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    // Shared by four of the items; Length alone uses CanChangeLength. The selection is fetched
    // anew at each update, so a replaced selection is noticed.
    const auto enableForEvents = [d](CCmdUI* ui) { ui->Enable(CanEditSelectedEvents(d->GetSelection())); };
    doc.AddCommandRow(kCmdTranspose, [d] { RunNewCommand<CCmdTranspose>(*d, 0, FALSE); });
    doc.AddUpdateRow(kCmdTranspose, enableForEvents);
    // The project is read when the item is chosen, not when the row is installed, so the command
    // gets the document's project of that moment.
    doc.AddCommandRow(kCmdLength, [d] { RunNewCommand<CCmdLength>(*d, d->GetSeq(), 100, TRUE, TRUE); });
    doc.AddUpdateRow(kCmdLength, [d](CCmdUI* ui) { ui->Enable(CanChangeLength(d->GetSelection())); });
    doc.AddCommandRow(kCmdRetrograde, [d] { RunNewCommand<CCmdRetrograde>(*d, d->GetSeq()); });
    doc.AddUpdateRow(kCmdRetrograde, enableForEvents);
    doc.AddCommandRow(kCmdVelocityScale, [d] { RunNewCommand<CCmdVelocityScale>(*d, 100, 100, FALSE); });
    doc.AddUpdateRow(kCmdVelocityScale, enableForEvents);
    doc.AddCommandRow(kCmdDeglitch, [d] { RunNewCommand<CCmdDeglitch>(*d); });
    doc.AddUpdateRow(kCmdDeglitch, enableForEvents);
}

}  // namespace commands
