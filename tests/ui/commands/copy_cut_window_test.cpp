// Copy, cut and delete in the program's main window, reached through the Edit menu and the keys:
// the copy dialog offers what the selection holds and fills the clipboard without an undo entry;
// a selection of one kind of map entry copies at once; the cut dialog starts a program run with
// the map options, track automation and the closing gap off; Delete has its own dialog; cut is
// undone and redone from the history.
#include <QTest>

#include "model/streams/stream.h"
#include "platform/system/thread.h"
#include "model/time/tempo_map.h"
#include "model/undo/undo_history.h"
#include "platform/ui/dialog.h"
#include "resources/string_table.h"
#include "tests/support/cstring_printer.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/copy_cut_dlgs.h"
#include "ui/commands/cut_delete.h"
#include "ui/shell/clipboard_seq.h"

namespace {

using doc_window_test::DocWindowTest;
using namespace copy_cut_ids;

constexpr int kCutItem = 4, kCopyItem = 5, kDeleteItem = 7;

HWND FindOptionsDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, kEventsAndClips) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void ClickOption(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

bool Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

std::u16string TitleOf(HWND dialog) {
    WCHAR text[128] = {};
    GetWindowTextW(dialog, text, 128);
    return text;
}

class CopyCutWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        // Four notes a beat apart; a tempo change on the third.
        notes_ = Track(101)->GetStreamAt(0);
        for (std::int32_t i = 0; i < 4; ++i) {
            CEvent note(CEvent::NOTE, CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{960} * i * 65536));
            note.SetDuration(100);
            ASSERT_TRUE(notes_->InsertEvent(i, note));
        }
        CTempoEntry tempo;
        tempo.tempo = 14000;
        tempo.tick = 1920;
        int at = 0;
        ASSERT_TRUE(doc_->GetSeq()->GetTempoMap()->InsertEntry(doc_->GetSeq(), tempo, &at));
    }
    void TearDown() override {
        ClearClipboardSeq();
        DocWindowTest::TearDown();
    }
    void SelectNotes(std::int32_t first, std::int32_t last) {
        Selection()->SelectNone();
        for (std::int32_t i = first; i <= last; ++i)
            ASSERT_EQ(Selection()->SelectEvent(notes_, i), 1);
        Selection()->SetFromThru(Time(first * 960), Time(last * 960 + 100));
    }
    CXTime Time(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    std::vector<std::int32_t> NoteTicks() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < notes_->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            notes_->GetEventAndTick(i, &tick);
            out.push_back(tick);
        }
        return out;
    }

    CStream* notes_ = nullptr;
};

TEST_F(CopyCutWindowTest, CopyOffersWhatIsSelectedAndFillsTheClipboardWithoutUndo) {
    SelectNotes(1, 3);
    bool tempoOffered = false, markersOffered = true;
    ClickEdit(kCopyItem, {}, {[&] {
        HWND dialog = FindOptionsDialog();
        if (!dialog)
            return false;
        tempoOffered = IsWindowEnabled(GetDlgItem(dialog, kTempos));
        markersOffered = IsWindowEnabled(GetDlgItem(dialog, kMarkers));
        ClickOption(dialog, kTempos);
        QWidget* ok = platform::ui::qt::widgetOf(GetDlgItem(dialog, IDOK));
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        return true;
    }});
    EXPECT_TRUE(tempoOffered);
    EXPECT_FALSE(markersOffered);
    EXPECT_FALSE(LastCopyOptions().Tempos.Get()) << "the click unticked Tempos";
    ASSERT_TRUE(HasClipboardSeq());
    EXPECT_FALSE(GetClipboardSeqRecord().hasTempos);
    EXPECT_TRUE(GetClipboardSeqRecord().hasMidi);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    SetPropBool(LastCopyOptions().Tempos, TRUE);

    // Only a tempo change in the range, no events: the copy runs at once.
    Selection()->SelectNone();
    Selection()->SetFromThru(Time(1900), Time(2000));
    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_C, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(FindOptionsDialog(), nullptr);
    ASSERT_TRUE(HasClipboardSeq());
    EXPECT_TRUE(GetClipboardSeqRecord().hasTempos);
    EXPECT_FALSE(GetClipboardSeqRecord().hasMidi);

    // Nothing offered: the clipboard keeps what it holds.
    CSeq* held = GetClipboardSeqRecord().project;
    Selection()->SetFromThru(Time(100), Time(200));
    vexil_test::typeKey(frameHwnd_, Qt::Key_C, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(GetClipboardSeqRecord().project, held);
}

TEST_F(CopyCutWindowTest, CutAndDeleteOpenTheirDialogsAndCutIsUndone) {
    SelectNotes(1, 2);
    std::vector<bool> ticks;
    bool clipFollowsEvents = false;
    std::u16string cutTitle;
    ::SetFocus(frameHwnd_);
    vexil_test::whenModal({[&] {
        HWND dialog = FindOptionsDialog();
        if (!dialog)
            return false;
        cutTitle = TitleOf(dialog);
        for (int id : {kTempos, kMeterKey, kMarkers, kTrackBusAutomation, kDeleteHole})
            ticks.push_back(Checked(dialog, id));
        clipFollowsEvents = Checked(dialog, kClipAutomation) == Checked(dialog, kEventsAndClips) &&
                            !IsWindowEnabled(GetDlgItem(dialog, kClipAutomation));
        QWidget* ok = platform::ui::qt::widgetOf(GetDlgItem(dialog, IDOK));
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        return true;
    }});
    vexil_test::typeKey(frameHwnd_, Qt::Key_X, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(cutTitle, *resources::strings().find(CEditCutDlg::kCutTitle));
    EXPECT_EQ(ticks, std::vector<bool>(5, false)) << "the first cut of a run";
    EXPECT_TRUE(clipFollowsEvents);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 2880}));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    ASSERT_TRUE(HasClipboardSeq());
    vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 960, 1920, 2880}));
    vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 2880}));

    // Delete from the menu: its own dialog; Cancel changes nothing.
    SelectNotes(0, 0);
    std::u16string deleteTitle;
    bool clipKeptOn = false, clipLockedWhenPartial = false;
    ClickEdit(kDeleteItem, {}, {[&] {
        HWND dialog = FindOptionsDialog();
        if (!dialog)
            return false;
        deleteTitle = TitleOf(dialog);
        // Delete keeps Clip automation on while Events and clips is on; with it off the
        // choice is free only when every selected stream is wholly selected (not so here).
        if (!Checked(dialog, kEventsAndClips))
            ClickOption(dialog, kEventsAndClips);
        clipKeptOn = Checked(dialog, kClipAutomation) &&
                     !IsWindowEnabled(GetDlgItem(dialog, kClipAutomation));
        ClickOption(dialog, kEventsAndClips);
        clipLockedWhenPartial = !IsWindowEnabled(GetDlgItem(dialog, kClipAutomation));
        QWidget* cancel = platform::ui::qt::widgetOf(GetDlgItem(dialog, IDCANCEL));
        QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
        return true;
    }});
    EXPECT_EQ(deleteTitle, *resources::strings().find(CEditCutDlg::kDeleteTitle));
    EXPECT_TRUE(clipKeptOn);
    EXPECT_TRUE(clipLockedWhenPartial);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 2880}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
}

}  // namespace
