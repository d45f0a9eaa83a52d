#include "foundation/threads/owner_thread_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Rounds of polling before a waiter sleeps: holders keep the lock for a few calls, so a short
// wait usually ends without a trip through the system.
constexpr int kSpinRounds = 64;

// Sleeping and waking go straight to the kernel's futex on the state word: the word is a plain
// 32-bit value, and this keeps the lock's sleeps independent of how the standard library pools its
// waiters.
inline std::uint32_t* FutexWord(std::atomic<std::uint32_t>& state) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(&state);
}

inline void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

std::uintptr_t COwnerThreadLock::ThreadLocalTag() {
    thread_local char tag = 0;
    return reinterpret_cast<std::uintptr_t>(&tag);
}

void COwnerThreadLock::WaitAndTake() {
    for (int round = 0; round < kSpinRounds; ++round) {
        PauseBriefly();
        std::uint32_t expected = kFree;
        if (m_state.load(std::memory_order_relaxed) == kFree &&
            m_state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Mark the word contended before sleeping, so that the owner's Leave wakes a sleeper. A thread
    // that takes the lock this way keeps the mark, as other threads may still be asleep; at worst
    // its own Leave makes one needless wake.
    while (m_state.exchange(kContended, std::memory_order_seq_cst) != kFree)
        ::syscall(SYS_futex, FutexWord(m_state), FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
}

void COwnerThreadLock::WakeOne() {
    ::syscall(SYS_futex, FutexWord(m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
