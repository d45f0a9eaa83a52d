// Tempo, meter and marker entries inside From..Thru: From counts, Thru does
// not, the search starts at the entry in force at From rounded to a whole
// tick, every entry exactly at From is walked, a visitor may delete the
// entry it is shown, and the reverse meter walk goes from the end down.
#include <gtest/gtest.h>

#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/selection_fixture.h"

namespace {

using vexil_test::kTick;

// Keeps the order of the indexes it is shown, so a test can compare a whole walk with one list.
// Its answer steers the walk: kRemoved once it has deleted the entry, kStop at the chosen visit,
// kNext otherwise.
struct Recorder final : ISelectionMapVisitor {
    int Visit(CSelection*, int index) override {
        visited.push_back(index);
        // Deletion goes first and returns at once, so stopAfter has no effect on a visit that
        // removes an entry.
        if (meterToDelete && index < meterToDelete->GetEntryCount()) {
            meterToDelete->RemoveEntry(index);
            return kRemoved;
        }
        // The index is already recorded here, so stopAfter = 2 stops on the second visit, and the
        // default 0 never matches.
        return visited.size() == stopAfter ? kStop : kNext;
    }
    std::vector<int> visited;
    std::size_t stopAfter = 0;
    CMeterMap* meterToDelete = nullptr;
};

class SelectionMapsTest : public vexil_test::SelectionFixture {
protected:
    // Takes 1/65536 ticks rather than ticks, so a test can put an edge one unit past an entry or
    // between two ticks.
    void Range(std::int64_t fromUTicks, std::int64_t thruUTicks) {
        const CXTime from(seq->GetTimeServer(), fromUTicks);
        const CXTime thru(seq->GetTimeServer(), thruUTicks);
        selection->SetTimeRange(&from, &thru, 0);
    }
    void Tempos(std::vector<std::int32_t> ticks) {
        CTempoMap* map = seq->GetTempoMap();
        ASSERT_TRUE(map->SetEntryCount(static_cast<int>(ticks.size())));
        for (int i = 0; i < static_cast<int>(ticks.size()); ++i)
            map->GetEntry(i)->tick = ticks[i];
    }
    // Every entry's startTick is written after the resize, so a test can call this again to
    // replace a map that an earlier walk has thinned out.
    void Meters(std::vector<std::int32_t> ticks) {
        CMeterMap* map = seq->GetMeterMap();
        ASSERT_TRUE(map->SetEntryCount(static_cast<int>(ticks.size())));
        for (int i = 0; i < static_cast<int>(ticks.size()); ++i)
            map->GetEntry(i)->startTick = ticks[i];
    }
};

TEST_F(SelectionMapsTest, TempoChangesFromInclusiveThruExclusive) {
    Tempos({0, 960, 1920, 2880});
    struct Row {
        std::int64_t from;  // 1/65536 ticks
        std::int64_t thru;
        bool any;
        std::vector<int> walked;
    };
    // With From at 960 entry 1 counts, while entry 2 at 1920 needs Thru one unit higher. From one
    // unit past 960 loses entry 1, although it is the one in force there. In the last row entry 3
    // at 2880 is in force at 3000 but lies before From.
    const std::vector<Row> rows = {
        {960 * kTick, 1920 * kTick, true, {1}},
        {960 * kTick, 1920 * kTick + 1, true, {1, 2}},
        {960 * kTick + 1, 2880 * kTick, true, {2}},
        {960 * kTick, 960 * kTick, false, {}},
        {3000 * kTick, 4000 * kTick, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << ".." << row.thru);
        Range(row.from, row.thru);
        EXPECT_EQ(selection->AnyTempoChangeInRange(), row.any);
        Recorder r;
        // A walk that finds nothing still answers TRUE, as the last two rows show; FALSE means
        // that the visitor stopped it.
        EXPECT_TRUE(selection->ForEachTempoChangeInRange(&r));
        EXPECT_EQ(r.visited, row.walked);
        // The query by index must agree with the walk for all four entries, also for those outside
        // the range.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(selection->IsTempoChangeInRange(i),
                      std::find(row.walked.begin(), row.walked.end(), i) != row.walked.end())
                << i;
    }
    // All four entries are in range now, so only the visitor's kStop can end the walk after 0 and
    // 1.
    Range(0, 4000 * kTick);
    Recorder stopper;
    stopper.stopAfter = 2;
    EXPECT_FALSE(selection->ForEachTempoChangeInRange(&stopper));
    EXPECT_EQ(stopper.visited, (std::vector<int>{0, 1}));
}

TEST_F(SelectionMapsTest, AMeterChangeBeforeAFractionalFromIsNotInRange) {
    Meters({0, 10, 3840});
    // From is 10.5 ticks. Entry 1 at tick 10 is where the search starts, but it lies half a tick
    // too early, and entry 2 sits exactly on the excluded Thru.
    Range(10 * kTick + kTick / 2, 3840 * kTick);
    EXPECT_FALSE(selection->AnyMeterChangeInRange());
    EXPECT_FALSE(selection->IsMeterChangeInRange(1));
    Recorder r;
    EXPECT_TRUE(selection->ForEachMeterChangeInRange(&r, false));
    EXPECT_TRUE(r.visited.empty());
    Range(10 * kTick + kTick / 2, 3840 * kTick + 1);
    EXPECT_TRUE(selection->AnyMeterChangeInRange());
}

TEST_F(SelectionMapsTest, MeterWalksDeleteForwardAndRunBackwards) {
    Meters({0, 960, 1920, 2880});
    // Removing index 1 (960) moves 1920 down to index 1, so the same index is shown again. After
    // that removal 2880 moves to index 1, but it lies at Thru and ends the walk.
    Range(960 * kTick, 2880 * kTick);
    Recorder deleting;
    deleting.meterToDelete = seq->GetMeterMap();
    EXPECT_TRUE(selection->ForEachMeterChangeInRange(&deleting, false));
    EXPECT_EQ(deleting.visited, (std::vector<int>{1, 1}));
    ASSERT_EQ(seq->GetMeterMap()->GetEntryCount(), 2);
    EXPECT_EQ(seq->GetMeterMap()->GetEntry(1)->startTick, 2880);

    // Builds the map anew, since the walk above left two entries. Index 2 at 1920 is at Thru, so
    // the reverse walk begins at 1.
    Meters({0, 960, 1920});
    Range(0, 1920 * kTick);
    Recorder backwards;
    EXPECT_TRUE(selection->ForEachMeterChangeInRange(&backwards, true));
    EXPECT_EQ(backwards.visited, (std::vector<int>{1, 0}));
    Recorder stopper;
    stopper.stopAfter = 1;
    EXPECT_FALSE(selection->ForEachMeterChangeInRange(&stopper, true));
    EXPECT_EQ(stopper.visited, (std::vector<int>{1}));
}

TEST_F(SelectionMapsTest, EveryMarkerExactlyAtFromIsWalked) {
    CMarkerMap* markers = seq->GetMarkerMap();
    for (std::int64_t at : {std::int64_t{100}, std::int64_t{480}, std::int64_t{480}, std::int64_t{900}}) {
        CMarker marker;
        // The marker takes the raw value of a time built from 64-bit 1/65536 ticks, not a plain
        // tick number.
        marker.time = static_cast<std::int64_t>(CXTime(nullptr, at * kTick).GetRawValue());
        ASSERT_TRUE(markers->AddMarker(marker));
    }
    // Makes sure the lookup lands on the later of the two markers at 480. A walk that simply began
    // there would miss index 1.
    ASSERT_EQ(markers->FindMarkerAtOrBefore(480 * kTick), 2);
    Range(480 * kTick, 900 * kTick);
    EXPECT_TRUE(selection->AnyMarkerInRange());
    EXPECT_TRUE(selection->IsMarkerInRange(1));
    EXPECT_FALSE(selection->IsMarkerInRange(3));
    Recorder r;
    EXPECT_TRUE(selection->ForEachMarkerInRange(&r));
    EXPECT_EQ(r.visited, (std::vector<int>{1, 2}));
    // The marker at 900 is the nearest one before From, yet it must not count once From is 901.
    Range(901 * kTick, 2000 * kTick);
    EXPECT_FALSE(selection->AnyMarkerInRange());
}

}  // namespace
