// Formats flowing along the routing: enable states, channel counts and
// output targets handed downstream after connections and stream edits, the
// hardware renderer's awaited inputs, unfed buses, and the refresh of track
// solo, gain and phase after a restored routing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "audio/data/aud_track.h"
#include "audio/graph/mixer.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/topology_manager.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/audio/graph/stream_test_support.h"
#include "tests/audio/graph/topology_test_support.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"

namespace {

// Registers itself as the global output device set for as long as it lives and clears the
// registration on destruction, so two of these must not overlap in time. The count is a plain
// public field, which lets a test take a device away in the middle of a run.
class PropTestDevices final : public IOutputDeviceSet {
public:
    explicit PropTestDevices(std::int32_t count) : count(count) { SetOutputDeviceSet(this); }
    ~PropTestDevices() { SetOutputDeviceSet(nullptr); }
    std::int32_t GetOutputDeviceCount() override { return count; }
    HRESULT WriteOutputDevice(std::int32_t, IMediaSample*, std::uint32_t) override {
        ++writes;
        return S_OK;
    }
    HRESULT WriteSilentBlock(std::int32_t) override { return S_OK; }
    // As the engine's device set: a position past the devices is refused.
    HRESULT EnableOutputDevice(std::int32_t position, std::uint32_t) override {
        return position >= 0 && position < count ? S_OK : E_INVALIDARG;
    }
    bool AlwaysOpenAllDevices() override { return false; }
    std::int32_t count;
    // Only WriteOutputDevice raises this; silent blocks leave it alone. A rise therefore shows
    // that a real sample reached a device.
    std::atomic<int> writes{0};
};

// The document is freed through Delete in the destructor body. Members are destroyed only after
// that body, so the journal and automation it was given pointers to are still alive at that
// moment.
struct PropDocument {
    PropDocument() : document(new vexil_test::FakeAudioDocument(&journal, &automation, 44100, 16)) {
        automation.timeServer = &time;
    }
    ~PropDocument() { document->Delete(); }
    vexil_test::FakeTimeConvert time;
    automation_test::FakeAutomationDoc automation;
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocument* document;
};

// Track bus 1 (with a send) -> aux 100 -> the output bus on the hardware
// renderer's first pair; the send -> aux 101, which feeds nothing.
class TopologyPropagationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ITopologyManager* made = nullptr;
        ASSERT_EQ(CreateTopologyManager(&made, owner.document, 10), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
        render.current = topology.get();
        ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
        hw = topology->GetHardwareRenderer();
        ASSERT_NE(hw, nullptr);
        hwId = static_cast<std::int32_t>(hw->GetRendererId());
        // Input 0 of the renderer is a placeholder, so position 1 is the first real pair. The
        // output bus on it was made by the topology itself, and its id can only be learned by
        // asking what the pair is connected to.
        std::int32_t pair = 0;
        ASSERT_EQ(hw->GetInputId(1, &pair), S_OK);
        std::int32_t stream = 0;
        ASSERT_EQ(topology->GetConnection(hwId, pair, &outputBus, &stream), S_OK);
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 1, 0, &bus), S_OK);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 100, 0, &bus), S_OK);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 101, 0, &bus), S_OK);
        std::int32_t id = 0;
        // Bus 1 gets an input connected to nothing upstream, which gives the tests a switch at the
        // head of the chain. The added output takes position 1 and becomes the send; the main
        // output at position 0 is already there.
        ASSERT_EQ(topology->AddNodeInput(1, &id), S_OK);
        ASSERT_EQ(topology->AddNodeOutput(1, &id), S_OK);
        toAux = Feed(1, 0, 100);
        toOutput = Feed(100, 0, outputBus);
        toSend = Feed(1, 1, 101);
    }
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->GetBus(id, &bus), S_OK);
        return static_cast<CAudioBus*>(bus);
    }
    // Connects an output of one bus to a new input of another; answers the
    // input's position there.
    std::uint32_t Feed(std::int32_t from, std::uint32_t output, std::int32_t to) {
        // Connections are made by id, while enable states and channel counts are asked for by
        // position. The output position is turned into an id for Connect, and the new input's id
        // is turned back into a position for the caller.
        std::int32_t out = 0;
        std::int32_t in = 0;
        EXPECT_EQ(Bus(from)->GetOutputId(output, &out), S_OK);
        EXPECT_EQ(topology->AddNodeInput(to, &in), S_OK);
        EXPECT_EQ(topology->Connect(from, out, to, in), S_OK);
        std::uint32_t position = 0;
        EXPECT_EQ(Bus(to)->GetInputIndex(in, &position), S_OK);
        return position;
    }
    bool Enabled(std::int32_t bus, std::uint32_t input) {
        // IsInputDisabled answers S_OK for an input that is switched on and S_FALSE for one that
        // is off, so the comparison reads the other way round from the name.
        return Bus(bus)->IsInputDisabled(input) == S_OK;
    }
    bool PairEnabled() { return hw->IsInputDisabled(1) == S_OK; }
    std::uint32_t Channels(std::int32_t bus, std::uint32_t input) {
        std::uint32_t channels = 0;
        EXPECT_EQ(Bus(bus)->GetInputChannels(input, &channels), S_OK);
        return channels;
    }

    vexil_test::FakeGraphEngineValues values;
    PropTestDevices devices{2};
    PropDocument owner;
    // Members are destroyed in reverse order, so the topology goes before the document, the
    // devices and the engine values declared above it. Keep it below them.
    std::unique_ptr<CTopologyManager> topology;
    topology_test::GuardRenderEngine render;
    CHwRenderer* hw = nullptr;
    std::int32_t hwId = 0;
    std::int32_t outputBus = 0;
    // These three are input positions on the receiving bus, not ids. Where Connect needs the id,
    // it has to be looked up through Inputs().
    std::uint32_t toAux = 0;
    std::uint32_t toOutput = 0;
    std::uint32_t toSend = 0;
};

TEST_F(TopologyPropagationTest, ConnectionsRecordTargetsAndCarryEnableStateDownstream) {
    const auto& outputs = Bus(1)->Outputs();
    // An output records the node it feeds and the input position there. The cast gives the same
    // base class pointer that the output stores.
    EXPECT_EQ(outputs[0].target, static_cast<IAudioProcessor*>(Bus(100)));
    EXPECT_EQ(outputs[0].targetInput, toAux);
    EXPECT_EQ(outputs[1].target, static_cast<IAudioProcessor*>(Bus(101)));
    // A new send starts switched off, so the input it feeds is silent.
    EXPECT_FALSE(Enabled(101, toSend));
    EXPECT_EQ(Bus(100)->Outputs()[0].target, static_cast<IAudioProcessor*>(Bus(outputBus)));
    EXPECT_TRUE(Enabled(100, toAux));
    EXPECT_TRUE(Enabled(outputBus, toOutput));
    EXPECT_TRUE(PairEnabled());
    EXPECT_EQ(hw->ExpectedInputs(), 1u) << "only the pair whose bus is fed";

    // Silencing the track bus's input reaches every node downstream, the
    // renderer's pair and what a round waits for included.
    ASSERT_EQ(topology->EnableNodeInput(1, 0, FALSE), S_OK);
    EXPECT_FALSE(Enabled(100, toAux));
    EXPECT_FALSE(Enabled(101, toSend));
    EXPECT_FALSE(Enabled(outputBus, toOutput));
    EXPECT_FALSE(PairEnabled());
    EXPECT_EQ(hw->ExpectedInputs(), 0u);
    EXPECT_TRUE(hw->IsInputDisabled(0) == S_OK) << "the placeholder is left alone";

    ASSERT_EQ(topology->EnableNodeInput(1, 0, TRUE), S_OK);
    EXPECT_TRUE(Enabled(100, toAux));
    EXPECT_TRUE(Enabled(outputBus, toOutput));
    EXPECT_EQ(hw->ExpectedInputs(), 1u);

    // Switching the send on and off reaches only the input it feeds.
    ASSERT_EQ(topology->EnableNodeOutput(1, 1, TRUE), S_OK);
    EXPECT_TRUE(Enabled(101, toSend));
    // The last check of this group matters as much as the first: bus 100 hangs on the main output
    // of the same bus and must not notice the send being switched.
    ASSERT_EQ(topology->EnableNodeOutput(1, 1, FALSE), S_OK);
    EXPECT_FALSE(Enabled(101, toSend));
    EXPECT_TRUE(Enabled(100, toAux));
}

TEST_F(TopologyPropagationTest, ChannelCountsFollowTheFeedingOutput) {
    // This is set on the bus itself, past the topology, so the input of 100 learns of it only at
    // the next propagation. Width belongs to each output, not to the bus: the main output becomes
    // mono while the send keeps its two channels.
    ASSERT_EQ(Bus(1)->SetOutputChannels(0, 1), S_OK);
    // Toggling the input runs the propagation again.
    ASSERT_EQ(topology->EnableNodeInput(1, 0, FALSE), S_OK);
    ASSERT_EQ(topology->EnableNodeInput(1, 0, TRUE), S_OK);
    EXPECT_EQ(Channels(100, toAux), 1u);
    EXPECT_EQ(Channels(101, toSend), 2u);

    // A surround bus widens its outputs to the configuration and the input
    // it feeds follows.
    const std::uint32_t wide = topology->GetSurroundConfigPtr()->GetChannelCount();
    // With a configuration of only two channels the check at the end would pass even if nothing
    // had been widened.
    ASSERT_GT(wide, 2u);
    ASSERT_EQ(topology->SetBusSurround(101, TRUE), S_OK);
    // The first input of 101 hangs on the send, which starts switched off, so a second input that
    // depends on no output is added.
    std::int32_t in = 0;
    ASSERT_EQ(topology->AddNodeInput(101, &in), S_OK);  // keeps 101 fed
    const std::uint32_t fromSurround = Feed(101, 0, 100);
    EXPECT_EQ(Channels(100, fromSurround), wide);
}

TEST_F(TopologyPropagationTest, UnfedBusesAreSilencedWithEverythingTheyFeed) {
    // The set names the buses that count as fed, not the unfed ones. Bus 1 is listed and keeps its
    // input; whatever is missing from the set is silenced.
    ASSERT_EQ(topology->PropagateUnfedBuses({1}), S_OK);
    EXPECT_TRUE(Enabled(1, 0));
    // 100 and 101 are reached through 1, but the set says otherwise: they
    // lose their inputs, and so does the output bus behind 100.
    EXPECT_FALSE(Enabled(100, toAux));
    EXPECT_FALSE(Enabled(101, toSend));
    EXPECT_FALSE(Enabled(outputBus, toOutput));

    // The set collects the ids met downstream and leaves out the starting bus. It follows
    // connections rather than enable states: 101 is in it although the send that feeds it is off.
    // A null start is answered with S_FALSE, not with an error.
    std::set<std::int32_t> reached;
    ASSERT_EQ(topology->PropagateFrom(Bus(1), &reached), S_OK);
    EXPECT_EQ(reached, (std::set<std::int32_t>{100, 101, outputBus}));
    EXPECT_EQ(topology->PropagateFrom(nullptr), S_FALSE);
}

TEST_F(TopologyPropagationTest, EnableEditsTakeAGuardOnlyForAChangeAndCheckTheirNode) {
    render.SetRunState(IRenderEngine::kRunRunning);
    // The rebuild count shows whether an edit took a guard: it stays put for the two edits that
    // ask for the present state and rises by exactly one for the edit that changes it.
    const std::int32_t before = topology->GetRebuildCount();
    ASSERT_EQ(topology->EnableNodeInput(1, 0, TRUE), S_OK);
    EXPECT_EQ(topology->GetRebuildCount(), before) << "unchanged input: no guard";
    // A new send starts switched off.
    ASSERT_EQ(topology->EnableNodeOutput(1, 1, FALSE), S_OK);
    EXPECT_EQ(topology->GetRebuildCount(), before) << "unchanged output: no guard";
    ASSERT_EQ(topology->EnableNodeOutput(1, 1, TRUE), S_OK);
    EXPECT_EQ(topology->GetRebuildCount(), before + 1);
    render.SetRunState(IRenderEngine::kRunStopped);

    // An unknown node and an unknown input are told apart: there is no node 77, which gives
    // E_FAIL, while position 9 on the existing node 1 gives E_INVALIDARG.
    EXPECT_EQ(topology->EnableNodeInput(77, 0, TRUE), E_FAIL);
    EXPECT_EQ(topology->EnableNodeOutput(77, 0, TRUE), E_FAIL);
    EXPECT_EQ(topology->EnableNodeInput(1, 9, FALSE), E_INVALIDARG);
}

TEST_F(TopologyPropagationTest, DisconnectingAndRemovingANodeRecountTheRenderer) {
    std::int32_t out = 0;
    ASSERT_EQ(Bus(100)->GetOutputId(0, &out), S_OK);
    // Naming the output end is enough to cut the connection. The input on the output bus stays in
    // place but goes silent, and that carries on to the renderer's pair.
    ASSERT_EQ(topology->Disconnect(100, out), S_OK);
    EXPECT_FALSE(Enabled(outputBus, toOutput));
    EXPECT_FALSE(PairEnabled());
    EXPECT_EQ(hw->ExpectedInputs(), 0u);
    // The old input can be used again because Disconnect did not remove it. Connect wants its id,
    // so the stored position is looked up first. The renderer's count is right straight after this
    // call, with no rebuild in between.
    ASSERT_EQ(topology->Connect(100, out, outputBus, Bus(outputBus)->Inputs()[toOutput].id), S_OK);
    EXPECT_EQ(hw->ExpectedInputs(), 1u);
    // This cuts the output bus off on the renderer's side too, so the pair drops out of the count
    // again.
    ASSERT_EQ(topology->DisconnectNode(outputBus), S_OK);
    EXPECT_FALSE(PairEnabled());
    EXPECT_EQ(hw->ExpectedInputs(), 0u);
}

// A project made with more outputs than the configuration now has keeps
// the pairs of the missing devices: they sit out, the graph still builds,
// and the round neither waits for them nor hands them samples.
TEST_F(TopologyPropagationTest, APairWhoseDeviceIsGoneSitsOutOfTheRound) {
    // Position 2 is the second pair, after the placeholder and the first one. Its bus has no input
    // yet, so one is added and enabled to make the renderer wait for this pair as well.
    std::int32_t secondPair = 0;
    ASSERT_EQ(hw->GetInputId(2, &secondPair), S_OK);
    std::int32_t secondBus = 0;
    std::int32_t stream = 0;
    ASSERT_EQ(topology->GetConnection(hwId, secondPair, &secondBus, &stream), S_OK);
    std::int32_t in = 0;
    ASSERT_EQ(topology->AddNodeInput(secondBus, &in), S_OK);
    ASSERT_EQ(topology->EnableNodeInput(secondBus, 0, TRUE), S_OK);
    ASSERT_EQ(hw->IsInputDisabled(2), S_OK);
    const std::uint32_t expected = hw->ExpectedInputs();

    // From here on the device set accepts position 0 only: position 1 fails the test against a
    // count of 1 and gets E_INVALIDARG. The propagation and the recount that follow have to live
    // with that refusal and still return S_OK.
    devices.count = 1;
    ASSERT_EQ(topology->PropagateFrom(Bus(secondBus)), S_OK);
    ASSERT_EQ(topology->UpdateHardwareRendererInputs(), S_OK);
    EXPECT_EQ(hw->IsInputDisabled(2), S_FALSE);
    EXPECT_EQ(hw->ExpectedInputs(), expected - 1);

    // What the bus hands on goes nowhere: the pairs with devices still wait.
    node_test::EnginePool pool;
    ASSERT_EQ(topology->SetBlockSizes(64, 64), S_OK);
    Bus(secondBus)->SetPassThrough(1);
    hw->ResetRound();
    // Both figures are taken after ResetRound and before the push, so any change seen later comes
    // from the push alone.
    const std::int32_t remaining = hw->RemainingInputs();
    const int writes = devices.writes.load();
    // 128 values are 64 frames of two channels, one full block at the size set above.
    IMediaSample* sample = pool.Make(std::vector<float>(128, 0.25f));
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(Bus(secondBus)->PutInput(0, sample), S_OK);
    sample->Release();
    EXPECT_EQ(topology->PushOutputs(Bus(secondBus), nullptr), S_OK);
    EXPECT_EQ(hw->RemainingInputs(), remaining);
    EXPECT_EQ(devices.writes.load(), writes);
}

TEST_F(TopologyPropagationTest, BlockSizesRateAndSeekReachTheNodes) {
    EXPECT_EQ(topology->SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(topology->GetSampleRate(), 44100u);
    ASSERT_EQ(topology->SetSampleRate(48000), S_OK);
    std::uint32_t rate = 0;
    ASSERT_EQ(hw->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 48000u);

    // The renderer's own figures are read before the new sizes are handed out, to compare with
    // afterwards. The sizes 333 and 111 differ, so swapping the two would show.
    std::uint32_t hwBlock = 0;
    std::uint32_t hwSecond = 0;
    ASSERT_EQ(hw->GetBlockSizes(&hwBlock, &hwSecond), S_OK);
    ASSERT_EQ(topology->SetBlockSizes(333, 111), S_OK);
    std::uint32_t block = 0;
    std::uint32_t second = 0;
    ASSERT_EQ(Bus(100)->GetBlockSizes(&block, &second), S_OK);
    EXPECT_EQ(block, 333u);
    EXPECT_EQ(second, 111u);
    EXPECT_EQ(topology->GetBlockSize(), 333u);
    EXPECT_EQ(topology->GetSecondBlock(), 111u);
    ASSERT_EQ(hw->GetBlockSizes(&block, &second), S_OK);
    EXPECT_EQ(block, hwBlock) << "the hardware renderer keeps the device's figures";
    EXPECT_EQ(second, hwSecond);

    // The rate goes back to 44100 so that the seek is easy to follow: 44100 frames are 10,000,000
    // units of 100 ns, and the mixer turns them back into 44100. The later seek to 22050 is
    // 5,000,000 units.
    ASSERT_EQ(topology->SetSampleRate(44100), S_OK);
    ASSERT_EQ(topology->SeekGraph(44100, FALSE), S_OK);
    // One second in 100-ns units, turned back into frames by the mixer.
    EXPECT_EQ(Bus(100)->GetMixer()->Output()->NextPosition(), 44100);
    EXPECT_EQ(render.relocatedTo, -1) << "the engine clock stays where it is";
    EXPECT_EQ(topology->GetSource()->GetRenderPosition(), 44100);
    ASSERT_EQ(topology->SeekGraph(22050, TRUE), S_OK);
    EXPECT_EQ(render.relocatedTo, 22050) << "asked to, the engine clock moves along";
    EXPECT_EQ(topology->GetSource()->GetRenderPosition(), 22050);
    EXPECT_EQ(Bus(100)->GetMixer()->Output()->NextPosition(), 22050);

    // A manager that was only default constructed, without CreateTopologyManager and a document,
    // refuses these calls.
    CTopologyManager bare;
    EXPECT_EQ(bare.SetBlockSizes(64, 64), E_ACCESSDENIED);
    EXPECT_EQ(bare.SeekGraph(0, FALSE), E_ACCESSDENIED);
    EXPECT_EQ(bare.RunGraph(), E_ACCESSDENIED);
}

TEST_F(TopologyPropagationTest, MixJobsCountConnectedBusesAndRendererInputs) {
    std::uint32_t jobs = 0;
    for (std::int32_t id : {1, 100, outputBus})
        jobs += Bus(id)->GetMixJobCount();
    // 101 feeds nothing; the one enabled pair input adds one.
    EXPECT_EQ(topology->CountMixJobs(), jobs + 1);

    // Bus 5 has an input but its output is connected to nothing, so it adds no job of its own; the
    // answer still never falls to zero here.
    CTopologyManager bare;
    IAudioBus* made = nullptr;
    ASSERT_EQ(bare.CreateBus(IAudioBus::kAuxBus, 5, 0, &made), S_OK);
    std::int32_t in = 0;
    ASSERT_EQ(bare.AddNodeInput(5, &in), S_OK);
    EXPECT_EQ(bare.CountMixJobs(), 1u) << "only unconnected buses: at least one";
}

TEST_F(TopologyPropagationTest, APushStopsAtADisabledInputAndAtAnEmptyOutput) {
    node_test::EnginePool pool;
    IMediaSample* sample = pool.Make(std::vector<float>(64, 0.5f));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(topology->PushInput(nullptr, 0, sample, nullptr), E_POINTER);
    ASSERT_EQ(topology->EnableNodeInput(1, 0, FALSE), S_OK);
    // A disabled input ends the push with S_FALSE, which still counts as success. Only the null
    // bus before it is an error.
    EXPECT_EQ(topology->PushInput(Bus(1), 0, sample, nullptr), S_FALSE);
    ASSERT_EQ(topology->EnableNodeInput(1, 0, TRUE), S_OK);
    // A pass-through bus holding nothing has nothing to hand on: the push
    // ends there and the aux bus is never fed.
    Bus(1)->SetPassThrough(1);
    // The push above was stopped at the disabled input, so bus 1 never received the sample and is
    // empty here.
    EXPECT_EQ(topology->PushOutputs(Bus(1), nullptr), S_FALSE);
    EXPECT_EQ(Bus(100)->GetMixer()->PendingCount(), 0u);
    sample->Release();
}

TEST_F(TopologyPropagationTest, APushedSampleTravelsThroughTheBusesToTheDevice) {
    node_test::EnginePool pool;
    ASSERT_EQ(topology->SetBlockSizes(64, 64), S_OK);
    Bus(1)->SetPassThrough(1);
    // The same trip is made twice, first without a schedule and then with one. The write count
    // adds up over both passes, so each takes its own starting figure, and ResetRound makes the
    // renderer wait for its input anew.
    for (bool scheduled : {false, true}) {
        CMixSchedule schedule;
        if (scheduled) {
            ASSERT_EQ(schedule.Start(2), S_OK);
        }
        const int before = devices.writes.load();
        hw->ResetRound();
        IMediaSample* sample = pool.Make(std::vector<float>(128, 0.25f));
        ASSERT_NE(sample, nullptr);
        const HRESULT hr = topology->PushInput(Bus(1), 0, sample, scheduled ? &schedule : nullptr);
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        if (scheduled) {
            // Join has to come before the checks, since scheduled work may still be under way when
            // PushInput returns.
            EXPECT_EQ(schedule.Join(), S_OK);
        }
        sample->Release();
        EXPECT_GT(devices.writes.load(), before) << (scheduled ? "scheduled" : "direct");
        EXPECT_FALSE(Bus(1)->HoldsSample());
    }
}

// Track solo, gain and phase handed to the bus input a track bus feeds.
class TopologyTrackRefreshTest : public stream_test::StreamFixture {};

TEST_F(TopologyTrackRefreshTest, RestoredRoutesTakeTheTracksSoloGainAndPhase) {
    MakeGraph();
    CAudTrack* first = AddTrack(1);
    CAudTrack* second = AddTrack(2);
    AddStream(1);
    AddStream(2);
    IAudioBus* made = nullptr;
    // A bus for the track may already exist at this point, so only a missing one is created.
    for (std::int32_t id : {1, 2}) {
        if (topology->GetBus(id, &made) != S_OK) {
            ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
        }
    }
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 100, 0, &made), S_OK);
    auto* aux = static_cast<CAudioBus*>(made);
    std::int32_t inputs[2] = {0, 0};
    std::int32_t mains[2] = {0, 0};
    // Track t + 1 sits on the bus with the same number, and the aux inputs are added in that
    // order. Mixer input 0 therefore belongs to the first track and input 1 to the second.
    for (std::int32_t t = 0; t < 2; ++t) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->GetBus(t + 1, &bus), S_OK);
        ASSERT_EQ(static_cast<CAudioBus*>(bus)->GetOutputId(0, &mains[t]), S_OK);
        ASSERT_EQ(topology->AddNodeInput(100, &inputs[t]), S_OK);
    }
    // Two routings are saved, this empty one and later the connected one. They come back in
    // reverse: the first pop restores the connections, the second the empty routing, and a third
    // finds nothing left and is refused.
    ASSERT_EQ(topology->PushConnections(), S_OK);
    for (std::int32_t t = 0; t < 2; ++t)
        ASSERT_EQ(topology->Connect(t + 1, mains[t], 100, inputs[t]), S_OK);
    // The saved routing is the empty one; save the connected one on top.
    ASSERT_EQ(topology->PushConnections(), S_OK);

    // The track settings change only after the routing was saved, so the values checked after the
    // pop must come from the tracks themselves. A gain of -6 dB is a factor of about 0.501, hence
    // the bound of 0.6 below.
    second->SetGainDb(-6.0f);
    second->SetPhase(0);  // inverted
    first->SetSolo(true);
    doc->RecountSoloTracks();
    ASSERT_EQ(topology->PopConnections(), S_OK);
    const CMixerInput* one = aux->GetMixer()->Input(0);
    const CMixerInput* two = aux->GetMixer()->Input(1);
    EXPECT_EQ(one->flags & CMixerInput::kSilenced, 0u);
    EXPECT_NE(two->flags & CMixerInput::kSilenced, 0u) << "muted by the other track's solo";
    EXPECT_DOUBLE_EQ(two->inputGain, static_cast<double>(second->GetGain()));
    EXPECT_LT(two->inputGain, 0.6);
    // The flag marks normal polarity, so an inverted track is recognised by its absence. The first
    // track was left alone and still has it.
    EXPECT_EQ(two->flags & CMixerInput::kPolarityNormal, 0u);
    EXPECT_NE(one->flags & CMixerInput::kPolarityNormal, 0u);

    first->SetSolo(false);
    doc->RecountSoloTracks();
    // Without another pop, the refresh alone lifts the silence. It works on the mixer inputs in
    // place, so the pointer taken earlier shows the new state.
    ASSERT_EQ(topology->RefreshTrackInputs(), S_OK);
    EXPECT_EQ(two->flags & CMixerInput::kSilenced, 0u);
    // The older, empty routing: nothing is fed, nothing to refresh.
    ASSERT_EQ(topology->PopConnections(), S_OK);
    EXPECT_EQ(topology->PopConnections(), E_ACCESSDENIED);
}

TEST(TopologyTrackRefresh, WithoutASourceOrDocumentItIsRefused) {
    CTopologyManager bare;
    EXPECT_EQ(bare.RefreshTrackInputs(), E_ACCESSDENIED);
}

}  // namespace
