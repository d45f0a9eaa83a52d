// CAudMemAllocator: the engine's pool of media samples, shared by the nodes
// of the audio graph and the pins of plug-in graphs so that buffers pass
// between them without copying. Requests from every pin add up; the pool is
// one page-locked block. GetBuffer never waits: it takes a free sample, or
// makes one on demand (bounded between two frees of the pool), or fails.
// GetBuffer and ReleaseBuffer may run on any thread at once (spin lock);
// requests, commit and free run while the graph is being connected.
//
// Rendering threads (the audio thread, the mix workers) take and return
// several samples per track and round; on one shared free list they queue
// behind each other. A thread that turns thread caching on keeps, in every
// allocator it uses, a small cache of free samples of its own and reaches the
// shared list only to refill or spill half a cache at a time; a spilled half
// stays one batch, listed in its first sample, so that a refill takes it in
// one step, reads its members from one place and never holds the lock while
// it touches samples another core wrote. Cached samples
// count as free; a thread that finds its cache and the shared list empty takes
// one from another thread's cache before the pool grows on demand. Freeing or
// decommitting the pool empties every cache; a thread that turns caching off,
// or ends, hands its cached samples back to the shared list.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/data/samples/locked_mem_buf.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "audio/plugins/alloc/spin_lock.h"
#include "platform/system/cstring.h"

// Told when the pool is decommitted, so that the graph gives its samples back.
struct IAudMemAllocatorCallback {
    // S_FALSE: the release is refused for the moment.
    virtual HRESULT ReleaseGraphSamples(IMemAllocator* allocator) = 0;

protected:
    ~IAudMemAllocatorCallback() = default;
};

struct IAudMemAllocator : IUnknown {
    VEXIL_INTERFACE_ID(IAudMemAllocator, "243E2AC0-59BD-11D1-9A70-00A0C90DA1EF");
    virtual HRESULT RequestBuffers(IUnknown* owner, ALLOCATOR_PROPERTIES* request,
                                   ALLOCATOR_PROPERTIES* actual) = 0;
    // -1 keeps the on-demand limit.
    virtual HRESULT ResetRequests(LONG limit) = 0;
    virtual HRESULT CommitPool() = 0;
    virtual HRESULT FreePool() = 0;
    virtual HRESULT SetHold(BOOL hold) = 0;
    virtual BOOL IsHoldOff() = 0;
    virtual HRESULT GetLargestBuffer(LONG* bytes) = 0;
    virtual HRESULT SetLargestBuffer(LONG bytes) = 0;
    virtual HRESULT GetChainBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                   REFERENCE_TIME* end, DWORD flags, LONG count) = 0;

protected:
    ~IAudMemAllocator() = default;
};

class CAudMemAllocator final : public IMemAllocator, public IAudMemAllocator {
public:
    static constexpr LONG kDefaultLargestBuffer = 0x40000;
    static constexpr LONG kOnDemandAllowance = 128;
    static constexpr LONG kAllocationGranularity = 0x10000;

    explicit CAudMemAllocator(const char* name);
    ~CAudMemAllocator();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                      DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    HRESULT RequestBuffers(IUnknown* owner, ALLOCATOR_PROPERTIES* request,
                           ALLOCATOR_PROPERTIES* actual) override;
    HRESULT ResetRequests(LONG limit) override;
    HRESULT CommitPool() override;
    HRESULT FreePool() override;
    HRESULT SetHold(BOOL hold) override;
    BOOL IsHoldOff() override { return m_hold ? FALSE : TRUE; }
    HRESULT GetLargestBuffer(LONG* bytes) override;
    HRESULT SetLargestBuffer(LONG bytes) override;
    HRESULT GetChainBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                           DWORD flags, LONG count) override;

    void SetCallback(IAudMemAllocatorCallback* callback) { m_callback = callback; }
    IAudMemAllocatorCallback* GetCallback() const { return m_callback; }

    // Figures for tests and the load display.
    LONG InUse() const { return m_inUse.load(); }
    LONG PeakInUse() const { return m_peakInUse.load(); }
    LONG AllocatedCount() const { return m_allocated.load(); }
    LONG FreeCount();
    bool IsCommitted() const { return m_committed.load(); }
    const CString& Name() const { return m_name; }
    // Free samples held in thread caches (included in FreeCount).
    LONG CachedCount() const;

    static constexpr LONG kThreadCacheSize = 32;
    static constexpr LONG kMaxThreadCaches = 40;
    // Thread caching for the calling thread, in every allocator it uses from
    // now on (a cache is set up on the thread's first take or return; past
    // kMaxThreadCaches threads an allocator serves a thread from the shared
    // list). Off hands every cached sample back; a thread's end turns it off.
    static void SetThreadCaching(bool on);
    static bool IsThreadCaching();

private:
    struct ThreadCache;
    friend struct AudAllocThreadLinks;
    static constexpr std::size_t kLine = 64;

    HRESULT FreePoolLocked();
    CAudMediaSample* PopFree();
    void PushFree(CAudMediaSample* sample);
    // The calling thread's cache, or null (caching off, or no cache free).
    ThreadCache* CallerCache();
    ThreadCache* ClaimCache();
    CAudMediaSample* TakeCached(ThreadCache& cache);
    void PutCached(ThreadCache& cache, CAudMediaSample* sample);
    CAudMediaSample* StealCached(const ThreadCache* own);
    // Empties one cache: into the shared list, or (freeing) deleted.
    void DrainCache(ThreadCache& cache, bool toSharedList);
    // A thread's cache goes back to the pool; the thread no longer owns it.
    void DropCache(LONG index);

    // Written at every take and return, by every rendering thread: padded
    // onto a line of their own, so that a take or a return moves one line
    // between cores and the members read at every take never travel with
    // them. (Padding, not alignment: the allocator is made by plain new.)
    [[maybe_unused]] char m_padBeforeCounters[kLine] = {};
    std::atomic<ULONG> m_refs{0};
    std::atomic<LONG> m_peakInUse{0};
    std::atomic<LONG> m_inUse{0};
    [[maybe_unused]] char m_padAfterCounters[kLine] = {};
    std::mutex m_baseLock;  // requests, commit and free
    CLockedMemBuf m_block;
    std::atomic<LONG> m_outstandingExtra{0};
    BOOL m_resetPending = TRUE;
    LONG m_largestBuffer = kDefaultLargestBuffer;
    LONG m_limit = 0;
    LONG m_poolCount = 0;
    LONG m_requestedCount = 0;
    LONG m_bufferSize = 0;
    LONG m_alignment = 1;
    LONG m_prefix = 0;
    bool m_changed = true;
    std::atomic<bool> m_committed{false};
    std::atomic<LONG> m_allocated{0};
    IAudMemAllocatorCallback* m_callback = nullptr;  // borrowed
    BOOL m_hold = FALSE;
    // The shared list's lock and what it guards share a line of their own.
    [[maybe_unused]] char m_padBeforeFreeList[kLine] = {};
    CSpinLock m_freeLock;
    CAudMediaSample* m_freeFirst = nullptr;
    // Batches spilled from thread caches, each a chain of samples.
    CAudMediaSample* m_batchFirst = nullptr;
    LONG m_freeCount = 0;  // singles and batched samples
    [[maybe_unused]] char m_padAfterFreeList[kLine] = {};
    CString m_name;
    // Tells this allocator from an earlier one at the same address in the
    // threads' lists of caches.
    std::uint64_t m_serial = 0;
    std::unique_ptr<ThreadCache[]> m_caches;
};

// A new allocator with one reference, by its IMemAllocator face.
HRESULT CreateAudMemAllocator(IMemAllocator** allocator, const char* name);
