// CMemAllocator: the media kit's plain pool of samples in ordinary memory.
// SetProperties fixes the count and size while decommitted; Commit makes the
// buffers; GetBuffer hands a free one out (waiting for one to come back when
// all are out); Decommit frees the buffers once every sample is back (at
// once when none is out, else when the last one returns) and wakes any
// waiter with VFW_E_NOT_COMMITTED. Every sample that is out holds a
// reference on the pool, so a pool outlives its samples. Any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/media_sample.h"

class CMemAllocator final : public IMemAllocator {
public:
    // A pool with one reference; null when memory is exhausted.
    static CMemAllocator* Create();

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BADALIGN for an
    // alignment that is not a power of two, E_INVALIDARG for no buffers.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    // VFW_E_SIZENOTSET before SetProperties.
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                      DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Buffers currently allocated (0 once decommitted and every sample back).
    int AllocatedBuffers();

private:
    class Sample;
    CMemAllocator() = default;
    ~CMemAllocator();
    void FreeBuffersLocked();

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::condition_variable m_returned;
    ALLOCATOR_PROPERTIES m_props{};
    bool m_sized = false;
    bool m_committed = false;
    bool m_freeWhenBack = false;
    std::vector<std::unique_ptr<Sample>> m_samples;
    std::vector<Sample*> m_free;
};
