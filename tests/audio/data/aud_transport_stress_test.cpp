// The audio transport facade under concurrent use: the play thread reads
// positions, the pending work and the tick service while the user interface
// changes the loop, scrubbing, the pending video sync and the active
// document.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "tests/audio/data/aud_transport_fakes.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

using aud_transport_test::CallLog;
using aud_transport_test::FakeNeighbours;
using aud_transport_test::FakeRender;
using aud_transport_test::FakeTransportEngine;
using aud_transport_test::FakeVideo;

// Checks that a reader thread gets consistent answers while the test thread keeps changing the
// facade. Each test starts a thread that reads until `stop` is set, changes state until both
// enough rounds and enough reads have passed, and joins. The thread only counts bad reads; the
// counts are asserted after the join, when nothing runs concurrently.
class AudTransportStress : public file_ref_test::FileRefFixture {};

TEST_F(AudTransportStress, PlayThreadReadsWhileTheInterfaceChangesTheTransport) {
    CallLog log;
    FakeTransportEngine engine(&log);
    FakeRender render;
    FakeVideo video(&log);
    video.count = 1;
    video.totalLength = 50'000'000;
    // With the default of -1 a pending sync waits, so the tick would have no resync to send until
    // a loop reached the player.
    video.loopStart = 0;
    FakeNeighbours neighbours;
    neighbours.engine = &engine;
    neighbours.render = &render;
    neighbours.video = &video;
    CAudTransportFacade facade(&neighbours);
    CAudDocument* first = NewDocument(44100, 16);
    CAudDocument* second = NewDocument(48000, 24);
    first->SetVideo(&video, &video);
    engine.running = 1;

    std::atomic<bool> stop{false};
    std::atomic<int> outOfRange{0};
    std::atomic<long> reads{0};
    std::thread play([&] {
        std::int32_t position = 0;
        while (!stop.load()) {
            engine.position = position;
            // Steps through 0 to 99,999, so positions fall below, inside and past the loop: after
            // 99,700 comes 697. The range check below rests on this bound.
            position = (position + 997) % 100'000;
            const std::int32_t read = facade.GetAudioPlayPosition();
            // Wrapped or not, a position stays inside what the engine and
            // the loops in use can give; a torn loop range would not.
            if (read < 0 || read >= 100'000)
                outOfRange.fetch_add(1);
            facade.HasMoreAudioToPlay();
            facade.HasMoreVideoToPlay();
            facade.ServiceAudioTransportTick();
            facade.GetActiveAudioEndTime();
            neighbours.nowMs.fetch_add(1);
            reads.fetch_add(1);
        }
    });

    for (int round = 0; round < 4000 || reads.load() < 1000; ++round) {
        facade.SetActiveAudioDocument(round % 3 == 0 ? nullptr : (round % 2 ? first : second));
        // The ends run from 50,000 to 56,000, under the engine's bound, so wrapped positions pass
        // the same check: with a loop of 1000 to 50,000, 99,700 wraps to 1700.
        facade.SetAudioLoop(1000 + round % 50, 50'000 + round % 7 * 1000);
        facade.SetAudioScrub(round % 5 == 0, 0);
        // Comes after SetAudioLoop because setting the loop cancels a pending sync; in the other
        // order the tick would seldom find one.
        facade.SetPendingVideoSync(round * 10);
        if (round % 11 == 0)
            facade.ClearAudioLoop();
        log.Take();
    }
    stop = true;
    play.join();

    EXPECT_EQ(outOfRange.load(), 0);
    // The facade must let go of its document before the two are deleted.
    facade.SetActiveAudioDocument(nullptr);
    first->Delete();
    second->Delete();
}

TEST_F(AudTransportStress, LoopRangeIsReadWholeWhileTheInterfaceMovesIt) {
    CallLog log;
    FakeTransportEngine engine(&log);
    FakeNeighbours neighbours;
    neighbours.engine = &engine;
    CAudTransportFacade facade(&neighbours);
    // Two ranges that share no bound: any mix of them is seen at once.
    const CAudTransportFacade::LoopRange near{1000, 2000};
    const CAudTransportFacade::LoopRange far{700'000, 900'000};
    // Set before the thread starts, since the initial range of -1 to -1 matches neither pair and
    // would count as mixed.
    ASSERT_TRUE(facade.SetAudioLoop(near.start, near.end));

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<int> mixed{0};
    std::thread play([&] {
        while (!stop.load()) {
            // One call copies both bounds; two calls could straddle a change and report a mix that
            // was never stored.
            const CAudTransportFacade::LoopRange loop = facade.GetLoopRange();
            const bool isNear = loop.start == near.start && loop.end == near.end;
            const bool isFar = loop.start == far.start && loop.end == far.end;
            if (!isNear && !isFar)
                mixed.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int round = 0; round < 20000 || reads.load() < 1000; ++round) {
        const CAudTransportFacade::LoopRange& next = round % 2 ? near : far;
        facade.SetAudioLoop(next.start, next.end);
        if (round % 256 == 0)
            log.Take();
    }
    stop = true;
    play.join();

    EXPECT_EQ(mixed.load(), 0);
    EXPECT_TRUE(facade.IsLoopEnabled());
    EXPECT_EQ(facade.GetLoopRange().start, near.start);
    EXPECT_EQ(facade.GetLoopRange().end, near.end);
}

}  // namespace
