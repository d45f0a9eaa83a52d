// The document's edit commands in the program's main window, reached by menu clicks and keys:
// Undo and Redo name the record they act on and are off while recording or while a started
// playback waits; Undo History opens its dialog; Select All toggles every track and the whole
// range; Select by Time takes typed times and refuses From after Thru; a command handed to the
// document is kept when done and deleted exactly once otherwise; the context helpers reach the
// active document, the status line and new tracks and streams.
#include <QMessageBox>

#include "midi/instruments/soundfonts.h"
#include "midi/ui/soundfonts_dlg.h"
#include "model/project/soundfont_banks.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/system_info.h"
#include "resources/string_table.h"
#include "tests/support/cstring_printer.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/command_context.h"
#include "ui/commands/select_by_time_dlg.h"

namespace {

using doc_window_test::DocWindowTest;
using doc_window_test::RenameTrackCommand;
using commands::kCmdRedo;
using commands::kCmdUndo;
using commands::kCmdUndoHistory;

// Positions in the Edit popup, as ClickEdit() takes them. The tests pass -1 in their place to read
// the item states without running a command.
constexpr int kUndoItem = 0, kRedoItem = 1, kHistoryItem = 2, kSelectAllItem = 9, kSelectByTimeItem = 10;

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

// Every test starts with tracks 101, 102 and 103, and the tests name tracks by these ids, not by
// position.
class DocCommandsWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // An ASSERT that fails in the base SetUp() only leaves that function, so this check keeps
        // tracks from being added to a window that was not built.
        if (HasFatalFailure())
            return;
        for (std::int32_t id : {101, 102, 103})
            ASSERT_NO_FATAL_FAILURE(AddTrack(id));
    }
    // Gives the tick at which a measure starts (beat 1, tick 0). CXTime values carry 16 more
    // fraction bits, so the tests multiply the result by 65536 before comparing.
    std::int32_t Ticks(std::int32_t measure) {
        std::int32_t ticks = 0;
        doc_->GetSeq()->MbtToTicks(&ticks, measure, 1, 0);
        return ticks;
    }
};

TEST_F(DocCommandsWindowTest, UndoAndRedoByMenuAndKeyCarryTheNameOfTheirRecord) {
    const CString original = Track(102)->GetName();
    PushRename(101, u"Lead");
    PushRename(102, u"Bass");
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 2);
    ASSERT_EQ(Track(102)->GetName(), CString(u"Bass"));
    // After each step the automation groups jump to the project's now time.
    ASSERT_FALSE(audioDocs_.automations.empty());
    // Taken by reference, so the checks below see the jumps that are recorded after this line.
    auto& moves = audioDocs_.automations.back()->groupNowMoves;
    // A now time other than zero is needed: a jump to an unset time of 0 would otherwise look the
    // same as a jump to now.
    doc_->GetSeq()->SetNowTicks(std::int64_t{960} * 65536);
    const std::int64_t now = doc_->GetSeq()->GetNowRefTime();
    ASSERT_GT(now, 0);
    // Drops whatever the renames and the change of now time recorded, so the count starts with the
    // first undo.
    moves.clear();
    using Moves = std::vector<std::pair<std::int64_t, std::int64_t>>;

    // The states are those of the menu as it opened, before the click took effect: Redo is still
    // off in them, although the rename is already undone when the call returns.
    auto states = ClickEdit(kUndoItem, {kCmdUndo, kCmdRedo, kCmdUndoHistory});
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].text, u"&Undo Rename Bass");
    EXPECT_TRUE(states[0].enabled);
    EXPECT_FALSE(states[1].enabled) << "nothing to redo yet";
    EXPECT_TRUE(states[2].enabled);
    EXPECT_EQ(Track(102)->GetName(), original) << "the menu's Undo took the rename back";
    EXPECT_EQ(moves, (Moves{{now, now}}));

    states = ClickEdit(-1, {kCmdUndo, kCmdRedo});
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].text, u"&Undo Rename Lead");
    EXPECT_EQ(states[1].text, u"&Redo Rename Bass\tCtrl+Y");
    EXPECT_TRUE(states[1].enabled);

    // Ctrl+Z and Ctrl+Y in the project window.
    ::SetFocus(frameHwnd_);
    // This undoes Rename Lead, the older record, and moves the history from position 1 to 0.
    // Ctrl+Y then redoes just that one, so Rename Bass is left for the menu's Redo further down.
    vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_NE(Track(101)->GetName(), CString(u"Lead"));
    vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(Track(101)->GetName(), CString(u"Lead"));

    ClickEdit(kRedoItem);
    EXPECT_EQ(Track(102)->GetName(), CString(u"Bass")) << "the menu's Redo";
    EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), 2);
    // One jump each for the menu's Undo, Ctrl+Z, Ctrl+Y and the menu's Redo makes 4; reading the
    // states with -1 adds none.
    EXPECT_EQ(moves, (Moves(4, {now, now}))) << "menu and keys, undo and redo";
}

TEST_F(DocCommandsWindowTest, HistoryItemsAreOffWhileRecordingOrWhileAStartedPlaybackWaits) {
    PushRename(101, u"Lead");
    PushRename(102, u"Bass");
    // Position 1 of 2 leaves one record to undo and one to redo, so an empty history cannot be the
    // reason when the items turn out to be off.
    ASSERT_TRUE(doc_->GetUndoHistory()->Undo());
    const struct {
        const char* name;
        void (*set)(BOOL);
    } flags[] = {{"recording", &shell::SetTransportRecording}, {"start pending", &shell::SetTransportStartPending}};
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.name);
        flag.set(TRUE);
        const auto states = ClickEdit(-1, {kCmdUndo, kCmdRedo, kCmdUndoHistory});
        ASSERT_EQ(states.size(), 3u);
        for (const auto& state : states)
            EXPECT_FALSE(state.enabled) << platform::text::toUtf8(state.text);
        // The key of a disabled item only beeps.
        const unsigned beeps = platform::ui::beepCount();
        ::SetFocus(frameHwnd_);
        vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
        Turn();
        EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), 1);
        EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
        // The flag is shared state outside the fixture, so it goes off before the next one is
        // tried; each flag must turn the items off by itself.
        flag.set(FALSE);
    }
    const auto states = ClickEdit(-1, {kCmdUndo, kCmdRedo, kCmdUndoHistory});
    ASSERT_EQ(states.size(), 3u);
    for (const auto& state : states)
        EXPECT_TRUE(state.enabled) << platform::text::toUtf8(state.text);
}

TEST_F(DocCommandsWindowTest, UndoHistoryOpensTheHistoryDialogWithTheRecords) {
    PushRename(101, u"Lead");
    int listed = -1;
    ClickEdit(kHistoryItem, {}, {[&] {
                  // The dialog is recognised by a child with the id 1065, the same list whose rows
                  // are counted next. The step returns false while there is no such dialog.
                  const HWND dialog = FindEditDialog(1065);
                  if (!dialog)
                      return false;
                  listed = static_cast<int>(SendMessageW(GetDlgItem(dialog, 1065), LB_GETCOUNT, 0, 0));
                  ClickEditDialogButton(dialog, IDCANCEL);
                  return true;
              }});
    EXPECT_EQ(listed, 2) << "the record and the start";
    EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), 1) << "Cancel changes nothing";
}

// The Options popup of the project's menu: its place on the bar and its items (separators and
// submenus counted).
constexpr int kOptionsMenu = 4, kOptionsItems = 19;

TEST_F(DocCommandsWindowTest, TheSoundFontCommandNeedsTheManagerAndRunsTheBanksDialogForTheProject) {
    using commands::kCmdSoundFonts;
    // The test begins unloaded because the item's state follows the manager library: the first
    // query must find it missing, the second loaded.
    UnloadSoundFontManager();
    doc_window_test::ItemAnswerCmdUI without(kCmdSoundFonts);
    doc_->OnCmdMsg(kCmdSoundFonts, CN_UPDATE_COMMAND_UI, &without, nullptr);
    EXPECT_EQ(without.enabled, 0) << "no manager library";
    // Where the library cannot load, the test is skipped here, after the part that does without it
    // has been checked.
    if (!LoadSoundFontManager()) GTEST_SKIP() << "the manager library does not load here";
    doc_window_test::ItemAnswerCmdUI with(kCmdSoundFonts);
    doc_->OnCmdMsg(kCmdSoundFonts, CN_UPDATE_COMMAND_UI, &with, nullptr);
    EXPECT_EQ(with.enabled, 1);

    doc_->GetSeq()->GetSoundFontBanks()->SetBank(4, u"/sounds/kit.sf2");
    int rows = 0;
    std::u16string row4;
    view_.hints.clear();
    // Options > SoundFonts, the third item from the popup's end (Project and Control Surfaces follow).
    const auto states = ClickMenu(kOptionsMenu, kOptionsItems, kOptionsItems - 3, {kCmdSoundFonts}, {[&] {
        const HWND dialog = FindEditDialog(CSoundFontsDlg::kList);
        if (!dialog) return false;
        rows = static_cast<int>(SendMessageW(GetDlgItem(dialog, CSoundFontsDlg::kList), LB_GETCOUNT, 0, 0));
        // The row's text comes from a second dialog object over the same project, which is never
        // shown; the row count comes from the list on screen.
        row4 = CSoundFontsDlg(doc_->GetSoundFontProject(), nullptr).RowText(4);
        ClickEditDialogButton(dialog, IDOK);
        return true;
    }});
    Turn();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].text, u"Sound&Fonts...");
    EXPECT_TRUE(states[0].enabled);
    EXPECT_EQ(rows, 128);
    EXPECT_EQ(row4, u"/sounds/kit.sf2");
    // OK sends the view exactly one hint, 25; the list was cleared just before the menu click.
    EXPECT_EQ(view_.hints, std::vector<LPARAM>{25});
    UnloadSoundFontManager();
}

TEST_F(DocCommandsWindowTest, SelectAllSelectsEveryTrackAndTheWholeRangeOrNothingAndLeavesTheHistory) {
    PushRename(101, u"Lead");
    Selection()->SelectNone();
    // One track of three is selected, so the first click meets a partial selection and has to
    // complete it, not clear it.
    Selection()->SelectTrackId(101, TRUE);
    const int history = doc_->GetUndoHistory()->GetCount();
    std::vector<std::int32_t> all;
    ASSERT_EQ(doc_->GetSeq()->GetTrackIds(&all, FALSE), S_OK);
    ASSERT_EQ(all.size(), 3u);
    CXTime end;
    ASSERT_EQ(doc_->GetSeq()->GetEndTime(0, &end), S_OK);

    const int hints = view_.selectionHints;
    ClickEdit(kSelectAllItem);
    EXPECT_EQ(Selection()->GetSelectedTracks(), (std::set<std::int32_t>(all.begin(), all.end())));
    EXPECT_EQ(Selection()->GetFrom().GetTicks64(), 0);
    // Thru may lie beyond the project's end time, so the end is only its lower bound.
    EXPECT_GE(Selection()->GetThru().GetTicks64(), end.GetTicks64());
    EXPECT_EQ(view_.selectionHints, hints + 1);

    ClickEdit(kSelectAllItem);
    EXPECT_TRUE(Selection()->GetSelectedTracks().empty()) << "every track was selected: nothing is";
    EXPECT_TRUE(Selection()->IsEmpty());
    EXPECT_EQ(view_.selectionHints, hints + 2);

    ClickEdit(kSelectAllItem);
    EXPECT_EQ(Selection()->GetSelectedTracks().size(), 3u);
    EXPECT_EQ(view_.selectionHints, hints + 3);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history);
    // The position equals the count, so the rename is still done and Select All neither added a
    // record nor undid one.
    EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), history);
}

TEST_F(DocCommandsWindowTest, SelectByTimeTakesTypedTimesRefusesFromAfterThruAndCancelChangesNothing) {
    Selection()->SelectNone();
    const int hints = view_.selectionHints;
    HWND dialog = nullptr;
    bool openedOnFrom = false, stayedOpen = false, focusBackOnFrom = false;
    std::u16string refusal;
    ClickEdit(kSelectByTimeItem, {},
              {[&] {
                   dialog = FindEditDialog(CSelectByTimeDlg::kThru);
                   if (!dialog)
                       return false;
                   openedOnFrom = GetFocus() == GetDlgItem(dialog, CSelectByTimeDlg::kFrom);
                   // From at measure 5 lies after Thru at measure 3, so OK must bring up the
                   // message and keep the dialog.
                   TypeIntoEditDialog(dialog, CSelectByTimeDlg::kFrom, QStringLiteral("5:01:000"));
                   TypeIntoEditDialog(dialog, CSelectByTimeDlg::kThru, QStringLiteral("3:01:000"));
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               },
               [&] {
                   auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                   if (!box)
                       return false;
                   refusal = box->text().toStdU16String();
                   box->button(QMessageBox::Ok)->click();
                   return true;
               },
               [&] {
                   // Waits until the message box is gone; before that the focus could not be back
                   // in the From field.
                   if (vexil_test::visibleTopLevel<QMessageBox>())
                       return false;
                   stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
                   focusBackOnFrom = GetFocus() == GetDlgItem(dialog, CSelectByTimeDlg::kFrom);
                   // Only From is typed again. Thru keeps 3:01:000 from the first step, which
                   // makes 2 to 3 a valid range.
                   TypeIntoEditDialog(dialog, CSelectByTimeDlg::kFrom, QStringLiteral("2:01:000"));
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    EXPECT_TRUE(openedOnFrom);
    EXPECT_EQ(refusal, *resources::strings().find(CSelectByTimeDlg::kFromAfterThruText));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focusBackOnFrom);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(Selection()->GetFrom().GetTicks64(), static_cast<std::int64_t>(Ticks(2)) * 65536);
    EXPECT_EQ(Selection()->GetThru().GetTicks64(), static_cast<std::int64_t>(Ticks(3)) * 65536);
    // One hint for two presses of OK: the refused one sent none.
    EXPECT_EQ(view_.selectionHints, hints + 1);

    // Cancel after typing: the range and the hints stay.
    ClickEdit(kSelectByTimeItem, {}, {[&] {
                  dialog = FindEditDialog(CSelectByTimeDlg::kThru);
                  if (!dialog)
                      return false;
                  TypeIntoEditDialog(dialog, CSelectByTimeDlg::kThru, QStringLiteral("9:01:000"));
                  ClickEditDialogButton(dialog, IDCANCEL);
                  return true;
              }});
    EXPECT_EQ(Selection()->GetThru().GetTicks64(), static_cast<std::int64_t>(Ticks(3)) * 65536);
    EXPECT_EQ(view_.selectionHints, hints + 1);
}

TEST_F(DocCommandsWindowTest, ACommandThatDoesNotEndDoneIsDeletedExactlyOnceAndANullOneIsIgnored) {
    commands::ExecuteOnDocument(*doc_, nullptr);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    const CString original = Track(103)->GetName();
    Selection()->SelectTrack(103, TRUE, 0, 0xFFFFFFFF);
    using Ending = RenameTrackCommand::Ending;
    // Nothing in the loop undoes the rename of the done case, and the other cases expect the
    // original name, so it has to stay last.
    const struct {
        const char* name;
        Ending ending;
        bool kept;
    } cases[] = {
        {"cancelled", Ending::kCancelled, false},
        {"failed", Ending::kFails, false},
        {"not done", Ending::kNotDone, false},
        {"done", Ending::kDone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int deleted = 0;
        commands::RunNewCommand<RenameTrackCommand>(*doc_, 103, CString(u"Drums"), c.ending, &deleted);
        EXPECT_EQ(deleted, c.kept ? 0 : 1);
        EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), c.kept ? 1 : 0);
        EXPECT_EQ(Track(103)->GetName(), c.kept ? CString(u"Drums") : original);
        doc_->GetUndoHistory()->Clear();
        // For the kept command, Clear() is what deletes it and takes the counter from 0 to 1. For
        // the others it is already 1, and a second deletion would show as 2.
        EXPECT_EQ(deleted, 1);
    }
}

TEST_F(DocCommandsWindowTest, TheContextHelpersReachTheMainFrameAndItsStatusLineAndReportATrackThatCannotBeMade) {
    EXPECT_EQ(commands::GetMainFrame(), frame_);
    EXPECT_NE(commands::GetMDIClientWnd(), nullptr);

    commands::ShowStatusText(u"%d of %s", 3, u"tracks");
    EXPECT_EQ(frame_->GetStatusBar().GetPaneText(0), CString(u"3 of tracks"));

    // A track that cannot be made: the message, null, nothing else.
    EXPECT_EQ(commands::CreateTrackStream(doc_->GetSeq(), -5, 0, TRUE, TRUE), nullptr);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], *resources::strings().find(commands::kCannotCreateTrackText));
    // The fourth argument asks for the report: with TRUE the failure above left one message, with
    // FALSE the count stays at 1.
    EXPECT_EQ(commands::CreateTrackStream(doc_->GetSeq(), -5, 0, FALSE, TRUE), nullptr);
    EXPECT_EQ(messages_.texts.size(), 1u) << "no report asked for";

    // Without a project window no view is active: neither a document nor a project.
    doc_->RemoveView(&view_);
    doc_->OnCloseDocument();
    // The checks that follow go through the global helpers alone, since the document is closed and
    // must not be used any more.
    doc_ = nullptr;
    Turn();
    EXPECT_EQ(commands::GetActiveDoc(), nullptr);
    EXPECT_EQ(commands::GetActiveSeq(), nullptr);
}

}  // namespace
