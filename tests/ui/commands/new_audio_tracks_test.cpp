// New audio tracks and clips for audio brought into a project: where a new track lands among
// folders and rows, clips onto existing tracks, the channel width a track takes from a clip, a
// groove clip's loop markers from its slices, the time form a clip's events take, and one undo
// of the caller's composite taking each back. A clip that cannot be added leaves the caller's
// composite empty but alive.
#include "ui/commands/new_audio_tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "model/streams/loop_marker_manager.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_composite.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"

namespace {

using commands::AddAudioClipToTrack;
using commands::AddNewAudioTrack;

// Each test starts with empty audio tracks 1, 2 and 3, two wave files, a laid-out folder
// collection and an empty composite. Commands record into that composite, and a test calls its
// Undo and Redo directly, without the document's history.
class NewAudioTracksTest : public aud_cmd_test::AudCommandFixture {
protected:
    void SetUp() override {
        AudCommandFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built project.
        if (HasFatalFailure())
            return;
        // This hook and the folder edits below are set through free functions and outlive the test
        // object, so TearDown has to put both back to null.
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetTrackFolderEdits(&edits);
        // Both files hold 44100 frames, which the plain clip test reads back as one second. They
        // differ only in channel count, so a difference in track width can come from nothing else.
        Wave("mono.wav", 1, 44100, [](std::int64_t i) { return static_cast<std::int32_t>(i % 100); });
        Wave("stereo.wav", 2, 44100, [](std::int64_t i) { return static_cast<std::int32_t>(i % 100); });
        for (std::int32_t id : {1, 2, 3})
            ASSERT_NE(AudioTrack(id), nullptr);
        folders = seq->GetFolderColl();
        ASSERT_NE(folders, nullptr);
        // The rows have to be laid out once here, because the tests compare the rows before and
        // after a command.
        ASSERT_EQ(folders->RebuildLayout(), S_OK);
        composite = std::make_unique<CUndoComposite>(16541);
    }
    void TearDown() override {
        // The composite goes first, while the hooks are still set and the base class has not yet
        // torn anything down, so its records are never destroyed after the things they were made
        // from.
        composite.reset();
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
        AudCommandFixture::TearDown();
    }
    // Makes a folder holding the given tracks and returns its id. An empty list gives an empty
    // folder, which still has a row of its own. The Changed call at the end makes the next Rows()
    // show it.
    std::int32_t MakeFolder(std::initializer_list<std::int32_t> members) {
        std::int32_t id = nextFolderId++;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(folders->CreateFolder(&id, &folder), S_OK);
        for (std::int32_t member : members)
            EXPECT_EQ(folder->AddTrack(member), S_OK);
        folders->Changed(1);
        return id;
    }
    // Rows hold folder ids as well as track ids, in display order, whereas Order() gives the
    // project's tracks alone.
    std::vector<std::int32_t> Rows() {
        std::vector<std::int32_t> rows;
        folders->GetRowItems(&rows);
        return rows;
    }
    std::vector<std::int32_t> Order() {
        std::vector<std::int32_t> ids;
        seq->GetTrackIds(&ids, FALSE);
        return ids;
    }
    // Gives -1 for a track in no folder. That is also the value the tests pass to AddNewAudioTrack
    // for no folder, so the two can be compared directly.
    std::int32_t FolderOf(std::int32_t track) {
        std::int32_t folder = -1;
        return folders->FindFolderOfTrack(track, &folder) == S_OK ? folder : -1;
    }
    // A clip of the whole file, not yet on any track.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> Audio(const std::string& file) {
        // The clip is released through CAudEvent::Delete and not the delete operator, so the
        // deleter has to travel with the pointer in the return type.
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        // A non-fatal check, as fatal assertions can only be used in functions that return void.
        // The same holds for the other helpers here that return a value.
        EXPECT_EQ(block.BindToFile(AudioDoc(), SourcePath(file).c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        return clip;
    }
    // A fresh id from the project's audio graph, as the program draws one for a new track.
    std::int32_t NewId() {
        std::int32_t id = -1;
        EXPECT_EQ(seq->GetTopology()->GetNextTrackId(&id, TRUE), S_OK);
        return id;
    }
    // Gives null for an id the project does not know, so callers assert on the result before using
    // it.
    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &track)) ? track : nullptr;
    }

    // The audio side of a track (its channel width), kept by the project's audio bridge.
    vexil_test::FakeAudTrack& AudioSide(std::int32_t trackId) {
        // The first call for an id makes the fake at width 1 and registers it with the bridge;
        // later calls return the same one. Call it before the command under test, so that the
        // bridge already knows the track when the command sets a width.
        auto& side = audioSides[trackId];
        if (!side) {
            side = std::make_unique<vexil_test::FakeAudTrack>();
            side->interleave = 1;
            auto* bridge = dynamic_cast<vexil_test::FakeSeqAudBridge*>(seq->GetAudioBridge());
            EXPECT_NE(bridge, nullptr);
            // The map keeps ownership and the bridge gets only a raw pointer. The fake is still
            // made and returned when the cast fails, since the function has to return a reference.
            if (bridge)
                bridge->audTracks[trackId] = side.get();
        }
        return *side;
    }
    // Looks at the first event alone, and a stream without events also gives false.
    static bool InTicks(CStream* stream) {
        const CEvent* event = stream->GetEvent(0);
        return event && event->GetTime(stream->GetConverter()).IsTickForm();
    }

    // Made before the fixture's project, which takes its audio bridge from it.
    vexil_test::FakeSeqAudBridgeFactory bridges;
    // Holding the fakes by pointer keeps their addresses fixed while the map grows, so the raw
    // pointers in the bridge and the references given to tests stay good.
    std::map<std::int32_t, std::unique_ptr<vexil_test::FakeAudTrack>> audioSides;
    CTrackFolderEdits edits;
    CFolderTrackColl* folders = nullptr;
    // Starts well away from the fixture's track ids 1 to 3, since folders and tracks share one
    // list of rows. Ids only count up, so a deleted folder's id is not used again.
    std::int32_t nextFolderId = 900;
    // Tests lend this out with get() and stay its owner, also after a command has failed.
    std::unique_ptr<CUndoComposite> composite;
};

// Tracks 1, 2, 3 with track 1 in a folder; a new track at a position, with or without a
// folder of the caller's.
TEST_F(NewAudioTracksTest, ANewTrackLandsAtItsPlaceInTheRightFolderAndOneUndoTakesItOut) {
    const std::int32_t first = MakeFolder({1});
    struct Case {
        const char* what;
        std::int32_t position;
        bool emptyLastFolder;
        std::int32_t expectedIndex;
        bool inFirstFolder;
    };
    // With three tracks, position 0 puts the new track before track 1 and so into that track's
    // folder. Position 9 is cut back to index 3, the end. The last case names its folder outright,
    // and the track joins that one though it sits at the same index 3.
    for (const Case c : {Case{"at 0, before a foldered track", 0, false, 0, true},
                         Case{"past the end", 9, false, 3, false},
                         Case{"into an empty last folder", 3, true, 3, false}}) {
        SCOPED_TRACE(c.what);
        const std::int32_t empty = c.emptyLastFolder ? MakeFolder({}) : -1;
        // The empty folder has to be the last row, or the third case would not test adding at the
        // bottom of the list.
        if (c.emptyLastFolder)
            ASSERT_EQ(Rows().back(), empty);
        // Rows and order are taken after the extra folder is made, because that folder is not part
        // of the composite and stays through the undo.
        const std::vector<std::int32_t> rows = Rows();
        const std::vector<std::int32_t> order = Order();
        const CString name(u"Take");
        const double volume = 0.25;
        const double pan = 0.75;
        const std::int32_t made = NewId();
        ASSERT_TRUE(AddNewAudioTrack(&document, composite.get(), made, c.position, &name, &volume, &pan, nullptr,
                                     nullptr, FALSE, empty));
        // Three fixture tracks and the new one. The count holds in each round because every case
        // ends by undoing its track.
        ASSERT_EQ(Order().size(), 4u);
        EXPECT_EQ(Order()[static_cast<std::size_t>(c.expectedIndex)], made);
        CTrack* track = Track(made);
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(track->IsAudioTrack());
        EXPECT_EQ(track->GetName(TRUE), name);
        EXPECT_DOUBLE_EQ(track->GetStrip().GetVolume(), 0.25);
        EXPECT_DOUBLE_EQ(track->GetStrip().GetPan(), 0.75);
        // The colour follows the index where the track landed, not the position asked for:
        // position 9 lands at 3 and gives colour 3.
        EXPECT_EQ(track->GetColors().colorIndex, c.expectedIndex % 10);
        // In the second case there is no extra folder, so empty is -1 and this line checks that
        // the track is in no folder at all.
        EXPECT_EQ(FolderOf(made), c.inFirstFolder ? first : empty);
        EXPECT_EQ(FolderOf(1), first);

        ASSERT_TRUE(composite->Undo());
        EXPECT_FALSE(seq->HasTrackId(made));
        EXPECT_EQ(Order(), order);
        EXPECT_EQ(FolderOf(1), first);
        // The rows follow the project's tracks the next time they are laid out.
        folders->Changed(1);
        EXPECT_EQ(Rows(), rows);
        ASSERT_TRUE(composite->Redo());
        // Redo has to bring the track back under the same id, at the same index and in the same
        // folder, not as a newly numbered track.
        EXPECT_EQ(Order()[static_cast<std::size_t>(c.expectedIndex)], made);
        EXPECT_EQ(FolderOf(made), c.inFirstFolder ? first : empty);
        // Leaves the project with its three tracks again, which the next case's expected indexes
        // depend on.
        ASSERT_TRUE(composite->Undo());
        // A fresh composite drops this case's records, so the next case's undo covers its own
        // track only. The extra folder was made outside the composite and has to be deleted by
        // hand.
        composite = std::make_unique<CUndoComposite>(16541);
        if (c.emptyLastFolder)
            ASSERT_EQ(folders->DeleteFolder(empty), S_OK);
        folders->Changed(1);
    }
}

TEST_F(NewAudioTracksTest, AClipGoesOntoAnEmptyOrAUsedTrackAsItsOwnStreamAndOneUndoTakesBoth) {
    // This clip is placed without the composite, so the undo below must leave it: track 2 goes
    // back to one stream, not to none.
    ASSERT_NE(Clip(Track(2), "mono.wav"), nullptr);
    auto stereo = Audio("stereo.wav");
    ASSERT_EQ(stereo->GetChannelCount(), 2);
    CEvent wave(*stereo);
    wave.SetTime(AtSample(0));
    // Track 1 is empty and track 2 is used. Both clips go into the same composite, so a single
    // Undo has to take both out.
    for (std::int32_t id : {1, 2}) {
        CStream* made = nullptr;
        ASSERT_TRUE(AddAudioClipToTrack(&made, Track(id), composite.get(), CString(u"Stereo"), wave));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetName(), CString(u"Stereo"));
        // The new stream is expected last on its track, behind any stream already there.
        EXPECT_EQ(Track(id)->GetStreamAt(Track(id)->GetStreamCount() - 1), made);
    }
    EXPECT_EQ(Track(1)->GetStreamCount(), 1);
    EXPECT_EQ(Track(2)->GetStreamCount(), 2);
    ASSERT_TRUE(composite->Undo());
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    ASSERT_TRUE(composite->Redo());
    EXPECT_EQ(Track(1)->GetStreamCount(), 1);
}

TEST_F(NewAudioTracksTest, AClipThatCannotBeAddedRollsBackButLeavesTheCompositeToItsCaller) {
    auto mono = Audio("mono.wav");
    CEvent wave(*mono);
    wave.SetTime(AtSample(0));
    CStream* made = nullptr;
    // A first clip that succeeds puts one record into the composite, so the failure below has
    // something to roll back.
    ASSERT_TRUE(AddAudioClipToTrack(&made, Track(1), composite.get(), CString(u"One"), wave));
    ASSERT_EQ(composite->GetChildCount(), 1);

    // A track of a project no document holds: the clip has nowhere to go.
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    CTrack* stranger = CTrack::CreateTrack(other, 7, -1, 1);
    ASSERT_NE(stranger, nullptr);
    // A non-null marker that is never dereferenced. It shows that the command itself clears the
    // out pointer on failure, since a null left from before would prove nothing.
    made = reinterpret_cast<CStream*>(1);
    EXPECT_FALSE(AddAudioClipToTrack(&made, stranger, composite.get(), CString(u"Two"), wave));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(stranger->GetStreamCount(), 0);
    // The rollback reaches past the failed call: the record of clip "One" goes too, so the count
    // drops from 1 to 0 and track 1 is empty again.
    EXPECT_EQ(composite->GetChildCount(), 0) << "what the composite held was rolled back";
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
    // The second project belongs to this test, so it is destroyed here, after the last look at its
    // track.
    CSeq::Destroy(other);
    // The composite is still the caller's (the fixture deletes it once) and takes new records.
    ASSERT_TRUE(AddAudioClipToTrack(&made, Track(2), composite.get(), CString(u"Three"), wave));
    // Only clip "Three" is counted, as nothing from before the failure may come back.
    EXPECT_EQ(composite->GetChildCount(), 1);
}

TEST_F(NewAudioTracksTest, AGrooveClipLoopsOverItsBeatsWithAMarkerAtEachInnerSlice) {
    auto groove = Audio("mono.wav");
    groove->SetGrooveClip(true);
    groove->SetBeats(4);
    groove->SetGrooveTimeScale(100.0);
    // Slice edges at the start, the middle and the end. The two outer ones are the clip's own
    // bounds, so only 22050 can become a marker.
    groove->GetImp()->sliceList = {0, 22050, groove->GetLength()};
    ASSERT_EQ(groove->GetLength(), 44100);
    const CString name(u"Loop");
    const CXTime at = AtSample(0);
    const std::int32_t made = NewId();
    ASSERT_TRUE(AddNewAudioTrack(&document, composite.get(), made, 3, &name, nullptr, nullptr, groove.get(), &at,
                                 FALSE, -1));
    CTrack* track = Track(made);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* stream = track->GetStreamAt(0);
    EXPECT_EQ(stream->GetName(), name);
    CStreamLoopRemix* loop = stream->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsEnabled());
    EXPECT_TRUE(loop->IsLoopClip());
    EXPECT_EQ(loop->GetBeats(), 4u);
    const CLoopMarkerManager& markers = loop->GetMarkerManager();
    ASSERT_EQ(markers.GetMarkerCount(), 1) << "the audio's start and end are no slice edges";
    // A marker position is the slice's sample position times the groove time scale: 22050 x 100 =
    // 2205000.
    EXPECT_EQ(markers.GetMarker(0).position, std::llround(22050 * 100.0));
    EXPECT_TRUE(stream->GetStart().IsZero());
    EXPECT_TRUE(stream->GetLength().IsTickForm());
    // The length comes from the beats and not from the file's one second: 4 beats of 960 ticks are
    // 3840 ticks.
    EXPECT_EQ(stream->GetLength().GetTick(), 4 * 960);

    ASSERT_TRUE(composite->Undo());
    EXPECT_FALSE(seq->HasTrackId(made));
}

TEST_F(NewAudioTracksTest, APlainClipKeepsItsLengthInSecondsFromAStartAtZero) {
    auto mono = Audio("mono.wav");
    const CXTime at = AtSample(0);
    const std::int32_t made = NewId();
    ASSERT_TRUE(AddNewAudioTrack(&document, composite.get(), made, 0, nullptr, nullptr, nullptr, mono.get(), &at,
                                 TRUE, -1));
    CTrack* track = Track(made);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* stream = track->GetStreamAt(0);
    // Without the groove flag no loop data is attached, so the length is that of the audio itself.
    EXPECT_EQ(stream->GetLoopRemix(), nullptr);
    EXPECT_FALSE(stream->GetStart().IsTickForm());
    EXPECT_TRUE(stream->GetStart().IsZero());
    EXPECT_FALSE(stream->GetLength().IsTickForm());
    // The file's 44100 frames come out as one second, compared with a small tolerance because the
    // value is floating point.
    EXPECT_NEAR(stream->GetLength().GetSeconds(), 1.0, 1e-6);
    // No folder was made in this test, so a track placed before track 1 has none to join.
    EXPECT_EQ(FolderOf(made), -1);
}

// A clip widens only a track that nothing depends on yet: no events, no input echo.
TEST_F(NewAudioTracksTest, AStereoClipWidensAnEmptyTrackOnlyAndUndoRedoTakeTheClipAlone) {
    // Gives track 2 an event and, on the next line, track 3 input echo, so each of the two
    // conditions is tested by itself.
    ASSERT_NE(Clip(Track(2), "mono.wav"), nullptr);
    Track(3)->GetStrip().SetInputEcho(1);
    auto stereo = Audio("stereo.wav");
    auto mono = Audio("mono.wav");
    struct Case {
        const char* what;
        std::int32_t track;
        const CAudEvent* audio;
        std::int32_t width;
    };
    for (const Case c : {Case{"a used track keeps its width", 2, stereo.get(), 1},
                         Case{"an echoing track keeps its width", 3, stereo.get(), 1},
                         Case{"an empty track becomes stereo", 1, stereo.get(), 2}}) {
        SCOPED_TRACE(c.what);
        // Registers the audio side at width 1 before the clip is added, so a 2 afterwards can only
        // have come from the command.
        vexil_test::FakeAudTrack& side = AudioSide(c.track);
        CEvent wave(*c.audio);
        wave.SetTime(AtSample(0));
        CStream* made = nullptr;
        ASSERT_TRUE(AddAudioClipToTrack(&made, Track(c.track), composite.get(), CString(u"Clip"), wave));
        EXPECT_EQ(side.interleave, c.width);
    }
    // The track that is now stereo takes no narrower width from a mono clip: it has events.
    CEvent narrow(*mono);
    narrow.SetTime(AtSample(0));
    CStream* made = nullptr;
    ASSERT_TRUE(AddAudioClipToTrack(&made, Track(1), composite.get(), CString(u"Mono"), narrow));
    EXPECT_EQ(AudioSide(1).interleave, 2);

    const std::vector<std::int32_t> counts = {Track(1)->GetStreamCount(), Track(2)->GetStreamCount(),
                                              Track(3)->GetStreamCount()};
    // Track 1 has the stereo and the mono clip, track 2 the fixture's clip and the stereo one, and
    // track 3 the stereo clip alone.
    EXPECT_EQ(counts, (std::vector<std::int32_t>{2, 2, 1}));
    // One undo takes out all four clips added through the composite. Track 2 keeps the clip it was
    // given at the start.
    ASSERT_TRUE(composite->Undo());
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(Track(3)->GetStreamCount(), 0);
    ASSERT_TRUE(composite->Redo());
    EXPECT_EQ((std::vector<std::int32_t>{Track(1)->GetStreamCount(), Track(2)->GetStreamCount(),
                                         Track(3)->GetStreamCount()}),
              counts);
    EXPECT_EQ(AudioSide(2).interleave, 1) << "redo widens no used track";
    EXPECT_EQ(AudioSide(3).interleave, 1);
}

// A new track with audio takes the audio's width, mono or stereo.
TEST_F(NewAudioTracksTest, ANewTrackWithAudioTakesItsChannelWidth) {
    auto stereo = Audio("stereo.wav");
    auto mono = Audio("mono.wav");
    for (const CAudEvent* audio : {stereo.get(), mono.get()}) {
        const std::int32_t width = audio->GetChannelCount();
        SCOPED_TRACE(width);
        const std::int32_t made = NewId();
        // The side is registered under the drawn id before a track with that id exists, so the
        // bridge can offer it as soon as the track is made.
        vexil_test::FakeAudTrack& side = AudioSide(made);
        // Starts from the opposite width, so the command has to change it each time: stereo audio
        // widens 1 to 2 and mono audio narrows 2 to 1.
        side.interleave = width == 2 ? 1 : 2;
        const CXTime at = AtSample(0);
        ASSERT_TRUE(AddNewAudioTrack(&document, composite.get(), made, 0, nullptr, nullptr, nullptr, audio, &at,
                                     FALSE, -1));
        EXPECT_EQ(side.interleave, width);
    }
}

// The clip's events end in the clip's time form whatever form the caller's time had.
TEST_F(NewAudioTracksTest, AClipsEventsTakeItsTimeForm) {
    auto mono = Audio("mono.wav");
    auto groove = Audio("mono.wav");
    groove->SetGrooveClip(true);
    groove->SetBeats(4);
    // A time built from an integer is in ticks, while AtSample gives seconds. Both are asserted,
    // since the cases mean nothing unless the two forms differ.
    const CXTime inTicks(seq->GetTimeServer(), std::int32_t{0});
    ASSERT_TRUE(inTicks.IsTickForm());
    const CXTime inSeconds = AtSample(0);
    ASSERT_FALSE(inSeconds.IsTickForm());
    struct Case {
        const char* what;
        const CAudEvent* audio;
        const CXTime* time;
        bool ticks;
    };
    // Each clip is given a time in the form it must not end up with, so a command that merely
    // passed the caller's time through would fail both cases.
    for (const Case c : {Case{"a plain clip placed in ticks holds seconds", mono.get(), &inTicks, false},
                         Case{"a looping clip placed in seconds holds ticks", groove.get(), &inSeconds, true}}) {
        SCOPED_TRACE(c.what);
        const std::int32_t made = NewId();
        ASSERT_TRUE(AddNewAudioTrack(&document, composite.get(), made, 0, nullptr, nullptr, nullptr, c.audio, c.time,
                                     TRUE, -1));
        CStream* stream = Track(made)->GetStreamAt(0);
        ASSERT_NE(stream, nullptr);
        // The stream's start and its first event's time are checked separately, because each holds
        // a time form of its own.
        EXPECT_EQ(stream->GetStart().IsTickForm(), c.ticks);
        EXPECT_EQ(InTicks(stream), c.ticks);
    }
    // A clip onto an existing track likewise.
    CEvent wave(*mono);
    wave.SetTime(inTicks);
    CStream* made = nullptr;
    ASSERT_TRUE(AddAudioClipToTrack(&made, Track(1), composite.get(), CString(u"Plain"), wave));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(InTicks(made));
}

}  // namespace
