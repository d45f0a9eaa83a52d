// Editing a control's MIDI remote control (command 40067 and the panner's five edit commands)
// through a stand-in dialog, over connections bound to the real automation library and a real
// MIDI-input connection manager: the remote control is made once and then edited in place, a
// cancelled dialog changes nothing, a binding the input tables refuse leaves no connection
// behind, and a controller played into the loopback MIDI input moves the parameter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/connections/midi_in_connection.h"
#include "midi/core/seq_core.h"
#include "midi/engine/midi_input_drain.h"
#include "model/project/remote_control_mgr.h"
#include "panels/automation/widget_automation_menus.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/panels/automation/widget_connection_fixture.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_host.h"
#include "tests/support/fake_widget_automation_context.h"
#include "ui/views/midi/remote_control_props.h"

namespace panels_test {
namespace {

using Menus = CWidgetAutomationMenus;

CRemoteControlProps ControllerProps(std::uint16_t controller, std::int16_t channel = 0) {
    CRemoteControlProps props;
    props.messageType = CBaseMidiConnection::MSG_CONTROLLER;
    props.controller = controller;
    props.channel = channel;
    return props;
}

class RemoteControlEditTest : public WidgetConnectionTest {
protected:
    void SetUp() override {
        WidgetConnectionTest::SetUp();
        context.host = {inputs.get(), &remotes, doc.Get()};
    }
    void TearDown() override {
        inputs.reset();  // unregisters the remote controls while the manager below still holds them
        WidgetConnectionTest::TearDown();
    }

    HRESULT Edit(CWidgetParamConnection* c, BOOL* handled = nullptr) {
        BOOL h = FALSE;
        const HRESULT hr = menus.HandleWidgetAutomationCommand(Menus::kEditRemote, &document, c, &h);
        if (handled)
            *handled = h;
        return hr;
    }
    ComPtr<IParamConnection> RemoteOf(CWidgetParamConnection* c) {
        ComPtr<IParamConnection> remote;
        EXPECT_NE(menus.FindWidgetParamConnection(c, remote.GetAddressOf()), E_UNEXPECTED);
        return remote;
    }
    static CMidiInConnection* InputOf(IParamConnection* remote) {
        return static_cast<CMidiInConnection*>(remote);
    }
    // A controller as the input manager receives it from the input thread.
    void Controller(std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
        MidiInputRecord record;
        inputs->OnShortMsg(static_cast<std::uint32_t>(0xB0 | channel) | number << 8 | value << 16, &record);
    }
    static double ValueOf(CWidgetParamConnection* c) {
        double value = -1.0;
        EXPECT_EQ(GroupOf(c)->GetValue(&value), S_OK);
        return value;
    }

    CRemoteControlMgr remotes;  // outlives the input manager, as in a project
    std::unique_ptr<CMidiInConnectionMgr> inputs = std::make_unique<CMidiInConnectionMgr>();
    vexil_test::FakeWidgetAutomationContext context;
    vexil_test::FakeProjectDocument document;
    Menus menus{&context};
};

TEST_F(RemoteControlEditTest, TheDialogMakesTheRemoteControlOnceThenEditsItInPlace) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ASSERT_EQ(GroupOf(c.Get())->EnableGroup(TRUE), S_OK);

    context.edit = ControllerProps(7, 2);
    BOOL handled = FALSE;
    ASSERT_EQ(Edit(c.Get(), &handled), S_OK);
    EXPECT_TRUE(handled);
    EXPECT_EQ(context.modified, 1);
    ASSERT_EQ(context.shown.size(), 1u);
    // Without a remote control the dialog opens on a fresh record.
    EXPECT_EQ(context.shown[0].messageType, CRemoteControlProps::kNoteToggle);
    EXPECT_EQ(context.shown[0].controller, 0);
    EXPECT_TRUE(context.shown[0].prefix.empty());
    EXPECT_EQ(context.dialogInputs, inputs.get());

    ComPtr<IParamConnection> remote = RemoteOf(c.Get());
    ASSERT_TRUE(remote);
    ASSERT_EQ(remotes.GetCount(), 1);
    EXPECT_EQ(remotes.GetAt(0)->GetParamConnection(), remote.Get());
    EXPECT_TRUE(InputOf(remote.Get())->IsRegistered());
    GUID container = GUID_NULL, id = GUID_NULL, parameter = GUID_NULL;
    INT number = -1;
    std::uint32_t parameterNumber = 99;
    ASSERT_EQ(remote->GetContainerAttributes(&container, &number, &id), S_OK);
    ASSERT_EQ(remote->GetParameterAttributes(&parameter, &parameterNumber), S_OK);
    EXPECT_EQ(container, CONTAINER_TRACK);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(parameter, kGainKind);
    EXPECT_EQ(parameterNumber, 0u);

    Controller(2, 7, 127);
    EXPECT_DOUBLE_EQ(ValueOf(c.Get()), 1.0);
    Controller(0, 7, 0);  // another channel
    EXPECT_DOUBLE_EQ(ValueOf(c.Get()), 1.0);

    // The second edit opens on the binding made and moves it: no second connection.
    context.edit = ControllerProps(10, 2);
    ASSERT_EQ(Edit(c.Get()), S_OK);
    ASSERT_EQ(context.shown.size(), 2u);
    EXPECT_EQ(context.shown[1].messageType, CBaseMidiConnection::MSG_CONTROLLER);
    EXPECT_EQ(context.shown[1].controller, 7);
    EXPECT_EQ(context.shown[1].channel, 2);
    EXPECT_EQ(remotes.GetCount(), 1);
    EXPECT_EQ(RemoteOf(c.Get()).Get(), remote.Get());
    Controller(2, 7, 0);
    EXPECT_DOUBLE_EQ(ValueOf(c.Get()), 1.0);
    Controller(2, 10, 0);
    EXPECT_DOUBLE_EQ(ValueOf(c.Get()), 0.0);

    // Cancelled: S_FALSE, handled, the binding and the modified mark as they were.
    context.confirm = false;
    context.edit = ControllerProps(11, 2);
    ASSERT_EQ(Edit(c.Get(), &handled), S_FALSE);
    EXPECT_TRUE(handled);
    EXPECT_EQ(context.modified, 2);
    EXPECT_EQ(InputOf(remote.Get())->GetControllerNumber(), 10);
}

TEST_F(RemoteControlEditTest, ACancelledFirstEditMakesNothing) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    context.confirm = false;
    EXPECT_EQ(Edit(c.Get()), S_FALSE);
    EXPECT_FALSE(RemoteOf(c.Get()));
    EXPECT_EQ(remotes.GetCount(), 0);
    EXPECT_EQ(context.modified, 0);
}

TEST_F(RemoteControlEditTest, ABindingTheInputTablesRefuseLeavesNoConnectionBehind) {
    struct Case {
        const char* what;
        CRemoteControlProps props;
        HRESULT expected;
    };
    CRemoteControlProps unknownKind = ControllerProps(7);
    unknownKind.messageType = 42;
    CRemoteControlProps shortPrefix = ControllerProps(7);
    shortPrefix.messageType = CBaseMidiConnection::MSG_SYSX7;
    shortPrefix.prefix = {0xF0};
    const Case cases[] = {{"unknown kind", unknownKind, E_NOTIMPL},
                          {"system-exclusive without its prefix", shortPrefix, E_INVALIDARG}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RecordingWidget& widget = Widget();
        ComPtr<CWidgetParamConnection> c = Bound(&widget);
        ASSERT_EQ(GroupOf(c.Get())->EnableGroup(TRUE), S_OK);
        const double before = ValueOf(c.Get());
        context.edit = k.props;
        EXPECT_EQ(Edit(c.Get()), k.expected);
        EXPECT_EQ(context.modified, 0);
        // Not in the group, the manager or the input tables: the controller its numbers name
        // does not move the parameter.
        EXPECT_FALSE(RemoteOf(c.Get()));
        EXPECT_EQ(remotes.GetCount(), 0);
        Controller(0, 7, 100);
        EXPECT_DOUBLE_EQ(ValueOf(c.Get()), before);
        c->Detach(FALSE);
    }
}

TEST_F(RemoteControlEditTest, ThePannersEditCommandsEditTheirOwnParameter) {
    // Per parameter of the five-parameter menu, its edit command.
    constexpr std::uint32_t kEditIds[IWidgetAutomationMenus::kMultiParameters] = {33916, 33918, 33936, 33994,
                                                                                 33978};
    CWidgetParamConnection* five[IWidgetAutomationMenus::kMultiParameters] = {};
    std::vector<ComPtr<CWidgetParamConnection>> held;
    for (std::uint32_t k = 0; k < IWidgetAutomationMenus::kMultiParameters; ++k) {
        held.push_back(Bound(&Widget(), Params(kPanKind, k, u"Pan")));
        five[k] = held.back().Get();
    }
    for (std::uint32_t k = 0; k < IWidgetAutomationMenus::kMultiParameters; ++k) {
        SCOPED_TRACE(k);
        context.edit = ControllerProps(static_cast<std::uint16_t>(20 + k));
        BOOL handled = FALSE;
        ASSERT_EQ(menus.HandleWidgetAutomationCommandMulti(kEditIds[k], &document, five, &handled), S_OK);
        EXPECT_TRUE(handled);
        ComPtr<IParamConnection> remote = RemoteOf(five[k]);
        ASSERT_TRUE(remote);
        EXPECT_EQ(InputOf(remote.Get())->GetControllerNumber(), 20 + k);
        std::uint32_t number = 99;
        GUID parameter = GUID_NULL;
        remote->GetParameterAttributes(&parameter, &number);
        EXPECT_EQ(number, k);
        for (std::uint32_t later = k + 1; later < IWidgetAutomationMenus::kMultiParameters; ++later)
            EXPECT_FALSE(RemoteOf(five[later]));
    }
    EXPECT_EQ(remotes.GetCount(), IWidgetAutomationMenus::kMultiParameters);
    EXPECT_EQ(context.modified, IWidgetAutomationMenus::kMultiParameters);
}

TEST_F(RemoteControlEditTest, WithoutTheProjectsRemoteControlHostNothingIsShown) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    context.host = {};
    EXPECT_EQ(Edit(c.Get()), E_FAIL);
    EXPECT_TRUE(context.shown.empty());
    EXPECT_EQ(context.modified, 0);
    Menus alone;
    BOOL handled = FALSE;
    EXPECT_EQ(alone.HandleWidgetAutomationCommand(Menus::kEditRemote, &document, c.Get(), &handled), E_NOTIMPL);
    EXPECT_TRUE(handled);
}

// The whole way of a played controller: the loopback input port, the MIDI core's input ring,
// the input thread's drain, the MIDI-input connection manager, the remote control's group. The
// core runs its transport: stopped, it hands input on unclaimed channels to the thru path only.
class RemoteControlLoopbackTest : public RemoteControlEditTest {
protected:
    void SetUp() override {
        RemoteControlEditTest::SetUp();
        platform::midi::LoopbackOptions options;
        options.name = u"Remote In";
        pair_ = platform::midi::AddLoopbackPair(std::move(options));
        ASSERT_EQ(core_->Init(&host_, &playWake_, &inputWake_), 1);
        ASSERT_EQ(core_->InOpen(&in_, static_cast<std::uint32_t>(pair_)), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->InStart(in_), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
        ASSERT_EQ(core_->Locate(0), 1);
        seqpkt::store16(core_->GetPlayPackets()->selector, 1);
        ASSERT_EQ(core_->Play(0), 1);
    }
    void TearDown() override {
        core_->CloseAll();
        core_.reset();
        platform::midi::RemoveAddedLoopbackPairs();
        RemoteControlEditTest::TearDown();
    }
    void Play(std::vector<std::uint8_t> bytes) {
        platform::midi::InjectLoopbackInput(pair_, bytes.data(), bytes.size());
        clock_.advance(1);  // the core's tick moves the input into its ring
        DrainMidiInput(*core_->GetInputRing());
    }

    vexil_test::ScopedConfigFolder home_;
    platform::ManualClock clock_{1000};
    vexil_test::FakeSeqHost host_;
    platform::Event playWake_;
    platform::Event inputWake_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::size_t pair_ = 0;
    HMIDIIN in_{};
};

TEST_F(RemoteControlLoopbackTest, AControllerPlayedIntoTheInputMovesTheParameterAndItsControl) {
    RecordingWidget& widget = Widget(0.0, 127.0);
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ASSERT_EQ(GroupOf(c.Get())->EnableGroup(TRUE), S_OK);
    Play({0xB3, 74, 127});  // nothing bound yet
    const double before = ValueOf(c.Get());
    EXPECT_NE(before, 1.0);

    context.edit = ControllerProps(74, 3);
    ASSERT_EQ(Edit(c.Get()), S_OK);
    Play({0xB3, 74, 127});
    EXPECT_DOUBLE_EQ(ValueOf(c.Get()), 1.0);
    EXPECT_DOUBLE_EQ(widget.value, 127.0);
    Play({0xB3, 74, 0});
    EXPECT_DOUBLE_EQ(ValueOf(c.Get()), 0.0);
    EXPECT_DOUBLE_EQ(widget.value, 0.0);
}

}  // namespace
}  // namespace panels_test
