// A queue's buffer factory: tokens instead of addresses, copies, its byte
// budget, taking buffers back, allocation failures, and two threads sharing
// one factory.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "midi/mfx/imfx_buffer_factory.h"
#include "platform/com/task_mem.h"

namespace {

using platform::com::ComPtr;

// Reads a buffer back through its token into a vector of its own, so a test can compare whole
// contents at once. A refused token gives an empty vector, which is how a test sees that a token
// no longer resolves.
std::vector<std::uint8_t> Contents(IMfxBufferFactory* f, MfxBuffer token) {
    void* data = nullptr;
    std::uint32_t size = 0;
    if (f->GetPointer(token, &data, &size) != S_OK)
        return {};
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

MfxBuffer Filled(IMfxBufferFactory* f, std::uint32_t size, std::uint8_t byte) {
    MfxBuffer token = 0;
    EXPECT_EQ(f->Alloc(size, &token), S_OK);
    void* data = nullptr;
    EXPECT_EQ(f->GetPointer(token, &data, nullptr), S_OK);
    std::memset(data, byte, size);
    return token;
}

TEST(MfxQueueBufferFactory, TokensCopiesAndForeignHandles) {
    ComPtr<CIMfxBufferFactory> f = CIMfxBufferFactory::Create();
    ComPtr<CIMfxBufferFactory> other = CIMfxBufferFactory::Create();
    EXPECT_EQ(f->Alloc(4, nullptr), E_POINTER);
    EXPECT_EQ(f->CreateCopy(0, 4, nullptr), E_POINTER);

    MfxBuffer empty = 0;
    ASSERT_EQ(f->Alloc(5, &empty), S_OK);
    EXPECT_EQ(Contents(f.Get(), empty), std::vector<std::uint8_t>(5, 0));  // zeroed
    const MfxBuffer a = Filled(f.Get(), 6, 0xAB);
    const MfxBuffer b = Filled(other.Get(), 6, 0xCD);
    // The set drops duplicates, so a size of three shows the tokens differ even between the two
    // factories, and zero stays free to mean no buffer.
    std::set<MfxBuffer> tokens = {empty, a, b};
    EXPECT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens.count(0), 0u);

    MfxBuffer shorter = 0, longer = 0, fromForeign = 0;
    ASSERT_EQ(f->CreateCopy(a, 3, &shorter), S_OK);
    // The source holds 6 bytes: a copy of 3 is cut, and a copy of 8 carries the 6 and leaves the
    // last 2 zero.
    ASSERT_EQ(f->CreateCopy(a, 8, &longer), S_OK);
    ASSERT_EQ(f->CreateCopy(b, 4, &fromForeign), S_OK);  // b is not f's: nothing copied
    EXPECT_EQ(Contents(f.Get(), shorter), std::vector<std::uint8_t>(3, 0xAB));
    EXPECT_EQ(Contents(f.Get(), longer),
              (std::vector<std::uint8_t>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0, 0}));
    EXPECT_EQ(Contents(f.Get(), fromForeign), std::vector<std::uint8_t>(4, 0));

    void* data = nullptr;
    std::uint32_t size = 0;
    // The address is a required result, while the size is optional: Filled passes null for it.
    EXPECT_EQ(f->GetPointer(a, nullptr, &size), E_POINTER);
    EXPECT_EQ(f->GetPointer(b, &data, &size), E_INVALIDARG);
    EXPECT_EQ(f->GetPointer(0, &data, &size), E_INVALIDARG);
    EXPECT_EQ(f->GetPointer(a + 1000, &data, &size), E_INVALIDARG);
}

TEST(MfxQueueBufferFactory, BudgetIsSpentThenTakenBackByReset) {
    ComPtr<CIMfxBufferFactory> f = CIMfxBufferFactory::Create();
    MfxBuffer token = 0;
    // One byte above the budget fails and adds nothing to the chunk total, which equals a single
    // first chunk after the next request.
    EXPECT_EQ(f->Alloc(CIMfxBufferFactory::kMaxBytes + 1, &token), E_OUTOFMEMORY);
    ASSERT_EQ(f->Alloc(100, &token), S_OK);
    EXPECT_EQ(f->GetChunkBytes(), CIMfxBufferFactory::kFirstChunkBytes);

    std::vector<MfxBuffer> held;
    HRESULT hr = S_OK;
    while (hr == S_OK) {
        hr = f->Alloc(1000, &token);
        if (hr == S_OK)
            held.push_back(token);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_LE(f->GetChunkBytes(), CIMfxBufferFactory::kMaxBytes);
    // Most of the budget went to buffers before it ran out.
    EXPECT_GT(held.size() * 1000, CIMfxBufferFactory::kMaxBytes * 3 / 4);
    // Buffers stay apart: each keeps what was written into it.
    for (std::size_t i = 0; i < held.size(); ++i) {
        void* data = nullptr;
        ASSERT_EQ(f->GetPointer(held[i], &data, nullptr), S_OK);
        std::memset(data, static_cast<int>(i & 0xFF), 1000);
    }
    // The check runs only after every buffer is written, so a buffer overlapping an earlier one
    // would show. Neighbours always differ, since the mark repeats only every 256 buffers.
    for (std::size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(Contents(f.Get(), held[i]), std::vector<std::uint8_t>(1000, i & 0xFF)) << i;

    const std::uint32_t chunks = f->GetChunkBytes();
    ASSERT_EQ(f->Reset(), S_OK);
    EXPECT_EQ(Contents(f.Get(), held.front()), std::vector<std::uint8_t>{});  // refused now
    // After Reset the same number of requests has to fit in the memory already held, so the chunk
    // total may not grow.
    for (std::size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(f->Alloc(1000, &token), S_OK) << i;
    EXPECT_EQ(f->GetChunkBytes(), chunks);  // the chunks were reused
}

TEST(MfxQueueBufferFactory, AllocationFailures) {
    ComPtr<CIMfxBufferFactory> f = CIMfxBufferFactory::Create();
    MfxBuffer token = 0;
    {
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_EQ(f->Alloc(8, &token), E_FAIL);  // the first chunk
    }
    ASSERT_EQ(f->Alloc(8, &token), S_OK);
    {
        platform::com::TaskMemFailureGuard fail(0);
        // The first chunk has too little room left for 5000 bytes, so another is needed; its
        // failure has a different code from the first chunk's.
        EXPECT_EQ(f->Alloc(5000, &token), E_OUTOFMEMORY);  // a further chunk
    }
    // The token still names the 8-byte buffer, so the failed request left both the caller's
    // variable and the earlier buffer alone.
    EXPECT_EQ(Contents(f.Get(), token), std::vector<std::uint8_t>(8, 0));
}

// Two threads share one factory, as a track's queues may on the play thread
// and a plug-in's worker: every token they get is unique and resolves to
// the bytes its own thread wrote.
TEST(MfxBufferFactoryStress, TwoThreadsAllocateAndResolve) {
    ComPtr<CIMfxBufferFactory> f = CIMfxBufferFactory::Create();
    constexpr int kPerThread = 3000;
    std::vector<MfxBuffer> tokens[2];
    // Each thread touches only the slot of its own id, and the main thread reads after join, so no
    // lock is needed. Failures are counted here and asserted once at the end.
    int bad[2] = {0, 0};
    auto work = [&](int id) {
        for (int i = 0; i < kPerThread; ++i) {
            MfxBuffer t = 0;
            // Thread 0 marks with 0 to 99 and thread 1 with 100 to 199, so the ranges never meet
            // and fit a byte: id 1 with i 250 gives 150.
            const std::uint8_t mark = static_cast<std::uint8_t>(id * 100 + i % 100);
            if (f->Alloc(16, &t) != S_OK) {
                ++bad[id];
                continue;
            }
            void* data = nullptr;
            if (f->GetPointer(t, &data, nullptr) != S_OK) {
                ++bad[id];
                continue;
            }
            std::memset(data, mark, 16);
            tokens[id].push_back(t);
        }
        // Reading back after the thread's last write catches bytes overwritten by a later
        // allocation or by the other thread.
        for (int i = 0; i < static_cast<int>(tokens[id].size()); ++i) {
            const std::uint8_t mark = static_cast<std::uint8_t>(id * 100 + i % 100);
            if (Contents(f.Get(), tokens[id][i]) != std::vector<std::uint8_t>(16, mark))
                ++bad[id];
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(bad[0] + bad[1], 0);
    std::set<MfxBuffer> all(tokens[0].begin(), tokens[0].end());
    all.insert(tokens[1].begin(), tokens[1].end());
    EXPECT_EQ(all.size(), 2u * kPerThread);
}

}  // namespace
