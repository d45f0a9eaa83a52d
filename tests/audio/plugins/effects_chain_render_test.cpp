// A bus's effects chain heard end to end: a track plays a known wave through its bus (and
// through an aux bus), whose chain holds the test gain and delay, and the project is rendered
// into a WAVE file. The file
// holds exactly the dry signal through the two plug-ins, and a bypass switched between two
// rounds changes the sound from the next round on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/plugins/chain/effects_bin.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/audio/plugins/effects_chain_fixture.h"
#include "tests/support/wave_file_renderer.h"

namespace {

class ChainRenderTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        ASSERT_TRUE(gain.Load(VEXIL_GAIN_PLUGIN_LIBRARY)) << gain.lib.error();
        ASSERT_TRUE(delay.Load(VEXIL_DELAY_PLUGIN_LIBRARY)) << delay.lib.error();
        ProgramAudRefClockHook().EnsureAudRefClock();
        CDxPlugIn::SetHost(&host);
        RegisterBusEffectsChains();
    }
    void TearDown() override {
        RegisterBusEffectsChains(false);
        RoundFixture::TearDown();  // the buses, their chains and plug-ins go first
        CDxPlugIn::SetHost(nullptr);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        gain.Unregister();
        delay.Unregister();
    }

    // The dry stereo signal through the gain (switched off from frame `gainOffFrom` on) and
    // then the delay, computed as the two plug-ins compute it.
    static std::vector<float> ThroughGainAndDelay(const std::vector<float>& dry,
                                                  std::size_t gainOffFrom) {
        std::vector<float> out(dry.size());
        std::vector<float> echo(dry.size(), 0.0f);
        for (std::size_t i = 0; i < dry.size(); ++i) {
            const std::size_t frame = i / 2;
            const float x = frame < gainOffFrom ? dry[i] * kTestGainPluginGain : dry[i];
            const float delayed = frame >= kTestDelayFrames ? echo[i - 2 * kTestDelayFrames] : 0.0f;
            out[i] = x + kTestDelayFeedback * delayed;
            echo[i] = out[i];
        }
        return out;
    }

    // Inserts the gain and the delay into the chain, renders `rounds` rounds from the start
    // into a WAVE file with the gain bypassed from round `bypassAfter` on, and compares the
    // file with `dry` (what the same rounds play with the chain empty) through both plug-ins.
    void ExpectChainHeardInMixdown(CEffectsBin* bin, const std::vector<float>& dry, int rounds,
                                   int bypassAfter) {
        ASSERT_NE(bin, nullptr);
        ASSERT_EQ(dry.size(), std::size_t(2 * kBlock * rounds));
        ASSERT_FALSE(round_test::RoundIsSilent(dry));
        PlugInRef g = EcxRef(CLSID_TestGainPlugin, "Gain");
        PlugInRef d = EcxRef(CLSID_TestDelayPlugin, "Delay");
        ASSERT_EQ(bin->InsertPlugIn(0, &g, 0), S_OK);
        ASSERT_EQ(bin->InsertPlugIn(1, &d, 0), S_OK);

        // The output bus gets a second output feeding the file renderer.
        vexil_test::WaveFileRenderer::Install maker;
        const std::u16string path = Path("chain-mixdown.wav");
        IAudioRenderer* renderer = AddFileRenderer(path);
        ASSERT_NE(renderer, nullptr);
        const auto rendererId = static_cast<std::int32_t>(renderer->GetRendererId());
        ASSERT_EQ(source->Seek(0), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        for (int i = 0; i < rounds; ++i) {
            if (i == bypassAfter)
                bin->SetPlugInBypass(0, TRUE);
            ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
        }
        auto* file = dynamic_cast<vexil_test::WaveFileRenderer*>(renderer);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->FramesWritten(), kBlock * rounds);
        ASSERT_EQ(topology->RemoveRenderer(rendererId), S_OK);

        WAVEFORMATEX format{};
        const std::vector<float> rendered = ReadRenderedWave(path, &format);
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
        EXPECT_EQ(format.nChannels, 2);
        const std::vector<float> expected =
            ThroughGainAndDelay(dry, static_cast<std::size_t>(kBlock) * bypassAfter);
        ASSERT_EQ(rendered.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(rendered[i], expected[i]) << "frame " << i / 2 << ", channel " << i % 2;
        // The bypass is heard from the round after the switch on: the first sounding value
        // there is not what the gain would have made of it.
        std::size_t boundary = 2 * static_cast<std::size_t>(kBlock) * bypassAfter;
        while (boundary < dry.size() && dry[boundary] == 0.0f)
            ++boundary;
        ASSERT_LT(boundary, dry.size());
        EXPECT_NE(ThroughGainAndDelay(dry, dry.size())[boundary], rendered[boundary]);
    }

    EcxHost host;
    EcxLibrary gain;
    EcxLibrary delay;
};

TEST_F(ChainRenderTest, ATrackBusChainIsHeardSampleExactInTheMixdown) {
    ASSERT_NO_FATAL_FAILURE(Build(1));
    constexpr int kRounds = 8;
    const std::vector<float> dry = Play(0, kRounds);
    auto* bin = dynamic_cast<CEffectsBin*>(Bus(kFirstTrack)->GetChain());
    ASSERT_NO_FATAL_FAILURE(ExpectChainHeardInMixdown(bin, dry, kRounds, 5));
}

TEST_F(ChainRenderTest, AnAuxBusChainIsHeardSampleExactInTheMixdown) {
    ASSERT_NO_FATAL_FAILURE(Build(1));
    // The track's bus feeds an aux bus, which feeds the output bus.
    constexpr std::int32_t kAux = 40;
    IAudioBus* made = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, kAux, 0, &made), S_OK);
    std::int32_t trackMain = 0;
    std::int32_t auxMain = 0;
    std::int32_t in = 0;
    ASSERT_EQ(Bus(kFirstTrack)->GetOutputId(0, &trackMain), S_OK);
    ASSERT_EQ(topology->Disconnect(kFirstTrack, trackMain), S_OK);
    ASSERT_EQ(topology->AddNodeInput(kAux, &in), S_OK);
    ASSERT_EQ(topology->Connect(kFirstTrack, trackMain, kAux, in), S_OK);
    ASSERT_EQ(Bus(kAux)->GetOutputId(0, &auxMain), S_OK);
    ASSERT_EQ(topology->AddNodeInput(outputBus, &in), S_OK);
    ASSERT_EQ(topology->Connect(kAux, auxMain, outputBus, in), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
    ASSERT_EQ(topology->PauseGraph(), S_OK);
    ASSERT_EQ(topology->RunGraph(), S_OK);

    constexpr int kRounds = 8;
    const std::vector<float> dry = Play(0, kRounds);
    auto* bin = dynamic_cast<CEffectsBin*>(Bus(kAux)->GetChain());
    ASSERT_NO_FATAL_FAILURE(ExpectChainHeardInMixdown(bin, dry, kRounds, 3));
}

}  // namespace
