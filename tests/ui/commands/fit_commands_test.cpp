// Fit to time and fit improvisation: the tempo map scaled over the range (refused beyond the
// tempo limits or for a new end at or before From), events and notes scaled about From, the
// script forms; tempos rebuilt from a played reference with the other streams moved between the
// beats; every message shown and every edit undone and redone.
#include <QMessageBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/ui/application.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/map_reads.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/cmd_fit_improv.h"
#include "ui/commands/cmd_fit_to_time.h"

namespace {

using vexil_test::ProcessNote;
using FitNotes = std::vector<ProcessNote>;

// Shared by both command suites: a test sets up streams and a selection, hands a heap-allocated
// command to Run, then compares the tempo map and the notes with literal values. Tempos are in
// hundredths of a beat per minute, so 12000 is 120 BPM.
class FitCommandsTest : public vexil_test::ProcessCommandsFixture {
protected:
    // The platform variable has to be in place before the application starts, because Qt picks its
    // platform plugin at that moment; offscreen lets the message boxes open without a display.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        CTempoEntry tempo;
        tempo.tempo = 12000;
        // Leaves a single 120 BPM entry, which is why an untouched or undone map reads as exactly
        // {12000} in these tests.
        seq->GetTempoMap()->Reset(seq, tempo);
    }
    // Runs the command, answering any message box and keeping its text.
    BOOL Run(CCommand* command) {
        // Cleared on each run, so the list holds the texts of the latest command alone; a text
        // needed for longer must be copied before the next Run.
        messages.clear();
        // The answering step is registered before Do, since Do does not return while a message box
        // waits inside it.
        vexil_test::whenModal({[this] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return true;  // nothing shown
            messages.push_back(box->text().toStdU16String());
            box->accept();
            return true;
        }});
        const BOOL done = command->Do(selection.get());
        QApplication::processEvents();
        // Decides who owns the command. A done one goes to the history and can still be read
        // through the caller's pointer; a refused one is deleted here, so that pointer must not be
        // used after Run returns FALSE.
        if (done)
            document.history.Push(command);
        else
            delete command;
        return done;
    }
    // Reads the entries in map order, so comparing the result checks their count as well as their
    // values.
    std::vector<std::int32_t> Tempos() {
        std::vector<std::int32_t> out;
        for (int i = 0; i < seq->GetTempoMap()->GetEntryCount(); ++i)
            out.push_back(seq->GetTempoMap()->GetEntry(i)->tempo);
        return out;
    }
    // The new end is an absolute tick, not a length. The command returned is meant for Run, which
    // either passes it to the history or deletes it.
    CCmdFitToTime* Fit(std::int64_t newEnd, BOOL events) {
        auto* command = new CCmdFitToTime(nullptr);
        command->SetNewEnd(Ticks(newEnd));
        command->SetEventsMode(events);
        return command;
    }
    std::vector<std::u16string> messages;
};

TEST_F(FitCommandsTest, TempoModeScalesTheRangeOnly) {
    CStream* stream = Notes({{0, 10}, {15000, 10}}, 30000);
    SelectAll({stream}, 0, 15360);
    ASSERT_TRUE(Run(Fit(7680, FALSE)));
    EXPECT_TRUE(messages.empty());
    // Four measures at 120 into two: 240 inside, 120 again after Thru.
    EXPECT_EQ(vexil_test::MapTempoTicks(seq), (std::vector<std::int32_t>{0, 15361}));
    // The tempo is multiplied by old length over new length: 12000 x 15360 / 7680 = 24000. The old
    // tempo returns at 15361, one tick past Thru, so the tick at Thru still belongs to the scaled
    // range.
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{24000, 12000}));
    ASSERT_TRUE(document.history.Undo());
    // Undo has to take the added entry away as well as restore the first value, hence a list of
    // one.
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{24000, 12000}));
}

TEST_F(FitCommandsTest, TempoModeFromInsideTheSongKeepsTheTempoBeforeFrom) {
    CStream* stream = Notes({{3840, 10}}, 30000);
    SelectAll({stream}, 3840, 7680);
    // The length from From shrinks from 3840 to 1920 ticks, which doubles the tempo. From is not
    // at the start here, so a third entry appears: 12000 stays at 0, 24000 starts at 3840 and
    // 12000 returns at 7681.
    ASSERT_TRUE(Run(Fit(3840 + 1920, FALSE)));
    EXPECT_EQ(vexil_test::MapTempoTicks(seq), (std::vector<std::int32_t>{0, 3840, 7681}));
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000, 24000, 12000}));
}

TEST_F(FitCommandsTest, RefusalsShowTheirMessageAndChangeNothing) {
    // The field done is the result expected from Run, and message tells whether a box must appear.
    // For 1840 the tempo would be 12000 x 15360 / 1840, about 100174, just over the limit of
    // 100000. A new end at Thru is a ratio of 1: it succeeds, yet the map keeps its single entry.
    const struct {
        const char* name;
        std::int64_t newEnd;
        bool done;
        bool message;
        std::u16string text;
    } cases[] = {
        // 120 x 8.35: past 1000 beats per minute.
        {"a tempo past 1000 BPM", 1840, false, true, u"16395"},
        {"the new end at Thru", 15360, true, false, u""},
        {"the new end at From", 0, false, true, u"16394"},
    };
    CStream* stream = Notes({{0, 10}}, 30000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectAll({stream}, 0, 15360);
        EXPECT_EQ(Run(Fit(c.newEnd, FALSE)), c.done ? TRUE : FALSE);
        EXPECT_EQ(messages.size(), c.message ? 1u : 0u);
        EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000}));
        // The case at Thru succeeds and so pushes a command; clearing keeps it from staying in the
        // history for the next case.
        document.history.Clear();
    }
    // The two texts differ (each is its own string).
    SelectAll({stream}, 0, 15360);
    Run(Fit(1840, FALSE));
    // Copied before the second Run empties the list. If no box came up the copy is empty, and the
    // last check of this test catches that; the inequality alone would pass.
    const std::u16string tempoText = messages.empty() ? u"" : messages[0];
    Run(Fit(0, FALSE));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0], tempoText);
    EXPECT_FALSE(tempoText.empty());
}

TEST_F(FitCommandsTest, EventsModeScalesTimesAndDurationsAboutFrom) {
    CStream* stream = Notes({{0, 480}, {960, 960}, {5000, 10}}, 30000);
    SelectAll({stream}, 0, 3840);
    ASSERT_EQ(selection->DeselectEvent(stream, 2), 1);
    // Set again after the deselection so that the scale is worked out from exactly 0 to 3840,
    // whatever the change of selection did to the range.
    selection->SetFromThru(Ticks(0), Ticks(3840));
    ASSERT_TRUE(Run(Fit(1920, TRUE)));
    // The factor is 1920 / 3840, one half: the note at 960 lasting 960 becomes 480 lasting 480.
    // The note at 5000 was deselected and keeps both its tick and its duration.
    EXPECT_EQ(Read(stream), (FitNotes{{0, 240}, {480, 480}, {5000, 10}}));
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(stream), (FitNotes{{0, 480}, {960, 960}, {5000, 10}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Read(stream)[1], (ProcessNote{480, 480}));
}

TEST_F(FitCommandsTest, FitToTimeScriptFormsWithTwoAndThreeValues) {
    CStream* stream = Notes({{960, 960}}, 30000);
    vexil_test::NumberScript script;
    SelectAll({stream}, 0, 3840);
    {
        CCmdFitToTime command(nullptr);
        // Two values, the new end and then the mode, where 1 selects events mode: 0 to 3840 is
        // halved, and the note moves from 960 to 480.
        auto call = vexil_test::ScriptCall({1920, 1});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
        EXPECT_TRUE(command.IsDone());
        EXPECT_EQ(Read(stream), (FitNotes{{480, 480}}));
    }
    SelectAll({stream}, 0, 1920);
    {
        CCmdFitToTime command(nullptr);
        // The three-value form, here in tempo mode. Stretching 1920 ticks to 3840 halves the
        // tempo: 12000 x 1920 / 3840 = 6000.
        auto call = vexil_test::ScriptCall({3840, 0, 0});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
        EXPECT_TRUE(command.IsDone());
        EXPECT_FALSE(command.IsEventsMode());
        EXPECT_EQ(Tempos().front(), 6000);
    }
}

// Adds the setup for the improvisation command, which takes the selected stream as its reference
// and reads each note in it as one played beat.
class FitImprovisationTest : public FitCommandsTest {
protected:
    // The reference on track 1 (selected whole), the performance on track 2.
    CStream* Reference(std::vector<std::int32_t> ticks) {
        FitNotes notes;
        for (std::int32_t t : ticks)
            notes.push_back({t, 10});
        CStream* reference = Notes(notes, 30000, 1);
        // Drops what earlier steps selected, so the reference is the one selected stream when the
        // command looks for it.
        selection->SelectNone();
        EXPECT_EQ(selection->SelectStream(reference), 1);
        return reference;
    }
};

TEST_F(FitImprovisationTest, TempoEntriesFollowThePlayedBeats) {
    // Each gap between reference notes stands for one beat of 960 ticks, so the tempo is 12000 x
    // 960 / gap: a gap of 480 gives 24000. Entries land on the beat ticks, not on the played ones.
    // In the last case the gaps 480, 480, 960, 960 give two entries, because a beat with the same
    // tempo as the one before adds none.
    const struct {
        const char* name;
        std::vector<std::int32_t> reference;
        std::vector<std::int32_t> ticks, tempos;
    } cases[] = {
        {"in time", {0, 960, 1920}, {0}, {12000}},
        {"twice as fast", {0, 480, 960}, {0}, {24000}},
        {"alternating", {0, 480, 1440, 1920, 2880}, {0, 960, 1920, 2880}, {24000, 12000, 24000, 12000}},
        {"equal neighbours", {0, 480, 960, 1920, 2880}, {0, 1920}, {24000, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStream* reference = Reference(c.reference);
        auto* command = new CCmdFitImprovisation;
        ASSERT_TRUE(Run(command));
        EXPECT_EQ(command->GetReference(), reference);
        EXPECT_EQ(vexil_test::MapTempoTicks(seq), c.ticks);
        EXPECT_EQ(Tempos(), c.tempos);
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000}));
        // The command in the history and the selection both refer to the reference, so they let go
        // of it before the stream is destroyed.
        document.history.Clear();
        selection->SelectNone();
        CStream::DestroyStream(reference);
    }
}

TEST_F(FitImprovisationTest, OtherStreamsMoveBetweenTheBeatsAndTheReferenceStays) {
    CStream* performance = Notes({{240, 120}, {480, 10}, {1200, 10}}, 30000, 2);
    CStream* reference = Reference({0, 480, 960});
    ASSERT_TRUE(Run(new CCmdFitImprovisation));
    // Played beats 0, 480, 960 map to 0, 960, 1920, so positions and durations double. The note at
    // 1200 lies after the last beat and goes on at the last beat's scale: 1920 + (1200 - 960) x 2
    // = 2400.
    EXPECT_EQ(Read(performance), (FitNotes{{480, 240}, {960, 20}, {2400, 20}}));
    EXPECT_EQ(Read(reference)[1].tick, 480);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Read(performance), (FitNotes{{240, 120}, {480, 10}, {1200, 10}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Read(performance)[0], (ProcessNote{480, 240}));
}

TEST_F(FitImprovisationTest, SixEightBeatsAndRefusals) {
    CMeterEntry sixEight;
    sixEight.beats = 6;
    // Code 3 stands for eighth notes, so a beat is half of the 960-tick quarter.
    sixEight.denominatorCode = 3;
    seq->GetMeterMap()->Reset(sixEight);
    CStream* performance = Notes({{240, 10}}, 30000, 2);
    Reference({0, 480, 960});
    ASSERT_TRUE(Run(new CCmdFitImprovisation));
    // Beats of 480: the reference is in time, nothing moves.
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000}));
    EXPECT_EQ(Read(performance)[0].tick, 240);
    document.history.Clear();
    // Back to the default meter, so the refusals below do not depend on 6/8.
    seq->GetMeterMap()->Reset(CMeterEntry{});

    // A gap of 4 ticks for a whole beat asks for a tempo far beyond 1000 BPM, which is refused
    // with a message.
    CStream* fast = Reference({0, 4});
    EXPECT_FALSE(Run(new CCmdFitImprovisation));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Tempos(), (std::vector<std::int32_t>{12000}));
    CStream::DestroyStream(fast);
    // One note gives no gap to measure; the command is refused, this time without a box, as it is
    // below with nothing selected.
    CStream* single = Reference({100});
    EXPECT_FALSE(Run(new CCmdFitImprovisation));
    EXPECT_TRUE(messages.empty());
    CStream::DestroyStream(single);
    selection->SelectNone();
    EXPECT_FALSE(Run(new CCmdFitImprovisation));
}

}  // namespace
