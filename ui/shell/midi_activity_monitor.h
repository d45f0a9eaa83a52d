// The MIDI activity light in the desktop's notification area: a worker thread asks the MIDI core
// every 20 ms (platform clock) whether data came in or went out within the last "Residue"
// milliseconds and shows one of four icons: 423 quiet, 425 input, 424 output, 426 both. Settings
// in the application key's "MIDI Activity Monitor": "Enabled" (default 1) and "Residue" (default
// 200). Start, stop and toggle on the UI thread.
#pragma once

#include "platform/ui/win_types.h"

namespace shell {

inline constexpr UINT kMidiActivityIcons[4] = {423, 425, 424, 426};
inline constexpr UINT kMidiActivityIconId = 1;

// Start-up: the desktop window owns the icon; the monitor starts when "Enabled" is not 0.
void InitMidiActivityMonitor();
// Shut-down: stops the monitor when it runs.
void ExitMidiActivityMonitor();
// Stops a running monitor, else starts it, and records the new state in "Enabled".
void ToggleMidiActivityMonitor();
// FALSE when it runs already or the icon or thread cannot be made.
BOOL StartMidiActivityMonitor();
// Asks the worker to end, waits at most 5000 ms and removes the icon.
void StopMidiActivityMonitor();
// Whether the worker exists (the check mark of command 32889).
BOOL IsMidiActivityMonitorRunning();
// The window that owns the icon.
HWND GetMidiActivityIconOwner();

}  // namespace shell
