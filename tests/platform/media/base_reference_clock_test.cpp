#include "platform/media/base_reference_clock.h"

#include <gtest/gtest.h>

#include "platform/system/clock.h"
#include "platform/system/sync_handles.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerMs = 10'000;

// A clock that reads the installed platform clock, so the manual clock moves both.
class PlatformTimeClock final : public CBaseReferenceClock {
public:
    ~PlatformTimeClock() { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override { return platform::monotonicNanos() / 100; }
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

class BaseReferenceClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::CloseHandle(event);
        platform::CloseHandle(semaphore);
    }

    REFERENCE_TIME Now() {
        REFERENCE_TIME t = -1;
        EXPECT_EQ(clock.GetTime(&t), S_OK);
        return t;
    }

    platform::ManualClock manual{1000};
    PlatformTimeClock clock;
    platform::HANDLE event = platform::CreateEventHandle(false, false);
    platform::HANDLE semaphore = platform::CreateSemaphoreHandle(0, 100);
};

TEST_F(BaseReferenceClockTest, BadAdvisesAreRefused) {
    std::uintptr_t cookie = 99;
    EXPECT_EQ(clock.GetTime(nullptr), E_POINTER);
    EXPECT_EQ(clock.AdviseTime(0, 0, event, nullptr), E_POINTER);
    EXPECT_EQ(clock.AdvisePeriodic(0, 1, semaphore, nullptr), E_POINTER);
    struct Case {
        const char* what;
        REFERENCE_TIME a;
        REFERENCE_TIME b;
        bool periodic;
        platform::HANDLE handle;
    };
    const Case cases[] = {
        {"semaphore for a one-shot advise", 0, 0, false, semaphore},
        {"unknown handle", 0, 0, false, 0xBEEF},
        {"negative stream time", 10, -20, false, event},
        {"overflowing time", INT64_MAX, 1, false, event},
        {"event for a periodic advise", 0, 10, true, event},
        {"zero period", 0, 0, true, semaphore},
        {"negative start", -1, 10, true, semaphore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cookie = 99;
        const HRESULT hr = c.periodic ? clock.AdvisePeriodic(c.a, c.b, c.handle, &cookie)
                                      : clock.AdviseTime(c.a, c.b, c.handle, &cookie);
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(cookie, 0u);
    }
    EXPECT_EQ(clock.PendingAdvises(), 0u);
    EXPECT_EQ(clock.Unadvise(12345), S_FALSE);
}

TEST_F(BaseReferenceClockTest, OneShotAdviseSetsItsEventWhenTheClockReachesTheTime) {
    std::uintptr_t cookie = 0;
    ASSERT_EQ(clock.AdviseTime(Now(), 100 * kUnitsPerMs, event, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // Step time only once the advise thread sleeps towards the due time.
    manual.awaitTimedWaiters(1);
    manual.advance(99);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    manual.advance(1);
    EXPECT_EQ(platform::WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // Fired once and gone.
    EXPECT_EQ(clock.PendingAdvises(), 0u);
    EXPECT_EQ(clock.Unadvise(cookie), S_FALSE);
    manual.advance(500);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(BaseReferenceClockTest, AdviseForAPastTimeFiresAtOnceAndUnadviseCancels) {
    std::uintptr_t first = 0;
    ASSERT_EQ(clock.AdviseTime(0, Now() - kUnitsPerMs, event, &first), S_OK);
    EXPECT_EQ(platform::WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);

    std::uintptr_t second = 0;
    ASSERT_EQ(clock.AdviseTime(Now(), 10 * kUnitsPerMs, event, &second), S_OK);
    EXPECT_NE(second, first);
    EXPECT_EQ(clock.Unadvise(second), S_OK);
    EXPECT_EQ(clock.Unadvise(second), S_FALSE);
    manual.advance(50);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(BaseReferenceClockTest, PeriodicAdviseReleasesOncePerPeriodAndOnceForSkippedOnes) {
    std::uintptr_t cookie = 0;
    ASSERT_EQ(clock.AdvisePeriodic(Now() + 10 * kUnitsPerMs, 10 * kUnitsPerMs, semaphore, &cookie),
              S_OK);
    manual.awaitTimedWaiters(1);
    manual.advance(10);
    EXPECT_EQ(platform::WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // 35 ms later: three periods passed, one release; the next one is due at 50.
    manual.advance(35);
    EXPECT_EQ(platform::WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    manual.advance(5);
    EXPECT_EQ(platform::WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(clock.PendingAdvises(), 1u);
    EXPECT_EQ(clock.Unadvise(cookie), S_OK);
    manual.advance(100);
    EXPECT_EQ(platform::WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

}  // namespace
