// The project document's metronome switches: click while playing, click while recording,
// accent on the first beat, the audio click and the MIDI-note click (which exclude each other
// when switched on) and the count-in unit. Each changes the project's metronome settings and
// then has the document bring the audio click player in line (ApplyMetronomeSettings); none
// marks the project modified itself. InstallDocCommandRows adds them. User-interface thread.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdClickWhilePlaying = 33137;
inline constexpr UINT kCmdClickWhileRecording = 33138;
inline constexpr UINT kCmdAccentFirstBeat = 33139;
inline constexpr UINT kCmdAudioClick = 33147;
inline constexpr UINT kCmdMidiNoteClick = 33148;
inline constexpr UINT kCmdCountInMeasures = 33151;
inline constexpr UINT kCmdCountInBeats = 33152;
// Present in the command table but never enabled.
inline constexpr UINT kCmdMetronomeReserved = 33154;

void InstallMetronomeRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
