// The piano roll's note grid and keyboard in the program: a project with notes opened by the
// View menu's command, the painted pixels of notes (track colour with bevels, the locked grey,
// the selection shade), key bands, row and octave lines and the time rules, the keyboard's keys
// aligned with the grid's rows, the grid's keys (Delete with undo and redo, U, Z).
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

#include "foundation/text/colour.h"
#include "interfaces/midi_out_ports.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/track_output_recorder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "ui/views/midi/note_name_list_dlg.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_keyboard.h"
#include "ui/views/midi/pr_note_grid.h"
#include "ui/views/midi/pr_rules.h"
#include "ui/views/midi/pr_track_list.h"
#include "ui/views/midi/pr_track_set.h"

namespace {

using pr_window_test::PianoRollWindowTest;

// The time ruler's place: 40 pixels a quarter note from tick 0.
class PrgRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    PrgRuler() { zoom = 40.0f; }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kPrgRulerClass("PrgRuler", []() -> CWnd* { return new PrgRuler; });

class PianoRollGridTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kPrgRulerClass);
        // The edit menu's rows (undo, redo) on every new project, as the program wires them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
    }
    void TearDown() override {
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        SetDocCommandRowsInstaller(nullptr);
        PianoRollWindowTest::TearDown();
    }
    static CPianoRollView* Grid(CPianoRollViewFrame* frame) {
        return dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
    }
    static CPianoRollLabelView* Keys(CPianoRollViewFrame* frame) {
        return dynamic_cast<CPianoRollLabelView*>(frame->GetKeyboardView());
    }
    // Pixels of a row of the grid, painted once.
    static int CountColour(CWnd* wnd, const RECT& r, COLORREF colour) {
        ::InvalidateRect(wnd->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(wnd->m_hWnd);
        HDC dc = ::GetDC(wnd->m_hWnd);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += ::GetPixel(dc, x, y) == colour ? 1 : 0;
        ::ReleaseDC(wnd->m_hWnd, dc);
        return n;
    }
    static COLORREF BandColour() {
        std::uint8_t h = 0, l = 0, s = 0;
        RgbToHls(GetColorFromTable(kColorGridBack), &h, &l, &s);
        return HlsToRgb(h, static_cast<std::uint8_t>(l - (l * 8) / 100), s);
    }
};

TEST_F(PianoRollGridTest, NotesKeyBandsRowLinesAndRulesArePainted) {
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    // Track 0 locked, track 1 current; both have a note at tick 0 on pitch 60.
    CStream* a = AddNotes(ids[0], {{0, 960, 60}, {2880, 960, 65}});
    CStream* b = AddNotes(ids[1], {{0, 960, 60}, {960, 960, 62}}, RGB(220, 120, 40));
    ASSERT_TRUE(a && b);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    CPianoRollLabelView* keys = Keys(frame);
    ASSERT_NE(grid, nullptr) << "the View menu's window holds the note grid";
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(frame->GetTimeRuler(), nullptr);
    frame->SetCurrentTrack(ids[1]);
    frame->LockTrack(ids[0], TRUE);
    frame->SetTopRow(0, 127 - 72);
    doc_->GetSelection()->SelectNone();
    Pump();
    ASSERT_EQ(grid->GetTopRow(), 55);
    EXPECT_EQ(keys->GetTopPitch(), 72) << "the keyboard follows the grid's rows";
    const int h = grid->RowHeight();
    ASSERT_GE(h, 8);
    EXPECT_EQ(keys->PitchToY(60), grid->PitchToY(60));

    // Boxes where GetNoteRect puts them: 40 pixels a quarter, one row less a pixel each side.
    RECT r{};
    ASSERT_TRUE(grid->GetNoteRect(b, 0, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.top, grid->PitchToY(60) + 1);
    EXPECT_EQ(r.bottom, r.top + h - 2);
    const POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ASSERT_EQ(frame->GetOwnTrackColor(ids[1]), RGB(220, 120, 40));
    EXPECT_EQ(Pixel(grid, mid), RGB(220, 120, 40))
        << "the current track's note lies on top of the other track's at the same place";
    EXPECT_EQ(Pixel(grid, POINT{r.left + 2, r.top + 1}), ::GetSysColor(COLOR_BTNHIGHLIGHT))
        << "the bevel's light edge";
    EXPECT_EQ(Pixel(grid, POINT{r.right - 1, mid.y}), ::GetSysColor(COLOR_BTNSHADOW))
        << "the bevel's dark edge";
    EXPECT_EQ(Pixel(grid, POINT{r.right, mid.y}), ::GetSysColor(COLOR_WINDOWFRAME)) << "the outline";
    RECT ra{};
    ASSERT_TRUE(grid->GetNoteRect(a, 1, &ra));
    EXPECT_EQ(ra.left, 120);
    EXPECT_EQ(Pixel(grid, POINT{(ra.left + ra.right) / 2, (ra.top + ra.bottom) / 2}),
              RGB(0xC0, 0xC0, 0xC0))
        << "a locked track's notes are grey";

    // Key bands: the black-key rows darker by 8 % of the lightness; the row lines between rows,
    // the octave line on the top edge of every B's row; a beat rule every quarter, a measure
    // rule every four.
    const COLORREF back = GetColorFromTable(kColorGridBack);
    const int x = 300;
    EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(60) + h / 2}), back);
    for (int pitch : {61, 63, 66, 68, 70})
        EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(pitch) + h / 2}), BandColour()) << pitch;
    EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(62)}), GetColorFromTable(kColorGridLine));
    EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(71)}), GetColorFromTable(kColorGridMeasure))
        << "the octave line above the C";
    const int yFree = grid->PitchToY(67) + h / 2;
    EXPECT_EQ(Pixel(grid, POINT{40, yFree}), GetColorFromTable(kColorGridBeat));
    EXPECT_EQ(Pixel(grid, POINT{160, yFree}), GetColorFromTable(kColorGridMeasure));
    EXPECT_EQ(Pixel(grid, POINT{100, yFree}), back);

    // The keyboard: black keys at the black pitches, white at the white ones.
    EXPECT_EQ(Pixel(keys, POINT{3, keys->PitchToY(61) + h / 2}), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(keys, POINT{3, keys->PitchToY(62) + h / 2}), CPianoRollLabelView::kBackColour);

    // At step 8 only octave lines, and the keyboard has no black keys.
    frame->SetVerticalZoom(0, 8, FALSE);
    Pump();
    const int h8 = grid->RowHeight();
    EXPECT_LT(h8, h);
    EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(62)}), back) << "no row line at step 8";
    EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(71)}), GetColorFromTable(kColorGridMeasure));
    // (F#, between two octave labels.)
    EXPECT_EQ(Pixel(keys, POINT{3, keys->PitchToY(66) + h8 / 2}), CPianoRollLabelView::kBackColour);

    // A quarter 2 pixels wide: measure rules only.
    auto* ruler = dynamic_cast<PrgRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    ruler->zoom = 2.0f;
    const int yWhite = grid->PitchToY(67) + h8 / 2;
    EXPECT_EQ(Pixel(grid, POINT{16 + 2, yWhite}), back) << "no beat rule";
    EXPECT_EQ(Pixel(grid, POINT{16, yWhite}), GetColorFromTable(kColorGridMeasure));
    ruler->zoom = 3.0f;
    EXPECT_EQ(Pixel(grid, POINT{24 + 3, yWhite}), GetColorFromTable(kColorGridBeat))
        << "3 pixels: beat rules again";
}

TEST_F(PianoRollGridTest, ShortNotesScanBackAndStreamEnds) {
    const auto ids = NewProject(1);
    ASSERT_EQ(ids.size(), 1u);
    // A 1-tick note, a note running past its stream's end.
    CStream* a = AddNotes(ids[0], {{0, 1, 60}, {3000, 4000, 62}});
    ASSERT_NE(a, nullptr);
    a->SetLength(CXTime(doc_->GetSeq()->GetTimeServer(), std::int64_t{3840} * 65536), 0);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    auto* ruler = dynamic_cast<PrgRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    ruler->zoom = 960.0f;  // a pixel a tick
    RECT r{};
    ASSERT_TRUE(grid->GetNoteRect(a, 0, &r));
    EXPECT_EQ(r.right - r.left, 7) << "a 1-tick note is drawn 7 ticks long";
    ASSERT_TRUE(grid->GetNoteRect(a, 1, &r));
    EXPECT_EQ(r.right - r.left, 840) << "cut at the stream's end (3840)";
    grid->SetDrumStyle(true);
    frame->SetCurrentTrack(ids[0]);
    ASSERT_TRUE(grid->GetNoteRect(a, 0, &r));
    EXPECT_EQ(r.right - r.left, 120) << "a drum patch's hits are 120 ticks";
}

TEST_F(PianoRollGridTest, NotesStartingWithinTheScanBackSpanReachIntoView) {
    const auto ids = NewProject(1);
    const std::int32_t left = 256 * 960 + 9600;  // the left edge; scan back to 9600
    // Both reach 10 quarters into view; one starts on the scan-back edge, one a tick before it.
    CStream* a = AddNotes(ids[0], {{9600 - 1, 256 * 960 + 9601, 60}, {9600, 256 * 960 + 9600, 62}});
    ASSERT_NE(a, nullptr);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    auto* ruler = dynamic_cast<PrgRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    ruler->origin = static_cast<std::int64_t>(left) << 16;
    frame->SetTopRow(0, 127 - 72);
    Pump();
    ASSERT_EQ(grid->GetLeftTick(), left);
    const COLORREF colour = frame->GetOwnTrackColor(ids[0]);
    const int x = 200;  // 5 quarters into view
    EXPECT_EQ(Pixel(grid, POINT{x, grid->PitchToY(62) + grid->RowHeight() / 2}), colour)
        << "starts on the scan-back edge: drawn";
    EXPECT_NE(Pixel(grid, POINT{x, grid->PitchToY(60) + grid->RowHeight() / 2}), colour)
        << "starts a tick earlier: not searched";
}

TEST_F(PianoRollGridTest, HitZonesLatestStartWinsLockedTracksNeverHit) {
    const auto ids = NewProject(2);
    // 64: one note, 40 pixels from x 40. 60: overlapping notes. 62: two starting together.
    CStream* a = AddNotes(ids[0], {{960, 960, 64}, {960, 960, 60}, {1440, 960, 60},
                                   {2880, 480, 62}, {2880, 960, 62}});
    CStream* b = AddNotes(ids[1], {{960, 960, 65}});
    ASSERT_TRUE(a && b);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    frame->LockTrack(ids[1], TRUE);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    auto row = [&](int pitch) { return grid->PitchToY(pitch) + grid->RowHeight() / 2; };
    auto indexOf = [&](int key, std::int32_t tick, std::int32_t length) {
        for (std::int32_t i = 0; i < a->GetEventCount(); ++i) {
            CEvent e;
            a->GetEventAbs(&e, i);
            CXTime d;
            e.GetDurationTime(d, false);
            if (e.GetKey() == key && e.GetTick() == tick && d.GetTick() == length)
                return i;
        }
        return -1;
    };
    struct Case {
        int x, zone;
    };
    // Edges at a sixth (46), a third (53) and two thirds (66) of the note's 40 pixels.
    for (const Case c : {Case{39, 0}, Case{40, 1}, Case{46, 1}, Case{47, 2}, Case{53, 2},
                         Case{54, 3}, Case{66, 3}, Case{67, 4}, Case{80, 4}, Case{81, 0}}) {
        CStream* stream = nullptr;
        std::int32_t index = -2;
        std::int32_t tick = 0;
        EXPECT_EQ(grid->HitTestNote(c.x, row(64), &stream, &index, &tick), c.zone) << c.x;
        EXPECT_EQ(tick, c.x * 24) << "the tick under x";
        EXPECT_EQ(stream, c.zone ? a : nullptr) << c.x;
        EXPECT_EQ(index, c.zone ? indexOf(64, 960, 960) : -1) << c.x;
    }
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    EXPECT_EQ(grid->HitTestNote(70, row(60), &stream, &index, &tick), 2);
    EXPECT_EQ(index, indexOf(60, 1440, 960)) << "the later start wins";
    EXPECT_NE(grid->HitTestNote(125, row(62), &stream, &index, &tick), 0);
    EXPECT_EQ(index, std::max(indexOf(62, 2880, 480), indexOf(62, 2880, 960)))
        << "of two starting together, the later in the stream";
    EXPECT_EQ(grid->HitTestNote(50, row(65), &stream, &index, &tick), 0) << "locked";
    frame->LockTrack(ids[1], FALSE);
    EXPECT_EQ(grid->HitTestNote(50, row(65), &stream, &index, &tick), 2) << "unlocked";
    EXPECT_EQ(stream, b);
}

TEST_F(PianoRollGridTest, CentredTopRowWithoutNotesIs55) {
    const auto ids = NewProject(1);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Grid(frame), nullptr);
    EXPECT_EQ(Grid(frame)->ComputeCentredTopRow(), 55);
    EXPECT_EQ(Grid(frame)->GetTopRow(), 55) << "the window opens centred";
}

TEST_F(PianoRollGridTest, CentredTopRowOfNotes60To64At20Rows) {
    const auto ids = NewProject(1);
    ASSERT_NE(AddNotes(ids[0], {{0, 960, 60}, {960, 960, 64}, {1920, 960, 62}}), nullptr);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    const int h = grid->RowHeight();
    // The pane 20 rows tall (the splitter lays out its rows again only on its next resize).
    RECT placed{};
    ::GetWindowRect(grid->m_hWnd, &placed);
    ::MoveWindow(grid->m_hWnd, 0, 0, placed.right - placed.left, 20 * h, FALSE);
    RECT client{};
    ::GetClientRect(grid->m_hWnd, &client);
    ASSERT_EQ(grid->PixelsToRows(client.bottom), 20);
    EXPECT_EQ(grid->ComputeCentredTopRow(), 127 - (62 + 10));
}

TEST_F(PianoRollGridTest, SelectionShadeAndDeleteWithUndoAndRedo) {
    const auto ids = NewProject(1);
    CStream* a = AddNotes(ids[0], {{0, 960, 60}, {1920, 960, 62}});
    ASSERT_NE(a, nullptr);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    frame->SetTopRow(0, 127 - 72);
    // The track view's selection of the tracks selected their notes; start from none.
    doc_->GetSelection()->SelectNone();
    Pump();
    RECT r{};
    ASSERT_TRUE(grid->GetNoteRect(a, 0, &r));
    const RECT inner{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
    const COLORREF colour = frame->GetOwnTrackColor(ids[0]);
    const int area = (inner.right - inner.left) * (inner.bottom - inner.top);
    EXPECT_EQ(CountColour(grid, inner, colour), area);

    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    // As the select tool leaves it: the note and a time range over it.
    selection->SetFromThru(CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{0}),
                           CXTime(doc_->GetSeq()->GetTimeServer(), std::int32_t{960}));
    ASSERT_EQ(selection->SelectEvent(a, 0), 1);
    const int shaded = CountColour(grid, inner, colour);
    EXPECT_GT(shaded, area / 4) << "dots on half the pixels";
    EXPECT_LT(shaded, area * 3 / 4);

    // A click on the note makes the grid the active view (the arrow keeps the note selected);
    // Delete removes the selected note as one undo step.
    Click(grid, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    QTest::keyClick(platform::ui::qt::widgetOf(grid->m_hWnd), Qt::Key_Delete);
    Pump();
    ASSERT_EQ(a->GetEventCount(), 1);
    EXPECT_EQ(CountColour(grid, inner, colour), 0) << "the note is gone from the grid";
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1) << "one undo step";
    QTest::keyClick(platform::ui::qt::widgetOf(grid->m_hWnd), Qt::Key_Z, Qt::ControlModifier);
    Pump();

    ASSERT_EQ(a->GetEventCount(), 2) << "undo brings the note back";
    EXPECT_GT(CountColour(grid, inner, colour), area / 4);
    QTest::keyClick(platform::ui::qt::widgetOf(grid->m_hWnd), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(a->GetEventCount(), 1) << "redo deletes it again";
    EXPECT_EQ(CountColour(grid, inner, colour), 0);
}

TEST_F(PianoRollGridTest, NowLineIsInvertedOnHint14AndHiddenWhileTheButtonIsDown) {
    const auto ids = NewProject(1);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    const int y = grid->PitchToY(67) + grid->RowHeight() / 2;  // a white row, no notes
    const COLORREF back = GetColorFromTable(kColorGridBack);
    const COLORREF inverted = ~back & 0xFFFFFFu;
    auto onScreen = [&](int x) {  // as the window shows it now, without a repaint
        HDC dc = ::GetDC(grid->m_hWnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(grid->m_hWnd, dc);
        return c;
    };
    ASSERT_EQ(Pixel(grid, POINT{100, y}), back);
    doc_->Notify(nullptr, 14, 2400);  // x 100
    Pump();
    EXPECT_EQ(onScreen(100), inverted);
    EXPECT_EQ(Pixel(grid, POINT{100, y}), inverted) << "a repaint draws it in the same place";
    doc_->Notify(nullptr, 14, 2640);  // x 110
    Pump();
    EXPECT_EQ(onScreen(100), back) << "the old line is taken away";
    EXPECT_EQ(onScreen(110), inverted);

    // While the left button is down the line is hidden; the release shows it at the new time.
    QWidget* w = platform::ui::qt::widgetOf(grid->m_hWnd);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(300, y));
    Pump();
    EXPECT_EQ(onScreen(110), back);
    doc_->Notify(nullptr, 14, 3120);  // x 130
    Pump();
    EXPECT_EQ(onScreen(130), back);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(300, y));
    Pump();
    EXPECT_EQ(onScreen(130), inverted);
    EXPECT_EQ(onScreen(110), back);
}

TEST_F(PianoRollGridTest, ZGAndUKeys) {
    const auto ids = NewProject(1);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    ::SetFocus(grid->m_hWnd);
    QWidget* w = platform::ui::qt::widgetOf(grid->m_hWnd);
    QTest::keyPress(w, Qt::Key_Z);
    Pump();
    EXPECT_TRUE(frame->IsZoomToolOn());
    QTest::keyPress(w, Qt::Key_Z, Qt::NoModifier, -1);
    QTest::keyEvent(QTest::Press, w, Qt::Key_Z, Qt::NoModifier, -1);
    Pump();
    QTest::keyRelease(w, Qt::Key_Z);
    Pump();
    EXPECT_FALSE(frame->IsZoomToolOn()) << "the release switches it off again";

    // G brings the project's now time into view.
    auto* ruler = dynamic_cast<PrgRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    doc_->GetSeq()->SetNowTicks(std::int64_t{4800} << 16);
    QTest::keyClick(w, Qt::Key_G);
    Pump();
    EXPECT_EQ(ruler->centred, (std::vector<std::int64_t>{std::int64_t{4800} << 16}));

    // U steps back one entry of the rows' zoom history.
    frame->SetVerticalZoom(0, 6, TRUE);
    ASSERT_EQ(frame->GetVerticalZoom(0), 6);
    QTest::keyClick(w, Qt::Key_U);
    Pump();
    EXPECT_EQ(frame->GetVerticalZoom(0), 2);
}

// While the transport records, the take's notes are painted straight into the window as the
// now time moves forward: a held note reaches the now time and grows with it. Nothing is painted
// when the transport does not record, nor for a take on a track the piano roll does not show.
TEST_F(PianoRollGridTest, RecordingTakeIsPaintedAsTheNowTimeMoves) {
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    const COLORREF colour = RGB(40, 160, 220);
    ASSERT_NE(AddNotes(ids[0], {}, colour), nullptr);
    ASSERT_NE(AddNotes(ids[1], {}, colour), nullptr);  // a take there would paint in this colour
    SelectInTrackView({ids[0]});
    CPianoRollViewFrame* frame = OpenPianoRoll();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    CPianoRollView* grid = Grid(frame);
    ASSERT_NE(grid, nullptr);
    CSeq* seq = doc_->GetSeq();
    struct PrgRecordingOff {
        ~PrgRecordingOff() {
            shell::SetTransportRecording(FALSE);
            ResetRecordState();
        }
    } recordingOff;
    SetRecordTrack(seq, ids[0]);
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    shell::SetTransportRecording(TRUE);
    // A note-on of key 60 at tick 480, still held (24 ticks a pixel).
    RecordChannelMessage(take, 480, 0, 0x90u | 60u << 8 | 100u << 16);
    const int y = grid->PitchToY(60) + grid->RowHeight() / 2;
    auto onScreen = [&](std::int32_t tick) {  // as the window shows it, without a repaint
        HDC dc = ::GetDC(grid->m_hWnd);
        const COLORREF c = ::GetPixel(dc, grid->TickToX(tick), y);
        ::ReleaseDC(grid->m_hWnd, dc);
        return c;
    };
    ASSERT_NE(onScreen(720), colour);
    doc_->Notify(nullptr, 14, 960);
    Pump();
    EXPECT_EQ(onScreen(720), colour) << "the held note up to the now time";
    EXPECT_NE(onScreen(1200), colour);
    doc_->Notify(nullptr, 14, 1440);
    Pump();
    EXPECT_EQ(onScreen(1200), colour) << "it grows with the now time";
    EXPECT_NE(onScreen(1680), colour);

    // Not recording: the window repainted without the take, the moving time paints nothing.
    shell::SetTransportRecording(FALSE);
    ::InvalidateRect(grid->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(grid->m_hWnd);
    ASSERT_NE(onScreen(720), colour);
    doc_->Notify(nullptr, 14, 1920);
    Pump();
    EXPECT_NE(onScreen(720), colour);

    // Recording again onto the track that is not shown: nothing.
    shell::SetTransportRecording(TRUE);
    SetRecordTrack(seq, ids[1]);
    doc_->Notify(nullptr, 14, 2400);
    Pump();
    EXPECT_NE(onScreen(720), colour);
    SetRecordTrack(seq, ids[0]);
    doc_->Notify(nullptr, 14, 2880);
    Pump();
    EXPECT_EQ(onScreen(2000), colour) << "back on the shown track, up to the new now time";
}

}  // namespace

namespace {

using PrgPorts = vexil_test::TrackOutputRecorder;

using PianoRollKeyboardTest = PianoRollGridTest;

// The project seen with one of its tracks on a drum map.
class PrgDrumProject : public IPianoRollProject {
public:
    PrgDrumProject(CQuorvaneDoc* doc, std::int32_t drum) : doc_(doc), drum_(drum) {}
    std::int32_t TrackCount() override { return doc_->GetTrackCount(FALSE); }
    std::int32_t TrackIdAt(std::int32_t p) override { return doc_->GetTrackIdAt(p, FALSE); }
    std::int32_t PositionOf(std::int32_t id) override { return doc_->HasTrack(id) ? doc_->GetTrackIndex(id) : -1; }
    std::int32_t DrumMapOf(std::int32_t id) override { return id == drum_ ? 0 : -1; }
    std::int32_t DocumentCurrentTrack() override { return doc_->GetCurrentTrack(); }

private:
    CQuorvaneDoc* doc_;
    std::int32_t drum_;
};

TEST_F(PianoRollKeyboardTest, DraggingOverKeysSoundsEachKeyAndSelectsTheBand) {
    const auto ids = NewProject(3);
    ASSERT_EQ(ids.size(), 3u);
    CStream* a = AddNotes(ids[0], {{0, 240, 58}, {240, 240, 60}, {480, 240, 62}, {720, 240, 64},
                                   {960, 240, 66}});
    CStream* b = AddNotes(ids[1], {{0, 240, 61}, {240, 240, 63}});
    CStream* d = AddNotes(ids[2], {{0, 240, 60}, {240, 240, 62}});
    ASSERT_TRUE(a && b && d);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollLabelView* keys = Keys(frame);
    ASSERT_NE(keys, nullptr);
    // The third track plays through a drum map.
    PrgDrumProject project(doc_, ids[2]);
    frame->Tracks().SetProject(&project);
    ASSERT_TRUE(frame->IsDrumTrack(ids[2]));
    frame->SetCurrentTrack(ids[0]);
    frame->LockTrack(ids[1], TRUE);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    PrgPorts ports;
    IMidiOutPorts* before = GetMidiOutPorts();
    SetMidiOutPorts(&ports);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    auto selected = [&](CStream* s) {
        std::vector<int> out;
        for (int i = 0; i < s->GetEventCount(); ++i)
            if (selection->IsEventSelectedIgnoringRange(s, i))
                out.push_back(s->ReadEvent(i)->GetKey());
        return out;
    };
    QWidget* w = platform::ui::qt::widgetOf(keys->m_hWnd);
    const int h = frame->RowsToPixels(0, 1);
    auto at = [&](int pitch) { return QPoint(10, keys->PitchToY(pitch) + h / 2); };
    auto drag = [&](int from, int to, Qt::KeyboardModifiers mods) {
        QTest::mousePress(w, Qt::LeftButton, mods, at(from));
        Pump();
        for (int p = from + 1; p <= to; ++p) {
            QTest::mouseMove(w, at(p));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, mods, at(to));
        Pump();
    };

    drag(60, 64, {});
    CTrack* track = doc_->GetTrackById(ids[0]);
    std::vector<PrgPorts::Sent> expected{{track, 60, 100}};
    for (int p = 61; p <= 64; ++p) {
        expected.push_back({track, p - 1, 0});
        expected.push_back({track, p, 100});
    }
    expected.push_back({track, 64, 0});
    EXPECT_EQ(ports.sent, expected) << "a note-off and note-on per key, a note-off at the end";
    EXPECT_EQ(selected(a), (std::vector<int>{60, 62, 64}));
    EXPECT_TRUE(selected(b).empty()) << "a locked track's notes are never selected";
    EXPECT_TRUE(selected(d).empty()) << "nor a drum-map track's";

    // Shift keeps what was selected; Ctrl flips the band's notes.
    drag(66, 66, Qt::ShiftModifier);
    EXPECT_EQ(selected(a), (std::vector<int>{60, 62, 64, 66}));
    drag(62, 66, Qt::ControlModifier);
    EXPECT_EQ(selected(a), (std::vector<int>{60}));
    drag(58, 58, {});
    EXPECT_EQ(selected(a), (std::vector<int>{58})) << "no modifier: the band replaces the selection";
    EXPECT_TRUE(selected(d).empty());
    frame->Tracks().SetProject(nullptr);
    SetMidiOutPorts(before);
}

// Black keys two thirds of the pane long with the line between the white keys behind them and
// the E/F line show at zoom steps below 7; the C lines and the octave names at every step.
TEST_F(PianoRollKeyboardTest, KeysLinesAndLabelsAtEachZoomStep) {
    const auto ids = NewProject(1);
    ASSERT_EQ(ids.size(), 1u);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollLabelView* keys = Keys(frame);
    ASSERT_NE(keys, nullptr);
    RECT client{};
    ::GetClientRect(keys->m_hWnd, &client);
    const int w = client.right;
    ASSERT_GE(w, 30);
    const COLORREF black = RGB(0, 0, 0);
    const COLORREF back = CPianoRollLabelView::kBackColour;
    for (const int step : {2, 3, 4, 6, 8, 12}) {
        frame->SetVerticalZoom(0, step, FALSE);
        frame->SetTopRow(0, 127 - 72);
        Pump();
        const int h = frame->RowsToPixels(0, 1);
        ASSERT_GE(h, 2) << step;
        const bool fine = step < 7;
        const int top61 = keys->PitchToY(61);
        const int bottom60 = keys->PitchToY(60) + h - 1;
        const int bottom65 = keys->PitchToY(65) + h - 1;
        EXPECT_EQ(Pixel(keys, POINT{w * 2 / 3 - 2, top61}), fine ? black : back) << step;
        EXPECT_EQ(Pixel(keys, POINT{w * 2 / 3 + 1, top61 + h / 2 - 1}), fine ? black : back)
            << step << ": the line behind the black key";
        if (h >= 4) {
            EXPECT_EQ(Pixel(keys, POINT{w * 2 / 3 + 1, top61}), back) << step << ": the key ends at 2/3";
            EXPECT_EQ(Pixel(keys, POINT{w / 2, keys->PitchToY(62) + h / 2}), back) << step << ": D is white";
        }
        EXPECT_EQ(Pixel(keys, POINT{w - 2, bottom65}), fine ? black : back) << step << ": the E/F line";
        EXPECT_EQ(Pixel(keys, POINT{w - 2, bottom60}), black) << step << ": the line under C";
        // The octave's name in the label colour on the C line's left.
        const RECT label{0, std::max(0, bottom60 - h - 8), w / 2, bottom60 + h + 8};
        EXPECT_GT(CountColour(keys, label, CPianoRollLabelView::kLabelColour), 0) << step;
    }
}

// A drag held above the pane scrolls it (and the grid beside it) a row every hold interval,
// each new key ending the one before; held below the pane it scrolls down the same way.
TEST_F(PianoRollKeyboardTest, ADragHeldPastTheEndsScrollsARowAtATime) {
    const auto ids = NewProject(1);
    ASSERT_EQ(ids.size(), 1u);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollLabelView* keys = Keys(frame);
    CPianoRollView* grid = Grid(frame);
    ASSERT_TRUE(keys && grid);
    frame->SetCurrentTrack(ids[0]);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    PrgPorts ports;
    IMidiOutPorts* before = GetMidiOutPorts();
    SetMidiOutPorts(&ports);
    CTrack* track = doc_->GetTrackById(ids[0]);
    RECT client{};
    ::GetClientRect(keys->m_hWnd, &client);
    const int h = frame->RowsToPixels(0, 1);
    QWidget* w = platform::ui::qt::widgetOf(keys->m_hWnd);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, keys->PitchToY(71) + h / 2));
    Pump();
    {
        platform::ManualClock clock(1000);
        // Moves to the point, then dispatches each move once the clock has gone one hold
        // interval on, so every hold ends at once with the next move; n moves in all.
        auto hold = [&](QPoint at, int n) {
            QTest::mouseMove(w, at);
            int moves = 0;
            for (int i = 0; i < 400 && moves < n; ++i) {
                QCoreApplication::processEvents();
                MSG msg{};
                if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    continue;
                if (msg.message == WM_MOUSEMOVE && msg.hwnd == keys->m_hWnd) {
                    clock.advance(CPianoRollLabelView::kHoldInterval);
                    ++moves;
                }
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            MSG left{};
            while (::PeekMessageW(&left, keys->m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
            }
            return moves;
        };
        ASSERT_EQ(hold(QPoint(10, -3), 4), 4);
        EXPECT_EQ(keys->GetTopPitch(), 76) << "a row a move: the first, then three repeats";
        EXPECT_EQ(grid->GetTopRow(), 127 - 76) << "the grid scrolls with the keys";
        EXPECT_EQ(keys->PitchToY(60), grid->PitchToY(60));
        const std::vector<PrgPorts::Sent> up{{track, 71, 100}, {track, 71, 0}, {track, 73, 100},
                                             {track, 73, 0},   {track, 74, 100}, {track, 74, 0},
                                             {track, 75, 100}, {track, 75, 0}, {track, 76, 100}};
        EXPECT_EQ(ports.sent, up) << "above the pane the key is the one over the top row";

        ASSERT_EQ(hold(QPoint(10, client.bottom + 3), 2), 2);
        EXPECT_EQ(keys->GetTopPitch(), 74);
        EXPECT_EQ(grid->GetTopRow(), 127 - 74);
        ASSERT_EQ(ports.sent.size(), up.size() + 4);
        const auto& last = ports.sent.back();
        EXPECT_EQ(ports.sent[ports.sent.size() - 3].key, last.key + 1) << "one row further each step";
        EXPECT_EQ(ports.Sounding(), std::vector<int>{last.key});
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, client.bottom + 3));
    Pump();
    EXPECT_TRUE(ports.Sounding().empty()) << "the release ends the last key";
    EXPECT_EQ(keys->GetTopPitch(), 74) << "nothing scrolls after the release";
    // A line scrolled from the grid through the splitter moves the keys with it, once.
    ASSERT_TRUE(grid->ScrollByLine((SB_LINEDOWN << 8) | 0xFF));
    Pump();
    EXPECT_EQ(grid->GetTopRow(), 127 - 73);
    EXPECT_EQ(keys->GetTopPitch(), 73);
    EXPECT_EQ(keys->PitchToY(60), grid->PitchToY(60));
    SetMidiOutPorts(before);
}

TEST_F(PianoRollKeyboardTest, ATrackGoneFromTheProjectDoesNotStopTheBand) {
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    CStream* b = AddNotes(ids[1], {{0, 240, 60}});
    ASSERT_NE(b, nullptr);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollLabelView* keys = Keys(frame);
    ASSERT_NE(keys, nullptr);
    frame->SetTopRow(0, 127 - 72);
    // The first listed track leaves the project without the window hearing of it yet.
    CSeq* seq = doc_->GetSeq();
    CTrack* gone = doc_->GetTrackById(ids[0]);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(frame->GetTrackList().front(), ids[0]);
    seq->RemoveTrack(gone);
    QWidget* w = platform::ui::qt::widgetOf(keys->m_hWnd);
    const QPoint p(10, keys->PitchToY(60) + frame->RowsToPixels(0, 1) / 2);
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    Pump();
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->IsEventSelectedIgnoringRange(b, 0))
        << "the listed track after the gone one still takes the band";
    EXPECT_EQ(seq->AddTrack(gone), S_OK);  // back, so that the project frees it
}

// An instrument on every port and channel whose patch 10 (any bank) names its keys from a kit
// list; every other patch has the plain names.
class PrgKitInstrument final : public IInstrumentAssignments {
public:
    PrgKitInstrument() : before_(GetInstrumentAssignments()) {
        if (!GetInstruments()) {
            InitNameLists();
            ownLists_ = true;
        }
        kit->SetName(60, u"Snare");
        synth_.SetNoteNames(-1, 10, kit.Get());
        added_ = AddInstrument(&synth_);
        SetInstrumentAssignments(this);
    }
    ~PrgKitInstrument() {
        SetInstrumentAssignments(before_);
        if (added_)
            RemoveInstrument(&synth_);
        if (ownLists_)
            ShutdownNameLists();
    }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override {
        CInstrumentArray* all = GetInstruments();
        for (int i = 0; all && i < all->GetCount(); ++i)
            if (all->GetAt(i) == &synth_)
                return i;
        return -1;
    }
    CWComPtr<CNameList> kit{new CRealNameList(128, u"Kit Names", nullptr)};

private:
    IInstrumentAssignments* before_;
    CInstrument synth_{u"Kit synth"};
    bool added_ = false;
    bool ownLists_ = false;
};

TEST_F(PianoRollKeyboardTest, InstrumentNamesFollowTheCurrentTrackItsPatchAndTheNowTime) {
    PrgKitInstrument instrument;
    const auto ids = NewProject(2);
    ASSERT_EQ(ids.size(), 2u);
    doc_->GetTrackById(ids[0])->GetStrip().patch = 10;
    // The second track plays the kit from a patch change at tick 1920 on.
    CStream* b = AddNotes(ids[1], {{0, 240, 60}});
    ASSERT_NE(b, nullptr);
    CEvent change(CEvent::PATCH);
    change.SetPatch(10, 0, -1);
    change.SetTick(1920);
    b->InsertEvent(b->GetEventCount(), change);
    b->Resort();
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollLabelView* keys = Keys(frame);
    CPianoRollView* grid = Grid(frame);
    ASSERT_TRUE(keys && grid);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    ASSERT_EQ(frame->GetCurrentTrack(0), ids[0]);
    RECT client{};
    ::GetClientRect(keys->m_hWnd, &client);
    const int h = grid->RowHeight();
    const int blackX = client.right * 2 / 3 - 2;
    // Keyboard mode: the black key of 61 and a bare white key at 62; name mode: no key, and
    // the name's ink at the left of 60's row (where no octave label reaches: it sits on the
    // line under the row).
    const RECT left60{0, keys->PitchToY(60) + 1, client.right / 3, keys->PitchToY(60) + h / 2};
    const RECT left62{0, keys->PitchToY(62) + 1, client.right / 3, keys->PitchToY(62) + h - 1};
    auto inked = [&](const RECT& r) {
        return r.right * (r.bottom - r.top) - CountColour(keys, r, CPianoRollLabelView::kBackColour);
    };
    auto keyboardShown = [&] {
        const RECT at{blackX, keys->PitchToY(61) + h / 2, blackX + 1, keys->PitchToY(61) + h / 2 + 1};
        return CountColour(keys, at, RGB(0, 0, 0)) == 1 && inked(left62) == 0;
    };
    auto namesShown = [&] {
        const RECT at{blackX, keys->PitchToY(61) + h / 2, blackX + 1, keys->PitchToY(61) + h / 2 + 1};
        return CountColour(keys, at, RGB(0, 0, 0)) == 0 && inked(left60) > 0;
    };
    EXPECT_EQ(grid->GetNoteNameList(), instrument.kit.Get()) << "the first track plays patch 10";
    EXPECT_TRUE(namesShown());
    EXPECT_EQ(grid->GetNoteName(60), CString(u"Snare (60)"));

    // A click on the second track's entry makes it current: its patch at the now time (0) has
    // the plain names, and new notes are a quarter note long again.
    grid->SetDrawLength(240);
    CPianoRollTrackListBox& list = frame->GetTrackListView()->GetListBox();
    const RECT name1 = list.LayoutEntry(1).name;
    QTest::mouseClick(platform::ui::qt::widgetOf(list.m_hWnd), Qt::LeftButton, {},
                      QPoint((name1.left + name1.right) / 2, (name1.top + name1.bottom) / 2));
    Pump();
    ASSERT_EQ(frame->GetCurrentTrack(0), ids[1]);
    ASSERT_NE(grid->GetNoteNameList(), nullptr);
    EXPECT_TRUE(grid->GetNoteNameList()->IsDiatonic());
    EXPECT_TRUE(keyboardShown());
    EXPECT_EQ(grid->GetDrawLength(), 960);

    // The now time passing the patch change brings the kit's names, going back the plain ones.
    doc_->Notify(nullptr, 14, 1800);
    Pump();
    EXPECT_TRUE(keyboardShown()) << "before the change";
    doc_->Notify(nullptr, 14, 2000);
    Pump();
    EXPECT_EQ(grid->GetNoteNameList(), instrument.kit.Get());
    EXPECT_TRUE(namesShown());
    doc_->Notify(nullptr, 14, 0);
    Pump();
    EXPECT_TRUE(keyboardShown());

    // A change of the current track's patch (hint 10) is read at once; one of another track's
    // is not.
    doc_->GetTrackById(ids[1])->GetStrip().patch = 10;
    doc_->Notify(nullptr, 10, ids[0]);
    Pump();
    EXPECT_TRUE(keyboardShown()) << "a hint for a track that is not current";
    doc_->Notify(nullptr, 10, ids[1]);
    Pump();
    EXPECT_TRUE(namesShown());
    doc_->GetTrackById(ids[1])->GetStrip().patch = -1;
    doc_->Notify(nullptr, 9, -1);
    Pump();
    EXPECT_TRUE(keyboardShown()) << "a hint for every track";
}

TEST_F(PianoRollKeyboardTest, ARightClickChoosesANamedListAndModeZeroBringsTheKeysBack) {
    if (!GetNoteNameLists())
        InitNameLists();
    ASSERT_NE(GetNoteNameLists(), nullptr);
    CWComPtr<CNameList> drums(new CRealNameList(128, u"Test Drum Names", nullptr));
    drums->SetName(60, u"Snare");
    ASSERT_TRUE(GetNoteNameLists()->InsertNameListSorted(drums.Get()));
    const auto ids = NewProject(1);
    ASSERT_EQ(ids.size(), 1u);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollLabelView* keys = Keys(frame);
    CPianoRollView* grid = Grid(frame);
    ASSERT_TRUE(keys && grid);
    frame->SetCurrentTrack(ids[0]);
    frame->SetTopRow(0, 127 - 72);
    Pump();
    RECT client{};
    ::GetClientRect(keys->m_hWnd, &client);
    const int h = grid->RowHeight();
    // The black key of 61 reaches over two thirds of the pane; the left third of 62's row is a
    // bare white key, the top half of 60's too (its octave label sits on the line under it).
    const int blackX = client.right * 2 / 3 - 2;
    const RECT left60{0, keys->PitchToY(60) + 1, client.right / 3, keys->PitchToY(60) + h / 2 - 3};
    auto inked = [&](const RECT& r) {
        return r.right * (r.bottom - r.top) - CountColour(keys, r, CPianoRollLabelView::kBackColour);
    };
    auto blackKey = [&] {
        const RECT at{blackX, keys->PitchToY(61) + h / 2, blackX + 1, keys->PitchToY(61) + h / 2 + 1};
        return CountColour(keys, at, RGB(0, 0, 0)) == 1;
    };
    ASSERT_TRUE(blackKey());
    EXPECT_EQ(inked(left60), 0);

    auto choose = [&](int radio, const char16_t* list) {
        bool listed = false;
        dialog_input::WhenDialogWith(CNoteNameListDlg::kListCombo,
                                     {[&](HWND d) { dialog_input::ClickEditDialogButton(d, radio); },
                                      [&](HWND d) {
                                          const HWND combo = ::GetDlgItem(d, CNoteNameListDlg::kListCombo);
                                          listed = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                                  reinterpret_cast<LPARAM>(u"Test Drum Names")) >= 0;
                                          if (list) {
                                              const LRESULT at = ::SendMessageW(
                                                  combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(list));
                                              ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
                                          }
                                          dialog_input::ClickEditDialogButton(d, IDOK);
                                      }});
        QTest::mouseClick(platform::ui::qt::widgetOf(keys->m_hWnd), Qt::RightButton, {},
                          QPoint(4, keys->PitchToY(70)));
        Pump();
        return listed;
    };
    EXPECT_TRUE(choose(CNoteNameListDlg::kListRadio, u"Test Drum Names"));
    EXPECT_FALSE(grid->UsesInstrumentNames());
    EXPECT_EQ(grid->GetNoteNameList(), drums.Get());
    EXPECT_FALSE(blackKey()) << "name mode draws no keys";
    EXPECT_GT(inked(left60), 0) << "the row's name";
    EXPECT_EQ(grid->GetNoteName(60), CString(u"Snare (60)"));

    choose(CNoteNameListDlg::kInstrumentRadio, nullptr);
    EXPECT_TRUE(grid->UsesInstrumentNames());
    EXPECT_EQ(grid->GetNoteNameList(), nullptr) << "no instrument on the track's port";
    EXPECT_TRUE(blackKey());
    EXPECT_EQ(inked(left60), 0);
    GetNoteNameLists()->RemoveNameList(drums.Get());
}

}  // namespace
