// The slave modes under every context at once: the timer runs on the manual clock driven by one
// thread, another streams MIDI clock, song positions and time code into an input port, and a
// transport thread plays, arms, takes locates, asks for the sync state and stops. Afterwards the
// mode still follows a clean start.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "midi/core/sync_mode.h"
#include "tests/midi/sync_input_fixture.h"

namespace seq_core_test {
namespace {

class SyncModeStress : public SyncInputTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SyncModeStress, InputTimerAndTransportCallsInterleave) {
    const std::int32_t modeIndex = GetParam();
    ASSERT_EQ(core_->SetSyncMode(modeIndex, nullptr), 1);
    const HMIDIOUT ports[1] = {out_};
    core_->SetSyncOutputs(1, 0, 1, ports, 1, 1, ports);
    ASSERT_EQ(core_->Locate(0), 1);

    std::atomic<bool> done{false};
    std::atomic<int> transportRounds{0};
    std::thread timer([&] {
        // Runs until the transport thread has had a fair number of rounds, however slowly
        // the machine schedules it.
        for (int ms = 0; ms < 3000 || (transportRounds.load() < 200 && ms < 600000); ++ms) {
            clock_.advance(1);
            if (ms % 16 == 0) std::this_thread::yield();
        }
        done = true;
    });
    std::thread feeder([&] {
        int frame = 0;
        for (int n = 0; !done; ++n) {
            switch (n % 12) {
            case 0: inject({0xFA}); break;
            case 1: inject({0xF2, static_cast<std::uint8_t>(n & 0x7F), 0x01}); break;
            case 5: inject({0xFB}); break;
            case 11: if (n % 120 == 11) inject({0xFC}); break;
            default: inject({0xF8}); break;
            }
            const auto piece = static_cast<std::uint8_t>((n & 7) << 4 | ((n & 7) == 7 ? 0x6 : frame & 0x0F));
            inject({0xF1, piece});
            if ((n & 7) == 7) frame += 2;
            std::this_thread::yield();
        }
    });
    std::thread transport([&] {
        for (int n = 0; !done; ++n) {
            std::int32_t tick = 0;
            core_->Play(0);
            core_->HasSyncStarted();
            core_->TakePendingLocate(&tick);
            core_->ArmSync();
            core_->GetSyncPosition();
            core_->HasSyncStopped();
            if (n % 3 == 0) core_->Stop();
            if (n % 7 == 0) core_->Locate(tick);
            transportRounds.fetch_add(1);
            std::this_thread::yield();
        }
    });
    timer.join();
    feeder.join();
    transport.join();
    EXPECT_GE(transportRounds.load(), 1);

    core_->Stop();
    clock_.advance(5);
    ASSERT_EQ(core_->Play(0), 1);
    if (modeIndex == 1) {
        inject({0xFA});
        clock_.advance(1);
        EXPECT_EQ(core_->HasSyncStarted(), 1);
        ASSERT_EQ(core_->ArmSync(), 1);
        inject({0xF8});
        clock_.advance(1);
        EXPECT_EQ(core_->MidiMode().State(), CMidiSyncMode::kRunning);
    } else {
        EXPECT_TRUE(core_->SmpteMode().Waiting());
        EXPECT_FALSE(core_->SmpteMode().Locked());
    }
    core_->Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, SyncModeStress, ::testing::Values(1, 2));

}  // namespace
}  // namespace seq_core_test
