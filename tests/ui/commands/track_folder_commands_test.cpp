// The project document's folder operations over a real project of five tracks: moving the
// selected tracks into an existing or a new folder and out again, each undone and redone, the
// cases that move nothing, and every step refused in turn leaving the folders, the track order
// and the undo history as they were; inserting new tracks (also into a folder) with undo and
// redo and every refusal; the effects-bypass toggle of a folder's or the selection's tracks.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/track.h"
#include "model/undo/undo_records_support.h"
#include "interfaces/effects_bin.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_topology_graph.h"
#include "interfaces/user_prompt.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "model/undo/undo_services.h"
#include "ui/shell/track_folder_commands.h"

namespace {

// The real operations, with one chosen call refused (counted over all operations).
class RefusingEdits final : public ITrackFolderEdits {
public:
    // Each override that changes the project asks Refused() before it touches the real object, so
    // a refused call has no effect on the project yet still advances the count.
    HRESULT ApplyOrder(IProjectDocument* doc, const std::vector<std::int32_t>& order, BOOL reorder,
                       BOOL notify) override {
        return Refused() ? E_FAIL : real.ApplyOrder(doc, order, reorder, notify);
    }
    HRESULT MoveTracks(IProjectDocument* doc, const std::vector<std::int32_t>& tracks, std::int32_t from,
                       std::int32_t to) override {
        return Refused() ? E_FAIL : real.MoveTracks(doc, tracks, from, to);
    }
    HRESULT InsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name, const CString& description,
                         std::int32_t* id) override {
        // A refusal returns before the real call and leaves *id unwritten. Past this point id is
        // dereferenced whenever trackList is set, so callers must pass a real pointer.
        if (Refused()) return E_FAIL;
        const HRESULT hr = real.InsertFolder(doc, row, name, description, id);
        // The fake topology lists every node id it hands out as a track; a folder's is none.
        if (trackList) std::erase(*trackList, static_cast<std::int32_t>(*id));
        return hr;
    }
    HRESULT RemoveFolder(IProjectDocument* doc, std::int32_t id) override {
        return Refused() ? E_FAIL : real.RemoveFolder(doc, id);
    }
    // The two selection queries are passed on without counting, so a step number in refuse refers
    // to changes alone and does not shift with how often the selection is asked.
    BOOL IsTrackSelected(IProjectDocument* doc, std::int32_t id) override { return real.IsTrackSelected(doc, id); }
    BOOL IsAnyTrackSelected(IProjectDocument* doc) override { return real.IsAnyTrackSelected(doc); }
    HRESULT InsertTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t id, std::int32_t position,
                        BOOL audio, std::int32_t folder) override {
        return Refused() ? E_FAIL : real.InsertTrack(doc, composite, id, position, audio, folder);
    }
    HRESULT InsertNewTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t id, std::int32_t position,
                           BOOL audio, std::int32_t folder) override {
        return Refused() ? E_FAIL : real.InsertNewTrack(doc, composite, id, position, audio, folder);
    }

    // Counts since the last reset. Tests set it to 0 right before the operation under test,
    // because refuse is an index into this count.
    int calls = 0;
    int refuse = -1;  // the call (0-based) that is refused; -1 none
    std::vector<std::int32_t>* trackList = nullptr;

private:
    // The old count is compared and then raised. With calls 0 and refuse 1, the first call
    // compares 0 and passes, the second compares 1 and is refused, and the third passes again.
    // Calls after the refused one therefore succeed, which leaves an operation free to take back
    // its earlier steps. A refuse of -1 matches no call, since the count starts at 0.
    bool Refused() { return calls++ == refuse; }
    CTrackFolderEdits real;
};

// Tracks' effect bins holding only the bin's value (the effects bypass), made on first use.
class BypassBins final : public ITrackEffectsBins {
public:
    // The bin reports no effects and turns down effect access; only the value can be written and
    // read back.
    class Bin final : public IEffectsBin {
    public:
        std::int32_t GetEffectCount() override { return 0; }
        HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override { return E_NOTIMPL; }
        HRESULT GetEffectReference(std::int32_t, PlugInReference*) override { return E_INVALIDARG; }
        HRESULT GetEffectObject(std::int32_t, IUnknown**) override { return E_INVALIDARG; }
        std::int32_t GetBinValue() override { return value; }
        void SetBinValue(std::int32_t v) override { value = v; }
        std::int32_t value = 0;
    };
    // Registers the object for the whole process and the destructor unregisters it, so it has to
    // stay alive for as long as the commands under test may ask for bins.
    BypassBins() { SetTrackEffectsBins(this); }
    ~BypassBins() { SetTrackEffectsBins(nullptr); }
    IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) override {
        // Without create, a track that has no bin yet yields null. With create, operator[] adds
        // one whose value is 0. The map's nodes do not move, so a returned pointer stays valid
        // when bins for other tracks are added.
        if (!create && !bins.count(track)) return nullptr;
        return &bins[track];
    }
    std::map<CTrack*, Bin> bins;
};

// Everything a folder operation may change, to compare before and after.
struct FolderState {
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> trackOrder;
    std::map<std::int32_t, std::set<std::int32_t>> members;
    // Undo leaves its record in the history for redo, so after an undo these two fields differ
    // from the earlier snapshot even when the project itself is fully restored.
    std::int32_t historyCount = 0;
    std::int32_t historyPosition = 0;
    bool operator==(const FolderState&) const = default;
};

// Runs the folder commands on tracks 1 to 5 with the counting edits registered in place of the
// real ones. Folders are prepared directly on the collection, the command is run through the
// document, and State() snapshots taken around it are compared.
class TrackFolderCommandsTest : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        // Starting at 100 keeps the ids of folders made by a command apart from tracks 1 to 5 and
        // from the folders that MakeFolder numbers from 200.
        doc->topology.nextNodeId = 100;  // ids of new folders
        // The pointer leads into the document of this setup, so it is set again each time SetUp
        // runs; one test below runs SetUp repeatedly within a single fixture object.
        edits.trackList = &doc->topology.tracks;
        SetTrackFolderEdits(&edits);
        SetChangeJournalFactory(&ChangeJournalFactory());
        // The rows as a loaded project has them.
        ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
    }
    // Both registrations are process-wide, so they are cleared before the project goes, and no
    // later test can reach this fixture's edits.
    void TearDown() override {
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
        JournalFixture::TearDown();
    }
    CFolderTrackColl* Folders() { return seq->GetFolderColl(); }
    // Builds the folder on the collection itself, past the edits object and the undo history.
    // Preparing a folder therefore uses up no counted call and pushes no record.
    std::int32_t MakeFolder(std::initializer_list<std::int32_t> members) {
        std::int32_t id = nextFolder++;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(Folders()->CreateFolder(&id, &folder), S_OK);
        for (std::int32_t m : members) EXPECT_EQ(folder->AddTrack(m), S_OK);
        Folders()->Changed(1);
        return id;
    }
    // Adds to the selection and clears nothing; an empty list leaves the selection as it is.
    void Select(std::initializer_list<std::int32_t> ids) {
        for (std::int32_t id : ids) selection->SelectTrackId(id, TRUE);
    }
    FolderState State() {
        FolderState s;
        Folders()->GetRowItems(&s.rows);
        s.trackOrder = TrackOrder();
        std::vector<std::int32_t> folders;
        Folders()->GetFolderIds(&folders);
        for (std::int32_t id : folders) {
            CFolderTrack* f = nullptr;
            Folders()->GetFolder(id, &f);
            // operator[] makes the entry before the members are read, so a folder without members
            // still appears in the map, and an empty folder left behind makes two snapshots
            // differ.
            f->GetExistingMembers(&s.members[id]);
        }
        s.historyCount = document.history.GetCount();
        s.historyPosition = document.history.GetPosition();
        return s;
    }
    std::vector<std::int32_t> TrackOrder() {
        std::vector<std::int32_t> ids;
        seq->GetTrackIds(&ids, FALSE);
        return ids;
    }

    RefusingEdits edits;
    // Keeps counting over repeated SetUp calls in one test, so folder ids differ between such
    // runs. Comparisons must use a snapshot from the same run.
    std::int32_t nextFolder = 200;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FolderState. It makes a failed comparison print the rows and ids instead of raw bytes.
void PrintTo(const FolderState& s, std::ostream* os) {
    *os << "rows " << testing::PrintToString(s.rows) << " tracks " << testing::PrintToString(s.trackOrder)
        << " members " << testing::PrintToString(s.members) << " history " << s.historyCount << "@"
        << s.historyPosition;
}

TEST_F(TrackFolderCommandsTest, SelectedTracksMoveIntoAFolderAfterItsLastMemberAndBack) {
    const std::int32_t folder = MakeFolder({2});
    Select({4, 5});
    const FolderState before = State();
    // The first number is the current track, -1 for none, so only the selection counts here.
    // Tracks 4 and 5 go behind member 2, which turns 1 2 3 4 5 into 1 2 4 5 3.
    ASSERT_EQ(MoveTracksIntoFolder(&document, -1, folder), S_OK);
    const FolderState after = State();
    EXPECT_EQ(after.trackOrder, (std::vector<std::int32_t>{1, 2, 4, 5, 3}));
    EXPECT_EQ(after.members.at(folder), (std::set<std::int32_t>{2, 4, 5}));
    // The row list mixes folder and track ids: a folder's row stands directly before its first
    // member.
    EXPECT_EQ(after.rows, (std::vector<std::int32_t>{1, folder, 2, 4, 5, 3}));
    // The track order and the membership both changed, yet they form a single history entry, so
    // one undo takes back both.
    ASSERT_EQ(document.history.GetCount(), 1);
    EXPECT_EQ(std::u16string(document.history.GetAt(0)->GetName().GetString()), u"Move Tracks to Folder");

    ASSERT_TRUE(document.history.Undo());
    FolderState undone = State();
    // The record stays available for redo, so the history fields are levelled first and the
    // comparison then covers rows, order and members.
    undone.historyPosition = before.historyPosition;
    undone.historyCount = before.historyCount;
    EXPECT_EQ(undone, before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(State(), after);
}

TEST_F(TrackFolderCommandsTest, ANewFolderAppearsAtTheCurrentTracksRowWithTheTrackAfterIt) {
    // Track 4 is current and nothing else is selected.
    const FolderState before = State();
    // A folder of -1 asks for a new one, and with an empty selection the current track is the one
    // moved. The folder takes index 3, where track 4 stood, and track 4 follows as its member.
    ASSERT_EQ(MoveTracksIntoFolder(&document, 4, -1), S_OK);
    std::vector<std::int32_t> folders;
    Folders()->GetFolderIds(&folders);
    ASSERT_EQ(folders.size(), 1u);
    const std::int32_t folder = folders.front();
    EXPECT_EQ(State().rows, (std::vector<std::int32_t>{1, 2, 3, folder, 4, 5}));
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{4}));

    ASSERT_TRUE(document.history.Undo());
    FolderState undone = State();
    EXPECT_TRUE(undone.members.empty()) << "the new folder goes with the undo";
    EXPECT_EQ(undone.rows, before.rows);
    ASSERT_TRUE(document.history.Redo());
    // The id was read before the undo, so this also requires redo to give the folder its former
    // id; a fresh id would leave later records pointing at a folder that no longer exists.
    EXPECT_EQ(State().rows, (std::vector<std::int32_t>{1, 2, 3, folder, 4, 5})) << "redo makes the same folder";
}

TEST_F(TrackFolderCommandsTest, MovingOutPutsTheSelectedMembersAboveTheFolder) {
    const std::int32_t folder = MakeFolder({2, 3, 4});
    Select({3, 4});
    // The rows start as 1, folder, 2, 3, 4, 5. The two selected members go directly before the
    // folder's row and keep their order, while member 2 stays inside.
    ASSERT_EQ(MoveTracksOutOfFolder(&document, -1, folder), S_OK);
    EXPECT_EQ(State().rows, (std::vector<std::int32_t>{1, 3, 4, folder, 2, 5}));
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{2}));
    // Stops the test before the index below could become -1 on an empty history.
    ASSERT_GT(document.history.GetCount(), 0);
    EXPECT_EQ(std::u16string(document.history.GetAt(document.history.GetCount() - 1)->GetName().GetString()),
              u"Move Tracks Out of Folder");
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(State().trackOrder, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

// Separates two kinds of refusal: E_FAIL when the folder is known but no track qualifies, and
// E_INVALIDARG when the folder id itself is unknown. Neither may leave a trace in the history.
TEST_F(TrackFolderCommandsTest, OperationsThatMoveNothingFailAndPushNothing) {
    const std::int32_t folder = MakeFolder({2});
    const std::int32_t other = MakeFolder({3});
    const FolderState before = State();
    struct Case {
        const char* what;
        std::initializer_list<std::int32_t> selected;
        bool into;
        std::int32_t folder;
        HRESULT expected;
    };
    // Track 3 already belongs to the second folder, so moving into the first does not pull it
    // over. In the third row neither 1 nor 3 is a member of the folder named, so nothing can leave
    // it.
    const Case cases[] = {
        {"into: the only selected track is in another folder", {3}, true, folder, E_FAIL},
        {"into a new folder: nothing selected", {}, true, -1, E_FAIL},
        {"out: no selected member", {1, 3}, false, folder, E_FAIL},
        {"out of a folder the project does not have", {2}, false, 999, E_INVALIDARG},
        {"into a folder the project does not have", {1}, true, 999, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection of the previous case is still in place and has to go. The loop walks a
        // copy because SelectTrackId changes the selected set while the loop is running.
        for (std::int32_t id : std::set<std::int32_t>(selection->GetSelectedTracks())) selection->SelectTrackId(id, FALSE);
        Select(c.selected);
        const HRESULT hr = c.into ? MoveTracksIntoFolder(&document, -1, c.folder)
                                  : MoveTracksOutOfFolder(&document, -1, c.folder);
        EXPECT_EQ(hr, c.expected);
        // One snapshot serves all the cases, since none of them may change anything.
        EXPECT_EQ(State(), before);
    }
    (void)other;
}

TEST_F(TrackFolderCommandsTest, ARefusedStepLeavesFoldersOrderAndHistoryAsBefore) {
    // Into a new folder: insert, order, move; out of a folder: order, move. Each is refused in
    // turn on a fresh project.
    for (const bool into : {true, false}) {
        // Rebuilds the project, stores its state in *before, and runs the operation with the given
        // call refused. It returns the operation's result and leaves the project standing for the
        // caller to inspect.
        auto run = [&](int refuse, FolderState* before) {
            // A fresh project each time.
            TearDown();
            // The sequence is still there after TearDown, so it is destroyed by hand before SetUp
            // builds the next one.
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
            SetUp();
            // Moving out starts with 2 and 3 as members and 5 selected outside the folder, so the
            // selection holds one track the operation has to pass over. Moving in starts with no
            // folder at all.
            const std::int32_t folder = into ? -1 : MakeFolder({2, 3});
            Select({2, 3, 5});
            *before = State();
            // Reset only now, after the preparation, so that step 0 is the operation's own first
            // change.
            edits.calls = 0;
            edits.refuse = refuse;
            const HRESULT hr = into ? MoveTracksIntoFolder(&document, -1, folder)
                                    : MoveTracksOutOfFolder(&document, -1, folder);
            edits.refuse = -1;
            return hr;
        };
        FolderState before;
        ASSERT_EQ(run(-1, &before), S_OK);
        // The unrefused run measures how many changes the operation makes, and that number bounds
        // the loop below. The count is still readable because it is reset only by the next run.
        const int steps = edits.calls;
        EXPECT_EQ(steps, into ? 3 : 2);
        // Later steps ask more of the rollback. Moving into a new folder with step 2 refused fails
        // after the folder was inserted and the order applied, so both must be taken back for the
        // state to match.
        for (int refuse = 0; refuse < steps; ++refuse) {
            SCOPED_TRACE(testing::Message() << (into ? "into" : "out of") << ", step " << refuse << " refused");
            EXPECT_EQ(run(refuse, &before), E_FAIL);
            EXPECT_EQ(State(), before);
        }
    }
}

TEST_F(TrackFolderCommandsTest, RecordStatesFollowApplyUndoAndRedo) {
    const std::int32_t folder = MakeFolder({});
    // The record is driven directly, without the history. The last two arguments are the source
    // and the target folder, so -1 here means that track 1 comes from outside any folder.
    CCmdMoveToFromFolder move({1}, &document, -1, folder);
    EXPECT_FALSE(move.Undo()) << "undo only from done";
    EXPECT_FALSE(move.Redo()) << "redo only from undone";
    // Apply is accepted once, from the new state. After that the record only alternates between
    // done and undone, and a call that does not fit the state returns false.
    ASSERT_TRUE(move.Apply());
    EXPECT_TRUE(move.IsDone());
    EXPECT_FALSE(move.Apply()) << "apply only from new";
    ASSERT_TRUE(move.Undo());
    EXPECT_TRUE(move.IsUndone());
    EXPECT_FALSE(move.Undo());
    ASSERT_TRUE(move.Redo());
    EXPECT_EQ(move.GetState(), kRecordDone);

    // An order record whose undo is refused stays done.
    std::vector<std::int32_t> rows;
    Folders()->GetRowItems(&rows);
    std::vector<std::int32_t> reversed(rows.rbegin(), rows.rend());
    CCmdTrackOrder order(&document, rows, reversed, 1, 1);
    // Unlike the move record above, a freshly built order record accepts Redo as its first call.
    ASSERT_TRUE(order.Redo());
    EXPECT_TRUE(order.IsDone());
    // Step 0 is then the next counted call, the one the undo below makes.
    edits.calls = 0;
    edits.refuse = 0;
    EXPECT_FALSE(order.Undo());
    EXPECT_EQ(order.GetState(), kRecordDone);
    edits.refuse = -1;
    // Because the refused undo left the record done, the same undo can be tried again, and now it
    // goes through.
    ASSERT_TRUE(order.Undo());
    EXPECT_TRUE(order.IsUndone());
}

TEST_F(TrackFolderCommandsTest, ANewTrackTakesItsPositionAndLeavesAndComesBackWithUndoAndRedo) {
    doc->topology.nextTrackId = 40;
    const std::vector<std::int32_t> before = TrackOrder();
    // The position is a 0-based place in the track order: 2 is where track 3 stood, so the new
    // track goes between 2 and 3.
    ASSERT_EQ(InsertMidiTrackAt(&document, 2, FALSE, -1), S_OK);
    EXPECT_EQ(TrackOrder(), (std::vector<std::int32_t>{1, 2, 40, 3, 4, 5}));
    // The address is kept so that redo can be checked to restore this very object and not a new
    // track under the same id.
    CTrack* track = Track(40);
    ASSERT_NE(track, nullptr);
    EXPECT_FALSE(track->IsAudioTrack());
    EXPECT_EQ(doc->topology.nextTrackId, 41) << "the id is reserved";
    ASSERT_EQ(document.history.GetCount(), 1);
    EXPECT_EQ(std::u16string(document.history.GetAt(0)->GetName().GetString()), u"Insert MIDI Track");
    EXPECT_EQ(seq->GetClockSource(), 0) << "a MIDI track leaves the clock alone";

    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(seq->HasTrackId(40));
    EXPECT_EQ(TrackOrder(), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(TrackOrder(), (std::vector<std::int32_t>{1, 2, 40, 3, 4, 5}));
    EXPECT_EQ(Track(40), track) << "redo brings back the same track";

    // The track count as position: after the last track.
    ASSERT_EQ(InsertMidiTrackAt(&document, 6, FALSE, -1), S_OK);
    // Six tracks exist by now because redo brought 40 back, so position 6 lies just past the last
    // one. The new track receives 41, the next id in line.
    EXPECT_EQ(TrackOrder().back(), 41);
}

TEST_F(TrackFolderCommandsTest, ANewAudioTrackIsUnmutedAndMovesAnInternalClockToAudioWhileStopped) {
    struct Case {
        const char* what;
        std::int32_t clock;
        bool playing;
        std::int32_t expectedClock;
        std::int32_t expectedMarks;
    };
    // Only an internal clock (0) with a stopped transport changes, to 3. The document is marked
    // once in that case and not at all in the others, so the mark belongs to the clock change and
    // not to the insertion.
    const Case cases[] = {
        {"internal clock, stopped", 0, false, 3, 1},
        {"internal clock, playing", 0, true, 0, 0},
        {"MIDI clock, stopped", 1, false, 1, 0},
    };
    // Set once for all cases, which then use up 40, 41 and 42. The tracks of earlier cases stay in
    // the project, each new one going in front of them.
    doc->topology.nextTrackId = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq->SetClockSource(c.clock);
        ASSERT_EQ(seq->GetClockSource(), c.clock);
        document.modifiedMarks = 0;
        SetTransportPlayingFlag(c.playing);
        // Read before the insertion, which moves the topology on to the next id.
        const std::int32_t id = doc->topology.nextTrackId;
        EXPECT_EQ(InsertAudioTrackAt(&document, 0, FALSE, -1), S_OK);
        // The flag is process-wide, so it is put back before the ASSERT below, which could leave
        // the test early and let later tests run as if playing.
        SetTransportPlayingFlag(false);
        ASSERT_NE(Track(id), nullptr);
        EXPECT_TRUE(Track(id)->IsAudioTrack());
        EXPECT_EQ(TrackOrder().front(), id);
        EXPECT_FALSE(Track(id)->GetStrip().statusFlags & CStrip::kMutedByUser);
        EXPECT_EQ(seq->GetClockSource(), c.expectedClock);
        EXPECT_EQ(document.modifiedMarks, c.expectedMarks);
        EXPECT_EQ(std::u16string(document.history.GetAt(document.history.GetCount() - 1)->GetName().GetString()),
                  u"Insert Audio Track");
    }
}

TEST_F(TrackFolderCommandsTest, ANewTrackFromAFolderJoinsItAndLeavesItWithUndo) {
    const std::int32_t folder = MakeFolder({3, 4});
    doc->topology.nextTrackId = 40;
    // The program's projects are connected: the rows follow tracks coming and going.
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    const FolderState before = State();
    // Position 2 is the place of track 3, the folder's first member, so the new track becomes the
    // first member: its row goes below the folder's row, not above it.
    ASSERT_EQ(InsertMidiTrackAt(&document, 2, TRUE, folder), S_OK);
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{3, 4, 40}));
    EXPECT_EQ(State().rows, (std::vector<std::int32_t>{1, 2, folder, 40, 3, 4, 5}));
    ASSERT_TRUE(document.history.Undo());
    FolderState undone = State();
    undone.historyPosition = before.historyPosition;
    undone.historyCount = before.historyCount;
    EXPECT_EQ(undone, before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{3, 4, 40}));
}

// Tracks 1..5 with 3 and 4 in a folder; a new track with no folder of the caller's, at a position:
// its row is the row of the track that stood there, in that track's folder.
TEST_F(TrackFolderCommandsTest, ANewTrackTakesTheRowAndFolderOfTheTrackAtItsPlace) {
    const std::int32_t folder = MakeFolder({3, 4});
    doc->topology.nextTrackId = 40;
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    const FolderState before = State();
    ASSERT_EQ(before.rows, (std::vector<std::int32_t>{1, 2, folder, 3, 4, 5}));
    struct Case {
        const char* what;
        std::int32_t position;
        std::vector<std::int32_t> rows;
        std::set<std::int32_t> members;
    };
    // Position 3 is track 4, so 40 goes between the members 3 and 4. Position 2 is the first
    // member, and 40 still lands inside the folder. Position 5 equals the track count, where no
    // track stands, so there is no folder to take over and 40 ends up last, although the rows
    // before it include a folder.
    for (const Case& c : {Case{"at the second member's place", 3, {1, 2, folder, 3, 40, 4, 5}, {3, 4, 40}},
                          Case{"at the first member's place", 2, {1, 2, folder, 40, 3, 4, 5}, {3, 4, 40}},
                          Case{"at the track count", 5, {1, 2, folder, 3, 4, 5, 40}, {3, 4}},
                          Case{"at a track in no folder", 1, {1, 40, 2, folder, 3, 4, 5}, {3, 4}}}) {
        SCOPED_TRACE(c.what);
        // The previous case used up id 40 and its undo removed that track, so the id is set back
        // and the expected rows can name 40 in each case.
        doc->topology.nextTrackId = 40;
        ASSERT_EQ(InsertMidiTrackAt(&document, c.position, FALSE, -1), S_OK);
        EXPECT_EQ(State().rows, c.rows);
        EXPECT_EQ(State().members.at(folder), c.members);
        ASSERT_TRUE(document.history.Undo());
        FolderState undone = State();
        // Rows and members are compared without the history, because each case leaves its undone
        // record behind.
        EXPECT_EQ(undone.rows, before.rows);
        EXPECT_EQ(undone.members, before.members);
        EXPECT_FALSE(seq->HasTrackId(40));
    }
    // The step after the track's creation refused (the move into the folder, the order step
    // outside folders): the created track goes again.
    for (const std::int32_t position : {3, 1}) {
        SCOPED_TRACE(position);
        edits.calls = 0;
        // Call 0 creates the track and call 1 is the step after it, so the refusal comes when the
        // track already exists. Position 3 lies inside the folder and position 1 outside, which
        // covers both follow-up steps.
        edits.refuse = 1;
        doc->topology.nextTrackId = 41;
        EXPECT_EQ(InsertMidiTrackAt(&document, position, FALSE, -1), E_FAIL);
        // Exactly two calls also shows that removing the created track again uses none of the
        // counted operations.
        EXPECT_EQ(edits.calls, 2) << "the refused step was reached";
        edits.refuse = -1;
        EXPECT_FALSE(seq->HasTrackId(41));
        Folders()->Changed(1);
        EXPECT_EQ(State().rows, before.rows);
        EXPECT_EQ(State().members, before.members);
        EXPECT_EQ(State().trackOrder, before.trackOrder);
    }
}

TEST_F(TrackFolderCommandsTest, ARefusedInsertionLeavesTracksFoldersAndHistoryAsBefore) {
    const std::int32_t folder = MakeFolder({3});
    const FolderState before = State();
    // No id from the topology.
    doc->topology.nextTrackId = -1;
    EXPECT_EQ(InsertMidiTrackAt(&document, 1, FALSE, -1), E_FAIL);
    EXPECT_EQ(State(), before);
    // A usable id again, so the next refusal can come only from the unknown folder. Insertions
    // answer E_FAIL for such a folder, where the move commands answer E_INVALIDARG.
    doc->topology.nextTrackId = 40;
    // A folder the project does not have.
    EXPECT_EQ(InsertAudioTrackAt(&document, 1, FALSE, 999), E_FAIL);
    EXPECT_EQ(State(), before);
    EXPECT_FALSE(seq->HasTrackId(40));
    // The insertion refused, then the move into the folder refused.
    for (int refuse = 0; refuse < 2; ++refuse) {
        SCOPED_TRACE(testing::Message() << "step " << refuse << " refused");
        edits.calls = 0;
        edits.refuse = refuse;
        // Read in each turn, since the test makes no assumption about whether a refused attempt
        // uses up an id.
        const std::int32_t id = doc->topology.nextTrackId;
        EXPECT_EQ(InsertMidiTrackAt(&document, 1, FALSE, folder), E_FAIL);
        edits.refuse = -1;
        EXPECT_EQ(State(), before);
        EXPECT_FALSE(seq->HasTrackId(id));
    }
    // The audio insertion above would have switched a stopped internal clock from 0 to 3 had it
    // succeeded; being refused, it must leave the clock alone as well.
    EXPECT_EQ(seq->GetClockSource(), 0);
}

TEST_F(TrackFolderCommandsTest, TheBypassToggleWorksOnTheFolderOrOnTheSelectedAudioTracks) {
    BypassBins bins;
    Track(2)->GetStrip().SetOutputPort(-1);  // audio
    Track(5)->GetStrip().SetOutputPort(-1);  // audio, in no folder
    const std::int32_t folder = MakeFolder({2, 3});
    // Reads through operator[], so a track whose bin was never asked for counts as 0, not
    // bypassed.
    auto bypass = [&](std::int32_t id) { return bins.bins[Track(id)].value; };

    BOOL answer = -1;
    // The two pointers choose the mode. The first alone asks whether there is an audio track, the
    // second alone asks whether the bypass is on, and with neither the bypass is switched. Passing
    // both is refused.
    EXPECT_EQ(ToggleTrackOutputState(&document, -1, folder, &answer, &answer), E_INVALIDARG);
    EXPECT_EQ(ToggleTrackOutputState(&document, -1, 999, &answer, nullptr), E_INVALIDARG);
    ASSERT_EQ(ToggleTrackOutputState(&document, -1, folder, &answer, nullptr), S_OK);
    EXPECT_TRUE(answer) << "the folder holds an audio track";
    ASSERT_EQ(ToggleTrackOutputState(&document, -1, folder, nullptr, &answer), S_OK);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(document.notices.empty()) << "asking changes nothing";

    // Without a selection the folder's members, MIDI tracks too, are switched.
    ASSERT_EQ(ToggleTrackOutputState(&document, -1, folder, nullptr, nullptr), S_OK);
    EXPECT_EQ(bypass(2), 1);
    EXPECT_EQ(bypass(3), 1);
    EXPECT_EQ(bypass(5), 0);
    EXPECT_EQ(document.notices.back(), (vexil_test::FakeProjectDocument::Notice{24, -1}));
    ASSERT_EQ(ToggleTrackOutputState(&document, -1, folder, nullptr, &answer), S_OK);
    EXPECT_TRUE(answer);

    // One member set is enough for the next toggle to clear them all.
    bins.bins[Track(3)].value = 0;
    ASSERT_EQ(ToggleTrackOutputState(&document, -1, folder, nullptr, nullptr), S_OK);
    EXPECT_EQ(bypass(2), 0);
    EXPECT_EQ(bypass(3), 0);

    // A selection holding tracks wins over the folder: only its audio tracks count.
    Select({3, 5});
    ASSERT_EQ(ToggleTrackOutputState(&document, -1, folder, nullptr, nullptr), S_OK);
    EXPECT_EQ(bypass(5), 1);
    EXPECT_EQ(bypass(3), 0) << "a selected MIDI track is no audio track";
    EXPECT_EQ(bypass(2), 0) << "the folder's unselected member is left";
    // An empty list clears nothing, so the two tracks are deselected one by one below; otherwise
    // the selection would still count beside the current track.
    Select({});
    selection->SelectTrackId(5, FALSE);
    selection->SelectTrackId(3, FALSE);
    ASSERT_EQ(ToggleTrackOutputState(&document, 3, -1, &answer, nullptr), S_OK);
    EXPECT_FALSE(answer) << "the current MIDI track alone has no audio";
    ASSERT_EQ(ToggleTrackOutputState(&document, 5, -1, &answer, nullptr), S_OK);
    EXPECT_TRUE(answer) << "the current track counts as selected";
}


// A project whose audio side is an in-memory graph: outputs Out 1..3 (10..12), aux bus A (13) on
// Out 2, audio tracks T1 (14) and T2 (15) and a MIDI track M (16), each track feeding Out 1.
class TrackOutputsTest : public vexil_test::SeqFixture {
protected:
    // Answers yes or no with a preset value and records the text of each question, so a test can
    // check both how often the user was asked and what was said.
    class Prompt final : public IUserPrompt {
    public:
        bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
        void ShowMessage(const WCHAR*, const WCHAR*, std::uint32_t, std::int32_t) override {}
        bool AskYesNo(const WCHAR*, const WCHAR* text, std::uint32_t) override {
            questions.emplace_back(text);
            return answer;
        }
        void Beep() override {}
        std::vector<std::u16string> questions;
        bool answer = false;
    };

    void SetUp() override {
        CreateSeq();
        // The graph takes over before any track is created, because the tracks below carry the
        // node ids it hands out.
        doc->topologyOverride = &graph;
        // Ids follow the order of these calls: the outputs hold 10 to 12, this bus gets 13, and
        // the tracks get 14 to 16. The constants t1, t2 and m depend on that order.
        aux = graph.AddBus(0, 0, u"A")->id;
        graph.Feed(aux, 0, 11);
        for (const char16_t* name : {u"T1", u"T2", u"M"}) {
            const std::int32_t id = graph.AddBus(1, 0, name)->id;
            // An output port of -1 makes an audio track and 0 a MIDI track, so only M is MIDI.
            CTrack* track = CTrack::CreateTrack(seq, id, std::u16string(name) == u"M" ? 0 : -1, 1);
            ASSERT_NE(track, nullptr);
            track->SetName(CString(name));
            graph.Feed(id, 0, 10);
        }
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        SetTrackFolderEdits(&edits);
        ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
    }
    void TearDown() override {
        SetTrackFolderEdits(nullptr);
        // The records are dropped first, while the selection, the sequence and the graph still
        // exist.
        document.history.Clear();
        selection.reset();
        // The project goes while its graph is still there.
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }
    // Looks at output 0, the main output. Sends are separate and do not show here.
    std::int32_t Feeds(std::int32_t track) { return graph.PeerOf(track, 0); }

    vexil_test::FakeTopologyGraph graph;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CTrackFolderEdits edits;
    Prompt prompt;
    std::int32_t aux = 0;
    const std::int32_t t1 = 14, t2 = 15, m = 16;
};

TEST_F(TrackOutputsTest, TheSelectedAudioTracksGoToTheChosenBus) {
    // The selection and the current track T2 are taken together and the MIDI track is dropped,
    // which leaves T1 and T2, with one notice for each.
    selection->SelectTrackId(t1, TRUE);
    selection->SelectTrackId(m, TRUE);
    // Index 0 of the aux and output buses is A; T2 is current.
    ASSERT_EQ(AssignTrackOutputs(&document, t2, 0, -1, &prompt), S_OK);
    EXPECT_EQ(Feeds(t1), aux);
    EXPECT_EQ(Feeds(t2), aux);
    EXPECT_EQ(Feeds(m), 10) << "a MIDI track has no audio output to route";
    EXPECT_TRUE(prompt.questions.empty());
    using Notice = vexil_test::FakeProjectDocument::Notice;
    EXPECT_EQ(document.notices, (std::vector<Notice>{{22, t1}, {22, t2}}));
}

TEST_F(TrackOutputsTest, TracksTheBusFeedsAreNamedInOneQuestionAndNoChangesNothing) {
    // A feeds T2 (and T1 through T2's input chain is not involved): A cannot take T2's output.
    graph.Feed(aux, 0, t2);
    selection->SelectTrackId(t1, TRUE);
    selection->SelectTrackId(t2, TRUE);
    prompt.answer = false;
    // S_FALSE is a success code, so callers can tell a declined question from a failure. Declining
    // holds for the whole operation: T1 is not moved either, although nothing stood in its way.
    EXPECT_EQ(AssignTrackOutputs(&document, -1, 0, -1, &prompt), S_FALSE);
    ASSERT_EQ(prompt.questions.size(), 1u);
    EXPECT_NE(prompt.questions[0].find(u"A"), std::u16string::npos);
    EXPECT_NE(prompt.questions[0].find(u"T2\n"), std::u16string::npos);
    EXPECT_EQ(prompt.questions[0].find(u"T1"), std::u16string::npos);
    EXPECT_EQ(Feeds(t1), 10);
    EXPECT_TRUE(document.notices.empty());

    prompt.answer = true;
    // Agreeing means going on without the named tracks, so T1 is routed and T2 keeps Out 1.
    EXPECT_EQ(AssignTrackOutputs(&document, -1, 0, -1, &prompt), S_OK);
    EXPECT_EQ(Feeds(t1), aux);
    EXPECT_EQ(Feeds(t2), 10) << "the track the bus feeds is left out";
}

// Sends to a bus from the current and selected audio tracks are one undo step; the views hear
// each send, and a bus the step made is made and removed with it.
TEST_F(TrackOutputsTest, SendsToABusAreOneUndoStepAndARefusedStepLeavesNoBusBehind) {
    auto sendTargets = [&](std::int32_t track) {
        std::vector<std::int32_t> targets;
        EXPECT_EQ(GetNodeSendTargets(&graph, track, &targets), S_OK);
        // The first target is the main output, so it is cut off and only the sends remain. The
        // check for an empty list keeps the start from moving past the end.
        return std::vector<std::int32_t>(targets.begin() + (targets.empty() ? 0 : 1), targets.end());
    };
    selection->SelectTrackId(t1, TRUE);
    selection->SelectTrackId(m, TRUE);
    // The bus is given by its node id, 13 here, whereas AssignTrackOutputs takes an index into the
    // buses.
    ASSERT_EQ(AddSendsToBus(&document, t2, aux, -1, &prompt), S_OK);
    EXPECT_EQ(sendTargets(t1), std::vector<std::int32_t>{aux});
    EXPECT_EQ(sendTargets(t2), std::vector<std::int32_t>{aux});
    EXPECT_TRUE(sendTargets(m).empty());
    EXPECT_EQ(Feeds(t1), 10) << "the main output stays";
    using Notice = vexil_test::FakeProjectDocument::Notice;
    EXPECT_EQ(document.notices, (std::vector<Notice>{{22, t1}, {22, t2}}));
    // Two tracks received a send, yet there is one entry, so the single undo below removes both
    // sends.
    ASSERT_EQ(document.history.GetCount(), 1);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_TRUE(sendTargets(t1).empty());
    EXPECT_TRUE(sendTargets(t2).empty());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(sendTargets(t1), std::vector<std::int32_t>{aux});
    EXPECT_EQ(AddSendsToBus(&document, t2, 999, -1, &prompt), E_INVALIDARG) << "no such bus";

    // A new bus whose sends are refused goes again, and nothing reaches the history.
    selection->SelectTrackId(t1, FALSE);
    selection->SelectTrackId(m, FALSE);
    std::uint32_t before = 0;
    graph.GetBusCount(&before, 0);
    // The graph refuses this call by name until the entry is cleared. The bus itself can still be
    // made, so the failure comes after it exists and the command has to remove it again.
    graph.failures["AddNodeOutput"] = E_FAIL;
    EXPECT_EQ(AddSendsToBus(&document, t2, kSendToNewBus, -1, &prompt), E_FAIL);
    std::uint32_t after = 0;
    graph.GetBusCount(&after, 0);
    EXPECT_EQ(after, before);
    // The one entry is the earlier send to A.
    EXPECT_EQ(document.history.GetCount(), 1);
    graph.failures.clear();
    document.notices.clear();
    ASSERT_EQ(AddSendsToBus(&document, t2, kSendToNewBus, -1, &prompt), S_OK);
    graph.GetBusCount(&after, 0);
    ASSERT_EQ(after, before + 1);
    // T2 still sends to A from the redone step, so the new bus comes second. The last id in list 0
    // is the aux bus added most recently.
    EXPECT_EQ(sendTargets(t2), (std::vector<std::int32_t>{aux, graph.lists[0].back()}));
    // The notice about the new bus comes before the one about the track that sends to it.
    EXPECT_EQ(document.notices, (std::vector<Notice>{{21, -1}, {22, t2}}));
    ASSERT_TRUE(document.history.Undo());
    graph.GetBusCount(&after, 0);
    EXPECT_EQ(after, before);
    // Undo removes the new bus with its own send; the send to A belongs to the earlier step and
    // stays.
    EXPECT_EQ(sendTargets(t2), std::vector<std::int32_t>{aux});
}

TEST_F(TrackOutputsTest, ANewBusIsMadeFirstAndAFoldersAudioTracksFollowIt) {
    CFolderTrackColl* folders = seq->GetFolderColl();
    // The folder is built directly on the collection. It holds one audio track and one MIDI track,
    // so the test can show that only T2 is routed.
    std::int32_t folder = 300;
    CFolderTrack* f = nullptr;
    ASSERT_EQ(folders->CreateFolder(&folder, &f), S_OK);
    ASSERT_EQ(f->AddTrack(t2), S_OK);
    ASSERT_EQ(f->AddTrack(m), S_OK);
    EXPECT_EQ(AssignTrackOutputs(&document, -1, 0, 999, &prompt), E_INVALIDARG) << "a folder the project lacks";
    std::uint32_t auxBefore = 0;
    graph.GetBusCount(&auxBefore, 0);
    // Nothing selected: the folder's audio tracks.
    ASSERT_EQ(AssignTrackOutputs(&document, -1, kOutputNewBus, folder, &prompt), S_OK);
    std::uint32_t auxAfter = 0;
    graph.GetBusCount(&auxAfter, 0);
    ASSERT_EQ(auxAfter, auxBefore + 1);
    // Read from the end of the aux list, because the command does not return the id of the bus it
    // made.
    const std::int32_t made = graph.lists[0].back();
    EXPECT_EQ(Feeds(t2), made);
    EXPECT_EQ(Feeds(t1), 10);
    EXPECT_EQ(Feeds(m), 10);
    using Notice = vexil_test::FakeProjectDocument::Notice;
    EXPECT_EQ(document.notices, (std::vector<Notice>{{21, -1}, {22, t2}}));

    // A selection holding tracks wins over the folder.
    document.notices.clear();
    selection->SelectTrackId(t1, TRUE);
    ASSERT_EQ(AssignTrackOutputs(&document, -1, 0, folder, &prompt), S_OK);
    EXPECT_EQ(Feeds(t1), aux);
    // T2 is in the folder but keeps the bus it was given before, since the selected T1 alone is
    // routed this time.
    EXPECT_EQ(Feeds(t2), made);
    EXPECT_EQ(AssignTrackOutputs(&document, -1, 99, -1, &prompt), E_INVALIDARG) << "no bus at that index";
}

}  // namespace
