// The controller sliders of the console's MIDI track strip on a real project track over the real
// automation library: the default assignments give four bound sliders with a MIDI output
// connection each, a drag on one reaches that connection through the parameter's group, the
// slider's menu (real right click, real menu) reassigns it through the MIDI parameter dialog
// (real keys into its boxes), and rebuilding keeps bindings that still match.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "audio/graph/topology_manager.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "panels/automation/widget_automation_menus.h"
#include "tests/app/console_strip_fixture.h"
#include "tests/support/fake_controller_pickers.h"
// Qt's keyword macro would rename the fake bin's slot list.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_effects_bin.h"
#pragma pop_macro("slots")
#include "tests/support/fake_track_connection_factory.h"
#include "tests/support/loopback_midi_output.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"
#include "ui/views/console/mixer_midi_track_strip.h"

namespace {

using namespace console_test;
namespace mts = midi_track_strip;

const std::vector<MIXMIDICTRL> kDefaults{MIXMIDICTRL{0xB0, 91, 0}, MIXMIDICTRL{0xB0, 93, 0},
                                         MIXMIDICTRL{0xB0, 11, 0}, MIXMIDICTRL{0xB0, 74, 0}};

class MidiControllerSliders : public StripTest {
protected:
    void SetUp() override {
        StripTest::SetUp();
        SetWidgetAutomationMenus(&menus);
        SetControllerPickerCreator(&pickers);
        ProjectAudio()->topologyOverride = &topology;
        CSeq* seq = doc->GetSeq();
        track = CTrack::CreateTrack(seq, kStripId, 0, 1);  // a MIDI track
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(seq->AddTrack(track), S_OK);
        ASSERT_NE(track->GetMidiConnections(), nullptr);
        ASSERT_EQ(manager.RegisterStrip(kStripId, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), nullptr, &kDefaults),
                  S_OK);
        manager.SetModuleState(CMixerMidiTrackStrip::kModControllers, 2);
        frame.document = doc;
        frame.area.bottom = manager.GetStripsHeight();
        ::MoveWindow(parent.GetSafeHwnd(), 50, 50, 200, manager.GetStripsHeight() + 20, TRUE);
    }
    void TearDown() override {
        if (strip)
            strip->DestroyWindow();
        made.reset();
        SetControllerPickerCreator(nullptr);
        SetWidgetAutomationMenus(nullptr);
        StripTest::TearDown();
    }
    CMixerMidiTrackStrip* MakeMidiStrip() {
        made = std::make_unique<CMixerMidiTrackStrip>(&frame.panes[0], doc, kStripId);
        strip = made.get();
        EXPECT_TRUE(strip->CreateStrip(&parent, frame.area, 301));
        strip->RecalcLayout();
        Pump();
        return strip;
    }
    // The track's MIDI output connection of the parameter, or null.
    vexil_test::FakeTrackMidiConnection* Connection(const GUID& type, std::uint32_t number) {
        ITrackMidiConnection* found = nullptr;
        if (track->GetMidiConnections()->FindTrackMidiConnection(type, number, &found, nullptr) != S_OK)
            return nullptr;
        return dynamic_cast<vexil_test::FakeTrackMidiConnection*>(found);
    }
    static GUID BoundType(CMixerBaseStrip* s, CNWControl* c, std::uint32_t* number) {
        GUID type = GUID_NULL;
        *number = 0xFFFFFFFF;
        if (CStripBinding* b = s->GetBinding(c))
            b->GetParameterAttributes(&type, number);
        return type;
    }
    std::vector<MIXMIDICTRL> Assignments() {
        std::vector<MIXMIDICTRL> list;
        manager.GetMidiControls(kStripId, &list);
        return list;
    }
    // A right click on slider i, the assignment item chosen, and the dialog driven by the steps
    // (each on its own turn of the loop) and closed with OK or Cancel. The menu's texts.
    QStringList EditThroughMenu(std::size_t i, std::vector<std::function<void(HWND)>> steps, bool ok) {
        QStringList texts;
        vexil_test::whenModal({[&] {
            QMenu* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m)
                return false;
            QAction* pick = nullptr;
            for (QAction* a : m->actions()) {
                texts.push_back(QString(a->text()).remove(u'&'));
                if (texts.back() == QStringLiteral("Remote Control..."))
                    pick = a;
            }
            if (pick)
                QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(pick).center());
            else
                m->close();
            return true;
        }});
        steps.push_back([ok](HWND d) { dialog_input::ClickEditDialogButton(d, ok ? IDOK : IDCANCEL); });
        dialog_input::WhenDialogWith(CMidiParamDialogBase::kNumberBox, std::move(steps));
        CNWControl* slider = strip->GetControllerSliders().at(i);
        const POINT at = CentreOf(slider);
        QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        return texts;
    }
    // Keys into the dialog's kind box: Home, then Down `steps` times (0 is the pitch wheel).
    static std::function<void(HWND)> PickKind(int steps) {
        return [steps](HWND d) {
            HWND box = GetDlgItem(d, CMidiParamDialogBase::kTypeBox);
            SetFocus(box);
            QWidget* w = platform::ui::qt::widgetOf(box);
            QTest::keyClick(w, Qt::Key_Home);
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(w, Qt::Key_Down);
        };
    }
    void Drag(CNWControl* c, int dx) {
        const POINT at = CentreOf(c);
        QWidget* w = WidgetOf(strip);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
        for (int step = 1; step <= 8; ++step) {
            QTest::mouseMove(w, QPoint(at.x + dx * step / 8, at.y));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(at.x + dx, at.y));
        Pump();
    }

    vexil_test::FakeTrackConnectionFactory factory;  // registered before the track is made
    CWidgetAutomationMenus menus;
    vexil_test::FakeControllerPickerCreator pickers;
    CTopologyManager topology;
    vexil_test::FakeTrackEffectsBins bins;
    CTrack* track = nullptr;
    std::unique_ptr<CMixerMidiTrackStrip> made;
    CMixerMidiTrackStrip* strip = nullptr;
};

TEST_F(MidiControllerSliders, DefaultAssignmentsGiveFourBoundSlidersAndADragReachesTheConnection) {
    MakeMidiStrip();
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    const auto& sliders = strip->GetControllerSliders();
    ASSERT_EQ(sliders.size(), 4u);
    const char16_t* labels[] = {u"CC91", u"CC93", u"CC11", u"CC74"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sliders[i]->GetName(), CString(labels[i]));
        std::uint32_t number = 0;
        EXPECT_EQ(BoundType(strip, sliders[i], &number), mts::kController);
        EXPECT_EQ(number, static_cast<std::uint32_t>(kDefaults[i].number));
        vexil_test::FakeTrackMidiConnection* c = Connection(mts::kController, number);
        ASSERT_NE(c, nullptr) << "every assignment has its connection";
        EXPECT_EQ(c->messageType, 0);
        EXPECT_EQ(c->controller, kDefaults[i].number);
        // Stacked in module 5, 2 pixels apart, the strip's width.
        EXPECT_TRUE(sliders[i]->IsVisible());
        if (i > 0)
            EXPECT_EQ(sliders[i]->GetRect().top, sliders[i - 1]->GetRect().bottom + 2);
    }
    // Controller 11 and 74 were made for the sliders; 91 and 93 are the track's own.
    EXPECT_FALSE(Connection(mts::kController, 11)->IsDefault());
    EXPECT_TRUE(Connection(mts::kController, 91)->IsDefault());

    // A drag on the CC 11 slider reaches the track's CC 11 connection through the group.
    vexil_test::FakeTrackMidiConnection* cc11 = Connection(mts::kController, 11);
    cc11->notified.clear();
    Drag(sliders[2], 40);
    ASSERT_FALSE(cc11->notified.empty()) << "the connection hears the drag";
    EXPECT_GT(sliders[2]->GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(cc11->notified.back(), sliders[2]->GetValue());
    ComPtr<IParamConnectionGroup> group = GroupOf(strip->GetBinding(sliders[2]));
    ASSERT_TRUE(group);
    double value = -1;
    ASSERT_EQ(group->GetCurrentValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, sliders[2]->GetValue());
    EXPECT_TRUE(Connection(mts::kController, 74)->notified.empty()) << "other controllers stay";

    // Outside the tall state of module 5 the sliders hide.
    manager.SetModuleState(CMixerMidiTrackStrip::kModControllers, 1);
    strip->RecalcLayout();
    for (CNWControl* c : sliders)
        EXPECT_FALSE(c->IsVisible());
}

TEST_F(MidiControllerSliders, TheSliderMenuReassignsThroughTheDialogAndCancelChangesNothing) {
    MakeMidiStrip();
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    CNWHorizGradientCtrl* third = strip->GetControllerSliders().at(2);
    ASSERT_NE(Connection(mts::kController, 11), nullptr);

    // Cancelled: assignment, label, binding and connection as they were.
    CStripBinding* before = strip->GetBinding(third);
    const QStringList texts = EditThroughMenu(2, {PickKind(0)}, false);
    EXPECT_TRUE(texts.contains(QStringLiteral("Remote Control..."))) << texts.join(u'|').toStdString();
    EXPECT_EQ(Assignments(), kDefaults);
    EXPECT_EQ(third->GetName(), CString(u"CC11"));
    EXPECT_EQ(strip->GetBinding(third), before);
    EXPECT_NE(Connection(mts::kController, 11), nullptr);

    // Confirmed with the pitch wheel: relabelled, bound to the wheel, a wheel connection made and
    // the controller 11 one removed.
    EditThroughMenu(2, {PickKind(0)}, true);
    ASSERT_EQ(Assignments().at(2).kind, mts::kKindWheel);
    EXPECT_EQ(Assignments().at(2).channel, 0);
    EXPECT_EQ(third->GetName(), CString(u"Wheel"));
    std::uint32_t number = 0;
    EXPECT_EQ(BoundType(strip, third, &number), mts::kPitchWheel);
    vexil_test::FakeTrackMidiConnection* wheel = Connection(mts::kPitchWheel, number);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->messageType, 6);
    EXPECT_EQ(wheel->channel, 0);
    EXPECT_EQ(Connection(mts::kController, 11), nullptr) << "no envelope uses controller 11";
    EXPECT_EQ(strip->GetControllerSliders().size(), 4u);
    // The other sliders keep theirs.
    EXPECT_EQ(strip->GetControllerSliders()[3]->GetName(), CString(u"CC74"));
    EXPECT_NE(Connection(mts::kController, 74), nullptr);

    // Aftertouch, the second kind in the box: "Aft", message kind 9, the wheel connection gone.
    EditThroughMenu(2, {PickKind(1)}, true);
    EXPECT_EQ(Assignments().at(2).kind, mts::kKindAftertouch);
    EXPECT_EQ(third->GetName(), CString(u"Aft"));
    EXPECT_EQ(BoundType(strip, third, &number), mts::kAftertouch);
    ASSERT_NE(Connection(mts::kAftertouch, number), nullptr);
    EXPECT_EQ(Connection(mts::kAftertouch, number)->messageType, 9);
    EXPECT_EQ(Connection(mts::kPitchWheel, number), nullptr);
}

TEST_F(MidiControllerSliders, AMatchingBindingIsKeptAcrossRebuildsAndTheTracksOwnConnectionsStay) {
    MakeMidiStrip();
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    CNWHorizGradientCtrl* first = strip->GetControllerSliders().at(0);
    // Controller 7 on channel 3: parameter number 0x03000007, on binding and connection.
    ASSERT_EQ(manager.SetMidiControl(kStripId, 0, MIXMIDICTRL{0xB0, 7, 3}), S_OK);
    ASSERT_EQ(strip->RebuildControllerSliders(), S_OK);
    std::uint32_t number = 0;
    EXPECT_EQ(BoundType(strip, first, &number), mts::kController);
    EXPECT_EQ(number, 0x03000007u);
    vexil_test::FakeTrackMidiConnection* c = Connection(mts::kController, 0x03000007u);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->channel, 3);
    EXPECT_EQ(c->controller, 7);
    EXPECT_EQ(first->GetName(), CString(u"CC7"));
    CStripBinding* binding = strip->GetBinding(first);
    ASSERT_EQ(strip->RebuildControllerSliders(), S_OK);
    EXPECT_EQ(strip->GetBinding(first), binding) << "a matching binding stands";
    EXPECT_EQ(strip->GetControllerSliders().size(), 4u);
    // Moving off controller 91 leaves the track's own reverb connection.
    EXPECT_NE(Connection(mts::kController, 91), nullptr);

    // RPN and NRPN kinds take their numbers into their own fields.
    ASSERT_EQ(manager.SetMidiControl(kStripId, 1, MIXMIDICTRL{0x60, 2, 1}), S_OK);
    ASSERT_EQ(manager.SetMidiControl(kStripId, 3, MIXMIDICTRL{0x70, 300, 0}), S_OK);
    ASSERT_EQ(strip->RebuildControllerSliders(), S_OK);
    EXPECT_EQ(strip->GetControllerSliders()[1]->GetName(), CString(u"RPN2"));
    EXPECT_EQ(strip->GetControllerSliders()[3]->GetName(), CString(u"NRPN300"));
    ASSERT_NE(Connection(mts::kRpn, 0x01000002u), nullptr);
    EXPECT_EQ(Connection(mts::kRpn, 0x01000002u)->messageType, 2);
    EXPECT_EQ(Connection(mts::kRpn, 0x01000002u)->rpn, 2);
    ASSERT_NE(Connection(mts::kNrpn, 300), nullptr);
    EXPECT_EQ(Connection(mts::kNrpn, 300)->messageType, 1);
    EXPECT_EQ(Connection(mts::kNrpn, 300)->nrpn, 300);
    EXPECT_EQ(Connection(mts::kController, 74), nullptr);

    // A refused kind ends the rebuild with E_INVALIDARG; the sliders stay.
    ASSERT_EQ(manager.SetMidiControl(kStripId, 2, MIXMIDICTRL{0x90, 1, 0}), S_OK);
    EXPECT_EQ(strip->RebuildControllerSliders(), E_INVALIDARG);
    EXPECT_EQ(strip->GetControllerSliders().size(), 4u);
}

TEST_F(MidiControllerSliders, AConnectionThatCannotJoinItsGroupIsReleasedAndEndsTheRebuild) {
    MakeMidiStrip();
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    factory.bindResult = E_ACCESSDENIED;
    factory.log->clear();
    ASSERT_EQ(manager.SetMidiControl(kStripId, 3, MIXMIDICTRL{0xB0, 1, 0}), S_OK);
    EXPECT_EQ(strip->RebuildControllerSliders(), E_FAIL);
    EXPECT_EQ(Connection(mts::kController, 1), nullptr) << "not left in the track's list";
    EXPECT_NE(std::find(factory.log->begin(), factory.log->end(), "destroyed out"), factory.log->end())
        << "and released";
    EXPECT_EQ(strip->GetBinding(strip->GetControllerSliders()[3]), nullptr);
    // Once the group takes it, the next rebuild binds the slider.
    factory.bindResult = S_OK;
    EXPECT_EQ(strip->RebuildControllerSliders(), S_OK);
    EXPECT_NE(Connection(mts::kController, 1), nullptr);
    EXPECT_EQ(strip->GetControllerSliders()[3]->GetName(), CString(u"CC1"));
}

// The input-echo button shows its "follows" picture while input echo follows the current track
// and the strip's track is the one that receives it.
TEST_F(MidiControllerSliders, TheEchoButtonShowsWhenEchoFollowsItsTrack) {
    MakeMidiStrip();
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    struct Restore {
        bool was = GetAlwaysEchoCurrentTrack();
        ~Restore() { SetAlwaysEchoCurrentTrack(was); }
    } restore;
    SetAlwaysEchoCurrentTrack(true);
    engine_.current = doc->GetSeq();  // the engine's project: its current track gets the echo
    track->GetStrip().SetOutputPort(0);
    doc->SetCurrentTrack(kStripId, FALSE);
    ASSERT_EQ(GetCurrentEchoTrackId(), kStripId);
    strip->UpdateAll();
    EXPECT_EQ(strip->m_pEcho->CurrentBitmap(), 1051u);
    ASSERT_EQ(manager.SetStripWidthMode(kStripId, 0), S_OK);
    strip->RefreshLooks();
    EXPECT_EQ(strip->m_pEcho->CurrentBitmap(), 1074u) << "the narrow picture";
    SetAlwaysEchoCurrentTrack(false);
    strip->UpdateAll();
    EXPECT_EQ(strip->m_pEcho->CurrentBitmap(), 1075u);
    ASSERT_EQ(manager.SetStripWidthMode(kStripId, 1), S_OK);
    strip->RefreshLooks();
    EXPECT_EQ(strip->m_pEcho->CurrentBitmap(), 1036u);
    // The echo goes to another track again, so that no later strip of this id starts out as
    // the echo's.
    ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 1999, 0, 1), nullptr);
    doc->SetCurrentTrack(1999, FALSE);
    EXPECT_EQ(GetCurrentEchoTrackId(), 1999);
    engine_.current = nullptr;
}

// A MIDI track has no sends and no level meter: its strip menu drops the send submenu and the
// separator after it, and the two meter items.
TEST_F(MidiControllerSliders, TheStripMenuHasNoSendSubmenuNorMeterItemsAndTheStripNoSends) {
    MakeMidiStrip();
    HMENU holder = nullptr;
    HMENU menu = strip->LoadContextMenu(&holder);
    ASSERT_NE(menu, nullptr);
    const int before = ::GetMenuItemCount(menu);
    ASSERT_NE(::GetSubMenu(menu, 2), nullptr) << "the menu's third item is the send submenu";
    for (UINT id : {UINT{CMixerBaseStrip::kCmdMetersA}, UINT{CMixerBaseStrip::kCmdKindItemA}})
        ASSERT_NE(::GetMenuState(menu, id, MF_BYCOMMAND), UINT(-1)) << "the loaded menu has item " << id;
    strip->PrepareContextMenu(menu, nullptr);
    EXPECT_EQ(::GetMenuItemCount(menu), before - 4);
    for (UINT id : {UINT{CMixerBaseStrip::kCmdMetersA}, UINT{CMixerBaseStrip::kCmdKindItemA}})
        EXPECT_EQ(::GetMenuState(menu, id, MF_BYCOMMAND), UINT(-1)) << id;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
        EXPECT_EQ(::GetSubMenu(menu, i), nullptr) << i;
    EXPECT_EQ(::GetMenuItemID(menu, 2), UINT{CMixerTrackStrip::kCmdInsertAudio});
    ::DestroyMenu(holder);
    // A MIDI track has no sends: the send states have nothing to update.
    EXPECT_TRUE(strip->GetSends().empty());
    EXPECT_EQ(strip->UpdateSendStates(), 1);
}

// A settings registry of the test's own, made before the automation library registers in it.
struct OwnRegistry {
    vexil_test::ScopedRegistryFolder registry;
};

// The strip over the program's own track connections: the track's controller 7 and 10
// connections send on the track's MIDI output, here port 0 on a loopback pair, channel 3.
class MidiStripHeard : private OwnRegistry, public MidiControllerSliders {
protected:
    void SetUp() override {
        // Before the track is made, so that its own connections are the program's.
        SetTrackMidiConnectionFactory(&programConnections);
        MidiControllerSliders::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(output.Open());
        // The project is the engine's, as the shell makes it when the project takes the engine.
        SetActiveSeq(doc->GetSeq());
        track->GetStrip().SetOutputPort(0);
        track->GetStrip().SetChannel(2);
    }
    void TearDown() override {
        SetActiveSeq(nullptr);
        MidiControllerSliders::TearDown();
        SetTrackMidiConnectionFactory(nullptr);
        inputs.RemoveAll();
        output.Close();
    }
    // The values of the controller's messages on channel 3 among what the pair carried; any other
    // message fails the test.
    std::vector<int> Heard(int controller) {
        std::vector<int> values;
        for (const LoopbackMidiOutput::Bytes& m : output.Heard()) {
            EXPECT_EQ(m.size(), 3u);
            if (m.size() != 3)
                continue;
            EXPECT_EQ(m[0], 0xB2) << "a controller on channel 3";
            EXPECT_EQ(m[1], controller);
            values.push_back(m[2]);
        }
        return values;
    }
    void DragUp(CNWControl* c, int dy) {
        const POINT at = CentreOf(c);
        QWidget* w = WidgetOf(strip);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
        for (int step = 1; step <= 8; ++step) {
            QTest::mouseMove(w, QPoint(at.x + dy * step / 8, at.y - dy * step / 8));
            Pump();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(at.x + dy, at.y - dy));
        Pump();
    }

    LoopbackMidiOutput output{u"Console Out"};
    CMidiInConnectionMgr inputs;
    CTrackConnectionFactory programConnections{inputs};
};

// The volume knob is heard as controller 7 on the track's port and channel while it is dragged:
// up raises the level above the unity 101, down lowers it below; the pan slider is heard as
// controller 10.
TEST_F(MidiStripHeard, TheVolumeKnobAndPanAreHeardAsControllersOnTheTracksOutput) {
    MakeMidiStrip();
    ASSERT_EQ(strip->GetCreateResult(), S_OK);
    ASSERT_NE(strip->m_pVolume, nullptr);
    output.Heard();
    DragUp(strip->m_pVolume, 30);
    const std::vector<int> up = Heard(7);
    ASSERT_FALSE(up.empty()) << "the drag is heard";
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << "the level rises with the drag";
    EXPECT_GT(up.back(), 101);
    EXPECT_GT(strip->m_pVolume->GetValue(), 101.0 / 127.0);
    DragUp(strip->m_pVolume, -60);
    const std::vector<int> down = Heard(7);
    ASSERT_FALSE(down.empty());
    EXPECT_LT(down.back(), 101);
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << "the level falls with the drag";

    ASSERT_NE(strip->m_pPan, nullptr);
    ASSERT_TRUE(strip->m_pPan->IsVisible());
    DragUp(strip->m_pPan, 40);
    const std::vector<int> pan = Heard(10);
    ASSERT_FALSE(pan.empty());
    EXPECT_GT(pan.back(), 64) << "dragged right of the centre";
}

TEST(MidiControllerInfo, KindsNamesAndTypes) {
    struct Case {
        std::int32_t kind;
        const char16_t* name;
        GUID type;
    };
    const Case cases[] = {{0xB0, u"CC64", mts::kController},
                          {0x60, u"RPN64", mts::kRpn},
                          {0x70, u"NRPN64", mts::kNrpn},
                          {0xD0, u"Aft", mts::kAftertouch},
                          {0xE0, u"Wheel", mts::kPitchWheel}};
    for (const Case& c : cases) {
        GUID type = GUID_NULL;
        CString name;
        EXPECT_EQ(CMixerMidiTrackStrip::GetControllerInfo(c.kind, 64, &type, &name), S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, CString(c.name));
        std::int32_t kind = 0;
        EXPECT_EQ(CMixerMidiTrackStrip::KindFromParamType(c.type, &kind), S_OK);
        EXPECT_EQ(kind, c.kind);
    }
    GUID type = mts::kController;
    CString name(u"kept");
    EXPECT_EQ(CMixerMidiTrackStrip::GetControllerInfo(0x90, 1, &type, &name), E_INVALIDARG);
    EXPECT_EQ(type, mts::kController) << "nothing written";
    EXPECT_EQ(name, CString(u"kept"));
    EXPECT_EQ(CMixerMidiTrackStrip::GetControllerInfo(0xB0, 1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(CMixerMidiTrackStrip::GetControllerInfo(0xB0, 1, nullptr, &name), S_OK);
    std::int32_t kind = 0;
    EXPECT_EQ(CMixerMidiTrackStrip::KindFromParamType(GUID_NULL, &kind), E_INVALIDARG);
    EXPECT_EQ(CMixerMidiTrackStrip::KindFromParamType(mts::kController, nullptr), E_POINTER);
}

}  // namespace
