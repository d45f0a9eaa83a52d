// The project document's remaining rows that act without an edit command: the reserved ids that
// stay disabled, the loop and play ranges taken as the selection, the document's own switch, the
// automation offset mode of every connection group and the input echo of all tracks.
// InstallDocCommandRows adds them to every new document. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
struct IParamConnectionGroups;

namespace commands {

// Reserved ids: handlers that do nothing, items that are always off.
inline constexpr UINT kReservedDocCommands[] = {32837, 32930, 33322, 33492, 33135, 33286, 33323, 33813, 33825};
// Does nothing; on while not recording.
inline constexpr UINT kCmdReservedWhileNotRecording = 33276;
inline constexpr UINT kCmdShuttleRangeToSelection = 33178;
inline constexpr UINT kCmdLoopRangeToSelection = 33179;
inline constexpr UINT kCmdDocumentSwitch = 33519;
inline constexpr UINT kCmdAutomationOffsetMode = 33657;
inline constexpr UINT kCmdAutomationOffsetModeAlt = 33658;
inline constexpr UINT kCmdEchoAllTracks = 33828;

// Whether some connection group is in offset mode (a failing query counts as none).
BOOL IsAnyGroupInOffsetMode(IParamConnectionGroups* groups);
// With some group in offset mode every group and the default go to absolute mode; otherwise every
// offsetable group and the default go to offset mode. FALSE when the groups could not be walked (the
// default may have changed already).
BOOL ToggleAutomationOffsetMode(IParamConnectionGroups* groups);

void InstallDocCatalogueRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
