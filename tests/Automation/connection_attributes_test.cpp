// Connection-attribute records: wildcard matching, the index order, the
// stream forms of every version (golden bytes written from the record
// layouts) and FindAttributes over a group's records.
#include "Automation/connection_attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Automation/guid_atom_table.h"
#include "platform/com/task_mem.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/persist_fixtures.h"

namespace {

using automation_test::FakeAutomationDoc;
using persist_test::Bytes;
using persist_test::Image;
using persist_test::MemoryStream;
using persist_test::StreamBytes;
using platform::com::guidOf;
using Fields = CConnectionAttributes::Fields;

// Builds attribute records from plain field values, compares them with each other, and runs them
// through Load and Save against byte images put together by hand, so a change of layout shows as a
// wrong byte and not as a round trip that still agrees with itself. Fields hold atoms and a
// container handle, while streams hold the container's number and searches take GUIDs and a
// number, so the fake document translates between the two sides. The case tables vary one base
// record a little at a time, and FindAttributesTest searches among three fixed records.
constexpr GUID kParamVolume = guidOf("B7BDD947-001C-11D4-8544-009027DC745A");     // atom 38
constexpr GUID kWidgetParam = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");     // atom 47
constexpr GUID kAnyNumberParam = guidOf("27C8CB6C-388A-11D4-9CD2-0050DAC9CAC1");  // atom 66
// Has no atom, so a framed record that carries it as its type loads with connection type 0, which
// matches any type.
constexpr GUID kOutsideTable = guidOf("0BADF00D-0000-4000-8000-000000000001");
// The bytes rise from 01 to 10, so a wrong byte order is easy to spot: the stream holds 04 03 02
// 01 06 05 08 07 and then 09 to 10 in order.
constexpr GUID kContainerGuid = guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");
constexpr GUID kCategoryClsid = guidOf("A1A2A3A4-B1B2-C1C2-D1D2-E1E2E3E4E5E6");

// A GUID's 16 bytes as the record layout stores them.
Bytes& guidBytes(Bytes& b, const GUID& g) {
    b.u32(g.Data1).u16(g.Data2).u16(g.Data3);
    for (auto v : g.Data4)
        b.u8(v);
    return b;
}

// The closing zero unit is part of the byte count that callers write in front: "Vol" makes four
// units, so its count is 8, not 6.
Bytes& wideText(Bytes& b, std::u16string_view s) {
    for (char16_t c : s)
        b.u16(c);
    return b.u16(0);
}

// flag is not a parameter and keeps its default, which has to be 0 for the comparisons with loaded
// records to hold, since the images end in a zero flag byte. The name is interned here because
// expectSame compares name pointers, not text.
Fields fields(std::uint16_t type, std::uint16_t containerId, std::int32_t container,
              GUID containerGuid, std::uint16_t categoryId, GUID clsid, std::uint16_t paramType,
              std::uint32_t paramNum, const WCHAR* name = nullptr) {
    Fields f;
    f.connectionType = type;
    f.containerId = containerId;
    f.container = container;
    f.containerGuid = containerGuid;
    f.categoryId = categoryId;
    f.categoryClsid = clsid;
    f.parameterType = paramType;
    f.parameterNum = paramNum;
    f.name = InternName(name);
    return f;
}

CConnectionAttributes record(const Fields& f) {
    CConnectionAttributes r;
    r.SetFields(f);
    return r;
}

void expectSame(const Fields& a, const Fields& b) {
    EXPECT_EQ(a.connectionType, b.connectionType);
    EXPECT_EQ(a.containerId, b.containerId);
    EXPECT_EQ(a.container, b.container);
    EXPECT_EQ(a.containerGuid, b.containerGuid);
    EXPECT_EQ(a.categoryId, b.categoryId);
    EXPECT_EQ(a.categoryClsid, b.categoryClsid);
    EXPECT_EQ(a.parameterType, b.parameterType);
    EXPECT_EQ(a.parameterNum, b.parameterNum);
    EXPECT_EQ(a.name, b.name);  // interned: equal text is the same pointer
    EXPECT_EQ(a.flag, b.flag);
}

// ---------------------------------------------------------------- matching

TEST(AttributeMatching, WildcardsOnEitherSide) {
    const Fields base = fields(5, 10, 3, kContainerGuid, 17, kCategoryClsid, 38, 2, u"Vol");
    // The wildcard differs by field: 0 for the atoms, GUID_NULL for the GUIDs, kNoContainer for
    // the container and kAnyParameter for the number. The last two appear in the stream as
    // 0x80000000 and 0xFFFFFFFF.
    const Fields wild = fields(0, 0, kNoContainer, GUID_NULL, 0, GUID_NULL, 0, kAnyParameter);
    auto with = [&](auto change) {
        Fields f = base;
        change(f);
        return f;
    };
    const struct {
        const char* what;
        Fields other;
        bool matches;
    } cases[] = {
        {"all wildcards", wild, true},
        {"identical", base, true},
        {"only the name differs", with([](Fields& f) { f.name = InternName(u"Other"); }), true},
        {"only the flag differs", with([](Fields& f) { f.flag = 1; }), true},
        {"connection type", with([](Fields& f) { f.connectionType = 4; }), false},
        {"container ID", with([](Fields& f) { f.containerId = 91; }), false},
        {"container value", with([](Fields& f) { f.container = 4; }), false},
        {"container GUID", with([](Fields& f) { f.containerGuid = kCategoryClsid; }), false},
        {"category ID", with([](Fields& f) { f.categoryId = 16; }), false},
        {"category CLSID", with([](Fields& f) { f.categoryClsid = kContainerGuid; }), false},
        {"parameter type", with([](Fields& f) { f.parameterType = 39; }), false},
        {"parameter number", with([](Fields& f) { f.parameterNum = 3; }), false},
        {"any container", with([](Fields& f) { f.container = kNoContainer; }), true},
        {"any parameter", with([](Fields& f) { f.parameterNum = kAnyParameter; }), true},
        {"no container GUID", with([](Fields& f) { f.containerGuid = GUID_NULL; }), true},
        {"no category CLSID", with([](Fields& f) { f.categoryClsid = GUID_NULL; }), true},
        {"any type, other parameter",
         with([](Fields& f) { f.connectionType = 0, f.parameterNum = 9; }), false},
    };
    const CConnectionAttributes a = record(base);
    for (const auto& c : cases) {
        const CConnectionAttributes b = record(c.other);
        EXPECT_EQ(CConnectionAttributes::Matches(a, b), c.matches) << c.what;
        // A wildcard counts on whichever side it stands, so swapping the arguments must not change
        // the answer. An open field does not excuse another one: in the last case the type is
        // open, but parameter 9 against 2 still fails.
        EXPECT_EQ(CConnectionAttributes::Matches(b, a), c.matches) << c.what << " (reversed)";
    }
}

// Less compares container ID, container value, category ID, parameter type and parameter number,
// and turns to the container GUIDs when these are equal and both GUIDs are set. A wildcard in b
// ends the comparison with false, while one in a passes over its field: container ID 0 with
// category 17 is less than 91 with 18, decided by the category.
TEST(AttributeOrder, IndexOrderWithWildcards) {
    const Fields base = fields(0, 10, 3, GUID_NULL, 17, GUID_NULL, 38, 2);
    auto with = [&](auto change) {
        Fields f = base;
        change(f);
        return f;
    };
    // Static because the lambdas in the table capture nothing; a plain local could not be copied
    // from inside them.
    static constexpr GUID low = guidOf("00000001-0000-0000-0000-000000000000");
    static constexpr GUID high = guidOf("00000002-0000-0000-0000-000000000000");
    // Two cases hang on signedness: container -5 sorts before 3, and parameter 2 sorts before
    // 0x80000000, which as a signed number would be negative and come first.
    const struct {
        const char* what;
        Fields a, b;
        bool less;
    } cases[] = {
        {"equal keys", base, base, false},
        {"container ID decides", base, with([](Fields& f) { f.containerId = 91; }), true},
        {"container ID decides (other way)", with([](Fields& f) { f.containerId = 91; }), base,
         false},
        {"container value, signed", with([](Fields& f) { f.container = -5; }), base, true},
        {"category ID", base, with([](Fields& f) { f.categoryId = 18; }), true},
        {"parameter type", base, with([](Fields& f) { f.parameterType = 39; }), true},
        {"parameter number, unsigned", base, with([](Fields& f) { f.parameterNum = 0x80000000; }),
         true},
        {"wildcard in b ends it", with([](Fields& f) { f.containerId = 9; }),
         with([](Fields& f) { f.containerId = 0; }), false},
        {"wildcard in a skips the field", with([](Fields& f) { f.containerId = 0; }),
         with([](Fields& f) { f.containerId = 91, f.categoryId = 18; }), true},
        {"any container in b", base, with([](Fields& f) { f.container = kNoContainer; }), false},
        {"any parameter in b", base, with([](Fields& f) { f.parameterNum = kAnyParameter; }),
         false},
        {"container GUIDs break the tie", with([](Fields& f) { f.containerGuid = low; }),
         with([](Fields& f) { f.containerGuid = high; }), true},
        {"one container GUID missing", base, with([](Fields& f) { f.containerGuid = high; }),
         false},
        {"type and CLSID take no part", with([](Fields& f) { f.connectionType = 1; }),
         with([](Fields& f) { f.connectionType = 5, f.categoryClsid = high; }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CConnectionAttributes::Less(record(c.a), record(c.b)), c.less) << c.what;
    }
}

// ------------------------------------------------------------ stream forms

// The record most stream tests use: an envelope of track 3, mixer category,
// parameter type atom 38, parameter 2, named "Vol"; with or without the two
// optional GUIDs.
Fields volumeFields(bool withGuids, std::int32_t container = FakeAutomationDoc::HandleOf(3)) {
    // The container is the document's handle for track 3, while the images hold the number 3, so
    // equality after a load proves that the number was translated.
    return fields(5, 10, container, withGuids ? kContainerGuid : GUID_NULL, 17,
                  withGuids ? kCategoryClsid : GUID_NULL, 38, 2, u"Vol");
}

Image currentForm(bool withGuids) {
    // The version 3 layout: atoms stand for type, container, category and parameter type, and a
    // presence byte goes in front of each optional GUID, so an absent one costs a single byte
    // instead of seventeen.
    Bytes b;
    b.u16(5).u16(10).u32(3);
    if (withGuids) {
        guidBytes(b.u8(1), kContainerGuid);
    } else {
        b.u8(0);
    }
    b.u16(17);
    if (withGuids) {
        guidBytes(b.u8(1), kCategoryClsid);
    } else {
        b.u8(0);
    }
    // The 8 is the name's byte count. Without the GUIDs it starts at offset 18 (2+2+4+1+2+1+2+4),
    // and the damaged-record test patches it there.
    b.u16(38).u32(2).u32(8);
    wideText(b, u"Vol");
    b.u8(0);
    return b;
}

// The framed form of versions 0 to 2: GUIDs whole, every field behind its
// byte count, the whole record behind a length and a tag.
Image framedForm(const GUID& type = CONNTYPE_ENVELOPE, std::uint32_t tag = 0x10000,
                 std::int64_t lengthDelta = 0, std::uint32_t containerFrame = 4) {
    // The defaults give a good record and each parameter changes one thing: type puts in another
    // GUID, tag and lengthDelta falsify the header, and containerFrame falsifies one field's byte
    // count while its data stays four bytes long.
    Bytes body;
    guidBytes(body.u32(16), type);
    guidBytes(body.u32(16), CONTAINER_TRACK);
    body.u32(containerFrame).u32(3);
    guidBytes(body.u32(16), GUID_NULL);
    guidBytes(body.u32(16), CATEGORY_MIXER);
    guidBytes(body.u32(16), GUID_NULL);
    guidBytes(body.u32(16), kParamVolume);
    body.u32(4).u32(2);
    wideText(body.u32(8), u"Vol");
    body.u32(1).u8(0);
    Bytes all;
    // The length counts itself (8 bytes) and the tag (4) as well as the body: 12 + 153 = 165 for
    // the default record. The body is built first because its size is needed here.
    all.u64(12 + body.data().size() + lengthDelta).u32(tag).append(body);
    return all;
}

TEST(AttributeStream, CurrentFormGoldenBytes) {
    for (bool withGuids : {false, true}) {
        SCOPED_TRACE(withGuids ? "with container GUID and category CLSID" : "without");
        const Image golden = currentForm(withGuids);
        // 23 fixed bytes, 32 for the two GUIDs when present and 8 for the name make 31 or 63.
        // Checking the image before Load sees it keeps a slip in the helper from looking like a
        // failure of Load.
        EXPECT_EQ(golden.size(), withGuids ? 55u + 8u : 23u + 8u);

        FakeAutomationDoc doc;
        auto in = MemoryStream(golden);
        CConnectionAttributes loaded;
        ASSERT_EQ(loaded.Load(&doc, in.Get(), 3), S_OK);
        // The stored container number 3 is held as the document's handle.
        expectSame(loaded.GetFields(), volumeFields(withGuids));
        // Load must stop exactly at the end of the record, or whatever is read next from the same
        // stream would be out of step.
        EXPECT_EQ(persist_test::Position(in.Get()), golden.size());

        EXPECT_EQ(loaded.GetSize(), golden.size());
        auto out = MemoryStream();
        ASSERT_EQ(loaded.Save(&doc, out.Get()), S_OK);
        EXPECT_EQ(StreamBytes(out.Get()), golden);
    }
}

TEST(AttributeStream, SizeAndBytesWithoutAName) {
    FakeAutomationDoc doc;
    CConnectionAttributes r =
        record(fields(1, 0, kNoContainer, GUID_NULL, 0, GUID_NULL, 0, kAnyParameter));
    r.SetFlag(7);
    // Without a name the byte count is 0 and no closing zero unit follows, so just the fixed bytes
    // remain. The container wildcard goes out unchanged as 0x80000000.
    EXPECT_EQ(r.GetSize(), 23u);
    auto out = MemoryStream();
    ASSERT_EQ(r.Save(&doc, out.Get()), S_OK);
    const Image expected = Bytes()
                               .u16(1)
                               .u16(0)
                               .u32(0x80000000)
                               .u8(0)
                               .u16(0)
                               .u8(0)
                               .u16(0)
                               .u32(0xFFFFFFFF)
                               .u32(0)
                               .u8(7);
    EXPECT_EQ(StreamBytes(out.Get()), expected);
}

TEST(AttributeStream, FramedFormsOfOlderVersions) {
    // These versions share one layout, so the same image must give the same record. Its GUIDs come
    // back as the atoms in volumeFields: envelope 5, track 10, mixer 17 and volume parameter 38.
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        const Image golden = framedForm();
        EXPECT_EQ(golden.size(), 157u + 8u);
        FakeAutomationDoc doc;
        auto in = MemoryStream(golden);
        CConnectionAttributes loaded;
        ASSERT_EQ(loaded.Load(&doc, in.Get(), version), S_OK);
        expectSame(loaded.GetFields(), volumeFields(false));
        EXPECT_EQ(persist_test::Position(in.Get()), golden.size());
    }
    // A GUID outside the atom table is kept as the wildcard.
    FakeAutomationDoc doc;
    auto in = MemoryStream(framedForm(kOutsideTable));
    CConnectionAttributes loaded;
    ASSERT_EQ(loaded.Load(&doc, in.Get(), 1), S_OK);
    EXPECT_EQ(loaded.GetFields().connectionType, 0);
}

// A refused load is all or nothing. In several cases good fields come before the bad one, such as
// the type, container and category in front of a bad name count, so a Load that filled the record
// while reading would fail here.
TEST(AttributeStream, DamagedRecordsAreRefusedAndLeaveTheRecordAsItWas) {
    Image oddName = currentForm(false);
    oddName[18] = 7;  // the name's byte count
    Image hugeName = currentForm(false);
    // Low byte first this is 0x7FFFFFF0, an even count, so it gets past the odd-count rule and
    // fails because the stream ends long before.
    hugeName[18] = 0xF0, hugeName[19] = 0xFF, hugeName[20] = 0xFF, hugeName[21] = 0x7F;
    const struct {
        const char* what;
        Image bytes;
        int version;
        HRESULT expected;
    } cases[] = {
        {"framed record with another tag", framedForm(CONNTYPE_ENVELOPE, 0x10001), 1,
         STG_E_INVALIDHEADER},
        {"framed record with bytes left over", framedForm(CONNTYPE_ENVELOPE, 0x10000, 4), 1,
         STG_E_UNKNOWN},
        {"framed record shorter than its fields", framedForm(CONNTYPE_ENVELOPE, 0x10000, -1), 0,
         STG_E_UNKNOWN},
        {"framed field of the wrong size", framedForm(CONNTYPE_ENVELOPE, 0x10000, 0, 8), 2,
         STG_E_INVALIDHEADER},
        {"name of an odd byte count", oddName, 3, STG_E_INVALIDHEADER},
        {"name count beyond the stream", hugeName, 3, STG_E_READFAULT},
        {"unknown version", currentForm(false), 4, STG_E_INVALIDPARAMETER},
        {"negative version", currentForm(false), -1, STG_E_INVALIDPARAMETER},
    };
    const Fields before = fields(1, 9, 77, GUID_NULL, 16, GUID_NULL, 40, 1, u"Before");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAutomationDoc doc;
        CConnectionAttributes r = record(before);
        auto in = MemoryStream(c.bytes);
        EXPECT_EQ(r.Load(&doc, in.Get(), c.version), c.expected);
        expectSame(r.GetFields(), before);
    }
    FakeAutomationDoc doc;
    CConnectionAttributes r;
    EXPECT_EQ(r.Load(&doc, nullptr, 3), STG_E_INVALIDPOINTER);
    EXPECT_EQ(r.Save(&doc, nullptr), STG_E_INVALIDPOINTER);
}

TEST(AttributeStream, EveryCutFails) {
    const struct {
        Image bytes;
        int version;
    } forms[] = {{currentForm(true), 3}, {framedForm(), 1}};
    for (const auto& form : forms) {
        // Tries each length from 0 to one byte short of the whole, 63 cuts of the current form and
        // 165 of the framed one, so the end of the stream falls inside every field once.
        for (std::size_t cut = 0; cut < form.bytes.size(); ++cut) {
            FakeAutomationDoc doc;
            auto in = MemoryStream(Image(form.bytes.begin(), form.bytes.begin() + cut));
            CConnectionAttributes r;
            const HRESULT hr = r.Load(&doc, in.Get(), form.version);
            // A cut can show as a read that comes up short or as a framed length that does not add
            // up, so both codes pass. S_OK and S_FALSE do not, as either would let half a record
            // through.
            EXPECT_TRUE(hr == STG_E_READFAULT || hr == STG_E_UNKNOWN)
                << "version " << form.version << " cut at " << cut << ": " << std::hex << hr;
        }
    }
}

Image currentFormOf(std::uint16_t type, std::uint16_t paramType, std::uint32_t paramNum) {
    Bytes b;
    return b.u16(type).u16(10).u32(3).u8(0).u16(17).u8(0).u16(paramType).u32(paramNum).u32(0).u8(0);
}

// S_FALSE marks a record to be dropped, and it takes three things together: the widget type, this
// parameter type and a definite number. The second, third and fourth rows each take one of them
// away and load normally. The last row loads too, but its stored 7 is replaced by kAnyParameter.
TEST(AttributeStream, ObsoleteRecordsAreDroppedAndAnyNumberTypesWidened) {
    const std::uint16_t widget = GuidToAtom(CONNTYPE_WIDGET);
    const std::uint16_t widgetParam = GuidToAtom(kWidgetParam);
    const struct {
        const char* what;
        std::uint16_t type, paramType;
        std::uint32_t stored;
        HRESULT expected;
        std::uint32_t loaded;
    } cases[] = {
        {"widget parameter with a number", widget, widgetParam, 5, S_FALSE, 0},
        {"widget parameter for any number", widget, widgetParam, kAnyParameter, S_OK,
         kAnyParameter},
        {"same parameter type, not a widget", 5, widgetParam, 5, S_OK, 5},
        {"widget of another parameter type", widget, 38, 5, S_OK, 5},
        {"type that stands for any number", 5, GuidToAtom(kAnyNumberParam), 7, S_OK, kAnyParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAutomationDoc doc;
        auto in = MemoryStream(currentFormOf(c.type, c.paramType, c.stored));
        CConnectionAttributes r;
        ASSERT_EQ(r.Load(&doc, in.Get(), 3), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(r.GetFields().parameterNum, c.loaded);
        }
    }
}

TEST(AttributeStream, ContainerHandlesComeFromTheDocument) {
    // A container without a handle yet gets one made.
    FakeAutomationDoc doc;
    doc.numbersWithoutHandle = {3};
    auto in = MemoryStream(currentForm(false));
    CConnectionAttributes r;
    ASSERT_EQ(r.Load(&doc, in.Get(), 3), S_OK);
    EXPECT_EQ(doc.createHandleCalls, 1);
    EXPECT_EQ(r.GetFields().container, FakeAutomationDoc::HandleOf(3));

    // Failures of either step are the load's.
    for (bool failCreate : {false, true}) {
        FakeAutomationDoc failing;
        // Two steps can fail: looking up the handle, and making one when the lookup finds none.
        // Load must hand on either code unchanged and not turn it into a storage error.
        if (failCreate) {
            failing.numbersWithoutHandle = {3};
            failing.createHandleResult = E_INVALIDARG;
        } else {
            failing.getHandleResult = E_FAIL;
        }
        auto again = MemoryStream(currentForm(false));
        EXPECT_EQ(r.Load(&failing, again.Get(), 3), failCreate ? E_INVALIDARG : E_FAIL);
    }
}

// ----------------------------------------------------------- FindAttributes

class FindAttributesTest : public testing::Test {
protected:
    HRESULT Find(std::vector<const CConnectionAttributes*> records, INT containerNum,
                 std::uint32_t paramNum, CONNECTION_ATTRIBUTES** out, std::uint32_t* count,
                 GUID* nullOne = nullptr) {
        // The search is open except for the container, fixed to tracks, and the two numbers passed
        // in. nullOne is a switch and not a value: any pointer other than null makes the type
        // argument null.
        GUID any = GUID_NULL, track = CONTAINER_TRACK;
        GUID* type = &any;
        if (nullOne)
            type = nullptr;
        return FindMatchingAttributes(records, &doc, type, &track, containerNum, &any, &any, &any,
                                      &any, paramNum, out, count);
    }

    FakeAutomationDoc doc;
    CConnectionAttributes trackThreeVol = record(volumeFields(true));
    CConnectionAttributes trackFourPan =
        record(fields(5, 10, FakeAutomationDoc::HandleOf(4), GUID_NULL, 17, GUID_NULL, 39, 1));
    CConnectionAttributes anyTrack =
        record(fields(1, 10, kNoContainer, GUID_NULL, 0, GUID_NULL, 0, kAnyParameter));
};

TEST_F(FindAttributesTest, ReturnsTheMatchesInRecordOrder) {
    CONNECTION_ATTRIBUTES* found = nullptr;
    std::uint32_t count = 0;
    // Track 3 picks the first record by its handle and the third by its wildcard container. The
    // track 4 record drops out, which leaves two in their old order.
    ASSERT_EQ(Find({&trackThreeVol, &trackFourPan, &anyTrack}, 3, kAnyParameter, &found, &count),
              S_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_NE(found, nullptr);
    const CONNECTION_ATTRIBUTES& a = found[0];
    EXPECT_EQ(a.guidTypeID, CONNTYPE_ENVELOPE);
    EXPECT_EQ(a.guidContainerID, CONTAINER_TRACK);
    EXPECT_EQ(a.nContainerNum, 3);  // the handle turned back into the number
    EXPECT_EQ(a.guidContainerGUID, kContainerGuid);
    EXPECT_EQ(a.guidCategoryID, CATEGORY_MIXER);
    EXPECT_EQ(a.guidCategoryClsid, kCategoryClsid);
    EXPECT_EQ(a.guidParameterType, kParamVolume);
    EXPECT_EQ(a.dwParameterNum, 2u);
    EXPECT_EQ(found[1].guidTypeID, CONNTYPE_AUDIO);
    EXPECT_EQ(found[1].nContainerNum, kNoContainer);
    CoTaskMemFree(found);

    // Only the count.
    count = 0;
    EXPECT_EQ(Find({&trackThreeVol, &trackFourPan}, 4, 1, nullptr, &count), S_OK);
    EXPECT_EQ(count, 1u);
    // Nothing matches.
    found = reinterpret_cast<CONNECTION_ATTRIBUTES*>(0x1);
    EXPECT_EQ(Find({&trackThreeVol}, 5, kAnyParameter, &found, &count), S_FALSE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(FindAttributesTest, ArgumentRulesAndEmptyGroups) {
    CONNECTION_ATTRIBUTES* found = reinterpret_cast<CONNECTION_ATTRIBUTES*>(0x1);
    std::uint32_t count = 9;
    GUID dummy{};
    EXPECT_EQ(Find({&trackThreeVol}, 3, 2, nullptr, nullptr), E_POINTER);
    // The null type is refused, yet both outputs are cleared, so a caller who overlooks the error
    // does not go on with the preset 0x1 and 9.
    EXPECT_EQ(Find({&trackThreeVol}, 3, 2, &found, &count, &dummy), E_POINTER);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(count, 0u);

    // No records: S_FALSE without asking the document.
    count = 9;
    EXPECT_EQ(Find({}, 3, 2, nullptr, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(doc.getHandleCalls, 0);

    // A document that cannot give the handle.
    doc.getHandleResult = E_INVALIDARG;
    EXPECT_EQ(Find({&trackThreeVol}, 3, 2, &found, &count), E_INVALIDARG);

    // The array cannot be allocated.
    doc.getHandleResult = S_OK;
    // Stays in force to the end of the test. The search below fits trackThreeVol, so there is a
    // match that needs an array; without one the answer would be S_FALSE.
    platform::com::TaskMemFailureGuard fail(0);
    EXPECT_EQ(Find({&trackThreeVol}, 3, 2, &found, &count), E_OUTOFMEMORY);
    EXPECT_EQ(found, nullptr);
}

}  // namespace
