// Importing interchange files as projects over the real reader and a fake
// audio side: tracks and clips, wave copies, timecode, failures, missing
// media and the choices made before an import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/omf_import.h"
#include "files/omf_import_options.h"
#include "files/omf_missing_file.h"
#include "files/project_file.h"
#include "platform/omf/omf_reader.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/files/library_project.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/fake_omf_toolkit.h"
#include "tests/support/omf_test_files.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "model/time/tempo_map.h"
#include "model/streams/loop_services.h"
#include "interfaces/progress_report.h"

namespace fs = std::filesystem;
using platform::omf::OmfReader;

namespace {

// Ids of the mobs in the test files. The middle number keeps the kinds apart: 1 for compositions,
// 2 for master mobs, 3 for the file mobs that own the media. A clip finds its source by this id,
// so two mobs in one built file must not share one.
constexpr test_omf::Uid kImpSong{7, 1, 1};
constexpr test_omf::Uid kImpSong2{7, 1, 2};
constexpr test_omf::Uid kImpMasterA{7, 2, 1};
constexpr test_omf::Uid kImpMasterB{7, 2, 2};
constexpr test_omf::Uid kImpFileA{7, 3, 1};
constexpr test_omf::Uid kImpFileB{7, 3, 2};

std::string ImpUtf8(const std::u16string& s) { return platform::text::toUtf8(s); }

// A path that cannot be opened gives an empty result instead of an error, so comparing it with a
// built wave fails the test as a difference in bytes.
test_omf::Bytes ImpReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return test_omf::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are on disk
// before an import opens the same path.
void ImpWriteFile(const std::string& path, const test_omf::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// frames x channels 16-bit samples, each one distinct.
test_omf::Bytes ImpSamples(int frames, int channels, int seed) {
    // Values are stored low byte first, as wave data needs. They wrap at 16 bits, but 13 is odd,
    // so a value comes back only after 65,536 samples. The largest use, 20000 stereo frames, has
    // 40,000 samples and therefore still has no repeats, which lets a comparison catch blocks
    // copied twice or out of order.
    test_omf::Bytes s;
    for (int i = 0; i < frames * channels; ++i) {
        const auto v = static_cast<std::uint16_t>(seed * 1000 + i * 13);
        s.push_back(static_cast<std::uint8_t>(v));
        s.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return s;
}

// The audio side: wave files in a temporary folder, clips and reports kept.
struct ImpFakeAudio : IOmfImportAudio {
    // One call to ReportProblem, kept so that tests can count the reports and check the code, text
    // and path.
    struct Report {
        HRESULT code;
        std::u16string text, path;
    };
    fs::path folder;
    // The format the project claims to have. Most tests build 48000 Hz, 16-bit waves to match it,
    // so their media is copied without a conversion; a test changes the rate or the wave to leave
    // that path.
    std::int32_t rate = 48000, depth = 16;
    // When false, HasProblemReporter answers no, and the import is expected to do nothing at all.
    bool reporter = true;
    std::vector<std::u16string> firstParts, converted;
    std::vector<OmfClipPlacement> clips;
    std::vector<Report> reports;

    bool HasProblemReporter(CSeq*) override { return reporter; }
    void ReportProblem(CSeq*, HRESULT code, const std::u16string& text, const std::u16string& path) override {
        reports.push_back({code, text, path});
    }
    std::int32_t GetSampleRate(CSeq*) override { return rate; }
    std::int32_t GetBitDepth(CSeq*) override { return depth; }
    std::u16string GetTrackName(CSeq*, std::int32_t) override { return {}; }
    // The file is named after the count of calls, not after firstPart, so a hostile or empty name
    // cannot affect where the fake writes. Clearing firstParts restarts the numbering at w1.wav,
    // and the next call then truncates the file already there. The empty file exists on return,
    // ready for the importer to fill.
    HRESULT CreateWaveFile(CSeq*, const std::u16string& firstPart, std::u16string* path) override {
        firstParts.push_back(firstPart);
        const fs::path p = folder / ("w" + std::to_string(firstParts.size()) + ".wav");
        std::ofstream(p.string()).flush();
        *path = platform::text::fromUtf8(p.string());
        return S_OK;
    }
    // Stands in for a real conversion by copying the bytes to a second name. The source is left in
    // place, so when a test finds it gone, the importer removed it. copy_file throws if the target
    // exists, so one wave path can be converted once per folder.
    HRESULT ConvertToProjectFormat(CSeq*, const std::u16string& path, std::u16string* out) override {
        const std::string to = ImpUtf8(path) + ".conv.wav";
        fs::copy_file(ImpUtf8(path), to);
        converted.push_back(path);
        *out = platform::text::fromUtf8(to);
        return S_OK;
    }
    HRESULT AddClip(CSeq*, const OmfClipPlacement& clip) override {
        clips.push_back(clip);
        return S_OK;
    }
};

// Shared set-up for whole imports. Import replaces the importer but leaves audio and result as
// they are, so a test that imports more than once clears the lists it counts and sets result back
// itself.
struct OmfImportTest : ::testing::Test {
    vexil_test::TempFolder tmp;
    ImpFakeAudio audio;
    CSeq::FileResult result = CSeq::kFileResultSuccess;

    void SetUp() override { audio.folder = tmp.path(); }
    // The handler is registered globally while the handlers used here are locals of a test body.
    // Without this reset the next test would be left with a pointer to a destroyed object.
    void TearDown() override { SetOMFMissingFileHandler(nullptr); }

    std::string Write(const test_omf::Bytes& file, const char* name = "song.omf") {
        const std::string path = (tmp.path() / name).string();
        ImpWriteFile(path, file);
        return path;
    }
    // Builds a new COMF for each call, so its records and counts belong to one import. The
    // returned reference is valid until the next call.
    COMF& Import(const std::string& path) {
        importer = std::make_unique<COMF>(nullptr, reader, &audio);
        importer->Import(path, &result);
        return *importer;
    }
    OmfReader reader;
    // Declared after reader and audio so that it is destroyed before them; it was given both to
    // work with.
    std::unique_ptr<COMF> importer;
};

// A master mob over an embedded mono or stereo wave of 16-bit samples.
void ImpMaster(test_omf::OmfBuilder& b, const test_omf::Uid& master, const test_omf::Uid& file,
               const char* name, const char* trackName, const test_omf::Bytes& wave, int frames) {
    const auto mob = b.mob("MMOB", master, name);
    b.track(mob, 1, {48000, 1}, trackName, b.sourceClip("Sound", frames, {48000, 1}, file, 1, 0));
    b.fileMob(file, "WAVD", 48000);
    b.embed(file, wave, false);
}

TEST_F(OmfImportTest, WithoutCompositionsEachMasterSoundTrackBecomesATrackWithAnExactWaveCopy) {
    const test_omf::Bytes waveA = test_omf::makeWave(1, 48000, 16, ImpSamples(30, 1, 1));
    const test_omf::Bytes waveB = test_omf::makeWave(2, 48000, 16, ImpSamples(20000, 2, 2));
    test_omf::OmfBuilder b(2, true);
    ImpMaster(b, kImpMasterA, kImpFileA, "Take A", "Left", waveA, 30);
    ImpMaster(b, kImpMasterB, kImpFileB, "", "", waveB, 20000);
    Import(Write(b.finish()));

    EXPECT_EQ(result, CSeq::kFileResultSuccess);
    EXPECT_TRUE(audio.reports.empty());
    ASSERT_EQ(audio.clips.size(), 2u);
    const OmfClipPlacement& a = audio.clips[0];
    EXPECT_EQ(a.trackIndex, 0);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.position, 0);
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(a.length, 30);
    EXPECT_EQ(a.trackName, u"Left");
    EXPECT_EQ(a.clipName, u"Take A");
    // The first part of the wave's name joins the file's name without its extension, "song" from
    // song.omf, and the track's name.
    EXPECT_EQ(audio.firstParts[0], u"song Left");
    const OmfClipPlacement& bClip = audio.clips[1];
    EXPECT_EQ(bClip.trackIndex, 1);
    EXPECT_EQ(bClip.channels, 2);
    // Lengths count frames, not samples or bytes: this stereo wave holds 40,000 samples in 80,000
    // bytes and is still 20000 long.
    EXPECT_EQ(bClip.length, 20000);
    // Neither the mob nor the track is named: the numbered default names both.
    EXPECT_EQ(bClip.trackName, u"Track 2");
    EXPECT_EQ(bClip.clipName, u"Track 2");
    // The copies are the media's bytes under a plain PCM header; the second
    // spans more than one copy block.
    EXPECT_EQ(ImpReadFile(ImpUtf8(a.wavePath)), waveA);
    EXPECT_EQ(ImpReadFile(ImpUtf8(bClip.wavePath)), waveB);
    EXPECT_EQ(importer->GetImportedTrackCount(), 2);
    // -1 means that no timecode track set a format.
    EXPECT_EQ(importer->GetSmpteFormat(), -1);
}

// Records one report's title and updates.
struct ImpProgress : IProgressReporter, IProgressReport {
    std::uint32_t title = 0;
    std::vector<std::int64_t> done;
    int ended = 0;
    IProgressReport* Begin(std::uint32_t id) override {
        title = id;
        return this;
    }
    IProgressReport* BeginTitled(const WCHAR*) override { return nullptr; }
    bool Update(std::int64_t value, std::int64_t total) override {
        // Keeps just the updates measured against 100. Updates with another total are let through
        // without being recorded, so they cannot disturb the expected list.
        if (total == 100)
            done.push_back(value);
        return true;
    }
    void End() override { ++ended; }
};

TEST_F(OmfImportTest, ProgressRunsOverEachMobsSoundTracks) {
    test_omf::OmfBuilder b(2, true);
    const auto mob = b.mob("MMOB", kImpMasterA, "A");
    // Track ids start at 1. All four tracks point at the same file mob, so the progress must
    // follow the tracks and not the media.
    for (std::uint32_t t = 1; t <= 4; ++t)
        b.track(mob, t, {48000, 1}, "", b.sourceClip("Sound", 4, {48000, 1}, kImpFileA, 1, 0));
    b.fileMob(kImpFileA, "WAVD", 48000);
    b.embed(kImpFileA, test_omf::makeWave(1, 48000, 16, ImpSamples(4, 1, 1)), false);
    ImpProgress progress;
    SetProgressReporter(&progress);
    Import(Write(b.finish()));
    // The reporter is registered globally and progress is a local, so it is taken out before the
    // test returns.
    SetProgressReporter(nullptr);
    EXPECT_EQ(progress.title, 26817u);
    // One step per track after the start: with four tracks, k done gives 100 * k / 4, hence 0, 25,
    // 50, 75 and 100.
    EXPECT_EQ(progress.done, (std::vector<std::int64_t>{0, 25, 50, 75, 100}));
    EXPECT_EQ(progress.ended, 1);
    EXPECT_EQ(audio.clips.size(), 4u);
}

// A composition whose one sound track is a sequence of fillers and two clips
// of the same media, at the given edit rate.
test_omf::Bytes ImpSequenceFile(std::pair<std::int32_t, std::int32_t> rate, std::int32_t filler,
                                std::int32_t clipLength, std::int32_t clipStart) {
    // All the parts are measured in the track's edit rate. With filler 100 and clipLength 40 the
    // first clip lies at 100, the second at 100 + 40 + 100 = 240, and the sequence is 2 * 140 =
    // 280 long. The second clip starts at 0 in its source, so a start carried over from the first
    // one would show.
    test_omf::OmfBuilder b(2, true);
    const auto comp = b.mob("CMOB", kImpSong, "Song");
    const std::vector<std::uint32_t> parts{b.component("FILL", "Sound", filler, rate),
                                           b.sourceClip("Sound", clipLength, rate, kImpMasterA, 1, clipStart),
                                           b.component("FILL", "Sound", filler, rate),
                                           b.sourceClip("Sound", clipLength, rate, kImpMasterA, 1, 0)};
    b.track(comp, 1, rate, "Vox", b.sequence("Sound", 2 * (filler + clipLength), rate, parts));
    ImpMaster(b, kImpMasterA, kImpFileA, "Take", "T1", test_omf::makeWave(2, 48000, 16, ImpSamples(100, 2, 3)), 100);
    return b.finish();
}

TEST_F(OmfImportTest, TwoClipsOfOneMediaShareOneWaveFileAndEditRatesBecomeSamples) {
    // The expected sample counts are units * projectRate * denominator / numerator. At 25/1 and
    // 44100, 5 units give 8820 and 1 unit gives 1764. At 2997/100 and 48000, 2997 units are
    // exactly 100 seconds, or 4800000 samples, while one unit is 1601.6 and becomes 1601:
    // fractions are cut off, not rounded.
    struct Case {
        std::pair<std::int32_t, std::int32_t> rate;
        std::int32_t projectRate, filler, length, start;
        std::int64_t filler0, length0, start0;  // in samples
    } cases[] = {
        // Audio edit rates are sample counts already.
        {{48000, 1}, 48000, 100, 40, 10, 100, 40, 10},
        // Video rates: 25 units at 44,100 are one second.
        {{25, 1}, 44100, 25, 5, 1, 44100, 8820, 1764},
        {{2997, 100}, 48000, 2997, 1, 0, 4800000, 1601, 0},
    };
    for (const Case& c : cases) {
        audio.clips.clear();
        // Also restarts the fake's file numbers, so each case writes to w1.wav again.
        audio.firstParts.clear();
        audio.converted.clear();
        audio.rate = c.projectRate;
        result = CSeq::kFileResultSuccess;
        Import(Write(ImpSequenceFile(c.rate, c.filler, c.length, c.start)));
        SCOPED_TRACE(c.rate.first);
        EXPECT_EQ(result, CSeq::kFileResultSuccess);
        EXPECT_EQ(audio.firstParts.size(), 1u);
        ASSERT_EQ(audio.clips.size(), 2u);
        EXPECT_EQ(audio.clips[0].wavePath, audio.clips[1].wavePath);
        EXPECT_EQ(audio.clips[0].position, c.filler0);
        EXPECT_EQ(audio.clips[0].start, c.start0);
        // The length comes from the composition and is not limited by the media: 8820 samples are
        // expected although the embedded wave has 100 frames.
        EXPECT_EQ(audio.clips[0].length, c.length0);
        // The second clip follows two fillers and the first clip. In the 2997/100 case that is 2 *
        // 4800000 + 1601 = 9601601, which is also what converting all 5995 units at once and
        // cutting the fraction gives.
        EXPECT_EQ(audio.clips[1].position, 2 * c.filler0 + c.length0);
        EXPECT_EQ(audio.clips[1].start, 0);
        EXPECT_EQ(audio.clips[0].trackName, u"Vox");
        EXPECT_EQ(audio.clips[1].clipName, u"Take");
        EXPECT_EQ(audio.clips[1].trackIndex, 0);
        EXPECT_EQ(importer->GetAudioRecords().size(), 1u);
    }
}

// One composition track: a sequence of n clips of 4 frames, all of one master
// mob or each of a master mob (and embedded media) of its own.
test_omf::Bytes ImpManyClipsFile(int n, bool ownSources) {
    // Every source embeds these same bytes, so with ownSources the media differ by id alone. An
    // import that matched media by content would merge them and fail the record count.
    const test_omf::Bytes wave = test_omf::makeWave(1, 48000, 16, ImpSamples(4, 1, 3));
    test_omf::OmfBuilder b(2, true);
    std::vector<std::uint32_t> parts;
    for (int i = 0; i < n; ++i) {
        // Shared clips all use source 0, whose mobs are added once, on the first pass. Own sources
        // take the loop index as the last part of their ids, which makes n pairs of mobs.
        const auto source = static_cast<std::uint32_t>(ownSources ? i : 0);
        const test_omf::Uid master{9, 1, source}, file{9, 2, source};
        if (ownSources || i == 0)
            ImpMaster(b, master, file, "Take", "T", wave, 4);
        parts.push_back(b.sourceClip("Sound", 4, {48000, 1}, master, 1, 0));
    }
    const auto song = b.mob("CMOB", kImpSong, "Song");
    b.track(song, 1, {48000, 1}, "Vox", b.sequence("Sound", 4 * n, {48000, 1}, parts));
    return b.finish();
}

TEST_F(OmfImportTest, ImportingTwiceTheClipsReadsAboutTwiceTheBytes) {
    for (const bool ownSources : {false, true}) {
        SCOPED_TRACE(ownSources ? "each clip its own media" : "all clips one media");
        std::uint64_t bytes[2] = {};
        for (const int n : {100, 200}) {
            audio.clips.clear();
            result = CSeq::kFileResultSuccess;
            const std::string path = Write(ImpManyClipsFile(n, ownSources));
            // The reader's counter runs on across imports, so the cost of one import is the
            // difference between the readings before and after it.
            const std::uint64_t before = reader.valueBytesRead();
            Import(path);
            // The comparison serves as the index: 0 holds the bytes for 100 clips and 1 those for
            // 200.
            bytes[n == 200] = reader.valueBytesRead() - before;
            ASSERT_EQ(result, CSeq::kFileResultSuccess);
            ASSERT_EQ(audio.clips.size(), static_cast<std::size_t>(n));
            // The clips lie end to end, 4 samples each, so the last of 100 starts at 396 and the
            // last of 200 at 796.
            EXPECT_EQ(audio.clips.back().position, 4 * (n - 1));
            EXPECT_EQ(importer->GetAudioRecords().size(), ownSources ? static_cast<std::size_t>(n) : 1u);
            // Every clip of its own media plays a copy of its own.
            EXPECT_EQ(audio.clips.front().wavePath == audio.clips.back().wavePath, !ownSources);
        }
        // Each clip's work is the same wherever it lies and however many media
        // came before it: doubling the clips about doubles the bytes read.
        ASSERT_GT(bytes[0], 0u);
        // Linear work gives a ratio near 2, and the margin up to 2.2 leaves room for small uneven
        // costs. Searching all earlier clips or media again for each clip would push the ratio
        // towards 4.
        EXPECT_LE(static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]), 2.2) << bytes[0] << " " << bytes[1];
    }
}

TEST_F(OmfImportTest, TimecodeTracksSetTheSmpteFormatAndOffset) {
    // The frame count per second alone does not settle the format: 30/1 and 2997/100 both carry 30
    // here, and the edit rate tells them apart. The drop flag then picks the variant, except at
    // 25, where it is set and the plain 25 format is still expected.
    struct Case {
        std::pair<std::int32_t, std::int32_t> rate;
        std::uint16_t fps;
        bool drop;
        std::int32_t format;
    } cases[] = {
        {{30, 1}, 30, true, CTempoMap::kSmpte30Drop},
        {{30, 1}, 30, false, CTempoMap::kSmpte30},
        {{2997, 100}, 30, false, CTempoMap::kSmpte2997},
        {{2997, 100}, 30, true, CTempoMap::kSmpte2997Drop},
        {{24, 1}, 24, false, CTempoMap::kSmpte24},
        {{25, 1}, 25, true, CTempoMap::kSmpte25},
    };
    for (const Case& c : cases) {
        test_omf::OmfBuilder b(2, true);
        const auto comp = b.mob("CMOB", kImpSong, "Song");
        b.track(comp, 9, c.rate, "TC", b.timecode(1000, c.rate, 108000, c.fps, c.drop));
        Import(Write(b.finish()));
        EXPECT_EQ(importer->GetSmpteFormat(), c.format) << c.rate.first << " " << c.drop;
        // The offset is the timecode's start in frames, passed on unchanged whatever the rate. At
        // 30 frames a second 108000 is one hour, at 24 it is 75 minutes, and the same number is
        // expected for both.
        EXPECT_EQ(importer->GetSmpteOffset(), 108000);
        EXPECT_EQ(importer->GetTimecodeTrackCount(), 1);
    }
    EXPECT_EQ(result, CSeq::kFileResultSuccess);
}

// Track numbers follow the import order and not the file order, so the composition written second
// gets track 0.
TEST_F(OmfImportTest, CompositionsHoldingSequencesComeFirstAndNoneTwice) {
    test_omf::OmfBuilder b(2, true);
    // In file order: a composition whose track is a lone clip, then one with
    // a sequence, then a clip of the second composition's track.
    const auto plain = b.mob("CMOB", kImpSong, "Plain");
    b.track(plain, 1, {48000, 1}, "Lone", b.sourceClip("Sound", 10, {48000, 1}, kImpMasterA, 1, 0));
    const auto seq = b.mob("CMOB", kImpSong2, "Seq");
    b.track(seq, 1, {48000, 1}, "Seq",
            b.sequence("Sound", 5, {48000, 1}, {b.sourceClip("Sound", 5, {48000, 1}, kImpMasterB, 1, 0)}));
    ImpMaster(b, kImpMasterA, kImpFileA, "A", "", test_omf::makeWave(1, 48000, 16, ImpSamples(10, 1, 4)), 10);
    ImpMaster(b, kImpMasterB, kImpFileB, "B", "", test_omf::makeWave(1, 48000, 16, ImpSamples(10, 1, 5)), 10);
    Import(Write(b.finish()));
    ASSERT_EQ(audio.clips.size(), 2u);
    EXPECT_EQ(audio.clips[0].trackName, u"Seq");
    EXPECT_EQ(audio.clips[0].trackIndex, 0);
    EXPECT_EQ(audio.clips[1].trackName, u"Lone");
    EXPECT_EQ(audio.clips[1].trackIndex, 1);
    // The two master mobs are sources of the compositions' clips, so they add no tracks of their
    // own. In a file without compositions the same mobs would each have given one.
    EXPECT_EQ(importer->GetImportedTrackCount(), 2);
}

TEST_F(OmfImportTest, EffectsImportTheirRenderingOrTakeTheirLength) {
    test_omf::OmfBuilder b(2, true);
    const auto comp = b.mob("CMOB", kImpSong, "Song");
    const auto rate = std::make_pair(48000, 1);
    // The first effect has component id 0 in place of a rendering, so it yields no clip but still
    // takes up its 20 samples. The second holds a rendering and becomes a clip at 20, 30 long. The
    // plain clip therefore starts at 50. Dropping the empty effect's length would move both clips
    // 20 samples early.
    b.track(comp, 1, rate, "Fx",
            b.sequence("Sound", 60, rate,
                       {b.effect(20, rate, 0), b.effect(30, rate, b.sourceClip("Sound", 30, rate, kImpMasterA, 1, 0)),
                        b.sourceClip("Sound", 10, rate, kImpMasterA, 1, 5)}));
    ImpMaster(b, kImpMasterA, kImpFileA, "A", "", test_omf::makeWave(1, 48000, 16, ImpSamples(40, 1, 6)), 40);
    Import(Write(b.finish()));
    ASSERT_EQ(audio.clips.size(), 2u);
    EXPECT_EQ(audio.clips[0].position, 20);
    EXPECT_EQ(audio.clips[0].length, 30);
    EXPECT_EQ(audio.clips[1].position, 50);
    EXPECT_EQ(audio.clips[1].start, 5);
}

TEST_F(OmfImportTest, MediaOfAnotherFormatIsConvertedAndTheCopyRemoved) {
    test_omf::OmfBuilder b(2, true);
    // Both the rate and the depth differ from the project's 48000 and 16. The 30 data bytes are 10
    // mono frames of 3 bytes each, which matches the length given to the clip.
    ImpMaster(b, kImpMasterA, kImpFileA, "A", "", test_omf::makeWave(1, 44100, 24, test_omf::Bytes(30, 7)), 10);
    Import(Write(b.finish()));
    ASSERT_EQ(audio.clips.size(), 1u);
    ASSERT_EQ(audio.converted.size(), 1u);
    // converted holds the path of the plain copy that was handed over for conversion. It must be
    // gone afterwards while the clip plays the converted file, or each conversion would leave a
    // second wave in the audio folder.
    EXPECT_FALSE(fs::exists(ImpUtf8(audio.converted[0])));
    EXPECT_EQ(ImpUtf8(audio.clips[0].wavePath), ImpUtf8(audio.converted[0]) + ".conv.wav");
    EXPECT_TRUE(fs::exists(ImpUtf8(audio.clips[0].wavePath)));
}

TEST_F(OmfImportTest, NamesFromTheFileCannotLeaveTheAudioFolder) {
    test_omf::OmfBuilder b(2, true);
    ImpMaster(b, kImpMasterA, kImpFileA, "A", "../../x/y", test_omf::makeWave(1, 48000, 16, ImpSamples(4, 1, 1)), 4);
    // Without its extension this file's name is "..", which on its own names the parent folder, so
    // both halves of the wave's name are awkward here.
    Import(Write(b.finish(), "...omf"));
    ASSERT_EQ(audio.firstParts.size(), 1u);
    // The name is checked as the audio side receives it, because the fake picks its own file names
    // and would hide a separator.
    EXPECT_EQ(audio.firstParts[0].find(u'/'), std::u16string::npos);
    // Each unwanted character becomes one underscore, so the length is kept: both dots of a name
    // made of dots alone, a backslash, and a control character.
    EXPECT_EQ(OmfSafeFileName(u".."), u"__");
    EXPECT_EQ(OmfSafeFileName(u"a\\b\x01"), u"a_b_");
}

TEST_F(OmfImportTest, FailuresGiveResultsAndReportsKeepingWhatWasImported) {
    // An empty path gives a result of its own and no report, unlike a file that opens but cannot
    // be read.
    Import("");
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(audio.reports.empty());

    // Cut files and files that are not containers.
    test_omf::OmfBuilder good(2, true);
    ImpMaster(good, kImpMasterA, kImpFileA, "A", "", test_omf::makeWave(1, 48000, 16, ImpSamples(4, 1, 1)), 4);
    test_omf::Bytes bytes = good.finish();
    // Takes out the second half except the last 24 bytes, so the file still ends as it was built
    // while what lies before the ending is missing. The range is valid only while half the file is
    // longer than 24 bytes.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end() - 24);
    result = CSeq::kFileResultSuccess;
    const std::string cut = Write(bytes, "cut.omf");
    Import(cut);
    EXPECT_EQ(result, 4);
    ASSERT_EQ(audio.reports.size(), 1u);
    EXPECT_EQ(audio.reports[0].code, kOmfImportProblem);
    EXPECT_EQ(ImpUtf8(audio.reports[0].path), cut);
    EXPECT_FALSE(audio.reports[0].text.empty());
    EXPECT_TRUE(audio.clips.empty());

    // A second track whose edit rate is zero, and one whose positions run
    // past 64 bits: the first track's clip stays.
    for (std::pair<std::int32_t, std::int32_t> bad : {std::make_pair(0, 1), std::make_pair(1, 0x7FFFFFFF)}) {
        test_omf::OmfBuilder b(2, true);
        const auto comp = b.mob("CMOB", kImpSong, "Song");
        b.track(comp, 1, {48000, 1}, "Ok",
                b.sequence("Sound", 4, {48000, 1}, {b.sourceClip("Sound", 4, {48000, 1}, kImpMasterA, 1, 0)}));
        // A rate of 0/1 would mean dividing by zero. At 1/0x7FFFFFFF one unit lasts about 2^31
        // seconds, so a filler of about 2^31 units ends near 2^62 seconds, and multiplying by
        // 48000 goes far beyond a signed 64-bit position.
        b.track(comp, 2, bad, "Bad",
                b.sequence("Sound", 0x7FFFFFFF, bad,
                           {b.component("FILL", "Sound", 0x7FFFFFFF, bad),
                            b.sourceClip("Sound", 4, bad, kImpMasterA, 1, 0)}));
        ImpMaster(b, kImpMasterA, kImpFileA, "A", "", test_omf::makeWave(1, 48000, 16, ImpSamples(4, 1, 1)), 4);
        audio.reports.clear();
        audio.clips.clear();
        result = CSeq::kFileResultSuccess;
        Import(Write(b.finish()));
        EXPECT_EQ(result, 4) << bad.first;
        EXPECT_EQ(audio.reports.size(), 1u);
        // Clips are handed to the audio side as the import goes along, so a failure in a later
        // track does not take back those already added.
        ASSERT_EQ(audio.clips.size(), 1u);
        EXPECT_EQ(audio.clips[0].trackName, u"Ok");
    }

    // Without a problem reporter nothing is imported and nothing fails.
    audio.reporter = false;
    audio.clips.clear();
    result = CSeq::kFileResultSuccess;
    // This is the damaged file that gave result 4 above, so the success below shows that the
    // import stopped before reading it.
    Import(cut);
    EXPECT_EQ(result, CSeq::kFileResultSuccess);
    EXPECT_TRUE(audio.clips.empty());
}

// A project whose automation document is the library's, as an open needs
// for a project imported from another program's file.
struct ImpLibraryProject : files_test::LibraryProject {
    explicit ImpLibraryProject(vexil_test::PelmoxaDocuments& library) : LibraryProject(library, true) {}
};

TEST_F(OmfImportTest, OpeningAnOmfFileImportsItAsANativeProject) {
    // Declared before the projects so that it outlives them; each is built on this library.
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    test_omf::OmfBuilder b(2, true);
    const auto comp = b.mob("CMOB", kImpSong, "Song");
    b.track(comp, 1, {48000, 1}, "Vox",
            b.sequence("Sound", 4, {48000, 1}, {b.sourceClip("Sound", 4, {48000, 1}, kImpMasterA, 1, 0)}));
    b.track(comp, 2, {2997, 100}, "TC", b.timecode(100, {2997, 100}, 1800, 30, true));
    ImpMaster(b, kImpMasterA, kImpFileA, "A", "", test_omf::makeWave(1, 48000, 16, ImpSamples(4, 1, 1)), 4);
    const std::string path = Write(b.finish(), "Song.OMF");

    // Opening through LoadFromPath leaves no place to pass an audio side, so the import takes the
    // one registered here. It is removed after each use, which the last part of the test relies
    // on.
    SetOmfImportAudio(&audio);
    ImpLibraryProject project(library);
    ASSERT_NE(project.seq, nullptr);
    project.seq->SetFileKind(kProjectFileOmf);
    EXPECT_EQ(LoadFromPath(project.seq, path), CSeq::kFileResultSuccess);
    SetOmfImportAudio(nullptr);
    // A successful import changes the kind to native, so that later saves write the project format
    // and not the interchange file.
    EXPECT_EQ(project.seq->GetFileKind(), kProjectFileNative);
    EXPECT_EQ(audio.clips.size(), 1u);
    EXPECT_EQ(project.seq->GetTempoMap()->GetSmpteFormat(), CTempoMap::kSmpte2997Drop);
    EXPECT_EQ(project.seq->GetTempoMap()->GetSmpteOffset(), 1800);

    // Saved, it is a native project that reads back the same.
    const fs::path saved = tmp.path() / "song.vxl";
    ASSERT_EQ(SaveToPath(project.seq, saved), CSeq::kFileResultSuccess);
    ImpLibraryProject back(library);
    ASSERT_NE(back.seq, nullptr);
    ASSERT_EQ(LoadFromPath(back.seq, saved), CSeq::kFileResultSuccess);
    EXPECT_EQ(back.seq->GetFileKind(), kProjectFileNative);
    EXPECT_EQ(back.seq->GetTempoMap()->GetSmpteFormat(), CTempoMap::kSmpte2997Drop);
    EXPECT_EQ(back.seq->GetTempoMap()->GetSmpteOffset(), 1800);

    // A damaged file fails the open and stays an OMF file.
    test_omf::Bytes cut = ImpReadFile(path);
    // Keeps the first 40 and the last 24 bytes, so both ends look as built and the damage lies
    // between them.
    cut.erase(cut.begin() + 40, cut.end() - 24);
    ImpLibraryProject failed(library);
    ASSERT_NE(failed.seq, nullptr);
    SetOmfImportAudio(&audio);
    EXPECT_EQ(LoadFromPath(failed.seq, Write(cut, "cut.omf")), 4);
    SetOmfImportAudio(nullptr);
    // The kind turns native only on success; a failed import must not pass for a project of its
    // own.
    EXPECT_EQ(failed.seq->GetFileKind(), kProjectFileOmf);

    // With no audio side to take the media, a sound file is not opened as an empty project.
    ImpLibraryProject noAudio(library);
    ASSERT_NE(noAudio.seq, nullptr);
    // The path is the undamaged file that opened above, so the missing audio side is the sole
    // reason for the failure.
    EXPECT_EQ(LoadFromPath(noAudio.seq, path), 4);
    EXPECT_EQ(noAudio.seq->GetFileKind(), kProjectFileOmf);
}

// Answers missing files from a table and records what it was asked.
struct ImpFakeHandler : IOMFMissingFile {
    std::vector<std::u16string> asked;
    std::vector<bool> firstCalls;
    std::u16string answer;
    std::int32_t answerMode = kFoundElsewhere;
    // Returns 0 with the prepared answer, or 1 when answer is empty. The mode is set either way,
    // because it also tells the import how to treat the missing files that follow.
    int FindFile(const std::u16string& missing, std::u16string* found, std::int32_t* mode, bool first) override {
        asked.push_back(missing);
        firstCalls.push_back(first);
        if (answer.empty()) {
            *mode = answerMode;
            return 1;
        }
        *found = answer;
        *mode = answerMode;
        return 0;
    }
};

TEST_F(OmfImportTest, MissingMediaAreSkippedSilentlyOrFoundThroughTheHandler) {
    const test_omf::Bytes wave = test_omf::makeWave(1, 48000, 16, ImpSamples(8, 1, 9));
    // Makes two master mobs, each with a file mob of its own and no embedded media. Both carry the
    // same locators, so one import runs into two missing files and the handler's second call can
    // be checked too.
    auto file = [&](const std::vector<std::pair<std::string, std::string>>& locators) {
        test_omf::OmfBuilder b(2, true);
        for (int i = 0; i < 2; ++i) {
            const test_omf::Uid master{8, 1, static_cast<std::uint32_t>(i)}, media{8, 2, static_cast<std::uint32_t>(i)};
            const auto mob = b.mob("MMOB", master, "M");
            b.track(mob, 1, {48000, 1}, "", b.sourceClip("Sound", 8, {48000, 1}, media, 1, 0));
            b.fileMob(media, "WAVD", 48000, locators);
        }
        return b.finish();
    };
    // No handler: both tracks counted, no clip, no report.
    Import(Write(file({{"UNXL", "/nowhere/take.wav"}})));
    EXPECT_EQ(result, CSeq::kFileResultSuccess);
    EXPECT_TRUE(audio.clips.empty());
    EXPECT_TRUE(audio.reports.empty());
    // A track counts as imported even when its media is missing and it ends up without a clip.
    EXPECT_EQ(importer->GetImportedTrackCount(), 2);

    const std::string found = (tmp.path() / "found.wav").string();
    ImpWriteFile(found, wave);
    ImpFakeHandler handler;
    SetOMFMissingFileHandler(&handler);
    handler.answer = platform::text::fromUtf8(found);
    Import(Write(file({{"WINL", "C:\\Media\\take.wav"}})));
    ASSERT_EQ(audio.clips.size(), 2u);
    EXPECT_EQ(ImpReadFile(ImpUtf8(audio.clips[0].wavePath)), wave);
    ASSERT_EQ(handler.asked.size(), 2u);
    // A Windows path is turned into one with forward slashes and without its drive letter before
    // the handler sees it.
    EXPECT_EQ(handler.asked[0], u"/Media/take.wav");
    // The flag is true for the first missing file of an import and false afterwards, which tells a
    // handler when to forget what it remembered.
    EXPECT_EQ(handler.firstCalls, (std::vector<bool>{true, false}));

    // An answer that is no plain file is not read; skip-all asks no more.
    handler = ImpFakeHandler{};
    handler.answer = platform::text::fromUtf8(tmp.path().string());
    audio.clips.clear();
    Import(Write(file({{"UNXL", "/nowhere/take.wav"}})));
    EXPECT_TRUE(audio.clips.empty());
    EXPECT_EQ(handler.asked.size(), 2u);
    handler = ImpFakeHandler{};
    handler.answerMode = IOMFMissingFile::kSkipAll;
    Import(Write(file({{"UNXL", "/nowhere/take.wav"}})));
    // Two files are missing but one question is asked: the first answer, skip-all, covers the
    // second.
    EXPECT_EQ(handler.asked.size(), 1u);
}

// The locator walk, over a toolkit that gives the locators as listed.
struct ImpLocatorToolkit : test_omf::FakeOmfToolkit {
    std::vector<platform::omf::OmfLocator> list;
    std::string location;
    // Gives the same list for any handle, so the mob number passed to OmfLocateMedia does not
    // affect the locators.
    S locators(H, std::vector<platform::omf::OmfLocator>& out) override {
        out = list;
        return S::Ok;
    }
    void setMediaLocation(const std::string& path) override { location = path; }
};

TEST(OmfLocateMediaTest, WalksLocatorsInOrderWithTheNetworkNameAsAlternative) {
    // In the first case WINL replaces the DOSL path before it, but the UNXL path that follows does
    // not replace WINL; a UNXL path that comes first does give way to DOSL or MACL. Of two NETL
    // entries the first supplies the alternative name. A path without an extension is still used
    // when there is no network name to take its place.
    struct Case {
        std::vector<platform::omf::OmfLocator> locators;
        std::u16string asked;  // empty: the handler is not asked
    } cases[] = {
        {{{"DOSL", "D:\\a.wav"}, {"WINL", "C:\\w\\b.wav"}, {"UNXL", "/u/c.wav"}}, u"/w/b.wav"},
        {{{"UNXL", "/u/c.wav"}, {"DOSL", "/d/a.wav"}}, u"/d/a.wav"},
        {{{"UNXL", "/u/c.wav"}, {"MACL", "/m/d.wav"}}, u"/m/d.wav"},
        // After a network locator the others no longer count.
        {{{"UNXL", "/u/c.wav"}, {"NETL", "file://host/n/e.wav"}, {"TXTL", "/t/f.wav"}}, u"/u/c.wav"},
        // A path without an extension gives way to the network file name.
        {{{"NETL", "file://host/n/e.wav"}, {"NETL", "file://host/n/g.wav"}, {"DOSL", "/d/noext"}}, u"e.wav"},
        {{{"NETL", "file://host/n/e.wav"}}, u"e.wav"},
        {{{"UNXL", "/u/noext"}}, u"/u/noext"},
        {{}, u""},
    };
    vexil_test::TempFolder tmp;
    const std::string real = (tmp.path() / "real.wav").string();
    // The answer has to be an existing plain file, or it would not be passed on as the media
    // location.
    ImpWriteFile(real, test_omf::Bytes{1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.asked));
        ImpFakeHandler handler;
        handler.answer = platform::text::fromUtf8(real);
        SetOMFMissingFileHandler(&handler);
        ImpLocatorToolkit toolkit;
        toolkit.list = c.locators;
        // These cases call OmfLocateMedia without an import around it, so each starts its own
        // round of lookups.
        BeginOmfLocates();
        OmfLocateMedia(toolkit, 1);
        if (c.asked.empty()) {
            EXPECT_TRUE(handler.asked.empty());
            EXPECT_TRUE(toolkit.location.empty());
        } else {
            ASSERT_EQ(handler.asked.size(), 1u);
            EXPECT_EQ(handler.asked[0], c.asked);
            EXPECT_EQ(toolkit.location, real);
        }
    }
    // This test has no fixture to clear the handler, and the last one registered was a local of
    // the loop.
    SetOMFMissingFileHandler(nullptr);
}

// The dialog's answers in order, and what it was opened on.
struct ImpFakeDialog : IOmfMissingFileDialog {
    std::vector<OmfMissingFileAnswer> answers;
    std::vector<std::pair<std::u16string, std::u16string>> shown;
    // Answers are used up from the front. With none queued it returns a default answer, so an
    // unexpected dialog shows up in the length of shown instead of ending the run.
    OmfMissingFileAnswer Run(const std::u16string& name, const std::u16string& folder) override {
        shown.emplace_back(name, folder);
        OmfMissingFileAnswer a = answers.empty() ? OmfMissingFileAnswer{} : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    }
};

TEST(OmfMissingFileHandlerTest, RemembersTheFolderOfAFileFoundElsewhereForTheImport) {
    vexil_test::TempFolder tmp;
    const fs::path other = tmp.path() / "other";
    fs::create_directories(other);
    for (const char* n : {"a.wav", "b.wav"})
        ImpWriteFile((other / n).string(), test_omf::Bytes{0});
    const std::u16string dir = platform::text::fromUtf8(tmp.path().string());
    const std::u16string otherDir = platform::text::fromUtf8(other.string());

    // Declared before the handler, which keeps a use of it for every question it cannot answer
    // from a remembered folder.
    ImpFakeDialog dialog;
    COMFMissingFileHandler handler(&dialog);
    dialog.answers.push_back({true, false, otherDir + u"/a.wav", OmfMissingFileAnswer::kOtherFolder});
    std::u16string found;
    std::int32_t mode = IOMFMissingFile::kAsk;
    // The path asked for lies in "gone", a folder that does not exist, while the chosen file lies
    // in "other". kOtherFolder makes the handler keep "other", and the mode reports that it did.
    EXPECT_EQ(handler.FindFile(dir + u"/gone/a.wav", &found, &mode, true), 0);
    EXPECT_EQ(found, otherDir + u"/a.wav");
    EXPECT_EQ(mode, IOMFMissingFile::kFoundRemember);
    // The dialog opened in the nearest folder that exists.
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], std::make_pair(std::u16string(u"a.wav"), dir));

    // The next missing file is there: no dialog.
    EXPECT_EQ(handler.FindFile(dir + u"/gone/b.wav", &found, &mode, false), 0);
    EXPECT_EQ(found, otherDir + u"/b.wav");
    EXPECT_EQ(dialog.shown.size(), 1u);

    // Not there: asked; cancelled with skip-all.
    dialog.answers.push_back({false, true, {}, 0});
    EXPECT_EQ(handler.FindFile(dir + u"/gone/c.wav", &found, &mode, false), 1);
    // When nothing is found, the path handed back is the missing one, unchanged.
    EXPECT_EQ(found, dir + u"/gone/c.wav");
    EXPECT_EQ(mode, IOMFMissingFile::kSkipAll);

    // A new import forgets the folder; a file chosen in its own folder is
    // not remembered.
    dialog.answers.push_back({true, false, dir + u"/x.wav", OmfMissingFileAnswer::kSameFolder});
    // b.wav is still in the remembered folder, so the third dialog proves that passing true
    // cleared it. The chosen x.wav was not created, and the call still returns 0: the handler
    // passes the user's choice on without looking for the file.
    EXPECT_EQ(handler.FindFile(dir + u"/gone/b.wav", &found, &mode, true), 0);
    EXPECT_EQ(mode, IOMFMissingFile::kFoundElsewhere);
    EXPECT_EQ(dialog.shown.size(), 3u);
    dialog.answers.push_back({false, false, {}, 0});
    // Had any folder been kept, b.wav would have been found in "other" as before. Being asked
    // again, and cancelling without skip-all, gives kSkipped for this one file.
    EXPECT_EQ(handler.FindFile(dir + u"/gone/b.wav", &found, &mode, false), 1);
    EXPECT_EQ(mode, IOMFMissingFile::kSkipped);
}

// Settings of a fresh folder while it lives; the earlier ones afterwards.
class ImpSettingsHome {
public:
    // Members are set up before this body runs, so the fresh folder is already in place when the
    // settings are read again.
    ImpSettingsHome() { platform::registry::reloadFromConfigFolder(); }
    ~ImpSettingsHome() {
        // The folder has to go before the reload. Left to the member's own destruction it would
        // outlast this body, and the reload would read the temporary settings again.
        m_folder.reset();
        platform::registry::reloadFromConfigFolder();
    }

private:
    std::unique_ptr<vexil_test::ScopedConfigFolder> m_folder = std::make_unique<vexil_test::ScopedConfigFolder>();
};

TEST(OmfImportOptionsTest, PrefersTheFilesRateAndDepthWhenTheyCanBeUsed) {
    // Fallback values come from stored settings, so a fresh folder is needed for the 48000 and 16
    // expected below.
    ImpSettingsHome settings;
    // A rate is taken when its denominator is 1 and it is on the offered list. 44100/2 is refused
    // as not whole although it comes to exactly 22050, and 88200 is whole but not offered; both
    // fall back to 48000. Rate and depth are judged separately, so a refused rate still keeps the
    // file's 24 bits.
    struct Case {
        std::int32_t num, den, depth;
        std::int32_t rate, bits;
        std::uint32_t rateNote, depthNote;
    } cases[] = {
        {44100, 1, 16, 44100, 16, 0, 0},
        {44100, 2, 24, 48000, 24, kOmfNoteRateNotWhole, 0},
        {88200, 1, 16, 48000, 16, kOmfNoteRateNotOffered, 0},
        {48000, 1, 20, 48000, 16, 0, kOmfNoteDepthNotOffered},
    };
    for (const Case& c : cases) {
        OmfImportOptions options;
        ASSERT_TRUE(InitOmfImportOptions(options, c.num, c.den, c.depth, 48000, {44100, 48000}, 12000));
        EXPECT_EQ(options.sampleRate, c.rate) << c.num << "/" << c.den;
        EXPECT_EQ(options.bitDepth, c.bits);
        EXPECT_EQ(options.rateNote, c.rateNote);
        EXPECT_EQ(options.depthNote, c.depthNote);
    }
    OmfImportOptions options;
    // A rate or a depth of zero makes the set-up fail as a whole, with no fallback.
    EXPECT_FALSE(InitOmfImportOptions(options, 0, 1, 16, 48000, {48000}, 12000));
    EXPECT_FALSE(InitOmfImportOptions(options, 48000, 1, 0, 48000, {48000}, 12000));

    ASSERT_TRUE(InitOmfImportOptions(options, 48000, 1, 16, 48000, {48000}, 12000));
    // The tempo is stored in hundredths, so 1000.0 becomes 100000. The range is 8 to 1000 with
    // both ends allowed, and a refused value leaves the earlier tempo in place.
    EXPECT_TRUE(SetOmfImportTempo(options, 1000.0));
    EXPECT_EQ(options.tempo, 100000);
    EXPECT_FALSE(SetOmfImportTempo(options, 1000.01));
    EXPECT_FALSE(SetOmfImportTempo(options, 7.99));
    EXPECT_EQ(options.tempo, 100000);
    EXPECT_TRUE(SetOmfImportTempo(options, 8.0));
    EXPECT_EQ(options.tempo, 800);
}

TEST(OmfImportOptionsTest, OkStoresTheChoicesAndReplacesTheTempoAtTickZero) {
    ImpSettingsHome settings;
    track_fuzz::Project project;
    CTempoMap* tempo = project.seq->GetTempoMap();
    // A second entry away from tick 0, to show that applying the options changes the start tempo
    // and leaves later changes alone.
    CTempoEntry later;
    later.tempo = 9000;
    later.tick = 1920;
    ASSERT_TRUE(tempo->InsertEntry(nullptr, later, nullptr));

    OmfImportOptions options;
    ASSERT_TRUE(InitOmfImportOptions(options, 44100, 1, 24, 48000, {44100, 48000}, 12000));
    EXPECT_EQ(options.tempo, 12000);
    options.tempo = 13050;
    ApplyOmfImportOptions(options, project.seq);
    // Still two entries: the one at tick 0 was replaced, not joined by another. The new tempo,
    // 13050, stands for 130.50.
    ASSERT_EQ(tempo->GetEntryCount(), 2);
    EXPECT_EQ(tempo->GetEntry(0)->tempo, 13050);
    EXPECT_EQ(tempo->GetEntry(1)->tempo, 9000);

    // The stored choices are the next defaults where the file decides nothing.
    OmfImportOptions next;
    // Neither 44100/3 nor 20 bits can be used, so the stored 44100 and 24 step in ahead of the
    // 48000 passed here. The stored tempo likewise takes precedence over the 12000 in the call.
    ASSERT_TRUE(InitOmfImportOptions(next, 44100, 3, 20, 48000, {44100, 48000}, 12000));
    EXPECT_EQ(next.sampleRate, 44100);
    EXPECT_EQ(next.bitDepth, 24);
    EXPECT_EQ(next.tempo, 13050);
}

}  // namespace
