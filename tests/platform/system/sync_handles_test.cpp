/*
 * Checks semaphores and events reached through HANDLE values: counting, reset modes and the
 * refusal of handles that name nothing. Most waits use a zero timeout, which reads the state
 * without blocking. A successful wait also takes a semaphore count or an auto-reset signal, so
 * each step depends on the ones before it.
 */
#include "platform/system/sync_handles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::HANDLE;
using platform::SyncHandleKind;

TEST(SyncHandles, SemaphoreCountsAndRefusesToPassItsMaximum) {
    // A zero maximum, a start above the maximum and a negative start each give the null handle.
    EXPECT_EQ(platform::CreateSemaphoreHandle(0, 0), platform::kNullHandle);
    EXPECT_EQ(platform::CreateSemaphoreHandle(3, 2), platform::kNullHandle);
    EXPECT_EQ(platform::CreateSemaphoreHandle(-1, 2), platform::kNullHandle);

    const HANDLE s = platform::CreateSemaphoreHandle(1, 3);
    ASSERT_NE(s, platform::kNullHandle);
    EXPECT_EQ(platform::KindOfSyncHandle(s), SyncHandleKind::Semaphore);
    std::int32_t previous = -1;
    // 1 + 2 lands exactly on the maximum of 3, which is allowed; previous receives the count from
    // before the release.
    EXPECT_TRUE(platform::ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 1);
    // 3 + 1 passes the maximum: refused, count kept.
    EXPECT_FALSE(platform::ReleaseSemaphore(s, 1, &previous));
    // Releasing nothing is refused too.
    EXPECT_FALSE(platform::ReleaseSemaphore(s, 0, nullptr));
    // Three waits pass only if the refused releases left the count at 3; the fourth then finds 0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(platform::WaitForSingleObject(s, 0), WAIT_OBJECT_0) << i;
    }
    EXPECT_EQ(platform::WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    // A semaphore is not an event.
    EXPECT_FALSE(platform::SetEvent(s));
    EXPECT_TRUE(platform::CloseHandle(s));
}

TEST(SyncHandles, EventHandlesFollowTheirResetMode) {
    const HANDLE autoReset = platform::CreateEventHandle(false, true);
    const HANDLE manual = platform::CreateEventHandle(true, false);
    EXPECT_EQ(platform::KindOfSyncHandle(autoReset), SyncHandleKind::Event);
    EXPECT_EQ(platform::WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    // The first wait took the initial signal, so the event is unset for the threaded wait below.
    EXPECT_EQ(platform::WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(platform::SetEvent(manual));
    EXPECT_EQ(platform::WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(platform::ResetEvent(manual));
    EXPECT_EQ(platform::WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    // An event is not a semaphore.
    EXPECT_FALSE(platform::ReleaseSemaphore(manual, 1, nullptr));

    // A set from another thread releases a waiter without a time limit.
    std::thread setter([autoReset] { platform::SetEvent(autoReset); });
    // Either order works: a set that comes first stays signalled until this wait takes it.
    EXPECT_EQ(platform::WaitForSingleObject(autoReset, INFINITE), WAIT_OBJECT_0);
    // Joined before the close, so the setter never uses a closed handle.
    setter.join();
    EXPECT_TRUE(platform::CloseHandle(autoReset));
    EXPECT_TRUE(platform::CloseHandle(manual));
}

TEST(SyncHandles, ClosedAndUnknownHandlesAreRefusedEverywhere) {
    const HANDLE e = platform::CreateEventHandle(false, false);
    ASSERT_TRUE(platform::CloseHandle(e));
    // A handle made after the close never takes the closed one's number.
    const HANDLE later = platform::CreateEventHandle(false, false);
    // Were the number reused, the calls on e below would reach this live event.
    EXPECT_NE(later, e);
    for (const HANDLE h : {e, platform::kNullHandle, HANDLE{0xDEAD0000}}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(platform::KindOfSyncHandle(h), SyncHandleKind::None);
        EXPECT_FALSE(platform::SetEvent(h));
        EXPECT_FALSE(platform::ResetEvent(h));
        EXPECT_FALSE(platform::ReleaseSemaphore(h, 1, nullptr));
        EXPECT_EQ(platform::WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_FALSE(platform::CloseHandle(h));
    }
    EXPECT_TRUE(platform::CloseHandle(later));
}

}  // namespace
