// Several tracks walked as one time-ordered sequence, and the patch lookup
// built on that walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/streams/track_event_iterator.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

// Two tracks (keys 1 and 2), one stream each; events are control changes
// whose value names the stream (1 or 2) so the walk's order is visible.
class TrackIterTest : public ::testing::Test {
protected:
    ~TrackIterTest() override {
        CStream::DestroyStream(first);
        CStream::DestroyStream(second);
    }
    static void TrackIterAdd(CStream* stream, const CEvent& event) {
        stream->InsertEvent(stream->GetEventCount(), event);
    }
    static CEvent TrackIterControl(std::int32_t tick, std::int32_t label) {
        CEvent e(CEvent::CONTROL, 7, label);
        e.SetTick(tick);
        return e;
    }
    static CEvent TrackIterPatch(std::int32_t tick, std::int32_t program, std::int16_t bank) {
        CEvent e(CEvent::PATCH);
        e.SetPatch(static_cast<std::uint8_t>(program), 0, bank);
        e.SetTick(tick);
        return e;
    }
    void FillZeroTenFiveTen() {
        TrackIterAdd(first, TrackIterControl(0, 1));
        TrackIterAdd(first, TrackIterControl(10, 1));
        TrackIterAdd(second, TrackIterControl(5, 2));
        TrackIterAdd(second, TrackIterControl(10, 2));
    }
    // (tick, stream label) of the current event.
    std::pair<std::int32_t, std::int32_t> Current(const CTrackEventIterator& it) {
        CStream* s = nullptr;
        std::int32_t i = -1;
        if (!it.GetCurrent(&s, &i))
            return {-1, -1};
        std::int32_t tick = 0;
        const CEvent* e = s->GetEventAndTick(i, &tick);
        return {tick, e->GetControlValue()};
    }

    FakeProject project;
    FakeStreamTrack trackA{&project, nullptr, 1};
    FakeStreamTrack trackB{&project, nullptr, 2};
    CStream* first = CStream::CreateStream(&trackA, 0, CStream::kTrackStream);
    CStream* second = CStream::CreateStream(&trackB, 0, CStream::kTrackStream);
    CTrackEventIterator::TrackMap tracks{{1, &trackA}, {2, &trackB}};
};

using TickLabel = std::pair<std::int32_t, std::int32_t>;

TEST_F(TrackIterTest, WalksForwardAndBackInTimeOrderWithTiesByCursor) {
    FillZeroTenFiveTen();
    CTrackEventIterator it(tracks);
    EXPECT_EQ(it.Reset(CTrackEventIterator::kBeforeAll), 0);
    EXPECT_EQ(it.GetTotal(), 4);
    EXPECT_EQ(it.GetStreamCount(), 2);
    std::vector<TickLabel> forward;
    do {
        forward.push_back(Current(it));
    } while (it.Next() && it.GetPosition() < it.GetTotal());
    EXPECT_EQ(forward, (std::vector<TickLabel>{{0, 1}, {5, 2}, {10, 1}, {10, 2}}));
    EXPECT_EQ(it.GetPosition(), 4);
    EXPECT_FALSE(it.Next());
    EXPECT_EQ(Current(it), TickLabel(-1, -1));

    std::vector<TickLabel> backward;
    while (it.Prev())
        backward.push_back(Current(it));
    EXPECT_EQ(backward, (std::vector<TickLabel>{{10, 2}, {10, 1}, {5, 2}, {0, 1}}));
    EXPECT_EQ(it.GetPosition(), 0);
    EXPECT_FALSE(it.Prev());
}

TEST_F(TrackIterTest, SeeksByTickAndByPosition) {
    FillZeroTenFiveTen();
    CTrackEventIterator it(tracks);
    it.Build();
    EXPECT_EQ(it.SeekToTick(6), 2);
    EXPECT_EQ(Current(it), TickLabel(10, 1));
    EXPECT_EQ(it.SeekToTick(5), 1);
    EXPECT_EQ(Current(it), TickLabel(5, 2));
    EXPECT_EQ(it.SeekPastTick(10), 4);
    EXPECT_EQ(it.SeekPastTick(5), 2);
    EXPECT_EQ(it.SeekToTick(CTrackEventIterator::kAfterAll), 4);

    struct Case {
        int mode;
        std::int32_t from, n, position;
        TickLabel current;
    };
    const Case cases[] = {
        {0, 3, 1, 1, {5, 2}},     // absolute, backwards
        {0, 1, 3, 3, {10, 2}},    // absolute, forwards
        {0, 3, 0, 0, {0, 1}},     // absolute to the start
        {0, 2, 9, 4, {-1, -1}},   // absolute past the end stops at the end
        {1, 1, 2, 3, {10, 2}},    // relative forwards
        {1, 3, -9, 0, {0, 1}},    // relative backwards stops at 0
        {2, 0, 1, 3, {10, 2}},    // one back from the end
        {2, 0, 4, 0, {0, 1}},     // four back from the end
        {2, 2, 2, 2, {10, 1}},    // n equal to the position: no change
    };
    for (const Case& c : cases) {
        it.Seek(0, c.from);
        ASSERT_EQ(it.GetPosition(), c.from);
        EXPECT_EQ(it.Seek(c.mode, c.n), c.position) << c.mode << " " << c.from << " " << c.n;
        EXPECT_EQ(Current(it), c.current) << c.mode << " " << c.from << " " << c.n;
    }

    CStream* s = nullptr;
    std::int32_t index = -1;
    ASSERT_TRUE(it.GetAt(3, &s, &index));
    EXPECT_EQ(s, second);
    EXPECT_EQ(index, 1);
    std::int32_t tick = -1;
    ASSERT_TRUE(it.GetTickAt(1, &tick));
    EXPECT_EQ(tick, 5);
    CEvent copy;
    ASSERT_TRUE(it.GetEventAt(&copy, 2));
    EXPECT_EQ(copy.GetTick(), 10);
    EXPECT_EQ(copy.GetControlValue(), 1);
    EXPECT_FALSE(it.GetAt(4, &s, &index));
}

TEST_F(TrackIterTest, TracksWithoutEventsGiveAnEmptyWalkAndTheDefaultPatch) {
    CTrackEventIterator it(tracks);
    EXPECT_EQ(it.Reset(0), 0);
    EXPECT_EQ(it.GetTotal(), 0);
    CStream* s = nullptr;
    std::int32_t index = 0;
    EXPECT_FALSE(it.GetCurrent(&s, &index));
    EXPECT_FALSE(it.Next());
    EXPECT_FALSE(it.Prev());

    CPatchLookupCache cache;
    const std::int32_t defaults[2] = {3, 9};
    std::int32_t out[2] = {0, 0};
    FindPatchAtTick(&cache, defaults, &it, 100, out);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 9);

    CFlagPair pair{7, 7};
    InitFlagPair(&pair);
    EXPECT_EQ(pair.first, 1);
    EXPECT_EQ(pair.second, 0);
}

TEST_F(TrackIterTest, PatchLookupUsesItsCacheAndRestartsForEarlierTicks) {
    TrackIterAdd(first, TrackIterPatch(0, 10, 2));
    TrackIterAdd(first, TrackIterControl(30, 1));
    TrackIterAdd(second, TrackIterPatch(50, 20, -1));
    TrackIterAdd(second, TrackIterControl(60, 2));
    TrackIterAdd(first, TrackIterControl(200, 1));
    CTrackEventIterator it(tracks);
    it.Build();
    CPatchLookupCache cache;
    const std::int32_t defaults[2] = {-7, -7};
    std::int32_t out[2] = {0, 0};

    FindPatchAtTick(&cache, defaults, &it, 100, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(cache.found, 1);
    EXPECT_EQ(cache.lastTick, 100);

    // The same tick again answers from the cache: the iterator is not moved.
    it.Seek(0, 4);
    out[0] = out[1] = 0;
    FindPatchAtTick(&cache, defaults, &it, 100, out);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(it.GetPosition(), 4);

    // A later tick with no newer patch keeps the one found before.
    FindPatchAtTick(&cache, defaults, &it, 300, out);
    EXPECT_EQ(out[1], 20);

    // An earlier tick searches again from scratch.
    FindPatchAtTick(&cache, defaults, &it, 20, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 10);

    // Before every patch: the defaults.
    CTrackEventIterator onlyLater(tracks);
    CStream::DestroyStream(first);
    first = nullptr;
    onlyLater.Build();
    CPatchLookupCache fresh;
    FindPatchAtTick(&fresh, defaults, &onlyLater, 40, out);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(out[1], -7);
}

}  // namespace
}  // namespace vexil_test
