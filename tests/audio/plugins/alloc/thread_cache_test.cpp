// The sample pool's per-thread caches: what a caching thread keeps counts as
// free, every way of ending a cache gives its samples back, and no sample is
// lost or handed out twice when threads pass samples between them.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/alloc/sample_queue.h"

namespace {

using platform::com::ComPtr;

struct CachePool {
    ComPtr<IMemAllocator> mem;
    CAudMemAllocator* impl = nullptr;

    explicit CachePool(LONG buffers) {
        IMemAllocator* raw = nullptr;
        EXPECT_EQ(CreateAudMemAllocator(&raw, "cache"), S_OK);
        mem.Attach(raw);
        impl = static_cast<CAudMemAllocator*>(raw);
        ALLOCATOR_PROPERTIES want{buffers, 256, 16, 0}, got;
        EXPECT_EQ(mem->SetProperties(&want, &got), S_OK);
        EXPECT_EQ(mem->Commit(), S_OK);
    }
    IMediaSample* Take() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(mem->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        return s;
    }
    std::vector<IMediaSample*> TakeAll(int count) {
        std::vector<IMediaSample*> out;
        for (int i = 0; i < count; ++i)
            out.push_back(Take());
        return out;
    }
    static void ReturnAll(std::vector<IMediaSample*>& samples) {
        for (IMediaSample* s : samples)
            s->Release();
        samples.clear();
    }
    // Every sample the pool made is free, none of them in a cache.
    void ExpectSettled() const {
        EXPECT_EQ(impl->InUse(), 0);
        EXPECT_EQ(impl->CachedCount(), 0);
        EXPECT_EQ(impl->FreeCount(), impl->AllocatedCount());
    }
};

// Caching on the test's own thread for one test, off again after it.
struct CachingHere {
    CachingHere() { CAudMemAllocator::SetThreadCaching(true); }
    ~CachingHere() { CAudMemAllocator::SetThreadCaching(false); }
};

TEST(ThreadCaches, CachedSamplesCountAsFreeAndOffGivesThemBack) {
    CachePool pool(8);
    {
        CachingHere caching;
        std::vector<IMediaSample*> held = pool.TakeAll(5);
        EXPECT_EQ(pool.impl->InUse(), 5);
        EXPECT_EQ(pool.impl->PeakInUse(), 5);
        // The first take moved the whole small pool into this thread's cache.
        EXPECT_EQ(pool.impl->CachedCount(), 3);
        CachePool::ReturnAll(held);
        EXPECT_EQ(pool.impl->InUse(), 0);
        EXPECT_EQ(pool.impl->PeakInUse(), 5);
        EXPECT_EQ(pool.impl->CachedCount(), 8);
        EXPECT_EQ(pool.impl->FreeCount(), 8);
        EXPECT_EQ(pool.impl->AllocatedCount(), 8);
    }
    pool.ExpectSettled();
    EXPECT_EQ(pool.impl->AllocatedCount(), 8);
}

TEST(ThreadCaches, ASpillKeepsHalfTheCacheAndFeedsOtherThreads) {
    constexpr LONG kSize = CAudMemAllocator::kThreadCacheSize;
    CachePool pool(2 * kSize);
    std::vector<IMediaSample*> held = pool.TakeAll(2 * kSize);  // not caching
    {
        CachingHere caching;
        CachePool::ReturnAll(held);  // a full cache spills half, then takes the rest
        EXPECT_EQ(pool.impl->CachedCount(), kSize);
        EXPECT_EQ(pool.impl->FreeCount(), 2 * kSize);
    }
    pool.ExpectSettled();
}

// What one thread spills stays chained on the shared list; takers on other
// threads get every sample of it, each once, without the pool growing, and a
// plain taker that breaks into a spill leaves the rest of it whole.
TEST(ThreadCaches, SpilledSamplesReachEveryKindOfTaker) {
    constexpr LONG kSize = CAudMemAllocator::kThreadCacheSize;
    constexpr LONG kPool = 3 * kSize;
    for (const bool caching : {false, true}) {
        SCOPED_TRACE(caching ? "caching taker" : "plain taker");
        CachePool pool(kPool);
        std::vector<IMediaSample*> held = pool.TakeAll(kPool);  // not caching
        std::thread returner([&] {
            CachingHere returning;
            CachePool::ReturnAll(held);  // spills all but a full cache
            EXPECT_EQ(pool.impl->CachedCount(), kSize);
            EXPECT_EQ(pool.impl->FreeCount(), kPool);
        });
        returner.join();
        pool.ExpectSettled();
        {
            std::unique_ptr<CachingHere> scope = caching ? std::make_unique<CachingHere>() : nullptr;
            // A caching taker moves a whole spilled run into its cache; a
            // plain one takes single samples, then splits the runs.
            IMediaSample* first = pool.Take();
            EXPECT_EQ(pool.impl->FreeCount(), kPool - 1);
            EXPECT_EQ(pool.impl->CachedCount(), caching ? kSize / 2 - 1 : 0);
            held = pool.TakeAll(kPool - 1);
            held.push_back(first);
            EXPECT_EQ(std::set<IMediaSample*>(held.begin(), held.end()).size(),
                      static_cast<std::size_t>(kPool));
            EXPECT_EQ(pool.impl->AllocatedCount(), kPool) << "the pool grew on demand";
            EXPECT_EQ(pool.impl->FreeCount(), 0);
            CachePool::ReturnAll(held);
        }
        pool.ExpectSettled();
    }
}

TEST(ThreadCaches, DecommitAndFreeEmptyEveryCache) {
    for (const bool decommit : {true, false}) {
        SCOPED_TRACE(decommit ? "Decommit" : "FreePool");
        CachePool pool(8);
        CachingHere caching;
        std::vector<IMediaSample*> held = pool.TakeAll(4);
        CachePool::ReturnAll(held);
        ASSERT_EQ(pool.impl->CachedCount(), 8);
        std::thread other([&] {
            if (decommit)
                EXPECT_EQ(pool.mem->Decommit(), S_OK);
            else
                EXPECT_EQ(pool.impl->FreePool(), S_OK);
        });
        other.join();
        EXPECT_EQ(pool.impl->AllocatedCount(), 0);
        EXPECT_EQ(pool.impl->CachedCount(), 0);

        // Committed again, the pool is whole: eight distinct samples and no
        // growth (no freed sample lingers in a cache).
        ASSERT_EQ(pool.mem->Commit(), S_OK);
        held = pool.TakeAll(8);
        EXPECT_EQ(std::set<IMediaSample*>(held.begin(), held.end()).size(), 8u);
        EXPECT_EQ(pool.impl->AllocatedCount(), 8);
        CachePool::ReturnAll(held);
    }
}

TEST(ThreadCaches, AThreadThatEndsHandsItsCacheBack) {
    CachePool pool(8);
    std::thread worker([&] {
        CAudMemAllocator::SetThreadCaching(true);
        std::vector<IMediaSample*> held = pool.TakeAll(6);
        CachePool::ReturnAll(held);
        EXPECT_EQ(pool.impl->CachedCount(), 8);
    });  // ends with caching still on
    worker.join();
    pool.ExpectSettled();
    std::vector<IMediaSample*> held = pool.TakeAll(8);
    EXPECT_EQ(pool.impl->AllocatedCount(), 8);
    CachePool::ReturnAll(held);
}

TEST(ThreadCaches, AnEmptySharedListTakesFromAnotherThreadsCache) {
    CachePool pool(4);
    std::latch cached(1), done(1);
    std::thread worker([&] {
        CAudMemAllocator::SetThreadCaching(true);
        std::vector<IMediaSample*> held = pool.TakeAll(4);
        CachePool::ReturnAll(held);
        cached.count_down();
        done.wait();  // its cache stays full while the test takes
    });
    cached.wait();
    ASSERT_EQ(pool.impl->CachedCount(), 4);
    for (const bool caching : {false, true}) {
        SCOPED_TRACE(caching ? "caching taker" : "plain taker");
        std::unique_ptr<CachingHere> scope = caching ? std::make_unique<CachingHere>() : nullptr;
        std::vector<IMediaSample*> held = pool.TakeAll(4);
        EXPECT_EQ(pool.impl->AllocatedCount(), 4);  // no on-demand sample made
        CachePool::ReturnAll(held);
    }
    done.count_down();
    worker.join();
    pool.ExpectSettled();
}

TEST(ThreadCaches, OneThreadOverManyAllocatorsAndAllocatorsThatGo) {
    std::thread worker([] {
        CAudMemAllocator::SetThreadCaching(true);
        // More allocators at once than a thread keeps caches in: the rest
        // serve it from their shared lists.
        std::vector<std::unique_ptr<CachePool>> pools;
        for (int i = 0; i < 12; ++i) {
            pools.push_back(std::make_unique<CachePool>(4));
            std::vector<IMediaSample*> held = pools.back()->TakeAll(4);
            CachePool::ReturnAll(held);
        }
        int cachedIn = 0;
        for (const auto& pool : pools)
            cachedIn += pool->impl->CachedCount() > 0 ? 1 : 0;
        EXPECT_GT(cachedIn, 0);
        EXPECT_LT(cachedIn, 12);
        pools.clear();  // the allocators go while the thread still caches

        // A new allocator (perhaps at a freed address) gets a cache again.
        CachePool fresh(4);
        std::vector<IMediaSample*> held = fresh.TakeAll(2);
        CachePool::ReturnAll(held);
        EXPECT_EQ(fresh.impl->CachedCount(), 4);
        CAudMemAllocator::SetThreadCaching(false);
        fresh.ExpectSettled();
    });
    worker.join();
}

TEST(ThreadCaches, ThreadsBeyondTheCacheCountUseTheSharedList) {
    CachePool pool(64);
    constexpr int kThreads = CAudMemAllocator::kMaxThreadCaches + 4;
    std::latch holding(kThreads), release(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            CAudMemAllocator::SetThreadCaching(true);
            IMediaSample* s = nullptr;
            EXPECT_EQ(pool.mem->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
            holding.count_down();
            release.wait();
            if (s)
                s->Release();
        });
    }
    holding.wait();
    EXPECT_EQ(pool.impl->InUse(), kThreads);
    release.count_down();
    for (std::thread& t : threads)
        t.join();
    pool.ExpectSettled();
}

// Caching threads take samples, pass them through a queue and return the ones
// others took, beside a thread that does not cache; every sample comes back
// once and none is handed to two holders at the same time.
TEST(ThreadCachesStress, SamplesPassedBetweenThreadsAreNeitherLostNorShared) {
    CachePool pool(48);
    CSampleQueue queue;
    constexpr int kThreads = 5;
    constexpr int kRounds = 4000;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CAudMemAllocator::SetThreadCaching(t != 0);
            for (int i = 0; i < kRounds; ++i) {
                IMediaSample* taken[3] = {};
                const int count = 1 + (i + t) % 3;
                for (int k = 0; k < count; ++k) {
                    if (FAILED(pool.mem->GetBuffer(&taken[k], nullptr, nullptr, 0)))
                        taken[k] = nullptr;
                    BYTE* data = nullptr;
                    if (taken[k] && SUCCEEDED(taken[k]->GetPointer(&data))) {
                        // A sample held by two threads at once shows here.
                        data[0] = static_cast<BYTE>(t);
                        data[1] = static_cast<BYTE>(k);
                    }
                }
                for (int k = 0; k < count; ++k) {
                    BYTE* data = nullptr;
                    if (taken[k] && SUCCEEDED(taken[k]->GetPointer(&data)) &&
                        (data[0] != static_cast<BYTE>(t) || data[1] != static_cast<BYTE>(k)))
                        clashes.fetch_add(1);
                }
                if (taken[0])
                    queue.Push(CAudMediaSample::FromSample(taken[0]));
                for (int k = 1; k < count; ++k) {
                    if (taken[k])
                        taken[k]->Release();
                }
                if (CAudMediaSample* other = queue.Pop())
                    other->Release();  // often one another thread took
            }
            CAudMemAllocator::SetThreadCaching(false);
        });
    }
    for (std::thread& t : threads)
        t.join();
    while (CAudMediaSample* left = queue.Pop())
        left->Release();
    EXPECT_EQ(clashes.load(), 0);
    pool.ExpectSettled();
    EXPECT_LE(pool.impl->PeakInUse(), pool.impl->AllocatedCount());
}

}  // namespace
