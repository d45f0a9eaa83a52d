// Split, create and unlink clips on a saved project: the project saved after undo holds the bytes
// saved before the command, and the one saved after redo the bytes saved after the first run.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/seq/seq_persist.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/persist_fixtures.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/cmd_create_clips.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/cmd_unlink_clips.h"

namespace vexil_test {
namespace {

// Checks undo and redo by comparing images of the whole saved project rather than single clip
// fields. Each scope puts streams on a track or tracks of its own, selects them and hands a
// command to the round trip, which saves before Do and after Do, Undo and Redo. The project
// carries over with the earlier command redone, so every round trip takes its own starting image.
// The first two scopes clear the selection so that the next command works only on its own clips.
class ClipShapingSavesTest : public AudioClipFixture {
protected:
    // The split options are reached through static calls, not through a command object, so they
    // are dropped here to keep this test's settings out of later ones.
    void TearDown() override {
        CCmdSplitClips::DestroyOptions();
        AudioClipFixture::TearDown();
    }
    persist_test::Image SavedClipProject() {
        CSeqChunk chunk(seq);
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(chunk.Save(stream.Get(), TRUE), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }
    // Runs the command, undoes and redoes it, comparing the saves.
    template <class Command>
    void ExpectSavesRoundTrip(Command& command) {
        const persist_test::Image before = SavedClipProject();
        ASSERT_TRUE(command.Do(selection.get()));
        const persist_test::Image after = SavedClipProject();
        // Without this check a command that did nothing would pass both comparisons below.
        EXPECT_NE(after, before) << "the command changed the project";
        ASSERT_TRUE(command.Undo());
        EXPECT_EQ(SavedClipProject(), before) << "undo gives the project back";
        ASSERT_TRUE(command.Redo());
        EXPECT_EQ(SavedClipProject(), after) << "redo saves what the first run saved";
    }
};

TEST_F(ClipShapingSavesTest, SplitCreateAndUnlinkSaveTheSameBytesAfterUndoAndRedo) {
    {
        SCOPED_TRACE("destructive split of a MIDI clip");
        CStream* clip = NoteStream(Track(1), {{0, 480}, {960, 480}, {1920, 480}, {2880, 480}});
        SelectAllOf(clip);
        CSplitClipsOptions* options = CCmdSplitClips::FetchOptions(nullptr);
        ASSERT_NE(options, nullptr);
        options->nonDestructive = CPropBool(FALSE);
        // Tick 1500 lies between the entries at 960 and 1920, so two entries fall on each side.
        options->SetSplitTime(Ticks(1500));
        CCmdSplitClips split;
        ExpectSavesRoundTrip(split);
        selection->SelectNone();
    }
    {
        SCOPED_TRACE("create clips over MIDI on one track and audio crossing From on another");
        CStream* notes = NoteStream(Track(2), {{0, 10}, {500, 10}, {1000, 3000}});
        CStream* audio = Audio(Track(3), 1.0, 5.0);
        ASSERT_EQ(selection->SelectEvent(notes, 1), 1);
        // Only entries 1 and 2 are selected; the one at 0 stays out and also lies before From at
        // 400.
        ASSERT_EQ(selection->SelectEvent(notes, 2), 1);
        SelectAllOf(audio);
        selection->SetFromThru(Ticks(400), Sec(4.0));
        CCmdCreateClips create(seq);
        ExpectSavesRoundTrip(create);
        selection->SelectNone();
    }
    {
        SCOPED_TRACE("unlink two of three clips sharing their events");
        CStream* a = NoteStream(Track(4), {{0, 10}, {100, 10}});
        CStream* b = a->Clone(Track(4), CStream::kCloneShared, 1, nullptr);
        ASSERT_NE(a->Clone(Track(4), CStream::kCloneShared, 1, nullptr), nullptr);
        SelectAllOf(a);
        // The second clone is never selected, so one clip sharing the events stays outside the
        // command.
        SelectAllOf(b);
        CCmdUnlinkClips unlink(1);
        ExpectSavesRoundTrip(unlink);
    }
}

}  // namespace
}  // namespace vexil_test
