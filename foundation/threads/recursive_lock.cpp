#include "foundation/threads/recursive_lock.h"

#include "platform/system/clock.h"

namespace foundation {

MsecClock::MsecClock() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
}

std::int64_t MsecClock::Read() const {
    // Without a usable counter frequency there is no elapsed time to give.
    if (frequency_ <= 0)
        return 0;
    std::int64_t counter = 0;
    QueryPerformanceCounter(&counter);
    const std::int64_t delta = counter - start_;
    // Whole seconds and the remainder apart: exact to the millisecond and
    // free of overflow for any uptime (scaling the count down by a power of
    // two first would drop counts and lose milliseconds).
    return delta / frequency_ * 1000 + delta % frequency_ * 1000 / frequency_;
}

}  // namespace foundation

std::int64_t GetTimeMsec() {
    // Started by the first call; thread-safe static initialisation covers
    // first calls racing on several threads.
    static const foundation::MsecClock clock;
    return clock.Read();
}
