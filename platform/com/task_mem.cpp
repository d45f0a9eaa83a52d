/*
 * Hands out and frees C heap blocks, with two shared counters that can make chosen attempts return
 * null. The allocating paths ask shouldFail before touching the heap, while a guard arms the
 * counters and later clears them. Successes are used up first, then failures.
 */
#include "platform/com/task_mem.h"

#include <atomic>
#include <cstdlib>

namespace {

// Attempts still allowed before failures start, and failures still to give.
// Both zero: no failure is pending.
std::atomic<unsigned> g_successesLeft{0};
std::atomic<unsigned> g_failuresLeft{0};

bool shouldFail() {
    if (g_failuresLeft.load(std::memory_order_acquire) == 0)
        return false;
    // A guard made with (2, 1) lets two attempts through, fails the third and lets the fourth
    // through. A lost exchange reloads the value, so competing threads do not use up the same
    // count twice.
    unsigned s = g_successesLeft.load(std::memory_order_acquire);
    while (s > 0) {
        if (g_successesLeft.compare_exchange_weak(s, s - 1, std::memory_order_acq_rel))
            return false;
    }
    unsigned f = g_failuresLeft.load(std::memory_order_acquire);
    while (f > 0) {
        if (g_failuresLeft.compare_exchange_weak(f, f - 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

}  // namespace

void* CoTaskMemAlloc(std::size_t cb) {
    if (shouldFail())
        return nullptr;
    // A zero-byte request still gives a block that can be freed.
    return std::malloc(cb ? cb : 1);
}

void* CoTaskMemRealloc(void* pv, std::size_t cb) {
    if (!pv)
        return CoTaskMemAlloc(cb);
    // Null here means the block was freed, not that the call failed, and no attempt is used up.
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    if (shouldFail())
        return nullptr;
    return std::realloc(pv, cb);
}

void* CoTaskMemAllocZeroed(std::size_t cb) {
    if (shouldFail())
        return nullptr;
    return std::calloc(cb ? cb : 1, 1);
}

void CoTaskMemFree(void* pv) {
    std::free(pv);
}

namespace platform::com {

TaskMemFailureGuard::TaskMemFailureGuard(unsigned successes, unsigned failures) {
    // Failures are zeroed first and set last, so a thread that sees the new failures also sees the
    // successes stored before them.
    g_failuresLeft.store(0, std::memory_order_release);
    g_successesLeft.store(successes, std::memory_order_release);
    g_failuresLeft.store(failures, std::memory_order_release);
}

TaskMemFailureGuard::~TaskMemFailureGuard() {
    g_failuresLeft.store(0, std::memory_order_release);
    g_successesLeft.store(0, std::memory_order_release);
}

}  // namespace platform::com
