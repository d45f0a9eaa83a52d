/*
 * Keeps a fixed set of equally sized media buffers and lends them out one at a time. SetProperties
 * must succeed before Commit, which creates the samples; GetBuffer then blocks until one is free,
 * and ReleaseBuffer puts it back and wakes a waiter. One lock guards the properties, the free list
 * and the state flags. Decommit ends lending at once, but the memory goes only when the last lent
 * sample is back.
 */
#include "platform/media/mem_allocator.h"

#include <new>

using platform::com::uuidof;

class CMemAllocator::Sample final : public CMediaSample {
public:
    // The base gets no buffer at first because m_storage is built after it; the pointer is set
    // once the vector exists.
    Sample(CMemAllocator* pool, LONG size)
        : CMediaSample(pool, nullptr, size), m_storage(static_cast<std::size_t>(size)) {
        m_buffer = m_storage.data();
    }

private:
    std::vector<BYTE> m_storage;
};

CMemAllocator* CMemAllocator::Create() {
    return new (std::nothrow) CMemAllocator();
}

CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == uuidof<IMemAllocator>()) {
        *out = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CMemAllocator::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

ULONG CMemAllocator::Release() {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                     ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    if (m_committed)
        return VFW_E_ALREADY_COMMITTED;
    if (!m_free.empty() && m_free.size() != m_samples.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    // Zero counts as 1, and the bit test accepts only powers of two: 16 & 15 is 0 and passes, 12 &
    // 11 is 8 and is refused.
    const LONG align = request->cbAlign == 0 ? 1 : request->cbAlign;
    if (align < 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cBuffers <= 0 || request->cbBuffer < 0)
        return E_INVALIDARG;
    m_props = *request;
    m_props.cbAlign = align;
    m_sized = true;
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit() {
    std::lock_guard hold(m_lock);
    if (!m_sized)
        return VFW_E_SIZENOTSET;
    // Committing again while samples are still out cancels the pending free, so the existing set
    // is kept and lent again.
    m_freeWhenBack = false;
    if (m_committed)
        return S_OK;
    if (m_samples.empty()) {
        try {
            for (LONG i = 0; i < m_props.cBuffers; ++i) {
                m_samples.push_back(std::make_unique<Sample>(this, m_props.cbBuffer));
                m_free.push_back(m_samples.back().get());
            }
        } catch (const std::bad_alloc&) {
            // A partial set is dropped, so a later Commit starts from nothing.
            m_free.clear();
            m_samples.clear();
            return E_OUTOFMEMORY;
        }
    }
    m_committed = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit() {
    std::lock_guard hold(m_lock);
    if (!m_committed)
        return S_OK;
    m_committed = false;
    if (m_free.size() == m_samples.size())
        FreeBuffersLocked();
    else
        m_freeWhenBack = true;
    // Every blocked GetBuffer has to wake here and return VFW_E_NOT_COMMITTED; otherwise it could
    // wait forever.
    m_returned.notify_all();
    return S_OK;
}

// The caller holds m_lock, and no sample may be out, since this destroys them all.
void CMemAllocator::FreeBuffersLocked() {
    m_free.clear();
    m_samples.clear();
    m_freeWhenBack = false;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                 REFERENCE_TIME* end, DWORD) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    Sample* taken = nullptr;
    {
        std::unique_lock hold(m_lock);
        m_returned.wait(hold, [&] { return !m_committed || !m_free.empty(); });
        if (!m_committed)
            return VFW_E_NOT_COMMITTED;
        // The most recently returned sample is lent first.
        taken = m_free.back();
        m_free.pop_back();
    }
    // The sample keeps the pool alive while it is out.
    AddRef();
    taken->AddRef();
    // A reused sample may still carry a shorter length from its last use, so it is reset to the
    // full size.
    taken->SetActualDataLength(taken->GetSize());
    if (start)
        taken->SetTime(start, end);
    *sample = taken;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    {
        std::lock_guard hold(m_lock);
        m_free.push_back(static_cast<Sample*>(static_cast<CMediaSample*>(sample)));
        // The last sample back after a Decommit frees the whole set, including the one just passed
        // in.
        if (m_freeWhenBack && m_free.size() == m_samples.size())
            FreeBuffersLocked();
        m_returned.notify_one();
    }
    // Gives up the reference GetBuffer took. It may delete the pool, so it comes after the lock is
    // released and nothing touches a member afterwards.
    Release();
    return S_OK;
}

int CMemAllocator::AllocatedBuffers() {
    std::lock_guard hold(m_lock);
    return static_cast<int>(m_samples.size());
}
