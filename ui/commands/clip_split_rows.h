// The project document's rows of the clip-shaping commands: Create Clips, Split Clips, Unlink
// Clips and Insert Series of Controllers, each made by its menu item and run on the document's
// selection. InstallDocCommandRows adds them to every new document. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdCreateClips = 32852;
inline constexpr UINT kCmdSplitClips = 32786;
inline constexpr UINT kCmdUnlinkClips = 32790;
inline constexpr UINT kCmdInsertControllers = 32897;

void InstallClipSplitRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
