// Qt's own dialogs (message boxes, file pickers) run modally in the thread's modal loop rather
// than in Qt's: the windows' posted messages, paints and timers go on while one is open, and the
// owner hears WM_ENTERIDLE. UI thread only; internal to platform/ui.
#pragma once

#include <QDialog>

#include "platform/ui/win_types.h"

namespace platform::ui::qt {

// Shows the dialog modally (application-modal unless a modality was set) and runs the modal
// loop until it finishes; idleOwner (may be null) hears WM_ENTERIDLE (MSGF_DIALOGBOX, 0) each
// time the queue runs empty. Answers the dialog's result, or QDialog::Rejected when the dialog
// was deleted while open (with its parent, by a message the loop dispatched).
int runModalDialog(QDialog* dialog, HWND idleOwner);

}  // namespace platform::ui::qt
