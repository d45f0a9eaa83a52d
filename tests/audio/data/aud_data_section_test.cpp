// The audio data section of a project stream: golden bytes of a written
// section, equal bytes for a second save, a file used by two clips listed
// once, round trips with the event records, every section version, blocks
// cut to a shorter file, missing files, damaged sections, file listing for
// bundles and the audio of older project files.
#include "audio/data/aud_data_section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_error.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_record.h"
#include "interfaces/aud_missing_file.h"
#include "interfaces/wave_import_converter.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

struct SectionClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using SectionClipPtr = std::unique_ptr<CAudEvent, SectionClipDeleter>;

constexpr std::uint32_t kTagEvnt = 0x746E7665;
constexpr std::uint32_t kTagAud2 = 0x32647561;
constexpr std::uint32_t kTagAud3 = 0x33647561;

// Keeps every missing file's path (the record then has no file).
class SectionKeepMissing final : public IAudMissingFile {
public:
    HRESULT LocateMissingFile(CAudDocument*, const WCHAR* missing, WCHAR* newPath, std::int32_t,
                              std::int32_t* action, BOOL) override {
        asked.emplace_back(missing);
        newPath[0] = 0;
        *action = AUD_MISSING_CANCELLED;
        return 1;
    }
    std::vector<std::u16string> asked;
};

// Records what a section reports.
class SectionErrors final : public IErrorUI {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetError(HRESULT code, const WCHAR* first, const WCHAR* second) override {
        codes.push_back(static_cast<std::uint32_t>(code));
        texts.emplace_back(first ? first : u"");
        EXPECT_EQ(second, nullptr);
        return S_OK;
    }
    HRESULT Show() override { return S_FALSE; }
    BOOL HasError() override { return codes.empty() ? FALSE : TRUE; }
    HRESULT GetText(std::u16string*) override { return S_FALSE; }
    HRESULT Clear() override {
        ++clears;
        return S_OK;
    }
    std::vector<std::uint32_t> codes;
    std::vector<std::u16string> texts;
    int clears = 0;
};

std::u16string SectionCanon(const std::u16string& path) {
    return platform::text::fromUtf8(
        std::filesystem::weakly_canonical(platform::text::toUtf8(path)).string());
}

// The bytes of one file-list entry as the section writes it.
Bytes& SectionEntry(Bytes& b, const std::string& name) {
    b.u32(static_cast<std::uint32_t>(name.size() + 1)).text(name).u8(0);
    return b.u32(0);
}

// A section of one data record (number 7, one block of file 1) naming `file`,
// with the tag and the record's layout chosen by the caller.
Image SectionByHand(std::uint32_t tag, bool marked, std::int32_t offset, std::int32_t length,
                    const std::string& file) {
    Bytes body;
    body.u32(7);
    if (marked)
        body.u32(0xFFFFFFFFu);
    body.u32(1).u32(1).u32(0).u32(static_cast<std::uint32_t>(offset)).u32(
        static_cast<std::uint32_t>(length));
    if (marked)
        body.u8(0);
    const Image& record = body;
    Bytes b;
    b.u32(tag).u32(static_cast<std::uint32_t>(8 + record.size())).u32(1).append(record);
    b.u32(kAudioFileListTag).u32(1);
    return SectionEntry(b, file);
}

class AudDataSectionTest : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        ResetAudioDataPersistence();
        std::filesystem::create_directories(home_.path() / "audio");
        doc_ = NewDocument();
        ASSERT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
    }
    void TearDown() override {
        clips_.clear();
        ResetAudioDataPersistence();
        SetMissingFileHandler(nullptr);
        SetBundleAudioPaths(u"", u"", false);
        FileRefFixture::TearDown();
        doc_->Delete();
    }

    // A clip of one block of a file (offset, length), or of silence.
    CAudEvent* Clip(const std::u16string& file, std::int32_t offset, std::int32_t length) {
        clips_.emplace_back(CAudEvent::Create());
        CRegion block;
        if (!file.empty()) {
            EXPECT_EQ(block.BindToFile(doc_, file.c_str()), 1);
            block.fileOffset = offset;
        }
        block.length = length;
        clips_.back()->GetImp()->SetBlocks({block});
        return clips_.back().get();
    }
    // Writes a section of the clips, in order.
    Image Save(const std::vector<CAudEvent*>& clips) {
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(BeginAudioDataSave(stream.Get()), 1);
        for (CAudEvent* clip : clips)
            EXPECT_EQ(AddAudioEventToSave(clip), 1);
        EXPECT_EQ(EndAudioDataSave(), 1);
        return persist_test::StreamBytes(stream.Get());
    }
    // Loads a section followed by a record of data 7 (or `identity`).
    SectionClipPtr LoadAndRead(const Image& section, std::uint8_t* velocity,
                               const Image& record) {
        Bytes all;
        all.append(section).append(record);
        auto stream = persist_test::MemoryStream(all);
        if (LoadAudioDataSection(doc_, stream.Get()) != 1)
            return nullptr;
        loadStatus_ = TakeLastAudioError();
        EXPECT_EQ(persist_test::Position(stream.Get()), section.size());
        CAudEvent* event = nullptr;
        if (ReadAudioEventRecord(stream.Get(), &event, velocity) != 1)
            return nullptr;
        return SectionClipPtr(event);
    }

    CAudDocument* doc_ = nullptr;
    file_ref_test::ScopedFakeAudioLayer layer_;
    std::vector<SectionClipPtr> clips_;
    HRESULT loadStatus_ = S_OK;
};

TEST_F(AudDataSectionTest, OneClipWritesTheSectionByHandAndASecondSaveIsEqual) {
    MonoWave("audio/take.wav", 1200);
    CAudEvent* clip = Clip(Path("audio/take.wav"), 0, 1000);
    const Image first = Save({clip});
    Bytes expected;
    expected.u32(kAudioSectionTag).u32(37).u32(1);
    expected.u32(1).u32(0xFFFFFFFFu).u32(1).u32(1).u32(0).u32(0).u32(1000).u8(0);
    expected.u32(kAudioFileListTag).u32(1);
    EXPECT_EQ(first, Image(SectionEntry(expected, "take.wav")));
    EXPECT_TRUE(clip->GetImp()->GetBlock(0).GetFile()->IsSaved());

    // The record names the data by the number of the section just written.
    auto record = persist_test::MemoryStream();
    ASSERT_EQ(WriteAudioEventRecord(record.Get(), clip), 1);
    EXPECT_EQ(persist_test::StreamBytes(record.Get()),
              Image(Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(1)));

    EXPECT_EQ(Save({clip}), first);
}

TEST_F(AudDataSectionTest, AFileUsedByTwoClipsIsListedOnce) {
    MonoWave("audio/a.wav", 100);
    MonoWave("b.wav", 100);
    CAudEvent* one = Clip(Path("audio/a.wav"), 10, 20);
    CAudEvent* two = Clip(Path("b.wav"), 0, 5);
    CAudEvent* three = Clip(Path("audio/a.wav"), 50, 30);
    CAudEvent* silent = Clip(u"", 0, 40);
    two->GetImp()->GetBlock(0).GetFile()->SetExternal(true);
    const Image got = Save({one, two, three, silent, one});

    Bytes expected;
    expected.u32(kAudioSectionTag).u32(8 + 4 * 29).u32(4);
    expected.u32(1).u32(0xFFFFFFFFu).u32(1).u32(1).u32(0).u32(10).u32(20).u8(0);
    expected.u32(2).u32(0xFFFFFFFFu).u32(1).u32(2).u32(0).u32(0).u32(5).u8(0);
    expected.u32(3).u32(0xFFFFFFFFu).u32(1).u32(1).u32(0).u32(50).u32(30).u8(0);
    expected.u32(4).u32(0xFFFFFFFFu).u32(1).u32(0).u32(0).u32(0xFFFFFFFFu).u32(40).u8(0);
    expected.u32(kAudioFileListTag).u32(2);
    SectionEntry(expected, "a.wav");
    SectionEntry(expected, "*" + platform::text::toUtf8(
                                     two->GetImp()->GetBlock(0).GetFile()->GetPath()));
    EXPECT_EQ(got, Image(expected));
}

TEST_F(AudDataSectionTest, CollectingNeedsABegunSave) {
    CAudEvent* clip = Clip(u"", 0, 10);
    EXPECT_EQ(AddAudioEventToSave(clip), 0);
    EXPECT_EQ(EndAudioDataSave(), 1);  // nothing begun, nothing written
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(BeginAudioDataSave(stream.Get()), 1);
    EXPECT_EQ(BeginAudioDataSave(stream.Get()), 0);
    EXPECT_EQ(AddAudioEventToSave(nullptr), 0);
    // A load while a save is collected is refused.
    auto other = persist_test::MemoryStream(SectionByHand(kAudioSectionTag, true, 0, 1, "x.wav"));
    EXPECT_EQ(LoadAudioDataSection(doc_, other.Get()), 0);
    EXPECT_EQ(EndAudioDataSave(), 1);
}

TEST_F(AudDataSectionTest, SavedClipsLoadBackThroughTheirRecords) {
    MonoWave("audio/take.wav", 1200);
    CAudEvent* plain = Clip(Path("audio/take.wav"), 100, 900);
    plain->SetName(CString(u"Vocal"));
    CAudEvent* groove = Clip(Path("audio/take.wav"), 0, 600);
    groove->GetImp()->grooveFlag = 1;
    groove->GetImp()->timeScale = 12.5;
    groove->GetImp()->groovePosition = -77;
    groove->GetImp()->grooveValue3 = 0x1122334455667788u;
    const Image section = Save({plain, groove});
    auto records = persist_test::MemoryStream();
    ASSERT_EQ(WriteAudioEventRecord(records.Get(), plain), 1);
    ASSERT_EQ(WriteAudioEventRecord(records.Get(), groove), 1);
    clips_.clear();
    CFileRef::FreeAll();
    ResetAudioDataPersistence();

    Bytes all;
    all.append(section).append(persist_test::StreamBytes(records.Get()));
    auto stream = persist_test::MemoryStream(all);
    ASSERT_EQ(LoadAudioDataSection(doc_, stream.Get()), 1);
    EXPECT_EQ(TakeLastAudioError(), S_OK);
    EXPECT_EQ(persist_test::Position(stream.Get()), section.size());
    CAudEvent* read[2] = {};
    std::uint8_t velocity = 0;
    ASSERT_EQ(ReadAudioEventRecord(stream.Get(), &read[0], &velocity), 1);
    ASSERT_EQ(ReadAudioEventRecord(stream.Get(), &read[1], nullptr), 1);
    SectionClipPtr first(read[0]);
    SectionClipPtr second(read[1]);
    EXPECT_EQ(velocity, 103);
    EXPECT_EQ(first->GetName(), CString(u"Vocal"));
    const CRegion& block = first->GetImp()->GetBlock(0);
    ASSERT_NE(block.GetFile(), nullptr);
    EXPECT_EQ(block.GetFile()->GetPath(), SectionCanon(Path("audio/take.wav")));
    EXPECT_TRUE(block.GetFile()->IsSaved());
    EXPECT_EQ(block.fileOffset, 100);
    EXPECT_EQ(block.length, 900);
    EXPECT_EQ(first->GetImp()->grooveFlag, 0u);
    EXPECT_EQ(second->GetImp()->grooveFlag, 1u);
    EXPECT_EQ(second->GetImp()->timeScale, 12.5);
    EXPECT_EQ(second->GetImp()->groovePosition, -77);
    EXPECT_EQ(second->GetImp()->grooveValue3, 0x1122334455667788u);
    EXPECT_EQ(second->GetImp()->GetBlock(0).GetFile(), block.GetFile());

    // The records' clips own their data: releasing the table leaves them.
    ReleaseAllWaveFileObjects();
    EXPECT_EQ(first->GetLength(), 900);
}

TEST_F(AudDataSectionTest, EachSectionVersionReadsItsRecordLayout) {
    MonoWave("audio/take.wav", 1200);
    struct Case {
        const char* label;
        std::uint32_t tag;
        Image record;  // after word 1, word 2 and the name "n"
        std::uint8_t velocity;
        std::int32_t reservedC;
    };
    const Case cases[] = {
        {"evnt: identity only", kTagEvnt, Bytes().u32(7), 0, 1},
        {"aud1: level, identity", kAudioSectionTag, Bytes().u32(0x67CF).u32(7), 103, 1},
        {"aud2: level, reserved C, identity", kTagAud2, Bytes().u32(32767).u32(5).u32(7), 127, 5},
        {"aud3: level, identity, one more word", kTagAud3, Bytes().u32(0).u32(7).u32(99), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResetAudioDataPersistence();
        Bytes record;
        record.u32(0).u32(42).u32(2).text("n").u8(0).append(c.record);
        std::uint8_t velocity = 200;
        SectionClipPtr clip = LoadAndRead(SectionByHand(c.tag, true, 0, 1000, "take.wav"),
                                          &velocity, record);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(velocity, c.velocity);
        EXPECT_EQ(clip->GetReservedA(), 42);
        EXPECT_EQ(clip->GetReservedC(), c.reservedC);
        EXPECT_EQ(clip->GetName(), CString(u"n"));
        EXPECT_EQ(clip->GetLength(), 1000);
    }
}

TEST_F(AudDataSectionTest, ARecordWithoutTheMarkerKeepsDefaultGrooveSettings) {
    MonoWave("audio/take.wav", 1200);
    SectionClipPtr clip =
        LoadAndRead(SectionByHand(kAudioSectionTag, false, 200, 300, "take.wav"), nullptr,
                    Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(7));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetImp()->GetBlock(0).fileOffset, 200);
    EXPECT_EQ(clip->GetLength(), 300);
    EXPECT_EQ(clip->GetImp()->grooveFlag, 0u);
    EXPECT_EQ(clip->GetImp()->timeScale, 0.0);
}

TEST_F(AudDataSectionTest, ABlockPastItsFilesEndIsCutAndPaddedWithSilence) {
    MonoWave("audio/short.wav", 1200);
    SectionClipPtr clip =
        LoadAndRead(SectionByHand(kAudioSectionTag, true, 500, 1000, "short.wav"), nullptr,
                    Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(7));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(loadStatus_, STG_E_DOCFILECORRUPT);
    const CAudEventImp& data = *clip->GetImp();
    ASSERT_EQ(data.GetBlockCount(), 2);
    EXPECT_EQ(data.GetBlock(0).length, 700);
    EXPECT_NE(data.GetBlock(0).GetFile(), nullptr);
    EXPECT_EQ(data.GetBlock(1).start, 700);
    EXPECT_EQ(data.GetBlock(1).length, 300);
    EXPECT_EQ(data.GetBlock(1).GetFile(), nullptr);
    EXPECT_EQ(data.GetLength(), 1000);
    // The kept part reads the file (sample i holds i); the cut part is silent.
    std::vector<std::int16_t> samples(1000, -1);
    ASSERT_EQ(data.ReadSamples(690, 710, samples.data(), kAudReadRaw), 1);
    EXPECT_EQ(samples[0], 1190);
    EXPECT_EQ(samples[9], 1199);
    EXPECT_EQ(samples[10], 0);
    EXPECT_EQ(samples[19], 0);
}

TEST_F(AudDataSectionTest, ABlockOfAnotherFormatThanTheClipBecomesSilence) {
    MonoWave("audio/take.wav", 100);
    file_ref_test::WriteWave(Path("audio/wide.wav"), file_ref_test::PcmFormat(2, 44100, 16), 100,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i + 1); });
    Bytes section;
    section.u32(kAudioSectionTag).u32(8 + 4 + 4 + 4 + 32 + 1).u32(1);
    section.u32(7).u32(0xFFFFFFFFu).u32(2);
    section.u32(1).u32(0).u32(0).u32(10);
    section.u32(2).u32(10).u32(0).u32(10).u8(0);
    section.u32(kAudioFileListTag).u32(2);
    SectionEntry(section, "take.wav");
    SectionEntry(section, "wide.wav");
    SectionClipPtr clip =
        LoadAndRead(section, nullptr, Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(7));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(loadStatus_, STG_E_DOCFILECORRUPT);
    ASSERT_EQ(clip->GetImp()->GetBlockCount(), 2);
    EXPECT_NE(clip->GetImp()->GetBlock(0).GetFile(), nullptr);
    EXPECT_EQ(clip->GetImp()->GetBlock(1).GetFile(), nullptr);
    EXPECT_EQ(clip->GetLength(), 20);
    // Mono frames only: the stereo file's frames would not fit the buffer.
    std::vector<std::int16_t> samples(21, 99);
    ASSERT_EQ(clip->GetImp()->ReadSamples(0, 20, samples.data(), kAudReadRaw), 1);
    EXPECT_EQ(samples[9], 9);
    EXPECT_EQ(samples[10], 0);
    EXPECT_EQ(samples[19], 0);
    EXPECT_EQ(samples[20], 99);
}

TEST_F(AudDataSectionTest, AMissingFileStillLoadsAndPlaysSilence) {
    SectionKeepMissing handler;
    SetMissingFileHandler(&handler);
    SectionErrors errors;
    SectionClipPtr clip =
        LoadAndRead(SectionByHand(kAudioSectionTag, true, 0, 64, "gone.wav"), nullptr,
                    Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(7));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(handler.asked.size(), 1u);
    EXPECT_EQ(handler.asked[0], Path("audio/gone.wav"));
    const CRegion& block = clip->GetImp()->GetBlock(0);
    ASSERT_NE(block.GetFile(), nullptr);
    EXPECT_EQ(block.GetFile()->GetFile(), nullptr);
    std::vector<std::int16_t> samples(64, 7);
    clip->GetImp()->ReadSamples(0, 64, samples.data(), kAudReadRaw);
    EXPECT_EQ(samples, std::vector<std::int16_t>(64, 0));

    // The missing file's status goes to the document's report object as a
    // reset, not as a message.
    EXPECT_EQ(ReportAudioDataError(&errors, AUD_E_FILE_MISSING, u"p"), AUD_E_FILE_MISSING);
    EXPECT_EQ(errors.clears, 1);
    EXPECT_TRUE(errors.codes.empty());
}

TEST_F(AudDataSectionTest, RecordsNamingNoDataMakeNoClip) {
    MonoWave("audio/take.wav", 10);
    std::uint8_t velocity = 0;
    // Identity 8 is not in the section.
    EXPECT_EQ(LoadAndRead(SectionByHand(kAudioSectionTag, true, 0, 10, "take.wav"), &velocity,
                          Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(8)),
              nullptr);
    // Data of length 0.
    ResetAudioDataPersistence();
    EXPECT_EQ(LoadAndRead(SectionByHand(kAudioSectionTag, true, 0, 0, "take.wav"), &velocity,
                          Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(7)),
              nullptr);
}

TEST_F(AudDataSectionTest, EveryCutOrOversizedSectionFailsCleanly) {
    MonoWave("audio/take.wav", 1200);
    const Image good = SectionByHand(kAudioSectionTag, true, 0, 1000, "take.wav");
    // A cut anywhere fails the load, except inside the last file entry: that
    // entry yields no file, which the load reports and goes on without.
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        ResetAudioDataPersistence();
        TakeLastAudioError();
        auto stream = persist_test::MemoryStream(Image(good.begin(), good.begin() + long(n)));
        if (LoadAudioDataSection(doc_, stream.Get()) != 0) {
            EXPECT_GE(n, 49u);
            EXPECT_EQ(TakeLastAudioError(), AUD_E_BAD_SECTION);
        }
    }

    auto patched = [&](std::size_t at, std::uint32_t value) {
        Image bad = good;
        std::memcpy(bad.data() + at, &value, 4);
        return bad;
    };
    struct Case {
        const char* label;
        Image bytes;
        HRESULT status;
    };
    // Offsets in `good`: tag 0, list offset 4, data count 8, number 12,
    // marker 16, block count 20, block 24..39, groove 40, "fref" 41, file
    // count 45, entry 49.
    const Case cases[] = {
        {"unknown tag", patched(0, 0x34647561), AUD_E_BAD_SECTION},
        {"no file list there", patched(4, 12), AUD_E_BAD_SECTION},
        {"list offset past the end", patched(4, 0x7FFFFFFF), S_OK},
        {"a billion files", patched(45, 1000000000u), AUD_E_BAD_SECTION},
        {"a billion data records", patched(8, 1000000000u), AUD_E_BAD_SECTION},
        {"a billion blocks", patched(20, 1000000000u), AUD_E_BAD_SECTION},
        {"a negative block count word", patched(16, 0xFFFFFFF0u), AUD_E_BAD_SECTION},
        {"a negative block length", patched(36, 0xFFFFFFFFu), AUD_E_BAD_SECTION},
        {"a file offset below -1", patched(32, 0xFFFFFF00u), AUD_E_BAD_SECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResetAudioDataPersistence();
        TakeLastAudioError();
        auto stream = persist_test::MemoryStream(c.bytes);
        EXPECT_EQ(LoadAudioDataSection(doc_, stream.Get()), 0);
        if (c.status != S_OK) {
            EXPECT_EQ(TakeLastAudioError(), c.status);
        }
    }

    // An entry whose name is too long to be one yields no file; the load
    // reports it and goes on.
    ResetAudioDataPersistence();
    auto longName = persist_test::MemoryStream(patched(49, 70000));
    EXPECT_EQ(LoadAudioDataSection(doc_, longName.Get()), 1);
    EXPECT_EQ(TakeLastAudioError(), AUD_E_BAD_SECTION);

    // A block naming a file past the list is silence, not a failure.
    ResetAudioDataPersistence();
    auto outside = persist_test::MemoryStream(patched(24, 9));
    ASSERT_EQ(LoadAudioDataSection(doc_, outside.Get()), 1);
}

TEST_F(AudDataSectionTest, TheFileListResolvesForBundles) {
    Bytes section;
    section.u32(kTagAud2).u32(8).u32(0).u32(kAudioFileListTag).u32(3);
    SectionEntry(section, "take.wav");
    SectionEntry(section, "*/elsewhere/x.wav");
    section.u32(4).text("**M").u8(0).u32(3).text("ab").u8(0);
    SetBundleAudioPaths(u"*2,/old/song.bun", u"*1,/old/song.bun", true);
    auto stream = persist_test::MemoryStream(section);
    std::vector<std::u16string> paths{u"stale"};
    std::vector<std::u16string> seconds;
    ASSERT_EQ(ListAudioDataFiles(stream.Get(), &paths, &seconds, u"/bundle/audio"), 1);
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"/bundle/audio/take.wav",
                                                  u"/elsewhere/x.wav", u"*1,/old/song.bun"}));
    EXPECT_EQ(seconds, (std::vector<std::u16string>{u"", u"", u"ab"}));

    const Image bad[] = {
        Bytes().u32(0x12345678).u32(0),
        Bytes().u32(kAudioSectionTag).u32(8).u32(0).u32(0x11111111).u32(0),
        Bytes().u32(kAudioSectionTag).u32(8).u32(0).u32(kAudioFileListTag).u32(2).u32(0).u32(0),
    };
    for (const Image& b : bad) {
        auto s = persist_test::MemoryStream(b);
        EXPECT_EQ(ListAudioDataFiles(s.Get(), &paths, &seconds, u"/f"), 0);
        EXPECT_TRUE(paths.empty());
    }
}

TEST_F(AudDataSectionTest, LegacyPathsAndReports) {
    struct PathCase {
        std::u16string path;
        int result;
        std::int32_t kind;
        std::u16string rest;
    };
    const PathCase paths[] = {
        {u"*1,/a/b.bun", 1, 1, u"/a/b.bun"}, {u"*2,x", 1, 2, u"x"}, {u"*2,", 1, 2, u""},
        {u"*3,x", 0, 0, u""},                {u"*1x", 0, 0, u""},   {u"/a.wav", 0, 0, u""},
    };
    for (const PathCase& c : paths) {
        std::int32_t kind = 0;
        std::u16string rest;
        EXPECT_EQ(ParseLegacyAudioPath(c.path, &kind, &rest), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(rest, c.rest);
    }

    struct ReportCase {
        std::uint32_t status;
        std::uint32_t message;
    };
    const ReportCase reports[] = {
        {0x8CA00103u, 0xC0000102u}, {0x8CA00020u, 0xC000010Au}, {0x8007000Eu, 0xC000010Cu},
        {0x8CA00106u, 0xC0000107u}, {0x8CA00107u, 0xC0000105u}, {0x8CA00109u, 0xC0000108u},
    };
    for (const ReportCase& c : reports) {
        SectionErrors errors;
        EXPECT_EQ(ReportAudioDataError(&errors, static_cast<HRESULT>(c.status), u"song.prj"),
                  static_cast<HRESULT>(c.status));
        EXPECT_EQ(errors.codes, std::vector<std::uint32_t>{c.message});
        EXPECT_EQ(errors.texts, std::vector<std::u16string>{u"song.prj"});
    }
    SectionErrors other;
    ReportAudioDataError(&other, static_cast<HRESULT>(0x80004005u), u"song.prj");
    EXPECT_EQ(other.codes, std::vector<std::uint32_t>{0xC0000113u});
    EXPECT_EQ(other.texts, std::vector<std::u16string>{u"hr: 2147500037, File: song.prj"});
    EXPECT_EQ(ReportAudioDataError(nullptr, E_FAIL, u"x"), E_FAIL);
}

TEST_F(AudDataSectionTest, AnOlderProjectsAudioStaysInsideItOrIsConverted) {
    const std::u16string old = MonoWave("old.bun", 50, 44100);
    const std::u16string deep = Path("deep.bun");
    file_ref_test::WriteWave(deep, file_ref_test::PcmFormat(1, 96000, 16), 4,
                             [](std::int64_t) { return 0; });
    layer_.Engine().refusedRates.insert(96000);
    EXPECT_EQ(PrepareLegacyAudioFile(doc_, deep.c_str(), true), 0);
    EXPECT_EQ(PrepareLegacyAudioFile(doc_, Path("none.bun").c_str(), true), 0);

    // Kept inside: a "**" entry opens the file's own wave, not as a new file.
    ASSERT_EQ(PrepareLegacyAudioFile(doc_, old.c_str(), true), 1);
    Bytes section;
    section.u32(kAudioSectionTag).u32(8 + 29).u32(1);
    section.u32(7).u32(0xFFFFFFFFu).u32(1).u32(1).u32(0).u32(0).u32(50).u8(0);
    section.u32(kAudioFileListTag).u32(1);
    SectionEntry(section, "**Mono");
    SectionClipPtr clip =
        LoadAndRead(section, nullptr, Bytes().u32(0).u32(0).u32(0).u32(0x67CF).u32(7));
    ASSERT_NE(clip, nullptr);
    CFileRef* ref = clip->GetImp()->GetBlock(0).GetFile();
    ASSERT_NE(ref, nullptr);
    EXPECT_NE(ref->GetFile(), nullptr);
    EXPECT_FALSE(ref->IsCreated());
    EXPECT_FALSE(ref->IsSaved());
    clip.reset();
    ResetAudioDataPersistence();

    // Converted: the converter's files take the "**" names.
    struct SectionConverter final : IWaveImportConverter {
        HRESULT Convert(const Request& r, Result* out) override {
            asked = r.source;
            copy = r.copy;
            rate = r.sampleRate;
            out->paths[0] = u"/conv/mono.wav";
            out->paths[1] = u"/conv/stereo.wav";
            return S_OK;
        }
        std::u16string asked;
        bool copy = false;
        std::int32_t rate = 0;
    } converter;
    SetWaveImportConverter(&converter);
    EXPECT_EQ(PrepareLegacyAudioFile(doc_, old.c_str(), false), 1);
    SetWaveImportConverter(nullptr);
    EXPECT_EQ(converter.asked, old);
    EXPECT_TRUE(converter.copy);
    EXPECT_EQ(converter.rate, 44100);
    std::u16string path;
    ASSERT_EQ(ResolveFileListName(u"**Stereo Data", u"", &path), S_OK);
    EXPECT_EQ(path, u"/conv/stereo.wav");
    ASSERT_EQ(ResolveFileListName(u"**Left", u"", &path), S_OK);
    EXPECT_EQ(path, u"/conv/mono.wav");
    // Without a converter the audio cannot be made project files.
    EXPECT_EQ(PrepareLegacyAudioFile(doc_, old.c_str(), false), 0);
}

}  // namespace
