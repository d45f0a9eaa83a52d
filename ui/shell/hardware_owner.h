// Which open project holds the audio and MIDI hardware (the engine's current project). When the
// user stays in another project's window for three seconds and nothing else is going on, the
// hardware follows; playback, opening a project and a few views hand it over at once. The main
// window's timers 1 (every 500 ms) and 2 (the one-shot hand-over) drive it. UI thread only: the
// owner and the pending owner are plain program-wide values.
#pragma once

#include <functional>

#include "platform/system/cstring.h"
#include "platform/ui/win_consts.h"

class IProjectDocument;

namespace shell {

// The main window's timers.
inline constexpr UINT_PTR kActiveProjectTimer = 1;   // every 500 ms: did another project become active?
inline constexpr UINT_PTR kHardwareSwitchTimer = 2;  // one-shot: hand the hardware over
inline constexpr UINT_PTR kNowOnTimer = 3;           // every 10 ms with "UpdateNowOnTimer"
inline constexpr UINT kActiveProjectPeriodMs = 500;
inline constexpr UINT kHandOverDelayMs = 3000;
inline constexpr UINT kHandOverRetryMs = 1000;
// Hint the new owner's document gets once it holds the hardware.
inline constexpr int kHintHardwareReceived = 29;

// What the hand-over asks of the rest of the program; the application fills it at start-up. An
// empty entry is a step whose service does not exist yet: it is left out.
struct HardwareHandOverParts {
    // The playing or recording flag of the application.
    std::function<bool()> isTransportRunning;
    // The project document of the active view, or null.
    std::function<IProjectDocument*()> activeDocument;
    // The document's title for the status line.
    std::function<CString(IProjectDocument*)> documentTitle;
    // The project's MIDI-input connections start (true) or stop observing MIDI input.
    std::function<void(IProjectDocument*, bool)> observeMidiInput;
    // The new owner's project after hint 29: its current track's strip refreshed, its
    // auto-send system-exclusive banks sent, its pending event slots cleared, its SoundFont
    // banks loaded.
    std::function<void(IProjectDocument*)> prepareProjectHardware;
    // Releases a closing project's SoundFont banks; its answer is returned by
    // OnHardwareProjectClosing.
    std::function<bool(IProjectDocument*)> releaseSoundFonts;
};
void SetHardwareHandOverParts(HardwareHandOverParts parts);

IProjectDocument* GetHardwareOwner();
IProjectDocument* GetPendingHardwareOwner();

// Timer 2 of the main window: armed (again) with the delay, or stopped. Nothing without a main
// window.
void ArmHardwareSwitchTimer(UINT milliseconds);
void KillHardwareSwitchTimer();

// Every tick of timers 1 and 2 of the main window; other ids do nothing.
void OnHardwareSwitchTimer(UINT_PTR timerId);
// Makes the document (or none) the owner at once; nothing while the transport runs.
void SwitchHardwareProject(IProjectDocument* doc);
// A project document closes: it stops being the owner or the pending owner. Answers what
// releasing its SoundFont banks answers (true without that service).
bool OnHardwareProjectClosing(IProjectDocument* doc);

// Forgets owner, pending owner and parts (tests, and the application's shut-down).
void ResetHardwareHandOver();

}  // namespace shell
