// The sends of bus strips in the bus pane over the real audio graph: the strip menu's add-send
// popup sends the bus to another bus or to a new one as one undo step, and the menu of a send,
// opened by a click on its square or a right click on its name, moves it to another bus or
// removes it. Every choice is made with real mouse input.

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "model/seq/bus_routing.h"
#include "model/undo/undo_history.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/bus_strip_fixture.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_surround_bus_strip.h"

namespace bus_strip_test {
namespace {

// The pane in place of the strip view, with the buses "Reverb" (100), "Delay" (101) and
// "Echo" (102), each strip 150 pixels high (room for the widgets, a send group and the meter),
// and an undo history.
class BusStripSendTest : public BusStripFixture {
public:
    static constexpr int kRowHeight = 150, kPaneHeight = 640;
    void SetUp() override {
        BusStripFixture::SetUp();
        IAudioBus* echo = nullptr;
        ASSERT_EQ(graph.CreateBus(0, 102, 0, &echo), S_OK);
        for (const auto& [id, name] :
             {std::pair<std::int32_t, const char16_t*>{100, u"Reverb"}, {101, u"Delay"}, {102, u"Echo"}})
            ASSERT_EQ(Node(id)->SetName(name), S_OK);
        doc->RemoveView(view);
        view->ShowWindow(SW_HIDE);
        splitter.ShowWindow(SW_HIDE);
        top.MoveWindow(0, 0, 320, kPaneHeight, TRUE);
        pane = new CMainsView;
        pane->SetStateManager(&manager);
        ASSERT_TRUE(pane->Create(nullptr, u"buses", WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, kPaneHeight}, &top, 77));
        doc->AddView(pane);
        doc->history = &history;
        ASSERT_EQ(pane->SyncStripsWithBuses(), S_OK);
        Relayout();
    }
    void TearDown() override {
        engine.recording = FALSE;
        doc->history = nullptr;
        history.Clear();
        doc->RemoveView(pane);
        pane->DestroyWindow();
        doc->AddView(view);
        BusStripFixture::TearDown();
    }
    void Relayout() {
        for (int row = 0; row < static_cast<int>(pane->GetStrips().size()); ++row)
            ASSERT_EQ(manager.SetRowHeight(CMainsView::kBusRows, row, kRowHeight, kStripUserSized), S_OK);
        pane->LayoutStrips(TRUE, 0, FALSE, FALSE);
        strip_test::stripPump();
    }
    IAudioProcessor* Node(std::int32_t id) {
        IAudioProcessor* node = nullptr;
        EXPECT_EQ(graph.GetNode(id, &node, nullptr), S_OK);
        return node;
    }
    CTVBusStrip* StripOf(std::int32_t bus) {
        for (CTVStripBase* s : pane->GetStrips())
            if (s->GetObjectId() == bus)
                return static_cast<CTVBusStrip*>(s);
        return nullptr;
    }
    // The buses the bus's sends feed (its main output left out).
    std::vector<std::int32_t> Sends(std::int32_t bus) {
        std::vector<std::int32_t> targets;
        EXPECT_EQ(GetNodeSendTargets(&graph, bus, &targets), S_OK);
        if (!targets.empty())
            targets.erase(targets.begin());
        return targets;
    }
    std::uint32_t AuxCount() {
        std::uint32_t n = 0;
        EXPECT_EQ(graph.GetBusCount(&n, 0), S_OK);
        return n;
    }
    // A real right click on the strip's header; the texts of its add-send popup with their
    // enabled state are read and the item `choose` (if any) is chosen.
    std::vector<std::pair<QString, bool>> AddSendMenu(CTVBusStrip* strip, const QString& choose = QString()) {
        std::vector<std::pair<QString, bool>> items;
        bool found = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            QAction* chosen = nullptr;
            QMenu* sub = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("Add &Send") && a->menu()) {
                    found = true;
                    sub = a->menu();
                    emit sub->aboutToShow();
                    for (QAction* b : sub->actions()) {
                        if (b->isSeparator())
                            continue;
                        items.emplace_back(b->text(), b->isEnabled());
                        if (b->text() == choose && b->isEnabled())
                            chosen = b;
                    }
                }
            if (chosen) {
                sub->setActiveAction(chosen);
                chosen->trigger();
            } else {
                menu->close();
            }
            return true;
        }});
        EXPECT_EQ(strip->ControlFromPoint(POINT{24, 8}), nullptr) << "the header's empty spot";
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(24, 8));
        strip_test::stripPump();
        EXPECT_TRUE(found) << "the strip menu has an add-send popup";
        return items;
    }
    // The send menu that a gesture opens: its "Send To" targets are read and `choose` is
    // chosen there, or "Remove Send", or nothing (an empty text). FALSE when no menu opened.
    bool SendMenu(const std::function<void()>& gesture, const QString& choose,
                  std::vector<QString>* targets = nullptr) {
        bool opened = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
            if (!menu)
                return true;  // nothing opened: the gesture has been taken by now
            opened = true;
            QAction* pick = nullptr;
            QMenu* owner = menu;
            for (QAction* a : menu->actions()) {
                if (a->text() == QStringLiteral("Remove Send") && a->text() == choose)
                    pick = a;
                if (a->text() == QStringLiteral("Send To") && a->menu()) {
                    emit a->menu()->aboutToShow();
                    for (QAction* b : a->menu()->actions()) {
                        if (b->isSeparator())
                            continue;
                        if (targets)
                            targets->push_back(b->text());
                        if (b->text() == choose) {
                            pick = b;
                            owner = a->menu();
                        }
                    }
                }
            }
            if (pick) {
                owner->setActiveAction(pick);
                pick->trigger();
            } else {
                menu->close();
            }
            return true;
        }});
        gesture();
        strip_test::stripPump();
        return opened;
    }
    void ClickSquare(CTVBusStrip* strip, int group) {
        const RECT r = strip->GetSendGroups()[static_cast<std::size_t>(group)].name->GetRect();
        const QPoint at(r.right - (r.bottom - r.top) / 2, (r.top + r.bottom) / 2);
        int index = -1;
        EXPECT_TRUE(strip->HitTestSendButton(POINT{at.x(), at.y()}, &index));
        EXPECT_EQ(index, group);
        QTest::mouseClick(Widget(strip), Qt::LeftButton, {}, at);
    }
    // How many pixels of a control's rectangle differ from the strip's background.
    int PaintedIn(CWnd* strip, const RECT& r) {
        strip->InvalidateRect(nullptr, TRUE);
        strip_test::stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        int painted = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                painted += ::GetPixel(dc, x, y) != colours.GetColorFromTable(72);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return painted;
    }

    CMainsView* pane = nullptr;
    CUndoHistory history;
};

// The popup lists the buses Reverb may feed (never itself), then the two new-bus items; Delay
// chosen gets a send from Reverb as one undo step, the strip shows it with its on/off button
// focused, and the popup then no longer offers Delay. Undo and redo take the send away and
// bring it back, in the graph and on the strip.
TEST_F(BusStripSendTest, TheAddSendPopupSendsTheBusToAnotherAsOneUndoStep) {
    CTVBusStrip* reverb = StripOf(100);
    ASSERT_NE(reverb, nullptr);
    const std::vector<std::pair<QString, bool>> items = AddSendMenu(reverb, QStringLiteral("Delay"));
    EXPECT_EQ(items, (std::vector<std::pair<QString, bool>>{{QStringLiteral("Delay"), true},
                                                           {QStringLiteral("Echo"), true},
                                                           {QStringLiteral("New Stereo Bus..."), true},
                                                           {QStringLiteral("New Surround Bus..."), true}}));
    EXPECT_EQ(Sends(100), (std::vector<std::int32_t>{101}));
    EXPECT_TRUE(Sends(101).empty());
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_EQ(reverb->GetSendGroups().size(), 1u);
    const TVSendGroup& group = reverb->GetSendGroups()[0];
    EXPECT_EQ(group.target, 101);
    EXPECT_EQ(reverb->GetFocusControl(), group.enable);
    ASSERT_TRUE(group.name->IsVisible());
    EXPECT_GT(PaintedIn(reverb, group.name->GetRect()), 0) << "the send is painted on the strip";

    const std::vector<std::pair<QString, bool>> again = AddSendMenu(reverb);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front().first, QStringLiteral("Echo")) << "Delay is fed already";

    ASSERT_TRUE(history.Undo());
    EXPECT_TRUE(Sends(100).empty());
    EXPECT_TRUE(reverb->GetSendGroups().empty());
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Sends(100), (std::vector<std::int32_t>{101}));
    EXPECT_EQ(reverb->GetSendGroups().size(), 1u);
}

// A new stereo bus is made and sent to in one step: the pane gets its strip; undone, the send
// and the bus go with the strip; redone, both come back. While recording the new-bus items are
// grey and make nothing.
TEST_F(BusStripSendTest, ANewBusFromTheAddSendPopupIsMadeAndGoesAgainOnUndo) {
    const std::uint32_t before = AuxCount();
    AddSendMenu(StripOf(101), QStringLiteral("New Stereo Bus..."));
    ASSERT_EQ(AuxCount(), before + 1);
    ASSERT_EQ(history.GetCount(), 1);
    const std::vector<std::int32_t> sends = Sends(101);
    ASSERT_EQ(sends.size(), 1u);
    const std::int32_t made = sends[0];
    EXPECT_EQ(pane->GetStrips().size(), 4u);
    EXPECT_NE(StripOf(made), nullptr);
    EXPECT_NE(graph.IsBusSurround(made), S_OK);

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(AuxCount(), before);
    EXPECT_TRUE(Sends(101).empty());
    EXPECT_EQ(pane->GetStrips().size(), 3u);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(AuxCount(), before + 1);
    EXPECT_EQ(Sends(101).size(), 1u);
    EXPECT_EQ(pane->GetStrips().size(), 4u);

    engine.recording = TRUE;
    CTVBusStrip* delay = StripOf(101);
    ASSERT_NE(delay, nullptr);
    ASSERT_TRUE(delay->IsWindowVisible());
    const std::vector<std::pair<QString, bool>> items = AddSendMenu(delay, QStringLiteral("New Stereo Bus..."));
    ASSERT_GE(items.size(), 2u);
    EXPECT_FALSE(items[items.size() - 1].second);
    EXPECT_FALSE(items[items.size() - 2].second);
    EXPECT_EQ(AuxCount(), before + 1) << "a grey item makes nothing";
    EXPECT_EQ(history.GetCount(), 1);
}

// Reverb sends to Delay. A click on the send's square opens its menu: "Send To" lists the buses
// Reverb may feed besides the one it feeds; Echo chosen moves the send there. A right click on
// the send's name opens the same menu; "Remove Send" removes the send. While recording a click
// on the square opens nothing; a surround bus's strip has the same menu.
TEST_F(BusStripSendTest, TheSendMenuMovesTheSendToAnotherBusAndRemovesIt) {
    IAudioBus* delay = nullptr;
    ASSERT_EQ(graph.GetBus(101, &delay), S_OK);
    std::int32_t send = -1, input = 0;
    ASSERT_EQ(AddSend(&graph, 100, delay, 0, 0, &send, &input), S_OK);
    doc->UpdateAllViews(nullptr, 22, nullptr);
    CTVBusStrip* reverb = StripOf(100);
    ASSERT_EQ(reverb->GetSendGroups().size(), 1u);
    ASSERT_TRUE(reverb->GetSendGroups()[0].name->IsVisible());

    std::vector<QString> targets;
    ASSERT_TRUE(SendMenu([&] { ClickSquare(reverb, 0); }, QStringLiteral("Echo"), &targets));
    EXPECT_EQ(targets, (std::vector<QString>{QStringLiteral("Echo"), QStringLiteral("New Stereo Bus..."),
                                             QStringLiteral("New Surround Bus...")}));
    EXPECT_EQ(Sends(100), (std::vector<std::int32_t>{102}));
    ASSERT_EQ(reverb->GetSendGroups().size(), 1u);
    EXPECT_EQ(reverb->GetSendGroups()[0].target, 102);
    EXPECT_EQ(reverb->GetSendGroups()[0].sendId, send) << "the send itself moved, its settings with it";

    // Choosing nothing changes nothing.
    ASSERT_TRUE(SendMenu([&] { ClickSquare(reverb, 0); }, QString()));
    EXPECT_EQ(Sends(100), (std::vector<std::int32_t>{102}));

    engine.recording = TRUE;
    EXPECT_FALSE(SendMenu([&] { ClickSquare(reverb, 0); }, QStringLiteral("Delay")));
    EXPECT_EQ(Sends(100), (std::vector<std::int32_t>{102}));
    engine.recording = FALSE;

    const RECT name = reverb->GetSendGroups()[0].name->GetRect();
    ASSERT_TRUE(SendMenu(
        [&] {
            QTest::mouseClick(Widget(reverb), Qt::RightButton, {}, QPoint(name.left + 3, (name.top + name.bottom) / 2));
        },
        QStringLiteral("Remove Send")));
    EXPECT_TRUE(Sends(100).empty());
    EXPECT_TRUE(reverb->GetSendGroups().empty());

    // The strip of a surround bus: its send moved to a new surround bus made for it.
    IAudioBus* wide = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 103, 0, &wide), S_OK);
    ASSERT_EQ(wide->SetSurround(1), S_OK);
    doc->UpdateAllViews(nullptr, 21, nullptr);
    ASSERT_EQ(AddSend(&graph, 103, delay, 0, 0, &send, &input), S_OK);
    doc->UpdateAllViews(nullptr, 22, nullptr);
    Relayout();
    auto* surround = dynamic_cast<CTVSurroundBusStrip*>(StripOf(103));
    ASSERT_NE(surround, nullptr);
    ASSERT_EQ(surround->GetSendGroups().size(), 1u);
    ASSERT_TRUE(surround->GetSendGroups()[0].name->IsVisible());
    const std::uint32_t before = AuxCount();
    ASSERT_TRUE(SendMenu([&] { ClickSquare(surround, 0); }, QStringLiteral("New Surround Bus...")));
    ASSERT_EQ(AuxCount(), before + 1);
    const std::vector<std::int32_t> moved = Sends(103);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NE(moved[0], 101);
    EXPECT_EQ(graph.IsBusSurround(moved[0]), S_OK);
    EXPECT_NE(StripOf(moved[0]), nullptr) << "the pane shows the new bus";
}

}  // namespace
}  // namespace bus_strip_test
