// The clips pane's repaint queue: one timer for any number of queued items, rows repainted once
// every picture they wait for is ready, nothing flushed during playback unless the pane draws
// pictures then, and tracks that left dropped without a repaint.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ui/views/track/clips_repaint_queue.h"

namespace {

// Stands in for the pane: it records what the queue asks of it and answers from fields the tests
// set between ticks.
class QueueTestHost final : public IClipsRepaintHost {
public:
    void StartRepaintTimer(UINT id, UINT period) override { starts.push_back({id, period}); }
    void StopRepaintTimer(UINT id) override { stops.push_back(id); }
    BOOL DrawsPlayingAudio() override { return drawsPlaying; }
    BOOL IsTransportRunning() override { return running; }
    BOOL InvalidateTrackRow(std::int32_t id) override {
        // Recorded before the lookup, so a request for a missing track shows in this list but not
        // among the repaints.
        asked.push_back(id);
        // FALSE tells the queue that the track is gone.
        if (!tracks.count(id))
            return FALSE;
        repainted.push_back(id);
        return TRUE;
    }
    BOOL IsPictureReady(std::uintptr_t key) override { return ready.count(key) ? TRUE : FALSE; }

    std::vector<std::pair<UINT, UINT>> starts;
    std::vector<UINT> stops;
    BOOL drawsPlaying = FALSE;
    BOOL running = FALSE;
    std::set<std::int32_t> tracks{1, 2, 3};
    std::set<std::uintptr_t> ready;
    std::vector<std::int32_t> asked;
    std::vector<std::int32_t> repainted;
};

TEST(ClipsRepaintQueue, RowsWaitForEveryPictureAndTheTimerStopsWhenEmpty) {
    QueueTestHost host;
    // The queue calls back through this pointer, so the host is declared first and outlives it.
    CClipsRepaintQueue queue(&host);
    queue.Add(1, 0x10);
    queue.Add(1, 0x20);
    // A key of 0 means there is no picture to wait for, so this row is due at the first tick
    // although the ready set never holds 0.
    queue.Add(2, 0);
    ASSERT_EQ(host.starts.size(), 1u) << "one timer for every item";
    EXPECT_EQ(host.starts[0], (std::pair<UINT, UINT>{2, 200}));
    host.ready = {0x20};
    queue.OnTimer();
    EXPECT_EQ(host.repainted, std::vector<std::int32_t>{2}) << "track 1 still waits for 0x10";
    EXPECT_TRUE(queue.IsQueued(1));
    EXPECT_TRUE(host.stops.empty());
    host.ready.insert(0x10);
    // The last picture is now ready; track 1 is repainted once for its two entries, and the
    // emptied queue stops its timer.
    queue.OnTimer();
    EXPECT_FALSE(queue.IsQueued(1));
    EXPECT_EQ(host.stops, std::vector<UINT>{2});
    EXPECT_FALSE(queue.IsRunning());
    queue.OnTimer();
    EXPECT_EQ(host.repainted.size(), 2u) << "a stopped queue does nothing";
}

TEST(ClipsRepaintQueue, PlaybackHoldsTheQueueAndGoneTracksAreDropped) {
    QueueTestHost host;
    CClipsRepaintQueue queue(&host);
    queue.Add(1, 0);
    queue.Add(7, 0);  // a track the project no longer has
    queue.Add(3, 0);
    host.running = TRUE;
    queue.OnTimer();
    EXPECT_TRUE(host.asked.empty()) << "nothing while the transport runs";
    host.drawsPlaying = TRUE;
    // Track 3 exists and would have been repainted, so its absence below comes from the removal
    // alone.
    queue.Remove(3);
    queue.OnTimer();
    EXPECT_EQ(host.repainted, std::vector<std::int32_t>{1});
    // Track 7 is asked for once, answers FALSE and is dropped; keeping it would leave the timer
    // running for good.
    EXPECT_EQ(host.asked, (std::vector<std::int32_t>{1, 7}));
    EXPECT_EQ(queue.GetQueuedCount(), 0u);
    EXPECT_FALSE(queue.IsRunning());
}

}  // namespace
