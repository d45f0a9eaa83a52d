// The document's connection table: registration, the update-mark protocol
// that hides a connection while its attributes change, attribute searches,
// and snapshot enumerators that outlive removals.
#include "Automation/connection_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/Automation/connection_group_fixture.h"

namespace automation_test {
namespace {

// Checks the connection table through its return codes and three views: enumeration, attribute
// search and lookup by GUID. The tests register fake connections, change or remove them, then use
// the helpers to turn a view into a list, a count or a yes/no. Lookup by GUID still answers for
// hidden and marked connections while the other two views leave them out, which tells hiding from
// removal. Googletest builds a new fixture for each test, so each has its own table.
class ConnectionTable : public ConnectionGroupFixture {
protected:
    ComPtr<CConnections> table = platform::com::MakeComObject<CConnections>(MakeAutomationLock());

    // Callers spell out both template arguments because IElem cannot be deduced from the
    // enumerator. Items are requested one at a time, the only batch size for which COM lets the
    // fetched count be null. Any result but S_OK ends the loop.
    template <class IEnum, class IElem>
    static std::vector<ComPtr<IElem>> Drain(IEnum* e) {
        std::vector<ComPtr<IElem>> out;
        for (;;) {
            ComPtr<IElem> item;
            if (e->Next(1, item.GetAddressOf(), nullptr) != S_OK)
                return out;
            out.push_back(item);
        }
    }
    std::vector<ComPtr<IParamConnection>> Listed() {
        ComPtr<IEnumParamConnections> e;
        EXPECT_EQ(S_OK, table->Enum(e.GetAddressOf()));
        return Drain<IEnumParamConnections, IParamConnection>(e.Get());
    }
    std::size_t ListedEnvelopes() {
        ComPtr<IEnumParamConnectionEnvelopes> e;
        EXPECT_EQ(S_OK, table->Enum(e.GetAddressOf()));
        return Drain<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>(e.Get()).size();
    }
    // Connections on track container `number`; S_FALSE when none.
    HRESULT FindOnTrack(INT number, std::uint32_t* count) {
        // GUID_NULL and kAnyParameter leave a criterion open, so just the container type and
        // number narrow the search.
        GUID any = GUID_NULL, track = CONTAINER_TRACK;
        ComPtr<IEnumParamConnections> e;
        return table->FindByAttribute(&any, &track, number, &any, &any, &any, &any, kAnyParameter,
                                      nullptr, e.GetAddressOf(), count);
    }
    bool Found(std::uint8_t n) {
        GUID id = ConnId(n);
        ComPtr<IParamConnection> c;
        return table->Find(&id, c.GetAddressOf()) == S_OK && c;
    }
};

TEST_F(ConnectionTable, AddFindAndRemove) {
    auto a = Conn(1, CONNTYPE_AUDIO);
    auto env = Conn(2, CONNTYPE_ENVELOPE);
    EXPECT_EQ(E_POINTER, table->Add(nullptr));
    ASSERT_EQ(S_OK, table->Add(a.Get()));
    ASSERT_EQ(S_OK, table->Add(env.Get()));
    EXPECT_EQ(E_INVALIDARG, table->Add(a.Get()));
    EXPECT_EQ(2u, Listed().size());
    EXPECT_EQ(1u, ListedEnvelopes());
    EXPECT_TRUE(Found(1));

    // A null GUID or a failing attribute read leaves nothing behind.
    auto nullId = FakeParamConnection::Make(GUID_NULL, CONNTYPE_AUDIO);
    EXPECT_EQ(E_INVALIDARG, table->Add(nullId.Get()));
    auto failing = Conn(3, CONNTYPE_AUDIO);
    failing->Fail("GetParameterAttributes", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, table->Add(failing.Get()));
    EXPECT_FALSE(Found(3));
    EXPECT_EQ(2u, Listed().size());

    // One Remove must take the envelope out of the GUID lookup and both enumerations; a second one
    // finds nothing to remove and is refused.
    ASSERT_EQ(S_OK, table->Remove(env.Get()));
    EXPECT_EQ(E_INVALIDARG, table->Remove(env.Get()));
    EXPECT_FALSE(Found(2));
    EXPECT_EQ(0u, ListedEnvelopes());
    EXPECT_EQ(1u, Listed().size());
    EXPECT_TRUE(env->events().empty());  // the table never calls a connection's handlers
}

TEST_F(ConnectionTable, HiddenConnectionsAreFoundOnlyByGuid) {
    auto hidden = Conn(1, CONNTYPE_HIDDEN);
    ASSERT_EQ(S_OK, table->Add(hidden.Get()));
    EXPECT_TRUE(Found(1));
    EXPECT_TRUE(Listed().empty());
    // Starts at a wrong value so that the zero below proves the search writes the count even when
    // it returns S_FALSE.
    std::uint32_t count = 99;
    EXPECT_EQ(S_FALSE, FindOnTrack(3, &count));
    EXPECT_EQ(0u, count);
}

TEST_F(ConnectionTable, FindByAttributeMatchesNumbersAndChecksPointers) {
    auto a = Conn(1, CONNTYPE_AUDIO);
    auto b = Conn(2, CONNTYPE_AUDIO);
    // Set before Add, which reads the attributes; a later change would need the UpdateLock and
    // Update pair.
    b->containerNum = 7;
    ASSERT_EQ(S_OK, table->Add(a.Get()));
    ASSERT_EQ(S_OK, table->Add(b.Get()));
    std::uint32_t count = 0;
    // kNoContainer as the number matches connections whatever their container number, so both
    // count; 7 then picks b alone, and 8 picks none.
    EXPECT_EQ(S_OK, FindOnTrack(kNoContainer, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(S_OK, FindOnTrack(7, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(S_FALSE, FindOnTrack(8, &count));
    EXPECT_EQ(0u, count);
    GUID any = GUID_NULL;
    ComPtr<IEnumParamConnections> e;
    // A null GUID pointer is an error, unlike a pointer to GUID_NULL, which leaves that criterion
    // open.
    EXPECT_EQ(E_POINTER, table->FindByAttribute(&any, nullptr, 0, &any, &any, &any, &any, 0,
                                                nullptr, e.GetAddressOf(), nullptr));
    EXPECT_EQ(E_POINTER, table->FindByAttribute(&any, &any, 0, &any, &any, &any, &any, 0, nullptr,
                                                nullptr, nullptr));
}

TEST_F(ConnectionTable, UpdateMarkHidesAConnectionUntilItsAttributesAreReadAgain) {
    auto env = Conn(1, CONNTYPE_ENVELOPE);
    ASSERT_EQ(S_OK, table->Add(env.Get()));
    EXPECT_EQ(E_UNEXPECTED, table->Update(env.Get()));  // not marked

    ASSERT_EQ(S_OK, table->UpdateLock(env.Get()));
    // Marks do not nest: a second one is refused, not counted, so one successful Update is enough
    // to end the hiding.
    EXPECT_EQ(E_UNEXPECTED, table->UpdateLock(env.Get()));
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(0u, ListedEnvelopes());
    std::uint32_t count = 0;
    EXPECT_EQ(S_FALSE, FindOnTrack(3, &count));
    EXPECT_TRUE(Found(1));

    // The move to track 9 fails to read once: still hidden, and a retry works.
    env->containerNum = 9;
    env->Fail("GetContainerAttributes", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, table->Update(env.Get()));
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(0u, ListedEnvelopes());
    env->Fail("GetContainerAttributes", S_OK);
    // S_OK here also shows that the failed Update left the mark in place, since without it this
    // call would return E_UNEXPECTED.
    ASSERT_EQ(S_OK, table->Update(env.Get()));
    EXPECT_EQ(1u, Listed().size());
    EXPECT_EQ(1u, ListedEnvelopes());
    EXPECT_EQ(S_OK, FindOnTrack(9, &count));
    EXPECT_EQ(S_FALSE, FindOnTrack(3, &count));

    auto stranger = Conn(2, CONNTYPE_AUDIO);
    // An unregistered connection gets E_INVALIDARG, whereas a registered one that is in the wrong
    // state gets E_UNEXPECTED.
    EXPECT_EQ(E_INVALIDARG, table->UpdateLock(stranger.Get()));
    EXPECT_EQ(E_INVALIDARG, table->Update(stranger.Get()));
}

TEST_F(ConnectionTable, ConnectionsBoundToAGroupKeepTheirRecordsThere) {
    auto bound = Bound(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, table->Add(bound.Get()));
    EXPECT_EQ(E_UNEXPECTED, table->UpdateLock(bound.Get()));
    EXPECT_EQ(E_UNEXPECTED, table->Update(bound.Get()));
    EXPECT_EQ(1u, Listed().size());
}

TEST_F(ConnectionTable, EnumeratorsSurviveRemove) {
    // Both enumerators are declared outside the block so that they outlive the test's own pointers
    // to the connections.
    ComPtr<IEnumParamConnections> snapshot;
    ComPtr<IEnumParamConnectionEnvelopes> envelopes;
    {
        // The connections are known only to the table and the test's scope.
        ComPtr<FakeParamConnection> a = FakeParamConnection::Make(ConnId(1), CONNTYPE_AUDIO);
        ComPtr<FakeParamConnection> e = FakeParamConnection::Make(ConnId(2), CONNTYPE_ENVELOPE);
        ASSERT_EQ(S_OK, table->Add(a.Get()));
        ASSERT_EQ(S_OK, table->Add(e.Get()));
        ASSERT_EQ(S_OK, table->Enum(snapshot.GetAddressOf()));
        ASSERT_EQ(S_OK, table->Enum(envelopes.GetAddressOf()));
        ASSERT_EQ(S_OK, table->Remove(a.Get()));
        ASSERT_EQ(S_OK, table->Remove(e.Get()));
    }
    EXPECT_TRUE(Listed().empty());
    ComPtr<IEnumParamConnections> clone;
    // Cloned before either is read, since a clone copies the current position; one taken after
    // draining would yield nothing.
    ASSERT_EQ(S_OK, snapshot->Clone(clone.GetAddressOf()));
    for (IEnumParamConnections* e : {snapshot.Get(), clone.Get()}) {
        auto items = Drain<IEnumParamConnections, IParamConnection>(e);
        ASSERT_EQ(2u, items.size());
        GUID id = GUID_NULL;
        ASSERT_EQ(S_OK, items[1]->GetID(&id));  // still alive: the snapshot holds it
        EXPECT_EQ(ConnId(2), id);
    }
    auto env = Drain<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>(envelopes.Get());
    ASSERT_EQ(1u, env.size());
    double v = 0;
    std::int64_t t = 0;
    // The result is ignored: the point is to call into an envelope that the table and the block
    // above have both let go.
    env[0]->GetValueAt(&t, &v);
}

}  // namespace
}  // namespace automation_test
