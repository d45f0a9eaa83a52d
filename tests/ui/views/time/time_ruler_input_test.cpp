// The grid editors' time ruler under real mouse and keys in a piano roll window: loop and punch
// point drags, the marker row's span clicks, a short move staying a click, a Ctrl-drag copying a
// marker, Escape ending a drag, and a time-row drag selecting a range over the window's tracks.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

#include <cstdint>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "platform/ui/qt/bridge.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

using pr_window_test::PianoRollWindowTest;

constexpr std::int64_t kRiOne = 65536;  // one tick as a 48.16 time

class GridRulerInputTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        // The edit menu's rows (undo, redo) on every new project, as the program wires them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        ASSERT_TRUE(RegisterTimeRulerViewClass());
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, CTimeRulerView::Class());
        ids_ = NewProject(2);
        ASSERT_EQ(ids_.size(), 2u);
        frame_ = OpenOnAll(ids_);
        ASSERT_NE(frame_, nullptr);
        ruler_ = dynamic_cast<CTimeRulerView*>(frame_->GetTimeRuler());
        ASSERT_NE(ruler_, nullptr);
        seq_ = doc_->GetSeq();
        // 96 pixels a quarter: each pixel is 10 ticks.
        ruler_->SetZoomPx(96, false);
        ruler_->ApplyOrigin(0);
        ruler_->GetGrid().SetEnabled(FALSE);
        rowH_ = ruler_->GetRowHeight();
        Pump();
    }
    void TearDown() override {
        shell::SetTransportPlaying(FALSE);
        shell::SetTransportRecording(FALSE);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        SetDocCommandRowsInstaller(nullptr);
        PianoRollWindowTest::TearDown();
    }
    QWidget* W() { return platform::ui::qt::widgetOf(ruler_->m_hWnd); }
    void Hold(Qt::KeyboardModifiers mods, bool down) {
        if (mods & Qt::ControlModifier) {
            if (down)
                QTest::keyPress(W(), Qt::Key_Control, mods);
            else
                QTest::keyRelease(W(), Qt::Key_Control, Qt::NoModifier);
        }
        Pump();
    }
    // A press, moves in steps of 4 pixels, and a release, in one row.
    void RDrag(int row, int from, int to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const int y = row * rowH_ + rowH_ / 2;
        Hold(mods, true);
        QTest::mousePress(W(), Qt::LeftButton, mods, QPoint(from, y));
        Pump();
        const int step = to > from ? 4 : -4;
        for (int x = from + step; step > 0 ? x < to : x > to; x += step) {
            QTest::mouseMove(W(), QPoint(x, y));
            Pump();
        }
        QTest::mouseMove(W(), QPoint(to, y));
        Pump();
        QTest::mouseRelease(W(), Qt::LeftButton, mods, QPoint(to, y));
        Pump();
        Hold(mods, false);
    }
    void AddMarkerAt(std::int32_t tick, const char16_t* name) {
        CMarker m;
        m.name = CString(name);
        seq_->GetMarkerMap()->SetMarkerTime(&m, CXTime(seq_->GetTimeServer(), tick * kRiOne));
        ASSERT_NE(seq_->GetMarkerMap()->AddMarker(m), 0);
        seq_->GetMarkerMap()->Sort();
    }
    // A pixel of the ruler's window as it stands (no repaint).
    COLORREF RiPixel(int x, int y) {
        HDC dc = ::GetDC(ruler_->m_hWnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(ruler_->m_hWnd, dc);
        return c;
    }
    std::int64_t MarkerTime(int i) {
        return seq_->GetMarkerMap()->GetMarkerTicks(*seq_->GetMarkerMap()->GetMarker(i));
    }

    std::vector<std::int32_t> ids_;
    CPianoRollViewFrame* frame_ = nullptr;
    CTimeRulerView* ruler_ = nullptr;
    CSeq* seq_ = nullptr;
    int rowH_ = 0;
};

TEST_F(GridRulerInputTest, LoopEndStoresOneUnitBeforeThePointerPunchOutThePointer) {
    CSeqShuttleProps loop(seq_->GetShuttleProps());
    loop.flag1 = loop.flag3 = 1;
    loop.from = 0;
    loop.thru = 1920 * kRiOne;  // x 192
    seq_->SetShuttleProps(loop);
    RDrag(0, 192, 100);
    EXPECT_EQ(seq_->GetShuttleProps().thru, 1000 * kRiOne - 1);
    EXPECT_EQ(seq_->GetShuttleProps().from, 0);
    EXPECT_EQ(ruler_->GetDragKind(), 0);

    loop.flag1 = loop.flag3 = 0;
    seq_->SetShuttleProps(loop);
    seq_->SetPunchEnabled(TRUE);
    seq_->SetPunchIn(400 * kRiOne);
    seq_->SetPunchOut(2880 * kRiOne);  // x 288
    RDrag(0, 288, 100);
    EXPECT_EQ(seq_->GetPunchOut(), 1000 * kRiOne);
    EXPECT_EQ(seq_->GetPunchIn(), 400 * kRiOne);

    // While recording the points stay where they are.
    shell::SetTransportRecording(TRUE);
    RDrag(0, 100, 200);
    EXPECT_EQ(seq_->GetPunchOut(), 1000 * kRiOne);
}

TEST_F(GridRulerInputTest, MarkerRowClickSelectsTheSpanBetweenMarkers) {
    CSelection* selection = doc_->GetSelection();
    ASSERT_NE(selection, nullptr);
    // Without markers, loop or punch: nothing is selected (the beep).
    const CXTime a(seq_->GetTimeServer(), 7 * kRiOne), b(seq_->GetTimeServer(), 9 * kRiOne);
    selection->SetTimeRange(&a, &b, 0);
    RDrag(0, 250, 250);
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 7 * kRiOne);
    EXPECT_EQ(selection->GetThru().GetTicks64(), 9 * kRiOne);

    AddMarkerAt(960, u"A");
    AddMarkerAt(3840, u"B");
    struct Case {
        int x;
        std::int32_t from, thru;
    };
    for (const Case& c : {Case{200, 960, 3840}, Case{50, 0, 960}}) {
        RDrag(0, c.x, c.x);
        EXPECT_EQ(selection->GetFrom().GetTicks64(), c.from * kRiOne) << c.x;
        EXPECT_EQ(selection->GetThru().GetTicks64(), c.thru * kRiOne) << c.x;
    }
}

TEST_F(GridRulerInputTest, ShortMoveIsAClickAndCtrlDragCopiesAMarker) {
    AddMarkerAt(960, u"A");
    shell::SetTransportPlaying(TRUE);  // markers are added with an automatic name, no dialog
    // Two pixels from the press: still a click, and without Ctrl nothing happens.
    RDrag(0, 97, 99);
    ASSERT_EQ(seq_->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(MarkerTime(0), 960 * kRiOne);

    // A plain drag moves it, as one undo step.
    RDrag(0, 97, 300);
    ASSERT_EQ(seq_->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(MarkerTime(0), 3000 * kRiOne);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(MarkerTime(0), 960 * kRiOne) << "undone";

    // Ctrl-drag: a copy at the drop, the original stays.
    RDrag(0, 97, 500, Qt::ControlModifier);
    ASSERT_EQ(seq_->GetMarkerMap()->GetCount(), 2);
    EXPECT_EQ(MarkerTime(0), 960 * kRiOne);
    EXPECT_EQ(MarkerTime(1), 5000 * kRiOne);
}

TEST_F(GridRulerInputTest, EscapeEndsAnAuxDragAndATimeRowDragSelectsTheWindowsTracks) {
    seq_->SetAuxTime(1000 * kRiOne);  // x 100
    const int y = rowH_ / 2;
    QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(101, y));
    Pump();
    QTest::mouseMove(W(), QPoint(140, y));
    Pump();
    ASSERT_EQ(ruler_->GetDragKind(), 3) << "dragging the aux flag";
    const COLORREF during = RiPixel(140, rowH_ + 2);
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    EXPECT_NE(RiPixel(140, rowH_ + 2), during) << "the drag line was erased";
    EXPECT_EQ(ruler_->GetDragKind(), 0);
    EXPECT_NE(::GetCapture(), ruler_->m_hWnd);
    QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(140, y));
    Pump();
    EXPECT_EQ(seq_->GetAuxTime(), 1000 * kRiOne) << "an ended drag moves nothing";

    // A drag in the time row: the range and the window's tracks.
    doc_->GetSelection()->SelectNone();
    RDrag(1, 100, 300);
    CSelection* selection = doc_->GetSelection();
    EXPECT_EQ(selection->GetFrom().GetTicks64(), 1000 * kRiOne);
    EXPECT_EQ(selection->GetThru().GetTicks64(), 3000 * kRiOne);
    for (std::int32_t id : ids_)
        EXPECT_TRUE(selection->IsTrackSelected(id)) << id;
}

TEST_F(GridRulerInputTest, HoverAndDragCursors) {
    AddMarkerAt(960, u"A");
    for (UINT id = CTimeRulerView::kCursorMarkerRow; id <= CTimeRulerView::kCursorOverFlag; ++id)
        ASSERT_NE(ruler_->GetCursorHandle(id), nullptr) << "cursor " << id << " is in the resources";
    const auto hover = [this](int x, int y) {
        QTest::mouseMove(W(), QPoint(x, y));
        Pump();
        return ::GetCursor();
    };
    EXPECT_EQ(hover(98, rowH_ / 2), ruler_->GetCursorHandle(CTimeRulerView::kCursorOverFlag));
    EXPECT_EQ(hover(400, rowH_ / 2), ruler_->GetCursorHandle(CTimeRulerView::kCursorMarkerRow));
    EXPECT_EQ(hover(400, rowH_ + 2), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    // Pressed on the marker, then moving it.
    QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(98, rowH_ / 2));
    Pump();
    EXPECT_EQ(::GetCursor(), ruler_->GetCursorHandle(CTimeRulerView::kCursorMarkerPressed));
    EXPECT_EQ(hover(140, rowH_ / 2), ruler_->GetCursorHandle(CTimeRulerView::kCursorMoveMarker));
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(140, rowH_ / 2));
    Pump();
    EXPECT_EQ(MarkerTime(0), 960 * kRiOne);
}

TEST_F(GridRulerInputTest, DeleteRemovesThePressedMarkerAndEndsTheDrag) {
    AddMarkerAt(960, u"A");
    AddMarkerAt(3840, u"B");
    QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(98, rowH_ / 2));
    Pump();
    ASSERT_EQ(ruler_->GetDragKind(), 4);
    QTest::keyClick(W(), Qt::Key_Delete);
    Pump();
    EXPECT_EQ(ruler_->GetDragKind(), 0);
    ASSERT_EQ(seq_->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(MarkerTime(0), 3840 * kRiOne) << "the marker under the pointer went";
    QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(98, rowH_ / 2));
    Pump();
    EXPECT_EQ(seq_->GetMarkerMap()->GetCount(), 1) << "the release adds nothing";
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(seq_->GetMarkerMap()->GetCount(), 2) << "one undo step";
}

}  // namespace
