// The single-instance lock under load: many threads of other "instances" ask the holder to
// restore at once; every request is acknowledged only once its thread message is queued, and
// the lock is free again once the holder is gone.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/messages.h"
#include "ui/framework/app/single_instance.h"

namespace {

using ui::framework::SingleInstanceLock;

TEST(SingleInstanceStress, ConcurrentRequestsAreAllQueuedBeforeTheirAcknowledgement) {
    constexpr int kThreads = 6;
    constexpr int kRequests = 15;
    constexpr std::uint32_t kMessage = 0xC321;
    const std::u16string name = u"StressInstance" + std::u16string(1, u'0' + static_cast<char16_t>(::getpid() % 10));
    std::thread owner([&] {
        platform::MessageQueue queue;
        {
            SingleInstanceLock holder(name, queue.threadId(), kMessage);
            ASSERT_EQ(holder.acquire(), SingleInstanceLock::Result::First);
            std::atomic<int> acked{0};
            std::vector<std::thread> clients;
            for (int t = 0; t < kThreads; ++t) {
                clients.emplace_back([&] {
                    for (int i = 0; i < kRequests; ++i) {
                        SingleInstanceLock other(name, 0, kMessage);
                        if (other.acquire() == SingleInstanceLock::Result::Other && other.askHolderToRestore()) ++acked;
                    }
                });
            }
            for (auto& c : clients) c.join();
            EXPECT_EQ(acked.load(), kThreads * kRequests);
            int restores = 0;
            queue.pump([&](const platform::ThreadMessage& m) { restores += m.message == kMessage ? 1 : 0; });
            EXPECT_EQ(restores, kThreads * kRequests);
        }
        SingleInstanceLock next(name, queue.threadId(), kMessage);
        EXPECT_EQ(next.acquire(), SingleInstanceLock::Result::First);
    });
    owner.join();
}

}  // namespace
