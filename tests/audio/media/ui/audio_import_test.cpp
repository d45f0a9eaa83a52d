// Audio files brought into a real project: WAVE files straight into the audio
// data, other files decoded; a stereo file split onto two panned tracks, a
// multichannel file split into a folder of tracks; the current track taking
// the clip when it has no audio yet; broadcast-wave times with and without
// the SMPTE offset; one undo taking back every clip, track and folder;
// "CopyOnImport" restored on every way out; a cancelled decode leaving the
// project as it was.
#include "audio/media/ui/audio_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "audio/data/aud_config.h"
#include "audio/data/aud_progress.h"
#include "audio/media/ui/import_dialog.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "audio/graph/surround_config.h"
#include "model/seq/folder_tracks.h"
#include "model/undo/undo_services.h"
#include "ui/commands/journal_factory.h"
#include "model/time/tempo_map.h"
#include "model/streams/stream_audio_files.h"
#include "model/undo/undo_composite.h"
#include "tests/audio/media/ui/riff_builder.h"
#include "tests/support/media_test_files.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"

namespace {

// Cancels at the first report of a decode under way.
class CancellingProgress final : public CAudProgressAdvise {
public:
    // A zero return stops the work and any other value lets it go on. Reports with a total of 0
    // are neither counted nor cancelled; a cancel is given only for those with a total of 100.
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR*, const WCHAR*, std::uint32_t) override {
        if (total == 0)
            return 1;
        ++reports;
        return cancel && total == 100 ? 0 : 1;
    }
    bool cancel = false;
    // Lets the cancel test prove that the decode had started, since an import that failed earlier
    // would leave this at 0.
    int reports = 0;
};

// Installs the process-wide services an import relies on (converter, journal factory, folder
// edits, progress sink) and takes them out again. They are globals, so whatever SetUp puts in
// place must be undone in TearDown or it leaks into later tests.
class AudioImportTest : public aud_cmd_test::AudCommandFixture {
protected:
    void SetUp() override {
        AudCommandFixture::SetUp();
        SetWaveImportConverter(&ProgramWaveImportConverter());
        SetChangeJournalFactory(&ChangeJournalFactory());
        documents->topologies.front()->surroundConfig = &surround;
        documents->topologies.front()->nextNodeId = 500;  // folder ids
        SetTrackFolderEdits(&edits);
        SetAudProgressAdvise(&progress);
        SetImportSplitToMono(false);
        // Saved before the next line clears it. Starting from 0 lets the tests tell a restored
        // setting from one the import left switched on.
        keptCopyOnImport = GetAudConfig().copyOnImport;
        GetAudConfig().copyOnImport = 0;
        SetAddOffsetToBwfTimestamps(0);
        document.history.Clear();
    }
    void TearDown() override {
        // The undo group goes first, while the project its records act on still exists; the base
        // TearDown comes last for the same reason.
        delete group;
        group = nullptr;
        SetAddOffsetToBwfTimestamps(0);
        GetAudConfig().copyOnImport = keptCopyOnImport;
        SetImportSplitToMono(false);
        SetAudProgressAdvise(nullptr);
        SetTrackFolderEdits(nullptr);
        SetWaveImportConverter(nullptr);
        SetChangeJournalFactory(nullptr);
        AudCommandFixture::TearDown();
    }
    // A wave file of the project's format: channel c of frame i holds (c + 1) * (i % 1000).
    std::u16string MakeWave(const std::string& leaf, std::uint16_t channels, std::int32_t frames) {
        // The values run from 0 to 999 and start over, so samples close to the start identify
        // their own position in the file.
        Wave(leaf, channels, frames, [](std::int64_t i) { return static_cast<std::int32_t>(i % 1000); });
        return SourcePath(leaf);
    }
    // The group is created on the first call and reused by later ones, so a single Undo covers
    // every import of a test. The index goes in as the wanted track and comes back as the place
    // after the import. Without a time the clip starts at zero.
    bool Import(const std::u16string& path, std::int32_t* index, CXTime* at = nullptr, bool stamps = false,
                bool copy = false) {
        if (!group)
            group = new CUndoComposite(16541);
        CXTime zero(seq->GetTimeServer(), std::int32_t{0});
        return InsertAudioFilesIntoProject(group, &document, index, at ? at : &zero, stamps, copy, path, false);
    }
    // A failed lookup becomes null, which FirstClip accepts, so the two can be chained for a track
    // that may not exist.
    CTrack* TrackAt(std::int32_t index) {
        CTrack* track = nullptr;
        return SUCCEEDED(seq->GetTrack(index, &track)) ? track : nullptr;
    }
    CAudEvent* FirstClip(CTrack* track) { return track && track->GetStreamCount() > 0 ? ClipAt(track->GetStreamAt(0)) : nullptr; }
    std::int32_t Tracks() { return seq->GetTrackCount(FALSE); }

    CTrackFolderEdits edits;
    CSurroundConfig surround;
    CancellingProgress progress;
    // Owned by the fixture and null until the first Import.
    CUndoComposite* group = nullptr;
    std::int32_t keptCopyOnImport = 0;
};

TEST_F(AudioImportTest, StereoFileSplitGivesTwoPannedTracksRightFirstAndOneUndoTakesThemBack) {
    const std::u16string path = MakeWave("pair.wav", 2, 3000);
    SetImportSplitToMono(true);
    std::int32_t index = 0;
    ASSERT_TRUE(Import(path, &index));
    ASSERT_EQ(Tracks(), 2);
    // The index moves past both new tracks, from 0 to 2, so a next file would land below them.
    EXPECT_EQ(index, 2);
    CTrack* right = TrackAt(0);
    CTrack* left = TrackAt(1);
    ASSERT_TRUE(right && left);
    // Pan runs from 0.0 at the left to 1.0 at the right; a new mono track sits at 0.5, as the next
    // test shows.
    EXPECT_DOUBLE_EQ(right->GetStrip().GetPan(), 1.0);
    EXPECT_DOUBLE_EQ(left->GetStrip().GetPan(), 0.0);
    EXPECT_DOUBLE_EQ(right->GetStrip().GetVolume(), 101.0 / 127.0);
    EXPECT_DOUBLE_EQ(left->GetStrip().GetVolume(), 101.0 / 127.0);
    CAudEvent* rightClip = FirstClip(right);
    CAudEvent* leftClip = FirstClip(left);
    ASSERT_TRUE(rightClip && leftClip);
    EXPECT_EQ(rightClip->GetChannelCount(), 1);
    EXPECT_EQ(rightClip->GetLength(), 3000);
    // The right track plays the second channel.
    const auto r = Samples(rightClip);
    const auto l = Samples(leftClip);
    // Guards the reads at position 7 below, which would otherwise run past the end if the clip
    // came back empty.
    ASSERT_GT(r.size(), 10u);
    // The file's samples count up across both channels: the right one is a step ahead.
    EXPECT_EQ(r[7], l[7] + 1);
    // The generator's argument counts interleaved samples: frame 7 of a stereo file holds samples
    // 14 and 15, so the left clip has 14 there and the right one 15.
    EXPECT_EQ(l[7], 14);
    EXPECT_EQ(seq->GetPendingRefresh(), 3u);
    // Two tracks were made, yet the document is marked as modified once for the whole import.
    EXPECT_EQ(document.modifiedMarks, 1);

    ASSERT_TRUE(group->Undo());
    EXPECT_EQ(Tracks(), 0);
    ASSERT_TRUE(group->Redo());
    // The tracks are looked up again by index after Undo and Redo, because the pointers taken
    // before are not certain to be the tracks that come back.
    ASSERT_EQ(Tracks(), 2);
    EXPECT_DOUBLE_EQ(TrackAt(0)->GetStrip().GetPan(), 1.0);
    EXPECT_NE(FirstClip(TrackAt(1)), nullptr);
}

TEST_F(AudioImportTest, TrackWithoutAudioTakesTheClipAndOneWithAudioGetsANewTrackAtItsIndex) {
    const std::u16string first = MakeWave("one.wav", 1, 2000);
    const std::u16string second = MakeWave("two.wav", 1, 1500);
    CTrack* empty = AudioTrack(1, u"Empty");
    CTrack* full = AudioTrack(2, u"Full");
    ASSERT_TRUE(empty && full);
    // Gives the second track audio of its own. That clip is not part of the import group, so it
    // has to survive the undo below.
    Clip(full, "one.wav");
    ASSERT_EQ(Tracks(), 2);

    std::int32_t index = 0;
    ASSERT_TRUE(Import(first, &index));
    EXPECT_EQ(Tracks(), 2);
    // The empty track took the clip, so no track was added, but the index still moves on by one.
    EXPECT_EQ(index, 1);
    ASSERT_EQ(empty->GetStreamCount(), 1);
    EXPECT_EQ(FirstClip(empty)->GetLength(), 2000);

    // Index 1 now names the track that already has audio. The new track is inserted there, which
    // pushes the full one down to 2, and the index again ends just past the import.
    ASSERT_TRUE(Import(second, &index));
    ASSERT_EQ(Tracks(), 3);
    EXPECT_EQ(index, 2);
    CTrack* made = TrackAt(1);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, full);
    EXPECT_EQ(made->GetName(TRUE), CString(u"two"));
    EXPECT_DOUBLE_EQ(made->GetStrip().GetPan(), 0.5);
    EXPECT_EQ(TrackAt(2), full);
    EXPECT_EQ(FirstClip(made)->GetLength(), 1500);

    // One undo of the whole record takes the new track and the pasted clip.
    ASSERT_TRUE(group->Undo());
    EXPECT_EQ(Tracks(), 2);
    EXPECT_EQ(empty->GetStreamCount(), 0);
    EXPECT_EQ(full->GetStreamCount(), 1);
    ASSERT_TRUE(group->Redo());
    EXPECT_EQ(Tracks(), 3);
    EXPECT_EQ(empty->GetStreamCount(), 1);
}

TEST_F(AudioImportTest, IndexPastTheTracksIsClampedAndAMissingFileImportsNothing) {
    const std::u16string path = MakeWave("late.wav", 1, 500);
    std::int32_t index = 40;
    // With no tracks in the project, 40 is brought down to 0. The new track lands there and the
    // index comes back as 1.
    ASSERT_TRUE(Import(path, &index));
    EXPECT_EQ(Tracks(), 1);
    EXPECT_EQ(index, 1);

    // Taken before the failing call, because the group already holds the records of the first
    // import. A failure may add nothing to it, nor move the index.
    const std::int32_t records = group->GetChildCount();
    EXPECT_FALSE(Import(SourcePath("absent.wav"), &index));
    EXPECT_EQ(Tracks(), 1);
    EXPECT_EQ(group->GetChildCount(), records);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(InsertAudioFilesIntoProject(nullptr, &document, &index, nullptr, false, false, path, false));
}

TEST_F(AudioImportTest, BroadcastTimeStartsTheClipLessTheSmpteOffsetNeverBelowZero) {
    // Two seconds after midnight at 44.1 kHz.
    const std::uint64_t reference = 2 * 44100;
    // The file is assembled by hand because it needs a bext record. Its 8820 data bytes are 4410
    // mono frames, a tenth of a second.
    const riff_test::Bytes file = riff_test::Riff({{"fmt ", riff_test::Fmt(1, 1, 44100, 16)},
                                                   {"bext", riff_test::Bext("stamp", "test", reference)},
                                                   {"data", riff_test::Bytes(2 * 4410, 0)}});
    const std::u16string path = SourcePath("stamped.wav");
    std::ofstream(platform::text::toUtf8(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    const double frameRate = seq->GetFrameRate();
    // The frame rate is a divisor in the expected value below, so a zero has to stop the test
    // here.
    ASSERT_GT(frameRate, 0.0);
    struct Case {
        bool stamps;
        bool addOffset;
        double offsetSeconds;
        double wantSeconds;
    } cases[] = {
        {false, false, 0.0, 0.0},  // the caller's time
        {true, false, 1.0, 2.0},   // the file's time as it is
        {true, true, 0.5, 1.5},    // less the offset
        {true, true, 3.0, 0.0},    // an offset past the stamp gives zero
    };
    for (const Case& c : cases) {
        // The offset is set in whole frames, so part of a frame is lost. At 25 frames a second,
        // 0.5 s would be 12.5 frames, set as 12, or 0.48 s.
        seq->GetTempoMap()->SetSmpteOffset(static_cast<std::int32_t>(c.offsetSeconds * frameRate));
        SetAddOffsetToBwfTimestamps(c.addOffset ? 1 : 0);
        // Starting past the last track makes each case create a track of its own, which is then
        // found at index - 1.
        std::int32_t index = Tracks();
        CXTime at(seq->GetTimeServer(), std::int32_t{0});
        ASSERT_TRUE(Import(path, &index, &at, c.stamps));
        EXPECT_TRUE(at.IsTickForm()) << "the caller's time keeps its ticks";
        // Works from the truncated offset, not the round seconds of the table: in the example of
        // 12 frames it gives 1.52 instead of 1.5. The minimum caps the offset at the stamp's two
        // seconds, so 3.0 gives 0 and not -1.
        const double expected =
            c.addOffset ? 2.0 - std::min(2.0, static_cast<std::int32_t>(c.offsetSeconds * frameRate) / frameRate)
                        : c.wantSeconds;
        EXPECT_NEAR(at.GetSeconds(), c.stamps ? expected : 0.0, 0.002) << c.offsetSeconds;
        CStream* stream = TrackAt(index - 1)->GetStreamAt(0);
        ASSERT_NE(stream, nullptr);
        std::int64_t start = -1;
        // The clip must start exactly at the time handed back to the caller; -1 would show that no
        // event was read.
        stream->GetEvent(0, &start);
        EXPECT_EQ(start, at.GetTicks64()) << c.offsetSeconds;
    }
}

TEST_F(AudioImportTest, CopyOnImportHoldsTheCallersChoiceDuringTheImportAndIsRestoredAfter) {
    const std::u16string path = MakeWave("outside.wav", 1, 800);
    std::int32_t index = 0;
    // The caller asks for a copy while the setting is 0, so finding 0 afterwards means the import
    // put the old value back.
    ASSERT_TRUE(Import(path, &index, nullptr, false, true));
    EXPECT_EQ(GetAudConfig().copyOnImport, 0);
    // The copy went into the project's audio folder.
    const auto files = FilesOf(FirstClip(TrackAt(0)));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0], path);
    EXPECT_EQ(AudioFolder().size(), 1u);

    // Without the choice the file is used where it lies.
    ASSERT_TRUE(Import(path, &index, nullptr, false, false));
    EXPECT_EQ(FilesOf(FirstClip(TrackAt(1))), std::vector<std::u16string>{path});

    // A failing import restores it too.
    EXPECT_FALSE(Import(SourcePath("none.wav"), &index, nullptr, false, true));
    EXPECT_EQ(GetAudConfig().copyOnImport, 0);
}

class AudioImportDecodeTest : public AudioImportTest {
protected:
    std::u16string MakeMedia(const std::string& leaf, const media_test::MediaSpec& media) {
        const std::string path = platform::text::toUtf8(SourcePath(leaf));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If the encoder fails, the test goes on and the import of the path fails
        // as well.
        EXPECT_EQ(media_test::WriteMedia(path, media), "") << leaf;
        return SourcePath(leaf);
    }
};

TEST_F(AudioImportDecodeTest, CompressedFileIsDecodedIntoTheProject) {
    const std::u16string path = MakeMedia("tone.mp3", {"mp3", true, {"libmp3lame", 44100, 2}, false, 1.0});
    std::int32_t index = 0;
    ASSERT_TRUE(Import(path, &index));
    ASSERT_EQ(Tracks(), 1);
    CAudEvent* clip = FirstClip(TrackAt(0));
    ASSERT_NE(clip, nullptr);
    // The tolerance is a little over one MP3 frame of 1152 samples, room for what the encoder
    // pads.
    EXPECT_NEAR(clip->GetLength(), 44100, 1200);
    // Named after the decoded file the clip plays.
    const std::string name = platform::text::toUtf8(TrackAt(0)->GetName(TRUE).GetString());
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // name begins with "tone" and leaves open what the decoded file's name adds.
    EXPECT_EQ(name.rfind("tone", 0), 0u) << name;
    EXPECT_EQ(FilesOf(clip).size(), 1u);
    // No copy was asked for, yet the clip does not play the source: a decoded file has to be
    // written, and it goes to the project's audio folder.
    EXPECT_NE(FilesOf(clip)[0], path);
    EXPECT_EQ(AudioFolder().size(), 1u);  // the decoded file
}

TEST_F(AudioImportDecodeTest, SurroundFileSplitBecomesAFolderNamedAfterItWithSixTracks) {
    const std::u16string path =
        MakeMedia("surround.wav", {"wav", true, {"pcm_s16le", 44100, 6, AV_CH_LAYOUT_5POINT1}, false, 0.5});
    SetImportSplitToMono(true);
    std::int32_t index = 0;
    ASSERT_TRUE(Import(path, &index));
    ASSERT_EQ(Tracks(), 6);
    EXPECT_EQ(index, 6);
    // The folder of the first new track is the import's.
    std::int32_t folderId = -1;
    ASSERT_EQ(seq->GetFolderColl()->FindFolderOfTrack(TrackAt(0)->GetTrackId(), &folderId), S_OK);
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolderColl()->GetFolder(folderId, &folder), S_OK);
    CString name;
    ASSERT_EQ(folder->GetName(&name), S_OK);
    EXPECT_EQ(name, CString(u"surround"));
    // All six tracks must lie in the one folder found above, each with a mono clip, so a second
    // folder or a track left outside would show.
    for (std::int32_t i = 0; i < 6; ++i) {
        std::int32_t in = -1;
        ASSERT_EQ(seq->GetFolderColl()->FindFolderOfTrack(TrackAt(i)->GetTrackId(), &in), S_OK) << i;
        EXPECT_EQ(in, folderId) << i;
        ASSERT_NE(FirstClip(TrackAt(i)), nullptr) << i;
        EXPECT_EQ(FirstClip(TrackAt(i))->GetChannelCount(), 1) << i;
    }
    ASSERT_TRUE(group->Undo());
    EXPECT_EQ(Tracks(), 0);
    // Undo removes the folder along with its tracks. The redo below must bring it back under the
    // same id, or later records that refer to the id would miss it.
    EXPECT_EQ(seq->GetFolderColl()->GetFolder(folderId, &folder), E_INVALIDARG);
    ASSERT_TRUE(group->Redo());
    EXPECT_EQ(Tracks(), 6);
    EXPECT_EQ(seq->GetFolderColl()->GetFolder(folderId, &folder), S_OK);
}

TEST_F(AudioImportDecodeTest, CancelledDecodeLeavesTheProjectAsItWas) {
    const std::u16string path = MakeMedia("long.ogg", {"ogg", true, {"libvorbis", 44100, 2}, false, 20.0});
    // An empty track at index 0 is the one a finished import would fill, so its stream count shows
    // whether anything was pasted.
    CTrack* track = AudioTrack(1, u"Kept");
    ASSERT_NE(track, nullptr);
    // Read after the track is made, so that only a refresh asked for by the import itself can
    // change it.
    const std::uint32_t refresh = seq->GetPendingRefresh();
    progress.cancel = true;
    std::int32_t index = 0;
    EXPECT_FALSE(Import(path, &index));
    EXPECT_GT(progress.reports, 0);
    EXPECT_EQ(Tracks(), 1);
    EXPECT_EQ(track->GetStreamCount(), 0);
    // The group object exists, since Import creates it before calling, but the cancelled import
    // must leave no record in it.
    EXPECT_EQ(group->GetChildCount(), 0);
    EXPECT_EQ(seq->GetPendingRefresh(), refresh);
    EXPECT_EQ(document.modifiedMarks, 0);
    // The partly decoded file must be gone too, not just left unused.
    EXPECT_TRUE(AudioFolder().empty());
    EXPECT_TRUE(aud_cmd_test::ShownAudioErrors().empty()) << "a cancel is not reported";
    EXPECT_EQ(GetAudConfig().copyOnImport, 0);
}

}  // namespace
