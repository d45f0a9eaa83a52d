// The piano roll's track set over a project of five tracks (two of them on drum maps): listing in
// project order with the current track of each kind, widening by drum maps, refusing a track
// given twice, removals and deletions that pick new current tracks or empty the list, stepping
// through the project with wrapping, the current track of either kind, and moving entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "ui/views/midi/pr_track_set.h"

namespace {

// Tracks in project order with the drum map each plays through (-1 for none).
class PtsFakeProject : public IPianoRollProject {
public:
    struct Track {
        std::int32_t id, drumMap;
    };
    std::vector<Track> tracks;
    std::int32_t current = -1;

    std::int32_t TrackCount() override { return static_cast<std::int32_t>(tracks.size()); }
    std::int32_t TrackIdAt(std::int32_t p) override {
        return p >= 0 && p < TrackCount() ? tracks[static_cast<std::size_t>(p)].id : -1;
    }
    std::int32_t PositionOf(std::int32_t id) override {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i].id == id)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }
    std::int32_t DrumMapOf(std::int32_t id) override {
        const std::int32_t p = PositionOf(id);
        return p < 0 ? -1 : tracks[static_cast<std::size_t>(p)].drumMap;
    }
    std::int32_t DocumentCurrentTrack() override { return current; }
    void Delete(std::int32_t id) {
        tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                    [id](const Track& t) { return t.id == id; }),
                     tracks.end());
    }
};

class PianoRollTrackSetTest : public ::testing::Test {
protected:
    // Positions 0..4: ids 10 (note), 11 (drum map 0), 12 (note), 13 (drum map 0), 14 (drum map 1).
    void SetUp() override { project_.tracks = {{10, -1}, {11, 0}, {12, -1}, {13, 0}, {14, 1}}; }
    PtsFakeProject project_;
    CPianoRollTrackSet set_{&project_};
};

using Ids = std::vector<std::int32_t>;

TEST_F(PianoRollTrackSetTest, AddTracksListsInProjectOrderAndPicksCurrentTracksPerKind) {
    project_.current = 12;
    ASSERT_TRUE(set_.AddTracks({14, 10, 12, 11}, false));
    EXPECT_EQ(set_.List(), (Ids{10, 11, 12, 14}));
    for (std::int32_t id : set_.List())
        EXPECT_TRUE(set_.IsShown(id));
    EXPECT_EQ(set_.GetCurrentTrack(0), 12) << "the document's current track wins for its kind";
    EXPECT_EQ(set_.GetCurrentTrack(1), 14) << "the first drum-map track given";
    EXPECT_TRUE(set_.HasKind(0));
    EXPECT_TRUE(set_.HasKind(1));

    EXPECT_FALSE(set_.AddTracks({10, 12, 10}, false)) << "a track given twice";

    // Shift and Ctrl at opening: every track on the drum maps of the chosen ones joins.
    ASSERT_TRUE(set_.AddTracks({11, 12}, true));
    EXPECT_EQ(set_.List(), (Ids{11, 12, 13}));
    ASSERT_TRUE(set_.AddTracks({12}, true));
    EXPECT_EQ(set_.List(), (Ids{12})) << "no drum maps, nothing joins";
}

TEST_F(PianoRollTrackSetTest, RemovalsAndDeletionsPickNewCurrentTracksOrEmptyTheList) {
    ASSERT_TRUE(set_.AddTracks({10, 11, 12, 13}, false));
    set_.LockTrack(10, true);
    EXPECT_EQ(set_.RemoveTrack(99), CPianoRollTrackSet::Removal::Kept);
    EXPECT_EQ(set_.List().size(), 4u);
    EXPECT_EQ(set_.RemoveTrack(10), CPianoRollTrackSet::Removal::Kept);
    EXPECT_FALSE(set_.IsShown(10));
    EXPECT_FALSE(set_.IsLocked(10));
    EXPECT_EQ(set_.GetCurrentTrack(0), 12) << "the next note track is current";

    // Two listed tracks deleted from the project at once, one the current drum track.
    project_.Delete(11);
    project_.Delete(12);
    bool changed = false;
    ASSERT_TRUE(set_.SyncWithDocument(&changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(set_.List(), (Ids{13}));
    EXPECT_FALSE(set_.IsShown(11));
    EXPECT_FALSE(set_.IsShown(12));
    EXPECT_EQ(set_.GetCurrentTrack(1), 13);
    EXPECT_EQ(set_.GetCurrentTrack(0), -1) << "no note track left";

    // Nothing while the list is being rebuilt.
    project_.Delete(13);
    set_.SetChangeInProgress(true);
    EXPECT_FALSE(set_.SyncWithDocument(&changed));
    EXPECT_EQ(set_.List(), (Ids{13}));
    set_.SetChangeInProgress(false);
    EXPECT_FALSE(set_.SyncWithDocument(&changed)) << "nothing left: the window closes";
    EXPECT_TRUE(set_.List().empty());
    EXPECT_EQ(set_.RemoveTrack(13), CPianoRollTrackSet::Removal::Refused);

    ASSERT_TRUE(set_.AddTracks({10}, false));
    EXPECT_EQ(set_.RemoveTrack(10), CPianoRollTrackSet::Removal::Emptied);
    ASSERT_TRUE(set_.AddTracks({10, 14}, false));
    EXPECT_EQ(set_.RemoveTrack(-1), CPianoRollTrackSet::Removal::Emptied);
    EXPECT_TRUE(set_.List().empty());
}

TEST_F(PianoRollTrackSetTest, StepTrackSetMovesByOneAndWraps) {
    struct Case {
        Ids listed;
        int delta;
        Ids expected;
    };
    const Case cases[] = {
        {{14}, +1, {10}},              // only the last: the first instead
        {{10}, -1, {14}},              // only the first: the last instead
        {{10, 12, 14}, +1, {11, 13}},  // the one falling off the end is dropped
        {{11, 13}, -1, {10, 12}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(set_.AddTracks(c.listed, false));
        set_.StepTrackSet(c.delta);
        EXPECT_EQ(set_.List(), c.expected) << c.delta;
        for (std::int32_t id : c.expected)
            EXPECT_TRUE(set_.IsShown(id));
    }
}

TEST_F(PianoRollTrackSetTest, CurrentTracksOfEitherKindAndTheirChanges) {
    project_.current = 12;
    ASSERT_TRUE(set_.AddTracks({10, 11}, false));
    EXPECT_EQ(set_.GetCurrentTrack(2), 12) << "both set: the document's current track";
    ASSERT_TRUE(set_.AddTracks({10}, false));
    EXPECT_EQ(set_.GetCurrentTrack(2), 10) << "only one set: that one";
    EXPECT_EQ(set_.GetCurrentTrack(7), -1) << "other kinds read the drum track";

    ASSERT_TRUE(set_.AddTracks({10, 11, 12, 13}, false));
    bool drumPanes = false;
    EXPECT_FALSE(set_.SetCurrentTrack(14, &drumPanes)) << "not listed";
    EXPECT_TRUE(set_.SetCurrentTrack(13, &drumPanes));
    EXPECT_EQ(set_.GetCurrentTrack(1), 13);
    EXPECT_TRUE(drumPanes);
    EXPECT_TRUE(set_.SetCurrentTrack(13, &drumPanes));
    EXPECT_FALSE(drumPanes) << "the drum track did not change";
    project_.Delete(12);
    EXPECT_FALSE(set_.SetCurrentTrack(12, &drumPanes)) << "the track is gone";
    EXPECT_EQ(set_.PickCurrentNoteTrack(), 10) << "a listed id whose track is gone is never picked";

    // Editable: shown and not locked.
    EXPECT_TRUE(set_.IsTrackEditable(1));
    set_.LockTrack(13, true);
    EXPECT_FALSE(set_.IsTrackEditable(1));
    EXPECT_FALSE(set_.IsTrackEditable(3));
}

TEST_F(PianoRollTrackSetTest, MoveTrackPutsTheEntryBeforeTheTarget) {
    struct Case {
        int from, to;
        Ids expected;
        bool moved;
    };
    const Case cases[] = {
        {0, 3, {11, 12, 10, 13}, true},  // before the old fourth
        {3, 0, {13, 10, 11, 12}, true},
        {0, 4, {11, 12, 13, 10}, true},  // onto the spacer: to the end
        {1, 1, {10, 11, 12, 13}, true},
        {1, 2, {10, 11, 12, 13}, true},
        {4, 0, {10, 11, 12, 13}, false},
        {0, 5, {10, 11, 12, 13}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(set_.AddTracks({10, 11, 12, 13}, false));
        EXPECT_EQ(set_.MoveTrack(c.from, c.to), c.moved) << c.from << "->" << c.to;
        EXPECT_EQ(set_.List(), c.expected) << c.from << "->" << c.to;
    }
}

}  // namespace
