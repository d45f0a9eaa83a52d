// Blocks of page-locked memory for buffers that drivers read or write in real
// time, and a process-wide registry that finds a block from its address.
// Every operation takes one process-wide recursive lock, so blocks may be
// allocated and freed on one thread while the page toucher runs on another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/locked_memory.h"

class CLockedMemBuf {
public:
    CLockedMemBuf() = default;
    // A fresh zeroed block of the source's size; the contents are not copied.
    CLockedMemBuf(const CLockedMemBuf& other);
    CLockedMemBuf& operator=(const CLockedMemBuf&) = delete;
    ~CLockedMemBuf();

    // Commits `size` bytes, registers them, locks them into physical memory and
    // zeroes them. A block already held is freed first. False when the memory
    // cannot be had (size 0, an unknown protection, no memory); a lock that the
    // system refuses is no failure, the block is only pageable then.
    bool Alloc(std::size_t size, std::uint32_t allocationType = MEM_COMMIT,
               std::uint32_t protection = PAGE_READWRITE);
    // Unregisters, unlocks and releases a held block; then empty.
    void Free();

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool readable_ = false;

    friend void TouchLockedMemory();
};

// The registered buffer whose block starts at `address`, or null (also for an
// address inside a block).
CLockedMemBuf* FindLockedMemBuf(const void* address);

// After any allocation or release since the last call: reads one byte of every
// 4096 of every readable registered block, so that its pages are resident.
void TouchLockedMemory();
