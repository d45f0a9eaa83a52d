#include "platform/ui/window_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/system/thread.h"

namespace {

struct HookRec {
    HHOOK handle;
    HOOKPROC proc;
    int kind;
};

// Each thread's chain, newest first. Hooks are per thread, so the chain needs no lock; a
// handle is unique across threads so that one thread cannot remove another's hook by accident.
thread_local std::vector<HookRec> t_chain;
std::atomic<std::uintptr_t> g_nextHook{1};

std::vector<HookRec>::iterator findHook(HHOOK hook) {
    return std::find_if(t_chain.begin(), t_chain.end(), [hook](const HookRec& r) { return r.handle == hook; });
}

// The first hook of a kind at or after `from`, newest first.
std::vector<HookRec>::iterator firstOfKind(std::vector<HookRec>::iterator from, int kind) {
    return std::find_if(from, t_chain.end(), [kind](const HookRec& r) { return r.kind == kind; });
}

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if ((idHook != WH_CALLWNDPROCRET && idHook != WH_MSGFILTER) || !proc) return nullptr;
    if (threadId != 0 && threadId != GetCurrentThreadId()) return nullptr;
    const HHOOK handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(1));
    t_chain.insert(t_chain.begin(), HookRec{handle, proc, idHook});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto it = findHook(hook);
    if (it == t_chain.end()) return FALSE;
    t_chain.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto it = findHook(hook);
    if (it == t_chain.end()) return 0;
    const int kind = it->kind;
    it = firstOfKind(it + 1, kind);
    if (it == t_chain.end()) return 0;
    // Copied out first: the next hook may change the chain while it runs.
    const HOOKPROC next = it->proc;
    return next(code, wParam, lParam);
}

BOOL CallMsgFilterW(MSG* msg, int code) {
    if (!msg) return FALSE;
    auto it = firstOfKind(t_chain.begin(), WH_MSGFILTER);
    if (it == t_chain.end()) return FALSE;
    const HOOKPROC first = it->proc;
    return first(code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}

namespace platform::ui::detail {

void runCallWndProcRetHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT result, bool sentByThisThread) {
    auto it = firstOfKind(t_chain.begin(), WH_CALLWNDPROCRET);
    if (it == t_chain.end()) return;
    CWPRETSTRUCT info{result, lParam, wParam, msg, hwnd};
    const HOOKPROC first = it->proc;
    first(HC_ACTION, sentByThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace platform::ui::detail
