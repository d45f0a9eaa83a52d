// The project document's clip rows: the clip-mute toggle over the selection
// and the layered-takes mute by time.
// InstallDocCommandRows adds them to every new project document.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdToggleClipMute = 33921;
inline constexpr UINT kCmdClipMuteByTime = 33993;

// The mute-by-time command: its step goes onto the history, a failed one is
// taken back.
void RunClipMuteByTimeOnDocument(CQuorvaneMFCDoc& doc);

void InstallClipDocCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
