// The project document's folder operations over a real project of five tracks: moving the
// selected tracks into an existing or a new folder and out again, each undone and redone, the
// cases that move nothing, and every step refused in turn leaving the folders, the track order
// and the undo history as they were.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "foundation/text/string_helpers.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"

namespace {

// The real operations, with one chosen call refused (counted over all operations).
class RefusingEdits final : public ITrackFolderEdits {
public:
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
        if (Refused()) return E_FAIL;
        const HRESULT hr = real.InsertFolder(doc, row, name, description, id);
        // The fake topology lists every node id it hands out as a track; a folder's is none.
        if (trackList) std::erase(*trackList, static_cast<std::int32_t>(*id));
        return hr;
    }
    HRESULT RemoveFolder(IProjectDocument* doc, std::int32_t id) override {
        return Refused() ? E_FAIL : real.RemoveFolder(doc, id);
    }
    BOOL IsTrackSelected(IProjectDocument* doc, std::int32_t id) override { return real.IsTrackSelected(doc, id); }

    int calls = 0;
    int refuse = -1;  // the call (0-based) that is refused; -1 none
    std::vector<std::int32_t>* trackList = nullptr;

private:
    bool Refused() { return calls++ == refuse; }
    CTrackFolderEdits real;
};

// Everything a folder operation may change, to compare before and after.
struct FolderState {
    std::vector<std::int32_t> rows;
    std::vector<std::int32_t> trackOrder;
    std::map<std::int32_t, std::set<std::int32_t>> members;
    std::int32_t historyCount = 0;
    std::int32_t historyPosition = 0;
    bool operator==(const FolderState&) const = default;
};

class TrackFolderCommandsTest : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        doc->topology.nextNodeId = 100;  // ids of new folders
        edits.trackList = &doc->topology.tracks;
        SetTrackFolderEdits(&edits);
        // The rows as a loaded project has them.
        ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
    }
    void TearDown() override {
        SetTrackFolderEdits(nullptr);
        JournalFixture::TearDown();
    }
    CFolderTrackColl* Folders() { return seq->GetFolderColl(); }
    std::int32_t MakeFolder(std::initializer_list<std::int32_t> members) {
        std::int32_t id = nextFolder++;
        CFolderTrack* folder = nullptr;
        EXPECT_EQ(Folders()->CreateFolder(&id, &folder), S_OK);
        for (std::int32_t m : members) EXPECT_EQ(folder->AddTrack(m), S_OK);
        Folders()->Changed(1);
        return id;
    }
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
    std::int32_t nextFolder = 200;
};

void PrintTo(const FolderState& s, std::ostream* os) {
    *os << "rows " << testing::PrintToString(s.rows) << " tracks " << testing::PrintToString(s.trackOrder)
        << " members " << testing::PrintToString(s.members) << " history " << s.historyCount << "@"
        << s.historyPosition;
}

TEST_F(TrackFolderCommandsTest, SelectedTracksMoveIntoAFolderAfterItsLastMemberAndBack) {
    const std::int32_t folder = MakeFolder({2});
    Select({4, 5});
    const FolderState before = State();
    ASSERT_EQ(MoveTracksIntoFolder(&document, -1, folder), S_OK);
    const FolderState after = State();
    EXPECT_EQ(after.trackOrder, (std::vector<std::int32_t>{1, 2, 4, 5, 3}));
    EXPECT_EQ(after.members.at(folder), (std::set<std::int32_t>{2, 4, 5}));
    EXPECT_EQ(after.rows, (std::vector<std::int32_t>{1, folder, 2, 4, 5, 3}));
    ASSERT_EQ(document.history.GetCount(), 1);
    EXPECT_EQ(std::u16string(document.history.GetAt(0)->GetName().GetString()),
              std::u16string(CUndoComposite::NameFromText(LoadResString(kMoveIntoFolderName)).GetString()));

    ASSERT_TRUE(document.history.Undo());
    FolderState undone = State();
    undone.historyPosition = before.historyPosition;
    undone.historyCount = before.historyCount;
    EXPECT_EQ(undone, before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(State(), after);
}

TEST_F(TrackFolderCommandsTest, ANewFolderAppearsAtTheCurrentTracksRowWithTheTrackAfterIt) {
    // Track 4 is current and nothing else is selected.
    const FolderState before = State();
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
    EXPECT_EQ(State().rows, (std::vector<std::int32_t>{1, 2, 3, folder, 4, 5})) << "redo makes the same folder";
}

TEST_F(TrackFolderCommandsTest, MovingOutPutsTheSelectedMembersAboveTheFolder) {
    const std::int32_t folder = MakeFolder({2, 3, 4});
    Select({3, 4});
    ASSERT_EQ(MoveTracksOutOfFolder(&document, -1, folder), S_OK);
    EXPECT_EQ(State().rows, (std::vector<std::int32_t>{1, 3, 4, folder, 2, 5}));
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{2}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(State().members.at(folder), (std::set<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(State().trackOrder, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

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
    const Case cases[] = {
        {"into: the only selected track is in another folder", {3}, true, folder, E_FAIL},
        {"into a new folder: nothing selected", {}, true, -1, E_FAIL},
        {"out: no selected member", {1, 3}, false, folder, E_FAIL},
        {"out of a folder the project does not have", {2}, false, 999, E_INVALIDARG},
        {"into a folder the project does not have", {1}, true, 999, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::int32_t id : std::set<std::int32_t>(selection->GetSelectedTracks())) selection->SelectTrackId(id, FALSE);
        Select(c.selected);
        const HRESULT hr = c.into ? MoveTracksIntoFolder(&document, -1, c.folder)
                                  : MoveTracksOutOfFolder(&document, -1, c.folder);
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(State(), before);
    }
    (void)other;
}

TEST_F(TrackFolderCommandsTest, ARefusedStepLeavesFoldersOrderAndHistoryAsBefore) {
    // Into a new folder: insert, order, move; out of a folder: order, move. Each is refused in
    // turn on a fresh project.
    for (const bool into : {true, false}) {
        auto run = [&](int refuse, FolderState* before) {
            // A fresh project each time.
            TearDown();
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
            SetUp();
            const std::int32_t folder = into ? -1 : MakeFolder({2, 3});
            Select({2, 3, 5});
            *before = State();
            edits.calls = 0;
            edits.refuse = refuse;
            const HRESULT hr = into ? MoveTracksIntoFolder(&document, -1, folder)
                                    : MoveTracksOutOfFolder(&document, -1, folder);
            edits.refuse = -1;
            return hr;
        };
        FolderState before;
        ASSERT_EQ(run(-1, &before), S_OK);
        const int steps = edits.calls;
        EXPECT_EQ(steps, into ? 3 : 2);
        for (int refuse = 0; refuse < steps; ++refuse) {
            SCOPED_TRACE(testing::Message() << (into ? "into" : "out of") << ", step " << refuse << " refused");
            EXPECT_EQ(run(refuse, &before), E_FAIL);
            EXPECT_EQ(State(), before);
        }
    }
}

TEST_F(TrackFolderCommandsTest, RecordStatesFollowApplyUndoAndRedo) {
    const std::int32_t folder = MakeFolder({});
    CCmdMoveToFromFolder move({1}, &document, -1, folder);
    EXPECT_FALSE(move.Undo()) << "undo only from done";
    EXPECT_FALSE(move.Redo()) << "redo only from undone";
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
    ASSERT_TRUE(order.Redo());
    EXPECT_TRUE(order.IsDone());
    edits.calls = 0;
    edits.refuse = 0;
    EXPECT_FALSE(order.Undo());
    EXPECT_EQ(order.GetState(), kRecordDone);
    edits.refuse = -1;
    ASSERT_TRUE(order.Undo());
    EXPECT_TRUE(order.IsUndone());
}

}  // namespace
