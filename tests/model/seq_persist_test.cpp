// The project's chunk: track records in display order, renumbering of
// projects from older programs, the sections other subsystems own, damaged
// and cut files, and the audio folder saved with a project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "foundation/settings/version_info.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Image;
using vexil_test::FakeAudioDocument;
using vexil_test::SeqFixture;

// Writes projects to memory with CSeqChunk, loads the bytes back and checks what survives, what is
// adjusted and what is refused. Save turns a project into an image, and many tests patch bytes of
// it before Load hands it to another project. The patches rest on the chunk layout: a u64 length
// that counts its own header, a u32 tag with the version in its low half, then the body, low bytes
// first. Whatever steers a load (file version, open options, registered sections) has to be set
// before Load runs.
Image Save(CSeq* seq) {
    CSeqChunk chunk(seq);
    auto stream = persist_test::MemoryStream();
    EXPECT_EQ(chunk.Save(stream.Get(), TRUE), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

HRESULT Load(CSeq* seq, const Image& image, const SeqOpenOptions* options = nullptr) {
    CSeqChunk chunk(seq, options);
    auto stream = persist_test::MemoryStream(image);
    return chunk.Load(stream.Get());
}

std::string Hex(const Image& bytes) {
    std::string out;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    return out;
}

// The largest size_t, which compares greater than any real offset, so a test must rule it out
// before it orders two results or indexes with one.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Where a track record (u32 id, then the track's chunk header) starts; npos
// when the image holds none for the id.
std::size_t FindTrackRecord(const Image& image, std::int32_t id, std::uint32_t trackTag) {
    persist_test::Bytes pattern;
    pattern.u32(static_cast<std::uint32_t>(id));
    const Image idBytes = pattern.data();
    // A match needs 16 bytes: 4 of id, 8 of chunk length and 4 of tag. This bound keeps the tag
    // read at offset 12 inside the image.
    for (std::size_t at = 0; at + 16 <= image.size(); ++at) {
        if (!std::equal(idBytes.begin(), idBytes.end(), image.begin() + at))
            continue;
        // A small id followed by zero bytes can turn up in other fields too, so the tag behind the
        // length settles the match.
        std::uint32_t tag = 0;
        for (int i = 0; i < 4; ++i)
            tag |= std::uint32_t{image[at + 12 + i]} << (8 * i);
        if (tag == trackTag)
            return at;
    }
    return kNone;
}

// Each section writes two bytes: its number and a mark; loading records the
// order it was called in.
class RecordingSections final : public ISeqFileSections {
public:
    RecordingSections() { SetSeqFileSections(this); }
    // Runs even when an ASSERT leaves the test early, so no later test calls into a destroyed
    // object.
    ~RecordingSections() { SetSeqFileSections(nullptr); }

    HRESULT ExchangeSection(CSeq*, Section section, IStream* stream, BOOL writing,
                            std::uint64_t length, std::int32_t* fileResult) override {
        std::uint8_t bytes[2] = {static_cast<std::uint8_t>(section), 0xAB};
        if (writing) {
            saved.push_back(section);
            return stream->Write(bytes, 2, nullptr);
        }
        loaded.push_back(section);
        // The chosen section asks for one byte more than its length. If the stream delivers it,
        // the method still returns S_OK, which leaves the overrun for the loader to notice.
        const ULONG n =
            static_cast<std::int32_t>(section) == readTooFar ? static_cast<ULONG>(length) + 1 : 2;
        std::vector<std::uint8_t> in(n);
        ULONG got = 0;
        if (FAILED(stream->Read(in.data(), n, &got)) || got != n || in[0] != section)
            return STG_E_READFAULT;
        if (static_cast<std::int32_t>(section) == resultSection)
            *fileResult = result;
        return S_OK;
    }
    HRESULT FinishLoadedStreams(CSeq*) override {
        ++finished;
        return S_OK;
    }

    std::vector<std::uint32_t> saved, loaded;
    int finished = 0;
    std::int32_t readTooFar = -1;
    std::int32_t resultSection = -1;
    std::int32_t result = CSeq::kFileResultSuccess;
};

class SeqPersistTest : public SeqFixture {
protected:
    // Projects from Fresh are destroyed here, also after a failed ASSERT, so a test must not
    // destroy one itself.
    ~SeqPersistTest() override {
        for (CSeq* other : others)
            CSeq::Destroy(other);
    }
    // A second project to load into (its document in *doc).
    CSeq* Fresh(FakeAudioDocument** docOut = nullptr) {
        CSeq* other = CSeq::CreateDefault();
        EXPECT_NE(other, nullptr);
        others.push_back(other);
        // factory.last is the newest document, so it must be read before another project is
        // created.
        if (docOut)
            *docOut = factory.last;
        return other;
    }
    std::uint32_t TrackTag() {
        CTrack* track = nullptr;
        EXPECT_EQ(seq->GetTrack(0, &track), S_OK);
        return track ? track->GetTag() : 0;
    }
    // Probes the ids upward from 0, so the list is ascending whatever order the tracks were loaded
    // in. Expected lists must be written that way, and ids from 4096 up would go unnoticed.
    std::vector<std::int32_t> Ids(CSeq* s) {
        std::vector<std::int32_t> ids;
        for (std::int32_t id = 0; id < 4096; ++id)
            if (s->HasTrackId(id))
                ids.push_back(id);
        return ids;
    }
    track_fuzz::PlainLayouts layouts;
    std::vector<CSeq*> others;
};

TEST_F(SeqPersistTest, TracksAreSavedInDisplayOrderWithTheSpecialTrackLast) {
    CreateSeq();
    AddTracks({1, 3, CTrack::kSpecialId});
    // Reverses the order in which 1 and 3 were added and leaves out the special track, so a save
    // that ignored the topology, or that walked nothing else, would fail below.
    doc->topology.tracks = {3, 1};
    const Image image = Save(seq);
    const std::uint32_t tag = TrackTag();
    const std::size_t at3 = FindTrackRecord(image, 3, tag);
    const std::size_t at1 = FindTrackRecord(image, 1, tag);
    const std::size_t at2047 = FindTrackRecord(image, CTrack::kSpecialId, tag);
    ASSERT_NE(at3, kNone);
    ASSERT_NE(at1, kNone);
    ASSERT_NE(at2047, kNone);
    EXPECT_LT(at3, at1);
    EXPECT_LT(at1, at2047);
}

TEST_F(SeqPersistTest, ATrackOutsideTheDisplayOrderIsStillSaved) {
    CreateSeq();
    AddTracks({1, 3});
    // Track 1 is left out on purpose: a save that walked only the display order would lose it.
    doc->topology.tracks = {3};
    CSeq* loaded = Fresh();
    ASSERT_EQ(Load(loaded, Save(seq)), S_OK);
    EXPECT_EQ(Ids(loaded), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(SeqPersistTest, OlderProgramsProjectsGetFreshTrackIdsExceptTheSpecialTrack) {
    CreateSeq();
    AddTracks({3, 1, CTrack::kSpecialId});
    const Image image = Save(seq);

    struct Case {
        const char16_t* version;
        std::vector<std::int32_t> ids;
    };
    for (const Case& c : {Case{u"11.0.0.412", {40, 41, CTrack::kSpecialId}},
                          Case{foundation::kProgramFileVersion, {1, 3, CTrack::kSpecialId}}}) {
        FakeAudioDocument* loadedDoc = nullptr;
        CSeq* loaded = Fresh(&loadedDoc);
        loadedDoc->topology.nextTrackId = 40;
        loaded->SetFileVersion(CString(c.version));
        ASSERT_EQ(Load(loaded, image), S_OK);
        EXPECT_EQ(Ids(loaded), c.ids);
    }
}

TEST_F(SeqPersistTest, ProjectSettingsComeBackAndASecondSaveIsIdentical) {
    CreateSeq();
    AddTracks({3, 1, CTrack::kSpecialId});
    doc->topology.tracks = {3, 1};
    seq->SetText(0, CString(u"Song"));
    seq->SetText(6, CString(u"notes here"));
    seq->SetNotesFlag(1);
    seq->SetLoopSetting(1, 1);
    seq->SetMidiFileFormat(1);
    seq->SetLoopEnabled(1);
    // Times hold the tick count above 16 lower bits, so tick 480 is stored as 480 * 65536 =
    // 31457280.
    seq->SetLoopStart(std::int64_t{480} << 16);
    seq->SetLoopEnd(std::int64_t{1920} << 16);
    seq->SetNowTicks(std::int64_t{960} << 16);
    ASSERT_EQ(seq->SetTimebase(480), S_OK);
    seq->GetChan2Track().enabled = 1;
    seq->GetChan2Track().channelTrack[4] = 3;
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->InsertEvent(0, CEvent(CEvent::NOTE | 2, CXTime(seq->GetTimeServer(), 120))), 1);

    const Image first = Save(seq);
    FakeAudioDocument* loadedDoc = nullptr;
    CSeq* loaded = Fresh(&loadedDoc);
    ASSERT_EQ(Load(loaded, first), S_OK);
    EXPECT_EQ(loaded->GetText(0), CString(u"Song"));
    EXPECT_EQ(loaded->GetText(6), CString(u"notes here"));
    EXPECT_TRUE(loaded->GetNotesFlag());
    EXPECT_TRUE(loaded->GetLoopSetting(1));
    EXPECT_FALSE(loaded->GetLoopSetting(0));
    EXPECT_TRUE(loaded->GetMidiFileFormat());
    EXPECT_TRUE(loaded->IsLoopEnabled());
    EXPECT_EQ(loaded->GetLoopStart(), std::int64_t{480} << 16);
    EXPECT_EQ(loaded->GetLoopEnd(), std::int64_t{1920} << 16);
    EXPECT_EQ(loaded->GetNowTicks(), std::int64_t{960} << 16);
    EXPECT_EQ(loaded->GetTimebase(), 480);
    EXPECT_EQ(loaded->GetChan2Track().channelTrack[4], 3);
    EXPECT_TRUE(loadedDoc->loopEnabled);
    CTrack* loadedTrack = nullptr;
    ASSERT_EQ(loaded->GetTrackById(1, &loadedTrack), S_OK);
    ASSERT_EQ(loadedTrack->GetStreamCount(), 1);
    ASSERT_EQ(loadedTrack->GetStreamAt(0)->GetEventCount(), 1);
    EXPECT_EQ(loadedTrack->GetStreamAt(0)->GetEvent(0)->GetKindByte(), CEvent::NOTE | 2);

    // The display order is the topology's to restore.
    loadedDoc->topology.tracks = {3, 1};
    const Image second = Save(loaded);
    // Sizes must match first: std::mismatch walks the second image for the full length of the
    // first and would run off a shorter one.
    ASSERT_EQ(second.size(), first.size());
    const auto diff = std::mismatch(first.begin(), first.end(), second.begin());
    EXPECT_EQ(diff.first, first.end()) << "first difference at " << (diff.first - first.begin()) << ": "
        << Hex(Image(diff.first - 8, diff.first + 24)) << " vs "
        << Hex(Image(diff.second - 8, diff.second + 24));
}

// The clock source is the last version's body: a u32 after everything else.
// A file that ends before that version (an older program's) plays from the
// internal clock, and so does one whose value names no clock.
TEST_F(SeqPersistTest, TheClockSourceComesBackAndOlderFilesUseTheInternalClock) {
    CreateSeq();
    AddTracks({1});
    doc->topology.tracks = {1};
    const auto withoutClock = [](Image image) {
        // Drop the last nested chunk and make the outer one a version 5.
        image.erase(image.end() - std::min<std::ptrdiff_t>(16, std::ssize(image)), image.end());
        // The outer length counts the whole image, so it is rewritten after the cut; the old value
        // would reach 16 bytes past the end.
        const std::uint64_t length = image.size();
        for (int i = 0; i < 8; ++i)
            image[i] = static_cast<std::uint8_t>(length >> (8 * i));
        // Offset 8 follows the eight length bytes and is the low byte of the tag, where the
        // version sits: a tag of 0x10020006 is stored as 06 00 02 10.
        image[8] = 5;
        return image;
    };
    for (std::int32_t source : {0, 1, 2, 3}) {
        seq->SetClockSource(source);
        const Image image = Save(seq);
        ASSERT_GE(image.size(), 16u);
        const Image tail(image.end() - 16, image.end());
        // The length of 16 covers the chunk itself: 8 bytes of length, 4 of tag and 4 of value.
        EXPECT_EQ(tail, persist_test::Bytes().u64(16).u32(0x10020006).u32(source).data()) << source;

        CSeq* loaded = Fresh();
        // Starts from a clock other than the one in the file (2 for source 1, otherwise 1), so a
        // load that left the field alone would be caught.
        loaded->SetClockSource(source == 1 ? 2 : 1);
        ASSERT_EQ(Load(loaded, image), S_OK);
        EXPECT_EQ(loaded->GetClockSource(), source);

        CSeq* older = Fresh();
        ASSERT_EQ(Load(older, withoutClock(image)), S_OK) << source;
        EXPECT_EQ(older->GetClockSource(), 0);
        EXPECT_TRUE(older->HasTrackId(1));
    }
    Image unknown = Save(seq);
    // The low byte of the clock value is four from the end. The loop ended on source 3, whose
    // upper bytes are zero, so the value becomes exactly 9.
    unknown[unknown.size() - 4] = 9;
    CSeq* loaded = Fresh();
    loaded->SetClockSource(2);
    ASSERT_EQ(Load(loaded, unknown), S_OK);
    EXPECT_EQ(loaded->GetClockSource(), 0);
}

TEST_F(SeqPersistTest, TheProgramsFileVersionHasFourNumbersAndACurrentMajor) {
    CreateSeq();
    seq->SetFileVersion(CString(foundation::kProgramFileVersion));
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(seq->GetFileVersion(i), 0) << i;
    EXPECT_GE(seq->GetFileVersion(0), 12);
}

TEST_F(SeqPersistTest, AnUnknownVersionIsRefused) {
    CreateSeq();
    CSeqChunk chunk(seq);
    auto stream = persist_test::MemoryStream();
    CPersistDDX ddx(stream.Get(), FALSE, TRUE);
    // The tag holds the class id above 16 bits of version. Version 7 is one past the 6 a saved
    // project ends with, and the stream is empty, so there is no body that could be at fault.
    EXPECT_EQ(chunk.Persist(std::uint32_t{CSeqChunk::kClassId} << 16 | 7, &ddx),
              static_cast<HRESULT>(0x8CA20008u));
}

TEST_F(SeqPersistTest, SectionsAboveTheModelAreCalledInOrderAndFramed) {
    CreateSeq();
    AddTracks({1});
    RecordingSections sections;
    const Image image = Save(seq);
    using S = ISeqFileSections;
    // Version 1's main body, then the drum maps (3) and destinations (4).
    const std::vector<std::uint32_t> order{S::kMidiEcho,     S::kSysxBanks,    S::kAudio,
                                           S::kRemoteControl, S::kVideo,       S::kSavedOutputs,
                                           S::kSavedBuses,    S::kDrumMaps,    S::kDestinations};
    EXPECT_EQ(sections.saved, order);

    CSeq* loaded = Fresh();
    ASSERT_EQ(Load(loaded, image), S_OK);
    EXPECT_EQ(sections.loaded, order);
    EXPECT_EQ(sections.finished, 1);

    // Without owners the sections are skipped whole.
    SetSeqFileSections(nullptr);
    EXPECT_EQ(Load(Fresh(), image), S_OK);
    SetSeqFileSections(&sections);

    // A section that reads past its own end is damage.
    sections.readTooFar = S::kVideo;
    // Video has further sections behind it, so the extra byte can be there to read; the error has
    // to come from the section's own bound, not from the end of the file.
    EXPECT_EQ(Load(Fresh(), image), E_SEQ_FILE_DAMAGED);
    sections.readTooFar = -1;

    // A remote-control result other than success ends the load with it.
    sections.resultSection = S::kRemoteControl;
    sections.result = 5;
    EXPECT_EQ(Load(Fresh(), image), static_cast<HRESULT>(0x8CA20005u));
    // A warning is kept for the report and the load goes on.
    sections.result = 30;
    CSeq* warned = Fresh();
    EXPECT_EQ(Load(warned, image), S_OK);
    EXPECT_EQ(warned->GetFileResults().count(30), 1u);
}

TEST_F(SeqPersistTest, ARepeatedTrackIdIsRefusedAsDamage) {
    CreateSeq();
    AddTracks({1, 2});
    doc->topology.tracks = {1, 2};
    Image image = Save(seq);
    const std::size_t at2 = FindTrackRecord(image, 2, TrackTag());
    ASSERT_NE(at2, kNone);
    // Changes the low byte of id 2, so the second record claims id 1 as well. The display order
    // puts the real track 1 first, and it stays in the project after the refusal: a failed load
    // does not undo what it has read.
    image[at2] = 1;
    CSeq* loaded = Fresh();
    EXPECT_EQ(Load(loaded, image), E_SEQ_FILE_DAMAGED);
    EXPECT_EQ(Ids(loaded), (std::vector<std::int32_t>{1}));
}

TEST_F(SeqPersistTest, ATrackCountBeyondTheBytesLeftIsRefusedAsDamage) {
    CreateSeq();
    AddTracks({1});
    Image image = Save(seq);
    const std::size_t at1 = FindTrackRecord(image, 1, TrackTag());
    ASSERT_NE(at1, kNone);
    // The count sits just before the first record.
    image[at1 - 4] = 0xFF;
    image[at1 - 3] = 0xFF;
    image[at1 - 2] = 0xFF;
    image[at1 - 1] = 0x0F;
    EXPECT_EQ(Load(Fresh(), image), E_SEQ_FILE_DAMAGED);
}

TEST_F(SeqPersistTest, EveryCutOfASavedProjectFails) {
    CreateSeq();
    AddTracks({1, CTrack::kSpecialId});
    RecordingSections sections;
    const Image image = Save(seq);
    // Runs from an empty image to one byte short of the whole. Losing exactly the 16-byte clock
    // chunk must fail too, although an older file without it loads: here the outer length and
    // version still promise it.
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        // Made and destroyed inside the loop because Fresh would keep one project for each cut
        // alive until the fixture ends.
        CSeq* loaded = CSeq::CreateDefault();
        ASSERT_NE(loaded, nullptr);
        const Image part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(Load(loaded, part))) << "cut at " << cut;
        CSeq::Destroy(loaded);
    }
}

TEST(SavedAudioFolder, IsResolvedAgainstTheProjectFile) {
    struct Case {
        const char16_t* saved;
        const char16_t* file;
        const char16_t* expected;
    };
    // An empty folder stays empty and does not turn into the project's folder. A relative one
    // starts at the folder of the file, so ..\Shared\Takes climbs from /home/u/song to /home/u and
    // gives /home/u/Shared/Takes. Backslashes act as separators, the drive prefix is dropped, and
    // .. is folded in absolute paths too: /data/x/../audio becomes /data/audio.
    const Case cases[] = {
        {u"", u"/home/u/song/p.vxl", u""},
        {u"Audio", u"/home/u/song/p.vxl", u"/home/u/song/Audio"},
        {u"..\\Shared\\Takes", u"/home/u/song/p.vxl", u"/home/u/Shared/Takes"},
        {u"C:\\Audio\\Takes", u"/home/u/song/p.vxl", u"/Audio/Takes"},
        {u"/data/x/../audio", u"/home/u/song/p.vxl", u"/data/audio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveSavedAudioFolder(CString(c.saved), CString(c.file)), CString(c.expected))
            << platform::text::toUtf8(c.saved);
    }
}

TEST_F(SeqPersistTest, TheSavedAudioFolderGoesToTheDocumentUnlessTheOpenerKeepsItsOwn) {
    CreateSeq();
    const Image image = Save(seq);
    SeqOpenOptions options;
    options.filePath = CString(u"/home/u/song/p.vxl");
    options.savedAudioFolder = CString(u"Audio");
    options.folderWord = 7;
    FakeAudioDocument* loadedDoc = nullptr;
    ASSERT_EQ(Load(Fresh(&loadedDoc), image, &options), S_OK);
    // Each version that holds the main body resolves it once.
    ASSERT_FALSE(loadedDoc->checkedFolders.empty());
    EXPECT_EQ(loadedDoc->checkedFolders[0], u"/home/u/song/Audio");
    EXPECT_EQ(loadedDoc->folderWord, 7u);

    // Keeping the opener's folder holds back both values: no folder is checked, and the word stays
    // 0 although the options still carry 7.
    options.keepAudioFolder = 1;
    ASSERT_EQ(Load(Fresh(&loadedDoc), image, &options), S_OK);
    EXPECT_TRUE(loadedDoc->checkedFolders.empty());
    EXPECT_EQ(loadedDoc->folderWord, 0u);
}

}  // namespace
