// A soft synth heard end to end: the tone synth is created by class through a
// project's rack (its library loaded from the registration it wrote), wrapped
// in the program's filter capsule, played by a track whose input is the
// synth's output, and the project rendered into a WAVE file. The file holds
// the synth's tone at exactly the rendered song frames. A synth built on the
// plug-in runtime is heard the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/synth_filter_capsule.h"
#include "midi/host/synth_rack.h"
#include "platform/system/dynlib.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/plugins/brindlor_test_plugins.h"
#include "tests/support/plugins/tone_synth_plugin.h"
#include "tests/support/wave_file_renderer.h"

namespace {

struct SrRackDestroyer {
    void operator()(CSynthRack* rack) const { rack->Destroy(); }
};

class SynthRenderTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        ASSERT_TRUE(library.load(std::filesystem::absolute(VEXIL_TONE_SYNTH_LIBRARY)))
            << library.error();
        auto reg = library.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        SetSynthCapsuleFactory(&ProgramSynthCapsuleFactory());
        // The capsule's private graph runs on the audio layer's clock.
        ProgramAudRefClockHook().EnsureAudRefClock();
    }
    void TearDown() override {
        // The graph lets go of the capsule before the rack deletes it.
        if (nodeId >= 0 && topology) {
            EXPECT_EQ(topology->RemoveProcessorNode(nodeId), S_OK);
        }
        engine.synthRack = nullptr;
        if (doc != nullptr)
            doc->SetSynthRack(nullptr);
        rack.reset();
        RoundFixture::TearDown();
        ProgramAudRefClockHook().ReleaseAudRefClock();
        SetSynthCapsuleFactory(nullptr);
        if (auto unreg = library.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }

    // The tone synth, created by class into a rack of no project, as the
    // project's and the engine's rack. A rack of a project attaches its
    // capsule to the project's graph; this one is added to the test's graph
    // the same way.
    void AddToneSynth(const CLSID& clsid = CLSID_TestToneSynth) {
        rack.reset(new CSynthRack(nullptr));
        ASSERT_EQ(rack->CreateSynth(clsid, u"Tone",
                                    platform::com::guidOf("5D1E0C2A-0000-4000-8000-000000000001"),
                                    GUID_SynthOutputKind, 0, TRUE),
                  S_OK);
        ASSERT_EQ(rack->GetSynthCount(), 1);
        ISynthCapsule* capsule = nullptr;
        ASSERT_EQ(rack->GetCapsule(0, &capsule), S_OK);
        ASSERT_NE(capsule, nullptr);
        ASSERT_EQ(topology->AddProcessorNode(capsule->GetProcessor(), &nodeId), S_OK);
        doc->SetSynthRack(rack.get());
        engine.synthRack = rack.get();
        engine.open = 1;  // a live input is heard only from an open engine
    }
    // A track without clips, its input the rack port `port`, its bus feeding
    // the output bus.
    void AddSynthTrack(std::int32_t id, std::int32_t port) {
        CAudTrack* track = AddTrack(id);
        AddStream(id);
        IAudioBus* made = nullptr;
        ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
        std::int32_t in = 0;
        ASSERT_EQ(topology->AddNodeInput(id, &in), S_OK);
        std::int32_t main = 0;
        ASSERT_EQ(Bus(id)->GetOutputId(0, &main), S_OK);
        ASSERT_EQ(topology->AddNodeInput(outputBus, &in), S_OK);
        ASSERT_EQ(topology->Connect(id, main, outputBus, in), S_OK);
        track->SetInputPort(port);
        track->SetInputEcho(true);
    }

    // The synth of `clsid` in the rack, one track playing it into the output bus, the graph
    // built.
    void BuildSynthProject(const CLSID& clsid) {
        ASSERT_NO_FATAL_FAILURE(BuildOutputPath());
        ASSERT_NO_FATAL_FAILURE(AddToneSynth(clsid));
        ASSERT_NO_FATAL_FAILURE(AddSynthTrack(kFirstTrack, -2));
        ASSERT_EQ(topology->StopGraph(), S_OK);
        ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
    }

    // `rounds` rounds from song frame `start` rendered into the WAVE file `leaf`: its stereo
    // samples.
    void RenderMixdown(const char* leaf, std::int32_t start, int rounds,
                       std::vector<float>* rendered) {
        vexil_test::WaveFileRenderer::Install maker;
        const std::u16string path = Path(leaf);
        IAudioRenderer* renderer = AddFileRenderer(path);
        ASSERT_NE(renderer, nullptr);
        const auto rendererId = static_cast<std::int32_t>(renderer->GetRendererId());
        ASSERT_EQ(source->Seek(start), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        for (int i = 0; i < rounds; ++i)
            ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
        auto* file = dynamic_cast<vexil_test::WaveFileRenderer*>(renderer);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->FramesWritten(), kBlock * rounds);
        ASSERT_EQ(topology->RemoveRenderer(rendererId), S_OK);
        WAVEFORMATEX format{};
        *rendered = ReadRenderedWave(path, &format);
        ASSERT_EQ(format.nChannels, 2);
        ASSERT_EQ(rendered->size(), std::size_t(2 * kBlock * rounds));
    }

    platform::DynamicLibrary library;
    std::unique_ptr<CSynthRack, SrRackDestroyer> rack;
    std::int32_t nodeId = -1;
};

TEST_F(SynthRenderTest, ASynthFedTrackIsHeardInTheMixdownAtTheRenderedFrames) {
    ASSERT_NO_FATAL_FAILURE(BuildSynthProject(CLSID_TestToneSynth));
    constexpr std::int32_t kStart = 3000;
    constexpr int kRounds = 6;
    const int passesBefore = engine.synthPasses;
    std::vector<float> rendered;
    ASSERT_NO_FATAL_FAILURE(RenderMixdown("synth-mixdown.wav", kStart, kRounds, &rendered));
    EXPECT_GE(engine.synthPasses - passesBefore, kRounds);
    // The track's fader and pan scale both sides alike; whatever that gain,
    // every frame is the synth's tone for its own song frame.
    float gain = 0.0f;
    for (std::size_t k = 0; k < rendered.size() && gain == 0.0f; k += 2) {
        const float tone = TestToneSynthLeft(kStart + static_cast<std::int64_t>(k / 2));
        if (tone != 0.0f)
            gain = rendered[k] / tone;
    }
    ASSERT_GT(std::fabs(gain), 0.1f) << "the mixdown is silent";
    for (std::size_t k = 0; k < rendered.size(); k += 2) {
        const std::int64_t frame = kStart + static_cast<std::int64_t>(k / 2);
        ASSERT_NEAR(rendered[k], gain * TestToneSynthLeft(frame), 1e-5) << "frame " << frame;
        ASSERT_NEAR(rendered[k + 1], gain * TestToneSynthRight(frame), 1e-5) << "frame " << frame;
    }

    // Removed from the graph and the rack, the synth leaves nothing of its
    // library in use: the capsule's graph let go of every reference.
    ASSERT_EQ(topology->RemoveProcessorNode(nodeId), S_OK);
    nodeId = -1;
    engine.synthRack = nullptr;
    doc->SetSynthRack(nullptr);
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    auto canUnload = library.function<HRESULT (*)()>("DllCanUnloadNow");
    ASSERT_TRUE(canUnload);
    EXPECT_EQ(canUnload(), S_OK);
}

// The runtime's synth runs in its in-place wrapper filter in the capsule: every rendered frame
// holds its level on both sides, scaled alike by the track's fader and pan.
TEST_F(SynthRenderTest, ASynthOnThePlugInRuntimeIsHeardInTheMixdown) {
    platform::DynamicLibrary runtimeModule;
    ASSERT_TRUE(runtimeModule.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)))
        << runtimeModule.error();
    auto reg = runtimeModule.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg && reg() == S_OK);
    ASSERT_NO_FATAL_FAILURE(BuildSynthProject(CLSID_BrindlorTestSynth));
    std::vector<float> rendered;
    ASSERT_NO_FATAL_FAILURE(RenderMixdown("runtime-synth-mixdown.wav", 0, 4, &rendered));
    const float gain = rendered[0] / kBrindlorTestSynthLevel;
    ASSERT_GT(std::fabs(gain), 0.1f) << "the mixdown is silent";
    for (std::size_t k = 0; k < rendered.size(); ++k)
        ASSERT_NEAR(rendered[k], gain * kBrindlorTestSynthLevel, 1e-6) << "sample " << k;

    ASSERT_EQ(topology->RemoveProcessorNode(nodeId), S_OK);
    nodeId = -1;
    engine.synthRack = nullptr;
    doc->SetSynthRack(nullptr);
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    if (auto unreg = runtimeModule.function<HRESULT (*)()>("DllUnregisterServer"))
        unreg();
}

}  // namespace
