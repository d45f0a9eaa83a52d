// The bus strip base on buses of the real audio graph: the mute and solo bindings, the meter
// pictures by channel count, the meters switched off from the strip menu, the double-click
// actions through real mouse input, the drop mark's side, the commands handed to the pane and a
// strip whose bus was deleted.

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <memory>
#include <vector>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "model/seq/bus_routing.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/fake_vu_meter.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/program_widget_connections.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/bus_strip_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_bus_strip.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"

namespace strip_test {
namespace {

// The base with the least a strip kind adds: a header row of name, mute, solo and peak label and
// a meter area below it.
class BareBusStrip final : public CTVBusStrip {
public:
    using CTVBusStrip::CTVBusStrip;
    void LoadWidgetOrder() override {}
    void RecalcLayout() override {
        CTVStripBase::RecalcLayout();
        const SIZE button{16, 14};
        const POINT muteAt{m_header.right - 90, 2}, soloAt{m_header.right - 72, 2}, peakAt{m_header.right - 50, 2};
        m_mute->SetSize(&button, FALSE);
        m_mute->SetPosition(&muteAt, FALSE);
        m_solo->SetSize(&button, FALSE);
        m_solo->SetPosition(&soloAt, FALSE);
        const SIZE peak{30, 14};
        m_peak->SetSize(&peak, FALSE);
        m_peak->SetPosition(&peakAt, FALSE);
        const SIZE name{60, 15};
        const POINT nameAt{48, 2};
        m_name->SetSize(&name, FALSE);
        m_name->SetPosition(&nameAt, FALSE);
        // This strip lays out no widgets: the effects chain and the output chooser stay hidden.
        m_fx->SetVisible(0);
        m_output->SetVisible(0);
        FitMeters();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            dc.FillSolidRect(&m_client, RGB(255, 255, 255));
            PaintBackground(&dc);
            DrawFocusMark(&dc);
            return 0;
        }
        return CTVBusStrip::WindowProc(message, wParam, lParam);
    }
};

class BusStripTest : public bus_strip_test::BusStripFixture {
public:
    BareBusStrip* MakeBusStrip(std::int32_t busId, int y = 0) { return BusStripFixture::MakeBusStrip<BareBusStrip>(busId, y); }
    void DoubleClick(CWnd* w, QPoint at, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseDClick(Widget(w), Qt::LeftButton, mods, at);
        stripPump();
    }
    COLORREF Pixel(CWnd* w, int x, int y) {
        w->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(w->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(w->GetSafeHwnd(), dc);
        return c;
    }
};

TEST_F(BusStripTest, MuteAndSoloBindToTheBusParametersUnderTheBusContainer) {
    vexil_test::FakeWidgetConnectionFactory connections;
    BareBusStrip* strip = MakeBusStrip(101);
    ASSERT_EQ(strip->BindHeaderControls(), 0);
    ASSERT_EQ(connections.creations, 2);
    const WidgetConnectionParams solo = connections.last->params;
    EXPECT_EQ(CString(solo.name), CString(u"bussolo"));
    EXPECT_EQ(solo.parameter, CTVBusStrip::kBusSoloParam);
    EXPECT_EQ(solo.container, CTVBusStrip::kBusContainer);
    EXPECT_EQ(solo.containerIndex, 101u);
    EXPECT_EQ(solo.connectionType, CTVBusStrip::kSwitchConnection);
    EXPECT_EQ(solo.parameterIndex, static_cast<std::uint32_t>(-1));
    auto* mute = static_cast<vexil_test::FakeWidgetConnection*>(strip->GetMuteButton()->GetParamConnection());
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(CString(mute->params.name), CString(u"busmute"));
    EXPECT_EQ(mute->params.parameter, CTVBusStrip::kBusMuteParam);
    EXPECT_EQ(mute->params.containerIndex, 101u);

    // The mute button's value decides IsMuted.
    EXPECT_FALSE(strip->IsMuted());
    strip->GetMuteButton()->SetValue(1.0, TRUE);
    EXPECT_TRUE(strip->IsMuted());

    // A failing first binding is answered and the solo button is not bound.
    vexil_test::FakeWidgetConnectionFactory failing;
    failing.result = E_OUTOFMEMORY;
    BareBusStrip* other = MakeBusStrip(100, 70);
    EXPECT_EQ(other->BindHeaderControls(), E_OUTOFMEMORY);
    EXPECT_EQ(failing.creations, 1);
}

TEST_F(BusStripTest, MeterPicturesFollowTheChannelCount) {
    BareBusStrip* strip = MakeBusStrip(100);
    struct Case {
        int channels;
        UINT vertical, horizontal;
    } const cases[] = {{2, 1406, 1407}, {6, 2287, 2288}, {8, 2375, 2376}, {3, 2287, 2288}, {7, 2375, 2376}};
    for (const Case& c : cases) {
        vexil_test::FakeVUMeter source(c.channels);
        for (CNWMeterCtrl* meter : {strip->GetHorizontalMeter(), strip->GetVerticalMeter()})
            meter->SetVUMeter(&source);
        strip->LayoutMeters();
        EXPECT_EQ(static_cast<CNWBitmapVUMeter*>(strip->GetVerticalMeter())->GetMeterBitmap(), c.vertical)
            << c.channels;
        EXPECT_EQ(static_cast<CNWBitmapVUMeter*>(strip->GetHorizontalMeter())->GetMeterBitmap(), c.horizontal)
            << c.channels;
        for (CNWMeterCtrl* meter : {strip->GetHorizontalMeter(), strip->GetVerticalMeter()})
            meter->SetVUMeter(nullptr);
    }
}

// "Show Meters" chosen from the strip's menu (a right click on its header): the item is
// checked while the meters show; off, the meters stay hidden and unfed; on again, they show.
TEST_F(BusStripTest, MetersOffFromTheMenuStayHiddenAndUnfed) {
    BareBusStrip* strip = MakeBusStrip(100);
    ASSERT_TRUE(strip->ArePlaybackMetersOn());
    EXPECT_TRUE(strip->GetHorizontalMeter()->IsVisible());
    EXPECT_FALSE(strip->GetVerticalMeter()->IsVisible());
    const auto chooseShowMeters = [&] {
        bool checked = false;
        bool found = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            QAction* item = menu->actions().front();
            found = true;
            checked = item->isChecked();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return true;
        }});
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(24, 8));
        stripPump();
        EXPECT_TRUE(found);
        return checked;
    };

    EXPECT_TRUE(chooseShowMeters()) << "checked while the meters show";
    EXPECT_FALSE(strip->ArePlaybackMetersOn());
    strip->RecalcLayout();
    EXPECT_FALSE(strip->GetHorizontalMeter()->IsVisible());
    EXPECT_FALSE(strip->GetVerticalMeter()->IsVisible());
    strip->MeterConnect(TRUE);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), nullptr);
    EXPECT_EQ(strip->GetVerticalMeter()->GetVUMeter(), nullptr);

    // Back on: the alternative name layout shows the vertical meter instead.
    EXPECT_FALSE(chooseShowMeters());
    EXPECT_TRUE(strip->ArePlaybackMetersOn());
    strip->SetAltNameLayout(TRUE);
    strip->RecalcLayout();
    EXPECT_FALSE(strip->GetHorizontalMeter()->IsVisible());
    EXPECT_TRUE(strip->GetVerticalMeter()->IsVisible());
}

TEST_F(BusStripTest, DoubleClicksOutsideTheHeaderLeftEndAskThePane) {
    BareBusStrip* strip = MakeBusStrip(100);
    view->commands.clear();
    DoubleClick(strip, QPoint(20, 8));
    EXPECT_TRUE(view->commands.empty());
    DoubleClick(strip, QPoint(140, 8));
    EXPECT_EQ(view->commands, (std::vector<UINT>{CTVBusStrip::kCmdPaneDoubleClick}));
    // On a control the control takes it.
    view->commands.clear();
    const RECT& mute = strip->GetMuteButton()->GetRect();
    DoubleClick(strip, QPoint((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2));
    EXPECT_TRUE(view->commands.empty());
}

TEST_F(BusStripTest, DoubleClickOnThePeakLabelResetsTheMeters) {
    BareBusStrip* strip = MakeBusStrip(100);
    vexil_test::FakeVUMeter source(2);
    for (CNWMeterCtrl* meter : {strip->GetHorizontalMeter(), strip->GetVerticalMeter()})
        meter->SetVUMeter(&source);
    const int before = source.maxResets;
    const RECT& peak = strip->GetPeakLabel()->GetRect();
    DoubleClick(strip, QPoint((peak.left + peak.right) / 2, (peak.top + peak.bottom) / 2));
    EXPECT_GT(source.maxResets, before);
    for (CNWMeterCtrl* meter : {strip->GetHorizontalMeter(), strip->GetVerticalMeter()})
        meter->SetVUMeter(nullptr);
}

TEST_F(BusStripTest, DropMarkStandsOnTheSideOfTheDraggedStrip) {
    BareBusStrip* first = MakeBusStrip(100, 0);
    BareBusStrip* second = MakeBusStrip(101, 70);
    EXPECT_EQ(first->GetBusPosition(), 0);
    EXPECT_EQ(second->GetBusPosition(), 1);
    const COLORREF red = RGB(255, 0, 0);
    // Dragging the second strip over the first: the mark is at the first's top.
    first->SetDragSourcePosition(1);
    first->SetHighlighted(TRUE);
    EXPECT_EQ(Pixel(first, 100, 3), red);
    EXPECT_NE(Pixel(first, 100, 58), red);
    // Dragging the first over the second: at the second's bottom.
    second->SetDragSourcePosition(0);
    second->SetHighlighted(TRUE);
    EXPECT_EQ(Pixel(second, 100, 58), red);
    EXPECT_NE(Pixel(second, 100, 3), red);
    second->SetHighlighted(FALSE);
    EXPECT_NE(Pixel(second, 100, 58), red);
}

TEST_F(BusStripTest, InsertAndDeleteCommandsGoToThePane) {
    BareBusStrip* strip = MakeBusStrip(100);
    view->commands.clear();
    for (const UINT id : {CTVBusStrip::kCmdInsertBus, CTVBusStrip::kCmdDeleteBus, CTVBusStrip::kCmdInsertSurroundBus})
        EXPECT_TRUE(strip->OnContextCommand(id));
    // Posted: they reach the pane once the strip's own handling has returned.
    EXPECT_TRUE(view->commands.empty());
    stripPump();
    EXPECT_EQ(view->commands, (std::vector<UINT>{33826, 33827, 33907}));
}

TEST_F(BusStripTest, AStripWhoseBusWasDeletedAnswersWithoutABus) {
    BareBusStrip* strip = MakeBusStrip(101);
    EXPECT_NE(strip->GetBusNode(), nullptr);
    EXPECT_TRUE(strip->GetEffectsBin(nullptr));
    ASSERT_EQ(DeleteBusNode(&graph, 101), S_OK);
    EXPECT_EQ(strip->GetBusNode(), nullptr);
    IEffectsBin* bin = reinterpret_cast<IEffectsBin*>(&graph);
    EXPECT_FALSE(strip->GetEffectsBin(&bin));
    EXPECT_EQ(strip->GetBusPosition(), 0);
    strip->OnViewHint(24);
    strip->OnViewHint(31);
    EXPECT_EQ(strip->GetHorizontalMeter()->GetVUMeter(), nullptr);
}

TEST_F(BusStripTest, AddSendMenuSendsToABusOrToANewOne) {
    BareBusStrip* strip = MakeBusStrip(100);
    IAudioProcessor* other = nullptr;
    ASSERT_EQ(graph.GetNode(101, &other, nullptr), S_OK);
    other->SetName(u"Echo");
    auto menuWithThreeItems = [] {
        HMENU menu = ::CreatePopupMenu();
        for (UINT id : {33826u, 33827u, 33828u})
            ::AppendMenuW(menu, MF_STRING, id, u"item");
        return menu;
    };
    CMenu menu;
    menu.Attach(menuWithThreeItems());
    strip->UpdateContextMenu(&menu);
    HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 2);
    ASSERT_NE(popup, nullptr);
    const int count = ::GetMenuItemCount(popup);
    ASSERT_GE(count, 4);
    // The destinations, a separator and the two new-bus items, enabled while not recording.
    std::vector<UINT> ids;
    UINT echo = 0;
    for (int i = 0; i < count; ++i) {
        ids.push_back(::GetMenuItemID(popup, i));
        WCHAR text[64] = {};
        ::GetMenuStringW(popup, i, text, 63, MF_BYPOSITION);
        if (CString(text) == CString(u"Echo"))
            echo = ids.back();
    }
    ASSERT_NE(echo, 0u);
    const UINT newStereo = ids[static_cast<std::size_t>(count - 2)];
    const UINT newSurround = ids[static_cast<std::size_t>(count - 1)];
    EXPECT_EQ(::GetMenuState(popup, newStereo, MF_BYCOMMAND) & MF_GRAYED, 0u);

    std::uint32_t busesBefore = 0;
    ASSERT_EQ(graph.GetBusCount(&busesBefore, 0), S_OK);
    EXPECT_TRUE(strip->OnContextCommand(echo));
    std::int32_t output = 0;
    CString targetName;
    ASSERT_EQ(GetSendTarget(&graph, 100, 0, &output, &targetName), S_OK);
    EXPECT_EQ(targetName, CString(u"Echo"));
    EXPECT_TRUE(strip->OnContextCommand(newStereo));
    EXPECT_TRUE(strip->OnContextCommand(newSurround));
    std::uint32_t busesAfter = 0;
    ASSERT_EQ(graph.GetBusCount(&busesAfter, 0), S_OK);
    EXPECT_EQ(busesAfter, busesBefore + 2);

    // While recording the two new-bus items are grey.
    engine.recording = TRUE;
    CMenu again;
    again.Attach(menuWithThreeItems());
    strip->UpdateContextMenu(&again);
    HMENU grey = ::GetSubMenu(again.GetSafeHmenu(), 2);
    ASSERT_NE(grey, nullptr);
    const int n = ::GetMenuItemCount(grey);
    EXPECT_NE(::GetMenuState(grey, n - 1, MF_BYPOSITION) & MF_GRAYED, 0u);
    EXPECT_NE(::GetMenuState(grey, n - 2, MF_BYPOSITION) & MF_GRAYED, 0u);
    engine.recording = FALSE;
}

}  // namespace
}  // namespace strip_test

namespace strip_test {
namespace {

// Bus strips whose mute and solo buttons are bound to groups of the real automation library: the
// strip menu's arm item arms every group of the bus, and disarms them again.
class BusArmTest : public BusStripTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        automation = library.NewDocument(&time);
        ASSERT_TRUE(automation);
        BusStripTest::SetUp();
    }
    IAutomationDoc* ProjectAutomation() override { return automation.Get(); }
    static bool Armed(CTVControl* control) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        EXPECT_EQ(control->GetParamConnection()->GetConnectionGroup(group.GetAddressOf()), S_OK);
        return group && group->IsRecordEnabled() == S_OK;
    }
    // A right click on the strip's header opens its menu; the arm item is described (checked,
    // enabled) and chosen when it is enabled.
    std::pair<bool, bool> ChooseArm(CTVStripBase* strip) {
        std::pair<bool, bool> seen{false, false};
        bool found = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("Automation Recor&d")) {
                    found = true;
                    seen = {a->isChecked(), a->isEnabled()};
                    if (a->isEnabled()) {
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                        return true;
                    }
                }
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }});
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, QPoint(24, 8));
        stripPump();
        EXPECT_TRUE(found);
        return seen;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> automation;
    vexil_test::ProgramWidgetConnections connections;
};

TEST_F(BusArmTest, TheArmItemArmsEveryGroupOfTheBusAndDisarmsThemAgainAndIsGreyWhilePlaying) {
    // The stereo bus strip binds its controls to the bus's parameters when its window is made;
    // the volume and pan groups record continuous values.
    auto* strip = BusStripFixture::MakeBusStrip<CTVAudioBusStrip>(100);
    auto* other = BusStripFixture::MakeBusStrip<CTVAudioBusStrip>(101, 70);
    ASSERT_NE(strip->GetVolume()->GetParamConnection(), nullptr);
    ASSERT_NE(strip->GetPan(), nullptr);
    ASSERT_NE(other->GetVolume()->GetParamConnection(), nullptr);
    ASSERT_FALSE(Armed(strip->GetVolume()));
    doc->SetModifiedFlag(FALSE);
    EXPECT_EQ(ChooseArm(strip), (std::pair<bool, bool>(false, true)));
    EXPECT_TRUE(Armed(strip->GetVolume()));
    EXPECT_TRUE(Armed(strip->GetPan()));
    EXPECT_FALSE(Armed(other->GetVolume())) << "another bus's groups stay as they were";
    EXPECT_TRUE(strip->IsAutomationArmed());
    EXPECT_TRUE(doc->IsModified());
    // One armed group is enough for the item to show checked and to disarm them all.
    {
        platform::com::ComPtr<IParamConnectionGroup> volume;
        ASSERT_EQ(strip->GetVolume()->GetParamConnection()->GetConnectionGroup(volume.GetAddressOf()), S_OK);
        ASSERT_EQ(volume->EnableRecord(FALSE), S_OK);
    }
    ASSERT_TRUE(Armed(strip->GetPan()));
    EXPECT_EQ(ChooseArm(strip), (std::pair<bool, bool>(true, true)));
    EXPECT_FALSE(Armed(strip->GetVolume()));
    EXPECT_FALSE(Armed(strip->GetPan()));
    EXPECT_FALSE(strip->IsAutomationArmed());
    // While the transport plays the item is grey and arms nothing.
    engine.playing = TRUE;
    EXPECT_EQ(ChooseArm(strip), (std::pair<bool, bool>(false, false)));
    EXPECT_FALSE(Armed(strip->GetVolume()));
    engine.playing = FALSE;
}

}  // namespace
}  // namespace strip_test
