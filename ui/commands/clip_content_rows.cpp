/*
 * Ties two menu commands to the document, each with a row that runs it and a row that enables its
 * item.
 */
#include "ui/commands/clip_content_rows.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/apply_trimming.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/midi_to_shapes.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void InstallClipContentRows(CQuorvaneMFCDoc& doc) {
    // The rows capture this pointer and use it whenever they are called, so they must not outlive
    // the document.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdApplyTrimming, [d] { RunNewCommand<CCmdApplyTrimming>(*d); });
    doc.AddUpdateRow(kCmdApplyTrimming, [d](CCmdUI* ui) { ui->Enable(CanEditSelectedEvents(d->GetSelection())); });
    doc.AddCommandRow(kCmdMidiToShapes, [d] { RunNewCommand<CCmdMidiToShapes>(*d); });
    doc.AddUpdateRow(kCmdMidiToShapes, [d](CCmdUI* ui) {
        ui->Enable(GetMidiToShapesDialog() && d->GetSelection() && d->GetCurrentTrack() >= 0 ? TRUE : FALSE);
    });
}

}  // namespace commands
