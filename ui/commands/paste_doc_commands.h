// The project document's paste rows: Edit > Paste (57637) with the paste
// dialog, enabled while the clipboard holds material and nothing records,
// and the drag-and-drop options (32788). InstallDocCommandRows adds them to
// every new project document. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdPaste = 57637;
inline constexpr UINT kCmdDragDropOptions = 32788;

// Edit > Paste: the paste record runs interactively on the document's
// selection and goes onto the history when done; otherwise it is deleted.
void PasteOnDocument(CQuorvaneMFCDoc& doc);

void InstallPasteDocCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
