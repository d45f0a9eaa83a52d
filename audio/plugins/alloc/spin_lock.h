// CSpinLock: a one-word lock for the short sections of the rendering threads
// (sample queues, free lists): it never sleeps in the kernel. Between failed
// attempts the thread pauses for a count that doubles up to a small cap: the
// sections are a few dozen instructions long, and a long back-off would keep
// a waiter idle long after the lock came free (with several mix workers
// sharing the sample pool, waits grew to tens of microseconds). A lock still
// held after thousands of pauses has a holder that is not running: most likely
// it was preempted by its waiters, which may run at a real-time priority on
// every core (a waiter that only spins would then keep it off the processor
// for ever), so from then on a waiter sleeps a moment between attempts. Any
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class CSpinLock {
public:
    CSpinLock() = default;
    virtual ~CSpinLock() = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    void Lock() {
        std::uint32_t spins = 1;
        std::uint32_t longRounds = 0;
        for (;;) {
            std::uint32_t expected = 0;
            if (m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
                return;
            do {
                for (std::uint32_t i = 0; i < spins; ++i)
                    Pause();
                if (spins < kMaxSpins)
                    spins *= 2;
                else if (longRounds < kRoundsBeforeSleep)
                    ++longRounds;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(kSleepMicros));
            } while (m_word.load(std::memory_order_relaxed) != 0);
        }
    }
    void Unlock() {
        std::uint32_t expected = 1;
        m_word.compare_exchange_strong(expected, 0, std::memory_order_release);
    }

private:
    static constexpr std::uint32_t kMaxSpins = 64;
    // Rounds of the longest pause (4,096 pauses in all) before a waiter starts to sleep.
    static constexpr std::uint32_t kRoundsBeforeSleep = 64;
    static constexpr int kSleepMicros = 50;

    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }

    std::atomic<std::uint32_t> m_word{0};
};

class CSpinLockGuard {
public:
    explicit CSpinLockGuard(CSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CSpinLockGuard() { m_lock.Unlock(); }
    CSpinLockGuard(const CSpinLockGuard&) = delete;
    CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

private:
    CSpinLock& m_lock;
};
