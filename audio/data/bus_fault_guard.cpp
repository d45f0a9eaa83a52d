#include "audio/data/bus_fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace {

// Armed only while a guarded read runs on this thread.
thread_local sigjmp_buf* t_armedRead = nullptr;
struct sigaction g_previous {};

void OnBusFault(int sig, siginfo_t* info, void* context) {
    // Only a fault the hardware raised (si_code above 0) in this thread's
    // guarded read is the read's; a signal sent with kill() is not.
    if (t_armedRead != nullptr && info != nullptr && info->si_code > 0) {
        sigjmp_buf* target = t_armedRead;
        t_armedRead = nullptr;
        siglongjmp(*target, 1);
    }
    if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
        if (g_previous.sa_sigaction != nullptr) {
            g_previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (g_previous.sa_handler == SIG_IGN) {
        return;
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: a hardware fault raises the signal again when the
    // faulting instruction runs again, a sent one is raised once more.
    sigaction(sig, &g_previous, nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(sig);
}

void InstallBusFaultHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &OnBusFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previous);
    });
}

}  // namespace

bool RunGuardedAgainstBusFault(void (*read)(void*), void* context) {
    InstallBusFaultHandler();
    sigjmp_buf here;
    sigjmp_buf* const outer = t_armedRead;
    volatile bool whole = false;
    if (sigsetjmp(here, 1) == 0) {
        t_armedRead = &here;
        read(context);
        whole = true;
    }
    t_armedRead = outer;
    return whole;
}
