// The port selection and sysex echo against a real JACK server (tools/test.sh starts one with
// the dummy backend). A peer client relays its "in" port to its "out" port and records what
// reaches its "sink" port; the test waits for that traffic in real time.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/ini.h"
#include "platform/system/text.h"
#include "tests/support/jack_peer.h"
#include "tests/support/config_folder_fixture.h"

namespace {

using MidiBytes = std::vector<std::uint8_t>;

using JackSelPeer = vexil_test::JackMidiPeer;

// Looks a device up by its exact name among the outputs or the inputs. Ids are positions in the
// current device list, so a result holds only until the list is refreshed.
std::uint32_t JackSelFind(bool output, const std::u16string& name) {
    const std::uint32_t count = output ? midiOutGetNumDevs() : midiInGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        // Declared inside the loop, so a device whose capabilities can't be read leaves it empty
        // and doesn't match on the previous name.
        std::u16string got;
        if (output) {
            MIDIOUTCAPSW caps{};
            if (midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                got = caps.szPname;
            }
        } else {
            MIDIINCAPSW caps{};
            if (midiInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                got = caps.szPname;
            }
        }
        if (got == name) {
            return id;
        }
    }
    // Not found. 0xFFFFFFFF is avoided because it is the MIDI mapper's id and could be opened as a
    // device.
    return 0xFFFFFFFE;
}

class MidiJack : public ::testing::Test {
protected:
    // The peer must be running before RefreshDevices, or its ports would be absent from the device
    // list. Without a server the skip leaves SetUp before the core is installed, and TearDown
    // still runs.
    void SetUp() override {
        peer_ = std::make_unique<JackSelPeer>();
        if (!peer_->Running()) {
            GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
        }
        platform::midi::RefreshDevices();
        SetMidiDeviceCore(core_.get());
    }
    // The core is withdrawn while it still exists. The refresh follows the peer's end so that the
    // next test doesn't find its old ports in the list.
    void TearDown() override {
        SetMidiDeviceCore(nullptr);
        peer_.reset();
        platform::midi::RefreshDevices();
    }

    vexil_test::ScopedConfigFolder home_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::unique_ptr<JackSelPeer> peer_;
};

TEST_F(MidiJack, LocalControlOffReachesAJackPeer) {
    const std::u16string sink = peer_->PortName("sink");
    // The sink is named as output 0, and with MaxOutPort at 0 it is the one port that gets opened.
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", sink.c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
    CreateMidiOutDevices(0);
    ASSERT_TRUE(InitMidiOutputs());
    ASSERT_EQ(GetMidiOutPortCount(), 1);
    MidiBytes expected;
    // Controller 122 with value 0 is local control off. One message for each of the 16 channels
    // makes 48 bytes, from B0 7A 00 to BF 7A 00.
    for (std::uint8_t c = 0; c < 16; ++c) {
        expected.insert(expected.end(), {static_cast<std::uint8_t>(0xB0 | c), 122, 0});
    }
    EXPECT_EQ(peer_->WaitForSink(expected.size()), expected);
    FinishMidiOutputs();
    DeleteMidiOutDevices();
}

// The message goes from source to the peer's in port, is relayed to its out port and enters the
// core through in. There it fills input buffers and is also echoed to the sink. The source isn't
// connected to the sink, so what arrives there has passed through the core.
TEST_F(MidiJack, LongSysexArrivesInBuffersAndIsEchoedToASecondPort) {
    const std::uint32_t relayIn = JackSelFind(true, peer_->PortName("in"));
    const std::uint32_t sinkOut = JackSelFind(true, peer_->PortName("sink"));
    const std::uint32_t relayOut = JackSelFind(false, peer_->PortName("out"));
    ASSERT_NE(relayIn, 0xFFFFFFFEu);
    ASSERT_NE(sinkOut, 0xFFFFFFFEu);
    ASSERT_NE(relayOut, 0xFFFFFFFEu);
    HMIDIOUT source{};
    HMIDIOUT echo{};
    HMIDIIN in{};
    ASSERT_EQ(core_->OutOpen(&source, relayIn), MMSYSERR_NOERROR);
    ASSERT_EQ(core_->OutOpen(&echo, sinkOut), MMSYSERR_NOERROR);
    // Buffers are allocated before any can be primed. The 1000 bytes need four buffers of 255, so
    // the six primed below leave two spare.
    ASSERT_EQ(core_->SysxInAlloc(8), 1);
    ASSERT_EQ(core_->InOpen(&in, relayOut), MMSYSERR_NOERROR);
    ASSERT_EQ(core_->InStart(in), MMSYSERR_NOERROR);
    ASSERT_EQ(core_->SysxInPrime(6, in, 255), 6);
    // The target is added before the echo buffers are allocated and primed for that one port.
    ASSERT_EQ(core_->AddEchoTarget(echo), 1);
    ASSERT_EQ(core_->SysxEchoAlloc(1, 8), 1);
    ASSERT_EQ(core_->SysxEchoPrime(8, echo, 255), 8);

    MidiBytes sysex(1000);
    // Data bytes must stay below 128, since a higher one would be read as a status byte. The
    // running pattern also makes a lost or swapped block visible.
    for (std::size_t i = 0; i < sysex.size(); ++i) {
        sysex[i] = static_cast<std::uint8_t>(i % 128);
    }
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    ASSERT_EQ(core_->OutLongMsgSync(source, sysex.data(), static_cast<std::int32_t>(sysex.size())),
              1);

    // The echo reaches the second port whole.
    EXPECT_EQ(peer_->WaitForSink(sysex.size()), sysex);
    // The input took it in buffers of 255 bytes.
    std::vector<std::int32_t> sizes;
    MidiBytes joined;
    MidiBytes buffer(300);
    std::int32_t length = 0;
    // Each call gives one filled buffer and 0 ends the loop. The 300-byte buffer leaves room for
    // the 255 a primed one can hold.
    while (core_->SysxInGet(buffer.data(), &length, 1) != 0) {
        sizes.push_back(length);
        joined.insert(joined.end(), buffer.begin(), buffer.begin() + length);
    }
    // Three full buffers make 765 bytes, which leaves 235 for the last.
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{255, 255, 255, 235}));
    EXPECT_EQ(joined, sysex);

    // The reset takes the primed buffers back before they are freed, and both sets of buffers are
    // gone before the ports they were queued on are closed.
    core_->SysxInReset(in);
    core_->SysxInFree();
    core_->SysxEchoFree();
    core_->InStop(in);
    core_->InClose(in);
    core_->OutClose(source);
    core_->OutClose(echo);
}

// The server applies a graph change at the start of a cycle: until then a client still reads
// the connections it had.
std::vector<std::string> JackSelSettledConnections(JackSelPeer& peer, const char* port,
                                                   std::size_t expected) {
    // Polls for up to ten seconds. On a timeout it returns the last list it read, so the caller's
    // own check fails and shows what was connected.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> names = peer.Connections(port);
    while (names.size() != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        names = peer.Connections(port);
    }
    return names;
}

// A closed device's port is disconnected and kept, not unregistered (libjack may be walking the
// client's port list on its own thread), and the next opening in that direction takes it.
TEST_F(MidiJack, AClosedPortIsDisconnectedAndReused) {
    const std::uint32_t relayIn = JackSelFind(true, peer_->PortName("in"));
    const std::uint32_t sinkOut = JackSelFind(true, peer_->PortName("sink"));
    ASSERT_NE(relayIn, 0xFFFFFFFEu);
    ASSERT_NE(sinkOut, 0xFFFFFFFEu);
    HMIDIOUT first{};
    ASSERT_EQ(core_->OutOpen(&first, relayIn), MMSYSERR_NOERROR);
    // Holds the name of the core's port as the peer sees it, to be compared after the second
    // opening.
    const std::vector<std::string> joined = JackSelSettledConnections(*peer_, "in", 1);
    ASSERT_EQ(joined.size(), 1u);
    core_->OutClose(first);
    EXPECT_TRUE(JackSelSettledConnections(*peer_, "in", 0).empty());

    HMIDIOUT second{};
    ASSERT_EQ(core_->OutOpen(&second, sinkOut), MMSYSERR_NOERROR);
    // Port names are unique, so the same name on the other connection means that the same port was
    // taken again.
    EXPECT_EQ(JackSelSettledConnections(*peer_, "sink", 1), joined);
    // The reused port must not bring its old connection along.
    EXPECT_TRUE(peer_->Connections("in").empty());
    core_->OutClose(second);
    EXPECT_TRUE(JackSelSettledConnections(*peer_, "sink", 0).empty());
}

}  // namespace
