// Switching one state of the tracks a selection addresses: mute, solo, record arm, archive,
// automation record, input echo and the track flag. The targets are the selected tracks plus
// the document's current track, walked in position order; each switch computes one new state
// for all of them (on unless every target already has it), so a mixed selection is switched
// on. The tests answer whether at least one target exists and every target has the state;
// the Track menu shows them as check marks. None of these makes an undo record. The script
// variants act on the selected tracks only. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CSelection;

BOOL AreSelectedTracksMuted(CSelection* selection);
BOOL AreSelectedTracksArchived(CSelection* selection);
BOOL AreSelectedTracksSoloed(CSelection* selection);
BOOL AreSelectedTracksArmed(CSelection* selection);
BOOL AreSelectedTracksAutomationArmed(CSelection* selection);
BOOL AreSelectedTracksEchoing(CSelection* selection);
BOOL AreSelectedTracksFlagged(CSelection* selection);

void MuteSelectedTracks(CSelection* selection);
// An archived track loses its solo and its arm; un-archiving gives neither back.
void ArchiveSelectedTracks(CSelection* selection);
void SoloSelectedTracks(CSelection* selection);
// Nothing while recording; tracks whose MIDI port is unavailable are passed over.
void ArmSelectedTracks(CSelection* selection);
void ArmAutomationOfSelectedTracks(CSelection* selection);
// Switching echo on starts a stopped audio engine through the main window's engine command.
void EchoSelectedTracks(CSelection* selection);
void FlagSelectedTracks(CSelection* selection);

// state 0: on, -1: each track flips, anything else: off. Selected tracks only, no groups, no
// view hints: the main window is repainted when a track changed.
void ApplyScriptTrackSolo(CSelection* selection, std::int32_t state);
void ApplyScriptTrackRecordEnable(CSelection* selection, std::int32_t state);
