// Where a key press goes: the key bindings of the view with the keyboard focus, the global key
// bindings, view cycling (Ctrl+Tab, Ctrl+F6) or, unchanged, the focused window. Part of the
// application's message pre-translation; user-interface thread.
#pragma once

#include <optional>

#include "platform/ui/win_types.h"

class CQuorvaneApp;
class CBaseAppView;

namespace shell {

// A key-down or system-key-down: TRUE when it was taken, nullopt when the framework's own
// pre-translation (accelerators, dialogs) decides.
std::optional<BOOL> RouteKeyDown(CQuorvaneApp& app, MSG* msg);

// Ctrl+Tab or Ctrl+F6 (Shift: backwards) activates the next view's frame, wrapping around;
// TRUE when a frame was activated.
BOOL CycleViewFrames(CQuorvaneApp& app, CBaseAppView* view, const MSG& msg);

// The focus is an edit control and neither Ctrl nor Alt is down: plain keys are typed.
bool IsEditFocusWithoutModifiers();

// The window or one of its ancestors is an app view of the type registered under the
// effect-properties key (a plug-in's property window).
bool IsInEffectPropsFrame(HWND wnd);

// The window or one of its ancestors (owners of top-level windows included), up to but not
// including the stop window, runs a modal loop of its own (a modal dialog): keys typed there
// belong to that dialog, never to the program's key bindings.
bool IsInModalLoop(HWND wnd, HWND stop);

// The window or one of its ancestors is a help window (class "HH Child" or "HH Parent", in any
// case).
bool IsInHelpWindow(HWND wnd);

}  // namespace shell
