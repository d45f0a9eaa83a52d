// The parts of the common file dialogs that their two implementations share. Internal to the
// window layer.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/common_dialogs.h"

namespace platform::ui::detail {
// Copies the chosen path (or, with several, the folder and the names) into the dialog record
// with its offsets and title; FALSE (FNERR_BUFFERTOOSMALL) when the buffer is too small.
BOOL storeChosenFiles(OPENFILENAMEW* ofn, const std::vector<std::u16string>& chosen);
void setCommonDialogError(DWORD code);
// Our own dialog with the hook dialog inside (OFN_EXPLORER | OFN_ENABLEHOOK).
BOOL runHookedFileDialog(OPENFILENAMEW* ofn, bool open);
}  // namespace platform::ui::detail
