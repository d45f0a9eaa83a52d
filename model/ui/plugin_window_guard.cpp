#include "model/ui/plugin_window_guard.h"

#include <csetjmp>
#include <csignal>
#include <memory>
#include <mutex>
#include <new>

#include "platform/system/thread.h"

namespace {

// Armed only while a guarded procedure runs on this thread; a fault raised then jumps back to
// the guard. Outside a guarded call the signal goes on to the disposition that was there before.
thread_local sigjmp_buf* t_armedGuard = nullptr;

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0])];

int slotOf(int sig) {
    for (int i = 0; i < static_cast<int>(sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0])); ++i) {
        if (kGuardedSignals[i] == sig) return i;
    }
    return -1;
}

void onFault(int sig, siginfo_t* info, void* context) {
    // Only a fault the hardware raised in this thread's guarded call is contained; a signal sent
    // by kill() or raise() (si_code <= 0) is not a fault of the procedure.
    if (t_armedGuard && info && info->si_code > 0) {
        sigjmp_buf* target = t_armedGuard;
        t_armedGuard = nullptr;
        siglongjmp(*target, 1);
    }
    const int slot = slotOf(sig);
    const struct sigaction& prev = g_previous[slot];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) {
            prev.sa_sigaction(sig, info, context);
            return;
        }
    } else if (prev.sa_handler == SIG_IGN) {
        return;
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler) {
        prev.sa_handler(sig);
        return;
    }
    // The default action: put it back; a hardware fault raises the signal again when the
    // faulting instruction re-runs, a sent signal is raised once more.
    sigaction(sig, &prev, nullptr);
    if (!info || info->si_code <= 0) raise(sig);
}

// A procedure that recurses without end faults on the guard page at the end of its stack; the
// handler cannot run on that stack, so each thread that runs guarded calls gets a stack of its
// own for the handler, kept until the thread ends.
class AlternateSignalStack {
public:
    AlternateSignalStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
        m_memory.reset(new (std::nothrow) char[kBytes]);
        if (!m_memory) return;
        stack_t own{};
        own.ss_sp = m_memory.get();
        own.ss_size = kBytes;
        if (sigaltstack(&own, nullptr) != 0) m_memory.reset();
    }
    ~AlternateSignalStack() {
        if (!m_memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    // Room for the handler and the jump back, well above the system's minimum.
    static constexpr std::size_t kBytes = 64 * 1024;
    std::unique_ptr<char[]> m_memory;
};

void ensureAlternateSignalStack() {
    thread_local AlternateSignalStack stack;
}

void installFaultHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < sizeof(kGuardedSignals) / sizeof(kGuardedSignals[0]); ++i) {
            struct sigaction action {};
            action.sa_sigaction = &onFault;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            sigaction(kGuardedSignals[i], &action, &g_previous[i]);
        }
    });
}

// Runs the procedure with the fault jump armed. Kept apart from anything with destructors so
// that the jump back leaves nothing of this frame half done.
LRESULT callContained(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ensureAlternateSignalStack();
    sigjmp_buf here;
    sigjmp_buf* const outer = t_armedGuard;
    volatile LRESULT result = 0;
    if (sigsetjmp(here, 1) == 0) {
        t_armedGuard = &here;
        try {
            result = proc(hwnd, msg, wParam, lParam);
        } catch (...) {
            result = 0;
        }
    } else {
        result = 0;
    }
    t_armedGuard = outer;
    return result;
}

}  // namespace

PlugInWindowGuardState& GetPlugInWindowGuardState() {
    static PlugInWindowGuardState state;
    return state;
}

LRESULT GuardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    PlugInWindowGuardState& st = GetPlugInWindowGuardState();
    if (!st.hook) return 0;
    if (code < 0) return CallNextHookEx(st.hook, code, wParam, lParam);
    const LRESULT kept = CallNextHookEx(st.hook, code, wParam, lParam);
    const auto* ret = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (!ret) return kept;
    if (ret->message == WM_CREATE && st.creationDepth > 0) {
        GuardPlugInWindow(ret->hwnd);
    } else if (ret->message == WM_NCDESTROY) {
        UnguardPlugInWindow(ret->hwnd);
    }
    return kept;
}

void GuardPlugInWindow(HWND hwnd) {
    UnguardPlugInWindow(hwnd);
    // One (wide) form throughout: the window's own procedure gets its messages exactly as before
    // and gets back exactly the procedure it had. The pointer-wide call keeps the address whole.
    const LONG_PTR previous =
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GuardWindowProc));
    if (!previous) return;  // no such window: nothing was replaced
    installFaultHandlers();
    GetPlugInWindowGuardState().procedures[hwnd] = reinterpret_cast<WNDPROC>(previous);
}

void UnguardPlugInWindow(HWND hwnd) {
    auto& procedures = GetPlugInWindowGuardState().procedures;
    if (auto it = procedures.find(hwnd); it != procedures.end()) {
        const WNDPROC own = it->second;
        procedures.erase(it);
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    }
    for (auto it = procedures.begin(); it != procedures.end();) {
        it = IsWindow(it->first) ? std::next(it) : procedures.erase(it);
    }
}

LRESULT GuardWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto& procedures = GetPlugInWindowGuardState().procedures;
    const auto it = procedures.find(hwnd);
    if (it == procedures.end()) return 0;
    return callContained(it->second, hwnd, msg, wParam, lParam);
}

void AcquirePlugInWindowHook() {
    PlugInWindowGuardState& st = GetPlugInWindowGuardState();
    if (st.hookUsers == 0) {
        st.hook = SetWindowsHookExW(WH_CALLWNDPROCRET, &GuardHookProc, nullptr, GetCurrentThreadId());
    }
    ++st.hookUsers;
}

void ReleasePlugInWindowHook() {
    PlugInWindowGuardState& st = GetPlugInWindowGuardState();
    if (st.hookUsers <= 0) return;
    if (--st.hookUsers == 0 && st.hook) {
        UnhookWindowsHookEx(st.hook);
        st.hook = nullptr;
    }
}
