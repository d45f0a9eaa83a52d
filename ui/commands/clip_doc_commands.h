// The project document's clip rows: the clip-mute toggle over the selection.
// InstallDocCommandRows adds them to every new project document.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdToggleClipMute = 33921;

void InstallClipDocCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
