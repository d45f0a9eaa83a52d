// Moving around the event list with real clicks and keys (the now time following the caret),
// selecting events with the marks, Shift and Ctrl+Enter, hiding and showing kinds by command and
// in the kind filter dialog, and the context menu.

#include "tests/ui/views/midi/ev_input_fixture.h"

#include <QMenu>

#include "tests/support/cmd_ui_probe.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/ev_filter_dlg.h"

namespace ev_window_test {
namespace {

class EventListNavigationTest : public EventListInputTest {
protected:
    // Notes every 120 ticks on one track: rows 0..n-1, the list `height` pixels tall.
    CEventView* Notes(int n, int height = 300) {
        const auto ids = NewProject(1);
        std::vector<EvwEvent> notes;
        for (int i = 0; i < n; ++i)
            notes.push_back({EvwNote(60 + i % 12, 60), i * 120});
        stream_ = AddStream(ids[0], notes, n * 120 + 3840);
        CEventView* list = OpenOn(ids, 700, height);
        Selection()->ClearEvents();
        return list;
    }
    CTrkEvtSelection* Selection() { return dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection()); }
    bool Selected(int row) { return Selection()->IsEventSelectedIgnoringRange(stream_, row) != FALSE; }
    std::vector<int> SelectedRows(int count) {
        std::vector<int> out;
        for (int r = 0; r < count; ++r)
            if (Selected(r))
                out.push_back(r);
        return out;
    }
    // The mark column's middle pixel of a row as painted.
    static COLORREF Mark(CEventView* list, int row) {
        return Pixel(list, POINT{CEventView::CharWidth(), (row - list->GetTopRow()) * CEventView::LineHeight() +
                                                              CEventView::LineHeight() / 2}) &
               0xFFFFFF;
    }

    CStream* stream_ = nullptr;
};

TEST_F(EventListNavigationTest, AClickMovesTheCaretAndTheNowTimeOnce) {
    CEventView* list = Notes(5);
    ClickCell(list, 3, 6);
    EXPECT_EQ(list->GetCurrentRow(), 3);
    EXPECT_EQ(list->GetCurrentColumn(), 6);
    EXPECT_EQ(NowTick(), 360);
    const int hints = HintCount(14);
    ClickCell(list, 3, 6);
    EXPECT_EQ(HintCount(14), hints) << "the same cell again does not move the now time";
    // The end row carries the now time to the last event.
    ClickCell(list, 5, 4);
    EXPECT_EQ(list->GetCurrentRow(), 5);
    EXPECT_EQ(NowTick(), 480);
    // Below the end row nothing is hit.
    ClickCell(list, 7, 4);
    EXPECT_EQ(list->GetCurrentRow(), 5);
    // The caret is painted where the cell is.
    const RECT caret = list->GetCaretRect();
    EXPECT_EQ(caret.top, 5 * CEventView::LineHeight() - 1);
}

TEST_F(EventListNavigationTest, CaretKeysStopAtTheEdgesAndPagesReachTheEnds) {
    CEventView* list = Notes(40, 200);
    const int rows = list->RowsPerPage();
    ASSERT_GT(rows, 3);
    ASSERT_LT(rows, 40);
    ClickCell(list, 0, 1);
    struct Step {
        const char* what;
        Qt::Key key;
        int row;
        int column;
    };
    const std::vector<Step> steps = {
        {"Up on row 0 stays", Qt::Key_Up, 0, 1},
        {"Left", Qt::Key_Left, 0, 0},
        {"Left in column 0 stays", Qt::Key_Left, 0, 0},
        {"Down", Qt::Key_Down, 1, 0},
        {"Page Up on the first page goes to row 0", Qt::Key_PageUp, 0, 0},
        {"End goes to the end row", Qt::Key_End, 40, 0},
        {"Down on the end row stays", Qt::Key_Down, 40, 0},
        {"Page Down on the last page stays on the end row", Qt::Key_PageDown, 40, 0},
        {"Home", Qt::Key_Home, 0, 0},
    };
    for (const Step& s : steps) {
        Key(list, s.key);
        EXPECT_EQ(list->GetCurrentRow(), s.row) << s.what;
        EXPECT_EQ(list->GetCurrentColumn(), s.column) << s.what;
    }
    for (int i = 0; i < 8; ++i)
        Key(list, Qt::Key_Right);
    EXPECT_EQ(list->GetCurrentColumn(), 8);
    Key(list, Qt::Key_Right);
    EXPECT_EQ(list->GetCurrentColumn(), 8) << "Right in column 8 stays";

    // Page Down through the list ends on the end row.
    for (int i = 0; i < 40 && list->GetCurrentRow() < 40; ++i)
        Key(list, Qt::Key_PageDown);
    EXPECT_EQ(list->GetCurrentRow(), 40);
    EXPECT_EQ(NowTick(), 39 * 120) << "the now time follows to the last event";

    // A caret scrolled out of view is only brought back by the next key.
    Key(list, Qt::Key_Home);
    ::SendMessageW(list->m_hWnd, WM_VSCROLL, 7 /* bottom */, 0);
    ASSERT_GT(list->GetTopRow(), 0);
    Key(list, Qt::Key_Down);
    EXPECT_EQ(list->GetCurrentRow(), 0) << "not moved";
    EXPECT_EQ(list->GetTopRow(), 0) << "back in view";
}

TEST_F(EventListNavigationTest, WhilePlayingOnlyLeftAndRightAct) {
    CEventView* list = Notes(5);
    ClickCell(list, 1, 6);
    shell::SetTransportPlaying(TRUE);
    const int undo = UndoCount();
    Key(list, Qt::Key_Down);
    Key(list, Qt::Key_Delete);
    EXPECT_EQ(list->GetCurrentRow(), 1);
    EXPECT_EQ(list->GetRowCount(), 5);
    Key(list, Qt::Key_Left);
    EXPECT_EQ(list->GetCurrentColumn(), 5);
    const unsigned beeps = platform::ui::beepCount();
    Key(list, Qt::Key_5);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1) << "typing while playing beeps";
    ClickCell(list, 3, 6);
    EXPECT_EQ(list->GetCurrentRow(), 1) << "a click while playing only beeps";
    // Ctrl+Enter still toggles the current event's selection.
    Key(list, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(Selected(1));
    Key(list, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(Selected(1));
    EXPECT_EQ(UndoCount(), undo);
}

TEST_F(EventListNavigationTest, MarksShiftAndCtrlSelectEvents) {
    CEventView* list = Notes(8);
    list->HideCaret(nullptr);
    const COLORREF back = GetColorFromTable(0) & 0xFFFFFF;
    const int markX = CEventView::CharWidth();
    auto markAt = [&](int row) {
        return POINT{markX, row * CEventView::LineHeight() + CEventView::LineHeight() / 2};
    };
    // A mark click selects that event only; another replaces it.
    Click(list, markAt(2));
    EXPECT_EQ(SelectedRows(8), std::vector<int>{2});
    EXPECT_EQ(Mark(list, 2), RGB(0, 0, 0));
    Click(list, markAt(4));
    EXPECT_EQ(SelectedRows(8), std::vector<int>{4});
    EXPECT_EQ(Mark(list, 2), back);
    // With Ctrl it toggles and keeps the others.
    Click(list, markAt(6), Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(8), (std::vector<int>{4, 6}));
    Click(list, markAt(4), Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(8), std::vector<int>{6});
    // A Ctrl mark drag from row 3 to row 7 toggles every row it passes.
    Press(list, markAt(3), Qt::LeftButton, Qt::ControlModifier);
    Move(list, markAt(5), Qt::LeftButton);
    Move(list, markAt(7), Qt::LeftButton);
    Release(list, markAt(7), Qt::LeftButton);
    EXPECT_EQ(SelectedRows(8), (std::vector<int>{3, 4, 5, 7}));
    // A click on the end row's mark: nothing to select.
    const unsigned beeps = platform::ui::beepCount();
    Click(list, markAt(8), Qt::ControlModifier);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);

    // Shift+Down from row 3 adds rows 3 and 4 to what was selected.
    Selection()->ClearEvents();
    Selection()->SelectEvent(stream_, 0);
    ClickCell(list, 3, 6);
    Key(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(8), (std::vector<int>{0, 3, 4}));
    // Shift+click replaces the selection by the range to the current row; the caret stays.
    ClickCell(list, 1, 6, Qt::ShiftModifier);
    EXPECT_EQ(SelectedRows(8), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list->GetCurrentRow(), 4);
    EXPECT_EQ(Mark(list, 1), RGB(0, 0, 0));
    EXPECT_EQ(Mark(list, 0), back);
}

TEST_F(EventListNavigationTest, KindCommandsHideKindsAndShowTheirStateInMenusAndToolbars) {
    const auto ids = NewProject(1);
    stream_ = AddStream(ids[0], {{EvwNote(60, 100), 0},
                                 {CEvent(CEvent::CONTROL, 7, 90), 480},
                                 {EvwNote(62, 100), 960},
                                 {CEvent(CEvent::TEXT, u"t"), 1440},
                                 {EvwNote(64, 100), 3840 * 20}},
                         3840 * 10);
    CEventView* list = OpenOn(ids, 700, 200);
    ASSERT_EQ(list->GetRowCount(), 4) << "the last note lies outside its clip";
    ClickCell(list, 3, 6);
    // Every kind command toggles its kind; the current row is limited and the top row 0.
    for (UINT id = ID_EVENT_LIST_KIND_FIRST; id <= ID_EVENT_LIST_KIND_SHAPE;
         id = id == ID_EVENT_LIST_KIND_LAST ? ID_EVENT_LIST_KIND_SHAPE : id + 1) {
        const std::uint8_t kind = EventListKindOfCommand(id);
        ASSERT_NE(kind, 0) << id;
        vexil_test::CmdUIProbe menu;
        menu.m_nID = id;
        menu.DoUpdate(list, FALSE);
        EXPECT_EQ(menu.checked, 1) << id << ": a menu item is checked while its kind is shown";
        ListCommand(list, id);
        EXPECT_FALSE(list->Cursor().IsKindShown(kind)) << id;
        vexil_test::CmdUIProbe bar;
        bar.m_nID = id;
        bar.m_pOther = list;  // a control bar asks
        bar.DoUpdate(list, FALSE);
        EXPECT_EQ(bar.checked, 1) << id << ": a toolbar button is pressed while its kind is hidden";
        menu.DoUpdate(list, FALSE);
        EXPECT_EQ(menu.checked, 0) << id;
        if (id == ID_EVENT_LIST_KIND_FIRST) {
            EXPECT_EQ(list->GetRowCount(), 2) << "notes hidden: the controller and the text";
            EXPECT_EQ(list->GetCurrentRow(), 2) << "limited to the row count";
            EXPECT_EQ(list->GetTopRow(), 0);
        }
    }
    EXPECT_EQ(list->GetRowCount(), 0);
    ListCommand(list, ID_EVENT_LIST_KIND_FIRST);
    EXPECT_EQ(list->GetRowCount(), 2) << "notes back";
    // 33545 lists the events outside their clips too.
    vexil_test::CmdUIProbe outside;
    outside.m_nID = ID_EVENT_LIST_OUTSIDE_CLIPS;
    outside.DoUpdate(list, FALSE);
    EXPECT_EQ(outside.checked, 0);
    ListCommand(list, ID_EVENT_LIST_OUTSIDE_CLIPS);
    EXPECT_EQ(list->GetRowCount(), 3);
    outside.DoUpdate(list, FALSE);
    EXPECT_EQ(outside.checked, 1);
}

TEST_F(EventListNavigationTest, AKindCommandScrollsTheListBackToItsFirstRow) {
    CEventView* list = Notes(40, 200);
    Key(list, Qt::Key_End);
    ASSERT_GT(list->GetTopRow(), 0);
    // Texts, of which there are none: the rows stay, the view goes back to the top.
    const UINT texts = ID_EVENT_LIST_KIND_FIRST + 10;
    ASSERT_EQ(EventListKindOfCommand(texts), CEvent::TEXT);
    ListCommand(list, texts);
    EXPECT_EQ(list->GetRowCount(), 40);
    EXPECT_EQ(list->GetCurrentRow(), 40);
    EXPECT_EQ(list->GetTopRow(), 0);
}

TEST_F(EventListNavigationTest, TheKindFilterDialogShowsTheStoredStateAndKeepsChangesOnCancel) {
    const auto ids = NewProject(1);
    stream_ = AddStream(ids[0], {{EvwNote(60, 100), 0}, {CEvent(CEvent::CONTROL, 7, 90), 480},
                                 {CEvent(CEvent::TEXT, u"t"), 960}, {CEvent(CEvent::CHORD, u"C"), 1440}});
    CEventView* list = OpenOn(ids);
    ASSERT_EQ(list->GetRowCount(), 4);
    list->ToggleKind(CEvent::CONTROL, TRUE);
    const auto* boxes = CEventListManagerDlg::GetBoxes();
    std::vector<UINT> checks;
    using dialog_input::ClickEditDialogButton;
    dialog_input::WhenDialogWith(
        CEventListManagerDlg::kMidiGroup,
        {[&](HWND d) {
             for (int i = 0; i < CEventListManagerDlg::kBoxes; ++i)
                 checks.push_back(::IsDlgButtonChecked(d, boxes[i].id));
         },
         // The note box hides notes at once.
         [&](HWND d) { ClickEditDialogButton(d, boxes[0].id); },
         [&](HWND d) {
             EXPECT_EQ(list->GetRowCount(), 2) << "the text and the chord";
             // The MIDI group follows its first box, now unchecked: the whole group shown, also
             // the kinds already shown.
             ClickEditDialogButton(d, CEventListManagerDlg::kMidiGroup);
         },
         [&](HWND d) {
             EXPECT_EQ(list->GetRowCount(), 4);
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(::IsDlgButtonChecked(d, boxes[i].id), BST_CHECKED) << i;
             // The notation group's first box is checked: the group is hidden.
             ClickEditDialogButton(d, CEventListManagerDlg::kNotationGroup);
         },
         [&](HWND d) {
             EXPECT_EQ(list->GetRowCount(), 3);
             EXPECT_EQ(::IsDlgButtonChecked(d, boxes[17].id), BST_UNCHECKED);
             ClickEditDialogButton(d, IDCANCEL);
         }});
    ListCommand(list, ID_EVENT_LIST_FILTER);
    ASSERT_EQ(checks.size(), 18u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(checks[i], boxes[i].kind == CEvent::CONTROL ? BST_UNCHECKED : BST_CHECKED) << i;
    EXPECT_FALSE(list->Cursor().IsKindShown(CEvent::CHORD)) << "Cancel keeps the changes";
    EXPECT_TRUE(list->Cursor().IsKindShown(CEvent::CONTROL));
    EXPECT_EQ(list->GetRowCount(), 3);
    EXPECT_EQ(::GetFocus(), list->m_hWnd);

    // Reopened, the boxes show the stored state.
    checks.clear();
    dialog_input::WhenDialogWith(CEventListManagerDlg::kMidiGroup,
                                 {[&](HWND d) {
                                      for (int i = 0; i < CEventListManagerDlg::kBoxes; ++i)
                                          checks.push_back(::IsDlgButtonChecked(d, boxes[i].id));
                                  },
                                  [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    ListCommand(list, ID_EVENT_LIST_FILTER);
    ASSERT_EQ(checks.size(), 18u);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(checks[i], i >= 15 ? BST_UNCHECKED : BST_CHECKED) << i;
}

TEST_F(EventListNavigationTest, ARightClickOpensTheContextMenu) {
    CEventView* list = Notes(3);
    int items = -1;
    vexil_test::whenModal({[&items] {
        QMenu* m = vexil_test::popupWithItems(7);
        if (!m)
            return false;
        items = static_cast<int>(m->actions().size());
        m->close();
        return true;
    }});
    const POINT at = CellPoint(list, 1, 6);
    QTest::mouseClick(platform::ui::qt::widgetOf(list->m_hWnd), Qt::RightButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_EQ(items, 7) << "menu 570's first submenu: insert, delete, separator, filter, outside clips, separator, kinds";
}

}  // namespace
}  // namespace ev_window_test
