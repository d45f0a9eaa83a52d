// Containment of faults in plug-in windows. Plug-ins draw their property pages and editors in
// windows of their own whose procedures are foreign code. While a host window (a plug-in property
// view or dialog) builds such a page, every window created on the user-interface thread is
// subclassed with GuardWindowProc, which runs the window's own procedure so that a C++ exception
// or a hardware fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised synchronously by that procedure,
// a stack overflow included: the fault is handled on a signal stack of the thread's own) makes
// the message answer 0 instead of ending the program.
//
// A host window, when it creates a plug-in's page:
//     CPlugInPageCreation creating;        // raises the creation depth for its lifetime
//     AcquirePlugInWindowHook();           // installs the hook for the first host
//     ...create the page..., GuardPlugInWindow(page);
// and when it closes: UnguardPlugInWindow(page); ReleasePlugInWindowHook();
//
// Everything runs on the user-interface thread that installed the hook; nothing here locks.
// A fault skips the destructors of the frames between the fault and the guard: the plug-in's
// state after a fault is lost, only the program is kept alive.
#pragma once

#include <cstdint>
#include <map>

#include "platform/ui/window.h"
#include "platform/ui/window_hooks.h"

struct PlugInWindowGuardState {
    std::int32_t hookUsers = 0;      // open host windows that use the guard
    std::int32_t creationDepth = 0;  // above 0 while a host builds a plug-in's page
    HHOOK hook = nullptr;
    std::map<HWND, WNDPROC> procedures;  // guarded window -> the procedure the guard replaced
};

// The process's one state (the user-interface thread's).
PlugInWindowGuardState& GetPlugInWindowGuardState();

// The after-procedure hook: guards windows that receive WM_CREATE while a page is being built and
// unguards windows on WM_NCDESTROY.
LRESULT GuardHookProc(int code, WPARAM wParam, LPARAM lParam);
// Subclasses one window with GuardWindowProc (a window already guarded is first unguarded).
void GuardPlugInWindow(HWND hwnd);
// Gives the window its own procedure back, then forgets windows that no longer exist.
void UnguardPlugInWindow(HWND hwnd);
// The replacement procedure: 0 for a window it does not know or when the window's own
// procedure raised an exception or faulted.
LRESULT GuardWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The host windows' share: the first user installs the hook for the calling thread, the last
// one removes it.
void AcquirePlugInWindowHook();
void ReleasePlugInWindowHook();

// Raises the creation depth while a host window builds a plug-in's page.
class CPlugInPageCreation {
public:
    CPlugInPageCreation() { ++GetPlugInWindowGuardState().creationDepth; }
    ~CPlugInPageCreation() { --GetPlugInWindowGuardState().creationDepth; }
    CPlugInPageCreation(const CPlugInPageCreation&) = delete;
    CPlugInPageCreation& operator=(const CPlugInPageCreation&) = delete;
};
