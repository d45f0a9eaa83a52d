#include "ui/commands/mixdown_placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(MixdownPlacement, DuplicatedDestinationPositions) {
    const struct {
        std::int32_t first, renderers;
        bool split;
        std::int32_t tracks;
        std::vector<std::int32_t> positions;
    } cases[] = {
        {0, 2, true, 5, {0, 1, 2, 3}},  // split stereo doubles the count
        {0, 2, false, 5, {0, 1}},
        {2, 3, false, 3, {2}},          // past the last track: nothing to keep
        {-1, 3, false, 3, {}},
        {4, 1, false, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MixdownDuplicatePositions(c.first, c.renderers, c.split, c.tracks), c.positions)
            << c.first << " " << c.renderers << " " << c.split;
}

TEST(MixdownPlacement, OutputsFillTracksFromTheFirstThenNewOnesAndSkipEmptyAudio) {
    // First track 2 of three: the track at 2, then a new track at 3.
    auto plan = PlanMixdownOutputs(2, 3, {100, 100});
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[0].newTrack);
    EXPECT_EQ(plan[0].position, 2);
    EXPECT_TRUE(plan[1].newTrack);
    EXPECT_EQ(plan[1].position, 3);

    // An empty output is skipped and does not advance the position.
    plan = PlanMixdownOutputs(0, 3, {100, 0, 100});
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].position, 0);
    EXPECT_TRUE(plan[1].skipped);
    EXPECT_EQ(plan[2].position, 1);
    EXPECT_FALSE(plan[2].newTrack);

    // Negative: every output gets a new track, recorded without a position.
    plan = PlanMixdownOutputs(-1, 3, {5, 5});
    for (const auto& place : plan) {
        EXPECT_TRUE(place.newTrack);
        EXPECT_EQ(place.position, -1);
    }
}

TEST(MixdownPlacement, NewTrackNamesAndPans) {
    MixdownTrackLook look = MixdownNewTrackLook(u"mix", 0, 1, u"L");
    EXPECT_EQ(look.name, u"mix");
    EXPECT_DOUBLE_EQ(look.pan, 0.5);
    look = MixdownNewTrackLook(u"mix", 0, 2, u"L");
    EXPECT_EQ(look.name, u"mix");
    EXPECT_DOUBLE_EQ(look.pan, 0.0);
    look = MixdownNewTrackLook(u"mix", 1, 2, u"R");
    EXPECT_DOUBLE_EQ(look.pan, 1.0);
    look = MixdownNewTrackLook(u"mix", 2, 3, u"C");
    EXPECT_EQ(look.name, u"mix, C");
    EXPECT_DOUBLE_EQ(look.pan, 0.5);
}
