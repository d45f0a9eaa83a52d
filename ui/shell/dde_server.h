// The program's DDE server: other programs of the user ask its state and run script text against
// the active project over the service "WINBRUX", topic "System". The application registers it
// before its message loop and unregisters it after; everything runs on the UI thread.
//
// Items of "System" (requests in CF_TEXT only; item names in any letter case):
//   Status         "Busy" while script text runs, else "Ready"
//   Playing        "Yes" while the transport runs, else "No"
//   ReturnMessage  what the last executed script text left (at most 63 characters)
//   Topics         "System"
//   SysItems, TopicItemList   the seven item names, tab-separated
//   Formats        "TEXT"
// An execute runs its data as script text against the active project document: DDE_FACK when it
// ran, DDE_FBUSY when it failed or script text was already running, not processed without an
// active document. Pokes and advise loops are refused.
#pragma once

#include <functional>

#include "platform/ui/dde.h"

class IProjectDocument;
class IScriptTextRunner;

namespace shell {

struct DdeServerParts {
    // The application's playing flag.
    std::function<bool()> isPlaying;
    // The project document of the active view, or null.
    std::function<IProjectDocument*()> activeDocument;
    // Where script text runs; without one, executes are not processed.
    IScriptTextRunner* scripts = nullptr;
};

// Starts the server; false leaves the program without one (no message).
bool RegisterDdeServer(DdeServerParts parts);
// Stops it; nothing when it never started.
void UnregisterDdeServer();
HDDEDATA DdeServerCallback(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                           ULONG_PTR data1, ULONG_PTR data2);

}  // namespace shell
