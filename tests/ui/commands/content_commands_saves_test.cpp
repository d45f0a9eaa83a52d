// The project saved after a redo holds the same bytes as the one saved after the first run, for
// apply trimming and the note attribute command.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/seq/seq_persist.h"
#include "model/streams/stream.h"
#include "tests/support/persist_fixtures.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/apply_trimming.h"
#include "ui/commands/note_attributes.h"

namespace {

// Saves the whole project to a memory stream around a command's first run, its undo and its redo,
// and compares the byte images. The helper returns four images in a fixed order: before, after the
// run, after undo, after redo. The test expects image 1 to differ from 0, image 2 to equal 0 and
// image 3 to equal 1.
class ContentCommandsSavesTest : public vexil_test::ProcessCommandsFixture {
protected:
    persist_test::Image SavedProject() {
        CSeqChunk chunk(seq);
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(chunk.Save(stream.Get(), TRUE), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }
    // Runs and pushes the command; the saves after the run, after undo and after redo.
    std::vector<persist_test::Image> SavesAround(CCommand* command) {
        std::vector<persist_test::Image> saves{SavedProject()};
        EXPECT_TRUE(command->Do(selection.get()));
        // Undo and Redo below act through the history, so the command has to be pushed before
        // either is called.
        document.history.Push(command);
        saves.push_back(SavedProject());
        EXPECT_TRUE(document.history.Undo());
        saves.push_back(SavedProject());
        EXPECT_TRUE(document.history.Redo());
        saves.push_back(SavedProject());
        return saves;
    }

};

TEST_F(ContentCommandsSavesTest, ARedoSavesTheSameBytesAsTheFirstRun) {
    CStream* trimmed = Notes({{0, 100, 60, 90}, {960, 100, 62, 90}, {1500, 100, 64, 90}}, 1440);
    trimmed->SetStart(Ticks(480));
    trimmed->SetLength(Ticks(1440), 0);
    SelectAll({trimmed}, 0, 4000);
    const auto trimSaves = SavesAround(new CCmdApplyTrimming);
    ASSERT_EQ(trimSaves.size(), 4u);
    // Without this check the two equalities would also hold for a command that did nothing, since
    // all four images would be equal.
    EXPECT_NE(trimSaves[1], trimSaves[0]) << "the trimming changed the project";
    EXPECT_EQ(trimSaves[2], trimSaves[0]) << "undo gives the project back";
    EXPECT_EQ(trimSaves[3], trimSaves[1]) << "redo saves what the first run saved";

    // The trimming was redone last and stays applied; SavesAround takes a new first image, so the
    // second command is measured from that state.
    selection->SelectNone();
    CStream* notes = Notes({{0, 240, 60, 100}, {480, 240, 64, 100}}, 3840, 2);
    SelectAll({notes}, 0, 100);
    auto* velocity = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrVelocity);
    velocity->ScaleVelocity(TRUE, 0.5);
    const auto noteSaves = SavesAround(velocity);
    ASSERT_EQ(noteSaves.size(), 4u);
    EXPECT_NE(noteSaves[1], noteSaves[0]);
    EXPECT_EQ(noteSaves[2], noteSaves[0]);
    EXPECT_EQ(noteSaves[3], noteSaves[1]);
}

}  // namespace
