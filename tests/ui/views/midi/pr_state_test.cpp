// The piano roll's saved state in its exact bytes: layout A as written now (record, positions,
// pattern block with the recent list), the four older layouts, and cut or oversized streams
// refused without a partial result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"
#include "tests/ui/views/midi/pattern_files.h"
#include "ui/views/midi/pr_state.h"

namespace {

using namespace pr_state;
using Bytes = std::vector<std::uint8_t>;

// Builds saved piano roll states byte by byte, feeds them to ReadPianoRollState and compares the
// fields that come out. LayoutA, Put, PutAt and PutText make the bytes, a StateStream wraps them
// in a memory stream with a CFile on top, and the fixture's Read joins the two for one GUID, which
// selects the layout. Only layout A is also written back, and All returns the result for a byte
// comparison. The CFile uses the stream, so the destructor drops it before releasing the stream.
struct StateStream {
    IStream* stream = nullptr;
    std::unique_ptr<CFile> file;
    explicit StateStream(const Bytes& bytes = {}) {
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        if (!bytes.empty())
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        file = std::make_unique<CFile>(stream);
    }
    ~StateStream() {
        file.reset();
        stream->Release();
    }
    Bytes All() {
        STATSTG st{};
        stream->Stat(&st, STATFLAG_NONAME);
        Bytes out(static_cast<std::size_t>(st.cbSize.QuadPart));
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
        return out;
    }
};

// Appends the value as four bytes, lowest first: 300 becomes 2C 01 00 00. The cast to unsigned
// makes negative values plain bit patterns, so -1 becomes four FF bytes.
void Put(Bytes& b, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
void PutAt(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}
// The length excludes a terminating zero and none is stored, so "Verse" takes 4 + 5 bytes.
void PutText(Bytes& b, const char* s) {
    Put(b, static_cast<std::int32_t>(std::strlen(s)));
    b.insert(b.end(), s, s + std::strlen(s));
}

// A layout A state of the given version listing positions 2 and 0, with a pattern block naming
// "Grooves" [ "Verse" ] and a recent list holding one pattern of that file.
Bytes LayoutA(std::int32_t version, const std::string& groovesPath, std::int32_t size = 200) {
    Bytes b;
    Put(b, size);
    Put(b, version);
    // Size and version take 8 bytes, so record offset x is stream offset 8 + x. Fields not set
    // below stay 0, and size must be at least 0xB8 for the last PutAt to fit.
    Bytes record(static_cast<std::size_t>(size), 0);
    PutAt(record, 0x00, 44);            // placement length
    PutAt(record, 0x2C, 300);           // controller height
    PutAt(record, 0x34, 120);           // time zoom
    PutAt(record, 0x38, 4);             // piano roll zoom
    PutAt(record, 0x64, 10);            // pattern brush tool
    PutAt(record, 0x6C, 700);           // grid column
    PutAt(record, 0x70, 0);             // track list hidden
    PutAt(record, 0x7C, 2);             // two positions
    PutAt(record, 0x80, 1);             // erase mode
    PutAt(record, 0x98, 17);            // drum top row
    PutAt(record, 0x9C, 6);             // drum zoom
    PutAt(record, 0xA0, 90);            // label column
    PutAt(record, 0xA8, 250);           // piano roll row height
    PutAt(record, 0xB4, 320);           // grid ticks
    b.insert(b.end(), record.begin(), record.end());
    Put(b, 2);
    Put(b, 0);
    if (version >= 2) {
        Put(b, 2);    // block version
        Put(b, 90);   // brush value
        Put(b, 1);    // value source
        Put(b, 0);    // second option
        Put(b, 0);    // built-in flag
        PutText(b, "Grooves");
        PutText(b, "Verse");
        Put(b, 1);  // recent list version
        Put(b, 1);
        Put(b, 1);
        Put(b, 0);
        Put(b, 3840);
        Put(b, 3840);
        // The two texts of a recent entry count and store their terminating zero, unlike those
        // from PutText: 6 for "Verse" instead of 5.
        Put(b, static_cast<std::int32_t>(groovesPath.size() + 1));
        b.insert(b.end(), groovesPath.begin(), groovesPath.end());
        b.push_back(0);
        Put(b, 6);
        b.insert(b.end(), {'V', 'e', 'r', 's', 'e', 0});
    }
    return b;
}

class PianoRollStateTest : public ::testing::Test {
protected:
    PatternFolder folder;
    // Initialised from folder, so it must stay declared after it. The file itself is written
    // later, in SetUp.
    std::string grooves = platform::text::toUtf8(folder.PathOf("Grooves.mid").GetString());
    void SetUp() override {
        folder.Write("Grooves.mid", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}}));
    }
    // The tests pass the stated total size for layouts B and C and leave it 0 otherwise. The 7
    // reappears in the expected label column width, 16 * 7.
    bool Read(const Bytes& bytes, const GUID& guid, CPianoRollState& out,
              std::uint32_t size = 0) {
        StateStream s(bytes);
        return ReadPianoRollState(*s.file, guid, size, 400, 7, out);
    }
};

TEST_F(PianoRollStateTest, LayoutAReadsItsFieldsAndWritesTheSameBytesBack) {
    const Bytes bytes = LayoutA(3, grooves);
    CPianoRollState state;
    ASSERT_TRUE(Read(bytes, kPianoRollStateGuidA, state));
    const CPianoRollStateRecord& r = state.record;
    EXPECT_EQ(r.Get(kControllerHeight), 300);
    EXPECT_EQ(r.Get(kTimeZoom), 120);
    EXPECT_EQ(r.Get(kPianoRollZoom), 4);
    EXPECT_EQ(r.Get(kTool), 10);
    EXPECT_EQ(r.Get(kDrumTopRow), 17);  // version 3 keeps the drum fields
    EXPECT_EQ(r.Get(kDrumZoom), 6);
    EXPECT_EQ(r.Get(kGridTicks), 320);
    EXPECT_EQ(state.positions, (std::vector<std::int32_t>{2, 0}));
    ASSERT_TRUE(state.hasPatternBlock);
    EXPECT_EQ(state.pattern.brushValue, 90);
    EXPECT_EQ(state.pattern.valueSource, 1);
    EXPECT_EQ(state.pattern.builtIn, 0);
    EXPECT_EQ(state.pattern.fileTitle, CString(u"Grooves"));
    EXPECT_EQ(state.pattern.patternName, CString(u"Verse"));
    ASSERT_NE(state.recent, nullptr);
    ASSERT_EQ(state.recent->GetCount(), 1);
    EXPECT_EQ(state.recent->GetAt(0)->GetName(), CString(u"Verse"));

    StateStream out;
    ASSERT_TRUE(WritePianoRollState(*out.file, state, *state.recent));
    EXPECT_EQ(out.All(), bytes);
}

// The stored bytes hold 6, 17, 90 and 250 for these four fields; the different values expected
// here show that they are replaced, not read.
TEST_F(PianoRollStateTest, OlderVersionsOfLayoutAResetTheDrumFields) {
    for (std::int32_t version : {1, 2}) {
        CPianoRollState state;
        ASSERT_TRUE(Read(LayoutA(version, grooves), kPianoRollStateGuidA, state)) << version;
        EXPECT_EQ(state.hasPatternBlock, version == 2);
        EXPECT_EQ(state.record.Get(kDrumZoom), 2);
        EXPECT_EQ(state.record.Get(kDrumTopRow), 0);
        EXPECT_EQ(state.record.Get(kLabelColumnWidth), 16 * 7);
        EXPECT_EQ(state.record.Get(kPianoRollRowHeight), 100);
        EXPECT_EQ(state.positions.size(), 2u);
    }
}

TEST_F(PianoRollStateTest, ASurplusBeyondTheRecordIsSkipped) {
    // A record stated as 208 bytes: the 8 extra bytes are passed over, never written into it.
    Bytes b = LayoutA(3, grooves, 208);
    // Non-zero, so that a reader stopping after 200 record bytes would take 0x11111111 as the
    // first position instead of 2.
    PutAt(b, 8 + 200, 0x11111111);
    CPianoRollState state;
    ASSERT_TRUE(Read(b, kPianoRollStateGuidA, state));
    EXPECT_EQ(state.positions, (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(state.pattern.patternName, CString(u"Verse"));
}

TEST_F(PianoRollStateTest, CutAndOversizedStreamsFailCleanly) {
    const Bytes good = LayoutA(3, grooves);
    // Every shorter prefix must fail, even the one of 216 bytes: header, record and positions
    // would complete a version 1 state, but the version says 3, so the pattern block is required.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        CPianoRollState state;
        EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + static_cast<long>(cut)),
                          kPianoRollStateGuidA, state))
            << cut;
    }
    struct Patch {
        std::size_t at;
        std::int32_t value;
        const char* what;
    };
    // Start of the pattern block: 8 header bytes, the record and two positions of 4 bytes, so 216.
    // The file title length follows five 4-byte values, hence block + 20.
    const std::size_t block = 8 + 200 + 8;
    // A track count of 0x40000000 times 4 bytes is 2^32, which wraps to 0 in 32 bits, so a size
    // test on the wrapped product would let it through.
    const Patch patches[] = {
        {0, 0x7FFFFFFF, "stated record size"},
        {0, -1, "stated size as unsigned"},
        {8 + 0x7C, 0x40000000, "track count"},
        {8 + 0x7C, -3, "negative track count"},
        {block + 20, 65535, "file title length"},
        {block + 20, -1, "negative file title length"},
        {block + 20, 1000, "file title beyond the end"},
        {block + 20 + 4 + 7 + 4 + 5 + 4, 0x10000000, "recent count"},
    };
    for (const Patch& p : patches) {
        Bytes b = good;
        PutAt(b, p.at, p.value);
        CPianoRollState state;
        EXPECT_FALSE(Read(b, kPianoRollStateGuidA, state)) << p.what;
    }
    CPianoRollState state;
    EXPECT_FALSE(Read(good, GUID_NULL, state));
}

TEST_F(PianoRollStateTest, OlderLayoutsMoveTheirFieldsIntoTheRecord) {
    // B: 128 bytes, count at 0x7C, size checked.
    Bytes b(128, 0);
    PutAt(b, 0x38, 3);
    PutAt(b, 0x70, 55);
    PutAt(b, 0x7C, 2);
    Put(b, 1);
    Put(b, 0);
    CPianoRollState state;
    // 136 is 128 bytes of record plus two positions of 4; this layout has no header, so offsets
    // count from byte 0.
    ASSERT_TRUE(Read(b, kPianoRollStateGuidB, state, 136));
    EXPECT_EQ(state.record.Get(kPianoRollZoom), 3);
    EXPECT_EQ(state.record.Get(kTrackListWidth), 55);
    EXPECT_EQ(state.record.Get(kDrumZoom), 12);
    EXPECT_EQ(state.positions, (std::vector<std::int32_t>{1, 0}));
    EXPECT_FALSE(Read(b, kPianoRollStateGuidB, state, 140));
    // With a count of -1 the stated 124 equals 128 - 4, so the size comparison alone would accept
    // it; the negative count itself has to be refused.
    PutAt(b, 0x7C, -1);
    EXPECT_FALSE(Read(b, kPianoRollStateGuidB, state, 124));

    // C: 116 bytes, count at 0x70; body 0x4C..0x6F lands at 0x58.
    Bytes c(116, 0);
    PutAt(c, 0x38, 6);
    // The body moves up by 12 bytes on reading, so the tool at record offset 0x64 is stored at
    // 0x58 here.
    PutAt(c, 0x4C + (0x64 - 0x58), 9);  // the tool
    PutAt(c, 0x70, 1);
    Put(c, 3);
    ASSERT_TRUE(Read(c, kPianoRollStateGuidC, state, 120));
    EXPECT_EQ(state.record.Get(kPianoRollZoom), 6);
    EXPECT_EQ(state.record.Get(kTool), 9);
    EXPECT_EQ(state.record.Get(kSnapMode), 0);
    EXPECT_EQ(state.record.Get(kTrackCount), 1);
    // state still held B's positions 1 and 0, so this also shows that a read replaces the list.
    EXPECT_EQ(state.positions, (std::vector<std::int32_t>{3}));
    EXPECT_FALSE(Read(c, kPianoRollStateGuidC, state, 116));

    // D and E: the single position at 0x2C, the rest shifted; no track list width.
    for (const bool d : {true, false}) {
        Bytes de(d ? 100 : 96, 0);
        // There is no count, and this position pushes the fields behind it up by 4, such as the
        // controller height from 0x2C to 0x30.
        PutAt(de, 0x2C, 4);
        PutAt(de, 0x30, 77);                // controller height
        PutAt(de, 0x3C, 8);                 // piano roll zoom (record 0x38)
        PutAt(de, 0x50 + (0x64 - 0x58), 7); // the tool
        if (d)
            PutAt(de, 0x60, 1);             // absolute snap
        ASSERT_TRUE(Read(de, d ? kPianoRollStateGuidD : kPianoRollStateGuidE, state)) << d;
        EXPECT_EQ(state.positions, (std::vector<std::int32_t>{4}));
        EXPECT_EQ(state.record.Get(kControllerHeight), 77);
        EXPECT_EQ(state.record.Get(kPianoRollZoom), 8);
        EXPECT_EQ(state.record.Get(kTool), 7);
        EXPECT_EQ(state.record.Get(kAbsoluteSnap), d ? 1 : 0);
        EXPECT_EQ(state.record.Get(kTrackListWidth), 0);
        EXPECT_EQ(state.record.Get(kDrumZoom), 12);
        // D cut to 99 bytes would still be long enough for E's 96, so the length has to be judged
        // by the layout the GUID selects.
        EXPECT_FALSE(Read(Bytes(de.begin(), de.end() - 1),
                          d ? kPianoRollStateGuidD : kPianoRollStateGuidE, state));
    }
}

}  // namespace
