#include "ui/commands/clip_doc_commands.h"

#include "platform/ui/cmd_target.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "ui/commands/clip_mute.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void RunClipMuteByTimeOnDocument(CQuorvaneMFCDoc& doc) {
    CUndoComposite* composite = nullptr;
    const BOOL ok = RunClipMuteByTime(doc.GetSelection(), &composite);
    if (!composite)
        return;
    if (ok && doc.GetUndoHistory()->Push(composite))
        return;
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
}

}  // namespace commands
