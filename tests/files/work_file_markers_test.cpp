// Work-file markers, comments, song information, named data blocks,
// pitch-marker names and system-exclusive banks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/work_file_markers.h"
#include "foundation/settings/ui_hooks.h"
#include "midi/sysx/sysx_bank.h"
#include "model/project/seq_bag.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "tests/fuzz/track_project.h"
#include "tests/files/work_file_bytes.h"

namespace {

using MkBytes = wrk_test::Bytes;
using MkImage = wrk_test::Body;

MkImage MkNamed(std::string_view name, const MkImage& value) {
    // The name field is always 32 bytes, padded with zeros, and the value follows at once. The
    // copy doesn't check the length, so `name` must not exceed 32 characters; one of exactly 32
    // leaves no zero at its end.
    MkImage body(32, 0);
    std::copy(name.begin(), name.end(), body.begin());
    body.insert(body.end(), value.begin(), value.end());
    return body;
}

MkImage MkText(std::string_view text) {
    // Bare bytes without a count or a terminator: the text's length is whatever the chunk has left
    // after the name field.
    return MkImage(text.begin(), text.end());
}

std::u16string MkNotes(CSeq* seq) {
    // Text 6 holds the comments; 0 to 5 are the song information texts.
    return seq->GetText(6).str();
}

const CSysxBank* MkBank(CSeq* seq, std::int32_t number) {
    // A number without a bank comes back as null, which the cast keeps.
    return static_cast<const CSysxBank*>(seq->FindSysxBank(number));
}

struct WorkFileMarkers : ::testing::Test {
    // The interface language is set outside the project and would carry over to later tests.
    // Resetting it here also covers a test that stops at a failed ASSERT.
    ~WorkFileMarkers() override { SetJapaneseUI(FALSE); }
    track_fuzz::Project project;
    CSeq* seq = project.seq;
    // The members depend on their order: `seq` is taken from `project`, and the marker map from
    // `seq`.
    CMarkerMap* markers = seq->GetMarkerMap();
};

TEST_F(WorkFileMarkers, CommentsGetCarriageReturnsAndTheShowFlag) {
    struct Case {
        const char* stored;
        std::u16string expected;
        BOOL show;
    };
    // A leading @ is not part of the text but turns the show flag on. Each line feed gets a
    // carriage return in front without a look at what precedes it, so a stored CR LF becomes CR CR
    // LF.
    const Case cases[] = {
        {"@Hello\nWorld", u"Hello\r\nWorld", TRUE},
        {"Hello\r\nWorld", u"Hello\r\r\nWorld", FALSE},
        {"\n\n", u"\r\n\r\n", FALSE},
        {"", u"", FALSE},
        // Code page 437: 0x81 is u with diaeresis, 0xE1 sharp s.
        {"@\x81\xE1", u"\u00FC\u00DF", TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The flag starts as the opposite of what is expected, so the read has to set it in both
        // directions. The cases share one project, so each read must also replace the notes of the
        // one before, even with an empty text.
        seq->SetNotesFlag(!c.show);
        const std::string stored(c.stored);
        MkBytes body;
        // The count covers the stored bytes, the @ included: 12 for the first case.
        body.u16(static_cast<std::uint16_t>(stored.size())).text(stored);
        MkBytes b = wrk_test::Head(9);
        wrk_test::Chunk(b, 8, body.data());
        ASSERT_EQ(wrk_test::Read(seq, b), 21);
        EXPECT_EQ(MkNotes(seq), c.expected);
        EXPECT_EQ(seq->GetNotesFlag(), c.show);
    }
}

TEST_F(WorkFileMarkers, SongInformationFillsTheProjectTexts) {
    MkBytes b = wrk_test::Head(9);
    // Byte 0xE9 must become U+00E9 here. Song information therefore goes through a different
    // conversion from the comments, which are read as code page 437.
    wrk_test::Chunk(b, 26, MkNamed("Title", MkText("Night \xE9t\xE9")));
    wrk_test::Chunk(b, 26, MkNamed("Subtitle", MkText("Sub")));
    wrk_test::Chunk(b, 26, MkNamed("Instructions", MkText("Slowly")));
    wrk_test::Chunk(b, 26, MkNamed("Author", MkText("Someone")));
    wrk_test::Chunk(b, 26, MkNamed("Copyright", MkText("\xA9 1999")));
    wrk_test::Chunk(b, 26, MkNamed("Keywords", MkText("a, b")));
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    EXPECT_EQ(seq->GetText(0).str(), u"Night \u00E9t\u00E9");
    EXPECT_EQ(seq->GetText(1).str(), u"Sub");
    EXPECT_EQ(seq->GetText(2).str(), u"Slowly");
    EXPECT_EQ(seq->GetText(3).str(), u"Someone");
    EXPECT_EQ(seq->GetText(4).str(), u"\u00A9 1999");
    EXPECT_EQ(seq->GetText(5).str(), u"a, b");
    // Song texts are not kept as named blocks.
    EXPECT_EQ(seq->GetBagSet()->GetCount(), 0);
}

TEST_F(WorkFileMarkers, CopyrightSignIsSpelledOutOnlyUnderAJapaneseInterface) {
    for (const BOOL japanese : {FALSE, TRUE}) {
        SetJapaneseUI(japanese);
        MkBytes b = wrk_test::Head(9);
        // Two signs, to show how far the replacement goes: the one at the start becomes (C), the
        // one at the end stays as it is.
        wrk_test::Chunk(b, 26, MkNamed("Copyright", MkText("\xA9 1999 \xA9")));
        ASSERT_EQ(wrk_test::Read(seq, b), 21);
        EXPECT_EQ(seq->GetText(4).str(), japanese ? u"(C) 1999 \u00A9" : u"\u00A9 1999 \u00A9");
    }
}

TEST_F(WorkFileMarkers, OtherNamesBecomeNamedBlocksOnce) {
    const MkImage value{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MkBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 26, MkNamed("Mixer", value));
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    CSeqBag* bag = nullptr;
    ASSERT_EQ(seq->GetBagSet()->FindBag(u"Mixer", &bag), 1);
    EXPECT_EQ(MkImage(bag->GetData(), bag->GetData() + bag->GetSize()), value);

    // A second block of the same name is refused.
    MkBytes again = wrk_test::Head(9);
    wrk_test::Chunk(again, 26, MkNamed("Mixer", MkImage{7}));
    // Unlike a song text, a named block is not replaced. The read ends with 0, and the block keeps
    // its first ten bytes rather than the single 7.
    EXPECT_EQ(wrk_test::Read(seq, again), 0);
    EXPECT_EQ(seq->GetBagSet()->GetCount(), 1);
    ASSERT_EQ(seq->GetBagSet()->FindBag(u"Mixer", &bag), 1);
    EXPECT_EQ(bag->GetSize(), 10u);
}

TEST_F(WorkFileMarkers, NamedBlockEdges) {
    // No value: nothing is added.
    MkBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 26, MkNamed("Empty", {}));
    // A name filling the whole field is cut to what a block's name holds.
    wrk_test::Chunk(b, 26, MkNamed(std::string(32, 'N'), MkImage{1}));
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    // Only the second chunk counts: the one named "Empty" added no block and was no failure
    // either.
    ASSERT_EQ(seq->GetBagSet()->GetCount(), 1);
    EXPECT_EQ(std::u16string(seq->GetBagSet()->GetAt(0)->GetName()), std::u16string(31, u'N'));

    // A chunk too short for its name field fails with 0.
    MkBytes cut = wrk_test::Head(9);
    // 31 bytes, one less than the name field needs.
    wrk_test::Chunk(cut, 26, MkImage(31, 'x'));
    EXPECT_EQ(wrk_test::Read(seq, cut), 0);
}

TEST_F(WorkFileMarkers, FaderDataIsKeptAsABlock) {
    MkBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 25, MkImage{9, 8, 7});
    // An empty chunk after a filled one is neither refused as a duplicate nor allowed to clear the
    // block, so the read still gives 21.
    wrk_test::Chunk(b, 25, {});
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    CSeqBag* bag = nullptr;
    ASSERT_EQ(seq->GetBagSet()->FindBag(u"FADERS", &bag), 1);
    EXPECT_EQ(MkImage(bag->GetData(), bag->GetData() + bag->GetSize()), (MkImage{9, 8, 7}));
}

TEST_F(WorkFileMarkers, MarkersOfBothFormsKeepTheirTimesAndNames) {
    CTempoMap* tempo = seq->GetTempoMap();
    // Locked markers are kept as frames, so the format must be set before the read, and the
    // expected frame count is taken from the same map.
    tempo->SetSmpteFormat(3);
    const std::int32_t frames = tempo->TicksToFrames(960, CTempoMap::kRoundNearest);
    // Were this 0, the frame checks at the end would also pass for markers whose time was never
    // converted.
    ASSERT_GT(frames, 0);

    MkBytes older;
    // The older form stores a kind word, plain ticks in 32 bits, another word and the name. The
    // newer form has a 64-bit time with the ticks above the low 16 bits, and its extra word is the
    // pitch, where 0xFFFFFFFF means none.
    wrk_test::Short(older.u32(2).u16(0).u32(480).u32(0), "Verse");
    wrk_test::Short(older.u16(1).u32(960).u32(0), "Hit");
    MkBytes newer;
    wrk_test::Short(newer.u32(2).u16(0).u64(std::uint64_t{240} << 16).u32(5), "Intro");
    wrk_test::Short(newer.u16(1).u64(std::uint64_t{960} << 16).u32(0xFFFFFFFF), "Cue");
    MkBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 21, older.data());
    wrk_test::Chunk(b, 94, newer.data());
    wrk_test::Chunk(b, 108, MkBytes().u32(0x1234).data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);

    ASSERT_EQ(markers->GetCount(), 4);
    struct Want {
        std::u16string name;
        std::int32_t kind;
        std::int32_t pitch;
    };
    // The markers come out by time across both chunks: 240, 480, then two at 960. Those two keep
    // the order they were read in, the older chunk's first. Markers of the older form have no
    // pitch and report -1, although their extra word is 0.
    const Want want[] = {{u"Intro", CMarker::kMusical, 5},
                         {u"Verse", CMarker::kMusical, -1},
                         {u"Hit", CMarker::kSmpteLocked, -1},
                         {u"Cue", CMarker::kSmpteLocked, -1}};
    for (int i = 0; i < 4; ++i) {
        const CMarker* m = markers->GetMarker(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(m->name.str(), want[i].name);
        EXPECT_EQ(m->kind, want[i].kind);
        EXPECT_EQ(m->pitch, want[i].pitch);
    }
    // Musical markers give ticks in the upper bits, so tick 240 is 240 * 65536 = 15728640.
    EXPECT_EQ(markers->GetMarkerTicks(*markers->GetMarker(0)), std::int64_t{240} << 16);
    EXPECT_EQ(markers->GetMarkerTicks(*markers->GetMarker(1)), std::int64_t{480} << 16);
    // For a locked marker `time` is a frame count, so tick 960 of either form gives the same
    // value.
    EXPECT_EQ(markers->GetMarker(2)->time, frames);
    EXPECT_EQ(markers->GetMarker(3)->time, frames);
    EXPECT_EQ(markers->GetSetting(), 0x1234u);
}

TEST_F(WorkFileMarkers, LockedOlderMarkersAreScaledFromTheFileTimebase) {
    CTempoMap* tempo = seq->GetTempoMap();
    tempo->SetSmpteFormat(1);
    MkBytes b = wrk_test::Head(9);
    // The timebase chunk stands ahead of the markers whose ticks it scales.
    wrk_test::Chunk(b, 10, MkBytes().u16(120).data());
    MkBytes older;
    wrk_test::Short(older.u32(1).u16(1).u32(120).u32(0), "Beat");
    wrk_test::Chunk(b, 21, older.data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    ASSERT_EQ(markers->GetCount(), 1);
    // 120 ticks at 120 per quarter are 960 at the program's 960.
    EXPECT_EQ(markers->GetMarker(0)->time, tempo->TicksToFrames(960, CTempoMap::kRoundNearest));
}

TEST_F(WorkFileMarkers, OlderMarkerChunkIsSkippedFromRevisionTen) {
    MkBytes older;
    wrk_test::Short(older.u32(1).u16(0).u32(480).u32(0), "Verse");
    MkBytes b = wrk_test::Head(10);
    wrk_test::Chunk(b, 21, older.data());
    // Skipping is not a failure: the same chunk that a revision 9 file reads into markers is
    // passed over here, and the read still succeeds.
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    EXPECT_EQ(markers->GetCount(), 0);
}

TEST_F(WorkFileMarkers, AMarkerNameThatCannotBeReadFailsWithZero) {
    MkBytes older;
    // The name announces five bytes and the chunk ends after two. The count of 2 doesn't matter,
    // as the read already stops at the first marker and adds none.
    older.u32(2).u16(0).u32(0).u32(0).u8(5).text("Ve");
    MkBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 21, older.data());
    EXPECT_EQ(wrk_test::Read(seq, b), 0);
    EXPECT_EQ(markers->GetCount(), 0);
}

TEST_F(WorkFileMarkers, PitchNamesAreKeptPerKey) {
    MkBytes b = wrk_test::Head(9);
    wrk_test::Chunk(b, 55, wrk_test::Short(MkBytes().u32(3), "Do").data());
    // A key above 16 bits: cut to 16 it would be 4464, and the lookup under 70000 would find
    // nothing.
    wrk_test::Chunk(b, 55, wrk_test::Short(MkBytes().u32(70000), "R\xE9").data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    EXPECT_EQ(markers->GetPitchName(3).str(), u"Do");
    EXPECT_EQ(markers->GetPitchName(70000).str(), u"R\u00E9");
    EXPECT_TRUE(markers->GetPitchName(4).IsEmpty());
}

TEST_F(WorkFileMarkers, BanksOfEveryForm) {
    const MkImage data{0xF0, 0x7E, 0x7F, 0xF7};
    MkBytes b = wrk_test::Head(9);
    // The forms differ in the head before the name. Chunk 6 has a one-byte number and a 16-bit
    // length; chunk 20 a 16-bit number and a 32-bit length; 44 and 79 add a port word before the
    // auto-send byte. In chunk 20 one byte holds both: 0x31 gives port 3 from its upper half and
    // auto-send from its lower.
    wrk_test::Chunk(b, 6, wrk_test::Short(MkBytes().u8(63).u16(4).u8(1), "Reset").append(data).data());
    wrk_test::Chunk(b, 20, wrk_test::Short(MkBytes().u16(255).u32(4).u8(0x31), "Flags").append(data).data());
    wrk_test::Chunk(b, 44, wrk_test::Short(MkBytes().u16(8191).u32(4).u16(7).u8(0), "Port").append(data).data());
    wrk_test::Chunk(b, 79, wrk_test::Short(MkBytes().u16(100).u32(4).u16(2).u8(1), "Later").append(data).data());
    // A data length of 0 creates nothing.
    wrk_test::Chunk(b, 44, wrk_test::Short(MkBytes().u16(5).u32(0).u16(0).u8(0), "None").data());
    ASSERT_EQ(wrk_test::Read(seq, b), 21);
    // Five chunks give four banks: number 5, with no data, is not created, and that is no failure.
    EXPECT_EQ(seq->GetSysxBankCount(), 4);
    EXPECT_EQ(MkBank(seq, 5), nullptr);

    struct Want {
        std::int32_t number;
        std::u16string name;
        bool autoSend;
        std::int32_t port;
    };
    // Chunk 6 stores no port, so bank 63 is expected to have whatever port a new bank gets, not a
    // fixed number.
    const std::int32_t defaultPort = MkBank(seq, 63)->GetPort();
    const Want want[] = {{63, u"Reset", true, defaultPort},
                         {255, u"Flags", true, 3},
                         {8191, u"Port", false, 7},
                         {100, u"Later", true, 2}};
    for (const Want& w : want) {
        SCOPED_TRACE(w.number);
        const CSysxBank* bank = MkBank(seq, w.number);
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->GetName(), w.name);
        EXPECT_EQ(bank->IsAutoSend(), w.autoSend);
        EXPECT_EQ(bank->GetPort(), w.port);
        EXPECT_EQ(MkImage(bank->GetData(), bank->GetData() + bank->GetSize()), data);
    }
}

TEST_F(WorkFileMarkers, BankFailures) {
    const MkImage data{0xF0, 0x7E, 0x7F, 0xF7};
    struct Case {
        const char* what;
        std::uint8_t id;
        MkImage body;
        CSeq::FileResult result;
    };
    // The first three numbers are one above the highest that BanksOfEveryForm stores through the
    // same chunks (63, 255, 8191) and give 1. Data that doesn't end in 0xF7 and a length larger
    // than the chunk both give 4.
    const Case cases[] = {
        {"chunk 6 bank 64", 6, wrk_test::Short(MkBytes().u8(64).u16(4).u8(0), "x").append(data).data(), 1},
        {"chunk 20 bank 256", 20, wrk_test::Short(MkBytes().u16(256).u32(4).u8(0), "x").append(data).data(), 1},
        {"chunk 44 bank 8192", 44, wrk_test::Short(MkBytes().u16(8192).u32(4).u16(0).u8(0), "x").append(data).data(), 1},
        {"not framed", 44, wrk_test::Short(MkBytes().u16(1).u32(3).u16(0).u8(0), "x").append({0xF0, 1, 2}).data(), 4},
        {"length beyond the chunk", 20,
         wrk_test::Short(MkBytes().u16(1).u32(0xFFFFFFF0).u8(0), "x").append(data).data(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh project for each case, so the count of 0 below speaks for that case alone.
        track_fuzz::Project fresh;
        MkBytes b = wrk_test::Head(9);
        wrk_test::Chunk(b, c.id, c.body);
        EXPECT_EQ(wrk_test::Read(fresh.seq, b), c.result);
        EXPECT_EQ(fresh.seq->GetSysxBankCount(), 0);
    }

    // A number already taken is refused with 0.
    MkBytes twice = wrk_test::Head(9);
    wrk_test::Chunk(twice, 44, wrk_test::Short(MkBytes().u16(9).u32(4).u16(0).u8(0), "a").append(data).data());
    wrk_test::Chunk(twice, 44, wrk_test::Short(MkBytes().u16(9).u32(4).u16(0).u8(0), "b").append(data).data());
    // The first bank stays as it was; the refused one doesn't rename it.
    EXPECT_EQ(wrk_test::Read(seq, twice), 0);
    ASSERT_NE(MkBank(seq, 9), nullptr);
    EXPECT_EQ(MkBank(seq, 9)->GetName(), u"a");
}

// Every field of these chunks stays inside its chunk: a cut body is a short
// read (4) even when the next chunk would supply the missing bytes.
TEST_F(WorkFileMarkers, CutChunksAreShortReads) {
    const MkImage data{0xF0, 0x7E, 0x7F, 0xF7};
    struct Case {
        std::uint8_t id;
        MkImage body;
    };
    // The name of an older marker starts after 4 + 2 + 4 + 4 = 14 bytes, that of a newer one after
    // 4 + 2 + 8 + 4 = 18. Cuts before those points are expected to give 4, cuts from there on 0.
    MkBytes older;
    wrk_test::Short(older.u32(1).u16(0).u32(480).u32(0), "Verse");
    MkBytes newer;
    wrk_test::Short(newer.u32(1).u16(0).u64(0).u32(0), "Intro");
    const Case cases[] = {
        {21, older.data()},
        {94, newer.data()},
        {108, MkBytes().u32(1).data()},
        {8, MkBytes().u16(5).text("Hello").data()},
        {55, wrk_test::Short(MkBytes().u32(3), "Do").data()},
        {6, wrk_test::Short(MkBytes().u8(1).u16(4).u8(0), "x").append(data).data()},
        {20, wrk_test::Short(MkBytes().u16(1).u32(4).u8(0), "x").append(data).data()},
        {44, wrk_test::Short(MkBytes().u16(1).u32(4).u16(0).u8(0), "x").append(data).data()},
    };
    for (const Case& c : cases) {
        // The whole body is left out, since it would read well. Cut 0 is the empty chunk, which is
        // a short read for every form listed.
        for (std::size_t cut = 0; cut < c.body.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "chunk " << int{c.id} << " cut at " << cut);
            track_fuzz::Project fresh;
            MkBytes b = wrk_test::Head(9);
            wrk_test::Chunk(b, c.id, MkImage(c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(cut)));
            // A marker chunk's name is its last field: cut there it fails with 0.
            const bool inName = (c.id == 21 && cut >= 14) || (c.id == 94 && cut >= 18);
            // 24 zero bytes that a field read across the chunk's end could pick up as values.
            wrk_test::Chunk(b, 106, MkBytes().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).data());
            EXPECT_EQ(wrk_test::Read(fresh.seq, b), inName ? 0 : 4);
        }
    }
}

}  // namespace
