// The pump on a play thread stepped by the manual clock, now-time relocations
// from an editing thread, and start/stop from the user-interface thread, all
// at once: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_project.h"

namespace {

class ClockSourcesStress : public vexil_test::SeqFixture {
protected:
    ClockSourcesStress() {
        CreateSeq();
        EXPECT_EQ(seq->ConnectHost(), S_OK);
        engine.current = seq;
        engine.playing = 1;
        StorePumpIntervalMsec(20);
        midi.windowMsec = 20;
    }
    ~ClockSourcesStress() override { engine.playing = 0; }

    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeClockCore core{&clockJournal};
    vexil_test::FakeClockEngine midi{&clockJournal, &core.block};
    vexil_test::FakeAudioTransport audio{&clockJournal};
};

TEST_F(ClockSourcesStress, PumpRelocationsAndStartStopTogether) {
    CTimerManager& clock = *GetTimerManager(0);
    ASSERT_TRUE(clock.Activate());
    ASSERT_TRUE(clock.Start(0, 0));

    platform::ManualClock time;
    std::atomic<bool> done{false};
    std::atomic<int> pumps{0};
    std::atomic<bool> exited{false};
    std::atomic<bool> stepped{false};  // the clock has made all its steps
    std::thread play([&] {
        while (!done.load()) {
            Sleep(20);
            clock.Pump(1, 0);
            ++pumps;
            // Play out the active packet as the core would.
            const std::uint16_t active = seqpkt::load16(core.block.selector);
            if (seqpkt::PlayPacket* packet = core.block.packet(active)) {
                packet->store16(seqpkt::kReady, 0);
                seqpkt::store16(core.block.selector, active == 1 ? 2 : 1);
            }
            seqpkt::store16(core.block.starved, 0);
        }
        exited = true;
    });
    std::thread edits([&] {
        for (int i = 0; i < 300 || !stepped.load(); ++i) {
            seq->BeginEdit();
            seq->SetNowWholeTicks((i * 97) % 20000);
            seq->EndEdit(0);
        }
    });
    std::thread transport([&] {
        for (int i = 0; i < 200 || !stepped.load(); ++i) {
            clock.Stop();
            clock.Start((i * 31) % 5000, 0);
        }
    });
    // One pump per step of the clock: the next step waits for the pump.
    for (int step = 0; step < 400; ++step) {
        time.awaitTimedWaiters(1);
        time.advance(20);
        while (pumps.load() <= step)
            std::this_thread::yield();
    }
    stepped = true;
    edits.join();
    transport.join();
    done = true;
    // The play thread may be asleep or just past its last pump.
    while (!exited.load()) {
        if (time.timedWaiters() > 0)
            time.advance(20);
        std::this_thread::yield();
    }
    play.join();
    EXPECT_GE(pumps.load(), 400);
    EXPECT_GT(midi.Windows().size(), 0u);
    clock.Stop();
    EXPECT_FALSE(clock.IsStarted());
}

// The pump wraps and cuts every window by one setting of the loop while the
// user moves the loop between two ranges far apart: a window that starts at
// one range's start and is cut at the other's end (or not cut) is torn.
TEST_F(ClockSourcesStress, PumpWindowsFollowOneWholeLoopWhileTheUserMovesIt) {
    constexpr std::int64_t kTick = CSeqShuttleProps::kOneTick;
    struct Range {
        std::int32_t from, thru;
    };
    // Each range is shorter than a pump window (32 ticks), so every window
    // after a wrap starts at a loop start and is cut at that loop's end.
    const Range near{100, 110};
    const Range far{5000, 5010};
    const auto shuttle = [&](const Range& r) {
        CSeqShuttleProps props;
        props.flag1 = props.flag3 = 1;
        props.from = r.from * kTick;
        props.thru = r.thru * kTick;
        return props;
    };
    seq->SetShuttleProps(shuttle(near));
    CTimerManager& clock = *GetTimerManager(0);
    ASSERT_TRUE(clock.Activate());
    ASSERT_TRUE(clock.Start(near.from, 0));

    // The play thread checks each window it refills, as the core would
    // find it.
    const auto whole = [&](const seqpkt::PlayPacket& w) {
        const auto start = static_cast<std::int32_t>(w.load32(seqpkt::kStartTick));
        const auto end = static_cast<std::int32_t>(w.load32(seqpkt::kEndTick));
        return w.load16(seqpkt::kLoopFlag) == 1 &&
               ((start == near.from && end == near.thru - 1) ||
                (start == far.from && end == far.thru - 1));
    };
    std::atomic<bool> done{false};
    std::atomic<int> pumps{0};
    std::atomic<int> torn{0};
    std::thread play([&] {
        for (int i = 0; i < 40000; ++i) {
            const std::uint16_t refill = seqpkt::load16(core.block.selector) == 1 ? 2 : 1;
            if (!clock.Pump(1, 0))
                break;
            if (!whole(*core.block.packet(refill)))
                torn.fetch_add(1);
            pumps.fetch_add(1);
            // Play out the active packet and hand the refilled one over.
            core.block.packet(refill == 1 ? 2 : 1)->store16(seqpkt::kReady, 0);
            seqpkt::store16(core.block.selector, refill);
        }
        done = true;
    });
    for (int i = 0; !done.load(); ++i)
        seq->SetShuttleProps(shuttle(i % 2 ? near : far));
    play.join();
    clock.Stop();

    EXPECT_EQ(pumps.load(), 40000);
    EXPECT_EQ(torn.load(), 0) << "of " << pumps.load() << " windows";
}

}  // namespace
