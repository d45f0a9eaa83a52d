// CSampleQueue: a first-in first-out list of engine samples linked through
// the samples' own queue links, so pushing never allocates. The queue holds
// one reference per sample. Any thread; each operation takes the queue's spin
// lock. A sample is in at most one queue at a time.
#pragma once

#include "audio/plugins/alloc/aud_media_sample.h"
#include "audio/plugins/alloc/spin_lock.h"

// Asks for the line at `address` to be owned by this core, ahead of a write
// (a read prefetch would bring it shared, and the write would wait again).
inline void PrefetchForWrite(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

class CSampleQueue {
public:
    CSampleQueue() = default;
    ~CSampleQueue() { DropAll(); }
    CSampleQueue(const CSampleQueue&) = delete;
    CSampleQueue& operator=(const CSampleQueue&) = delete;

    // Appends; the caller's reference passes to the queue. Returns the sample
    // that was last before (null when the queue was empty).
    CAudMediaSample* Push(CAudMediaSample* sample);
    // Removes the first sample; its reference passes to the caller. Null when empty.
    CAudMediaSample* Pop();
    // The first sample without removing it (no reference added), or null.
    CAudMediaSample* Peek();
    // Releases and removes the first sample; true while samples remain.
    bool DropFirst();
    void DropAll();
    bool IsEmpty();
    // Asks for the queue's line ahead of a drop: a thread about to drop from
    // many queues filled on other cores waits for their lines together
    // instead of one after another.
    void PrefetchQueue() const { PrefetchForWrite(this); }

private:
    CAudMediaSample* m_first = nullptr;
    CAudMediaSample* m_last = nullptr;
    CSpinLock m_lock;
};
