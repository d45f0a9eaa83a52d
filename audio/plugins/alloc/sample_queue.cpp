/*
 * Keeps samples in first-in, first-out order, linked through their own m_queueNext, so a sample
 * can be in one queue at a time. No reference is taken on Push; the caller's goes with the sample,
 * Pop passes it on and DropFirst releases it.
 */
#include "audio/plugins/alloc/sample_queue.h"

CAudMediaSample* CSampleQueue::Push(CAudMediaSample* sample) {
    if (!sample)
        return nullptr;
    CSpinLockGuard guard(m_lock);
    sample->m_queueNext = nullptr;
    CAudMediaSample* previous = m_last;
    if (m_last)
        m_last->m_queueNext = sample;
    else
        m_first = sample;
    m_last = sample;
    return previous;
}

CAudMediaSample* CSampleQueue::Pop() {
    CSpinLockGuard guard(m_lock);
    CAudMediaSample* first = m_first;
    if (first) {
        m_first = first->m_queueNext;
        // Otherwise the next Push would link its sample to one that has left.
        if (!m_first)
            m_last = nullptr;
        first->m_queueNext = nullptr;
    }
    return first;
}

// The sample stays queued and no reference comes with it.
CAudMediaSample* CSampleQueue::Peek() {
    CSpinLockGuard guard(m_lock);
    return m_first;
}

bool CSampleQueue::DropFirst() {
    CAudMediaSample* first = nullptr;
    bool more = false;
    {
        CSpinLockGuard guard(m_lock);
        first = m_first;
        if (first) {
            m_first = first->m_queueNext;
            if (!m_first)
                m_last = nullptr;
            first->m_queueNext = nullptr;
        }
        more = m_first != nullptr;
    }
    // Released outside the lock: the sample goes back to its allocator.
    if (first)
        first->Release();
    return more;
}

void CSampleQueue::DropAll() {
    while (DropFirst()) {
    }
}

bool CSampleQueue::IsEmpty() {
    CSpinLockGuard guard(m_lock);
    return m_first == nullptr;
}
