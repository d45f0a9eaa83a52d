// Moving older projects' automation and synth output targets from numbered
// outputs and aux buses to the buses that replaced them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/unknown.h"
#include "model/project/remote_control_mgr.h"
#include "audio/data/laws/pan_law.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/topo_config.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_topology_graph.h"

namespace {

using platform::com::ComPtr;

// A rack of synths whose output targets the test sets.
class TargetRack final : public ISynthRack {
public:
    std::int32_t GetOutputCount() override { return 0; }
    std::int32_t GetSynthOfOutput(std::int32_t) override { return -1; }
    GUID GetClsid(std::int32_t) override { return GUID_NULL; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    void Destroy() override {}
    // Its synths carry no objects: no object is one of them.
    std::int32_t FindSynthPort(IUnknown*) override { return -1; }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }
    // The target list doubles as the synth list, so code that walks the rack visits exactly the
    // entries a test put in.
    std::int32_t GetSynthCount() override { return static_cast<std::int32_t>(targets.size()); }
    // The index is used unchecked: s must lie in 0 to GetSynthCount() - 1.
    HRESULT GetOutputTarget(std::int32_t s, GUID* category, std::int32_t* number) override {
        *category = targets[static_cast<std::size_t>(s)].first;
        *number = targets[static_cast<std::size_t>(s)].second;
        return S_OK;
    }
    HRESULT SetOutputTarget(std::int32_t s, const GUID& category, std::int32_t number) override {
        targets[static_cast<std::size_t>(s)] = {category, number};
        return S_OK;
    }
    // One entry per synth, as category and number. SetOutputTarget overwrites the entry in place,
    // so a test reads the moved target back at the same index.
    std::vector<std::pair<GUID, std::int32_t>> targets;
};

// The fixture is also the synth rack factory, so the sequence under test works on the one rack
// whose targets the test can fill and read.
class LegacyAutomationTest : public vexil_test::TrackAutomationFixture, public ISynthRackFactory {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        // The factory has to be in place before NewSeq, so that a rack requested while the
        // sequence is made is already this one.
        SetSynthRackFactory(this);
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        // TearDown destroys this sequence itself through CSeq::Destroy.
        Forget(seq);
        audioDoc = factory.last;
        audioDoc->topologyOverride = &graph;
        bridge = bridges.made.back();
        // The reparent functions take no arguments and work from ambient context, so anything set
        // while the sequence was made, or by an earlier test, must go before the test body runs.
        ClearLoadContext();
        ClearLegacyAuxContext();
    }
    void TearDown() override {
        ClearLoadContext();
        ClearLegacyAuxContext();
        // The sequence goes while this fixture is still the factory and its rack member still
        // exists. The base fixture's own factory is put back only afterwards.
        CSeq::Destroy(seq);
        SetSynthRackFactory(&racks);
    }
    // Hands out the address of a member. The rack's Destroy() is empty, so a caller that destroys
    // it does not free fixture memory.
    ISynthRack* CreateSynthRack(CSeq*) override { return &rack; }
    // Counts over the whole log, including connections that went earlier, so a test must compare
    // with a count taken beforehand.
    std::size_t Destroyed() const {
        return static_cast<std::size_t>(
            std::count(connectionFactory.log->begin(), connectionFactory.log->end(), "destroyed"));
    }

    // A connection of the document bound to its own group, under a
    // container and parameter of the test's choice.
    ComPtr<IParamConnectionGroup> BoundGroup(IAutomationDoc* doc, const GUID& container,
                                             std::int32_t number, const GUID& type,
                                             std::uint32_t parameter) {
        IParamConnection* p = nullptr;
        EXPECT_EQ(connectionFactory.CreateTrackParamConnection(&p, doc, nullptr), S_OK);
        ComPtr<IParamConnection> c;
        // Attach takes over the reference the factory returned without adding one, so the
        // connection is released once, when c goes out of scope.
        c.Attach(p);
        // The setters take pointers to non-const GUIDs, so the constants and the const parameters
        // are copied into locals first.
        GUID kind = CONNTYPE_AUDIO, where = container, what = type, mixer = CATEGORY_MIXER,
             none = GUID_NULL;
        // All attributes are set between Lock(TRUE) and Lock(FALSE), and the binding comes after
        // them, because the group is to be the one for the finished set of attributes.
        EXPECT_EQ(c->Lock(TRUE), S_OK);
        EXPECT_EQ(c->SetConnectionType(&kind), S_OK);
        EXPECT_EQ(c->SetContainerAttributes(&where, number, &none), S_OK);
        EXPECT_EQ(c->SetCategoryAttributes(&mixer, &none), S_OK);
        EXPECT_EQ(c->SetParameterAttributes(&what, parameter), S_OK);
        c->Lock(FALSE);
        EXPECT_EQ(c->BindToConnectionGroup(), S_OK);
        LeaveAtEnd(c.Get());
        ComPtr<IParamConnectionGroup> group;
        EXPECT_EQ(c->GetConnectionGroup(group.GetAddressOf()), S_OK);
        return group;
    }
    static std::int32_t FakeHardwareId() { return vexil_test::FakeTopologyGraph::kHardwareId; }
    vexil_test::FakeTopologyGraph graph;
    TargetRack rack;
    vexil_test::FakeAudioDocument* audioDoc = nullptr;
    vexil_test::FakeSeqAudBridge* bridge = nullptr;
    CSeq* seq = nullptr;
};

// SetUp cleared both contexts and no config object is made here, so both calls succeed without
// creating even a temporary connection.
TEST_F(LegacyAutomationTest, WithoutAnAuxProjectNothingHappens) {
    EXPECT_EQ(ReparentAuxConnections(), S_OK);
    EXPECT_EQ(ReparentOutputConnections(), S_OK);
    EXPECT_EQ(connectionFactory.made, 0);
}

TEST_F(LegacyAutomationTest, AnEmptyAuxListMakesAndReleasesTheTemporaryConnection) {
    // The config is never passed on. Having it alive is the only difference from the test above,
    // and it is enough to make ReparentAuxConnections do its work, so it must outlive the call.
    CLegacyAuxConfig aux(0, seq);
    const std::size_t before = Destroyed();
    EXPECT_EQ(ReparentAuxConnections(), S_OK);
    EXPECT_EQ(connectionFactory.made, 1);
    EXPECT_EQ(Destroyed(), before + 1);
    EXPECT_TRUE(bridge->reparented.empty());
}

// Three outputs and two auxes all have buses here. The four synth targets cover an output with a
// bus, an aux with a bus, a category that is not a legacy one, and an output number past the
// count.
TEST_F(LegacyAutomationTest, AuxAndOutputAutomationMovesToTheNewBuses) {
    // The version is below 12, which selects the move of automation to new buses. The version 12
    // test below takes the other path.
    seq->SetFileVersion(CString(u"11.0.0.0"));
    CTopoConfig outputs(3, seq);
    ASSERT_EQ(outputs.CreateOutputBuses(), S_OK);
    CLegacyAuxConfig aux(2, seq);
    ASSERT_EQ(aux.CreateAuxBuses(), S_OK);
    rack.targets = {{CONTAINER_LEGACY_OUTPUT, 2}, {CONTAINER_LEGACY_AUX, 1},
                    {CONTAINER_TRACK, 2}, {CONTAINER_LEGACY_OUTPUT, 7}};

    ASSERT_EQ(ReparentAuxConnections(), S_OK);
    ASSERT_EQ(bridge->reparented.size(), 2u);
    // From the last down.
    EXPECT_EQ(bridge->reparented[0].oldNumber, 1);
    EXPECT_EQ(bridge->reparented[0].newNumber, GetSavedAuxBusId(1));
    EXPECT_EQ(bridge->reparented[0].oldCategory, CONTAINER_LEGACY_AUX);
    EXPECT_EQ(bridge->reparented[0].newCategory, CONTAINER_BUS);
    EXPECT_EQ(bridge->reparented[1].oldNumber, 0);
    // The aux target keeps its category under the new id.
    EXPECT_EQ(rack.targets[1], std::make_pair(CONTAINER_LEGACY_AUX, GetSavedAuxBusId(1)));

    // Emptied so that the count of 3 below covers the outputs alone, without the two aux entries.
    bridge->reparented.clear();
    ASSERT_EQ(ReparentOutputConnections(), S_OK);
    ASSERT_EQ(bridge->reparented.size(), 3u);
    EXPECT_EQ(bridge->reparented[0].oldNumber, 2);
    EXPECT_EQ(bridge->reparented[0].oldCategory, CONTAINER_LEGACY_OUTPUT);
    // Unlike an aux target, an output target changes both parts: the category becomes
    // CONTAINER_BUS and the number 2 becomes the saved id of output 2.
    EXPECT_EQ(rack.targets[0], std::make_pair(CONTAINER_BUS, GetSavedOutputBusId(2)));
    // The number 2 equals that of a real output, but the category decides, so a track target is
    // untouched.
    EXPECT_EQ(rack.targets[2], std::make_pair(CONTAINER_TRACK, 2));
    // Only outputs 0 to 2 exist, so number 7 finds no bus and stays.
    EXPECT_EQ(rack.targets[3], std::make_pair(CONTAINER_LEGACY_OUTPUT, 7));
}

TEST_F(LegacyAutomationTest, MissingBusesAreSkippedAndFailuresEndTheFixUp) {
    seq->SetFileVersion(CString(u"10.0.0.0"));
    CTopoConfig outputs(2, seq);
    // Only one of the two outputs gets a bus, which leaves a gap the fix-up has to step over
    // without failing.
    ASSERT_EQ(RestoreOutputBus(seq, 0, CString(u"A"), 2, 0), S_OK);
    rack.targets = {{CONTAINER_LEGACY_OUTPUT, 1}};
    ASSERT_EQ(ReparentOutputConnections(), S_OK);
    ASSERT_EQ(bridge->reparented.size(), 1u);
    EXPECT_EQ(bridge->reparented[0].oldNumber, 0);
    // Output 1 has no bus: its synth target stays.
    EXPECT_EQ(rack.targets[0], std::make_pair(CONTAINER_LEGACY_OUTPUT, 1));

    // The bridge's error must come back unchanged instead of being turned into success or a
    // general failure.
    bridge->reparentResult = E_ACCESSDENIED;
    EXPECT_EQ(ReparentOutputConnections(), E_ACCESSDENIED);

    // Files from version 12 on are left alone.
    bridge->reparented.clear();
    // The bridge is still set to fail, so S_OK here also shows that it was not asked at all.
    seq->SetFileVersion(CString(u"13.0.0.0"));
    EXPECT_EQ(ReparentOutputConnections(), S_OK);
    EXPECT_TRUE(bridge->reparented.empty());
}

// With two auxes the valid send numbers are 0 and 1. Parameter 3 lies beyond them and has to leave
// the gang, while parameter 1 stays.
TEST_F(LegacyAutomationTest, SendGroupsBeyondTheAuxCountLeaveTheirGang) {
    constexpr GUID kSend = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
    CLegacyAuxConfig aux(2, seq);
    ComPtr<IAutomationDoc> doc = DocOf(seq);
    auto beyond = Console(doc.Get(), 5, kSend, 3);
    auto within = Console(doc.Get(), 5, kSend, 1);
    ASSERT_TRUE(beyond && within);
    ComPtr<IParamGangs> gangs;
    ASSERT_EQ(doc->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                  platform::com::ppvArg(gangs.GetAddressOf())),
              S_OK);
    GUID id = GUID_NULL;
    ComPtr<IParamGang> gang;
    ASSERT_EQ(gangs->Create(&id, const_cast<LPWSTR>(u"Sends"), gang.GetAddressOf()), S_OK);
    ASSERT_EQ(gang->Advise(beyond->Group().Get()), S_OK);
    ASSERT_EQ(gang->Advise(within->Group().Get()), S_OK);

    // Checks that the group really is in the gang first; otherwise the null result after pruning
    // would prove nothing.
    ComPtr<IParamGang> before;
    ASSERT_EQ(beyond->Group()->GetGang(before.GetAddressOf()), S_OK);
    ASSERT_EQ(before.Get(), gang.Get());

    ASSERT_EQ(PruneLegacyConnectionGroups(seq), S_OK);
    ComPtr<IParamGang> left;
    // A group without a gang still answers S_OK and hands back null, so the pointer has to be
    // tested, not the result code.
    ASSERT_EQ(beyond->Group()->GetGang(left.GetAddressOf()), S_OK);
    EXPECT_EQ(left.Get(), nullptr);
    ComPtr<IParamGang> kept;
    EXPECT_EQ(within->Group()->GetGang(kept.GetAddressOf()), S_OK);
    EXPECT_EQ(kept.Get(), gang.Get());
    EXPECT_EQ(PruneLegacyConnectionGroups(nullptr), E_FAIL);
}

// A bus's volume, pan and third value are folded into the gains of the hardware output it feeds,
// and the bus parameters are then set to fixed values.
TEST_F(LegacyAutomationTest, Version12BusLevelsMoveIntoTheHardwareOutputGains) {
    seq->SetFileVersion(CString(u"12.0.0.0"));
    CTopoConfig outputs(1, seq);
    ComPtr<IAutomationDoc> doc = DocOf(seq);
    const std::int32_t bus = 10;  // Out 1, feeding hardware input 0
    // The hardware groups are keyed by the word of the input the bus feeds, so this must be the
    // parameter number for left, right and thirdA alike.
    const auto stream = static_cast<std::uint32_t>(graph.hardware->inputs[0].word);
    auto volume = BoundGroup(doc.Get(), kLevelBusContainer, bus,
                             kBusVolumeParameter, 0);
    auto pan = BoundGroup(doc.Get(), kLevelBusContainer, bus,
                          kBusPanParameter, 0);
    auto third = BoundGroup(doc.Get(), kLevelBusContainer, bus,
                            kBusThirdParameter, 0);
    auto left = BoundGroup(doc.Get(), kOutputNodeContainer,
                           FakeHardwareId(), kOutputLeftParameter, stream);
    auto right = BoundGroup(doc.Get(), kOutputNodeContainer,
                            FakeHardwareId(), kOutputRightParameter, stream);
    auto thirdA = BoundGroup(doc.Get(), kOutputNodeContainer,
                             FakeHardwareId(), kOutputThirdParameterA, stream);
    ASSERT_TRUE(volume && pan && third && left && right && thirdA);
    // This address belongs to no object and serves only as a sender different from the connections
    // made here. It must not be dereferenced.
    IParamConnection* outside = reinterpret_cast<IParamConnection*>(-1);
    ASSERT_EQ(volume->Notify(outside, 1.0, TRUE), S_OK);
    ASSERT_EQ(pan->Notify(outside, 0.5, TRUE), S_OK);
    ASSERT_EQ(third->Notify(outside, 0.25, TRUE), S_OK);

    ASSERT_EQ(ReparentOutputConnections(), S_OK);
    auto value = [](const ComPtr<IParamConnectionGroup>& g) {
        // Starts at -1, which no check below expects, so a call that leaves the value unwritten
        // shows up.
        double v = -1.0;
        EXPECT_EQ(g->GetCurrentValue(&v), S_OK);
        return v;
    };
    // The volume went in as 1.0 and now reads 101/127, about 0.795: the level has moved to the
    // hardware gains, and the bus does not keep its old value.
    EXPECT_DOUBLE_EQ(value(volume), 101.0 / 127.0);
    EXPECT_DOUBLE_EQ(value(pan), 0.5);
    EXPECT_DOUBLE_EQ(value(third), 0.0);
    float l = 0.0f, r = 0.0f;
    PanToStereoGains(0.5f, &l, &r);
    // Each side is the pan law's gain at 0.5 times the bus volume of 1.0. The gains are floats,
    // hence the wider tolerance than for the third value, which is carried over as it is.
    EXPECT_NEAR(value(left), l * 1.0, 1e-6);
    EXPECT_NEAR(value(right), r * 1.0, 1e-6);
    EXPECT_NEAR(value(thirdA), 0.25, 1e-9);
    // This path carries values across and reparents no connection.
    EXPECT_TRUE(bridge->reparented.empty());
}

}  // namespace
