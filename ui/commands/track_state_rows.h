// The Track menu's state switches on the selected tracks (mute, solo, arm, archive, automation
// record, input echo, flag): each runs its switch and shows its test as a check mark.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdTrackSolo = 32927;
inline constexpr UINT kCmdTrackArm = 32994;
inline constexpr UINT kCmdTrackAutomationArm = 33572;
inline constexpr UINT kCmdTrackEcho = 33821;
inline constexpr UINT kCmdTrackFlag = 34000;

void InstallTrackStateRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
