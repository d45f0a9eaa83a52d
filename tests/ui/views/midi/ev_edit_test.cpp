// Editing in the event list through real keys and mouse input: the in-cell editor opened by a
// typed digit, stepping by the keypad, brackets and mouse drags, moving events between the
// shown tracks, inserting, deleting, playing events on the track's output and the kind chooser;
// every change one undo step.

#include "tests/ui/views/midi/ev_input_fixture.h"

#include <QMessageBox>

#include <set>

#include "interfaces/audio_import.h"
#include "interfaces/event_props_dialogs.h"
#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/seq/strip.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/selection.h"
#include "ui/commands/audio_import_command.h"
#include "ui/framework/props/prop_time.h"
#include "ui/views/midi/ev_kind_dlg.h"

namespace ev_window_test {
namespace {

using dialog_input::WhenDialogWith;

// The fixture adds only the kind chooser helper. The tests share one pattern: answers to a modal
// dialog, editor or held mouse button are queued first, then the key or click that starts it is
// sent, because that call does not come back until the wait inside it has ended.
class EventListEditTest : public EventListInputTest {
protected:
    // The kind chooser, once open: the radio button of an entry clicked, then OK.
    static void ChooseKind(int entry) {
        // Call this before the key that opens the chooser. The two steps run in order against the
        // open dialog, so the radio button is set before OK closes it.
        WhenDialogWith(CEventKindDlg::kFirstRadio, {[entry](HWND d) {
                                                         dialog_input::ClickEditDialogButton(
                                                             d, CEventKindDlg::kFirstRadio + entry);
                                                     },
                                                     [](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    }
};

// The note at tick 0 is retimed to a place between the other two, so the row order has to change:
// the rows become 480, target, 7680 and the edited note goes from row 0 to row 1.
TEST_F(EventListEditTest, ADigitInTheMeasureColumnMovesTheEventWithTheNowTimeAndTheCaret) {
    const auto ids = NewProject(1);
    CStream* s = AddStream(ids[0], {{EvwNote(60, 100), 0}, {EvwNote(62, 100), 480}, {EvwNote(64, 100), 7680}});
    CEventView* list = OpenOn(ids);
    ASSERT_EQ(list->GetRowCount(), 3);
    // No marks: the pictures compare the rows only.
    dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection())->ClearEvents();
    ClickCell(list, 0, 3);
    ASSERT_EQ(list->GetCurrentColumn(), 3);
    // The picture is taken after the click, so the caret cell is already in place and a later
    // difference comes from the edit.
    const std::vector<COLORREF> before = Bare(list);
    const int undoBefore = UndoCount();

    // "2" as a measure: the start of measure 2.
    CPropMBT expected(doc_, 0, 0, INT_MAX);
    // The expected tick comes from parsing the same text with the property class, not from a fixed
    // number. The two asserts after it keep the target between the neighbours, which is what makes
    // row 1 the right row to look at below.
    ASSERT_TRUE(expected.Parse(u"2"));
    const std::int32_t target = expected.GetTicks();
    ASSERT_GT(target, 480);
    ASSERT_LT(target, 7680);
    // The answer has to be ready before the digit is sent, since the digit opens the in-cell
    // editor and the key call waits on it.
    AnswerEditor(list);
    Key(list, Qt::Key_2);
    EXPECT_EQ(UndoCount(), undoBefore + 1);
    EXPECT_EQ(RowEvent(list, 1).GetTick(), target);
    EXPECT_EQ(RowEvent(list, 1).GetKey(), 60);
    EXPECT_EQ(NowTick(), target) << "the now time follows the event";
    EXPECT_EQ(list->GetCurrentRow(), 1) << "the caret stays on the event in its new row";
    EXPECT_EQ(list->GetCurrentColumn(), 3);
    const std::vector<COLORREF> moved = Bare(list);
    EXPECT_NE(moved, before);

    Undo(list);
    // The count shows that undo moved the event back and did not leave a second copy at the
    // target.
    EXPECT_EQ(s->GetEventCount(), 3);
    EXPECT_EQ(RowEvent(list, 0).GetTick(), 0);
    EXPECT_EQ(RowEvent(list, 0).GetKey(), 60);
    EXPECT_EQ(Bare(list), before) << "undo paints the rows as they were";
    Redo(list);
    EXPECT_EQ(RowEvent(list, 1).GetTick(), target);
    EXPECT_EQ(Bare(list), moved);
}

TEST_F(EventListEditTest, KeysStepValuesByOneOrTenAndTextsCannotBeStepped) {
    const auto ids = NewProject(1);
    CEvent text(CEvent::TEXT, u"cue");
    AddStream(ids[0], {{EvwNote(60, 100), 0},
                       {CEvent(CEvent::CONTROL, 7, 120), 480},
                       {text, 960},
                       {CEvent(CEvent::SYSX, std::int32_t{12}), 1440}});
    CEventView* list = OpenOn(ids);
    ASSERT_EQ(list->GetRowCount(), 4);
    struct Case {
        const char* what;
        int row;
        int column;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        CString shown;
    };
    // Note velocity 100, controller value 120, the sysx bank's number 12.
    const std::vector<Case> cases = {
        {"keypad plus raises the velocity by one", 0, 7, Qt::Key_Plus, Qt::KeypadModifier, u"101"},
        {"']' by ten", 0, 7, Qt::Key_BracketRight, {}, u"111"},
        {"keypad minus lowers by one", 0, 7, Qt::Key_Minus, Qt::KeypadModifier, u"110"},
        {"'[' by ten", 0, 7, Qt::Key_BracketLeft, {}, u"100"},
        {"']' stops at the top of the range", 1, 7, Qt::Key_BracketRight, {}, u"127"},
        {"the sysx bank's number", 3, 6, Qt::Key_BracketRight, {}, u"22"},
    };
    // The first four cases build on each other, so their order matters: the velocity goes 100,
    // 101, 111, 110, 100. The controller would go from 120 to 130 and is held at 127. The bank
    // number goes from 12 to 22.
    for (const Case& c : cases) {
        ClickCell(list, c.row, c.column);
        const int undo = UndoCount();
        Key(list, c.key, c.mods);
        EXPECT_EQ(list->GetRowCellText(c.row, c.column), c.shown) << c.what;
        // The case that is cut short at 127 still changes the value, by 7, and so still records a
        // step.
        EXPECT_EQ(UndoCount(), undo + 1) << c.what;
    }
    // A text cannot be stepped: a beep, no undo entry, the document not marked modified.
    doc_->SetModifiedFlag(FALSE);
    // The modified flag is cleared just before, because the steps above have already changed the
    // document and would hide whether this key does.
    ClickCell(list, 2, 6);
    const int undo = UndoCount();
    const unsigned beeps = platform::ui::beepCount();
    Key(list, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ(RowEvent(list, 2).GetText(), CString(u"cue"));
}

// The value depends on the number of move messages and their direction, not on the distance: 50
// stays 50 on the first move, then goes 51, 52, 62 and 61.
TEST_F(EventListEditTest, DraggingOverAValueStepsOncePerMouseMessage) {
    const auto ids = NewProject(1);
    AddStream(ids[0], {{CEvent(CEvent::CONTROL, 7, 50), 0}});
    CEventView* list = OpenOn(ids);
    const POINT cell = CellPoint(list, 0, 7);
    Press(list, cell, Qt::LeftButton);
    EXPECT_EQ(list->GetMouseMode(), 1);
    // The first move only notes where the pointer is.
    Move(list, cell, Qt::LeftButton);
    EXPECT_EQ(RowEvent(list, 0).GetControlValue(), 50);
    // Upwards: one step per message, however far.
    Move(list, POINT{cell.x, cell.y - 1}, Qt::LeftButton);
    EXPECT_EQ(RowEvent(list, 0).GetControlValue(), 51);
    // Four pixels further up than the last move, yet still a single step, from 51 to 52.
    Move(list, POINT{cell.x, cell.y - 5}, Qt::LeftButton);
    EXPECT_EQ(RowEvent(list, 0).GetControlValue(), 52);
    // With the right button held too, the large step.
    Move(list, POINT{cell.x, cell.y - 8}, Qt::LeftButton | Qt::RightButton);
    // Three pixels up with both buttons held adds ten: 52 becomes 62.
    EXPECT_EQ(RowEvent(list, 0).GetControlValue(), 62);
    // Downwards.
    Move(list, POINT{cell.x, cell.y + 2}, Qt::LeftButton);
    // The pointer drops ten pixels, from 8 above the cell point to 2 below it. With only the left
    // button held again the step is one, so 62 becomes 61.
    EXPECT_EQ(RowEvent(list, 0).GetControlValue(), 61);
    Release(list, cell, Qt::LeftButton);
    EXPECT_EQ(list->GetMouseMode(), 0);
    EXPECT_EQ(::GetCapture(), nullptr);
    RECT clip{};
    // A clip rectangle narrower than 200 pixels would mean that the pointer is still confined to
    // the drag area after the release.
    EXPECT_FALSE(::GetClipCursor(&clip) && clip.right - clip.left < 200) << "the pointer is free again";
}

TEST_F(EventListEditTest, AnAudioEventBeforeTheStartOpensNoTimeEditor) {
    vexil_test::FakeAudioEventLayer layer;
    const auto ids = NewProject(1);
    CTrack* track = doc_->GetTrackById(ids[0]);
    track->GetStrip().port = -1;
    CStream* audio = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave{vexil_test::FakeAudioEvent(4800)};
    // A negative sample position puts the event before the start of the song, where the measure
    // cell has no value to show and prints dashes.
    wave.SetTimeFromSamples(doc_->GetSeq()->GetTimeServer(), -4410);
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    CEventView* list = OpenOn(ids);
    list->ToggleOutsideClips();
    ASSERT_EQ(list->GetRowCount(), 1);
    ASSERT_EQ(list->GetRowCellText(0, 3), CString(u"---"));
    ClickCell(list, 0, 3);
    // Had an editor opened, this answers it so that the test fails instead of waiting.
    struct Watch {
        bool editorOpened = false;
        int tries = 0;
    };
    // The callback and the test body share this state through a shared pointer, so it lives as
    // long as the callback holds it, even if that runs after the loop below.
    auto watch = std::make_shared<Watch>();
    const HWND owner = list->m_hWnd;
    vexil_test::whenModal({[watch, owner] {
        const HWND f = ::GetFocus();
        // An open editor is recognised as a focused window that is a direct child of the list.
        // Focus on the list itself does not count.
        if (f && f != owner && ::GetParent(f) == owner) {
            watch->editorOpened = true;
            QTest::keyClick(platform::ui::qt::widgetOf(f), Qt::Key_Escape);
            return true;
        }
        // The first five calls ask to be called again and the sixth gives up, so a run without an
        // editor ends with tries at 6.
        return ++watch->tries > 5;
    }});
    const int undo = UndoCount();
    Key(list, Qt::Key_5);
    // Pumps until the callback has finished one way or the other, so that it is not left waiting
    // for a later dialog. The limit of 200 keeps the loop from running for ever.
    for (int i = 0; i < 200 && watch->tries <= 5 && !watch->editorOpened; ++i)
        Pump();
    EXPECT_FALSE(watch->editorOpened);
    EXPECT_EQ(UndoCount(), undo + 1) << "the event is written back unchanged";
    // Writing the event back must not pull it to zero or later.
    EXPECT_LT(CEventView::EventTick(audio, RowEvent(list, 0)), 0);
}

TEST_F(EventListEditTest, TheTrackColumnMovesEventsBetweenShownTracksOnly) {
    const auto ids = NewProject(4);  // positions 0..3
    CStream* s1 = AddStream(ids[1], {{EvwNote(61, 100), 0}});
    CStream* s3 = AddStream(ids[3], {{EvwNote(63, 100), 480}});
    CEventView* list = OpenOn({ids[1], ids[3]});
    ASSERT_EQ(list->GetRowCount(), 2);
    // Positions 1 and 3: '+' on 1 aims at 2, '+' on 3 wraps to 0 and '-' on 1 aims at 0, none
    // of them shown: nothing moves and nothing is recorded.
    const int undo = UndoCount();
    // Row 0 holds the event of position 1 and row 1 that of position 3, because the rows are
    // ordered by tick, 0 before 480.
    ClickCell(list, 0, 1);
    Key(list, Qt::Key_BracketRight);
    Key(list, Qt::Key_BracketLeft);
    ClickCell(list, 1, 1);
    Key(list, Qt::Key_BracketRight);
    EXPECT_EQ(s1->GetEventCount(), 1);
    EXPECT_EQ(s3->GetEventCount(), 1);
    // Three refused keys leave the count where it was, so a refused move does not even record an
    // empty step.
    EXPECT_EQ(UndoCount(), undo);
    // Enter is no direction.
    const unsigned beeps = platform::ui::beepCount();
    Key(list, Qt::Key_Return);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);

    // Positions 0 and 1: '+' on 1 wraps to 0 and the event moves there.
    CStream* s0 = AddStream(ids[0], {{EvwNote(60, 100), 960}});
    CSet<std::int32_t> firstTwo;
    firstTwo.Add(ids[0]);
    firstTwo.Add(ids[1]);
    // With the first two tracks shown, row 0 is the note at tick 0 on position 1 and row 1 the
    // note at 960 on position 0.
    list->ShowTracks(firstTwo);
    ASSERT_EQ(list->GetRowCount(), 2);
    ClickCell(list, 0, 1);
    // The cell shows the position counted from one, so position 1 reads "2" and, after the move,
    // position 0 reads "1".
    ASSERT_EQ(list->GetRowCellText(0, 1), CString(u"2"));
    // The project still has four tracks, yet stepping up from position 1 arrives at 0. In both
    // set-ups here the wrap comes after the highest shown position: after 3 while 1 and 3 are
    // shown, after 1 while 0 and 1 are.
    Key(list, Qt::Key_BracketRight);
    EXPECT_EQ(s1->GetEventCount(), 0);
    // The event joins the stream already on the target track, which then holds two.
    EXPECT_EQ(s0->GetEventCount(), 2);
    EXPECT_EQ(list->GetRowCellText(list->GetCurrentRow(), 1), CString(u"1"));
    EXPECT_EQ(RowEvent(list, list->GetCurrentRow()).GetKey(), 61) << "the caret went with the event";
    // A single undo has to restore both ends of the move, the stream that lost the event and the
    // one that gained it.
    Undo(list);
    EXPECT_EQ(s1->GetEventCount(), 1);
    EXPECT_EQ(s0->GetEventCount(), 1);
}

TEST_F(EventListEditTest, OneShownTrackRefusesTheTrackColumnWithAMessage) {
    const auto ids = NewProject(2);
    AddStream(ids[0], {{EvwNote(60, 100), 0}});
    CEventView* list = OpenOn({ids[0]});
    ClickCell(list, 0, 1);
    bool told = false;
    vexil_test::whenModal({[&told] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        // The box appears only while the key below is being handled, so the callback asks to be
        // called again until it is visible.
        if (!box)
            return false;
        told = box->text().contains("more than one track");
        // Closing the box lets the key call return. If no box ever opened, the flag would stay
        // false and the check after the key would fail.
        box->accept();
        return true;
    }});
    Key(list, Qt::Key_BracketRight);
    EXPECT_TRUE(told) << "message 16604";
}

TEST_F(EventListEditTest, InsertAddsANoteOrACopyAndDeleteMovesTheNextEventUp) {
    const auto ids = NewProject(1);
    CEventView* list = OpenOn(ids);
    ASSERT_EQ(list->GetRowCount(), 0);
    SetNow(1920);
    const int undo = UndoCount();
    // The list is empty, so there is no event to copy. The new note takes the now time as its tick
    // and fixed values for the rest: key 60, velocity 100 and a length of 960 ticks.
    Key(list, Qt::Key_Insert);
    ASSERT_EQ(list->GetRowCount(), 1);
    const CEvent added = RowEvent(list, 0);
    EXPECT_EQ(added.GetKind(), CEvent::NOTE);
    EXPECT_EQ(added.GetKey(), 60);
    EXPECT_EQ(added.GetVelocity(), 100);
    EXPECT_EQ(added.GetTick(), 1920);
    CXTime duration;
    added.GetDurationTime(duration, false);
    EXPECT_EQ(duration.GetTick(), 960);
    EXPECT_EQ(UndoCount(), undo + 1);

    // On an event row a copy lands before it and becomes the current row.
    AddStream(ids[0], {{CEvent(CEvent::CONTROL, 10, 64), 3840}});
    // The stream was added directly to the model. The hint is sent before the list is expected to
    // show the second row.
    Hint(15, ids[0]);
    ASSERT_EQ(list->GetRowCount(), 2);
    ClickCell(list, 1, 6);
    Key(list, Qt::Key_Insert);
    ASSERT_EQ(list->GetRowCount(), 3);
    // The copy takes row 1, where the caret already was, and the event it was copied from is
    // pushed down to row 2.
    EXPECT_EQ(list->GetCurrentRow(), 1);
    EXPECT_EQ(RowEvent(list, 1).GetKind(), CEvent::CONTROL);
    EXPECT_EQ(RowEvent(list, 2).GetKind(), CEvent::CONTROL);

    // Delete: the following event moves up into the current row.
    ClickCell(list, 0, 6);
    // The note at 1920 goes and the first controller moves from row 1 to row 0, so the caret keeps
    // its row number while the event under it changes.
    Key(list, Qt::Key_Delete);
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetCurrentRow(), 0);
    EXPECT_EQ(RowEvent(list, 0).GetKind(), CEvent::CONTROL);
    Undo(list);
    EXPECT_EQ(list->GetRowCount(), 3);

    // The end row: nothing to delete.
    Key(list, Qt::Key_End);
    // The end row's index equals the row count, here 3, one past the last event.
    ASSERT_EQ(list->GetCurrentRow(), list->GetRowCount());
    const unsigned beeps = platform::ui::beepCount();
    const int undoEnd = UndoCount();
    Key(list, Qt::Key_Delete);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(UndoCount(), undoEnd);
}

// The notes and the shape are in separate streams of one track, and both counts are checked, so an
// event added to either stream would be noticed.
TEST_F(EventListEditTest, InsertOnAShapeBeepsAndAddsNothing) {
    const auto ids = NewProject(1);
    CStream* notes = AddStream(ids[0], {{EvwNote(60, 100), 0}});
    CStream* envelope = AddStream(ids[0], {{CEvent(CEvent::SHAPE), 480}});
    CEventView* list = OpenOn(ids, 500, 140);  // small: the pictures are read pixel by pixel
    ASSERT_EQ(list->GetRowCount(), 2);
    ASSERT_EQ(RowEvent(list, 1).GetKind(), CEvent::SHAPE);
    dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection())->ClearEvents();
    // The shape's own row, and the end row, whose copy would be of the last event: the shape.
    for (const int row : {1, 2}) {
        // With two events in the list, row 2 is the end row.
        ClickCell(list, row, 6);
        ASSERT_EQ(list->GetCurrentRow(), row);
        doc_->SetModifiedFlag(FALSE);
        // Taken anew for each row after the click, so the caret is in the same place in both
        // pictures and the refused key must leave every compared pixel alone.
        const std::vector<COLORREF> before = Bare(list);
        const int undo = UndoCount();
        const unsigned beeps = platform::ui::beepCount();
        Key(list, Qt::Key_Insert);
        EXPECT_EQ(platform::ui::beepCount(), beeps + 1) << row;
        EXPECT_EQ(list->GetRowCount(), 2) << row;
        EXPECT_EQ(notes->GetEventCount(), 1) << row;
        EXPECT_EQ(envelope->GetEventCount(), 1) << row;
        EXPECT_EQ(UndoCount(), undo) << row;
        EXPECT_FALSE(doc_->IsModified()) << row;
        EXPECT_EQ(list->GetCurrentRow(), row) << row;
        EXPECT_EQ(Bare(list), before) << row;
    }
}

TEST_F(EventListEditTest, ShiftCtrlSpacePlaysEventAfterEventAndCtrlClickPlaysWhileHeld) {
    const auto ids = NewProject(1);
    AddStream(ids[0], {{EvwNote(60, 100), 0}, {EvwNote(62, 100), 480}, {EvwNote(64, 100), 960}, {EvwNote(65, 100), 1440}});
    CEventView* list = OpenOn(ids);
    CTrack* track = doc_->GetTrackById(ids[0]);
    ClickCell(list, 0, 6);
    // Each key on its own, as the fingers go: Shift and Ctrl held while Space is tapped.
    KeyDown(list, Qt::Key_Shift);
    KeyDown(list, Qt::Key_Control);
    for (int i = 0; i < 3; ++i) {
        KeyDown(list, Qt::Key_Space);
        KeyUp(list, Qt::Key_Space);
    }
    KeyUp(list, Qt::Key_Control);
    KeyUp(list, Qt::Key_Shift);
    using Sent = vexil_test::TrackOutputRecorder::Sent;
    // Each event is sent as its key with velocity 100 and then the same key with velocity 0. The
    // order shows that a note has ended before the next one starts.
    const std::vector<Sent> three = {{track, 60, 100}, {track, 60, 0}, {track, 62, 100},
                                     {track, 62, 0},   {track, 64, 100}, {track, 64, 0}};
    EXPECT_EQ(outputs_.sent, three);
    // Three taps play rows 0, 1 and 2, so the caret ends on 2 and not on the row that a fourth tap
    // would play.
    EXPECT_EQ(list->GetCurrentRow(), 2) << "the caret back on the third event played";
    EXPECT_FALSE(list->IsAuditioning());

    // Ctrl+click: the note sounds until the button is released.
    outputs_.sent.clear();
    const POINT cell = CellPoint(list, 3, 6);
    ::SetFocus(list->m_hWnd);
    // While the button is down the list waits; the release is queued from inside the wait.
    auto soundingWhileHeld = std::make_shared<bool>(false);
    // The callback captures by value, so the counter and the flag are held through shared
    // pointers. Plain variables would be copied and the test body would not see the changes.
    auto tries = std::make_shared<int>(0);
    vexil_test::TrackOutputRecorder* outputs = &outputs_;
    const HWND hwnd = list->m_hWnd;
    vexil_test::whenModal({[=] {
        // Waits for the first note to be sent, but the hundredth call goes on regardless. The
        // button is then released in any case, and a click that plays nothing fails the checks
        // instead of hanging the test.
        if (outputs->sent.empty() && ++*tries < 100)
            return false;
        *soundingWhileHeld = outputs->Sounding() == std::vector<int>{65};
        platform::ui::QueueMouseButton(hwnd, cell, VK_LBUTTON, false);
        return true;
    }});
    QTest::mousePress(platform::ui::qt::widgetOf(list->m_hWnd), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(cell.x, cell.y));
    Pump();
    Pump();
    EXPECT_TRUE(*soundingWhileHeld);
    // The list of sent notes was emptied before the click, so it must hold exactly the start and
    // the end of key 65.
    EXPECT_EQ(outputs_.sent, (std::vector<Sent>{{track, 65, 100}, {track, 65, 0}}));
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(EventListEditTest, ACtrlClickStopsPlayingWhenAnotherWindowTakesTheCapture) {
    const auto ids = NewProject(1);
    AddStream(ids[0], {{EvwNote(60, 100), 0}, {EvwNote(62, 100), 480}});
    CEventView* list = OpenOn(ids);
    CTrack* track = doc_->GetTrackById(ids[0]);
    const POINT cell = CellPoint(list, 1, 6);
    const HWND hwnd = list->m_hWnd;
    const HWND frame = FrameOf(list)->m_hWnd;
    // tries bounds the wait for the first note and waits the wait for its end. releaseNeeded
    // records that the list ended its wait only because of the mouse release.
    struct Watch {
        int tries = 0;
        int waits = 0;
        bool releaseNeeded = false;
    };
    auto watch = std::make_shared<Watch>();
    vexil_test::TrackOutputRecorder* outputs = &outputs_;
    vexil_test::whenModal({
        // While the button is held the frame takes the capture, and the pointer moves on.
        [=] {
            // The capture is taken only once the note sounds, so the list is already waiting on
            // the held button when it loses it.
            if (outputs->sent.empty() && ++watch->tries < 100)
                return false;
            ::SetCapture(frame);
            QWidget* w = platform::ui::qt::widgetOf(hwnd);
            const QPointF at(cell.x, cell.y + 1);
            // The move reports the left button as still down, so the lost capture is the only
            // thing that can tell the list to stop.
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
            return true;
        },
        // Had the list gone on waiting, the release ends the wait here, so that the test fails
        // instead of hanging.
        [=] {
            // Two entries are the start and the end of the note, so the list has already stopped
            // by itself and no release is needed.
            if (outputs->sent.size() >= 2)
                return true;
            // Nineteen more calls are allowed for the note to end. The twentieth queues the
            // release.
            if (++watch->waits < 20)
                return false;
            watch->releaseNeeded = true;
            platform::ui::QueueMouseButton(hwnd, cell, VK_LBUTTON, false);
            return true;
        }});
    ::SetFocus(hwnd);
    QTest::mousePress(platform::ui::qt::widgetOf(hwnd), Qt::LeftButton, Qt::ControlModifier, QPoint(cell.x, cell.y));
    Pump();
    Pump();
    using Sent = vexil_test::TrackOutputRecorder::Sent;
    EXPECT_FALSE(watch->releaseNeeded) << "the wait ends with the capture, the button still down";
    EXPECT_EQ(outputs_.sent, (std::vector<Sent>{{track, 62, 100}, {track, 62, 0}}));
    // The list must not release a capture it no longer owns. Doing so would take it from the
    // frame.
    EXPECT_EQ(::GetCapture(), frame) << "the new owner keeps the capture";
    ::ReleaseCapture();
    // The list stopped without a release, so the button is let go here. When the release was
    // needed, it has already been queued and must not be sent twice.
    if (!watch->releaseNeeded)
        QTest::mouseRelease(platform::ui::qt::widgetOf(hwnd), Qt::LeftButton, {}, QPoint(cell.x, cell.y));
    Pump();
}

// ---------------------------------------------------------------- the kind chooser

TEST_F(EventListEditTest, TheKindChooserFreezesAudioAndNeverOffersShapes) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        BOOL audioAllowed;
        std::set<int> enabled;
    };
    std::set<int> all;
    for (int i = 0; i < CEventKindDlg::kEntries; ++i)
        all.insert(i);
    // The expected sets are made by removing entries from the full set, so an entry added to the
    // dialog later is expected to be enabled unless it is removed here too.
    std::set<int> noAudioNoShape = all;
    noAudioNoShape.erase(CEventKindDlg::kAudioEntry);
    noAudioNoShape.erase(CEventKindDlg::kShapeEntry);
    std::set<int> noShape = all;
    noShape.erase(CEventKindDlg::kShapeEntry);
    const std::vector<Case> cases = {
        {"an audio event: every button off", 0x04, TRUE, {}},
        {"a shape: every button off", 0x0A, TRUE, {}},
        {"a note on a MIDI track", 0x90, FALSE, noAudioNoShape},
        {"a note on an audio track", 0x90, TRUE, noShape},
    };
    for (const Case& c : cases) {
        // The audio event and the shape are opened with audio allowed, so their disabled buttons
        // follow from the event's kind and not from this argument.
        CEventKindDlg dialog(c.audioAllowed, nullptr);
        dialog.SetEventKind(c.kind);
        std::set<int> enabled;
        // Queued before DoModal, which does not return until OK. The first step reads the state of
        // the buttons and the second closes the dialog.
        WhenDialogWith(CEventKindDlg::kFirstRadio, {[&enabled](HWND d) {
                                                        for (int i = 0; i < CEventKindDlg::kEntries; ++i)
                                                            if (::IsWindowEnabled(::GetDlgItem(d, CEventKindDlg::kFirstRadio + i)))
                                                                enabled.insert(i);
                                                    },
                                                    [](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.what;
        EXPECT_EQ(enabled, c.enabled) << c.what;
        // No radio button is clicked, so OK must hand back the kind that was set, even when all
        // the buttons are disabled.
        EXPECT_EQ(dialog.GetEventKind(), c.kind) << c.what;
    }
    // A raw kind the table does not know opens on the note.
    CEventKindDlg raw(FALSE, nullptr);
    // The replacement happens as the kind is set. The dialog is not opened here.
    raw.SetEventKind(0x09);
    EXPECT_EQ(raw.GetEventKind(), 0x90);
}

TEST_F(EventListEditTest, PatchToNoteAndBackResetsTheBankAndAHiddenKindRebuildsTheList) {
    const auto ids = NewProject(1);
    CEvent patch(CEvent::PATCH);
    // The arguments are patch number 12, bank method 2 and bank 5. Method and bank differ from the
    // 0 and -1 expected later, so values kept from this event would show.
    patch.SetPatch(12, 2, 5);
    AddStream(ids[0], {{patch, 0}, {EvwNote(60, 100), 480}, {EvwNote(62, 100), 960}, {EvwNote(64, 100), 1440}});
    CEventView* list = OpenOn(ids);
    ClickCell(list, 0, 5);
    ChooseKind(0);  // note
    Key(list, Qt::Key_Return);
    EXPECT_EQ(RowEvent(list, 0).GetKind(), CEvent::NOTE);
    ChooseKind(3);  // patch again
    Key(list, Qt::Key_Return);
    const CEvent back = RowEvent(list, 0);
    ASSERT_EQ(back.GetKind(), CEvent::PATCH);
    // A bank of -1 means that no bank is set, which the bank cell shows as dashes.
    EXPECT_EQ(back.GetBank(), -1);
    EXPECT_EQ(back.GetBankMethod(), 0) << "no instrument on the track: the plain method";
    EXPECT_EQ(list->GetRowCellText(0, 7), CString(u"---"));

    // Enter on the patch columns opens the bank/patch picker on that field; without one it beeps.
    ClickCell(list, 0, 8);
    const int undo = UndoCount();
    const unsigned beeps = platform::ui::beepCount();
    Key(list, Qt::Key_Return);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(UndoCount(), undo);
    // Stands in for the bank and patch dialog: it notes which field and track it was asked for,
    // then changes patch and bank but keeps the method.
    struct Picker final : IEventPropsDialogs {
        BOOL EditEventBankPatch(CSeq*, std::int32_t trackId, CEvent* event, int field) override {
            fields.push_back(field);
            track = trackId;
            event->SetPatch(33, event->GetBankMethod(), 7);
            return TRUE;
        }
        BOOL RunChordPropsDialog(CTrack*, CEvent*) override { return FALSE; }
        std::vector<int> fields;
        std::int32_t track = -1;
    } picker;
    SetEventPropsDialogs(&picker);
    Key(list, Qt::Key_Return);
    // Unregistered at once, because the picker is a local object and the registered pointer must
    // not outlive it.
    SetEventPropsDialogs(nullptr);
    // Column 8 is passed to the picker as field 2.
    EXPECT_EQ(picker.fields, std::vector<int>{2});
    EXPECT_EQ(picker.track, ids[0]);
    EXPECT_EQ(RowEvent(list, 0).GetPatchNumber(), 33);
    EXPECT_EQ(RowEvent(list, 0).GetBank(), 7);
    EXPECT_EQ(UndoCount(), undo + 1);

    // A change into a kind the list hides rebuilds it at once, the caret on the row of the
    // now time (the moved event's own tick).
    ClickCell(list, 2, 5);
    ASSERT_EQ(NowTick(), 960);
    // No controller is listed yet, so hiding the kind leaves all four rows.
    list->ToggleKind(CEvent::CONTROL, TRUE);
    ASSERT_EQ(list->GetRowCount(), 4);
    ChooseKind(2);  // controller
    Key(list, Qt::Key_Return);
    EXPECT_EQ(list->GetRowCount(), 3) << "the new controller is hidden";
    EXPECT_EQ(RowEvent(list, 2).GetTick(), 1440);
    // The rows left are at 0, 480 and 1440. Seeking 960 finds the first event at or after it, the
    // one at 1440, so the caret stays on row 2.
    EXPECT_EQ(list->GetCurrentRow(), 2);
    EXPECT_EQ(list->GetCurrentRow(), list->Cursor().Seek(960));
}

// The instrument on a track's port and channel, which sends its banks by method 2.
class BankMethodInstrument final : public IInstrumentAssignments {
public:
    // Keeps the assignments in force so that they can be put back, and creates the name lists only
    // if there are none. ownLists_ remembers that, so lists made elsewhere are not shut down here.
    BankMethodInstrument() : before_(GetInstrumentAssignments()) {
        if (!GetInstruments()) {
            InitNameLists();
            ownLists_ = true;
        }
        synth_.m_bankSelMethod = IInstrument::kBankSelMethod2;
        added_ = AddInstrument(&synth_);
        SetInstrumentAssignments(this);
    }
    // Undoes the set-up in reverse: the assignments stop pointing at this object first, then the
    // synth leaves the instrument list before it is destroyed, and the lists go last.
    ~BankMethodInstrument() {
        SetInstrumentAssignments(before_);
        if (added_)
            RemoveInstrument(&synth_);
        if (ownLists_)
            ShutdownNameLists();
    }
    // Gives the same synth for every port and channel and records what was asked. The index is
    // looked up by address on each call, so it stays right if the list changes. Without a list or
    // a match the answer is -1.
    std::int32_t GetPortInstrumentIndex(std::int32_t port, std::int32_t channel) override {
        asked.push_back({port, channel});
        CInstrumentArray* all = GetInstruments();
        for (int i = 0; all && i < all->GetCount(); ++i)
            if (all->GetAt(i) == &synth_)
                return i;
        return -1;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;

private:
    IInstrumentAssignments* before_;
    CInstrument synth_{u"Bank method synth"};
    bool added_ = false;
    bool ownLists_ = false;
};

TEST_F(EventListEditTest, APatchMadeAgainTakesTheBankSelectMethodOfTheTracksInstrument) {
    BankMethodInstrument instrument;
    const auto ids = NewProject(1);
    CStrip& strip = doc_->GetTrackById(ids[0])->GetStrip();
    // Port and channel differ from each other, so a caller that swapped them would be caught.
    strip.port = 1;
    strip.channel = 4;
    CEvent patch(CEvent::PATCH);
    // The old event uses method 1 and the instrument method 2, so a 2 in the new patch cannot have
    // been carried over.
    patch.SetPatch(12, 1, 5);
    AddStream(ids[0], {{patch, 0}});
    CEventView* list = OpenOn(ids);
    ClickCell(list, 0, 5);
    ChooseKind(0);  // note
    Key(list, Qt::Key_Return);
    ASSERT_EQ(RowEvent(list, 0).GetKind(), CEvent::NOTE);
    // Earlier steps may have asked for the instrument too, so only questions from the change back
    // to a patch are kept.
    instrument.asked.clear();
    ChooseKind(3);  // patch
    Key(list, Qt::Key_Return);
    const CEvent back = RowEvent(list, 0);
    ASSERT_EQ(back.GetKind(), CEvent::PATCH);
    EXPECT_EQ(back.GetBank(), -1);
    EXPECT_EQ(back.GetBankMethod(), 2) << "the instrument's method, not the old event's";
    ASSERT_FALSE(instrument.asked.empty());
    EXPECT_EQ(instrument.asked.back(), (std::pair<std::int32_t, std::int32_t>{1, 4}))
        << "the track's port and forced channel";
}

// Of the three import calls only ImportAudioFileWithWait can succeed. The other two report
// failure, so an edit that went through them would get no clip.
class WaitImport final : public IAudioImportService {
public:
    bool RunAudioFileOpenDialog(std::vector<std::u16string>*, BOOL*) override { return false; }
    bool InsertAudioFilesIntoProject(CUndoComposite*, IProjectDocument*, std::int32_t*, std::int64_t, BOOL, BOOL,
                                     const std::u16string&) override {
        return false;
    }
    bool ImportAudioFileWithWait(IProjectDocument*, std::vector<IAudioEventPayload*>* made) override {
        // Counted before the failure check, so a refused import still shows that the service was
        // asked.
        ++calls;
        if (fail)
            return false;
        // A stereo file as two clips.
        for (int i = 0; i < 2; ++i) {
            auto* clip = new vexil_test::FakeAudioEvent(4410);
            // The caller receives the clips through made and has to let go of them. This second
            // list keeps only their addresses, for the check at the end of the test.
            imported.push_back(clip);
            made->push_back(clip);
        }
        return true;
    }
    int calls = 0;
    bool fail = false;
    std::vector<const vexil_test::FakeAudioEvent*> imported;
};
TEST_F(EventListEditTest, ANoteMadeAudioKeepsOneCopyAndLeavesNoImportedClipBehind) {
    vexil_test::FakeAudioEventLayer layer;
    WaitImport import;
    // The service is a local object registered by pointer, so it is taken out again at the end of
    // the test.
    commands::SetAudioImportService(&import);
    const auto ids = NewProject(1);
    CTrack* track = doc_->GetTrackById(ids[0]);
    track->GetStrip().port = -1;  // an audio track may hold audio events
    CStream* s = AddStream(ids[0], {{EvwNote(60, 100), 0}});
    CEventView* list = OpenOn(ids);
    ClickCell(list, 0, 5);
    import.fail = true;
    const int undo = UndoCount();
    ChooseKind(CEventKindDlg::kAudioEntry);
    Key(list, Qt::Key_Return);
    EXPECT_EQ(import.calls, 1);
    EXPECT_EQ(UndoCount(), undo) << "a failed import commits nothing";
    EXPECT_EQ(RowEvent(list, 0).GetKind(), CEvent::NOTE);

    import.fail = false;
    ChooseKind(CEventKindDlg::kAudioEntry);
    Key(list, Qt::Key_Return);
    CEvent changed;
    // Read from the stream itself and not from a list row, so the check covers what the edit
    // stored.
    s->GetEventAbs(&changed, 0);
    EXPECT_EQ(changed.GetKind(), CEvent::WAVE);
    ASSERT_NE(changed.GetAudioEvent(), nullptr);
    EXPECT_EQ(changed.GetAudioEvent()->GetLength(), 4410);
    // The event holds its own copy; none of the clips the import made is left alive.
    ASSERT_EQ(import.imported.size(), 2u);
    // The clips should be gone by now, so their addresses are only looked up in the set of live
    // objects and never followed.
    for (const vexil_test::FakeAudioEvent* clip : import.imported)
        EXPECT_EQ(vexil_test::FakeAudioEvent::Live().count(clip), 0u);
    commands::SetAudioImportService(nullptr);
}

}  // namespace
}  // namespace ev_window_test
