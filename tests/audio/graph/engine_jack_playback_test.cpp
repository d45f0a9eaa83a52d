// A project of two WAVE tracks played by the render engine over the ASIO core on a JACK
// server of the test's own (dummy backend): each buffer switch on JACK's process thread runs
// the engine's cycle, the project's rounds reach the driver's buffers through the engine's
// output devices, and a peer client connected to the driver's output ports receives the
// project's mix sample for sample, as the test renders it round by round.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/data/samples/sample_blocks.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/engine/output_device_writes.h"
#include "audio/engine/render_engine_state.h"
#include "audio/engine/sample_buffers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "platform/audio/asio.h"
#include "platform/audio/jack_samples.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/asio_engine_rig.h"
#include "tests/support/jack_capture.h"
#include "tests/support/private_jack.h"

namespace {

class EngineJackPlaybackTest : public round_test::RoundFixture {
protected:
    void TearDown() override {
        if (rig_.engine != nullptr) {
            rig_.engine->SetDocument(nullptr);
        }
        rig_.Close();
        outputs_.reset();
        server_.reset();
        // The list forgets the server that went away.
        platform::audio::RefreshAsioDrivers();
        SetOutputDeviceSet(&devices);
        SetGuardRenderEngine(&engine);
        SetDitherAlgorithm(kDefaultDitherAlgorithm);
        RoundFixture::TearDown();
    }

    // A private server whose period is the graph's block, with `playback` physical playback
    // ports (by default the two output pairs of the graph's hardware renderer); false (the test
    // skipped or failed) when it cannot run.
    bool StartServer(int playback = 4) {
        server_ = std::make_unique<vexil_test::PrivateJack>("project", kBlock, true, playback);
        if (!server_->spawned()) {
            return false;
        }
        EXPECT_TRUE(server_->up()) << "the private server did not come up";
        if (!server_->up()) {
            return false;
        }
        platform::audio::RemoveSimulatedAsioDrivers();
        platform::audio::RefreshAsioDrivers();
        return true;
    }

    // The engine on the JACK driver, its device table open, and the engine's output devices
    // over that table.
    void OpenEngine() {
        ASSERT_EQ(rig_.Open(home_.path(),
                            "[Wave]\nDefaultSampleRate=48000\nBitsPerSample=24\nLatencyMsec=5\n",
                            nullptr, project_.get()),
                  S_OK);
        CoreDeviceCaps caps;
        ASSERT_EQ(rig_.core.OutGetDevCaps(0, &caps), 0u);
        ASSERT_EQ(caps.driverText, CString(u"JACK"));
        outputs_ = std::make_unique<CEngineOutputDevices>(rig_.table);
    }

    // The project played by the engine (opened here unless it is already) from `start` until
    // `peer`, connected to the driver's ports `left` and `right`, holds `frames` frames after
    // the first sound; the engine is stopped again.
    void Play(std::int32_t start, vexil_test::JackCapture& peer, std::size_t frames,
              const char* left = "vexil_asio:out_1", const char* right = "vexil_asio:out_2") {
        SetDitherAlgorithm(0);  // the mix arrives exact
        SetGuardRenderEngine(&GetRenderEngineState());
        if (!outputs_) {
            ASSERT_NO_FATAL_FAILURE(OpenEngine());
        } else {
            ASSERT_EQ(rig_.engine->SetDocument(project_.get()), S_OK);
        }
        SetOutputDeviceSet(outputs_.get());
        rig_.table.SetSyncTargets(&rig_.timeSink, nullptr, 0);
        ASSERT_EQ(rig_.engine->StartAt(start, true, true), S_OK);
        ASSERT_EQ(rig_.table.BufferFrames(), kBlock);
        ASSERT_TRUE(peer.connect(left, right));
        ASSERT_EQ(rig_.engine->StartTransport(), S_OK);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Heard(peer) < frames && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(rig_.engine->SetState(IAudioRenderEngine::kStopped), S_OK);
        peer.Close();
        SetOutputDeviceSet(&devices);
        EXPECT_EQ(rig_.host.failures.load(), 0) << "no dropout on a synchronous server";
        EXPECT_GT(rig_.host.cycles.load(), 0);
        EXPECT_EQ(rig_.host.cycleAllocations.load(), 0u) << "the cycles on JACK's thread allocate";
        ASSERT_GE(Heard(peer), frames) << "the peer heard too little of the project";
    }

    // The project rendered by the test from `start`, `rounds` rounds (the two priming
    // rounds included), as the driver's 24-bit words.
    std::vector<std::int32_t> Expected(std::int32_t start, int rounds) {
        SetEngineSampleAllocator(pool.Impl());  // the closed engine took its pool away
        SetGuardRenderEngine(&engine);
        engine.blockSize = kBlock;
        engine.open = TRUE;
        EXPECT_EQ(topology->RebuildGraphFor(TRUE), S_OK);
        source->SetState(TRUE);
        const std::vector<float> floats = RoundFixture::Play(start, rounds - 2);
        std::vector<std::int32_t> words(floats.size());
        FloatTo24In32Block(words.data(), floats.data(), static_cast<std::int32_t>(floats.size()),
                           double(1 << 23), 2, 8);
        engine.open = FALSE;
        return words;
    }

    // Frames the peer kept from the first one that is not silent.
    static std::size_t Heard(const vexil_test::JackCapture& peer) {
        const std::size_t kept = peer.frames();
        const std::vector<float>& s = peer.samples();
        for (std::size_t f = 0; f < kept; ++f) {
            if (s[2 * f] != 0.0f || s[2 * f + 1] != 0.0f) {
                return kept - f;
            }
        }
        return 0;
    }

    std::unique_ptr<vexil_test::PrivateJack> server_;
    std::unique_ptr<vexil_test::GraphDocument> project_;
    vexil_test::AsioEngineRig rig_;
    std::unique_ptr<CEngineOutputDevices> outputs_;
};

TEST_F(EngineJackPlaybackTest, TheTwoTrackProjectReachesAPeersPortsSampleForSample) {
    if (!StartServer()) {
        GTEST_SKIP_("no jackd to start, or the server failed (see above)");
    }
    Build(2);
    project_ = std::make_unique<vexil_test::GraphDocument>(topology.get());
    constexpr std::int32_t kStart = 500;
    constexpr int kRounds = 40;
    constexpr std::size_t kFrames = static_cast<std::size_t>(kRounds) * kBlock;
    vexil_test::JackCapture peer("vexil_project_peer", 48000 * 10);
    ASSERT_TRUE(peer.running());
    ASSERT_NO_FATAL_FAILURE(Play(kStart, peer, kFrames));
    if (peer.xruns() > 0) {
        // A cycle the server missed drops a period of what the peer keeps: such a run says
        // nothing of what the engine sent.
        GTEST_SKIP() << "the JACK server reported an xrun during the run (machine too loaded)";
    }

    // The peer's floats back to the driver's words. The two rounds the graph primes with are
    // written before the driver starts and go out at its first two periods: the ports carry
    // the project's mix from the play position on, after whole periods of silence.
    std::vector<std::int32_t> heard(peer.samples().size());
    platform::audio::FloatToInt24(peer.samples().data(), heard.data(), heard.size());
    const std::vector<std::int32_t> expected = Expected(kStart, kRounds);
    ASSERT_EQ(expected.size(), 2 * kFrames);
    const auto sounding = [](std::int32_t w) { return w != 0; };
    const auto e0 = std::find_if(expected.begin(), expected.end(), sounding) - expected.begin();
    const auto h0 = std::find_if(heard.begin(), heard.end(), sounding) - heard.begin();
    ASSERT_LT(e0, 2 * kBlock) << "the project sounds from its first round";
    const auto offset = h0 - e0;
    ASSERT_GE(offset, 0);
    EXPECT_EQ(offset % (2 * kBlock), 0) << "silence before the project lasts whole periods";
    ASSERT_LE(static_cast<std::size_t>(offset) + expected.size(), heard.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(heard[static_cast<std::size_t>(offset) + k], expected[k])
            << "frame " << k / 2 << (k % 2 == 0 ? " left" : " right");
    }
}

// The server's six playback ports are three output devices of the engine, one per pair, and
// the graph's hardware renderer made over the engine's output devices has an input and an
// output bus for each (and the main output): a track fed to the third pair's bus is heard on
// the driver's ports 5 and 6.
TEST_F(EngineJackPlaybackTest, EachPlaybackPairIsAGraphOutputAndTheThirdPairsBusIsHeardOnItsPorts) {
    if (!StartServer(6)) {
        GTEST_SKIP_("no jackd to start, or the server failed (see above)");
    }
    ASSERT_NO_FATAL_FAILURE(OpenEngine());
    EXPECT_EQ(rig_.core.OutGetNumDevs(), 3u);
    EXPECT_EQ(rig_.table.OutputCount(), 3);
    ASSERT_EQ(outputs_->GetOutputDeviceCount(), 3);
    SetOutputDeviceSet(outputs_.get());
    outputPairs = 3;
    Build(1, 3);
    EXPECT_EQ(hw->InputCount(), 4u) << "the main output's input and one per pair";
    std::uint32_t buses = 0;
    ASSERT_EQ(topology->GetBusCount(&buses, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(buses, 4u);
    project_ = std::make_unique<vexil_test::GraphDocument>(topology.get());
    constexpr std::size_t kFrames = 20 * kBlock;
    vexil_test::JackCapture third("vexil_third_pair_peer", 48000 * 10);
    ASSERT_TRUE(third.running());
    ASSERT_NO_FATAL_FAILURE(Play(0, third, kFrames, "vexil_asio:out_5", "vexil_asio:out_6"));
}

}  // namespace
