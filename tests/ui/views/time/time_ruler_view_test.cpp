// The grid editors' time ruler in a real piano roll window: notes standing at their times under
// the ruler's zoom and origin, the zoom steps and history, the scroll rules, following the now
// time, the measure scale's pixels and a click in the time row.
#include "tests/ui/views/midi/pr_window_fixture.h"
#include "tests/ui/views/midi/pr_state_stream.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "foundation/text/colour.h"
#include "model/events/event.h"
#include "model/seq/seq_props.h"
#include "model/streams/stream.h"
#include "interfaces/selection_holder.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/nudge_settings.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/time/ruler_flags.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

using pr_window_test::PianoRollWindowTest;

class GridRulerTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        ASSERT_TRUE(RegisterTimeRulerViewClass());
        // As the program wires it at start-up.
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, CTimeRulerView::Class());
    }
    void TearDown() override {
        shell::SetTransportPlaying(FALSE);
        shell::SetTransportRecording(FALSE);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        PianoRollWindowTest::TearDown();
    }
    // One track with notes (tick, key), a quarter note long, drawn in `colour`; the piano roll
    // opened on it.
    CPianoRollViewFrame* OpenWithNotes(std::initializer_list<std::pair<std::int32_t, int>> notes) {
        const auto ids = NewProject(1);
        EXPECT_EQ(ids.size(), 1u);
        if (ids.empty())
            return nullptr;
        CTrack* track = doc_->GetTrackById(ids[0]);
        TrackColors colours = track->GetColors();
        colours.color2 = static_cast<std::int32_t>(kNoteColour);
        track->SetColors(colours);
        stream_ = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream_->SetLength(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{3840} * 100 * 65536), 0);
        for (const auto& [tick, key] : notes) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(key));
            note.SetVelocity(100);
            note.SetDuration(960);
            note.SetTick(tick);
            stream_->InsertEvent(stream_->GetEventCount(), note);
        }
        stream_->Resort();
        CPianoRollViewFrame* frame = OpenOnAll(ids);
        if (frame) {
            frame->SetCurrentTrack(ids[0]);
            frame->SetTopRow(0, 127 - 72);
            doc_->GetSelection()->SelectNone();
            Pump();
            ruler_ = dynamic_cast<CTimeRulerView*>(frame->GetTimeRuler());
            grid_ = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
        }
        return frame;
    }
    // The x at which the grid paints the note's colour first on the note's row.
    int NoteLeft(int key) {
        const int y = grid_->PitchToY(key) + grid_->RowHeight() / 2;
        RECT client{};
        ::GetClientRect(grid_->m_hWnd, &client);
        ::InvalidateRect(grid_->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(grid_->m_hWnd);
        HDC dc = ::GetDC(grid_->m_hWnd);
        int found = -1;
        for (int x = 0; x < client.right && found < 0; ++x)
            if (::GetPixel(dc, x, y) == kNoteColour)
                found = x;
        ::ReleaseDC(grid_->m_hWnd, dc);
        return found;
    }
    int RulerWidth() {
        RECT r{};
        ::GetClientRect(ruler_->m_hWnd, &r);
        return r.right;
    }
    void ZoomCommand(CPianoRollViewFrame* frame, UINT id, bool shift) {
        QWidget* w = platform::ui::qt::widgetOf(frame->GetHostWindow()->m_hWnd);
        if (shift)
            QTest::keyPress(w, Qt::Key_Shift);
        Command(frame, id);
        if (shift)
            QTest::keyRelease(w, Qt::Key_Shift);
        Pump();
    }

    static constexpr COLORREF kNoteColour = RGB(30, 150, 210);
    CStream* stream_ = nullptr;
    CTimeRulerView* ruler_ = nullptr;
    CPianoRollView* grid_ = nullptr;
};

TEST_F(GridRulerTest, NotesStandAtTheirTimesThroughZoomAndScroll) {
    CPianoRollViewFrame* frame = OpenWithNotes({{960, 60}, {3840, 64}});
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(ruler_, nullptr) << "the window's cell (0, 1) holds the grid editors' ruler";
    ASSERT_NE(grid_, nullptr);
    EXPECT_EQ(ruler_->GetZoomPx(), 10);
    // The bevel takes the box's first pixels; the colour starts a little inside.
    const int inset60 = NoteLeft(60) - 10;
    ASSERT_GE(inset60, 0);
    ASSERT_LE(inset60, 3);
    EXPECT_EQ(NoteLeft(64), 40 + inset60);

    ZoomCommand(frame, ID_PR_TIME_ZOOM_IN, false);
    ASSERT_EQ(ruler_->GetZoomPx(), 13);
    EXPECT_EQ(NoteLeft(60), 13 + inset60);
    EXPECT_EQ(NoteLeft(64), 52 + inset60);

    // One line right (a quarter note): every note moves left by the quarter's pixels.
    ASSERT_TRUE(ruler_->OnScroll(0xFF00u | SB_LINERIGHT, 0, TRUE));
    Pump();
    EXPECT_EQ(ruler_->GetOriginTick(), 960);
    EXPECT_EQ(NoteLeft(60), 0 + inset60);
    EXPECT_EQ(NoteLeft(64), 52 - 13 + inset60);
}

TEST_F(GridRulerTest, ZoomStepsLimitsShiftAndHistory) {
    CPianoRollViewFrame* frame = OpenWithNotes({});
    ASSERT_NE(ruler_, nullptr);
    struct Step {
        std::int32_t from;
        UINT id;
        bool shift;
        std::int32_t to;
    };
    // The piano roll lets its ruler zoom in up to 800 pixels a quarter, the end of its fader.
    for (const Step& s : {Step{1, ID_PR_TIME_ZOOM_IN, false, 2}, Step{10, ID_PR_TIME_ZOOM_IN, false, 13},
                          Step{100, ID_PR_TIME_ZOOM_IN, false, 125}, Step{700, ID_PR_TIME_ZOOM_IN, false, 800},
                          Step{800, ID_PR_TIME_ZOOM_IN, false, 800}, Step{10, ID_PR_TIME_ZOOM_OUT, false, 8},
                          Step{2, ID_PR_TIME_ZOOM_OUT, false, 1}, Step{1, ID_PR_TIME_ZOOM_OUT, false, 1},
                          Step{10, ID_PR_TIME_ZOOM_IN, true, 800}, Step{10, ID_PR_TIME_ZOOM_OUT, true, 1}}) {
        ruler_->SetZoomPx(s.from, false);
        ASSERT_EQ(ruler_->GetZoomPx(), s.from);
        const std::size_t depth = ruler_->GetZoomHistoryDepth();
        ZoomCommand(frame, s.id, s.shift);
        EXPECT_EQ(ruler_->GetZoomPx(), s.to) << s.from << (s.id == ID_PR_TIME_ZOOM_IN ? " in" : " out")
                                             << (s.shift ? " with Shift" : "");
        EXPECT_EQ(ruler_->GetZoomHistoryDepth(), depth + (s.to != s.from ? 1 : 0)) << "each change is remembered";
    }
    // Zoom in is offered below the limit only.
    CCanDoCmdUI ui;
    ruler_->SetZoomPx(799, false);
    EXPECT_TRUE(ui.IsCommandEnabled(ID_PR_TIME_ZOOM_IN, frame->GetHostWindow()));
    ruler_->SetZoomPx(800, false);
    EXPECT_FALSE(ui.IsCommandEnabled(ID_PR_TIME_ZOOM_IN, frame->GetHostWindow()));
    // Outside the limits nothing changes.
    ruler_->SetZoomPx(10, false);
    ruler_->SetZoom(0.0f);
    ruler_->SetZoom(801.0f);
    EXPECT_EQ(ruler_->GetZoomPx(), 10);
    // The time fader reaches the whole range.
    auto* fader = dynamic_cast<CZoomFader*>(frame->GetControl(ID_PR_TIME_FADER));
    ASSERT_NE(fader, nullptr);
    fader->SetPos(600.0f, TRUE);
    Pump();
    EXPECT_EQ(ruler_->GetZoomPx(), 600);
    // The window's saved state brings that zoom back.
    pr_window_test::PrsStream saved;
    ASSERT_TRUE(frame->SaveState(saved.file.get(), 0));
    ruler_->SetZoomPx(10, false);
    saved.Rewind();
    ASSERT_TRUE(frame->LoadState(saved.file.get(), &kPianoRollStateGuidA, saved.Size(), 2));
    EXPECT_EQ(ruler_->GetZoomPx(), 600);
    ruler_->SetZoomPx(10, false);

    // A range fills the width; the history steps back through it.
    const int width = RulerWidth();
    ASSERT_GT(width, 100);
    ruler_->ZoomToRange(960, 960 + width * 96 / 2);  // 20 pixels a quarter
    EXPECT_EQ(ruler_->GetZoomPx(), 20);
    EXPECT_EQ(ruler_->GetOriginTick(), 960);
    ruler_->ZoomToRange(500, 500);
    ruler_->ZoomToRange(0, 1);  // far beyond the limit
    EXPECT_EQ(ruler_->GetZoomPx(), 20) << "an empty range or one past the limits changes nothing";
    ruler_->ScrollToTick(20000);
    EXPECT_EQ(ruler_->GetOriginTick(), 20000 - ruler_->WidthTicks() / 2);
    ruler_->PopZoom();
    EXPECT_EQ(ruler_->GetZoomPx(), 20);
    EXPECT_EQ(ruler_->GetOriginTick(), 960);
    ruler_->PopZoom();
    EXPECT_EQ(ruler_->GetZoomPx(), 10);
    EXPECT_EQ(ruler_->GetOriginTick(), 0);
    while (ruler_->GetZoomHistoryDepth() > 0)
        ruler_->PopZoom();
    const std::int32_t zoom = ruler_->GetZoomPx();
    ruler_->PopZoom();
    EXPECT_EQ(ruler_->GetZoomPx(), zoom) << "an empty history changes nothing";
}

TEST_F(GridRulerTest, ScrollRulesForACallersOrigin) {
    OpenWithNotes({{0, 60}});
    ASSERT_NE(ruler_, nullptr);
    const std::int32_t page = ruler_->WidthTicks();
    const std::int32_t end = doc_->GetSeq()->GetEndTicks(1);
    struct Case {
        UINT code;
        UINT pos;
        std::int32_t origin;
        BOOL changed;
        std::int32_t after;
    };
    for (const Case& c : {Case{SB_LINELEFT, 0, 0, FALSE, 0}, Case{SB_LINELEFT, 0, 500, TRUE, 0},
                          Case{SB_LINELEFT, 0, 2000, TRUE, 1040}, Case{SB_LINERIGHT, 0, 100000000, TRUE, 100000960},
                          Case{SB_PAGELEFT, 0, page + 5, TRUE, 5}, Case{SB_PAGELEFT, 0, page - 5, TRUE, 0},
                          Case{SB_PAGELEFT, 0, 0, FALSE, 0}, Case{SB_PAGERIGHT, 0, 100000000, TRUE, 100000000 + page},
                          Case{SB_THUMBTRACK, 77, 77, FALSE, 77}, Case{SB_THUMBPOSITION, 77, 5, TRUE, 77},
                          Case{SB_LEFT, 0, 0, FALSE, 0}, Case{SB_LEFT, 0, 9, TRUE, 0},
                          Case{SB_RIGHT, 0, end, FALSE, end}, Case{SB_RIGHT, 0, 0, end != 0, end},
                          Case{9, 0, 100, FALSE, 100}}) {
        std::int64_t probe = static_cast<std::int64_t>(c.origin) << 16;
        EXPECT_EQ(ruler_->HandleScroll(0xFF00u | c.code, c.pos, FALSE, &probe), c.changed) << c.code << " at " << c.origin;
        EXPECT_EQ(probe >> 16, c.origin) << "without the flag the origin stays";
        std::int64_t origin = static_cast<std::int64_t>(c.origin) << 16;
        ruler_->HandleScroll(0xFF00u | c.code, c.pos, TRUE, &origin);
        EXPECT_EQ(origin >> 16, c.after) << c.code << " at " << c.origin;
    }
}

TEST_F(GridRulerTest, FollowingPagesInTheLastTenthUnlessLoopEndAheadOrScrollLock) {
    CPianoRollViewFrame* frame = OpenWithNotes({});
    ASSERT_NE(ruler_, nullptr);
    const std::int32_t w = ruler_->WidthTicks();
    const std::int32_t lastTenth = w - w / 20;
    // Stopped: the line moves inside the whole width.
    ruler_->FollowNowTime(lastTenth);
    EXPECT_EQ(ruler_->GetOriginTick(), 0);
    EXPECT_EQ(ruler_->GetNowTick(), lastTenth);

    shell::SetTransportPlaying(TRUE);
    ruler_->FollowNowTime(w / 2);
    EXPECT_EQ(ruler_->GetOriginTick(), 0);
    ruler_->FollowNowTime(lastTenth);
    EXPECT_EQ(ruler_->GetOriginTick(), lastTenth - static_cast<std::int32_t>(w * 0.1f + 0.5f))
        << "a tenth of the width stays left of the now time";

    // An active loop whose end is in view: no page before it wraps.
    ruler_->ApplyOrigin(0);
    CSeq* seq = doc_->GetSeq();
    CSeqShuttleProps loop(seq->GetShuttleProps());
    loop.flag1 = loop.flag3 = 1;
    loop.from = 0;
    loop.thru = static_cast<std::int64_t>(w - 1) << 16;
    seq->SetShuttleProps(loop);
    ruler_->FollowNowTime(lastTenth);
    EXPECT_EQ(ruler_->GetOriginTick(), 0);
    loop.flag1 = loop.flag3 = 0;
    seq->SetShuttleProps(loop);

    // The editor holding the mouse while playing keeps the column.
    ::SetCapture(grid_->m_hWnd);
    ruler_->FollowNowTime(3 * w);
    EXPECT_EQ(ruler_->GetOriginTick(), 0);
    ::ReleaseCapture();
    shell::SetTransportPlaying(FALSE);

    // Scroll Lock on: the now time leaves the view and the column stays.
    QWidget* widget = platform::ui::qt::widgetOf(frame->GetHostWindow()->m_hWnd);
    QTest::keyClick(widget, Qt::Key_ScrollLock);
    Pump();
    ASSERT_TRUE(::GetKeyState(VK_SCROLL) & 1);
    ruler_->FollowNowTime(5 * w);
    EXPECT_EQ(ruler_->GetOriginTick(), 0);
    QTest::keyClick(widget, Qt::Key_ScrollLock);
    Pump();
    ruler_->FollowNowTime(5 * w);
    EXPECT_GT(ruler_->GetOriginTick(), 4 * w);
}

TEST_F(GridRulerTest, MeasureScaleAndATimeRowClick) {
    OpenWithNotes({});
    ASSERT_NE(ruler_, nullptr);
    const int rowH = ruler_->GetRowHeight();
    // At zoom 10 a 4/4 measure is 40 pixels: each measure's cell has a raised frame whose
    // light edge stands at the measure's start.
    ASSERT_EQ(ruler_->GetZoomPx(), 10);
    ruler_->SetZoomPx(10, false);
    const COLORREF light = Pixel(ruler_, POINT{40, rowH + rowH - 3});
    EXPECT_NE(light, ::GetSysColor(COLOR_BTNFACE)) << "an edge at the second measure";
    EXPECT_EQ(Pixel(ruler_, POINT{20, rowH + rowH - 3}), ::GetSysColor(COLOR_BTNFACE)) << "mid-measure face";
    EXPECT_EQ(Pixel(ruler_, POINT{20, 1}), GetColorFromTable(20)) << "the marker row";

    // A click in the time row sets the now time at the snapped pointer; while recording none.
    ruler_->GetGrid().SetEnabled(FALSE);
    Click(ruler_, POINT{96, rowH + 2});
    EXPECT_EQ(doc_->GetSeq()->GetNowTicks() >> 16, 96 * 96);
    shell::SetTransportRecording(TRUE);
    Click(ruler_, POINT{200, rowH + 2});
    EXPECT_EQ(doc_->GetSeq()->GetNowTicks() >> 16, 96 * 96);
}

TEST_F(GridRulerTest, FlagsOfTheMarkerRow) {
    OpenWithNotes({});
    ASSERT_NE(ruler_, nullptr);
    CSeq* seq = doc_->GetSeq();
    // The aux flag stands even with no marker, loop or punch.
    seq->SetAuxTime(std::int64_t{1920} << 16);
    EXPECT_EQ(Pixel(ruler_, POINT{20 + 2, 3}), GetColorFromTable(CRulerFlagPainter::kColorAux));

    // A marker two pixels left of the origin still reaches into the view.
    CMarker m;
    m.name = CString(u"A");
    seq->GetMarkerMap()->SetMarkerTime(&m, CXTime(seq->GetTimeServer(), std::int64_t{960 - 192} << 16));
    ASSERT_NE(seq->GetMarkerMap()->AddMarker(m), 0);
    seq->GetMarkerMap()->Sort();
    seq->SetAuxTime(std::int64_t{38400} << 16);
    ruler_->ApplyOrigin(960);
    EXPECT_EQ(Pixel(ruler_, POINT{3, 3}), GetColorFromTable(CRulerFlagPainter::kColorMarker));

    // Loop handles: hollow with one flag, filled with both.
    CSeqShuttleProps loop(seq->GetShuttleProps());
    loop.flag1 = 1;
    loop.flag3 = 0;
    loop.from = std::int64_t{960 + 9600} << 16;  // x 100
    loop.thru = std::int64_t{960 + 19200} << 16;
    seq->SetShuttleProps(loop);
    EXPECT_EQ(Pixel(ruler_, POINT{100, 3}), GetColorFromTable(CRulerFlagPainter::kColorLoop)) << "the outline";
    EXPECT_EQ(Pixel(ruler_, POINT{102, 4}), GetColorFromTable(CRulerFlagPainter::kColorBack)) << "hollow";
    loop.flag3 = 1;
    seq->SetShuttleProps(loop);
    EXPECT_EQ(Pixel(ruler_, POINT{102, 4}), GetColorFromTable(CRulerFlagPainter::kColorLoop)) << "filled";
}

TEST_F(GridRulerTest, EveryOtherMeasureLabelledWhenLabelsAreWide) {
    OpenWithNotes({});
    ASSERT_NE(ruler_, nullptr);
    const int rowH = ruler_->GetRowHeight();
    HDC dc = ::GetDC(ruler_->m_hWnd);
    SIZE digits{};
    ::GetTextExtentPoint32W(dc, u"0000", 4, &digits);
    ::ReleaseDC(ruler_->m_hWnd, dc);
    // A measure (four quarters) no wider than the label but more than half of it: a label on
    // every second measure, a half-height tick on the others.
    const int zoom = static_cast<int>(digits.cx) / 4;
    ASSERT_GE(zoom, 2);
    ASSERT_GT(8 * zoom, digits.cx);
    ruler_->SetZoomPx(zoom, false);
    const int m2 = 4 * zoom, m3 = 8 * zoom;
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE), shadow = ::GetSysColor(COLOR_BTNSHADOW);
    EXPECT_EQ(Pixel(ruler_, POINT{m2, 2 * rowH - 3}), shadow) << "the tick at measure 2";
    EXPECT_EQ(Pixel(ruler_, POINT{m2, rowH + 2}), face) << "only half the row high";
    EXPECT_NE(Pixel(ruler_, POINT{m3, rowH + 2}), face) << "measure 3 starts a labelled cell";
}

TEST_F(GridRulerTest, ASelectionChangeRepaintsOnlyItsNewStrip) {
    OpenWithNotes({});
    ASSERT_NE(ruler_, nullptr);
    const int rowH = ruler_->GetRowHeight();
    Pixel(ruler_, POINT{0, 0});  // painted once
    // Marks drawn straight onto the window survive unless their place is repainted.
    const COLORREF mark = RGB(1, 2, 3);
    const int xs[] = {15, 30, 60};  // inside the old range, in the new strip, beyond both
    HDC dc = ::GetDC(ruler_->m_hWnd);
    for (int x : xs)
        ::SetPixel(dc, x, rowH + 3, mark);
    ::ReleaseDC(ruler_->m_hWnd, dc);
    CSelectionSummary change[2];
    change[0].fromTicks = std::int64_t{960} << 16;
    change[0].thruTicks = std::int64_t{1920} << 16;  // x 10 to 20
    change[1].fromTicks = std::int64_t{960} << 16;
    change[1].thruTicks = std::int64_t{3840} << 16;  // x 10 to 40
    ruler_->OnUpdate(nullptr, 13, reinterpret_cast<CObject*>(change));
    Pump();
    dc = ::GetDC(ruler_->m_hWnd);
    EXPECT_EQ(::GetPixel(dc, xs[0], rowH + 3), mark) << "the unchanged part stays";
    EXPECT_NE(::GetPixel(dc, xs[1], rowH + 3), mark) << "the new strip is repainted";
    EXPECT_EQ(::GetPixel(dc, xs[2], rowH + 3), mark) << "beyond both ranges stays";
    ::ReleaseDC(ruler_->m_hWnd, dc);
}

// The piano roll nudges through its own ruler's grid: with the nudge set to the snap grid, the nudge
// later command moves the selected note by half a grid step and snaps it onto the next line
// of that grid; undo and redo put it back and forth.
TEST_F(GridRulerTest, NudgesInThePianoRollSnapToItsOwnRulersGrid) {
    CNudgeProps kept = GetNudgeSettings()[0];
    CNudgeProps grid;
    grid.timeType = CPropEnum<CNudgeProps::ETimeType>(CNudgeProps::kSnapGrid, CNudgeProps::kMusical,
                                                      CNudgeProps::kSnapGrid);
    GetNudgeSettings()[0] = grid;
    struct Case {
        std::int32_t amount, moved;
    };
    // A note at quarter 8: half a quarter lands on quarter 9, half a half note on half 5.
    CPianoRollViewFrame* frame = OpenWithNotes({{7680, 72}});
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(ruler_, nullptr);
    ASSERT_NE(ruler_->GetSnapGrid(), nullptr);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    CUndoHistory* history = doc_->GetUndoHistory();
    const auto tick = [this] {
        CEvent e;
        stream_->GetEventAbs(&e, 0);
        return e.GetTick();
    };
    const int before = NoteLeft(72);
    for (const Case c : {Case{960, 8640}, Case{1920, 9600}}) {
        SCOPED_TRACE(c.amount);
        ruler_->SetSnapOn(TRUE);
        ruler_->SetSnapMode(ISnapGrid::kMusical);
        ruler_->SetSnapAmount(c.amount);
        selection->SelectEvent(stream_, 0);
        ::SetFocus(grid_->m_hWnd);
        Pump();
        Command(frame, CCmdNudge::kLater1);  // Alt+Right, as the main frame's keys send it
        EXPECT_EQ(tick(), c.moved);
        EXPECT_TRUE(history->CanUndo());
        EXPECT_EQ(NoteLeft(72), before + ruler_->TickToPixel(c.moved) - ruler_->TickToPixel(7680));
        history->Undo();
        Pump();
        EXPECT_EQ(tick(), 7680);
        EXPECT_EQ(NoteLeft(72), before);
        history->Redo();
        Pump();
        EXPECT_EQ(tick(), c.moved);
        history->Undo();  // back at quarter 8 for the next grid
        Pump();
    }
    GetNudgeSettings()[0] = kept;
}

}  // namespace
