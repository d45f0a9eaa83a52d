// The disk-read buffer pool: sizes, generations, lookups and held slots.
#include "audio/data/disk_buffer_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/data/aud_config.h"
#include "audio/data/samples/locked_mem_buf.h"

namespace {

class DiskPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeDiskBufferPool();
        SetDiskAlignmentUnits(4096, 4096);
        GetAudConfig().diskBufSize = 128;
    }
    void TearDown() override {
        FreeDiskBufferPool();
        ResetDiskBufferPool();
        GetAudConfig().diskBufSize = 128;
    }
};

TEST_F(DiskPoolTest, SlotCountsAndSizes) {
    ASSERT_TRUE(ConfigureDiskBufferPool(1));
    EXPECT_EQ(GetDiskSlotCount(), 3);
    EXPECT_EQ(GetDiskSlotDataSize(), 131072u);
    CLockedMemBuf* bounce = FindLockedMemBuf(GetDiskBounceBuffer());
    ASSERT_NE(bounce, nullptr);
    EXPECT_EQ(bounce->Size(), 135200u);
    EXPECT_NE(GetDiskScratchBuffer(), GetDiskBounceBuffer());

    for (std::int32_t request : {0, 2}) {
        ASSERT_TRUE(ConfigureDiskBufferPool(request));
        EXPECT_EQ(GetDiskSlotCount(), 3);
    }
    ASSERT_TRUE(ConfigureDiskBufferPool(5));
    EXPECT_EQ(GetDiskSlotCount(), 6);
    EXPECT_FALSE(ConfigureDiskBufferPool(kMaxDiskCacheSlots));

    // Sizes round up to whole pages.
    GetAudConfig().diskBufSize = 3;
    ASSERT_TRUE(ConfigureDiskBufferPool(5));
    EXPECT_EQ(GetDiskSlotDataSize(), 4096u);

    FreeDiskBufferPool();
    EXPECT_EQ(GetDiskSlotCount(), 0);
    EXPECT_EQ(GetDiskSlotDataSize(), 0u);
    EXPECT_EQ(GetDiskBounceBuffer(), nullptr);
}

TEST_F(DiskPoolTest, GrowingKeepsSlotsAndResizingEmptiesThem) {
    ASSERT_TRUE(ConfigureDiskBufferPool(2));
    auto* data = static_cast<unsigned char*>(InvalidateDiskCacheSlot(2, false));
    std::memset(data, 0x5A, 4096);
    ASSERT_TRUE(StoreDiskCacheSlot(2, 11, 8192, 4096, true, false));
    SwapDiskCacheGeneration();

    ASSERT_TRUE(ConfigureDiskBufferPool(6));
    EXPECT_EQ(GetDiskSlotCount(), 7);
    void* found = nullptr;
    ASSERT_TRUE(FindDiskCacheSlot(11, 4, 8200, &found, nullptr, nullptr));
    EXPECT_EQ(found, data);
    EXPECT_EQ(static_cast<unsigned char*>(found)[4095], 0x5A);

    GetAudConfig().diskBufSize = 64;
    ASSERT_TRUE(ConfigureDiskBufferPool(6));
    EXPECT_EQ(GetDiskSlotDataSize(), 65536u);
    EXPECT_FALSE(FindDiskCacheSlot(11, 4, 8200, nullptr, nullptr, nullptr));
}

TEST_F(DiskPoolTest, StoreChecksAndLookupAnswers) {
    ASSERT_TRUE(ConfigureDiskBufferPool(1));
    EXPECT_FALSE(StoreDiskCacheSlot(3, 1, 0, 4096, true, false));  // index
    EXPECT_FALSE(StoreDiskCacheSlot(-1, 1, 0, 4096, true, false));
    EXPECT_FALSE(StoreDiskCacheSlot(1, 1, 100, 4096, true, false));  // offset
    EXPECT_FALSE(StoreDiskCacheSlot(1, 1, 0, 4000, true, false));    // length
    EXPECT_FALSE(StoreDiskCacheSlot(1, 1, 0, 131072 + 8192, true, false));
    EXPECT_TRUE(StoreDiskCacheSlot(1, 1, 0, 131072 + 4096, true, false));

    // Slot 0 may be described but never answers.
    ASSERT_TRUE(StoreDiskCacheSlot(0, 5, 0, 4096, true, false));
    ASSERT_TRUE(StoreDiskCacheSlot(0, 5, 0, 4096, true, true));
    SwapDiskCacheGeneration();
    ASSERT_TRUE(StoreDiskCacheSlot(0, 5, 0, 4096, true, false));
    EXPECT_FALSE(FindDiskCacheSlot(5, 2, 0, nullptr, nullptr, nullptr));

    ASSERT_TRUE(StoreDiskCacheSlot(2, 9, 65536, 65536, false, false));
    SwapDiskCacheGeneration();
    std::int64_t offset = 0;
    std::int32_t length = 0;
    void* data = nullptr;
    ASSERT_TRUE(FindDiskCacheSlot(9, 6, 65536 + 65535, &data, &offset, &length));
    EXPECT_EQ(offset, 65536);
    EXPECT_EQ(length, 65542);
    EXPECT_NE(data, nullptr);
    EXPECT_FALSE(FindDiskCacheSlot(9, 6, 65535, nullptr, nullptr, nullptr));
    EXPECT_FALSE(FindDiskCacheSlot(9, 6, 131072, nullptr, nullptr, nullptr));
    EXPECT_FALSE(FindDiskCacheSlot(10, 6, 65536, nullptr, nullptr, nullptr));

    // A bad index falls back to the bounce buffer and marks nothing.
    EXPECT_EQ(InvalidateDiskCacheSlot(0, false), GetDiskBounceBuffer());
    EXPECT_EQ(InvalidateDiskCacheSlot(3, true), GetDiskBounceBuffer());
}

TEST_F(DiskPoolTest, LookupOrderFollowsTheActiveGeneration) {
    ASSERT_TRUE(ConfigureDiskBufferPool(1));
    // The same range of one file in all three tables, each slot telling its
    // table by its first byte. Stores go to the inactive generation.
    auto fill = [](bool held, unsigned char table) {
        auto* p = static_cast<unsigned char*>(InvalidateDiskCacheSlot(1, held));
        p[0] = table;
        EXPECT_TRUE(StoreDiskCacheSlot(1, 42, 0, 4096, true, held));
    };
    auto firstByte = [] {
        void* data = nullptr;
        EXPECT_TRUE(FindDiskCacheSlot(42, 2, 10, &data, nullptr, nullptr));
        return data != nullptr ? static_cast<unsigned char*>(data)[0] : 255;
    };
    fill(false, 1);
    SwapDiskCacheGeneration();
    fill(false, 0);
    fill(true, 2);
    SwapDiskCacheGeneration();
    ASSERT_EQ(GetActiveDiskGeneration(), 0);
    EXPECT_EQ(firstByte(), 0);  // 0, 1, 2
    SwapDiskCacheGeneration();
    EXPECT_EQ(firstByte(), 1);  // 1, 2, 0
    SwapDiskCacheGeneration();
    InvalidateDiskCacheSlot(1, false);  // empties table 1
    SwapDiskCacheGeneration();
    EXPECT_EQ(firstByte(), 2);  // table 1 empty: the held table comes before table 0
    InvalidateDiskCacheSlot(1, true);
    EXPECT_EQ(firstByte(), 0);

    ResetDiskBufferPool();
    EXPECT_EQ(GetActiveDiskGeneration(), 0);
    EXPECT_FALSE(FindDiskCacheSlot(42, 2, 10, nullptr, nullptr, nullptr));
}

// Repeated lookups of a file go straight to the slot where it was last
// found; a slot refilled since then is never taken for the old file.
TEST_F(DiskPoolTest, ARefilledSlotIsNotFoundAgainForItsOldFile) {
    ASSERT_TRUE(ConfigureDiskBufferPool(3));
    auto fill = [](std::int32_t index, std::uint64_t key, std::int64_t offset,
                   unsigned char mark) {
        static_cast<unsigned char*>(InvalidateDiskCacheSlot(index, false))[0] = mark;
        EXPECT_TRUE(StoreDiskCacheSlot(index, key, offset, 4096, true, false));
    };
    auto markAt = [](std::uint64_t key, std::int64_t position) -> int {
        void* data = nullptr;
        if (!FindDiskCacheSlot(key, 2, position, &data, nullptr, nullptr))
            return -1;
        return static_cast<unsigned char*>(data)[0];
    };
    fill(1, 31, 0, 1);
    fill(2, 31, 4096, 2);
    SwapDiskCacheGeneration();
    EXPECT_EQ(markAt(31, 10), 1);
    EXPECT_EQ(markAt(31, 10), 1);
    EXPECT_EQ(markAt(31, 5000), 2);  // another window of the same file
    EXPECT_EQ(markAt(31, 10), 1);
    // Slot 1 now holds another file, and the old file's window moved to slot 3.
    SwapDiskCacheGeneration();
    fill(1, 32, 0, 3);
    fill(3, 31, 0, 4);
    SwapDiskCacheGeneration();
    EXPECT_EQ(markAt(32, 10), 3);
    EXPECT_EQ(markAt(31, 10), 4);
    EXPECT_EQ(markAt(31, 5000), 2) << "a window left alone";
    InvalidateDiskCacheSlot(3, false);  // the work table: the active one keeps it
    EXPECT_EQ(markAt(31, 10), 4);
    ResetDiskBufferPool();
    EXPECT_EQ(markAt(31, 10), -1);
    EXPECT_EQ(markAt(32, 10), -1);
}

TEST_F(DiskPoolTest, HeldCopyKeepsDataAndDescription) {
    ASSERT_TRUE(ConfigureDiskBufferPool(3));
    auto* data = static_cast<unsigned char*>(InvalidateDiskCacheSlot(2, false));
    for (int i = 0; i < 8192; ++i) {
        data[i] = static_cast<unsigned char>(i * 7);
    }
    ASSERT_TRUE(StoreDiskCacheSlot(2, 77, 4096, 8192, false, false));
    ASSERT_TRUE(HoldDiskCacheSlot(3, 77, 5000));
    InvalidateDiskCacheSlot(2, false);
    void* held = nullptr;
    std::int64_t offset = 0;
    std::int32_t length = 0;
    ASSERT_TRUE(FindDiskCacheSlot(77, 4, 5000, &held, &offset, &length));
    EXPECT_NE(held, data);
    EXPECT_EQ(offset, 4096);
    EXPECT_EQ(length, 8196);
    EXPECT_EQ(std::memcmp(held, data, 8192), 0);
    // Already held: nothing changes.
    EXPECT_TRUE(HoldDiskCacheSlot(1, 77, 5000));
    EXPECT_FALSE(HoldDiskCacheSlot(3, 78, 5000));
    EXPECT_FALSE(HoldDiskCacheSlot(3, 77, 4096 + 8192));
}

TEST(DiskPoolKeys, FileKeysAreNeverReused) {
    const std::uint64_t a = NewDiskCacheFileKey();
    const std::uint64_t b = NewDiskCacheFileKey();
    EXPECT_NE(a, 0u);
    EXPECT_GT(b, a);
}

}  // namespace
