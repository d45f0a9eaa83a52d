// The undoable command base: its life cycle over the journal, the
// transport it suspends, its refusals, and its name from the main menu.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/settings/ui_hooks.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/command.h"

namespace {

// A command whose steps the test writes.
class ScriptedCommand final : public CCommand {
public:
    std::uint32_t GetCommandId() override { return 40001; }
    // Keeps the journal it is handed so that a test can check it is the one GetJournal() returns.
    // The prepare flag lets a test make the run fail before DoIt.
    BOOL Prepare(CSelection*, CDuperSwapper* journal) override {
        prepared = journal;
        return prepare;
    }
    // Without a script this returns FALSE, so a bare ScriptedCommand counts as a failing one. The
    // script gets the command itself to reach the journal calls, and the working selection to
    // reach the duplicates.
    BOOL DoIt(CSelection* working) override { return doIt ? doIt(this, working) : FALSE; }
    BOOL CanSwapUnguarded(CSelection*) override { return unguarded; }
    using CCommand::JournalAddNewTrack;
    using CCommand::JournalDropTrack;

    BOOL prepare = TRUE;
    BOOL unguarded = FALSE;
    CDuperSwapper* prepared = nullptr;
    std::function<BOOL(ScriptedCommand*, CSelection*)> doIt;
};

// Reports the engine transport as running by default, so a run has something to suspend, and the
// guard journal records each suspend and resume in order. Tests that need a stopped transport
// clear the flag first.
class CommandTest : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        transport.running = 1;
    }
    // A command that creates track 9 at display position 2.
    std::unique_ptr<ScriptedCommand> CreatingTrackNine() {
        auto command = std::make_unique<ScriptedCommand>();
        command->doIt = [](ScriptedCommand* self, CSelection* working) {
            // The track is made in the working selection's project and then journalled with its
            // position, which is what lets Undo take it out and Redo put it back in the same
            // place.
            CTrack* track = CTrack::CreateTrack(working->GetSeq(), 9, 0, 1);
            self->JournalAddNewTrack(track, 2);
            return track ? TRUE : FALSE;
        };
        return command;
    }

    vexil_test::GuardJournal guardJournal;
    vexil_test::FakeEngineTransport transport{&guardJournal};
};

// Fails once in Prepare and once in DoIt, and expects the same outcome both times. The scripted
// rename goes to a duplicate of track 2, so the project's own track must still be called "two"
// afterwards.
TEST_F(CommandTest, AFailingRunLeavesEverythingAsItWasAndItsDuplicatesGoWithIt) {
    Track(2)->SetName(u"two");
    for (const bool failInPrepare : {true, false}) {
        SCOPED_TRACE(failInPrepare);
        guardJournal.clear();
        // The count runs on over both passes, so each pass measures from its own starting value.
        const std::size_t deletedBefore = AudioDocsDeleted();
        auto command = std::make_unique<ScriptedCommand>();
        selection->SelectTrackId(2, TRUE);
        command->prepare = failInPrepare ? FALSE : TRUE;
        bool ran = false;
        command->doIt = [&ran](ScriptedCommand*, CSelection* working) {
            ran = true;
            CTrack* duplicate = nullptr;
            working->GetSeq()->GetTrackById(2, &duplicate);
            duplicate->SetName(u"changed");
            return FALSE;
        };

        EXPECT_FALSE(command->Do(selection.get()));
        // A failing Prepare ends the run before DoIt is called.
        EXPECT_EQ(ran, !failInPrepare);
        EXPECT_EQ(command->GetState(), CCommand::kNew);
        EXPECT_FALSE(command->IsDone());
        EXPECT_EQ(Track(2)->GetName(TRUE), CString(u"two"));
        EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(document.history.GetCount(), 0);
        // The transport is resumed on the failure path too, exactly once for its one suspend.
        EXPECT_EQ(guardJournal, (vexil_test::GuardJournal{"suspend", "resume"}));
        EXPECT_EQ(transport.running, 1);
        // A command that never became done has nothing to undo, so the call is refused.
        EXPECT_FALSE(command->Undo());
        // The journal stays with the command until the command goes.
        ASSERT_NE(command->GetJournal(), nullptr);
        EXPECT_EQ(document.history.GetLiveJournalCount(), 1);
        command.reset();
        EXPECT_EQ(document.history.GetLiveJournalCount(), 0);
        EXPECT_EQ(AudioDocsDeleted(), deletedBefore + 1);
    }
}

// Undo works only on a done command and Redo only on an undone one, so each refuses when called
// twice in a row. Position 2 counts from zero, which puts track 9 between 2 and 3.
TEST_F(CommandTest, DoneCommandsUndoAndRedoOnceEach) {
    auto command = CreatingTrackNine();
    ASSERT_TRUE(command->Do(selection.get()));
    EXPECT_EQ(command->prepared, command->GetJournal());
    EXPECT_TRUE(command->IsDone());
    EXPECT_EQ(guardJournal, (vexil_test::GuardJournal{"suspend", "resume"}));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 9, 3, 4, 5}));
    EXPECT_FALSE(command->Redo());

    EXPECT_TRUE(command->Undo());
    EXPECT_FALSE(command->Undo());
    EXPECT_TRUE(command->IsUndone());
    EXPECT_FALSE(seq->HasTrackId(9));
    EXPECT_TRUE(command->Redo());
    EXPECT_FALSE(command->Redo());
    EXPECT_EQ(IdAt(2), 9);
}

// With the transport stopped, a run records neither suspend nor resume. Push takes the released
// pointer, so from there the history owns the command, and clearing it brings the live journal
// count to zero.
TEST_F(CommandTest, TheHistoryDrivesAPushedCommand) {
    transport.running = 0;
    auto command = CreatingTrackNine();
    ASSERT_TRUE(command->Do(selection.get()));
    EXPECT_TRUE(guardJournal.empty());
    ASSERT_TRUE(document.history.Push(command.release()));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // One command was pushed, so a second undo finds nothing left.
    EXPECT_FALSE(document.history.Undo());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 9, 3, 4, 5}));
    EXPECT_EQ(document.history.GetLiveJournalCount(), 1);
    document.history.Clear();
    EXPECT_EQ(document.history.GetLiveJournalCount(), 0);
}

TEST_F(CommandTest, RemovingTheFirstTrackIsUndoneToTheFront) {
    selection->SelectTrackId(1, TRUE);
    ScriptedCommand command;
    command.doIt = [](ScriptedCommand* self, CSelection* working) {
        CTrack* duplicate = nullptr;
        if (FAILED(working->GetSeq()->GetTrackById(1, &duplicate)))
            return FALSE;
        // The drop is journalled while the duplicate still exists; destroying it first would hand
        // the journal a dead pointer.
        self->JournalDropTrack(duplicate);
        CTrack::DestroyTrack(duplicate);
        return TRUE;
    };
    ASSERT_TRUE(command.Do(selection.get()));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 3, 4, 5}));
    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // Position 0 is the edge case here: no track stands before it to serve as a reference for
    // putting track 1 back.
    EXPECT_EQ(IdAt(0), 1);
}

// A guarded command sends the notices 30 and 31 around each swap. Do, Undo, Redo and Undo make
// four swaps and so four pairs; an unguarded command sends none for any of them.
TEST_F(CommandTest, AnUnguardedCommandSwapsWithoutTheEditBracketEveryTime) {
    for (const BOOL unguarded : {FALSE, TRUE}) {
        SCOPED_TRACE(unguarded);
        document.bracketNotices.clear();
        auto command = CreatingTrackNine();
        command->unguarded = unguarded;
        ASSERT_TRUE(command->Do(selection.get()));
        ASSERT_TRUE(command->Undo());
        ASSERT_TRUE(command->Redo());
        ASSERT_TRUE(command->Undo());
        if (unguarded)
            EXPECT_TRUE(document.bracketNotices.empty());
        else
            EXPECT_EQ(document.bracketNotices,
                      (std::vector<std::int32_t>{30, 31, 30, 31, 30, 31, 30, 31}));
    }
}

// A null selection is refused before a journal is made.
TEST_F(CommandTest, WithoutASelectionNothingRuns) {
    ScriptedCommand command;
    EXPECT_FALSE(command.Do(nullptr));
    EXPECT_EQ(command.GetJournal(), nullptr);
    EXPECT_EQ(transport.running, 1);
}

struct MenuCase {
    const char16_t* text;
    bool japanese;
    const char16_t* expected;
};

// Text is cut at a tab or \b, then loses a trailing ellipsis and its ampersands:
// "&Quantize...\tCtrl+Q" becomes "Quantize". Both ampersands of "Cut && Paste" go, which leaves
// two spaces. In the Japanese UI a closed mnemonic group goes as a whole, so "Slide(&S)..." gives
// "Slide" and not "Slide(S)"; an unclosed one loses only its ampersand.
TEST(MenuItemText, CleaningCutsAcceleratorsEllipsesAndMnemonics) {
    int row = 0;
    for (const MenuCase& c : {
             MenuCase{u"&Copy\tCtrl+C", false, u"Copy"},
             MenuCase{u"&Quantize...\tCtrl+Q", false, u"Quantize"},
             MenuCase{u"Fit to &Time...", false, u"Fit to Time"},
             MenuCase{u"Right\bAligned", false, u"Right"},
             MenuCase{u"Cut && Paste", false, u"Cut  Paste"},
             MenuCase{u"Slide(&S)...", true, u"Slide"},
             MenuCase{u"Slide(&S)...", false, u"Slide(S)"},
             MenuCase{u"Slide(&S", true, u"Slide(S"},
             MenuCase{u"Slide(&", true, u"Slide("},
             MenuCase{u"", false, u""},
         }) {
        SCOPED_TRACE(row++);
        SetJapaneseUI(c.japanese ? TRUE : FALSE);
        CString text(c.text);
        CleanMenuItemText(&text);
        EXPECT_EQ(text, CString(c.expected));
    }
    // The UI language is a global setting, so it is put back for the tests that follow.
    SetJapaneseUI(FALSE);
}

TEST(MenuItemText, ComesFromTheInstalledMenuAsAValueOfItsOwn) {
    // Before a lookup is installed, an id yields an empty string.
    EXPECT_EQ(GetMenuItemText(40001), CString());
    SetMenuTextLookup([](std::uint32_t id, CString* text) {
        if (id == 40001)
            *text = u"&Transpose...\tCtrl+T";
        else if (id == 40002)
            *text = u"&Length...";
        else
            return FALSE;
        return TRUE;
    });
    const CString first = GetMenuItemText(40001);
    const CString second = GetMenuItemText(40002);
    // Checked after the second lookup, so a result held in a shared buffer would show up here as
    // "Length".
    EXPECT_EQ(first, CString(u"Transpose"));
    EXPECT_EQ(second, CString(u"Length"));
    // The lookup returns FALSE for this id, which also gives an empty string.
    EXPECT_EQ(GetMenuItemText(1), CString());
    ScriptedCommand command;
    // GetName() goes by the command id, 40001, and returns the cleaned menu text.
    EXPECT_EQ(command.GetName(), CString(u"Transpose"));
    // The lookup is global too and would otherwise stay installed for later tests.
    SetMenuTextLookup(nullptr);
}

}  // namespace
