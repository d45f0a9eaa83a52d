// CSeqContBusyGuard: the busy mark of a container of the project tree
// (sequence, track, stream) taken around sorting, deleting and re-parenting,
// so that no other thread walks or edits the container meanwhile. The thread
// that holds the mark may take it again (nested guards on one container do
// not block); another thread waits for it, or, with the try form, learns that
// it should skip this cycle. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

// The two words a container keeps for its guards; both 0 when free. The
// guard word is held only for the few instructions that read and claim the
// busy word; the busy word holds the id of the thread that has the container.
struct CSeqContSpinWords {
    std::atomic<std::uint32_t> guard{0};
    std::atomic<std::uint32_t> busy{0};
};

class CSeqContBusyGuard {
public:
    struct TryTag {};
    static constexpr TryTag kTry{};

    // Waits until the container is free or already held by this thread. A null
    // container: the guard does nothing.
    explicit CSeqContBusyGuard(CSeqContSpinWords* words);
    // Never waits for another thread: when another thread holds the
    // container, the guard holds nothing and Entered() is false.
    CSeqContBusyGuard(CSeqContSpinWords* words, TryTag);
    // Releases the container when this guard was the one that took it.
    ~CSeqContBusyGuard();
    CSeqContBusyGuard(const CSeqContBusyGuard&) = delete;
    CSeqContBusyGuard& operator=(const CSeqContBusyGuard&) = delete;

    // True when the caller may go on: the container is held by this thread
    // (by this guard or an outer one), or there is no container.
    bool Entered() const { return m_entered; }
    // True when this guard took the container and will release it.
    bool IsOutermost() const { return m_release; }

private:
    // One claim attempt under the guard word: 1 taken, 0 already ours,
    // -1 held by another thread.
    int Claim(std::uint32_t self);

    CSeqContSpinWords* m_words;
    bool m_entered = true;
    bool m_release = false;
};
