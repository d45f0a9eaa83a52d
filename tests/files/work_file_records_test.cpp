// The small records and texts work files share with the stream data: the
// stream base record and time record against hand-written bytes, the shape
// record's value limits, and 8-bit texts handed to UTF-16 names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "files/records/stream_records.h"
#include "files/work_file_text.h"
#include "model/project/seq_bag.h"
#include "platform/system/text.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
// The sixteen bytes all differ, so a swapped or dropped byte shows up in the comparison.
constexpr GUID kRecordsGuid = platform::com::guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");

// Builds a stored time record: revision 1, then the 64-bit value, 12 bytes in all.
// TimeRecordRevisions below covers revisions 0 and 2.
Bytes RecordsTime(std::uint64_t value) {
    Bytes b;
    b.u32(1).u64(value);
    return b;
}

TEST(WorkFileRecords, StreamBaseRecordMatchesItsBytes) {
    // Whole ticks sit 16 bits up in a time value, so 960 ticks are stored as 960 * 65536 =
    // 62914560.
    const std::uint64_t tick = 1ull << 16;
    Bytes golden;
    // The order is revision, offset, start, length, GUID, index, then a one-byte name length and
    // the characters: 4 + 3 * 12 + 16 + 4 + 1 + 4 = 65 bytes.
    golden.u32(1).append(RecordsTime(0).data()).append(RecordsTime(960 * tick).data())
        .append(RecordsTime(1920 * tick).data()).guid(kRecordsGuid).u32(3).u8(4).text("Bass");

    stream_records::StreamBaseRecord record;
    record.offset.value = 0;
    record.start.value = 960 * tick;
    record.length.value = 1920 * tick;
    record.guid = kRecordsGuid;
    record.index = 3;
    record.name = "Bass";
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(stream_records::WriteStreamBaseRecord(out.Get(), record), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), golden.data());

    auto in = persist_test::MemoryStream(golden.data());
    stream_records::StreamBaseRecord back;
    ASSERT_EQ(stream_records::ReadStreamBaseRecord(in.Get(), &back), S_OK);
    EXPECT_TRUE(back.hasBody);
    EXPECT_EQ(back.start.value, 960 * tick);
    EXPECT_EQ(back.length.value, 1920 * tick);
    EXPECT_EQ(back.index, 3u);
    EXPECT_EQ(back.name, "Bass");

    // A 300-character name keeps its first 255 bytes and reads back so.
    record.name = std::string(300, 'n');
    // The name length is a single byte, so 255 is the longest name the record can state. A length
    // of 300 written unclipped would wrap to 44.
    auto longOut = persist_test::MemoryStream();
    ASSERT_EQ(stream_records::WriteStreamBaseRecord(longOut.Get(), record), S_OK);
    auto longIn = persist_test::MemoryStream(persist_test::StreamBytes(longOut.Get()));
    ASSERT_EQ(stream_records::ReadStreamBaseRecord(longIn.Get(), &back), S_OK);
    EXPECT_EQ(back.name, std::string(255, 'n'));

    // Every cut fails.
    const auto& bytes = golden.data();
    // Cuts run from an empty stream up to one byte short of the record. The whole record is left
    // out because it reads well.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        auto part = persist_test::MemoryStream(persist_test::Image(bytes.begin(), bytes.begin() + cut));
        EXPECT_EQ(stream_records::ReadStreamBaseRecord(part.Get(), &back), E_FAIL) << cut;
    }
}

TEST(WorkFileRecords, TimeRecordRevisions) {
    stream_records::TimeRecord time;
    time.value = 77;
    auto zero = persist_test::MemoryStream(Bytes().u32(0).data());
    ASSERT_EQ(stream_records::ReadTimeRecord(zero.Get(), &time), S_OK);
    EXPECT_FALSE(time.hasValue);  // the caller keeps its time
    // The value is set again so that the check after the next read speaks for that read alone.
    time.value = 77;
    auto newer = persist_test::MemoryStream(Bytes().u32(2).u64(5).data());
    // The stream holds 5, so a value still at 77 shows that a refused revision stores nothing.
    EXPECT_EQ(stream_records::ReadTimeRecord(newer.Get(), &time), E_FAIL);
    EXPECT_EQ(time.value, 77u);
}

TEST(WorkFileRecords, ShapeValuesStayWithinZeroAndOne) {
    const struct {
        double stored;
        double loaded;
    } rows[] = {
        {1.5, 1.0}, {-0.2, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}, {0.25, 0.25},
        {std::numeric_limits<double>::infinity(), 1.0},
    };
    // Both values take the same stored number, so each end is limited on its own. NaN needs its
    // row because it compares false with both limits, and a plain clamp would let it through.
    for (const auto& row : rows) {
        auto in = persist_test::MemoryStream(Bytes().u32(1).append(RecordsTime(10).data())
                                                 .append(RecordsTime(20).data()).f64(row.stored)
                                                 .f64(row.stored).u32(1).u32(6).data());
        stream_records::ShapeRecord shape;
        ASSERT_EQ(stream_records::ReadShapeRecord(in.Get(), &shape), S_OK);
        EXPECT_EQ(shape.startValue, row.loaded) << row.stored;
        EXPECT_EQ(shape.endValue, row.loaded) << row.stored;
        EXPECT_EQ(shape.start.value, 10u);
        EXPECT_EQ(shape.duration.value, 20u);
        EXPECT_EQ(shape.curve, 1u);
        EXPECT_EQ(shape.flags, 6u);
    }
    stream_records::ShapeRecord shape;
    // The 9 is a marker that a refused revision 2 must leave in place.
    shape.curve = 9;
    auto newer = persist_test::MemoryStream(Bytes().u32(2).data());
    EXPECT_EQ(stream_records::ReadShapeRecord(newer.Get(), &shape), E_FAIL);
    EXPECT_EQ(shape.curve, 9u);
    auto empty = persist_test::MemoryStream(Bytes().u32(0).data());
    ASSERT_EQ(stream_records::ReadShapeRecord(empty.Get(), &shape), S_OK);
    EXPECT_FALSE(shape.hasBody);
    // These 17 bytes are the revision, a full start time and one byte of the duration.
    auto cut = persist_test::MemoryStream(Bytes().u32(1).append(RecordsTime(10).data()).u8(0).data());
    EXPECT_EQ(stream_records::ReadShapeRecord(cut.Get(), &shape), E_FAIL);
}

TEST(WorkFileTexts, AnsiAndOemTextsBecomeUtf16) {
    CString text;
    // Plain widening would also turn E9 into U+00E9, but 80 becomes U+20AC only through the code
    // page table.
    SetTextFromAnsi(&text, "Caf\xE9 \x80");  // é and the euro sign in 1252
    EXPECT_EQ(text.str(), u"Caf\u00E9 \u20AC");
    // The text still holds the last string here, so an empty result shows that a null source
    // clears it.
    SetTextFromAnsi(&text, nullptr);
    EXPECT_TRUE(text.IsEmpty());

    CSeqBag* bag = CSeqBag::Create();
    ASSERT_NE(bag, nullptr);
    // Forty characters are more than a bag name holds; the first 31 are kept.
    const std::string longName(40, 'b');
    SetSeqBagNameFromAnsi(bag, longName.c_str());
    EXPECT_EQ(std::u16string(bag->GetName()), std::u16string(31, u'b'));
    CSeqBag::Delete(bag);

    // Code page 437: é, the box corner and the Greek alpha.
    EXPECT_EQ(platform::text::fromOem("\x82\xC9\xE0 A"), u"\u00E9\u2554\u03B1 A");
}

}  // namespace
