// Connection groups: binding connections, passing values between them and to
// the gang, modes, display text and default value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "tests/Automation/connection_group_fixture.h"
#include "tests/Automation/fake_gang.h"

namespace automation_test {
namespace {

using Events = std::vector<std::string>;

// Takes over the string that a getter allocated: the text is copied first and the buffer freed
// after, so each returned pointer may be passed here only once. Null becomes "<null>", which lets
// a test tell "no string returned" from an empty string.
std::u16string TakeString(LPWSTR s) {
    std::u16string out = s ? std::u16string(s) : u"<null>";
    CoTaskMemFree(s);
    return out;
}

// ------------------------------------------------------------------ binding

using GroupBinding = ConnectionGroupFixture;

TEST_F(GroupBinding, AdviseBindsRegistersAndReplaysTheGroupStateToTheNewcomer) {
    // The clock is set before Advise because the replay stamps its punch with the document's
    // current time; the OnPunchIn check below expects this 500.
    owner.doc.time.now = 500;
    auto a = Conn(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->Advise(a.Get()));
    EXPECT_EQ(1u, Count());
    EXPECT_EQ(group.Get(), a->group());
    ASSERT_EQ(1u, owner.index.size());
    EXPECT_EQ(group.Get(), owner.index[0].second);
    EXPECT_EQ(1003, owner.index[0].first.GetFields().container);  // the handle is kept
    // The order matters: the connection learns its group first, then that it was advised, then the
    // group's enable, mode and record state. The value comes last, between a punch in and a punch
    // out, as in an ordinary notification.
    EXPECT_EQ((Events{"SetConnectionGroup", "OnAdvise", "OnEnableGroup", "OnModeChange",
                      "OnEnableRecord", "OnPunchIn", "OnNotify", "OnPunchOut"}),
              a->events());
    // Without an envelope the group's value is its stored one (nothing yet).
    EXPECT_EQ(0.0, a->callsOf("OnNotify")[0].value);
    EXPECT_EQ(500, a->callsOf("OnPunchIn")[0].start);
    // Binding by itself marks the group dirty, although no value has been changed.
    EXPECT_EQ(group->IsDirty(), S_OK);

    // A newcomer is announced to the members already there.
    a->clearCalls();
    auto b = Conn(2, CONNTYPE_NORECORD);
    ASSERT_EQ(S_OK, group->Advise(b.Get()));
    EXPECT_EQ((Events{"OnAdvise"}), a->events());
    EXPECT_TRUE(b->callsOf("OnEnableRecord").empty());  // never told to record

    // Advising a member again changes nothing.
    a->clearCalls();
    b->clearCalls();
    // A repeated Advise gives S_OK, not S_FALSE, so a caller cannot tell from the result that the
    // connection was already a member.
    EXPECT_EQ(S_OK, group->Advise(a.Get()));
    EXPECT_EQ(2u, Count());
    EXPECT_TRUE(a->events().empty());
    EXPECT_TRUE(b->events().empty());
}

// By the time state is replayed the binding already stands, so an error there costs only the full
// S_OK. An error from OnAdvise is different: it undoes the bind, as
// AFailedBindIsRolledBackCompletely shows.
TEST_F(GroupBinding, ReplayFailuresOnlyLowerTheResultToSFalse) {
    auto a = Conn(1, CONNTYPE_AUDIO);
    a->Fail("OnModeChange", E_FAIL);
    EXPECT_EQ(S_FALSE, group->Advise(a.Get()));
    EXPECT_EQ(1u, Count());

    auto b = Conn(2, CONNTYPE_AUDIO);
    // With no readable mode the newcomer is sent no value at all, yet it stays bound and counts as
    // the second member.
    owner.doc.modeResult = E_FAIL;  // the automation mode cannot be read
    EXPECT_EQ(S_FALSE, group->Advise(b.Get()));
    EXPECT_TRUE(b->callsOf("OnNotify").empty());
    EXPECT_EQ(2u, Count());
}

// A connection belongs to one group at a time. Advising it elsewhere takes it out of the old group
// first, and its index entry is replaced, so the index still holds one entry and not two.
TEST_F(GroupBinding, AdviseMovesAConnectionOutOfItsOldGroup) {
    ComPtr<CConnectionGroup> other =
        MakeGroup(platform::com::guidOf("0E000000-0000-0000-0000-000000000001"));
    auto a = Conn(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, other->Advise(a.Get()));
    ASSERT_EQ(S_OK, group->Advise(a.Get()));
    // Starting from 9 makes the check fail if GetConnectionCount leaves its output unwritten.
    std::uint32_t n = 9;
    other->GetConnectionCount(&n);
    EXPECT_EQ(0u, n);
    EXPECT_EQ(1u, Count());
    EXPECT_EQ(group.Get(), a->group());
    EXPECT_EQ(1u, owner.index.size());
}

TEST_F(GroupBinding, AdviseRefusesInvalidAttributes) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture and can only change
        // the connection they are given.
        void (*spoil)(FakeParamConnection&);
    };
    const Case cases[] = {
        {"no connection type", [](FakeParamConnection& c) { c.type = GUID_NULL; }},
        {"no container id", [](FakeParamConnection& c) { c.containerId = GUID_NULL; }},
        {"no category", [](FakeParamConnection& c) { c.categoryId = GUID_NULL; }},
        {"plug-in without class id",
         [](FakeParamConnection& c) { c.categoryId = CATEGORY_PLUGIN; }},
        {"no container number nor GUID",
         [](FakeParamConnection& c) { c.containerNum = kNoContainer; }},
    };
    std::uint8_t n = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Every case gets a fresh number, 1 to 5 here and then 6 and 7 below, so that a refusal
        // cannot come from an identity that is already in use.
        auto c = Conn(n++, CONNTYPE_AUDIO);
        k.spoil(*c.Get());
        EXPECT_EQ(E_INVALIDARG, group->Advise(c.Get()));
        EXPECT_EQ(nullptr, c->group());
    }
    // A failing attribute read is passed on.
    auto c = Conn(n++, CONNTYPE_AUDIO);
    // The code of a failed attribute read reaches the caller unchanged, whereas a failed GetID is
    // turned into E_FAIL elsewhere in these tests.
    c->Fail("GetCategoryAttributes", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, group->Advise(c.Get()));
    EXPECT_EQ(0u, Count());
    EXPECT_TRUE(owner.index.empty());
    // A container GUID stands in for a missing container number.
    auto ok = Conn(n++, CONNTYPE_AUDIO);
    ok->containerNum = kNoContainer;
    ok->containerGuid = ConnId(77);
    EXPECT_EQ(S_OK, group->Advise(ok.Get()));
}

TEST_F(GroupBinding, OnlyOneEnvelopeConnectionAndItEnablesADisabledGroup) {
    // The group is disabled beforehand so that the enabled state seen after Advise can only come
    // from binding the envelope.
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    auto env = Conn(1, CONNTYPE_ENVELOPE);
    ASSERT_EQ(S_OK, group->Advise(env.Get()));
    EXPECT_EQ(S_OK, group->IsGroupEnabled());
    EXPECT_EQ(S_OK, group->HasEnvelope());

    auto second = Conn(2, CONNTYPE_ENVELOPE);
    // The limit concerns envelope connections that are bound now, not ones that were bound
    // earlier: the same object is accepted further down, once the first has left.
    EXPECT_EQ(E_UNEXPECTED, group->Advise(second.Get()));
    EXPECT_EQ(1u, Count());
    EXPECT_EQ(nullptr, second->group());

    // Once the first has left, another envelope may bind.
    ASSERT_EQ(S_OK, group->UnadviseEx(env.Get(), UNADVISE_KEEP_GROUP));
    EXPECT_EQ(S_FALSE, group->HasEnvelope());
    EXPECT_EQ(S_OK, group->Advise(second.Get()));
    EXPECT_EQ(S_OK, group->HasEnvelope());
}

// Each case stops the bind at a different stage: entering it in the index, handing the group to
// the connection, and announcing it. Whatever the earlier stages did must be undone, including the
// takeover of a saved record that the newcomer matches.
TEST_F(GroupBinding, AFailedBindIsRolledBackCompletely) {
    struct Case {
        const char* what;
        HRESULT expected;
        void (*arrange)(FakeGroupOwner&, FakeParamConnection& member,
                        FakeParamConnection& newcomer);
    };
    const Case cases[] = {
        {"index refuses", E_OUTOFMEMORY,
         [](FakeGroupOwner& o, FakeParamConnection&, FakeParamConnection&) {
             o.registerResult = E_OUTOFMEMORY;
         }},
        {"connection refuses the group", E_FAIL,
         [](FakeGroupOwner&, FakeParamConnection&, FakeParamConnection& c) {
             // The connection answers E_ACCESSDENIED but Advise reports E_FAIL. The code of a
             // refused OnAdvise does come through, which is why E_ACCESSDENIED marks the third
             // case in the check at the end of the loop.
             c.Fail("SetConnectionGroup", E_ACCESSDENIED);
         }},
        {"newcomer refuses OnAdvise", E_ACCESSDENIED,
         [](FakeGroupOwner&, FakeParamConnection&, FakeParamConnection& c) {
             c.Fail("OnAdvise", E_ACCESSDENIED);
         }},
    };
    std::uint8_t n = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts from a new group with the same id. The index and its result are reset
        // too, since the first case leaves registerResult failing and Bound could not succeed
        // after it. The test framework runs TearDown once more at the end, so it has to bear
        // repeated calls.
        TearDown();
        owner.index.clear();
        owner.registerResult = S_OK;
        group = MakeGroup(kGroupId);
        auto member = Bound(1, CONNTYPE_AUDIO);
        // A saved record that matches the newcomer: a failed bind must keep it.
        auto saved = Bound(2, CONNTYPE_ENVELOPE);
        // UNADVISE_KEEP_ATTRIBUTES ends the binding but leaves the record and its index entry,
        // which gives one connection and two records before the newcomer arrives.
        ASSERT_EQ(S_OK, group->UnadviseEx(saved.Get(), UNADVISE_KEEP_ATTRIBUTES));
        const std::size_t indexBefore = owner.index.size();
        member->clearCalls();

        // The numbers start at 10, so the newcomer's identity differs from those of members 1 and
        // 2. Only its attributes are made to match the saved record, which sets up a takeover and
        // not a duplicate.
        auto newcomer = Conn(n++, CONNTYPE_ENVELOPE);
        newcomer->parameterNum = 2;  // the saved record's attributes
        k.arrange(owner, *member.Get(), *newcomer.Get());
        EXPECT_EQ(k.expected, group->Advise(newcomer.Get()));
        EXPECT_EQ(1u, Count());
        // The two are the member's record and the saved one. A rollback that merely removed the
        // newcomer's record would leave one, because the newcomer had taken the saved record's
        // place.
        EXPECT_EQ(2u, RecordCount());
        EXPECT_EQ(indexBefore, owner.index.size());
        EXPECT_EQ(S_FALSE, group->HasEnvelope());
        EXPECT_EQ(nullptr, newcomer->group());
        if (k.expected == E_ACCESSDENIED) {
            // The member told of the newcomer is told it left again.
            EXPECT_EQ((Events{"OnAdvise", "OnUnadvise"}), member->events());
        }
    }
}

// Identity is the connection's GUID alone: the twin has another type but the same number, and is
// still refused. The refusal must leave the first one's entry alone, or it could no longer leave
// the group.
TEST_F(GroupBinding, ASecondConnectionWithABoundGuidIsRefused) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto twin = Conn(1, CONNTYPE_MIDI);
    EXPECT_EQ(E_INVALIDARG, group->Advise(twin.Get()));
    EXPECT_EQ(nullptr, twin->group());
    EXPECT_EQ(1u, Count());
    // The first stays bound and can still leave.
    EXPECT_EQ(S_OK, group->UnadviseEx(a.Get(), UNADVISE_KEEP_GROUP));
}

TEST_F(GroupBinding, AKeptRecordIsTakenOverByAConnectionWithTheSameAttributes) {
    auto a = Bound(1, CONNTYPE_AUDIO, u"Pan");
    auto env = Bound(2, CONNTYPE_ENVELOPE);
    ASSERT_EQ(S_OK, group->UnadviseEx(env.Get(), UNADVISE_KEEP_ATTRIBUTES));
    EXPECT_EQ(1u, Count());
    EXPECT_EQ(2u, RecordCount());
    EXPECT_EQ(2u, owner.index.size());
    // The kept record names nothing, and does not hide the bound one's name.
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, group->GetDisplayText(&text));
    EXPECT_EQ(u"Pan", TakeString(text));

    // A different connection with the same attributes replaces the record.
    auto again = Conn(3, CONNTYPE_ENVELOPE);
    // Number 3 gives it an identity of its own, while parameter number 2 makes its attributes
    // equal to those of the kept record. Attributes decide the takeover, so the record count stays
    // at 2.
    again->parameterNum = 2;
    ASSERT_EQ(S_OK, group->Advise(again.Get()));
    EXPECT_EQ(2u, RecordCount());
    EXPECT_EQ(2u, owner.index.size());
    EXPECT_EQ(S_OK, group->HasEnvelope());

    // Other attributes add a record.
    auto other = Conn(4, CONNTYPE_MIDI);
    ASSERT_EQ(S_OK, group->Advise(other.Get()));
    EXPECT_EQ(3u, RecordCount());

    // DeleteAttributes forgets every record but keeps the bindings.
    EXPECT_EQ(S_OK, group->DeleteAttributes());
    EXPECT_EQ(0u, RecordCount());
    EXPECT_TRUE(owner.index.empty());
    // Bindings and records are kept apart: after DeleteAttributes there are no records and no
    // index entries, yet all three connections remain members.
    EXPECT_EQ(3u, Count());
}

TEST_F(GroupBinding, UnadviseTellsTheOthersAndReleasesTheLastGroupReference) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    auto stranger = Conn(3, CONNTYPE_MIDI);
    // Three refusals with three codes: a readable connection that is not a member gives
    // E_INVALIDARG, one whose id cannot be read gives E_FAIL, and null gives E_POINTER.
    EXPECT_EQ(E_INVALIDARG, group->Unadvise(stranger.Get()));
    stranger->Fail("GetID", E_UNEXPECTED);
    EXPECT_EQ(E_FAIL, group->Unadvise(stranger.Get()));
    EXPECT_EQ(E_POINTER, group->Unadvise(nullptr));

    ASSERT_EQ(S_OK, group->Unadvise(a.Get()));
    EXPECT_EQ((Events{"OnUnadvise"}), b->events());
    EXPECT_EQ((Events{"SetConnectionGroup"}), a->events());
    EXPECT_EQ(nullptr, a->group());
    EXPECT_EQ(1u, owner.index.size());

    // The group now lives only through b; unadvising b lets it go.
    IParamConnectionGroup* raw = group.Get();
    group = nullptr;
    ASSERT_EQ(S_OK, raw->Unadvise(b.Get()));
    ASSERT_EQ(1u, owner.deleted.size());
    EXPECT_EQ(raw, owner.deleted[0]);
    EXPECT_TRUE(owner.index.empty());
}

TEST_F(GroupBinding, ADyingGroupLeavesTheCollectionAndItsCounts) {
    ComPtr<CConnectionGroup> other =
        MakeGroup(platform::com::guidOf("0E000000-0000-0000-0000-000000000004"));
    // The count is shared by the groups of one collection. A group that dies in offset mode must
    // take its own share back, or the collection would go on counting a group that no longer
    // exists.
    ASSERT_EQ(S_OK, other->SetNotifyMode(TRUE));
    EXPECT_EQ(1, owner.offsetModeCount.load());
    IParamConnectionGroup* raw = other.Get();
    other = nullptr;
    EXPECT_EQ(0, owner.offsetModeCount.load());
    ASSERT_EQ(1u, owner.deleted.size());
    EXPECT_EQ(raw, owner.deleted[0]);
}

// With UNADVISE_KEEP_GROUP the collection holds the group although its last connection has left.
// The list is looked at again only after b has joined and left, so this test does not settle which
// of the two steps ends the hold.
TEST_F(GroupBinding, KeepGroupHandsTheGroupToTheCollection) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->UnadviseEx(a.Get(), UNADVISE_KEEP_GROUP));
    ASSERT_EQ(1u, owner.retained.size());
    auto b = Bound(2, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->Unadvise(b.Get()));
    EXPECT_TRUE(owner.retained.empty());
}

TEST_F(GroupBinding, MergeFromRefusesItselfAndPassesOnAFailedQuery) {
    EXPECT_EQ(E_POINTER, group->MergeFrom(nullptr));
    EXPECT_EQ(E_INVALIDARG, group->MergeFrom(group.Get()));
    ComPtr<CConnectionGroup> other =
        MakeGroup(platform::com::guidOf("0E000000-0000-0000-0000-000000000002"));
    EXPECT_EQ(E_NOINTERFACE, group->MergeFrom(other.Get()));
}

// The second connection is bound before the first, yet the first is returned first: the order is
// that of the table, not of joining. The connection that leaves after the enumerator was made is
// still delivered.
TEST_F(GroupBinding, EnumeratorIsASnapshotInTableOrder) {
    auto b = Bound(2, CONNTYPE_MIDI);
    auto a = Bound(1, CONNTYPE_AUDIO);
    ComPtr<IEnumParamConnections> e;
    ASSERT_EQ(S_OK, group->EnumParamConnections(e.ReleaseAndGetAddressOf()));
    ASSERT_EQ(S_OK, group->Unadvise(a.Get()));
    IParamConnection* got[3] = {};
    std::uint32_t fetched = 0;
    // Asking for three when two exist gives S_FALSE with the count in fetched. Each pointer
    // delivered carries a reference for the caller, hence the two Release calls.
    EXPECT_EQ(S_FALSE, e->Next(3, got, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(static_cast<IParamConnection*>(a.Get()), got[0]);
    EXPECT_EQ(static_cast<IParamConnection*>(b.Get()), got[1]);
    got[0]->Release();
    got[1]->Release();
}

// ------------------------------------------------------------------- values

using GroupValues = ConnectionGroupFixture;

// The source is left out because it already has the value. The others get punch in and punch out
// at the same time, 1234, since a single notification has no duration.
TEST_F(GroupValues, NotifyTellsEveryOtherConnectionBracketedByAPunch) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    auto c = Bound(3, CONNTYPE_WIDGET);
    owner.doc.time.now = 1234;
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.7, FALSE));
    EXPECT_TRUE(a->events().empty());
    for (auto* other : {b.Get(), c.Get()}) {
        EXPECT_EQ((Events{"OnPunchIn", "OnNotify", "OnPunchOut"}), other->events());
        EXPECT_EQ(0.7, other->callsOf("OnNotify")[0].value);
        EXPECT_EQ(1234, other->callsOf("OnPunchIn")[0].start);
        EXPECT_EQ(1234, other->callsOf("OnPunchOut")[0].start);
    }
    double v = 0;
    EXPECT_EQ(S_OK, group->GetValue(&v));
    EXPECT_EQ(0.7, v);
}

TEST_F(GroupValues, AnUnchangedLiveValueTellsNobodyButStillCounts) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.4, FALSE));
    b->clearCalls();
    // The flag is cleared so that the next check proves that the repeated value sets it again,
    // even though the value is the same and nobody is told.
    group->SetDirty(FALSE);
    EXPECT_EQ(S_OK, group->Notify(a.Get(), 0.4, FALSE));
    EXPECT_TRUE(b->events().empty());
    EXPECT_EQ(group->IsDirty(), S_OK);
    // Forcing it tells them all the same.
    EXPECT_EQ(S_OK, group->Notify(a.Get(), 0.4, TRUE));
    EXPECT_EQ(1u, b->callsOf("OnNotify").size());
}

TEST_F(GroupValues, ADisabledGroupStoresTheValueAndTellsNobody) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    a->clearCalls();
    // A null source is allowed and leaves out no connection, so the silence here comes from the
    // disabled group alone. S_FALSE says that the value was stored but not passed on.
    EXPECT_EQ(S_FALSE, group->Notify(nullptr, 0.3, FALSE));
    EXPECT_TRUE(a->events().empty());
    double v = 0;
    group->GetValue(&v);
    EXPECT_EQ(0.3, v);
}

TEST_F(GroupValues, SourceMarkersReachTheConnectionsAndOnlySomeReachTheGang) {
    struct Case {
        // The text is also a key: the loop compares it with "a real connection" to put in a
        // connection that is bound only after the table is built. Changing the label would turn
        // that case into a second "no source" case.
        const char* what;
        IParamConnection* source;
        bool reachesGang;
    };
    auto a = Bound(1, CONNTYPE_AUDIO);
    const Case cases[] = {
        {"outside any connection (-1)", kSourceOutside, true},
        {"from SetNow (-2)", kSourceSetNow, false},
        {"from the gang (-3)", kSourceGang, false},
        {"a real connection", nullptr, true},
        {"no source", nullptr, true},
    };
    FakeGang gang(owner.lock);
    ComPtr<CConnectionGroup> mate =
        MakeGroup(platform::com::guidOf("0E000000-0000-0000-0000-000000000003"));
    // Bound would attach to the fixture's own group, so the mate's connection is made and advised
    // by hand.
    auto mateConn = Conn(9, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, mate->Advise(mateConn.Get()));
    gang.members = {group.Get(), mate.Get()};
    group->SetGang(&gang);
    mate->SetGang(&gang);
    auto real = Bound(2, CONNTYPE_MIDI);

    double value = 0.1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        IParamConnection* source = k.source;
        if (std::string(k.what) == "a real connection")
            source = real.Get();
        a->clearCalls();
        mateConn->clearCalls();
        const int before = gang.propagations;
        // The value must differ each time, running from 0.2 to 0.6, because an unchanged value is
        // told to nobody and every count below would then be 0.
        value += 0.1;
        ASSERT_EQ(S_OK, group->Notify(source, value, FALSE));
        EXPECT_EQ(1u, a->callsOf("OnNotify").size());  // a marker leaves out no connection
        EXPECT_EQ(k.reachesGang ? 1 : 0, gang.propagations - before);
        EXPECT_EQ(k.reachesGang ? 1u : 0u, mateConn->callsOf("OnNotify").size());
    }
    // Values passed on by the gang do not come back.
    EXPECT_EQ(3, gang.propagations.load());
    // The groups hold the gang's bare address and the fixture's group outlives this local gang, so
    // both must forget it before the test returns.
    group->SetGang(nullptr);
    mate->SetGang(nullptr);
    // A bound connection keeps its group alive, so the mate can only go once its connection has
    // given it up.
    mateConn->DropGroup();
}

TEST_F(GroupValues, AValueFromOutsideReArmsTheTimeoutPunchWhenTheCollectionAllowsIt) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->Notify(kSourceOutside, 0.2, FALSE));
    EXPECT_TRUE(owner.doc.time.timerCalls().empty());  // the switch is off
    owner.timeoutPunch = true;
    ASSERT_EQ(S_OK, group->Notify(kSourceOutside, 0.3, FALSE));
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.4, FALSE));  // a connection: no time-out
    // One timer call is left of three notifications: 0.2 came while the switch was off, and 0.4
    // came from a connection. Only 0.3, from outside with the switch on, starts a time-out.
    const auto timers = owner.doc.time.timerCalls();
    ASSERT_EQ(1u, timers.size());
    EXPECT_EQ(static_cast<ITimerCallback*>(group.Get()), timers[0].callback);
    EXPECT_EQ(nullptr, timers[0].cookie);  // the marker is never handed on
    EXPECT_EQ(750, timers[0].timeoutMs);
    // The callback is handed out this way only, never through QueryInterface.
    void* p = nullptr;
    EXPECT_EQ(E_NOINTERFACE, group->QueryInterface(platform::com::uuidof<ITimerCallback>(), &p));
}

TEST_F(GroupValues, ASourceWithoutIdentityIsRefusedAndNothingIsStored) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto broken = Conn(2, CONNTYPE_MIDI);
    broken->Fail("GetID", E_UNEXPECTED);
    // The source's id is read before anything else happens, so a failure leaves neither a stored
    // value nor a told connection. GetID's own E_UNEXPECTED is not passed on; Notify, Reset and
    // FlushEnvelope each answer E_FAIL.
    EXPECT_EQ(E_FAIL, group->Notify(broken.Get(), 0.9, FALSE));
    EXPECT_EQ(E_FAIL, group->Reset(broken.Get()));
    EXPECT_EQ(E_FAIL, group->FlushEnvelope(broken.Get(), 0, 10));
    EXPECT_TRUE(a->events().empty());
    // Starting at -1 shows that GetValue really wrote the 0.0, the value of a group that has
    // stored nothing yet.
    double v = -1;
    group->GetValue(&v);
    EXPECT_EQ(0.0, v);
}

// Offset mode has a value of its own: after notifying 0.4, GetCurrentValue gives 0.4 while
// GetValue still gives 0.0. The shared count goes up on entering the mode and down on leaving it,
// so each change must be balanced.
TEST_F(GroupValues, OffsetModeKeepsItsOwnValueAndSkipsThePunch) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    ASSERT_EQ(S_OK, group->SetNotifyMode(TRUE));
    EXPECT_EQ(1, owner.offsetModeCount.load());
    EXPECT_EQ(1u, b->callsOf("OnModeChange").size());
    EXPECT_EQ(1, b->callsOf("OnModeChange")[0].flag);
    double v = 0;
    EXPECT_EQ(S_FALSE, group->GetOffsetValue(&v));  // no initial offset yet
    b->clearCalls();
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.4, FALSE));
    EXPECT_EQ((Events{"OnNotify"}), b->events());
    EXPECT_EQ(S_OK, group->GetCurrentValue(&v));
    EXPECT_EQ(0.4, v);
    EXPECT_EQ(S_FALSE, group->SetInitialOffset(0.2));  // the first value set it
    EXPECT_EQ(S_OK, group->GetValue(&v));
    EXPECT_EQ(0.0, v);  // the absolute value is untouched
    ASSERT_EQ(S_OK, group->SetNotifyMode(FALSE));
    EXPECT_EQ(0, owner.offsetModeCount.load());
}

// The two values out of range are refused without using up the single chance to set the offset:
// 0.25 is accepted after them. A second valid value gets S_FALSE and 0.25 stays.
TEST_F(GroupValues, InitialOffsetIsSetOnceWithinRange) {
    EXPECT_EQ(E_INVALIDARG, group->SetInitialOffset(1.5));
    EXPECT_EQ(E_INVALIDARG, group->SetInitialOffset(-0.1));
    EXPECT_EQ(S_OK, group->SetInitialOffset(0.25));
    double v = 0;
    EXPECT_EQ(S_OK, group->GetOffsetValue(&v));
    EXPECT_EQ(0.25, v);
    EXPECT_EQ(S_FALSE, group->SetInitialOffset(0.5));
    EXPECT_EQ(S_OK, group->GetOffsetValue(&v));
    EXPECT_EQ(0.25, v);
}

TEST_F(GroupValues, MappedRangeStaysWithinZeroAndOne) {
    EXPECT_EQ(E_INVALIDARG, group->SetMappedMin(-0.01));
    EXPECT_EQ(E_INVALIDARG, group->SetMappedMax(1.01));
    EXPECT_EQ(S_OK, group->SetMappedMin(0.2));
    EXPECT_EQ(S_OK, group->SetMappedMax(0.8));
    double lo = 0, hi = 0;
    group->GetMappedMin(&lo);
    group->GetMappedMax(&hi);
    EXPECT_EQ(0.2, lo);
    EXPECT_EQ(0.8, hi);
}

TEST_F(GroupValues, ResetTellsTheOthersOnce) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    EXPECT_EQ(S_OK, group->Reset(a.Get()));
    EXPECT_EQ((Events{"OnReset"}), b->events());
    EXPECT_TRUE(a->events().empty());
    group->EnableGroup(FALSE);
    EXPECT_EQ(S_FALSE, group->Reset(nullptr));
}

TEST_F(GroupValues, EnableGroupRollsBackWhenAConnectionRefuses) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    a->clearCalls();
    // The refusal is set up after the disabling call, which must succeed first. The group goes
    // through a before b, so a has already accepted when b refuses and has to be told to go back.
    b->Fail("OnEnableGroup", E_ACCESSDENIED);
    EXPECT_EQ(E_FAIL, group->EnableGroup(TRUE));
    EXPECT_EQ(S_FALSE, group->IsGroupEnabled());
    const auto told = a->callsOf("OnEnableGroup");
    ASSERT_EQ(2u, told.size());
    EXPECT_EQ(1, told[0].flag);
    EXPECT_EQ(0, told[1].flag);
    // The current value is sent only once every connection has accepted the change, so a
    // rolled-back enable sends none.
    EXPECT_TRUE(a->callsOf("OnNotify").empty());
}

TEST_F(GroupValues, EnablingNotifiesTheCurrentValueAndDisablingLeavesTheGang) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    FakeGang gang(owner.lock);
    gang.members = {group.Get()};
    group->SetGang(&gang);
    ASSERT_EQ(S_OK, group->Notify(nullptr, 0.6, FALSE));
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    // Disabling makes the group leave its gang, but its value survives: the 0.6 stored before is
    // what the connections hear when the group is enabled again.
    ASSERT_EQ(1u, gang.unadvised.size());
    a->clearCalls();
    ASSERT_EQ(S_OK, group->EnableGroup(TRUE));
    const auto n = a->callsOf("OnNotify");
    ASSERT_EQ(1u, n.size());
    EXPECT_EQ(0.6, n[0].value);
    group->SetGang(nullptr);
}

// The notification must walk a list that a member's departure does not disturb: b removes itself
// in the middle, and c, which comes after it, must still hear the value exactly once.
TEST_F(GroupValues, AConnectionMayLeaveFromInsideItsOwnNotification) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    auto c = Bound(3, CONNTYPE_WIDGET);
    CConnectionGroup* g = group.Get();
    FakeParamConnection* self = b.Get();
    // Bare pointers are captured on purpose: a counted pointer to b inside b's own callback would
    // keep b alive for good.
    b->onNotify = [g, self](double) { g->Unadvise(self); };
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.5, FALSE));
    EXPECT_EQ(2u, Count());
    EXPECT_EQ(1u, c->callsOf("OnNotify").size());
}

// The member list a notification walks is kept between notifications: one that joins or leaves
// in between is seen by the next notification.
TEST_F(GroupValues, MembersThatJoinOrLeaveBetweenNotificationsAreSeenByTheNext) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_MIDI);
    // This first call makes the kept list exist, so the joins and departures that follow really
    // test that it is renewed.
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.25, FALSE));
    auto c = Bound(3, CONNTYPE_WIDGET);
    c->clearCalls();
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.5, FALSE));
    ASSERT_EQ(1u, c->callsOf("OnNotify").size());
    EXPECT_EQ(0.5, c->callsOf("OnNotify")[0].value);
    ASSERT_EQ(S_OK, group->Unadvise(b.Get()));
    b->clearCalls();
    ASSERT_EQ(S_OK, group->Notify(a.Get(), 0.75, FALSE));
    EXPECT_TRUE(b->callsOf("OnNotify").empty());
    // The second call is the 0.75. Together with the earlier 0.5 it shows that removing b did not
    // cost c its place in the list.
    EXPECT_EQ(2u, c->callsOf("OnNotify").size());
}

TEST_F(GroupValues, SetNowChoosesBetweenThePreviousAndTheNewEnvelopeValue) {
    // The envelope has one point, 0.9 at 100; before it there is no point
    // (S_FALSE with 0.1).
    struct Case {
        std::int64_t prev, now;
        bool notified;
        double value;
    };
    // The cases build on each other. Moving 0 to 200 finds the point at 100, after the start, and
    // sends 0.9. Moving 150 to 200 finds the same point, now before the start, so the value stays
    // 0.9 and nobody is told. Moving 200 to 50 sends 0.1. Run alone, the second case would meet a
    // stored 0.0 and not an unchanged value.
    const Case cases[] = {
        {0, 200, true, 0.9},     // forward across the point: the new value
        {150, 200, false, 0.0},  // forward past no point: the previous value, unchanged
        {200, 50, true, 0.1},    // backward to before the point: the new value
    };
    auto env = Bound(1, CONNTYPE_ENVELOPE);
    auto a = Bound(2, CONNTYPE_AUDIO);
    // The position works in both directions: the caller passes the time asked about and gets back
    // the time of the point found. SetNow needs that time to see whether the point lies between
    // the two positions.
    env->valueAt = [](std::int64_t* t, double* v) {
        if (*t < 100) {
            *v = 0.1;
            return S_FALSE;
        }
        *t = 100;
        *v = 0.9;
        return S_OK;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.prev);
        a->clearCalls();
        EXPECT_EQ(S_OK, group->SetNow(k.prev, k.now));
        const auto n = a->callsOf("OnNotify");
        ASSERT_EQ(k.notified ? 1u : 0u, n.size());
        if (k.notified) {
            EXPECT_EQ(k.value, n[0].value);
        }
    }
    // The offset mode is switched off for the move and back on after it.
    ASSERT_EQ(S_OK, group->SetNotifyMode(TRUE));
    a->clearCalls();
    EXPECT_EQ(S_OK, group->SetNow(0, 200));
    std::int32_t offset = 0;
    group->GetNotifyMode(&offset);
    EXPECT_EQ(1, offset);
    const auto modes = a->callsOf("OnModeChange");
    ASSERT_EQ(2u, modes.size());
    EXPECT_EQ(0, modes[0].flag);
    EXPECT_EQ(1, modes[1].flag);
}

// --------------------------------------------------- display text and default

class FakeNamedGuid final : public platform::com::ComObject<FakeNamedGuid, INamedGuid> {
public:
    HRESULT GetID(GUID*) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR* pp) override {
        // The receiver frees the name, so it must be a task-memory copy and not this static array.
        // sizeof covers the terminator too: six characters of two bytes, 12 bytes in all.
        static const char16_t kName[] = u"Track";
        *pp = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kName));
        std::memcpy(*pp, kName, sizeof kName);
        return S_OK;
    }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
};

// Stands in for the name service that the group creates by class id. It knows CONTAINER_TRACK only
// and gives the caller the sole reference to a new object; any other id gets E_INVALIDARG and a
// null pointer.
class FakeNamedGuids final : public platform::com::ComObject<FakeNamedGuids, INamedGuids> {
public:
    HRESULT Find(GUID* pID, INamedGuid** pp) override {
        *pp = nullptr;
        if (*pID != CONTAINER_TRACK)
            return E_INVALIDARG;
        *pp = platform::com::MakeComObject<FakeNamedGuid>().Detach();
        return S_OK;
    }
    HRESULT Create(GUID*, LPWSTR, INamedGuid**) override { return E_NOTIMPL; }
    HRESULT Delete(INamedGuid*) override { return E_NOTIMPL; }
    HRESULT Enum(IEnumNamedGuids**) override { return E_NOTIMPL; }
};

using GroupNaming = ConnectionGroupFixture;

TEST_F(GroupNaming, DisplayTextTakesTheNameOfTheConnectionTypeThatRanksFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<GUID, std::u16string>> conns;  // in table order
        std::u16string expected;
    };
    // The expected winner is often not first in the table, as with audio in third place, so rank
    // must decide and not position. An empty name drops out before ranking, which lets the widget
    // win over an unnamed audio connection.
    const Case cases[] = {
        {"audio beats everything",
         {{CONNTYPE_WIDGET, u"W"}, {CONNTYPE_MIDI, u"M"}, {CONNTYPE_AUDIO, u"A"}},
         u"A"},
        {"midi beats strip", {{CONNTYPE_STRIP, u"S"}, {CONNTYPE_MIDI, u"M"}}, u"M"},
        {"no-record ranks with strip", {{CONNTYPE_NORECORD, u"N"}, {CONNTYPE_WIDGET, u"W"}}, u"N"},
        {"an empty name does not count", {{CONNTYPE_AUDIO, u""}, {CONNTYPE_WIDGET, u"W"}}, u"W"},
        {"other types only when nothing ranked",
         {{CONNTYPE_WIDGET, u"W"}, {CONNTYPE_ENVELOPE, u"E"}},
         u"W"},
        {"other types alone", {{CONNTYPE_ENVELOPE, u"E"}}, u"E"},
        {"nothing", {}, u""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        owner.index.clear();
        group = MakeGroup(kGroupId);
        // Numbering starts again at 1 in each case, so the table order equals the order in which
        // the case lists its connections.
        std::uint8_t n = 1;
        for (const auto& [type, name] : k.conns)
            Bound(n++, type, name);
        LPWSTR text = nullptr;
        const HRESULT hr = group->GetDisplayText(&text);
        // With nothing to show, the two getters differ: GetDisplayText gives S_FALSE and a null
        // string, while GetName gives S_OK and an empty one.
        EXPECT_EQ(k.expected.empty() ? S_FALSE : S_OK, hr);
        EXPECT_EQ(k.expected.empty() ? u"<null>" : k.expected, TakeString(text));
        LPWSTR name = nullptr;
        EXPECT_EQ(S_OK, group->GetName(&name));
        EXPECT_EQ(k.expected, TakeString(name));
    }
}

TEST_F(GroupNaming, DisplayTextAddsTheContainerNameAndAGivenNameWins) {
    // The class stays registered as long as this object lives, so it must stand before the first
    // GetDisplayText. With it in place the container's name follows the connection's after a
    // space.
    platform::com::ClassRegistration<FakeNamedGuids> registration(CLSID_NamedGuids);
    ASSERT_EQ(S_OK, registration.result());
    Bound(1, CONNTYPE_AUDIO, u"Volume");
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, group->GetDisplayText(&text));
    EXPECT_EQ(u"Volume Track", TakeString(text));

    // SetName takes a pointer to writable characters, so the text is held in a string of its own
    // and not passed as a literal. The given name comes back alone, without the container's name.
    std::u16string given = u"Lead vocal";
    ASSERT_EQ(S_OK, group->SetName(given.data()));
    LPWSTR name = nullptr;
    ASSERT_EQ(S_OK, group->GetName(&name));
    EXPECT_EQ(u"Lead vocal", TakeString(name));
}

TEST_F(GroupNaming, DefaultValueFollowsTheSameRanking) {
    double v = -1;
    EXPECT_EQ(S_FALSE, group->GetDefaultValue(&v));
    // When no connection offers a default, the output is left as the caller set it, so S_FALSE
    // must be checked before the value is used.
    EXPECT_EQ(-1, v);
    auto w = Bound(1, CONNTYPE_WIDGET);
    w->neutral = 0.1;
    w->neutralResult = S_OK;
    auto m = Bound(2, CONNTYPE_MIDI);
    m->neutral = 0.2;
    m->neutralResult = S_OK;
    auto a = Bound(3, CONNTYPE_AUDIO);
    a->neutral = 0.3;
    a->neutralResult = S_FALSE;  // only exactly S_OK counts
    // Audio ranks first but answers S_FALSE and is passed over, so the next rank, MIDI with 0.2,
    // wins over the widget's 0.1 although the widget was bound first. Once audio answers S_OK, its
    // 0.3 is used.
    EXPECT_EQ(S_OK, group->GetDefaultValue(&v));
    EXPECT_EQ(0.2, v);
    a->neutralResult = S_OK;
    EXPECT_EQ(S_OK, group->GetDefaultValue(&v));
    EXPECT_EQ(0.3, v);
}

}  // namespace
}  // namespace automation_test
