// The project document's freeze and thaw rows on the current track: Freeze
// Track (33949: renders a track in state 0 when the offline bounce is
// registered, switches a track in state 2 back without rendering), Thaw Track (33957, undoable, deletes the frozen audio) and
// Thaw Keeping Frozen Audio (33953, no undo entry). Each works on a selection
// of the current track over the whole project, clears the selection after
// and tells the views 13. The freeze item reads "Refreeze" in state 2.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
class CSelection;
class CTrack;
class CTrkEvtSelection;

namespace commands {

inline constexpr UINT kCmdFreezeTrack = 33949;
inline constexpr UINT kCmdThawTrackKeeping = 33953;
inline constexpr UINT kCmdThawTrack = 33957;
// The freeze item's texts in state 2 and state 0.
inline constexpr UINT kIdsRefreezeTrack = 17804;
inline constexpr UINT kIdsFreezeTrack = 17808;
// The synth rows on the synths the current track plays: Freeze Synth (33951;
// text 17805 "Refreeze" in state 2, 17807 in state 0), Thaw Synth (33958,
// undoable, deletes the frozen audio) and Thaw Synth Keeping Frozen Audio
// (33954). Each selects every track that plays those synths.
inline constexpr UINT kCmdFreezeSynth = 33951;
inline constexpr UINT kCmdThawSynthKeeping = 33954;
inline constexpr UINT kCmdThawSynth = 33958;
inline constexpr UINT kIdsRefreezeSynth = 17805;
inline constexpr UINT kIdsFreezeSynth = 17807;

// FALSE while the transport plays, when no event or no audio is selected,
// when the project ends at its start, or when a selected audio track is
// frozen (state 1).
BOOL CanFreezeTracks(CSelection* selection);

// FALSE while the transport plays or when the project ends at its start;
// otherwise TRUE when a selected track is a synth track or a MIDI track
// that plays a soft synth.
BOOL CanFreezeSynths(CSelection* selection);

// The freeze options page in a sheet of its own, always on; the window that had the focus gets
// it back afterwards.
inline constexpr UINT kCmdFreezeOptions = 33996;
void RunFreezeOptionsFromDocument();

// The synth tracks of the synths `track` plays (with `onlyMarked`, only the
// synths switched on in the rack; null when the rack holds them in differing
// freeze states). With a selection, it is cleared and every track that plays
// those synths is added to it, and the answer is the last of them that is a
// synth track; without one, the first. Null when there are no such synths or
// no track of them is a synth track.
CTrack* FindSynthTracks(CQuorvaneMFCDoc& doc, CTrack* track, CTrkEvtSelection* selection, BOOL onlyMarked);

void InstallFreezeCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
