// Importing wave files into clips through the import converter: the source
// used in place or the converter's new files, a split mono pair, loop
// records turned into groove settings, stretch markers into slices, loops
// made from plain files, and the failures.
#include "audio/data/aud_wave_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "interfaces/wave_import_converter.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

struct ImportEventDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using ImportEventPtr = std::unique_ptr<CAudEvent, ImportEventDeleter>;

// Answers with a fixed result and remembers what it was asked.
class ImportFakeConverter final : public IWaveImportConverter {
public:
    HRESULT Convert(const Request& asked, Result* out) override {
        request = asked;
        source = asked.source;
        ++calls;
        if (SUCCEEDED(status)) {
            *out = result;
            if (inPlace)
                out->paths[0] = asked.source;
        }
        return status;
    }
    HRESULT status = S_OK;
    bool inPlace = false;  // hands back the source as the file to use
    Result result;
    Request request;
    std::u16string source;
    int calls = 0;
};

std::vector<std::uint8_t> ImportAcid(std::uint8_t flags, std::uint16_t root, std::uint32_t beats,
                                     float tempo) {
    std::vector<std::uint8_t> acid(24, 0);
    acid[0] = flags;
    acid[4] = static_cast<std::uint8_t>(root);
    acid[5] = static_cast<std::uint8_t>(root >> 8);
    std::memcpy(&acid[12], &beats, 4);
    std::memcpy(&acid[20], &tempo, 4);
    return acid;
}

struct ImportMarker {
    std::uint32_t type;
    std::int32_t a, b;
};
// A record of `claimed` markers of which only `markers` are present.
std::vector<std::uint8_t> ImportStrc(const std::vector<ImportMarker>& markers, std::uint32_t claimed,
                                     std::uint32_t exponent) {
    std::vector<std::uint8_t> strc(28 + 32 * markers.size(), 0);
    std::memcpy(&strc[4], &claimed, 4);
    std::memcpy(&strc[24], &exponent, 4);
    for (std::size_t k = 0; k < markers.size(); ++k) {
        std::memcpy(&strc[28 + 32 * k], &markers[k].type, 4);
        std::memcpy(&strc[28 + 32 * k + 8], &markers[k].a, 4);
        std::memcpy(&strc[28 + 32 * k + 16], &markers[k].b, 4);
    }
    return strc;
}

class AudWaveImportTest : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        SetWaveImportConverter(&converter_);
        events_.emplace_back(CAudEvent::Create());
        events_.emplace_back(CAudEvent::Create());
    }
    void TearDown() override {
        SetWaveImportConverter(nullptr);
        events_.clear();
        if (doc_ != nullptr)
            doc_->Delete();
        FileRefFixture::TearDown();
    }
    int Import(const std::u16string& source, bool pair, bool asLoop = false) {
        CAudEvent* const events[2] = {events_[0].get(), pair ? events_[1].get() : nullptr};
        return ImportWaveFilesIntoEvent(doc_, &GetProcessFileSys(), false, source.c_str(), 0,
                                        events, false, asLoop, nullptr, false);
    }
    CAudEvent& First() { return *events_[0]; }

    ImportFakeConverter converter_;
    std::vector<ImportEventPtr> events_;
    CAudDocument* doc_ = nullptr;
};

TEST_F(AudWaveImportTest, AMatchingFileIsUsedInPlaceAndNeverRemovedByTheProject) {
    const std::u16string source = MonoWave("take.wav", 1234);
    converter_.result.paths[0] = source;
    std::filesystem::create_directories(platform::text::toUtf8(Path("audio")));
    doc_ = NewDocument();
    ASSERT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
    ASSERT_EQ(Import(source, false), 1);
    EXPECT_EQ(converter_.request.channelMode, IWaveImportConverter::kKeepChannels);
    EXPECT_EQ(converter_.request.sampleRate, 44100);
    EXPECT_EQ(converter_.request.timeReference, -1);
    ASSERT_EQ(First().GetBlockCount(), 1);
    const CRegion& block = First().GetBlock(0);
    EXPECT_EQ(block.fileOffset, 0);
    EXPECT_EQ(block.length, 1234);
    ASSERT_NE(block.GetFile(), nullptr);
    EXPECT_EQ(block.GetFile()->GetPath(), source);
    // Outside the project's audio folder: external, and not the project's.
    EXPECT_TRUE(block.GetFile()->IsExternal());
    EXPECT_FALSE(block.GetFile()->IsCreated());
    EXPECT_FALSE(First().IsGrooveClip());
}

TEST_F(AudWaveImportTest, InsideTheAudioFolderIsWholeComponentsOnly) {
    std::filesystem::create_directories(platform::text::toUtf8(Path("audio")));
    std::filesystem::create_directories(platform::text::toUtf8(Path("audio2")));
    doc_ = NewDocument();
    ASSERT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
    struct Case {
        const char* leaf;
        bool external;
    };
    const Case cases[] = {{"audio/in.wav", false}, {"audio2/next.wav", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        events_[0].reset(CAudEvent::Create());
        const std::u16string source = MonoWave(c.leaf, 10);
        converter_.result.paths[0] = source;
        ASSERT_EQ(Import(source, false), 1);
        EXPECT_EQ(First().GetBlock(0).GetFile()->IsExternal(), c.external);
    }
}

TEST_F(AudWaveImportTest, AStereoFileSplitsIntoAMonoPair) {
    const std::u16string left = MonoWave("left.wav", 300);
    const std::u16string right = MonoWave("right.wav", 300);
    converter_.result.paths[0] = left;
    converter_.result.paths[1] = right;
    ASSERT_EQ(Import(Path("stereo.wav"), true), 1);
    EXPECT_EQ(converter_.request.channelMode, IWaveImportConverter::kSplitStereo);
    ASSERT_EQ(events_[0]->GetBlockCount(), 1);
    ASSERT_EQ(events_[1]->GetBlockCount(), 1);
    EXPECT_EQ(events_[0]->GetBlock(0).GetFile()->GetPath(), left);
    EXPECT_EQ(events_[1]->GetBlock(0).GetFile()->GetPath(), right);
    // New project files are the project's own.
    EXPECT_FALSE(events_[0]->GetBlock(0).GetFile()->IsExternal());
}

TEST_F(AudWaveImportTest, LoopRecordsBecomeGrooveSettings) {
    struct Case {
        const char* what;
        std::int32_t frames;
        std::vector<std::uint8_t> acid;
        bool applied;
        std::int32_t beats;
        double tempo;
        std::int32_t rootClass;
        std::uint32_t groove, loop, rootFlag;
    };
    const Case cases[] = {
        {"4 beats over 2 s", 88200, ImportAcid(0x04, 60, 4, 0.0f), true, 4, 120.0, 3, 1, 1, 0},
        {"5000 beats over 4 s", 176400, ImportAcid(0x00, 57, 5000, 0.0f), true, 8, 75000.0, 0, 1, 1,
         0},
        {"one-shot with a root", 44100, ImportAcid(0x03, 69, 2, 0.0f), true, 2, 120.0, 0, 0, 0, 1},
        {"disk-based at 90 bpm", 88200, ImportAcid(0x0D, 60, 0, 90.0f), true, 3, 90.0, 3, 1, 0, 0},
        {"no beats", 88200, ImportAcid(0x04, 60, 0, 0.0f), false, 0, 0.0, 0, 0, 0, 0},
        {"short record", 88200, std::vector<std::uint8_t>(23, 0xFF), false, 0, 0.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportEventPtr clip(CAudEvent::Create());
        ASSERT_EQ(clip->InsertSilence(0, c.frames), 1);
        EXPECT_EQ(ApplyAcidRecord(*clip, c.acid, 44100), c.applied);
        const CAudEventImp& imp = *clip->GetImp();
        EXPECT_EQ(imp.beatCount, c.beats);
        EXPECT_NEAR(imp.tempo, c.tempo, 1e-6);
        EXPECT_EQ(imp.rootPitchClass, c.rootClass);
        EXPECT_EQ(imp.grooveFlag, c.groove);
        EXPECT_EQ(imp.loopFlag, c.loop);
        EXPECT_EQ(imp.rootNoteFlag, c.rootFlag);
        if (c.applied) {
            EXPECT_DOUBLE_EQ(imp.timeScale, double(c.beats) / c.frames * 62914560.0);
        }
    }
    // An empty clip or a project rate of 0 would divide by zero.
    ImportEventPtr empty(CAudEvent::Create());
    EXPECT_FALSE(ApplyAcidRecord(*empty, ImportAcid(0x04, 60, 4, 0.0f), 44100));
    ImportEventPtr clip(CAudEvent::Create());
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    EXPECT_FALSE(ApplyAcidRecord(*clip, ImportAcid(0x04, 60, 4, 0.0f), 0));
}

TEST_F(AudWaveImportTest, StretchMarkersBecomeSlices) {
    ImportEventPtr clip(CAudEvent::Create());
    ASSERT_EQ(clip->InsertSilence(0, 88200), 1);
    clip->GetImp()->beatCount = 4;
    // No markers: 2^(4 - 2) = 4 slices a beat, 16 in all, position 0 left out.
    ApplyStretchMarkers(*clip, ImportStrc({}, 0, 4), 44100, 44100);
    EXPECT_EQ(clip->GetImp()->sliceMarkerFlag, 1u);
    ASSERT_EQ(clip->GetSliceList()->size(), 15u);
    EXPECT_EQ(clip->GetSliceList()->front(), 88200 / 16);
    EXPECT_EQ(clip->GetSliceList()->back(), 15 * 88200 / 16);

    // Markers scale from the source rate; type 1 and empty ones are skipped;
    // a count beyond the record reads only what is there.
    const std::vector<ImportMarker> markers{
        {0, 1000, 0}, {2, 2000, 500}, {2, 3000, 0}, {1, 4000, 4000}, {0, 0, 7}};
    ApplyStretchMarkers(*clip, ImportStrc(markers, 1000000, 4), 44100, 22050);
    EXPECT_EQ(*clip->GetSliceList(), (std::vector<std::int32_t>{2000, 4000}));
    // Without a source rate no marker is read (and nothing divides by zero).
    ApplyStretchMarkers(*clip, ImportStrc(markers, 5, 4), 44100, 0);
    EXPECT_TRUE(clip->GetSliceList()->empty());
    // A grid of more than 2048 slices is not made.
    clip->GetImp()->beatCount = 1000;
    ApplyStretchMarkers(*clip, ImportStrc({}, 0, 6), 44100, 44100);
    EXPECT_TRUE(clip->GetSliceList()->empty());
}

TEST_F(AudWaveImportTest, ImportAppliesTheRecordsAndMakesLoops) {
    const std::u16string source = MonoWave("loop.wav", 88200);
    converter_.result.paths[0] = source;
    converter_.result.acid = ImportAcid(0x04, 60, 4, 0.0f);
    converter_.result.strc = ImportStrc({}, 0, 3);
    converter_.result.sourceRate = 44100;
    ASSERT_EQ(Import(source, false), 1);
    EXPECT_TRUE(First().IsGrooveClip());
    EXPECT_EQ(First().GetGrooveBeats(), 4);
    EXPECT_EQ(First().GetSliceList()->size(), 7u);
    // A loop is held in memory.
    EXPECT_TRUE(First().GetBlock(0).GetFile()->IsRegionLoaded(0, 88200));

    // A plain file imported as a loop: a groove clip without root or beats.
    events_[0].reset(CAudEvent::Create());
    converter_.result.acid.clear();
    converter_.result.strc.clear();
    ASSERT_EQ(Import(source, false, true), 1);
    EXPECT_TRUE(First().IsGrooveClip());
    EXPECT_FALSE(First().IsRootNoteSet());
    EXPECT_EQ(First().GetGrooveBeats(), 0);
    EXPECT_EQ(First().GetLoopMarker(), 1);
    EXPECT_EQ(First().GetLoopLength(), 88200);
}

TEST_F(AudWaveImportTest, FailuresRecordTheirStatusAndAddNothing) {
    const std::u16string source = MonoWave("take.wav", 100);
    converter_.result.paths[0] = source;
    CAudEvent* const none[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        const WCHAR* path;
        IFileSys* fileSys;
        CAudEvent* const* events;
    };
    CAudEvent* const events[2] = {events_[0].get(), nullptr};
    const Case cases[] = {
        {"no path", nullptr, &GetProcessFileSys(), events},
        {"no file system", source.c_str(), nullptr, events},
        {"no events", source.c_str(), &GetProcessFileSys(), nullptr},
        {"no first event", source.c_str(), &GetProcessFileSys(), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeLastAudioError();
        EXPECT_EQ(ImportWaveFilesIntoEvent(nullptr, c.fileSys, false, c.path, 0, c.events, false,
                                           false, nullptr, false),
                  0);
        EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    }
    EXPECT_EQ(converter_.calls, 0);

    // The converter's refusal is passed on.
    converter_.status = static_cast<HRESULT>(0x8CA00020);
    TakeLastAudioError();
    EXPECT_EQ(Import(source, false), 0);
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00020));
    EXPECT_EQ(First().GetBlockCount(), 0);
    converter_.status = S_OK;
    // Without a converter nothing can be imported.
    SetWaveImportConverter(nullptr);
    EXPECT_EQ(Import(source, false), 0);
    EXPECT_EQ(TakeLastAudioError(), E_NOTIMPL);

    // A time reference in milliseconds reaches the converter in frames.
    SetWaveImportConverter(&converter_);
    converter_.result.paths[0] = source;
    const std::int64_t ms = 2500;
    CAudEvent* const one[2] = {events_[0].get(), nullptr};
    ASSERT_EQ(ImportWaveFilesIntoEvent(nullptr, &GetProcessFileSys(), true, source.c_str(), 7, one,
                                       true, false, &ms, false),
              1);
    EXPECT_EQ(converter_.request.timeReference, 2 * 44100);
    EXPECT_EQ(converter_.request.channelMode, IWaveImportConverter::kMakeMono);
    EXPECT_TRUE(converter_.request.copy);
    EXPECT_EQ(converter_.request.option, 7);

    // The engine's import asks for nothing but the pair.
    events_[0].reset(CAudEvent::Create());
    ASSERT_EQ(ImportAudioFileDefault(nullptr, source.c_str(), events_[0].get(), events_[1].get()),
              1);
    EXPECT_FALSE(converter_.request.copy);
    EXPECT_EQ(converter_.request.option, 0);
    EXPECT_EQ(converter_.request.channelMode, IWaveImportConverter::kSplitStereo);
    EXPECT_EQ(converter_.request.timeReference, -1);
}

TEST_F(AudWaveImportTest, CopyOnImportCopiesOnlyFilesOutsideTheAudioFolder) {
    std::filesystem::create_directories(platform::text::toUtf8(Path("audio")));
    doc_ = NewDocument();
    ASSERT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
    const std::u16string inside = MonoWave("audio/in.wav", 10);
    const std::u16string outside = MonoWave("out.wav", 10);
    struct Case {
        const char* what;
        bool copyOnImport;
        const std::u16string* path;
        bool copy, asLoop;
        bool expected;
    };
    const Case cases[] = {
        {"inside, setting on", true, &inside, false, false, false},
        {"outside, setting on", true, &outside, false, false, true},
        {"outside, as a loop", true, &outside, false, true, false},
        {"outside, setting off", false, &outside, false, false, false},
        {"asked to copy", false, &inside, true, true, true},
    };
    const std::int32_t saved = GetAudConfig().copyOnImport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetAudConfig().copyOnImport = c.copyOnImport ? 1 : 0;
        converter_.inPlace = true;
        events_[0].reset(CAudEvent::Create());
        ASSERT_EQ(ImportAudioFile(events_[0].get(), doc_, c.path->c_str(), nullptr, 0, c.copy,
                                  c.asLoop, nullptr, false),
                  1);
        EXPECT_EQ(converter_.request.copy, c.expected);
    }
    GetAudConfig().copyOnImport = saved;
}

TEST_F(AudWaveImportTest, ChannelConversionReplacesTheAudioOnlyOnceTheImportWorked) {
    std::filesystem::create_directories(platform::text::toUtf8(Path("audio")));
    doc_ = NewDocument();
    ASSERT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
    const std::u16string source = MonoWave("mono.wav", 500);
    CRegion block;
    ASSERT_EQ(block.BindToFile(doc_, source.c_str()), 1);
    First().GetImp()->SetBlocks({block});
    CAudTrack track;
    track.SetDocument(doc_);
    track.InsertEvent(0, &First(), nullptr, nullptr, false);
    const auto audioFiles = [&] {
        std::size_t n = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::text::toUtf8(Path("audio"))))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    };

    // Already mono: nothing happens.
    EXPECT_EQ(track.ConvertEventChannels(0, 1), S_OK);
    EXPECT_EQ(converter_.calls, 0);

    // The import fails: the clip keeps its audio and the rendered file goes.
    converter_.status = static_cast<HRESULT>(0x8CA00020);
    EXPECT_EQ(track.ConvertEventChannels(0, 2), static_cast<HRESULT>(0x8CA00020));
    EXPECT_EQ(converter_.calls, 1);
    ASSERT_EQ(First().GetBlockCount(), 1);
    EXPECT_EQ(First().GetBlock(0).GetFile()->GetPath(), source);
    EXPECT_EQ(audioFiles(), 0u);

    // The import works in place: the clip plays the rendered stereo file,
    // which stays.
    converter_.status = S_OK;
    converter_.inPlace = true;
    EXPECT_EQ(track.ConvertEventChannels(0, 2), S_OK);
    ASSERT_EQ(First().GetBlockCount(), 1);
    EXPECT_NE(First().GetBlock(0).GetFile()->GetPath(), source);
    EXPECT_EQ(First().GetChannelCount(), 2);
    EXPECT_EQ(First().GetLength(), 500);
    EXPECT_TRUE(converter_.request.copy);
    EXPECT_EQ(audioFiles(), 1u);
    EXPECT_EQ(track.ConvertEventChannels(0, 2), S_OK);
    EXPECT_EQ(converter_.calls, 2);
    track.ClearEvents();
}

}  // namespace
