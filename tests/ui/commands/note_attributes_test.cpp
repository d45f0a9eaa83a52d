// Setting one attribute of the selected notes: limits on time, velocity and duration, the key's
// flag bits, channels, a wholly selected clip moved as a whole, a selection without notes, and
// each change undone and redone through the document's history.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/note_attributes.h"

namespace {

using vexil_test::ProcessNote;

// Adds two helpers to the shared fixture: one runs a command and hands it to the history, the
// other compares the notes after the run, an undo and a redo.
class NoteAttributesTest : public vexil_test::ProcessCommandsFixture {
protected:
    // Runs the command over the selection and pushes it; FALSE when it was not done.
    bool RunPushed(CCmdModifyNoteAttributes* command) {
        // A command that was not done never reaches the history, so it has to be deleted here.
        // After a push the history keeps it, and the caller must not delete it.
        if (!command->RunInteractive(selection.get())) {
            delete command;
            return false;
        }
        document.history.Push(command);
        return true;
    }
    // Runs, then checks the notes after the run, an undo and a redo.
    void ExpectUndoable(CStream* stream, CCmdModifyNoteAttributes* command, const std::vector<ProcessNote>& after) {
        // Read before the run, as this is what the undo has to restore exactly.
        const std::vector<ProcessNote> before = Read(stream);
        ASSERT_TRUE(RunPushed(command));
        EXPECT_EQ(Read(stream), after);
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Read(stream), before);
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Read(stream), after);
    }
};

TEST_F(NoteAttributesTest, ValuesAreLimitedAndEachChangeUndoes) {
    struct Case {
        const char* what;
        std::uint32_t id;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*set)(CCmdModifyNoteAttributes*);
        ProcessNote expected;
    };
    // Every case starts from a note at tick 40, 480 long, key 60, velocity 100, and expects time,
    // length, key and velocity in that order. Times stop at 0: 40 - 100 = -60 gives 0. Velocities
    // stay in 1 to 127: 100 x 1.5 = 150 gives 127, and 100 x 0.004 = 0.4 gives 1. Lengths stop at
    // 1: 480 - 1000 gives 1. The rounding case uses the factor 0.505, so 50.5 becomes 51.
    const Case cases[] = {
        {"-100 ticks from 40 lands on 0", CCmdModifyNoteAttributes::kStrTime,
         [](CCmdModifyNoteAttributes* c) { c->SetTime(TRUE, -100, TRUE); }, {0, 480, 60, 100}},
        {"absolute time", CCmdModifyNoteAttributes::kStrTime,
         [](CCmdModifyNoteAttributes* c) { c->SetTime(TRUE, 960, FALSE); }, {960, 480, 60, 100}},
        {"velocity 100 x 1.5 is held at 127", CCmdModifyNoteAttributes::kStrVelocity,
         [](CCmdModifyNoteAttributes* c) { c->ScaleVelocity(TRUE, 1.5); }, {40, 480, 60, 127}},
        {"velocity 100 x 0.004 is held at 1", CCmdModifyNoteAttributes::kStrVelocity,
         [](CCmdModifyNoteAttributes* c) { c->ScaleVelocity(TRUE, 0.004); }, {40, 480, 60, 1}},
        {"velocity 100 x 0.5 rounds half up", CCmdModifyNoteAttributes::kStrVelocity,
         [](CCmdModifyNoteAttributes* c) { c->ScaleVelocity(TRUE, 0.505); }, {40, 480, 60, 51}},
        {"velocity plus -200 is held at 1", CCmdModifyNoteAttributes::kStrVelocity,
         [](CCmdModifyNoteAttributes* c) { c->SetVelocity(TRUE, -200, TRUE); }, {40, 480, 60, 1}},
        {"velocity set to 0 is held at 1", CCmdModifyNoteAttributes::kStrVelocity,
         [](CCmdModifyNoteAttributes* c) { c->SetVelocity(TRUE, 0, FALSE); }, {40, 480, 60, 1}},
        {"duration plus -1000 is held at 1", CCmdModifyNoteAttributes::kStrDuration,
         [](CCmdModifyNoteAttributes* c) { c->SetDuration(TRUE, -1000, TRUE); }, {40, 1, 60, 100}},
        {"duration x 1.5", CCmdModifyNoteAttributes::kStrDuration,
         [](CCmdModifyNoteAttributes* c) { c->ScaleDuration(TRUE, 1.5); }, {40, 720, 60, 100}},
        {"duration set", CCmdModifyNoteAttributes::kStrDuration,
         [](CCmdModifyNoteAttributes* c) { c->SetDuration(TRUE, 30, FALSE); }, {40, 30, 60, 100}},
        {"key", CCmdModifyNoteAttributes::kStrKey,
         [](CCmdModifyNoteAttributes* c) { c->SetKey(TRUE, 72); }, {40, 480, 72, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an empty history, an empty selection and a new clip, so Undo and Redo act
        // on that case's command alone.
        document.history.Clear();
        selection->SelectNone();
        CStream* stream = Notes({{40, 480, 60, 100}});
        // The range matters for the time cases, because a clip selected from end to end would be
        // moved itself and its note would keep its own time.
        SelectAll({stream}, 0, 100);  // the note only, not the whole clip
        auto* command = new CCmdModifyNoteAttributes(c.id);
        c.set(command);
        EXPECT_EQ(command->GetCommandId(), c.id);
        ExpectUndoable(stream, command, {c.expected});
    }
}

TEST_F(NoteAttributesTest, AKeyChangeClearsTheVelocityTopBitAndSetsTheFlagsFromItsSecondByte) {
    CStream* stream = Notes({{0, 480, 60, 100}});
    CEvent flagged = *stream->GetEvent(0);
    flagged.SetNoteFlags(3);  // both top bits set
    // Written straight into the stream and not through the history, so the undo below goes back to
    // flags 3 and no further.
    stream->SetEventAt(0, flagged);
    SelectAll({stream}, 0, 100);
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrKey);
    // The key 64 has nothing in its second byte, so the flags become 0.
    command->SetKey(TRUE, 64);
    ASSERT_TRUE(RunPushed(command));
    EXPECT_EQ(stream->GetEvent(0)->GetKey(), 64);
    EXPECT_EQ(stream->GetEvent(0)->GetNoteFlags(), 0);
    // The flag bits are cleared without touching the velocity value, which still reads 100.
    EXPECT_EQ(stream->GetEvent(0)->GetVelocity(), 100);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(stream->GetEvent(0)->GetNoteFlags(), 3);

    selection->SelectNone();
    SelectAll({stream}, 0, 100);
    auto* flags = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrKey);
    // The low byte is the key and the next byte the flags: 0x0200 | 65 gives key 65 and flags 2.
    // The note has flags 3 again after the undo, so a result of 2 shows they are replaced and not
    // merged.
    flags->SetKey(TRUE, 0x0200 | 65);
    ASSERT_TRUE(RunPushed(flags));
    EXPECT_EQ(stream->GetEvent(0)->GetKey(), 65);
    EXPECT_EQ(stream->GetEvent(0)->GetNoteFlags(), 2);
}

TEST_F(NoteAttributesTest, ChannelChangesOnlyNotes) {
    CStream* stream = Notes({{0, 480, 60, 100}});
    CEvent control(CEvent::CONTROL);
    // Tick 10 lies inside the selected range 0 to 100, so the controller is passed over for its
    // kind and not for its place.
    control.SetTick(10);
    ASSERT_TRUE(stream->InsertEventAt(1, control));
    SelectAll({stream}, 0, 100);
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrChannel);
    command->SetChannel(TRUE, 9);
    ASSERT_TRUE(RunPushed(command));
    EXPECT_EQ(stream->GetEvent(0)->GetChannel(), 9);
    EXPECT_EQ(stream->GetEvent(1)->GetChannel(), 0) << "a controller keeps its channel";
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(stream->GetEvent(0)->GetChannel(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(stream->GetEvent(0)->GetChannel(), 9);
}

TEST_F(NoteAttributesTest, AWhollySelectedClipMovesAsAWholeAndAPartlySelectedOneMovesItsNotes) {
    CStream* whole = Notes({{0, 240, 60, 100}, {480, 240, 62, 100}}, 960);
    // The range covers the clip from its start to its end at 960, which makes the command move the
    // clip and not the notes.
    SelectAll({whole}, 0, 960);
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrTime);
    command->SetTime(TRUE, 480, TRUE);
    ASSERT_TRUE(RunPushed(command));
    EXPECT_EQ(whole->GetAbsStart().GetTick(), 480);
    EXPECT_EQ(whole->GetEvent(0)->GetTick(), 0) << "the notes keep their times in the clip";
    EXPECT_EQ(whole->GetEvent(1)->GetTick(), 480);
    // Read gives times in the project, events hold times within the clip: 480 + 0 = 480 and 480 +
    // 480 = 960.
    EXPECT_EQ(Read(whole), (std::vector<ProcessNote>{{480, 240, 60, 100}, {960, 240, 62, 100}}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(whole->GetAbsStart().GetTick(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(whole->GetAbsStart().GetTick(), 480);
    ASSERT_TRUE(document.history.Undo());

    // An absolute time that would put the clip before 0 puts it at 0.
    selection->SelectNone();
    CStream* late = Notes({{960, 240, 60, 100}}, 960, 2);
    late->SetStart(Ticks(960));
    late->SetLength(Ticks(960), 0);
    SelectAll({late}, 960, 1920);
    auto* early = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrTime);
    // The shift is relative: 960 - 2000 = -1040, which is held at 0.
    early->SetTime(TRUE, -2000, TRUE);
    ASSERT_TRUE(RunPushed(early));
    EXPECT_EQ(late->GetAbsStart().GetTick(), 0);

    // Only the first note selected: it moves, and the list is sorted again.
    selection->SelectNone();
    CStream* part = Notes({{0, 240, 60, 100}, {480, 240, 62, 100}}, 3840, 3);
    // Selects a single event, so the clip is not wholly selected. The range is then set by hand on
    // the next line.
    ASSERT_EQ(selection->SelectEvent(part, 0), 1);
    selection->SetFromThru(Ticks(0), Ticks(100));
    auto* notes = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrTime);
    notes->SetTime(TRUE, 960, TRUE);
    ASSERT_TRUE(RunPushed(notes));
    EXPECT_EQ(part->GetAbsStart().GetTick(), 0);
    // The moved note goes from 0 to 960 and passes the one at 480, so the two change places. The
    // clip itself stays at 0.
    EXPECT_EQ(Read(part), (std::vector<ProcessNote>{{480, 240, 62, 100}, {960, 240, 60, 100}}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(part), (std::vector<ProcessNote>{{0, 240, 60, 100}, {480, 240, 62, 100}}));
}

TEST_F(NoteAttributesTest, ASelectionWithoutNotesSucceedsAndResortsItsStreams) {
    CStream* stream = Notes({}, 3840);
    CEvent late(CEvent::CONTROL);
    late.SetTick(900);
    CEvent early(CEvent::CONTROL);
    early.SetTick(100);
    ASSERT_TRUE(stream->InsertEventAt(0, late));
    // Inserting by index does not sort, so the event at 900 stays ahead of the one at 100 until
    // the command runs.
    ASSERT_TRUE(stream->InsertEventAt(1, early));  // out of order on purpose
    SelectAll({stream}, 0, 3840);
    auto* command = new CCmdModifyNoteAttributes(CCmdModifyNoteAttributes::kStrVelocity);
    command->SetVelocity(TRUE, 10, TRUE);
    // Finding no note to change is still success, so the command goes onto the history like any
    // other.
    ASSERT_TRUE(RunPushed(command));
    ASSERT_EQ(stream->GetEventCount(), 2);
    // The order is now by time although no velocity was changed, so the sort does not depend on an
    // edit having been made.
    EXPECT_EQ(stream->GetEvent(0)->GetTick(), 100);
    EXPECT_EQ(stream->GetEvent(1)->GetTick(), 900);
}

}  // namespace
