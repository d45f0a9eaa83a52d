// The audio options sheet: the general, advanced, drivers and (without ASIO) device-profile pages
// over the engine configuration. It keeps the transport paused while it runs, applies the pages
// in order after OK (opening again on the page whose values the engine refused), keeps the timing
// masters valid after devices were switched on or off, says when a change needs a restart, has
// the engine take the new configuration under a pause, and runs the profiler on request before
// opening again. UI thread only.
#pragma once

#include <cstdint>

class CWnd;

// The page the sheet opened without a start page shows (the one active when it last closed).
int& AudioOptionsLastPage();

// E_FAIL without an engine configuration (nothing shown); 0 after OK; 1 after Cancel. A start
// page of -1 is the remembered one.
std::intptr_t RunAudioOptionsSheet(CWnd* mainFrame, int startPage);
