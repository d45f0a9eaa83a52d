// Legacy console groups from hand-written bag bytes: mapping codes 0, 1, 3 and others, the member
// range scaled by 1/127 or 1/257, every row of the control table with its search, the combinations
// the table does not know, more records than gangs, a record without members, counts bounded by
// the bytes (cut at every byte, oversized counts) and the document's conversion that removes the
// bag once it was walked and keeps it when the document cannot be asked.
#include "tests/ui/shell/project_doc_fixture.h"

#include <cstring>

#include "model/project/seq_bag.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/ui/shell/console_groups_fakes.h"
#include "ui/shell/console_groups.h"

namespace {

using namespace legacy_groups_test;
using Bytes = std::vector<std::uint8_t>;
using platform::com::guidOf;

constexpr GUID kTrackClass = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kBusClass = guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
constexpr GUID kController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kLevel = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
// Serves as two sentinels: the index of a search that names no index, and in Record::declared the
// order to write the true member count. A record can therefore not declare 0xFFFFFFFF members.
constexpr std::uint32_t kAny = 0xFFFFFFFF;

// The fields stand in the order BagOf writes them: three 32-bit numbers and two floats, 20 bytes
// in all. They are written one by one, so the struct's own layout does not matter.
struct Member {
    std::uint32_t control, position, kind;
    float min, max;
};
// One record of the bag. Setting declared lets the written member count disagree with the members
// that follow it, which the oversized-count test needs.
struct Record {
    std::uint32_t code;
    std::vector<Member> members;
    std::uint32_t declared = kAny;  // the member count written; kAny: the members' number
};

// Lowest byte first, whatever the host's byte order: 541 is 0x21D and becomes 1D 02 00 00.
void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the float's bits through memcpy, because reading a float through an integer pointer is
// undefined. 127.0f is 0x42FE0000 and goes out as 00 00 FE 42.
void PutFloat(Bytes& out, float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(out, bits);
}

// The bag's bytes: count A, count B, then each 28-byte record and its 20-byte members.
Bytes BagOf(std::uint32_t countA, std::uint32_t countB, const std::vector<Record>& records) {
    // The result is 8 + 28 per record + 20 per member bytes long. Both counts are written as given
    // and not checked against the records, so a test can make them lie.
    Bytes out;
    Put32(out, countA);
    Put32(out, countB);
    for (const Record& r : records) {
        // These 20 bytes plus the code and the member count make up the 28-byte record head. The
        // filler is not zero, so a code or count read from the wrong offset would not pass for a
        // plausible small number.
        out.insert(out.end(), 20, 0xEE);  // not used by the conversion
        Put32(out, r.code);
        Put32(out, r.declared == kAny ? static_cast<std::uint32_t>(r.members.size()) : r.declared);
        for (const Member& m : r.members) {
            Put32(out, m.control);
            Put32(out, m.position);
            Put32(out, m.kind);
            PutFloat(out, m.min);
            PutFloat(out, m.max);
        }
    }
    return out;
}

// The position callback adds 100, so a search that holds 102 proves that position 2 went through
// the callback and was not used raw. The finder is not cleared here: its searches add up over
// repeated calls.
HRESULT Convert(const Bytes& bag, Finder& finder, Gangs& gangs) {
    return ConvertLegacyConsoleGroups(nullptr, bag.data(), bag.size(), [](std::int32_t p) { return 100 + p; },
                                      &finder, &gangs);
}

// The cast is not checked at run time, so it is valid only for groups that really are
// FakeParamGroup objects.
vexil_test::FakeParamGroup* GroupOf(IParamConnectionGroup* group) {
    return static_cast<vexil_test::FakeParamGroup*>(group);
}

// The four records are split 3 and 1 over the two counts, yet they fill gangs 0 to 3 in order: the
// walk runs on from the first count's records into the second's.
TEST(LegacyConsoleGroups, EachRecordSetsItsGangsModeAndAttachesItsScaledMembers) {
    Finder finder;
    Gangs gangs(4);
    const Bytes bag = BagOf(3, 1, {{0, {{541, 0, 1, 0.0f, 127.0f}}},
                                   {1, {{537, 2, 0, 12.7f, 63.5f}, {543, 1, 0, 0.0f, 127.0f}}},
                                   {3, {{700, 1, 2, 0.0f, 257.0f}, {543, 3, 4, 0.0f, 127.0f}}},
                                   {7, {{540, 0, 1, 0.0f, 127.0f}}}});
    ASSERT_EQ(Convert(bag, finder, gangs), S_OK);

    // Code 0 gives absolute and 1 gives relative, while 3 and the otherwise unknown 7 both end as
    // custom. Each vector holds exactly one entry, so a mode set twice would fail too.
    EXPECT_EQ(gangs[0].modes, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_ABSOLUTE});
    EXPECT_EQ(gangs[1].modes, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_RELATIVE});
    EXPECT_EQ(gangs[2].modes, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_CUSTOM});
    EXPECT_EQ(gangs[3].modes, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_CUSTOM});
    // Fatal checks, because the lines below index into both vectors.
    ASSERT_EQ(gangs[1].attached.size(), 2u);
    ASSERT_EQ(gangs[2].attached.size(), 2u);

    // Code 1: 1/127 of the stored range; code 3: 1/257.
    const auto* chorus = GroupOf(gangs[1].attached[0]);
    // 12.7 / 127 = 0.1 and 63.5 / 127 = 0.5.
    EXPECT_NEAR(chorus->mappedMin.at(0), 0.1, 1e-6);
    EXPECT_NEAR(chorus->mappedMax.at(0), 0.5, 1e-6);
    EXPECT_NEAR(GroupOf(gangs[0].attached[0])->mappedMax.at(0), 1.0, 1e-6);
    EXPECT_NEAR(GroupOf(gangs[2].attached[0])->mappedMax.at(0), 1.0, 1e-6);
    // The divisor follows the record's code and not the member's range: the same stored 127 that
    // gives 1.0 under code 0 gives about 0.494 here.
    EXPECT_NEAR(GroupOf(gangs[2].attached[1])->mappedMax.at(0), 127.0 / 257.0, 1e-6);

    // The searches: the member's track by its position, its classes and index from the table.
    ASSERT_EQ(finder.searches.size(), 6u);
    // Searches are logged in bag order, one per member: 0 belongs to the first record, 1 and 2 to
    // the second, 3 and 4 to the third, 5 to the fourth.
    const Search& level = finder.searches[0];
    EXPECT_EQ(level.container, kTrackClass);
    EXPECT_EQ(level.handle, 100);
    EXPECT_EQ(level.type, kLevel);
    EXPECT_EQ(level.index, kAny);
    EXPECT_TRUE(level.othersEmpty);
    EXPECT_EQ(finder.searches[1].type, kController);
    // Control 537 on a plain track is found as a controller with index 93; its position 2 became
    // handle 102.
    EXPECT_EQ(finder.searches[1].index, 93u);
    EXPECT_EQ(finder.searches[1].handle, 102);
    EXPECT_EQ(finder.searches[3].container, kBusClass) << "strip kind 2 is read as 3";
    EXPECT_EQ(finder.searches[3].type, kLevel);
}

// Each row runs against a fresh finder, so the single search it expects can only come from its own
// call.
TEST(LegacyConsoleGroups, TheControlTableFindsEachRowsParameter) {
    struct Row {
        std::int32_t control, kind;
        const char* type;  // null: nothing to convert
        std::uint32_t index;
    };
    // 503 to 518 and 519 to 534 are two runs of sixteen controls whose index is the distance from
    // the first, such as 518 - 503 = 15. Only the ends of each run are listed.
    const Row rows[] = {
        {503, 1, "934C883C-1D13-11D4-854E-009027DC745A", 0},
        {518, 1, "934C883C-1D13-11D4-854E-009027DC745A", 15},
        {519, 1, "E86E49D7-898C-462F-9880-66DBD395A0AD", 0},
        {534, 1, "E86E49D7-898C-462F-9880-66DBD395A0AD", 15},
        {537, 0, "B7BDD95B-001C-11D4-8544-009027DC745A", 93},
        {538, 0, "B7BDD95B-001C-11D4-8544-009027DC745A", 91},
        {539, 0, "D9549631-7A75-4C7A-8F4B-FE9FA6D5007F", kAny},
        {539, 1, "D9549631-7A75-4C7A-8F4B-FE9FA6D5007F", kAny},
        {540, 0, "B7BDD952-001C-11D4-8544-009027DC745A", kAny},
        {540, 4, "B7BDD952-001C-11D4-8544-009027DC745A", kAny},
        {541, 0, "B7BDD95B-001C-11D4-8544-009027DC745A", 7},
        {541, 1, "B7BDD94F-001C-11D4-8544-009027DC745A", kAny},
        {541, 4, nullptr, 0},
        {542, 4, nullptr, 0},
        {543, 0, "B7BDD95B-001C-11D4-8544-009027DC745A", 10},
        {543, 1, "B7BDD950-001C-11D4-8544-009027DC745A", kAny},
        {543, 4, "B7BDD94F-001C-11D4-8544-009027DC745A", kAny},
        {600, 3, "F2E61C62-284F-11D4-8550-009027DC745A", kAny},
        {600, 2, "F2E61C62-284F-11D4-8550-009027DC745A", kAny},
        {700, 3, "B7BDD94F-001C-11D4-8544-009027DC745A", kAny},
        {800, 3, "F70B12D4-284F-11D4-8550-009027DC745A", kAny},
        {900, 3, "B7BDD950-001C-11D4-8544-009027DC745A", kAny},
        {1100, 0, nullptr, 0},
        {1100, 3, nullptr, 0},
        {1204, 1, "0220D78D-8256-4502-8366-91734E75FC3F", kAny},
        {1212, 0, "E1B532A8-5AB9-47D5-8CD8-539F6888F3D6", kAny},
        {1213, 3, "9325E6AD-17D7-4CD1-9013-69D341950860", kAny},
        {1214, 4, "E7C35994-2A89-11D4-8552-009027DC745A", kAny},
        {1215, 1, "934C883C-1D13-11D4-854E-009027DC745A", kAny},
        {1216, 0, "EBE055F2-439C-42C2-9A9F-32F00FE49A0C", kAny},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.control << " kind " << row.kind);
        Finder finder;
        // Starts as a non-null pointer that is never followed, so the rows without a conversion
        // prove that the function itself writes null.
        IParamConnectionGroup* group = reinterpret_cast<IParamConnectionGroup*>(&finder);  // overwritten
        // The function takes the kind before the control, the reverse of the row's order. 42 is
        // the handle that must reach the search unchanged.
        const HRESULT hr = FindLegacyControlGroup(nullptr, row.kind, row.control, 42, &finder, &group);
        if (!row.type) {
            // A known control with nothing to convert answers S_FALSE without searching, unlike an
            // unknown combination, which is E_UNEXPECTED.
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(group, nullptr);
            EXPECT_TRUE(finder.searches.empty());
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(finder.searches.size(), 1u);
        EXPECT_EQ(group, finder.found.back().get());
        EXPECT_EQ(finder.searches[0].container, row.kind <= 1 ? kTrackClass : kBusClass);
        EXPECT_EQ(finder.searches[0].handle, 42);
        GUID type{};
        // parseGuid is given the braced form; the table leaves the braces out.
        ASSERT_TRUE(platform::com::parseGuid("{" + std::string(row.type) + "}", &type));
        EXPECT_EQ(finder.searches[0].type, type);
        EXPECT_EQ(finder.searches[0].index, row.index);
        // The found group is handed over with a reference that the caller has to give back.
        if (group) group->Release();
    }

    // Combinations the table does not know, kinds without a container class, bad arguments.
    const std::pair<std::int32_t, std::int32_t> unknown[] = {{542, 0}, {542, 1}, {542, 2}, {542, 3}, {545, 0},
                                                            {539, 2}, {539, 3}, {539, 4}, {541, 3}, {503, 0},
                                                            {537, 1}, {600, 1}, {9999, 0}};
    // The pairs hold the control first and the kind second. Control 542 shows the difference
    // between the two answers: kinds 0 to 3 are unknown here, while kind 4 is a known row without
    // a conversion.
    for (const auto& [control, kind] : unknown) {
        Finder finder;
        IParamConnectionGroup* group = nullptr;
        EXPECT_EQ(FindLegacyControlGroup(nullptr, kind, control, 1, &finder, &group), E_UNEXPECTED)
            << control << " kind " << kind;
        EXPECT_TRUE(finder.searches.empty());
    }
    Finder finder;
    IParamConnectionGroup* group = nullptr;
    // Control 540 is valid for kinds 0 and 4, so these two failures come from the kind alone.
    EXPECT_EQ(FindLegacyControlGroup(nullptr, 5, 540, 1, &finder, &group), E_FAIL);
    EXPECT_EQ(FindLegacyControlGroup(nullptr, -1, 540, 1, &finder, &group), E_FAIL);
    EXPECT_EQ(FindLegacyControlGroup(nullptr, 0, 540, 1, nullptr, &group), E_INVALIDARG);
    EXPECT_EQ(FindLegacyControlGroup(nullptr, 0, 540, 1, &finder, nullptr), E_INVALIDARG);
    // With the handle missing, the search runs but finds nothing. The answer is S_FALSE and a null
    // group, the same as for a control without a conversion.
    finder.missingHandles = {1};
    EXPECT_EQ(FindLegacyControlGroup(nullptr, 0, 540, 1, &finder, &group), S_FALSE);
    EXPECT_EQ(group, nullptr);
}

TEST(LegacyConsoleGroups, SurplusRecordsEmptyRecordsAndMissingMembersChangeNothing) {
    Finder finder;
    finder.missingHandles = {101};
    Gangs gangs(2);
    // The empty record still uses up gang 0, so the second record lands on gang 1 and the third
    // finds no gang left. Positions 1 and 2 become handles 101 and 102, of which only 102 can be
    // found.
    const Bytes bag = BagOf(2, 1, {{1, {}},
                                   {0, {{541, 1, 1, 0, 127}, {541, 2, 1, 0, 127}}},
                                   {1, {{541, 0, 1, 0, 127}}}});
    ASSERT_EQ(Convert(bag, finder, gangs), S_OK);
    EXPECT_TRUE(gangs[0].modes.empty()) << "a record without members keeps its gang's mode";
    EXPECT_EQ(gangs[1].modes.size(), 1u);
    EXPECT_EQ(gangs[1].attached.size(), 1u) << "the member on track 101 is not found and skipped";
    EXPECT_EQ(finder.searches.size(), 2u) << "the third record has no gang";

    // When the gangs cannot be enumerated, the conversion hands that error code on unchanged.
    gangs.enumResult = E_NOTIMPL;
    EXPECT_EQ(Convert(bag, finder, gangs), E_NOTIMPL);
}

TEST(LegacyConsoleGroups, CountsAreHeldToTheBytesThereAre) {
    const std::vector<Record> records = {{0, {{541, 0, 1, 0, 127}, {543, 1, 1, 0, 127}}},
                                         {1, {{541, 2, 1, 0, 127}, {543, 3, 1, 0, 127}}}};
    // 8 + 2 * 28 + 4 * 20 = 144 bytes, so the loop below tries 145 lengths, from nothing to the
    // whole bag.
    const Bytes whole = BagOf(2, 0, records);
    // A member counts once its 20 bytes are all there.
    const std::size_t memberEnds[] = {8 + 28 + 20, 8 + 28 + 40, 8 + 28 + 40 + 28 + 20, 8 + 28 + 40 + 28 + 40};
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        Finder finder;
        Gangs gangs(2);
        // An empty bag is passed as a null pointer with size 0 and must still succeed, as a bag
        // without records.
        ASSERT_EQ(ConvertLegacyConsoleGroups(nullptr, part.empty() ? nullptr : part.data(), part.size(),
                                             [](std::int32_t p) { return p; }, &finder, &gangs),
                  S_OK);
        std::size_t expected = 0;
        // A cut at 75 expects one member and a cut at 76 two; it stays two up to 123, since the
        // second record's head adds none.
        for (std::size_t end : memberEnds) expected += end <= cut ? 1 : 0;
        EXPECT_EQ(gangs[0].attached.size() + gangs[1].attached.size(), expected);
    }

    // Counts far beyond the data: what is whole converts, nothing more is read.
    Record huge = records[0];
    // Multiplied by 20 bytes per member this overflows 32 bits, so a bound computed that way would
    // wrap. 0xFFFFFFFF would not do, as BagOf would then write the true count.
    huge.declared = 0x7FFFFFFF;
    Finder finder;
    Gangs gangs(3);
    // In 32 bits the two counts add up to 0xFFFFFFFE. Two gangs are still free after the one
    // record, so it is the end of the bytes that must stop the walk.
    ASSERT_EQ(Convert(BagOf(0xFFFFFFFF, 0xFFFFFFFF, {huge}), finder, gangs), S_OK);
    EXPECT_EQ(gangs[0].attached.size(), 2u);
    EXPECT_TRUE(gangs[1].modes.empty());
}

using ConsoleGroupsDocTest = shell_doc_test::ProjectDocTest;

TEST_F(ConsoleGroupsDocTest, TheDocumentConvertsOnceAndKeepsTheBagWhenItCannotAsk) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    CSeqBagSet* bags = doc->GetSeq()->GetBagSet();
    // ASSERT_EQ inside a lambda only leaves the lambda; the test itself would run on after a
    // failed add.
    auto addBag = [&](const WCHAR* name, const Bytes& bytes) {
        CSeqBag* bag = CSeqBag::Create();
        bag->SetName(name);
        bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        ASSERT_EQ(bags->AddBag(bag), 1);
    };
    Finder finder;
    Gangs gangs(1);
    Document automation(&finder, &gangs);
    EXPECT_EQ(doc->ConvertConsoleViewGroups(&automation, nullptr), S_FALSE) << "no bag";
    // The null document is reported although there is no bag either, so that argument is checked
    // first.
    EXPECT_EQ(doc->ConvertConsoleViewGroups(nullptr, nullptr), E_POINTER);

    const Bytes bag = BagOf(1, 0, {{1, {{540, 0, 1, 0, 127}}}});
    addBag(kConsoleViewGroupsBag, bag);
    // Has gangs but no finder of parameter groups, which is answered with E_NOINTERFACE before the
    // bag is touched.
    Document withoutGroups(nullptr, &gangs);
    EXPECT_EQ(doc->ConvertConsoleViewGroups(&withoutGroups, nullptr), E_NOINTERFACE);
    automation_test::FakeAutomationDoc inert;  // its gangs cannot be enumerated
    EXPECT_TRUE(FAILED(doc->ConvertConsoleViewGroups(&inert, nullptr)));
    EXPECT_EQ(bags->FindBag(kConsoleViewGroupsBag, nullptr), 1) << "kept for the next open";

    EXPECT_EQ(doc->ConvertConsoleViewGroups(&automation, nullptr), S_OK);
    EXPECT_EQ(bags->FindBag(kConsoleViewGroupsBag, nullptr), 0);
    // Code 1 gives relative. The single entry also shows that the refused call above, which had
    // the same gangs, set no mode.
    EXPECT_EQ(gangs[0].modes, std::vector<GANG_MAPPINGMODE>{GANG_MAPPINGMODE_RELATIVE});
    EXPECT_EQ(gangs[0].attached.size(), 1u);
    EXPECT_EQ(doc->ConvertConsoleViewGroups(&automation, nullptr), S_FALSE) << "converted once";

    // Another name is looked up as given; a cut bag is walked as far as it goes and removed too.
    addBag(u"Old Groups", Bytes(bag.begin(), bag.end() - 3));
    EXPECT_EQ(doc->ConvertConsoleViewGroups(&automation, u"Old Groups"), S_OK);
    EXPECT_EQ(bags->FindBag(u"Old Groups", nullptr), 0);
    EXPECT_EQ(finder.searches.size(), 1u);
}

}  // namespace
