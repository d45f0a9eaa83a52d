// The fixture of the connection-group tests: one group made the way the
// collection makes it, over a fake collection and document, with helpers that
// make fake connections of a given type. The test's thread only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Automation/connection_group.h"
#include "tests/Automation/fake_group_owner.h"
#include "tests/support/fake_param_connection.h"

namespace automation_test {

using platform::com::ComPtr;
using vexil_test::FakeParamConnection;

// Connection GUIDs that sort in the order of n (the table is ordered byte-wise).
inline GUID ConnId(std::uint8_t n) {
    GUID g = platform::com::guidOf("00000000-0000-0000-0000-00000000C0DE");
    g.Data1 = n;
    return g;
}

inline const GUID kGroupId = platform::com::guidOf("0F00D000-1111-2222-3333-444455556666");

class ConnectionGroupFixture : public ::testing::Test {
protected:
    void SetUp() override { group = MakeGroup(kGroupId); }
    void TearDown() override {
        for (auto& c : made)
            c->DropGroup();
        for (auto& [id, g] : owner.retained)
            g->Release();
        owner.retained.clear();
        group = nullptr;
    }

    ComPtr<CConnectionGroup> MakeGroup(const GUID& id) {
        CConnectionGroup* raw = nullptr;
        EXPECT_EQ(S_OK, CConnectionGroup::Create(&owner, id, nullptr, &raw));
        ComPtr<CConnectionGroup> g;
        g.Attach(raw);
        return g;
    }

    ComPtr<FakeParamConnection> Conn(std::uint8_t n, const GUID& type,
                                     const std::u16string& name = u"Volume") {
        ComPtr<FakeParamConnection> c = FakeParamConnection::Make(ConnId(n), type);
        c->parameterName = name;
        c->parameterNum = n;
        made.push_back(c);
        return c;
    }
    // A bound connection (Advise must succeed); every call logged so far is
    // forgotten.
    ComPtr<FakeParamConnection> Bound(std::uint8_t n, const GUID& type,
                                      const std::u16string& name = u"Volume") {
        ComPtr<FakeParamConnection> c = Conn(n, type, name);
        EXPECT_EQ(S_OK, group->Advise(c.Get()));
        for (auto& m : made)
            m->clearCalls();
        return c;
    }
    std::uint32_t Count() {
        std::uint32_t n = 0;
        EXPECT_EQ(S_OK, group->GetConnectionCount(&n));
        return n;
    }
    // Records of the group (bound or not).
    std::uint32_t RecordCount() {
        std::uint32_t n = 0;
        GUID any = GUID_NULL;
        const HRESULT hr = group->FindAttributes(&any, &any, kNoContainer, &any, &any, &any, &any,
                                                 kAnyParameter, nullptr, &n);
        EXPECT_TRUE(SUCCEEDED(hr));
        return n;
    }

    FakeGroupOwner owner;
    ComPtr<CConnectionGroup> group;
    std::vector<ComPtr<FakeParamConnection>> made;
};

}  // namespace automation_test
