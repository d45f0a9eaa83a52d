// Quantize: the grid snapping routine (swing, window, strength, offset, measure restarts, clamps),
// the command's handling of notes, durations, other kinds, hairpins and audio clips with undo and
// redo, the note-value table and the script forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "interfaces/script_context.h"
#include "model/seq/seq.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/meter_map.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/quantize.h"

namespace {

using vexil_test::ProcessNote;
using vexil_test::ScriptCall;

// Quantize options are one shared object behind GetQuantizeOptions(), so a value set by one test
// would carry over into the next. The fixture therefore resets them on both sides of each test,
// after the base fixture is up and before it goes down.
class QuantizeCommandTest : public vexil_test::ProcessCommandsFixture {
protected:
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        ResetOptions();
    }
    void TearDown() override {
        ResetOptions();
        ProcessCommandsFixture::TearDown();
    }
    static void ResetOptions() {
        QuantizeOptions& o = GetQuantizeOptions();
        // CPropInt takes the value, then its lowest and highest allowed value. The 240-tick grid
        // is a sixteenth of a 3840-tick 4/4 measure, and the expected ticks below are worked out
        // from it.
        o.resolution = CPropInt(240, INT32_MIN, INT32_MAX);
        o.strength = CPropInt(100, 1, 100);
        o.startTimes = CPropBool(TRUE);
        o.durations = CPropBool(TRUE);
        // The tail is the group of options the shortest script form leaves out: swing, window,
        // offset, the kinds filter and the spare flag.
        o.ResetTail();
    }
    // Only the beat count of the first meter entry changes. With 960 ticks to the beat a measure
    // then lasts 2880 ticks instead of 3840.
    void SetThreeFour() {
        CMeterEntry entry;
        entry.beats = 3;
        ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, entry, true));
    }
    // The ticks come in stream order, which is not checked to be time order, so a caller that
    // wants them ascending has to sort them.
    std::vector<std::int32_t> Ticks(CStream* stream) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            stream->GetEventAndTick(i, &tick);
            out.push_back(tick);
        }
        return out;
    }
    vexil_test::NumberScript script;
};

TEST_F(QuantizeCommandTest, QuantizeTimeFollowsTheGridSwingWindowAndStrength) {
    // `moved` is the return value, `expected` the tick afterwards and `next` the grid point after
    // the chosen target, which is reported even when the window keeps the tick in place. With
    // swing 66 the off-beat sits at 66 percent of a 480-tick pair, 316.8 cut to 316. With window
    // 40, tick 200 is 40 ticks from 240 and moves, while 100 and 130 are 100 and 110 ticks from
    // their points and stay. Offset -100 puts points at -100 and 140, so 5 goes to -100 and is
    // raised to 0.
    const struct {
        const char* what;
        std::int32_t t, resolution, strength, swing, window, offset;
        int moved;
        std::int32_t expected, next;
    } cases[] = {
        {"nearer the upper point", 130, 240, 100, 50, 100, 0, 1, 240, 480},
        {"a tie goes up", 120, 240, 100, 50, 100, 0, 1, 240, 480},
        {"nearer the lower point", 100, 240, 100, 50, 100, 0, 1, 0, 240},
        {"swing 66 puts the off-beat at 316", 300, 240, 100, 66, 100, 0, 1, 316, 480},
        {"swing 66: after the off-beat", 400, 240, 100, 66, 100, 0, 1, 480, 796},
        {"window 40 keeps 100", 100, 240, 100, 50, 40, 0, 0, 100, 240},
        {"window 40 keeps 130", 130, 240, 100, 50, 40, 0, 0, 130, 480},
        {"window 40 moves 200", 200, 240, 100, 50, 40, 0, 1, 240, 480},
        {"strength 50", 130, 240, 50, 50, 100, 0, 1, 185, 480},
        {"an offset shifts the grid", 125, 240, 100, 50, 100, 10, 1, 10, 250},
        {"a negative result clamps to 0", 5, 240, 100, 50, 100, -100, 1, 0, 140},
        {"the top clamps", 2147483640, 240, 100, 50, 100, 0, 1, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // QuantizeTime changes the tick in place, so each row works on a copy.
        std::int32_t t = c.t;
        // No row expects -1, so a call that leaves `next` unwritten fails the comparison.
        std::int32_t next = -1;
        EXPECT_EQ(
            QuantizeTime(seq, &t, c.resolution, c.strength, c.swing, c.window, c.offset, &next),
            c.moved);
        EXPECT_EQ(t, c.expected);
        // The largest int marks a row whose next point is not compared; only the clamped tick
        // itself counts there.
        if (c.next != 2147483647) {
            EXPECT_EQ(next, c.next);
        }
    }
}

TEST_F(QuantizeCommandTest, TheGridRestartsAtEveryMeasureStart) {
    ASSERT_NO_FATAL_FAILURE(SetThreeFour());
    // Tick 2870 is 10 ticks before the second measure at 2880. Inside the first measure the 1920
    // grid has only 0 and 1920, as 3840 lies beyond its end, so the tick goes back 950 ticks.
    std::int32_t t = 2870;
    EXPECT_EQ(QuantizeTime(seq, &t, 1920, 100, 50, 100, 0, nullptr), 1);
    EXPECT_EQ(t, 1920) << "the next measure's start is not a candidate";
    // Tick 2900 belongs to the second measure, whose grid counts from 2880: the candidates are
    // 2880 and 4800. A grid counted from zero would have given 1920 or 3840.
    t = 2900;
    EXPECT_EQ(QuantizeTime(seq, &t, 1920, 100, 50, 100, 0, nullptr), 1);
    EXPECT_EQ(t, 2880);
}

TEST_F(QuantizeCommandTest, StrengthHelpersTruncateTowardZero) {
    EXPECT_EQ(ApplyStrength(130, 110, 50), 185);
    // Half of -101 is -50.5, cut to -50, so the result is 80. Rounding down would give 79.
    EXPECT_EQ(ApplyStrength(130, -101, 50), 80);
    EXPECT_EQ(ApplyStrength(130, 110, 0), 130);
    EXPECT_EQ(BlendByStrength(30, 240, 0), 30);
    EXPECT_EQ(BlendByStrength(30, 240, 100), 240);
    // The arguments are from, to and strength: 33 percent of -210 is -69.3, cut to -69, and 240 -
    // 69 is 171.
    EXPECT_EQ(BlendByStrength(240, 30, 33), 171);
    // The product 2147483647 * 99 does not fit in 32 bits, so this row fails if the multiplication
    // is not done in a wider type.
    EXPECT_EQ(BlendByStrength(0, 2147483647, 99), 2126008810);
}

TEST_F(QuantizeCommandTest, NotesMoveAndStretchAndTheCommandUndoesAndRedoes) {
    // Each note is given as start, duration and key.
    CStream* stream = Notes({{100, 30, 60}, {250, 5, 62}, {500, 100, 64}});
    SelectAll({stream}, 0, 3840);
    // This command is made with new because it is pushed on the history, which undoes and redoes
    // it later. Tests that never push it use a local object.
    auto* command = new CCmdQuantize;
    ASSERT_TRUE(command->Do(selection.get()));
    document.history.Push(command);
    // 100 → 0 and its end 130 → 240; 250 → 240, its end 255 → 240 stretches to the next point
    // 480; 500 → 480, end 600 → 720.
    const std::vector<ProcessNote> done{{0, 240, 60}, {240, 240, 62}, {480, 240, 64}};
    EXPECT_EQ(Read(stream), done);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(stream),
              (std::vector<ProcessNote>{{100, 30, 60}, {250, 5, 62}, {500, 100, 64}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Read(stream), done);
}

TEST_F(QuantizeCommandTest, DurationsWithoutStartTimesMeasureFromTheUnchangedStart) {
    // With start times off the start stays at 100 while the end at 130 still goes to 240, so the
    // length becomes 240 - 100 = 140.
    GetQuantizeOptions().startTimes = CPropBool(FALSE);
    CStream* stream = Notes({{100, 30, 60}});
    SelectAll({stream}, 0, 3840);
    CCmdQuantize command;
    ASSERT_TRUE(command.Do(selection.get()));
    EXPECT_EQ(Read(stream), (std::vector<ProcessNote>{{100, 140, 60}}));
}

TEST_F(QuantizeCommandTest, OnlyNotesLyricsAndAudioUnlessSwitchedOffAndHairpinsGetLengths) {
    for (const BOOL only : {TRUE, FALSE}) {
        SCOPED_TRACE(only);
        // Each pass adds a new stream, and the stream of the pass before must not stay selected.
        selection->SelectNone();
        GetQuantizeOptions().onlyNotesLyricsAudio = CPropBool(only);
        CStream* stream = Notes({{100, 30, 60}});
        CEvent control(CEvent::CONTROL);
        control.SetTick(130);
        // The insert positions follow the ticks 100, 130, 350 and 370, so the stream is in time
        // order before the command runs.
        ASSERT_TRUE(stream->InsertEventAt(1, control));
        CEvent lyric(CEvent::LYRIC);
        lyric.SetTick(350);
        ASSERT_TRUE(stream->InsertEventAt(2, lyric));
        CEvent hairpin(CEvent::HAIRPIN);
        hairpin.SetTick(370);
        hairpin.SetDuration(20);
        ASSERT_TRUE(stream->InsertEventAt(3, hairpin));
        SelectAll({stream}, 0, 3840);
        CCmdQuantize command;
        ASSERT_TRUE(command.Do(selection.get()));
        std::vector<std::int32_t> ticks = Ticks(stream);
        // Sorting leaves the order of the moved events out of the check. With the filter on, only
        // the note (to 0) and the lyric (350 to 240) move; with it off, the control goes from 130
        // to 240 and the hairpin from 370 to 480 as well.
        std::sort(ticks.begin(), ticks.end());
        if (only)
            EXPECT_EQ(ticks, (std::vector<std::int32_t>{0, 130, 240, 370}));
        else
            EXPECT_EQ(ticks, (std::vector<std::int32_t>{0, 240, 240, 480}));
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
            if (stream->GetEvent(i)->GetKind() == CEvent::HAIRPIN && !only) {
                // The hairpin's start 370 and its end 390 both snap to 480, which would leave no
                // length, so the end goes on to 720. The shift by 16 drops the fraction of a tick.
                CXTime length;
                stream->GetEvent(i)->GetDurationTime(length, false);
                EXPECT_EQ(length.GetTicks64() >> 16, 240)
                    << "the end reaches the point after its start's target";
            }
    }
}

TEST_F(QuantizeCommandTest, AudioClipsMoveByTheirAnchorAndLoopingClipsStay) {
    vexil_test::FakeAudioEventLayer audioLayer;
    AddTracks({8});
    Track(8)->SetOutputPort(-1);
    // Makes a 3840-tick clip at time zero whose anchor is the given offset. These times count
    // 65536 units to the tick, so whole ticks are multiplied by that.
    const auto clip = [&](std::int64_t offsetUTicks) {
        CStream* audio = CStream::CreateStream(Track(8), 0, CStream::kTrackStream);
        EXPECT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
        audio->SetStart(CXTime(seq->GetTimeServer(), std::int64_t{0}));
        audio->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{3840} * 65536), 0);
        EXPECT_EQ(audio->SetOffset(CXTime(seq->GetTimeServer(), offsetUTicks)), S_OK);
        return audio;
    };
    // The narrow window separates the clips: 230 is 10 ticks from 240 and snaps, while 100.61 is
    // far from both 0 and 240.
    GetQuantizeOptions().window = CPropInt(10, 1, 100);
    CStream* moved = clip(std::int64_t{230} * 65536);
    CStream* rounded = clip(std::int64_t{100} * 65536 + 40000);  // 100.61 ticks, outside the window
    CStream* looping = clip(std::int64_t{230} * 65536);
    // This clip has the same offset as `moved`, so the loop remix is the only reason for it to
    // stay at 230.
    ASSERT_NE(looping->EnsureLoopRemix(), nullptr);
    SelectAll({moved, rounded, looping}, 0, 3840);
    auto* command = new CCmdQuantize;
    ASSERT_TRUE(command->Do(selection.get()));
    document.history.Push(command);
    EXPECT_EQ(moved->GetAbsOffset().GetTicks64(), std::int64_t{240} * 65536);
    // A clip outside the window is still rounded to a whole tick, 100.61 to 101. Undo must bring
    // back the exact fraction, not the rounded tick.
    EXPECT_EQ(rounded->GetAbsOffset().GetTicks64(), std::int64_t{101} * 65536);
    EXPECT_EQ(looping->GetAbsOffset().GetTicks64(), std::int64_t{230} * 65536);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(moved->GetAbsOffset().GetTicks64(), std::int64_t{230} * 65536);
    EXPECT_EQ(rounded->GetAbsOffset().GetTicks64(), std::int64_t{100} * 65536 + 40000);
}

TEST_F(QuantizeCommandTest, NoteValueTableAndCaseBlindLookup) {
    // A row's ticks are 3840 divided by its divisor: row 7 with 16 gives 240, row 5 with 8 gives
    // 480.
    const std::int32_t divisors[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48};
    ASSERT_EQ(GetNoteValueCount(), 11);
    for (std::int32_t row = 0; row < 11; ++row)
        EXPECT_EQ(GetNoteValueDivisor(row), divisors[row]);
    WCHAR text[80];
    EXPECT_GT(GetNoteValueText(7, text, 80), 0);
    CString upper(text);
    upper.MakeUpper();
    // The lookup returns the divisor, not the row number, and 0 when no text matches, which no row
    // uses as a divisor.
    EXPECT_EQ(FindNoteValueByText(upper.GetString()), 16);
    EXPECT_EQ(FindNoteValueByText(u"no such value"), 0);
}

TEST_F(QuantizeCommandTest, ScriptFormsReadTheirOptionsAndResetTheTail) {
    CStream* stream = Notes({{100, 30, 60}});
    SelectAll({stream}, 0, 3840);
    QuantizeOptions& o = GetQuantizeOptions();
    // The accepted forms have 4, 7, 8 or 9 values after the leading word. Resolution comes first,
    // and the optional values follow in the order swing, window, offset, kinds filter, spare flag.
    const struct {
        std::vector<std::int32_t> values;
        std::int32_t swing, window, offset;
        BOOL only, spare;
    } cases[] = {
        {{480, 100, 1, 1}, 50, 100, 0, TRUE, FALSE},
        {{480, 100, 1, 1, 60, 90, 5}, 60, 90, 5, TRUE, FALSE},
        {{480, 100, 1, 1, 60, 90, 5, 0}, 60, 90, 5, FALSE, FALSE},
        {{480, 100, 1, 1, 60, 90, 5, 0, 1}, 60, 90, 5, FALSE, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size() + 1);
        // Both values differ from their defaults, so the short forms pass only if the command
        // resets what the script left out instead of keeping 77 and TRUE.
        o.swing = CPropInt(77, 1, 99);
        o.spareFlag = CPropBool(TRUE);
        vexil_test::ScriptWords call{vexil_test::ScriptLong(0)};
        for (std::int32_t v : c.values)
            call.push_back(vexil_test::ScriptLong(v));
        CCmdQuantize command;
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(),
                              &script);
        EXPECT_TRUE(command.IsDone());
        EXPECT_EQ(o.resolution.Get(), 480);
        EXPECT_EQ(o.swing.Get(), c.swing);
        EXPECT_EQ(o.window.Get(), c.window);
        EXPECT_EQ(o.offset.Get(), c.offset);
        EXPECT_EQ(o.onlyNotesLyricsAudio.Get(), c.only);
        EXPECT_EQ(o.spareFlag.Get(), c.spare);
        // Puts the note back to 100 so that the next form starts from the same stream.
        command.Undo();
    }
    // Counts of 3, 5 and 10 values fall below, between and above the accepted forms.
    for (const std::vector<std::int32_t>& wrong :
         {std::vector<std::int32_t>{480, 100, 1}, std::vector<std::int32_t>{480, 100, 1, 1, 50},
          std::vector<std::int32_t>{480, 100, 1, 1, 50, 100, 0, 1, 0, 0}}) {
        vexil_test::ScriptWords call{vexil_test::ScriptLong(0)};
        for (std::int32_t v : wrong)
            call.push_back(vexil_test::ScriptLong(v));
        CCmdQuantize command;
        try {
            command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()),
                                  call.data(), &script);
            ADD_FAILURE() << "no error for " << call.size() << " values";
        } catch (const CScriptError& error) {
            EXPECT_EQ(error.code, CScriptContext::kErrArgCount);
        }
        // A refused call must not count as done, since nothing was applied that could be undone.
        EXPECT_FALSE(command.IsDone());
    }
    // A resolution below 1 from a script becomes 1 rather than reaching the grid.
    auto call = ScriptCall({0, 100, 1, 0});
    CCmdQuantize command;
    command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(),
                          &script);
    EXPECT_EQ(o.resolution.Get(), 1);
}

}  // namespace
