// Thread messages posted across threads, the recursive lock's try-lock and
// the millisecond clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/thread_msg.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "platform/system/thread.h"

namespace {

class Receiver : public CThreadMsg {
public:
    explicit Receiver(const WCHAR* name) : CThreadMsg(name) {}
    void OnThreadMessage(WPARAM w, LPARAM l) override { got.push_back({w, l}); }
    std::vector<std::pair<WPARAM, LPARAM>> got;
};

// Drains the calling thread's queue through DispatchThreadMessage; returns
// how many messages were handled.
int Pump(platform::MessageQueue& q) {
    int handled = 0;
    q.pump([&](const platform::ThreadMessage& m) {
        if (CThreadMsg::DispatchThreadMessage(m))
            ++handled;
    });
    return handled;
}

TEST(ThreadMsg, PostedFromAnotherThreadIsHandledOnTheOwner) {
    platform::MessageQueue queue;
    Receiver r(u"Vexil.Test.Posted");
    ASSERT_TRUE(r.IsRegistered());
    EXPECT_GE(r.GetMessageId(), 0xC000u);
    EXPECT_EQ(r.GetThreadId(), GetCurrentThreadId());
    std::thread poster([&] {
        EXPECT_TRUE(r.Post(1, -1));
        EXPECT_TRUE(r.Post(2, 20));
    });
    poster.join();
    EXPECT_EQ(Pump(queue), 2);
    EXPECT_EQ(r.got, (std::vector<std::pair<WPARAM, LPARAM>>{{1, -1}, {2, 20}}));

    // Addressed to a window: not a thread message.
    EXPECT_FALSE(CThreadMsg::DispatchThreadMessage({r.GetMessageId(), 0, 0}, &queue));
    // A number nobody registered.
    EXPECT_FALSE(CThreadMsg::DispatchThreadMessage({0x1234, 0, 0}));
}

TEST(ThreadMsg, PostFailsWithoutRegistrationOrQueue) {
    Receiver unnamed(nullptr);
    EXPECT_FALSE(unnamed.IsRegistered());
    EXPECT_FALSE(unnamed.Post(0, 0));

    // Registered on a thread that has no message queue: never delivered.
    std::unique_ptr<Receiver> r;
    std::thread owner([&] { r = std::make_unique<Receiver>(u"Vexil.Test.NoQueue"); });
    owner.join();
    ASSERT_TRUE(r->IsRegistered());
    EXPECT_FALSE(r->Post(1, 1));
}

TEST(ThreadMsg, SameNameTwiceKeepsTheFirstReceiverUntilItGoes) {
    platform::MessageQueue queue;
    auto first = std::make_unique<Receiver>(u"Vexil.Test.Shared");
    auto second = std::make_unique<Receiver>(u"Vexil.Test.Shared");
    ASSERT_EQ(first->GetMessageId(), second->GetMessageId());
    EXPECT_FALSE(second->Register(u"Vexil.Test.Shared"));
    ASSERT_TRUE(first->Post(1, 0));
    ASSERT_TRUE(second->Post(2, 0));
    EXPECT_EQ(Pump(queue), 2);
    EXPECT_EQ(first->got.size(), 2u);
    EXPECT_TRUE(second->got.empty());

    // Destroying the second object must leave the first one's entry alone.
    second.reset();
    ASSERT_TRUE(first->Post(3, 0));
    EXPECT_EQ(Pump(queue), 1);
    EXPECT_EQ(first->got.size(), 3u);

    // Once the first is gone, its messages find nobody; a new registration
    // of the name receives them again.
    const std::uint32_t id = first->GetMessageId();
    first.reset();
    EXPECT_FALSE(CThreadMsg::DispatchThreadMessage({id, 0, 0}));
    Receiver again(u"Vexil.Test.Shared");
    EXPECT_TRUE(CThreadMsg::DispatchThreadMessage({id, 5, 6}));
    EXPECT_EQ(again.got.size(), 1u);
}

TEST(RecursiveLockStress, TryLockFromAnotherThreadNeverWaits) {
    CRecursiveLock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryLock());  // recursion on the owner
    auto other = std::async(std::launch::async, [&] { return lock.TryLock(); });
    EXPECT_FALSE(other.get());
    lock.Leave();
    EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.TryEnter(); }).get());
    lock.Leave();
    auto free = std::async(std::launch::async, [&] {
        const bool got = lock.TryLock();
        if (got)
            lock.Leave();
        return got;
    });
    EXPECT_TRUE(free.get());
}

TEST(RecursiveLockStress, GuardsACounterAcrossThreads) {
    CRecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (i % 2 == 0) {
                    lock.Enter();
                } else {
                    while (!lock.TryLock()) {
                        std::this_thread::yield();
                    }
                }
                lock.Enter();  // nested
                ++counter;
                lock.Leave();
                lock.Leave();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 8000);
}

TEST(TimeMsec, StartsAtZeroAndFollowsTheClock) {
    platform::ManualClock clock(12345);
    foundation::MsecClock msec;
    EXPECT_EQ(msec.Read(), 0);
    clock.advance(1000);
    EXPECT_EQ(msec.Read(), 1000);
    clock.advance(1);
    EXPECT_EQ(msec.Read(), 1001);
    // Weeks of uptime do not overflow the arithmetic.
    clock.advance(40ull * 24 * 3600 * 1000);
    EXPECT_EQ(msec.Read(), 1001 + 40ll * 24 * 3600 * 1000);

    const std::int64_t before = GetTimeMsec();
    clock.advance(250);
    EXPECT_EQ(GetTimeMsec() - before, 250);
}

}  // namespace
