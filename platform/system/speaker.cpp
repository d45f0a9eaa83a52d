#include "platform/system/speaker.h"

#include <mutex>

namespace {

constexpr std::size_t kMaxLogged = 4096;

std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

std::vector<platform::ToneCall>& toneLog() {
    static std::vector<platform::ToneCall> log;
    return log;
}

}  // namespace

BOOL Beep(DWORD frequency, DWORD durationMs) {
    std::lock_guard<std::mutex> hold(logLock());
    // A long run of clicks only keeps its start; the log is for inspection, not a recording.
    if (toneLog().size() < kMaxLogged) {
        toneLog().push_back({frequency, durationMs});
    }
    return 1;
}

namespace platform {

std::vector<ToneCall> ToneLog() {
    std::lock_guard<std::mutex> hold(logLock());
    return toneLog();
}

void ClearToneLog() {
    std::lock_guard<std::mutex> hold(logLock());
    toneLog().clear();
}

}  // namespace platform
