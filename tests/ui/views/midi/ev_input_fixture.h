// The event list under real input: keys typed into the list, clicks and drags on its cells,
// answers for the in-cell editor and the modal dialogs, the notes sent to the tracks' outputs
// and the beeps heard.
#pragma once

#include "tests/ui/views/midi/ev_window_fixture.h"

#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <utility>

#include "interfaces/midi_out_ports.h"
#include "model/seq/seq_services.h"
#include "platform/ui/system_info.h"
#include "tests/support/track_output_recorder.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/journal_factory.h"
#include "model/undo/undo_services.h"

namespace ev_window_test {

class EventListInputTest : public EventListWindowTest {
protected:
    void SetUp() override {
        EventListWindowTest::SetUp();
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&outputs_);
        // Undo and redo by their keys, and the change journal of removals, as the program wires them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        SetChangeJournalFactory(&ChangeJournalFactory());
    }
    void TearDown() override {
        SetChangeJournalFactory(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        SetMidiOutPorts(before_);
        EventListWindowTest::TearDown();
    }

    // A key typed into the list.
    void Key(CEventView* list, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(list->m_hWnd);
        QTest::keyClick(platform::ui::qt::widgetOf(list->m_hWnd), key, mods);
        Pump();
    }
    void KeyDown(CEventView* list, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(list->m_hWnd);
        QTest::keyPress(platform::ui::qt::widgetOf(list->m_hWnd), key, mods);
        Pump();
    }
    void KeyUp(CEventView* list, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyRelease(platform::ui::qt::widgetOf(list->m_hWnd), key, mods);
        Pump();
    }
    // The middle of a cell of a row shown in the list, client coordinates.
    static POINT CellPoint(CEventView* list, int row, int column) {
        const EventListColumn* cols = GetEventListColumns();
        const int cw = CEventView::CharWidth();
        const int left = (cols[column].start - cols[list->GetFirstColumn()].start) * cw;
        return POINT{left + (cols[column].width + 1) * cw / 2,
                     (row - list->GetTopRow()) * CEventView::LineHeight() + CEventView::LineHeight() / 2};
    }
    void ClickCell(CEventView* list, int row, int column, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(list->m_hWnd);
        Click(list, CellPoint(list, row, column), mods);
    }
    // The in-cell editor, once open: the keys typed into it, then Enter.
    void AnswerEditor(CEventView* list, QString typed = {}, Qt::Key end = Qt::Key_Return) {
        const HWND owner = list->m_hWnd;
        vexil_test::whenModal({[owner, typed, end] {
            const HWND editor = ::GetFocus();
            if (!editor || editor == owner || ::GetParent(editor) != owner)
                return false;
            QWidget* w = platform::ui::qt::widgetOf(editor);
            if (!typed.isEmpty())
                QTest::keyClicks(w, typed);
            QTest::keyClick(w, end);
            return true;
        }});
    }
    // A mouse move over the list with these buttons held.
    void Move(CEventView* list, POINT at, Qt::MouseButtons buttons) {
        QWidget* w = platform::ui::qt::widgetOf(list->m_hWnd);
        QMouseEvent move(QEvent::MouseMove, QPointF(at.x, at.y), w->mapToGlobal(QPointF(at.x, at.y)), Qt::NoButton,
                         buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        Pump();
    }
    void Press(CEventView* list, POINT at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
        ::SetFocus(list->m_hWnd);
        QTest::mousePress(platform::ui::qt::widgetOf(list->m_hWnd), button, mods, QPoint(at.x, at.y));
        Pump();
    }
    void Release(CEventView* list, POINT at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(platform::ui::qt::widgetOf(list->m_hWnd), button, mods, QPoint(at.x, at.y));
        Pump();
    }
    // A copy of the event shown in a row.
    static CEvent RowEvent(CEventView* list, int row) {
        CEvent e;
        EXPECT_TRUE(list->Cursor().CopyEventAt(&e, row)) << row;
        return e;
    }
    std::int32_t NowTick() const { return static_cast<std::int32_t>(doc_->GetSeq()->GetNowTicks() >> 16); }
    void SetNow(std::int32_t tick) { doc_->GetSeq()->SetNowTicks(std::int64_t{tick} * 65536); }
    int UndoCount() { return doc_->GetUndoHistory()->GetCount(); }
    // Undo and Redo by their keys, typed into the list.
    void Undo(CEventView* list) { Key(list, Qt::Key_Z, Qt::ControlModifier); }
    void Redo(CEventView* list) { Key(list, Qt::Key_Y, Qt::ControlModifier); }
    int HintCount(LPARAM hint) const {
        return static_cast<int>(std::count_if(recorder_.hints.begin(), recorder_.hints.end(),
                                              [hint](const auto& h) { return h.first == hint; }));
    }
    // The list painted without its caret.
    static std::vector<COLORREF> Bare(CEventView* list) {
        const BOOL caret = list->IsCaretShown();
        if (caret)
            list->HideCaret(nullptr);
        std::vector<COLORREF> px = Picture(list);
        if (caret)
            list->ShowCaret(nullptr);
        return px;
    }

    vexil_test::TrackOutputRecorder outputs_;
    IMidiOutPorts* before_ = nullptr;
};

}  // namespace ev_window_test
