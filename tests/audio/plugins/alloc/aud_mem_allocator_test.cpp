// The engine's sample allocator, its samples and chains, deferred silence and
// the sample queue.
#include "audio/plugins/alloc/aud_mem_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/data/samples/sample_settings.h"
#include "audio/data/samples/zero_fill.h"
#include "audio/plugins/alloc/sample_queue.h"

namespace {

using platform::com::ComPtr;

// An allocator under test, reached both through its COM interfaces and through the concrete class,
// whose counters the tests read. The raw pointer impl owns nothing and is valid only while mem
// keeps the allocator alive.
struct Pool {
    ComPtr<IMemAllocator> mem;
    ComPtr<IAudMemAllocator> aud;
    CAudMemAllocator* impl = nullptr;

    // With zero buffers the allocator stays unconfigured and uncommitted, so a test can make its
    // own requests first. Otherwise it is ready to hand out 16-byte aligned samples.
    explicit Pool(LONG buffers = 2, LONG bytes = 4096) {
        IMemAllocator* raw = nullptr;
        EXPECT_EQ(CreateAudMemAllocator(&raw, "test"), S_OK);
        mem.Attach(raw);
        aud = mem.As<IAudMemAllocator>();
        impl = static_cast<CAudMemAllocator*>(raw);
        if (buffers > 0) {
            ALLOCATOR_PROPERTIES want{buffers, bytes, 16, 0}, got;
            EXPECT_EQ(mem->SetProperties(&want, &got), S_OK);
            EXPECT_EQ(mem->Commit(), S_OK);
        }
    }
    // Attach adopts the reference that GetBuffer hands out, so dropping the returned pointer is
    // what gives the sample back to the pool.
    ComPtr<IMediaSample> Take() {
        IMediaSample* s = nullptr;
        EXPECT_EQ(mem->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        ComPtr<IMediaSample> p;
        p.Attach(s);
        return p;
    }
};

TEST(AudMemAllocator, GetBufferBeforeCommitIsRefused) {
    Pool pool(0);
    // Starts as a junk non-null value so that the check below proves a refused call clears the
    // caller's pointer.
    IMediaSample* s = reinterpret_cast<IMediaSample*>(0x1);
    EXPECT_EQ(pool.mem->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(s, nullptr);
}

TEST(AudMemAllocator, RequestsAddUpAtTheLargestSize) {
    Pool pool(0);
    ALLOCATOR_PROPERTIES a{2, 3528, 4, 0}, b{2, 7056, 4, 0}, got;
    ASSERT_EQ(pool.mem->SetProperties(&a, &got), S_OK);
    // The second request adds to the first instead of replacing it: 2 + 2 buffers make the 4
    // allocated at commit, each at the larger size, 7056. GetProperties still reports 2 buffers.
    ASSERT_EQ(pool.aud->RequestBuffers(nullptr, &b, &got), S_OK);
    EXPECT_EQ(got.cbBuffer, 7056);
    ALLOCATOR_PROPERTIES props;
    pool.mem->GetProperties(&props);
    EXPECT_EQ(props.cbBuffer, 7056);
    EXPECT_EQ(props.cBuffers, 2);  // reported capped
    ASSERT_EQ(pool.mem->Commit(), S_OK);
    EXPECT_EQ(pool.impl->AllocatedCount(), 4);
    EXPECT_EQ(pool.Take()->GetSize(), 7056);
}

TEST(AudMemAllocator, RequestLimitsAndAlignment) {
    Pool pool(0);
    // An oversized request is not an error: 300000 bytes are cut to 262144 and the call succeeds.
    // An alignment of zero, in contrast, is refused.
    ALLOCATOR_PROPERTIES big{1, 300000, 4, 0}, got;
    ASSERT_EQ(pool.mem->SetProperties(&big, &got), S_OK);
    EXPECT_EQ(got.cbBuffer, 262144);
    ALLOCATOR_PROPERTIES noAlign{1, 64, 0, 0};
    EXPECT_EQ(pool.mem->SetProperties(&noAlign, &got), VFW_E_BADALIGN);
    ASSERT_EQ(pool.mem->Commit(), S_OK);
    EXPECT_EQ(pool.mem->SetProperties(&big, &got), VFW_E_ALREADY_COMMITTED);
}

TEST(AudMemAllocator, ADrainedPoolGrowsUpToItsOnDemandLimit) {
    Pool pool(2, 256);
    std::vector<ComPtr<IMediaSample>> held;
    held.push_back(pool.Take());
    held.push_back(pool.Take());
    // The 2 pooled samples plus 128 on-demand ones make 130 out at once, which is the peak checked
    // below; the next request fails.
    for (int i = 0; i < 128; ++i)
        held.push_back(pool.Take());  // the 128th on-demand sample still succeeds
    IMediaSample* s = nullptr;
    EXPECT_EQ(pool.mem->GetBuffer(&s, nullptr, nullptr, 0), E_OUTOFMEMORY);
    EXPECT_EQ(pool.impl->PeakInUse(), 130);

    // An on-demand sample given back is handed out again like a pooled one.
    IMediaSample* extra = held.back().Get();
    // Nothing else refers to the sample, so this returns it to the pool. Its address is kept only
    // for comparing.
    held.pop_back();
    ComPtr<IMediaSample> again = pool.Take();
    EXPECT_EQ(again.Get(), extra);
    EXPECT_EQ(pool.impl->InUse(), 130);
    BYTE* p = nullptr;
    again->GetPointer(&p);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
}

TEST(AudMemAllocator, HoldKeepsThePoolThroughADecommit) {
    Pool pool;
    pool.aud->SetHold(TRUE);
    EXPECT_EQ(pool.mem->Decommit(), S_OK);
    EXPECT_TRUE(pool.impl->IsCommitted());
    // The temporary pointer dies at the end of the statement, so no sample is out when the second
    // Decommit runs.
    pool.Take();
    pool.aud->SetHold(FALSE);
    EXPECT_EQ(pool.mem->Decommit(), S_OK);
    EXPECT_FALSE(pool.impl->IsCommitted());
}

TEST(AudMemAllocator, ASampleOutDuringADecommitIsFreedWhenItComesBack) {
    Pool pool;
    ComPtr<IMediaSample> out = pool.Take();
    pool.mem->Decommit();
    // Of the two samples, the one lying free went at once with the decommit; the one still held
    // stays counted until its last reference is dropped.
    EXPECT_EQ(pool.impl->AllocatedCount(), 1);
    out.Reset();
    EXPECT_EQ(pool.impl->AllocatedCount(), 0);
    EXPECT_EQ(pool.impl->InUse(), 0);
}

TEST(AudMemAllocator, DeferredSilenceIsWrittenOnlyWhenRead) {
    SetZeroFillMethod(0);  // plain zeros, so that the check is exact
    Pool pool(1, 64);
    ComPtr<IMediaSample> s = pool.Take();
    BYTE* raw = nullptr;
    auto defer = s.As<IDeferZeroFill>();
    ASSERT_TRUE(defer);

    // Marked silent, then overwritten through the raw pointer: never silenced.
    ZeroFillMediaSample(s.Get(), FALSE);
    EXPECT_TRUE(IsZeroFilled(s.Get(), FALSE));
    // Fetching the raw pointer writes no silence but drops the pending mark. If the mark stayed,
    // GetPointer below would wipe the bytes written here.
    defer->GetRawPointer(&raw);
    std::memset(raw, 0x3F, 64);
    EXPECT_FALSE(IsZeroFilled(s.Get(), FALSE));
    BYTE* p = nullptr;
    s->GetPointer(&p);
    EXPECT_EQ(p[0], 0x3F);

    // Marked again and read: silence up to the data length only.
    s->SetActualDataLength(32);
    ZeroFillMediaSample(s.Get(), FALSE);
    s->GetPointer(&p);
    float f[8];
    // Eight floats are exactly the 32 bytes of data length. Byte 32, the first beyond it, must
    // still hold the 0x3F of the earlier memset.
    std::memcpy(f, p, sizeof f);
    for (float v : f)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p[32], 0x3F);
    SetZeroFillMethod(kDefaultZeroFillMethod);
}

TEST(AudMemAllocator, ChainsCarryLengthMarksAndFlags) {
    Pool pool(4, 256);
    IMediaSample* raw = nullptr;
    ASSERT_EQ(pool.aud->GetChainBuffer(&raw, nullptr, nullptr, 0, 3), S_OK);
    ComPtr<IMediaSample> head;
    head.Attach(raw);
    EXPECT_EQ(ChainLength(head.Get()), 3u);
    ASSERT_EQ(head->SetActualDataLength(100), S_OK);
    head->SetDiscontinuity(TRUE);
    auto poly = head.As<IPolyMediaSample>();
    IMediaSample* members[4] = {};
    // On input the capacity of the array, on output the number of members written. The head is not
    // among them, so a chain of 3 gives 2, and each comes with a reference that the loop must
    // release.
    std::uint32_t count = 4;
    ASSERT_EQ(poly->GetChain(members, &count), S_OK);
    ASSERT_EQ(count, 2u);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(members[i]->GetActualDataLength(), 100);
        EXPECT_EQ(members[i]->IsDiscontinuity(), S_OK);
        members[i]->Release();
    }
    SetMediaSampleChainFlag(head.Get(), TRUE);
    EXPECT_TRUE(CAudMediaSample::FromSample(head.Get())->ChainNext()->GetChainFlag());

    // Whole-chain silence: pending only when every member is.
    ZeroFillMediaSample(head.Get(), TRUE);
    EXPECT_TRUE(IsZeroFilled(head.Get(), TRUE));
    float* pointers[3];
    BOOL pending[3];
    // A count of 1 limits the call to the head. It reports the mark as it was and then clears it;
    // one unmarked member is enough for the whole chain to stop counting as silent.
    std::uint32_t n = 1;
    GetChainPointers(head.Get(), pointers, &n, pending);  // clears the head's mark
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(pending[0]);
    EXPECT_FALSE(IsZeroFilled(head.Get(), TRUE));

    EXPECT_EQ(poly->GetChain(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(pool.aud->GetChainBuffer(&raw, nullptr, nullptr, 0, 0), E_INVALIDARG);
    // This interface holds a reference to the head as well, so both must go before the chain
    // returns to the pool.
    poly.Reset();
    head.Reset();
    EXPECT_EQ(pool.impl->InUse(), 0);
}

TEST(AudMemAllocator, SamplesThatAlreadyChainAreRefused) {
    Pool pool(4, 64);
    ComPtr<IMediaSample> a = pool.Take(), b = pool.Take(), c = pool.Take();
    auto polyA = a.As<IPolyMediaSample>();
    auto polyB = b.As<IPolyMediaSample>();
    ASSERT_EQ(polyB->AppendToChain(c.Get()), S_OK);
    IMediaSample* list[] = {b.Get()};
    EXPECT_EQ(polyA->SetChain(list, 1), E_FAIL);  // b heads a chain of its own
    EXPECT_EQ(polyA->AppendToChain(c.Get()), E_FAIL);  // c is a member already
    EXPECT_EQ(polyA->AppendToChain(a.Get()), E_FAIL);  // a loop
    EXPECT_EQ(polyA->AppendToChain(nullptr), E_FAIL);
    EXPECT_EQ(polyA->SetChain(nullptr, 1), E_POINTER);
    // A count of zero dissolves the chain, and the null list is then accepted, unlike with a count
    // of 1 above. Afterwards c can join another chain.
    EXPECT_EQ(polyB->SetChain(nullptr, 0), S_OK);
    EXPECT_EQ(ChainLength(b.Get()), 1u);
    EXPECT_EQ(polyA->AppendToChain(c.Get()), S_OK);  // free again
}

TEST(AudMemAllocator, AReturnedSampleComesBackReset) {
    Pool pool(1, 64);
    IMediaSample* first = nullptr;
    {
        ComPtr<IMediaSample> s = pool.Take();
        first = s.Get();
        s->SetDiscontinuity(TRUE);
        s->SetSyncPoint(TRUE);
        ZeroFillMediaSample(s.Get(), FALSE);
    }
    ComPtr<IMediaSample> s = pool.Take();
    EXPECT_EQ(s.Get(), first);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_FALSE(IsZeroFilled(s.Get(), FALSE));
    // The sample goes back when its last reference is released; handing it in while s still holds
    // one is refused.
    EXPECT_EQ(pool.mem->ReleaseBuffer(s.Get()), E_FAIL);  // still referenced
}

TEST(SampleQueue, KeepsOrderAndHandsReferencesOver) {
    Pool pool(3, 64);
    CSampleQueue queue;
    std::vector<IMediaSample*> order;
    for (int i = 0; i < 3; ++i) {
        IMediaSample* s = nullptr;
        pool.mem->GetBuffer(&s, nullptr, nullptr, 0);
        order.push_back(s);
        // Push takes over the caller's reference and returns the sample that was last before, or
        // null when the queue was empty.
        CAudMediaSample* previous = queue.Push(CAudMediaSample::FromSample(s));
        EXPECT_EQ(previous, i == 0 ? nullptr : CAudMediaSample::FromSample(order[i - 1]));
    }
    EXPECT_EQ(queue.Peek(), CAudMediaSample::FromSample(order[0]));
    CAudMediaSample* popped = queue.Pop();
    EXPECT_EQ(popped, CAudMediaSample::FromSample(order[0]));
    // Pop passes the queue's reference to the caller, who must release it.
    popped->Release();
    // The result tells whether samples remain, not whether one was dropped: two are queued here,
    // so the first call returns true and the second, which empties the queue, false.
    EXPECT_TRUE(queue.DropFirst());
    EXPECT_FALSE(queue.DropFirst());
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(pool.impl->InUse(), 0);
}

TEST(SampleQueueStress, PushAndPopFromTwoThreadsLoseNothing) {
    Pool pool(64, 16);
    CSampleQueue queue;
    constexpr int kRounds = 20000;
    std::atomic<int> popped{0};
    std::thread producer([&] {
        for (int i = 0; i < kRounds; ++i) {
            IMediaSample* s = nullptr;
            // The producer can outrun the consumer until the pool and its on-demand samples are
            // all queued; GetBuffer then fails, and the producer yields until a sample is
            // released.
            while (FAILED(pool.mem->GetBuffer(&s, nullptr, nullptr, 0)))
                std::this_thread::yield();
            queue.Push(CAudMediaSample::FromSample(s));
        }
    });
    // The loop ends only when all 20000 samples have come through, so a lost one shows as a hang
    // rather than as a failed check.
    while (popped.load() < kRounds) {
        if (CAudMediaSample* s = queue.Pop()) {
            s->Release();
            ++popped;
        }
    }
    producer.join();
    EXPECT_EQ(pool.impl->InUse(), 0);
}

}  // namespace
