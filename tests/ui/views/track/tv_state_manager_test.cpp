// The track view's row model over a real project of four tracks, one folder and two buses:
// records made by a sync, heights clamped into the minimised state, hidden rows leaving the
// visible numbering and the selection, the layout past the last row, and the undo and redo
// stacks with their limit and the redo-stack collision.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_seq_services.h"
#include "ui/commands/selection.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

// The manager with its newest stacked layouts open to the test.
class OpenStateManager final : public CTVStateManager {
public:
    TVLayoutRecord& RedoLayout() { return m_redo.front(); }
    TVLayoutRecord& UndoLayout() { return m_undo.front(); }
};

class StateManagerTest : public vexil_test::SeqFixture {
protected:
    void SetUp() override {
        CreateSeq();
        AddTracks({1, 2, 3, 4});
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        CFolderTrackColl* coll = seq->GetFolderColl();
        ASSERT_NE(coll, nullptr);
        // Folder 50 holds tracks 3 and 4; rows: 1, 2, folder, 3, 4.
        folderId = 50;
        CFolderTrack* folder = nullptr;
        ASSERT_EQ(coll->CreateFolder(&folderId, &folder), S_OK);
        ASSERT_EQ(folder->AddTrack(3), S_OK);
        ASSERT_EQ(folder->AddTrack(4), S_OK);
        ASSERT_EQ(coll->RebuildLayout(), S_OK);
        doc->topology.auxBuses = {&busObjects[0], &busObjects[1]};
        manager.SetDocument(&document);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        ASSERT_EQ(manager.SyncStrips(1), S_OK);
    }
    void TearDown() override {
        document.history.Clear();
        selection.reset();
        SetDefaultStripHeightValue(kMinimizedStripHeight);
    }
    std::vector<std::int32_t> Tops(std::int32_t kind) {
        std::vector<std::int32_t> tops;
        for (std::int32_t r = 0; r < manager.GetRowCount(kind); ++r) {
            CStripSizeInfo info;
            EXPECT_EQ(manager.GetRowState(kind, r, &info), S_OK);
            tops.push_back(info.top);
        }
        return tops;
    }
    std::int32_t Height(std::int32_t kind, std::int32_t row) {
        CStripSizeInfo info;
        EXPECT_EQ(manager.GetRowState(kind, row, &info), S_OK);
        return info.height;
    }

    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    OpenStateManager manager;
    std::int32_t folderId = -1;
    vexil_test::FakeTopologyManager::FakeBus busObjects[2]{vexil_test::FakeTopologyManager::FakeBus(700),
                                                           vexil_test::FakeTopologyManager::FakeBus(701)};
    const std::int32_t busA = 700;
    const std::int32_t busB = 701;
};

TEST_F(StateManagerTest, SyncMakesOneRecordPerRowAndFlagsFolders) {
    EXPECT_EQ(manager.GetRowCount(0), 5);
    EXPECT_EQ(manager.GetRowCount(1), 2);
    EXPECT_EQ(manager.GetVisibleRowCount(0), 5);
    CStripSizeInfo info;
    ASSERT_EQ(manager.GetRowState(0, 2, &info), S_OK);
    EXPECT_EQ(info.folder, 1);
    ASSERT_EQ(manager.FindStripState(0, 1, &info), S_OK);
    EXPECT_EQ(info.folder, 0);
    EXPECT_EQ(info.height, 18);
    EXPECT_EQ(info.sizeState, kStripMinimized);
    EXPECT_EQ(manager.FindStripState(1, busB, &info), S_OK);
    EXPECT_EQ(manager.FindStripState(0, 99, &info), S_FALSE);
    EXPECT_EQ(Tops(0), (std::vector<std::int32_t>{0, 18, 36, 54, 72}));
    EXPECT_EQ(Tops(1), (std::vector<std::int32_t>{0, 18}));
    // Unknown kinds and rows out of range.
    EXPECT_EQ(manager.GetRowCount(2), 0);
    EXPECT_EQ(manager.SyncStrips(2), E_INVALIDARG);
    EXPECT_EQ(manager.GetRowState(0, 5, &info), E_INVALIDARG);
    EXPECT_EQ(manager.GetRowState(0, -1, &info), E_INVALIDARG);
}

TEST_F(StateManagerTest, WithoutDocumentEverythingAnswersUnexpectedOrNothing) {
    CTVStateManager bare;
    CStripSizeInfo info;
    EXPECT_EQ(bare.GetRowCount(0), 0);
    EXPECT_EQ(bare.GetVisibleRowCount(1), 0);
    EXPECT_EQ(bare.SyncStrips(0), E_UNEXPECTED);
    EXPECT_EQ(bare.SetStripState(0, 1, FALSE), E_UNEXPECTED);
    EXPECT_EQ(bare.RowToStrip(0, 0, &info, nullptr), E_UNEXPECTED);
}

TEST_F(StateManagerTest, HeightsBelowNineteenBecomeMinimisedRows) {
    struct Case {
        std::int32_t height, state, wantHeight, wantState;
    } cases[] = {{10, 3, 18, 1}, {10, 0, 18, 0}, {18, 2, 18, 1}, {19, 3, 19, 3}, {120, 2, 120, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(manager.SetRowHeight(0, 1, c.height, c.state), S_OK);
        CStripSizeInfo info;
        ASSERT_EQ(manager.GetRowState(0, 1, &info), S_OK);
        EXPECT_EQ(info.height, c.wantHeight) << c.height << " " << c.state;
        EXPECT_EQ(info.sizeState, c.wantState) << c.height << " " << c.state;
    }
    ASSERT_EQ(manager.SetRowHeight(0, 1, 100, 3), S_OK);
    EXPECT_EQ(Tops(0), (std::vector<std::int32_t>{0, 18, 118, 136, 154}));
    std::int32_t y = -5;
    EXPECT_EQ(manager.GetRowTop(0, 5, &y), S_OK);  // the bottom of the last row
    EXPECT_EQ(y, 172);
    EXPECT_EQ(manager.GetRowTop(0, 6, &y), S_FALSE);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(manager.GetRowTop(0, -1, &y), E_INVALIDARG);
    EXPECT_EQ(manager.GetRowTop(0, 1, nullptr), E_POINTER);
}

// Row changes inside a batch are laid out once, when the outermost batch ends, to the same
// tops as the same changes made one by one; a batch with no change leaves the tops alone.
TEST_F(StateManagerTest, ARowBatchLaysOutOnceAtItsEndToTheTopsOfSingleChanges) {
    const std::int32_t heights[] = {40, 25, 60, 30, 50};
    for (std::int32_t row = 0; row < 5; ++row) {
        CStripSizeInfo info;
        ASSERT_EQ(manager.GetRowState(0, row, &info), S_OK);
        info.height = heights[row];
        ASSERT_EQ(manager.SetRowState(0, row, info), S_OK);
    }
    const std::vector<std::int32_t> single = Tops(0);
    EXPECT_EQ(single, (std::vector<std::int32_t>{0, 40, 65, 125, 155}));
    for (std::int32_t row = 0; row < 5; ++row) ASSERT_EQ(manager.SetRowHeight(0, row, 20, 0), S_OK);
    {
        const CTVStateManager::RowBatch outer(&manager);
        {
            const CTVStateManager::RowBatch inner(&manager);
            for (std::int32_t row = 0; row < 5; ++row) {
                CStripSizeInfo info;
                ASSERT_EQ(manager.GetRowState(0, row, &info), S_OK);
                info.height = heights[row];
                ASSERT_EQ(manager.SetRowState(0, row, info), S_OK);
            }
        }
        EXPECT_EQ(Tops(0), (std::vector<std::int32_t>{0, 20, 40, 60, 80})) << "held while a batch is open";
    }
    EXPECT_EQ(Tops(0), single);
    { const CTVStateManager::RowBatch idle(&manager); }
    EXPECT_EQ(Tops(0), single);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 10, 0), S_OK);
    EXPECT_EQ(Tops(0), (std::vector<std::int32_t>{0, 18, 43, 103, 133})) << "a change after the batch lays out at once";
}

TEST_F(StateManagerTest, HiddenRowsLeaveTheVisibleNumberingAndTheSelection) {
    selection->SelectTrack(2, TRUE, 0, 0xFFFFFFFF);
    ASSERT_TRUE(selection->IsTrackSelected(2));
    document.notices.clear();
    ASSERT_EQ(manager.SetStripState(0, 2, FALSE), S_OK);
    EXPECT_FALSE(selection->IsTrackSelected(2));
    ASSERT_EQ(document.notices.size(), 1u);
    EXPECT_EQ(document.notices[0].first, 13);
    // Hiding a track that is not selected, or a bus, announces nothing.
    document.notices.clear();
    ASSERT_EQ(manager.SetStripState(0, 1, FALSE), S_OK);
    ASSERT_EQ(manager.SetStripState(1, busA, FALSE), S_OK);
    EXPECT_TRUE(document.notices.empty());

    EXPECT_EQ(manager.GetVisibleRowCount(0), 3);
    EXPECT_EQ(manager.GetVisibleRowCount(1), 1);
    CStripSizeInfo info;
    std::int32_t row = -1;
    ASSERT_EQ(manager.RowToStrip(0, 0, &info, &row), S_OK);
    EXPECT_EQ(row, 2);  // the folder
    EXPECT_EQ(manager.RowToStrip(0, 3, &info, &row), S_FALSE);
    // A hidden row's top equals the next visible row's.
    EXPECT_EQ(Tops(0), (std::vector<std::int32_t>{0, 0, 0, 18, 36}));
    // Both hide bits must be clear for the row to show again.
    ASSERT_EQ(manager.SetStripExpanded(0, 3, FALSE), S_OK);
    ASSERT_EQ(manager.SetStripState(0, 3, FALSE), S_OK);
    ASSERT_EQ(manager.SetStripExpanded(0, 3, TRUE), S_OK);
    EXPECT_EQ(manager.GetVisibleRowCount(0), 2);
    ASSERT_EQ(manager.SetStripState(0, 3, TRUE), S_OK);
    EXPECT_EQ(manager.GetVisibleRowCount(0), 3);
    EXPECT_EQ(manager.SetStripState(0, 77, TRUE), E_FAIL);

    // Every row hidden: no bottom to answer.
    for (std::int32_t id : {3, 4, folderId})
        ASSERT_EQ(manager.SetStripState(0, id, FALSE), S_OK);
    std::int32_t y = -1;
    EXPECT_EQ(manager.GetRowTop(0, 5, &y), S_FALSE);
}

TEST_F(StateManagerTest, SyncClearsTheCollapsedBitOfTracksOutsideFolders) {
    ASSERT_EQ(manager.SetStripExpanded(0, 1, FALSE), S_OK);
    ASSERT_EQ(manager.SetStripExpanded(0, 3, FALSE), S_OK);
    ASSERT_EQ(manager.SyncStrips(0), S_OK);
    CStripSizeInfo info;
    ASSERT_EQ(manager.FindStripState(0, 1, &info), S_OK);
    EXPECT_FALSE(info.IsHidden());
    ASSERT_EQ(manager.FindStripState(0, 3, &info), S_OK);  // still in its folder
    EXPECT_TRUE(info.IsHidden());
}

TEST_F(StateManagerTest, RowsPastTheEndExtendTheLastVisibleRow) {
    SetDefaultStripHeightValue(30);
    for (std::int32_t id : {1, 2, 3, 4})
        ASSERT_EQ(manager.SetStripState(0, id, FALSE), S_OK);
    ASSERT_EQ(manager.SetRowHeight(0, 2, 40, 3), S_OK);  // the one visible row, the folder
    CStripSizeInfo info;
    std::int32_t row = -1;
    ASSERT_EQ(manager.GetRowLayout(0, &info, &row), S_OK);
    EXPECT_EQ(row, 2);
    ASSERT_EQ(manager.GetRowLayout(3, &info, &row), S_FALSE);
    EXPECT_EQ(row, 5 + 2);
    EXPECT_EQ(info.height, 30);
    EXPECT_EQ(info.top, 0 + 40 + 2 * 30);
    // With nothing visible, a default record stands for the last one.
    ASSERT_EQ(manager.SetStripState(0, folderId, FALSE), S_OK);
    ASSERT_EQ(manager.GetRowLayout(1, &info, &row), S_FALSE);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(info.top, -1 + 30 + 30);
}

TEST_F(StateManagerTest, UndoAndRedoRestoreWholeLayouts) {
    EXPECT_EQ(manager.Undo(), S_FALSE);
    ASSERT_EQ(manager.RecordUndoStep(), S_OK);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 60, 3), S_OK);
    ASSERT_EQ(manager.BeginChange(), S_OK);
    EXPECT_EQ(manager.BeginChange(), S_FALSE);
    EXPECT_EQ(manager.RecordUndoStep(), S_FALSE);  // a change is pending
    ASSERT_EQ(manager.SetRowHeight(0, 0, 80, 3), S_OK);
    ASSERT_EQ(manager.SetRowHeight(0, 1, 90, 3), S_OK);
    ASSERT_EQ(manager.CommitChange(), S_OK);  // both heights are one step
    EXPECT_EQ(manager.GetUndoCount(), 2u);

    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(Height(0, 0), 60);
    EXPECT_EQ(Height(0, 1), 18);
    EXPECT_EQ(Tops(0)[1], 60);  // the tops follow the restored heights
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(Height(0, 0), 18);
    EXPECT_EQ(manager.Undo(), S_FALSE);
    ASSERT_EQ(manager.Redo(), S_OK);
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(Height(0, 1), 90);
    EXPECT_EQ(manager.Redo(), S_FALSE);

    // A cancelled change puts the layout back and records nothing.
    ASSERT_EQ(manager.BeginChange(), S_OK);
    ASSERT_EQ(manager.SetRowHeight(0, 1, 200, 3), S_OK);
    ASSERT_EQ(manager.CancelChange(), S_OK);
    EXPECT_EQ(Height(0, 1), 90);
    EXPECT_EQ(manager.GetUndoCount(), 2u);
    // A new step empties the redo stack.
    ASSERT_EQ(manager.Undo(), S_OK);
    ASSERT_EQ(manager.RecordUndoStep(), S_OK);
    EXPECT_EQ(manager.GetRedoCount(), 0u);
}

TEST_F(StateManagerTest, StacksKeepFifteenLayouts) {
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(manager.RecordUndoStep(), S_OK);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 20 + i, 3), S_OK);
    }
    EXPECT_EQ(manager.GetUndoCount(), 15u);
    int undone = 0;
    while (manager.Undo() == S_OK)
        ++undone;
    EXPECT_EQ(undone, 15);
    // The two oldest layouts are gone: the oldest kept one had height 21.
    EXPECT_EQ(Height(0, 0), 21);
    EXPECT_EQ(manager.GetRedoCount(), 15u);
}

TEST_F(StateManagerTest, NewRecordsGoOntoTheStacksAndFailOnACollision) {
    ASSERT_EQ(manager.RecordUndoStep(), S_OK);
    ASSERT_EQ(manager.RecordUndoStep(), S_OK);
    ASSERT_EQ(manager.Undo(), S_OK);  // one layout on each stack
    CStripSizeInfo fresh;
    fresh.height = 44;
    ASSERT_EQ(manager.AddStripState(0, 9, fresh), S_OK);
    EXPECT_EQ(manager.AddStripState(0, 9, fresh), E_FAIL);
    ASSERT_EQ(manager.Undo(), S_OK);
    CStripSizeInfo info;
    EXPECT_EQ(manager.FindStripState(0, 9, &info), S_OK);  // undoing keeps the new strip
    EXPECT_EQ(info.height, 44);
    ASSERT_EQ(manager.Redo(), S_OK);
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(manager.FindStripState(0, 9, &info), S_OK);

    // A record only a redo layout holds (a layout read from elsewhere): the current layout and
    // the undo stack take the new one before the collision fails the call.
    ASSERT_EQ(manager.Undo(), S_OK);
    manager.RedoLayout().buses.emplace(500, fresh);
    EXPECT_EQ(manager.AddStripState(1, 500, fresh), E_FAIL);
    EXPECT_EQ(manager.FindStripState(1, 500, &info), S_OK);
    EXPECT_EQ(manager.UndoLayout().buses.count(500), 1u);
}

}  // namespace

// The manager keeps the row list between lookups; rows reordered and a folder deleted after a
// lookup must show in the next one.
TEST_F(StateManagerTest, RowChangesAfterALookupAreSeen) {
    CFolderTrackColl* coll = seq->GetFolderColl();
    CStripSizeInfo info;
    ASSERT_EQ(manager.GetRowState(0, 2, &info), S_OK);
    EXPECT_EQ(info.folder, 1);
    std::vector<std::int32_t> rows;
    ASSERT_EQ(coll->GetRowItems(&rows), S_OK);
    std::reverse(rows.begin(), rows.end());
    ASSERT_EQ(coll->ApplyTrackOrder(rows), S_OK);
    manager.RelayoutRows();
    std::vector<std::int32_t> items;
    ASSERT_EQ(coll->GetRowItems(&items), S_OK);
    for (std::size_t r = 0; r < items.size(); ++r) {
        CStripSizeInfo expected;
        ASSERT_EQ(manager.FindStripState(0, items[r], &expected), S_OK);
        ASSERT_EQ(manager.GetRowState(0, static_cast<std::int32_t>(r), &info), S_OK);
        EXPECT_EQ(info.folder, expected.folder);
        EXPECT_EQ(info.top, expected.top);
    }
    ASSERT_EQ(coll->DeleteFolder(folderId), S_OK);
    EXPECT_EQ(manager.GetRowCount(0), 4);
    EXPECT_EQ(manager.GetVisibleRowCount(0), 4);
    EXPECT_EQ(manager.GetRowState(0, 4, &info), E_INVALIDARG);
}
