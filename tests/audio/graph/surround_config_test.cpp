// The surround configuration: the format table, speaker lookups, the front opening and the pan
// gains; and the topology manager handing its configuration out.
#include "audio/graph/surround_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/laws/pan_law.h"
#include "audio/graph/topology_manager.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_graph_engine_values.h"

namespace {

// Checks CSurroundConfig from selecting a format through to the values derived from it: speakers
// sorted by angle, channel masks, pan gains, output routing, fold-down matrices and the saved
// chunk. Selecting a format drives the rest, so a test usually sets the format first and then
// reads the results. Two index spaces run through the checks: channel numbers follow the format's
// own order, while speaker positions and pan gains follow ascending angle and leave out the LFE.
// Routing tests set up a FakeGraphEngineValues before the configuration, since the number of
// stereo outputs decides which outputs exist.
TEST(SurroundConfigTest, DefaultFormatIsFiveOne) {
    CSurroundConfig config;
    std::int32_t id = -2;
    ASSERT_EQ(config.GetFormatId(&id), S_OK);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(config.GetChannelCount(), 6u);
    EXPECT_EQ(config.GetSpeakerCount(), 5u);
    EXPECT_EQ(config.GetLfeChannel(), 3);
    // Pairs of angle and channel. Front left is channel 0 but sits last at 330 degrees, and the
    // LFE, channel 3, has no entry because it has no direction.
    const std::vector<std::pair<double, std::uint32_t>> sorted{{0, 2}, {30, 1}, {120, 5}, {240, 4}, {330, 0}};
    for (std::uint32_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(config.GetSpeaker(i).angle, sorted[i].first) << i;
        EXPECT_EQ(config.GetSpeaker(i).channel, sorted[i].second) << i;
    }
    // The opening runs across the front from the last speaker to the first one off centre: 30 +
    // 360 - 330 = 60. The centre speaker at 0 does not split it.
    EXPECT_EQ(config.GetWrapAngle(), 60.0);
    std::uint32_t mask = 0;
    ASSERT_EQ(config.GetChannelMask(&mask), S_OK);
    // Six channels give six bits: 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 = 0x3F. The LFE counts here
    // although it is missing from the speaker list.
    EXPECT_EQ(mask, 0x3Fu);
    // The argument is a channel and the result a position in the sorted list: channel 5 is back
    // right at 120 degrees, after 0 and 30, hence 2.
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

// A refused format is not a complete no-op: the id and speaker list stay, but the LFE channel is
// reset to -1. Callers must not assume the configuration is untouched after E_INVALIDARG.
TEST(SurroundConfigTest, UnknownFormatsKeepThePreviousButLoseTheLfe) {
    CSurroundConfig config;
    EXPECT_EQ(config.SetFormat(17), S_OK);
    EXPECT_EQ(config.GetLfeChannel(), 3);
    // Valid ids run from 0 to 35, so these are the nearest values outside either end.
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
    // Format 0 lists FL, FR, LFE, which puts the LFE on channel 2 instead of 3.
    EXPECT_EQ(config.GetLfeChannel(), 2);
}

TEST(SurroundConfigTest, FrontOpeningPerFormat) {
    struct Case {
        std::int32_t format;
        double wrap;
        std::uint32_t speakers;
    };
    // Worked openings: format 1 has a centre at 0, which is skipped, so 45 + 360 - 315 = 90;
    // format 9 gives 10 + 360 - 350 = 20; format 14 gives 72 + 360 - 288 = 144. Format 35 has nine
    // channels but eight speakers, as the LFE is not counted.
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
    // The bits do not rise with the speaker index: index 1 is the centre with 0x4 and index 2
    // front right with 0x2. Indices 11 and 12 yield no bit at all.
    const std::uint32_t bits[] = {0x1, 0x4, 0x2, 0x10, 0x100, 0x20, 0x200, 0x400, 0x40, 0x80, 0x8, 0, 0};
    for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(SpeakerIndexToChannelMask(i), bits[i]) << i;
}

// Gains of format 17 in speaker-list order: centre, right, back right, back left, left.
std::vector<double> gains17(double angle, double focus, double balance, std::uint32_t mask) {
    CSurroundConfig config;
    // No expected gain is negative, so an entry that ComputePanGains failed to write would show up
    // as -1.
    std::vector<double> g(5, -1.0);
    config.ComputePanGains(angle, focus, balance, mask, g.data(), 0);
    return g;
}

TEST(SurroundConfigTest, PanGainsSpreadPanAndMask) {
    // The front and rear weight at the centre of the default law (about 1).
    float rear = 0, front = 0;
    PanToStereoGainsByLaw(0.5f, &rear, &front, -1);
    // Exact equality matters: because front and rear weigh the same at balance 0.5, one
    // centreWeight can serve for speakers on both sides in the checks below.
    ASSERT_EQ(rear, front);
    const double centreWeight = front;
    // Focus 0: every speaker 1/sqrt(n).
    for (double g : gains17(100, 0.0, 0.5, 0)) EXPECT_NEAR(g, centreWeight / std::sqrt(5.0), 1e-12);
    // Focus 1 at a speaker: that speaker alone.
    std::vector<double> g = gains17(120, 1.0, 0.5, 0);
    // Position 2 is back right at 120 degrees, so the requested angle falls exactly on a speaker
    // and no neighbour shares the signal.
    EXPECT_NEAR(g[2], centreWeight, 1e-12);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(g[i], 0.0) << i;
    // Halfway between centre and right: sqrt(0.5) each.
    g = gains17(15, 1.0, 0.5, 0);
    // 15 degrees is midway between 0 and 30. The squares of the two gains, 0.5 + 0.5, still add up
    // to 1 before the balance weight, so the power is kept.
    EXPECT_NEAR(g[0], std::sqrt(0.5) * centreWeight, 1e-12);
    EXPECT_NEAR(g[1], std::sqrt(0.5) * centreWeight, 1e-12);
    // A masked speaker is silent and the others are not raised.
    const std::vector<double> open = gains17(100, 0.4, 0.5, 0);
    // 0x4 is the front centre bit, which is position 0 in the sorted list. The mask is given in
    // speaker bits, not in list positions or channel numbers.
    const std::vector<double> masked = gains17(100, 0.4, 0.5, 0x4);
    EXPECT_EQ(masked[0], 0.0);
    for (int i = 1; i < 5; ++i) EXPECT_DOUBLE_EQ(masked[i], open[i]);
    // Full rear balance silences the front speakers; the range is clamped.
    g = gains17(500, 0.0, 0.0, 0);
    EXPECT_EQ(g[0], 0.0);
    // At balance 0 the default law gives the rear a weight of sqrt(2), on top of the even spread
    // of 1/sqrt(5). The angle of 500 has no effect on this spread, since focus is 0.
    EXPECT_NEAR(g[2], std::sqrt(2.0) / std::sqrt(5.0), 1e-6);
}

TEST(SurroundConfigTest, SideSpeakersTakeNeitherBalanceWeight) {
    CSurroundConfig config;
    ASSERT_EQ(config.SetFormat(20), S_OK);  // L R Ls Rs and sides at 270 and 90
    std::vector<double> g(6);
    config.ComputePanGains(0, 0.0, 0.0, 0, g.data(), 0);  // rear balance: fronts silent
    // Sorted: 45, 90, 135, 225, 270, 315.
    EXPECT_EQ(g[0], 0.0);
    // Positions 1 and 4 are the sides at 90 and 270 degrees. They keep the plain 1/sqrt(6) even at
    // full rear balance, while the back speakers are raised by sqrt(2).
    EXPECT_NEAR(g[1], 1.0 / std::sqrt(6.0), 1e-12);
    EXPECT_NEAR(g[4], 1.0 / std::sqrt(6.0), 1e-12);
    EXPECT_NEAR(g[2], std::sqrt(2.0) / std::sqrt(6.0), 1e-6);
    // Another pan law changes the weights at the next call.
    config.SetPanLaw(4);  // linear
    config.ComputePanGains(0, 0.0, 0.25, 0, g.data(), 0);
    // Under the linear law the front weight is the balance itself, 0.25, and the rear weight is 1
    // - 0.25 = 0.75. The tolerance is wider than 1e-12 because the law works in float.
    EXPECT_NEAR(g[0], 0.25 / std::sqrt(6.0), 1e-7);
    EXPECT_NEAR(g[2], 0.75 / std::sqrt(6.0), 1e-7);
}

TEST(SurroundConfigTest, TopologyHandsOutItsConfiguration) {
    CTopologyManager topology;
    // The pointer gives access to the manager's own configuration, so this change must appear in
    // what GetSurroundConfig later writes into the caller's object.
    ASSERT_EQ(topology.GetSurroundConfigPtr()->SetFormat(5), S_OK);
    CSurroundConfig copy;
    ASSERT_EQ(topology.GetSurroundConfig(&copy), S_OK);
    std::int32_t id = 0;
    copy.GetFormatId(&id);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(copy.GetLfeChannel(), -1);
    EXPECT_EQ(topology.GetSurroundConfig(nullptr), E_POINTER);
}


// The 36 formats as the format table lists them: channels in channel order with their angles.
const char* const kSurroundFormatRows[36] = {
    "FL330 FR30 LFE",
    "FL315 FR45 FC0",
    "FL315 FR45 FC0 LFE",
    "FL315 FR45 BC180",
    "FL315 FR45 LFE BC180",
    "FL330 FR30 BL210 BR150",
    "FL315 FR45 BL225 BR135",
    "FL330 FR30 LFE BL240 BR120",
    "FL315 FR45 LFE BL225 BR135",
    "FL350 FR10 LFE BL190 BR170",
    "FL315 FR45 FC0 BC180",
    "FL330 FR30 FC0 BC180",
    "FL315 FR45 FC0 BC180",
    "FL315 FR45 FC0 LFE BC180",
    "FL288 FR72 FC0 BL216 BR144",
    "FL315 FC0 FR45 BL225 BR135 LFE",
    "FL315 FR45 BL225 BR135 FC0 LFE",
    "FL330 FR30 FC0 LFE BL240 BR120",
    "FL300 FR60 FC0 BL240 BR120 BC180",
    "FL315 FR45 FC0 BL225 BR135 BC180",
    "FL315 FR45 BL225 BR135 SL270 SR90",
    "FL315 FR45 FC0 LFE BL225 BR135 BC180",
    "FL315 FR45 LFE BL225 BR135 SL270 SR90",
    "FL330 FR30 FC0 LFE BL255 BR105 BC180",
    "FL309 FR51 FC0 BL206 BR154 SL257 SR103",
    "FL315 FR45 FC0 BL225 BR135 FLC330 FRC30",
    "FL315 FR45 FC0 BL225 BR135 SL270 SR90",
    "FL315 FR45 FC0 LFE BL225 BR135 FLC330 FRC30",
    "FL315 FR45 FC0 LFE BL225 BR135 SL270 SR90",
    "FL330 FR30 FC0 LFE BL210 BR150 SL270 SR90",
    "FL315 FR45 FC0 BL225 BR135 BC180 SL270 SR90",
    "FL315 FR45 FC0 BL225 BR135 FLC330 FRC30 BC180",
    "FL315 FR45 FC0 BL225 BR135 BC180 SL270 SR90",
    "FL315 FR45 FC0 LFE BL225 BR135 FLC330 FRC30 BC180",
    "FL315 FR45 FC0 LFE BL225 BR135 BC180 SL270 SR90",
    "FL330 FR30 FC0 LFE BL230 BR130 BC180 SL280 SR80",
};

// Rebuilds the expected channel order, mask, LFE channel, sorted speakers and opening from the
// text rows, then compares them with what the configuration derives. A changed table entry
// therefore has to be changed in its row as well.
TEST(SurroundConfigTest, EveryFormatMatchesTheTable) {
    const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> speakers{
        {"FL", {0, 0x1}},   {"FC", {1, 0x4}},   {"FR", {2, 0x2}},  {"BL", {3, 0x10}},
        {"BC", {4, 0x100}}, {"BR", {5, 0x20}},  {"SL", {6, 0x200}}, {"SR", {7, 0x400}},
        {"FLC", {8, 0x40}}, {"FRC", {9, 0x80}}, {"LFE", {10, 0x8}}};
    for (std::int32_t id = 0; id < 36; ++id) {
        CSurroundConfig config;
        ASSERT_EQ(config.SetFormat(id), S_OK) << id;
        std::istringstream row(kSurroundFormatRows[id]);
        std::string token;
        std::uint32_t channel = 0, mask = 0;
        std::int32_t lfe = -1;
        std::vector<std::pair<double, std::uint32_t>> byAngle;
        while (row >> token) {
            // Splits a token such as FLC330 into FLC and 330. LFE has no digits, so split is npos
            // and substr(0, npos) returns the whole token; the branch below must keep it away from
            // std::stod.
            const auto split = token.find_first_of("0123456789");
            const std::string name = token.substr(0, split);
            const auto& [speaker, bit] = speakers.at(name);
            std::uint32_t got = 99;
            ASSERT_EQ(config.GetChannelSpeaker(channel, &got), S_OK);
            EXPECT_EQ(got, speaker) << "format " << id << " channel " << channel;
            mask |= bit;
            if (name == "LFE")
                lfe = static_cast<std::int32_t>(channel);
            else
                byAngle.emplace_back(std::stod(token.substr(split)), channel);
            ++channel;
        }
        // Pairs sort by angle first, which turns channel order into the list order that GetSpeaker
        // uses. Format 17 goes from 330, 30, 0, 240, 120 to 0, 30, 120, 240, 330.
        std::sort(byAngle.begin(), byAngle.end());
        EXPECT_EQ(config.GetChannelCount(), channel) << id;
        EXPECT_EQ(config.GetSpeakerCount(), byAngle.size()) << id;
        EXPECT_EQ(config.GetLfeChannel(), lfe) << id;
        for (std::uint32_t i = 0; i < byAngle.size(); ++i) {
            EXPECT_EQ(config.GetSpeaker(i).angle, byAngle[i].first) << id;
            EXPECT_EQ(config.GetSpeaker(i).channel, byAngle[i].second) << id;
        }
        // A centre speaker at 0 is passed over, so the opening is measured between the nearest
        // speakers to its right and left.
        const double first = byAngle[0].first == 0.0 ? byAngle[1].first : byAngle[0].first;
        EXPECT_EQ(config.GetWrapAngle(), first + 360.0 - byAngle.back().first) << id;
        std::uint32_t got = 0;
        ASSERT_EQ(config.GetChannelMask(&got), S_OK);
        EXPECT_EQ(got, mask) << id;
    }
}

TEST(SurroundConfigTest, MaskConversionsAndPanPositions) {
    EXPECT_EQ(ChannelMaskToSpeakerIndex(0x1000, 0), 12u);
    // A nonzero second argument folds the higher speakers onto the basic ones: 0x1000 is speaker
    // 12 unfolded and becomes 0, front left.
    EXPECT_EQ(ChannelMaskToSpeakerIndex(0x1000, 1), 0u);
    // A mask with two bits set names no single speaker and gives 0. That is also the index of
    // front left, so the result alone cannot tell the two apart.
    EXPECT_EQ(ChannelMaskToSpeakerIndex(0x3, 0), 0u);
    EXPECT_EQ(ChannelMaskToSpeakerIndex(0x3, 1), 0u);
    EXPECT_EQ(ChannelMaskToSpeakerIndex(0x8, 0), 10u);
    EXPECT_EQ(ChannelMaskToSpeakerIndex(0x400, 1), 7u);
    // Entry k is the folded index for speaker 11 + k, whose bit is 0x800 << k. For k = 6 the bit
    // is 0x20000: speaker 17 unfolded, speaker 5 folded.
    const std::uint32_t folded[7] = {1, 0, 1, 2, 3, 4, 5};
    for (std::uint32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(ChannelMaskToSpeakerIndex(0x800u << k, 0), 11 + k);
        EXPECT_EQ(ChannelMaskToSpeakerIndex(0x800u << k, 1), folded[k]);
    }
    // Every speaker with a bit comes back from its bit.
    for (std::uint32_t speaker = 0; speaker < 11; ++speaker)
        EXPECT_EQ(ChannelMaskToSpeakerIndex(SpeakerIndexToChannelMask(speaker), 0), speaker);
    struct Case {
        double angle, position;
    };
    // The position is 0.5 - angle / 360, wrapped into 0 up to 1. For 270 that is -0.25, wrapped to
    // 0.75; 400 is the same direction as 40 and gives 0.5 - 0.1111 = 0.3889.
    for (const Case& c : {Case{0, 0.5}, Case{90, 0.25}, Case{270, 0.75}, Case{180, 0.0}, Case{-90, 0.75},
                          Case{400, 0.3888888888888889}, Case{360, 0.5}})
        EXPECT_NEAR(AngleToPanPosition(c.angle), c.position, 1e-12) << c.angle;
}

TEST(SurroundConfigTest, RoutingFollowsTheEnabledOutputs) {
    vexil_test::FakeGraphEngineValues engine;
    engine.stereoOutputs = 2;
    CSurroundConfig config;
    std::vector<std::uint32_t> order;
    ASSERT_EQ(config.GetChannelOrder(&order), S_OK);
    // Outputs are numbered from 1, and 0 means not routed. Two stereo outputs offer 1 to 4, which
    // leaves the fifth and sixth channels without one.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(config.GetChannelOrder(nullptr), E_POINTER);
    // The list must have one entry per channel, so two values are refused for the six channels of
    // format 17.
    EXPECT_EQ(config.SetChannelOrder({1, 2}), E_INVALIDARG);
    ASSERT_EQ(config.SetChannelOrder({3, 4, 1, 2, 0, 0}), S_OK);
    // Fewer channels keep their routing; the spare slots continue after the highest in use.
    ASSERT_EQ(config.SetFormat(1), S_OK);
    ASSERT_EQ(config.GetChannelOrder(&order), S_OK);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 4, 1}));
    EXPECT_EQ(config.GetChannelOutput(3), 0u);  // 5 is beyond four outputs
    engine.stereoOutputs = 4;
    ASSERT_EQ(config.SetFormat(6), S_OK);  // four channels: slot 3 keeps what it had
    ASSERT_EQ(config.GetChannelOrder(&order), S_OK);
    // Slot 3 was set to 0 when its next number, 5, exceeded the four outputs. More outputs exist
    // now, but selecting a format does not revive a slot that already holds 0.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 4, 1, 0}));
    // With eight outputs, the slots past the four channels continue after the highest one in use,
    // 4. Slot 4 therefore gets 5 and slot 7 gets 8, and slot 8 would need 9, so it stays at 0.
    EXPECT_EQ(config.GetChannelOutput(4), 5u);
    EXPECT_EQ(config.GetChannelOutput(8), 0u);
    // Without a configuration nothing is routed.
    engine.stereoOutputs = 0;
    CSurroundConfig bare;
    EXPECT_EQ(bare.GetChannelOutput(0), 0u);
}

TEST(SurroundConfigTest, FoldDownOfFormat17AndTheGainSetters) {
    CSurroundConfig config;
    // These pointers lead into the configuration's own matrices. The checks after SetLfeGain and
    // SetFormat read them again without fetching them anew, so recalculation has to happen in
    // place, and they must not be used after config is gone.
    const double* left = nullptr;
    const double* right = nullptr;
    ASSERT_EQ(config.GetDownmixMatrices(&left, &right), S_OK);
    EXPECT_EQ(config.GetDownmixMatrices(&left, nullptr), E_POINTER);
    // Sum of the weights that reach one side: centre, surround, LFE and the front speaker at 1.0.
    // It comes to 2.667081, so the factor is 0.374942 and a side's weights add up to 1.
    const double norm = 1.0 / (0.707946 + 0.707946 + 0.251189 + 1.0);
    // FL FR FC LFE BL BR
    const double wantLeft[6] = {norm, 0, norm * 0.707946, norm * 0.251189, norm * 0.707946, 0};
    const double wantRight[6] = {0, norm, norm * 0.707946, norm * 0.251189, 0, norm * 0.707946};
    for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(left[c], wantLeft[c], 1e-12) << c;
        EXPECT_NEAR(right[c], wantRight[c], 1e-12) << c;
    }
    EXPECT_NEAR(left[0], 0.374942, 1e-6);
    EXPECT_NEAR(left[2], 0.265439, 1e-6);
    EXPECT_NEAR(left[3], 0.094181, 1e-6);
    // Refused gains change nothing; an accepted one recomputes.
    for (double bad : {-0.1, 1.5, std::nan("")}) {
        EXPECT_EQ(config.SetCentreGain(bad), E_INVALIDARG);
        EXPECT_EQ(config.SetSurroundGain(bad), E_INVALIDARG);
        EXPECT_EQ(config.SetLfeGain(bad), E_INVALIDARG);
    }
    EXPECT_NEAR(left[2], 0.265439, 1e-6);
    ASSERT_EQ(config.SetLfeGain(0.0), S_OK);
    EXPECT_EQ(left[3], 0.0);
    // With the LFE weight gone the sum falls to 2.415892, so the remaining channels rise: front
    // left goes from 0.374942 to about 0.413926.
    EXPECT_NEAR(left[0], 1.0 / (0.707946 * 2 + 1.0), 1e-12);
    // Two rear speakers per side share the surround weight (format 30: back and side).
    ASSERT_EQ(config.SetFormat(30), S_OK);
    ASSERT_EQ(config.SetSurroundGain(1.0), S_OK);
    // The LFE term is zero because its gain was set to 0.0 above and format 30 has no LFE. The
    // factor is 1 / 2.707946 = 0.369284, and a third of it, 0.123095, goes to each surround
    // speaker checked below.
    const double n30 = 1.0 / (0.707946 + 1.0 + 0.0 + 1.0);
    std::uint32_t channel = 0;
    ASSERT_EQ(config.GetSpeakerChannel(kSpeakerSideLeft, &channel), S_OK);
    EXPECT_NEAR(left[channel], n30 / 3.0, 1e-12);  // back right, back centre, side right
    ASSERT_EQ(config.GetSpeakerChannel(kSpeakerBackCentre, &channel), S_OK);
    EXPECT_NEAR(left[channel], n30 / 3.0, 1e-12);
    // Back centre belongs to neither side, so it feeds both matrices with the same weight.
    EXPECT_NEAR(right[channel], n30 / 3.0, 1e-12);
}

TEST(SurroundConfigTest, CopiesAndAssignments) {
    vexil_test::FakeGraphEngineValues engine;
    // Three stereo outputs provide outputs 1 to 6, enough for the highest number in the order set
    // below.
    engine.stereoOutputs = 3;
    CSurroundConfig source;
    ASSERT_EQ(source.SetFormat(28), S_OK);
    source.SetBassManagement(1);
    source.SetCrossoverMode(3);
    ASSERT_EQ(source.SetChannelOrder({2, 1, 4, 3, 6, 5, 0, 0}), S_OK);
    ASSERT_EQ(source.SetCentreGain(0.5), S_OK);
    source.SetPanLaw(4);
    CSurroundConfig copy(source);
    CSurroundConfig assigned;
    // The object is built first and assigned on its own line, because an initialiser would call
    // the copy constructor and leave operator= untested.
    assigned = source;
    for (const CSurroundConfig* c : {&copy, &assigned}) {
        std::int32_t id = 0;
        c->GetFormatId(&id);
        EXPECT_EQ(id, 28);
        // The answer is S_OK or S_FALSE, and both count as success for SUCCEEDED. The result has
        // to be compared with S_OK, as here.
        EXPECT_EQ(c->IsBassManagementOn(), S_OK);
        std::uint32_t mode = 0;
        c->GetCrossoverMode(&mode);
        EXPECT_EQ(mode, 3u);
        std::vector<std::uint32_t> order;
        c->GetChannelOrder(&order);
        EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 4, 3, 6, 5, 0, 0}));
        EXPECT_EQ(c->GetCentreGain(), 0.5);
        EXPECT_EQ(c->GetLfeChannel(), 3);
    }
    // The copy keeps the pan law, the assignment keeps its own (the default).
    std::vector<double> a(7), b(7);
    copy.ComputePanGains(0, 0.0, 0.25, 0, a.data(), 0);
    assigned.ComputePanGains(0, 0.0, 0.25, 0, b.data(), 0);
    std::uint32_t fc = 0;
    copy.GetSpeakerChannel(kSpeakerFrontCentre, &fc);
    const int position = copy.FindSpeakerIndex(fc);
    EXPECT_NEAR(a[position], 0.25 / std::sqrt(7.0), 1e-7);
    // The two objects have the same format and balance, so the difference in gain can only come
    // from the pan law.
    EXPECT_GT(std::abs(b[position] - a[position]), 1e-3);
    EXPECT_EQ(source.IsBassManagementOn(), S_OK);
    CSurroundConfig off;
    EXPECT_EQ(off.IsBassManagementOn(), S_FALSE);
}

TEST(SurroundConfigTest, TheActiveDocumentsPanLawWeightsTheBalance) {
    vexil_test::FakeGraphEngineValues engine;
    CSurroundConfig config;  // default law while there is no active document
    std::vector<double> g(5);
    config.ComputePanGains(0, 0.0, 0.25, 0, g.data(), 0);
    float rear = 0, front = 0;
    PanToStereoGainsByLaw(0.25f, &rear, &front, -1);
    EXPECT_NEAR(g[0], front / std::sqrt(5.0), 1e-7);
    // No SetPanLaw call is made on config. The law of the active document is picked up at the next
    // ComputePanGains, so a law remembered from the first call would fail here.
    engine.panLaw = 4;  // linear
    config.ComputePanGains(0, 0.0, 0.25, 0, g.data(), 0);
    EXPECT_NEAR(g[0], 0.25 / std::sqrt(5.0), 1e-7);
    EXPECT_NEAR(g[2], 0.75 / std::sqrt(5.0), 1e-7);
}

// Mix threads share one configuration: each must get the weights of its own balance, never
// a pair cached for another caller's balance.
TEST(SurroundConfigStressTest, ConcurrentBalancesKeepTheirOwnWeights) {
    CSurroundConfig config;
    config.SetPanLaw(4);  // linear: front weight = balance
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The threads use 0.2, 0.4, 0.6 and 0.8. Neighbouring values differ by 0.2 / sqrt(5),
            // about 0.089, in the front gain, so weights taken from another thread far exceed the
            // 1e-6 limit.
            const double balance = 0.2 * (t + 1);
            std::vector<double> g(5);
            for (int i = 0; i < kRounds; ++i) {
                config.ComputePanGains(0, 0.0, balance, 0, g.data(), 0);
                // Front and rear are both checked so that a pair mixed from two balances is caught
                // too. For 0.2 the expected gains are about 0.0894 and 0.3578.
                if (std::abs(g[0] - balance / std::sqrt(5.0)) > 1e-6 ||
                    std::abs(g[2] - (1.0 - balance) / std::sqrt(5.0)) > 1e-6)
                    wrong.fetch_add(1);
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    // The threads hold references to config and wrong, so they must be joined before the count is
    // read and before those locals are destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- persistence ---------------------------------------------------------

node_test::Bytes SurroundGoldenChunk() {
    using node_test::Bytes;
    // Version 0 holds ten 32-bit values, beginning with the format; the fourth is the channel
    // count, 6, which says how many output numbers follow.
    Bytes v0;
    for (std::uint32_t v : {17u, 0u, 2u, 6u, 1u, 2u, 3u, 4u, 0u, 0u})
        node_test::PutU32(v0, v);
    Bytes v1;
    for (double g : {0.5, 0.25, 0.125}) {
        std::uint64_t bits = 0;
        // Copies the bit pattern of the double, which is then written as two 32-bit halves, low
        // half first. The gains come in the order centre, surround, LFE.
        std::memcpy(&bits, &g, 8);
        node_test::PutU32(v1, static_cast<std::uint32_t>(bits));
        node_test::PutU32(v1, static_cast<std::uint32_t>(bits >> 32));
    }
    Bytes body = node_test::Chunk(0x200a, 0, v0);
    const Bytes second = node_test::Chunk(0x200a, 1, v1);
    body.insert(body.end(), second.begin(), second.end());
    // The outer chunk wraps the version 0 chunk followed by the version 1 chunk. Reordering them
    // would break the byte comparison with what the configuration saves.
    return node_test::Chunk(0x200a, 1, body);
}

TEST(SurroundConfigTest, SavesTheChunkOfTheFormatAndLoadsItBack) {
    vexil_test::FakeGraphEngineValues engine;
    engine.stereoOutputs = 2;
    CSurroundConfig config;
    ASSERT_EQ(config.SetCentreGain(0.5), S_OK);
    ASSERT_EQ(config.SetSurroundGain(0.25), S_OK);
    ASSERT_EQ(config.SetLfeGain(0.125), S_OK);
    const node_test::Bytes golden = SurroundGoldenChunk();
    // 40 bytes of version 0 and 24 bytes of gains make 64; the three chunks add 12 bytes each,
    // which gives 100.
    ASSERT_EQ(golden.size(), 100u);
    EXPECT_EQ(node_test::SaveToBytes(&config), golden);

    CSurroundConfig loaded;
    // Starts from a three-channel format so that the load has to replace the format, LFE and
    // routing, not merely leave matching defaults in place.
    ASSERT_EQ(loaded.SetFormat(1), S_OK);
    ASSERT_EQ(node_test::LoadFrom(&loaded, golden), S_OK);
    std::int32_t id = 0;
    loaded.GetFormatId(&id);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(loaded.GetLfeChannel(), 3);
    EXPECT_EQ(loaded.GetSurroundGain(), 0.25);
    std::vector<std::uint32_t> order;
    loaded.GetChannelOrder(&order);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(loaded.GetOutputsAdjusted(), 0u);
    const double* left = nullptr;
    const double* right = nullptr;
    loaded.GetDownmixMatrices(&left, &right);
    // The loaded gains must reach the matrices as well as the getters: 0.5 / 1.875 = 0.266667.
    EXPECT_NEAR(left[2], 0.5 / (0.5 + 0.25 + 0.125 + 1.0), 1e-12);
    EXPECT_EQ(node_test::SaveToBytes(&loaded), golden);
}

// Bytes of a version-0 body with the given format and outputs, and the default gains.
node_test::Bytes SurroundChunkWith(std::uint32_t format, std::uint32_t count,
                                   const std::vector<std::uint32_t>& outputs) {
    node_test::Bytes v0;
    // The count is passed separately from the outputs, so a test can write a count that does not
    // match the values that follow.
    for (std::uint32_t v : {format, 0u, 2u, count})
        node_test::PutU32(v0, v);
    for (std::uint32_t v : outputs)
        node_test::PutU32(v0, v);
    return node_test::Chunk(0x200a, 1, node_test::Chunk(0x200a, 0, v0));
}

TEST(SurroundConfigTest, LoadingClampsOutputsToThePresentHardware) {
    vexil_test::FakeGraphEngineValues engine;
    struct Case {
        std::uint32_t outputs;
        std::uint32_t stored, loaded, adjusted;
    };
    // Two stereo outputs accept numbers up to 4. A stored 9 is loaded as 2 and reported as
    // adjusted, 4 passes unchanged, and 0 stays 0 without a report because it means not routed.
    for (const Case& c : {Case{2, 9, 2, 1}, Case{0, 9, 0, 1}, Case{2, 4, 4, 0}, Case{2, 0, 0, 0}}) {
        engine.stereoOutputs = c.outputs;
        CSurroundConfig config;
        ASSERT_EQ(node_test::LoadFrom(&config, SurroundChunkWith(17, 6, {c.stored, 1, 1, 1, 1, 1})), S_OK);
        EXPECT_EQ(config.GetChannelOutput(0), c.loaded) << c.stored;
        EXPECT_EQ(config.GetOutputsAdjusted(), c.adjusted) << c.stored;
    }
    engine.stereoOutputs = 4;
    // Values beyond the channel count are read and skipped; an unknown format falls back to 17.
    CSurroundConfig config;
    // Format 1 has three channels but five values are stored: 5, 6 and 7 are kept, and the two 8s
    // must still be consumed from the chunk.
    ASSERT_EQ(node_test::LoadFrom(&config, SurroundChunkWith(1, 5, {5, 6, 7, 8, 8})), S_OK);
    std::vector<std::uint32_t> order;
    config.GetChannelOrder(&order);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 6, 7}));
    // The object held format 1 before this load, so ending at 17 shows a fixed fallback and not
    // the previous format. Unlike a refused SetFormat, the load succeeds and the LFE is present.
    ASSERT_EQ(node_test::LoadFrom(&config, SurroundChunkWith(77, 6, {1, 2, 3, 4, 5, 6})), S_OK);
    std::int32_t id = 0;
    config.GetFormatId(&id);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(config.GetLfeChannel(), 3);
    EXPECT_EQ(config.SetChannelOrder({1, 2, 3, 4, 5, 6}), S_OK);
    EXPECT_EQ(config.GetOutputsAdjusted(), 0u);
}

TEST(SurroundConfigTest, DamagedChunksFailWithoutRunningAway) {
    const node_test::Bytes golden = SurroundGoldenChunk();
    // Tries each shorter length from 0 to 99 bytes, so the cut falls inside headers and values as
    // well as between chunks. The channel count has to stay bounded even after a failed load.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        CSurroundConfig config;
        const node_test::Bytes part(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(node_test::LoadFrom(&config, part))) << cut;
        EXPECT_LE(config.GetChannelCount(), 18u);
    }
    // A count far beyond the bytes is refused at once instead of being read value by value.
    CSurroundConfig config;
    EXPECT_TRUE(FAILED(node_test::LoadFrom(&config, SurroundChunkWith(17, 0xFFFFFFFFu, {1, 2}))));
    // Stored gains outside 0..1 keep the defaults.
    node_test::Bytes v1;
    for (int i = 0; i < 6; ++i)
        node_test::PutU32(v1, 0xFFFFFFFFu);  // three NaNs
    // The body has no version 0 chunk, and loading still succeeds. Unusable gains are ignored and
    // not treated as an error.
    node_test::Bytes body = node_test::Chunk(0x200a, 1, v1);
    CSurroundConfig gains;
    ASSERT_EQ(node_test::LoadFrom(&gains, node_test::Chunk(0x200a, 1, body)), S_OK);
    EXPECT_EQ(gains.GetCentreGain(), CSurroundConfig::kDefaultCentreGain);
}

TEST(SurroundFormatTest, DescriptorsOfTheTable) {
    CSurroundFormat five(17);
    std::uint32_t count = 0, picture = 0;
    ASSERT_EQ(five.GetChannelCount(&count), S_OK);
    EXPECT_EQ(count, 6u);
    ASSERT_EQ(five.GetPictureId(&picture), S_OK);
    EXPECT_EQ(picture, 2279u);
    EXPECT_EQ(five.GetNameId(), 18512u);
    CString label;
    ASSERT_EQ(five.GetChannelLabel(3, &label), S_OK);
    EXPECT_EQ(label, CString(u"LFE"));
    EXPECT_EQ(five.GetChannelLabel(6, &label), E_INVALIDARG);
    EXPECT_EQ(five.GetChannelDisplayName(0, nullptr), E_POINTER);
    // Speaker names exist for indices 0 to 17, so 18 is the first one refused.
    EXPECT_EQ(CSurroundFormat::LoadSpeakerName(18, &label), E_FAIL);
    CString name;
    ASSERT_EQ(five.GetName(&name), S_OK);
    EXPECT_EQ(name, CString(u"5.1 (L R C LFE Ls Rs)"));
    ASSERT_EQ(five.GetChannelDisplayName(4, &name), S_OK);
    EXPECT_EQ(name, CString(u"Back Left"));
    ASSERT_EQ(CSurroundFormat::LoadSpeakerName(17, &name), S_OK);
    EXPECT_EQ(name, CString(u"Top Back Right"));
    // An id outside the table still makes a usable object: name and picture are 0, while its
    // configuration keeps the default six channels without an LFE, just as after a refused
    // SetFormat.
    CSurroundFormat bad(36);
    EXPECT_EQ(bad.GetNameId(), 0u);
    bad.GetPictureId(&picture);
    EXPECT_EQ(picture, 0u);
    EXPECT_EQ(bad.Config().GetLfeChannel(), -1);
    bad.GetChannelCount(&count);
    EXPECT_EQ(count, 6u);
}

}  // namespace
