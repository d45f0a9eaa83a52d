#include "audio/engine/sample_buffers.h"

#include <atomic>
#include <mutex>

#include "audio/data/last_audio_error.h"

namespace {

// Setters take the lock to keep the reference counts in step; every round
// of every mix thread reads the pointer, so readers take no lock.
std::mutex g_lock;
std::atomic<IAudMemAllocator*> g_allocator{nullptr};

}  // namespace

void SetEngineSampleAllocator(IAudMemAllocator* allocator) {
    IAudMemAllocator* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (allocator)
            allocator->AddRef();
        old = g_allocator.exchange(allocator, std::memory_order_acq_rel);
    }
    if (old)
        old->Release();
}

IAudMemAllocator* GetEngineSampleAllocator() {
    return g_allocator.load(std::memory_order_acquire);
}

HRESULT GetSampleBuffer(IMediaSample** sample, std::uint32_t count, const char* /*caller*/) {
    if (!sample) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    *sample = nullptr;
    IAudMemAllocator* allocator = GetEngineSampleAllocator();
    if (!allocator) {
        SetLastAudioError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    return allocator->GetChainBuffer(sample, nullptr, nullptr, 0, static_cast<LONG>(count));
}
