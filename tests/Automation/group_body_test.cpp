// The stream bodies of a connection group: golden bytes of each version
// written by hand from the layouts, the value clamp, records round-tripped
// through a document, and damaged bodies (every cut, oversized counts and
// names, frames of the wrong size, bytes left over) refused without touching
// the caller's record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Automation/group_body.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/persist_fixtures.h"

namespace {

using automation_test::FakeAutomationDoc;
using persist_test::Bytes;
using persist_test::Image;

// Checks loading, saving and sizing of group bodies against byte images built by hand, so a
// mistake shared by reader and writer still shows. Current and Old build the images, and Load
// feeds them to LoadGroupBody with a body size that a test may set apart from the real byte count.
// The golden, clamp and older-version tests use whole images; the last test cuts or alters them
// and expects the caller's record to stay as it was. Records are the exception, compared only
// after a trip through the writer itself.
constexpr GUID kGang = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};

// Version 3: state 2, value v, time 500, range [0.25, 0.75], gang when given,
// enabled, armed, name "ab", no records, offset mode, offset 0.5, initial 0.125.
Image Current(double v, bool withGang) {
    Bytes b;
    b.u32(2);
    b.f64(v).u64(500);
    b.f64(0.25).f64(0.75);
    b.u8(withGang ? 1 : 0);
    if (withGang)
        b.guid(kGang);
    // The name length counts bytes with the terminator: "ab" is three 16-bit units, so 6. An
    // absent gang is a 0 flag with no GUID after it.
    b.u8(1).u8(1).u32(6).u16('a').u16('b').u16(0).u32(0).u8(1);
    b.f64(0.5).f64(0.125);
    return b;
}

// Version 0 or 1, every field framed.
Image Old(int version) {
    // Each field follows its own u32 byte size, and the size often sits at the end of the line
    // before its field. Unlike the current layout, flags take 4 bytes and the gang GUID has no
    // presence flag.
    Bytes b;
    b.u32(4).u32(2).u32(8);
    b.f64(1.5).u32(8).u64(500).u32(8);
    b.f64(0.25).u32(8);
    b.f64(0.75).u32(16);
    b.guid(kGang);
    if (version == 1)
        b.u32(4).u32(0);  // disabled
    b.u32(4).u32(1).u32(6).u16('a').u16('b').u16(0).u32(4).u32(0);
    return b;
}

// The default size means "as many bytes as the image has". The document is new on each call, so a
// body is never loaded with the document that saved it.
HRESULT Load(const Image& bytes, int version, GroupBody* body, std::uint64_t size = ~0ull) {
    FakeAutomationDoc doc;
    auto stream = persist_test::MemoryStream(bytes);
    return LoadGroupBody(stream.Get(), version, size == ~0ull ? bytes.size() : size, &doc, body);
}

TEST(GroupBody, CurrentVersionGoldenBytes) {
    for (const bool withGang : {false, true}) {
        GroupBody body;
        body.valueState = 2;
        body.value = 0.5;
        body.valueTime = 500;
        body.mappedMin = 0.25;
        body.mappedMax = 0.75;
        // enabled is not set here, yet the expected image holds a 1 for it, so the test also
        // relies on a new GroupBody being enabled.
        body.gang = withGang ? kGang : GUID_NULL;
        body.recordArmed = true;
        body.name = u"ab";
        body.offsetMode = true;
        body.offsetValue = 0.5;
        body.initialOffset = 0.125;
        FakeAutomationDoc doc;
        auto stream = persist_test::MemoryStream();
        ASSERT_EQ(SaveGroupBody(stream.Get(), body, &doc), S_OK);
        const Image expected = Current(0.5, withGang);
        EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);
        EXPECT_EQ(GroupBodySize(body), expected.size());
        // The fixed fields take 64 bytes and the name 6, giving 70 without a gang and 86 with its
        // GUID.
        EXPECT_EQ(expected.size(), 64u + 6 + (withGang ? 16 : 0));

        GroupBody back;
        ASSERT_EQ(Load(expected, 3, &back), S_OK);
        EXPECT_EQ(back.valueState, 2u);
        EXPECT_EQ(back.value, 0.5);
        EXPECT_EQ(back.valueTime, 500);
        EXPECT_EQ(back.mappedMax, 0.75);
        EXPECT_EQ(back.gang, body.gang);
        EXPECT_TRUE(back.enabled);
        EXPECT_TRUE(back.recordArmed);
        EXPECT_EQ(back.name, std::optional<std::u16string>(u"ab"));
        EXPECT_TRUE(back.offsetMode);
        EXPECT_EQ(back.initialOffset, 0.125);
    }
}

TEST(GroupBody, ValuesOutsideTheRangeAreClampedInTheCurrentVersionOnly) {
    struct Case {
        double stored;
        double loaded;
    };
    for (const Case c : {Case{1.7, 1.0}, Case{-0.5, 0.0}, Case{0.3, 0.3}}) {
        GroupBody body;
        ASSERT_EQ(Load(Current(c.stored, false), 3, &body), S_OK);
        EXPECT_EQ(body.value, c.loaded) << c.stored;
    }
    GroupBody old;
    ASSERT_EQ(Load(Old(1), 1, &old), S_OK);
    EXPECT_EQ(old.value, 1.5);
}

TEST(GroupBody, OlderVersions) {
    GroupBody v0;
    ASSERT_EQ(Load(Old(0), 0, &v0), S_OK);
    EXPECT_TRUE(v0.enabled);  // version 0 keeps the group enabled
    EXPECT_TRUE(v0.recordArmed);
    EXPECT_EQ(v0.gang, kGang);
    EXPECT_EQ(v0.name, std::optional<std::u16string>(u"ab"));

    GroupBody v1;
    ASSERT_EQ(Load(Old(1), 1, &v1), S_OK);
    EXPECT_FALSE(v1.enabled);
    EXPECT_EQ(v1.valueTime, 500);

    Bytes offsets;
    offsets.u32(4).u32(1).u32(8);
    offsets.f64(0.5).u32(8);
    offsets.f64(0.25);
    // A version 2 body holds only the three offset fields and is loaded over the record that
    // version 1 filled. The order matters: enabled is false from that earlier load, and finding it
    // still false shows the load did not reset the record.
    ASSERT_EQ(Load(offsets, 2, &v1), S_OK);
    EXPECT_TRUE(v1.offsetMode);
    EXPECT_EQ(v1.offsetValue, 0.5);
    EXPECT_EQ(v1.initialOffset, 0.25);
    EXPECT_FALSE(v1.enabled);  // the earlier version's fields stay
}

TEST(GroupBody, RecordsRoundTripThroughTheDocument) {
    GroupBody body;
    body.records.emplace_back(CONNTYPE_AUDIO, CONTAINER_TRACK, 3, GUID_NULL, CATEGORY_MIXER,
                              GUID_NULL, GUID_NULL, 1, u"Volume");
    body.records.emplace_back(CONNTYPE_MIDI, CONTAINER_BUS, 2, GUID_NULL, CATEGORY_MIXER, GUID_NULL,
                              GUID_NULL, 7, nullptr);
    FakeAutomationDoc doc;
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(SaveGroupBody(stream.Get(), body, &doc), S_OK);
    const Image bytes = persist_test::StreamBytes(stream.Get());
    EXPECT_EQ(bytes.size(), GroupBodySize(body));
    GroupBody back;
    ASSERT_EQ(Load(bytes, 3, &back), S_OK);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_TRUE(CConnectionAttributes::Matches(back.records[0], body.records[0]));
    EXPECT_TRUE(CConnectionAttributes::Matches(back.records[1], body.records[1]));
    // The records differ, so this guards against a Matches that accepts everything.
    EXPECT_FALSE(CConnectionAttributes::Matches(back.records[0], body.records[1]));
}

TEST(GroupBody, DamagedBodiesAreRefusedAndLeaveTheRecordAlone) {
    GroupBody untouched;
    untouched.name = u"keep";
    // size is what the loader is told, which may differ from the bytes in the stream. Each call
    // starts from a new copy of the record, and the name "keep" and value 0.0 would reveal a load
    // that stored fields before failing.
    const auto check = [&](const Image& bytes, int version, HRESULT hr, std::uint64_t size,
                           const std::string& what) {
        GroupBody body = untouched;
        EXPECT_EQ(Load(bytes, version, &body, size), hr) << what;
        EXPECT_EQ(body.name, untouched.name) << what;
        EXPECT_EQ(body.value, 0.0) << what;
    };
    const Image v3 = Current(0.5, true);
    const Image v1 = Old(1);
    for (std::size_t cut = 0; cut < v3.size(); ++cut)
        check(Image(v3.begin(), v3.begin() + cut), 3, STG_E_READFAULT, cut,
              "v3 cut at " + std::to_string(cut));
    for (std::size_t cut = 0; cut < v1.size(); ++cut) {
        GroupBody body = untouched;
        // Any failure code will do here, while the version 3 cuts must all give STG_E_READFAULT.
        EXPECT_TRUE(FAILED(Load(Image(v1.begin(), v1.begin() + cut), 1, &body, cut))) << cut;
        EXPECT_EQ(body.name, untouched.name);
    }

    Image extra = v3;
    extra.push_back(0);
    check(extra, 3, STG_E_UNKNOWN, extra.size(), "a byte left over");
    // The stream still holds every byte, so the refusal has to come from the stated size, one byte
    // short.
    check(v3, 3, STG_E_READFAULT, v3.size() - 1, "body smaller than its fields");

    Bytes bigName;
    bigName.u32(2);
    bigName.f64(0.5).u64(0);
    bigName.f64(0).f64(1).u8(0).u8(1).u8(0).u32(0x7FFFFFF0);
    // The length is even, so only its range is wrong: 43 bytes are present and 83 are claimed,
    // leaving 40 for a name of about two billion.
    check(bigName, 3, STG_E_READFAULT, bigName.data().size() + 40, "name beyond the body");

    Bytes oddName;
    oddName.u32(2);
    oddName.f64(0.5).u64(0);
    oddName.f64(0).f64(1).u8(0).u8(1).u8(0).u32(3).u8('a').u8('b').u8(0);
    // The extra 21 bytes are the room the fields after the name need: 4 for the record count, 1
    // for the offset flag and 16 for two doubles. With that allowed for, the odd length is what
    // gets the body refused.
    check(oddName, 3, STG_E_INVALIDHEADER, oddName.data().size() + 21, "odd name length");

    Bytes manyRecords;
    manyRecords.u32(2);
    manyRecords.f64(0.5).u64(0);
    // Over four billion records are claimed with 17 bytes left, all of them belonging to the
    // offset fields.
    manyRecords.f64(0).f64(1).u8(0).u8(1).u8(0).u32(0).u32(0xFFFFFFFF).u8(0);
    manyRecords.f64(0).f64(0);
    check(manyRecords, 3, STG_E_READFAULT, manyRecords.data().size(), "record count");

    Image badFrame = v1;
    // Changes the low byte of the first frame size from 4 to 8. Enough bytes follow to read 8, so
    // the size itself must be checked.
    badFrame[0] = 8;  // the value state claims 8 bytes
    check(badFrame, 1, STG_E_INVALIDHEADER, badFrame.size(), "frame size");
    // The body is valid version 3 data, so the version number alone causes the refusal.
    check(v3, 4, STG_E_INVALIDPARAMETER, v3.size(), "version 4");
    check(v3, -1, STG_E_INVALIDPARAMETER, v3.size(), "version -1");
}

}  // namespace
