// Deleting tracks over the real bus graph: the project's track order loses a deleted track, so
// that the next deletion or wipe finds its tracks; undo brings the track back at its place.

#include <gtest/gtest.h>

#include "tests/ui/commands/doc_commands_window.h"
#include "model/undo/undo_history.h"
#include "ui/commands/track_commands.h"

namespace {

class TrackKillOrderTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        for (std::int32_t id : {101, 102, 103})
            ASSERT_NO_FATAL_FAILURE(AddTrack(id));
    }
    std::vector<std::int32_t> Order() {
        std::vector<std::int32_t> ids;
        doc_->GetSeq()->GetTrackIds(&ids, FALSE);
        return ids;
    }
};

TEST_F(TrackKillOrderTest, ADeletedTrackLeavesTheOrderAndTheNextDeletionWorks) {
    Selection()->SelectTrack(102, TRUE, 0, 0xFFFFFFFF);
    doc_->ExecuteCommand(new CCmdTrackKill);
    EXPECT_FALSE(doc_->HasTrack(102));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101, 103}));
    Selection()->SelectNone();
    Selection()->SelectTrack(103, TRUE, 0, 0xFFFFFFFF);
    doc_->ExecuteCommand(new CCmdTrackKill);
    EXPECT_FALSE(doc_->HasTrack(103));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101}));
    // Undone, each track comes back at its place; redone, both go again.
    CUndoHistory* history = doc_->GetUndoHistory();
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101, 103}));
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101, 102, 103}));
    EXPECT_TRUE(doc_->HasTrack(102));
    ASSERT_TRUE(history->Redo());
    ASSERT_TRUE(history->Redo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{101}));
}

}  // namespace
