// The surround configuration: the format table, speaker lookups, the front opening and the pan
// gains; and the topology manager handing its configuration out.
#include "audio/graph/surround_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/data/laws/pan_law.h"
#include "audio/graph/topology_manager.h"

namespace {

TEST(SurroundConfigTest, DefaultFormatIsFiveOne) {
    CSurroundConfig config;
    std::int32_t id = -2;
    ASSERT_EQ(config.GetFormatId(&id), S_OK);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(config.GetChannelCount(), 6u);
    EXPECT_EQ(config.GetSpeakerCount(), 5u);
    EXPECT_EQ(config.GetLfeChannel(), 3);
    const std::vector<std::pair<double, std::uint32_t>> sorted{{0, 2}, {30, 1}, {120, 5}, {240, 4}, {330, 0}};
    for (std::uint32_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(config.GetSpeaker(i).angle, sorted[i].first) << i;
        EXPECT_EQ(config.GetSpeaker(i).channel, sorted[i].second) << i;
    }
    EXPECT_EQ(config.GetWrapAngle(), 60.0);
    std::uint32_t mask = 0;
    ASSERT_EQ(config.GetChannelMask(&mask), S_OK);
    EXPECT_EQ(mask, 0x3Fu);
    EXPECT_EQ(config.FindSpeakerIndex(5), 2);
    EXPECT_EQ(config.FindSpeakerIndex(3), -1);  // the LFE
    EXPECT_EQ(config.FindSpeakerIndex(9), -1);
    std::uint32_t speaker = 99, channel = 99;
    ASSERT_EQ(config.GetChannelSpeaker(3, &speaker), S_OK);
    EXPECT_EQ(speaker, static_cast<std::uint32_t>(kSpeakerLfe));
    EXPECT_EQ(config.GetChannelSpeaker(6, &speaker), E_INVALIDARG);
    EXPECT_EQ(config.GetChannelSpeaker(0, nullptr), E_POINTER);
    ASSERT_EQ(config.GetSpeakerChannel(kSpeakerBackRight, &channel), S_OK);
    EXPECT_EQ(channel, 5u);
    EXPECT_EQ(config.GetSpeakerChannel(kSpeakerSideLeft, &channel), E_INVALIDARG);
    EXPECT_EQ(config.GetSpeakerChannel(kSpeakerFrontLeft, nullptr), E_POINTER);
    EXPECT_EQ(config.GetFormatId(nullptr), E_POINTER);
}

TEST(SurroundConfigTest, UnknownFormatsKeepThePreviousButLoseTheLfe) {
    CSurroundConfig config;
    EXPECT_EQ(config.SetFormat(17), S_OK);
    EXPECT_EQ(config.GetLfeChannel(), 3);
    for (std::int32_t bad : {36, -1}) {
        EXPECT_EQ(config.SetFormat(bad), E_INVALIDARG);
        std::int32_t id = 0;
        config.GetFormatId(&id);
        EXPECT_EQ(id, 17);
        EXPECT_EQ(config.GetSpeakerCount(), 5u);
        EXPECT_EQ(config.GetLfeChannel(), -1);
    }
    // Selecting it again restores the LFE only through another format.
    EXPECT_EQ(config.SetFormat(0), S_OK);
    EXPECT_EQ(config.GetLfeChannel(), 2);
}

TEST(SurroundConfigTest, FrontOpeningPerFormat) {
    struct Case {
        std::int32_t format;
        double wrap;
        std::uint32_t speakers;
    };
    for (const Case& k : {Case{0, 60, 2}, Case{1, 90, 3}, Case{9, 20, 4}, Case{14, 144, 5}, Case{35, 60, 8}}) {
        CSurroundConfig config;
        ASSERT_EQ(config.SetFormat(k.format), S_OK);
        EXPECT_EQ(config.GetWrapAngle(), k.wrap) << k.format;
        EXPECT_EQ(config.GetSpeakerCount(), k.speakers) << k.format;
        for (std::uint32_t i = 1; i < config.GetSpeakerCount(); ++i)
            EXPECT_LT(config.GetSpeaker(i - 1).angle, config.GetSpeaker(i).angle);
    }
}

TEST(SurroundConfigTest, SpeakerMaskBits) {
    const std::uint32_t bits[] = {0x1, 0x4, 0x2, 0x10, 0x100, 0x20, 0x200, 0x400, 0x40, 0x80, 0x8, 0, 0};
    for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(SpeakerIndexToChannelMask(i), bits[i]) << i;
}

// Gains of format 17 in speaker-list order: centre, right, back right, back left, left.
std::vector<double> gains17(double angle, double focus, double balance, std::uint32_t mask) {
    CSurroundConfig config;
    std::vector<double> g(5, -1.0);
    config.ComputePanGains(angle, focus, balance, mask, g.data(), 0);
    return g;
}

TEST(SurroundConfigTest, PanGainsSpreadPanAndMask) {
    // The front and rear weight at the centre of the default law (about 1).
    float rear = 0, front = 0;
    PanToStereoGainsByLaw(0.5f, &rear, &front, -1);
    ASSERT_EQ(rear, front);
    const double centreWeight = front;
    // Focus 0: every speaker 1/sqrt(n).
    for (double g : gains17(100, 0.0, 0.5, 0)) EXPECT_NEAR(g, centreWeight / std::sqrt(5.0), 1e-12);
    // Focus 1 at a speaker: that speaker alone.
    std::vector<double> g = gains17(120, 1.0, 0.5, 0);
    EXPECT_NEAR(g[2], centreWeight, 1e-12);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(g[i], 0.0) << i;
    // Halfway between centre and right: sqrt(0.5) each.
    g = gains17(15, 1.0, 0.5, 0);
    EXPECT_NEAR(g[0], std::sqrt(0.5) * centreWeight, 1e-12);
    EXPECT_NEAR(g[1], std::sqrt(0.5) * centreWeight, 1e-12);
    // A masked speaker is silent and the others are not raised.
    const std::vector<double> open = gains17(100, 0.4, 0.5, 0);
    const std::vector<double> masked = gains17(100, 0.4, 0.5, 0x4);
    EXPECT_EQ(masked[0], 0.0);
    for (int i = 1; i < 5; ++i) EXPECT_DOUBLE_EQ(masked[i], open[i]);
    // Full rear balance silences the front speakers; the range is clamped.
    g = gains17(500, 0.0, 0.0, 0);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(g[2], std::sqrt(2.0) / std::sqrt(5.0), 1e-6);
}

TEST(SurroundConfigTest, SideSpeakersTakeNeitherBalanceWeight) {
    CSurroundConfig config;
    ASSERT_EQ(config.SetFormat(20), S_OK);  // L R Ls Rs and sides at 270 and 90
    std::vector<double> g(6);
    config.ComputePanGains(0, 0.0, 0.0, 0, g.data(), 0);  // rear balance: fronts silent
    // Sorted: 45, 90, 135, 225, 270, 315.
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(g[1], 1.0 / std::sqrt(6.0), 1e-12);
    EXPECT_NEAR(g[4], 1.0 / std::sqrt(6.0), 1e-12);
    EXPECT_NEAR(g[2], std::sqrt(2.0) / std::sqrt(6.0), 1e-6);
    // Another pan law changes the weights at the next call.
    config.SetPanLaw(4);  // linear
    config.ComputePanGains(0, 0.0, 0.25, 0, g.data(), 0);
    EXPECT_NEAR(g[0], 0.25 / std::sqrt(6.0), 1e-7);
    EXPECT_NEAR(g[2], 0.75 / std::sqrt(6.0), 1e-7);
}

TEST(SurroundConfigTest, TopologyHandsOutItsConfiguration) {
    CTopologyManager topology;
    ASSERT_EQ(topology.GetSurroundConfigPtr()->SetFormat(5), S_OK);
    CSurroundConfig copy;
    ASSERT_EQ(topology.GetSurroundConfig(&copy), S_OK);
    std::int32_t id = 0;
    copy.GetFormatId(&id);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(copy.GetLfeChannel(), -1);
    EXPECT_EQ(topology.GetSurroundConfig(nullptr), E_POINTER);
}

}  // namespace
