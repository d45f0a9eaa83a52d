/*
 * Wires three clip commands into a document as rows of lambdas that hold a raw pointer to it, so
 * the rows must not outlive the document. The mute rows act on the selection current when they
 * run. The properties row looks up the dialog on each run, so the dialog may be registered after
 * the rows are installed.
 */
#include "ui/commands/clip_doc_commands.h"

#include "platform/ui/cmd_target.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "interfaces/clip_properties_dialog.h"
#include "ui/commands/clip_mute.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

namespace {
IClipPropertiesDialog* g_clipPropertiesDialog = nullptr;
}  // namespace

void SetClipPropertiesDialog(IClipPropertiesDialog* dialog) { g_clipPropertiesDialog = dialog; }
IClipPropertiesDialog* GetClipPropertiesDialog() { return g_clipPropertiesDialog; }

void RunClipMuteByTimeOnDocument(CQuorvaneMFCDoc& doc) {
    CUndoComposite* composite = nullptr;
    const BOOL ok = RunClipMuteByTime(doc.GetSelection(), &composite);
    // Null when no selected clip lies on a layered track: there is nothing to push or take back.
    if (!composite)
        return;
    if (ok && doc.GetUndoHistory()->Push(composite))
        return;
    // The steps are already applied, so they are reversed before the composite that holds them
    // goes.
    composite->Rollback();
    delete composite;
}

void InstallClipDocCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdToggleClipMute, [d] { ToggleSelectedClipsMute(d); });
    doc.AddUpdateRow(kCmdToggleClipMute,
                     [d](CCmdUI* ui) { ui->Enable(CanToggleSelectedClipsMute(d)); });
    doc.AddCommandRow(kCmdClipMuteByTime, [d] { RunClipMuteByTimeOnDocument(*d); });
    doc.AddUpdateRow(kCmdClipMuteByTime,
                     [d](CCmdUI* ui) { ui->Enable(SelectionHasLayeredTrack(d->GetSelection())); });
    doc.AddCommandRow(kCmdClipProperties, [d] {
        if (IClipPropertiesDialog* dialog = GetClipPropertiesDialog())
            dialog->RunClipPropertiesDialog(d->GetSelection());
    });
}

}  // namespace commands
