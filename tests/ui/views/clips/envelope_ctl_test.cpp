// The gain-curve control driven by real mouse and key input inside the fade dialog: preset
// curves, creation refused for curves it cannot map, the end points held to their columns,
// interior points kept between their neighbours, insertion and deletion, the no-insert flag,
// the mirrored curve, Escape during a drag and a point that cannot be inserted.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/fade_envelope_dlg.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/envelopes/envelope_ctl.h"

namespace {

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

// A COLORREF keeps red in its lowest byte and blue in its third, so 0x0000FF is pure red and
// 0xFF0000 pure blue.
constexpr COLORREF kCurveRed = 0x0000FF;
constexpr COLORREF kMirrorBlue = 0xFF0000;

class CurveColours final : public IScreenColorTable {
public:
    // Two entries get distinct colours and every other index is black, so a pixel test can tell
    // the curve, the mirror and the rest of the drawing apart.
    COLORREF GetColorFromTable(int index) override { return index == 5 ? kCurveRed : index == 2 ? kMirrorBlue : 0; }
};

// Writes straight into the control's array and checks nothing about the curve, which lets a test
// hand creation a malformed one. A failed ASSERT here leaves only this helper; the calling test
// runs on.
void SetPoints(CEnvelopeCtl& control, const Points& points) {
    ASSERT_TRUE(control.Points().SetSize(static_cast<int>(points.size())));
    for (std::size_t i = 0; i < points.size(); ++i)
        control.Points()[static_cast<int>(i)] = {points[i].first, points[i].second};
}

// Copies the curve into plain pairs, in order, so that one EXPECT_EQ compares the whole curve.
Points PointsOf(const IFadeCurveControl& control) {
    Points out;
    for (const FadeCurvePoint& p : control.GetPoints())
        out.emplace_back(p.x, p.y);
    return out;
}

// Inside a modal dialog the dialog's own loop delivers the input: no pumping there.
bool gModal = false;

void Pump() {
    if (gModal)
        return;
    MSG msg;
    // The inner loop empties the queue without blocking; the further turns pick up messages that
    // arrive after it was first found empty.
    for (int turn = 0; turn < 3; ++turn)
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
}

// A control whose next point insertion fails, as when memory runs out.
class StarvedEnvelopeCtl final : public CEnvelopeCtl {
public:
    using CEnvelopeCtl::CEnvelopeCtl;
    int refused = 0;

protected:
    // Every call fails and is counted, so a test can tell a refused insertion from a press that
    // never tried to insert.
    bool InsertPointAt(int) override {
        ++refused;
        return false;
    }
};

// Each test owns its control as a local and hands it to Open, which stores a bare pointer to it.
// The mouse and pixel helpers work through that pointer, so it must be set first.
class EnvelopeCtlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt reads the platform name when the application object is built, so this has to come
        // before startApplication. The final 1 overwrites a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        // The table is registered by address and lives in the fixture, so TearDown unregisters it
        // before the fixture is destroyed.
        SetScreenColorTable(&colours);
    }
    void TearDown() override {
        // The flag is global: left set by a test that ended early, it would turn Pump off for the
        // tests that follow.
        gModal = false;
        ClipCursor(nullptr);
        // A test that fails in the middle of a drag can leave the mouse captured, which would send
        // the next test's input to the wrong window.
        if (GetCapture())
            ReleaseCapture();
        // The dialog goes first, then any windows left on the thread, and the application object
        // last, so no window outlives the application.
        dialog.reset();
        platform::ui::destroyThreadWindows();
        SetScreenColorTable(nullptr);
        app.reset();
    }
    // The fade dialog, modeless, with the control made in place of its frame.
    bool Open(CEnvelopeCtl& control) {
        control_ = &control;
        dialog = std::make_unique<CFadeEnvelopeDlg>(&control, 2, FALSE, nullptr);
        if (!dialog->Create(CFadeEnvelopeDlg::kTemplate))
            return false;
        dialog->ShowWindow(SW_SHOW);
        Pump();
        // The dialog can be created while the control is refused, so success is judged by the
        // control having a window of its own.
        return control.m_hWnd != nullptr;
    }
    QWidget* W() const { return platform::ui::qt::widgetOf(control_->m_hWnd); }
    // Client pixels of the control as positions in its widget (which spans the whole window).
    QPoint At(POINT client) const {
        // Goes through screen coordinates to add whatever border lies between the window's corner
        // and its client area: with a border of 2 pixels, client (10, 10) becomes (12, 12).
        POINT screen = client;
        ClientToScreen(control_->m_hWnd, &screen);
        RECT window{};
        GetWindowRect(control_->m_hWnd, &window);
        return QPoint(screen.x - window.left, screen.y - window.top);
    }
    POINT PixelOf(int index) const {
        // Uses the control's own mapping, so the tests hold for whatever size the dialog gives it.
        // The index is not checked here.
        const CPointArray::Point& p = control_->Points()[index];
        return POINT{control_->XToPixel(p.x), control_->YToPixel(p.y)};
    }
    // Where the pointer takes the last point: two pixels left of where it is drawn.
    POINT LastGrip() const {
        const POINT last = PixelOf(control_->Points().GetCount() - 1);
        return POINT{last.x - 2, last.y};
    }
    void Move(POINT client) {
        const QPoint at = At(client);
        // A move is caused by no button, hence NoButton; the held button goes in the next
        // argument, so a move between Press and Release arrives as a drag and others as hovering.
        QMouseEvent e(QEvent::MouseMove, QPointF(at), W()->mapToGlobal(QPointF(at)), Qt::NoButton,
                      pressed_ ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(W(), &e);
        Pump();
    }
    void Press(POINT client) {
        // Hovers over the spot first, with the button still up, so the control has seen the
        // pointer there before the press arrives.
        Move(client);
        QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, At(client));
        pressed_ = true;
        Pump();
    }
    void Release(POINT client) {
        QTest::mouseRelease(W(), Qt::LeftButton, Qt::NoModifier, At(client));
        pressed_ = false;
        Pump();
    }
    void Drag(POINT from, POINT to) {
        Press(from);
        // Multiplying before dividing makes the fourth step land exactly on the target: a distance
        // of 10 gives offsets 2, 5, 7 and 10.
        for (int step = 1; step <= 4; ++step)
            Move(POINT{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
        Release(to);
    }
    COLORREF Pixel(int x, int y) const {
        // Paints what is still pending; otherwise GetPixel could read the picture from before the
        // last change.
        control_->UpdateWindow();
        HDC dc = GetDC(control_->m_hWnd);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(control_->m_hWnd, dc);
        return c;
    }

    std::unique_ptr<CBaseApp> app;
    CurveColours colours;
    std::unique_ptr<CFadeEnvelopeDlg> dialog;
    CEnvelopeCtl* control_ = nullptr;
    bool pressed_ = false;
};

TEST_F(EnvelopeCtlTest, PresetCurvesSpreadTheirRowsOverTheScale) {
    CEnvelopeCtl control(0, 10000, FALSE, FALSE);
    control.BuildFadeCurvePoints(2);
    EXPECT_EQ(PointsOf(control), (Points{{0, 0}, {10000, 10000}}));
    control.BuildFadeCurvePoints(4);
    // Ten rows are spread over x as i * 10000 / 9, rounded down: row 1 gives 1111 and row 8 gives
    // 8888. Going left from 10000 each height is half the one after it, rounded down (625, 312,
    // 156), except the first, which is 0.
    const Points expected{{0, 0},       {1111, 39},   {2222, 78},   {3333, 156},  {4444, 312},
                          {5555, 625},  {6666, 1250}, {7777, 2500}, {8888, 5000}, {10000, 10000}};
    EXPECT_EQ(PointsOf(control), expected);
    // Numbers below and above the known kinds leave the points as they were, so the curve of kind
    // 4 must still be there after each call.
    for (std::int32_t unknown : {-1, 8, 99}) {
        control.BuildFadeCurvePoints(unknown);
        EXPECT_EQ(PointsOf(control), expected) << unknown;
    }
}

TEST_F(EnvelopeCtlTest, CreationRefusesCurvesItCannotMap) {
    const Points refused[] = {
        {{0, 0}, {6000, 10}, {5000, 20}, {10000, 0}},  // x falls
        {{0, 5000}},                                    // one point
        {{4000, 0}, {4000, 10000}},                     // no width
    };
    for (const Points& points : refused) {
        CEnvelopeCtl control(0, 10000, FALSE, FALSE);
        SetPoints(control, points);
        EXPECT_FALSE(Open(control)) << points.size();
        EXPECT_NE(GetDlgItem(dialog->m_hWnd, CFadeEnvelopeDlg::kCurveWindow), nullptr) << "the frame stays";
        // The dialog holds a pointer to this iteration's control, so it has to go before the
        // control leaves scope.
        dialog.reset();
    }
    CEnvelopeCtl control(0, 10000, FALSE, FALSE);
    // Two neighbours may share an x, which makes a vertical step at 5000; only a falling x, or a
    // curve whose ends share a column, is refused.
    SetPoints(control, {{0, 0}, {5000, 5000}, {5000, 7000}, {10000, 10000}});
    ASSERT_TRUE(Open(control));
    EXPECT_EQ(GetDlgItem(dialog->m_hWnd, CFadeEnvelopeDlg::kCurveWindow), control.m_hWnd);
    RECT client{};
    control.GetClientRect(&client);
    EXPECT_GT(client.right, 100);
    EXPECT_EQ(control.PlotRect().left, 3);
    EXPECT_EQ(control.PlotRect().bottom, client.bottom - 3);
}

TEST_F(EnvelopeCtlTest, EndPointsMoveOnlyVertically) {
    CEnvelopeCtl control(0, 10000, FALSE, FALSE);
    control.BuildFadeCurvePoints(2);
    ASSERT_TRUE(Open(control));
    const RECT plot = control.PlotRect();
    const int midY = (plot.top + plot.bottom) / 2;
    // The target lies half the plot's width to the right, so an unchanged x of 0 shows that the
    // sideways part of the drag was dropped.
    Drag(PixelOf(0), POINT{(plot.left + plot.right) / 2, midY});
    EXPECT_EQ(control.Points()[0].x, 0);
    EXPECT_EQ(control.Points()[0].y, control.PixelToY(midY));
    // Guards against a mapping that agrees with itself but is wrong: the middle row must come out
    // near 5000 on the 0 to 10000 scale.
    EXPECT_GT(control.Points()[0].y, 4000);
    EXPECT_EQ(GetCapture(), nullptr);

    // The last point is drawn on the plot's right edge; the pointer takes it from just left of it.
    Drag(LastGrip(), POINT{plot.left + 10, plot.bottom + 40});
    // The last point lands in the column one pixel inside the right edge, at the plot's floor.
    EXPECT_EQ(control.Points()[1].x, control.PixelToX(plot.right - 1));
    EXPECT_LT(control.Points()[1].x, 10000);
    // The pointer ended 40 pixels below the plot, so the height was held at the bottom of the
    // scale.
    EXPECT_EQ(control.Points()[1].y, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(EnvelopeCtlTest, InteriorPointsStayBetweenTheirNeighbours) {
    CEnvelopeCtl control(0, 10000, FALSE, FALSE);
    SetPoints(control, {{0, 0}, {5000, 5000}, {7500, 2000}, {10000, 10000}});
    ASSERT_TRUE(Open(control));
    const RECT plot = control.PlotRect();
    // The neighbour at 7500 sets the limit: the dragged point must stop one pixel column short of
    // it.
    const int nextColumn = PixelOf(2).x;
    Drag(PixelOf(1), POINT{plot.right + 30, plot.top - 30});
    EXPECT_EQ(control.Points()[1].x, control.PixelToX(nextColumn - 1));
    EXPECT_LT(control.Points()[1].x, 7500);
    EXPECT_EQ(control.Points()[1].y, 10000);
    Drag(PixelOf(1), POINT{plot.left - 30, (plot.top + plot.bottom) / 2});
    // The two sides differ: towards the next point a column is kept free, while towards the
    // previous one the columns may coincide.
    EXPECT_EQ(control.Points()[1].x, 0) << "at most onto the previous point's column";
    EXPECT_EQ(control.GetPoints().size(), 4u) << "a drop far from the neighbours' drawn points keeps the point";
}

TEST_F(EnvelopeCtlTest, ClickOnALineInsertsAndADropOnANeighbourDeletes) {
    CEnvelopeCtl control(0, 10000, FALSE, FALSE);
    control.BuildFadeCurvePoints(2);
    ASSERT_TRUE(Open(control));
    // Both ends are read before the insertion, after which index 1 means the new point and no
    // longer the last.
    const POINT first = PixelOf(0), last = PixelOf(1);
    const POINT middle{(first.x + last.x) / 2, (first.y + last.y) / 2};
    Move(middle);
    // Segment 0 joins points 0 and 1. No point is active at the same time, so a press here means
    // insertion rather than a drag of an existing point.
    EXPECT_EQ(control.HoverSegment(), 0);
    EXPECT_EQ(control.ActivePoint(), -1);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(CEnvelopeCtl::kEditCursor)));
    Press(middle);
    Release(middle);
    ASSERT_EQ(control.GetPoints().size(), 3u);
    EXPECT_EQ(control.Points()[1].x, control.PixelToX(middle.x));
    EXPECT_EQ(control.Points()[1].y, control.PixelToY(middle.y));
    // The line rises to the right, so a pixel up and to the left of the point is off the line and
    // can be red only through the marker.
    EXPECT_EQ(Pixel(middle.x - 2, middle.y - 2), kCurveRed) << "the new point's marker is drawn";

    // Dropped two pixels from the first point: gone, and the curve is one line again.
    Drag(PixelOf(1), POINT{first.x + 2, first.y - 2});
    EXPECT_EQ(PointsOf(control), (Points{{0, 0}, {10000, 10000}}));
    // The first and last points are never deleted.
    Drag(PixelOf(0), POINT{first.x, first.y - 1});
    EXPECT_EQ(control.GetPoints().size(), 2u);
}

TEST_F(EnvelopeCtlTest, NoInsertFlagLeavesLinesAlone) {
    CEnvelopeCtl control(0, 10000, TRUE, FALSE);
    control.BuildFadeCurvePoints(2);
    ASSERT_TRUE(Open(control));
    const POINT first = PixelOf(0), last = PixelOf(1);
    const POINT middle{(first.x + last.x) / 2, (first.y + last.y) / 2};
    Move(middle);
    // With the flag set a line is not even offered as a target: no segment is reported and the
    // cursor stays an arrow.
    EXPECT_EQ(control.HoverSegment(), -1);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    Press(middle);
    Release(middle);
    EXPECT_EQ(control.GetPoints().size(), 2u);
    // Points can still be dragged.
    Move(POINT{first.x + 1, first.y - 1});
    // One pixel off in each direction is still close enough to take the point.
    EXPECT_EQ(control.ActivePoint(), 0);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(CEnvelopeCtl::kEditCursor)));
    Drag(POINT{first.x + 1, first.y - 1}, POINT{first.x, middle.y});
    EXPECT_EQ(control.Points()[0].y, control.PixelToY(middle.y));
}

TEST_F(EnvelopeCtlTest, MirrorCurveIsDrawnInItsColourAndFollowsADrag) {
    CEnvelopeCtl control(0, 10000, FALSE, TRUE);
    control.BuildFadeCurvePoints(2);
    ASSERT_TRUE(Open(control));
    const RECT plot = control.PlotRect();
    // A quarter of the way across, curve and mirror are far apart, near 2500 and 7500; in the
    // middle they cross and one pixel could not tell them apart.
    const int x = plot.left + (plot.right - plot.left) / 4;
    // On the straight line from (0, 0) to (10000, 10000) height equals x, so the x value of a
    // column serves as its height.
    const int curveY = control.YToPixel(control.PixelToX(x));
    const int mirrorY = control.YToPixel(10000 - control.PixelToX(x));
    EXPECT_EQ(Pixel(x, curveY), kCurveRed);
    EXPECT_EQ(Pixel(x, mirrorY), kMirrorBlue);

    // The last point pulled to the floor: the curve lies along the floor, its mirror along the top.
    Drag(LastGrip(), POINT{plot.right, plot.bottom});
    EXPECT_EQ(control.Points()[1].y, 0);
    EXPECT_EQ(Pixel(x, plot.bottom), kCurveRed);
    EXPECT_EQ(Pixel(x, plot.top), kMirrorBlue);
    EXPECT_NE(Pixel(x, mirrorY), kMirrorBlue) << "the old mirror line is gone";

    CEnvelopeCtl plain(0, 10000, FALSE, FALSE);
    plain.BuildFadeCurvePoints(2);
    // Closes the first dialog before the second opens. The column and row measured above are used
    // again, which relies on both dialogs laying the control out alike.
    dialog.reset();
    ASSERT_TRUE(Open(plain));
    EXPECT_NE(Pixel(x, mirrorY), kMirrorBlue) << "a fade shows no mirror";
}

TEST_F(EnvelopeCtlTest, EscapeEndsADragInTheModalDialogAndKeepsThePoint) {
    CEnvelopeCtl control(0, 10000, FALSE, FALSE);
    control.BuildFadeCurvePoints(2);
    // Open is not used here, so the pointer the mouse helpers need is set by hand.
    control_ = &control;
    CFadeEnvelopeDlg modal(&control, 2, FALSE, nullptr);
    gModal = true;
    POINT to{};
    // Each flag starts at the value that fails the test, so a step that never ran cannot pass
    // unnoticed.
    bool capturedDuringDrag = false, captureAfterEscape = true;
    // DoModal blocks until the dialog closes, so the whole input sequence is handed over
    // beforehand. The steps capture locals by reference and run while DoModal is on the stack.
    dialog_input::WhenDialogWith(CFadeEnvelopeDlg::kKindCombo,
                                 {[&](HWND) { Move(PixelOf(0)); },
                                  [&](HWND) {
                                      QTest::mousePress(W(), Qt::LeftButton, Qt::NoModifier, At(PixelOf(0)));
                                      pressed_ = true;
                                  },
                                  [&](HWND) {
                                      to = POINT{PixelOf(0).x, (control.PlotRect().top + control.PlotRect().bottom) / 2};
                                      Move(to);
                                  },
                                  [&](HWND) {
                                      capturedDuringDrag = GetCapture() == control.m_hWnd;
                                      QTest::keyClick(W(), Qt::Key_Escape);
                                  },
                                  [&](HWND) {
                                      captureAfterEscape = GetCapture() != nullptr;
                                      // The button comes up only after Escape has ended the drag,
                                      // and this late release must not alter the point.
                                      Release(to);
                                  },
                                  [&](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    EXPECT_EQ(modal.DoModal(), IDOK) << "Escape went to the control, not to the dialog";
    gModal = false;
    EXPECT_TRUE(capturedDuringDrag);
    EXPECT_FALSE(captureAfterEscape);
    // Escape ends the drag without undoing it: the point keeps the height of the last move and
    // does not return to 0.
    EXPECT_EQ(control.Points()[0].y, control.PixelToY(to.y));
    EXPECT_GT(control.Points()[0].y, 4000);
}

TEST_F(EnvelopeCtlTest, APointThatCannotBeInsertedAbandonsThePress) {
    StarvedEnvelopeCtl control(0, 10000, FALSE, FALSE);
    control.BuildFadeCurvePoints(2);
    ASSERT_TRUE(Open(control));
    const POINT first = PixelOf(0), last = PixelOf(1);
    const POINT middle{(first.x + last.x) / 2, (first.y + last.y) / 2};
    Press(middle);
    EXPECT_EQ(control.refused, 1);
    EXPECT_EQ(GetCapture(), nullptr);
    // The button is still down for this move, so a drag wrongly left running by the failed press
    // would shift a point here.
    Move(POINT{middle.x + 20, middle.y - 20});
    Release(POINT{middle.x + 20, middle.y - 20});
    EXPECT_EQ(PointsOf(control), (Points{{0, 0}, {10000, 10000}})) << "no point moved or appeared";
}

}  // namespace
