// Input echo on the input thread while the play thread pumps windows through
// the same track queue set: the two share nothing but the project they read.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "midi/mfx/midi_data_queue.h"
#include "midi/playback/track_queue_set.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/null_seq_core.h"

namespace {

using vexil_test::FakePlayProject;
using vexil_test::FakePlayStream;
using vexil_test::FakePlayTrack;

// Runs input echo on one thread while the main thread pumps play windows through the same queue
// set, then checks by count that neither side lost or repeated anything. This core ends the echo
// path: it adds the size of each batch of delayed sends to an atomic total and reports the whole
// batch as taken. On the play side, events are queued, processed and written to a packet, window
// by window. Both totals are compared only after the input thread is joined.
class PsCountingCore final : public vexil_test::NullSeqCore {
public:
    std::atomic<std::int32_t> scheduled{0};
    std::int32_t ScheduleDelayedSends(std::int32_t count, const DelayedSendRecord*) override {
        scheduled += count;
        return count;
    }
};

TEST(PlaybackStress, EchoOnTheInputThreadWhileWindowsArePumped) {
    FakePlayProject project;
    FakePlayTrack played(1, 0, 0);
    FakePlayTrack echoing(2, 1, 1);
    echoing.exclusion = 1;  // not played: its queues are never made
    echoing.echo = true;
    // One bit per channel, so all sixteen channels of input 0 are echoed.
    echoing.filter[0] = 0xFFFF;
    auto effect = platform::com::MakeComObject<vexil_test::FakeMfxEffect>();
    effect->transpose = 1;
    echoing.inserts = {effect.Get()};
    project.tracks = {&played, &echoing};
    FakePlayStream stream(&played);
    // 61440 ticks at one note per 30 give 2048 notes, 16 in each 480-tick window.
    for (std::int32_t t = 0; t < 960 * 64; t += 30) {
        CEvent note(CEvent::NOTE);
        note.SetDuration(20);
        stream.Add(t, note);
    }

    PsCountingCore core;
    CTrackQueueSet set;
    set.SetProject(&project);
    set.SetCore(&core);
    set.PrepareForPlay(0, 0);

    constexpr int kEchoes = 2000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        auto data = CMidiDataQueue::Create(8);
        for (int i = 0; i < kEchoes; ++i) {
            data->Clear();
            MfxDataRecord r{i, 0x90, 60, 100, 0, 0};
            data->AddRecord(&r);
            EXPECT_EQ(set.EchoInput(data.Get(), i, false), 0);
        }
        done = true;
    });

    auto packet = std::make_unique<seqpkt::PlayPacket>();
    std::int32_t from = 0;
    std::int32_t records = 0;
    // Pumps the 128 windows that hold notes, then goes on through empty ones until the last echo
    // is done.
    while (!done || from < 960 * 64) {
        const std::int32_t to = from + 480;
        set.QueueStreamEvents(&stream, from, to);
        set.ProcessTrackQueues(from, to);
        packet->store32(seqpkt::kStartTick, static_cast<std::uint32_t>(from));
        packet->store32(seqpkt::kEndTick, static_cast<std::uint32_t>(to));
        // The packet is reused, so its count goes back to zero before each fill.
        packet->store16(seqpkt::kCount, 0);
        set.FillPacket(*packet, false);
        records += packet->load16(seqpkt::kCount);
        from = to;
        if (from >= 960 * 64 && !done)
            std::this_thread::yield();
    }
    input.join();
    EXPECT_EQ(core.scheduled.load(), kEchoes);
    // Every note once, and the tempo and meter at 0.
    EXPECT_EQ(records, stream.GetEventCount() + 2);
}

}  // namespace
