// Rounds on a schedule with four workers: the audio thread posts and joins
// while running items post further items, and another thread keeps asking
// for its slot; every item runs exactly once per round.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/graph/mix_schedule.h"

namespace {

// Each delivery counts itself and, for the first generation, posts two
// children from whichever thread runs it.
class MixStressSource final : public IMixStreamSource {
public:
    HRESULT DeliverStream(const std::int64_t (&round)[4], CMixSchedule* schedule) override {
        const std::uint32_t slot = schedule->GetCurrentThreadSlot();
        if (slot == 0 || slot > 5)
            badSlots.fetch_add(1);
        count.fetch_add(1);
        if (round[1] == 0) {
            const std::int64_t child[4] = {round[0], 1, 0, 0};
            schedule->PostStreamSource(this, child);
            schedule->PostStreamSource(this, child);
        }
        return S_OK;
    }
    std::atomic<int> count{0};
    std::atomic<int> badSlots{0};
};

TEST(MixScheduleStress, RoundsWithFourWorkersRunEveryItemOnce) {
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(4), S_OK);
    std::atomic<bool> done{false};
    std::thread bystander([&] {
        while (!done.load()) {
            EXPECT_EQ(schedule.GetCurrentThreadSlot(), 0u);
            std::this_thread::yield();
        }
    });
    ASSERT_EQ(schedule.RegisterThread(0, 1), S_OK);
    MixStressSource source;
    constexpr int kRounds = 300;
    constexpr int kItems = 40;
    for (int round = 0; round < kRounds; ++round) {
        source.count.store(0);
        for (int i = 0; i < kItems; ++i) {
            const std::int64_t words[4] = {round, 0, i, 0};
            ASSERT_EQ(schedule.PostStreamSource(&source, words), S_OK);
        }
        ASSERT_EQ(schedule.Join(), S_OK);
        ASSERT_EQ(source.count.load(), kItems * 3) << "round " << round;
        ASSERT_EQ(schedule.Queued(), 0u);
    }
    EXPECT_EQ(source.badSlots.load(), 0);
    done.store(true);
    bystander.join();
    schedule.Stop();
    EXPECT_EQ(schedule.WorkerCount(), 0u);
}

}  // namespace
