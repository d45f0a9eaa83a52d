// Chunk persistence: the stored chunk forms, version handling on load, the
// exchange operations, sizes, the dirty flag and refusals of damaged input.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>

#include "foundation/persist/chunk_writer.h"
#include "foundation/persist/null_write_stream.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_object.h"
#include "platform/com/task_mem.h"
#include "tests/support/persist_fixtures.h"

using namespace persist_test;

namespace {

// It forms the upper 16 bits of a chunk tag and the version the lower 16, so version 3 of this
// class is stored as 0x12340003.
constexpr std::uint16_t kC = 0x1234;  // class identifier of the test records

// The saved chunk: the bytes up to where the save left the stream. (Headers
// of dropped chunks may lie beyond it until something overwrites them.)
Image Saved(TestRecord& record, BOOL clearDirty = TRUE) {
    auto stream = MemoryStream();
    // EXPECT, since the ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    EXPECT_EQ(record.Save(stream.Get(), clearDirty), S_OK);
    Image bytes = StreamBytes(stream.Get());
    bytes.resize(Position(stream.Get()));
    return bytes;
}

// ---------------------------------------------------------------------------
// Stored forms, written by hand from the chunk layout.

TEST(PersistChunkForm, VersionZeroObjectIsOneSingleVersionChunk) {
    TestRecord r(kC, 0);
    r.bodies[0] = {0xCAFEF00D};
    // A chunk is an 8-byte length, a 4-byte tag and the body. The length counts its own header, so
    // one 4-byte word gives 8 + 4 + 4 = 16. Version 0 is also the lowest version, so the body
    // follows the header directly.
    EXPECT_EQ(Saved(r), Bytes().u64(16).u32(0x12340000).u32(0xCAFEF00D).data());
}

TEST(PersistChunkForm, VersionOneObjectNestsOneChunkPerVersion) {
    TestRecord r(kC, 1);
    r.bodies[0] = {0xA};
    r.bodies[1] = {0xB};
    // The outer chunk carries the object's version and holds one chunk for each version: 12 bytes
    // of header plus twice 16 makes 44.
    const Image expected = Bytes()
                               .u64(44)
                               .u32(0x12340001)
                               .u64(16)
                               .u32(0x12340000)
                               .u32(0xA)
                               .u64(16)
                               .u32(0x12340001)
                               .u32(0xB);
    EXPECT_EQ(Saved(r), expected);
    // Bodies are written from the lowest version upwards, which is also the order in which a
    // reader meets them.
    EXPECT_EQ(r.persistCalls, (std::vector<std::uint16_t>{0, 1}));
}

TEST(PersistChunkForm, NestedChunksStartAtTheLowestVersionWritten) {
    // The last argument is the lowest version written. Version 0 gets neither a chunk nor a
    // Persist call.
    TestRecord r(kC, 2, false, 1);
    r.bodies[1] = {0xB};
    r.bodies[2] = {0xC};
    const Image saved = Saved(r);
    EXPECT_EQ(saved, Bytes()
                         .u64(44)
                         .u32(0x12340002)
                         .u64(16)
                         .u32(0x12340001)
                         .u32(0xB)
                         .u64(16)
                         .u32(0x12340002)
                         .u32(0xC)
                         .data());
    EXPECT_EQ(r.persistCalls, (std::vector<std::uint16_t>{1, 2}));
    ULARGE_INTEGER size{};
    ASSERT_EQ(r.GetSizeMax(&size), S_OK);
    // The size must leave out the unwritten version as well: 12 + 16 + 16 = 44. Counting version 0
    // would add another header of 12.
    EXPECT_EQ(size.QuadPart, saved.size());

    // A chunk of the lowest version itself is one plain body.
    TestRecord reader(kC, 2, false, 1);
    // Readers in these tests get as many placeholder words as the stored body holds; what was read
    // is then checked in loaded.
    reader.bodies[1] = {0};
    // The tag's version equals the reader's lowest version, so the bytes after the header are the
    // body and not another chunk header.
    auto stream = MemoryStream(Bytes().u64(16).u32(0x12340001).u32(0x5));
    ASSERT_EQ(reader.Load(stream.Get()), S_OK);
    EXPECT_EQ(reader.loaded[1], std::vector<std::uint32_t>{5});

    // A lowest version above the current one is taken as the current one.
    TestRecord single(kC, 1, false, 4);
    // The lowest version 4 is lowered to the current 1. Current and lowest are then equal, which
    // gives the plain form without nesting.
    single.bodies[1] = {0xD};
    EXPECT_EQ(Saved(single), Bytes().u64(16).u32(0x12340001).u32(0xD).data());
}

TEST(PersistChunkForm, EmptyVersionBodiesFollowTheSwitch) {
    TestRecord r(kC, 2);
    r.bodies[2] = {0x77};
    {
        // The two settings sit in separate blocks, so that the lifetimes of the switch objects do
        // not overlap.
        KeepEmptySwitch keep(TRUE);
        // Two empty versions cost a bare header each: 12 + 12 + 12 + 16 = 52.
        const Image expected = Bytes()
                                   .u64(52)
                                   .u32(0x12340002)
                                   .u64(12)
                                   .u32(0x12340000)
                                   .u64(12)
                                   .u32(0x12340001)
                                   .u64(16)
                                   .u32(0x12340002)
                                   .u32(0x77);
        EXPECT_EQ(Saved(r), expected);
    }
    {
        KeepEmptySwitch drop(FALSE);
        // Only version 2 is left inside, so the length shrinks to 12 + 16 = 28. The outer tag is
        // the same as before, and it still tells the object's version.
        const Image expected = Bytes().u64(28).u32(0x12340002).u64(16).u32(0x12340002).u32(0x77);
        EXPECT_EQ(Saved(r), expected);
    }
}

TEST(PersistChunkForm, EmptyBodiesAndDroppedChunks) {
    KeepEmptySwitch drop(FALSE);
    {
        // A version-0 object with nothing to say leaves no bytes: the next
        // write lands where its chunk would have started.
        TestRecord empty(kC, 0);
        auto stream = MemoryStream();
        ASSERT_EQ(empty.Save(stream.Get(), TRUE), S_OK);
        // The position is what counts, not the stream's size: the abandoned header may still be in
        // the stream, and the next write covers it.
        EXPECT_EQ(Position(stream.Get()), 0u);
    }
    {
        // The outer chunk of a multi-version object stays even when every
        // nested chunk was dropped.
        TestRecord allEmpty(kC, 3);
        // Just the header, whose tag still records version 3.
        EXPECT_EQ(Saved(allEmpty), Bytes().u64(12).u32(0x12340003).data());
    }
}

TEST(PersistChunkForm, NestedObjectsAreChunksInsideTheBody) {
    TestRecord child(0x2222, 0);
    child.bodies[0] = {5};
    TestRecord parent(kC, 0);
    parent.bodies[0] = {9};
    parent.children = {&child};
    // The parent's own word comes first and the child's whole chunk after it. The child's 16 bytes
    // count in the parent's length: 12 + 4 + 16 = 32.
    const Image expected = Bytes().u64(32).u32(0x12340000).u32(9).u64(16).u32(0x22220000).u32(5);
    EXPECT_EQ(Saved(parent), expected);
}

// ---------------------------------------------------------------------------
// Loading and versions.

TEST(PersistLoad, ReadersOfEachVersionTakeWhatTheyKnow) {
    const Image v1 = Bytes()
                         .u64(44)
                         .u32(0x12340001)
                         .u64(16)
                         .u32(0x12340000)
                         .u32(0xA)
                         .u64(16)
                         .u32(0x12340001)
                         .u32(0xB);
    {
        TestRecord older(kC, 0);
        older.bodies[0] = {0};
        // This reader's version is 0, but it has a body for version 1 too. If that chunk were
        // wrongly handed to it, the value would turn up in loaded, and the comparison of the whole
        // map would fail.
        older.bodies[1] = {0};
        auto stream = MemoryStream(v1);
        ASSERT_EQ(older.Load(stream.Get()), S_OK);
        EXPECT_EQ(older.loaded, (std::map<std::uint16_t, std::vector<std::uint32_t>>{{0, {0xA}}}));
        EXPECT_EQ(Position(stream.Get()), 44u) << "the newer body is skipped, not left behind";
    }
    {
        TestRecord same(kC, 1);
        same.bodies[0] = {0};
        same.bodies[1] = {0};
        auto stream = MemoryStream(v1);
        ASSERT_EQ(same.Load(stream.Get()), S_OK);
        EXPECT_EQ(same.loaded,
                  (std::map<std::uint16_t, std::vector<std::uint32_t>>{{0, {0xA}}, {1, {0xB}}}));
        EXPECT_EQ(same.persistCalls, (std::vector<std::uint16_t>{0, 1}));
    }
}

TEST(PersistLoad, ChunkFromANewerProgramSkipsItsNewerVersions) {
    // Written at version 3; the reader knows versions 0 and 1.
    const Image v3 = Bytes()
                         .u64(72)
                         .u32(0x12340003)
                         .u64(16)
                         .u32(0x12340000)
                         .u32(1)
                         .u64(16)
                         .u32(0x12340001)
                         .u32(2)
                         .u64(16)
                         .u32(0x12340002)
                         .u32(3)
                         .u64(12)
                         .u32(0x12340003)
                         .u32(0xEEEEEEEE);  // whatever follows the chunk
    TestRecord reader(kC, 1);
    reader.bodies[0] = {0};
    reader.bodies[1] = {0};
    auto stream = MemoryStream(v3);
    ASSERT_EQ(reader.Load(stream.Get()), S_OK);
    EXPECT_EQ(reader.loaded,
              (std::map<std::uint16_t, std::vector<std::uint32_t>>{{0, {1}}, {1, {2}}}));
    // The reader moves to the end given by the outer length, past versions it does not know, so
    // that the next object can be read from there.
    EXPECT_EQ(Position(stream.Get()), 72u);
}

TEST(PersistLoad, RoundTripOfATreeThroughAMemoryStream) {
    TestRecord leaf(0x3333, 1);
    leaf.bodies[0] = {10};
    leaf.bodies[1] = {11, 12};
    TestRecord root(kC, 2);
    root.bodies[0] = {1};
    root.bodies[2] = {3};
    root.children = {&leaf};
    const Image saved = Saved(root);

    // Loading fills an existing tree and does not build one, so the reading side must be set up
    // with the same identifiers, versions and children before the call.
    TestRecord leafIn(0x3333, 1);
    leafIn.bodies[0] = {0};
    leafIn.bodies[1] = {0, 0};
    TestRecord rootIn(kC, 2);
    rootIn.bodies[0] = {0};
    rootIn.bodies[2] = {0};
    rootIn.children = {&leafIn};
    auto stream = MemoryStream(saved);
    ASSERT_EQ(rootIn.Load(stream.Get()), S_OK);
    EXPECT_EQ(rootIn.loaded[0], std::vector<std::uint32_t>{1});
    EXPECT_EQ(rootIn.loaded[2], std::vector<std::uint32_t>{3});
    EXPECT_EQ(leafIn.loaded[1], (std::vector<std::uint32_t>{11, 12}));
    // Ending at the size of the image shows that both objects took exactly their own bytes.
    EXPECT_EQ(Position(stream.Get()), saved.size());
}

struct LoadCase {
    const char* name;
    Image bytes;
    std::uint16_t readerVersion;
    HRESULT expected;
    // Where a failed load leaves the stream, which shows how far reading got before the refusal.
    // 12 is just after the outer header, and 24 is after the nested one as well.
    std::uint64_t positionAfter;
};

TEST(PersistLoad, DamagedAndForeignChunks) {
    // Bad headers are refused before the body is read. A length of 20 promises 8 bytes of body
    // where 4 exist, which is a read fault at 12. An outer body of 8 bytes cannot hold a nested
    // header of 12, so that header is not even started. In the last row the nested chunk ends at
    // 28 of 32, and the 4 bytes left over are the error.
    const std::vector<LoadCase> cases = {
        {"another class identifier", Bytes().u64(16).u32(0x43210000).u32(1), 0, STG_E_INVALIDHEADER,
         12},
        // With 0 as the lowest written version, any version above 0 means nested chunks.
        {"version-1 chunk without nested chunks", Bytes().u64(16).u32(0x12340001).u32(1), 0,
         STG_E_INVALIDHEADER, 12},
        {"length below its own header", Bytes().u64(8).u32(0x12340000).u32(1), 0,
         STG_E_INVALIDHEADER, 12},
        {"length beyond the end of the stream", Bytes().u64(20).u32(0x12340000).u32(1), 0,
         STG_E_READFAULT, 12},
        {"header cut short", Bytes().u64(16).u16(0x1234), 0, STG_E_READFAULT, 10},
        {"nested chunk of another class",
         Bytes().u64(28).u32(0x12340001).u64(16).u32(0x55550000).u32(1), 1, STG_E_INVALIDHEADER,
         24},
        {"nested version above its outer chunk",
         Bytes().u64(28).u32(0x12340001).u64(16).u32(0x12340002).u32(1), 1, STG_E_INVALIDHEADER,
         24},
        {"nested length beyond its outer chunk",
         Bytes().u64(28).u32(0x12340001).u64(40).u32(0x12340000).u32(1).u64(0).u32(0), 1,
         STG_E_INVALIDHEADER, 24},
        {"nested length below its own header",
         Bytes().u64(28).u32(0x12340001).u64(4).u32(0x12340000).u32(1), 1, STG_E_INVALIDHEADER, 24},
        {"outer body too short for a nested header", Bytes().u64(20).u32(0x12340001).u64(16), 1,
         STG_E_INVALIDHEADER, 12},
        {"bytes left after the outer version's chunk",
         Bytes().u64(32).u32(0x12340001).u64(16).u32(0x12340001).u32(7).u32(0), 1, STG_E_UNKNOWN,
         28},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both bodies are set for readers of either version, so a refusal comes from the chunk and
        // not from a record with nothing to fill.
        TestRecord reader(kC, c.readerVersion);
        reader.bodies[0] = {0};
        reader.bodies[1] = {0};
        auto stream = MemoryStream(c.bytes);
        EXPECT_EQ(reader.Load(stream.Get()), c.expected);
        EXPECT_EQ(Position(stream.Get()), c.positionAfter);
    }
}

TEST(PersistLoad, MultiVersionChunksWithDroppedBodiesLoad) {
    {
        TestRecord reader(kC, 2);
        reader.bodies[0] = {0};
        // An outer chunk with nothing inside is valid: the load succeeds without a Persist call
        // and stops at 12, before the word that follows.
        auto stream = MemoryStream(Bytes().u64(12).u32(0x12340002).u32(0xFFFFFFFF));
        EXPECT_EQ(reader.Load(stream.Get()), S_OK);
        EXPECT_TRUE(reader.persistCalls.empty());
        EXPECT_EQ(Position(stream.Get()), 12u);
    }
    {
        // The chunk of the outer version itself was dropped.
        TestRecord reader(kC, 1);
        reader.bodies[0] = {0};
        // The only nested chunk, version 0, ends exactly at 28, the end of the outer one. A
        // missing last version is therefore accepted, while bytes left after it, as in the table
        // above, are not.
        auto stream = MemoryStream(Bytes().u64(28).u32(0x12340001).u64(16).u32(0x12340000).u32(4));
        EXPECT_EQ(reader.Load(stream.Get()), S_OK);
        EXPECT_EQ(reader.loaded[0], std::vector<std::uint32_t>{4});
    }
}

// A chunk cut at every byte never loads and never reads outside what is
// there (run under the sanitizers).
TEST(PersistLoad, TruncatedTreeFailsAtEveryCut) {
    TestRecord leaf(0x3333, 1);
    leaf.bodies[0] = {10};
    leaf.bodies[1] = {11};
    TestRecord root(kC, 1);
    root.bodies[0] = {1};
    root.bodies[1] = {2};
    root.children = {&leaf};
    const Image full = Saved(root);

    // The upper bound is included: the last round loads the complete image and shows that the
    // shorter ones failed because of the cut.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        // New records in each round, so nothing loaded by one cut can carry over to the next.
        TestRecord leafIn(0x3333, 1);
        leafIn.bodies[0] = {0};
        leafIn.bodies[1] = {0};
        TestRecord rootIn(kC, 1);
        rootIn.bodies[0] = {0};
        rootIn.bodies[1] = {0};
        rootIn.children = {&leafIn};
        // The prefix is copied into an image of its own. The bytes beyond the cut are then really
        // absent, and a read past the end is not quietly served from the full image.
        auto stream = MemoryStream(Image(full.begin(), full.begin() + cut));
        const HRESULT hr = rootIn.Load(stream.Get());
        if (cut == full.size()) {
            EXPECT_EQ(hr, S_OK);
        } else {
            // Any failure will do, since the code depends on whether the cut falls in a header or
            // a body.
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        }
    }
}

// ---------------------------------------------------------------------------
// Exchange operations.

class PersistExchange : public ::testing::Test {
protected:
    // Runs one exchange in saving mode on a new stream and returns all bytes written. The first
    // flag of CPersistDDX chooses the direction, TRUE for saving and FALSE for loading.
    Image Write(auto&& exchange) {
        auto stream = MemoryStream();
        CPersistDDX ddx(stream.Get(), TRUE, TRUE);
        EXPECT_EQ(exchange(ddx), S_OK);
        return StreamBytes(stream.Get());
    }
};

TEST_F(PersistExchange, StringForms) {
    CString abc(u"abc");
    // The count is in bytes and includes the NUL, so "abc" has 4.
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeString(&abc); }),
              Bytes().u32(4).text("abc").u8(0).data());
    CString empty;
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeString(&empty); }),
              Bytes().u32(1).u8(0).data());
    // A null string is stored as count 0 with no data, which keeps it apart from an empty one with
    // count 1 and its NUL. Loading gives an empty text for both.
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeString(nullptr); }),
              Bytes().u32(0).data());
    CString latin(u"caf\u00e9\u20ac");  // e-acute and the euro sign in Windows-1252
    // One byte per character in Windows-1252: five characters and the NUL make 6.
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeString(&latin); }),
              Bytes().u32(6).text("caf").u8(0xE9).u8(0x80).u8(0).data());

    WCHAR hi[] = u"hi";
    WCHAR* wide = hi;
    // Wide text differs in two ways: it is stored as UTF-16 and without a terminator. The count is
    // still in bytes, so "hi" has 4. The argument is a pointer to a pointer, because loading hands
    // back a new buffer through it.
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeWideString(&wide); }),
              Bytes().u32(4).u16('h').u16('i').data());

    BOOL five = 5, zero = 0;
    // Saving folds the value to one byte of 0 or 1, so 5 is stored as 1.
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeBool(&five); }), Bytes().u8(1).data());
    EXPECT_EQ(Write([&](CPersistDDX& d) { return d.ExchangeBool(&zero); }), Bytes().u8(0).data());
}

TEST_F(PersistExchange, LoadingStrings) {
    struct Case {
        const char* name;
        Image bytes;
        HRESULT expected;
        // The text afterwards. After a failure it is the "keep" set before the call, so the target
        // may change only once all the data has been read.
        std::u16string text;
    };
    // The count is taken as signed here, so 0xFFFFFFFE is -2 and loads as an empty text without an
    // error. The text ends at the first NUL or at the count, whichever comes first.
    const std::vector<Case> cases = {
        {"text with its NUL", Bytes().u32(4).text("abc").u8(0), S_OK, u"abc"},
        {"count of zero", Bytes().u32(0), S_OK, u""},
        {"negative count", Bytes().u32(0xFFFFFFFE), S_OK, u""},
        {"no NUL at all", Bytes().u32(3).text("xyz"), S_OK, u"xyz"},
        {"stops at the first NUL", Bytes().u32(5).text("ab").u8(0).text("cd"), S_OK, u"ab"},
        {"Windows-1252 byte", Bytes().u32(2).u8(0x80).u8(0), S_OK, u"\u20ac"},
        {"count beyond the data", Bytes().u32(0x7FFFFFFF).text("abc"), STG_E_READFAULT, u"keep"},
        {"short count beyond the data", Bytes().u32(10).text("abc"), STG_E_READFAULT, u"keep"},
        {"count cut short", Bytes().u16(4), STG_E_READFAULT, u"keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = MemoryStream(c.bytes);
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        CString s(u"keep");
        EXPECT_EQ(ddx.ExchangeString(&s), c.expected);
        EXPECT_EQ(s.str(), c.text);
    }
    // A long text goes through the heap buffer.
    const std::string big(3000, 'q');
    // The count is 3001 because the NUL belongs to it.
    auto stream = MemoryStream(Bytes().u32(3001).text(big).u8(0));
    CPersistDDX ddx(stream.Get(), FALSE, TRUE);
    CString s;
    ASSERT_EQ(ddx.ExchangeString(&s), S_OK);
    EXPECT_EQ(s.str(), std::u16string(3000, u'q'));
}

TEST_F(PersistExchange, LoadingWideStrings) {
    {
        // The count of 4 covers two characters. The word after them belongs to the next field, so
        // the position must be 8: 4 for the count and 4 for the text. The terminator is not
        // stored, so the loader has to add it.
        auto stream = MemoryStream(Bytes().u32(4).u16('o').u16('k').u32(0x99));
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        WCHAR* text = nullptr;
        ASSERT_EQ(ddx.ExchangeWideString(&text), S_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), u"ok");
        // The loaded text is task memory that the caller owns and must free.
        CoTaskMemFree(text);
        EXPECT_EQ(Position(stream.Get()), 8u);
    }
    // An odd byte count cannot be UTF-16 and is refused as a bad header. 0xFFFFFFFE is even and
    // fails only for lack of data, whereas ExchangeString takes the same count as negative and
    // succeeds.
    const std::vector<std::pair<Image, HRESULT>> bad = {
        {Bytes().u32(3).u8('a').u8(0).u8('b'), STG_E_INVALIDHEADER},  // odd byte count
        {Bytes().u32(0xFFFFFFFE).u16('a'), STG_E_READFAULT},          // beyond the data
        {Bytes().u32(6).u16('a').u16('b'), STG_E_READFAULT},
    };
    for (const auto& [bytes, expected] : bad) {
        auto stream = MemoryStream(bytes);
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        WCHAR* text = nullptr;
        EXPECT_EQ(ddx.ExchangeWideString(&text), expected);
        // A failed load leaves the pointer null, so the caller has nothing to free.
        EXPECT_EQ(text, nullptr);
    }
}

TEST_F(PersistExchange, BytesBoolsAndArguments) {
    {
        // Three bytes: the flag takes one, which leaves two for the four-byte read below.
        auto stream = MemoryStream(Bytes().u8(2).u16(0x0102));
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        BOOL b = 0;
        ASSERT_EQ(ddx.ExchangeBool(&b), S_OK);
        EXPECT_EQ(b, 2) << "a stored byte is not folded to 0/1";
        std::uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(ddx.ExchangeBytes(4, &v), STG_E_READFAULT) << "only two bytes are left";
    }
    CPersistDDX noStream(static_cast<IStream*>(nullptr), TRUE, TRUE);
    std::uint32_t v = 0;
    CString s;
    // A missing stream is reported before the arguments are looked at. ExchangeObject with a null
    // object therefore gives E_FAIL here and E_POINTER further down, where there is a stream.
    EXPECT_EQ(noStream.ExchangeBytes(4, &v), E_FAIL);
    EXPECT_EQ(noStream.ExchangeString(&s), E_FAIL);
    EXPECT_EQ(noStream.ExchangeObject(nullptr), E_FAIL);

    auto stream = MemoryStream();
    CPersistDDX writing(stream.Get(), TRUE, TRUE);
    CPersistDDX reading(stream.Get(), FALSE, TRUE);
    EXPECT_EQ(writing.ExchangeBytes(4, nullptr), E_POINTER);
    EXPECT_EQ(writing.ExchangeBool(nullptr), E_POINTER);
    EXPECT_EQ(writing.ExchangeWideString(nullptr), E_POINTER);
    EXPECT_EQ(writing.ExchangeObject(nullptr), E_POINTER);
    // Null is an error only when loading a string, since there is nowhere to put the text. When
    // saving it is a valid value with a stored form of its own.
    EXPECT_EQ(reading.ExchangeString(nullptr), E_POINTER);
}

// Notes the order in which ExchangeObject calls the hooks and the body, and lets a test choose
// what each hook returns.
class HookedRecord : public TestRecord {
public:
    HookedRecord() : TestRecord(0x4444, 0) { bodies[0] = {1}; }
    HRESULT beforeResult = S_OK;
    HRESULT afterResult = S_OK;
    std::vector<std::string> calls;
    HRESULT BeforeExchange(CPersistDDX*) override {
        calls.push_back("before");
        return beforeResult;
    }
    HRESULT AfterExchange(CPersistDDX*) override {
        calls.push_back("after");
        return afterResult;
    }
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        // Noted before the base class does the real exchange, so a body that fails still appears
        // in the list.
        calls.push_back("persist");
        return TestRecord::Persist(tag, ddx);
    }
};

TEST_F(PersistExchange, NestedObjectsAreBracketedByTheirHooks) {
    auto stream = MemoryStream();
    CPersistDDX ddx(stream.Get(), TRUE, TRUE);
    HookedRecord ok;
    EXPECT_EQ(ddx.ExchangeObject(&ok), S_OK);
    EXPECT_EQ(ok.calls, (std::vector<std::string>{"before", "persist", "after"}));

    HookedRecord refused;
    refused.beforeResult = E_ACCESSDENIED;
    // A refusal by the first hook becomes the result, and neither the body nor the closing hook
    // runs.
    EXPECT_EQ(ddx.ExchangeObject(&refused), E_ACCESSDENIED);
    EXPECT_EQ(refused.calls, std::vector<std::string>{"before"});

    HookedRecord afterFails;
    afterFails.afterResult = E_UNEXPECTED;
    // By now the body has been written, yet the closing hook's error still becomes the result of
    // the exchange.
    EXPECT_EQ(ddx.ExchangeObject(&afterFails), E_UNEXPECTED);

    // A failed load does not run the closing hook.
    auto empty = MemoryStream();
    CPersistDDX reading(empty.Get(), FALSE, TRUE);
    HookedRecord reader;
    EXPECT_EQ(reading.ExchangeObject(&reader), STG_E_READFAULT);
    EXPECT_EQ(reader.calls, std::vector<std::string>{"before"});
}

// A hooked record behind another polymorphic base, so that its hook side
// sits at another distance from the IPersistStream pointer handed over.
struct LeadingBase {
    virtual ~LeadingBase() = default;
    std::uint64_t filler[3] = {1, 2, 3};
};
class ShiftedHookedRecord : public LeadingBase, public HookedRecord {};

// An object that persists itself without the body-routine side.
class PlainPersist : public IPersistStream {
public:
    std::uint32_t value = 0x51;
    int saves = 0;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the object lives on the test's stack and must not delete itself.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        ULONG got = 0;
        return stream->Read(&value, 4, &got);
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ++saves;
        ULONG put = 0;
        return stream->Write(&value, 4, &put);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

TEST_F(PersistExchange, EveryExchangeFindsTheHooksOfItsOwnObject) {
    // Objects of several classes, each exchanged again and again in turn: the
    // hooks found for one class are never those of another, wherever they sit.
    auto stream = MemoryStream();
    CPersistDDX ddx(stream.Get(), TRUE, TRUE);
    PlainPersist plain;
    HookedRecord hooked;
    ShiftedHookedRecord shifted;
    // The same class as the one named hooked, but with a refusing hook. What is learned about a
    // class may be shared, while the call has to reach the object that was passed in.
    HookedRecord second;
    second.beforeResult = E_ACCESSDENIED;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(ddx.ExchangeObject(&plain), S_OK);
        EXPECT_EQ(ddx.ExchangeObject(&hooked), S_OK);
        EXPECT_EQ(ddx.ExchangeObject(&shifted), S_OK);
        EXPECT_EQ(ddx.ExchangeObject(&second), E_ACCESSDENIED);
    }
    EXPECT_EQ(plain.saves, 3);
    // Three rounds of three calls. A hook called on the wrong object would lengthen one list and
    // shorten another.
    const std::vector<std::string> thrice = {"before", "persist", "after", "before", "persist",
                                             "after",  "before",  "persist", "after"};
    EXPECT_EQ(hooked.calls, thrice);
    EXPECT_EQ(shifted.calls, thrice);
    EXPECT_EQ(second.calls, (std::vector<std::string>{"before", "before", "before"}));
}

// ---------------------------------------------------------------------------
// Object state: dirty flag, sizes, identity, lock.

TEST(PersistObjectState, DirtyFlag) {
    TestRecord multi(kC, 1);
    multi.bodies[1] = {1};
    multi.SetDirty(TRUE);
    auto stream = MemoryStream();
    ASSERT_EQ(multi.Save(stream.Get(), 2), S_OK);
    EXPECT_EQ(multi.IsDirty(), S_OK) << "only clearDirty == 1 clears";
    ASSERT_EQ(multi.Save(stream.Get(), 1), S_OK);
    EXPECT_EQ(multi.IsDirty(), S_FALSE);

    multi.SetDirty(TRUE);
    // The two saves above wrote one chunk after the other, so loading needs the stream back at the
    // start of the first.
    Rewind(stream.Get());
    ASSERT_EQ(multi.Load(stream.Get()), S_OK);
    EXPECT_EQ(multi.IsDirty(), S_FALSE) << "a multi-version load clears";

    TestRecord single(kC, 0);
    single.bodies[0] = {1};
    auto s2 = MemoryStream(Bytes().u64(16).u32(0x12340000).u32(3));
    single.SetDirty(TRUE);
    ASSERT_EQ(single.Load(s2.Get()), S_OK);
    EXPECT_EQ(single.IsDirty(), S_OK) << "a single-version load leaves the flag";
}

TEST(PersistObjectState, SizeMaxCountsEveryVersion) {
    ULARGE_INTEGER size{};
    TestRecord emptyV0(kC, 0);
    ASSERT_EQ(emptyV0.GetSizeMax(&size), S_OK);
    // A version-0 object with no body still counts its header, although a save may drop that
    // chunk.
    EXPECT_EQ(size.QuadPart, 12u);

    TestRecord v2(kC, 2);
    v2.bodies[0] = {1};
    v2.bodies[2] = {1, 2};
    ASSERT_EQ(v2.GetSizeMax(&size), S_OK);
    // Body plus header for versions 0, 1 and 2, then the outer header: 16 + 12 + 20 + 12 = 60. The
    // empty version 1 counts in full whatever the switch says, so the result is an upper limit and
    // not the exact size.
    EXPECT_EQ(size.QuadPart, (4u + 12) + (0u + 12) + (8u + 12) + 12);

    TestRecord currentEmpty(kC, 2);
    currentEmpty.bodies[0] = {1};
    ASSERT_EQ(currentEmpty.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);

    // Nested objects are measured through their own save.
    TestRecord child(0x3333, 0);
    child.bodies[0] = {1};
    TestRecord parent(kC, 0);
    parent.children = {&child};
    ASSERT_EQ(parent.GetSizeMax(&size), S_OK);
    // 12 for the parent's header, whose own body is empty, and 16 for the child with its one word.
    EXPECT_EQ(size.QuadPart, 12u + 16u);
    EXPECT_EQ(parent.GetSizeMax(nullptr), E_POINTER);
}

TEST(PersistObjectState, IdentityAndArguments) {
    TestRecord r(kC, 3);
    // Starts as a real identifier, so the check below proves that GetClassID sets it to null even
    // though it returns S_FALSE.
    CLSID clsid = platform::com::guidOf("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(r.GetClassID(&clsid), S_FALSE);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(r.GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(r.GetVersion(), 3);
    EXPECT_EQ(r.IsExcludedFromTOC(), TRUE);
    EXPECT_EQ(r.InitNew(), S_OK);

    using platform::com::uuidof;
    void* p = nullptr;
    ASSERT_EQ(r.QueryInterface(uuidof<IPersistStream>(), &p), S_OK);
    // The pointer must be that of the requested base. Both persistence interfaces are bases of the
    // record and lie at different addresses, so a plain pointer to the object would not do for
    // each. IUnknown always comes from IPersistStreamInit, as COM expects one fixed identity
    // pointer.
    EXPECT_EQ(p, static_cast<IPersistStream*>(&r));
    ASSERT_EQ(r.QueryInterface(uuidof<IUnknown>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IPersistStreamInit*>(&r));
    ASSERT_EQ(r.QueryInterface(uuidof<IPersistStreamInit>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IPersistStreamInit*>(&r));
    EXPECT_EQ(r.QueryInterface(uuidof<IStream>(), &p), E_NOINTERFACE);
    // The previous query left a valid pointer here, so null shows that a failed query clears it.
    EXPECT_EQ(p, nullptr);
    // Three references were handed out; dropping them all leaves the object usable.
    for (int i = 0; i < 3; ++i)
        r.Release();
    // The count starts at 0 and returns to 0 without deleting the record, which is what allows it
    // to live on the stack.
    EXPECT_EQ(r.AddRef(), 1u);
    EXPECT_EQ(r.Release(), 0u);
    EXPECT_EQ(r.IsDirty(), S_FALSE);

    EXPECT_EQ(r.Save(nullptr, TRUE), STG_E_INVALIDPOINTER);
    EXPECT_EQ(r.Load(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(r.LoadFromTOC(nullptr, 0, FALSE), STG_E_INVALIDPOINTER);
    ULARGE_INTEGER n{};
    auto stream = MemoryStream();
    // A tag must carry the record's own class, and its version may not exceed the current 3, so
    // 0x12340004 is refused too. The call with a good tag and no size pointer gives E_POINTER
    // instead.
    EXPECT_EQ(r.SaveVersion(0x43210000, stream.Get(), &n, TRUE), E_INVALIDARG);
    EXPECT_EQ(r.SaveVersion(0x12340004, stream.Get(), &n, TRUE), E_INVALIDARG);
    EXPECT_EQ(r.SaveVersion(0x12340000, stream.Get(), nullptr, TRUE), E_POINTER);
    EXPECT_EQ(r.GetVersionSize(0x12340004, &n), E_INVALIDARG);
    EXPECT_EQ(r.LoadVersion(0x43210000, stream.Get(), 0), E_INVALIDARG);

    // Copies keep the tag and the lock.
    platform::RecursiveLock lock;
    r.SetPersistLock(&lock);
    r.SetDirty(TRUE);
    TestRecord copy(r);
    EXPECT_EQ(copy.GetTag(), 0x12340003u);
    // The lock is shared by pointer. The record does not own it, so the lock must outlive any use
    // of the original or the copy.
    EXPECT_EQ(copy.GetPersistLock(), &lock);
    EXPECT_EQ(copy.IsDirty(), S_OK);
}

TEST(PersistObjectState, StreamWithoutTableLoadsNothingFromTOC) {
    TestRecord r(kC, 0, /*inToc=*/true);
    r.bodies[0] = {0};
    // A valid chunk that the record could load, so a call that read it by mistake would show in
    // the position and in persistCalls.
    auto stream = MemoryStream(Bytes().u64(16).u32(0x12340000).u32(1));
    EXPECT_EQ(r.LoadFromTOC(stream.Get(), 0, FALSE), S_OK);
    EXPECT_EQ(Position(stream.Get()), 0u);
    EXPECT_TRUE(r.persistCalls.empty());
}

// While saving, the owner's lock is held: another thread cannot take it.
class LockProbe : public TestRecord {
public:
    LockProbe() : TestRecord(kC, 0) {}
    // Starts as true, so the test also fails when Persist is never reached.
    bool otherThreadGotLock = true;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override {
        platform::RecursiveLock* lock = GetPersistLock();
        // The attempt needs another thread, because a recursive lock would let the saving thread
        // in again. Waiting with get() keeps the attempt inside the save.
        otherThreadGotLock = std::async(std::launch::async, [lock] {
                                 const bool got = lock->TryEnter();
                                 // Whichever thread enters must also leave, or the lock would stay
                                 // with a thread that has ended.
                                 if (got)
                                     lock->Leave();
                                 return got;
                             }).get();
        return TestRecord::Persist(tag, ddx);
    }
};

TEST(PersistObjectState, OwnerLockIsHeldDuringSave) {
    platform::RecursiveLock lock;
    LockProbe probe;
    probe.SetPersistLock(&lock);
    auto stream = MemoryStream();
    ASSERT_EQ(probe.Save(stream.Get(), TRUE), S_OK);
    EXPECT_FALSE(probe.otherThreadGotLock);
    EXPECT_TRUE(lock.TryEnter()) << "the lock is released afterwards";
    lock.Leave();
}

// ---------------------------------------------------------------------------
// The counting stream and the chunk writer.

TEST(NullWriteStream, CountsAndSeeks) {
    CNullWriteStream s;
    ULONG written = 0;
    // The stream only counts, so it does not look at the data and accepts a null buffer.
    ASSERT_EQ(s.Write(nullptr, 10, &written), S_OK);
    EXPECT_EQ(written, 10u);
    ULARGE_INTEGER pos{};
    struct SeekCase {
        std::int64_t move;
        DWORD origin;
        HRESULT expected;
        std::uint64_t position;
    };
    // The rows depend on their order, each starting where the last one stopped. The write left
    // position and size at 10, so -10 from the end reaches 0 and -11 is refused. A refused move
    // keeps the position. The last row goes beyond the end and raises the size to 20.
    const SeekCase cases[] = {
        {4, STREAM_SEEK_SET, S_OK, 4},
        {-4, STREAM_SEEK_CUR, S_OK, 0},
        {-1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0},
        {-10, STREAM_SEEK_END, S_OK, 0},
        {-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
        {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0},
        {0, 7, STG_E_INVALIDFUNCTION, 0},
        {20, STREAM_SEEK_SET, S_OK, 20},
    };
    for (const SeekCase& c : cases) {
        pos.QuadPart = 0xFFFF;
        EXPECT_EQ(s.Seek(MakeLargeInteger(c.move), c.origin, &pos), c.expected);
        // After a refusal the reported position is not compared, since only a successful seek has
        // to give one.
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(pos.QuadPart, c.position);
        }
    }
    EXPECT_EQ(s.GetSize(), 20u) << "a seek raises the size";
    // The new position must have somewhere to go: null is refused even though the move itself is
    // valid.
    EXPECT_EQ(s.Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), STG_E_INVALIDPOINTER);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4, nullptr), E_NOTIMPL);

    STATSTG st{};
    ASSERT_EQ(s.Stat(&st, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(st.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(st.pwcsName), u"NullWriteStream");
    EXPECT_EQ(st.cbSize.QuadPart, 20u);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    // Stat allocates the name as task memory for the caller to free. With STATFLAG_NONAME there is
    // none to free.
    CoTaskMemFree(st.pwcsName);
    ASSERT_EQ(s.Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
}

TEST(ChunkWriter, PatchesLengthOrAbandonsTheChunk) {
    auto stream = MemoryStream();
    {
        CChunkWriter w(stream.Get());
        // The version comes first and the class second, which gives the tag 0x01020007.
        ASSERT_EQ(w.Begin(7, 0x0102), S_OK);
        std::uint32_t body = 0x55;
        ASSERT_EQ(stream->Write(&body, 4, nullptr), S_OK);
        // The body goes straight to the stream, so the writer learns its size only from this call.
        // End then puts 12 + 4 = 16 into the header and leaves the stream after the chunk.
        w.AddLength(4);
        ASSERT_EQ(w.End(), S_OK);
    }
    EXPECT_EQ(StreamBytes(stream.Get()), Bytes().u64(16).u32(0x01020007).u32(0x55).data());
    EXPECT_EQ(Position(stream.Get()), 16u);
    {
        CChunkWriter w(stream.Get());
        ASSERT_EQ(w.Begin(0, 0x0102), S_OK);
        w.SetDrop(TRUE);
        ASSERT_EQ(w.End(), S_OK);
        // A dropped chunk puts the stream back to where it began, after the first chunk, so the
        // next one writes over its header.
        EXPECT_EQ(Position(stream.Get()), 16u);
    }
    {
        CChunkWriter w(stream.Get());
        ASSERT_EQ(w.Begin(0, 0x0102), S_OK);
        std::uint32_t uncounted = 1;
        ASSERT_EQ(stream->Write(&uncounted, 4, nullptr), S_OK);
        // Four bytes were written without being reported. The chunk began at 16, so the writer
        // expects the stream at 28 but finds it at 32, and it refuses to store a length that does
        // not match.
        EXPECT_EQ(w.End(), STG_E_WRITEFAULT);
    }
}

}  // namespace
