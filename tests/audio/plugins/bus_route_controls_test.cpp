// Route controls of buses over the real automation library: the gain mode
// and control list each output gets from where it and the main output go,
// the lists handed to the mixer pins they steer, a mode change replacing an
// output's set, group state surviving a detach and re-attach, and the
// controls a new connection carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/mixer.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "platform/com/task_mem.h"
#include "tests/audio/plugins/params_test_fakes.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

// Parameter types by the role they play, for readable expectations.
const GUID kBrcVolume = guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
const GUID kBrcPan = guidOf("F70B12D4-284F-11D4-8550-009027DC745A");
const GUID kBrcSendLevel = guidOf("934C883C-1D13-11D4-854E-009027DC745A");
const GUID kBrcSendAngle = guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC");
const GUID kBrcSendFocus = guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA");
const GUID kBrcSendLfe = guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F");
const GUID kBrcSendSpread = guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53");
const GUID kBrcSendBalance = guidOf("B49E23AE-221F-4531-9A15-DD636211DF28");
const GUID kBrcSendSpeakers = guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F");
const GUID kBrcSendPan = guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
const GUID kBrcLevel = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
const GUID kBrcOutPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
const GUID kBrcOutSpeakers = guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E");
const GUID kBrcTrackMute = guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
const GUID kBrcMute = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// Track bus 1 -> aux 100 -> output 200; aux 100's send -> surround aux 101
// -> output 200.
class BusRouteControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        owner.doc = doc.Get();
        RegisterAudioParamConnections();
        SetAudParamCollectionFactory(&CreateAudParamCollection);
        ITopologyManager* made = nullptr;
        ASSERT_EQ(CreateTopologyManager(&made, &owner, 10), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
        for (auto [kind, id, flags] : std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t>>{
                 {1, 1, 0}, {0, 100, 0}, {0, 101, CTopologyManager::kCreateSurround}, {2, 200, 0}}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(topology->CreateBus(kind, id, flags, &bus), S_OK) << id;
        }
        std::int32_t send = 0;
        ASSERT_EQ(topology->AddNodeOutput(100, &send), S_OK);
        ASSERT_EQ(Bus(100)->EnableOutput(1, 1), S_OK);
        Link(1, 0, 100);
        Link(100, 0, 200);
        Link(100, 1, 101);
        Link(101, 0, 200);
    }
    void TearDown() override {
        // The graph goes attached: its buses leave their groups themselves.
        topology.reset();
        SetAudParamCollectionFactory(nullptr);
        UnregisterAudioParamConnections();
    }

    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->GetBus(id, &bus), S_OK);
        return dynamic_cast<CAudioBus*>(bus);
    }
    std::int32_t OutputId(std::int32_t bus, std::uint32_t output) {
        std::int32_t id = 0;
        EXPECT_EQ(Bus(bus)->GetOutputId(output, &id), S_OK);
        return id;
    }
    void Link(std::int32_t from, std::uint32_t output, std::int32_t to) {
        std::int32_t input = 0;
        ASSERT_EQ(topology->AddNodeInput(to, &input), S_OK);
        ASSERT_EQ(topology->Connect(from, OutputId(from, output), to, input), S_OK)
            << from << "." << output << " -> " << to;
    }
    // The parameter types of a key's controls, in list order, and its mode.
    std::vector<GUID> Types(std::int32_t bus, std::int32_t key, std::uint32_t* mode = nullptr) {
        const CAudioBus::ControlList* list = nullptr;
        std::uint32_t m = 0;
        std::vector<GUID> types;
        if (Bus(bus)->GetOutputControls(key, &list, &m) != S_OK)
            return types;
        for (IParamConnection* c : *list) {
            GUID type = GUID_NULL;
            std::uint32_t number = 0;
            EXPECT_EQ(c->GetParameterAttributes(&type, &number), S_OK);
            types.push_back(type);
        }
        if (mode)
            *mode = m;
        return types;
    }
    // The references held on the automation document right now.
    std::uint32_t DocumentRefs() {
        doc->AddRef();
        return doc->Release();
    }
    static ComPtr<IParamConnectionGroup> GroupOf(IParamConnection* c) {
        ComPtr<IParamConnectionGroup> g;
        c->GetConnectionGroup(g.GetAddressOf());
        return g;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    params_test::FakeParamOwner owner;
    std::unique_ptr<CTopologyManager> topology;
};

TEST_F(BusRouteControlsTest, EachOutputGetsTheControlsOfItsGainMode) {
    for (std::int32_t id : {1, 100, 101})
        ASSERT_EQ(topology->AttachNodeAutomation(id, TRUE), S_OK) << id;
    // An output bus whose main output feeds nothing: attached, last relink S_FALSE.
    ASSERT_EQ(topology->AttachNodeAutomation(200, TRUE), S_FALSE);

    struct Case {
        std::int32_t bus;
        std::int32_t key;  // -1: the bus's own controls
        std::uint32_t mode;
        std::vector<GUID> types;
    };
    const std::vector<Case> cases = {
        // A stereo track bus's main output into a stereo bus.
        {1, OutputId(1, 0), 6, {kBrcLevel, kBrcOutPan, kBrcTrackMute, kBrcMute}},
        // A stereo aux's main output into a stereo bus (no track mute).
        {100, OutputId(100, 0), 6, {kBrcLevel, kBrcOutPan, kBrcMute}},
        // Its send into a surround bus while its main output stays stereo.
        {100, OutputId(100, 1), 11,
         {kBrcSendLevel, kBrcSendAngle, kBrcSendFocus, kBrcSendLfe, kBrcSendSpread,
          kBrcSendBalance, kBrcSendSpeakers, kBrcLevel, kBrcOutSpeakers, kBrcMute}},
        // A surround bus's main output.
        {101, OutputId(101, 0), 3, {kBrcLevel, kBrcMute}},
        // Bus volume and pan on a stereo aux; a surround aux has no pan.
        {100, -1, 2, {kBrcVolume, kBrcPan}},
        {101, -1, 1, {kBrcVolume}},
    };
    for (const Case& c : cases) {
        std::uint32_t mode = 0;
        EXPECT_EQ(Types(c.bus, c.key, &mode), c.types) << c.bus << " key " << c.key;
        EXPECT_EQ(mode, c.mode) << c.bus << " key " << c.key;
    }
    // Track buses and output buses have no bus controls of their own.
    EXPECT_EQ(Bus(1)->GetOutputControls(-1, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Bus(200)->GetOutputControls(-1, nullptr, nullptr), E_INVALIDARG);

    // The fed mixer pins hold the lists: 100's input from track 1, 101's
    // input from the send, and 100's own output pin its volume and pan.
    EXPECT_EQ(Bus(100)->GetMixer()->Input(0)->ParamCount(), 4u);
    EXPECT_EQ(Bus(100)->GetMixer()->Input(0)->gainMode, 6u);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 10u);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->gainMode, 11u);
    EXPECT_EQ(Bus(100)->GetMixer()->Output()->ParamCount(), 2u);
}

// Every control is filed in the automation document under its bus: the
// container by bus kind (a bus's own controls always under the aux-bus
// one), the bus id as container number, the mixer category, and the stream
// id as parameter number only for the controls of one send route.
TEST_F(BusRouteControlsTest, EveryControlCarriesTheAttributesOfItsBusAndRoute) {
    for (std::int32_t id : {1, 100, 101})
        ASSERT_EQ(topology->AttachNodeAutomation(id, TRUE), S_OK) << id;
    const GUID auxContainer = guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
    const GUID trackContainer = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    const GUID audioConnection = guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
    const GUID mixerCategory = guidOf("B7BDD966-001C-11D4-8544-009027DC745A");
    const std::uint32_t whole = 0xFFFFFFFFu;
    const std::uint32_t send = static_cast<std::uint32_t>(OutputId(100, 1));
    struct Row {
        std::int32_t bus, key;
        std::size_t position;
        GUID type, container;
        std::uint32_t number;
    };
    const std::vector<Row> rows = {
        {1, OutputId(1, 0), 0, kBrcLevel, trackContainer, whole},
        {1, OutputId(1, 0), 2, kBrcTrackMute, trackContainer, whole},
        {100, OutputId(100, 0), 1, kBrcOutPan, auxContainer, whole},
        {100, OutputId(100, 1), 0, kBrcSendLevel, auxContainer, send},
        {100, OutputId(100, 1), 4, kBrcSendSpread, auxContainer, send},
        {100, OutputId(100, 1), 7, kBrcLevel, auxContainer, whole},
        {100, -1, 0, kBrcVolume, auxContainer, whole},
        {101, -1, 0, kBrcVolume, auxContainer, whole},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bus << " key " << r.key << " #" << r.position);
        const CAudioBus::ControlList* list = nullptr;
        ASSERT_EQ(Bus(r.bus)->GetOutputControls(r.key, &list, nullptr), S_OK);
        ASSERT_LT(r.position, list->size());
        IParamConnection* c = (*list)[r.position];
        GUID type = GUID_NULL, container = GUID_NULL, containerGuid = kBrcMute;
        GUID category = GUID_NULL, categoryClass = kBrcMute, connection = GUID_NULL;
        std::uint32_t number = 0;
        INT containerNumber = -1;
        ASSERT_EQ(c->GetParameterAttributes(&type, &number), S_OK);
        ASSERT_EQ(c->GetContainerAttributes(&container, &containerNumber, &containerGuid), S_OK);
        ASSERT_EQ(c->GetCategoryAttributes(&category, &categoryClass), S_OK);
        ASSERT_EQ(c->GetConnectionType(&connection), S_OK);
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(number, r.number);
        EXPECT_EQ(container, r.container);
        EXPECT_EQ(containerNumber, r.bus);
        EXPECT_EQ(containerGuid, GUID_NULL);
        EXPECT_EQ(category, mixerCategory);
        EXPECT_EQ(categoryClass, GUID_NULL);
        EXPECT_EQ(connection, audioConnection);
    }

    // The spread follows the front opening of the project's surround format
    // (60 degrees in format 0): a sixth of the circle.
    const CAudioBus::ControlList* sendControls = nullptr;
    ASSERT_EQ(Bus(100)->GetOutputControls(OutputId(100, 1), &sendControls, nullptr), S_OK);
    double spread = 0.0;
    ASSERT_EQ((*sendControls)[4]->GetNeutralValue(&spread), S_OK);
    EXPECT_NEAR(spread, 1.0 / 6.0, 1e-9);
}

TEST_F(BusRouteControlsTest, OutputControlsAreMadeAgainOnlyWhenTheirGainModeChanges) {
    ASSERT_EQ(topology->AttachNodeAutomation(100, TRUE), S_OK);
    const std::int32_t send = OutputId(100, 1);
    const CAudioBus::ControlList* before = nullptr;
    ASSERT_EQ(Bus(100)->GetOutputControls(send, &before, nullptr), S_OK);
    IParamConnection* first = before->front();

    EXPECT_EQ(Bus(100)->SetupOutputControls(topology.get(), doc.Get(), send), S_FALSE);
    EXPECT_EQ(before->front(), first);

    // The main output moves to the surround bus: the send's mode becomes 12
    // (send and main both surround) and its set is rebuilt.
    ASSERT_EQ(topology->Disconnect(100, OutputId(100, 0)), S_OK);
    ASSERT_EQ(topology->Disconnect(101, OutputId(101, 0)), S_OK);
    std::int32_t input = 0;
    ASSERT_EQ(topology->AddNodeInput(101, &input), S_OK);
    ASSERT_EQ(topology->Connect(100, OutputId(100, 0), 101, input), S_OK);
    // The connection re-attached the bus, which already rebuilt the set.
    EXPECT_EQ(Bus(100)->SetupOutputControls(topology.get(), doc.Get(), send), S_FALSE);
    std::uint32_t mode = 0;
    const std::vector<GUID> types = Types(100, send, &mode);
    EXPECT_EQ(mode, 12u);
    // Seven send controls, the output level, five output surround controls,
    // the speaker mask and the mute.
    ASSERT_EQ(types.size(), 15u);
    EXPECT_EQ(types.front(), kBrcSendLevel);
    EXPECT_EQ(types.back(), kBrcMute);
    EXPECT_EQ(std::count(types.begin(), types.end(), kBrcSendPan), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), kBrcOutPan), 0);

    // Making a set that exists is refused; on a surround bus an existing set
    // is kept whatever the routing.
    ASSERT_EQ(topology->AttachNodeAutomation(101, TRUE), S_FALSE);  // its main output is loose now
    EXPECT_EQ(Bus(101)->SetupOutputControls(topology.get(), doc.Get(), OutputId(101, 0)), S_FALSE);
    EXPECT_EQ(Bus(100)->GetOutputControls(12345, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(BusRouteControlsTest, GroupStateSurvivesADetachAndComesBackOnReattach) {
    ASSERT_EQ(topology->AttachNodeAutomation(1, TRUE), S_OK);
    const std::int32_t main = OutputId(1, 0);
    const CAudioBus::ControlList* list = nullptr;
    ASSERT_EQ(Bus(1)->GetOutputControls(main, &list, nullptr), S_OK);
    ComPtr<IParamConnectionGroup> level = GroupOf(list->front());
    ASSERT_TRUE(level);
    ASSERT_EQ(level->Notify(nullptr, 0.25, TRUE), S_OK);
    ASSERT_EQ(level->EnableRecord(TRUE), S_OK);
    double kept = 0.0;
    ASSERT_EQ(level->GetValue(&kept), S_OK);
    level.Reset();

    ASSERT_EQ(topology->AttachNodeAutomation(1, FALSE), S_OK);
    EXPECT_EQ(Bus(1)->GetOutputControls(main, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Bus(100)->GetMixer()->Input(0)->ParamCount(), 0u);  // unlinked downstream

    ASSERT_EQ(topology->AttachNodeAutomation(1, TRUE), S_OK);
    ASSERT_EQ(Bus(1)->GetOutputControls(main, &list, nullptr), S_OK);
    ComPtr<IParamConnectionGroup> again = GroupOf(list->front());
    ASSERT_TRUE(again);
    double value = -1.0;
    ASSERT_EQ(again->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, kept);
    EXPECT_EQ(again->IsRecordEnabled(), S_OK);
    EXPECT_EQ(Bus(100)->GetMixer()->Input(0)->ParamCount(), 4u);
}

TEST_F(BusRouteControlsTest, ANewConnectionCarriesTheOutputsControlsAndPopRestoresThem) {
    ASSERT_EQ(topology->AttachNodeAutomation(100, TRUE), S_OK);
    ASSERT_EQ(topology->AttachNodeAutomation(101, TRUE), S_OK);
    ASSERT_EQ(topology->PushConnections(), S_OK);
    // A second send, made after attaching, into output bus 200.
    std::int32_t send = 0;
    ASSERT_EQ(topology->AddNodeOutput(100, &send), S_OK);
    // New sends start switched off; a switched-off send hands on no controls.
    ASSERT_EQ(Bus(100)->EnableOutput(2, 1), S_OK);
    std::int32_t input = 0;
    ASSERT_EQ(topology->AddNodeInput(200, &input), S_OK);
    ASSERT_EQ(topology->Connect(100, send, 200, input), S_OK);
    std::uint32_t position = 0;
    ASSERT_EQ(Bus(200)->GetInputIndex(input, &position), S_OK);
    std::uint32_t mode = 0;
    EXPECT_EQ(Types(100, send, &mode),
              (std::vector<GUID>{kBrcSendLevel, kBrcSendPan, kBrcLevel, kBrcOutPan, kBrcMute}));
    EXPECT_EQ(mode, 8u);
    EXPECT_EQ(Bus(200)->GetMixer()->Input(position)->ParamCount(), 5u);

    // Disconnecting unlinks the pin of an attached bus; restoring the saved
    // routing re-attaches.
    ASSERT_EQ(topology->Disconnect(100, OutputId(100, 1)), S_OK);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 0u);
    ASSERT_EQ(topology->PopConnections(), S_OK);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 10u);

    EXPECT_EQ(topology->AttachNodeAutomation(9999, TRUE), E_INVALIDARG);
    EXPECT_EQ(topology->RelinkInputControls(100, OutputId(100, 1), 101, 777), E_INVALIDARG);
}

TEST_F(BusRouteControlsTest, SwitchingASendRelinksItsControlsDownstream) {
    ASSERT_EQ(topology->AttachNodeAutomation(100, TRUE), S_OK);
    ASSERT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 10u);
    ASSERT_EQ(topology->EnableNodeOutput(100, 1, FALSE), S_OK);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 0u) << "a switched-off send";
    ASSERT_EQ(topology->EnableNodeOutput(100, 1, TRUE), S_OK);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 10u);
}

TEST_F(BusRouteControlsTest, DeletingAnAttachedBusTakesItsControlsOffThePinsFirst) {
    ASSERT_EQ(topology->AttachNodeAutomation(1, TRUE), S_OK);
    ASSERT_EQ(Bus(100)->GetMixer()->Input(0)->ParamCount(), 4u);
    ASSERT_EQ(topology->DeleteBus(1), S_OK);
    // The pin no longer holds the deleted bus's controls, and the groups
    // let them go (LeakSanitizer would report the cycle otherwise).
    EXPECT_EQ(Bus(100)->GetMixer()->Input(0)->ParamCount(), 0u);
}

// A grouped control and its group hold each other and the automation
// document: a graph or a lone bus going while attached must break that, or
// the document outlives its project.
TEST_F(BusRouteControlsTest, AGraphOrABusGoingAttachedLetsGoOfTheAutomationDocument) {
    for (std::int32_t id : {1, 100, 101, 200})
        ASSERT_TRUE(SUCCEEDED(topology->AttachNodeAutomation(id, TRUE))) << id;
    const CAudioBus::ControlList* list = nullptr;
    ASSERT_EQ(Bus(1)->GetOutputControls(OutputId(1, 0), &list, nullptr), S_OK);
    ASSERT_TRUE(GroupOf(list->front()));
    topology.reset();
    EXPECT_EQ(DocumentRefs(), 1u) << "only the test holds the document after the graph went";

    // A bus made outside any graph (as a mixdown's tee buses are).
    ITopologyManager* made = nullptr;
    ASSERT_EQ(CreateTopologyManager(&made, &owner, 10), S_OK);
    topology.reset(static_cast<CTopologyManager*>(made));
    CAudioBus* lone = nullptr;
    ASSERT_EQ(CAudioBus::Create(&lone, &owner, 300, IAudioBus::kAuxBus), S_OK);
    std::unique_ptr<CAudioBus> bus(lone);
    ASSERT_TRUE(SUCCEEDED(bus->AttachAutomation(topology.get(), doc.Get(), 1)));
    ASSERT_EQ(bus->GetOutputControls(-1, &list, nullptr), S_OK);
    ASSERT_FALSE(list->empty());
    ASSERT_TRUE(GroupOf(list->front()));
    bus.reset();
    topology.reset();
    EXPECT_EQ(DocumentRefs(), 1u) << "only the test holds the document after the lone bus went";
}

// Moving attached buses into a live project: the controls leave the old
// project's pins and groups, keep their group state, and are linked again
// there, except for a track whose output the target project detached.
TEST_F(BusRouteControlsTest, MovedBusesTakeTheirControlsAlongIntoALiveProject) {
    ComPtr<IAutomationDoc> targetAutomation = library.NewDocument(&time);
    ASSERT_TRUE(targetAutomation);
    CAudDocument* targetDoc = CAudDocument::Create(targetAutomation.Get(), 48000, 24, 0, nullptr);
    ASSERT_NE(targetDoc, nullptr);
    targetDoc->SetLive(true);
    ITopologyManager* made = nullptr;
    ASSERT_EQ(CreateTopologyManager(&made, targetDoc, 20), S_OK);
    std::unique_ptr<CTopologyManager> target(static_cast<CTopologyManager*>(made));
    IAudioBus* output = nullptr;
    ASSERT_EQ(target->CreateBus(2, 200, 0, &output), S_OK);
    auto* targetOutput = dynamic_cast<CAudioBus*>(output);
    ASSERT_TRUE(targetDoc->GetTrack(1, true, 0x2)->IsOutputDetached());

    ASSERT_EQ(topology->AttachNodeAutomation(1, TRUE), S_OK);
    ASSERT_EQ(topology->AttachNodeAutomation(100, TRUE), S_OK);
    const std::int32_t main = OutputId(100, 0);
    const CAudioBus::ControlList* list = nullptr;
    ASSERT_EQ(Bus(100)->GetOutputControls(main, &list, nullptr), S_OK);
    IParamConnection* level = list->front();
    ComPtr<IParamConnectionGroup> group = GroupOf(level);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->Notify(nullptr, 0.25, TRUE), S_OK);
    ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
    group.Reset();
    CAudioBus* aux = Bus(100);

    std::int32_t moved = -1;
    ASSERT_EQ(topology->TransferBus(target.get(), &moved, 100), S_OK);
    ASSERT_EQ(moved, 100);
    // Nothing here is steered by the moved bus's controls any more.
    EXPECT_EQ(Bus(200)->GetMixer()->Input(0)->ParamCount(), 0u);
    EXPECT_EQ(Bus(101)->GetMixer()->Input(0)->ParamCount(), 0u);
    // There the main output feeds the output bus again, with its three controls, whose
    // group came back with its value and arming.
    EXPECT_TRUE(aux->IsAutomationAttached());
    ASSERT_EQ(aux->GetOutputControls(main, &list, nullptr), S_OK);
    ASSERT_EQ(list->size(), 3u);
    std::int32_t node = 0;
    std::int32_t fedInput = 0;
    ASSERT_EQ(target->GetConnection(100, main, &node, &fedInput), S_OK);
    EXPECT_EQ(node, 200);
    std::uint32_t position = 0;
    ASSERT_EQ(targetOutput->GetInputIndex(fedInput, &position), S_OK);
    ASSERT_NE(targetOutput->GetMixer()->Input(position), nullptr);
    EXPECT_EQ(targetOutput->GetMixer()->Input(position)->ParamCount(), 3u);
    group = GroupOf(list->front());
    ASSERT_TRUE(group);
    double value = -1.0;
    ASSERT_EQ(group->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_EQ(group->IsRecordEnabled(), S_OK);
    group.Reset();

    // Track 1's output is detached in the target: its controls move ungrouped.
    const std::int32_t trackMain = OutputId(1, 0);
    CAudioBus* trackBus = Bus(1);
    ASSERT_EQ(topology->TransferBus(target.get(), &moved, 1), S_OK);
    ASSERT_EQ(moved, 1);
    ASSERT_EQ(trackBus->GetOutputControls(trackMain, &list, nullptr), S_OK);
    for (IParamConnection* control : *list)
        EXPECT_FALSE(GroupOf(control));
    EXPECT_TRUE(trackBus->IsAutomationAttached()) << "the flag moves with the bus unchanged";

    for (std::int32_t id : {1, 100, 200})
        target->AttachNodeAutomation(id, FALSE);
    target.reset();
    targetDoc->Delete();
}

}  // namespace
