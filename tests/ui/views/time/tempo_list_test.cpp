// The tempo list beside the graph through clicks and keys: its rows, the selection and now time
// it sets, deleting entries as one undo step, and the keys that are refused.
#include "tests/ui/views/time/tempo_window_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/time/xtime.h"
#include "platform/ui/system_info.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/views/time/tempo_dlg.h"

namespace {

using namespace tempo_test;
using Entries_t = std::vector<std::pair<std::int32_t, std::int32_t>>;

class TempoListTest : public TempoWindowTest {
protected:
    const Entries_t kMap{{12000, 0}, {9000, 1920}, {15000, 3840}, {7000, 5760}, {8000, 7680}, {9900, 9600}};

    void SetUp() override {
        TempoWindowTest::SetUp();
        NewProject();
        SetEntries(kMap);
        frame_ = Open();
        ASSERT_NE(frame_, nullptr);
        Command(ID_TEMPO_LIST_TOGGLE);
        list_ = frame_->GetListView();
        ASSERT_NE(list_, nullptr);
        ASSERT_TRUE(frame_->IsTempoListShown());
    }
    QWidget* Box() { return platform::ui::qt::widgetOf(list_->GetListBox().m_hWnd); }
    QPoint RowPoint(int row) {
        RECT r{};
        ::SendMessageW(list_->GetListBox().m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&r));
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
        if (mods)
            QTest::keyPress(Box(), Qt::Key_Shift, mods);
        QTest::mouseClick(Box(), Qt::LeftButton, mods, RowPoint(row));
        Pump();
        if (mods)
            QTest::keyRelease(Box(), Qt::Key_Shift, Qt::NoModifier);
        Pump();
    }
    void ListKey(Qt::Key key) {
        ::SetFocus(list_->GetListBox().m_hWnd);
        QTest::keyClick(Box(), key);
        Pump();
    }
    std::int32_t NowTick() { return static_cast<std::int32_t>(doc_->GetSeq()->GetNowTicks() >> 16); }

    CTempoViewFrame* frame_ = nullptr;
    CTempoListView* list_ = nullptr;
};

TEST_F(TempoListTest, RowsShowEachEntrysTimeAndTempo) {
    ASSERT_EQ(list_->GetListBox().Count(), 6);
    for (int i = 0; i < 6; ++i) {
        const CString text = list_->RowText(i);
        CString tempo;
        tempo.Format(u"\t%d.%02d", kMap[static_cast<std::size_t>(i)].first / 100,
                     kMap[static_cast<std::size_t>(i)].first % 100);
        EXPECT_TRUE(text.GetLength() > tempo.GetLength() && text.Right(tempo.GetLength()) == tempo) << i;
    }
}

TEST_F(TempoListTest, ClickingRowsSelectsTheirSpanAndMovesTheNowTime) {
    ClickRow(2);
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{3840, 5759}));
    EXPECT_EQ(NowTick(), 3840);
    // The last row: to one past the later of the project's end and the entry.
    ClickRow(5);
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{9600, 9601}));
}

TEST_F(TempoListTest, CtrlClickedRowsTwoToFourSelectUpToOneTickBeforeTheNextEntry) {
    ClickRow(2);
    for (int row : {3, 4}) {
        QTest::mouseClick(Box(), Qt::LeftButton, Qt::ControlModifier, RowPoint(row));
        Pump();
    }
    EXPECT_EQ(list_->GetListBox().SelectedRows(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{3840, 9599}));
    // The caret row's entry is the now time.
    EXPECT_EQ(NowTick(), 7680);
    // Three rows without the first: one step deletes them all.
    ListKey(Qt::Key_Delete);
    EXPECT_EQ(Entries(), (Entries_t{{12000, 0}, {9000, 1920}, {9900, 9600}}));
}

// Shift extends from the row last clicked: a Shift-click selects the rows between, Shift with
// Ctrl adds them to the rows already selected, Shift with an arrow key moves the far end.
TEST_F(TempoListTest, ShiftClicksAndShiftArrowsSelectARangeOfRowsFromTheAnchor) {
    ClickRow(2);
    QTest::mouseClick(Box(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(4));
    Pump();
    EXPECT_EQ(list_->GetListBox().SelectedRows(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{3840, 9599}));
    EXPECT_EQ(NowTick(), 7680);
    // Back across the anchor: the range turns round it.
    QTest::mouseClick(Box(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(1));
    Pump();
    EXPECT_EQ(list_->GetListBox().SelectedRows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{1920, 5759}));
    // Ctrl-click makes row 5 the anchor; Ctrl+Shift adds rows 4..5 and keeps 1..2.
    QTest::mouseClick(Box(), Qt::LeftButton, Qt::ControlModifier, RowPoint(5));
    Pump();
    QTest::mouseClick(Box(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, RowPoint(4));
    Pump();
    EXPECT_EQ(list_->GetListBox().SelectedRows(), (std::vector<int>{1, 2, 4, 5}));
    // A plain click starts again; Shift+Down twice reaches two rows further.
    ClickRow(1);
    ::SetFocus(list_->GetListBox().m_hWnd);
    QTest::keyClick(Box(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(Box(), Qt::Key_Down, Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(list_->GetListBox().SelectedRows(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{1920, 7679}));
    // A range without the first row is deleted as one step.
    const int undo = UndoCount();
    ListKey(Qt::Key_Delete);
    EXPECT_EQ(Entries(), (Entries_t{{12000, 0}, {8000, 7680}, {9900, 9600}}));
    EXPECT_EQ(UndoCount(), undo + 1);
}

TEST_F(TempoListTest, DuringPlaybackClicksSelectButLeaveTheNowTime) {
    const std::int32_t now = NowTick();
    shell::SetTransportPlaying(TRUE);
    ClickRow(3);
    EXPECT_EQ(Selection(), (std::pair<std::int32_t, std::int32_t>{5760, 7679}));
    EXPECT_EQ(NowTick(), now);
}

TEST_F(TempoListTest, DeleteRemovesTheSelectedEntryAsOneUndoStep) {
    const int undo = UndoCount();
    ClickRow(2);
    ListKey(Qt::Key_Delete);
    const Entries_t after{{12000, 0}, {9000, 1920}, {7000, 5760}, {8000, 7680}, {9900, 9600}};
    EXPECT_EQ(Entries(), after);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(list_->GetListBox().Count(), 5);
    Undo();
    EXPECT_EQ(Entries(), kMap);
    EXPECT_EQ(list_->GetListBox().Count(), 6);
    Redo();
    EXPECT_EQ(Entries(), after);
}

TEST_F(TempoListTest, TheFirstEntryCannotBeDeletedAndRefusedKeysBeep) {
    ClickRow(0);
    const unsigned beeps = platform::ui::beepCount();
    ListKey(Qt::Key_Delete);
    EXPECT_EQ(Entries(), kMap);
    // Without a tempo dialog in the program, Insert and Enter are refused too.
    ListKey(Qt::Key_Insert);
    ListKey(Qt::Key_Return);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 3);
}

TEST_F(TempoListTest, InsertAndEnterRunTheTempoDialogOnTheCaretEntry) {
    static std::vector<std::pair<BOOL, std::int32_t>> calls;
    calls.clear();
    SetTempoDialogRunner(+[](CQuorvaneDoc* doc, BOOL insert) -> BOOL {
        calls.emplace_back(insert, static_cast<std::int32_t>(doc->GetSeq()->GetNowTicks() >> 16));
        return TRUE;
    });
    ClickRow(3);
    ListKey(Qt::Key_Return);
    ListKey(Qt::Key_Insert);
    EXPECT_EQ(calls, (std::vector<std::pair<BOOL, std::int32_t>>{{FALSE, 5760}, {TRUE, 5760}}));
    // A double-click edits the row's entry, unless the properties command is disabled (while
    // recording).
    calls.clear();
    ClickRow(4);  // a double-click's first click selects the row
    QTest::mouseDClick(Box(), Qt::LeftButton, {}, RowPoint(4));
    Pump();
    EXPECT_EQ(calls, (std::vector<std::pair<BOOL, std::int32_t>>{{FALSE, 7680}}));
    shell::SetTransportRecording(TRUE);
    ClickRow(1);
    QTest::mouseDClick(Box(), Qt::LeftButton, {}, RowPoint(1));
    Pump();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TempoListTest, TheProgramsTempoDialogEditsTheCaretEntryFromEnterAndInsert) {
    SetTempoDialogRunner(&RunTempoDialog);
    ClickRow(3);  // 70.00 at 5760; the now time moves there
    const auto answer = [](const char* typed, bool* timeEnabled) {
        dialog_input::WhenDialogWith(CTempoDlg::kTap, {[=](HWND d) {
            *timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTempoDlg::kTime)) != FALSE;
            dialog_input::TypeIntoEditDialog(d, CTempoDlg::kTempo, typed);
            dialog_input::ClickEditDialogButton(d, IDOK);
        }});
    };
    bool enabled = true;
    answer("111.00", &enabled);
    ListKey(Qt::Key_Return);
    EXPECT_FALSE(enabled) << "Enter changes the entry in force";
    Entries_t changed = kMap;
    changed[3] = {11100, 5760};
    EXPECT_EQ(Entries(), changed);
    answer("64.00", &enabled);
    ListKey(Qt::Key_Insert);
    EXPECT_TRUE(enabled) << "Insert starts on inserting at the now time";
    changed[3] = {6400, 5760};
    EXPECT_EQ(Entries(), changed) << "the entry at that time is replaced";
    Undo();
    Undo();
    EXPECT_EQ(Entries(), kMap);
    Redo();
    changed[3] = {11100, 5760};
    EXPECT_EQ(Entries(), changed);
}

TEST_F(TempoListTest, TogglingTheListTwiceRestoresTheGraphWidth) {
    Command(ID_TEMPO_LIST_TOGGLE);
    ASSERT_FALSE(frame_->IsTempoListShown());
    RECT before{};
    view_->GetClientRect(&before);
    Command(ID_TEMPO_LIST_TOGGLE);
    EXPECT_TRUE(frame_->IsTempoListShown());
    RECT during{};
    view_->GetClientRect(&during);
    EXPECT_LT(during.right, before.right);
    Command(ID_TEMPO_LIST_TOGGLE);
    RECT after{};
    view_->GetClientRect(&after);
    EXPECT_EQ(after.right, before.right);
}

}  // namespace
