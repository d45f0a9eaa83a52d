// Wave-file records: one record per file whatever the spelling, files made
// by the program deleted with their last reference, renaming, the format a
// document must accept, and the entries of a project's file list.
#include "audio/data/file_ref.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "audio/data/aud_stream_string.h"
#include "interfaces/aud_missing_file.h"
#include "platform/com/memory_stream.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

using file_ref_test::FileRefFixture;
using Bytes = std::vector<std::uint8_t>;

// Gives the path a record is expected to report: symbolic links and dot-dot steps are resolved for
// the part that exists, and the rest is kept, so it also works for files that are missing.
std::u16string RefCanon(const std::u16string& path) {
    return platform::text::fromUtf8(
        std::filesystem::weakly_canonical(platform::text::toUtf8(path)).string());
}

Bytes RefFileBytes(const std::u16string& path) {
    std::ifstream in(platform::text::toUtf8(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The string form spelled out: count, ANSI bytes, terminating zero.
void RefPutString(Bytes& out, const std::string& text) {
    // The count includes the terminator, so "in.wav" is written as 7, six letters and a zero,
    // while empty text is a bare count of 0 with no terminator.
    const auto n = static_cast<std::uint32_t>(text.empty() ? 0 : text.size() + 1);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    if (n != 0) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
}

class FileRefTest : public FileRefFixture {};

TEST_F(FileRefTest, OnePathOneRecordWhateverTheSpelling) {
    CAudDocument* doc = NewDocument();
    std::filesystem::create_directories(home_.path() / "sub");
    const std::u16string path = MonoWave("take.wav", 10);
    std::filesystem::create_symlink(home_.path() / "take.wav", home_.path() / "link.wav");

    CFileRef* first = CFileRef::Open(doc, path.c_str(), false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(first->GetPath(), RefCanon(path));
    const std::u16string spellings[] = {Path("sub/../take.wav"), Path("./take.wav"),
                                        Path("link.wav")};
    // Counts the references the test holds: 1 from the first open, 4 after the three spellings.
    // The release loop further down gives back exactly that many.
    ULONG expected = 1;
    for (const std::u16string& spelling : spellings) {
        SCOPED_TRACE(platform::text::toUtf8(spelling));
        EXPECT_EQ(CFileRef::Open(doc, spelling.c_str(), false), first);
        EXPECT_EQ(first->GetRefCount(), ++expected);
    }
    EXPECT_EQ(CFileRef::GetListCount(), 1);
    EXPECT_NE(CFileRef::GetScratchBuffer(), nullptr);

    // Names differing in case are different files here.
    const std::u16string upper = MonoWave("Take.wav", 5);
    CFileRef* other = CFileRef::Open(doc, upper.c_str(), false);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->GetFile()->GetLength(), 5);
    // Find adds no reference; otherwise the record would outlive the four releases below.
    EXPECT_EQ(CFileRef::Find(path.c_str(), nullptr, 0), first);
    // Without a buffer the name is compared as given.
    const std::u16string roundabout = Path("sub/../Take.wav");
    EXPECT_EQ(CFileRef::Find(roundabout.c_str(), nullptr, 0), nullptr);
    WCHAR full[PATH_MAX];
    EXPECT_EQ(CFileRef::Find(roundabout.c_str(), full, PATH_MAX), other);
    EXPECT_EQ(std::u16string(full), RefCanon(upper));

    // A missing file still gets a record, without a file, keeping its path.
    TakeLastAudioError();
    const std::u16string missing = Path("gone.wav");
    // The stored error was taken just before, so the code read below comes from this open.
    CFileRef* hole = CFileRef::Open(doc, missing.c_str(), true);
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->GetFile(), nullptr);
    EXPECT_EQ(hole->GetPath(), RefCanon(missing));
    EXPECT_EQ(TakeLastAudioError(), AUD_E_FILE_MISSING);
    EXPECT_EQ(CFileRef::GetListCount(), 3);

    for (ULONG i = 0; i < expected; ++i)
        first->Release();
    EXPECT_EQ(CFileRef::Find(path.c_str(), nullptr, 0), nullptr);
    EXPECT_TRUE(Exists(path));  // opened, not made by the program
    // Two records still hold a reference here, Take.wav and gone.wav; FreeAll drops them
    // regardless, and the scratch buffer goes with them.
    CFileRef::FreeAll();
    EXPECT_EQ(CFileRef::GetListCount(), 0);
    EXPECT_EQ(CFileRef::GetScratchBuffer(), nullptr);
    doc->Delete();
}

// CreateNew hands back one reference. A file the program made is deleted when the count reaches
// zero with both flags clear; either flag alone is enough to keep it.
TEST_F(FileRefTest, NewFilesGoWithTheirLastReferenceUnlessSavedOrExternal) {
    struct Case {
        const char* leaf;
        bool saved;
        bool external;
        bool kept;
    };
    const Case cases[] = {
        {"new.wav", false, false, false},
        {"saved.wav", true, false, true},
        {"external.wav", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::u16string path = Path(c.leaf);
        CFileRef* ref = CFileRef::CreateNew(path.c_str(), 2, 100, false);
        ASSERT_NE(ref, nullptr);
        EXPECT_TRUE(ref->IsCreated());
        EXPECT_TRUE(Exists(path));
        ref->SetSaved(c.saved);
        ref->SetExternal(c.external);
        // The count goes to 2 and back to 1, which must not delete the file; only the release
        // after that reaches zero.
        ref->AddRef();
        ref->Release();
        EXPECT_TRUE(Exists(path));
        ref->Release();
        EXPECT_EQ(Exists(path), c.kept);
    }

    // A listed name gives nothing and leaves its file alone.
    CAudDocument* doc = NewDocument();
    const std::u16string listed = MonoWave("listed.wav", 10);
    const Bytes before = RefFileBytes(listed);
    CFileRef* ref = CFileRef::Open(doc, listed.c_str(), false);
    ASSERT_NE(ref, nullptr);
    // The roundabout spelling resolves to the listed path, so the call is refused before anything
    // is written, and the bytes taken earlier still match.
    EXPECT_EQ(CFileRef::CreateNew(Path("sub/../listed.wav").c_str(), 2, 100, false), nullptr);
    EXPECT_EQ(RefFileBytes(listed), before);
    EXPECT_EQ(CFileRef::GetListCount(), 1);
    ref->Release();
    doc->Delete();
}

TEST_F(FileRefTest, RenameNeedsTheOnlyReferenceAndKeepsTheFileOpen) {
    CAudDocument* doc = NewDocument();
    const std::u16string path = MonoWave("a.wav", 10);
    CFileRef* ref = CFileRef::Open(doc, path.c_str(), false);
    ASSERT_NE(ref, nullptr);
    // With two references held, Rename returns 0 and leaves the file under its old name.
    ref->AddRef();
    EXPECT_EQ(ref->Rename(Path("b.wav").c_str()), 0);
    EXPECT_TRUE(Exists(path));
    ref->Release();

    // A rename that the file system refuses reopens the old path.
    EXPECT_EQ(ref->Rename(Path("no/such/folder/b.wav").c_str()), 0);
    // The count is back to 1 here, so the refusal came from the missing folder, and the record
    // must still be usable: same path, open, 10 frames.
    EXPECT_EQ(ref->GetPath(), RefCanon(path));
    ASSERT_TRUE(ref->GetFile()->IsOpen());
    EXPECT_EQ(ref->GetFile()->GetLength(), 10);

    const std::u16string target = Path("b.wav");
    EXPECT_EQ(ref->Rename(target.c_str()), 1);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ref->GetPath(), RefCanon(target));
    ASSERT_TRUE(ref->GetFile()->IsOpen());
    std::int16_t frame = 0;
    EXPECT_EQ(ref->GetFile()->Read(7, 0, &frame, 1), 1);
    EXPECT_EQ(frame, 7);
    WCHAR full[PATH_MAX];
    EXPECT_EQ(CFileRef::Find(target.c_str(), full, PATH_MAX), ref);
    EXPECT_EQ(CFileRef::Find(path.c_str(), full, PATH_MAX), nullptr);

    // Closing every file, then the engine's walk opening them again.
    CFileRef::CloseAllFiles();
    EXPECT_FALSE(ref->GetFile()->IsOpen());
    EXPECT_EQ(CFileRef::OpenClosedFiles(), S_OK);
    EXPECT_TRUE(ref->GetFile()->IsOpen());
    ref->Release();
    doc->Delete();
}

TEST_F(FileRefTest, TheDocumentMustTakeTheFilesFormat) {
    const std::u16string at48 = MonoWave("48k.wav", 10, 48000);
    CAudDocument* locked = NewDocument(44100, 16);
    // The explicit rate is what makes this document refuse: the second document, created alike but
    // without this call, takes 48000 from the same file.
    ASSERT_TRUE(locked->SetSampleRate(44100, false));
    EXPECT_EQ(CFileRef::Open(locked, at48.c_str(), false), nullptr);
    EXPECT_EQ(locked->GetSampleRate(), 44100);
    EXPECT_EQ(CFileRef::GetListCount(), 0);

    // A 24-bit file refused for its rate leaves the depth as it was too.
    const std::u16string deep = Path("deep48.wav");
    // This file differs from the document in both depth and rate, so a refusal over the rate must
    // not leave the 24-bit depth behind.
    file_ref_test::WriteWave(deep, file_ref_test::PcmFormat(1, 48000, 24), 4,
                             [](std::int64_t) { return 0; });
    EXPECT_EQ(CFileRef::Open(locked, deep.c_str(), false), nullptr);
    EXPECT_EQ(locked->GetBitDepth(), 16);
    EXPECT_FALSE(locked->IsBitDepthLocked());
    locked->Delete();

    CAudDocument* open = NewDocument(44100, 16);
    CFileRef* ref = CFileRef::Open(open, at48.c_str(), false);
    ASSERT_NE(ref, nullptr);
    // With nothing locked, the document takes the file's 48000 Hz, and both its rate and its depth
    // become fixed.
    EXPECT_EQ(open->GetSampleRate(), 48000);
    EXPECT_TRUE(open->IsSampleRateLocked());
    EXPECT_TRUE(open->IsBitDepthLocked());
    ref->Release();
    open->Delete();

    // The engine refuses rates it cannot play.
    file_ref_test::ScopedFakeAudioLayer layer;
    // Adds a refusal that does not depend on the document: the one below has no locked rate and
    // would otherwise take 22050 as the last one took 48000.
    layer.Engine().refusedRates = {22050};
    const std::u16string low = MonoWave("22k.wav", 10, 22050);
    CAudDocument* doc = NewDocument(44100, 16);
    EXPECT_EQ(CFileRef::Open(doc, low.c_str(), false), nullptr);
    EXPECT_EQ(doc->GetSampleRate(), 44100);
    EXPECT_FALSE(doc->IsSampleRateLocked());
    doc->Delete();
}

TEST_F(FileRefTest, SecondWaveInsideAFileIsItsOwnRecord) {
    // A mono wave of 3 frames, then a stereo wave of 2 frames appended in a
    // "LIST" chunk of form "WAVE".
    Bytes b;
    auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto id = [&](const char* s) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(s[i]));
    };
    // The chunk takes 24 bytes: 4 for the name, 4 for the size and 16 of body. For two channels a
    // frame is 4 bytes and a second is 176400.
    auto fmt = [&](std::uint32_t channels) {
        id("fmt ");
        u32(16);
        u16(1);
        u16(channels);
        u32(44100);
        u32(44100 * 2 * channels);
        u16(2 * channels);
        u16(16);
    };
    id("RIFF");
    // The size is not known yet; it is written over bytes 4 to 7 once the whole file is built.
    u32(0);
    id("WAVE");
    fmt(1);
    id("data");
    u32(6);
    u16(1);
    u16(2);
    u16(3);
    id("LIST");
    // The form name, the 24-byte format chunk, the 8-byte data header and 8 bytes of samples, 44
    // in all.
    u32(4 + 24 + 8 + 8);
    id("WAVE");
    fmt(2);
    id("data");
    u32(8);
    u16(10);
    u16(11);
    u16(12);
    u16(13);
    // The size leaves out the first 8 bytes: 102 bytes in all give 94, which puts the appended
    // wave inside the RIFF chunk.
    const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    const std::u16string path = Path("bundle.wav");
    {
        std::ofstream out(platform::text::toUtf8(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    CAudDocument* doc = NewDocument();
    // The "*2," in front of the path picks the second wave in the file; the record's own path
    // comes back without it.
    CFileRef* inner = CFileRef::Open(doc, (u"*2," + path).c_str(), true);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->GetFile(), nullptr);
    EXPECT_TRUE(inner->IsEmbedded());
    EXPECT_FALSE(inner->IsCreated());  // a prefixed name is never the program's file
    EXPECT_EQ(inner->GetPath(), RefCanon(path));
    EXPECT_EQ(inner->GetFile()->GetFormat()->nChannels, 2);
    std::int16_t frame[2] = {};
    // Frame 1 of the appended wave is (12, 13); in the file's first wave it would be 2.
    EXPECT_EQ(inner->GetFile()->Read(1, 0, frame, 1), 1);
    EXPECT_EQ(frame[0], 12);

    // The file's own wave, also through "*1,", is another record.
    CFileRef* outer = CFileRef::Open(doc, (u"*1," + path).c_str(), true);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(outer, inner);
    EXPECT_EQ(CFileRef::Open(doc, path.c_str(), false), outer);
    EXPECT_EQ(outer->GetFile()->GetLength(), 3);
    EXPECT_EQ(CFileRef::Open(doc, (u"*2," + path).c_str(), false), inner);
    EXPECT_EQ(inner->GetRefCount(), 2u);

    // Reopened after a close, it is the appended wave again.
    CFileRef::CloseAllFiles();
    EXPECT_EQ(CFileRef::OpenClosedFiles(), S_OK);
    // The record remembers which wave it stands for: reopening by path alone would give one
    // channel and a first sample of 1.
    EXPECT_EQ(inner->GetFile()->GetFormat()->nChannels, 2);
    EXPECT_EQ(inner->GetFile()->Read(0, 0, frame, 1), 1);
    EXPECT_EQ(frame[0], 10);
    EXPECT_EQ(outer->GetFile()->GetLength(), 3);
    // Each record still has two references; FreeAll clears both and leaves the file, which the
    // program did not make.
    CFileRef::FreeAll();
    EXPECT_TRUE(Exists(path));
    doc->Delete();
}

TEST_F(FileRefTest, ListNameBytes) {
    CAudDocument* doc = NewDocument();
    const std::u16string path = MonoWave("take.wav", 4);
    CFileRef* ref = CFileRef::Open(doc, path.c_str(), false);
    ASSERT_NE(ref, nullptr);
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(ref->WriteListName(stream.Get()), S_OK);
    Bytes got;
    ASSERT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &got), S_OK);
    // Eight letters and their zero make the count 9; the last four zeros are the count of an empty
    // second string.
    const Bytes inside = {9, 0, 0, 0, 't', 'a', 'k', 'e', '.', 'w', 'a', 'v', 0, 0, 0, 0, 0};
    EXPECT_EQ(got, inside);

    ref->SetExternal(true);
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(ref->WriteListName(stream.Get()), S_OK);
    ASSERT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &got), S_OK);
    // An external file is written as a star and its full path instead of its leaf name.
    const std::string full = "*" + platform::text::toUtf8(ref->GetPath());
    Bytes outside = {static_cast<std::uint8_t>(full.size() + 1), 0, 0, 0};
    outside.insert(outside.end(), full.begin(), full.end());
    outside.insert(outside.end(), {0, 0, 0, 0, 0});
    EXPECT_EQ(got, outside);
    ref->Release();
    doc->Delete();
}

// Answers each missing file from a script and records what it was asked.
class RefScriptedHandler final : public IAudMissingFile {
public:
    // A result of 1 keeps the missing path, and 0 takes the path given here; the action says how
    // to treat the file or whether to go on asking.
    struct Answer {
        HRESULT result;
        std::int32_t action;
        std::u16string path;
    };
    HRESULT LocateMissingFile(CAudDocument*, const WCHAR* missingPath, WCHAR* newPath,
                              std::int32_t capacity, std::int32_t* action,
                              BOOL newLoad) override {
        asked.emplace_back(missingPath);
        newLoads.push_back(newLoad != FALSE);
        // The nth question gets the nth answer; one question too many makes at() throw instead of
        // repeating an answer.
        const Answer& a = answers.at(asked.size() - 1);
        // Strictly less, because the copy below also writes the terminator.
        EXPECT_LT(a.path.size(), static_cast<std::size_t>(capacity));
        std::memcpy(newPath, a.path.c_str(), (a.path.size() + 1) * sizeof(WCHAR));
        *action = a.action;
        return a.result;
    }
    std::vector<Answer> answers;
    std::vector<std::u16string> asked;
    std::vector<bool> newLoads;
};

class FileListReadTest : public FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        std::filesystem::create_directories(home_.path() / "audio");
        doc_ = NewDocument();
        ASSERT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
    }
    // A test's handler is a local that is gone by now, so its pointer is dropped first. The drive
    // folder is reset too, so neither setting reaches the next test.
    void TearDown() override {
        SetMissingFileHandler(nullptr);
        SetWindowsDriveFolder(u"");
        FileRefFixture::TearDown();
        doc_->Delete();
    }
    // Reads the entries (each name with an empty second string) in order.
    std::vector<CFileRef*> Read(const std::vector<std::string>& names) {
        Bytes bytes;
        for (const std::string& name : names) {
            RefPutString(bytes, name);
            RefPutString(bytes, "");
        }
        platform::com::ComPtr<IStream> stream;
        EXPECT_EQ(platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf()), S_OK);
        std::vector<CFileRef*> refs;
        // One stream serves all entries, each call going on where the last stopped. Only the first
        // passes true, which starts a new list: the missing-file handler sees it as a new load,
        // and an earlier "skip the rest" ends.
        for (std::size_t i = 0; i < names.size(); ++i)
            refs.push_back(CFileRef::ReadListEntry({stream.Get(), doc_}, i == 0));
        return refs;
    }
    std::string Utf8(const std::string& leaf) const { return (home_.path() / leaf).string(); }

    CAudDocument* doc_ = nullptr;
};

TEST_F(FileListReadTest, EntriesResolveAgainstTheAudioFolder) {
    MonoWave("audio/in.wav", 4);
    MonoWave("elsewhere.wav", 4);
    std::filesystem::create_directories(home_.path() / "drive/Audio");
    MonoWave("drive/Audio/take.wav", 4);
    SetWindowsDriveFolder(Path("drive"));
    // Covers a plain name, a starred path inside the audio folder, one outside it, and a Windows
    // path whose drive is replaced by the drive folder, so that C:\Audio\take.wav becomes
    // drive/Audio/take.wav.
    const auto refs = Read({"in.wav", "*" + Utf8("audio/in.wav"), "*" + Utf8("elsewhere.wav"),
                            "*C:\\Audio\\take.wav"});
    ASSERT_EQ(refs.size(), 4u);
    for (CFileRef* ref : refs) {
        ASSERT_NE(ref, nullptr);
        EXPECT_NE(ref->GetFile(), nullptr);
        EXPECT_TRUE(ref->IsSaved());
        EXPECT_EQ(ref->GetRefCount(), 0u);  // listed; blocks take their references
    }
    // The star alone does not make a file external; this path lies in the audio folder and leads
    // to the record of "in.wav".
    EXPECT_EQ(refs[0], refs[1]);
    EXPECT_EQ(refs[0]->GetPath(), RefCanon(Path("audio/in.wav")));
    EXPECT_FALSE(refs[1]->IsExternal());
    EXPECT_TRUE(refs[2]->IsExternal());
    EXPECT_EQ(refs[3]->GetPath(), RefCanon(Path("drive/Audio/take.wav")));
    EXPECT_TRUE(refs[3]->IsExternal());
    EXPECT_EQ(CFileRef::GetListCount(), 3);

    // Without a document nothing is read.
    EXPECT_EQ(CFileRef::ReadListEntry({nullptr, nullptr}, true), nullptr);
}

TEST_F(FileListReadTest, MissingFilesFollowTheHandlersAnswers) {
    // No handler: a missing file's entry yields nothing.
    EXPECT_EQ(Read({"lost.wav"})[0], nullptr);

    const std::u16string found = MonoWave("found.wav", 4);
    const std::u16string moved = MonoWave("audio/moved.wav", 4);
    RefScriptedHandler handler;
    handler.answers = {
        {1, AUD_MISSING_CANCELLED, u""},        // keep the missing path
        {0, AUD_MISSING_IN_PLACE, found},       // use a file where it is
        {0, AUD_MISSING_MOVED, moved},          // a new path in the folder
        {1, AUD_MISSING_SKIP_ALL, u""},         // keep, and ask no more
    };
    SetMissingFileHandler(&handler);
    // Five names meet four answers: the last one, skip all, must settle both d.wav and e.wav.
    const auto refs = Read({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"});
    ASSERT_EQ(handler.asked.size(), 4u);
    EXPECT_EQ(handler.asked[0], Path("audio/") + u"a.wav");
    EXPECT_EQ(handler.newLoads, (std::vector<bool>{true, false, false, false}));
    for (CFileRef* ref : refs)
        ASSERT_NE(ref, nullptr);
    EXPECT_EQ(refs[0]->GetFile(), nullptr);
    EXPECT_EQ(refs[0]->GetPath(), RefCanon(Path("audio/a.wav")));
    EXPECT_TRUE(refs[0]->IsSaved());
    EXPECT_EQ(refs[1]->GetPath(), RefCanon(found));
    EXPECT_TRUE(refs[1]->IsExternal());
    // The found.wav above lies outside the audio folder and is external; moved.wav lies inside it
    // and is not.
    EXPECT_EQ(refs[2]->GetPath(), RefCanon(moved));
    EXPECT_FALSE(refs[2]->IsExternal());
    EXPECT_EQ(refs[3]->GetFile(), nullptr);
    EXPECT_EQ(refs[4]->GetFile(), nullptr);  // not asked after "skip the rest"
    EXPECT_EQ(refs[4]->GetPath(), RefCanon(Path("audio/e.wav")));

    // A new list asks again.
    handler.answers.push_back({1, AUD_MISSING_CANCELLED, u""});
    // Four questions were asked before, so this one takes the fifth answer, added just above.
    EXPECT_NE(Read({"f.wav"})[0], nullptr);
    EXPECT_EQ(handler.asked.size(), 5u);
}

TEST_F(FileListReadTest, ShortOrOversizedStringsYieldNothing) {
    // In turn: no count at all, three of its four bytes, 5 promised bytes with 2 present, and a
    // count of 65535 with one byte behind it.
    const Bytes cases[] = {
        {},
        {5, 0, 0},
        {5, 0, 0, 0, 'a', 'b'},
        {0xFF, 0xFF, 0, 0, 'a'},
    };
    for (const Bytes& bytes : cases) {
        platform::com::ComPtr<IStream> stream;
        ASSERT_EQ(platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(CFileRef::ReadListEntry({stream.Get(), doc_}, true), nullptr);
    }
    EXPECT_EQ(CFileRef::GetListCount(), 0);
}

}  // namespace
