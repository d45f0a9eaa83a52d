// COwnerThreadLock: a recursive lock for objects whose lock is taken very often and seldom
// fought over, such as a parameter connection's, which the automation takes for every value it
// hands on. It is a state word taken with one compare-and-swap plus the owning thread's tag, so
// entering and leaving it uncontended costs two atomic operations and no call into the system.
// A thread that finds it held spins briefly, then sleeps on the state word until the owner
// leaves it; TryEnter never waits. Any thread; the owner may enter again, and must leave as often
// as it entered.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer)
#define VEXIL_HAS_THREAD_POINTER 1
#endif
#endif
#ifndef VEXIL_HAS_THREAD_POINTER
#define VEXIL_HAS_THREAD_POINTER 0
#endif

class COwnerThreadLock {
public:
    COwnerThreadLock() = default;
    COwnerThreadLock(const COwnerThreadLock&) = delete;
    COwnerThreadLock& operator=(const COwnerThreadLock&) = delete;

    void Enter() {
        const std::uintptr_t self = CurrentThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        std::uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            WaitAndTake();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    void Leave() {
        if (--m_depth != 0)
            return;
        m_owner.store(0, std::memory_order_relaxed);
        // Sequentially consistent, so that a sleeper that marked the word before this exchange
        // is seen by the wake below.
        if (m_state.exchange(kFree, std::memory_order_seq_cst) == kContended)
            WakeOne();
    }

    // True when entered: the lock was free or is already held by the caller. Never waits.
    bool TryEnter() {
        const std::uintptr_t self = CurrentThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        std::uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    bool TryLock() { return TryEnter(); }

    // The standard lockable names, for std::lock_guard and std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    // Held, and a thread may be asleep waiting for it.
    static constexpr std::uint32_t kContended = 2;

    // A number no other running thread has: the thread's own control block.
    static std::uintptr_t CurrentThreadTag() {
#if VEXIL_HAS_THREAD_POINTER
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
        return ThreadLocalTag();
#endif
    }
    // The address of a thread-local object, where the compiler cannot read the thread pointer.
    static std::uintptr_t ThreadLocalTag();
    // The contended halves, out of line.
    void WaitAndTake();
    void WakeOne();

    std::atomic<std::uint32_t> m_state{kFree};
    // The owner's tag; only the owner writes its own tag here, so a thread that reads its own
    // tag holds the lock.
    std::atomic<std::uintptr_t> m_owner{0};
    // Touched by the owner only.
    std::uint32_t m_depth = 0;
};
