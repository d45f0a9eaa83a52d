// A track's MIDI parameter connections: the defaults of a new track bound to
// groups of the real automation document, the values a track keeps for them,
// adding, finding and removing, releasing, sending, and the older stored form.
// The connections are the test factory's MIDI connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using platform::com::ComPtr;
using vexil_test::FakeTrackMidiConnection;

constexpr GUID kWheel = platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
constexpr GUID kCc = CTrackMidiConnections::kControllerParameter;

FakeTrackMidiConnection* Fake(ITrackMidiConnection* c) {
    return static_cast<FakeTrackMidiConnection*>(c);
}

ComPtr<IParamConnectionGroup> GroupOf(ITrackMidiConnection* c) {
    ComPtr<IParamConnectionGroup> g;
    c->GetParamConnection()->GetConnectionGroup(g.GetAddressOf());
    return g;
}

// One connection's stored form in the test factory's own layout.
Bytes& Stored(Bytes& b, const GUID& type, std::uint32_t number, bool skip = false) {
    return b.guid(type).u32(number).u32(skip ? 1 : 0);
}

// Tablature layouts for the track chunk: an empty record each.
class EmptyLayouts final : public ITrackLayoutFactory {
public:
    class Layout final : public ITrackLayout {
    public:
        Layout() { record.bodies[0] = {0}; }
        ITrackLayout* Clone() const override { return new Layout; }
        void Destroy() override { delete this; }
        IPersistStream* GetPersist() override { return &record; }
        persist_test::TestRecord record{0x1014, 0};
    };
    EmptyLayouts() { SetTrackLayoutFactory(this); }
    ~EmptyLayouts() { SetTrackLayoutFactory(nullptr); }
    ITrackLayout* CreateTabLayout() override { return new Layout; }
    ITrackLayout* CreatePercLayout() override { return nullptr; }
};

class TrackMidiConnectionsTest : public vexil_test::TrackAutomationFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
    }
    // A MIDI track of the project (its set made as the track is).
    CTrack* Track(std::int32_t id, std::int32_t port = 0) {
        CTrack* t = CTrack::CreateTrack(seq, id, port, 1);
        EXPECT_NE(t, nullptr);
        return t;
    }
    // Moving the track into a project that is not connected releases its
    // set; moving it back makes and binds a new one.
    void Disconnect(CTrack* track) {
        if (!idle)
            idle = NewSeq(false);
        track->MoveToSequence(idle);
    }
    void Reconnect(CTrack* track) { track->MoveToSequence(seq); }
    // A new connection of the test factory, owned by the caller's reference.
    ComPtr<FakeTrackMidiConnection> Make(bool output, const GUID& type, std::uint32_t number) {
        IParamConnection* p = nullptr;
        ITrackMidiConnection* m = nullptr;
        auto doc = DocOf(seq);
        const HRESULT hr = output ? connectionFactory.CreateTrackMidiOutConnection(doc.Get(), &p, &m)
                                  : connectionFactory.CreateMidiInConnection(doc.Get(), &p, &m);
        EXPECT_EQ(hr, S_OK);
        ComPtr<FakeTrackMidiConnection> c;
        c.Attach(Fake(m));
        GUID t = type, kind = CONNTYPE_MIDI, mixer = CATEGORY_MIXER, none = GUID_NULL;
        GUID container = CONTAINER_TRACK;
        c->Lock(TRUE);
        c->SetConnectionType(&kind);
        c->SetContainerAttributes(&container, 0, &none);
        c->SetCategoryAttributes(&mixer, &none);
        c->SetParameterAttributes(&t, number);
        c->Lock(FALSE);
        return c;
    }
    // A console control of the track's parameter, sharing the connection's group.
    void Share(CTrack* track, const GUID& type, std::uint32_t number) {
        ASSERT_TRUE(Console(DocOf(seq).Get(), track->GetIndex(), type, number));
    }
    Image Saved(CTrackMidiConnections* set) {
        auto stream = persist_test::MemoryStream();
        CFile file(stream.Get());
        EXPECT_EQ(set->SaveTrackMidiConnections(&file), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }
    HRESULT Load(CTrackMidiConnections* set, const Image& bytes, std::int32_t* result,
                 BOOL inputs = TRUE) {
        auto stream = persist_test::MemoryStream(bytes);
        CFile file(stream.Get());
        *result = CSeq::kFileResultSuccess;
        return set->LoadTrackMidiConnections(&file, result, inputs);
    }
    int Destroyed(const std::string& kind) {
        return static_cast<int>(
            std::count(connectionFactory.log->begin(), connectionFactory.log->end(), "destroyed " + kind));
    }

    CSeq* seq = nullptr;
    CSeq* idle = nullptr;
};

TEST_F(TrackMidiConnectionsTest, ANewMidiTrackHasItsControllersAndOnOffConnectionInGroups) {
    CTrack* track = Track(5, 2);
    CTrackMidiConnections* set = track->GetMidiConnections();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsBound());
    EXPECT_TRUE(set->HasOutput());
    const struct {
        std::int32_t controller;
        double neutral;
        double offset;
    } expected[] = {{7, 101.0 / 127.0, 101.0 / 127.0}, {10, 0.5, 0.5}, {93, 0.0, 0.5}, {91, 0.0, 0.5}};
    const auto outputs = set->GetOutputs();
    ASSERT_EQ(outputs.size(), 4u);
    auto check = [&](ITrackMidiConnection* c, double neutral, const GUID& type, std::uint32_t number) {
        IParamConnection* p = c->GetParamConnection();
        GUID kind{}, container{}, instance{}, category{}, clsid{}, parameter{};
        INT containerNumber = 0;
        std::uint32_t parameterNumber = 0;
        double n = -1;
        EXPECT_EQ(p->GetConnectionType(&kind), S_OK);
        EXPECT_EQ(p->GetContainerAttributes(&container, &containerNumber, &instance), S_OK);
        EXPECT_EQ(p->GetCategoryAttributes(&category, &clsid), S_OK);
        EXPECT_EQ(p->GetParameterAttributes(&parameter, &parameterNumber), S_OK);
        EXPECT_EQ(p->GetNeutralValue(&n), S_OK);
        EXPECT_EQ(kind, CONNTYPE_MIDI);
        EXPECT_EQ(container, CONTAINER_TRACK);
        EXPECT_EQ(containerNumber, 5);
        EXPECT_EQ(instance, GUID_NULL);
        EXPECT_EQ(category, CATEGORY_MIXER);
        EXPECT_EQ(parameter, type);
        EXPECT_EQ(parameterNumber, number);
        EXPECT_EQ(n, neutral);
        EXPECT_TRUE(GroupOf(c));
        EXPECT_EQ(Fake(c)->owner, track);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].controller);
        FakeTrackMidiConnection* c = Fake(outputs[i]);
        check(c, expected[i].neutral, kCc, static_cast<std::uint32_t>(expected[i].controller));
        EXPECT_EQ(c->kind, "out");
        EXPECT_EQ(c->messageType, 0);
        EXPECT_EQ(c->controller, expected[i].controller);
        EXPECT_EQ(c->channel, 0);
        EXPECT_EQ(c->port, 2);
        EXPECT_TRUE(c->isDefault);
        EXPECT_FALSE(c->suspended);
        double offset = -1;
        ASSERT_EQ(GroupOf(c)->GetOffsetValue(&offset), S_OK);
        EXPECT_NEAR(offset, expected[i].offset, 1e-12);
    }
    ASSERT_NE(set->GetOnOffConnection(), nullptr);
    EXPECT_EQ(Fake(set->GetOnOffConnection())->kind, "on/off");
    check(set->GetOnOffConnection(), 0.0, CTrackMidiConnections::kOnOffParameter, kAnyParameter);
    EXPECT_TRUE(set->GetInputs().empty());

    // The track finds its mix groups through its connections.
    ComPtr<IParamConnectionGroup> volume, mute;
    ASSERT_EQ(track->GetMixParamGroup(0, 0, volume.GetAddressOf()), S_OK);
    EXPECT_EQ(volume.Get(), GroupOf(outputs[0]).Get());
    ASSERT_EQ(track->GetMixParamGroup(2, 0, mute.GetAddressOf()), S_OK);
    EXPECT_EQ(mute.Get(), GroupOf(set->GetOnOffConnection()).Get());
}

TEST_F(TrackMidiConnectionsTest, AKeptRecordReplacesTheOffsetEnablesAndNotifiesTheGroup) {
    // The track keeps values while its project is not connected; binding
    // hands them to the groups: controllers with their offset, other
    // parameters only a value within 0..1.
    CSeq* idle = NewSeq(false);
    CTrack* track = CTrack::CreateTrack(idle, 3, 0, 1);
    ASSERT_NE(track, nullptr);
    ASSERT_FALSE(track->HasMidiConnections());
    track->SetPendingParam(kCc, 7, 0.3, 0.6, 0);
    track->SetPendingParam(kCc, 10, 0.9, 0.2, 1);
    vexil_test::FakeParamGroup group{platform::com::guidOf("41111111-2222-3333-4444-555555555555")};
    connectionFactory.bindTo = &group;
    CTrackMidiConnections* set = CTrackMidiConnections::Create(track);
    ASSERT_NE(set, nullptr);
    const auto outputs = set->GetOutputs();
    EXPECT_EQ(group.enables, (std::vector<std::int32_t>{0, 1}));
    ASSERT_EQ(group.notifiedEx.size(), 2u);
    EXPECT_EQ(group.notifiedEx[0].source, outputs[0]->GetParamConnection());
    EXPECT_EQ(group.notifiedEx[0].value, 0.3);
    EXPECT_EQ(group.notifiedEx[0].offset, 0.6);
    EXPECT_EQ(group.notifiedEx[1].source, outputs[1]->GetParamConnection());
    EXPECT_EQ(group.notifiedEx[1].value, 0.9);
    EXPECT_TRUE(group.notified.empty());

    for (const double kept : {0.4, 1.5}) {
        SCOPED_TRACE(kept);
        group.notified.clear();
        track->SetPendingParam(kWheel, 2, kept, 0.5, 1);
        auto wheel = Make(true, kWheel, 2);
        ASSERT_EQ(set->AddTrackMidiConnection(wheel.Get()), S_OK);
        ASSERT_EQ(set->BindToGroups(), S_OK);
        EXPECT_EQ(GroupOf(wheel.Get()).Get(), &group);
        if (kept <= 1.0) {
            ASSERT_EQ(group.notified.size(), 1u);
            EXPECT_EQ(group.notified[0], std::make_pair(static_cast<IParamConnection*>(wheel.Get()), kept));
        } else {
            EXPECT_TRUE(group.notified.empty());
        }
        wheel->SetConnectionGroup(nullptr);
        ASSERT_EQ(set->RemoveTrackMidiConnection(wheel.Get()), S_OK);
    }
    for (ITrackMidiConnection* c : set->GetOutputs())
        c->GetParamConnection()->SetConnectionGroup(nullptr);
    set->GetOnOffConnection()->GetParamConnection()->SetConnectionGroup(nullptr);
    CTrackMidiConnections::Destroy(set);
    CTrack::DestroyTrack(track);
}

TEST_F(TrackMidiConnectionsTest, ReleaseThenBindRestoresValueOffsetAndEnabledState) {
    CTrack* track = Track(4);
    ComPtr<IParamConnectionGroup> pan;
    ASSERT_EQ(track->GetMixParamGroup(1, 0, pan.GetAddressOf()), S_OK);
    IParamConnection* const outside = reinterpret_cast<IParamConnection*>(std::intptr_t{-1});
    ASSERT_EQ(pan->EnableGroup(TRUE), S_OK);
    ASSERT_TRUE(SUCCEEDED(pan->Notify(outside, 0.2, TRUE)));
    ASSERT_EQ(pan->EnableGroup(FALSE), S_OK);
    double value = -1, offset = -1;
    ASSERT_EQ(pan->GetValue(&value), S_OK);
    ASSERT_EQ(pan->GetOffsetValue(&offset), S_OK);
    EXPECT_NEAR(value, 0.2, 1e-9);

    // Disconnecting releases the set; the track keeps what the groups held.
    Disconnect(track);
    ASSERT_FALSE(track->HasMidiConnections());
    double kept = -1, keptOffset = -1;
    std::uint32_t enabled = 7;
    ASSERT_FALSE(track->FindPendingParam(kCc, 10, &kept, &keptOffset, &enabled));
    EXPECT_EQ(kept, value);
    EXPECT_EQ(keptOffset, offset);
    EXPECT_EQ(enabled, 0u);
    // Meanwhile the group moves on.
    pan->EnableGroup(TRUE);
    pan->Notify(outside, 0.9, TRUE);

    Reconnect(track);
    ComPtr<IParamConnectionGroup> again;
    ASSERT_EQ(track->GetMixParamGroup(1, 0, again.GetAddressOf()), S_OK);
    double restored = -1, restoredOffset = -1;
    ASSERT_EQ(again->GetValue(&restored), S_OK);
    ASSERT_EQ(again->GetOffsetValue(&restoredOffset), S_OK);
    EXPECT_NEAR(restored, value, 1e-9);
    EXPECT_NEAR(restoredOffset, offset, 1e-9);
    EXPECT_EQ(again->IsGroupEnabled(), S_FALSE);
}

TEST_F(TrackMidiConnectionsTest, OlderProjectsNumberTheConnectionsByTrackPosition) {
    for (const std::int32_t id : {3, 9, 5})
        factory.last->topology.tracks.push_back(id);
    CTrack* track = Track(5);
    CTrack* special = Track(CTrack::kSpecialId);
    ASSERT_TRUE(track && special);
    struct Case {
        const char16_t* version;
        bool opening;
        std::int32_t track5;
    };
    // The project starts without a recorded version, as an imported file
    // leaves it.
    for (const Case& c : {Case{nullptr, true, 2}, Case{u"11.9.0.1", true, 2},
                          Case{u"12.0.0.1", true, 5}, Case{u"11.9.0.1", false, 5}}) {
        SCOPED_TRACE(testing::Message() << "opening " << c.opening << " track5 " << c.track5);
        if (c.version)
            seq->SetFileVersion(c.version);
        ASSERT_EQ(seq->GetFileVersion(0) < 0, c.version == nullptr);
        std::optional<CSeqLoadingScope> opening;
        if (c.opening)
            opening.emplace(seq);
        for (auto [owner, expected] : {std::pair{track, c.track5}, std::pair{special, CTrack::kSpecialId}}) {
            EXPECT_EQ(CTrackMidiConnections::ContainerNumber(owner), expected);
            CTrackMidiConnections* set = CTrackMidiConnections::Create(owner);
            ASSERT_NE(set, nullptr);
            std::vector<ITrackMidiConnection*> all = set->GetOutputs();
            all.push_back(set->GetOnOffConnection());
            for (ITrackMidiConnection* m : all) {
                GUID kind{}, instance{};
                INT number = 0;
                m->GetParamConnection()->GetContainerAttributes(&kind, &number, &instance);
                EXPECT_EQ(number, expected);
            }
            CTrackMidiConnections::Destroy(set);
        }
    }
}

// Sets made while a reading defers binding wait; asking one binds it with those made before it
// under the tracks' places, destroying one binds it first, and the rest are bound under their ids
// once the project is no longer being read. A scope left by an exception binds nothing.
TEST_F(TrackMidiConnectionsTest, SetsMadeWhileAReadingDefersBindingWaitAndBindInTheOrderTheyWereMade) {
    for (const std::int32_t id : {3, 9, 5})
        factory.last->topology.tracks.push_back(id);
    CTrack* tracks[] = {Track(3), Track(9), Track(5)};
    ASSERT_TRUE(tracks[0] && tracks[1] && tracks[2]);
    auto containers = [](CTrackMidiConnections* set) {
        std::vector<INT> numbers;
        std::vector<ITrackMidiConnection*> all = set->GetOutputs();
        all.push_back(set->GetOnOffConnection());
        for (ITrackMidiConnection* m : all) {
            GUID kind{}, instance{};
            INT number = -1;
            m->GetParamConnection()->GetContainerAttributes(&kind, &number, &instance);
            numbers.push_back(GroupOf(m) ? number : -1);
        }
        return numbers;
    };
    CTrackMidiConnections::WaitingSets waiting(seq);
    std::optional<CSeqLoadingScope> opening(std::in_place, seq);
    std::vector<CTrackMidiConnections*> sets;
    for (CTrack* track : tracks) sets.push_back(CTrackMidiConnections::Create(track));
    ASSERT_EQ(waiting.Count(), 3u);
    for (CTrackMidiConnections* set : sets) {
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->IsWaitingToBind());
        EXPECT_FALSE(set->IsBound());
    }
    ITrackMidiConnection* volume = nullptr;
    EXPECT_EQ(sets[1]->FindTrackMidiConnection(kCc, 7, &volume, nullptr), 0);
    EXPECT_EQ(waiting.Count(), 1u);
    EXPECT_EQ(containers(sets[0]), std::vector<INT>(5, 0));
    EXPECT_EQ(containers(sets[1]), std::vector<INT>(5, 1));
    EXPECT_TRUE(sets[2]->IsWaitingToBind());
    // Destroyed while waiting: bound first, so that its release keeps the values in the track.
    ASSERT_TRUE(tracks[2]->FindPendingParam(kCc, 7, nullptr, nullptr, nullptr));
    CTrackMidiConnections::Destroy(sets[2]);
    EXPECT_FALSE(tracks[2]->FindPendingParam(kCc, 7, nullptr, nullptr, nullptr));
    EXPECT_EQ(waiting.Count(), 0u);
    sets[2] = CTrackMidiConnections::Create(tracks[2]);
    ASSERT_NE(sets[2], nullptr);
    EXPECT_TRUE(sets[2]->IsWaitingToBind());
    opening.reset();
    waiting.BindAll();
    EXPECT_FALSE(sets[2]->IsWaitingToBind());
    EXPECT_EQ(containers(sets[2]), std::vector<INT>(5, 5));

    CTrackMidiConnections* left = nullptr;
    try {
        const CTrackMidiConnections::WaitingSets unwinding(seq);
        const CSeqLoadingScope reading(seq);
        left = CTrackMidiConnections::Create(tracks[1]);
        throw std::runtime_error("the reading failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->IsWaitingToBind());
    EXPECT_FALSE(left->IsBound());
    for (CTrackMidiConnections* set : {sets[0], sets[1], sets[2], left}) CTrackMidiConnections::Destroy(set);
}

TEST_F(TrackMidiConnectionsTest, AddFindRemoveAndPorts) {
    CTrack* track = Track(4, 2);
    CTrackMidiConnections* set = track->GetMidiConnections();
    auto wheel = Make(true, kWheel, 3);
    auto input = Make(false, kCc, 10);
    EXPECT_EQ(set->AddTrackMidiConnection(nullptr), E_POINTER);
    EXPECT_EQ(set->AddTrackMidiInConnection(nullptr), E_POINTER);
    ASSERT_EQ(set->AddTrackMidiConnection(wheel.Get()), S_OK);
    ASSERT_EQ(set->AddTrackMidiInConnection(input.Get()), S_OK);
    // An added output joins the track's container and port.
    GUID kind{}, instance{};
    INT number = 0;
    wheel->GetContainerAttributes(&kind, &number, &instance);
    EXPECT_EQ(kind, CONTAINER_TRACK);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(wheel->owner, track);
    EXPECT_EQ(wheel->port, 2);

    ITrackMidiConnection* out = nullptr;
    ITrackMidiConnection* in = nullptr;
    EXPECT_EQ(set->FindTrackMidiConnection(kCc, 10, &out, &in), 0);
    EXPECT_EQ(out, set->GetOutputs()[1]);
    EXPECT_EQ(in, input.Get());
    EXPECT_EQ(set->FindTrackMidiConnection(kCc, 7, &out, &in), 1);
    EXPECT_EQ(out, set->GetOutputs()[0]);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(set->FindTrackMidiConnection(kCc, 7, &out, nullptr), 0);
    EXPECT_EQ(set->FindTrackMidiConnection(kWheel, 3, &out, nullptr), 0);
    EXPECT_EQ(out, wheel.Get());
    EXPECT_EQ(set->FindTrackMidiConnection(kWheel, 4, &out, nullptr), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(set->FindTrackMidiConnection(kCc, 7, nullptr, nullptr), E_INVALIDARG);

    // A negative port keeps the ports and clears the flag; a port reaches all.
    auto ports = [&] {
        std::vector<std::int32_t> p;
        for (ITrackMidiConnection* c : set->GetOutputs())
            p.push_back(Fake(c)->port);
        p.push_back(input->port);
        return p;
    };
    EXPECT_EQ(ports(), (std::vector<std::int32_t>{2, 2, 2, 2, 2, -1}));
    set->SetOutputPort(-1);
    EXPECT_FALSE(set->HasOutput());
    EXPECT_EQ(ports(), (std::vector<std::int32_t>{2, 2, 2, 2, 2, -1}));
    track->SetOutputPort(5);
    EXPECT_TRUE(set->HasOutput());
    EXPECT_EQ(ports(), (std::vector<std::int32_t>{5, 5, 5, 5, 5, 5}));

    // Removing lets go of the list's reference; a connection not there is refused.
    EXPECT_EQ(set->RemoveTrackMidiConnection(wheel.Get()), S_OK);
    EXPECT_EQ(set->RemoveTrackMidiConnection(wheel.Get()), E_FAIL);
    EXPECT_EQ(set->RemoveTrackMidiInConnection(wheel.Get()), E_FAIL);
    EXPECT_EQ(set->RemoveTrackMidiInConnection(input.Get()), S_OK);
    EXPECT_EQ(set->GetOutputs().size(), 4u);
    EXPECT_TRUE(set->GetInputs().empty());
    EXPECT_EQ(Destroyed("out"), 0);
    wheel = nullptr;
    EXPECT_EQ(Destroyed("out"), 1);
}

TEST_F(TrackMidiConnectionsTest, SendsReachTheOutputsAndTheFirstTakerGetsTheTarget) {
    CTrack* track = Track(2);
    CTrackMidiConnections* set = track->GetMidiConnections();
    const MidiConnectionWords words{{1, 2, 3, 4, 5}};
    EXPECT_EQ(track->SendToMidiConnections(words), S_OK);
    const auto outputs = set->GetOutputs();
    for (ITrackMidiConnection* c : outputs)
        EXPECT_EQ(Fake(c)->sends.load(), 1);
    EXPECT_EQ(track->SetMidiConnectionValue(words), S_FALSE);
    Fake(outputs[1])->targetResult = S_OK;
    EXPECT_EQ(track->SetMidiConnectionValue(words), S_OK);
    EXPECT_EQ(Fake(outputs[1])->targets.load(), 2);
    EXPECT_EQ(Fake(outputs[2])->targets.load(), 1);

    // Without a set there is nobody to send to.
    Disconnect(track);
    EXPECT_EQ(track->SendToMidiConnections(words), S_FALSE);
    EXPECT_EQ(track->SetMidiConnectionValue(words), S_FALSE);
}

TEST_F(TrackMidiConnectionsTest, RefreshHandsEnabledGroupsTheirCurrentValue) {
    CTrack* track = Track(2);
    CTrackMidiConnections* set = track->GetMidiConnections();
    const auto outputs = set->GetOutputs();
    for (std::size_t i = 0; i < outputs.size(); ++i)
        ASSERT_EQ(GroupOf(outputs[i])->EnableGroup(i != 2), S_OK);
    for (ITrackMidiConnection* c : outputs)
        Fake(c)->notified.clear();
    ASSERT_EQ(set->RefreshValues(), S_OK);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        FakeTrackMidiConnection* c = Fake(outputs[i]);
        double current = -1;
        c->GetCurrentValue(&current);
        EXPECT_EQ(c->notified, i == 2 ? std::vector<double>{} : std::vector<double>{current}) << i;
    }
}

TEST_F(TrackMidiConnectionsTest, SetOwnerReachesOutputsAndOnOffConnections) {
    CTrack* track = Track(2);
    CTrack* other = Track(3);
    CTrackMidiConnections* set = track->GetMidiConnections();
    auto second = Make(true, CTrackMidiConnections::kOnOffParameter, kAnyParameter);
    set->SetSecondOnOffConnection(second.Get());
    set->SetOwner(other);
    for (ITrackMidiConnection* c : set->GetOutputs())
        EXPECT_EQ(Fake(c)->owner, other);
    EXPECT_EQ(Fake(set->GetOnOffConnection())->owner, other);
    EXPECT_EQ(second->owner, other);
    set->SetOwner(track);
}

TEST_F(TrackMidiConnectionsTest, ReleasingKeepsTheTracksOwnConnectionsUnlessAll) {
    CTrack* track = Track(6);
    CTrackMidiConnections* set = track->GetMidiConnections();
    auto wheel = Make(true, kWheel, 1);
    auto kept = Make(false, kCc, 20);
    auto dropped = Make(false, kCc, 21);
    kept->SetSkipped(TRUE);
    ASSERT_EQ(set->AddTrackMidiConnection(wheel.Get()), S_OK);
    ASSERT_EQ(set->AddTrackMidiInConnection(kept.Get()), S_OK);
    ASSERT_EQ(set->AddTrackMidiInConnection(dropped.Get()), S_OK);
    ASSERT_EQ(set->BindToGroups(), S_OK);
    EXPECT_EQ(dropped->registered, 1);
    ComPtr<IParamConnectionGroup> wheelGroup = GroupOf(wheel.Get());
    ASSERT_TRUE(wheelGroup);
    IParamConnection* const outside = reinterpret_cast<IParamConnection*>(std::intptr_t{-1});
    wheelGroup->Notify(outside, 0.75, TRUE);

    ASSERT_EQ(set->ReleaseConnections(FALSE), S_OK);
    EXPECT_EQ(set->GetOutputs().size(), 4u);
    EXPECT_EQ(set->GetInputs(), std::vector<ITrackMidiConnection*>{kept.Get()});
    EXPECT_NE(set->GetOnOffConnection(), nullptr);
    EXPECT_FALSE(GroupOf(wheel.Get()));
    double value = -1;
    ASSERT_FALSE(track->FindPendingParam(kWheel, 1, &value, nullptr, nullptr));
    EXPECT_NEAR(value, 0.75, 1e-9);

    ASSERT_EQ(set->ReleaseConnections(TRUE), S_OK);
    EXPECT_TRUE(set->GetOutputs().empty());
    EXPECT_TRUE(set->GetInputs().empty());
    EXPECT_EQ(set->GetOnOffConnection(), nullptr);
    EXPECT_EQ(Destroyed("out"), 4);
    EXPECT_EQ(Destroyed("on/off"), 1);
}

TEST_F(TrackMidiConnectionsTest, AGroupThatWillNotLetGoStopsTheReleaseButNothingLeaks) {
    // Every connection joins a group that refuses to let go.
    vexil_test::FakeParamGroup group{platform::com::guidOf("51111111-2222-3333-4444-555555555555")};
    group.unadviseResult = E_FAIL;
    group.valueResult = S_OK;
    group.value = 0.25;
    connectionFactory.bindTo = &group;
    CTrack* track = Track(7);
    CTrackMidiConnections* set = track->GetMidiConnections();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ReleaseConnections(TRUE), E_FAIL);
    EXPECT_EQ(group.unadvised.size(), 1u);
    EXPECT_NE(set->GetOnOffConnection(), nullptr);
    EXPECT_EQ(set->GetOutputs().size(), 4u);

    // Destroying the set still lets go of each one, keeping its value.
    for (ITrackMidiConnection* c : set->GetOutputs())
        c->GetParamConnection()->AddRef();
    const auto outputs = set->GetOutputs();
    Disconnect(track);
    EXPECT_FALSE(track->HasMidiConnections());
    EXPECT_EQ(Destroyed("on/off"), 1);
    for (ITrackMidiConnection* c : outputs) {
        // The test's reference is the last one.
        EXPECT_EQ(c->GetParamConnection()->Release(), 0u);
    }
    EXPECT_EQ(Destroyed("out"), 4);
    double value = -1;
    ASSERT_FALSE(track->FindPendingParam(kCc, 91, &value, nullptr, nullptr));
    EXPECT_EQ(value, 0.25);
    connectionFactory.bindTo = nullptr;
}

TEST_F(TrackMidiConnectionsTest, OnlySharedNonDefaultOutputsAndUnskippedInputsAreSaved) {
    CTrack* track = Track(8);
    CTrackMidiConnections* set = track->GetMidiConnections();
    // Controller 7 alone in its group, like every default: nothing to save.
    EXPECT_EQ(Saved(set), Image(Bytes().u32(0).u32(0)));
    auto lone = Make(true, kCc, 7);
    ASSERT_EQ(set->AddTrackMidiConnection(lone.Get()), S_OK);
    auto wheel = Make(true, kWheel, 0);
    ASSERT_EQ(set->AddTrackMidiConnection(wheel.Get()), S_OK);
    ASSERT_EQ(set->BindToGroups(), S_OK);
    // The loose controller-7 connection shares the default's group; the
    // wheel is alone until a console control joins it.
    Bytes sharedOnly;
    Stored(sharedOnly.u32(1), kCc, 7).u32(0);
    EXPECT_EQ(Saved(set), Image(sharedOnly));
    Share(track, kWheel, 0);
    auto skipped = Make(false, kCc, 30);
    skipped->SetSkipped(TRUE);
    auto input = Make(false, kCc, 31);
    ASSERT_EQ(set->AddTrackMidiInConnection(skipped.Get()), S_OK);
    ASSERT_EQ(set->AddTrackMidiInConnection(input.Get()), S_OK);
    Bytes all;
    Stored(Stored(all.u32(2), kCc, 7), kWheel, 0);
    Stored(all.u32(1), kCc, 31);
    EXPECT_EQ(Saved(set), Image(all));
}

TEST_F(TrackMidiConnectionsTest, StoredConnectionsLoadAddBindAndSaveBack) {
    CTrack* track = Track(9, 3);
    CTrackMidiConnections* set = track->GetMidiConnections();
    Bytes b;
    Stored(Stored(Stored(b.u32(3), kWheel, 0), kCc, 74, true), kCc, 75);
    Stored(Stored(b.u32(2), kCc, 40), kCc, 41, true);
    Share(track, kWheel, 0);
    Share(track, kCc, 75);
    std::int32_t result = 0;
    ASSERT_EQ(Load(set, b, &result), S_OK);
    EXPECT_EQ(result, CSeq::kFileResultSuccess);
    // The output that asked to be skipped was read and dropped.
    const auto outputs = set->GetOutputs();
    ASSERT_EQ(outputs.size(), 6u);
    for (ITrackMidiConnection* c : {outputs[4], outputs[5]}) {
        EXPECT_TRUE(GroupOf(c));
        EXPECT_FALSE(Fake(c)->suspended);
        EXPECT_EQ(Fake(c)->port, 3);
        EXPECT_EQ(Fake(c)->owner, track);
    }
    const auto inputs = set->GetInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(Fake(inputs[0])->registered, 1);
    EXPECT_TRUE(GroupOf(inputs[0]));
    EXPECT_EQ(Destroyed("out"), 1);
    EXPECT_EQ(Destroyed("in"), 1);

    Bytes back;
    Stored(Stored(back.u32(2), kWheel, 0), kCc, 75);
    Stored(back.u32(1), kCc, 40);
    EXPECT_EQ(Saved(set), Image(back));

    // Loading again replaces what was loaded; with inputs disabled the stored
    // ones are read and dropped.
    ASSERT_EQ(Load(set, b, &result, FALSE), S_OK);
    EXPECT_EQ(set->GetOutputs().size(), 6u);
    EXPECT_TRUE(set->GetInputs().empty());
}

TEST_F(TrackMidiConnectionsTest, DamagedStoredConnectionsEndTheLoadWithAFileResult) {
    CTrack* track = Track(10);
    CTrackMidiConnections* set = track->GetMidiConnections();
    Bytes b;
    Stored(Stored(b.u32(2), kCc, 70), kCc, 71);
    Stored(b.u32(1), kCc, 50);
    const Image whole(b);

    // Cut anywhere: a read error; the connections read whole stay.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        std::int32_t result = 0;
        EXPECT_TRUE(FAILED(Load(set, Image(whole.begin(), whole.begin() + n), &result)));
        EXPECT_EQ(result, CTrackMidiConnections::kReadError);
        const std::size_t outputsRead = n < 4 ? 0 : std::min<std::size_t>(2, (n - 4) / 24);
        EXPECT_EQ(set->GetOutputs().size(), 4 + outputsRead);
    }
    // A count far beyond the data ends at the first connection that finds
    // nothing left, which is released; the ones read before stay.
    Image huge = whole;
    huge[4 + 2 * 24 + 3] = 0x7F;
    std::int32_t result = 0;
    connectionFactory.midiMade.clear();
    const int inputsGone = Destroyed("in");
    EXPECT_TRUE(FAILED(Load(set, huge, &result)));
    EXPECT_EQ(result, CTrackMidiConnections::kReadError);
    EXPECT_EQ(connectionFactory.midiMade,
              (std::vector<std::string>{"out", "out", "in", "in"}));
    EXPECT_EQ(set->GetOutputs().size(), 6u);
    EXPECT_EQ(set->GetInputs().size(), 1u);
    EXPECT_EQ(Destroyed("in"), inputsGone + 1);

    // A connection that cannot be made: result 0.
    connectionFactory.refuseMidiWith = E_OUTOFMEMORY;
    EXPECT_EQ(Load(set, whole, &result), E_OUTOFMEMORY);
    EXPECT_EQ(result, CTrackMidiConnections::kCreateError);
    connectionFactory.refuseMidiWith = S_OK;
    EXPECT_EQ(set->GetOutputs().size(), 4u);
    ASSERT_EQ(Load(set, whole, &result), S_OK);
    EXPECT_EQ(set->GetOutputs().size(), 6u);
}

TEST_F(TrackMidiConnectionsTest, ATrackChunkCarriesItsStoredConnections) {
    EmptyLayouts layouts;
    CTrack* track = Track(1, 1);
    CTrackMidiConnections* set = track->GetMidiConnections();
    auto wheel = Make(true, kWheel, 0);
    ASSERT_EQ(set->AddTrackMidiConnection(wheel.Get()), S_OK);
    ASSERT_EQ(set->BindToGroups(), S_OK);
    Share(track, kWheel, 0);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(track->Save(out.Get(), FALSE), S_OK);
    const Image first = persist_test::StreamBytes(out.Get());
    Bytes stored;
    Stored(stored.u32(1), kWheel, 0).u32(0);
    const Image part(stored);
    const auto at = std::search(first.begin(), first.end(), part.begin(), part.end());
    ASSERT_NE(at, first.end());

    CTrack* loaded = Track(2);
    persist_test::Rewind(out.Get());
    ASSERT_EQ(loaded->Load(out.Get()), S_OK);
    ITrackMidiConnection* found = nullptr;
    EXPECT_EQ(loaded->GetMidiConnections()->FindTrackMidiConnection(kWheel, 0, &found, nullptr), 0);

    // Connection data cut short is a read error of the file.
    Image damaged = first;
    damaged[static_cast<std::size_t>(at - first.begin()) + 3] = 0x7F;
    CTrack* broken = Track(3);
    auto bad = persist_test::MemoryStream(damaged);
    EXPECT_EQ(broken->Load(bad.Get()), static_cast<HRESULT>(0x8CA20004u));
}

}  // namespace
