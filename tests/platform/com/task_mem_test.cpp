/*
 * Exercises the task allocator through its plain functions and through IMalloc, which must act as
 * one: a block from either can be freed by the other. TaskMemFailureGuard makes chosen allocations
 * fail while it is in scope, so the tests can check error paths and the return to normal. The
 * tests keep guards in narrow scopes, since an active guard affects later allocations as well.
 */
#include "platform/com/task_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/task_allocator.h"

namespace {

using platform::com::TaskMemFailureGuard;

TEST(TaskMemTest, AllocReallocFree) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcd", 4);
    // Growth may move the block, so the old pointer must be replaced by the result.
    p = static_cast<char*>(CoTaskMemRealloc(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);  // contents survive growth
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);

    void* empty = CoTaskMemAlloc(0);  // still a block that can be freed
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    void* fresh = CoTaskMemRealloc(nullptr, 8);  // null allocates
    EXPECT_NE(fresh, nullptr);
    // The block is gone after this call, so freeing it again would be a double free.
    EXPECT_EQ(CoTaskMemRealloc(fresh, 0), nullptr);  // zero frees
}

TEST(TaskMemTest, FailureHookCountsSuccessesThenFails) {
    struct Case {
        unsigned successes, failures;
    };
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{1, 3}}) {
        SCOPED_TRACE(testing::Message() << c.successes << " then " << c.failures);
        std::vector<bool> got;
        {
            TaskMemFailureGuard guard(c.successes, c.failures);
            // Two attempts beyond the planned failures show that allocation recovers while the
            // guard is still active.
            for (unsigned i = 0; i < c.successes + c.failures + 2; ++i) {
                void* p = CoTaskMemAlloc(16);
                got.push_back(p != nullptr);
                CoTaskMemFree(p);
            }
        }
        for (unsigned i = 0; i < got.size(); ++i) {
            // For one success and three failures, attempt 0 succeeds, 1 to 3 fail, and 4 and 5
            // succeed again.
            const bool shouldSucceed = i < c.successes || i >= c.successes + c.failures;
            EXPECT_EQ(got[i], shouldSucceed) << "attempt " << i;
        }
    }
}

TEST(TaskMemTest, FailedReallocKeepsTheBlockAndGuardRestores) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(3));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "xyz", 3);
    {
        TaskMemFailureGuard guard(0, 100);
        // The result is not assigned to p, because a failed call returns null while the old block
        // stays valid and still has to be freed.
        EXPECT_EQ(CoTaskMemRealloc(p, 1000), nullptr);
        EXPECT_EQ(std::memcmp(p, "xyz", 3), 0);
        EXPECT_EQ(CoTaskMemAlloc(1), nullptr);
    }
    // Leaving the guard's scope ends the pending failures.
    void* q = CoTaskMemAlloc(1);
    EXPECT_NE(q, nullptr);
    CoTaskMemFree(q);
    CoTaskMemFree(p);
}

}  // namespace

namespace {

// Small blocks come from reused heap memory, large ones from the system:
// both must read as zero, and the failure hook covers them.
TEST(TaskMemTest, ZeroedBlocksAreZeroAtEverySizeAndCanFail) {
    // The last size is 4 MiB. For size 0 the check passes on an empty range, so only the non-null
    // pointer is tested.
    for (const std::size_t size : {std::size_t{0}, std::size_t{48}, std::size_t{4} << 20}) {
        // Leave dirty memory behind for a small block to reuse.
        void* dirty = CoTaskMemAlloc(size + 1);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, size + 1);
        CoTaskMemFree(dirty);
        auto* block = static_cast<unsigned char*>(CoTaskMemAllocZeroed(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char c) { return c == 0; })) << size;
        CoTaskMemFree(block);
    }
    platform::com::TaskMemFailureGuard failing(0);
    EXPECT_EQ(CoTaskMemAllocZeroed(64), nullptr);
}

TEST(TaskAllocatorTest, InterfaceSharesTheAllocatorAndItsFailureHook) {
    IMalloc* m = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &m), S_OK);
    ASSERT_NE(m, nullptr);
    IMalloc* again = nullptr;
    ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &again), S_OK);
    EXPECT_EQ(again, m);
    // An unsupported context must also clear the out pointer, which still held the allocator from
    // the call before.
    EXPECT_EQ(CoGetMalloc(0, &again), E_INVALIDARG);
    EXPECT_EQ(again, nullptr);

    auto* p = static_cast<char*>(m->Alloc(10));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(m->GetSize(p), 10u);
    std::memcpy(p, "0123456789", 10);
    p = static_cast<char*>(m->Realloc(p, 4000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
    CoTaskMemFree(p);  // either side may free

    {
        TaskMemFailureGuard guard(0);
        EXPECT_EQ(m->Alloc(1), nullptr);
    }
    // A null block has no size, which is reported as -1 converted to the unsigned type, not as 0.
    EXPECT_EQ(m->GetSize(nullptr), static_cast<std::size_t>(-1));
    m->Release();
    again = nullptr;
    ASSERT_EQ(
        m->QueryInterface(platform::com::uuidof<IUnknown>(), reinterpret_cast<void**>(&again)),
        S_OK);
    EXPECT_EQ(again, m);
}

}  // namespace
