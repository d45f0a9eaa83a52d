#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "audio/data/samples/locked_mem_buf.h"

namespace {

bool lockedAllZero(const CLockedMemBuf& buf) {
    const auto* bytes = static_cast<const unsigned char*>(buf.Data());
    for (std::size_t i = 0; i < buf.Size(); ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST(LockedMemBuf, AllocRegistersAZeroedPageAlignedBlock) {
    CLockedMemBuf buf;
    EXPECT_EQ(buf.Data(), nullptr);
    buf.Free();  // empty: nothing to do
    EXPECT_FALSE(buf.Alloc(0));
    EXPECT_FALSE(buf.Alloc(4096, MEM_RESERVE));
    EXPECT_FALSE(buf.Alloc(4096, MEM_COMMIT, 0x40));

    ASSERT_TRUE(buf.Alloc(10000));
    EXPECT_EQ(buf.Size(), 10000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buf.Data()) % platform::PageSize(), 0u);
    EXPECT_TRUE(lockedAllZero(buf));
    auto* bytes = static_cast<unsigned char*>(buf.Data());
    EXPECT_EQ(FindLockedMemBuf(bytes), &buf);
    EXPECT_EQ(FindLockedMemBuf(bytes + 1), nullptr);
    EXPECT_EQ(FindLockedMemBuf(bytes + 4096), nullptr);
    TouchLockedMemory();

    buf.Free();
    EXPECT_EQ(buf.Data(), nullptr);
    EXPECT_EQ(buf.Size(), 0u);
    EXPECT_EQ(FindLockedMemBuf(bytes), nullptr);
}

TEST(LockedMemBuf, AllocOnAHeldBlockReplacesIt) {
    CLockedMemBuf buf;
    ASSERT_TRUE(buf.Alloc(4096));
    void* old = buf.Data();
    CLockedMemBuf keepsTheOldAddressBusy;  // so the new block cannot land there by chance
    ASSERT_TRUE(buf.Alloc(8192));
    ASSERT_TRUE(keepsTheOldAddressBusy.Alloc(4096));
    EXPECT_EQ(FindLockedMemBuf(buf.Data()), &buf);
    if (old != buf.Data()) {
        EXPECT_NE(FindLockedMemBuf(old), &buf);
    }
    EXPECT_EQ(buf.Size(), 8192u);
}

TEST(LockedMemBuf, CopyIsAFreshZeroedBlock) {
    CLockedMemBuf source;
    ASSERT_TRUE(source.Alloc(8192));
    std::memset(source.Data(), 0x5A, 8192);
    const CLockedMemBuf copy(source);
    EXPECT_EQ(copy.Size(), 8192u);
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_TRUE(lockedAllZero(copy));
    EXPECT_EQ(FindLockedMemBuf(copy.Data()), &copy);

    const CLockedMemBuf empty;
    const CLockedMemBuf emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
}

// Runs in a child: with no locking allowed at all, the block is still handed
// out and usable.
[[noreturn]] void lockedAllocWithoutMemlock() {
    rlimit none{};
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0)
        _exit(2);
    CLockedMemBuf buf;
    if (!buf.Alloc(65536))
        _exit(3);
    auto* bytes = static_cast<unsigned char*>(buf.Data());
    bytes[0] = 1;
    bytes[65535] = 2;
    _exit(bytes[0] + bytes[65535] == 3 && FindLockedMemBuf(bytes) == &buf ? 0 : 4);
}

TEST(LockedMemBufDeathTest, RefusedLockIsNoFailure) {
    EXPECT_EXIT(lockedAllocWithoutMemlock(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
