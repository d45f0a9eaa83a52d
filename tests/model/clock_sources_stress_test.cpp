// The pump on a play thread stepped by the manual clock, now-time relocations
// from an editing thread, and start/stop from the user-interface thread, all
// at once: run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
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

}  // namespace
