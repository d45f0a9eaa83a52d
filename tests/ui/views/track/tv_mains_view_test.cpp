// The bus pane's strips in a test splitter over the real audio graph: one strip per bus of the
// first bus list in bus order, the surround strip for a surround bus, stacked by the bus rows'
// heights, hidden rows without a strip; strips dragged with real mouse input to reorder the
// buses, each move one undo step.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

#include "interfaces/audio_bus.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "tests/ui/views/track/bus_strip_fixture.h"
#include "ui/commands/selection.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_frame_splitters.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_surround_bus_strip.h"

namespace bus_strip_test {
namespace {

class MainsViewTest : public BusStripFixture {
public:
    void SetUp() override {
        BusStripFixture::SetUp();
        // The pane takes the strip view's place in the splitter.
        doc->RemoveView(view);
        view->ShowWindow(SW_HIDE);
        pane = new CMainsView;
        pane->SetStateManager(&manager);
        ASSERT_TRUE(pane->Create(nullptr, u"buses", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 240}, &top, 77));
        doc->AddView(pane);
        doc->history = &history;
    }
    void TearDown() override {
        doc->history = nullptr;
        history.Clear();
        doc->RemoveView(pane);
        pane->DestroyWindow();
        doc->AddView(view);
        BusStripFixture::TearDown();
    }
    std::vector<int> Kinds() {
        std::vector<int> kinds;
        for (CTVStripBase* s : pane->GetStrips())
            kinds.push_back(s->GetStripKind());
        return kinds;
    }
    std::vector<std::int32_t> Ids() {
        std::vector<std::int32_t> ids;
        for (CTVStripBase* s : pane->GetStrips())
            ids.push_back(s->GetObjectId());
        return ids;
    }
    CMainsView* pane = nullptr;
    CUndoHistory history;
};

class MainsDragTest : public MainsViewTest {
protected:
    void SetUp() override {
        MainsViewTest::SetUp();
        // The splitter beside the pane would cover its pixels.
        splitter.ShowWindow(SW_HIDE);
        IAudioBus* third = nullptr;
        ASSERT_EQ(graph.CreateBus(0, 102, 0, &third), S_OK);
        ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
        for (int row = 0; row < 3; ++row)
            ASSERT_EQ(manager.SetRowHeight(CMainsView::kBusRows, row, CMainsView::kDefaultBusStripHeight,
                                           kStripUserSized),
                      S_OK);
        pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
        strip_test::stripPump();
    }
    // An empty spot of the strip's header between its icon and its name: a press there hands
    // the mouse to the pane at once.
    static QPoint Handle() { return QPoint(24, 8); }
    CTVStripBase* StripAt(int i) { return pane->GetStrips()[static_cast<std::size_t>(i)]; }
    QPoint PanePoint(int row, int dy) { return QPoint(Handle().x(), row * CMainsView::kDefaultBusStripHeight + dy); }
    void MovePane(QPoint at) {
        QTest::mouseMove(Widget(pane), at);
        strip_test::stripPump();
    }
    void DropPane(QPoint at) {
        QTest::mouseRelease(Widget(pane), Qt::LeftButton, {}, at);
        strip_test::stripPump();
    }
    RECT PaneRect(CWnd* w) {
        RECT r{};
        w->GetWindowRect(&r);
        POINT origin{r.left, r.top};
        ::ScreenToClient(pane->GetSafeHwnd(), &origin);
        return RECT{origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top)};
    }
    COLORREF StripPixel(CWnd* w, int x, int y) {
        w->InvalidateRect(nullptr, TRUE);
        strip_test::stripPump();
        HDC dc = ::GetDC(w->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(w->GetSafeHwnd(), dc);
        return c;
    }
};

TEST_F(MainsDragTest, AMoveUnderThreePixelsNeverStartsAndADropOnItselfRecordsNothing) {
    Press(StripAt(0), Handle());
    ASSERT_EQ(pane->GetDragState(), CMainsView::kDragPending);
    MovePane(PanePoint(0, 8) + QPoint(2, 2));
    EXPECT_EQ(pane->GetDragState(), CMainsView::kDragPending);
    DropPane(PanePoint(0, 8) + QPoint(2, 2));
    EXPECT_EQ(pane->GetDragState(), 0);
    EXPECT_EQ(::GetCapture(), nullptr);
    // Three pixels start it; the drop on the strip's own row moves nothing.
    Press(StripAt(0), Handle());
    MovePane(PanePoint(0, 11));
    EXPECT_EQ(pane->GetDragState(), CMainsView::kDragMoving);
    EXPECT_EQ(pane->GetDragSource(), 0);
    MovePane(PanePoint(0, 40));
    for (CTVStripBase* s : pane->GetStrips())
        EXPECT_FALSE(s->IsHighlighted());
    DropPane(PanePoint(0, 40));
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102}));
}

TEST_F(MainsDragTest, ADropOnAnotherStripMovesTheBusAsOneUndoStep) {
    const COLORREF red = RGB(255, 0, 0);
    Press(StripAt(2), Handle());
    MovePane(PanePoint(2, 20));
    MovePane(PanePoint(0, 30));
    // Only the target shows the mark, along its top: the dragged strip comes from below.
    EXPECT_TRUE(StripAt(0)->IsHighlighted());
    EXPECT_FALSE(StripAt(1)->IsHighlighted());
    EXPECT_FALSE(StripAt(2)->IsHighlighted());
    EXPECT_EQ(StripPixel(StripAt(0), 100, 3), red);
    EXPECT_NE(StripPixel(StripAt(0), 100, 58), red);
    DropPane(PanePoint(0, 30));
    EXPECT_EQ(pane->GetDragState(), 0);
    EXPECT_EQ(history.GetCount(), 1);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{102, 100, 101}));
    for (CTVStripBase* s : pane->GetStrips())
        EXPECT_FALSE(s->IsHighlighted());
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102}));
    ASSERT_TRUE(history.Redo());
    strip_test::stripPump();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{102, 100, 101}));
    // Downwards: the first strip onto the last lands in its place; the mark stands at the bottom.
    Press(StripAt(0), Handle());
    MovePane(PanePoint(0, 20));
    MovePane(PanePoint(2, 30));
    EXPECT_EQ(StripPixel(StripAt(2), 100, 58), red);
    EXPECT_NE(StripPixel(StripAt(2), 100, 3), red);
    DropPane(PanePoint(2, 30));
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102}));
}

TEST_F(MainsDragTest, BelowTheLastStripRowsOfEighteenPixelsTakeNoDrop) {
    // Three strips of 60 pixels: below 180 further rows of the minimum height are counted.
    EXPECT_EQ(pane->RowAtY(179), 2);
    EXPECT_EQ(pane->RowAtY(180), 3);
    EXPECT_EQ(pane->RowAtY(197), 3);
    EXPECT_EQ(pane->RowAtY(198), 4);
    Press(StripAt(1), Handle());
    MovePane(PanePoint(1, 20));
    MovePane(QPoint(10, 200));
    for (CTVStripBase* s : pane->GetStrips())
        EXPECT_FALSE(s->IsHighlighted());
    DropPane(QPoint(10, 200));
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102}));
}

TEST_F(MainsDragTest, AClickWhileTheDragHoldsTheMouseCancelsIt) {
    Press(StripAt(2), Handle());
    MovePane(PanePoint(2, 20));
    MovePane(PanePoint(0, 30));
    ASSERT_TRUE(StripAt(0)->IsHighlighted());
    QTest::mousePress(Widget(pane), Qt::LeftButton, {}, PanePoint(0, 30));
    strip_test::stripPump();
    EXPECT_EQ(pane->GetDragState(), 0);
    EXPECT_FALSE(StripAt(0)->IsHighlighted());
    EXPECT_EQ(::GetCapture(), nullptr);
    DropPane(PanePoint(0, 30));
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102}));
}

TEST_F(MainsViewTest, StripsFollowTheBusListAndTheirKinds) {
    IAudioBus* surround = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 102, 0, &surround), S_OK);
    ASSERT_EQ(surround->SetSurround(1), S_OK);
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102}));
    EXPECT_EQ(Kinds(), (std::vector<int>{kStripAudioBus, kStripAudioBus, kStripSurroundBus}));
    EXPECT_NE(dynamic_cast<CTVSurroundBusStrip*>(pane->GetStrips()[2]), nullptr);
    // Stacked top to bottom.
    RECT first{}, second{};
    pane->GetStrips()[0]->GetWindowRect(&first);
    pane->GetStrips()[1]->GetWindowRect(&second);
    EXPECT_EQ(second.top, first.bottom);

    // A moved bus moves its strip at the next rebuild.
    ASSERT_EQ(graph.MoveBus(0, 2, 0), S_OK);
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{102, 100, 101}));
    // A deleted bus loses its strip.
    ASSERT_EQ(DeleteBusNode(&graph, 100), S_OK);
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{102, 101}));
}

TEST_F(MainsViewTest, AProjectWithoutBusesShowsAnEmptyPane) {
    ASSERT_EQ(DeleteBusNode(&graph, 100), S_OK);
    ASSERT_EQ(DeleteBusNode(&graph, 101), S_OK);
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    EXPECT_TRUE(pane->GetStrips().empty());
    EXPECT_EQ(pane->GetCurrentStrip(), nullptr);
    EXPECT_EQ(pane->GetScrollBarState().max, 0);
    pane->ScrollByRows(3);
    EXPECT_EQ(pane->GetTopRow(), 0);
    EXPECT_FALSE(pane->OnScroll((static_cast<UINT>(SB_LINEDOWN) << 8) | 0xFFu, 0, TRUE));
}

TEST_F(MainsViewTest, HiddenBusRowsShowNoStrip) {
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    ASSERT_EQ(manager.SetStripState(CMainsView::kBusRows, 100, FALSE), S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    EXPECT_FALSE(pane->GetStrips()[0]->IsWindowVisible());
    ASSERT_TRUE(pane->GetStrips()[1]->IsWindowVisible());
    RECT r{};
    pane->GetStrips()[1]->GetWindowRect(&r);
    POINT origin{r.left, r.top};
    ::ScreenToClient(pane->GetSafeHwnd(), &origin);
    EXPECT_EQ(origin.y, 0);
}

TEST_F(MainsViewTest, HideCommandOfAStripHidesItsBusRow) {
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    auto* strip = static_cast<CTVBusStrip*>(pane->GetStrips()[0]);
    EXPECT_TRUE(strip->OnContextCommand(CTVBusStrip::kCmdHideStrip));
    CStripSizeInfo info;
    ASSERT_EQ(manager.FindStripState(CMainsView::kBusRows, 100, &info), S_OK);
    EXPECT_TRUE(info.IsHidden());
    EXPECT_FALSE(strip->IsWindowVisible());
    EXPECT_TRUE(pane->GetStrips()[1]->IsWindowVisible());
    // Outside the bus pane the command hides nothing.
    auto* loose = MakeBusStrip<CTVAudioBusStrip>(101, 0);
    EXPECT_TRUE(loose->OnContextCommand(CTVBusStrip::kCmdHideStrip));
    ASSERT_EQ(manager.FindStripState(CMainsView::kBusRows, 101, &info), S_OK);
    EXPECT_FALSE(info.IsHidden());
}

TEST_F(MainsViewTest, ABusThatCannotBeReadKeepsTheStripsMadeBefore) {
    // The project's own topology lists three buses but can read only two.
    factory.last->topologyOverride = nullptr;
    auto& topology = factory.last->topology;
    vexil_test::FakeTopologyManager::FakeBus first(7), second(8);
    first.kind = second.kind = IAudioBus::kAuxBus;
    topology.auxBuses = {&first, &second};
    topology.kindZeroCount = 3;
    EXPECT_TRUE(FAILED(pane->SyncStripsWithBuses()));
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{7, 8}));
    for (CTVStripBase* s : pane->GetStrips())
        EXPECT_TRUE(::IsWindow(s->GetSafeHwnd()));
    // A later rebuild over a readable list replaces them all.
    topology.kindZeroCount.reset();
    EXPECT_EQ(pane->SyncStripsWithBuses(), S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{7, 8}));
    topology.auxBuses.clear();
    pane->SyncStripsWithBuses();
    EXPECT_TRUE(pane->GetStrips().empty());
}

TEST_F(MainsDragTest, BelowThePaneTheDragScrollsAndKeepsScrollingWhileHeld) {
    for (std::int32_t id = 103; id < 108; ++id) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(graph.CreateBus(0, id, 0, &bus), S_OK);
    }
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    for (int row = 0; row < 8; ++row)
        ASSERT_EQ(manager.SetRowHeight(CMainsView::kBusRows, row, CMainsView::kDefaultBusStripHeight, kStripUserSized),
                  S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    strip_test::stripPump();
    Press(StripAt(0), Handle());
    MovePane(PanePoint(0, 20));
    MovePane(QPoint(24, 250));
    EXPECT_EQ(pane->GetTopRow(), 1);
    // Without further moves the pane goes on scrolling on its one-shot timer, armed again by
    // each tick while the pointer stays outside.
    EXPECT_TRUE(::KillTimer(pane->GetSafeHwnd(), CMainsView::kDragScrollTimer));
    pane->SendMessage(WM_TIMER, CMainsView::kDragScrollTimer, 0);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 2);
    // The drop lands on the strip at the pane's bottom edge.
    const int target = pane->RowAtY(239);
    ASSERT_LT(target, 8);
    EXPECT_TRUE(StripAt(target)->IsHighlighted());
    DropPane(QPoint(24, 250));
    const int top = pane->GetTopRow();
    EXPECT_EQ(history.GetCount(), 1);
    EXPECT_EQ(Ids()[static_cast<std::size_t>(target)], 100);
    // Released, the pane stops scrolling.
    EXPECT_FALSE(::KillTimer(pane->GetSafeHwnd(), CMainsView::kDragScrollTimer));
    pane->SendMessage(WM_TIMER, CMainsView::kDragScrollTimer, 0);
    EXPECT_EQ(pane->GetTopRow(), top);
}

using MainsHintsTest = MainsDragTest;

TEST_F(MainsHintsTest, HintNineteenRemovesOnlyThatBusStrip) {
    CTVStripBase* first = StripAt(0);
    CTVStripBase* last = StripAt(2);
    doc->Notify(nullptr, 19, 101);
    strip_test::stripPump();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 102}));
    // The other strips stay as they were, the last one moved up into the freed row.
    EXPECT_EQ(StripAt(0), first);
    EXPECT_EQ(StripAt(1), last);
    EXPECT_EQ(PaneRect(last).top, CMainsView::kDefaultBusStripHeight);
    // A bus without a strip changes nothing.
    doc->Notify(nullptr, 19, 555);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 102}));
}

TEST_F(MainsHintsTest, PageDownKeepsTheFocusedKindOfControlInTheNewTopStrip) {
    // Eight strips of 60 pixels in a pane of 240: four to a page.
    for (std::int32_t id = 103; id < 108; ++id) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(graph.CreateBus(0, id, 0, &bus), S_OK);
    }
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    for (int row = 0; row < 8; ++row)
        ASSERT_EQ(manager.SetRowHeight(CMainsView::kBusRows, row, CMainsView::kDefaultBusStripHeight, kStripUserSized),
                  S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    strip_test::stripPump();
    // The user clicks the first strip's solo button and pages down from it.
    auto* first = static_cast<CTVBusStrip*>(StripAt(0));
    const RECT& solo = first->GetSoloButton()->GetRect();
    Press(first, QPoint((solo.left + solo.right) / 2, (solo.top + solo.bottom) / 2));
    Release(first, QPoint((solo.left + solo.right) / 2, (solo.top + solo.bottom) / 2));
    ASSERT_EQ(first->GetFocusControl(), first->GetSoloButton());
    QTest::keyClick(Widget(first), Qt::Key_PageDown);
    strip_test::stripPump();
    const int top = pane->GetTopRow();
    EXPECT_GT(top, 0);
    auto* now = static_cast<CTVBusStrip*>(StripAt(top));
    EXPECT_EQ(pane->GetCurrentStrip(), now);
    EXPECT_EQ(now->GetFocusControl(), now->GetSoloButton());
    EXPECT_EQ(PaneRect(now).top, 0);
    // Home goes back to the first row.
    QTest::keyClick(Widget(pane), Qt::Key_Home);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 0);
}

// Eight strips of 60 pixels in a pane of 240. The splitter's scroll bar of the pane's row has one
// position per shown row; the scroll requests it sends move the top row within them, the strip of
// the top row standing at the pane's top, and the state manager keeps the top row.
TEST_F(MainsHintsTest, TheScrollBarHasAPositionPerShownRowAndScrollRequestsMoveTheTopRow) {
    for (std::int32_t id = 103; id < 108; ++id) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(graph.CreateBus(0, id, 0, &bus), S_OK);
    }
    HWND bar = ::CreateWindowExW(0, u"SCROLLBAR", nullptr, WS_CHILD | SBS_VERT, 0, 0, 1, 1, top.GetSafeHwnd(),
                                 reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(CMainsView::kSharedScrollBar)),
                                 nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    for (int row = 0; row < 8; ++row)
        ASSERT_EQ(manager.SetRowHeight(CMainsView::kBusRows, row, CMainsView::kDefaultBusStripHeight, kStripUserSized),
                  S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    strip_test::stripPump();
    auto range = [bar] {
        int low = -1, high = -1;
        ::SendMessageW(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        return std::pair<int, int>(low, high);
    };
    EXPECT_EQ(range(), (std::pair<int, int>(0, 7)));
    EXPECT_EQ(pane->GetScrollBarState().max, 7);
    const struct {
        WPARAM code;
        WPARAM position;
        int top;
    } steps[] = {{SB_LINEDOWN, 0, 1}, {SB_LINEDOWN, 0, 2}, {SB_LINEUP, 0, 1}, {SB_BOTTOM, 0, 7},
                 {SB_LINEDOWN, 0, 7}, {SB_TOP, 0, 0},      {SB_LINEUP, 0, 0},   {SB_THUMBTRACK, 5, 5},
                 {SB_THUMBPOSITION, 99, 7}, {SB_THUMBPOSITION, 3, 3}};
    for (const auto& step : steps) {
        pane->SendMessage(WM_VSCROLL, MAKEWPARAM(step.code, step.position), reinterpret_cast<LPARAM>(bar));
        strip_test::stripPump();
        EXPECT_EQ(pane->GetTopRow(), step.top) << step.code;
        EXPECT_EQ(::SendMessageW(bar, SBM_GETPOS, 0, 0), step.top) << step.code;
        EXPECT_EQ(manager.GetTopRow(CMainsView::kBusRows), step.top) << step.code;
        EXPECT_EQ(PaneRect(StripAt(step.top)).top, 0) << step.code;
        EXPECT_TRUE(StripAt(step.top)->IsWindowVisible()) << step.code;
        if (step.top > 0)
            EXPECT_FALSE(StripAt(step.top - 1)->IsWindowVisible()) << step.code;
    }
    // A page down shows the row after the last one in view at the top.
    pane->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), reinterpret_cast<LPARAM>(bar));
    pane->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(bar));
    strip_test::stripPump();
    EXPECT_GE(pane->GetTopRow(), 3);
    EXPECT_LE(pane->GetTopRow(), 4);
    // A hidden row takes no position: the range shrinks and the top row stays within it.
    pane->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), reinterpret_cast<LPARAM>(bar));
    ASSERT_EQ(manager.SetStripState(CMainsView::kBusRows, 101, FALSE), S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    EXPECT_EQ(range(), (std::pair<int, int>(0, 6)));
    EXPECT_EQ(pane->GetTopRow(), 6);
    ::DestroyWindow(bar);
}

// The pane in the bus row of the track view's inner splitter: a real click on the arrows of the
// splitter's scroll bar beside the row moves the pane's top row, and the bar follows the pane.
class MainsSplitterBarTest : public MainsDragTest {
protected:
    void SetUp() override {
        MainsDragTest::SetUp();
        // The pane moves from the plain window into the splitter's bus row.
        doc->RemoveView(pane);
        pane->DestroyWindow();
        pane = nullptr;
        ASSERT_TRUE(inner.CreateStatic(&top, 4, 2, WS_CHILD | WS_VISIBLE | WS_VSCROLL));
        RECT client{};
        top.GetClientRect(&client);
        inner.MoveWindow(0, 0, client.right, client.bottom, TRUE);
        for (int row = 0; row < CTrackFrameSplitterWnd::kBusRow; ++row)
            inner.SetRowInfo(row, 0, 0);
        inner.SetColumnInfo(0, 200, 10);
        pane = new CMainsView;
        pane->SetStateManager(&manager);
        ASSERT_TRUE(pane->Create(nullptr, u"buses", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, &inner,
                                 CSplitterWnd::IdFromRowCol(CTrackFrameSplitterWnd::kBusRow, 0)));
        doc->AddView(pane);
        inner.RecalcLayout();
        ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
        pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
        strip_test::stripPump();
        bar = inner.GetDlgItem(static_cast<int>(CMainsView::kSharedScrollBar));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->IsWindowVisible());
        bar->GetClientRect(&barRect);
        ASSERT_GT(barRect.bottom, 3 * ::GetSystemMetrics(SM_CYVSCROLL)) << "room for both arrows and the thumb";
    }
    void ClickArrow(bool down) {
        const int arrow = ::GetSystemMetrics(SM_CYVSCROLL);
        QTest::mouseClick(Widget(bar), Qt::LeftButton, {},
                          QPoint(barRect.right / 2, down ? barRect.bottom - arrow / 2 : arrow / 2));
        strip_test::stripPump();
    }

    CTrackFrameSplitterWnd inner{nullptr, nullptr};
    CWnd* bar = nullptr;
    RECT barRect{};
};

TEST_F(MainsSplitterBarTest, ClicksOnTheBusRowsScrollBarArrowsMoveThePanesTopRow) {
    ASSERT_EQ(pane->GetTopRow(), 0);
    ASSERT_EQ(bar->SendMessage(SBM_GETPOS), 0);
    const struct {
        bool down;
        int top;
    } clicks[] = {{true, 1}, {true, 2}, {true, 2}, {false, 1}, {false, 0}, {false, 0}};
    for (const auto& click : clicks) {
        ClickArrow(click.down);
        EXPECT_EQ(pane->GetTopRow(), click.top) << click.down;
        EXPECT_EQ(manager.GetTopRow(CMainsView::kBusRows), click.top) << click.down;
        EXPECT_EQ(bar->SendMessage(SBM_GETPOS), click.top) << click.down;
        EXPECT_EQ(PaneRect(StripAt(click.top)).top, 0) << click.down;
        EXPECT_TRUE(StripAt(click.top)->IsWindowVisible()) << click.down;
        if (click.top > 0)
            EXPECT_FALSE(StripAt(click.top - 1)->IsWindowVisible()) << click.down;
    }
}

// A click on a strip's maximise button makes it as tall as the pane and brings it to the top; a
// second click gives it its size back and the strip that was on top before is on top again. When
// the user scrolled in between (a real click on the bar's arrow), the restore keeps the user's
// top row.
TEST_F(MainsSplitterBarTest, ARestoredStripGivesTheTopBackToTheStripThatHadIt) {
    auto clickMaximize = [&](CTVStripBase* strip) { ClickControl(strip, strip->GetMaximizeButton()); };
    RECT client{};
    pane->GetClientRect(&client);
    CTVStripBase* last = StripAt(2);
    ASSERT_EQ(pane->GetTopRow(), 0);
    clickMaximize(last);
    ASSERT_EQ(last->GetSizeState(), kStripMaximized);
    EXPECT_EQ(pane->GetTopRow(), 2);
    EXPECT_EQ(PaneRect(last).top, 0);
    EXPECT_EQ(PaneRect(last).bottom, client.bottom);
    EXPECT_FALSE(StripAt(0)->IsWindowVisible());

    clickMaximize(last);
    EXPECT_NE(last->GetSizeState(), kStripMaximized);
    EXPECT_EQ(PaneRect(last).bottom - PaneRect(last).top, CMainsView::kDefaultBusStripHeight);
    EXPECT_EQ(pane->GetTopRow(), 0);
    EXPECT_EQ(manager.GetTopRow(CMainsView::kBusRows), 0);
    EXPECT_EQ(bar->SendMessage(SBM_GETPOS), 0);
    EXPECT_TRUE(StripAt(0)->IsWindowVisible());
    EXPECT_EQ(PaneRect(StripAt(0)).top, 0);

    clickMaximize(last);
    ASSERT_EQ(pane->GetTopRow(), 2);
    ClickArrow(false);
    ASSERT_EQ(pane->GetTopRow(), 1);
    clickMaximize(last);
    EXPECT_NE(last->GetSizeState(), kStripMaximized);
    EXPECT_EQ(pane->GetTopRow(), 1);
    EXPECT_EQ(PaneRect(StripAt(1)).top, 0);
}

TEST_F(MainsHintsTest, ArrowKeysWalkTheControlsAndTakeTheSamePlaceInTheStripAboveOrBelow) {
    auto* first = static_cast<CTVBusStrip*>(StripAt(0));
    auto* second = static_cast<CTVBusStrip*>(StripAt(1));
    // The keys reach the pane when it holds the keyboard focus itself (a focused strip walks
    // its own controls), as when the frame makes it the active pane.
    auto key = [&](Qt::Key k) {
        pane->SetFocus();
        ASSERT_EQ(::GetFocus(), pane->GetSafeHwnd());
        QTest::keyClick(Widget(pane), k);
        strip_test::stripPump();
    };
    // Without a focused control Down focuses the active strip's first control.
    pane->SetCurrentStrip(first, FALSE);
    first->SetFocusControl(nullptr, FALSE);
    key(Qt::Key_Down);
    EXPECT_EQ(pane->GetCurrentStrip(), first);
    EXPECT_NE(first->GetFocusControl(), nullptr);
    // The user clicks the first strip's solo button; Down and Up keep the solo button.
    const RECT& solo = first->GetSoloButton()->GetRect();
    Press(first, QPoint((solo.left + solo.right) / 2, (solo.top + solo.bottom) / 2));
    Release(first, QPoint((solo.left + solo.right) / 2, (solo.top + solo.bottom) / 2));
    ASSERT_EQ(first->GetFocusControl(), first->GetSoloButton());
    key(Qt::Key_Down);
    EXPECT_EQ(pane->GetCurrentStrip(), second);
    EXPECT_EQ(second->GetFocusControl(), second->GetSoloButton());
    key(Qt::Key_Up);
    EXPECT_EQ(pane->GetCurrentStrip(), first);
    EXPECT_EQ(first->GetFocusControl(), first->GetSoloButton());
    key(Qt::Key_Up);
    EXPECT_EQ(pane->GetCurrentStrip(), first) << "nothing above the first strip";
    // Right and Left walk the strip's controls.
    key(Qt::Key_Right);
    EXPECT_EQ(pane->GetCurrentStrip(), first);
    EXPECT_NE(first->GetFocusControl(), first->GetSoloButton());
    key(Qt::Key_Left);
    EXPECT_EQ(first->GetFocusControl(), first->GetSoloButton());
    // From the first control Left goes on to the strip before (the last strip, wrapping), whose
    // activation focuses its name.
    first->FocusFirstControl();
    key(Qt::Key_Left);
    EXPECT_EQ(pane->GetCurrentStrip(), StripAt(2));
    EXPECT_EQ(StripAt(2)->GetFocusControl(), StripAt(2)->GetNameControl());
}

TEST_F(MainsHintsTest, DeleteOnThePaneDeletesTheSelectedRangeAsOneUndoStep) {
    // The project's own topology lists the tracks; the buses' graph has none.
    factory.last->topologyOverride = nullptr;
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    ASSERT_NE(track, nullptr);
    auto ticks = [seq](std::int64_t t) { return CXTime(seq->GetTimeServer(), t * 65536); };
    CStream* notes = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(notes, nullptr);
    for (const std::int64_t tick : {0, 960, 1920}) {
        CEvent note(CEvent::NOTE);
        note.SetTickValue(tick * 65536);
        note.SetDurationFromTime(CXTime(nullptr, 100));
        ASSERT_TRUE(notes->InsertEventAt(notes->GetEventCount(), note));
    }
    notes->SetLength(ticks(3840), 0);
    CTrkEvtSelection selection(doc->GetSeq(), doc.get());
    doc->selection = &selection;
    auto count = [&] { return track->GetStreamCount() > 0 ? track->GetStreamAt(0)->GetEventCount() : 0; };
    // The keys reach the pane when it holds the keyboard focus itself.
    pane->SetFocus();
    // The middle note is selected; under an empty range nothing goes.
    ASSERT_EQ(selection.SelectEvent(notes, 1), 1);
    selection.SetFromThru(ticks(500), ticks(500));
    QTest::keyClick(Widget(pane), Qt::Key_Delete);
    strip_test::stripPump();
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(history.GetCount(), 0);
    // Under a range it goes, as one step that undo brings back.
    selection.SetFromThru(ticks(900), ticks(1200));
    QTest::keyClick(Widget(pane), Qt::Key_Delete);
    strip_test::stripPump();
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.GetAt(0)->Undo());
    EXPECT_EQ(count(), 3);
    ASSERT_TRUE(history.GetAt(0)->Redo());
    EXPECT_EQ(count(), 2);
    doc->selection = nullptr;
}

TEST_F(MainsHintsTest, TheRebuildStartsTimerFourOnlyWhilePlaying) {
    doc->Notify(nullptr, 35, -1);
    EXPECT_FALSE(::KillTimer(pane->GetSafeHwnd(), CMainsView::kRebuildTimer));
    engine.playing = TRUE;
    doc->Notify(nullptr, 35, -1);
    EXPECT_TRUE(::KillTimer(pane->GetSafeHwnd(), CMainsView::kRebuildTimer));
    engine.playing = FALSE;
    engine.recording = TRUE;
    doc->Notify(nullptr, 35, -1);
    EXPECT_TRUE(::KillTimer(pane->GetSafeHwnd(), CMainsView::kRebuildTimer));
    engine.recording = FALSE;
}


namespace bus_strip_test {
namespace {

// The pane's bus commands over the real graph, with a hardware output for new buses.
class MainsCommandsTest : public MainsDragTest {
protected:
    void SetUp() override {
        MainsDragTest::SetUp();
        // New aux buses are routed to the hardware output.
        ASSERT_TRUE(SUCCEEDED(graph.EnsureHardwareRenderer()));
        for (int row = 3; row < 8; ++row)
            manager.SetRowHeight(CMainsView::kBusRows, row, CMainsView::kDefaultBusStripHeight, kStripUserSized);
    }
    // A click on a strip's header makes it the active strip.
    void Click(int row) {
        Press(StripAt(row), Handle());
        DropPane(PanePoint(row, 8));
    }
    void PaneCommand(UINT id) {
        pane->SendMessage(WM_COMMAND, id, 0);
        strip_test::stripPump();
    }
    std::vector<std::int32_t> Ids() {
        std::vector<std::int32_t> ids = MainsDragTest::Ids();
        for (auto& id : ids)
            if (id != 100 && id != 101 && id != 102)
                id = NewId(id);
        return ids;
    }
    // New buses get ids from the graph: they are named 200, 201, ... in order of creation.
    std::int32_t NewId(std::int32_t id) {
        auto it = std::find(made.begin(), made.end(), id);
        if (it == made.end()) {
            made.push_back(id);
            it = made.end() - 1;
        }
        return 200 + static_cast<std::int32_t>(it - made.begin());
    }
    std::vector<std::int32_t> made;
};

// The pane's menu by a right click below the strips: the items it offers (texts without
// ampersands, whether enabled), then a click on the one named, or Escape.
std::vector<std::pair<QString, bool>> RightClickMenu(QWidget* pane, QPoint at, QString choose) {
    std::vector<std::pair<QString, bool>> seen;
    vexil_test::whenModal({[&seen, choose] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                seen.emplace_back(QString(a->text()).remove(u'&'), a->isEnabled());
                if (seen.back().first == choose)
                    pick = a;
            }
            if (pick && pick->isEnabled())
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }
        return false;
    }});
    QTest::mouseClick(pane, Qt::RightButton, {}, at);
    strip_test::stripPump();
    return seen;
}

TEST_F(MainsCommandsTest, PaneMenuAppendsBusesWithoutDeleteAndIsGreyWhileRecording) {
    const QPoint below(150, 220);
    const std::vector<std::pair<QString, bool>> offered{{"Insert Stereo Bus", true},
                                                        {"Insert Surround Bus", true},
                                                        {"Insert Stereo Bus Here", true},
                                                        {"Insert Surround Bus Here", true},
                                                        {"Taller Strips", true},
                                                        {"Shorter Strips", true},
                                                        {"Taller Active Strip", true},
                                                        {"Shorter Active Strip", true}};
    EXPECT_EQ(RightClickMenu(Widget(pane), below, "Insert Surround Bus"), offered);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102, 200}));
    EXPECT_EQ(Kinds().back(), kStripSurroundBus);
    // While recording the appending items are grey and choosing one adds nothing.
    engine.recording = TRUE;
    std::vector<std::pair<QString, bool>> grey = offered;
    grey[0].second = grey[1].second = false;
    EXPECT_EQ(RightClickMenu(Widget(pane), below, "Insert Stereo Bus"), grey);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102, 200}));
    engine.recording = FALSE;
}

// The menu's size items: every shown strip 20 % taller or shorter, the active strip 10 %; each
// one step of the size history, which gives the heights back; without an active strip the
// active strip's items change nothing.
TEST_F(MainsCommandsTest, TheMenusSizeItemsResizeTheStripsAsStepsOfTheSizeHistory) {
    const QPoint below(150, 3 * CMainsView::kDefaultBusStripHeight + 20);
    auto heights = [&] {
        std::vector<int> out;
        for (int row = 0; row < 3; ++row) {
            CStripSizeInfo info;
            EXPECT_EQ(manager.GetRowState(CMainsView::kBusRows, row, &info), S_OK);
            out.push_back(info.height);
        }
        return out;
    };
    ASSERT_EQ(manager.SetStripState(CMainsView::kBusRows, 102, FALSE), S_OK);
    pane->SetCurrentStrip(nullptr, FALSE);
    const std::size_t steps = manager.GetUndoCount();
    RightClickMenu(Widget(pane), below, "Taller Active Strip");
    EXPECT_EQ(heights(), (std::vector<int>{60, 60, 60}));
    EXPECT_EQ(manager.GetUndoCount(), steps);
    const struct {
        const char* item;
        std::vector<int> heights;
    } cases[] = {{"Taller Strips", {72, 72, 60}},
                 {"Shorter Strips", {48, 48, 60}},
                 {"Taller Active Strip", {60, 66, 60}},
                 {"Shorter Active Strip", {60, 54, 60}}};
    for (const auto& c : cases) {
        pane->SetCurrentStrip(StripAt(1), FALSE);
        RightClickMenu(Widget(pane), below, c.item);
        EXPECT_EQ(heights(), c.heights) << c.item << " (the hidden third row keeps its height)";
        EXPECT_EQ(manager.GetUndoCount(), steps + 1) << c.item;
        ASSERT_EQ(manager.Undo(), S_OK);
        EXPECT_EQ(heights(), (std::vector<int>{60, 60, 60})) << c.item;
    }
}

TEST_F(MainsCommandsTest, AppendCommandsAddAStereoAndASurroundBusAtTheEnd) {
    PaneCommand(CMainsView::kCmdAppendBus);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102, 200}));
    PaneCommand(CMainsView::kCmdAppendSurroundBus);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102, 200, 201}));
    EXPECT_EQ(Kinds(), (std::vector<int>{kStripAudioBus, kStripAudioBus, kStripAudioBus, kStripAudioBus,
                                         kStripSurroundBus}));
    // The new bus's strip is the one the user works in.
    ASSERT_NE(pane->GetCurrentStrip(), nullptr);
    EXPECT_EQ(NewId(pane->GetCurrentStrip()->GetObjectId()), 201);
}

// The insert items of a strip's menu (a right click on its header) put the new bus at the
// active strip's visible row.
TEST_F(MainsCommandsTest, InsertCommandsOfAStripPutTheBusAtTheActiveRow) {
    Click(1);
    ASSERT_EQ(pane->GetCurrentStrip(), StripAt(1));
    RightClickMenu(Widget(StripAt(1)), Handle(), "Insert Stereo Bus");
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 200, 101, 102}));
    ASSERT_EQ(pane->GetCurrentStrip(), StripAt(1));
    // With the first row hidden the active strip stands on visible row 0: the bus goes there.
    ASSERT_EQ(manager.SetStripState(CMainsView::kBusRows, 100, FALSE), S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    ASSERT_TRUE(StripAt(1)->IsWindowVisible());
    RightClickMenu(Widget(StripAt(1)), Handle(), "Insert Surround Bus");
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{201, 100, 200, 101, 102}));
    EXPECT_EQ(Kinds().front(), kStripSurroundBus);
}

// "Delete Bus" in a strip's menu deletes the active strip's bus; the command without an active
// strip deletes nothing.
TEST_F(MainsCommandsTest, DeleteTakesTheActiveStripsBusAndNothingWithoutOne) {
    Click(1);
    RightClickMenu(Widget(StripAt(1)), Handle(), "Delete Bus");
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 102}));
    // The active strip went with its bus: the first strip is the active one now.
    EXPECT_EQ(pane->GetCurrentStrip(), StripAt(0));
    PaneCommand(CMainsView::kCmdDeleteBus);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{102}));
    pane->SetCurrentStrip(nullptr, FALSE);
    PaneCommand(CMainsView::kCmdDeleteBus);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{102}));
}

// The buses changing keeps the strips of the buses that stay, with what their restored records
// gave them: a bus inserted from the pane's menu, then one deleted, leave the other strips as
// they were; only the new bus gets a new strip, which becomes the active one.
TEST_F(MainsCommandsTest, StripsOfBusesThatStayKeepTheirRestoredStateWhenBusesComeAndGo) {
    CTVStripBase* second = StripAt(1);
    ASSERT_EQ(second->GetMeterTap(), 2);
    second->SetMeterTap(1);
    second->SetStripSizeState(SIZE{second->GetStripSize().cx, 77}, kStripUserSized);
    strip_test::MemFile saved;
    ASSERT_TRUE(pane->SaveViewState(saved.file.get(), FALSE));
    second->SetMeterTap(2);
    strip_test::MemFile kept(saved.Bytes());
    ASSERT_TRUE(pane->LoadViewState(kept.file.get(), 0));
    // The rebuild restores the strip's record; its row takes the record's height.
    doc->Notify(nullptr, 35, -1);
    strip_test::stripPump();
    ASSERT_EQ(StripAt(1), second);
    ASSERT_EQ(second->GetMeterTap(), 1);
    EXPECT_EQ(PaneRect(second).bottom - PaneRect(second).top, 77);
    CTVStripBase* first = StripAt(0);
    CTVStripBase* third = StripAt(2);

    RightClickMenu(Widget(pane), QPoint(150, 225), "Insert Stereo Bus");
    ASSERT_EQ(Ids(), (std::vector<std::int32_t>{100, 101, 102, 200}));
    EXPECT_EQ(StripAt(0), first);
    EXPECT_EQ(StripAt(1), second);
    EXPECT_EQ(StripAt(2), third);
    EXPECT_EQ(second->GetMeterTap(), 1);
    EXPECT_EQ(PaneRect(second).bottom - PaneRect(second).top, 77);
    EXPECT_EQ(StripAt(3)->GetMeterTap(), 2) << "a new strip starts from the defaults";
    EXPECT_EQ(pane->GetCurrentStrip(), StripAt(3));

    Click(0);
    PaneCommand(CMainsView::kCmdDeleteBus);
    ASSERT_EQ(Ids(), (std::vector<std::int32_t>{101, 102, 200}));
    EXPECT_EQ(StripAt(0), second);
    EXPECT_EQ(StripAt(1), third);
    EXPECT_EQ(second->GetMeterTap(), 1);
    EXPECT_EQ(PaneRect(second).top, 0);
    EXPECT_EQ(PaneRect(third).top, 77);
}

}  // namespace
}  // namespace bus_strip_test

// ---- the pane's view state

namespace mains_state_test {

// Little-endian bytes of a record, as a test writes them.
struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& u32(std::uint32_t v) {
        strip_test::PutWord(b, v);
        return *this;
    }
    Bytes& raw(const std::vector<std::uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& guid(const GUID& g) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&g);
        b.insert(b.end(), p, p + 16);
        return *this;
    }
};

}  // namespace mains_state_test

class MainsViewStateTest : public MainsViewTest {
protected:
    using Bytes = mains_state_test::Bytes;
    void SetUp() override {
        MainsViewTest::SetUp();
        ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
    }
    // Settings that differ from each other and from the defaults, to see every field's place.
    static CMainsView::ViewOptions Distinct() {
        CMainsView::ViewOptions o;
        o.meterSwitch1 = FALSE;
        o.meterSwitch2 = FALSE;
        o.settingA = FALSE;
        o.settingB = TRUE;
        o.settingC = 7;
        o.meterRange = 4;  // 24 dB
        o.meterBits = 1;   // saved as 2
        o.legacySize = 9;
        o.sizeMode = 12;
        return o;
    }
    static std::vector<int> Fields(const CMainsView::ViewOptions& o) {
        return {o.meterSwitch1, o.meterSwitch2, o.settingA, o.settingB, o.settingC,
                o.meterRange,   o.meterBits,    o.legacySize, o.sizeMode};
    }
    std::vector<std::uint8_t> Saved(BOOL noStrips, BOOL* result = nullptr) {
        strip_test::MemFile f;
        const BOOL ok = pane->SaveViewState(f.file.get(), noStrips);
        if (result)
            *result = ok;
        return f.Bytes();
    }
    static std::vector<std::uint8_t> StripRecord(CTVStripBase* strip) {
        strip_test::MemFile f;
        EXPECT_TRUE(strip->SaveState(f.file.get()));
        return f.Bytes();
    }
    // The record of the distinct settings around a strip list section.
    static Bytes Record(const Bytes& list) {
        Bytes body;
        body.u32(9).u32(0).u32(7).u32(24).u32(9).u32(2).u32(33);
        body.u32(static_cast<std::uint32_t>(list.b.size())).raw(list.b);
        body.u32(12).u32(0).u32(1).u32(0);
        Bytes v;
        v.guid(CMainsView::kViewStateId).u32(static_cast<std::uint32_t>(body.b.size())).raw(body.b);
        return v;
    }
    // Keeps a record and applies it over default settings.
    void LoadAndApply(const std::vector<std::uint8_t>& record,
                      const CMainsView::ViewOptions& before = CMainsView::ViewOptions()) {
        pane->SetViewOptions(before);
        strip_test::MemFile f(record);
        ASSERT_TRUE(pane->LoadViewState(f.file.get(), 0));
        pane->ApplyViewState(pane->GetViewStateBlock());
    }
};

TEST_F(MainsViewStateTest, Version9RecordWithTwoBusStripsAndTheirNestedSectionsByHand) {
    ASSERT_EQ(manager.SetStripState(CMainsView::kBusRows, 101, FALSE), S_OK);
    ASSERT_EQ(manager.SetNameWidth(CMainsView::kBusRows, 33), S_OK);
    pane->SetViewOptions(Distinct());
    // A first save hands the strips their rows' visibility, which their records then carry.
    Saved(FALSE);
    Bytes list;
    list.u32(2);
    for (CTVStripBase* strip : pane->GetStrips()) {
        const std::vector<std::uint8_t> own = StripRecord(strip);
        list.u32(static_cast<std::uint32_t>(strip->GetObjectId())).u32(static_cast<std::uint32_t>(own.size())).raw(own);
    }
    BOOL ok = FALSE;
    EXPECT_EQ(Saved(FALSE, &ok), Record(list).b);
    EXPECT_TRUE(ok);
    // Without strips the list holds only its count.
    EXPECT_EQ(Saved(TRUE, &ok), Record(Bytes().u32(0)).b);
    EXPECT_TRUE(ok);
    // Without a state manager the record ends after the count, its lengths still patched.
    pane->SetStateManager(nullptr);
    Bytes cut;
    cut.u32(9).u32(0).u32(7).u32(24).u32(9).u32(2).u32(0xFFFFFFFF).u32(4).u32(2);
    Bytes early;
    early.guid(CMainsView::kViewStateId).u32(static_cast<std::uint32_t>(cut.b.size())).raw(cut.b);
    EXPECT_EQ(Saved(FALSE, &ok), early.b);
    EXPECT_FALSE(ok);
    pane->SetStateManager(&manager);
}

TEST_F(MainsViewStateTest, ASavedRecordRestoresTheSettingsTheLayoutValueAndEachStripsOwnRecord) {
    ASSERT_EQ(manager.SetNameWidth(CMainsView::kBusRows, 33), S_OK);
    pane->SetViewOptions(Distinct());
    CTVStripBase* second = pane->GetStrips()[1];
    second->SetStripSizeState(SIZE{second->GetStripSize().cx, 77}, kStripUserSized);
    const std::vector<std::uint8_t> record = Saved(FALSE);
    ASSERT_EQ(manager.SetNameWidth(CMainsView::kBusRows, 5), S_OK);
    second->SetStripSizeState(SIZE{second->GetStripSize().cx, 50}, kStripUserSized);
    LoadAndApply(record);
    EXPECT_EQ(pane->GetViewStateBlock(), record) << "kept whole, identifier and length included";
    EXPECT_EQ(Fields(pane->GetViewOptions()), Fields(Distinct()));
    std::int32_t layoutValue = 0;
    ASSERT_EQ(manager.GetNameWidth(CMainsView::kBusRows, &layoutValue), S_OK);
    EXPECT_EQ(layoutValue, 33);
    // The rebuild kept the strips; the bus's record gave the strip its height back.
    ASSERT_EQ(pane->GetStrips().size(), 2u);
    EXPECT_EQ(pane->GetStrips()[1], second);
    EXPECT_EQ(second->GetStripSize().cy, 77);
    // The settings reached the new strips too.
    EXPECT_FALSE(pane->GetStrips()[0]->ArePlaybackMetersOn());
}

// The strip-hosting view's strip settings, loaded through the base from a file holding the
// kept block, restore the settings as a rebuild does; a file of something else only rebuilds.
TEST_F(MainsViewStateTest, LoadingStripSettingsThroughTheBaseRestoresTheKeptBlock) {
    pane->SetViewOptions(Distinct());
    const std::vector<std::uint8_t> record = Saved(FALSE);
    CTVBaseView* base = pane;
    pane->SetViewOptions(CMainsView::ViewOptions());
    strip_test::MemFile other(std::vector<std::uint8_t>(record.size(), 0));
    base->LoadStripSettings(other.file.get());
    EXPECT_EQ(Fields(pane->GetViewOptions()), Fields(CMainsView::ViewOptions()));
    EXPECT_EQ(pane->GetStrips().size(), 2u);
    strip_test::MemFile kept(record);
    base->LoadStripSettings(kept.file.get());
    EXPECT_EQ(Fields(pane->GetViewOptions()), Fields(Distinct()));
    EXPECT_EQ(pane->GetStrips().size(), 2u);
}

TEST_F(MainsViewStateTest, OlderVersionsRestoreOnlyTheirFieldsAndAStripEntryOfNoBusIsPassedOver) {
    const CMainsView::ViewOptions defaults;
    // Version 1: the first five fields only, the size code 5 choosing size mode 1.
    Bytes v1;
    v1.guid(CMainsView::kViewStateId).u32(24).u32(1).u32(0).u32(7).u32(24).u32(5).u32(2);
    LoadAndApply(v1.b);
    EXPECT_EQ(Fields(pane->GetViewOptions()),
              (std::vector<int>{0, defaults.meterSwitch2, defaults.settingA, defaults.settingB, 7, 4, 1, 5, 1}));
    // Version 6: the layout value but no strip list; the size code 6 chooses size mode 2.
    Bytes v6;
    v6.guid(CMainsView::kViewStateId).u32(28).u32(6).u32(0).u32(7).u32(24).u32(6).u32(2).u32(33);
    LoadAndApply(v6.b, Distinct());
    EXPECT_EQ(Fields(pane->GetViewOptions()), (std::vector<int>{0, 0, 0, 1, 7, 4, 1, 6, 2}));
    // Version 7: the strip list (first an entry for a bus the pane has not, whose nested section
    // is passed over, then the second bus's own record) and the size mode, but not settings A
    // and B nor meter switch 2.
    CTVStripBase* second = pane->GetStrips()[1];
    second->SetStripSizeState(SIZE{second->GetStripSize().cx, 77}, kStripUserSized);
    const std::vector<std::uint8_t> own = StripRecord(second);
    Bytes list;
    list.u32(2).u32(555).u32(8).u32(0xDEADBEEF).u32(0xDEADBEEF);
    list.u32(101).u32(static_cast<std::uint32_t>(own.size())).raw(own);
    Bytes body;
    body.u32(7).u32(0).u32(7).u32(24).u32(5).u32(2).u32(33).u32(static_cast<std::uint32_t>(list.b.size())).raw(list.b);
    body.u32(12).u32(0).u32(1).u32(0);
    Bytes v7;
    v7.guid(CMainsView::kViewStateId).u32(static_cast<std::uint32_t>(body.b.size())).raw(body.b);
    LoadAndApply(v7.b);
    EXPECT_EQ(Fields(pane->GetViewOptions()),
              (std::vector<int>{0, defaults.meterSwitch2, defaults.settingA, defaults.settingB, 7, 4, 1, 5, 12}));
    ASSERT_EQ(pane->GetStrips().size(), 2u);
    EXPECT_EQ(pane->GetStrips()[1]->GetStripSize().cy, 77);
}

TEST_F(MainsViewStateTest, ReadingPassesOverTheOldRecordRefusesOthersAndLeavesTheStreamReadable) {
    constexpr std::uint32_t kNext = 0x0BADF00D;
    auto nextWord = [](strip_test::MemFile& f) {
        std::uint8_t w[4] = {};
        f.file->Read(w, 4);
        return static_cast<std::uint32_t>(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24);
    };
    // The old record's length counts itself: it is passed over and the next reader finds its word.
    {
        Bytes old;
        old.guid(CMainsView::kOldViewStateId).u32(12).u32(1).u32(2).u32(kNext);
        strip_test::MemFile f(old.b);
        EXPECT_TRUE(pane->LoadViewState(f.file.get(), 0));
        EXPECT_TRUE(pane->GetViewStateBlock().empty());
        EXPECT_EQ(nextWord(f), kNext);
    }
    const GUID unknown = platform::com::guidOf("00000000-1111-2222-3333-444444444444");
    struct Refused {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Refused> refused = {
        {"another identifier", Bytes().guid(unknown).u32(4).u32(9).b},
        {"no version word", Bytes().guid(CMainsView::kViewStateId).u32(3).u32(9).b},
        {"a length past the end", Bytes().guid(CMainsView::kViewStateId).u32(400).u32(9).b},
        {"an old record longer than the bytes left", Bytes().guid(CMainsView::kOldViewStateId).u32(400).u32(9).b},
        {"an old record shorter than its length word", Bytes().guid(CMainsView::kOldViewStateId).u32(2).u32(9).b},
        {"an identifier cut short", std::vector<std::uint8_t>(10, 0x3A)},
    };
    for (const Refused& r : refused) {
        strip_test::MemFile f(r.bytes);
        EXPECT_FALSE(pane->LoadViewState(f.file.get(), 0)) << r.what;
        EXPECT_EQ(f.Position(), 0) << r.what;
        EXPECT_TRUE(pane->GetViewStateBlock().empty()) << r.what;
    }
}

TEST_F(MainsViewStateTest, EveryCutOfARecordIsRefusedAndEveryCutBodyAppliesWhatItHolds) {
    pane->SetViewOptions(Distinct());
    const std::vector<std::uint8_t> record = Saved(FALSE);
    for (std::size_t n = 0; n < record.size(); ++n) {
        strip_test::MemFile f(std::vector<std::uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(pane->LoadViewState(f.file.get(), 0)) << n;
        EXPECT_EQ(f.Position(), 0) << n;
    }
    // A body cut anywhere, under a length that matches the cut, is kept and applied as far as
    // it goes: every field read before the cut is restored.
    const std::vector<std::uint8_t> body(record.begin() + 20, record.end());
    for (std::size_t n = 4; n <= body.size(); ++n) {
        Bytes v;
        v.guid(CMainsView::kViewStateId).u32(static_cast<std::uint32_t>(n)).raw(
            std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)));
        LoadAndApply(v.b);
        if (n >= 8)
            EXPECT_EQ(pane->GetViewOptions().meterSwitch1, FALSE) << n;
        if (n >= 12)
            EXPECT_EQ(pane->GetViewOptions().settingC, 7) << n;
    }
    EXPECT_EQ(Fields(pane->GetViewOptions()), Fields(Distinct()));
}

}  // namespace
}  // namespace bus_strip_test
