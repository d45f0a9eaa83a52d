// The document's group collection: creating, finding and deleting groups, the
// three enumerations, the attribute index behind the searches, the retained
// groups and their lifetime, and the saved group list (omission rules, the
// empty-collection rule for loading and damaged list headers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Automation/automation_doc.h"
#include "Automation/connection_groups.h"
#include "Automation/module_lock.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::FakeParamConnection;

// The three group ids rise both as numbers and byte by byte: on a little-endian machine they begin
// 00 00 00 10, 00 00 00 20 and 00 00 00 30. Lists expected in the order A, B, C therefore hold
// under a memcmp order as well as a field order.
constexpr GUID kGroupA = {0x10000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kGroupB = {0x20000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kGroupC = {0x30000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID kConn1 = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kConn2 = {0xC0000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kConn3 = {0xC0000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
// Serves twice: as the id of a fourth group in the save test, and as the container GUID of records
// that belong to no numbered track.
constexpr GUID kGuidMixer = {0x40000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
// A category other than CATEGORY_MIXER, for a connection whose group the saved list has to leave
// out.
constexpr GUID kPlugin = {0xD0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};

// Every test gets a fresh document with a time server and the document's own group interface.
// Connections made through Bind are remembered in `bound`, so TearDown can unbind them while the
// document is still there.
struct GroupCollection : ::testing::Test {
    void SetUp() override {
        doc = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->SetTimeServer(&time), S_OK);
        ASSERT_EQ(doc->QueryInterface(uuidof<IParamConnectionGroups>(),
                                      platform::com::ppvArg(groups.GetAddressOf())),
                  S_OK);
    }
    // The result of Unadvise is ignored on purpose: a test may already have unbound a pair and
    // left it in the list, as FindByAttributeGoesThroughTheIndex does with bound[1].
    void TearDown() override {
        // Bound fakes hold their group; let them go before the document.
        for (auto& [group, conn] : bound)
            group->Unadvise(conn.Get());
        bound.clear();
    }

    // The caller has to keep the returned pointer. The collection alone does not hold a group, so
    // one with no other holder disappears from it at once. The id is copied because Create takes a
    // pointer to a non-const GUID. EXPECT is used because ASSERT cannot return from a function
    // that yields a value.
    ComPtr<IParamConnectionGroup> Make(const GUID& id) {
        ComPtr<IParamConnectionGroup> g;
        GUID copy = id;
        EXPECT_EQ(groups->Create(&copy, nullptr, g.GetAddressOf()), S_OK);
        return g;
    }
    // A connection on track `track` (handle = number, as the document maps
    // them), parameter `param` of the mixer unless another category is given.
    ComPtr<FakeParamConnection> Bind(IParamConnectionGroup* g, const GUID& id, INT track,
                                     std::uint32_t param, const GUID& type = CONNTYPE_AUDIO,
                                     const GUID& container = CONTAINER_TRACK,
                                     const GUID& category = CATEGORY_MIXER) {
        // The attributes are filled in before Advise, because the tests search for the new record
        // by them right after the call.
        auto c = FakeParamConnection::Make(id, type);
        c->containerId = container;
        c->containerNum = track;
        c->containerHandle = track;
        c->categoryId = category;
        c->parameterNum = param;
        EXPECT_EQ(g->Advise(c.Get()), S_OK);
        // The pair holds a reference to both sides, so a group bound here stays in the collection
        // until `bound` lets go, even when the test drops its own pointer.
        bound.emplace_back(g, c);
        return c;
    }
    // Searches with only the track number and the parameter as real filters; GUID_NULL stands for
    // "any" in the remaining GUID filters. Returns the search's own result, so callers can tell
    // S_OK from S_FALSE, and puts the ids in `found` in the order the enumerator gives them.
    HRESULT FindGroups(INT track, std::uint32_t param, std::vector<GUID>* found,
                       std::uint32_t* count) {
        GUID any = GUID_NULL, container = CONTAINER_TRACK;
        ComPtr<IEnumParamConnectionGroups> e;
        const HRESULT hr = groups->FindByAttribute(&any, &container, track, &any, &any, &any, &any,
                                                   param, nullptr, e.GetAddressOf(), count);
        // Cleared first because callers reuse one vector for several searches.
        found->clear();
        IParamConnectionGroup* g = nullptr;
        // The enumerator is tested as well, so a search that hands none out simply leaves `found`
        // empty. Next passes on a reference with each group, which the Release below gives back; a
        // leaked one would keep the group in the collection.
        while (e && e->Next(1, &g, nullptr) == S_OK) {
            GUID id{};
            g->GetID(&id);
            found->push_back(id);
            g->Release();
        }
        return hr;
    }
    // Drains an enumerator into a list of ids, keeping its order. Unlike FindGroups it needs a
    // non-null enumerator, so callers assert success or the pointer first. The enumerator is at
    // its end afterwards and a second call would return nothing.
    static std::vector<GUID> Ids(IEnumParamConnectionGroups* e) {
        std::vector<GUID> out;
        IParamConnectionGroup* g = nullptr;
        while (e->Next(1, &g, nullptr) == S_OK) {
            GUID id{};
            g->GetID(&id);
            out.push_back(id);
            g->Release();
        }
        return out;
    }

    // Declared ahead of `doc` because members are destroyed in reverse order: the document was
    // given this object's address in SetUp, so the object has to outlast it.
    vexil_test::FakeTimeConvert time;
    ComPtr<CAutomationDoc> doc;
    ComPtr<IParamConnectionGroups> groups;
    std::vector<std::pair<ComPtr<IParamConnectionGroup>, ComPtr<FakeParamConnection>>> bound;
};

TEST_F(GroupCollection, CreateFindAndDelete) {
    auto a = Make(kGroupA);
    ComPtr<IParamConnectionGroup> dup;
    GUID again = kGroupA;
    // The id counts as taken because `a` still holds its group. The refusal leaves the output
    // pointer null.
    EXPECT_EQ(groups->Create(&again, nullptr, dup.GetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(dup);
    EXPECT_EQ(groups->Create(&again, nullptr, nullptr), E_POINTER);

    // Null and GUID_NULL each get a fresh GUID; a given name is kept.
    ComPtr<IParamConnectionGroup> n1, n2;
    GUID null = GUID_NULL;
    WCHAR name[] = u"Lead fader";
    ASSERT_EQ(groups->Create(nullptr, name, n1.GetAddressOf()), S_OK);
    ASSERT_EQ(groups->Create(&null, nullptr, n2.GetAddressOf()), S_OK);
    GUID id1{}, id2{};
    n1->GetID(&id1);
    n2->GetID(&id2);
    EXPECT_NE(id1, GUID_NULL);
    EXPECT_NE(id2, GUID_NULL);
    EXPECT_NE(id1, id2);
    LPWSTR got = nullptr;
    ASSERT_EQ(n1->GetName(&got), S_OK);
    EXPECT_EQ(std::u16string(got), u"Lead fader");
    // GetName hands out a string the caller owns, to be freed with the COM task allocator.
    CoTaskMemFree(got);

    ComPtr<IParamConnectionGroup> found;
    GUID find = kGroupA;
    ASSERT_EQ(groups->Find(&find, found.GetAddressOf()), S_OK);
    // Find returns the very object Create made, not a second wrapper around the same id, so
    // comparing raw pointers is enough.
    EXPECT_EQ(found.Get(), a.Get());

    ASSERT_EQ(groups->Delete(a.Get()), S_OK);
    // The first Delete took the group out of the collection, so the second has nothing to remove
    // and fails, although the object is still alive through `a`.
    EXPECT_EQ(groups->Delete(a.Get()), E_FAIL);
    ComPtr<IParamConnectionGroup> gone;
    // An unknown id gives S_FALSE, which SUCCEEDED accepts. A caller has to compare with S_OK or
    // check the pointer before using it.
    EXPECT_EQ(groups->Find(&find, gone.GetAddressOf()), S_FALSE);
    EXPECT_FALSE(gone);
    GUID still{};
    EXPECT_EQ(a->GetID(&still), S_OK);  // the object itself lives on
    EXPECT_EQ(still, kGroupA);
    EXPECT_EQ(groups->Delete(nullptr), E_POINTER);
}

TEST_F(GroupCollection, AGroupLeavesTheTableWhenItsLastHolderGoes) {
    {
        // The inner block sets the moment of the last release: `a` and `c` go at its closing
        // brace, and only then can the group leave the table.
        auto a = Make(kGroupA);
        auto c = Bind(a.Get(), kConn1, 3, 1);
        EXPECT_EQ(doc->Groups()->IndexSize(), 1u);
        a->Unadvise(c.Get());
        // `bound` holds the group as well as the connection. Without this line the group would
        // outlive the block and the Find below would still succeed.
        bound.clear();
    }
    GUID find = kGroupA;
    ComPtr<IParamConnectionGroup> gone;
    EXPECT_EQ(groups->Find(&find, gone.GetAddressOf()), S_FALSE);
    EXPECT_EQ(doc->Groups()->IndexSize(), 0u);
    // A plain Unadvise does not move the group to the retained table; only the UNADVISE_KEEP_GROUP
    // flag, used in a later test, does that.
    EXPECT_EQ(doc->Groups()->RetainedCount(), 0u);
}

TEST_F(GroupCollection, EnumerationsAllOffsetableAndRecordEnabled) {
    // Made in the order C, A, B so that the A, B, C expected from Enum shows an order by id and
    // not by creation.
    auto c = Make(kGroupC);
    auto a = Make(kGroupA);
    auto b = Make(kGroupB);
    ComPtr<IEnumParamConnectionGroups> all;
    ASSERT_EQ(groups->Enum(all.GetAddressOf()), S_OK);
    EXPECT_EQ(Ids(all.Get()), (std::vector<GUID>{kGroupA, kGroupB, kGroupC}));

    // Only the first connection decides; a group without one is not offsetable.
    Bind(a.Get(), kConn1, 3, 1);
    auto refusing = Bind(b.Get(), kConn2, 4, 1);
    // S_FALSE is a success code, so a check with SUCCEEDED would wrongly let group B through.
    // Group C has no connection at all, which leaves A as the only offsetable group.
    refusing->Fail("IsOffsetable", S_FALSE);
    ComPtr<IEnumParamConnectionGroups> offsetable;
    ASSERT_EQ(groups->EnumOffsetable(offsetable.GetAddressOf()), S_OK);
    EXPECT_EQ(Ids(offsetable.Get()), (std::vector<GUID>{kGroupA}));

    ComPtr<IEnumParamConnectionGroups> armed;
    // With no group armed the call answers S_FALSE but still hands out an enumerator, an empty
    // one. The assertion below guards Ids, which dereferences it.
    EXPECT_EQ(groups->EnumRecordEnabled(armed.GetAddressOf()), S_FALSE);
    ASSERT_TRUE(armed);
    EXPECT_TRUE(Ids(armed.Get()).empty());
    EXPECT_EQ(groups->Enum(nullptr), E_POINTER);
    EXPECT_EQ(groups->EnumOffsetable(nullptr), E_POINTER);
}

TEST_F(GroupCollection, FindByAttributeGoesThroughTheIndex) {
    auto a = Make(kGroupA);
    auto b = Make(kGroupB);
    Bind(a.Get(), kConn1, 3, 1);
    Bind(a.Get(), kConn2, 3, 2);
    Bind(b.Get(), kConn3, 4, 1);
    // The index counts records, not groups: two connections of A and one of B make three.
    EXPECT_EQ(doc->Groups()->IndexSize(), 3u);

    struct Case {
        INT track;
        std::uint32_t param;
        HRESULT hr;
        std::vector<GUID> groups;
    };
    // Each row gives the track and parameter searched for, the result code and the groups
    // expected, listed by id. Track 3 with any parameter meets two records of group A, yet A is
    // reported once and the count is 1.
    const Case cases[] = {
        {3, 1, S_OK, {kGroupA}},
        {3, 2, S_OK, {kGroupA}},
        {4, 1, S_OK, {kGroupB}},
        {3, kAnyParameter, S_OK, {kGroupA}},          // two records, one group
        {kNoContainer, 1, S_OK, {kGroupA, kGroupB}},  // any track
        {kNoContainer, kAnyParameter, S_OK, {kGroupA, kGroupB}},
        {5, kAnyParameter, S_FALSE, {}},
        {4, 2, S_FALSE, {}},
    };
    for (const Case& c : cases) {
        std::vector<GUID> found;
        // Starts at a number no row expects, so a search that finds nothing has to write 0 itself
        // to pass.
        std::uint32_t count = 99;
        EXPECT_EQ(FindGroups(c.track, c.param, &found, &count), c.hr) << c.track << "/" << c.param;
        // The search answers in the order of the index, while the table lists its groups by id, so
        // the result is sorted before the comparison.
        std::sort(found.begin(), found.end(),
                  [](const GUID& x, const GUID& y) { return std::memcmp(&x, &y, sizeof x) < 0; });
        EXPECT_EQ(found, c.groups) << c.track << "/" << c.param;
        EXPECT_EQ(count, c.groups.size());
    }

    // Unbinding takes the record out of the index with it.
    a->Unadvise(bound[1].second.Get());
    // bound[1] was the record for track 3, parameter 2. The record for parameter 1 of the same
    // group stays, so only this exact search turns up empty and the index drops from three to two.
    std::vector<GUID> found;
    std::uint32_t count = 0;
    EXPECT_EQ(FindGroups(3, 2, &found, &count), S_FALSE);
    EXPECT_EQ(doc->Groups()->IndexSize(), 2u);

    GUID any = GUID_NULL;
    ComPtr<IEnumParamConnectionGroups> e;
    // "Any" has to be passed as a pointer to GUID_NULL. A null pointer for a filter is refused,
    // here for the container.
    EXPECT_EQ(groups->FindByAttribute(&any, nullptr, 3, &any, &any, &any, &any, 1, nullptr,
                                      e.GetAddressOf(), &count),
              E_POINTER);
    // The enumerator output is required even when a count is asked for;
    // FindConnectionsByAttribute, by contrast, accepts a count alone.
    EXPECT_EQ(
        groups->FindByAttribute(&any, &any, 3, &any, &any, &any, &any, 1, nullptr, nullptr, &count),
        E_POINTER);
}

// A search for one track reads only that track's records and those of any
// track, yet answers what a walk of the whole index would, in its order. The
// records go in lowest parameter last, each in front of the others, so the
// order kept beside the index runs out of room and is renumbered on the way.
TEST_F(GroupCollection, FindByAttributeForOneTrackKeepsTheIndexOrder) {
    // The test's own list of what it bound, one entry for each group, against which the answers of
    // the index are checked. It has to shrink together with `bound`.
    struct Made {
        GUID group;
        INT track;
        std::uint32_t param;
    };
    std::vector<Made> made;
    std::uint32_t connection = 0;
    // Binds one new connection to one new group, so each record can be recognised by its group's
    // id. An ASSERT that fails in here leaves only the lambda; the test goes on but is already
    // marked as failed.
    auto bindNew = [&](INT track, std::uint32_t param) {
        ComPtr<IParamConnectionGroup> g;
        ASSERT_EQ(groups->Create(nullptr, nullptr, g.GetAddressOf()), S_OK);
        // The running number gives each connection an id of its own, beginning at 0xC1000001.
        const GUID conn = {0xC1000000 + ++connection, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}};
        auto c = FakeParamConnection::Make(conn, CONNTYPE_AUDIO);
        c->containerNum = track;
        c->containerHandle = track;
        c->categoryId = CATEGORY_MIXER;
        c->parameterNum = param;
        if (track == kNoContainer)
            c->containerGuid = kGuidMixer;  // a record of no numbered container names one
        ASSERT_EQ(g->Advise(c.Get()), S_OK);
        bound.emplace_back(g, c);
        GUID id{};
        g->GetID(&id);
        made.push_back({id, track, param});
    };
    // Makes 80 records for track 3, 80 for track 4 and four without a track, at parameters 80, 60,
    // 40 and 20. The unsigned counter ends the loop when it reaches 0.
    for (std::uint32_t param = 80; param >= 1; --param) {
        bindNew(3, param);
        bindNew(4, param);
        if (param % 20 == 0)
            bindNew(kNoContainer, param);
    }
    // The fifth record without a track also accepts any parameter, so it matches every search
    // below. The total is 80 + 80 + 5 = 165.
    bindNew(kNoContainer, kAnyParameter);
    ASSERT_EQ(doc->Groups()->IndexSize(), made.size());

    auto trackOf = [&](const GUID& id) {
        const auto it = std::find_if(made.begin(), made.end(),
                                     [&](const Made& m) { return m.group == id; });
        return it == made.end() ? INT{-1} : it->track;
    };
    // Unlike trackOf this has no answer for an unknown id: it dereferences the search result, so
    // the id has to be in `made`.
    auto paramOf = [&](const GUID& id) {
        return std::find_if(made.begin(), made.end(), [&](const Made& m) { return m.group == id; })
            ->param;
    };
    // What a search for `track` and `param` answers when every record is read.
    auto walked = [&](INT track, std::uint32_t param) {
        std::vector<GUID> all;
        std::uint32_t count = 0;
        EXPECT_EQ(FindGroups(kNoContainer, kAnyParameter, &all, &count), S_OK);
        // Fails if `made` and the index have drifted apart, for example when a record was unbound
        // without erasing its entry.
        EXPECT_EQ(all.size(), made.size());
        std::vector<GUID> kept;
        for (const GUID& id : all) {
            const INT t = trackOf(id);
            const std::uint32_t p = paramOf(id);
            // A record without a track fits any track searched for. The parameter fits when it is
            // equal, when the record takes any parameter, or when the search does.
            if ((t == track || t == kNoContainer) &&
                (p == param || p == kAnyParameter || param == kAnyParameter))
                kept.push_back(id);
        }
        return kept;
    };

    struct Case {
        INT track;
        std::uint32_t param;
        std::size_t expected;  // groups found
    };
    // The sums are the track's own records plus those without a track. For track 3 and parameter
    // 40 they are its own 40, the trackless 40 and the record of any parameter, so 3. Track 5 has
    // no records of its own and finds only trackless ones.
    const Case cases[] = {
        {3, kAnyParameter, 80 + 5},  // the track's own and every record of any track
        {4, kAnyParameter, 80 + 5},
        {3, 40, 1 + 2},              // the track's, any track's 40 and any parameter
        {4, 41, 1 + 1},
        {5, kAnyParameter, 5},       // only records of any track
        {5, 7, 1},
    };
    for (const Case& c : cases) {
        std::vector<GUID> found;
        std::uint32_t count = 0;
        EXPECT_EQ(FindGroups(c.track, c.param, &found, &count), S_OK) << c.track << "/" << c.param;
        EXPECT_EQ(found.size(), c.expected) << c.track << "/" << c.param;
        EXPECT_EQ(found, walked(c.track, c.param)) << c.track << "/" << c.param;
    }

    // Records leave the per-track lists with their connections.
    for (auto it = bound.begin(); it != bound.end();) {
        // The id is read before anything is unbound, since both the decision and the erasure from
        // `made` depend on it.
        const GUID id = [&] {
            GUID g{};
            it->first->GetID(&g);
            return g;
        }();
        // Takes out all 80 records of track 3 and one trackless record, so both a list that
        // becomes empty and one that only shrinks are covered.
        if (trackOf(id) == 3 || (trackOf(id) == kNoContainer && paramOf(id) == 40)) {
            EXPECT_EQ(it->first->Unadvise(it->second.Get()), S_OK);
            made.erase(std::find_if(made.begin(), made.end(),
                                    [&](const Made& m) { return m.group == id; }));
            // Erasing the pair drops the references that kept this group alive. The loop continues
            // from the iterator erase returns, as the old one is no longer valid.
            it = bound.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<GUID> found;
    std::uint32_t count = 0;
    EXPECT_EQ(FindGroups(3, 40, &found, &count), S_OK);
    EXPECT_EQ(found, walked(3, 40));
    EXPECT_EQ(found.size(), 1u);  // the record of any track and any parameter
    EXPECT_EQ(FindGroups(4, kAnyParameter, &found, &count), S_OK);
    EXPECT_EQ(found, walked(4, kAnyParameter));
    // Track 4 keeps its 80 records, and four trackless ones remain: parameters 80, 60 and 20 and
    // the one for any parameter.
    EXPECT_EQ(found.size(), 80u + 4u);
}

TEST_F(GroupCollection, FindConnectionsByAttributeWalksEveryGroup) {
    auto a = Make(kGroupA);
    auto b = Make(kGroupB);
    Bind(a.Get(), kConn1, 3, 1);
    Bind(b.Get(), kConn2, 4, 1);
    Bind(b.Get(), kConn3, 4, 2);
    // Here `track` is the kind of container, not a track number; the number is the separate
    // argument after it.
    GUID any = GUID_NULL, track = CONTAINER_TRACK;
    std::uint32_t count = 0;
    ComPtr<IEnumParamConnections> e;
    ASSERT_EQ(groups->FindConnectionsByAttribute(&any, &track, kNoContainer, &any, &any, &any, &any,
                                                 1, nullptr, e.GetAddressOf(), &count),
              S_OK);
    EXPECT_EQ(count, 2u);
    std::vector<GUID> ids;
    IParamConnection* c = nullptr;
    while (e->Next(1, &c, nullptr) == S_OK) {
        GUID id{};
        c->GetID(&id);
        ids.push_back(id);
        c->Release();
    }
    // Parameter 1 on any track leaves out kConn3, which has parameter 2. The two others come out
    // group by group, A before B.
    EXPECT_EQ(ids, (std::vector<GUID>{kConn1, kConn2}));

    // Count only; nothing found; neither output given.
    EXPECT_EQ(groups->FindConnectionsByAttribute(&any, &track, 4, &any, &any, &any, &any,
                                                 kAnyParameter, nullptr, nullptr, &count),
              S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(groups->FindConnectionsByAttribute(&any, &track, 9, &any, &any, &any, &any,
                                                 kAnyParameter, nullptr, nullptr, &count),
              S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(groups->FindConnectionsByAttribute(&any, &track, 4, &any, &any, &any, &any, 1,
                                                 nullptr, nullptr, nullptr),
              E_POINTER);
}

// A group whose last connection leaves with KEEP_GROUP is retained, and the
// retained table does not keep the document alive: releasing the document
// frees the group and every object of the library it held.
TEST_F(GroupCollection, RetainedGroupsLiveUntilTheDocumentGoes) {
    // The fixture's own document is alive during this test, so the lock count is compared with its
    // value at the start and not with zero.
    const long before = automation_module::LockCount();
    {
        ComPtr<CAutomationDoc> d = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_EQ(d->SetTimeServer(&time), S_OK);
        ComPtr<IParamConnectionGroups> gs;
        ASSERT_EQ(d->QueryInterface(uuidof<IParamConnectionGroups>(),
                                    platform::com::ppvArg(gs.GetAddressOf())),
                  S_OK);
        auto conn = FakeParamConnection::Make(kConn1, CONNTYPE_AUDIO);
        {
            ComPtr<IParamConnectionGroup> g;
            GUID id = kGroupA;
            ASSERT_EQ(gs->Create(&id, nullptr, g.GetAddressOf()), S_OK);
            ASSERT_EQ(g->Advise(conn.Get()), S_OK);
            // The flag moves the group to the retained table. When `g` goes at the end of this
            // block, that table is what keeps the group findable below.
            ASSERT_EQ(g->UnadviseEx(conn.Get(), UNADVISE_KEEP_GROUP), S_OK);
        }
        EXPECT_EQ(d->Groups()->RetainedCount(), 1u);
        ComPtr<IParamConnectionGroup> kept;
        GUID id = kGroupA;
        EXPECT_EQ(gs->Find(&id, kept.GetAddressOf()), S_OK);
        EXPECT_GT(automation_module::LockCount(), before);
    }
    // By now the block has released `kept`, the connection, the interface and the document. If a
    // retained group held a reference back to its document, the two would keep each other alive
    // and the count would stay above `before`.
    EXPECT_EQ(automation_module::LockCount(), before);
}

// --------------------------------------------------------------- saved list

Image GroupListChunk(const Image& body) {
    // The 64-bit size includes the 12 bytes of the header itself, so a body of 8 bytes gives a
    // size of 20.
    return Bytes().u64(12 + body.size()).u32(0x00010000).append(body);
}

// Three groups, each left out for a different reason: no connection, a connection on a clip, and
// one on a track but outside the mixer category.
TEST_F(GroupCollection, SavedListLeavesOutGroupsThatAreNotRestored) {
    auto empty = Make(kGroupA);  // no connection
    auto clip = Make(kGroupB);
    Bind(clip.Get(), kConn1, 3, 1, CONNTYPE_AUDIO, CONTAINER_CLIP);
    auto plugin = Make(kGroupC);
    Bind(plugin.Get(), kConn2, 3, 1, CONNTYPE_AUDIO, CONTAINER_TRACK, kPlugin);

    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(doc->Groups()->Save(stream.Get(), FALSE), S_OK);
    // With every group left out the list is still written: a length of 4 followed by the count 0.
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), GroupListChunk(Bytes().u32(4).u32(0)));
    ULARGE_INTEGER size{};
    ASSERT_EQ(doc->Groups()->GetSizeMax(&size), S_OK);
    // The size follows the same omission rules as Save: 12 bytes of header and 8 of body, with
    // nothing reserved for the three groups.
    EXPECT_EQ(size.QuadPart, 20u);

    // A lone mixer connection is restored with the project.
    auto mixer = Make(kGuidMixer);
    Bind(mixer.Get(), kConn3, 4, 1);
    auto again = persist_test::MemoryStream();
    ASSERT_EQ(doc->Groups()->Save(again.Get(), FALSE), S_OK);
    const Image bytes = persist_test::StreamBytes(again.Get());
    ASSERT_GE(bytes.size(), 40u);
    // Past the 12-byte header come the framed count, now 1, and the length 16 of the GUID that
    // starts at byte 24. The three earlier groups are still left out.
    EXPECT_EQ(Image(bytes.begin() + 12, bytes.begin() + 24), Bytes().u32(4).u32(1).u32(16).data());
    EXPECT_EQ(std::memcmp(bytes.data() + 24, &kGuidMixer, sizeof(GUID)), 0);
    ASSERT_EQ(doc->Groups()->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, bytes.size());
}

TEST_F(GroupCollection, LoadGoesOnlyIntoAnEmptyCollection) {
    auto a = Make(kGroupA);
    // The list itself is well formed and empty, so the refusal can only come from the group
    // already in the collection.
    auto stream = persist_test::MemoryStream(GroupListChunk(Bytes().u32(4).u32(0)));
    EXPECT_EQ(doc->Groups()->Load(stream.Get()), STG_E_INVALIDFUNCTION);
}

TEST_F(GroupCollection, DamagedListHeadersAreRefusedBeforeAnyGroupIsMade) {
    const GUID id = kGroupA;
    Bytes guid;
    guid.u32(16);
    for (std::size_t i = 0; i < sizeof id; ++i)
        guid.u8(reinterpret_cast<const std::uint8_t*>(&id)[i]);
    struct Case {
        const char* what;
        Image body;
        HRESULT hr;
    };
    // Each chunk's outer size matches its body, so what gets refused is the content. A count of
    // 0x40000000 with no bytes behind it has to fail as a read fault, and the last row leaves four
    // bytes unread after a valid count of 0.
    const Case cases[] = {
        {"count frame of the wrong size", Bytes().u32(8).u32(0).u32(0), STG_E_INVALIDHEADER},
        {"count beyond the body", Bytes().u32(4).u32(0x40000000), STG_E_READFAULT},
        {"one group announced, none present", Bytes().u32(4).u32(1), STG_E_READFAULT},
        {"GUID frame of the wrong size",
         Bytes().u32(4).u32(1).u32(15).append(Image(16, 0)).append(Image(8, 0)),
         STG_E_INVALIDHEADER},
        {"bytes left over", Bytes().u32(4).u32(0).u32(7), STG_E_UNKNOWN},
    };
    for (const Case& c : cases) {
        // A new document for each row, because Load accepts only an empty collection and one row
        // must not influence the next.
        auto fresh = platform::com::MakeComObject<CAutomationDoc>();
        auto stream = persist_test::MemoryStream(GroupListChunk(c.body));
        EXPECT_EQ(fresh->Groups()->Load(stream.Get()), c.hr) << c.what;
        ComPtr<IEnumParamConnectionGroups> e;
        ASSERT_EQ(fresh->Groups()->Enum(e.GetAddressOf()), S_OK);
        EXPECT_TRUE(Ids(e.Get()).empty()) << c.what;
    }
}

}  // namespace
