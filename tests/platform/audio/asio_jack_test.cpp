// The "JACK" ASIO driver against real servers: the test run's server (tools/test.sh starts one
// with the dummy backend), where a relaying peer loops our outputs back to our inputs, and a
// private server of this test, whose buffer size is changed and which is killed mid-run.
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <vector>
#include <cstdlib>
#include <string>
#include <thread>

#include "asio_test_host.h"
#include "platform/audio/asio.h"
#include "tests/support/jack_client_name.h"
#include "tests/support/jack_relay.h"
#include "tests/support/private_jack.h"
#include "wave_test_support.h"

namespace {

using namespace asio_test;

constexpr const char* kNoJackServer =
    "no JACK server answers: start one with `jackd --no-realtime -n vexil-test -d dummy -r 48000 "
    "-p 64 &` and `export JACK_DEFAULT_SERVER=vexil-test`, or run tools/test.sh";

using AudioRelay = vexil_test::JackRelay;

bool loadJack() {
    platform::audio::RefreshAsioDrivers();
    if (!loadAsioDriver("JACK")) {
        return false;
    }
    ASIODriverInfo info{};
    info.asioVersion = 2;
    return ASIOInit(&info) == ASE_OK;
}

// A ramp of 24-bit values that never repeats within the test.
std::int32_t jackRamp(std::size_t k, std::int32_t i) {
    return static_cast<std::int32_t>((k * 64 + static_cast<std::size_t>(i)) * 911 % 8000000) - 4000000;
}

TEST(AsioJack, ARampThroughARelayComesBackAFixedNumberOfSwitchesLater) {
    AudioRelay relay;
    if (!relay.running() || !loadJack()) {
        GTEST_SKIP() << kNoJackServer;
    }
    std::int32_t ins = 0;
    std::int32_t outs = 0;
    ASSERT_EQ(ASIOGetChannels(&ins, &outs), ASE_OK);
    ASSERT_GE(ins, 1);
    ASSERT_GE(outs, 1);
    std::int32_t mn = 0, mx = 0, frames = 0, gran = 0;
    ASSERT_EQ(ASIOGetBufferSize(&mn, &mx, &frames, &gran), ASE_OK);
    EXPECT_EQ(mn, frames);
    EXPECT_EQ(mx, frames);
    ASIOSampleRate rate = 0;
    ASSERT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(ASIOCanSampleRate(rate), ASE_OK);
    EXPECT_EQ(ASIOCanSampleRate(rate + 1), ASE_NoClock);
    EXPECT_EQ(ASIOSetSampleRate(0.0), ASE_OK);
    ASIOChannelInfo ch{};
    ch.channel = 0;
    ch.isInput = ASIOTrue;
    ASSERT_EQ(ASIOGetChannelInfo(&ch), ASE_OK);
    EXPECT_EQ(ch.type, ASIOSTInt32LSB24);

    constexpr std::size_t kSwitches = 300;
    record().signal = jackRamp;
    ASSERT_EQ(createBuffers({0}, {0}, frames, kSwitches), ASE_OK);
    ASSERT_TRUE(relay.loop("vexil_asio:out_1", "vexil_asio:in_1"));
    ASSERT_EQ(ASIOStart(), ASE_OK);
    ASSERT_TRUE(wave_test::eventually([] { return record().switches.load() >= kSwitches; }));
    ASSERT_EQ(ASIOStop(), ASE_OK);
    record().signal = nullptr;

    // The first switch whose input holds the ramp's first frame gives the delay; every later
    // switch then returns what was written that many switches before, within one step.
    const auto& r = record();
    std::size_t lag = kSwitches;
    for (std::size_t k = 0; k < kSwitches && lag == kSwitches; ++k) {
        for (std::size_t d = 0; d <= k; ++d) {
            if (std::abs(r.input[k * frames] - r.output[(k - d) * frames]) <= 1 &&
                std::abs(r.input[k * frames + 1] - r.output[(k - d) * frames + 1]) <= 1) {
                lag = d;
                break;
            }
        }
    }
    ASSERT_LT(lag, 8u) << "the ramp never came back";
    std::size_t mismatches = 0;
    for (std::size_t k = lag + 8; k < kSwitches; ++k) {
        for (std::int32_t i = 0; i < frames; ++i) {
            std::int32_t got = r.input[k * frames + i];
            std::int32_t sent = r.output[(k - lag) * frames + i];
            mismatches += std::abs(got - sent) > 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "lag " << lag;
    ASIOSamples pos{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(ASIOGetSamplePosition(&pos, &stamp), ASE_SPNotAdvancing) << "stopped";
    EXPECT_EQ(ASIOExit(), ASE_OK);
}

// libjack talks to one server per process, so this runs in a child process of its own (the
// test below starts it); run directly it skips.
TEST(AsioJackPrivateServer, ABufferSizeChangeAndAKilledServerAskForAReset) {
    if (std::getenv("VEXIL_ASIO_PRIVATE_CHILD") == nullptr) {
        GTEST_SKIP() << "runs as a child of AsioJack.APrivateServerResizedThenKilled";
    }
    vexil_test::PrivateJack server("asio");
    if (!server.spawned()) {
        GTEST_SKIP() << "no jackd to start";
    }
    ASSERT_TRUE(server.up()) << "the private server did not come up";
    ASSERT_TRUE(loadJack());
    std::int32_t mn = 0, mx = 0, frames = 0, gran = 0;
    ASSERT_EQ(ASIOGetBufferSize(&mn, &mx, &frames, &gran), ASE_OK);
    ASSERT_EQ(frames, 64);
    ASSERT_EQ(createBuffers({0, 1}, {0, 1}, frames, 16), ASE_OK);
    ASSERT_EQ(ASIOStart(), ASE_OK);
    ASSERT_TRUE(wave_test::eventually([] { return record().switches.load() >= 16; }));

    {
        jack_status_t status{};
        jack_client_t* other = jack_client_open(
            vexil_test::ProcessJackName("vexil_asio_resizer").c_str(), JackNoStartServer, &status);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(jack_set_buffer_size(other, 128), 0);
        jack_client_close(other);
    }
    ASSERT_TRUE(wave_test::eventually([] { return record().resets.load() >= 1; }));
    ASSERT_EQ(ASIOGetBufferSize(&mn, &mx, &frames, &gran), ASE_OK);
    EXPECT_EQ(frames, 128) << "the new period is every buffer size now";
    // Buffers of the old size are not switched any more; new ones of the new size are.
    ASSERT_EQ(ASIODisposeBuffers(), ASE_OK);
    ASSERT_EQ(createBuffers({0}, {0}, frames, 16), ASE_OK);
    ASSERT_EQ(ASIOStart(), ASE_OK);
    ASSERT_TRUE(wave_test::eventually([] { return record().switches.load() >= 4; }));

    int before = record().resets.load();
    server.kill();
    ASSERT_TRUE(wave_test::eventually([&] { return record().resets.load() > before; }))
        << "the server's end asks for a reset";
    ASIOSamples pos{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(ASIOGetSamplePosition(&pos, &stamp), ASE_SPNotAdvancing);
    ASSERT_EQ(ASIOStop(), ASE_OK);
    EXPECT_EQ(ASIOStart(), ASE_HWMalfunction);
    EXPECT_EQ(ASIOExit(), ASE_OK);
}

TEST(AsioJack, APrivateServerResizedThenKilled) {
    EXPECT_EQ(vexil_test::RunTestsInChild("AsioJackPrivateServer.*", "VEXIL_ASIO_PRIVATE_CHILD"), 0)
        << "the child's output above says what failed";
}

}  // namespace
