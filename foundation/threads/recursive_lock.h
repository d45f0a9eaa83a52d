// CRecursiveLock: a recursive lock with a try-lock that never blocks, and
// GetTimeMsec, the program's millisecond clock. Both may be used from any
// thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system/sync.h"

class CRecursiveLock {
public:
    CRecursiveLock() : section_(std::make_unique<platform::RecursiveLock>()) {}
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;

    void Enter() { section_->Enter(); }
    void Leave() { section_->Leave(); }
    // True when entered: the lock was free or is already held by the caller.
    // Never waits for another owner.
    bool TryEnter() { return section_->TryEnter(); }
    bool TryLock() { return section_->TryEnter(); }

private:
    // On the heap so that the lock object's size does not depend on the
    // platform's lock.
    std::unique_ptr<platform::RecursiveLock> section_;
};

namespace foundation {

// The state behind GetTimeMsec: the performance frequency and the counter at
// the start. Tests build their own to start from zero.
class MsecClock {
public:
    // Captures the start now.
    MsecClock();
    // Milliseconds since construction.
    std::int64_t Read() const;

private:
    std::int64_t frequency_ = 0;
    std::int64_t start_ = 0;
};

}  // namespace foundation

// Milliseconds since the first call in the process, from the performance
// counter. Callers may use the low 32 bits as a wrapping counter.
std::int64_t GetTimeMsec();
