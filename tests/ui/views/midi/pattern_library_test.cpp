// The pattern library: styles listed from the pattern folder, patterns cut at markers, notes
// loaded and repeated, the loaded-style limit, and the pattern and recent-list records in their
// exact bytes, with cut and oversized records refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/project_file.h"
#include "foundation/persist/legacy_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/views/midi/pattern_files.h"
#include "ui/views/midi/pattern_library.h"

namespace {

// Style projects need the audio side the program wires at start-up; the fakes stand in.
class PatternLibraryTest : public vexil_test::SeqFixture {
protected:
    PatternLibraryTest() { factory.defaultTopology = &graph; }
    vexil_test::FakeTopologyGraph graph;
};

// Offers a CFile over an in-memory COM stream, so records can be read from given bytes or written
// and then compared.
struct MemFile {
    IStream* stream = nullptr;
    std::unique_ptr<CFile> file;
    explicit MemFile(const std::vector<std::uint8_t>& bytes = {}) {
        // TRUE ties the memory to the stream: the final Release frees it.
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        if (!bytes.empty())
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        // Writing leaves the position at the end, so without this the first read would find
        // nothing.
        Rewind();
        file = std::make_unique<CFile>(stream);
    }
    ~MemFile() {
        // The CFile was built on the stream, so it goes before the stream is released.
        file.reset();
        stream->Release();
    }
    void Rewind() {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    // Takes the size from the stream and reads from the start, wherever the last write stopped.
    // The position is left at the end, so call Rewind before reading through the file again.
    std::vector<std::uint8_t> Bytes() {
        STATSTG st{};
        stream->Stat(&st, STATFLAG_NONAME);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(st.cbSize.QuadPart));
        Rewind();
        ULONG got = 0;
        stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
        return out;
    }
};

// Appends the low byte first: 3840 = 0x0F00 becomes 00 0F 00 00. The unsigned cast makes -1 come
// out as four FF bytes.
void Le(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
// The stored count includes the closing zero, so "C Verse" is written as 8 followed by eight
// bytes.
void Str(std::vector<std::uint8_t>& out, const char* s) {
    Le(out, static_cast<std::int32_t>(std::strlen(s) + 1));
    out.insert(out.end(), s, s + std::strlen(s) + 1);
}

// Keeps the order of the events, so comparing the result checks their order as well as their
// times.
std::vector<std::int32_t> Ticks(const std::vector<CEvent>& events) {
    std::vector<std::int32_t> t;
    for (const CEvent& e : events)
        t.push_back(e.GetTick());
    return t;
}

std::vector<CString> Names(CStyle* style) {
    std::vector<CString> names;
    for (int i = 0; i < style->GetPatternCount(); ++i)
        names.push_back(style->GetPattern(i)->GetName());
    return names;
}

TEST_F(PatternLibraryTest, StylesCutIntoPatternsAtMarkersWithNotes) {
    PatternFolder folder;
    // The Verse stretch holds no note here, so just Intro is expected as a pattern.
    folder.Write("OnlyIntro.mid", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}}));
    folder.Write("Both.MID", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}, {4000, 62, 240, 90}}));
    // A note exactly on the next marker lists the pattern, but no note loads from it.
    folder.Write("Edge.mid", MakeSmf(IntroVerseEnd(), {{3840, 60, 240, 90}}));
    folder.Write("notes.txt", {1, 2, 3});
    CPatternLibrary& library = GetPatternLibrary();
    library.EnsureScanned();
    ASSERT_EQ(library.GetStyleCount(), 3);  // the text file is no style; ".MID" is

    CStyle* style = nullptr;
    ASSERT_EQ(library.FindStyleByName(u"onlyintro", &style), S_OK);  // case ignored
    ASSERT_TRUE(style->EnsureLoaded());
    EXPECT_EQ(Names(style), (std::vector<CString>{u"Intro"}));
    CPattern* intro = style->GetPattern(0);
    EXPECT_EQ(intro->GetStart(), 0);
    ASSERT_TRUE(intro->LoadNotes());
    // The length is the distance between the markers, 3840 - 0, not the 240 ticks the note lasts.
    EXPECT_EQ(intro->GetLength(), 3840);
    EXPECT_EQ(Ticks(intro->GetNotes()), (std::vector<std::int32_t>{0}));

    ASSERT_EQ(library.FindStyleByName(u"Both", &style), S_OK);
    ASSERT_TRUE(style->EnsureLoaded());
    // The last marker never starts a pattern.
    EXPECT_EQ(Names(style), (std::vector<CString>{u"Intro", u"Verse"}));
    CPattern* verse = nullptr;
    ASSERT_EQ(style->FindPatternByName(u"VERSE", &verse), S_OK);
    ASSERT_TRUE(verse->LoadNotes());
    // Notes are counted from the pattern's own start: 4000 - 3840 = 160.
    EXPECT_EQ(Ticks(verse->GetNotes()), (std::vector<std::int32_t>{160}));  // re-based

    ASSERT_EQ(library.FindStyleByName(u"Edge", &style), S_OK);
    style->EnsureLoaded();
    ASSERT_EQ(Names(style), (std::vector<CString>{u"Intro", u"Verse"}));
    // Listing and loading treat the end differently. The note at 3840 counts for Intro when
    // patterns are listed, but loading stops short of 3840, so Intro stays empty and LoadNotes
    // reports failure.
    EXPECT_FALSE(style->GetPattern(0)->LoadNotes());
    EXPECT_FALSE(style->GetPattern(0)->HasNotes());

    EXPECT_EQ(library.FindStyleByName(u"Missing", &style), E_FAIL);
    EXPECT_EQ(library.FindStyleByName(u"Both", nullptr), E_POINTER);
    // The failed lookup above may have left style null; the conditional then avoids the call.
    EXPECT_EQ(style ? style->FindPatternByName(u"x", nullptr) : E_POINTER, E_POINTER);
}

TEST_F(PatternLibraryTest, MarkerRootsNameThePatterns) {
    // The style project as the MIDI-file reader gives it, then the Verse marker gets root 3 (C).
    CMemStreamFile file(MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}, {4000, 62, 240, 90}}));
    CSeq* project = CSeq::Create(nullptr, FALSE, 0);
    ASSERT_NE(project, nullptr);
    ASSERT_GE(::LoadFromStream(project, &file), 9);
    ASSERT_EQ(project->GetMarkerMap()->GetCount(), 3);
    project->GetMarkerMap()->GetMarker(1)->pitch = 3;
    CStyle style;
    // The style's name comes from this path, without folder and extension: "Root".
    style.SetPath(u"/p/Root.mid");
    CPatternLibrary::AddPatternsFrom(&style, project);
    // The project goes before the checks, so the patterns must hold their own names and positions
    // rather than refer to its markers.
    CSeq::Destroy(project);
    EXPECT_EQ(Names(&style), (std::vector<CString>{u"Intro", u"C Verse"}));
    EXPECT_EQ(style.GetPattern(1)->GetStart(), 3840);
    EXPECT_EQ(style.GetPattern(1)->GetStyleName(), CString(u"Root"));

    CMarker marker;
    marker.pitch = 3;
    EXPECT_EQ(FormatNameWithRoot(marker), CString(u"C"));  // no space without a text
    // A pitch of -1 means no root, so the text stands alone.
    marker.pitch = -1;
    marker.name = u"Intro";
    EXPECT_EQ(FormatNameWithRoot(marker), CString(u"Intro"));
}

TEST(PatternLibrary, GetEventsRepeatsThePatternOverHalfOpenIntervals) {
    CEvent a, b;
    a.SetKind(CEvent::NOTE, nullptr);
    a.SetKey(60);
    a.SetDuration(100);
    // Copied before the ticks are set, so both events share kind, key and duration and differ in
    // time.
    b = a;
    a.SetTick(0);
    b.SetTick(480);
    CPattern p;
    ASSERT_TRUE(p.InitFromEvents({a, b}));
    // A 960-tick pattern: its events end at 580, so give it the full beat by a last rest.
    CPattern beat;
    CEvent rest = a;
    rest.SetTick(0);
    rest.SetDuration(960);
    // The length is the latest event end: the event at 0 ends at 960 and b at 580, so 960 wins.
    ASSERT_TRUE(beat.InitFromEvents({rest, b}));
    ASSERT_EQ(beat.GetLength(), 960);
    std::vector<CEvent> out;
    // Repetitions fall at 0 and 480 plus multiples of 960. From 1000 up to 3000 that leaves 1440,
    // 1920, 2400 and 2880; 960 is too early and 3360 too late.
    beat.GetEvents(1000, 3000, out);
    EXPECT_EQ(Ticks(out), (std::vector<std::int32_t>{1440, 1920, 2400, 2880}));
    // Adjacent intervals deliver every repetition exactly once.
    out.clear();
    beat.GetEvents(0, 1440, out);
    // GetEvents appends to out, so both calls add up. The event at 1440 belongs to the second
    // interval, because an interval includes its start and excludes its end; 1920 is left out for
    // the same reason.
    beat.GetEvents(1440, 1920, out);
    EXPECT_EQ(Ticks(out), (std::vector<std::int32_t>{0, 480, 960, 1440}));
    out.clear();
    CPattern empty;
    // A pattern without events has nothing to repeat, and the call must still return.
    empty.GetEvents(0, 5000, out);
    EXPECT_TRUE(out.empty());
    // Here b ends last, at 480 + 100.
    EXPECT_EQ(p.GetLength(), 580);
    EXPECT_TRUE(p.IsGenerated());
}

TEST_F(PatternLibraryTest, ASixthLoadedStyleUnloadsTheOldest) {
    PatternFolder folder;
    for (int i = 0; i < 6; ++i)
        folder.Write("S" + std::to_string(i) + ".mid", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}}));
    CPatternLibrary& library = GetPatternLibrary();
    library.EnsureScanned();
    ASSERT_EQ(library.GetStyleCount(), 6);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(library.GetStyle(i)->EnsureLoaded());
    // Five styles may be loaded at once, so loading the sixth empties the first.
    EXPECT_EQ(library.GetLoadedStyles().size(), 5u);
    // Asking for the count does not load a style again, so an unloaded one reports 0.
    EXPECT_EQ(library.GetStyle(0)->GetPatternCount(), 0);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(library.GetStyle(i)->GetPatternCount(), 1) << i;
    // The most recently loaded style stands at the front.
    EXPECT_EQ(library.GetLoadedStyles().front(), library.GetStyle(5));
}

TEST(PatternLibrary, EqualityIsExactAndCopiesKeepNotes) {
    CPattern a(CMarker{0, CMarker::kMusical, u"Intro", -1}, 960, u"/p/Style.mid");
    CPattern b(CMarker{0, CMarker::kMusical, u"intro", -1}, 960, u"/p/Style.mid");
    CPattern c(CMarker{0, CMarker::kMusical, u"Intro", -1}, 0, u"/p/Style.mid");
    // Equality respects case, unlike FindPatternByName, which finds "Verse" under "VERSE".
    EXPECT_FALSE(a.Equals(b));
    // The second constructor argument, 960 against 0, plays no part in equality.
    EXPECT_TRUE(a.Equals(c));
    auto brush = CPatternLibrary::MakeNoteBrush(240);
    EXPECT_FALSE(brush->Equals(c));
    ASSERT_EQ(brush->GetNotes().size(), 1u);
    EXPECT_EQ(brush->GetNotes()[0].GetVelocity(), 103);
    EXPECT_EQ(brush->GetLength(), 240);
    // The copy must carry the notes along, since a brush made in code has no style file to load
    // them from.
    CPattern copy(*brush);
    EXPECT_TRUE(copy.Equals(*brush));
    EXPECT_EQ(copy.GetNotes().size(), 1u);
}

// ---------------------------------------------------------------- records

std::vector<std::uint8_t> IntroRecord(const char* path) {
    std::vector<std::uint8_t> r;
    Le(r, 1);
    Le(r, 0);
    Le(r, 3840);
    Le(r, 1920);
    Str(r, path);
    Str(r, "C Verse");
    return r;
}

TEST(PatternRecords, PatternRecordHasItsExactBytesAndReadsBack) {
    CPattern p(CMarker{0, CMarker::kMusical, u"Verse", 3}, 3840, u"/p/Caf\u00e9.mid");
    // Length comes from loading; give it by a copy of a read record.
    MemFile src(IntroRecord("/p/Caf\xe9.mid"));
    CPattern read;
    ASSERT_TRUE(read.Read(*src.file));
    EXPECT_EQ(read.GetStylePath(), CString(u"/p/Caf\u00e9.mid"));  // Windows-1252
    EXPECT_EQ(read.GetName(), CString(u"C Verse"));
    EXPECT_EQ(read.GetStart(), 3840);
    EXPECT_EQ(read.GetLength(), 1920);
    // p was never loaded, yet it matches: its text "Verse" and root 3 combine to the name "C
    // Verse" that the record stores.
    EXPECT_TRUE(read.Equals(p));
    MemFile out;
    ASSERT_TRUE(read.Write(*out.file));
    EXPECT_EQ(out.Bytes(), IntroRecord("/p/Caf\xe9.mid"));
}

TEST(PatternRecords, CutAndOversizedPatternRecordsAreRefused) {
    const std::vector<std::uint8_t> good = IntroRecord("/p/A.mid");
    // Tries each shorter prefix, from no bytes at all to a record missing just the name's closing
    // zero.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        MemFile f(std::vector<std::uint8_t>(good.begin(), good.begin() + cut));
        // Read must take in the whole record before it changes the pattern, or a late cut would
        // leave it half replaced.
        CPattern p(CMarker{0, CMarker::kMusical, u"Keep", -1}, 1, u"/k.mid");
        EXPECT_FALSE(p.Read(*f.file)) << cut;
        EXPECT_EQ(p.GetName(), CString(u"Keep")) << cut;  // unchanged
    }
    // The string that follows has three bytes, so even the ordinary length 1000 runs past the end.
    // The value -1 covers a negative count, which would turn huge if taken as unsigned.
    for (std::int32_t length : {-1, 65535, 0x7FFFFFFF, 1000}) {
        std::vector<std::uint8_t> r;
        Le(r, 1);
        Le(r, 0);
        Le(r, 0);
        Le(r, 0);
        Le(r, length);
        r.insert(r.end(), {'a', 'b', 0});
        MemFile f(r);
        CPattern p;
        EXPECT_FALSE(p.Read(*f.file)) << length;
    }
    // A string that would not read back is never written.
    CPattern huge(CMarker{0, CMarker::kMusical, CString(std::u16string(70000, u'x').c_str()), -1},
                  0, u"/p/A.mid");
    MemFile out;
    // The path comes before the name in a record, yet no byte may appear, so Write has to check
    // both strings before it puts out the first field.
    EXPECT_FALSE(huge.Write(*out.file));
    EXPECT_TRUE(out.Bytes().empty());
}

TEST_F(PatternLibraryTest, RecentListRecordKeepsOrderAndDropsMissingStyles) {
    PatternFolder folder;
    folder.Write("A.mid", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}}));
    const std::string pathA = platform::text::toUtf8(folder.PathOf("A.mid").GetString());
    const std::string pathGone = platform::text::toUtf8(folder.PathOf("Gone.mid").GetString());
    // Oldest first: Gone (dropped), then A [Verse], then A [Intro] (most recent).
    std::vector<std::uint8_t> bytes;
    Le(bytes, 1);
    Le(bytes, 3);
    for (auto [path, name] : {std::pair{pathGone.c_str(), "Intro"},
                              std::pair{pathA.c_str(), "Verse"}, std::pair{pathA.c_str(), "Intro"}}) {
        Le(bytes, 1);
        Le(bytes, 0);
        Le(bytes, 0);
        Le(bytes, 0);
        Str(bytes, path);
        Str(bytes, name);
    }
    // The limit of 10 is well above three entries, so a missing entry is due to its style and not
    // to the maximum.
    CRecentPatternList list(10);
    MemFile in(bytes);
    // The test never calls EnsureScanned, so Read itself has to find out which styles exist.
    ASSERT_TRUE(list.Read(*in.file));
    ASSERT_EQ(list.GetCount(), 2);
    // The record runs from oldest to newest while the list has the newest at index 0, so the last
    // entry read comes first.
    EXPECT_EQ(list.GetAt(0)->GetName(), CString(u"Intro"));
    EXPECT_EQ(list.GetAt(1)->GetName(), CString(u"Verse"));

    // Written back oldest first, without the dropped entry.
    MemFile out;
    ASSERT_TRUE(list.Write(*out.file));
    std::vector<std::uint8_t> expected;
    Le(expected, 1);
    // The count covers the entries kept, 2, not the 3 that were read.
    Le(expected, 2);
    for (const char* name : {"Verse", "Intro"}) {
        Le(expected, 1);
        Le(expected, 0);
        Le(expected, 0);
        Le(expected, 0);
        Str(expected, pathA.c_str());
        Str(expected, name);
    }
    EXPECT_EQ(out.Bytes(), expected);

    // A cut list or a count beyond the bytes changes nothing.
    for (std::size_t cut : {std::size_t{4}, std::size_t{8}, expected.size() - 1}) {
        MemFile f(std::vector<std::uint8_t>(expected.begin(), expected.begin() + cut));
        EXPECT_FALSE(list.Read(*f.file)) << cut;
        EXPECT_EQ(list.GetCount(), 2) << cut;
    }
    // No entries follow either count. The large one must fail for want of bytes and must not be
    // taken as a size to trust.
    for (std::int32_t count : {-1, 0x10000000}) {
        std::vector<std::uint8_t> r;
        Le(r, 1);
        Le(r, count);
        MemFile f(r);
        EXPECT_FALSE(list.Read(*f.file)) << count;
        EXPECT_EQ(list.GetCount(), 2);
    }
}

TEST(PatternRecords, RecentListMovesEqualEntriesToTheFrontAndKeepsItsMaximum) {
    CRecentPatternList list(3);
    // With room for three, adding the fourth pushes out A, leaving D, C, B.
    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        list.AddRecent(CPattern(CMarker{0, CMarker::kMusical, name, -1}, 0, u"/p/S.mid"));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0)->GetName(), CString(u"D"));
    EXPECT_EQ(list.GetAt(2)->GetName(), CString(u"B"));
    // B is already listed, so it moves to the front instead of being added: B, D, C, with nothing
    // pushed out.
    list.AddRecent(CPattern(CMarker{0, CMarker::kMusical, u"B", -1}, 0, u"/p/S.mid"));
    EXPECT_EQ(list.GetAt(0)->GetName(), CString(u"B"));
    EXPECT_EQ(list.GetCount(), 3);
    // C is still found although the second argument is 5 here and was 0 when it was added, since
    // the lookup follows Equals.
    EXPECT_NE(list.FindEqual(CPattern(CMarker{0, CMarker::kMusical, u"C", -1}, 5, u"/p/S.mid")),
              nullptr);
}

}  // namespace
