// The grid editors' time ruler under real mouse and keys in a piano roll window: loop and punch
// point drags, the marker row's span clicks, a short move staying a click, a Ctrl-drag copying a
// marker, Escape ending a drag, a time-row drag selecting a range over the window's tracks, Tab
// and the right button passing a drag to the next flag under the pointer, the context menu (a
// marker's dialog, else the ruler's menu), and scrolling on while the button is held past an edge.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <thread>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/selection.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/time/marker_dlg.h"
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
    // A pixel after a full repaint.
    COLORREF Painted(int x, int y) {
        ::InvalidateRect(ruler_->m_hWnd, nullptr, TRUE);
        ::UpdateWindow(ruler_->m_hWnd);
        return RiPixel(x, y);
    }
    void AnswerMarkerDialog(bool ok, const char16_t* name) {
        vexil_test::whenModal({[ok, name] {
            HWND d = dialog_input::FindEditDialog(CMarkerDlg::kLocked);
            if (!d)
                return false;
            ::SetDlgItemTextW(d, CMarkerDlg::kName, name);
            dialog_input::ClickEditDialogButton(d, ok ? IDOK : IDCANCEL);
            return true;
        }});
    }
    // Clicks the item `index` (separators count) of the next popup menu that opens.
    void ClickMenuItem(int index, bool* clicked) {
        vexil_test::whenModal({[index, clicked] {
            QMenu* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m || m->actions().size() <= index)
                return false;
            if (!vexil_test::clickPopupItem(m, index))
                return false;
            *clicked = true;
            return true;
        }});
    }
    // Dispatches the program's messages one at a time until `done` holds or two seconds pass;
    // unlike Pump it stops while moves keep coming.
    template <typename Done>
    bool PumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents();
            MSG msg;
            if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!quorvane_->PreTranslateMessage(&msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
        }
        return done();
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

TEST_F(GridRulerInputTest, TabAndTheRightButtonPassTheDragToTheNextFlagUnderThePointer) {
    // At tick 960 (x 96) stand the aux flag, a marker, the loop start and the punch-in.
    AddMarkerAt(960, u"A");
    seq_->SetAuxTime(960 * kRiOne);
    CSeqShuttleProps loop(seq_->GetShuttleProps());
    loop.flag1 = loop.flag3 = 1;
    loop.from = 960 * kRiOne;
    loop.thru = 9600 * kRiOne;
    seq_->SetShuttleProps(loop);
    seq_->SetPunchEnabled(TRUE);
    seq_->SetPunchIn(960 * kRiOne);
    seq_->SetPunchOut(5000 * kRiOne);
    Pump();
    const int y = rowH_ / 2;
    const auto tab = [this] {
        QTest::keyClick(W(), Qt::Key_Tab);
        Pump();
    };
    const auto rightClick = [this, y](int x) {
        QTest::mouseClick(W(), Qt::RightButton, Qt::NoModifier, QPoint(x, y));
        Pump();
    };
    QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(97, y));
    Pump();
    ASSERT_EQ(ruler_->GetDragKind(), 2) << "the aux flag is pressed first";
    tab();
    EXPECT_EQ(ruler_->GetDragKind(), 4) << "then the marker";
    EXPECT_EQ(::GetCursor(), ruler_->GetCursorHandle(CTimeRulerView::kCursorMoveMarker));
    rightClick(97);
    EXPECT_EQ(ruler_->GetDragKind(), 6) << "the right button cycles on to the loop point";
    EXPECT_EQ(::GetCursor(), ruler_->GetCursorHandle(CTimeRulerView::kCursorLoopDrag));
    tab();
    EXPECT_EQ(ruler_->GetDragKind(), 8) << "the punch point";
    EXPECT_EQ(::GetCursor(), ruler_->GetCursorHandle(CTimeRulerView::kCursorPunchDrag));
    tab();
    EXPECT_EQ(ruler_->GetDragKind(), 2) << "round to the aux flag";

    // Dragging stays dragging; away from the flags nothing else is under the pointer.
    QTest::mouseMove(W(), QPoint(140, y));
    Pump();
    ASSERT_EQ(ruler_->GetDragKind(), 3);
    tab();
    EXPECT_EQ(ruler_->GetDragKind(), 3) << "nothing else under the pointer";
    QTest::mouseMove(W(), QPoint(100, y));
    Pump();
    const COLORREF line = RiPixel(100, rowH_ + 2);
    tab();
    EXPECT_EQ(ruler_->GetDragKind(), 5) << "the marker, dragging";
    EXPECT_EQ(RiPixel(100, rowH_ + 2), line) << "the drag line stands through the change";
    QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
    Pump();
    EXPECT_EQ(MarkerTime(0), 1000 * kRiOne) << "the marker moved, not the aux flag";
    EXPECT_EQ(seq_->GetAuxTime(), 960 * kRiOne);
    EXPECT_NE(RiPixel(100, rowH_ + 2), line) << "the line is erased at the release";
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(MarkerTime(0), 960 * kRiOne);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(MarkerTime(0), 1000 * kRiOne);

    // The marker has gone from x 97: the right button passes over it to the loop point, Tab to
    // the punch-in, which the drag then moves.
    QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(97, y));
    Pump();
    ASSERT_EQ(ruler_->GetDragKind(), 2);
    rightClick(97);
    EXPECT_EQ(ruler_->GetDragKind(), 6);
    tab();
    ASSERT_EQ(ruler_->GetDragKind(), 8);
    QTest::mouseMove(W(), QPoint(200, y));
    QTest::mouseMove(W(), QPoint(300, y));
    Pump();
    QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(300, y));
    Pump();
    EXPECT_EQ(seq_->GetPunchIn(), 3000 * kRiOne);
    EXPECT_EQ(seq_->GetPunchOut(), 5000 * kRiOne);
    EXPECT_EQ(seq_->GetShuttleProps().from, 960 * kRiOne) << "the loop stays";
    EXPECT_EQ(seq_->GetAuxTime(), 960 * kRiOne);
}

TEST_F(GridRulerInputTest, ContextMenuEditsTheMarkerUnderThePointerElseOffersTheRulersMenu) {
    AddMarkerAt(960, u"A");
    Pump();
    AnswerMarkerDialog(false, u"Bridge");
    QTest::mouseClick(W(), Qt::RightButton, Qt::NoModifier, QPoint(98, rowH_ / 2));
    Pump();
    EXPECT_EQ(seq_->GetMarkerMap()->GetMarker(0)->name, CString(u"A")) << "Cancel changes nothing";
    AnswerMarkerDialog(true, u"Chorus");
    QTest::mouseClick(W(), Qt::RightButton, Qt::NoModifier, QPoint(98, rowH_ / 2));
    Pump();
    EXPECT_EQ(seq_->GetMarkerMap()->GetMarker(0)->name, CString(u"Chorus"));
    EXPECT_EQ(MarkerTime(0), 960 * kRiOne);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(seq_->GetMarkerMap()->GetMarker(0)->name, CString(u"A"));
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(seq_->GetMarkerMap()->GetMarker(0)->name, CString(u"Chorus"));

    // Elsewhere the ruler's menu: its "Zoom In" reaches this window's ruler (96 to 120).
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    const int low = 2 * rowH_ - 3;
    ASSERT_NE(Painted(384, low), face) << "a measure starts at 384 pixels";
    bool clicked = false;
    ClickMenuItem(3, &clicked);  // after the two snap items and the separator
    QTest::mouseClick(W(), Qt::RightButton, Qt::NoModifier, QPoint(250, rowH_ + 2));
    Pump();
    Pump();
    ASSERT_TRUE(clicked) << "the menu opened";
    EXPECT_EQ(ruler_->GetZoomPx(), 120);
    EXPECT_EQ(Painted(384, low), face) << "no measure starts there any more";
    EXPECT_NE(Painted(480, low), face) << "the second measure at 480 pixels";
    EXPECT_EQ(seq_->GetMarkerMap()->GetMarker(0)->name, CString(u"Chorus"));
}

TEST_F(GridRulerInputTest, HoldingPastTheRightEdgeScrollsOnUntilTheRelease) {
    RECT client{};
    ::GetClientRect(ruler_->m_hWnd, &client);
    const int width = client.right;
    const int y = rowH_ + rowH_ / 2;
    constexpr std::int32_t kLine = 4 * 960;  // a whole note while the button is held
    QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, QPoint(width - 40, y));
    Pump();
    QTest::mouseMove(W(), QPoint(width + 20, y));
    // One move past the edge, and the pointer rests: the moves keep coming while held.
    EXPECT_TRUE(PumpUntil([this] { return ruler_->GetOriginTick() >= 3 * kLine; }))
        << "stopped at " << ruler_->GetOriginTick();
    EXPECT_EQ(ruler_->GetOriginTick() % kLine, 0);
    QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, QPoint(width + 20, y));
    Pump();
    const std::int32_t stopped = ruler_->GetOriginTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Pump();
    EXPECT_EQ(ruler_->GetOriginTick(), stopped) << "the release ends the scrolling";
    EXPECT_EQ(ruler_->GetDragKind(), 0);
    // The range starts where the press was; its end lies past the scrolled view's start.
    CSelection* selection = doc_->GetSelection();
    EXPECT_EQ(selection->GetFrom().GetTicks64(), (width - 40) * 10 * kRiOne);
    EXPECT_GT(selection->GetThru().GetTicks64(), std::int64_t{stopped} * kRiOne);
}

}  // namespace
