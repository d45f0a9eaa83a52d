// The project document's clip rows: the clip-mute toggle over the selection,
// the layered-takes mute by time and the clip properties dialog.
// InstallDocCommandRows adds them to every new project document.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
class IClipPropertiesDialog;

namespace commands {

inline constexpr UINT kCmdToggleClipMute = 33921;
inline constexpr UINT kCmdClipMuteByTime = 33993;
inline constexpr UINT kCmdClipProperties = 32789;

// The clip properties dialog the clip properties command runs (registered by
// the clips pane at start-up; null unregisters, and the command does nothing).
void SetClipPropertiesDialog(IClipPropertiesDialog* dialog);
IClipPropertiesDialog* GetClipPropertiesDialog();

// The mute-by-time command: its step goes onto the history, a failed one is
// taken back.
void RunClipMuteByTimeOnDocument(CQuorvaneMFCDoc& doc);

void InstallClipDocCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
