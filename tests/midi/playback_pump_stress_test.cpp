// The pump on a play thread while recording adds and drops streams and asks
// for re-sorts, and playback restarts from a first window now and then: every
// window stays within its range and nothing is pumped twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "midi/engine/playback_pump.h"
#include "midi/playback/track_queue_set.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/fake_pump_host.h"
#include "tests/support/null_seq_core.h"

namespace {

using vexil_test::FakePlayProject;
using vexil_test::FakePlayStream;

CEvent PsNote(std::uint8_t key) {
    CEvent e(CEvent::NOTE);
    e.SetKey(key);
    e.SetVelocity(90);
    e.SetDuration(30);
    return e;
}

// Two threads share one pump. The play thread walks the windows and counts violations, while the
// record thread keeps changing the stream list until the play thread sets done. Results are
// checked only after both have joined.
TEST(PlaybackPumpStress, PumpingWhileRecordingAddsAndDropsStreams) {
    vexil_test::ScopedConfigFolder home;
    vexil_test::NullSeqCore core;
    CTrackQueueSet queues;
    queues.SetCore(&core);
    CPlaybackPump pump(queues);
    vexil_test::FakePumpHost host;
    // 30720 ticks is a whole multiple of the 480-tick window, so a round has exactly 64 windows
    // and the last ends at kLength.
    constexpr std::int32_t kLength = 960 * 32;
    for (std::int32_t i = 0; i < 8; ++i) {
        FakePlayStream* stream = host.AddTrack(i % 2);
        // Starts staggered by 10 under a step of 120 keep the eight streams off each other's
        // ticks: stream 1 plays at 10, 130, 250.
        for (std::int32_t t = i * 10; t < kLength; t += 120)
            stream->Add(t, PsNote(static_cast<std::uint8_t>(40 + i)));
    }
    // Takes being recorded: streams of their own, added and dropped.
    std::vector<std::unique_ptr<FakePlayStream>> takes;
    // The pump is handed raw pointers to these takes, so the vector has to outlive both threads.
    for (std::int32_t i = 0; i < 4; ++i) {
        takes.push_back(std::make_unique<FakePlayStream>(host.tracks[0].get()));
        takes.back()->start = i * 960;
        for (std::int32_t t = i * 960; t < kLength; t += 240)
            takes.back()->Add(t, PsNote(80));
    }

    std::atomic<bool> done{false};
    std::atomic<int> windows{0};
    std::atomic<int> bad{0};
    std::thread play([&] {
        auto packet = std::make_unique<seqpkt::PlayPacket>();
        for (int round = 0; round < 6; ++round) {
            pump.ClearPumpedStreams();  // a stop, then a start from the beginning
            for (std::int32_t from = 0; from < kLength; from += 480) {
                // The packet is reused, so everything before the records is zeroed to keep the
                // last window's count and flags out of this one.
                std::memset(packet->bytes(), 0, seqpkt::kRecords);
                packet->store32(seqpkt::kStartTick, static_cast<std::uint32_t>(from));
                packet->store32(seqpkt::kEndTick, static_cast<std::uint32_t>(from + 480));
                packet->store16(seqpkt::kStartFlag, from == 0 ? 1 : 0);
                if (!pump.PumpPlayback(packet.get(), &host, false))
                    ++bad;
                const std::uint16_t count = packet->load16(seqpkt::kCount);
                for (std::uint16_t i = 0; i < count; ++i) {
                    const auto tick = seqpkt::readRecord(*packet, i).tick;
                    // The range is half open: tick 480 is bad in window 0 to 480 and right in the
                    // next.
                    if (tick < static_cast<std::uint32_t>(from) ||
                        tick >= static_cast<std::uint32_t>(from + 480))
                        ++bad;
                }
                ++windows;
                std::this_thread::yield();
            }
        }
        done = true;
    });
    std::thread record([&] {
        std::size_t n = 0;
        // done is tested only between passes, so every add is followed by its remove before the
        // thread ends.
        while (!done) {
            FakePlayStream* take = takes[n++ % takes.size()].get();
            pump.AddPumpedStream(take, take->start);
            pump.RequestFlush();
            std::this_thread::yield();
            // The play thread may have cleared the list since the add; removing a stream that is
            // no longer listed is ignored.
            pump.RemovePumpedStream(take);
            (void)pump.IsDrained();
            std::this_thread::yield();
        }
    });
    play.join();
    record.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(windows.load(), 6 * (kLength / 480));
    // No stream is listed twice.
    auto listed = pump.GetPumpedStreams();
    // Sorting the copy by pointer puts equal entries side by side, which adjacent_find needs.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
}

}  // namespace
