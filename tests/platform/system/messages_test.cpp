#include "platform/system/messages.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"

namespace {

using platform::Event;
using platform::ManualClock;
using platform::MessageQueue;
using platform::ThreadMessage;

std::vector<std::uint32_t> drain(MessageQueue& q) {
    std::vector<std::uint32_t> seen;
    q.pump([&](const ThreadMessage& m) { seen.push_back(m.message); });
    return seen;
}

TEST(RegisteredMessages, SameNameInAnyCaseGivesTheSameNumber) {
    const std::uint32_t picker = RegisterWindowMessageW(u"vexil_test_picker");
    const std::uint32_t menu = RegisterWindowMessageW(u"vexil_test_menu");
    EXPECT_GE(picker, 0xC000u);
    EXPECT_LE(picker, 0xFFFFu);
    EXPECT_GE(menu, 0xC000u);
    EXPECT_NE(picker, menu);
    EXPECT_EQ(RegisterWindowMessageW(u"VEXIL_Test_Picker"), picker);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);

    // From other threads at the same time, a new name still gets one number.
    std::array<std::uint32_t, 4> fromThreads{};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < fromThreads.size(); ++i) {
        threads.emplace_back([&, i] {
            fromThreads[i] =
                RegisterWindowMessageW(i % 2 ? u"vexil_test_shared" : u"VEXIL_TEST_SHARED");
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (std::uint32_t n : fromThreads) {
        EXPECT_EQ(n, fromThreads[0]);
    }
    EXPECT_NE(fromThreads[0], picker);
    EXPECT_NE(fromThreads[0], menu);
}

TEST(MessageQueue, PumpDeliversInPostOrderAndLeavesLaterPostsForTheNextPump) {
    MessageQueue q;
    ASSERT_TRUE(q.bound());
    EXPECT_EQ(q.threadId(), GetCurrentThreadId());

    int payload = 42;
    EXPECT_TRUE(q.post(0xC100, reinterpret_cast<WPARAM>(&payload), -7));
    std::thread poster([&] {
        EXPECT_TRUE(PostThreadMessageW(q.threadId(), 0xC101, 1, 2));
        EXPECT_TRUE(PostThreadMessageW(q.threadId(), 0xC102, 3, 4));
    });
    poster.join();

    std::vector<ThreadMessage> seen;
    const std::size_t handled = q.pump([&](const ThreadMessage& m) {
        seen.push_back(m);
        if (m.message == 0xC101) {
            q.post(0xC1FF, 0, 0);  // posted during the pump: waits for the next one
        }
    });
    ASSERT_EQ(handled, 3u);
    EXPECT_EQ(seen[0].message, 0xC100u);
    EXPECT_EQ(*reinterpret_cast<int*>(seen[0].wParam), 42);
    EXPECT_EQ(seen[0].lParam, -7);
    EXPECT_EQ(seen[1].message, 0xC101u);
    EXPECT_EQ(seen[2].message, 0xC102u);
    EXPECT_EQ(seen[2].wParam, 3u);
    EXPECT_EQ(seen[2].lParam, 4);
    EXPECT_EQ(drain(q), std::vector<std::uint32_t>{0xC1FF});
    EXPECT_EQ(q.pump({}), 0u);

    ThreadMessage m{};
    EXPECT_FALSE(q.peek(m));
    q.post(0xC103, 0, 0);
    ASSERT_TRUE(q.peek(m));
    EXPECT_EQ(m.message, 0xC103u);
    EXPECT_FALSE(q.peek(m));
}

TEST(MessageQueue, WakeHookRunsOnThePostingThreadAfterEachPost) {
    MessageQueue q;
    std::atomic<int> wakes{0};
    std::atomic<std::uint32_t> hookThread{0};
    std::size_t queuedAtWake = 0;
    q.setWakeHook([&] {
        ++wakes;
        hookThread = GetCurrentThreadId();
        // The message is already there when the hook runs.
        queuedAtWake = q.pump([](const ThreadMessage&) {});
    });
    std::uint32_t posterId = 0;
    std::thread poster([&] {
        posterId = GetCurrentThreadId();
        PostThreadMessageW(q.threadId(), 0xC200, 0, 0);
    });
    poster.join();
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(hookThread.load(), posterId);
    EXPECT_EQ(queuedAtWake, 1u);

    EXPECT_FALSE(q.post(0, 0, 0));  // message 0 is refused and wakes nobody
    EXPECT_EQ(wakes.load(), 1);

    q.setWakeHook(nullptr);
    EXPECT_TRUE(q.post(0xC201, 0, 0));
    EXPECT_EQ(wakes.load(), 1);
}

TEST(MessageQueue, PostByThreadIdFailsWithoutALiveQueue) {
    // A live thread that never made a queue.
    Event release;
    platform::Thread bare;
    ASSERT_TRUE(bare.Start("bare", [&] { release.Wait(INFINITE); }));
    EXPECT_FALSE(PostThreadMessageW(bare.Id(), 0xC300, 0, 0));
    release.Set();
    bare.Join();

    std::uint32_t self = GetCurrentThreadId();
    EXPECT_FALSE(PostThreadMessageW(self, 0xC300, 0, 0));
    {
        MessageQueue q;
        EXPECT_TRUE(PostThreadMessageW(self, 0xC300, 0, 0));
        EXPECT_FALSE(PostThreadMessageW(self, 0, 0, 0));

        // A second queue on the same thread is not reachable by id; the first keeps receiving.
        MessageQueue second;
        EXPECT_FALSE(second.bound());
        EXPECT_TRUE(PostThreadMessageW(self, 0xC301, 0, 0));
        EXPECT_EQ(drain(second), std::vector<std::uint32_t>{});
        EXPECT_EQ(drain(q), (std::vector<std::uint32_t>{0xC300, 0xC301}));
    }
    EXPECT_FALSE(PostThreadMessageW(self, 0xC300, 0, 0));
}

TEST(MessageQueue, AFullQueueRefusesPosts) {
    MessageQueue q;
    for (std::size_t i = 0; i < MessageQueue::kMaxPosted; ++i) {
        ASSERT_TRUE(q.post(0xC400, i, 0));
    }
    EXPECT_FALSE(q.post(0xC400, 0, 0));
    ThreadMessage m{};
    ASSERT_TRUE(q.peek(m));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_TRUE(q.post(0xC401, 0, 0));
}

TEST(MessageQueue, GetWaitsForAPostOrTheVirtualTimeout) {
    ManualClock clock(5000);
    Event ready;
    std::uint32_t ownerId = 0;
    bool firstGot = true;
    ThreadMessage second{};
    bool secondGot = false;
    std::thread owner([&] {
        MessageQueue q;
        ownerId = q.threadId();
        ready.Set();
        ThreadMessage m{};
        firstGot = q.get(m, 100);
        secondGot = q.get(second, INFINITE);
    });
    ready.Wait(INFINITE);
    clock.awaitTimedWaiters(1);
    clock.advance(100);
    // The timed get has returned once its wait is gone; only then post for the second get.
    while (clock.timedWaiters() != 0) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(PostThreadMessageW(ownerId, 0xC500, 9, 10));
    owner.join();
    EXPECT_FALSE(firstGot);
    EXPECT_TRUE(secondGot);
    EXPECT_EQ(second.message, 0xC500u);
    EXPECT_EQ(second.wParam, 9u);
}

// Several threads post by thread id while the owner drains: nothing is lost or reordered per
// poster, and the wake hook runs once per accepted post.
TEST(MessagesStress, SeveralPostersOneOwner) {
    constexpr int kPosters = 4;
    constexpr int kEach = 5'000;
    const std::uint32_t msg = RegisterWindowMessageW(u"vexil_test_stress");
    MessageQueue q;
    std::atomic<int> wakes{0};
    q.setWakeHook([&] { ++wakes; });

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                while (!PostThreadMessageW(q.threadId(), msg, p, i)) {
                    std::this_thread::yield();  // queue full: the owner is behind
                }
            }
        });
    }
    std::array<LPARAM, kPosters> next{};
    int received = 0;
    while (received < kPosters * kEach) {
        ThreadMessage m{};
        ASSERT_TRUE(q.get(m, INFINITE));
        ASSERT_EQ(m.message, msg);
        ASSERT_LT(m.wParam, static_cast<WPARAM>(kPosters));
        ASSERT_EQ(m.lParam, next[m.wParam]);
        ++next[m.wParam];
        ++received;
    }
    for (auto& t : posters) {
        t.join();
    }
    EXPECT_EQ(wakes.load(), kPosters * kEach);
}

}  // namespace
