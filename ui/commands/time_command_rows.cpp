/*
 * Connects the menu ids of the time edits to the commands that carry them out. Each run builds a
 * new command for the document, and the update handlers test the selection or the transport afresh
 * each time they are called.
 */
#include "ui/commands/time_command_rows.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/cmd_fit_improv.h"
#include "ui/commands/cmd_fit_to_time.h"
#include "ui/commands/cmd_insert_time.h"
#include "ui/commands/cmd_slide.h"
#include "ui/commands/doc_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

void InstallTimeCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    // Captures the pointer by value, because both fit rows keep using this test after the function
    // has returned.
    const auto enableForFit = [d](CCmdUI* ui) { ui->Enable(CanFitSelection(d->GetSelection())); };
    doc.AddCommandRow(kCmdSlide, [d] { RunNewCommand<CCmdSlide>(*d, d->GetSeq()); });
    doc.AddCommandRow(kCmdFitToTime, [d] { RunNewCommand<CCmdFitToTime>(*d, d); });
    doc.AddUpdateRow(kCmdFitToTime, enableForFit);
    doc.AddCommandRow(kCmdFitImprovisation, [d] { RunNewCommand<CCmdFitImprovisation>(*d); });
    doc.AddUpdateRow(kCmdFitImprovisation, enableForFit);
    doc.AddCommandRow(kCmdInsertTime, [d] { RunNewCommand<CCmdInsertTime>(*d, d); });
    // Insert Time depends on the transport, not the selection: it is disabled during playback.
    doc.AddUpdateRow(kCmdInsertTime, [](CCmdUI* ui) { ui->Enable(!shell::IsTransportPlaying()); });
}

}  // namespace commands
