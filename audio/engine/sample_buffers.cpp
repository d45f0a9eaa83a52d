#include "audio/engine/sample_buffers.h"

#include <mutex>

#include "audio/data/last_audio_error.h"

namespace {

std::mutex g_lock;
IAudMemAllocator* g_allocator = nullptr;

}  // namespace

void SetEngineSampleAllocator(IAudMemAllocator* allocator) {
    IAudMemAllocator* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (allocator)
            allocator->AddRef();
        old = g_allocator;
        g_allocator = allocator;
    }
    if (old)
        old->Release();
}

IAudMemAllocator* GetEngineSampleAllocator() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_allocator;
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
