/*
 * Serves media samples cut from one block, with heap samples added when no free one is left.
 * RequestBuffers merges what callers ask for, CommitPool turns the totals into free samples, and
 * GetBuffer and ReleaseBuffer then move them between users and the free lists. A free sample sits
 * in one place: the singles list, a batch or a thread's cache. The live-allocators lock or
 * m_baseLock is taken first, then a cache's lock, then m_freeLock, and no path here reverses that
 * order. m_allocated counts the samples that exist, free or handed out.
 */
#include "audio/plugins/alloc/aud_mem_allocator.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

using platform::com::uuidof;

namespace {

// The graph side stores failures in the engine's last-error word; this
// library sits below it and only reports them.
HRESULT Fail(HRESULT hr) {
    return hr;
}

// Smallest multiple of unit not below value: 1016 in units of 64 is 1079 / 64 = 16 units, so 1024.
// A unit of 1 changes nothing.
LONG RoundUp(LONG value, LONG unit) {
    return unit > 1 ? ((value + unit - 1) / unit) * unit : value;
}

// Allocators alive, by address, with their serial numbers. A thread that
// ends looks its caches up here, so it never touches an allocator that is
// gone; claiming and dropping a cache also run under this lock.
struct LiveAllocators {
    std::mutex lock;
    std::unordered_map<const CAudMemAllocator*, std::uint64_t> serials;
};

LiveAllocators& Live() {
    // Kept to the end of the process: threads may end after static
    // destructors ran.
    static auto* live = new LiveAllocators;
    return *live;
}

std::atomic<std::uint64_t> g_nextSerial{1};

// The calling thread's caches, one link per allocator it used while caching.
struct CacheLink {
    CAudMemAllocator* allocator = nullptr;
    std::uint64_t serial = 0;
    LONG index = -1;  // -1: the allocator had no cache left for this thread
};
constexpr int kCacheLinks = 8;
thread_local bool t_caching = false;
thread_local CacheLink t_links[kCacheLinks];

// The caller holds the live-allocators lock for as long as it uses the allocator, since the
// destructor has to take that lock before it frees anything.
bool IsLive(const CacheLink& link) {
    const auto& serials = Live().serials;
    const auto it = serials.find(link.allocator);
    return it != serials.end() && it->second == link.serial;
}

}  // namespace

// Hands a thread's caches back when it turns caching off or ends.
struct AudAllocThreadLinks {
    ~AudAllocThreadLinks() { DropAll(); }
    // Does nothing itself: using t_exitHook on a thread is what gets it constructed there, and so
    // destroyed at the thread's end.
    void Arm() {}
    static void DropAll() {
        std::lock_guard<std::mutex> lock(Live().lock);
        for (CacheLink& link : t_links) {
            if (link.allocator && link.index >= 0 && IsLive(link))
                link.allocator->DropCache(link.index);
            link = CacheLink{};
        }
    }
};

namespace {
thread_local AudAllocThreadLinks t_exitHook;
}  // namespace

// The first count entries of samples are valid and work as a stack; slots above may hold old
// pointers. count is written under lock but atomic, so that CachedCount and StealCached can read
// it without locking.
struct alignas(64) CAudMemAllocator::ThreadCache {
    CSpinLock lock;  // the owner, a stealer, or a drain
    bool owned = false;  // under the live-allocators lock
    std::atomic<LONG> count{0};
    CAudMediaSample* samples[kThreadCacheSize] = {};
};

CAudMemAllocator::CAudMemAllocator(const char* name)
    : m_name(name ? name : ""),
      m_serial(g_nextSerial.fetch_add(1)),
      m_caches(std::make_unique<ThreadCache[]>(kMaxThreadCaches)) {
    ResetRequests(0);
    std::lock_guard<std::mutex> lock(Live().lock);
    Live().serials[this] = m_serial;
}

// The serial goes first, so that a thread ending later skips this allocator, and one already
// dropping its cache here is waited for. Handed-out samples hold references, so none is left out
// by now.
CAudMemAllocator::~CAudMemAllocator() {
    {
        std::lock_guard<std::mutex> lock(Live().lock);
        Live().serials.erase(this);
    }
    std::lock_guard<std::mutex> lock(m_baseLock);
    FreePoolLocked();
    m_block.Free();
}

// Both bases derive from IUnknown, so there are two such pointers; IUnknown is answered with the
// same one each time because COM compares it to identify an object.
HRESULT CAudMemAllocator::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IAudMemAllocator>()) {
        *ppv = static_cast<IAudMemAllocator*>(this);
    } else if (riid == uuidof<IMemAllocator>() || riid == uuidof<IUnknown>()) {
        *ppv = static_cast<IMemAllocator*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CAudMemAllocator::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

ULONG CAudMemAllocator::Release() {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CAudMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                        ALLOCATOR_PROPERTIES* actual) {
    return RequestBuffers(nullptr, request, actual);
}

// Adds one caller's needs to the totals and leaves the memory to CommitPool. Counts add up, while
// size and alignment keep the largest seen, the size capped at m_largestBuffer. On a reset pool,
// 1000 bytes with prefix 16 and alignment 64 make s 1024 and m_bufferSize 1024 - 16 = 1008.
HRESULT CAudMemAllocator::RequestBuffers(IUnknown*, ALLOCATOR_PROPERTIES* request,
                                         ALLOCATOR_PROPERTIES* actual) {
    std::lock_guard<std::mutex> lock(m_baseLock);
    if (!actual || !request)
        return Fail(E_POINTER);
    *actual = ALLOCATOR_PROPERTIES{};
    if (request->cbAlign <= 0 || ((request->cbAlign - 1) & kAllocationGranularity) != 0)
        return Fail(VFW_E_BADALIGN);
    if (m_committed)
        return Fail(VFW_E_ALREADY_COMMITTED);
    // A sample in no cache and on no shared list is in use, so a free count below m_allocated
    // means somebody still holds one.
    if (FreeCount() < m_allocated.load())
        return Fail(VFW_E_BUFFERS_OUTSTANDING);
    if (request->cbBuffer < 0 || request->cbPrefix < 0 || request->cBuffers < 0)
        return Fail(E_INVALIDARG);
    const LONG s = RoundUp(request->cbBuffer + request->cbPrefix, request->cbAlign);
    if (m_resetPending) {
        m_alignment = request->cbAlign;
        m_prefix = request->cbPrefix;
        m_resetPending = FALSE;
    } else {
        m_alignment = std::max(m_alignment, request->cbAlign);
    }
    m_bufferSize = std::min(std::max(m_bufferSize, s - m_prefix), m_largestBuffer);
    m_requestedCount += request->cBuffers;
    // Decommit zeroes m_requestedCount but not m_poolCount, so a later Commit without new requests
    // rebuilds the pool at its old size.
    m_poolCount = std::max(m_poolCount, m_requestedCount);
    *actual = *request;
    actual->cbBuffer = std::min(m_largestBuffer, s - request->cbPrefix);
    m_changed = true;
    return S_OK;
}

HRESULT CAudMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_baseLock);
    props->cBuffers = std::min<LONG>(m_poolCount, 2);
    props->cbBuffer = m_bufferSize;
    props->cbAlign = m_alignment;
    props->cbPrefix = m_prefix;
    return S_OK;
}

HRESULT CAudMemAllocator::ResetRequests(LONG limit) {
    std::lock_guard<std::mutex> lock(m_baseLock);
    if (limit != -1)
        m_limit = limit;
    m_bufferSize = 0;
    m_requestedCount = 0;
    m_poolCount = 0;
    m_alignment = 1;
    m_prefix = 0;
    m_peakInUse = 0;
    m_inUse = 0;
    m_resetPending = TRUE;
    m_changed = true;
    return S_OK;
}

// While the hold is on, Commit and Decommit succeed without doing anything; CommitPool and
// FreePool ignore the hold.
HRESULT CAudMemAllocator::Commit() {
    if (m_hold || m_committed)
        return S_OK;
    return CommitPool();
}

HRESULT CAudMemAllocator::Decommit() {
    if (m_hold || !m_committed)
        return S_OK;
    // Called before m_baseLock is taken: the mutex is not recursive, and a callback may come back
    // into a method that locks it. Samples returned now still join the free lists and are deleted
    // below.
    if (m_callback)
        m_callback->ReleaseGraphSamples(this);
    std::lock_guard<std::mutex> lock(m_baseLock);
    FreePoolLocked();
    m_requestedCount = 0;
    return S_OK;
}

HRESULT CAudMemAllocator::CommitPool() {
    std::lock_guard<std::mutex> lock(m_baseLock);
    if (m_poolCount == 0 && m_bufferSize == 0)
        return S_OK;
    if (m_poolCount < 1 || m_bufferSize < 1 || m_alignment < 1)
        return Fail(VFW_E_SIZENOTSET);
    // A slice is the prefix and then the data: prefix 16 and size 1008 with 3 buffers give slices
    // of 1024, 3072 bytes in all and data at offsets 16, 1040 and 2064.
    const LONG slice = m_prefix + m_bufferSize;
    const std::size_t total = static_cast<std::size_t>(slice) * static_cast<std::size_t>(m_poolCount);
    if (m_changed || !m_block.Data()) {
        if (total != m_block.Size()) {
            // Pooled samples still handed out live in the block: it may not go.
            if (m_inUse.load() > 0)
                return Fail(VFW_E_BUFFERS_OUTSTANDING);
        }
        // The samples go even if the block stays, since equal totals can hide different layouts:
        // prefix 0 with 1024 bytes and prefix 16 with 1008 place the data differently.
        FreePoolLocked();
        if (total != m_block.Size()) {
            m_block.Free();
            if (!m_block.Alloc(total))
                return Fail(E_OUTOFMEMORY);
        }
    }
    auto* base = static_cast<BYTE*>(m_block.Data());
    for (LONG i = m_allocated.load(); i < m_poolCount; ++i) {
        auto* sample = new (std::nothrow)
            CAudMediaSample(this, base + static_cast<std::size_t>(i) * slice + m_prefix, m_bufferSize, nullptr);
        if (!sample)
            return Fail(E_OUTOFMEMORY);
        PushFree(sample);
        ++m_allocated;
    }
    m_committed = true;
    m_peakInUse = 0;
    m_inUse = 0;
    m_changed = false;
    return S_OK;
}

HRESULT CAudMemAllocator::FreePool() {
    std::lock_guard<std::mutex> lock(m_baseLock);
    return FreePoolLocked();
}

// The caller holds m_baseLock. The block itself stays for the next commit; the destructor, or a
// commit with another total, frees it.
HRESULT CAudMemAllocator::FreePoolLocked() {
    // Every free sample goes, pooled or made on demand, cached or not;
    // samples still handed out are deleted when they come back (the pool is
    // no longer committed).
    for (LONG i = 0; i < kMaxThreadCaches; ++i)
        DrainCache(m_caches[i], false);
    while (CAudMediaSample* sample = PopFree()) {
        delete sample;
        --m_allocated;
    }
    // Returned on-demand samples join the free lists without lowering this count, so it covers
    // those made since the last free.
    m_outstandingExtra = 0;
    m_committed = false;
    return S_OK;
}

HRESULT CAudMemAllocator::SetHold(BOOL hold) {
    m_hold = hold;
    return S_OK;
}

HRESULT CAudMemAllocator::GetLargestBuffer(LONG* bytes) {
    if (!bytes)
        return Fail(E_INVALIDARG);
    *bytes = m_largestBuffer;
    return S_OK;
}

HRESULT CAudMemAllocator::SetLargestBuffer(LONG bytes) {
    m_largestBuffer = bytes;
    return S_OK;
}

CAudMediaSample* CAudMemAllocator::PopFree() {
    CSpinLockGuard guard(m_freeLock);
    CAudMediaSample* s = m_freeFirst;
    if (s) {
        m_freeFirst = s->m_freeNext;
    } else if ((s = m_batchFirst) != nullptr) {
        // The batch's last listed sample goes; its first goes last.
        if (s->m_batchSize > 1) {
            // With 16 in the batch, the size drops to 15 and entry 14, the last one listed, is
            // taken.
            s = std::exchange(s->m_batchRest[--s->m_batchSize - 1], nullptr);
        } else {
            m_batchFirst = s->m_batchNext;
            s->m_batchNext = nullptr;
            s->m_batchSize = 0;
        }
    }
    if (s) {
        s->m_freeNext = nullptr;
        --m_freeCount;
    }
    return s;
}

void CAudMemAllocator::PushFree(CAudMediaSample* sample) {
    CSpinLockGuard guard(m_freeLock);
    sample->m_freeNext = m_freeFirst;
    m_freeFirst = sample;
    ++m_freeCount;
}

// The two parts are read one after the other, so the sum is exact only while no other thread takes
// or returns samples.
LONG CAudMemAllocator::FreeCount() {
    LONG shared = 0;
    {
        CSpinLockGuard guard(m_freeLock);
        shared = m_freeCount;
    }
    return shared + CachedCount();
}

LONG CAudMemAllocator::CachedCount() const {
    LONG total = 0;
    for (LONG i = 0; i < kMaxThreadCaches; ++i)
        total += m_caches[i].count.load(std::memory_order_relaxed);
    return total;
}

// ---- Thread caches

void CAudMemAllocator::SetThreadCaching(bool on) {
    if (on) {
        t_exitHook.Arm();  // makes sure the thread's end hands its caches back
        t_caching = true;
    } else {
        t_caching = false;
        AudAllocThreadLinks::DropAll();
    }
}

bool CAudMemAllocator::IsThreadCaching() {
    return t_caching;
}

// The links belong to the calling thread, so finding one needs no lock. An index of -1 gives null
// at once and spares a thread that found no cache from claiming again each time.
CAudMemAllocator::ThreadCache* CAudMemAllocator::CallerCache() {
    if (!t_caching)
        return nullptr;
    for (const CacheLink& link : t_links) {
        if (link.allocator == this && link.serial == m_serial)
            return link.index >= 0 ? &m_caches[link.index] : nullptr;
    }
    return ClaimCache();
}

// The lock keeps two threads from claiming the same cache. The link is stored even when all 40 are
// owned, with index -1.
CAudMemAllocator::ThreadCache* CAudMemAllocator::ClaimCache() {
    std::lock_guard<std::mutex> lock(Live().lock);
    CacheLink* slot = nullptr;
    for (CacheLink& link : t_links) {
        if (link.allocator && !IsLive(link))
            link = CacheLink{};  // its allocator is gone, with its caches
        if (!link.allocator && !slot)
            slot = &link;
    }
    if (!slot)
        return nullptr;  // too many allocators for one thread: shared list
    LONG index = -1;
    for (LONG i = 0; i < kMaxThreadCaches; ++i) {
        if (!m_caches[i].owned) {
            m_caches[i].owned = true;
            index = i;
            break;
        }
    }
    *slot = CacheLink{this, m_serial, index};
    return index >= 0 ? &m_caches[index] : nullptr;
}

CAudMediaSample* CAudMemAllocator::TakeCached(ThreadCache& cache) {
    CSpinLockGuard guard(cache.lock);
    LONG n = cache.count.load(std::memory_order_relaxed);
    if (n == 0) {
        // Refill half a cache in one visit to the shared list: a whole batch
        // when there is one, read out after the shared lock is let go.
        CAudMediaSample* batch = nullptr;
        {
            CSpinLockGuard shared(m_freeLock);
            if ((batch = m_batchFirst) != nullptr) {
                m_batchFirst = batch->m_batchNext;
                m_freeCount -= batch->m_batchSize;
            } else {
                while (n < kThreadCacheSize / 2 && m_freeFirst) {
                    CAudMediaSample* s = m_freeFirst;
                    m_freeFirst = s->m_freeNext;
                    s->m_freeNext = nullptr;
                    --m_freeCount;
                    cache.samples[n++] = s;
                }
            }
        }
        if (batch) {
            const LONG rest = batch->m_batchSize - 1;
            for (LONG i = 0; i < rest; ++i)
                cache.samples[n++] = std::exchange(batch->m_batchRest[i], nullptr);
            cache.samples[n++] = batch;
            batch->m_batchNext = nullptr;
            batch->m_batchSize = 0;
        }
    }
    if (n == 0)
        return nullptr;
    CAudMediaSample* sample = cache.samples[--n];
    cache.count.store(n, std::memory_order_relaxed);
    return sample;
}

void CAudMemAllocator::PutCached(ThreadCache& cache, CAudMediaSample* sample) {
    CSpinLockGuard guard(cache.lock);
    LONG n = cache.count.load(std::memory_order_relaxed);
    if (n == kThreadCacheSize) {
        // Spill half a cache: a thread that mostly returns what others took
        // keeps the rest of the pool within their reach. The half is listed in
        // its first sample here, before the shared lock, and goes on the list
        // as one batch.
        constexpr LONG kHalf = kThreadCacheSize / 2;
        static_assert(kThreadCacheSize - kHalf == CAudMediaSample::kBatchRest + 1,
                      "a spilled half is one batch");
        // With 32 cached, entry 16 heads the batch and entries 17 to 31 fill its 15 rest slots.
        // Entries 0 to 15 stay, and the returned sample becomes the 17th.
        CAudMediaSample* batch = cache.samples[kHalf];
        std::copy(cache.samples + kHalf + 1, cache.samples + n, batch->m_batchRest);
        batch->m_batchSize = n - kHalf;
        {
            CSpinLockGuard shared(m_freeLock);
            batch->m_batchNext = m_batchFirst;
            m_batchFirst = batch;
            m_freeCount += n - kHalf;
        }
        n = kHalf;
    }
    cache.samples[n++] = sample;
    cache.count.store(n, std::memory_order_relaxed);
}

// The first look at count skips empty caches without locking, so it has to be read again under the
// lock. The caller's own cache lock is already released, so two threads stealing from each other
// cannot block one another for good.
CAudMediaSample* CAudMemAllocator::StealCached(const ThreadCache* own) {
    for (LONG i = 0; i < kMaxThreadCaches; ++i) {
        ThreadCache& cache = m_caches[i];
        if (&cache == own || cache.count.load(std::memory_order_relaxed) == 0)
            continue;
        CSpinLockGuard guard(cache.lock);
        const LONG n = cache.count.load(std::memory_order_relaxed);
        if (n > 0) {
            cache.count.store(n - 1, std::memory_order_relaxed);
            return cache.samples[n - 1];
        }
    }
    return nullptr;
}

void CAudMemAllocator::DrainCache(ThreadCache& cache, bool toSharedList) {
    CAudMediaSample* taken[kThreadCacheSize];
    LONG n = 0;
    {
        CSpinLockGuard guard(cache.lock);
        n = cache.count.load(std::memory_order_relaxed);
        std::copy(cache.samples, cache.samples + n, taken);
        if (toSharedList) {
            CSpinLockGuard shared(m_freeLock);
            for (LONG i = 0; i < n; ++i) {
                taken[i]->m_freeNext = m_freeFirst;
                m_freeFirst = taken[i];
                ++m_freeCount;
            }
            n = 0;
        }
        cache.count.store(0, std::memory_order_relaxed);
    }
    for (LONG i = 0; i < n; ++i) {
        delete taken[i];
        --m_allocated;
    }
}

// Runs under the live-allocators lock that DropAll holds. The cache is emptied before owned is
// cleared, so its next owner starts with none of the old samples.
void CAudMemAllocator::DropCache(LONG index) {
    DrainCache(m_caches[index], true);
    m_caches[index].owned = false;
}

HRESULT CAudMemAllocator::GetBuffer(IMediaSample** out, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!out)
        return Fail(E_POINTER);
    *out = nullptr;
    if (!m_committed)
        return Fail(VFW_E_NOT_COMMITTED);
    ThreadCache* own = CallerCache();
    CAudMediaSample* sample = own ? TakeCached(*own) : PopFree();
    if (!sample)
        sample = StealCached(own);  // free samples sit in other threads' caches
    if (!sample) {
        // Counting first and undoing on refusal holds the bound when threads arrive together: with
        // m_limit 0, 128 samples pass and the 129th is refused.
        if (++m_outstandingExtra > m_limit + kOnDemandAllowance) {
            --m_outstandingExtra;
            return Fail(E_OUTOFMEMORY);
        }
        const LONG align = std::max<LONG>(m_alignment, 1);
        const std::size_t bytes = static_cast<std::size_t>(align) + m_prefix + m_bufferSize;
        std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]());
        if (!block) {
            --m_outstandingExtra;
            return Fail(E_OUTOFMEMORY);
        }
        const auto address = reinterpret_cast<std::uintptr_t>(block.get());
        // Address 1000 with alignment 64 rounds up to 1024, and the prefix starts there. At most
        // align - 1 bytes are skipped, which the extra align bytes in the block cover.
        const std::uintptr_t aligned = (address + align - 1) / align * align;
        BYTE* data = block.get() + (aligned - address) + m_prefix;
        sample = new (std::nothrow) CAudMediaSample(this, data, m_bufferSize, std::move(block));
        if (!sample) {
            --m_outstandingExtra;
            return Fail(E_OUTOFMEMORY);
        }
        ++m_allocated;
    }
    sample->ReleaseChain();
    sample->SetChainFlag(FALSE);
    sample->CMediaSample::SetDiscontinuity(FALSE);
    sample->m_zeroFillPending = FALSE;
    sample->m_inUse = TRUE;
    sample->AddRef();
    AddRef();  // a handed-out sample keeps its allocator alive
    const LONG inUse = ++m_inUse;
    LONG peak = m_peakInUse.load();
    // A failed exchange reloads peak, so the loop ends when this count is stored or another thread
    // has recorded one at least as high.
    while (inUse > peak && !m_peakInUse.compare_exchange_weak(peak, inUse)) {
    }
    *out = sample;
    return S_OK;
}

HRESULT CAudMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    CAudMediaSample* s = CAudMediaSample::FromSample(sample);
    if (!s)
        return Fail(E_POINTER);
    if (s->RefCount() != 0)
        return Fail(E_FAIL);
    // Done while the sample is still out of reach: once listed, another thread may take it at
    // once.
    s->ReleaseChain();
    s->m_inUse = FALSE;
    --m_inUse;
    if (m_committed) {
        if (ThreadCache* own = CallerCache())
            PutCached(*own, s);
        else
            PushFree(s);
    } else {
        delete s;
        --m_allocated;
    }
    // Pairs with the AddRef in GetBuffer and comes last, because it may delete the allocator.
    Release();
    return S_OK;
}

HRESULT CAudMemAllocator::GetChainBuffer(IMediaSample** out, REFERENCE_TIME* start,
                                         REFERENCE_TIME* end, DWORD flags, LONG count) {
    if (count < 1)
        return Fail(E_INVALIDARG);
    if (!out)
        return Fail(E_POINTER);
    *out = nullptr;
    IMediaSample* head = nullptr;
    HRESULT hr = GetBuffer(&head, start, end, flags);
    if (FAILED(hr))
        return hr;
    if (!head)
        return Fail(E_FAIL);
    CAudMediaSample* own = CAudMediaSample::FromSample(head);
    for (LONG i = 1; i < count; ++i) {
        IMediaSample* member = nullptr;
        hr = GetBuffer(&member, start, end, flags);
        if (SUCCEEDED(hr) && !member)
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = own->AppendToChain(member);
        // The chain keeps a reference of its own, so this one goes in either case; after a failed
        // append that sends the member back to the pool.
        if (member)
            member->Release();
        if (FAILED(hr)) {
            // Gives back the members already appended along with the head, so the caller gets a
            // full chain or none.
            head->Release();
            return Fail(hr);
        }
    }
    *out = head;
    return S_OK;
}

HRESULT CreateAudMemAllocator(IMemAllocator** allocator, const char* name) {
    if (!allocator)
        return Fail(E_POINTER);
    auto* a = new (std::nothrow) CAudMemAllocator(name);
    if (!a) {
        *allocator = nullptr;
        return Fail(E_OUTOFMEMORY);
    }
    // m_refs starts at 0, so this is the caller's one reference.
    a->AddRef();
    *allocator = a;
    return S_OK;
}
