// Loop takes on tracks of their own: the commit of a loop recording with three passes makes two
// new tracks right after the track that recorded (members of its folder, with its settings,
// disarmed), moves the second and third takes onto them, and undo and redo take the tracks and
// the takes away and bring them back as one step. Over the real folder edits and change journal.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/record_streams.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/commands/journal_fixture.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/record_commit.h"
#include "ui/shell/track_folder_commands.h"

namespace {

// Sets up tracks 1 to 5 with 3 and 4 in one folder, and installs the track edits and the journal
// factory that a commit reaches through global setters. Tests put streams in the record list,
// commit, and then compare track order, folder members and takes.
class RecordTakeTracksTest : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        SetTrackFolderEdits(&edits);
        SetChangeJournalFactory(&ChangeJournalFactory());
        ASSERT_EQ(seq->ConnectHost(), S_OK);
        CFolderTrackColl* folders = seq->GetFolderColl();
        ASSERT_EQ(folders->RebuildLayout(), S_OK);
        doc->topology.nextNodeId = 100;
        CFolderTrack* folder = nullptr;
        ASSERT_EQ(folders->CreateFolder(&folderId, &folder), S_OK);
        // The track order checked below holds tracks only, so the folder's own id is taken out of
        // the fake's track list.
        std::erase(doc->topology.tracks, folderId);
        // Tracks 3 and 4 are neighbours in the folder, so a track added after 3 has to land
        // between two members.
        ASSERT_EQ(folder->AddTrack(3), S_OK);
        ASSERT_EQ(folder->AddTrack(4), S_OK);
        folders->Changed(1);
        // Fixes the ids of the tracks made by the commit: the first gets 40, the second 41.
        doc->topology.nextTrackId = 40;
        shell.active = seq;
        shell.document = &document;
    }
    void TearDown() override {
        // The record list and take number are shared state, and the installed edits point into
        // this fixture, so both are cleared before it goes away.
        ResetRecordState();
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
        JournalFixture::TearDown();
    }
    // A folder that cannot be found gives an empty set, which then fails the comparison in the
    // test.
    std::set<std::int32_t> Members() {
        CFolderTrack* folder = nullptr;
        std::set<std::int32_t> members;
        if (SUCCEEDED(seq->GetFolderColl()->GetFolder(folderId, &folder)))
            folder->GetExistingMembers(&members);
        return members;
    }
    // Counts only streams that hold events, so an empty stream left on a track is not taken for a
    // take. A null track gives an empty list.
    static std::vector<CStream*> Takes(CTrack* track) {
        std::vector<CStream*> takes;
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i)
            if (CStream* s = track->GetStreamAt(i); s && s->GetEventCount() > 0)
                takes.push_back(s);
        return takes;
    }

    CTrackFolderEdits edits;
    // Passed by address to CreateFolder, so later lookups use whatever id it holds after that
    // call.
    std::int32_t folderId = 200;
    vexil_test::FakeTransportShell shell;
};

TEST_F(RecordTakeTracksTest, ThreeLoopPassesPutTheLaterTakesOnNewTracksAfterTheSourceInItsFolder) {
    CTrack* source = Track(3);
    ASSERT_NE(source, nullptr);
    source->GetStrip().input = 0;
    // Arm and input echo are switched on here so that finding both off on the new tracks shows
    // they were cleared, not merely never set.
    source->SetRecordArm(TRUE);
    source->GetStrip().SetInputEcho(1);
    seq->SetLoopRecordMode(1);
    for (std::int32_t take = 0; take < 3; ++take) {
        // The passes lie one after another: take 0 has notes at 0 and 120, take 1 at 480 and 600,
        // take 2 at 960 and 1080.
        CStream* stream = StreamWithNotes(source, {480 * take, 480 * take + 120});
        ASSERT_NE(stream, nullptr);
        stream->SetTakeNumber(take);
        // The commit takes its streams from this shared list, so a stream that is not added would
        // not be handled as a take.
        GetRecordStreamList().Add(stream);
    }
    // Takes count from 0, so 2 is the number of the third and last pass.
    SetRecordTakeNumber(2);
    shell::CRecordCommit commit(shell);
    commit.CommitRecording(seq, FALSE);

    // The new tracks stand directly after source track 3 and before 4, in the order of their
    // takes.
    const std::vector<std::int32_t> spread{1, 2, 3, 40, 41, 4, 5};
    EXPECT_EQ(Order(), spread);
    EXPECT_EQ(Members(), (std::set<std::int32_t>{3, 4, 40, 41}));
    for (std::int32_t id : {3, 40, 41}) {
        SCOPED_TRACE(id);
        const std::vector<CStream*> takes = Takes(Track(id));
        ASSERT_EQ(takes.size(), 1u);
        // Track 3 keeps take 0; the others follow from their ids, 40 - 39 = 1 and 41 - 39 = 2.
        EXPECT_EQ(takes[0]->GetTakeNumber(), id == 3 ? 0 : id - 39);
    }
    for (std::int32_t id : {40, 41}) {
        EXPECT_FALSE(Track(id)->GetStrip().recordArmed);
        EXPECT_EQ(Track(id)->GetStrip().GetInputEcho(), 0);
        // The channel stands for the settings that are copied from the source, in contrast to arm
        // and echo, which are not.
        EXPECT_EQ(Track(id)->GetStrip().channel, source->GetStrip().channel);
    }
    EXPECT_TRUE(source->GetStrip().recordArmed) << "the source stays armed";

    ASSERT_EQ(document.history.GetCount(), 1);
    // One undo removes the recording as a whole: the two tracks go, and take 0 disappears from the
    // source too, not just the moved takes.
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(Takes(source).empty());
    EXPECT_EQ(Members(), (std::set<std::int32_t>{3, 4}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Order(), spread);
    // Redo has to bring the track back under the same id 41 with its take on it.
    EXPECT_EQ(Takes(Track(41)).size(), 1u);
}

// The folder edits with the second track insertion refused.
class RefuseSecondInsert final : public ITrackFolderEdits {
public:
    HRESULT ApplyOrder(IProjectDocument* d, const std::vector<std::int32_t>& o, BOOL r, BOOL n) override {
        return real.ApplyOrder(d, o, r, n);
    }
    HRESULT MoveTracks(IProjectDocument* d, const std::vector<std::int32_t>& t, std::int32_t f, std::int32_t to) override {
        return real.MoveTracks(d, t, f, to);
    }
    HRESULT InsertFolder(IProjectDocument* d, std::int32_t row, const CString& n, const CString& de,
                         std::int32_t* id) override {
        return real.InsertFolder(d, row, n, de, id);
    }
    HRESULT RemoveFolder(IProjectDocument* d, std::int32_t id) override { return real.RemoveFolder(d, id); }
    BOOL IsTrackSelected(IProjectDocument* d, std::int32_t id) override { return real.IsTrackSelected(d, id); }
    BOOL IsAnyTrackSelected(IProjectDocument* d) override { return real.IsAnyTrackSelected(d); }
    HRESULT InsertTrack(IProjectDocument* d, CUndoComposite* c, std::int32_t id, std::int32_t at, BOOL audio,
                        std::int32_t folder) override {
        // The first insertion goes through, so there is already a new track to take away again
        // when the second fails. Calls after the second pass through as well.
        return ++inserts == 2 ? E_FAIL : real.InsertTrack(d, c, id, at, audio, folder);
    }
    HRESULT InsertNewTrack(IProjectDocument* d, CUndoComposite* c, std::int32_t id, std::int32_t at, BOOL audio,
                           std::int32_t folder) override {
        return real.InsertNewTrack(d, c, id, at, audio, folder);
    }
    // The count is not reset between passes. It still starts at 0 for the refusing pass because
    // the pass before it runs with no edits installed.
    int inserts = 0;
    CTrackFolderEdits real;
};

// Without the track edits, or when a new track cannot be made (the one made before it goes
// again), every take stays on the source track and the commit is still one undo step.
TEST_F(RecordTakeTracksTest, WhenTheTracksCannotBeMadeTheTakesStayOnTheSource) {
    RefuseSecondInsert refusing;
    // The casts give both entries the same pointer type, which the braced list needs to deduce its
    // element type.
    for (ITrackFolderEdits* with : {static_cast<ITrackFolderEdits*>(nullptr), static_cast<ITrackFolderEdits*>(&refusing)}) {
        SCOPED_TRACE(with ? "second insertion refused" : "no track edits");
        SetTrackFolderEdits(with);
        CTrack* source = Track(3);
        source->GetStrip().input = 0;
        source->SetRecordArm(TRUE);
        seq->SetLoopRecordMode(1);
        // The takes of the first pass stay on the source, so this is 0 in the first pass and 3 in
        // the second; the check below therefore counts from here.
        const std::size_t before = Takes(source).size();
        for (std::int32_t take = 0; take < 3; ++take) {
            CStream* stream = StreamWithNotes(source, {480 * take});
            stream->SetTakeNumber(take);
            GetRecordStreamList().Add(stream);
        }
        SetRecordTakeNumber(2);
        // The history also keeps the step of the pass before, so only the growth by one is
        // checked.
        const std::int32_t steps = document.history.GetCount();
        shell::CRecordCommit commit(shell);
        commit.CommitRecording(seq, FALSE);
        // With the second insertion refused, this shows that the track already made is gone again
        // from the order, and the next check that it left the folder too.
        EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(Members(), (std::set<std::int32_t>{3, 4}));
        EXPECT_EQ(Takes(source).size(), before + 3);
        EXPECT_EQ(document.history.GetCount(), steps + 1);
    }
}

}  // namespace
