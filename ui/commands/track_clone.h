// Track Clone: copies of the current track, made in a change journal, put at a chosen place of
// the track order (inside the folder that holds that place) and, for an audio track, fed to the
// same buses with the same sends. One clone is one undo step. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CQuorvaneDoc;
class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdTrackClone = 32929;

// What the copies take over from the source track.
struct CloneParts {
    BOOL events = TRUE;    // its clips and events
    BOOL settings = TRUE;  // its name and settings (the copy keeps the source's port either way)
    BOOL effects = TRUE;   // its effects with their state
    BOOL linked = FALSE;   // copied clips share their event data with the originals
};

// Makes `repetitions` copies of the source track; the first goes to `position` of the track
// order (from 0, without the mains track; past the end appends). FALSE, with nothing changed and
// no undo step, when anything fails.
BOOL CloneTrack(CQuorvaneDoc* doc, std::int32_t position, std::int32_t sourceId, const CloneParts& parts,
                std::int32_t repetitions);
// The clone of the document's current track, when 0 <= position <= the track count and the
// copies take over anything at all.
BOOL CloneCurrentTrack(CQuorvaneDoc* doc, const CloneParts& parts, std::int32_t position, std::int32_t repetitions);
// Track > Clone: the clone dialog over the current track, then the clone under an edit guard.
// FALSE without a current track or when the dialog is cancelled.
BOOL RunTrackCloneCommand(CQuorvaneDoc* doc);
// The "TrackClone" script built-in with its arguments: one copy of the current track at the
// end, taking over what `parts` says (events are passed over for a track without clips). FALSE
// when nothing was cloned.
BOOL ScriptCloneCurrentTrack(CQuorvaneDoc* doc, const CloneParts& parts);
// The built-in without arguments: what the copy takes over comes from the clone dialog, whose
// count and place are not used: one copy goes to the end. FALSE when the dialog is cancelled or
// nothing was cloned.
BOOL ScriptCloneCurrentTrackByDialog(CQuorvaneDoc* doc);

void InstallTrackCloneRow(CQuorvaneMFCDoc& doc);

}  // namespace commands
