#include "platform/com/global_memory.h"

#include <atomic>
#include <new>
#include <vector>

struct GlobalMemoryBlock {
    std::vector<unsigned char> bytes;
    std::atomic<int> locks{0};
};

HGLOBAL GlobalAlloc(unsigned, std::size_t bytes) {
    auto* block = new (std::nothrow) GlobalMemoryBlock;
    if (!block)
        return nullptr;
    try {
        block->bytes.resize(bytes);
    } catch (const std::exception&) {
        delete block;
        return nullptr;
    }
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, std::size_t bytes, unsigned) {
    if (!h)
        return nullptr;
    try {
        h->bytes.resize(bytes);
    } catch (const std::exception&) {
        return nullptr;
    }
    return h;
}

std::size_t GlobalSize(HGLOBAL h) {
    return h ? h->bytes.size() : 0;
}

void* GlobalLock(HGLOBAL h) {
    if (!h || h->bytes.empty())
        return nullptr;
    h->locks.fetch_add(1, std::memory_order_relaxed);
    return h->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL h) {
    if (!h)
        return FALSE;
    int n = h->locks.load(std::memory_order_relaxed);
    while (n > 0 && !h->locks.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
    }
    return n > 1 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    delete h;
    return nullptr;
}
