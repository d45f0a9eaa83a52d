#include "platform/system/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <future>
#include <string_view>
#include <system_error>

#include "platform/system/clock.h"

namespace platform {
namespace {

constexpr int kCapSysNice = 23;

std::atomic<ThreadStartCheck> g_startCheck{nullptr};
std::atomic<int> g_realTimeCeiling{99};

bool knownLevel(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

int niceFor(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
            return 19;
        case THREAD_PRIORITY_LOWEST:
            return 10;
        case THREAD_PRIORITY_BELOW_NORMAL:
            return 5;
        case THREAD_PRIORITY_ABOVE_NORMAL:
            return -5;
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return -10;
        default:
            return 0;
    }
}

bool hasCapSysNice() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            return (caps >> kCapSysNice) & 1;
        }
    }
    return false;
}

// Whether a thread of this process that was lowered may be raised back to nice 0.
bool mayRestoreNormal() {
    static const bool allowed = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NICE, &limit) == 0 &&
            (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20)) {
            return true;
        }
        return hasCapSysNice();
    }();
    return allowed;
}

bool applyNice(pthread_t handle, pid_t tid, int nice) {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(handle, &policy, &param) != 0) {
        return false;
    }
    if (policy != SCHED_OTHER) {
        param.sched_priority = 0;
        if (pthread_setschedparam(handle, SCHED_OTHER, &param) != 0) {
            return false;
        }
    }
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) {
        return false;
    }
    if (current == nice) {
        return true;
    }
    if (nice > current && nice > 0 && !mayRestoreNormal()) {
        return false;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

bool applyPriority(pthread_t handle, pid_t tid, int priority) {
    if (!knownLevel(priority)) {
        return false;
    }
    if (priority != THREAD_PRIORITY_TIME_CRITICAL) {
        return applyNice(handle, tid, niceFor(priority));
    }
    sched_param param{};
    param.sched_priority = std::min({kDefaultRealTimePriority, g_realTimeCeiling.load(),
                                     sched_get_priority_max(SCHED_FIFO)});
    if (param.sched_priority < 1) {
        applyNice(handle, tid, niceFor(THREAD_PRIORITY_HIGHEST));
        return false;
    }
    if (pthread_setschedparam(handle, SCHED_FIFO, &param) == 0) {
        return true;
    }
    // An unprivileged user may hold a real-time allowance below our choice.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur > 0 && static_cast<int>(limit.rlim_cur) < param.sched_priority) {
        param.sched_priority = static_cast<int>(limit.rlim_cur);
        if (pthread_setschedparam(handle, SCHED_FIFO, &param) == 0) {
            return true;
        }
    }
    applyNice(handle, tid, niceFor(THREAD_PRIORITY_HIGHEST));
    return false;
}

// Linux keeps 15 bytes of a thread name; cut there without splitting a UTF-8 sequence.
std::string kernelName(std::string name) {
    if (name.size() <= 15) {
        return name;
    }
    std::size_t end = 15;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    name.resize(end);
    return name;
}

}  // namespace

Thread::~Thread() {
    Join();
}

void SetThreadStartCheck(ThreadStartCheck check) {
    g_startCheck.store(check);
}

bool Thread::Start(std::string name, std::function<void()> body) {
    if (thread_.joinable() || !body) {
        return false;
    }
    if (const ThreadStartCheck check = g_startCheck.load(); check && !check(name)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(lifeMutex_);
        ended_ = false;
    }
    std::promise<std::uint32_t> idPromise;
    std::future<std::uint32_t> idFuture = idPromise.get_future();
    try {
        thread_ =
            std::thread([this, idPromise = std::move(idPromise), name = kernelName(std::move(name)),
                         body = std::move(body)]() mutable {
                pthread_setname_np(pthread_self(), name.c_str());
                idPromise.set_value(GetCurrentThreadId());
                body();
                std::lock_guard<std::mutex> lock(lifeMutex_);
                ended_ = true;
                endedCv_.notify_all();
            });
    } catch (const std::system_error&) {
        return false;
    }
    id_ = idFuture.get();
    return true;
}

void Thread::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

bool Thread::WaitForExit(std::uint32_t timeoutMs) {
    if (!thread_.joinable()) {
        return true;
    }
    return detail::waitUntil(lifeMutex_, endedCv_, detail::deadlineAfterMs(timeoutMs),
                             [this] { return ended_; });
}

bool Thread::SetPriority(int priority) {
    if (!thread_.joinable()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(lifeMutex_);
    if (ended_) {
        return false;
    }
    return applyPriority(thread_.native_handle(), static_cast<pid_t>(id_), priority);
}

bool SetCurrentThreadPriority(int priority) {
    return applyPriority(pthread_self(), static_cast<pid_t>(GetCurrentThreadId()), priority);
}

void SetRealTimeCeiling(int ceiling) {
    g_realTimeCeiling.store(ceiling);
}

int GetRealTimeCeiling() {
    return g_realTimeCeiling.load();
}

}  // namespace platform

std::uint32_t GetCurrentThreadId() {
    thread_local const std::uint32_t id = static_cast<std::uint32_t>(gettid());
    return id;
}

void Sleep(std::uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    platform::detail::waitUntil(mutex, cv, platform::detail::deadlineAfterMs(ms),
                                [] { return false; });
}
