// Gangs: the range set-up of each mapping mode (boolean members included),
// membership with its roll-back, value and punch propagation with the gang
// marker, and the stored forms of a gang and of the gang list (golden bytes
// written from the layouts).
#include "Automation/param_gang.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/Automation/connection_group_fixture.h"
#include "tests/support/persist_fixtures.h"

namespace automation_test {
namespace {

using persist_test::Bytes;
using persist_test::Image;
using persist_test::MemoryStream;
using persist_test::StreamBytes;

// Puts connection groups with one fake connection apiece into gangs, moves or punches one member,
// and reads the effect from the mapped ranges, the current values and the calls the other members'
// connections logged. The fixture keeps its groups and connections in the order they were made, so
// the tests reach a member's connection by index. Gangs and members hold each other, so a gang has
// to be emptied before it is let go. The stream tests use gangs without groups and compare saved
// bytes with images built by hand, then feed good and damaged images back in.
const GUID kMemberGroupA = platform::com::guidOf("0000000A-0000-0000-0000-0000000000AA");
const GUID kMemberGroupB = platform::com::guidOf("0000000B-0000-0000-0000-0000000000BB");
const GUID kMemberGroupC = platform::com::guidOf("0000000C-0000-0000-0000-0000000000CC");

struct Range {
    double min, max;
};

class GangFixture : public ConnectionGroupFixture {
protected:
    void TearDown() override {
        // Members hold the gang and the gang its members: part them first.
        if (gang) {
            ComPtr<IEnumParamConnectionGroups> e;
            ASSERT_EQ(S_OK, gang->EnumParamConnectionGroups(e.GetAddressOf()));
            for (;;) {
                // Declared inside the loop, so that the reference to one member is released before
                // the next is fetched.
                ComPtr<IParamConnectionGroup> g;
                if (e->Next(1, g.GetAddressOf(), nullptr) != S_OK)
                    break;
                gang->Unadvise(g.Get());
            }
        }
        // By now the members have left, so dropping the gang and then the groups really frees them
        // before the base fixture is taken down.
        gang = nullptr;
        groups.clear();
        ConnectionGroupFixture::TearDown();
    }

    // A group with one fader connection (number n), holding `value`.
    ComPtr<CConnectionGroup> Member(const GUID& id, std::uint8_t n, double value,
                                    bool isBool = false) {
        // The parameter type is set before Advise, so that the group sees a boolean connection
        // from the moment it joins. The value is given before the group enters a gang, because the
        // gang derives the ranges from it.
        ComPtr<CConnectionGroup> g = MakeGroup(id);
        ComPtr<FakeParamConnection> c = Conn(n, CONNTYPE_AUDIO);
        if (isBool)
            c->paramType = MPT_BOOL;
        EXPECT_EQ(S_OK, g->Advise(c.Get()));
        EXPECT_EQ(S_OK, g->Notify(nullptr, value, TRUE));
        // The index follows the calls to Member: the first call's connection is conns[0], the
        // second's conns[1].
        conns.push_back(c);
        groups.push_back(g);
        return g;
    }
    // The minimum may be larger than the maximum; a falling range such as {1, 0} is valid and
    // comes back as it is stored.
    Range RangeOf(IParamConnectionGroup* g) {
        Range r{};
        EXPECT_EQ(S_OK, g->GetMappedMin(&r.min));
        EXPECT_EQ(S_OK, g->GetMappedMax(&r.max));
        return r;
    }
    double Current(IParamConnectionGroup* g) {
        double v = -1;
        EXPECT_EQ(S_OK, g->GetCurrentValue(&v));
        return v;
    }

    // Created with the owner's lock; gtest builds a new fixture for each test, so no members carry
    // over.
    ComPtr<CGang> gang = CGang::Make(owner.lock);
    std::vector<ComPtr<CConnectionGroup>> groups;
    std::vector<ComPtr<FakeParamConnection>> conns;
};

// ------------------------------------------------------------ mapping modes

TEST_F(GangFixture, AbsoluteModeGivesEqualWidthsAndMovesMembersTogether) {
    auto a = Member(kMemberGroupA, 1, 0.2);
    auto b = Member(kMemberGroupB, 2, 0.7);
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, gang->Advise(b.Get()));

    // The values lie 0.5 apart, which leaves a common width of 1 - 0.5 = 0.5. Both members then
    // stand at the same place in their ranges: 0.2 is 0.4 of the way through 0 to 0.5, and 0.7 is
    // 0.4 of the way through 0.5 to 1.
    Range ra = RangeOf(a.Get()), rb = RangeOf(b.Get());
    EXPECT_NEAR(ra.min, 0.0, 1e-12);
    EXPECT_NEAR(ra.max, 0.5, 1e-12);
    EXPECT_NEAR(rb.min, 0.5, 1e-12);
    EXPECT_NEAR(rb.max, 1.0, 1e-12);

    // The first member's own connection moves it to 0.3: the second follows
    // to 0.8 and its connection hears it.
    conns[1]->clearCalls();
    // 0.3 is 0.6 of the way through the first range, and the same place in the second is 0.5 + 0.6
    // * 0.5 = 0.8. With equal widths both members move by the same 0.1.
    ASSERT_EQ(S_OK, a->Notify(conns[0].Get(), 0.3, FALSE));
    EXPECT_NEAR(Current(b.Get()), 0.8, 1e-12);
    const auto heard = conns[1]->callsOf("OnNotify");
    ASSERT_EQ(1u, heard.size());
    EXPECT_NEAR(heard[0].value, 0.8, 1e-12);
}

TEST_F(GangFixture, BooleanMembersGetTheRangeThatFlipsThem) {
    // The minimum is the value the toggle has now and the maximum the opposite one, in both modes.
    // A toggle that is on therefore gets the falling range {1, 0}, and moving the gang through its
    // range switches it off.
    struct Case {
        GANG_MAPPINGMODE mode;
        double boolValue;
        Range expected;
    } cases[] = {
        {GANG_MAPPINGMODE_ABSOLUTE, 1.0, {1.0, 0.0}},
        {GANG_MAPPINGMODE_ABSOLUTE, 0.0, {0.0, 1.0}},
        {GANG_MAPPINGMODE_RELATIVE, 1.0, {1.0, 0.0}},
        {GANG_MAPPINGMODE_RELATIVE, 0.0, {0.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.boolValue);
        // A gang of its own for each case, beside the fixture's, so that the mode and the members
        // start afresh.
        ComPtr<CGang> g = CGang::Make(owner.lock);
        auto fader = Member(kMemberGroupA, 1, 0.4);
        auto toggle = Member(kMemberGroupB, 2, c.boolValue, /*isBool=*/true);
        ASSERT_EQ(S_OK, g->SetMappingMode(c.mode));
        ASSERT_EQ(S_OK, g->Advise(fader.Get()));
        ASSERT_EQ(S_OK, g->Advise(toggle.Get()));
        const Range r = RangeOf(toggle.Get());
        EXPECT_EQ(c.expected.min, r.min);
        EXPECT_EQ(c.expected.max, r.max);
        // TearDown empties only the fixture's gang, so this one has to be parted from its members
        // here, or they would keep each other alive.
        g->Unadvise(fader.Get());
        g->Unadvise(toggle.Get());
    }
}

TEST_F(GangFixture, RelativeModeScalesMembersToTheReference) {
    ASSERT_EQ(S_OK, gang->SetMappingMode(GANG_MAPPINGMODE_RELATIVE));
    auto reference = Member(kMemberGroupA, 1, 0.5);
    auto follower = Member(kMemberGroupB, 2, 0.25);
    ASSERT_EQ(S_OK, gang->Advise(reference.Get()));
    ASSERT_EQ(S_OK, gang->Advise(follower.Get()));
    // The first member is the reference and gets the full range. The follower's maximum is its
    // share of the reference value, 0.25 / 0.5 = 0.5, so both stand halfway through their ranges.
    Range rr = RangeOf(reference.Get()), rf = RangeOf(follower.Get());
    EXPECT_EQ(0.0, rr.min);
    EXPECT_EQ(1.0, rr.max);
    EXPECT_EQ(0.0, rf.min);
    EXPECT_NEAR(0.5, rf.max, 1e-12);

    // Pulling the reference down halves the follower too.
    ASSERT_EQ(S_OK, reference->Notify(conns[0].Get(), 0.25, FALSE));
    // The reference is now a quarter of the way up, and a quarter of the follower's 0 to 0.5 is
    // 0.125.
    EXPECT_NEAR(0.125, Current(follower.Get()), 1e-12);
}

TEST_F(GangFixture, CustomRangesStandAndAnUnknownModeIsRefused) {
    auto a = Member(kMemberGroupA, 1, 0.2);
    ASSERT_EQ(S_OK, gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM));
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, a->SetMappedMin(0.1));
    ASSERT_EQ(S_OK, a->SetMappedMax(0.3));
    // Sets the mode that is already in force: custom mode computes no ranges, so the ones set by
    // hand must still be there.
    ASSERT_EQ(S_OK, gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM));
    EXPECT_EQ(0.1, RangeOf(a.Get()).min);
    EXPECT_EQ(0.3, RangeOf(a.Get()).max);

    // 3 is not a mode. The variable read next starts as ABSOLUTE, so finding CUSTOM in it shows
    // that the refused call changed nothing.
    EXPECT_EQ(E_INVALIDARG, gang->SetMappingMode(static_cast<GANG_MAPPINGMODE>(3)));
    GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
    ASSERT_EQ(S_OK, gang->GetMappingMode(&mode));
    EXPECT_EQ(GANG_MAPPINGMODE_CUSTOM, mode);
}

TEST_F(GangFixture, MapValueIsLinearClampedAndFallsBackToTheTargetMin) {
    // Neither group joins a gang; they only carry the two ranges for the mapping.
    auto s = MakeGroup(kMemberGroupA);
    auto t = MakeGroup(kMemberGroupB);
    // The result is target.min + (x - source.min) / (source.max - source.min) * (target.max -
    // target.min), with the fraction held between 0 and 1. The falling target gives 1 + 0.25 * (0
    // - 1) = 0.75. For 0.9 in 0.2 to 0.4 the fraction is 3.5 and is cut to 1. An empty source
    // range would divide by zero, so the target's minimum is the answer.
    struct Case {
        Range source, target;
        double x, expected;
    } cases[] = {
        {{0.0, 1.0}, {0.5, 1.0}, 0.5, 0.75},
        {{0.0, 1.0}, {1.0, 0.0}, 0.25, 0.75},  // falling target
        {{0.2, 0.4}, {0.0, 1.0}, 0.9, 1.0},    // clamped
        {{0.3, 0.3}, {0.2, 0.8}, 0.7, 0.2},    // empty source range
        {{0.0, 1.0}, {0.6, 0.6}, 0.7, 0.6},    // empty target range
    };
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, s->SetMappedMin(c.source.min));
        ASSERT_EQ(S_OK, s->SetMappedMax(c.source.max));
        ASSERT_EQ(S_OK, t->SetMappedMin(c.target.min));
        ASSERT_EQ(S_OK, t->SetMappedMax(c.target.max));
        double y = -1;
        ASSERT_EQ(S_OK, GangMapValue(s.Get(), t.Get(), c.x, &y));
        EXPECT_NEAR(c.expected, y, 1e-12) << c.x;
    }
    double y;
    EXPECT_EQ(E_POINTER, GangMapValue(nullptr, t.Get(), 0.5, &y));
}

// --------------------------------------------------------------- membership

TEST_F(GangFixture, AttachRefusesGroupsWithAGangAndRollsBackARefusal) {
    auto a = Member(kMemberGroupA, 1, 0.2);
    auto b = Member(kMemberGroupB, 2, 0.4);
    ASSERT_EQ(S_OK, gang->Attach(a.Get()));
    // Attach takes only a group without a gang, and being in this same gang counts as having one.
    // Advise is the call that accepts a member and moves it.
    EXPECT_EQ(E_INVALIDARG, gang->Attach(a.Get()));

    // b's connection refuses to hear of the gang: the members already told
    // are told again that b did not join, and b stays without a gang.
    conns[0]->clearCalls();
    conns[1]->Fail("OnGangAdvise", E_ACCESSDENIED);
    // The connection's own error code reaches the caller, unlike the E_FAIL of a refused
    // EnableRecord.
    EXPECT_EQ(E_ACCESSDENIED, gang->Attach(b.Get()));
    EXPECT_EQ((std::vector<std::string>{"OnGangAdvise", "OnGangUnadvise"}), conns[0]->events());
    ComPtr<IParamGang> bGang;
    // Having no gang is no error: the call gives S_OK and a null pointer.
    EXPECT_EQ(S_OK, b->GetGang(bGang.GetAddressOf()));
    EXPECT_EQ(nullptr, bGang.Get());
    ComPtr<IEnumParamConnectionGroups> e;
    ASSERT_EQ(S_OK, gang->EnumParamConnectionGroups(e.GetAddressOf()));
    IParamConnectionGroup* got[2] = {};
    std::uint32_t n = 0;
    // Asks for two where one is left: S_FALSE with n at 1 means fewer than requested, and the one
    // returned is valid.
    EXPECT_EQ(S_FALSE, e->Next(2, got, &n));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(static_cast<IParamConnectionGroup*>(a.Get()), got[0]);
    // The raw array does not release what Next put into it, so the reference is given back by
    // hand.
    got[0]->Release();
}

TEST_F(GangFixture, AdviseMovesAMemberBetweenGangs) {
    auto a = Member(kMemberGroupA, 1, 0.2);
    auto b = Member(kMemberGroupB, 2, 0.4);
    auto c = Member(kMemberGroupC, 3, 0.6);
    ComPtr<CGang> other = CGang::Make(owner.lock);
    ASSERT_EQ(S_OK, other->Advise(a.Get()));
    ASSERT_EQ(S_OK, other->Advise(b.Get()));
    ASSERT_EQ(S_OK, gang->Advise(c.Get()));
    for (auto& conn : conns)
        conn->clearCalls();

    ASSERT_EQ(S_OK, gang->Advise(b.Get()));
    // The move is seen from three sides: the member left behind hears that b went, b's own
    // connection hears the leaving before the joining, and the member of the new gang hears the
    // arrival.
    EXPECT_EQ(std::vector<std::string>{"OnGangUnadvise"}, conns[0]->events());
    EXPECT_EQ((std::vector<std::string>{"OnGangUnadvise", "OnGangAdvise"}), conns[1]->events());
    EXPECT_EQ(std::vector<std::string>{"OnGangAdvise"}, conns[2]->events());
    EXPECT_EQ(S_OK, gang->Advise(b.Get()));  // already a member: nothing happens
    EXPECT_EQ(E_INVALIDARG, other->Unadvise(b.Get()));
    // S_OK means changed since the last save, S_FALSE unchanged. Losing a member counts as a
    // change to the old gang.
    EXPECT_EQ(S_OK, other->IsDirty());
    // This gang is local to the test and outside the care of TearDown, so its last member is taken
    // out here.
    other->Unadvise(a.Get());
}

// -------------------------------------------------------------- propagation

TEST_F(GangFixture, PunchesTravelOnceWithTheCallersTime) {
    auto a = Member(kMemberGroupA, 1, 0.2);
    auto b = Member(kMemberGroupB, 2, 0.4);
    ASSERT_EQ(S_OK, gang->Advise(a.Get()));
    ASSERT_EQ(S_OK, gang->Advise(b.Get()));
    owner.doc.time.now = 5000;
    for (auto& conn : conns)
        conn->clearCalls();

    // The gang hands the punch to b, and b must not send it back, or the connections would hear it
    // twice.
    ASSERT_EQ(S_OK, a->PunchIn(nullptr, 1234, PUNCH_REFTIME));
    // Each member's connections punch once, at the current time.
    for (auto& conn : conns) {
        const auto in = conn->callsOf("OnPunchIn");
        ASSERT_EQ(1u, in.size());
        EXPECT_EQ(5000, in[0].start);
    }
    ASSERT_EQ(S_OK, a->PunchOut(nullptr, 1300, PUNCH_REFTIME));
    for (auto& conn : conns)
        EXPECT_EQ(1u, conn->callsOf("OnPunchOut").size());
    // A punch from the gang is not handed back to it.
    conns[0]->clearCalls();
    // The marker tells b that the gang sent the punch, so b does not offer it to the gang again
    // and a's connection stays quiet. Without that rule two members would pass a punch to each
    // other without end.
    ASSERT_EQ(S_OK, b->PunchIn(kSourceGang, 0, PUNCH_NOW));
    EXPECT_TRUE(conns[0]->callsOf("OnPunchIn").empty());
    ASSERT_EQ(S_OK, b->PunchOut(kSourceGang, 0, PUNCH_NOW));
}

// --------------------------------------------------------------- persistence

Bytes& Guid(Bytes& b, const GUID& g) {
    // Writes the 16 bytes field by field, so the image does not depend on how the struct lies in
    // memory, and returns the buffer so that calls can be chained.
    b.u32(g.Data1).u16(g.Data2).u16(g.Data3);
    for (auto v : g.Data4)
        b.u8(v);
    return b;
}

// mode 1, name "Ab", data DE AD
Image GangBody() {
    // In order: a length prefix of 4, the mode, the name's size in bytes, the name, the data size
    // and the data. The name size of 6 covers three 16-bit units, terminator included. The total
    // is 4 + 4 + 4 + 6 + 4 + 2 = 24 bytes, which the save test below expects.
    Bytes b;
    b.u32(4).u32(1).u32(6).u16('A').u16('b').u16(0).u32(2).u8(0xDE).u8(0xAD);
    return b;
}

ComPtr<CGang> NamedGang() {
    // A null lock is enough here, since the stream tests have no owner and no groups.
    ComPtr<CGang> g = CGang::Make(nullptr);
    EXPECT_EQ(S_OK, g->SetMappingMode(GANG_MAPPINGMODE_RELATIVE));
    WCHAR name[] = u"Ab";
    EXPECT_EQ(S_OK, g->SetName(name));
    std::uint8_t data[] = {0xDE, 0xAD};
    EXPECT_EQ(S_OK, g->SetData(data, 2));
    return g;
}

TEST(GangStream, BodyAndListVersionOneMatchTheLayout) {
    ComPtr<CGang> g = NamedGang();
    auto s = MemoryStream();
    std::uint32_t n = 0;
    ASSERT_EQ(S_OK, g->SaveBody(s.Get(), &n));
    EXPECT_EQ(GangBody(), StreamBytes(s.Get()));
    EXPECT_EQ(24u, n);
    EXPECT_EQ(24u, g->GetBodySize());

    // The whole chunk, through the gang's persistence interface.
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, g->QueryInterface(IID_PPV_ARGS(persist.GetAddressOf())));
    auto cs = MemoryStream();
    ASSERT_EQ(S_OK, persist->Save(cs.Get(), TRUE));
    // The chunk size counts its own header: 8 bytes of size and 4 of version make 12, plus the 24
    // of the body.
    EXPECT_EQ(Bytes().u64(12 + 24).u32(0x00010000).append(GangBody()).data(),
              StreamBytes(cs.Get()));

    // A count, then a GUID and a bare body for each gang, with no chunk header between them. A
    // gang with nothing set still takes 16 bytes, so this list has 4 + (16 + 24) + (16 + 16) = 76.
    Bytes list;
    list.u32(2);
    Guid(list, kMemberGroupA).append(GangBody());
    Guid(list, kMemberGroupB).u32(4).u32(0).u32(0).u32(0);  // a gang with nothing set
    ComPtr<CGang> plain = CGang::Make(nullptr);
    auto ls = MemoryStream();
    std::uint64_t written = 0;
    // The entries hold plain pointers, so g and plain must stay alive until the save is done.
    const std::vector<gang_list::Entry> entries{{kMemberGroupA, g.Get()},
                                                {kMemberGroupB, plain.Get()}};
    ASSERT_EQ(S_OK, gang_list::SaveBody(ls.Get(), entries, &written));
    EXPECT_EQ(list.data(), StreamBytes(ls.Get()));
    EXPECT_EQ(list.data().size(), written);
    EXPECT_EQ(list.data().size(), gang_list::BodySize(entries));
}

struct Loaded {
    std::vector<GUID> ids;
    std::vector<ComPtr<CGang>> gangs;
    // The callback captures this object, so it must stay in place while a list loads. The pointer
    // it hands out carries no reference of its own; the vector keeps the gang alive.
    gang_list::CreateGang Creator() {
        return [this](const GUID& id, CGang** out) {
            ids.push_back(id);
            gangs.push_back(CGang::Make(nullptr));
            *out = gangs.back().Get();
            return S_OK;
        };
    }
};

void ExpectNamedGang(CGang* g) {
    GANG_MAPPINGMODE mode{};
    ASSERT_EQ(S_OK, g->GetMappingMode(&mode));
    EXPECT_EQ(GANG_MAPPINGMODE_RELATIVE, mode);
    LPWSTR name = nullptr;
    // The name and the data come back as copies in task memory, and freeing them is up to the
    // caller.
    ASSERT_EQ(S_OK, g->GetName(&name));
    EXPECT_EQ(std::u16string(u"Ab"), std::u16string(name));
    CoTaskMemFree(name);
    void* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(S_OK, g->GetData(&data, &size));
    ASSERT_EQ(2u, size);
    EXPECT_EQ(0xDE, static_cast<std::uint8_t*>(data)[0]);
    CoTaskMemFree(data);
}

TEST(GangStream, BothListVersionsLoad) {
    Bytes v1;
    v1.u32(1);
    Guid(v1, kMemberGroupC).append(GangBody());

    // The older list stores each gang as a whole chunk, with size and version in front of the
    // body, where version 1 has the bare body.
    Bytes v0;
    v0.u32(4).u32(1).u32(16);
    Guid(v0, kMemberGroupC).u64(12 + 24).u32(0x00010000).append(GangBody());

    for (const auto& [version, image] :
         {std::pair<std::uint16_t, Image>{1, v1}, std::pair<std::uint16_t, Image>{0, v0}}) {
        SCOPED_TRACE(version);
        Loaded loaded;
        auto s = MemoryStream(image);
        // The version is not in the list image; the caller passes it in, and it alone decides
        // which layout is read.
        ASSERT_EQ(S_OK, gang_list::LoadBody(s.Get(), version, image.size(), loaded.Creator()));
        ASSERT_EQ(1u, loaded.gangs.size());
        EXPECT_EQ(kMemberGroupC, loaded.ids[0]);
        ExpectNamedGang(loaded.gangs[0].Get());
    }
}

TEST(GangStream, DamagedImagesAreRefusedAndLeaveTheGangAlone) {
    // Every cut of a body fails and leaves the gang as it was.
    const Image body = GangBody();
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        ComPtr<CGang> g = CGang::Make(nullptr);
        // The stream and the size given to LoadBody end at the same byte, so the two limits agree.
        // From a cut of 18 on the name is complete in the image, and it must still not appear in
        // the gang, so nothing may be stored before the whole body has been read.
        auto s = MemoryStream(Image(body.begin(), body.begin() + cut));
        EXPECT_TRUE(FAILED(g->LoadBody(s.Get(), cut))) << cut;
        LPWSTR name = nullptr;
        ASSERT_EQ(S_OK, g->GetName(&name));
        // A gang without a name gives an empty string and not a null pointer, so reading the first
        // character is valid.
        EXPECT_EQ(u'\0', name[0]);
        CoTaskMemFree(name);
    }
    // The two huge sizes claim far more than the few bytes that follow and end as read errors. The
    // other three can be read but make no sense: a wrong prefix, a name of 3 bytes, which is no
    // whole number of 16-bit units, and a mode that does not exist.
    struct Case {
        const char* what;
        Image image;
        HRESULT expected;
    } cases[] = {
        {"length prefix 5", Bytes().u32(5).u32(0).u32(0).u32(0), STG_E_INVALIDHEADER},
        {"huge name", Bytes().u32(4).u32(0).u32(0xFFFFFFF0u).u32(0), STG_E_READFAULT},
        {"odd name", Bytes().u32(4).u32(0).u32(3).u8(0).u8(0).u8(0).u32(0), STG_E_INVALIDHEADER},
        {"huge data", Bytes().u32(4).u32(0).u32(0).u32(0x7FFFFFFF), STG_E_READFAULT},
        {"unknown mode", Bytes().u32(4).u32(9).u32(0).u32(0), STG_E_INVALIDHEADER},
    };
    for (const Case& c : cases) {
        ComPtr<CGang> g = CGang::Make(nullptr);
        auto s = MemoryStream(c.image);
        EXPECT_EQ(c.expected, g->LoadBody(s.Get(), c.image.size())) << c.what;
    }
    // The list: bytes left over, and a count the stream cannot hold.
    Loaded loaded;
    // An empty list followed by one stray byte: the body has to use up exactly the size it was
    // given.
    Image extra = Bytes().u32(0).u8(1);
    auto s1 = MemoryStream(extra);
    EXPECT_EQ(STG_E_UNKNOWN, gang_list::LoadBody(s1.Get(), 1, extra.size(), loaded.Creator()));
    // Claims 4294967295 gangs and holds none, so the load must fail on the first entry it cannot
    // read.
    Image many = Bytes().u32(0xFFFFFFFF);
    auto s2 = MemoryStream(many);
    EXPECT_TRUE(FAILED(gang_list::LoadBody(s2.Get(), 1, many.size(), loaded.Creator())));
    // The image itself would be a valid empty list, so the unknown version 2 is the one reason
    // left for the refusal.
    Image v2 = Bytes().u32(0);
    auto s3 = MemoryStream(v2);
    EXPECT_EQ(STG_E_INVALIDPARAMETER,
              gang_list::LoadBody(s3.Get(), 2, v2.size(), loaded.Creator()));
}

}  // namespace
}  // namespace automation_test
