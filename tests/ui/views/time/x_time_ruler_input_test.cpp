// The ruler under real mouse and key input in a track view: the time row sets the now time and
// selects ranges over the collected tracks, the marker row adds, moves, copies, edits and deletes
// markers (each one undo step), selects spans, drags the loop and punch points, and Tab and
// Escape act on a drag.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include "platform/ui/system_info.h"

namespace {

using ruler_test::kRulerQuarter;
using ruler_test::RulerFrameTest;

// Counts the now-time hints the document sends.
class RulerNowHints : public CView {
public:
    // Nothing is painted here; the view exists only to be on the document's list when hints go
    // out.
    void OnDraw(CDC*) override {}
    // Other hints the document sends during a click leave the count alone, so a nonzero count
    // means a now-time hint.
    void OnUpdate(CView*, LPARAM hint, CObject*) override { count += hint == CQuorvaneDoc::kHintNowTime ? 1 : 0; }
    int count = 0;
};

// Turns rows and times into click points: the marker row is the upper one and the time row lies
// directly below it. Both heights come from rowH, which stays 0 until NewProject has read it from
// the ruler, so these helpers are of use only after that call.
class RulerInputTest : public RulerFrameTest {
protected:
    // The middle of the second row: with a row height of 20 this is y 30, and the marker row's
    // middle is y 10.
    int TimeRowY() { return rowH + rowH / 2; }
    int MarkerRowY() { return rowH / 2; }
    // The x depends on the ruler's present left time and zoom, so a point taken before a scroll or
    // a zoom no longer marks the same time afterwards.
    QPoint AtTime(std::int64_t t, int y) { return QPoint(XOf(t), y); }
};

// Snapping is not set here, so the clicks avoid depending on it: at a new project's 10 pixels a
// quarter, x 40, 80 and 120 are quarters 4, 8 and 12, all of them whole-note positions.
TEST_F(RulerInputTest, AClickInTheTimeRowSetsTheNowTimeExceptWhileRecording) {
    NewProject(1);
    Click(QPoint(40, TimeRowY()));
    // The ruler stores the now time on a whole sample, so the raw time under the pixel has to go
    // through the same rounding before the two can be compared exactly.
    const std::int64_t expected = SampleTime(TimeAt(40));
    EXPECT_EQ(ruler->GetNowTime(), expected);
    EXPECT_EQ(seq->GetAuxTime(), expected) << "the aux time follows";
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kIdle);
    EXPECT_EQ(::GetCapture(), nullptr);

    // A click at the now time moves nothing and tells no one.
    RulerNowHints hints;
    doc->AddView(&hints);
    // The same pixel gives the same sample time, so the ruler finds nothing to change and no hint
    // is sent.
    Click(QPoint(40, TimeRowY()));
    EXPECT_EQ(hints.count, 0);
    Click(QPoint(80, TimeRowY()));
    // At least one, not exactly one: the test leaves open how many hints a single move sends.
    EXPECT_GE(hints.count, 1) << "a move is announced";
    // The counter lives on this test's stack, so it leaves the document's view list before the
    // test body ends.
    doc->RemoveView(&hints);
    EXPECT_EQ(ruler->GetNowTime(), SampleTime(TimeAt(80)));

    // TearDown switches recording off again, so the test need not do so. The click at quarter 12
    // must leave both times at quarter 8.
    shell::SetTransportRecording(TRUE);
    Click(QPoint(120, TimeRowY()));
    EXPECT_EQ(ruler->GetNowTime(), SampleTime(TimeAt(80))) << "never while recording";
    EXPECT_EQ(seq->GetAuxTime(), SampleTime(TimeAt(80)));
}

// Each end snaps to the nearest quarter: x 38 is 3.8 quarters and becomes 4, x 121 is 12.1 and
// becomes 12.
TEST_F(RulerInputTest, ADragSelectsASnappedRangeOverTheTracksAndShiftMovesTheNearerEnd) {
    NewProject(2);
    // Only one of the two tracks is made current, so the checks below can tell collecting the
    // current track from collecting all of them.
    doc->SetCurrentTrack(ids[1], TRUE);
    ruler->GetGrid().SetAmount(960);  // a quarter note
    ruler->SetSnapOn(TRUE);
    Drag(QPoint(38, TimeRowY()), QPoint(121, TimeRowY()));
    CSelection* selection = doc->GetSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 4 * kRulerQuarter);
    EXPECT_EQ(selection->GetThru().GetTicks64(), 12 * kRulerQuarter);
    EXPECT_TRUE(selection->IsTrackSelected(ids[1])) << "the current track is collected";
    EXPECT_FALSE(selection->IsTrackSelected(ids[0]));

    // Shift-click near the start moves the start; near the end the end.
    Click(QPoint(61, TimeRowY()), Qt::ShiftModifier);
    // x 61 is 6.1 quarters, about 2 from the start at 4 and 6 from the end at 12, so the start
    // moves, to the snapped 6.
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 6 * kRulerQuarter);
    EXPECT_EQ(selection->GetThru().GetTicks64(), 12 * kRulerQuarter);
    // x 139 is 13.9 quarters, about 2 from the end at 12 and 8 from the start at 6, so the end
    // moves, to the snapped 14.
    Click(QPoint(139, TimeRowY()), Qt::ShiftModifier);
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 6 * kRulerQuarter);
    EXPECT_EQ(selection->GetThru().GetTicks64(), 14 * kRulerQuarter);

    // A drag of less than one snapped unit is a click: the now time moves, the range stays.
    Drag(QPoint(200, TimeRowY()), QPoint(203, TimeRowY()));
    // Both x 200 and x 203 snap to quarter 20, which leaves an empty range; the ruler then treats
    // the gesture as a click at quarter 20.
    EXPECT_EQ(selection->GetThru().GetTicks64(), 14 * kRulerQuarter);
    EXPECT_EQ(ruler->GetNowTime(), 20 * kRulerQuarter);
}

TEST_F(RulerInputTest, DraggingPastTheRightEdgeScrollsTheColumnFourLinesAtATime) {
    NewProject(1);
    ruler->SetSnapOn(FALSE);
    // Page and line step are measured while the left time is still 0, so they can serve below as
    // absolute times once the column has scrolled.
    const std::int64_t page = ruler->PixelToTime(width);
    const std::int64_t line = ruler->GetTimeScale().GetLineStep(page);
    Press(QPoint(width - 40, TimeRowY()));
    // The factor is raised by the press itself, before any scrolling, and has to be back at 1
    // after the release or later scrolling would stay four times as fast.
    EXPECT_EQ(ruler->GetScrollLineFactor(), 4);
    // The move and the release are queued together: while the button stays down past the edge
    // the ruler keeps posting moves (and scrolling) for as long as the pointer rests there.
    QTest::mouseMove(Widget(), QPoint(width + 20, TimeRowY()));
    // The fixture's MoveTo and Drag cannot be used here, as they pump after each move and would
    // let the column scroll an unknown number of times before the release.
    QTest::mouseRelease(Widget(), Qt::LeftButton, {}, QPoint(width + 20, TimeRowY()));
    Pump();
    EXPECT_EQ(ruler->GetOriginTime(), 4 * line) << "one move past the edge: four lines";
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime()) << "the clips pane scrolled along";
    EXPECT_EQ(ruler->GetScrollLineFactor(), 1);
    CSelection* selection = doc->GetSelection();
    // The anchor moved with the contents: the range starts where the press was.
    EXPECT_NEAR(static_cast<double>(selection->GetFrom().GetTicks64()),
                static_cast<double>(ruler->PixelToTime(width - 40)), static_cast<double>(ruler->PixelToTime(2)));
    // The pointer ended beyond the right edge of a view that had itself scrolled, so the end of
    // the range lies past what the first page showed.
    EXPECT_GT(selection->GetThru().GetTicks64(), page);
}

TEST_F(RulerInputTest, CtrlClickAddsAMarkerThroughTheDialogWithUndo) {
    NewProject(1);
    ruler->SetSnapOn(FALSE);
    // The answer is set up before the click because the dialog is modal: it opens while the click
    // is being handled and has to be closed for the test to go on.
    AnswerMarkerDialog(false);
    Click(QPoint(50, MarkerRowY()), Qt::ControlModifier);
    EXPECT_EQ(Markers()->GetCount(), 0) << "Cancel adds nothing";
    // Cancel must also end the press that opened the dialog, not just skip the marker.
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kIdle);

    AnswerMarkerDialog(true, u"Verse");
    Click(QPoint(50, MarkerRowY()), Qt::ControlModifier);
    ASSERT_EQ(Markers()->GetCount(), 1);
    EXPECT_EQ(Markers()->GetMarker(0)->name, CString(u"Verse"));
    // The low 16 bits of a time are a fraction of a tick. Shifting them out compares whole ticks,
    // so a difference in the fraction alone does not fail the test.
    EXPECT_EQ(MarkerTime(0) >> 16, SampleTime(TimeAt(50)) >> 16);
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(Markers()->GetCount(), 0);
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(Markers()->GetCount(), 1);

    // While playing the marker is named at once, without the dialog.
    shell::SetTransportPlaying(TRUE);
    // No dialog answer is set up for this click. x 300 lies to the right of the first marker at x
    // 50, so the new marker has index 1 in time order.
    Click(QPoint(300, MarkerRowY()), Qt::ControlModifier);
    ASSERT_EQ(Markers()->GetCount(), 2);
    EXPECT_FALSE(Markers()->GetMarker(1)->name.IsEmpty());
}

TEST_F(RulerInputTest, DraggingMovesAMarkerCtrlDraggingCopiesItAndDeleteRemovesIt) {
    NewProject(1);
    ruler->GetGrid().SetAmount(960);
    ruler->SetSnapOn(TRUE);
    // The fixture writes straight to the marker map, so the first Undo below takes back the drag
    // and not this marker.
    AddMarker(4 * kRulerQuarter, u"A");
    Paint(ruler);
    // Two pixels to the right of the marker's time, which is on its flag: x 42 for quarter 4.
    const QPoint onFlag(XOf(4 * kRulerQuarter) + 2, MarkerRowY());

    // The drop at x 101 is 10.1 quarters and snaps to 10, so the marker's new time is exact
    // although the pointer is a pixel off.
    Drag(onFlag, QPoint(XOf(10 * kRulerQuarter) + 1, MarkerRowY()));
    ASSERT_EQ(Markers()->GetCount(), 1);
    EXPECT_EQ(MarkerTime(0), 10 * kRulerQuarter);
    EXPECT_EQ(Markers()->GetMarker(0)->name, CString(u"A"));
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(MarkerTime(0), 4 * kRulerQuarter);
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(MarkerTime(0), 10 * kRulerQuarter);

    // Ctrl-drag: a copy at the drop, no dialog needed while playing.
    shell::SetTransportPlaying(TRUE);
    Drag(QPoint(XOf(10 * kRulerQuarter) + 2, MarkerRowY()), QPoint(XOf(20 * kRulerQuarter) + 1, MarkerRowY()),
         Qt::ControlModifier);
    shell::SetTransportPlaying(FALSE);
    ASSERT_EQ(Markers()->GetCount(), 2);
    EXPECT_EQ(MarkerTime(0), 10 * kRulerQuarter);
    EXPECT_EQ(MarkerTime(1), 20 * kRulerQuarter);
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(Markers()->GetCount(), 1);
    // The copy is brought back because the deletion below needs it.
    ASSERT_TRUE(History()->Redo());

    // Delete over a marker removes it.
    const QPoint over(XOf(20 * kRulerQuarter) + 2, MarkerRowY());
    // Delete acts on the marker under the pointer, so the pointer has to rest on the flag before
    // the key arrives. The focus is set as well, so that the key goes to the ruler.
    MoveTo(over);
    ::SetFocus(ruler->m_hWnd);
    QTest::keyClick(Widget(), Qt::Key_Delete);
    Pump();
    ASSERT_EQ(Markers()->GetCount(), 1);
    // The count alone would not show which marker went; the one left must be the one the pointer
    // was not over.
    EXPECT_EQ(MarkerTime(0), 10 * kRulerQuarter);
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(Markers()->GetCount(), 2);
    ASSERT_TRUE(History()->Redo());
    ASSERT_EQ(Markers()->GetCount(), 1);
    EXPECT_EQ(MarkerTime(0), 10 * kRulerQuarter);
}

TEST_F(RulerInputTest, ARightClickOnAMarkerEditsItWithUndo) {
    NewProject(1);
    AddMarker(4 * kRulerQuarter, u"A");
    AnswerMarkerDialog(true, u"Chorus");
    // The fixture's Click sends only the left button. The right button has to land on the flag,
    // since elsewhere in the ruler it moves the now time and opens a menu.
    QTest::mouseClick(Widget(), Qt::RightButton, {}, QPoint(XOf(4 * kRulerQuarter) + 2, MarkerRowY()));
    Pump();
    EXPECT_EQ(Markers()->GetMarker(0)->name, CString(u"Chorus"));
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(Markers()->GetMarker(0)->name, CString(u"A"));
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(Markers()->GetMarker(0)->name, CString(u"Chorus"));
}

TEST_F(RulerInputTest, AMarkerRowClickSelectsTheSpanBetweenMarkersOrBeeps) {
    NewProject(1);
    CSelection* selection = doc->GetSelection();
    ASSERT_NE(selection, nullptr);
    ruler->SetZoom(40.0f);  // a quarter note 40 pixels: the flags stay clear of the clicks
    // The beep counter runs on across the program, so the checks compare against its value at this
    // point.
    const unsigned beeps = platform::ui::beepCount();
    Click(QPoint(50, MarkerRowY()));
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1) << "no markers, loop or punch";

    // Ticks 960 and 3840 are quarters 1 and 4, so at 40 pixels a quarter the flags start at x 40
    // and x 160. Tick 2000 falls near x 83, between them, and tick 480 at x 20, before the first.
    AddMarker(std::int64_t{960} << 16, u"A");
    AddMarker(std::int64_t{3840} << 16, u"B");
    const std::int64_t tick = std::int64_t{1} << 16;
    Click(AtTime(2000 * tick, MarkerRowY()));
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 960 * tick);
    EXPECT_EQ(selection->GetThru().GetTicks64(), 3840 * tick);
    Click(QPoint(XOf(480 * tick), MarkerRowY()));
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 0) << "before the first marker";
    EXPECT_EQ(selection->GetThru().GetTicks64(), 960 * tick);

    // Starting from the present properties keeps the fields this test does not set. The loop from
    // tick 1200 to 2400 lies inside the marker span 960 to 3840 and holds the click at 2000, so
    // its ends are the nearer bounds.
    CSeqShuttleProps loop(seq->GetShuttleProps());
    loop.flag1 = 1;
    loop.from = 1200 * tick;
    loop.thru = 2400 * tick;
    seq->SetShuttleProps(loop);
    Click(AtTime(2000 * tick, MarkerRowY()));
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 1200 * tick) << "the loop narrows the span";
    EXPECT_EQ(selection->GetThru().GetTicks64(), 2400 * tick);
    // Still one beep in all: each click that found a span stayed silent.
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
}

TEST_F(RulerInputTest, LoopEndIsStoredOneUnitBeforeThePointerAndPunchOutAtIt) {
    NewProject(1);
    ruler->GetGrid().SetAmount(960);
    ruler->SetSnapOn(TRUE);
    CSeqShuttleProps loop(seq->GetShuttleProps());
    loop.flag1 = 1;
    loop.from = 4 * kRulerQuarter;
    loop.thru = 8 * kRulerQuarter;
    seq->SetShuttleProps(loop);
    // Dragged from x 80 to x 120. Twelve quarters are 754974720 units, so the stored loop end is
    // 754974719, while the loop start below and the punch points keep the pointer's time
    // unchanged.
    Drag(AtTime(8 * kRulerQuarter, MarkerRowY()), AtTime(12 * kRulerQuarter, MarkerRowY()));
    EXPECT_EQ(seq->GetShuttleProps().thru, 12 * kRulerQuarter - 1);
    EXPECT_EQ(seq->GetShuttleProps().from, 4 * kRulerQuarter);
    Drag(QPoint(XOf(4 * kRulerQuarter) + 2, MarkerRowY()), AtTime(2 * kRulerQuarter, MarkerRowY()));
    EXPECT_EQ(seq->GetShuttleProps().from, 2 * kRulerQuarter);

    // Punch: in at 30, out at 40 quarters; dragging the out point stores the pointer's time.
    seq->SetPunchEnabled(TRUE);
    seq->SetPunchIn(30 * kRulerQuarter);
    seq->SetPunchOut(40 * kRulerQuarter);
    Drag(AtTime(40 * kRulerQuarter, MarkerRowY()), AtTime(44 * kRulerQuarter, MarkerRowY()));
    EXPECT_EQ(seq->GetPunchOut(), 44 * kRulerQuarter);
    EXPECT_EQ(seq->GetPunchIn(), 30 * kRulerQuarter);
    // Equal points: dragging to the left moves the start.
    seq->SetPunchIn(50 * kRulerQuarter);
    seq->SetPunchOut(50 * kRulerQuarter);
    // Both points stand at x 500, so the press cannot tell which one is meant; the direction of
    // the drag decides. Going left to x 460 moves the in point, which keeps it before the out
    // point.
    Drag(AtTime(50 * kRulerQuarter, MarkerRowY()), AtTime(46 * kRulerQuarter, MarkerRowY()));
    EXPECT_EQ(seq->GetPunchIn(), 46 * kRulerQuarter);
    EXPECT_EQ(seq->GetPunchOut(), 50 * kRulerQuarter);
}

TEST_F(RulerInputTest, TabCyclesFromTheAuxFlagToTheMarkerAndEscapeErasesTheDragLine) {
    NewProject(1);
    ruler->SetSnapOn(FALSE);
    AddMarker(8 * kRulerQuarter, u"A");
    // Marker and aux time share quarter 8, so their flags overlap and one press can mean either.
    seq->SetAuxTime(8 * kRulerQuarter);
    Paint(ruler);
    const QPoint on(XOf(8 * kRulerQuarter) + 2, MarkerRowY());
    // The button stays down from here to the last line, so that Tab and Escape arrive during a
    // drag.
    Press(on);
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kAuxPressed) << "the aux flag wins over the marker";
    MoveTo(QPoint(on.x() + 30, on.y()));
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kAuxDragging);
    QTest::keyClick(Widget(), Qt::Key_Tab);
    Pump();
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kAuxDragging) << "nothing else under the pointer";
    // Tab looks at what lies under the pointer now, not where the press was, so the pointer goes
    // back to the shared flag before the key.
    MoveTo(on);
    QTest::keyClick(Widget(), Qt::Key_Tab);
    Pump();
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kMarkerDragging);

    // The drag line is drawn in XOR on the window; Escape erases it and ends the drag.
    const int lineX = on.x();
    MoveTo(QPoint(lineX + 40, on.y()));
    // Read in the time row, below the flags, where the line crosses plain ruler. The same pixel is
    // read again after Escape, and the two must differ.
    const COLORREF during = Pixel(ruler->m_hWnd, lineX + 40, rowH + 2);
    QTest::keyClick(Widget(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(ruler->GetDragKind(), CXTimeRulerView::kIdle);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_NE(during, Pixel(ruler->m_hWnd, lineX + 40, rowH + 2)) << "the line was erased";
    EXPECT_EQ(MarkerTime(0), 8 * kRulerQuarter) << "Escape moves nothing";
    // Escape ended the ruler's drag but the test's mouse button is still down; this lets it up.
    Release(QPoint(lineX + 40, on.y()));
}

TEST_F(RulerInputTest, HoverShowsTheFlagAndMarkerRowCursors) {
    NewProject(1);
    AddMarker(8 * kRulerQuarter, u"A");
    // The handles are checked first because a missing cursor would be null, and the comparisons
    // below could then hold without any cursor being shown. The loop relies on the ids between the
    // two names being consecutive.
    for (UINT id = CXTimeRulerView::kCursorMarkerRow; id <= CXTimeRulerView::kCursorOverFlag; ++id)
        EXPECT_NE(ruler->GetCursorHandle(id), nullptr) << "cursor " << id << " is in the resources";
    MoveTo(QPoint(XOf(8 * kRulerQuarter) + 2, MarkerRowY()));
    EXPECT_EQ(::GetCursor(), ruler->GetCursorHandle(CXTimeRulerView::kCursorOverFlag));
    MoveTo(QPoint(XOf(20 * kRulerQuarter), MarkerRowY()));
    EXPECT_EQ(::GetCursor(), ruler->GetCursorHandle(CXTimeRulerView::kCursorMarkerRow));
    MoveTo(QPoint(XOf(20 * kRulerQuarter), TimeRowY()));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

TEST_F(RulerInputTest, ARightClickElsewhereMovesTheNowTimeAndItsMenuSetsTheFormat) {
    NewProject(1);
    // The now time moves on a right click only with this option on, so the test makes sure of it
    // first.
    ASSERT_TRUE(frame->GetSetNowOnRightClick());
    bool clicked = false;
    // Set up before the right click, as the menu opens while that click is handled. It returns
    // false as long as the menu or its entry cannot be found, and sets clicked only once an entry
    // was really clicked.
    vexil_test::whenModal({[&clicked] {
        QMenu* m = vexil_test::visibleTopLevel<QMenu>();
        if (!m || m->actions().size() < 2)
            return false;
        const QRect place = m->actionGeometry(m->actions()[1]);  // "Samples"
        // The entry is a child widget of the menu, so it is looked up by a point just inside its
        // left edge and then clicked in its own coordinates.
        QWidget* item = m->childAt(QPoint(place.left() + 4, place.center().y()));
        if (!item)
            return false;
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        clicked = true;
        return true;
    }});
    QTest::mouseClick(Widget(), Qt::RightButton, {}, QPoint(XOf(20 * kRulerQuarter) + 1, TimeRowY()));
    Pump();
    Pump();
    ASSERT_TRUE(clicked) << "menu 160 opened";
    // The click is at x 201, or 20.1 quarters; the nearest whole note, four quarters each, is the
    // fifth, at quarter 20.
    EXPECT_EQ(ruler->GetNowTime(), 20 * kRulerQuarter) << "snapped to the whole-note grid";
    EXPECT_EQ(ruler->GetDisplayFormat(), 1);
}

}  // namespace
