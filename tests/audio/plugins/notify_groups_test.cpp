// Notifying the automation groups of a container and parameter, against the real automation
// library: which groups hear the value, the wildcard container, and a refusing group ending
// the walk with the earlier groups keeping what they heard.
#include "audio/plugins/params/notify_groups.h"

#include <gtest/gtest.h>

#include <vector>

#include "interfaces/automation.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;
using vexil_test::FakeParamConnection;

constexpr GUID kNgMute = guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
constexpr GUID kNgSolo = guidOf("B7BDD952-001C-11D4-8544-009027DC745A");

class NotifyGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc.As(&groups), S_OK);
    }
    void TearDown() override {
        for (auto& c : connections)
            c->DropGroup();
    }

    // A group holding one connection of the track container `number` and the parameter.
    ComPtr<FakeParamConnection> Group(std::uint8_t n, const GUID& container, INT number,
                                      const GUID& parameter) {
        GUID groupId = guidOf("6E000000-0000-0000-0000-000000000001");
        groupId.Data1 += n;
        ComPtr<IParamConnectionGroup> group;
        EXPECT_EQ(groups->Create(&groupId, nullptr, group.GetAddressOf()), S_OK);
        GUID connId = guidOf("C0000000-0000-0000-0000-000000000001");
        connId.Data1 += n;
        ComPtr<FakeParamConnection> c = FakeParamConnection::Make(connId, CONNTYPE_STRIP);
        c->containerId = container;
        c->containerNum = number;
        c->containerHandle = number;
        c->parameterType = parameter;
        c->parameterNum = n;
        EXPECT_EQ(group->Advise(c.Get()), S_OK);
        c->clearCalls();
        connections.push_back(c);
        return c;
    }
    static std::vector<double> Heard(const ComPtr<FakeParamConnection>& c) {
        std::vector<double> out;
        for (const auto& call : c->callsOf("OnNotify"))
            out.push_back(call.value);
        return out;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnectionGroups> groups;
    std::vector<ComPtr<FakeParamConnection>> connections;
};

TEST_F(NotifyGroupsTest, EveryGroupOfTheContainerAndParameterHearsTheValueAndNoOther) {
    auto track1 = Group(1, CONTAINER_TRACK, 1, kNgMute);
    auto track2 = Group(2, CONTAINER_TRACK, 2, kNgMute);
    auto solo = Group(3, CONTAINER_TRACK, 1, kNgSolo);
    auto bus = Group(4, CONTAINER_BUS, 1, kNgMute);

    // Any track: both mute groups, not the solo group nor the bus.
    EXPECT_EQ(NotifyParamConnectionGroups(groups.Get(), &CONTAINER_TRACK, &kNgMute, 1.0, kNoContainer), S_OK);
    EXPECT_EQ(Heard(track1), std::vector<double>{1.0});
    EXPECT_EQ(Heard(track2), std::vector<double>{1.0});
    EXPECT_TRUE(Heard(solo).empty());
    EXPECT_TRUE(Heard(bus).empty());

    // One container number narrows it to that track.
    EXPECT_EQ(NotifyParamConnectionGroups(groups.Get(), &CONTAINER_TRACK, &kNgMute, 0.0, 2), S_OK);
    EXPECT_EQ(Heard(track1), std::vector<double>{1.0});
    EXPECT_EQ(Heard(track2), (std::vector<double>{1.0, 0.0}));

    // A filter that matches nothing (the arm parameter, which no group here carries) notifies
    // nothing and succeeds.
    const GUID nothing = guidOf("0220D78D-8256-4502-8366-91734E75FC3F");
    EXPECT_EQ(NotifyParamConnectionGroups(groups.Get(), &CONTAINER_TRACK, &nothing, 0.5, kNoContainer), S_OK);
    for (const auto& c : connections)
        EXPECT_EQ(c->callsOf("OnNotify").size(), c == track2 ? 2u : c == track1 ? 1u : 0u);
}

TEST_F(NotifyGroupsTest, NullArgumentsAreRefused) {
    EXPECT_EQ(NotifyParamConnectionGroups(nullptr, &CONTAINER_TRACK, &kNgMute, 1.0, kNoContainer), E_INVALIDARG);
    EXPECT_EQ(NotifyParamConnectionGroups(groups.Get(), nullptr, &kNgMute, 1.0, kNoContainer), E_INVALIDARG);
    EXPECT_EQ(NotifyParamConnectionGroups(groups.Get(), &CONTAINER_TRACK, nullptr, 1.0, kNoContainer), E_INVALIDARG);
}

TEST_F(NotifyGroupsTest, ARefusingGroupEndsTheWalkAndTheGroupsBeforeItKeepTheValue) {
    auto first = Group(1, CONTAINER_TRACK, 1, kNgMute);
    auto second = Group(2, CONTAINER_TRACK, 2, kNgMute);
    auto third = Group(3, CONTAINER_TRACK, 3, kNgMute);
    // A group in offset mode takes a value without reading the clock; the others need it, and
    // the clock fails.
    ComPtr<IParamConnectionGroup> firstGroup;
    ASSERT_EQ(first->GetConnectionGroup(firstGroup.GetAddressOf()), S_OK);
    ASSERT_EQ(firstGroup->SetNotifyMode(TRUE), S_OK);
    time.refTimeResult = E_UNEXPECTED;

    EXPECT_EQ(NotifyParamConnectionGroups(groups.Get(), &CONTAINER_TRACK, &kNgMute, 1.0, kNoContainer), E_UNEXPECTED);
    EXPECT_EQ(Heard(first), std::vector<double>{1.0});
    EXPECT_TRUE(Heard(second).empty());
    EXPECT_TRUE(Heard(third).empty()) << "the walk goes no further than the refusing group";
}

}  // namespace
