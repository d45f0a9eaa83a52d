// The project document's remaining rows that act without an edit command: the reserved ids that
// stay disabled, the loop and play ranges taken as the selection, the document's own switch, the
// automation offset mode of every connection group, the input echo of all tracks, the linked
// clips of the selected clip, the project files and clean-audio-disk dialogs, patch caching and
// the loop-clip switch, and a marker at the now time.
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
inline constexpr UINT kCmdSelectLinkedClips = 32792;
inline constexpr UINT kCmdProjectFiles = 33770;
inline constexpr UINT kCmdDocCleanAudioDisk = 33245;
inline constexpr UINT kCmdCachePatches = 32903;
inline constexpr UINT kCmdToggleLoopClips = 33609;
inline constexpr UINT kCmdInsertMarkerAtNow = 32895;
// Opens the control-surface picker.
inline constexpr UINT kCmdControlSurfaces = 33800;
// The status text while patches are cached, and the message when a port refused.
inline constexpr UINT kCachingPatchesText = 17332;
inline constexpr UINT kPatchCachingFailedText = 17333;
// A loop estimate outside 1..256 beats (formatted with the beats and both limits), or outside
// 8..1000 beats a minute.
inline constexpr UINT kLoopBeatsOutOfRangeText = 17572;
inline constexpr UINT kLoopTempoOutOfRangeText = 17573;

// Whether some connection group is in offset mode (a failing query counts as none).
BOOL IsAnyGroupInOffsetMode(IParamConnectionGroups* groups);
// With some group in offset mode every group and the default go to absolute mode; otherwise every
// offsetable group and the default go to offset mode. FALSE when the groups could not be walked (the
// default may have changed already).
BOOL ToggleAutomationOffsetMode(IParamConnectionGroups* groups);

// Not recording, and a stream of the selection that is still on a track has events, counts as
// selected and has content inside its range.
BOOL CanToggleLoopClips(CQuorvaneMFCDoc& doc);
// Each selected clip that loops stops looping; each other one loops when its estimate lies within
// 1..256 beats and 8..1000 beats a minute (else a message and the clip is left); one undo step per
// clip. Afterwards the last stream of the selection is selected whole. The number of clips changed.
int ToggleLoopClips(CQuorvaneMFCDoc& doc);
// Caches the patches the project uses in the MIDI ports that keep a cache, with the status text
// shown meanwhile; a refusal is told with message 17333. FALSE when a port refused.
BOOL CacheProjectPatches(CQuorvaneMFCDoc& doc);

void InstallDocCatalogueRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
