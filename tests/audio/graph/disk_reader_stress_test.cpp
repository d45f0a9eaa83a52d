// Relocations from the user-interface thread while the disk thread runs
// read-ahead passes: every relocation is either applied at once or by the
// pass that was running, never left waiting once no pass runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/audio/graph/stream_test_support.h"

namespace {

class DiskReaderStressTest : public stream_test::StreamFixture {};

TEST_F(DiskReaderStressTest, RelocationsDuringPassesAreNeverLost) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0,
            Wave("stress.wav", file_ref_test::PcmFormat(2, 44100, 16), 200000,
                 stream_test::WaveValue));
    CDiskReader& reader = source->GetDiskReader();
    constexpr int kPasses = 200;
    constexpr int kRelocations = 400;
    std::atomic<bool> go{false};
    std::thread disk([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kPasses; ++i) {
            EXPECT_EQ(reader.ReadAhead((i % 2) == 0), S_OK);
            std::this_thread::yield();
        }
    });
    std::thread ui([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kRelocations; ++i) {
            reader.RequestRelocate(1, (i % 3) == 0 ? 1000 * i : NO_RELOCATE);
            std::this_thread::yield();
        }
    });
    go = true;
    disk.join();
    ui.join();
    EXPECT_EQ(reader.passCount.load(), kPasses);
    EXPECT_EQ(reader.busy.load(), 0u);
    // A shift left behind would mean a relocation that nobody applied.
    EXPECT_EQ(reader.relocationShift.load(), 0);
}

}  // namespace
