// The project document's Track menu rows: the property records (volume, pan, mute, offsets,
// output, channel, bank, patch), Track Name and Track Wipe with their enable tests, and the
// state switches (track_state_rows.h). InstallDocCommandRows adds them to every new
// document. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
class CSelection;

namespace commands {

inline constexpr UINT kCmdTrackName = 32915;
inline constexpr UINT kCmdTrackMute = 32916;
inline constexpr UINT kCmdTrackArchive = 32917;
inline constexpr UINT kCmdTrackPort = 32918;
inline constexpr UINT kCmdTrackChannel = 32919;
inline constexpr UINT kCmdTrackKey = 32920;
inline constexpr UINT kCmdTrackVelocity = 32921;
inline constexpr UINT kCmdTrackTime = 32922;
inline constexpr UINT kCmdTrackBank = 32923;
inline constexpr UINT kCmdTrackPatch = 32924;
inline constexpr UINT kCmdTrackVolume = 32925;
inline constexpr UINT kCmdTrackPan = 32926;
inline constexpr UINT kCmdTrackWipe = 32931;
inline constexpr UINT kCmdTrackMuteSwitch = 32993;

// Whether the track commands on the selection may run now: never while the
// transport records; else when a track is selected (or has selected events)
// or the project has the document's current track. Renaming the current
// track, solo, record arm and automation arm are enabled by it.
BOOL CanRunTrackCommand(CSelection* selection);

void InstallTrackCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
