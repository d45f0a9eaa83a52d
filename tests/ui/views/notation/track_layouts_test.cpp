// The notation layouts of a track: string sets and their stored body, and
// percussion bindings with their block.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/persist/persist_ids.h"
#include "tests/support/persist_fixtures.h"
#include "ui/views/notation/track_layouts.h"

namespace {

using persist_test::Bytes;

// Strings are numbered from 1, so the loop includes GetStringCount() itself. The result holds only
// the strings in use, string 1 first, which lets one comparison check both the count and the
// tuning.
std::vector<std::int32_t> TabLayoutPitches(const CTabLayout& layout) {
    std::vector<std::int32_t> out;
    for (std::int32_t s = 1; s <= layout.GetStringCount(); ++s)
        out.push_back(layout.GetOpenPitch(s));
    return out;
}

// Changing the count adds or drops strings at the high end, where string 1 is, so a retuned low
// string survives. Going from 6 to 7 puts 69 in front of 64 and keeps the dropped 38 last; going
// back to 6 removes the 69 again.
TEST(TabLayout, StringCountsKeepTheLowStrings) {
    CTabLayout layout;
    EXPECT_EQ(TabLayoutPitches(layout), (std::vector<std::int32_t>{64, 59, 55, 50, 45, 40}));
    layout.SetOpenPitch(6, 38);  // drop D
    layout.SetStringCount(7);
    EXPECT_EQ(TabLayoutPitches(layout), (std::vector<std::int32_t>{69, 64, 59, 55, 50, 45, 38}));
    layout.SetStringCount(6);
    EXPECT_EQ(TabLayoutPitches(layout), (std::vector<std::int32_t>{64, 59, 55, 50, 45, 38}));
    // A count of 12 is cut to 8 rather than refused. String 9 then does not exist, and asking for
    // its pitch gives 0.
    layout.SetStringCount(12);
    EXPECT_EQ(layout.GetStringCount(), 8);
    EXPECT_EQ(layout.GetOpenPitch(1), 90);
    EXPECT_EQ(layout.GetOpenPitch(9), 0);
    // Pitches end at 127, so 128 changes nothing and string 1 still reads 90.
    layout.SetOpenPitch(1, 128);  // refused
    EXPECT_EQ(layout.GetOpenPitch(1), 90);
}

// The slot edits on the nine-byte array, with the pushed-off byte landing in the spare slot
// and removal leaving the last two slots equal.
TEST(TabLayout, TuningSlotEdits) {
    const std::vector<std::uint8_t> start = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Copies the raw array, including slots above the string count, which GetOpenPitch would not
    // show.
    const auto slots = [](const CTabLayout& layout) {
        return std::vector<std::uint8_t>(std::begin(layout.m_openPitch), std::end(layout.m_openPitch));
    };
    struct Case {
        bool insert;
        std::uint32_t index;
        std::vector<std::uint8_t> expected;
    };
    // Inserting at 7 moves the 8 into the spare slot and loses the 9; inserting at 8 only
    // overwrites the spare slot. Removing at 7 pulls the 9 down and leaves it in both last slots.
    // Removing at 8 or beyond has nothing to pull down, so the array stays as it was.
    const Case cases[] = {
        {true, 0, {99, 1, 2, 3, 4, 5, 6, 7, 8}},  {true, 7, {1, 2, 3, 4, 5, 6, 7, 99, 8}},
        {true, 8, {1, 2, 3, 4, 5, 6, 7, 8, 99}},  {false, 0, {2, 3, 4, 5, 6, 7, 8, 9, 9}},
        {false, 7, {1, 2, 3, 4, 5, 6, 7, 9, 9}},  {false, 8, start},
        {false, 40, start},
    };
    for (const Case& c : cases) {
        CTabLayout layout;
        std::copy(start.begin(), start.end(), layout.m_openPitch);
        if (c.insert)
            layout.InsertTuning(c.index, 99);
        else
            layout.RemoveTuning(c.index);
        EXPECT_EQ(slots(layout), c.expected) << (c.insert ? "insert at " : "remove at ") << c.index;
        // The slot edits move bytes only. The string count remains 6, and a caller that wants
        // another count has to set it separately.
        EXPECT_EQ(layout.GetStringCount(), 6);
    }
    // A new layout's six defaults stand in order, the slots above them empty.
    EXPECT_EQ(slots(CTabLayout()), (std::vector<std::uint8_t>{64, 59, 55, 50, 45, 40, 0, 0, 0}));
}

// A fret is the key minus the string's open pitch: on string 6 (open 40), key 40 gives 0 and key
// 62 gives 22. The answer is -1 when the fret is negative or above the highest fret, or when the
// layout has no such string, as with string 7 of six.
TEST(TabLayout, FretsAndSettings) {
    CTabLayout layout;
    EXPECT_EQ(layout.GetFret(40, 6), 0);
    EXPECT_EQ(layout.GetFret(62, 6), -1);  // fret 22 is above 21
    EXPECT_EQ(layout.GetFret(39, 6), -1);
    EXPECT_EQ(layout.GetFret(40, 7), -1);
    // Channels count from 0 here, so 9 is channel 10. With the skip flag set, a first channel of 9
    // moves on to 10; with the flag clear it stays 9.
    layout.SetGenerationSettings(1, 5, 3, 9, 1, 19);
    EXPECT_EQ(layout.m_firstChannel, 10);
    layout.SetGenerationSettings(1, 5, 3, 9, 0, 19);
    EXPECT_EQ(layout.m_firstChannel, 9);
}

TEST(TabLayout, StoredBodyAndClone) {
    CTabLayout fresh;
    auto out = persist_test::MemoryStream();
    {
        CPersistDDX ddx(out.Get(), TRUE, FALSE);
        ASSERT_EQ(fresh.Persist(persist_ids::MakeTag(0x1014, 0), &ddx), S_OK);
    }
    // An inactive layout is stored as a single zero byte, with no settings or pitches after it.
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), Bytes().u8(0).data());

    CTabLayout layout;
    layout.SetActive(1);
    layout.SetShowTab(1);
    // Going down to four strings drops 64 and 59 from the high end, so the body below ends in 55,
    // 50, 45 and 40.
    layout.SetStringCount(4);
    auto body = persist_test::MemoryStream();
    {
        CPersistDDX ddx(body.Get(), TRUE, FALSE);
        ASSERT_EQ(layout.Persist(persist_ids::MakeTag(0x1014, 0), &ddx), S_OK);
    }
    // After the two flag bytes come five 32-bit settings, among them the highest fret 21 and the
    // first channel 10, then the skip flag as one byte. The string count 4 says how many 32-bit
    // pitches follow, making 43 bytes in total.
    const persist_test::Image expected =
        Bytes().u8(1).u8(1).u32(2).u32(4).u32(0).u32(21).u32(10).u8(0).u32(4).u32(55).u32(50).u32(45).u32(40);
    EXPECT_EQ(persist_test::StreamBytes(body.Get()), expected);

    CTabLayout loaded;
    auto in = persist_test::MemoryStream(expected);
    {
        CPersistDDX ddx(in.Get(), FALSE, FALSE);
        ASSERT_EQ(loaded.Persist(persist_ids::MakeTag(0x1014, 0), &ddx), S_OK);
    }
    EXPECT_EQ(TabLayoutPitches(loaded), (std::vector<std::int32_t>{55, 50, 45, 40}));
    EXPECT_EQ(loaded.m_showTab, 1);

    ITrackLayout* copy = layout.Clone();
    ASSERT_NE(copy, nullptr);
    auto* tab = static_cast<CTabLayout*>(copy);
    // The clone carries the tuning and the active flag, and its GetPersist must return the clone's
    // own interface, not that of the source. The caller ends its life through Destroy.
    EXPECT_EQ(TabLayoutPitches(*tab), TabLayoutPitches(layout));
    EXPECT_EQ(tab->m_active, 1);
    EXPECT_EQ(tab->GetPersist(), static_cast<IPersistStream*>(tab));
    copy->Destroy();

    auto wrong = persist_test::MemoryStream();
    CPersistDDX ddx(wrong.Get(), TRUE, FALSE);
    // The same tag number with 1 in place of 0 as its second part is refused, even when writing.
    EXPECT_EQ(layout.Persist(persist_ids::MakeTag(0x1014, 1), &ddx), E_PERSIST_UNKNOWNVERSION);
}

// The older work-file record: nine words, then one word per string whose
// low byte is the open pitch; an image that ends early is refused.
TEST(TabLayout, OlderImagesFillTheFieldsTheyHold) {
    // The word 0x143 shows that only the low byte counts: string 1 becomes 0x43.
    const std::vector<std::uint8_t> image =
        Bytes().u32(1).u32(1).u32(3).u32(5).u32(2).u32(15).u32(4).u32(1).u32(4)
            .u32(0x143).u32(0x2D).u32(0x32).u32(0x37).data();
    CTabLayout layout;
    EXPECT_TRUE(layout.LoadLegacyImage(image.data(), image.size()));
    EXPECT_EQ(layout.m_showTab, 1);
    EXPECT_EQ(layout.m_method, 3);
    EXPECT_EQ(layout.m_highestFret, 15);
    EXPECT_EQ(layout.m_firstChannel, 4);
    EXPECT_EQ(layout.m_skipChannel10, 1);
    EXPECT_EQ(TabLayoutPitches(layout), (std::vector<std::int32_t>{0x43, 0x2D, 0x32, 0x37}));

    // The nine leading words take 36 bytes and the four string words 16. The cuts leave nothing,
    // part of the first word, one byte less than the nine words, and one byte less than the whole
    // image.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{35}, image.size() - 1}) {
        CTabLayout partial;
        EXPECT_FALSE(partial.LoadLegacyImage(image.data(), cut)) << cut;
    }
    // A damaged string count reads no more strings than a layout has.
    const std::vector<std::uint8_t> many =
        Bytes().u32(0).u32(0).u32(2).u32(4).u32(0).u32(21).u32(10).u32(0).u32(0x7FFFFFFF).data();
    CTabLayout clamped;
    // The load fails because no string words follow the nine, yet the count it leaves behind is
    // already limited to kMaxStrings.
    EXPECT_FALSE(clamped.LoadLegacyImage(many.data(), many.size()));
    EXPECT_EQ(clamped.GetStringCount(), CTabLayout::kMaxStrings);
}

TEST(PercLayout, BindingsMoveBetweenDisplayKeys) {
    CPercLayout layout;
    const CPercLayout::Look unbound = layout.GetDisplayOf(38);
    EXPECT_EQ(unbound.displayKey, 60);
    EXPECT_EQ(unbound.head, 2);
    // The count is 1 even though nothing is bound to 72, so it cannot tell an unused display key
    // from one with a single binding. IsDisplayKeyUsed answers that question.
    EXPECT_EQ(layout.GetKeyCountAt(72), 1);
    EXPECT_EQ(layout.GetDefaultKey(), 58u);

    ASSERT_TRUE(layout.SetBinding(38, 72, 0, 0, 0));
    ASSERT_TRUE(layout.SetBinding(40, 72, 1, 2, 1));
    EXPECT_EQ(layout.GetKeyCountAt(72), 2);
    // Binding a key again moves it: 72 goes from two keys to one when 38 leaves for 74, and is
    // unused once 40 follows.
    ASSERT_TRUE(layout.SetBinding(38, 74, 0, 0, 0));
    EXPECT_EQ(layout.GetKeyCountAt(72), 1);
    ASSERT_TRUE(layout.SetBinding(40, 74, 1, 2, 1));
    EXPECT_FALSE(layout.IsDisplayKeyUsed(72));
    EXPECT_EQ(layout.GetDisplayOf(40).circled, 1);
    EXPECT_EQ(layout.GetDisplayOf(40).mark, 2);
    EXPECT_FALSE(layout.SetBinding(128, 60, 0, 0, 0));
    EXPECT_FALSE(layout.SetBinding(10, -1, 0, 0, 0));
    EXPECT_FALSE(layout.RemoveBinding(11));
}

TEST(PercLayout, StoredBlockRoundTripsAndBadCountsAreRefused) {
    CPercLayout layout;
    ASSERT_TRUE(layout.SetBinding(42, 79, 1, 0, 0));
    ASSERT_TRUE(layout.SetBinding(36, 65, 0, 0, 0));
    auto out = persist_test::MemoryStream();
    {
        CPersistDDX ddx(out.Get(), TRUE, FALSE);
        ASSERT_EQ(layout.Persist(persist_ids::MakeTag(0x1015, 0), &ddx), S_OK);
    }
    // The leading 17 is the size of what follows: 1 for the default key, 4 for the look of unbound
    // keys, 2 for the count and 5 for each of two bindings. A look holds the display key in its
    // low byte and the head in the next. Bindings are stored by ascending key, so 36 precedes 42
    // although it was bound later.
    const persist_test::Image expected = Bytes()
                                             .u32(17)
                                             .u8(58)
                                             .u32(60 | 2 << 8)
                                             .u16(2)
                                             .u8(36)
                                             .u32(65)
                                             .u8(42)
                                             .u32(79 | 1 << 8);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), expected);

    CPercLayout loaded;
    auto in = persist_test::MemoryStream(expected);
    {
        CPersistDDX ddx(in.Get(), FALSE, FALSE);
        ASSERT_EQ(loaded.Persist(persist_ids::MakeTag(0x1015, 0), &ddx), S_OK);
    }
    EXPECT_EQ(loaded.GetDisplayOf(42).displayKey, 79);
    EXPECT_EQ(loaded.GetDisplayOf(42).head, 1);
    ITrackLayout* copy = loaded.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<CPercLayout*>(copy)->GetDisplayOf(36).displayKey, 65);
    copy->Destroy();

    // A block whose count runs past its end binds nothing beyond it.
    const std::uint8_t shortBlock[] = {58, 60, 2, 0, 0, 9, 0};
    CPercLayout cut;
    EXPECT_FALSE(cut.ReadBlock(shortBlock, sizeof shortBlock));
    EXPECT_FALSE(cut.IsKeyBound(0));
}

}  // namespace
