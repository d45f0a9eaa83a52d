// The console's bus pane and bus strips on a project over the real audio topology, inside a plain
// frame: the pane follows the bus list, its menu inserts buses, a strip drag moves a bus as one
// undo step, and the strips bind their pan controls to where the bus goes, route its output,
// switch its interleave and run the strip menu, all through real Qt input and menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QMenu>

#include "audio/graph/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/undo/undo_history.h"
#include "tests/app/console_strip_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "panels/automation/widget_automation_menus.h"
#include "ui/commands/bus_commands.h"
#include "ui/dialogs/tracks/automation_context.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_bus_view.h"

namespace {

using namespace console_test;

class BusPaneTest : public StripTest {
protected:
    static constexpr std::int32_t kBusA = 100, kBusB = 101, kBusC = 102;

    void SetUp() override {
        StripTest::SetUp();
        auto* audio = static_cast<vexil_test::FakeAudioDocument*>(doc->GetSeq()->GetAudioDocument());
        ASSERT_NE(audio, nullptr);
        audio->topologyOverride = &topology;
        // The document's bus operations over this topology (the program's own need a hardware
        // output to route a new bus to): a new aux bus at a place of the list, a bus deleted.
        doc->SetBusOperations(
            [this](IAudioBus** made, std::int32_t kind, std::int32_t position, std::uint32_t creation) {
                IAudioBus* bus = nullptr;
                const std::int32_t id = nextId++;
                HRESULT hr = topology.CreateBus(kind, id, creation, &bus);
                if (FAILED(hr))
                    return hr;
                if (creation & 2)
                    topology.SetBusSurround(id, TRUE);
                std::int32_t at = -1;
                if (position >= 0 && SUCCEEDED(topology.GetBusIndex(kind, id, &at)) && at != position)
                    topology.MoveBus(kind, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(position));
                if (made)
                    *made = bus;
                doc->Notify(nullptr, 21, -1);
                return S_OK;
            },
            [this](std::uint32_t index) {
                IAudioBus* bus = nullptr;
                HRESULT hr = topology.GetBusByIndex(index, 0, &bus);
                if (FAILED(hr) || !bus)
                    return FAILED(hr) ? hr : E_FAIL;
                const std::int32_t id = bus->GetId();
                doc->Notify(nullptr, 19, id);
                if (FAILED(hr = topology.DeleteBus(id)))
                    return hr;
                doc->Notify(nullptr, 21, -1);
                return S_OK;
            });
        frame.area.bottom = manager.GetStripsHeight();
        ::MoveWindow(parent.GetSafeHwnd(), 50, 50, 400, manager.GetStripsHeight() + 20, TRUE);
        pane = new CMixerBusView();  // a view deletes itself with its window
        pane->AttachFrame(&frame, &manager);
        ASSERT_TRUE(pane->Create(nullptr, u"buses", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, manager.GetStripsHeight()},
                                 &parent, 7));
        doc->AddView(pane);
        Pump();
    }
    void TearDown() override {
        if (pane)
            pane->DestroyWindow();
        StripTest::TearDown();
    }
    void AddBuses(int count) {
        IAudioBus* bus = nullptr;
        for (std::int32_t id : {kBusA, kBusB, kBusC})
            if (id < kBusA + count)
                ASSERT_EQ(topology.CreateBus(0, id, 0, &bus), S_OK);
    }
    std::vector<std::int32_t> StripIds() {
        std::vector<std::int32_t> ids;
        for (CMixerBaseStrip* s : pane->GetStrips())
            ids.push_back(static_cast<std::int32_t>(s->GetStripId()));
        return ids;
    }
    std::vector<std::int32_t> BusOrder() {
        std::vector<std::int32_t> ids;
        std::uint32_t count = 0;
        topology.GetBusCount(&count, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(topology.GetBusByIndex(i, 0, &bus)) && bus)
                ids.push_back(bus->GetId());
        }
        return ids;
    }
    CMixerBusStrip* Strip(int i) { return dynamic_cast<CMixerBusStrip*>(pane->GetStrips()[static_cast<std::size_t>(i)]); }
    void ClickControl(CMixerBaseStrip* strip, CNWControl* c, Qt::MouseButton button = Qt::LeftButton) {
        const POINT at = CentreOf(c);
        QTest::mouseClick(WidgetOf(strip), button, {}, QPoint(at.x, at.y));
        Pump();
    }

    CTopologyManager topology;
    CMixerBusView* pane = nullptr;
    std::int32_t nextId = 200;
};

TEST_F(BusPaneTest, ThePaneFollowsTheBusListAndItsMenuAppendsAnActiveStereoBus) {
    EXPECT_EQ(pane->RebuildStrips(), S_OK);
    EXPECT_TRUE(pane->GetStrips().empty());
    EXPECT_EQ(pane->GetActiveStrip(), nullptr);
    EXPECT_EQ(pane->StripIndexAtX(10), -1);

    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    ASSERT_EQ(StripIds(), (std::vector<std::int32_t>{kBusA, kBusB}));
    EXPECT_EQ(pane->GetActiveStrip(), pane->GetStrips()[0]);
    CMixerBaseStrip* first = pane->GetStrips()[0];
    CMixerBaseStrip* second = pane->GetStrips()[1];

    // Right click on the pane's empty area, "Insert Stereo Bus".
    vexil_test::pickNextMenuItem(QStringLiteral("Insert &Stereo Bus"));
    QTest::mouseClick(WidgetOf(pane), Qt::RightButton, {}, QPoint(250, 100));
    Pump();
    ASSERT_EQ(pane->GetStrips().size(), 3u);
    EXPECT_EQ(pane->GetStrips()[0], first);
    EXPECT_EQ(pane->GetStrips()[1], second);
    EXPECT_EQ(pane->GetActiveStrip(), pane->GetStrips()[2]);
    EXPECT_EQ(topology.IsBusSurround(StripIds()[2]), S_FALSE);
    EXPECT_FALSE(dynamic_cast<CMixerSurroundBusStrip*>(pane->GetStrips()[2]));

    // Removing the active bus activates the first strip; renaming does not rebuild.
    pane->OnUpdate(nullptr, 5, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    EXPECT_EQ(pane->GetStrips()[0], first);
    ASSERT_EQ(doc->DeleteBus(2), S_OK);
    Pump();
    EXPECT_EQ(StripIds(), (std::vector<std::int32_t>{kBusA, kBusB}));
    EXPECT_EQ(pane->GetActiveStrip(), first);

    // While recording both insert items are greyed, the show/hide item is not.
    engine_.recording = TRUE;
    const std::vector<QString> texts = [&] {
        std::vector<QString> enabled;
        vexil_test::whenModal({[&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                    for (QAction* a : m->actions())
                        if (!a->isSeparator() && a->isEnabled())
                            enabled.push_back(a->text());
                    m->close();
                    return true;
                }
            return false;
        }});
        QTest::mouseClick(WidgetOf(pane), Qt::RightButton, {}, QPoint(250, 100));
        Pump();
        return enabled;
    }();
    engine_.recording = FALSE;
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("&Show/Hide Strips...")}));
}

TEST_F(BusPaneTest, DraggingAStripMovesItsBusAsOneUndoStep) {
    AddBuses(3);
    doc->Notify(nullptr, 21, -1);
    Pump();
    ASSERT_EQ(StripIds(), (std::vector<std::int32_t>{kBusA, kBusB, kBusC}));
    // x past the last strip finds none; a hidden second strip counts in the index.
    // The pane's strips start narrow (55 pixels).
    EXPECT_EQ(pane->StripIndexAtX(3 * 55 + 5), -1);
    ASSERT_EQ(manager.SetStripShown(kBusB, FALSE), S_OK);
    EXPECT_EQ(pane->StripIndexAtX(80), 2);
    ASSERT_EQ(manager.SetStripShown(kBusB, TRUE), S_OK);
    pane->LayoutStrips(TRUE);
    Pump();

    // Press in strip A's empty footer area, drag to strip C and drop.
    const int y = manager.GetStripsHeight() - 8;
    QTest::mousePress(WidgetOf(Strip(0)), Qt::LeftButton, {}, QPoint(40, y));
    Pump();
    ASSERT_EQ(pane->GetDragState(), 1);
    QTest::mouseMove(WidgetOf(pane), QPoint(50, y));
    Pump();
    QTest::mouseMove(WidgetOf(pane), QPoint(130, y));
    Pump();
    EXPECT_TRUE(Strip(2)->IsHighlighted());
    QTest::mouseRelease(WidgetOf(pane), Qt::LeftButton, {}, QPoint(130, y));
    Pump();
    EXPECT_EQ(BusOrder(), (std::vector<std::int32_t>{kBusB, kBusC, kBusA}));
    EXPECT_EQ(StripIds(), BusOrder());
    EXPECT_EQ(doc->GetUndoHistory()->GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory()->Undo());
    Pump();
    EXPECT_EQ(StripIds(), (std::vector<std::int32_t>{kBusA, kBusB, kBusC}));
    ASSERT_TRUE(doc->GetUndoHistory()->Redo());
    Pump();
    EXPECT_EQ(StripIds(), (std::vector<std::int32_t>{kBusB, kBusC, kBusA}));
}

TEST_F(BusPaneTest, PanControlsFollowWhereTheBusGoes) {
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_TRUE(a->AreControlsCreated()) << std::hex << a->GetCreateResult();
    // A stereo target: the pan slider is bound and shown, the panner and LFE are not.
    ASSERT_TRUE(a->IsOutputStereo());
    ASSERT_NE(a->GetBinding(a->m_pPan), nullptr);
    EXPECT_NE(a->m_pPan->GetField(kNWStateVisible), 0);
    ASSERT_NE(a->m_pSurroundPanner, nullptr);
    EXPECT_EQ(a->GetBinding(a->m_pSurroundPanner->FindPart(0)), nullptr);
    EXPECT_EQ(a->m_pSurroundPanner->GetField(kNWStateVisible), 0);
    // Unbound, the panner has no menu.
    EXPECT_FALSE(a->ShowPannerMenu());

    // Routed to a surround bus (hint 7): the five parts and LFE are bound with their defaults.
    ASSERT_EQ(topology.SetBusSurround(kBusB, TRUE), S_OK);
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    std::int32_t out = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kBusA, out, kBusB, nullptr)));
    pane->OnUpdate(nullptr, 7, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(kBusA)));
    EXPECT_FALSE(a->IsOutputStereo());
    EXPECT_EQ(a->GetBinding(a->m_pPan), nullptr);
    EXPECT_EQ(a->m_pPan->GetField(kNWStateVisible), 0);
    const double wrap = topology.GetSurroundConfigPtr()->GetWrapAngle() / 360.0;
    struct Part {
        int key;
        GUID param;
        double value;
    };
    for (const Part& p : {Part{0, bus_strip::kSurround0, 0.5}, Part{1, bus_strip::kSurround1, 1.0},
                          Part{2, bus_strip::kSurround2, wrap}, Part{4, bus_strip::kSurround4, 0.5},
                          Part{3, bus_strip::kSurround3, 0.0}}) {
        CNWControl* part = a->m_pSurroundPanner->FindPart(p.key);
        ASSERT_NE(a->GetBinding(part), nullptr) << p.key;
        GUID type{};
        std::uint32_t index = 0;
        a->GetBinding(part)->GetParameterAttributes(&type, &index);
        EXPECT_EQ(type, p.param) << p.key;
        EXPECT_DOUBLE_EQ(part->GetValue(), p.value) << p.key;
    }
    EXPECT_NE(a->GetBinding(a->m_pLfe), nullptr);
    EXPECT_DOUBLE_EQ(a->m_pLfe->GetValue(), 0.0);
    // Bound, a right click on the panner opens its menu.
    EXPECT_NE(a->m_pSurroundPanner->GetField(kNWStateVisible), 0);
    QString first;
    int items = 0;
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                first = m->actions().front()->text();
                items = static_cast<int>(m->actions().size());
                m->close();
                return true;
            }
        return false;
    }});
    ClickControl(a, a->m_pSurroundPanner, Qt::RightButton);
    EXPECT_EQ(first, QStringLiteral("&Angle")) << "the first parameter's submenu";
    EXPECT_GT(items, 2);  // the speakers follow
    // And back to a stereo bus: the parts are unbound, the pan slider bound again.
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kBusA, out, kBusB, nullptr)));
    ASSERT_EQ(topology.SetBusSurround(kBusB, FALSE), S_OK);
    pane->OnUpdate(nullptr, 9, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(kBusA)));
    EXPECT_NE(a->GetBinding(a->m_pPan), nullptr);
    EXPECT_EQ(a->GetBinding(a->m_pSurroundPanner->FindPart(0)), nullptr);
}

// With the program's automation menus: the panner's menu has a submenu for each of its five
// parameters, each led by that parameter's gang submenu and holding its gang and remote-control
// items (grey while the parameter is in no gang and has no remote control); "Arm Automation"
// arms all five parameters and, checked then, disarms them.
TEST_F(BusPaneTest, ThePannersMenuHasASubmenuPerParameterAndArmsAllFive) {
    CWidgetAutomationMenus menus;
    CDialogsAutomationContext context;
    SetWidgetAutomationMenus(&menus);
    SetWidgetAutomationContext(&context);
    struct Uninstall {
        ~Uninstall() {
            SetWidgetAutomationContext(nullptr);
            SetWidgetAutomationMenus(nullptr);
        }
    } uninstall;
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_EQ(topology.SetBusSurround(kBusB, TRUE), S_OK);
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    std::int32_t out = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kBusA, out, kBusB, nullptr)));
    pane->OnUpdate(nullptr, 7, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(kBusA)));
    std::vector<CWidgetParamConnection*> five;
    for (CNWControl* c : {static_cast<CNWControl*>(a->m_pSurroundPanner->FindPart(0)),
                          static_cast<CNWControl*>(a->m_pSurroundPanner->FindPart(1)),
                          static_cast<CNWControl*>(a->m_pSurroundPanner->FindPart(2)),
                          static_cast<CNWControl*>(a->m_pSurroundPanner->FindPart(4)), static_cast<CNWControl*>(a->m_pLfe)}) {
        ASSERT_NE(a->GetBinding(c), nullptr);
        five.push_back(a->GetBinding(c)->GetConnection());
    }
    auto armed = [&] {
        return static_cast<int>(std::count_if(five.begin(), five.end(),
                                              [](CWidgetParamConnection* c) { return c->IsRecordEnabled() == S_OK; }));
    };

    // Each submenu: its title, then its items as "text" or "(text)" when grey.
    std::vector<std::pair<QString, QStringList>> submenus;
    bool armChecked = true;
    auto chooseArm = [&] {
        QMenu* m = vexil_test::visibleTopLevel<QMenu>();
        if (!m)
            return false;
        submenus.clear();
        QAction* arm = nullptr;
        for (QAction* action : m->actions()) {
            if (QMenu* sub = action->menu()) {
                Q_EMIT sub->aboutToShow();
                QStringList items;
                for (QAction* item : sub->actions())
                    if (!item->isSeparator()) {
                        const QString text = QString(item->text()).remove(u'&');
                        items.push_back(item->isEnabled() ? text : u'(' + text + u')');
                    }
                submenus.emplace_back(QString(action->text()).remove(u'&'), items);
            }
            if (action->text() == QStringLiteral("&Arm Automation")) {
                arm = action;
                armChecked = action->isChecked();
            }
        }
        if (arm)
            QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(arm).center());
        else
            m->close();
        return true;
    };
    vexil_test::whenModal({chooseArm});
    ClickControl(a, a->m_pSurroundPanner, Qt::RightButton);
    const QStringList titles{QStringLiteral("Angle"), QStringLiteral("Focus"), QStringLiteral("Width"),
                             QStringLiteral("Front/Rear"), QStringLiteral("LFE")};
    ASSERT_EQ(submenus.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(submenus[k].first, titles[static_cast<qsizetype>(k)]);
        QStringList items = submenus[k].second;
        ASSERT_FALSE(items.isEmpty());
        EXPECT_EQ(items.takeFirst(), titles[static_cast<qsizetype>(k)] + QStringLiteral(" Gang"))
            << "the parameter's own gang submenu leads";
        EXPECT_EQ(items, (QStringList{QStringLiteral("(Leave Gang)"), QStringLiteral("(Gang Settings...)"),
                                      QStringLiteral("Remote Control..."), QStringLiteral("(Remove Remote Control)")}));
    }
    EXPECT_FALSE(armChecked);
    EXPECT_EQ(armed(), 5) << "all five parameters armed";

    vexil_test::whenModal({chooseArm});
    ClickControl(a, a->m_pSurroundPanner, Qt::RightButton);
    EXPECT_TRUE(armChecked);
    EXPECT_EQ(armed(), 0) << "and disarmed";
}

// Into a surround bus the panner shows what it pans: a stereo bus as two source points, and once
// the interleave button makes the bus mono, one point; stereo again gives the first picture.
TEST_F(BusPaneTest, ThePannerDrawsAStereoBusAsTwoPointsAndAMonoBusAsOne) {
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_EQ(topology.SetBusSurround(kBusB, TRUE), S_OK);
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    std::int32_t out = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kBusA, out, kBusB, nullptr)));
    pane->OnUpdate(nullptr, 7, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(kBusA)));
    Pump();
    CNWSurroundCtrl* panner = a->m_pSurroundPanner;
    ASSERT_NE(a->GetBinding(panner->FindPart(0)), nullptr);
    ASSERT_NE(a->m_pInterleave, nullptr);
    auto pixels = [&] {
        ::RedrawWindow(a->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        std::vector<COLORREF> out;
        const RECT r = panner->GetRect();
        HDC dc = ::GetDC(a->m_hWnd);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(a->m_hWnd, dc);
        return out;
    };
    std::uint32_t channels = 0;
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology.GetBus(kBusA, &bus), S_OK);
    ASSERT_EQ(bus->GetChannelCount(&channels), S_OK);
    ASSERT_EQ(channels, 2u);
    EXPECT_EQ(panner->GetConnectionKind(), 2);
    const std::vector<COLORREF> stereo = pixels();

    ClickControl(a, a->m_pInterleave);
    ASSERT_EQ(bus->GetChannelCount(&channels), S_OK);
    ASSERT_EQ(channels, 1u);
    EXPECT_EQ(panner->GetConnectionKind(), 1);
    const std::vector<COLORREF> mono = pixels();
    EXPECT_NE(mono, stereo) << "one source point instead of two";

    ClickControl(a, a->m_pInterleave);
    EXPECT_EQ(panner->GetConnectionKind(), 2);
    EXPECT_EQ(pixels(), stereo);
}

TEST_F(BusPaneTest, TheOutputChooserRoutesTheBusAndInterleaveToggles) {
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_TRUE(a->AreControlsCreated());
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    std::int32_t out = -1, target = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    std::u16string nameB;
    ASSERT_EQ(topology.GetNodeName(kBusB, &nameB), S_OK);
    // Choosing B routes A's main output there and tells the views with hint 9.
    holders_.hints.clear();
    vexil_test::pickNextMenuItem(QString::fromStdU16String(nameB));
    ClickControl(a, a->GetDestChooser());
    ASSERT_EQ(ConnectedPeer(&topology, kBusA, out, &target), S_OK);
    EXPECT_EQ(target, kBusB);
    EXPECT_NE(std::find(holders_.hints.begin(), holders_.hints.end(), 9), holders_.hints.end());
    EXPECT_EQ(a->GetDestChooser()->GetText(), CString(nameB.c_str()));
    EXPECT_EQ(Strip(0), a);  // re-routing does not rebuild the pane
    // A new bus that cannot be made (this project has no hardware output to route it to) leaves
    // the routing as it was instead of routing to the new-bus marker.
    std::uint32_t before = 0;
    topology.GetBusCount(&before, 0);
    holders_.hints.clear();
    vexil_test::pickNextMenuItem(QStringLiteral("New Surround Bus..."));
    ClickControl(a, a->GetDestChooser());
    ASSERT_EQ(ConnectedPeer(&topology, kBusA, out, &target), S_OK);
    EXPECT_EQ(target, kBusB);
    EXPECT_EQ(std::find(holders_.hints.begin(), holders_.hints.end(), 9), holders_.hints.end());

    // The interleave button switches the bus between stereo and mono.
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology.GetBus(kBusA, &bus), S_OK);
    std::uint32_t channels = 0;
    ASSERT_EQ(bus->GetChannelCount(&channels), S_OK);
    const std::uint32_t first = channels;
    holders_.hints.clear();
    ClickControl(a, a->m_pInterleave);
    ASSERT_EQ(bus->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, first == 2 ? 1u : 2u);
    EXPECT_NE(std::find(holders_.hints.begin(), holders_.hints.end(), 7), holders_.hints.end());
    ClickControl(a, a->m_pInterleave);
    ASSERT_EQ(bus->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, first);
}

// With a hardware output to route it to, the output chooser's "New Surround Bus..." makes a
// surround bus, tells the views of it (hint 21) and then routes the bus there (hint 9), where
// the strip's panner is bound.
TEST_F(BusPaneTest, TheOutputChoosersNewSurroundBusIsMadeAndTheBusRoutedToIt) {
    ASSERT_EQ(topology.ConnectGraph(), S_OK);
    IAudioProcessor* hw = nullptr;
    std::int32_t hwId = 0;
    ASSERT_EQ(topology.GetHardwareOutput(0, &hw, &hwId), S_OK) << "the graph has its hardware output";
    AddBuses(1);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_TRUE(a->AreControlsCreated());
    const std::vector<std::int32_t> before = BusOrder();
    holders_.hints.clear();
    vexil_test::pickNextMenuItem(QStringLiteral("New Surround Bus..."));
    ClickControl(a, a->GetDestChooser());
    const std::vector<std::int32_t> after = BusOrder();
    ASSERT_EQ(after.size(), before.size() + 1);
    std::int32_t made = -1;
    for (std::int32_t id : after)
        if (std::find(before.begin(), before.end(), id) == before.end())
            made = id;
    ASSERT_GE(made, 0);
    EXPECT_EQ(topology.IsBusSurround(made), S_OK);
    IAudioProcessor* node = nullptr;
    std::int32_t out = -1, target = -1;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_EQ(ConnectedPeer(&topology, kBusA, out, &target), S_OK);
    EXPECT_EQ(target, made);
    const auto created = std::find(holders_.hints.begin(), holders_.hints.end(), 21);
    ASSERT_NE(created, holders_.hints.end());
    EXPECT_NE(std::find(created, holders_.hints.end(), 9), holders_.hints.end()) << "routed after it was made";
    CMixerBusStrip* routed = nullptr;
    for (CMixerBaseStrip* s : pane->GetStrips())
        if (static_cast<std::int32_t>(s->GetStripId()) == kBusA)
            routed = dynamic_cast<CMixerBusStrip*>(s);
    ASSERT_NE(routed, nullptr);
    EXPECT_FALSE(routed->IsOutputStereo());
}

TEST_F(BusPaneTest, TheStripMenuAddsSendsInsertsBusesAndSwitchesMeters) {
    AddBuses(3);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* c = Strip(2);
    const int y = manager.GetStripsHeight() - 8;
    // Insert a stereo bus before the third bus: it stands at position 2.
    vexil_test::pickNextMenuItem(QStringLiteral("Insert S&tereo Bus"));
    QTest::mouseClick(WidgetOf(c), Qt::RightButton, {}, QPoint(40, y));
    Pump();
    const std::vector<std::int32_t> order = BusOrder();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], kBusA);
    EXPECT_EQ(order[1], kBusB);
    EXPECT_EQ(order[3], kBusC);
    EXPECT_EQ(StripIds(), order);

    // Add a send from A to B through the send-target submenu.
    CMixerBusStrip* a = Strip(0);
    holders_.hints.clear();
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    std::uint32_t outputs = 0;
    node->GetOutputCount(&outputs);
    std::u16string nameB;
    ASSERT_EQ(topology.GetNodeName(kBusB, &nameB), S_OK);
    vexil_test::pickNextMenuItem(QString::fromStdU16String(nameB), QStringLiteral("Add &Send"));
    QTest::mouseClick(WidgetOf(a), Qt::RightButton, {}, QPoint(40, y));
    Pump();
    std::uint32_t now = 0;
    node->GetOutputCount(&now);
    EXPECT_EQ(now, outputs + 1);
    EXPECT_NE(std::find(holders_.hints.begin(), holders_.hints.end(), 22), holders_.hints.end());
    EXPECT_EQ(std::find(holders_.hints.begin(), holders_.hints.end(), 21), holders_.hints.end());

    // Show Meters switches word 4 of the strip's meter record.
    METEROPTS opts{};
    ASSERT_EQ(manager.GetStripViewState(kBusA, &opts), S_OK);
    const std::int32_t was = opts.f[4];
    vexil_test::pickNextMenuItem(QStringLiteral("Show &Meters"));
    QTest::mouseClick(WidgetOf(a), Qt::RightButton, {}, QPoint(40, y));
    Pump();
    ASSERT_EQ(manager.GetStripViewState(kBusA, &opts), S_OK);
    EXPECT_EQ(opts.f[4], was == 0 ? 1 : 0);
}

// The strip menu's Automation Record (33572) arms the automation groups of the strip's
// parameters and is checked while they record; picked again it disarms them. While the
// transport plays the item is grey and picking nothing changes.
TEST_F(BusPaneTest, AutomationRecordInTheStripMenuArmsTheStripsParameters) {
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_TRUE(a->AreControlsCreated()) << std::hex << a->GetCreateResult();
    const ComPtr<IParamConnectionGroup> fader = GroupOf(a->GetBinding(a->m_pFader));
    const ComPtr<IParamConnectionGroup> pan = GroupOf(a->GetBinding(a->m_pPan));
    const ComPtr<IParamConnectionGroup> other = GroupOf(Strip(1)->GetBinding(Strip(1)->m_pFader));
    ASSERT_TRUE(fader && pan && other);
    ASSERT_NE(fader->IsRecordEnabled(), S_OK);
    const int y = manager.GetStripsHeight() - 8;
    // Opens the strip menu and reports the item's check and enabled state; picks it when asked.
    auto open = [&](bool pick, bool* checked, bool* enabled) {
        *checked = false;
        *enabled = false;
        vexil_test::whenModal({[&, pick] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                    for (QAction* item : m->actions())
                        if (item->text() == QStringLiteral("Automation Recor&d")) {
                            *checked = item->isChecked();
                            *enabled = item->isEnabled();
                            if (pick && item->isEnabled()) {
                                m->setActiveAction(item);
                                QTest::keyClick(m, Qt::Key_Return);
                                return true;
                            }
                        }
                    m->close();
                    return true;
                }
            return false;
        }});
        QTest::mouseClick(WidgetOf(a), Qt::RightButton, {}, QPoint(40, y));
        Pump();
    };
    bool checked = true, enabled = false;
    open(true, &checked, &enabled);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(fader->IsRecordEnabled(), S_OK);
    EXPECT_EQ(pan->IsRecordEnabled(), S_OK);
    EXPECT_NE(other->IsRecordEnabled(), S_OK) << "another strip's parameters stay";
    EXPECT_TRUE(a->IsAutomationArmed());

    engine_.playing = TRUE;
    open(true, &checked, &enabled);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(enabled) << "grey while the transport plays";
    EXPECT_EQ(fader->IsRecordEnabled(), S_OK);
    engine_.playing = FALSE;

    open(true, &checked, &enabled);
    EXPECT_TRUE(checked);
    EXPECT_NE(fader->IsRecordEnabled(), S_OK);
    EXPECT_NE(pan->IsRecordEnabled(), S_OK);
    EXPECT_FALSE(a->IsAutomationArmed());
}

TEST_F(BusPaneTest, TheMeterMenuStoresTheDisplayModeAndASurroundBusHasNoPanControls) {
    AddBuses(2);
    ASSERT_EQ(topology.SetBusSurround(kBusB, TRUE), S_OK);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    // A right click on the meter, "12 dB" (item 16086): display mode 5 in word 3.
    vexil_test::pickNextMenuItem(QStringLiteral("&12 dB"));
    ClickControl(a, a->m_pMeter, Qt::RightButton);
    METEROPTS opts{};
    ASSERT_EQ(manager.GetStripViewState(kBusA, &opts), S_OK);
    EXPECT_EQ(opts.f[3], 5);
    EXPECT_EQ(a->m_pMeter->GetRangeIndex(), 5);

    // The surround bus's strip: its output drop-down spans the strip less 4 pixels in module 0,
    // nothing sits in module 2, and narrow width swaps the button pictures.
    auto* b = dynamic_cast<CMixerSurroundBusStrip*>(Strip(1));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->AreControlsCreated());
    ASSERT_NE(b->m_pOutput, nullptr);
    const RECT& out = b->m_pOutput->GetRect();
    EXPECT_EQ(out.right - out.left, b->GetStripWidth(0) - 4);
    EXPECT_EQ(out.top, manager.GetModuleTop(0) + 2);
    EXPECT_EQ(b->m_pPan, nullptr);
    EXPECT_EQ(b->m_pSurroundPanner, nullptr);
    EXPECT_EQ(b->m_pLfe, nullptr);
    const int top2 = manager.GetModuleTop(2), bottom2 = top2 + manager.GetModuleHeight(2);
    for (CNWControl* c : b->GetControls()) {
        const RECT& r = c->GetRect();
        if (c->GetField(kNWStateVisible) != 0 && r.bottom > r.top)
            EXPECT_FALSE(r.top >= top2 && r.bottom <= bottom2) << "a control in module 2";
    }
    manager.SetModuleState(0, 0);
    b->RecalcLayout();
    EXPECT_EQ(b->m_pOutput->GetField(kNWStateVisible), 0);
}

TEST_F(BusPaneTest, AStripOfAnUnknownBusIsNeverMarkedCreated) {
    CMixerBusStrip strip(pane, doc, 999);
    ASSERT_EQ(manager.RegisterStrip(999, MIXSTRIPREC{1, 1, 2, 0}, DefaultMeterOpts(2), nullptr, nullptr), S_OK);
    ASSERT_TRUE(strip.Create(nullptr, u"busstrip", WS_CHILD, RECT{0, 0, 76, 300}, &parent, 99));
    EXPECT_FALSE(strip.AreControlsCreated());
    EXPECT_TRUE(FAILED(strip.GetCreateResult()));
    EXPECT_EQ(strip.m_pMeter, nullptr);
    EXPECT_EQ(strip.GetStripNumber(), 0);
    void* chain = nullptr;
    BOOL lights = FALSE;
    EXPECT_TRUE(FAILED(strip.GetEffectsChain(&chain, &lights)));
    strip.DestroyWindow();
}

TEST_F(BusPaneTest, TheOutputMenuListsWhatTheBusMayFeedByCategory) {
    // A, B and D are aux buses; C and E outputs. A feeds C and sends to D.
    constexpr std::int32_t kBusD = 103, kOutC = 102, kOutE = 104;
    IAudioBus* bus = nullptr;
    for (std::int32_t id : {kBusA, kBusB, kBusD})
        ASSERT_EQ(topology.CreateBus(0, id, 0, &bus), S_OK);
    for (std::int32_t id : {kOutC, kOutE})
        ASSERT_EQ(topology.CreateBus(2, id, 0, &bus), S_OK);
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kBusA, &node, nullptr), S_OK);
    std::int32_t out = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
    ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(&topology, kBusA, out, kOutC, nullptr)));
    ASSERT_EQ(topology.GetBus(kBusD, &bus), S_OK);
    ASSERT_EQ(AddSend(&topology, kBusA, bus, 0, 0, nullptr, nullptr), S_OK);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    ASSERT_EQ(a->GetStripId(), static_cast<UINT>(kBusA));
    auto name = [&](std::int32_t id) {
        std::u16string n;
        topology.GetNodeName(id, &n);
        return QString::fromStdU16String(n);
    };
    // Opened with a click, read and closed.
    std::vector<QString> seen;
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                for (QAction* act : m->actions())
                    seen.push_back(act->isSeparator() ? QStringLiteral("-") : act->text());
                m->close();
                return true;
            }
        return false;
    }});
    ClickControl(a, a->GetDestChooser());
    EXPECT_EQ(seen, (std::vector<QString>{name(kOutE), QStringLiteral("-"), name(kBusB), QStringLiteral("-"),
                                          QStringLiteral("New Stereo Bus..."), QStringLiteral("New Surround Bus...")}));
    EXPECT_EQ(CMixerBusStrip::MenuTargets(), (std::map<UINT, std::int32_t>{{1, kOutE}, {2, kBusB}, {3, -1}, {4, -2}}));
    // The chooser names the bus A feeds; the buttons sit on module 3's bottom edge.
    EXPECT_EQ(QString::fromStdU16String(std::u16string(a->GetDestChooser()->GetText().GetString())), name(kOutC));
    const int bottom3 = manager.GetModuleTop(3) + manager.GetModuleHeight(3) + 1;
    EXPECT_EQ(a->GetMuteButton()->GetRect().bottom, bottom3);
    EXPECT_EQ(a->m_pSolo->GetRect().bottom, bottom3);

    // The strip menu's send submenu lists the same targets without the groups' separator,
    // numbered on from 1, then the two new-bus items.
    std::vector<QString> sends;
    auto parent = std::make_shared<QMenu*>(nullptr);
    vexil_test::whenModal({[&, parent] {
                               for (QWidget* w : QApplication::topLevelWidgets())
                                   if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                                       for (QAction* act : m->actions())
                                           if (act->text() == QStringLiteral("Add &Send")) {
                                               *parent = m;
                                               m->setActiveAction(act);
                                               QTest::keyClick(m, Qt::Key_Right);
                                               return true;
                                           }
                               return false;
                           },
                           [&, parent] {
                               for (QWidget* w : QApplication::topLevelWidgets())
                                   if (auto* m = qobject_cast<QMenu*>(w); m && m != *parent && m->isVisible()) {
                                       for (QAction* act : m->actions())
                                           sends.push_back(act->isSeparator() ? QStringLiteral("-") : act->text());
                                       m->close();
                                       (*parent)->close();
                                       return true;
                                   }
                               return false;
                           }});
    QTest::mouseClick(WidgetOf(a), Qt::RightButton, {}, QPoint(40, manager.GetStripsHeight() - 8));
    Pump();
    EXPECT_EQ(sends, (std::vector<QString>{name(kOutE), name(kBusB), QStringLiteral("-"),
                                           QStringLiteral("New Stereo Bus..."), QStringLiteral("New Surround Bus...")}));
    EXPECT_EQ(CMixerBusStrip::MenuTargets(), (std::map<UINT, std::int32_t>{{1, kOutE}, {2, kBusB}, {3, -1}, {4, -2}}));
}

TEST_F(BusPaneTest, ADoubleClickOnTheNameRenamesTheBusInPlaceWithoutARebuild) {
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    CMixerBaseStrip* first = pane->GetStrips()[0];
    holders_.hints.clear();
    vexil_test::whenModal({[] {
        ::SetWindowTextW(::GetFocus(), u"Drums");
        vexil_test::typeKey(::GetFocus(), Qt::Key_Return);
        return true;
    }});
    const POINT at = CentreOf(a->GetNameControl());
    QTest::mouseDClick(WidgetOf(a), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    std::u16string name;
    ASSERT_EQ(topology.GetNodeName(kBusA, &name), S_OK);
    EXPECT_EQ(name, u"Drums");
    EXPECT_EQ(a->GetNameControl()->GetText(), CString(u"Drums"));
    EXPECT_NE(std::find(holders_.hints.begin(), holders_.hints.end(), 5), holders_.hints.end());
    EXPECT_EQ(pane->GetStrips()[0], first);
}

// A bus renamed in place (hint 5) renames the sends into it on the other strips: their level and
// pan controls name the new destination in their tips.
TEST_F(BusPaneTest, RenamingABusRenamesTheSendsIntoIt) {
    AddBuses(2);
    doc->Notify(nullptr, 21, -1);
    Pump();
    CMixerBusStrip* a = Strip(0);
    CMixerBusStrip* b = Strip(1);
    std::u16string nameB;
    ASSERT_EQ(topology.GetNodeName(kBusB, &nameB), S_OK);
    vexil_test::pickNextMenuItem(QString::fromStdU16String(nameB), QStringLiteral("Add &Send"));
    QTest::mouseClick(WidgetOf(a), Qt::RightButton, {}, QPoint(40, manager.GetStripsHeight() - 8));
    Pump();
    ASSERT_EQ(a->GetSends().size(), 1u);
    const SENDREC send = a->GetSends()[0];
    ASSERT_EQ(send.nDestId, kBusB);
    auto tip = [](CNWControl* c) {
        CString text;
        c->GetTipText(&text);
        return QString::fromUtf16(text.GetString());
    };
    EXPECT_TRUE(tip(send.pLevel).startsWith(QStringLiteral("Send level to ") + QString::fromStdU16String(nameB)));

    vexil_test::whenModal({[] {
        ::SetWindowTextW(::GetFocus(), u"Drums");
        vexil_test::typeKey(::GetFocus(), Qt::Key_Return);
        return true;
    }});
    const POINT at = CentreOf(b->GetNameControl());
    QTest::mouseDClick(WidgetOf(b), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    ASSERT_EQ(a->GetSends().size(), 1u);
    for (CNWControl* c : {send.pLevel, send.pLevelText})
        EXPECT_EQ(c->GetName(), CString(u"Send level to Drums"));
    ASSERT_NE(send.pPan, nullptr);
    for (CNWControl* c : {send.pPan, send.pPanText})
        EXPECT_EQ(c->GetName(), CString(u"Send pan to Drums"));
    EXPECT_TRUE(tip(send.pLevel).startsWith(QStringLiteral("Send level to Drums")));
}

TEST_F(BusPaneTest, TheNarrowItemSwapsTheButtonPictures) {
    AddBuses(2);
    ASSERT_EQ(topology.SetBusSurround(kBusB, TRUE), S_OK);
    doc->Notify(nullptr, 21, -1);
    Pump();
    ASSERT_EQ(manager.SetStripWidthMode(kBusA, 1), S_OK);
    ASSERT_EQ(manager.SetStripWidthMode(kBusB, 1), S_OK);
    pane->RefreshLayout();  // what the console frame's manager asks of its panes
    CMixerBusStrip* a = Strip(0);
    auto* b = dynamic_cast<CMixerSurroundBusStrip*>(Strip(1));
    ASSERT_NE(b, nullptr);
    auto bitmaps = [](CMixerBusStrip* s) {
        std::vector<UINT> ids{static_cast<CNWBitmapButton*>(s->GetMuteButton())->CurrentBitmap(), s->m_pSolo->CurrentBitmap()};
        if (s->m_pInterleave)
            ids.push_back(s->m_pInterleave->CurrentBitmap());
        return ids;
    };
    EXPECT_EQ(bitmaps(a), (std::vector<UINT>{437, 434, 1038}));  // a stereo bus: interleave on
    EXPECT_EQ(bitmaps(b), (std::vector<UINT>{437, 434}));
    // The name's two text values (abbreviated length, longest full name) by width.
    auto nameLook = [](CMixerBusStrip* s) {
        for (CNWControl* c : s->GetControls()) {
            GUID param = GUID_NULL, id = GUID_NULL;
            int index = 0;
            s->GetControlIdentity(c, &param, &id, &index);
            if (id == bus_strip::kNameId) {
                NWCTRLLOOK look{};
                c->GetLook(&look);
                return std::vector<int>{look.nAbbrevLength, look.nLongName};
            }
        }
        return std::vector<int>{};
    };
    EXPECT_EQ(nameLook(a), (std::vector<int>{10, 15}));
    // The fader's picture: the narrow one on a narrow strip and beside a six-channel meter; the
    // meter's scale only on a wide strip.
    // (A meter learns its channels from its source while it meters; here it is told six.) The
    // surround bus's own strip keeps the wide picture.
    auto fader = [](CMixerBusStrip* s) { return s->m_pFader->GetBitmapId(); };
    ASSERT_NE(a->m_pMeter, nullptr);
    ASSERT_NE(b->m_pMeter, nullptr);
    EXPECT_EQ(fader(a), 1053u) << "two channels";
    EXPECT_EQ(fader(b), 1053u);
    EXPECT_TRUE(a->m_pMeter->IsScaleShown());
    a->m_pMeter->SetChannelCount(6);
    pane->RefreshLayout();
    EXPECT_EQ(fader(a), 1069u);
    a->m_pMeter->SetChannelCount(2);
    pane->RefreshLayout();
    EXPECT_EQ(fader(a), 1053u);
    const int y = manager.GetStripsHeight() - 8;
    for (CMixerBusStrip* s : {a, static_cast<CMixerBusStrip*>(b)}) {
        vexil_test::pickNextMenuItem(QStringLiteral("&Narrow Strip"));
        QTest::mouseClick(WidgetOf(s), Qt::RightButton, {}, QPoint(30, y));
        Pump();
    }
    std::int32_t width = -1;
    ASSERT_EQ(manager.GetStripWidthMode(kBusA, &width), S_OK);
    EXPECT_EQ(width, 0);
    pane->RefreshLayout();
    EXPECT_EQ(bitmaps(a), (std::vector<UINT>{1081, 1084, 1078}));
    EXPECT_EQ(bitmaps(b), (std::vector<UINT>{1081, 1084}));
    EXPECT_EQ(nameLook(a), (std::vector<int>{6, 9})) << "narrow";
    EXPECT_EQ(nameLook(b), (std::vector<int>{6, 9}));
    EXPECT_EQ(fader(a), 1069u);
    EXPECT_FALSE(a->m_pMeter->IsScaleShown());
    RECT r{};
    a->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 55);
    ASSERT_EQ(manager.SetStripWidthMode(kBusB, 2), S_OK);
    pane->RefreshLayout();
    EXPECT_EQ(bitmaps(b), (std::vector<UINT>{437, 434}));
}

}  // namespace
