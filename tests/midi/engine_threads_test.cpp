// The engine's play and input threads on the manual clock: priorities from
// their options, the pump interval and the play thread's bounded wait,
// pausing and resuming, the run-out flag, draining on wake-ups and effect
// pulses, and a storm of pauses, resumes and stops while the core wakes them.
#include "midi/engine/engine_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/clock.h"

namespace {

using namespace std::chrono_literals;

// Counts calls and lets the test wait for a count (bounded in real time, so
// a fault fails the test instead of hanging it).
class Counter {
public:
    void Hit() {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            ++m_count;
            m_ticks.push_back(GetTickCount());
        }
        m_cv.notify_all();
    }
    bool AwaitAtLeast(int n) {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_cv.wait_for(hold, 10s, [&] { return m_count >= n; });
    }
    int Count() {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_count;
    }
    std::vector<std::uint32_t> Ticks() {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_ticks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
    std::vector<std::uint32_t> m_ticks;
};

class FakePlayWork final : public IPlayThreadWork {
public:
    std::atomic<PlayState> state{PlayState::kPlaying};
    std::atomic<std::int32_t> pumpResult{1};
    std::atomic<CPlayThread*> thread{nullptr};
    std::atomic<int> pumpsWhilePaused{0};
    Counter pumps;

    PlayState GetPlayState() override { return state.load(); }
    std::int32_t Pump() override {
        if (CPlayThread* t = thread.load(); t && t->IsPaused())
            pumpsWhilePaused.fetch_add(1);
        pumps.Hit();
        return pumpResult.load();
    }
};

class FakeInputWork final : public IInputThreadWork {
public:
    Counter drains;
    Counter pulses;
    void Drain() override { drains.Hit(); }
    void Pulse() override { pulses.Hit(); }
};

TEST(EngineThreadOptions, PrioritiesIntervalsAndPulses) {
    struct Case {
        std::int32_t option;
        int play;
        int input;
    };
    const Case cases[] = {
        {-1, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST},
        {0, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST},
        {1, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL},
        {2, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_HIGHEST},
        {3, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_TIME_CRITICAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayThreadRunPriority(c.option), c.play) << c.option;
        EXPECT_EQ(InputThreadRunPriority(c.option), c.input) << c.option;
    }
    EXPECT_EQ(PumpIntervalFromOption(10), 20u);
    EXPECT_EQ(PumpIntervalFromOption(20), 20u);
    EXPECT_EQ(PumpIntervalFromOption(500), 500u);
    EXPECT_EQ(MfxPulseIntervalFromOption(0), 500u);
    EXPECT_EQ(MfxPulseIntervalFromOption(-4), 500u);
    EXPECT_EQ(MfxPulseIntervalFromOption(25), 25u);
}

class EngineThreadsTest : public ::testing::Test {
protected:
    platform::ManualClock clock_{10'000};
    platform::Event playWake_;
    platform::Event inputWake_;
    FakePlayWork playWork_;
    FakeInputWork inputWork_;
};

TEST_F(EngineThreadsTest, ThePlayThreadPumpsAtLeastEveryOneAndAHalfIntervals) {
    CPlayThread play(playWake_, playWork_);
    ASSERT_TRUE(play.Start(PumpIntervalFromOption(10), PlayThreadRunPriority(-1), false));
    EXPECT_EQ(play.GetWaitMs(), 30u);
    EXPECT_TRUE(play.IsPaused());
    EXPECT_FALSE(play.Start(20, THREAD_PRIORITY_NORMAL, false));  // exists already

    play.Resume();
    ASSERT_TRUE(playWork_.pumps.AwaitAtLeast(1));
    clock_.awaitTimedWaiters(1);
    clock_.advance(29);
    clock_.advance(1);
    ASSERT_TRUE(playWork_.pumps.AwaitAtLeast(2));
    const std::vector<std::uint32_t> ticks = playWork_.pumps.Ticks();
    EXPECT_EQ(ticks[0], 10'000u);
    EXPECT_EQ(ticks[1], 10'030u);

    // The core's wake-up pumps at once.
    clock_.awaitTimedWaiters(1);
    playWake_.Set();
    ASSERT_TRUE(playWork_.pumps.AwaitAtLeast(3));
    EXPECT_EQ(playWork_.pumps.Ticks()[2], 10'030u);
    play.Stop();
    EXPECT_FALSE(play.Exists());
    EXPECT_EQ(play.GetLateStops(), 0);
}

TEST_F(EngineThreadsTest, PausedPlayThreadsDoNotPumpAndRunOutIsReported) {
    CPlayThread play(playWake_, playWork_);
    playWork_.thread = &play;
    ASSERT_TRUE(play.Start(20, THREAD_PRIORITY_NORMAL, false));
    play.Resume();
    ASSERT_TRUE(playWork_.pumps.AwaitAtLeast(1));
    play.Pause();
    const int before = playWork_.pumps.Count();
    for (int i = 0; i < 5; ++i) {
        playWake_.Set();
        clock_.advance(40);
    }
    EXPECT_EQ(playWork_.pumps.Count(), before);

    // Nothing more to fill: the run-out flag is raised once and read once.
    playWork_.pumpResult = 0;
    play.Resume();
    ASSERT_TRUE(playWork_.pumps.AwaitAtLeast(before + 1));
    play.Pause();
    EXPECT_TRUE(play.TakeRunOut());
    EXPECT_FALSE(play.TakeRunOut());
    // A starved packet block counts as run out without a pump.
    playWork_.state = IPlayThreadWork::PlayState::kStarved;
    const int pumped = playWork_.pumps.Count();
    play.Resume();
    playWake_.Set();
    for (int i = 0; i < 1000 && !play.TakeRunOut(); ++i)
        std::this_thread::sleep_for(1ms);
    play.Stop();
    EXPECT_EQ(playWork_.pumps.Count(), pumped);
    EXPECT_EQ(playWork_.pumpsWhilePaused.load(), 0);
}

TEST_F(EngineThreadsTest, WithoutThreadsThePlayThreadStartsAsIfItDid) {
    CPlayThread play(playWake_, playWork_);
    EXPECT_TRUE(play.Start(500, THREAD_PRIORITY_NORMAL, true));
    EXPECT_FALSE(play.Exists());
    EXPECT_EQ(play.GetWaitMs(), 750u);
    play.Resume();
    play.Pause();
    play.Stop();
    EXPECT_EQ(playWork_.pumps.Count(), 0);
}

TEST_F(EngineThreadsTest, TheInputThreadDrainsWhenWokenAndPulsesForEffects) {
    CInputThread input(inputWake_, inputWork_);
    ASSERT_TRUE(input.Start(InputThreadRunPriority(-1), 100));
    EXPECT_EQ(input.GetRunPriority(), THREAD_PRIORITY_HIGHEST);
    input.Resume();
    inputWake_.Set();
    ASSERT_TRUE(inputWork_.drains.AwaitAtLeast(1));

    // A pulse client wakes the thread (one more drain); the first pulse is
    // due at once, then one every 100 ms.
    input.AddPulseClient();
    ASSERT_TRUE(inputWork_.drains.AwaitAtLeast(2));
    ASSERT_TRUE(inputWork_.pulses.AwaitAtLeast(1));
    clock_.awaitTimedWaiters(1);
    clock_.advance(99);
    clock_.advance(1);
    ASSERT_TRUE(inputWork_.pulses.AwaitAtLeast(2));
    const std::vector<std::uint32_t> ticks = inputWork_.pulses.Ticks();
    EXPECT_EQ(ticks[1] - ticks[0], 100u);
    input.RemovePulseClient();
    EXPECT_EQ(input.GetPulseClientCount(), 0);
    // Paused, wake-ups drain nothing.
    input.Pause();
    const int drained = inputWork_.drains.Count();
    for (int i = 0; i < 5; ++i) {
        inputWake_.Set();
        clock_.advance(10);
    }
    input.Stop();
    EXPECT_EQ(inputWork_.drains.Count(), drained);
}

// Pauses, resumes and stops of both threads while another thread plays the
// core and wakes them: the play thread never pumps while paused.
// A pump that holds the play thread until the test lets it go.
class BlockingPlayWork final : public IPlayThreadWork {
public:
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    PlayState GetPlayState() override { return PlayState::kPlaying; }
    std::int32_t Pump() override {
        entered = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        return 1;
    }
};

TEST_F(EngineThreadsTest, AThreadOutlastingTheStopWaitIsLoggedAndStillWaitedFor) {
    BlockingPlayWork work;
    CPlayThread play(playWake_, work);
    ASSERT_TRUE(play.Start(20, THREAD_PRIORITY_NORMAL, false));
    play.Resume();
    while (!work.entered)
        std::this_thread::sleep_for(1ms);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        play.Stop();
        stopped = true;
    });
    clock_.awaitTimedWaiters(1);  // the stop's wait for the thread
    clock_.advance(CEngineWorker::kStopWaitMs);
    for (int i = 0; i < 5000 && play.GetLateStops() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(play.GetLateStops(), 1);
    EXPECT_FALSE(stopped.load());  // the thread still runs: it is not abandoned
    work.release = true;
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(play.Exists());
}

class EngineThreadsStress : public EngineThreadsTest {};

TEST_F(EngineThreadsStress, PauseResumeAndStopWhileTheCoreWakesThem) {
    std::atomic<bool> done{false};
    std::thread core([&] {
        while (!done.load()) {
            playWake_.Set();
            inputWake_.Set();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round) {
        CPlayThread play(playWake_, playWork_);
        CInputThread input(inputWake_, inputWork_);
        playWork_.thread = &play;
        ASSERT_TRUE(play.Start(20, THREAD_PRIORITY_NORMAL, false));
        ASSERT_TRUE(input.Start(THREAD_PRIORITY_NORMAL, 50));
        for (int i = 0; i < 20; ++i) {
            play.Resume();
            input.Resume();
            std::this_thread::yield();
            play.Pause();
            input.Pause();
        }
        if (round % 2)
            play.Resume();  // stopped while running, the other time while paused
        play.Stop();
        input.Stop();
        playWork_.thread = nullptr;
    }
    // A loaded machine may not run the worker inside any of those short windows; once left
    // resumed it must pump.
    {
        CPlayThread play(playWake_, playWork_);
        playWork_.thread = &play;
        ASSERT_TRUE(play.Start(20, THREAD_PRIORITY_NORMAL, false));
        play.Resume();
        EXPECT_TRUE(playWork_.pumps.AwaitAtLeast(1));
        play.Stop();
        playWork_.thread = nullptr;
    }
    done = true;
    core.join();
    EXPECT_EQ(playWork_.pumpsWhilePaused.load(), 0);
}

}  // namespace
