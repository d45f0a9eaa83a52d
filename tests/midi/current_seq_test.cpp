// Making a project the running engine's current one: the clock chosen by the
// project's clock source, the time objects linked to the audio layer, the
// soft synths let go and bound again, the first-activation flag, a null
// project, the refusal while playing, and the loop handed to the core.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/effects_bin.h"
#include "interfaces/mfx_host.h"
#include "interfaces/time_server.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/engine_time_link.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine_state.h"
#include "model/clock/time_advise.h"
#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/time/tempo_map.h"
#include "model/time/time_map_engine.h"
#include "model/time/time_server_engine.h"
#include "platform/com/class_registry.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/null_seq_core.h"
#include "tests/support/registry_folder.h"

namespace {

constexpr GUID kCurrentSeqSynth = platform::com::guidOf("0000000C-0000-0000-0000-0000000000C1");

class CurrentSeqLoopCore final : public vexil_test::NullSeqCore {
public:
    std::int32_t SetLoopRange(std::int32_t flag, std::int32_t start, std::int32_t end) override {
        loops.push_back({flag, start, end});
        return 0;
    }
    std::vector<std::vector<std::int32_t>> loops;
};

class CurrentSeqTest : public ::testing::Test {
protected:
    CurrentSeqTest() {
        SetMidiDeviceCore(core_.get());
        SetSeqEngineState(&state_);
        factory_.defaultAutomationDoc = &automationDoc_;
        synthInput_ = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
        racks_.synths = {{kCurrentSeqSynth, 2, 0, synthInput_.Get()}};
        platform::DynamicLibrary lib;
        EXPECT_TRUE(lib.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY))) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        EXPECT_TRUE(reg && reg() == S_OK);
        EXPECT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
    }
    ~CurrentSeqTest() override {
        state_.SetPlaying(0);
        for (CSeq* seq : seqs_)
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        StopSequencerEngine();
        SetSeqEngineState(nullptr);
        SetMidiDeviceCore(nullptr);
        CoFreeUnusedLibrariesEx(0, 0);
    }

    // A new project; it makes itself current.
    CSeq* NewSeq() {
        CSeq* seq = CSeq::CreateDefault();
        EXPECT_NE(seq, nullptr);
        if (seq)
            seqs_.push_back(seq);
        return seq;
    }

    vexil_test::ScopedRegistryFolder home_;
    platform::ManualClock clock_{1000};
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    vexil_test::ClockJournal clockJournal_;
    vexil_test::FakeAudioTransport audio_{&clockJournal_};
    CEngineState state_;
    vexil_test::Journal journal_;
    automation_test::FakeAutomationDoc automationDoc_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    vexil_test::FakePerProjectHosts hosts_;
    vexil_test::FakeMidiFxContexts contexts_;
    vexil_test::FakeSynthRacks racks_;
    platform::com::ComPtr<vexil_test::FakeMfxSoftSynth> synthInput_;
    std::vector<CSeq*> seqs_;
};

TEST_F(CurrentSeqTest, TheClockFollowsTheProjectsClockSource) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(state_.GetCurrentSeq(), seq);
    struct Case {
        std::int32_t source;
        BOOL audioOpen, renderReady;
        std::int32_t synthOutputs;  // a synth with audio outputs: the project uses audio
        std::int32_t clock;
    };
    const Case cases[] = {
        {0, 1, 1, 2, 0}, {1, 0, 0, 2, 1}, {2, 0, 0, 2, 2},
        {3, 0, 1, 2, 0},  // no open audio layer: the internal clock
        {3, 1, 0, 0, 0},  // nothing for the audio clock to play
        {3, 1, 0, 2, 3},  // the project's own audio
        {3, 1, 1, 0, 3},  // a ready render engine
    };
    for (const Case& c : cases) {
        audio_.audioOpen = c.audioOpen;
        audio_.renderReady = c.renderReady;
        racks_.synths[0].outputs = c.synthOutputs;
        seq->SetClockSource(c.source);
        state_.SetCurrentSeq(seq, 1);
        EXPECT_EQ(GetActiveClockSource(), c.clock) << c.source << " " << c.synthOutputs;
        EXPECT_EQ(state_.GetCurrentSeq(), seq) << c.source;
        // The audio clock takes the core's time from the audio layer; the
        // others give the layer the core's time.
        EXPECT_EQ(audio_.syncSink, c.clock == 3 ? static_cast<void*>(&GetTimeAdvise()) : nullptr);
        EXPECT_EQ(audio_.syncMaster, c.clock == 3 ? nullptr : static_cast<void*>(&GetTimeMaster()));
        EXPECT_EQ(audio_.syncFlag, c.clock == 1 ? 0 : 1) << c.source;
    }

    // An unknown source leaves the engine without project and clock.
    seq->SetClockSource(7);
    EXPECT_EQ(state_.SetCurrentSeq(seq, 1), S_FALSE);
    EXPECT_EQ(state_.GetCurrentSeq(), nullptr);
    EXPECT_EQ(GetActiveClockSource(), 4);
}

TEST_F(CurrentSeqTest, AnActiveClockLetsInputRunAgain) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    const HRESULT hr = state_.SetCurrentSeq(seq, 1);
    ASSERT_EQ(GetActiveClockSource(), 0);
    // The input thread runs exactly when the clock became active.
    EXPECT_EQ(InputThread().IsPaused(), hr != S_OK);
    EXPECT_EQ(hr, S_OK);
}

TEST_F(CurrentSeqTest, TheSameProjectAgainIsRoundButNotFirst) {
    CSeq* first = NewSeq();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetFirstActivation());
    first->SetFirstActivation(0);
    synthInput_->calls.clear();

    // Again: not a first activation, but its synths are bound afresh.
    state_.SetCurrentSeq(first, 1);
    EXPECT_FALSE(first->GetFirstActivation());
    EXPECT_EQ(synthInput_->calls, (std::vector<std::string>{"disconnect", "connect"}));
    EXPECT_EQ(synthInput_->context.Get(), static_cast<IUnknown*>(&contexts_.context));

    // Another project in between makes the next one a first activation.
    CSeq* second = NewSeq();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(state_.GetCurrentSeq(), second);
    EXPECT_TRUE(second->GetFirstActivation());
    state_.SetCurrentSeq(first, 1);
    EXPECT_TRUE(first->GetFirstActivation());
}

// A project that becomes current tells its plug-ins once; the current one
// again, or no project, tells nobody.
TEST_F(CurrentSeqTest, OnlyAProjectThatBecomesCurrentAnnouncesItsActivation) {
    constexpr GUID kActivated = platform::com::guidOf("9DD48DE1-9F3F-4E80-BCB5-4482A5B5240A");
    CSeq* first = NewSeq();
    CSeq* second = NewSeq();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<GUID>& events = contexts_.context.events;
    events.clear();
    state_.SetCurrentSeq(first, 1);
    EXPECT_EQ(events, std::vector<GUID>{kActivated});
    state_.SetCurrentSeq(first, 1);
    state_.SetCurrentSeq(nullptr, 1);
    EXPECT_EQ(events.size(), 1u);
    state_.SetCurrentSeq(second, 1);
    EXPECT_EQ(events, (std::vector<GUID>{kActivated, kActivated}));
}

// A synth that refuses its host.
class CurrentSeqRefusingSynth final : public vexil_test::FakeMfxSoftSynth {
public:
    HRESULT Connect(IUnknown* c) override {
        calls.push_back("refused");
        (void)c;
        return E_FAIL;
    }
};

// Each synth that took the host is registered with the project's context
// (which hands it the host's input callback); one that refused is not, and
// letting go registers nothing.
TEST_F(CurrentSeqTest, ActivationRegistersTheSynthsThatJoinedTheContext) {
    auto refusing = platform::com::MakeComObject<CurrentSeqRefusingSynth>();
    racks_.synths.push_back({kCurrentSeqSynth, 1, 0, refusing.Get()});
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    std::vector<IMfxSoftSynth*>& registered = contexts_.context.registered;
    registered.clear();

    state_.SetCurrentSeq(seq, 1);
    EXPECT_EQ(registered, std::vector<IMfxSoftSynth*>{synthInput_.Get()});
    EXPECT_EQ(refusing->calls.back(), "refused");

    registered.clear();
    EXPECT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_TRUE(registered.empty());
}

// The current project's audio document is the audio layer's active one (the
// keep-routing flag passed on); no project, or the transport's teardown,
// lets go of it.
TEST_F(CurrentSeqTest, TheCurrentProjectsAudioDocumentIsTheActiveOne) {
    vexil_test::FakeSeqAudBridgeFactory bridges;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(bridges.made.size(), 1u);
    std::vector<std::int32_t>& activations = bridges.made[0]->activations;
    activations.clear();
    state_.SetCurrentSeq(seq, 1);
    state_.SetCurrentSeq(seq, 0);
    EXPECT_EQ(activations, (std::vector<std::int32_t>{1, 0}));

    const int detaches = audio_.documentDetaches;
    EXPECT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(audio_.documentDetaches, detaches + 1);
    EXPECT_EQ(activations.size(), 2u);
    state_.SetCurrentSeq(seq, 0);
    StopSequencerEngine();
    EXPECT_EQ(audio_.documentDetaches, detaches + 2);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST_F(CurrentSeqTest, AutomationPrerollOfTheCurrentProject) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    // No track has effects: two pump windows (500 ms each) of pre-roll, one
    // window of buffer, in 100-ns units.
    EXPECT_EQ(GetPumpWindowMsec(), 500);
    EXPECT_EQ(GetCurrentAutomationPreroll(), 10'000'000);
    EXPECT_EQ(GetAutomationPreroll(seq), 10'000'000);
    EXPECT_EQ(GetAutomationBuffer(seq), 5'000'000);
    EXPECT_EQ(GetAutomationPreroll(nullptr), 0);
    EXPECT_EQ(GetAutomationBuffer(nullptr), 0);
    EXPECT_EQ(GetMfxLookAhead(), 3840);
}

TEST_F(CurrentSeqTest, TheMapsSeeTheRunningEnginesProject) {
    ASSERT_EQ(GetTempoMapEngine(), &EngineTimeLink());
    ASSERT_EQ(GetTimeServerEngine(), &EngineTimeLink());
    ITimeServerEngine& link = EngineTimeLink();
    EXPECT_EQ(link.GetActiveTimeServer(), nullptr);
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(link.GetActiveTimeServer(), seq->GetTimeServer());
    seq->SetClockSource(2);
    EXPECT_EQ(link.GetActiveSyncMode(), 2);
    EXPECT_EQ(link.GetActiveNowTick(), seq->GetNowWholeTicks());
    EXPECT_FALSE(link.IsPlaying());
    state_.SetPlaying(1);
    EXPECT_TRUE(link.IsPlaying());
    state_.SetPlaying(0);
    EXPECT_EQ(link.GetCountInMeterIndex(), -1);
    std::int32_t index = 5;
    EXPECT_FALSE(link.GetTempoEntryOverride(&index));
    EXPECT_EQ(index, 5);
    // Stopping lets go of the link.
    StopSequencerEngine();
    EXPECT_EQ(GetTempoMapEngine(), nullptr);
    EXPECT_EQ(GetTimeServerEngine(), nullptr);
}

TEST_F(CurrentSeqTest, NoProjectLeavesNoClock) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    synthInput_->calls.clear();
    EXPECT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(state_.GetCurrentSeq(), nullptr);
    EXPECT_EQ(GetActiveClockSource(), 4);
    EXPECT_EQ(synthInput_->calls, (std::vector<std::string>{"disconnect"}));
}

// While the current project plays neither the current project nor its
// clock source changes; another project's clock source may.
TEST_F(CurrentSeqTest, NothingChangesWhilePlaying) {
    CSeq* other = NewSeq();
    CSeq* first = NewSeq();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(state_.GetCurrentSeq(), first);
    state_.SetPlaying(1);
    first->SetClockSource(1);
    EXPECT_EQ(first->GetClockSource(), 0);
    other->SetClockSource(2);
    EXPECT_EQ(other->GetClockSource(), 2);
    EXPECT_EQ(state_.SetCurrentSeq(first, 1), S_FALSE);
    EXPECT_EQ(state_.SetCurrentSeq(nullptr, 0), S_FALSE);
    EXPECT_EQ(state_.GetCurrentSeq(), first);
    EXPECT_EQ(GetActiveClockSource(), 0);
    state_.SetPlaying(0);
    first->SetClockSource(1);
    EXPECT_EQ(first->GetClockSource(), 1);
}

TEST_F(CurrentSeqTest, StoppedTheClockGoesBackToTheNowTheProjectPlacedAndTheCoreResyncs) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(state_.GetCurrentSeq(), seq);
    // Connected, the project moves its clock when it places the now time.
    ASSERT_TRUE(SUCCEEDED(seq->ConnectHost()));
    ASSERT_EQ(seq->SetNowWholeTicks(480), S_OK);
    ITimeServer* clock = seq->GetTimeServer();
    ASSERT_NE(clock, nullptr);
    // The clock ran on by itself (a dropout left the audio transport running).
    auto runOn = [&] {
        ASSERT_EQ(clock->SetNow(4.0), S_OK);
        ASSERT_NE(seq->GetNowWholeTicks(), 480);
        state_.TakeCoreResyncRequest();
    };
    runOn();
    state_.SetNowWhileStopped();
    EXPECT_EQ(seq->GetNowWholeTicks(), 480);
    EXPECT_EQ(state_.TakeCoreResyncRequest(), 1);
    // While playing the engine keeps its place.
    runOn();
    const std::int32_t ranOn = seq->GetNowWholeTicks();
    state_.SetPlaying(1);
    state_.SetNowWhileStopped();
    EXPECT_EQ(state_.TakeCoreResyncRequest(), 0);
    state_.SetPlaying(0);
    EXPECT_EQ(seq->GetNowWholeTicks(), ranOn);
    // Without a current project nothing happens.
    state_.SetCurrentSeq(nullptr, 0);
    ASSERT_EQ(state_.GetCurrentSeq(), nullptr);
    state_.SetNowWhileStopped();
    EXPECT_EQ(seq->GetNowWholeTicks(), ranOn);
    EXPECT_EQ(state_.TakeCoreResyncRequest(), 0);
}

TEST_F(CurrentSeqTest, ALoopWithoutLengthGetsOneTickInProjectAndCore) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    CurrentSeqLoopCore loopCore;
    state_.SetCore(&loopCore);
    CSeqShuttleProps loop;
    loop.flag1 = 1;
    loop.flag3 = 1;
    loop.from = loop.thru = std::int64_t{960} << 16;
    seq->SetShuttleProps(loop);
    EXPECT_EQ(seq->GetShuttleProps().thru, (std::int64_t{961} << 16));
    EXPECT_EQ(loopCore.loops, (std::vector<std::vector<std::int32_t>>{{1, 960, 961}}));

    // A range of one tick has nothing to repeat: making the project current gives the audio
    // layer no loop.
    clockJournal_.Take();
    int clears = audio_.audioLoopClears;
    state_.SetCurrentSeq(seq, 1);
    EXPECT_FALSE(clockJournal_.Contains("audio loop "));
    EXPECT_EQ(audio_.audioLoopClears, clears + 1);
    // A longer one reaches the audio layer in samples.
    loop.thru = std::int64_t{1920} << 16;
    seq->SetShuttleProps(loop);
    clockJournal_.Take();
    state_.SetCurrentSeq(seq, 1);
    const CTempoMap& map = *seq->GetTempoMap();
    EXPECT_TRUE(clockJournal_.Contains("audio loop " + std::to_string(map.TicksToSamples(960, 0)) +
                                       " " + std::to_string(map.TicksToSamples(1920, 0))));
    // Without the loop switches the audio loop is cleared.
    loop.flag3 = 0;
    seq->SetShuttleProps(loop);
    clears = audio_.audioLoopClears;
    state_.SetCurrentSeq(seq, 1);
    EXPECT_EQ(audio_.audioLoopClears, clears + 1);
    state_.SetCore(nullptr);
}

// The user moves the loop while the project is made current again: the audio
// layer is handed one whole loop each time, never the start of one and the
// end of another.
class CurrentSeqStress : public CurrentSeqTest {};

TEST_F(CurrentSeqStress, ActivationHandsTheAudioLayerOneWholeLoop) {
    CSeq* seq = NewSeq();
    ASSERT_NE(seq, nullptr);
    CSeqShuttleProps near;
    near.flag1 = near.flag3 = 1;
    near.from = std::int64_t{960} << 16;
    near.thru = std::int64_t{1920} << 16;
    CSeqShuttleProps far = near;
    far.from = std::int64_t{96000} << 16;
    far.thru = std::int64_t{192000} << 16;
    seq->SetShuttleProps(near);
    const CTempoMap& map = *seq->GetTempoMap();
    const auto entry = [&](const CSeqShuttleProps& p) {
        return "audio loop " + std::to_string(map.TicksToSamples(std::int32_t(p.from >> 16), 0)) +
               " " + std::to_string(map.TicksToSamples(std::int32_t(p.thru >> 16), 0));
    };
    const std::string nearEntry = entry(near);
    const std::string farEntry = entry(far);
    clockJournal_.Take();

    std::atomic<bool> done{false};
    std::thread user([&] {
        for (int i = 0; !done.load(); ++i)
            seq->SetShuttleProps(i % 2 ? near : far);
    });
    int torn = 0;
    int handed = 0;
    for (int i = 0; i < 300; ++i) {
        state_.SetCurrentSeq(seq, 1);
        for (const std::string& e : clockJournal_.Take()) {
            if (e.rfind("audio loop ", 0) != 0)
                continue;
            ++handed;
            if (e != nearEntry && e != farEntry)
                ++torn;
        }
    }
    done = true;
    user.join();
    EXPECT_GT(handed, 0);
    EXPECT_EQ(torn, 0);
}

// An effect plug-in that takes the host through its host-context
// interface: every input callback it was handed, in order.
class CurrentSeqHostedFx final
    : public platform::com::ComObject<CurrentSeqHostedFx, IMfxHostContext> {
public:
    HRESULT SetInputCallback(IMfxInputCallback* callback) override {
        hosts.push_back(callback);
        return S_OK;
    }
    std::vector<IMfxInputCallback*> hosts;
};

class CurrentSeqCallback final
    : public platform::com::ComObject<CurrentSeqCallback, IMfxInputCallback> {
public:
    HRESULT OnInput(std::uint32_t, std::uint32_t) override { return S_OK; }
};

// A bus's effects chain holding the given plug-ins.
class CurrentSeqBusEffects final : public IEffectsBin {
public:
    std::vector<platform::com::ComPtr<IUnknown>> plugIns;
    std::int32_t GetEffectCount() override { return std::int32_t(plugIns.size()); }
    HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetEffectReference(std::int32_t index, PlugInReference* out) override {
        if (index < 0 || index >= GetEffectCount())
            return E_INVALIDARG;
        *out = PlugInReference{};
        return S_OK;
    }
    HRESULT GetEffectObject(std::int32_t index, IUnknown** out) override {
        if (index < 0 || index >= GetEffectCount())
            return E_INVALIDARG;
        *out = plugIns[std::size_t(index)].Get();
        (*out)->AddRef();
        return S_OK;
    }
    std::int32_t GetBinValue() override { return 0; }
    void SetBinValue(std::int32_t) override {}
};

// The effect plug-ins of audio tracks' sources and of the aux buses let go
// of the old project's host and take the new one's input callback, the same
// project again included; a MIDI track's effects, plug-ins without the
// host-context interface and empty slots are left alone.
TEST_F(CurrentSeqTest, EffectPlugInsOfAudioTracksAndAuxBusesFollowTheCurrentProject) {
    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeFxInserts inserts;
    vexil_test::FakeFxChain sourceEffects;
    vexil_test::FakeAudTrack audTrack;
    audTrack.hasSource = true;
    audTrack.sourceEffects = &sourceEffects;
    bridges.audTrack = &audTrack;
    auto callback = platform::com::MakeComObject<CurrentSeqCallback>();
    contexts_.context.inputCallback = callback.Get();

    // Destroyed here, while the bridges and inserts they hold still exist.
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* audio = CTrack::CreateTrack(seq, 4, -1, 1);
    CTrack* midi = CTrack::CreateTrack(seq, 5, 0, 1);
    ASSERT_TRUE(audio && midi && audio->IsAudioTrack() && !midi->IsAudioTrack());
    // The audio side keeps the track order.
    auto* topology = static_cast<vexil_test::FakeTopologyManager*>(seq->GetTopology());
    topology->tracks = {5, 4};

    auto hosted = [](vexil_test::FakeFxChain& chain) {
        auto fx = platform::com::MakeComObject<CurrentSeqHostedFx>();
        chain.slots.push_back({{}, platform::com::ComPtr<IUnknown>(static_cast<IMfxHostContext*>(fx.Get())), true, 0});
        return fx;
    };
    const auto trackFx = hosted(sourceEffects);
    auto bare = platform::com::MakeComObject<vexil_test::FakeFxBarePlugIn>();
    sourceEffects.slots.push_back({{}, platform::com::ComPtr<IUnknown>(static_cast<IUnknown*>(bare.Get())), true, 0});
    sourceEffects.slots.push_back({{}, nullptr, true, 0});  // not instantiated
    const auto laterFx = hosted(sourceEffects);

    IFxChain* midiChain = nullptr;
    ASSERT_TRUE(midi->GetStrip().GetFxContainer(&midiChain, TRUE, seq));
    const auto midiFx = hosted(*static_cast<vexil_test::FakeFxChain*>(midiChain));

    auto busFx = platform::com::MakeComObject<CurrentSeqHostedFx>();
    CurrentSeqBusEffects busEffects;
    busEffects.plugIns.emplace_back(static_cast<IMfxHostContext*>(busFx.Get()));
    vexil_test::FakeTopologyManager::FakeBus aux(9);
    aux.kind = IAudioBus::kAuxBus;
    aux.effects = &busEffects;
    topology->auxBuses = {&aux};

    IMfxInputCallback* host = callback.Get();
    const std::vector<IMfxInputCallback*> rebound{nullptr, host};
    ASSERT_EQ(state_.SetCurrentSeq(seq, 1), S_OK);
    EXPECT_EQ(trackFx->hosts, rebound);
    EXPECT_EQ(laterFx->hosts, rebound);
    EXPECT_EQ(busFx->hosts, rebound);
    EXPECT_TRUE(midiFx->hosts.empty());

    // Another project: the first one's plug-ins let go and stay out.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(state_.GetCurrentSeq(), other);
    const std::vector<IMfxInputCallback*> released{nullptr, host, nullptr};
    EXPECT_EQ(trackFx->hosts, released);
    EXPECT_EQ(busFx->hosts, released);
    ASSERT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(busFx->hosts.size(), 3u);
    contexts_.context.inputCallback = nullptr;
    EXPECT_EQ(CSeq::Destroy(other), S_OK);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

}  // namespace
