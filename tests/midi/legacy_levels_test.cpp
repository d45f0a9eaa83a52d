// Older 7-bit fader levels as gains under each fader law, as fader positions,
// and left/right pairs as a level and a balance; the law comes from the
// audio configuration when one is registered. Also the four form hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "midi/levels/legacy_levels.h"
#include "tests/support/fake_aud_config.h"

namespace vexil_test {
namespace {

class LegacyLevelsTest : public ::testing::Test {
protected:
    LegacyLevelsTest() { SetLegacyLevelAudConfig(&config); }
    ~LegacyLevelsTest() override { SetLegacyLevelAudConfig(nullptr); }
    FakeAudConfig config;
};

struct LevelCase {
    std::int32_t value;
    double gain;
};

TEST_F(LegacyLevelsTest, SteppedLawDoublesEveryEightSteps) {
    const std::vector<LevelCase> cases = {
        {0, 0.0},           {1, 2.0 / 32768},  {6, 7.0 / 32768},   {7, 8.0 / 32768},
        {8, 9.0 / 32768},   {14, 15.0 / 32768}, {15, 16.0 / 32768}, {95, 0.5},
        {102, 0.9375},      {103, 1.0},        {104, 1.125},       {110, 1.875},
        {111, 2.0},         {126, 7.5},        {127, 8.0},         {-1, 1.0},
        {128, 1.0},         {-200, 1.0},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LegacyFaderToGain(c.value), c.gain);
    }
}

TEST_F(LegacyLevelsTest, PowerLawSquaresBelowUnityAndRaisesToTheSixthAbove) {
    for (std::int32_t law : {1, 2}) {
        ASSERT_EQ(config.SetVolumeMethod(law), S_OK);
        SCOPED_TRACE(law);
        EXPECT_NEAR(LegacyFaderToGain(103), 1.0, 1e-6);
        EXPECT_NEAR(LegacyFaderToGain(51), std::pow(51.0 / 103, 2), 1e-5);
        EXPECT_NEAR(LegacyFaderToGain(51), 0.245, 5e-4);
        EXPECT_NEAR(LegacyFaderToGain(127), std::pow(127.0 / 103, 6), 1e-4);
        EXPECT_EQ(LegacyFaderToGain(0), 0.0);
        EXPECT_EQ(LegacyFaderToGain(128), 1.0);
    }
}

TEST_F(LegacyLevelsTest, UnusableConfigurationMeansTheSteppedLaw) {
    EXPECT_EQ(config.SetVolumeMethod(3), E_INVALIDARG);
    EXPECT_EQ(config.SetVolumeMethod(-1), E_INVALIDARG);
    EXPECT_EQ(GetLegacyFaderLaw(), 0);
    config.faderLaw = 7;  // a configuration answering outside its range
    EXPECT_EQ(GetLegacyFaderLaw(), 0);
    config.faderLaw = 1;
    EXPECT_EQ(GetLegacyFaderLaw(), 1);
    config.failReads = true;
    EXPECT_EQ(GetLegacyFaderLaw(), 0);
    EXPECT_EQ(LegacyFaderToGain(111), 2.0);
    SetLegacyLevelAudConfig(nullptr);
    EXPECT_EQ(GetLegacyFaderLaw(), 0);
}

TEST_F(LegacyLevelsTest, VolumeBecomesAFaderPositionOfItsSquare) {
    EXPECT_EQ(LegacyVolumeToFaderPosition(0), GainToFaderPosition(0.0f));
    EXPECT_EQ(LegacyVolumeToFaderPosition(-1), GainToFaderPosition(1.0f));
    EXPECT_EQ(LegacyVolumeToFaderPosition(128), GainToFaderPosition(1.0f));
    EXPECT_EQ(LegacyVolumeToFaderPosition(64), GainToFaderPosition(4096 * 6.200012e-5f));
    EXPECT_NEAR(LegacyVolumeToFaderPosition(127), GainToFaderPosition(1.0f), 1e-5);
    EXPECT_LT(LegacyVolumeToFaderPosition(64), LegacyVolumeToFaderPosition(100));
}

struct PairCase {
    std::int32_t law;
    std::int32_t left;
    std::int32_t right;
    float louderGain;
    double balance;
};

TEST_F(LegacyLevelsTest, PairGivesTheLouderSidesPositionAndABalance) {
    const std::vector<PairCase> cases = {
        {0, 103, 103, 1.0f, 0.5},   {0, 0, 103, 1.0f, 1.0},    {0, 103, 0, 1.0f, 0.0},
        {0, 95, 103, 1.0f, 0.75},   {0, 103, 95, 1.0f, 0.25},  {0, 111, 95, 2.0f, 0.125},
        {0, -1, 128, 1.0f, 0.5},    {0, 0, 0, 0.0f, 0.5},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "/" << c.right);
        ASSERT_EQ(config.SetVolumeMethod(c.law), S_OK);
        double level = -1;
        double balance = -1;
        ConvertLegacyVolumePair(c.left, c.right, &level, &balance);
        EXPECT_EQ(level, GainToFaderPosition(c.louderGain));
        EXPECT_EQ(balance, c.balance);
    }
    // Under the power law the gains are rounded to single precision first.
    ASSERT_EQ(config.SetVolumeMethod(1), S_OK);
    double level = 0;
    double balance = 0;
    ConvertLegacyVolumePair(51, 103, &level, &balance);
    const float left = static_cast<float>(LegacyFaderToGain(51));
    const float right = static_cast<float>(LegacyFaderToGain(103));
    EXPECT_EQ(level, GainToFaderPosition(right));
    EXPECT_EQ(balance, 1.0 - static_cast<double>(left) / right * 0.5);
    EXPECT_NEAR(balance, 1.0 - 0.245 * 0.5, 1e-3);
}

TEST(LegacyFileHooks, EachAnswersOne) {
    for (auto hook : {&ReadDmstForm, &ReadDmsgForm, &WriteDmstForm, &WriteDmsgForm}) {
        std::int32_t result = 0;
        hook(0x12345678, 0xFFFFFFFF, &result);
        EXPECT_EQ(result, 1);
    }
}

}  // namespace
}  // namespace vexil_test
