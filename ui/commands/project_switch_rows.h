// The project document's rows that act directly on the project, without an edit command or an
// undo step: the four items that set the selection's time range from the now time or the
// project's bounds, the four clock-source items, the loop and play range dialog, the project
// options sheet (on its last page and on its metronome page), the two
// synchronisation-output switches and the close item, which waits while the transport plays the
// project.
// InstallDocCommandRows adds them to every new document. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdFromNow = 32848;
inline constexpr UINT kCmdThruNow = 32849;
inline constexpr UINT kCmdFromStart = 32850;
inline constexpr UINT kCmdThruEnd = 32851;
// The clock-source items: internal, MIDI clock, SMPTE / MIDI time code, audio.
inline constexpr UINT kCmdClockInternal = 32949;
inline constexpr UINT kCmdClockMidi = 32950;
inline constexpr UINT kCmdClockTimeCode = 32952;
inline constexpr UINT kCmdClockAudio = 32951;
// The loop and play range dialog.
inline constexpr UINT kCmdAutoShuttle = 32900;
// The project options sheet, on the page shown last and on the metronome page.
inline constexpr UINT kCmdProjectOptions = 32914;
inline constexpr UINT kCmdMetronomeOptions = 33149;
// The synchronisation outputs: MIDI clock and MIDI time code.
inline constexpr UINT kCmdSendMidiClock = 33822;
inline constexpr UINT kCmdSendMtc = 33823;

// A 48.16 time as whole ticks, halves rounded up.
std::int32_t RoundToWholeTicks(std::int64_t fixed);

// The clock source an item chooses, -1 for another id.
std::int32_t ClockSourceOfCommand(UINT id);

void InstallProjectSwitchRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
