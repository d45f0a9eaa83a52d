// The mix schedule: worker counts, thread slots, the join that waits for the
// last running item, flushes that lose posts and release samples, a full pool
// that loses nothing, item failures and synth items.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "audio/graph/mix_schedule.h"
#include "tests/audio/graph/node_test_support.h"

namespace {

// A gate an item can block on until the test opens it; waits are bounded
// generously so a broken schedule fails instead of hanging.
class MixGate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A source whose delivery counts, notes the slot of the thread running it,
// may block on a gate and may fail.
class MixCountingSource final : public IMixStreamSource {
public:
    HRESULT DeliverStream(const std::int64_t (&round)[4], CMixSchedule* schedule) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            slots.insert(schedule->GetCurrentThreadSlot());
            lastRound[0] = round[0];
            lastRound[3] = round[3];
        }
        started.store(true);
        if (gate != nullptr && !gate->WaitOpen())
            return E_FAIL;
        finished.fetch_add(1);
        return result;
    }
    std::mutex mutex;
    std::set<std::uint32_t> slots;
    std::int64_t lastRound[4] = {};
    std::atomic<bool> started{false};
    std::atomic<int> finished{0};
    MixGate* gate = nullptr;
    HRESULT result = S_OK;
};

template <typename Pred>
bool MixWaitFor(Pred pred) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

constexpr std::int64_t kMixRound[4] = {4410, 256, 2, 7};

TEST(MixSchedule, StartClampsTheWorkerCountAndRefusesZero) {
    struct Case {
        std::int32_t requested;
        HRESULT answer;
        std::uint32_t workers;
    };
    for (const Case& c : {Case{0, E_INVALIDARG, 0}, Case{40, S_OK, 31}, Case{-5, S_OK, 31},
                          Case{-1, E_FAIL, 0}, Case{3, S_OK, 3}}) {
        CMixSchedule schedule;
        EXPECT_EQ(schedule.Start(c.requested), c.answer) << c.requested;
        EXPECT_EQ(schedule.WorkerCount(), c.workers) << c.requested;
    }
}

TEST(MixSchedule, SlotsNameTheAudioThreadAndTheWorkers) {
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(3), S_OK);
    ASSERT_EQ(schedule.RegisterThread(0, 1), S_OK);
    EXPECT_EQ(schedule.GetCurrentThreadSlot(), 1u);
    std::uint32_t other = 99;
    std::thread([&] { other = schedule.GetCurrentThreadSlot(); }).join();
    EXPECT_EQ(other, 0u) << "a thread never registered";

    // Without a join only workers run the items.
    MixCountingSource source;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(schedule.PostStreamSource(&source, kMixRound), S_OK);
    ASSERT_TRUE(MixWaitFor([&] { return source.finished.load() == 200; }));
    std::lock_guard<std::mutex> lock(source.mutex);
    ASSERT_FALSE(source.slots.empty());
    for (std::uint32_t slot : source.slots) {
        EXPECT_GE(slot, 2u);
        EXPECT_LE(slot, 4u);
    }
    EXPECT_EQ(source.lastRound[0], 4410);
    EXPECT_EQ(source.lastRound[3], 7);
}

TEST(MixSchedule, TheJoinReturnsOnlyAfterTheLastRunningItem) {
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(1), S_OK);
    MixGate gate;
    MixCountingSource slow;
    slow.gate = &gate;
    ASSERT_EQ(schedule.PostStreamSource(&slow, kMixRound), S_OK);
    // The worker holds the item; the queue is already empty.
    ASSERT_TRUE(MixWaitFor([&] { return slow.started.load(); }));
    std::thread opener([&] {
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        gate.Open();
    });
    EXPECT_EQ(schedule.Join(), S_OK);
    EXPECT_EQ(slow.finished.load(), 1);
    opener.join();
}

TEST(MixSchedule, AFlushLosesPostsMadeMeanwhileAndReleasesQueuedSamples) {
    node_test::EnginePool pool;
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(1), S_OK);
    MixGate gate;
    MixCountingSource slow;
    slow.gate = &gate;
    ASSERT_EQ(schedule.PostStreamSource(&slow, kMixRound), S_OK);
    ASSERT_TRUE(MixWaitFor([&] { return slow.started.load(); }));

    // Queued behind the running item: a push holding a sample reference.
    struct Pusher final : IMixInputPusher {
        HRESULT PushInput(IAudioProcessor*, std::uint32_t, IMediaSample*, CMixSchedule*) override {
            ++pushed;
            return S_OK;
        }
        std::atomic<int> pushed{0};
    } pusher;
    IMediaSample* sample = pool.Make({1.0f});
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(schedule.PostPutInput(&pusher, nullptr, 0, sample), S_OK);
    MixCountingSource late;
    std::thread flusher([&] { schedule.Flush(); });
    ASSERT_TRUE(MixWaitFor([&] { return schedule.IsFlushing(); }));
    ASSERT_EQ(schedule.PostStreamSource(&late, kMixRound), S_OK);  // lost
    EXPECT_EQ(schedule.ProcessOneItem(), E_ABORT);
    gate.Open();
    flusher.join();
    EXPECT_EQ(schedule.Queued(), 0u);
    EXPECT_EQ(schedule.Join(), S_OK);
    EXPECT_EQ(late.finished.load(), 0);
    EXPECT_EQ(pusher.pushed.load(), 0);
    // Only the test's own reference is left.
    EXPECT_EQ(sample->AddRef(), 2u);
    sample->Release();
    sample->Release();
}

TEST(MixSchedule, AFullPoolRunsTheOverflowOnThePostersThread) {
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(1), S_OK);
    ASSERT_EQ(schedule.RegisterThread(0, 1), S_OK);
    MixGate gate;
    MixCountingSource slow;
    slow.gate = &gate;
    ASSERT_EQ(schedule.PostStreamSource(&slow, kMixRound), S_OK);
    ASSERT_TRUE(MixWaitFor([&] { return slow.started.load(); }));
    MixCountingSource many;
    const int posts = static_cast<int>(CMixSchedule::kPoolSize) + 100;
    for (int i = 0; i < posts; ++i)
        ASSERT_EQ(schedule.PostStreamSource(&many, kMixRound), S_OK);
    {
        std::lock_guard<std::mutex> lock(many.mutex);
        EXPECT_EQ(many.slots.count(1u), 1u) << "the overflow ran here";
    }
    gate.Open();
    EXPECT_EQ(schedule.Join(), S_OK);
    EXPECT_EQ(many.finished.load(), posts);
    EXPECT_EQ(slow.finished.load(), 1);
}

HRESULT MixTestSynthRenderer(IAudioProcessor*, std::int64_t start, std::int32_t frames,
                             BOOL discontinuity, BOOL drain) {
    return start == 1000 && frames == 64 && discontinuity && !drain ? S_OK : E_INVALIDARG;
}

TEST(MixSchedule, JoinAnswersTheFirstFailureAndStillRunsEverything) {
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(2), S_OK);
    // Synth items without a renderer cannot run; with one they get their words.
    ASSERT_EQ(schedule.QueueSynth(nullptr, 1000, 64, TRUE, FALSE), S_OK);
    EXPECT_EQ(schedule.Join(), E_UNEXPECTED);
    schedule.SetSynthRenderer(&MixTestSynthRenderer);
    ASSERT_EQ(schedule.QueueSynth(nullptr, 1000, 64, TRUE, FALSE), S_OK);
    EXPECT_EQ(schedule.Join(), S_OK);

    MixCountingSource failing;
    failing.result = E_FAIL;
    MixCountingSource fine;
    ASSERT_EQ(schedule.PostStreamSource(&failing, kMixRound), S_OK);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(schedule.PostStreamSource(&fine, kMixRound), S_OK);
    EXPECT_EQ(schedule.Join(), E_FAIL);
    EXPECT_EQ(fine.finished.load(), 20);
    EXPECT_EQ(schedule.ProcessOneItem(), CMixSchedule::kQueueEmpty);
}

TEST(MixSchedule, ARoundWithoutWorkersIsRunByTheJoin) {
    // Before Start nothing is queued: posts are dropped, the join is empty.
    CMixSchedule idle;
    MixCountingSource source;
    EXPECT_EQ(idle.PostStreamSource(&source, kMixRound), S_OK);
    EXPECT_EQ(idle.Join(), S_OK);
    EXPECT_EQ(source.finished.load(), 0);
    // A schedule whose start was refused still has its queue: the join runs it all.
    CMixSchedule single;
    EXPECT_EQ(single.Start(0), E_INVALIDARG);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(single.PostStreamSource(&source, kMixRound), S_OK);
    EXPECT_EQ(single.Join(), S_OK);
    EXPECT_EQ(source.finished.load(), 10);
}

}  // namespace
