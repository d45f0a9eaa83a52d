// Callback timers on the manual clock: arming, re-arming and cancelling,
// firing order (earliest first, equal due times in arming order, across the
// wrap of the tick count), callbacks that arm and cancel while a pass runs,
// release without firing at shutdown, and the time server's SetTimer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "model/time/callback_timers.h"
#include "model/time/time_server.h"
#include "platform/system/clock.h"

namespace {

using platform::ManualClock;

// Records each expiry as its cookie's number in a shared log; owned by the
// test (Release never deletes), so that tests can see every reference.
class FakeCallback final : public ITimerCallback {
public:
    explicit FakeCallback(std::vector<std::intptr_t>* log) : m_log(log) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != platform::com::uuidof<IUnknown>() &&
            riid != platform::com::uuidof<ITimerCallback>())
            return E_NOINTERFACE;
        *ppv = static_cast<ITimerCallback*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT TimeExpired(void* vpCookie) override {
        m_log->push_back(reinterpret_cast<std::intptr_t>(vpCookie));
        if (onExpired)
            onExpired(vpCookie);
        return S_OK;
    }

    std::atomic<ULONG> refs{0};
    std::function<void(void*)> onExpired;

private:
    std::vector<std::intptr_t>* m_log;
};

void* Cookie(std::intptr_t n) {
    return reinterpret_cast<void*>(n);
}

TEST(CallbackTimers, ReArmingReplacesAndCancellingRemoves) {
    ManualClock clock(1000);
    std::vector<std::intptr_t> log;
    FakeCallback cb(&log);
    FakeCallback other(&log);
    CCallbackTimers timers;

    ASSERT_EQ(timers.SetTimer(&cb, Cookie(1), 100), S_OK);
    clock.advance(50);
    ASSERT_EQ(timers.SetTimer(&cb, Cookie(1), 100), S_OK);  // now due at 1150
    EXPECT_EQ(timers.GetCount(), 1u);
    EXPECT_EQ(cb.refs, 1u);
    clock.advance(50);
    timers.ProcessDue();
    EXPECT_TRUE(log.empty());
    clock.advance(50);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{1}));
    EXPECT_EQ(cb.refs, 0u);
    EXPECT_EQ(timers.GetCount(), 0u);

    // A negative time-out only cancels: its own pair, nothing else.
    ASSERT_EQ(timers.SetTimer(&cb, Cookie(1), 100), S_OK);
    ASSERT_EQ(timers.SetTimer(&cb, Cookie(2), 100), S_OK);
    ASSERT_EQ(timers.SetTimer(&other, Cookie(1), 100), S_OK);
    EXPECT_EQ(timers.SetTimer(&cb, Cookie(3), -1), S_OK);
    EXPECT_EQ(timers.GetCount(), 3u);
    EXPECT_EQ(timers.SetTimer(&cb, Cookie(1), -1), S_OK);
    EXPECT_EQ(timers.GetCount(), 2u);
    EXPECT_EQ(cb.refs, 1u);
    clock.advance(100);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{1, 2, 1}));
    EXPECT_EQ(cb.refs, 0u);
    EXPECT_EQ(other.refs, 0u);

    EXPECT_EQ(timers.SetTimer(nullptr, Cookie(1), 10), E_POINTER);
    EXPECT_EQ(timers.GetCount(), 0u);
}

TEST(CallbackTimers, FireEarliestFirstAndEqualDueTimesInArmingOrder) {
    ManualClock clock(5000);
    std::vector<std::intptr_t> log;
    FakeCallback a(&log), b(&log);
    CCallbackTimers timers;
    ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 30), S_OK);
    ASSERT_EQ(timers.SetTimer(&a, Cookie(2), 10), S_OK);
    ASSERT_EQ(timers.SetTimer(&b, Cookie(3), 10), S_OK);
    ASSERT_EQ(timers.SetTimer(&b, Cookie(4), 20), S_OK);
    ASSERT_EQ(timers.SetTimer(&a, Cookie(5), 10), S_OK);
    ASSERT_EQ(timers.SetTimer(&a, Cookie(6), 0), S_OK);
    ASSERT_EQ(timers.SetTimer(&b, Cookie(7), 40), S_OK);

    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{6}));
    clock.advance(30);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{6, 2, 3, 5, 4, 1}));
    EXPECT_EQ(timers.GetCount(), 1u);

    // Re-arming one of several equal timers moves it behind the others.
    log.clear();
    ASSERT_EQ(timers.SetTimer(&a, Cookie(8), 10), S_OK);
    ASSERT_EQ(timers.SetTimer(&a, Cookie(9), 10), S_OK);
    ASSERT_EQ(timers.SetTimer(&a, Cookie(8), 10), S_OK);
    clock.advance(10);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{7, 9, 8}));
    EXPECT_EQ(a.refs + b.refs, 0u);
}

TEST(CallbackTimers, OrderSurvivesTheWrapOfTheTickCount) {
    ManualClock clock(0xFFFFFFFFull - 20);  // the 32-bit count wraps in 21 ms
    std::vector<std::intptr_t> log;
    FakeCallback cb(&log);
    CCallbackTimers timers;
    ASSERT_EQ(timers.SetTimer(&cb, Cookie(1), 40), S_OK);  // due after the wrap
    ASSERT_EQ(timers.SetTimer(&cb, Cookie(2), 10), S_OK);  // due before it
    ASSERT_EQ(timers.SetTimer(&cb, Cookie(3), 25), S_OK);  // due just after it
    clock.advance(15);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{2}));
    clock.advance(15);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{2, 3}));
    clock.advance(10);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{2, 3, 1}));
}

TEST(CallbackTimers, CallbacksMayArmAndCancelWhileAPassRuns) {
    ManualClock clock(0);
    std::vector<std::intptr_t> log;
    FakeCallback canceller(&log), victim(&log), repeater(&log);
    CCallbackTimers timers;
    canceller.onExpired = [&](void*) { timers.SetTimer(&victim, Cookie(2), -1); };
    // Re-arming with no delay waits for the next pass instead of firing
    // again and again in this one.
    repeater.onExpired = [&](void* cookie) { timers.SetTimer(&repeater, cookie, 0); };

    ASSERT_EQ(timers.SetTimer(&canceller, Cookie(1), 5), S_OK);
    ASSERT_EQ(timers.SetTimer(&victim, Cookie(2), 5), S_OK);
    ASSERT_EQ(timers.SetTimer(&repeater, Cookie(3), 5), S_OK);
    clock.advance(5);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{1, 3}));
    EXPECT_EQ(victim.refs, 0u);
    timers.ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{1, 3, 3}));
    ASSERT_EQ(timers.SetTimer(&repeater, Cookie(3), -1), S_OK);
    EXPECT_EQ(repeater.refs, 0u);
    EXPECT_EQ(canceller.refs, 0u);
}

TEST(CallbackTimers, ShutdownReleasesArmedTimersWithoutFiringThem) {
    ManualClock clock(0);
    std::vector<std::intptr_t> log;
    FakeCallback a(&log), b(&log);
    {
        CCallbackTimers timers;
        ASSERT_EQ(timers.SetTimer(&a, Cookie(1), 0), S_OK);
        ASSERT_EQ(timers.SetTimer(&b, Cookie(2), 1000), S_OK);
        ASSERT_EQ(timers.SetTimer(&a, Cookie(3), 50), S_OK);
        EXPECT_EQ(a.refs, 2u);
        clock.advance(100);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(b.refs, 0u);
}

TEST(CallbackTimers, TimeServersArmTheProcessWideList) {
    ManualClock clock(0);
    std::vector<std::intptr_t> log;
    FakeCallback cb(&log);
    CTimeServer* first = CTimeServer::Create();
    CTimeServer* second = CTimeServer::Create();
    ASSERT_TRUE(first && second);
    const std::size_t before = CCallbackTimers::Instance().GetCount();
    ASSERT_EQ(first->SetTimer(&cb, Cookie(1), 20), S_OK);
    // The same pair armed through another server is the same timer.
    ASSERT_EQ(second->SetTimer(&cb, Cookie(1), 10), S_OK);
    EXPECT_EQ(CCallbackTimers::Instance().GetCount(), before + 1);
    EXPECT_EQ(first->SetTimer(nullptr, nullptr, 1), E_POINTER);
    first->Release();
    second->Release();  // the list does not depend on the servers
    clock.advance(10);
    CCallbackTimers::Instance().ProcessDue();
    EXPECT_EQ(log, (std::vector<std::intptr_t>{1}));
    EXPECT_EQ(cb.refs, 0u);
}

// Arming and cancelling from several threads while the user-interface thread
// fires due timers: every reference taken is given back and nothing fires
// twice. Run under ThreadSanitizer in the sanitizer configuration.
TEST(CallbackTimersStress, ArmFromManyThreadsWhileFiring) {
    ManualClock clock(0);
    std::vector<std::intptr_t> log;  // written only by the firing thread
    std::vector<std::unique_ptr<FakeCallback>> callbacks;
    for (int i = 0; i < 4; ++i)
        callbacks.push_back(std::make_unique<FakeCallback>(&log));
    CCallbackTimers timers;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::int32_t ms = (i % 7 == 0) ? -1 : i % 5;
                timers.SetTimer(callbacks[t].get(), Cookie(i % 3), ms);
            }
        });
    }
    std::thread firing([&] {
        while (!stop.load()) {
            timers.ProcessDue();
            std::this_thread::yield();
        }
    });
    for (std::thread& th : threads)
        th.join();
    stop = true;
    firing.join();
    clock.advance(10);
    timers.ProcessDue();
    EXPECT_EQ(timers.GetCount(), 0u);
    for (const auto& cb : callbacks)
        EXPECT_EQ(cb->refs, 0u);
}

}  // namespace
