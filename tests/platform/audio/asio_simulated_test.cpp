// The ASIO host layer over simulated drivers on the manual clock: the driver list, the
// driver's answers, buffer switches one per period with alternating halves, and the resets,
// resyncs and slow switches a test injects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "asio_test_host.h"
#include "platform/audio/asio.h"
#include "platform/system/clock.h"
#include "wave_test_support.h"

namespace {

using namespace asio_test;

constexpr std::int32_t kSimFrames = 480;  // 10 ms at 48 kHz

// Every test starts with the driver loaded and initialised but without buffers, so each one
// creates what it needs before it starts the driver.
class AsioSimulated : public ::testing::Test {
protected:
    void SetUp() override {
        platform::audio::SimulatedAsioOptions o;
        o.name = "Sim Eight";
        o.inputs = 8;
        o.outputs = 8;
        o.bufferFrames = kSimFrames;
        o.otherRate = -1;  // another rate is refused as an invalid mode
        platform::audio::AddSimulatedAsioDriver(o);
        ASSERT_TRUE(loadAsioDriver("Sim Eight"));
        ASIODriverInfo info{};
        info.asioVersion = 2;
        ASSERT_EQ(ASIOInit(&info), ASE_OK);
        EXPECT_STREQ(info.name, "Sim Eight");
    }
    // Runs even when an assertion in SetUp failed, so the result of ASIOExit is not checked. The
    // driver is shut down before its registration is removed.
    void TearDown() override {
        ASIOExit();
        platform::audio::RemoveSimulatedAsioDrivers();
    }

    // As a fixture member the clock exists before SetUp and outlives TearDown, so it covers the
    // driver's whole life. Time moves only when a test calls advance.
    platform::ManualClock clock;
};

TEST_F(AsioSimulated, ListsTheDriverAndAnswersItsQueries) {
    // The name is searched for over the whole list because other drivers may be listed too and no
    // position is promised.
    bool listed = false;
    for (int i = 0; i < asioGetNumDev(); ++i) {
        char name[32];
        ASSERT_EQ(asioGetDriverName(i, name, sizeof name), 0);
        listed = listed || std::string(name) == "Sim Eight";
    }
    EXPECT_TRUE(listed);
    char name[32];
    EXPECT_EQ(asioGetDriverName(asioGetNumDev(), name, sizeof name), -1);
    // A failed load is not neutral: it drops the driver SetUp had loaded. Loading again is not
    // enough either, as queries answer ASE_NotPresent until ASIOInit has run.
    EXPECT_FALSE(loadAsioDriver("No Such Driver"));
    EXPECT_EQ(ASIOStart(), ASE_NotPresent) << "the failed load unloaded the driver";
    ASSERT_TRUE(loadAsioDriver("Sim Eight"));
    EXPECT_EQ(ASIOGetChannels(nullptr, nullptr), ASE_NotPresent) << "not initialised yet";
    ASIODriverInfo info{};
    ASSERT_EQ(ASIOInit(&info), ASE_OK);

    std::int32_t ins = 0;
    std::int32_t outs = 0;
    ASSERT_EQ(ASIOGetChannels(&ins, &outs), ASE_OK);
    EXPECT_EQ(ins, 8);
    EXPECT_EQ(outs, 8);
    // The granularity starts at -1 so that the 0 expected below proves the driver wrote it.
    // Minimum, maximum and preferred size are equal, so there is no step between sizes.
    std::int32_t mn = 0, mx = 0, pref = 0, gran = -1;
    ASSERT_EQ(ASIOGetBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(mn, kSimFrames);
    EXPECT_EQ(mx, kSimFrames);
    EXPECT_EQ(pref, kSimFrames);
    EXPECT_EQ(gran, 0);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(ASIOCanSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(ASIOCanSampleRate(44100.0), ASE_NoClock);
    EXPECT_EQ(ASIOSetSampleRate(44100.0), ASE_InvalidMode);
    EXPECT_EQ(ASIOSetSampleRate(0.0), ASE_OK) << "the external clock";
    ASIOChannelInfo ch{};
    // Channels count from 0 but their names from 1, so channel 7 is "Out 8" and index 8 is the
    // first one out of range.
    ch.channel = 7;
    ch.isInput = ASIOFalse;
    ASSERT_EQ(ASIOGetChannelInfo(&ch), ASE_OK);
    EXPECT_STREQ(ch.name, "Out 8");
    EXPECT_EQ(ch.type, ASIOSTInt32LSB);
    EXPECT_EQ(ch.isActive, ASIOFalse);
    ch.channel = 8;
    EXPECT_EQ(ASIOGetChannelInfo(&ch), ASE_InvalidParameter);
    ASIOSamples pos{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(ASIOGetSamplePosition(&pos, &stamp), ASE_SPNotAdvancing);
    EXPECT_EQ(ASIOStart(), ASE_InvalidMode) << "no buffers yet";
}

// The three refusals each have one fault: 240 frames instead of 480, input 8 where the last is 7,
// and input 1 given twice.
TEST_F(AsioSimulated, CreatesBuffersOnlyOfItsSizeForChannelsItHasOnce) {
    EXPECT_EQ(createBuffers({0}, {0}, kSimFrames / 2, 4), ASE_InvalidParameter);
    EXPECT_EQ(createBuffers({8}, {0}, kSimFrames, 4), ASE_InvalidParameter);
    EXPECT_EQ(createBuffers({1, 1}, {0}, kSimFrames, 4), ASE_InvalidParameter);
    ASSERT_EQ(createBuffers({0, 1}, {0, 1}, kSimFrames, 4), ASE_OK);
    // Both halves of a channel must exist and be distinct, because the host works on one while the
    // driver uses the other.
    for (auto& b : record().infos) {
        EXPECT_NE(b.buffers[0], nullptr);
        EXPECT_NE(b.buffers[1], nullptr);
        EXPECT_NE(b.buffers[0], b.buffers[1]);
    }
    ASIOChannelInfo ch{};
    ch.channel = 1;
    ch.isInput = ASIOTrue;
    ASSERT_EQ(ASIOGetChannelInfo(&ch), ASE_OK);
    EXPECT_EQ(ch.isActive, ASIOTrue);
    // Input 0 and the size are valid here, so the refusal comes from the buffers that already
    // exist: one set at a time. Disposing has the mirrored rule and fails when there is no set.
    ASIOBufferInfo again{ASIOTrue, 0, {nullptr, nullptr}};
    EXPECT_EQ(ASIOCreateBuffers(&again, 1, kSimFrames, &callbacks()), ASE_InvalidMode);
    EXPECT_EQ(ASIODisposeBuffers(), ASE_OK);
    EXPECT_EQ(ASIODisposeBuffers(), ASE_InvalidMode);
}

TEST_F(AsioSimulated, SwitchesOncePerPeriodAlternatingHalvesWithInputsOneSwitchBehind) {
    // A period has 480 frames, fewer than the step of 1000, so no two switches share a value:
    // frame 5 of switch 2 is 2005. A stale or swapped half therefore shows up as a mismatch.
    record().signal = [](std::size_t k, std::int32_t i) {
        return static_cast<std::int32_t>(k * 1000 + static_cast<std::size_t>(i));
    };
    ASSERT_EQ(createBuffers({0}, {0}, kSimFrames, 8), ASE_OK);
    ASSERT_EQ(ASIOStart(), ASE_OK);
    // Ten milliseconds is exactly one period. The switch is waited for, since it may not be
    // counted yet when advance returns; the exact comparison then catches a second switch for the
    // same period.
    for (std::size_t k = 1; k <= 6; ++k) {
        clock.advance(10);
        ASSERT_TRUE(wave_test::eventually([&] { return record().switches.load() >= k; }));
        EXPECT_EQ(record().switches.load(), k);
    }
    ASIOSamples pos{};
    ASIOTimeStamp stamp{};
    ASSERT_EQ(ASIOGetSamplePosition(&pos, &stamp), ASE_OK);
    EXPECT_EQ(pos.lo, 6u * kSimFrames);
    ASSERT_EQ(ASIOStop(), ASE_OK);
    // Five periods' worth of time, which would bring five more switches if the driver were still
    // running.
    clock.advance(50);
    EXPECT_EQ(record().switches.load(), 6u) << "no switch once stopped";
    // The half index goes 0, 1, 0, 1. The first input is silence, as nothing was played before it;
    // later ones return the previous switch's output. Frame 97 of switch 3, for example, is
    // compared with output[2 * 480 + 97]. Stepping by 97 samples five frames per switch.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(record().indices[k], static_cast<int>(k % 2));
        for (std::int32_t i = 0; i < kSimFrames; i += 97) {
            std::int32_t want = k == 0 ? 0 : record().output[(k - 1) * kSimFrames + i];
            EXPECT_EQ(record().input[k * kSimFrames + i], want) << "switch " << k << " frame " << i;
        }
    }
    EXPECT_EQ(ASIOOutputReady(), ASE_OK);
    record().signal = nullptr;
}

// The requests are made before the start and have to be kept until the driver runs. Lateness does
// not add up: switches due at 10, 20 and 30 ms come at 17, 27 and 30.
TEST_F(AsioSimulated, InjectedResetsResyncsAndSlowSwitchesReachTheHost) {
    ASSERT_EQ(createBuffers({0}, {0}, kSimFrames, 8), ASE_OK);
    platform::audio::InjectAsioReset("Sim Eight");
    platform::audio::InjectAsioResync("Sim Eight");
    // The first two switches come 7 ms late; the one after keeps its own time.
    platform::audio::InjectAsioSlowSwitches("Sim Eight", 2, 7);
    ASSERT_EQ(ASIOStart(), ASE_OK);
    clock.advance(10);
    EXPECT_EQ(record().switches.load(), 0u);
    clock.advance(7);  // 17 ms
    // Waiting for the resync also covers the two counts below, which are read without waiting, so
    // the resync has to be the last of the three to arrive.
    ASSERT_TRUE(wave_test::eventually([&] { return record().resyncs.load() == 1; }));
    EXPECT_EQ(record().switches.load(), 1u);
    EXPECT_EQ(record().resets.load(), 1) << "asked once, after the switch";
    clock.advance(3);  // 20 ms: the second is due at 27
    EXPECT_EQ(record().switches.load(), 1u);
    clock.advance(7);
    ASSERT_TRUE(wave_test::eventually([&] { return record().switches.load() == 2; }));
    clock.advance(3);  // 30 ms: the third is on time
    ASSERT_TRUE(wave_test::eventually([&] { return record().switches.load() == 3; }));
    // Still one after three switches: a reset request is used up when delivered and is not
    // repeated.
    EXPECT_EQ(record().resets.load(), 1);
    ASSERT_EQ(ASIOStop(), ASE_OK);
}

}  // namespace
