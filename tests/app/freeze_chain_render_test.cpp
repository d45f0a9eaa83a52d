// Freezing on the real engine with test plug-ins in the track's effects: the
// offline bounce renders the track through its chain into the frozen clip,
// the chain is bypassed, and the frozen project plays what it played live
// within 1 LSB, undone it plays live again, redone the frozen audio. An audio
// track with the gain and delay plug-ins; a soft synth (the tone synth made
// by class in the project's rack, heard through the synth track whose input
// is its output, the gain in that track's effects) frozen with the MIDI track
// that plays it and switched off. A project whose only track is the MIDI
// track playing the synth, the synth's output on a bus, has nothing the
// mixdown can take: the bounce dialog says so and closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/graph/audio_bus.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/host/synth_filter_capsule.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/topology_manager.h"
#include "midi/host/synth_rack.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_effects_bins.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/system/dynlib.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/project_file_device.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/plugins/tone_synth_plugin.h"
#include "ui/commands/cmd_freeze_synths.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_bounce.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/freeze_state.h"
#include "ui/commands/selection.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/support/kept_messages.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/mix_dlg_hlpr.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"

namespace {

// MIDI port 3 plays the tone synth: the routing the program's port list gives a track that
// plays a synth of the rack.
class ToneSynthPorts final : public IMidiOutPorts {
public:
    ToneSynthPorts() { SetMidiOutPorts(this); }
    ~ToneSynthPorts() { SetMidiOutPorts(nullptr); }
    HRESULT GetMidiOutDevice(CSeq*, std::int32_t, std::int32_t*) override { return S_FALSE; }
    HRESULT SendToPortNow(std::int32_t, std::int32_t, const CEvent&) override { return S_OK; }
    HRESULT SendToTrackOutput(CTrack*, const CEvent&) override { return S_FALSE; }
    std::int32_t GetMidiOutPortCount(CSeq*) override { return 4; }
    HRESULT GetPortSynthClsid(CSeq*, std::int32_t port, GUID* clsid) override {
        if (port != kPort)
            return S_FALSE;
        *clsid = CLSID_TestToneSynth;
        return S_OK;
    }
    static constexpr std::int32_t kPort = 3;
};

class FreezeChainRenderTest : public app_test::MixdownProjectFixture {
protected:
    static constexpr std::int32_t kMidiTrackId = 900;

    FreezeChainRenderTest() { SetSynthRackFactory(&SynthRackFactory()); }
    ~FreezeChainRenderTest() override { SetSynthRackFactory(nullptr); }

    void SetUp() override {
        for (auto [library, path] : {std::pair{&library_, VEXIL_TONE_SYNTH_LIBRARY},
                                     std::pair{&gain_, VEXIL_GAIN_PLUGIN_LIBRARY},
                                     std::pair{&delay_, VEXIL_DELAY_PLUGIN_LIBRARY}}) {
            ASSERT_TRUE(library->load(std::filesystem::absolute(path))) << library->error();
            auto reg = library->function<HRESULT (*)()>("DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK);
        }
        SetSynthCapsuleFactory(&ProgramSynthCapsuleFactory());
        ProgramAudRefClockHook().EnsureAudRefClock();
        // The tracks' buses get effects chains that take plug-ins, and a
        // track's effects reach its copies (the mixdown's private project) as
        // the program wires them.
        RegisterBusEffectsChains();
        SetTrackEffectsBins(&trackBins_);
        MixdownProjectFixture::SetUp();
        host_.automation = automationDoc_.Get();
        CDxPlugIn::SetHost(&host_);
    }
    // The test plug-ins of `classes` in that order in the track's effects.
    void InsertEffects(CTrack* track, std::initializer_list<CLSID> classes, CEffectsBin** out) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(seq_->GetTopology()->GetBus(track->GetTrackId(), &bus), S_OK);
        auto* owner = dynamic_cast<CAudioBus*>(bus);
        ASSERT_NE(owner, nullptr);
        auto* chain = dynamic_cast<CEffectsBin*>(owner->GetChainQueries());
        ASSERT_NE(chain, nullptr);
        std::int32_t at = 0;
        for (const CLSID& clsid : classes) {
            PlugInRef ref{};
            InitPlugInRefEx(&ref);
            ref.clsid = clsid;
            ASSERT_EQ(chain->InsertPlugIn(at++, &ref, CDxPlugIn::kBindParams), S_OK);
        }
        *out = chain;
    }
    void TearDown() override {
        SetFreezeRangeRenderer(nullptr);
        GetFreezeSettings().Reset();
        MixdownProjectFixture::TearDown();
        CDxPlugIn::SetHost(nullptr);
        SetTrackEffectsBins(nullptr);
        RegisterBusEffectsChains(false);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        SetSynthCapsuleFactory(nullptr);
        for (platform::DynamicLibrary* library : {&library_, &gain_, &delay_})
            if (auto unreg = library->function<HRESULT (*)()>("DllUnregisterServer"))
                unreg();
    }

    platform::DynamicLibrary library_;
    platform::DynamicLibrary gain_;
    platform::DynamicLibrary delay_;
    linked_test::AutomationHost host_;
    CTrackEffectsBins trackBins_;
    ToneSynthPorts ports_;
};

TEST_F(FreezeChainRenderTest, AFrozenSoftSynthPlaysWhatItPlayedLiveUndoneAndRedone) {
    auto* rack = dynamic_cast<CSynthRack*>(seq_->GetSynthRack());
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(rack->CreateSynth(CLSID_TestToneSynth, u"Tone",
                                platform::com::guidOf("5D1E0C2A-0000-4000-8000-0000000000F1"),
                                GUID_SynthOutputKind, 0, TRUE),
              S_OK);
    ASSERT_EQ(rack->GetSynthCount(), 1);
    // The synth track: a short take of its own, its input the synth's first output.
    AddTake("synth", 3, 300, 0);
    CTrack* synthTrack = Tracks().at(0);
    synthTrack->SetInputSource(-2);
    synthTrack->GetStrip().SetInputEcho(1);
    ASSERT_TRUE(IsFreezeSynthTrack(synthTrack));
    CEffectsBin* chain = nullptr;
    ASSERT_NO_FATAL_FAILURE(InsertEffects(synthTrack, {CLSID_TestGainPlugin}, &chain));
    // The MIDI track that plays it, with a note past the take.
    CTrack* midi = CTrack::CreateTrack(seq_, kMidiTrackId, ToneSynthPorts::kPort, 1);
    ASSERT_NE(midi, nullptr);
    CStream* notes = CStream::CreateStream(midi, 0, CStream::kTrackStream);
    ASSERT_NE(notes, nullptr);
    CEvent note(CEvent::NOTE);
    note.SetTick(480);
    note.SetDuration(480);
    ASSERT_EQ(notes->InsertEvent(0, note), 1);

    constexpr std::int32_t kFrames = 1100;
    // The track's input reaches its audio once the project is the engine's.
    const auto play = [&] {
        app_test::ProjectFileDevice device(home_.path());
        return device.Play(seq_, kFrames, [&] { synthTrack->SetInputSource(-2); });
    };
    const std::vector<std::int32_t> live = play();
    ASSERT_GE(live.size(), std::size_t(2 * kFrames));
    ASSERT_TRUE(std::any_of(live.begin() + 2 * 300, live.begin() + 2 * kFrames, [](std::int32_t v) { return v != 0; }))
        << "the synth is heard live past the take";

    vexil_test::FakeProjectDocument document(seq_);
    FREEZE_SETTINGS& settings = GetFreezeSettings();
    settings.Reset();
    settings.FreezeTailDuration.SetValue(COleVariant(0.0));
    RegisterFreezeBounceRenderer();
    CTrkEvtSelection selection(seq_, &document);
    selection.SelectTrack(synthTrack->GetTrackId(), TRUE, 0, 0xFFFFFFFFu);
    selection.SelectTrack(kMidiTrackId, TRUE, 0, 0xFFFFFFFFu);
    BOOL frozen = FALSE;
    app_test::ProjectFileDevice device(home_.path());
    EXPECT_TRUE(device.WithEngine(seq_, [&] { frozen = RunFreezeSynths(&selection); }));
    ASSERT_TRUE(frozen);
    EXPECT_EQ(document.history.GetCount(), 1);
    EXPECT_EQ(synthTrack->GetStrip().freezeState, freeze::kFrozen);
    std::int32_t synthState = -1;
    ASSERT_EQ(rack->GetSynthFreezeState(0, &synthState), S_OK);
    EXPECT_EQ(synthState, 1);
    EXPECT_EQ(rack->IsConnected(0), S_FALSE) << "the frozen synth is switched off";
    EXPECT_TRUE(chain->IsBypassed());
    ASSERT_EQ(synthTrack->GetStreamCount(), 2) << "the take and the frozen audio";
    CStream* take = synthTrack->GetStreamAt(0);
    CStream* made = synthTrack->GetStreamAt(1);
    if (made->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag))
        std::swap(take, made);
    EXPECT_TRUE(take->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag));
    EXPECT_FALSE(made->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag));
    // The frozen audio holds the synth's tone, past the take too: what is heard
    // frozen comes from it, not from the switched-off synth.
    const auto* clip = static_cast<const CAudEvent*>(made->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    ASSERT_GE(clip->GetLength(), kFrames);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kFrames) * clip->GetChannelCount());
    ASSERT_NE(clip->ReadInt16Samples(0, kFrames, samples.data()), 0);
    const std::size_t pastTake = std::size_t{300} * clip->GetChannelCount();
    EXPECT_TRUE(std::any_of(samples.begin() + std::ptrdiff_t(pastTake), samples.end(),
                            [](std::int16_t v) { return v != 0; }));

    const auto expectPlays = [&](const char* when) {
        const std::vector<std::int32_t> played = play();
        ASSERT_GE(played.size(), std::size_t(2 * kFrames)) << when;
        for (std::size_t i = 0; i < std::size_t(2 * kFrames); ++i)
            ASSERT_NEAR(played[i], live[i], 1) << when << ", frame " << i / 2;
    };
    expectPlays("frozen");
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(synthTrack->GetStrip().freezeState, freeze::kNotFrozen);
    EXPECT_EQ(rack->IsConnected(0), S_OK);
    EXPECT_FALSE(chain->IsBypassed());
    EXPECT_EQ(synthTrack->GetStreamCount(), 1);
    expectPlays("undone");
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(synthTrack->GetStrip().freezeState, freeze::kFrozen);
    EXPECT_EQ(rack->IsConnected(0), S_FALSE);
    EXPECT_TRUE(chain->IsBypassed());
    expectPlays("redone");
}

}  // namespace
namespace {

TEST_F(FreezeChainRenderTest, AFrozenAudioTrackWithPlugInsPlaysWhatItPlayedLiveUndoneAndRedone) {
    AddTake("plain", 3, 600, 250);
    CTrack* track = Tracks().at(0);
    CEffectsBin* chain = nullptr;
    ASSERT_NO_FATAL_FAILURE(InsertEffects(track, {CLSID_TestGainPlugin, CLSID_TestDelayPlugin}, &chain));
    constexpr std::int32_t kFrames = 1400;  // the take's echo rings past its end
    const std::vector<std::int32_t> live = Play(kFrames);
    ASSERT_GE(live.size(), std::size_t(2 * kFrames));

    vexil_test::FakeProjectDocument document(seq_);
    GetFreezeSettings().Reset();  // a tail of 5 s keeps the echo
    RegisterFreezeBounceRenderer();
    CTrkEvtSelection selection(seq_, &document);
    const CXTime start(seq_->GetTimeServer(), std::int32_t{0});
    const CXTime end(seq_->GetTimeServer(), seq_->GetEndTicks(0));
    selection.SetTimeRange(&start, &end, 0);
    selection.SelectTrack(track->GetTrackId(), TRUE, 0, 0xFFFFFFFFu);
    BOOL frozen = FALSE;
    app_test::ProjectFileDevice device(home_.path());
    EXPECT_TRUE(device.WithEngine(seq_, [&] { frozen = RunFreezeTracks(&selection); }));
    ASSERT_TRUE(frozen);
    EXPECT_EQ(document.history.GetCount(), 1);
    EXPECT_EQ(track->GetStrip().freezeState, freeze::kFrozen);
    EXPECT_TRUE(chain->IsBypassed());

    const auto expectPlays = [&](const char* when) {
        const std::vector<std::int32_t> played = Play(kFrames);
        ASSERT_GE(played.size(), std::size_t(2 * kFrames)) << when;
        for (std::size_t i = 0; i < std::size_t(2 * kFrames); ++i)
            ASSERT_NEAR(played[i], live[i], 1) << when << ", frame " << i / 2;
    };
    expectPlays("frozen");
    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(chain->IsBypassed());
    EXPECT_EQ(track->GetStreamCount(), 1);
    expectPlays("undone");
    ASSERT_TRUE(document.history.Redo());
    EXPECT_TRUE(chain->IsBypassed());
    expectPlays("redone");
}

class FcrQuietLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

TEST_F(FreezeChainRenderTest, MidiTracksPlayingASoftSynthOnABusOfferTheMixdownNoSource) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(platform::ui::startApplication());
    auto* rack = dynamic_cast<CSynthRack*>(seq_->GetSynthRack());
    ASSERT_NE(rack, nullptr);
    ASSERT_EQ(rack->CreateSynth(CLSID_TestToneSynth, u"Tone",
                                platform::com::guidOf("5D1E0C2A-0000-4000-8000-0000000000F2"),
                                GUID_SynthOutputKind, 0, TRUE),
              S_OK);
    // The MIDI track on the port the rack gives its synth.
    platform::com::ComPtr<IUnknown> synth;
    synth.Attach(rack->GetSynth(0));
    ASSERT_TRUE(synth);
    const std::int32_t port = rack->FindSynthPort(synth.Get());
    ASSERT_GE(port, 0);
    CTrack* midi = CTrack::CreateTrack(seq_, kMidiTrackId, port, 1);
    ASSERT_NE(midi, nullptr);
    ASSERT_FALSE(midi->IsAudioTrack());
    ASSERT_EQ(midi->GetPlayedRackSynth(), 0) << "the MIDI track plays the rack's synth";
    // The synth's first output feeds an aux bus of its own.
    ISynthCapsule* capsule = nullptr;
    ASSERT_EQ(rack->GetCapsule(0, &capsule), S_OK);
    auto* synthNode = dynamic_cast<CSynthFilterCapsule*>(capsule);
    ASSERT_NE(synthNode, nullptr);
    ASSERT_GE(synthNode->NodeId(), 0) << "the synth is a node of the project's graph";
    ITopologyManager* topology = seq_->GetTopology();
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology->GetNode(synthNode->NodeId(), &node, nullptr), S_OK);
    std::int32_t output = -1;
    ASSERT_EQ(node->GetOutputId(0, &output), S_OK);
    constexpr std::int32_t kAux = 1600;
    IAudioBus* aux = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, kAux, 0, &aux), S_OK);
    std::int32_t input = -1;
    ASSERT_EQ(topology->AddNodeInput(kAux, &input), S_OK);
    ASSERT_EQ(topology->Connect(synthNode->NodeId(), output, kAux, input), S_OK);

    // Sources come from audio tracks only: none of any kind, the synth's bus included.
    for (std::int32_t kind = 0; kind <= 3; ++kind) {
        SCOPED_TRACE(kind);
        std::set<std::int32_t> sources{-1};
        EXPECT_EQ(CollectMixSources(seq_, topology, kind, &sources), S_OK);
        EXPECT_TRUE(sources.empty());
    }

    // Track > Bounce to Track(s): the dialog says there is nothing to mix and cancels itself
    // (a dialog left open would be closed by the modal watchdog and fail the test).
    FcrQuietLog log;
    vexil_test::KeptMessages messages;
    CQuorvaneAppParts parts;
    parts.prompt = &messages;
    auto app = std::make_unique<CQuorvaneApp>(log, std::move(parts));
    LastTrackBounceSettings() = BOUNCE_SETTINGS();
    vexil_test::whenModal({});
    CTrkEvtSelection selection(seq_, nullptr);
    CCmdAudBounceToTrack bounce;
    EXPECT_FALSE(bounce.RunInteractive(&selection));
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back(), std::u16string(LoadResString(CMixDlgHlpr::kNoSources)));
    EXPECT_EQ(LastTrackBounceSettings().Destination, 0) << "nothing confirmed";
    EXPECT_EQ(seq_->GetTrackCount(FALSE), 1) << "no track made";
    app.reset();
    platform::ui::destroyThreadWindows();
}

}  // namespace
