// The staff view's reactions to the project's update hints, and the tracks left to show after a
// deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/notation/frame/staff_updates.h"

namespace {

using namespace notation;

}  // namespace

TEST(StaffUpdateActionsTest, EveryHintHasItsReaction) {
    struct Case {
        int hint;
        std::uint32_t actions;
    };
    const Case cases[] = {
        {0, kUpdateMeterCheckPosted | kUpdatePaneSetTrack | kUpdateRelayout},
        {1, kUpdateInvalidate},
        {13, kUpdateInvalidate},
        {36, kUpdateInvalidate},
        {3, kUpdateMeterCheckSent | kUpdateInvalidatePane | kUpdateRelayout | kUpdateNotifyPane},
        {4, kUpdateInvalidatePane | kUpdateRelayout},
        {5, kUpdateOnlyWhenShown | kUpdateTitleForOneRow | kUpdateRelayout | kUpdateNotifyPane},
        {12, kUpdateOnlyWhenShown | kUpdateRelayout | kUpdateNotifyPane},
        {14, kUpdateFollowNow},
        {15, kUpdateOnlyWhenShown | kUpdateRecomputeTablature | kUpdateRelayout | kUpdateHintTrackOnly |
                 kUpdateNotifyPane},
        {16, kUpdateReadouts | kUpdateRelayout},
        {20, kUpdateTracksDeleted},
        {26, kUpdateInvalidatePane | kUpdateInvalidate},
        {6, kUpdateRelayout},
        {33, kUpdateRelayout},
        {37, kUpdateRelayout},
        {41, kUpdateRelayout},
        {500, kUpdateRelayout},
    };
    for (const Case& c : cases) EXPECT_EQ(StaffUpdateActions(c.hint), c.actions) << "hint " << c.hint;
    for (const int ignored : {2, 9, 10, 11, 19, 24, 25, 29, 30, 31, 38, 39, 40})
        EXPECT_EQ(StaffUpdateActions(ignored), kUpdateNothing) << "hint " << ignored;
}

namespace {

class StaffTracksDeletedTest : public vexil_test::SeqFixture {
protected:
    StaffTracksDeletedTest() {
        CreateSeq();
        AddTracks({11, 12, 13});
        layout.RowCount = 3;
        for (std::int32_t r = 0; r < 3; ++r) layout.Rows[r].trackId = static_cast<std::uint32_t>(11 + r);
    }
    void Delete(std::int32_t id) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(id, &track), S_OK);
        CTrack::DestroyTrack(track);
        auto& order = doc->topology.tracks;
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
    }
    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        seq->GetTrackById(id, &track);
        return track;
    }
    CNotationLayout layout;
};

}  // namespace

TEST_F(StaffTracksDeletedTest, RemainingTracksKeepTheirNewPositionsAndNoneLeftClosesTheView) {
    EXPECT_TRUE(RowShowsTrack(layout, 12));
    EXPECT_FALSE(RowShowsTrack(layout, 14));
    CTrack* first = Track(11);
    CTrack* last = Track(13);
    Delete(12);
    auto set = TracksLeftAfterDeletion(layout, seq);
    ASSERT_EQ(set->size(), 2u);
    EXPECT_EQ((*set)[0], first);
    EXPECT_EQ((*set)[1], last) << "the third track is now the second";

    Delete(11);
    Delete(13);
    EXPECT_TRUE(TracksLeftAfterDeletion(layout, seq)->empty());
    EXPECT_TRUE(TracksLeftAfterDeletion(layout, nullptr)->empty());
}
