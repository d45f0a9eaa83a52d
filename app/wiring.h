// The composition root's wiring: creates the implementations that lower
// subsystems reach through interfaces/ and registers the higher libraries'
// factories and services with the lower ones. Main thread only, once at
// start-up after the shell's early steps, undone once at exit.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "ui/shell/quorvane_app.h"

namespace shell {
class StartupLog;
}

namespace app {

// Hands the data model its neighbours: the global options it reads, the
// audio side of its events and the translator its recording uses.
void ConnectModelServices(shell::StartupLog& log);

// Starts the process's automation transport. The automation library ships
// beside the program; a program started from a fresh installation or its
// build folder finds the classes unregistered, registers that library and
// tries once more.
HRESULT StartAutomation();

// Makes the built-in EQ filter creatable by class identifier, as every effects chain's EQ
// needs: when its class cannot be had, the filter library beside the program registers itself
// (as a class only; it is not listed among the user's plug-ins). S_OK when the class is there.
HRESULT RegisterEqFilter();

// Undoes everything above, in reverse order.
void DisconnectServices();

// Reads the excluded plug-ins and lists the installed audio effects, MIDI effects, soft synths
// and ReWire devices; false when a list could not be built (start-up stops then).
bool StartPlugInLists(shell::StartupLog& log);
// Deletes the lists at exit.
void StopPlugInLists();

// What the program hands its application object: the wiring above as the steps around the
// engine's start, the plug-in lists, and the program's version.
CQuorvaneAppParts ProgramAppParts(shell::StartupLog& log, const char* version);

}  // namespace app
