/*
 * Connects the two quantize menu commands to the document, each with one row that runs the command
 * and one that enables its item.
 */
#include "ui/commands/quantize_command_rows.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/quantize.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void InstallQuantizeCommandRows(CQuorvaneMFCDoc& doc) {
    // The lambdas outlive this call, so each copies the pointer; doc must outlive its rows.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdQuantize, [d] { RunNewCommand<CCmdQuantize>(*d); });
    doc.AddUpdateRow(kCmdQuantize,
                     [d](CCmdUI* ui) { ui->Enable(CanQuantizeSelection(d->GetSelection())); });
    doc.AddCommandRow(kCmdGrooveQuantize, [d] { RunNewCommand<CCmdGrooveQuantize>(*d); });
    doc.AddUpdateRow(kCmdGrooveQuantize,
                     [d](CCmdUI* ui) { ui->Enable(CanQuantizeSelection(d->GetSelection())); });
}

}  // namespace commands
