#include "audio/data/samples/locked_mem_buf.h"

#include <cstring>
#include <map>

#include "platform/system/sync.h"

namespace {

struct LockedRegistry {
    platform::RecursiveLock lock;
    // Keyed by the full address: blocks may lie anywhere in the 64-bit space.
    std::map<std::uintptr_t, CLockedMemBuf*> buffers;
    bool changed = false;
    std::uint32_t touchSum = 0;
};

// Created on first use and never destroyed, so that buffers living in other
// static objects may still free themselves at exit.
LockedRegistry& registry() {
    static LockedRegistry* instance = new LockedRegistry;
    return *instance;
}

std::uintptr_t keyOf(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address);
}

}  // namespace

CLockedMemBuf::CLockedMemBuf(const CLockedMemBuf& other) {
    if (other.size_ != 0) {
        Alloc(other.size_);
    }
}

CLockedMemBuf::~CLockedMemBuf() {
    Free();
}

bool CLockedMemBuf::Alloc(std::size_t size, std::uint32_t allocationType,
                          std::uint32_t protection) {
    LockedRegistry& reg = registry();
    platform::RecursiveLockGuard guard(reg.lock);
    Free();
    if ((allocationType & MEM_COMMIT) == 0) {
        return false;  // every caller wants usable memory; a bare reservation is not offered
    }
    void* data = platform::CommitPages(size, protection);
    if (data == nullptr) {
        return false;
    }
    data_ = data;
    size_ = size;
    readable_ = protection != PAGE_NOACCESS;
    reg.buffers[keyOf(data)] = this;
    reg.changed = true;
    platform::LockPages(data, size);  // best effort: refused under RLIMIT_MEMLOCK
    if (protection == PAGE_READWRITE) {
        std::memset(data, 0, size);  // fresh pages are zero already; this also faults them in
    }
    return true;
}

void CLockedMemBuf::Free() {
    LockedRegistry& reg = registry();
    platform::RecursiveLockGuard guard(reg.lock);
    if (data_ == nullptr) {
        return;
    }
    reg.buffers.erase(keyOf(data_));
    reg.changed = true;
    platform::UnlockPages(data_, size_);
    platform::ReleasePages(data_, size_);
    data_ = nullptr;
    size_ = 0;
    readable_ = false;
}

CLockedMemBuf* FindLockedMemBuf(const void* address) {
    LockedRegistry& reg = registry();
    platform::RecursiveLockGuard guard(reg.lock);
    const auto it = reg.buffers.find(keyOf(address));
    return it == reg.buffers.end() ? nullptr : it->second;
}

void TouchLockedMemory() {
    LockedRegistry& reg = registry();
    platform::RecursiveLockGuard guard(reg.lock);
    if (!reg.changed) {
        return;
    }
    for (const auto& [key, buffer] : reg.buffers) {
        if (!buffer->readable_) {
            continue;
        }
        const auto* bytes = static_cast<const volatile unsigned char*>(buffer->data_);
        for (std::size_t offset = 0; offset < buffer->size_; offset += 4096) {
            reg.touchSum += bytes[offset];
        }
    }
    reg.changed = false;
}
