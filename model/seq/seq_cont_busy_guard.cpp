#include "model/seq/seq_cont_busy_guard.h"

#include <thread>

#include "platform/system/thread.h"

namespace {

// Past this many spins per round a waiter gives its time slice away instead
// of spinning longer: the holder may be descheduled, and a sort of a long
// list can take a while.
constexpr std::uint32_t kMaxSpin = 1u << 10;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits with a doubling back-off until the word reads 0.
void WaitUntilFree(const std::atomic<std::uint32_t>& word) {
    std::uint32_t backoff = 1;
    while (word.load(std::memory_order_acquire) != 0) {
        if (backoff >= kMaxSpin) {
            std::this_thread::yield();
            continue;
        }
        for (std::uint32_t i = backoff; i > 0; --i)
            CpuRelax();
        backoff *= 2;
    }
}

void TakeWord(std::atomic<std::uint32_t>& word) {
    for (;;) {
        std::uint32_t expected = 0;
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
            return;
        WaitUntilFree(word);
    }
}

}  // namespace

int CSeqContBusyGuard::Claim(std::uint32_t self) {
    TakeWord(m_words->guard);
    const std::uint32_t owner = m_words->busy.load(std::memory_order_acquire);
    int result;
    if (owner == 0) {
        m_words->busy.store(self, std::memory_order_relaxed);
        result = 1;
    } else {
        result = owner == self ? 0 : -1;
    }
    // Releasing the guard word publishes the busy word to the next claimant.
    m_words->guard.store(0, std::memory_order_release);
    return result;
}

CSeqContBusyGuard::CSeqContBusyGuard(CSeqContSpinWords* words) : m_words(words) {
    if (!m_words)
        return;
    const std::uint32_t self = GetCurrentThreadId();
    for (;;) {
        const int claim = Claim(self);
        if (claim >= 0) {
            m_release = claim == 1;
            return;
        }
        WaitUntilFree(m_words->busy);
    }
}

CSeqContBusyGuard::CSeqContBusyGuard(CSeqContSpinWords* words, TryTag) : m_words(words) {
    if (!m_words)
        return;
    const int claim = Claim(GetCurrentThreadId());
    m_entered = claim >= 0;
    m_release = claim == 1;
}

CSeqContBusyGuard::~CSeqContBusyGuard() {
    if (m_release)
        m_words->busy.store(0, std::memory_order_release);
}
