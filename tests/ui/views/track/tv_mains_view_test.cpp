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
#include "model/undo/undo_history.h"
#include "tests/ui/views/track/bus_strip_fixture.h"
#include "ui/views/track/tv_audio_bus_strip.h"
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
    pane->ScrollByRows(3);
    EXPECT_EQ(pane->GetTopRow(), 0);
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

}  // namespace
}  // namespace bus_strip_test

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
                                                        {"Insert Surround Bus Here", true}};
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

TEST_F(MainsCommandsTest, InsertCommandsOfAStripPutTheBusAtTheActiveRow) {
    Click(1);
    ASSERT_EQ(pane->GetCurrentStrip(), StripAt(1));
    EXPECT_TRUE(static_cast<CTVBusStrip*>(StripAt(1))->OnContextCommand(CTVBusStrip::kCmdInsertBus));
    strip_test::stripPump();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 200, 101, 102}));
    ASSERT_EQ(pane->GetCurrentStrip(), StripAt(1));
    // With the first row hidden the active strip stands on visible row 0: the bus goes there.
    ASSERT_EQ(manager.SetStripState(CMainsView::kBusRows, 100, FALSE), S_OK);
    pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
    EXPECT_TRUE(static_cast<CTVBusStrip*>(StripAt(1))->OnContextCommand(CTVBusStrip::kCmdInsertSurroundBus));
    strip_test::stripPump();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{201, 100, 200, 101, 102}));
    EXPECT_EQ(Kinds().front(), kStripSurroundBus);
}

TEST_F(MainsCommandsTest, DeleteTakesTheActiveStripsBusAndNothingWithoutOne) {
    Click(1);
    EXPECT_TRUE(static_cast<CTVBusStrip*>(StripAt(1))->OnContextCommand(CTVBusStrip::kCmdDeleteBus));
    strip_test::stripPump();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 102}));
    EXPECT_EQ(pane->GetCurrentStrip(), nullptr);
    PaneCommand(CMainsView::kCmdDeleteBus);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{100, 102}));
}

}  // namespace
}  // namespace bus_strip_test
