// A live send of an output connection through a real JACK MIDI port (the test
// command starts a JACK server with the dummy backend; without one the test
// skips): the peer's sink port is the selected output.
#include <gtest/gtest.h>

#include <memory>

#include "midi/connections/midi_out_connection.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/ini.h"
#include "tests/support/jack_peer.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"

namespace {

// Runs the whole way from a parameter group's value to bytes on a JACK port: the settings select
// the peer's sink as output 0, the connection reads the group and sends, and the peer reports what
// arrived.
TEST(MidiOutConnectionJack, ALiveSendReachesAJackPort) {
    vexil_test::JackMidiPeer peer;
    if (!peer.Running())
        GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
    vexil_test::ScopedConfigFolder home;
    // The device list is read again now that the peer's ports exist, so that the sink can be found
    // by name.
    platform::midi::RefreshDevices();
    auto core = std::make_unique<CSeqCore>();
    SetMidiDeviceCore(core.get());
    const std::u16string sink = peer.PortName("sink");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", sink.c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
    // Local control messages would otherwise reach the sink first, and the three bytes awaited
    // below would be those.
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    CreateMidiOutDevices(0);
    ASSERT_TRUE(InitMidiOutputs());

    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeParamGroup group{platform::com::guidOf("51111111-2222-3333-4444-555555555555")};
    group.value = 0.5;
    group.valueResult = S_OK;
    CMidiOutConnection* conn = nullptr;
    ASSERT_EQ(CreateMidiOutConnection(&conn, static_cast<IParamConnections*>(&doc), nullptr), S_OK);
    conn->SetControllerNumber(74);
    conn->SetChannel(9);
    conn->SetPort(0);
    conn->SetSuspended(0);
    conn->SetConnectionGroup(&group);
    // The value sent is the group's 0.5, not the 0.0 passed here. 0.5 * 127 is 63.5, which rounds
    // up to 64, and channel 9 gives status 0xB9.
    EXPECT_EQ(conn->OnNotify(0.0), S_OK);
    EXPECT_EQ(peer.WaitForSink(3), (std::vector<std::uint8_t>{0xB9, 74, 64}));
    // The connection is released while the output it sends to is still open.
    conn->Release();

    FinishMidiOutputs();
    DeleteMidiOutDevices();
    SetMidiDeviceCore(nullptr);
    platform::midi::RefreshDevices();
}

}  // namespace
