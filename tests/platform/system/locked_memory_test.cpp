#include <gtest/gtest.h>

#include <cstdint>

#include "platform/system/locked_memory.h"

namespace {

TEST(LockedMemory, CommitsZeroedPagesWithTheAskedProtection) {
    const std::size_t page = platform::PageSize();
    ASSERT_GE(page, 4096u);
    EXPECT_EQ(page & (page - 1), 0u);

    EXPECT_EQ(platform::CommitPages(0, PAGE_READWRITE), nullptr);
    EXPECT_EQ(platform::CommitPages(page, 0x40), nullptr);  // not a protection we offer
    EXPECT_EQ(platform::CommitPages(SIZE_MAX, PAGE_READWRITE), nullptr);

    // A size that is not a whole number of pages still gets the whole last page.
    const std::size_t bytes = page + 1;
    auto* rw = static_cast<unsigned char*>(platform::CommitPages(bytes, PAGE_READWRITE));
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rw) % page, 0u);
    EXPECT_EQ(rw[0] | rw[bytes - 1] | rw[2 * page - 1], 0);
    rw[2 * page - 1] = 7;
    EXPECT_EQ(rw[2 * page - 1], 7);
    platform::LockPages(rw, bytes);  // may be refused; the memory stays usable either way
    rw[0] = 1;
    platform::UnlockPages(rw, bytes);
    EXPECT_EQ(rw[0], 1);
    platform::ReleasePages(rw, bytes);

    const auto* ro = static_cast<const unsigned char*>(platform::CommitPages(page, PAGE_READONLY));
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro[page - 1], 0);
    platform::ReleasePages(const_cast<unsigned char*>(ro), page);

    EXPECT_FALSE(platform::LockPages(nullptr, page));
    EXPECT_FALSE(platform::LockPages(rw, 0));
}

}  // namespace
