// Length, retrograde, velocity scale and deglitch on the selected notes: times scaled from From,
// durations and velocities computed wide and kept within their ranges, shapes split at the
// range's edges, clip lengths, glitch limits, script forms, and undo and redo.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/dialog.h"
#include "tests/ui/commands/cancelling_edit_prompts.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/shape_events.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/cmd_deglitch.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/edit_prompts.h"

namespace {

using vexil_test::NumberScript;
using vexil_test::ProcessNote;
using vexil_test::ScriptCall;
using NoteList = std::vector<ProcessNote>;

// Adds ways to run a command as the menu or a script would. Commands given to Run end up on the
// history, while those made as locals are undone directly and stay off it.
class NoteProcessCommandsTest : public vexil_test::ProcessCommandsFixture {
protected:
    // Runs the command on the selection and keeps it on the history.
    void Run(CCommand* command) {
        // A command goes onto the history only once Do has succeeded. A failed assertion returns
        // from this helper alone, and the test goes on.
        ASSERT_TRUE(command->Do(selection.get()));
        document.history.Push(command);
    }
    template <class Command>
    void RunScript(Command& command, std::initializer_list<std::int32_t> values) {
        // The argument list is kept in a local because the command gets only its size and a
        // pointer to its data, which must hold until the call returns.
        auto call = ScriptCall(values);
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
    }
    // The 64-bit tick value carries 16 fraction bits, so the shift leaves whole ticks.
    std::int64_t LengthTicks(CStream* stream) { return stream->GetLength().GetTicks64() >> 16; }
    NumberScript script;
};

// ---- length

TEST_F(NoteProcessCommandsTest, LengthScalesStartsAfterFromAndDurations) {
    CStream* stream = Notes({{0, 480}, {960, 480}, {1920, 480}, {2880, 3}});
    SelectAll({stream}, 960, 3840);
    // Starts are stretched away from From, 960: 1920 becomes 960 + 960 x 2 = 2880, and 2880
    // becomes 960 + 1920 x 2 = 4800. The note at 960 stays put, as its distance is 0, and selected
    // lengths double.
    Run(new CCmdLength(seq, 200, TRUE, TRUE));
    // The note at 0 ends before From: it is not in the selection.
    EXPECT_EQ(Read(stream), (NoteList{{0, 480}, {960, 960}, {2880, 960}, {4800, 6}}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(stream), (NoteList{{0, 480}, {960, 480}, {1920, 480}, {2880, 3}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Read(stream)[2], (ProcessNote{2880, 960}));
}

TEST_F(NoteProcessCommandsTest, LengthRoundsHalvesAndNeverWrapsADuration) {
    // The result is ticks x percent / 100 with halves rounded up: 3 at 50% is 1.5 and gives 2,
    // while 1 at 1% is 0.01 and gives 0. Anything past the 32-bit range gives INT_MAX, so the
    // product has to be computed wider than 32 bits.
    const struct {
        std::int32_t ticks, percent, expected;
    } cases[] = {
        {3, 50, 2},   {480, 100, 480}, {1, 1, 0}, {480, 200, 960}, {1000000, 2147483647, INT_MAX},
        {INT_MAX, 200, INT_MAX}, {2000000000, 150, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " at " << c.percent << "%");
        EXPECT_EQ(CCmdLength::ScaleDuration(c.ticks, c.percent), c.expected);
    }
    // Through the command: a note doubled past the tick range keeps the longest length.
    CStream* stream = Notes({{0, 2000000000}}, 3840);
    SelectAll({stream}, 0, 3840);
    // Scales durations only. At 300 percent, 2000000000 becomes 6000000000, which does not fit and
    // is held at INT_MAX.
    CCmdLength command(seq, 300, FALSE, TRUE);
    ASSERT_TRUE(command.Do(selection.get()));
    EXPECT_EQ(Read(stream)[0].length, INT_MAX);
}

TEST_F(NoteProcessCommandsTest, LengthAtOneHundredPercentLeavesTimesAndClips) {
    CStream* stream = Notes({{0, 480}, {1000, 7}}, 3840);
    SelectAll({stream}, 500, 3840);
    CCmdLength command(seq, 100, TRUE, TRUE);
    ASSERT_TRUE(command.Do(selection.get()));
    // From is 500, so the second note works out as 500 + 500 x 100% = 1000, where it already was.
    // The first note ends at 480 and is outside the range.
    EXPECT_EQ(Read(stream), (NoteList{{0, 480}, {1000, 7}}));
    EXPECT_EQ(LengthTicks(stream), 3840);
}

TEST_F(NoteProcessCommandsTest, ClipsGrowWithTheirContentOnlyWhenStartTimesChange) {
    // A clip of four measures inside the range 0..15360.
    for (const BOOL startTimes : {TRUE, FALSE}) {
        SCOPED_TRACE(startTimes ? "start times" : "durations only");
        // Clears the selection of the previous round, so the command sees only the new clip.
        selection->SelectNone();
        CStream* stream = Notes({{0, 960}, {3840, 960}}, 15360);
        SelectAll({stream}, 0, 15360);
        CCmdLength command(seq, 200, startTimes, TRUE);
        ASSERT_TRUE(command.Do(selection.get()));
        // With start times scaled the second note moves from 3840 to 7680 and the clip doubles
        // with it. With durations only the notes double in length but the clip keeps its 15360
        // ticks.
        EXPECT_EQ(LengthTicks(stream), startTimes ? 30720 : 15360);
        EXPECT_EQ(Read(stream)[1], (ProcessNote{startTimes ? 7680 : 3840, 1920}));
        ASSERT_TRUE(command.Undo());
        EXPECT_EQ(LengthTicks(stream), 15360);
    }
}

TEST_F(NoteProcessCommandsTest, AShapeAcrossTheRangeEndsAsThreeShapes) {
    CStream* envelope = LinearShapeStream(Track(2), 0, 1920, 3840);
    // The range cuts into the middle of the shape, so it is split at 960 and at 1440 before
    // anything is scaled.
    SelectAll({envelope}, 960, 1440);
    CCmdLength command(seq, 200, TRUE, TRUE);
    ASSERT_TRUE(command.Do(selection.get()));
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (std::int32_t i = 0; i < envelope->GetEventCount(); ++i) {
        CEvent e;
        envelope->GetEventAbs(&e, i);
        ASSERT_NE(e.GetShape(), nullptr);
        spans.emplace_back(e.GetShape()->GetStart().GetTicks64() >> 16, e.GetShape()->GetDuration().GetTicks64() >> 16);
    }
    // The part before the range stays at 0 to 960. The middle part, 480 long, doubles to 960. The
    // rest keeps its 480 ticks and now starts where the middle ends, at 960 + 480 x 2 = 1920.
    EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 960}, {960, 960}, {1920, 480}}));
    ASSERT_TRUE(command.Undo());
    // Undo has to bring back the single shape, not leave three pieces that happen to have the old
    // lengths.
    EXPECT_EQ(envelope->GetEventCount(), 1);
}

TEST_F(NoteProcessCommandsTest, LengthScriptFormsAndAudioNeverStretchedFromTheMenu) {
    CStream* stream = Notes({{0, 480}, {960, 480}});
    SelectAll({stream}, 0, 3840);
    CCmdLength three(seq, 100, TRUE, TRUE);
    // The script values replace those of the constructor: 50 percent, start times on, durations
    // off. So 960 moves to 480 and both notes stay 480 long.
    RunScript(three, {50, 1, 0});
    EXPECT_EQ(Read(stream), (NoteList{{0, 480}, {480, 480}}));
    EXPECT_FALSE(three.StretchesAudio());

    CCmdLength four(seq, 100, TRUE, TRUE);
    // Four values this time, with start times off and durations on. It works on the result of the
    // first run, so the starts stay at 0 and 480 while the lengths double to 960.
    RunScript(four, {200, 0, 1, 0});
    EXPECT_EQ(Read(stream), (NoteList{{0, 960}, {480, 960}}));
    EXPECT_FALSE(four.ChangesStartTimes());
}

// ---- retrograde

TEST_F(NoteProcessCommandsTest, RetrogradeMirrorsEventsInTheRangeAndKeepsClips) {
    CStream* stream = Notes({{0, 960, 60}, {2880, 960, 62}, {3000, 1920, 64}}, 7680);
    SelectAll({stream}, 0, 3840);
    Run(new CCmdRetrograde(seq));
    // A note's new start is From + Thru less its old end: 3840 - 960 = 2880 for the first and 3840
    // - 3840 = 0 for the second. The third ends at 4920, past the range, which would give -1080,
    // and it is held at 0.
    EXPECT_EQ(Read(stream), (NoteList{{0, 960, 62}, {0, 1920, 64}, {2880, 960, 60}}));
    EXPECT_EQ(LengthTicks(stream), 7680);
    EXPECT_EQ(stream->GetStart().GetTicks64(), 0);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(stream), (NoteList{{0, 960, 60}, {2880, 960, 62}, {3000, 1920, 64}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Read(stream)[2], (ProcessNote{2880, 960, 60}));
}

TEST_F(NoteProcessCommandsTest, RetrogradeLeavesAudioAlone) {
    // Made before the audio event, and kept in scope until the test ends, so it is in place for as
    // long as the clip is used.
    vexil_test::FakeAudioEventLayer audioLayer;
    AddTracks({8});
    Track(8)->SetOutputPort(-1);
    CStream* audio = CStream::CreateStream(Track(8), 0, CStream::kTrackStream);
    CEvent clip{vexil_test::FakeAudioEvent(100)};
    // At 960 the clip is off the centre of the range, so a mirrored clip would show a different
    // time.
    clip.SetTick(960);
    ASSERT_TRUE(audio->InsertEventAt(0, clip));
    audio->SetStart(Ticks(0));
    audio->SetLength(Ticks(3840), 0);
    SelectAll({audio}, 0, 3840);
    // The raw stored time is compared, so a change of its form would show as well as a change of
    // place.
    const std::uint64_t before = audio->GetEvent(0)->GetOwnTimeValue();
    CCmdRetrograde command(seq);
    ASSERT_TRUE(command.RunInteractive(selection.get()));
    EXPECT_EQ(audio->GetEvent(0)->GetOwnTimeValue(), before);
    EXPECT_EQ(LengthTicks(audio), 3840);
}

// ---- velocity scale

TEST_F(NoteProcessCommandsTest, VelocityScaleFollowsItsLineWithinTheVelocityRange) {
    // The value runs in a straight line from start at From to end at Thru. In percent mode 50 to
    // 150 is 100% halfway, so 80 stays 80, and 50% at From gives 40. As an absolute value, 0 to
    // 120 at 960 of 3840 gives 30. A zero-length range has no slope and takes (20 + 100) / 2 = 60.
    // Results are held within 0 to 127, also when the inputs span the whole int range.
    const struct {
        const char* what;
        std::int32_t start, end;
        BOOL percent;
        std::int32_t from, thru, tick, velocity, expected;
    } cases[] = {
        {"absolute 64 everywhere", 64, 64, FALSE, 0, 3840, 1000, 100, 64},
        {"percent at the middle", 50, 150, TRUE, 0, 3840, 1920, 80, 80},
        {"percent at From", 50, 150, TRUE, 0, 3840, 0, 80, 40},
        {"absolute along the line", 0, 120, FALSE, 0, 3840, 960, 1, 30},
        {"a zero-length range takes the midpoint", 20, 100, FALSE, 960, 960, 960, 1, 60},
        {"above 127 is limited", 200, 200, FALSE, 0, 3840, 0, 1, 127},
        {"below 0 is limited", -5, -5, FALSE, 0, 3840, 0, 1, 0},
        {"a wide product does not wrap", INT_MAX, INT_MAX, TRUE, 0, 3840, 0, 127, 127},
        {"a wide slope does not wrap", 0, INT_MAX, FALSE, 0, 3840, 3000, 1, 127},
        {"a wide negative slope does not wrap", INT_MAX, INT_MIN, FALSE, 0, 3840, 3000, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CCmdVelocityScale::ScaleVelocity(c.start, c.end, c.percent, c.from, c.thru, c.tick, c.velocity),
                  c.expected);
    }
}

TEST_F(NoteProcessCommandsTest, VelocityScaleChangesOnlyNotesAndUndoes) {
    CStream* stream = Notes({{0, 10, 60, 100}, {1920, 10, 60, 100}});
    CEvent control(CEvent::CONTROL);
    control.SetTick(5);
    control.SetControlValue(99, 0);
    // Inserted between the two notes and given a value of its own, so a scale applied to it by
    // mistake would show at index 1.
    ASSERT_TRUE(stream->InsertEventAt(1, control));
    SelectAll({stream}, 0, 3840);
    auto* command = new CCmdVelocityScale(100, 100, FALSE);
    // The script's 10 and 120 replace the constructor's 100 and 100. The line spans the selected
    // range 0 to 3840 and not just the notes, so the note at 1920 gets 10 + 110 / 2 = 65 and not
    // 120.
    auto call = ScriptCall({10, 120});
    command->RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
    ASSERT_TRUE(command->IsDone());
    document.history.Push(command);
    EXPECT_EQ(Read(stream), (NoteList{{0, 10, 60, 10}, {1920, 10, 60, 65}}));
    EXPECT_EQ(stream->GetEvent(1)->GetControlValue(), 99);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(stream)[1].velocity, 100);

    // The note inspector's entry: a fixed percentage without a dialog.
    CCmdVelocityScale inspector(50, 50, TRUE);
    // Runs after the undo, so both velocities are 100 again and a flat 50 percent gives 50.
    ASSERT_TRUE(inspector.DoSelection(selection.get()));
    EXPECT_EQ(Read(stream), (NoteList{{0, 10, 60, 50}, {1920, 10, 60, 50}}));
}

// ---- deglitch

class ScriptedDeglitchPrompt final : public vexil_test::CancellingEditPrompts {
public:
    void KeepTransposeChoice(const TransposeChoice&) override { ADD_FAILURE() << "deglitch keeps no transpose values"; }
    // Stands in for the dialog: it notes what the command reports about the selection, then hands
    // back the prepared choice and answer. The choice is filled in on a cancel too, so the command
    // has to go by the returned answer.
    std::intptr_t RunDeglitch(CSeq* project, std::int32_t shortest, std::int32_t highest, std::int32_t softest,
                              DeglitchChoice* out) override {
        told = {shortest, highest, softest};
        toldProject = project;
        *out = choice;
        return answer;
    }
    DeglitchChoice choice;
    std::intptr_t answer = IDOK;
    std::vector<std::int32_t> told;
    CSeq* toldProject = nullptr;
};

TEST_F(NoteProcessCommandsTest, DeglitchLimitInTicksFollowsTheTempo) {
    // All three results fit limit x tempo / 6250: 10 x 12000 / 6250 = 19.2 gives 19, and 500 x
    // 12000 / 6250 = 960.
    EXPECT_EQ(CCmdDeglitch::LimitInTicks(10, 12000), 19);
    EXPECT_EQ(CCmdDeglitch::LimitInTicks(500, 12000), 960);
    // The result is far beyond 32 bits, so the limit has to be worked out and returned in a 64-bit
    // type.
    EXPECT_EQ(CCmdDeglitch::LimitInTicks(INT_MAX, 100000000), 34359738352000LL) << "no wrap for wide values";
}

TEST_F(NoteProcessCommandsTest, DeglitchDeletesShortHighAndSoftNotesStrictly) {
    ASSERT_GT(seq->GetTempoMap()->GetEntryCount(), 0);
    // Fixes the tempo that the duration limit depends on: at 12000 a limit of 10 is 19 ticks.
    seq->GetTempoMap()->GetEntry(0)->tempo = 12000;
    // The notes come in pairs around each limit: lengths 19 and 18, keys 100 and 101, velocities
    // 10 and 9. The first of each pair sits on the limit and must stay, the second is one step
    // past it and must go.
    CStream* stream = Notes({{0, 19, 60, 64}, {100, 18, 60, 64}, {200, 480, 100, 64}, {300, 480, 101, 64},
                             {400, 480, 60, 10}, {500, 480, 60, 9}});
    CEvent control(CEvent::CONTROL);
    control.SetTick(150);
    ASSERT_TRUE(stream->InsertEventAt(2, control));
    SelectAll({stream}, 0, 3840);

    ScriptedDeglitchPrompt prompt;
    // The command gets its dialog through this pointer. It refers to a local object, so it has to
    // be cleared again before the test ends.
    SetEditCommandPrompts(&prompt);
    prompt.choice.useDuration = prompt.choice.usePitch = prompt.choice.useVelocity = TRUE;
    prompt.choice.duration = 10;
    prompt.choice.durationMax = 500;
    prompt.choice.pitch = 100;
    prompt.choice.velocity = 10;
    auto* command = new CCmdDeglitch;
    ASSERT_TRUE(command->RunInteractive(selection.get()));
    document.history.Push(command);
    // The dialog is told the extremes of the selected notes as they were before any deletion, so
    // each value here belongs to a note that is then removed.
    EXPECT_EQ(prompt.told, (std::vector<std::int32_t>{18, 101, 9})) << "shortest, highest, softest";
    EXPECT_EQ(Read(stream), (NoteList{{0, 19, 60, 64}, {200, 480, 100, 64}, {400, 480, 60, 10}}));
    EXPECT_EQ(stream->GetEventCount(), 4) << "the controller stays";
    ASSERT_TRUE(document.history.Undo());
    // All six notes are back, and the two runs that follow rely on that to show that they delete
    // nothing.
    EXPECT_EQ(Read(stream).size(), 6u);

    // Every box off: nothing is a glitch.
    prompt.choice.useDuration = prompt.choice.usePitch = prompt.choice.useVelocity = FALSE;
    // With no test switched on the command still counts as done.
    CCmdDeglitch none;
    ASSERT_TRUE(none.RunInteractive(selection.get()));
    EXPECT_EQ(Read(stream).size(), 6u);

    // Cancel: not done.
    prompt.answer = IDCANCEL;
    CCmdDeglitch cancelled;
    EXPECT_FALSE(cancelled.RunInteractive(selection.get()));
    SetEditCommandPrompts(nullptr);

    // A script run with velocity limit 127 deletes every note softer than 127.
    CCmdDeglitch scripted;
    // Runs with the prompts already cleared, so a script needs no dialog. No length is below 0 and
    // no key is above 127, so only the velocity limit acts, and every note here has a velocity of
    // 64 or less.
    RunScript(scripted, {0, 127, 127});
    EXPECT_TRUE(Read(stream).empty());
    EXPECT_EQ(stream->GetEventCount(), 1);
}

}  // namespace
