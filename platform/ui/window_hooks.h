// Per-thread window hooks. Two kinds are offered. WH_CALLWNDPROCRET runs after a window procedure
// has returned from a sent message: it sees every message sent to a window of the hooked thread
// (SendMessageW, including those that creating and destroying a window send), not messages taken
// from the queue. WH_MSGFILTER sees each message a modal loop of the window layer (a dialog box's)
// takes from the queue before the loop handles it, with the kind of loop as its code; a hook that
// answers nonzero has taken the message and the loop drops it. Hooks chain newest first, each kind
// apart; a hook passes the call on through CallNextHookEx. A hook can be installed only for the
// calling thread (thread id 0 means it).
#pragma once

#include "platform/ui/win_consts.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_MSGFILTER = -1;
inline constexpr int WH_CALLWNDPROCRET = 12;
inline constexpr int HC_ACTION = 0;

// What the hook's lParam points at: the procedure's result and the message it answered.
struct CWPRETSTRUCT {
    LRESULT lResult;
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

// nullptr for another kind of hook, a null procedure or another thread's id.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// FALSE for an unknown or already removed hook. A hook may remove itself while it runs.
BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after `hook` in the calling thread's chain of its kind; 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Offers a message to the calling thread's message filters (code: MSGF_DIALOGBOX, ...; the
// lParam the hooks see points at the message); TRUE when one of them took it.
BOOL CallMsgFilterW(MSG* msg, int code);

namespace platform::ui::detail {
// Called by the message layer once a procedure has answered a sent message.
void runCallWndProcRetHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT result, bool sentByThisThread);
}  // namespace platform::ui::detail
