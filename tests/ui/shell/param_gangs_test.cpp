// The project document's automation gangs: the default gangs of a new project with their names
// and colours, the gangs beyond the default ones a loaded project brings, and the "LF n" gangs
// for the topology's low-frequency buses past the first.
#include "tests/ui/shell/project_doc_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/ui/shell/console_groups_fakes.h"

namespace {

using shell_doc_test::ProjectDocTest;

// An automation object that answers only the gangs.
class GangsOnly final : public legacy_groups_test::Counted<IUnknown> {
public:
    explicit GangsOnly(std::size_t count) : gangs(count) {}
    // Only a query for IParamGangs reaches the gangs member, which keeps a reference count of its
    // own; the release test reads that count as gangs.refs. Any other interface is left to the
    // counted base.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == platform::com::uuidof<IParamGangs>())
            return gangs.QueryInterface(riid, ppv);
        return legacy_groups_test::Counted<IUnknown>::QueryInterface(riid, ppv);
    }
    legacy_groups_test::Gangs gangs;
};

// Gives 0 when the gang's data is not exactly four bytes. Every colour these tests expect has 0x02
// in its top byte, so a gang left without a colour can't pass for one, not even for the fifth
// default, 0x02000000.
std::uint32_t ColourOf(const legacy_groups_test::Gang& gang) {
    std::uint32_t colour = 0;
    if (gang.data.size() == sizeof colour)
        std::memcpy(&colour, gang.data.data(), sizeof colour);
    return colour;
}

class ParamGangsTest : public ProjectDocTest {
protected:
    // The project's topology with exactly `count` low-frequency buses.
    void SetLowFrequencyBuses(CQuorvaneMFCDoc* doc, std::uint32_t count) {
        // The fixture keeps a graph for more than one document, so the right one is found by
        // address. The cast to ITopologyManager comes first because a base pointer may differ from
        // the pointer to the whole object.
        ITopologyManager* topology = doc->GetSeq()->GetTopology();
        vexil_test::FakeTopologyGraph* graph = nullptr;
        for (auto& g : audioDocs_.graphs)
            if (static_cast<ITopologyManager*>(g.get()) == topology)
                graph = g.get();
        // A fatal assertion leaves only this helper, not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(graph, nullptr);
        graph->lists[2].assign(count, 0);
        // Reading the count back through the document's own topology proves that the list just
        // filled is the one reported for bus type 2.
        std::uint32_t seen = 0;
        ASSERT_EQ(doc->GetSeq()->GetTopology()->GetBusCount(&seen, 2), S_OK);
        ASSERT_EQ(seen, count);
    }
};

TEST_F(ParamGangsTest, ANewProjectGetsTheTwentyFourDefaultGangsWithTheirColours) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetLowFrequencyBuses(doc, 0));
    // Starting with no gangs is what makes the document create the defaults; the loaded case below
    // starts with 30 and gets none added.
    GangsOnly automation(0);
    EXPECT_EQ(doc->EnsureParamGangs(&automation), S_OK) << "the enumeration's result";
    ASSERT_EQ(automation.gangs.list.size(), 24u);
    // Colours go by position and are not unique: the tenth and the twentieth gang, J and T, share
    // 0x02004080. A gang can't be identified by its colour.
    const std::uint32_t colours[24] = {0x020000FF, 0x0200FF00, 0x02FF0000, 0x02FFFF00, 0x02000000, 0x0200FFFF,
                                       0x02FF00FF, 0x020080FF, 0x028000FF, 0x02004080, 0x02FF0080, 0x02008080,
                                       0x02000080, 0x02008000, 0x02800000, 0x02808000, 0x02808080, 0x02006464,
                                       0x02800080, 0x02004080, 0x02400080, 0x02004040, 0x02800040, 0x02404040};
    for (std::uint32_t i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const legacy_groups_test::Gang& gang = automation.gangs[i];
        // Names run from A to X while the ids count from 1, so i = 23 expects the name X and Data1
        // 24.
        EXPECT_EQ(gang.name, std::u16string(1, static_cast<char16_t>(u'A' + i)));
        EXPECT_EQ(gang.id.Data1, i + 1);
        EXPECT_EQ(gang.id.Data2, 0);
        EXPECT_EQ(ColourOf(gang), colours[i]);
        EXPECT_FALSE(doc->IsExtraGang(gang.id));
        // A made gang lives only while held: the project holds the gangs it made.
        EXPECT_EQ(gang.refs, 1);
    }
    EXPECT_EQ(doc->GetDefaultGangCount(), 24);
    EXPECT_EQ(doc->EnsureParamGangs(nullptr), E_POINTER);
    // The release has to come while the automation object is still alive, since the document holds
    // a reference on each gang it made. Each count then drops from 1 to 0.
    EXPECT_EQ(doc->ReleaseParamGangs(&automation), S_OK);
    for (std::uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(automation.gangs[i].refs, 0) << "let go of when released, gang " << i;
}

TEST_F(ParamGangsTest, GangsPastTheDefaultOnesAreExtraAndEachLowFrequencyBusPastTheFirstGetsOne) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetLowFrequencyBuses(doc, 0));
    GangsOnly loaded(30);
    // IsExtraGang is asked by id alone, so each loaded gang needs a distinct one. Ids 1 to 24 fill
    // the default places and 25 to 30 count as extra.
    for (std::size_t i = 0; i < 30; ++i)
        loaded.gangs[i].id.Data1 = static_cast<std::uint32_t>(i + 1);
    EXPECT_EQ(doc->EnsureParamGangs(&loaded), S_OK);
    EXPECT_EQ(loaded.gangs.list.size(), 30u) << "a loaded project's gangs stay as they are";
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(doc->IsExtraGang(loaded.gangs[i].id), i >= 24) << i;

    // Five low-frequency buses and no extra gangs: "LF 1" to "LF 4".
    doc->SetModifiedFlag(TRUE);  // an untouched first project would give way to the second
    CQuorvaneMFCDoc* other = New();
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetLowFrequencyBuses(other, 5));
    GangsOnly fresh(0);
    EXPECT_EQ(other->EnsureParamGangs(&fresh), S_OK);
    // 24 defaults plus one gang for each of the four buses past the first, 5 - 1 = 4, makes 28.
    ASSERT_EQ(fresh.gangs.list.size(), 28u);
    for (std::size_t i = 24; i < 28; ++i) {
        SCOPED_TRACE(i);
        // The digit follows from the position after the defaults: i = 24 gives "LF 1" and i = 27
        // gives "LF 4".
        EXPECT_EQ(fresh.gangs[i].name, u"LF " + std::u16string(1, static_cast<char16_t>(u'1' + i - 24)));
        EXPECT_EQ(ColourOf(fresh.gangs[i]), 0x023E3F3Fu);
        EXPECT_TRUE(other->IsExtraGang(fresh.gangs[i].id));
        EXPECT_EQ(fresh.gangs[i].refs, 1) << "held by the project that made it";
    }
    // Id 30 is extra in the first document, which met it while walking its loaded gangs, but the
    // second document never saw it.
    EXPECT_FALSE(other->IsExtraGang(loaded.gangs[29].id)) << "each document keeps its own";
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(loaded.gangs[i].refs, 0) << "a loaded gang is not the project's to hold, " << i;
    EXPECT_EQ(other->ReleaseParamGangs(&fresh), S_OK);
}

TEST_F(ParamGangsTest, OneLowFrequencyBusAddsNoGangAndAFailedEnumerationIsReported) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetLowFrequencyBuses(doc, 1));
    GangsOnly automation(0);
    // The failure is set before the call, so the result is E_FAIL even though all 24 gangs get
    // made. A caller can't take a failed result to mean that nothing was created.
    automation.gangs.enumResult = E_FAIL;
    EXPECT_EQ(doc->EnsureParamGangs(&automation), E_FAIL);
    EXPECT_EQ(automation.gangs.list.size(), 24u) << "the defaults are made all the same";
    // Released without a walk of the gangs (the enumeration fails): the made ones go all the same.
    EXPECT_EQ(doc->ReleaseParamGangs(&automation), S_OK);
    EXPECT_EQ(automation.gangs[0].refs, 0);
}

TEST_F(ParamGangsTest, ReleasingDetachesEveryGroupOfEveryGangAndLetsGoOfThem) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    GangsOnly automation(3);
    vexil_test::FakeParamGroup first(GUID{1}), second(GUID{2}), third(GUID{3});
    // The middle gang is left without groups, so the walk must pass over an empty gang and still
    // reach the third one.
    automation.gangs[0].held = {&first, &second};
    automation.gangs[2].held = {&third};
    EXPECT_EQ(doc->ReleaseParamGangs(&automation), S_OK);
    EXPECT_EQ(automation.gangs[0].detached, (std::vector<IParamConnectionGroup*>{&first, &second}))
        << "both groups, though each detach shortens the gang's list";
    EXPECT_TRUE(automation.gangs[1].detached.empty());
    EXPECT_EQ(automation.gangs[2].detached, std::vector<IParamConnectionGroup*>{&third});
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(automation.gangs[i].held.empty()) << i;
        EXPECT_EQ(automation.gangs[i].refs, 0) << "gang " << i << " let go of";
        // The walk over a gang's groups is a counted object too, and its reference has to be given
        // back as well as those on the gangs and the groups.
        EXPECT_EQ(automation.gangs[i].groupWalk.refs, 0) << i;
    }
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(third.refs, 0);
    EXPECT_EQ(automation.gangs.refs, 0);
    EXPECT_EQ(automation.gangs.enumerator.refs, 0);

    // The last group enumeration's failure is the answer; without gangs, the query's.
    automation.gangs[2].groupsResult = E_FAIL;
    // The groups were detached by the first release, so this second pass finds empty gangs and
    // differs only in the failing enumeration of the last one.
    EXPECT_EQ(doc->ReleaseParamGangs(&automation), E_FAIL);
    // No gangs at all still counts as success. A null object gives E_POINTER, and an object
    // without IParamGangs hands back the E_NOINTERFACE of its query.
    GangsOnly none(0);
    EXPECT_EQ(doc->ReleaseParamGangs(&none), S_OK);
    EXPECT_EQ(doc->ReleaseParamGangs(nullptr), E_POINTER);
    legacy_groups_test::Counted<IUnknown> noGangs;
    EXPECT_EQ(doc->ReleaseParamGangs(&noGangs), E_NOINTERFACE);
}

}  // namespace
