#include "ui/commands/clip_doc_commands.h"

#include "platform/ui/cmd_target.h"
#include "ui/commands/clip_mute.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void InstallClipDocCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdToggleClipMute, [d] { ToggleSelectedClipsMute(d); });
    doc.AddUpdateRow(kCmdToggleClipMute,
                     [d](CCmdUI* ui) { ui->Enable(CanToggleSelectedClipsMute(d)); });
}

}  // namespace commands
