// Named blobs of a project: the bag's own operations, the set's unique
// names and front insertion, and the stored form with its bounds.
#include <gtest/gtest.h>

#include <string>

#include "foundation/persist/legacy_file.h"
#include "model/project/seq_bag.h"
#include "tests/model/project_record_io.h"

namespace {

using namespace project_records_test;

// Each hand-built image puts this id in its chunk header, so the save tests also prove that the
// set writes it.
constexpr std::uint16_t kBagSetId = 0x1013;

// 32 name bytes: the text, then zeros.
Bytes& Name(Bytes& b, const std::string& ansi) {
    b.text(ansi);
    // "FILESTATS" gets 23 zeros and a 31-letter name gets one. A text longer than 32 would widen
    // the field and shift the size that follows it.
    for (std::size_t i = ansi.size(); i < 32; ++i)
        b.u8(0);
    return b;
}

// The caller owns the bag until a set accepts it with AddBag, and otherwise must pass it to
// CSeqBag::Delete. Empty data goes in as size 0, which SetData must accept too.
CSeqBag* MakeBag(const char16_t* name, const std::string& data) {
    CSeqBag* bag = CSeqBag::Create();
    bag->SetName(name);
    EXPECT_TRUE(bag->SetData(data.data(), std::uint32_t(data.size())));
    return bag;
}

// Each name is followed by a semicolon, in index order, so one string comparison checks both the
// names and their places.
std::u16string Names(const CSeqBagSet& set) {
    std::u16string out;
    for (int i = 0; i < set.GetCount(); ++i)
        out += std::u16string(set.GetAt(i)->GetName()) + u";";
    return out;
}

TEST(SeqBag, DataCloneAndReadingFromAFile) {
    CSeqBag* bag = MakeBag(u"FADERS", "abc");
    CSeqBag* copy = bag->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy->GetName()), u"FADERS");
    ASSERT_EQ(copy->GetSize(), 3u);
    // The clone needs a buffer of its own: the source reads new data below, and the two bags are
    // deleted separately.
    EXPECT_NE(copy->GetData(), bag->GetData());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->GetData()), 3), "abc");

    // Four bytes serve the reads in turn: the first takes three, so the next request for two finds
    // one byte and comes up short.
    auto stream = persist_test::MemoryStream(Bytes().text("wxyz"));
    CFile file(stream.Get());
    EXPECT_TRUE(bag->ReadData(&file, 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bag->GetData()), 3), "wxy");
    // A short read, or nothing asked for, leaves the bag empty.
    EXPECT_FALSE(bag->ReadData(&file, 2));
    EXPECT_EQ(bag->GetSize(), 0u);
    EXPECT_EQ(bag->GetData(), nullptr);
    // The copy still holds "abc" here, so the zero size afterwards shows that a refused request
    // also drops the old data.
    EXPECT_FALSE(copy->ReadData(&file, 0));
    EXPECT_EQ(copy->GetSize(), 0u);
    CSeqBag::Delete(bag);
    CSeqBag::Delete(copy);
    CSeqBag::Delete(nullptr);
}

TEST(SeqBagSet, NamesAreUniqueExactAndNewBagsGoToTheFront) {
    CSeqBagSet set;
    ASSERT_EQ(set.AddBag(MakeBag(u"Title", "1")), 1);
    ASSERT_EQ(set.AddBag(MakeBag(u"TITLE", "2")), 1);  // case matters
    CSeqBag* duplicate = MakeBag(u"Title", "3");
    EXPECT_EQ(set.AddBag(duplicate), 0);  // refused: still the caller's
    CSeqBag::Delete(duplicate);
    EXPECT_EQ(Names(set), u"TITLE;Title;");

    CSeqBag* found = nullptr;
    ASSERT_EQ(set.FindBag(u"Title", &found), 1);
    EXPECT_EQ(found->GetData()[0], '1');
    // The out pointer may be null when just the presence of a name matters.
    EXPECT_EQ(set.FindBag(u"title", nullptr), 0);

    CSeqBag* taken = nullptr;
    // The pointer is fetched before the removal because RemoveBag with FALSE leaves the bag alive
    // and the set can no longer find it by name.
    set.FindBag(u"TITLE", &taken);
    EXPECT_EQ(set.RemoveBag(u"TITLE", FALSE), 1);  // the caller takes it
    EXPECT_EQ(set.RemoveBag(u"TITLE", TRUE), 0);
    CSeqBag::Delete(taken);

    CSeqBagSet copy;
    // The source now reads B, Title. Copying from its front and inserting each bag at the front of
    // the copy gives Title, B.
    set.AddBag(MakeBag(u"B", ""));
    ASSERT_EQ(copy.CopyFrom(set), 1);
    EXPECT_EQ(Names(copy), u"Title;B;");  // reversed
    EXPECT_EQ(copy.CopyFrom(set), 0);     // every name is taken now
    copy.RemoveAll(TRUE);
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST(SeqBagSet, StoredFormHoldsTheBagsInSetOrder) {
    CSeqBagSet set;
    set.AddBag(MakeBag(u"Title", "Song"));
    set.AddBag(MakeBag(u"FILESTATS", ""));  // now at the front

    Bytes body;
    // The body is a count, then per bag a 32-byte name, a size and the data: 4 + 36 + 40 = 80
    // bytes, the length given to the header.
    body.u32(2);
    Name(body, "FILESTATS").u32(0);
    Name(body, "Title").u32(4).text("Song");
    Bytes expected;
    Header(expected, body.data().size(), kBagSetId, 0).append(body);
    EXPECT_EQ(SaveImage(&set), expected.data());
}

TEST(SeqBagSet, LoadingPutsEachBagInFrontSoTheOrderReverses) {
    Bytes body;
    body.u32(3);
    Name(body, "A").u32(1).text("a");
    Name(body, "B").u32(0);
    Name(body, "C").u32(2).text("cc");
    Bytes image;
    Header(image, body.data().size(), kBagSetId, 0).append(body);

    CSeqBagSet set;
    ASSERT_EQ(LoadImage(&set, image), S_OK);
    EXPECT_EQ(Names(set), u"C;B;A;");
    EXPECT_EQ(set.GetAt(1)->GetData(), nullptr);  // a size of 0 has no data

    // Saving after a load writes C, B, A, so one round trip does not give back the same bytes. A
    // second one would restore the order.
    Bytes again;
    again.u32(3);
    Name(again, "C").u32(2).text("cc");
    Name(again, "B").u32(0);
    Name(again, "A").u32(1).text("a");
    Bytes expected;
    Header(expected, again.data().size(), kBagSetId, 0).append(again);
    EXPECT_EQ(SaveImage(&set), expected.data());
}

TEST(SeqBagSet, ADuplicateNameFailsTheLoadAfterTheFirstBag) {
    Bytes body;
    body.u32(3);
    Name(body, "Author").u32(1).text("x");
    Name(body, "Author").u32(1).text("y");
    Name(body, "Other").u32(0);
    Bytes image;
    Header(image, body.data().size(), kBagSetId, 0).append(body);

    CSeqBagSet set;
    EXPECT_EQ(LoadImage(&set, image), E_OUTOFMEMORY);
    // A failed load is not rolled back: the first "Author" stays in the set with its data, and
    // "Other" is never added.
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.GetAt(0)->GetData()[0], 'x');
}

TEST(SeqBagSet, NamesKeepAtMostThirtyOneCharacters) {
    const std::string thirtyOne(31, 'n');
    const std::string thirtyTwo(32, 'm');
    Bytes body;
    body.u32(2);
    // This name bypasses the helper's padding, so the reader has to end it itself, after 31
    // letters.
    body.text(thirtyTwo).u32(0);  // all 32 bytes used, no terminator
    Name(body, thirtyOne).u32(0);
    Bytes image;
    Header(image, body.data().size(), kBagSetId, 0).append(body);

    CSeqBagSet set;
    ASSERT_EQ(LoadImage(&set, image), S_OK);
    EXPECT_EQ(std::u16string(set.GetAt(0)->GetName()), std::u16string(31, u'n'));
    EXPECT_EQ(std::u16string(set.GetAt(1)->GetName()), std::u16string(31, u'm'));

    // The second trip reverses the order again but leaves the names at 31 letters, so the cut
    // happens once.
    CSeqBagSet again;
    ASSERT_EQ(LoadImage(&again, SaveImage(&set)), S_OK);
    EXPECT_EQ(std::u16string(again.GetAt(0)->GetName()), std::u16string(31, u'm'));
    EXPECT_EQ(std::u16string(again.GetAt(1)->GetName()), std::u16string(31, u'n'));
}

TEST(SeqBagSet, ABlobSizeBeyondTheChunkIsRefusedBeforeAnyAllocation) {
    // The chunk holds 4 data bytes. A size of nearly 4 GiB must not be
    // allocated, and one of 20 must not read on into the bytes that follow
    // the chunk in the stream.
    struct Case {
        std::uint32_t size;
        std::size_t tail;
    };
    // In the second case the stream still has 4 + 64 bytes after the size, enough for 20, so the
    // refusal can come just from the chunk's own length.
    for (const Case c : {Case{0xFFFFFFF0, 0}, Case{20, 64}}) {
        Bytes body;
        body.u32(1);
        Name(body, "Big").u32(c.size).text("data");
        Bytes image;
        // The header counts the body alone, and the tail is appended after it, outside the chunk.
        Header(image, body.data().size(), kBagSetId, 0).append(body).text(std::string(c.tail, 't'));
        CSeqBagSet set;
        EXPECT_EQ(LoadImage(&set, image), STG_E_READFAULT) << c.size;
        EXPECT_EQ(set.GetCount(), 0);
    }
}

}  // namespace
