/*
 * Connects the paste and drag-and-drop menu items to a document. The paste record belongs to this
 * code until the undo history accepts it.
 */
#include "ui/commands/paste_doc_commands.h"

#include <new>

#include "platform/ui/cmd_target.h"

#include "model/undo/undo_history.h"
#include "ui/commands/drag_drop_options.h"
#include "ui/commands/paste_command.h"
#include "ui/commands/paste_dlg.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

void PasteOnDocument(CQuorvaneMFCDoc& doc) {
    // A host set earlier is kept; the program's own dialog only fills an empty place.
    if (!GetPasteDialogHost())
        SetPasteDialogHost(GetProgramPasteDialogHost());
    auto* paste = new (std::nothrow) CCmdPaste(doc.GetSeq(), CPasteArgs{});
    if (!paste)
        return;
    // The tests run left to right, so a paste that was not completed never reaches the history.
    if (paste->RunInteractive(doc.GetSelection()) && paste->IsDone() &&
        doc.GetUndoHistory()->Push(paste))
        return;
    delete paste;
}

void InstallPasteDocCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdPaste, [d] { PasteOnDocument(*d); });
    doc.AddUpdateRow(kCmdPaste,
                     [d](CCmdUI* ui) { ui->Enable(CCmdPaste::CanPaste(d->GetSelection())); });
    doc.AddCommandRow(kCmdDragDropOptions, [] { RunDragDropOptionsCommand(); });
}

}  // namespace commands
