// A project's renumbering of track ports and inputs as its synth rack
// changes, and its synth mute and solo answers.
#include <gtest/gtest.h>

#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_synth_rack.h"

namespace {

constexpr GUID kRackSynthA = platform::com::guidOf("0000000B-0000-0000-0000-0000000000AA");
constexpr GUID kRackSynthUnused = platform::com::guidOf("0000000B-0000-0000-0000-0000000000BB");

class SeqSynthsTest : public vexil_test::SeqFixture {
protected:
    SeqSynthsTest() {
        racks.synths = {{kRackSynthA, 2}, {kRackSynthUnused, 2}};
        outPorts.hardwareCount = 4;
        outPorts.portCount = 8;
        factory.defaultAutomationDoc = &groups;
        CreateSeq();
    }
    ~SeqSynthsTest() override {
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }
    std::int32_t Port(std::int32_t id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t->GetStrip().port.load() : -100;
    }
    std::int32_t Input(std::int32_t id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t->GetStrip().input : -100;
    }

    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakePerProjectHosts hosts;
    vexil_test::FakeMidiFxContexts contexts;
    vexil_test::FakeSynthRacks racks;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeMidiInPorts inPorts;
    vexil_test::FakeAutomationDocument groups;
};

TEST_F(SeqSynthsTest, InsertingAndRemovingSynthsRenumbersMidiPorts) {
    for (auto [id, port] : {std::pair{1, 3}, {2, 4}, {3, 6}, {4, -1}})
        ASSERT_NE(CTrack::CreateTrack(seq, id, port, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(seq, CTrack::kSpecialId, 5, 1), nullptr);
    const std::int32_t specialPort = Port(CTrack::kSpecialId);

    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(Port(1), 3);
    EXPECT_EQ(Port(2), 5);
    EXPECT_EQ(Port(3), 7);
    EXPECT_EQ(Port(4), -1);
    EXPECT_EQ(Port(CTrack::kSpecialId), specialPort);
    EXPECT_EQ(seq->GetPendingRefresh(), 3u);

    // Removing the synth at index 1 (port 5): 5 -> 4, 7 -> 6.
    EXPECT_EQ(seq->OnSynthRemoved(1, -1, -1), S_OK);
    EXPECT_EQ(Port(2), 4);
    EXPECT_EQ(Port(3), 6);
    EXPECT_EQ(Port(1), 3);
    EXPECT_EQ(Port(4), -1);
}

TEST_F(SeqSynthsTest, RemovingTheFirstSynthWithoutHardwareKeepsPortZero) {
    outPorts.hardwareCount = 0;
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 0, 1), nullptr);
    EXPECT_EQ(seq->OnSynthRemoved(0, -1, -1), S_OK);
    EXPECT_EQ(Port(1), 0);
}

TEST_F(SeqSynthsTest, InsertionRenumbersNothingForAHeldSynthOrWhilePlaying) {
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 4, 1), nullptr);
    racks.synths[0].state = 1;
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(Port(1), 4);
    racks.synths[0].state = 0;
    SetSeqBeingLoaded(seq);
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    SetSeqBeingLoaded(nullptr);
    EXPECT_EQ(Port(1), 4);
    // A pending request is kept; while the project plays none is made.
    seq->SetPendingRefresh(7);
    racks.synths[0].state = 0;
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(seq->GetPendingRefresh(), 7u);
    EXPECT_EQ(Port(1), 5);
    seq->SetPendingRefresh(0);
    engine.current = seq;
    engine.playing = 1;
    EXPECT_EQ(seq->OnSynthInserted(1), S_OK);
    EXPECT_EQ(seq->GetPendingRefresh(), 0u);
    engine.playing = 0;
}

TEST_F(SeqSynthsTest, RemovingASynthClearsAndShiftsAudioInputs) {
    // Inputs 0, 1 are hardware; -2..-5 the outputs of the two synths.
    inPorts.trackInputs = {0, 1, -2, -3, -4, -5};
    for (auto [id, input] : {std::pair{1, 1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}}) {
        CTrack* t = CTrack::CreateTrack(seq, id, -1, 1);
        ASSERT_NE(t, nullptr);
        t->SetInputSource(input);
    }
    EXPECT_EQ(seq->OnSynthRemoved(0, -2, -3), S_OK);
    EXPECT_EQ(Input(1), 1);
    EXPECT_EQ(Input(2), -1);
    EXPECT_EQ(Input(3), -1);
    EXPECT_EQ(Input(4), -2);
    EXPECT_EQ(Input(5), -3);
}

// A synth object as the rack hands it out, counted by the test.
class RackSynthObject final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// The synth a track plays, and the node that stands for its container: a MIDI track on a
// loaded synth's port and an audio track fed by a synth's output answer as a track node that
// reports the synth; other tracks are the topology's own nodes, without a synth.
TEST_F(SeqSynthsTest, ATrackThatPlaysASynthAnswersAsTheSynthsNode) {
    RackSynthObject first, second;
    racks.synths[0].object = &first;
    racks.synths[0].port = 4;
    racks.synths[1].object = &second;
    racks.synths[1].port = 5;
    inPorts.trackInputs = {0, 1, -2, -3, -4, -5};
    struct Case {
        std::int32_t id, port, input, played;
        IUnknown* synth;
    };
    const Case cases[] = {
        {1, 4, -1, 0, &first},    // MIDI, on the first synth's port
        {2, 5, -1, 1, &second},   // MIDI, on the second's
        {3, 3, -1, -1, nullptr},  // MIDI, on a hardware port
        {4, -1, -4, 1, &second},  // audio, fed by the second synth's first output
        {5, -1, 1, -1, nullptr},  // audio, fed by a hardware input
    };
    for (const Case& c : cases) {
        CTrack* t = CTrack::CreateTrack(seq, c.id, c.port, 1);
        ASSERT_NE(t, nullptr);
        if (c.input != -1)
            t->SetInputSource(c.input);
    }
    for (const Case& c : cases) {
        CTrack* t = nullptr;
        ASSERT_EQ(seq->GetTrackById(c.id, &t), S_OK);
        EXPECT_EQ(t->GetPlayedRackSynth(), c.played) << "track " << c.id;
        std::int32_t kind = -1;
        IUnknown* synth = nullptr;
        const HRESULT hr = seq->GetContainerNode(c.id, nullptr, &kind, &synth);
        EXPECT_EQ(synth, c.synth) << "track " << c.id;
        if (c.synth) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(kind, CSeq::kContainerNodeTrack);
            synth->Release();
        }
    }
    EXPECT_EQ(first.refs, 1u) << "every reference handed out was given back";
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(seq->GetContainerNode(1, nullptr, nullptr, nullptr), E_POINTER);

    // An unloaded synth has no port: its tracks play none.
    racks.synths[0].object = nullptr;
    CTrack* t = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &t), S_OK);
    EXPECT_EQ(t->GetPlayedRackSynth(), -1);
    for (auto& synth : racks.synths)
        synth.object = nullptr;
}

TEST_F(SeqSynthsTest, BusyRendererRefusesRackChangesOfTheCurrentProject) {
    vexil_test::GuardJournal guardJournal;
    vexil_test::FakeEngineTransport render(&guardJournal);
    inPorts.trackInputs = {0, -2, -3};
    CTrack* t = CTrack::CreateTrack(seq, 1, -1, 1);
    ASSERT_NE(t, nullptr);
    t->SetInputSource(-3);
    render.busy = 1;
    engine.current = nullptr;
    EXPECT_EQ(seq->CanChangeSynths(), S_OK);  // not the current project
    engine.current = seq;
    EXPECT_EQ(seq->CanChangeSynths(), E_ACCESSDENIED);
    EXPECT_EQ(seq->CanChangeSynthsAgain(), E_ACCESSDENIED);
    EXPECT_EQ(seq->OnSynthMoving(-2, -3), E_ACCESSDENIED);
    EXPECT_EQ(Input(1), -3);
    render.busy = 0;
    EXPECT_EQ(seq->OnSynthMoving(-1, 2), S_OK);  // one side missing: nothing moves
    EXPECT_EQ(Input(1), -3);
}

TEST_F(SeqSynthsTest, SynthMuteAndSoloAnswers) {
    outPorts.synthPorts[5] = kRackSynthA;
    CTrack* a = CTrack::CreateTrack(seq, 1, 5, 1);
    CTrack* b = CTrack::CreateTrack(seq, 2, 5, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthUnused), 1);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthA), S_FALSE);
    a->SetMute(1);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthA), S_FALSE);
    b->SetMute(1);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthA), S_OK);
    EXPECT_EQ(seq->IsSynthSoloed(kRackSynthA), S_FALSE);
    a->SetSolo(1);
    b->SetSolo(1);
    EXPECT_EQ(seq->IsSynthSoloed(kRackSynthA), S_OK);
    EXPECT_EQ(seq->IsSynthSoloed(kRackSynthUnused), 1);
}

}  // namespace

namespace {

TEST_F(SeqSynthsTest, SynthButtonsReachEveryTrackAndTheRack) {
    outPorts.synthPorts[5] = kRackSynthA;
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 5, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(seq, 2, 5, 1), nullptr);
    vexil_test::FakeParamGroup group(GUID_NULL);
    groups.found = {&group};
    racks.notices.clear();
    EXPECT_EQ(seq->SetSynthMute(kRackSynthUnused, 1), 1);
    EXPECT_TRUE(racks.notices.empty());
    EXPECT_EQ(seq->SetSynthMute(kRackSynthA, 1), S_OK);
    EXPECT_EQ(seq->SetSynthSolo(kRackSynthA, 0), S_OK);
    const std::vector<std::string> expected = {
        "mute " + platform::com::formatGuid(kRackSynthA),
        "solo " + platform::com::formatGuid(kRackSynthA)};
    EXPECT_EQ(racks.notices, expected);
    // Each track's first group, without a source: mute on twice, solo off twice.
    const std::vector<std::pair<IParamConnection*, double>> told = {
        {nullptr, 1.0}, {nullptr, 1.0}, {nullptr, 0.0}, {nullptr, 0.0}};
    EXPECT_EQ(group.notified, told);
    groups.found.clear();
}

}  // namespace

namespace {

constexpr GUID kArmVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kArmController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

TEST_F(SeqSynthsTest, AutomationRecordArmingPassesOverTheOtherKindsParameters) {
    ASSERT_NE(CTrack::CreateTrack(seq, 1, -1, 1), nullptr);  // audio
    ASSERT_NE(CTrack::CreateTrack(seq, 2, 0, 1), nullptr);   // MIDI
    vexil_test::FakeParamGroup volumeGroup(GUID_NULL);
    vexil_test::FakeParamGroup controllerGroup(GUID_NULL);
    auto volume = vexil_test::FakeParamConnection::Make(GUID_NULL, GUID_NULL);
    volume->parameterType = kArmVolume;
    ASSERT_EQ(volume->SetConnectionGroup(&volumeGroup), S_OK);
    auto controller = vexil_test::FakeParamConnection::Make(GUID_NULL, GUID_NULL);
    controller->parameterType = kArmController;
    ASSERT_EQ(controller->SetConnectionGroup(&controllerGroup), S_OK);
    groups.foundConnections = {volume.Get(), controller.Get()};

    GUID any = GUID_NULL;
    CSeq::AutomationAttributes attributes{&any, &any, 1, &any, &any, &any, &any};
    std::uint32_t count = 0;
    // Any parameter of the audio track: its MIDI controllers stay unarmed.
    EXPECT_EQ(seq->EnableAutomationRecord(1, attributes, &count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(groups.connectionSearchNumber, 1);
    EXPECT_TRUE(volumeGroup.recordEnabled);
    EXPECT_FALSE(controllerGroup.recordEnabled);
    // Of the MIDI track: its audio volume is passed over.
    attributes.containerNumber = 2;
    EXPECT_EQ(seq->EnableAutomationRecord(1, attributes, &count), S_OK);
    EXPECT_TRUE(controllerGroup.recordEnabled);
    EXPECT_EQ(volumeGroup.enableRecordCalls, 1);
    // A parameter type asked for is taken as asked: both are disarmed.
    GUID volumeType = kArmVolume;
    attributes.parameterType = &volumeType;
    EXPECT_EQ(seq->EnableAutomationRecord(0, attributes, &count), S_OK);
    EXPECT_FALSE(volumeGroup.recordEnabled);
    EXPECT_FALSE(controllerGroup.recordEnabled);
    // The first failing group ends the walk and is answered.
    volumeGroup.enableRecordResult = E_ACCESSDENIED;
    EXPECT_EQ(seq->EnableAutomationRecord(1, attributes, &count), E_ACCESSDENIED);
    EXPECT_EQ(controllerGroup.enableRecordCalls, 2);

    // The question stops at the first group that records.
    BOOL enabled = TRUE;
    groups.found = {&volumeGroup, &controllerGroup};
    EXPECT_EQ(seq->IsAutomationRecordEnabled(&enabled, attributes, &count), S_FALSE);
    EXPECT_FALSE(enabled);
    controllerGroup.recordEnabled = true;
    EXPECT_EQ(seq->IsAutomationRecordEnabled(&enabled, attributes, &count), S_OK);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(count, 2u);

    // Nothing matches: 1; a missing GUID: E_POINTER.
    groups.found.clear();
    groups.foundConnections.clear();
    EXPECT_EQ(seq->IsAutomationRecordEnabled(&enabled, attributes, &count), 1);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(seq->EnableAutomationRecord(1, attributes, &count), 1);
    attributes.categoryId = nullptr;
    EXPECT_EQ(seq->EnableAutomationRecord(1, attributes, &count), E_POINTER);
    EXPECT_EQ(seq->IsAutomationRecordEnabled(&enabled, attributes, &count), E_POINTER);
    volume->DropGroup();
    controller->DropGroup();
}

}  // namespace

namespace {

using HostCalls = std::vector<std::string>;

TEST_F(SeqSynthsTest, DrumMapsAndRoutersGoThroughTheHost) {
    for (auto [id, port] : {std::pair{1, 4}, {2, 7}, {3, -1}})
        ASSERT_NE(CTrack::CreateTrack(seq, id, port, 1), nullptr);
    hosts.host.calls.clear();
    ASSERT_EQ(seq->AddDrumMap(), S_OK);
    EXPECT_EQ(seq->GetOutRouterCount(), 1);
    EXPECT_EQ(seq->GetOutRouter(1), nullptr);
    EXPECT_EQ(seq->GetOutRouter(-1), nullptr);

    // The router that goes freed port 6: the track on 7 moves down, and the
    // host hears of the renumbering.
    hosts.host.freedPort = 6;
    ASSERT_EQ(seq->RemoveDrumMap(0), S_OK);
    EXPECT_EQ(Port(2), 6);
    EXPECT_EQ(Port(1), 4);
    EXPECT_EQ(Port(3), -1);
    EXPECT_EQ(hosts.host.calls, (HostCalls{"add drum map", "remove drum map 0", "update"}));
    // A removal that frees no port renumbers nothing; its failure is answered.
    hosts.host.freedPort = -1;
    hosts.host.removeResult = E_INVALIDARG;
    EXPECT_EQ(seq->RemoveDrumMap(3), E_INVALIDARG);
    EXPECT_EQ(Port(2), 6);

    // Port routing follows only a connected project.
    hosts.host.calls.clear();
    seq->UpdatePortRouting();
    EXPECT_TRUE(hosts.host.calls.empty());
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    seq->UpdatePortRouting();
    EXPECT_EQ(hosts.host.calls, (HostCalls{"refresh ports"}));

    // A project the engine gave no host.
    SetSeqPerProjectHostFactory(nullptr);
    CSeq* bare = CSeq::Create(nullptr, 0, 0);
    SetSeqPerProjectHostFactory(&hosts);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->AddDrumMap(), E_FAIL);
    EXPECT_EQ(bare->RemoveDrumMap(0), E_FAIL);
    EXPECT_EQ(bare->GetOutRouterCount(), -1);
    EXPECT_EQ(bare->RefreshHost(), 0);
    // Its effects still have a host context; only without a context maker
    // does a project have none.
    EXPECT_EQ(bare->NotifyMidiFxClients(1, 2, 3), S_OK);
    EXPECT_EQ(CSeq::Destroy(bare), S_OK);
    SetMidiFxContextFactory(nullptr);
    CSeq* contextless = CSeq::Create(nullptr, 0, 0);
    SetMidiFxContextFactory(&contexts);
    ASSERT_NE(contextless, nullptr);
    EXPECT_EQ(contextless->NotifyMidiFxClients(1, 2, 3), E_FAIL);
    EXPECT_EQ(CSeq::Destroy(contextless), S_OK);
}

TEST_F(SeqSynthsTest, SynthsAndEffectsJoinTheContextOfTheEnginesProject) {
    auto input = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    racks.synths[0].input = input.Get();
    engine.current = nullptr;
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);  // not the engine's project
    EXPECT_TRUE(input->calls.empty());
    engine.current = seq;
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(input->calls, (std::vector<std::string>{"disconnect", "connect"}));
    EXPECT_EQ(input->context.Get(), static_cast<IUnknown*>(&contexts.context));
    EXPECT_EQ(contexts.context.registered,
              (std::vector<IMfxSoftSynth*>{static_cast<IMfxSoftSynth*>(input.Get())}));

    // A plug-in placed in the project: a soft synth joins; a refresh is asked
    // for unless one is pending or the project plays.
    seq->SetPendingRefresh(0);
    auto plugIn = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    EXPECT_EQ(seq->OnPlugInAdded(plugIn.Get()), 0);
    EXPECT_EQ(plugIn->calls, (std::vector<std::string>{"disconnect", "connect"}));
    EXPECT_EQ(seq->GetPendingRefresh(), 3u);
    seq->SetPendingRefresh(0);
    engine.playing = 1;
    EXPECT_EQ(seq->OnPlugInAdded(plugIn.Get()), 0);
    EXPECT_EQ(seq->GetPendingRefresh(), 0u);
    engine.playing = 0;

    // An effect joins with the host services twice, 1 and 0.
    auto client = platform::com::MakeComObject<vexil_test::FakeMfxContextClient>();
    EXPECT_EQ(seq->ConnectToMidiFxContext(client.Get()), S_OK);
    EXPECT_EQ(client->calls, (std::vector<std::string>{"connect 1 1 0"}));
    EXPECT_EQ(client->services, static_cast<IUnknown*>(&contexts.context));
    EXPECT_EQ(CSeq::DisconnectFromMidiFxContext(client.Get()), S_OK);
    EXPECT_EQ(client->calls.back(), "disconnect");
    EXPECT_EQ(seq->ConnectToMidiFxContext(plugIn.Get()), E_NOINTERFACE);
    EXPECT_EQ(CSeq::DisconnectFromMidiFxContext(plugIn.Get()), E_NOINTERFACE);

    EXPECT_EQ(seq->NotifyMidiFxClients(1, 2, 3), S_OK);
    ASSERT_EQ(contexts.context.notices.size(), 1u);
    EXPECT_EQ(contexts.context.notices[0], (std::array<std::uint32_t, 3>{1, 2, 3}));
    engine.current = nullptr;
    racks.synths[0].input = nullptr;
}

}  // namespace

namespace {

// Names notes 35 and 36 of bank 0, patch 0 (one name longer than a row).
class DrumKitInstrument final : public IChannelInstrument {
public:
    bool HasNoteNames(std::int32_t bank, std::int32_t patch) override {
        return bank == 0 && patch == 0;
    }
    bool GetNoteName(std::int32_t, std::int32_t, std::int32_t note, std::u16string* name) override {
        if (note == 36)
            *name = u"Bass Drum";
        else if (note == 35)
            *name = u"Acoustic Bass Drum, long version";
        else
            return false;
        return true;
    }
};

TEST_F(SeqSynthsTest, DrumMapFromATrackNamesTheInstrumentsNotes) {
    auto map = platform::com::MakeComObject<vexil_test::FakeDrumMap>();
    hosts.host.nextRouter = map.Get();
    DrumKitInstrument kit;
    outPorts.instrument = &kit;
    CTrack* track = CTrack::CreateTrack(seq, 1, 2, 1);
    ASSERT_NE(track, nullptr);
    track->GetStrip().bank = 0;
    track->GetStrip().patch = 0;
    track->GetStrip().channel = -1;

    EXPECT_EQ(seq->CreateDrumMapFromTrack(nullptr), E_INVALIDARG);
    ASSERT_EQ(seq->CreateDrumMapFromTrack(track), S_OK);
    EXPECT_EQ(outPorts.instrumentAsked, (std::pair<std::int32_t, std::int32_t>{2, -1}));
    using Row = vexil_test::FakeDrumMap::Row;
    const std::vector<Row> expected = {
        {36, 2, 0, 36, u"Bass Drum"},
        {35, 2, 0, 35, u"Acoustic Bass Drum, long versio"},  // 31 characters kept
    };
    EXPECT_EQ(map->rows, expected);

    // A track on a router port gets a drum map without rows.
    map->rows.clear();
    outPorts.routers[2] = {0};
    ASSERT_EQ(seq->CreateDrumMapFromTrack(track), S_OK);
    EXPECT_TRUE(map->rows.empty());
    EXPECT_EQ(seq->GetOutRouterCount(), 2);

    // A router without a drum map, or none at all.
    hosts.host.nextRouter = nullptr;
    EXPECT_EQ(seq->CreateDrumMapFromTrack(track), E_UNEXPECTED);
    hosts.host.addResult = E_OUTOFMEMORY;
    EXPECT_EQ(seq->CreateDrumMapFromTrack(track), E_OUTOFMEMORY);
    outPorts.instrument = nullptr;
    hosts.host.routers.clear();
}

}  // namespace
