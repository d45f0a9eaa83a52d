// The MIDI clock mode against a real JACK server: a stream of song position, Continue, Timing
// Clock at 120 beats per minute and Stop, built here byte by byte from the MIDI wire format, leaves the
// core through a peer client's relay and comes back on the core's input; the slave's own clock
// output, one Timing Clock per 40 ticks, reaches the peer's sink. A second core's time code,
// through the same relay, locks the time-code mode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/core/seq_core.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/sync.h"
#include "tests/support/jack_peer.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_host.h"

namespace {

std::uint32_t syncJackFind(bool output, const std::u16string& name) {
    const std::uint32_t count = output ? midiOutGetNumDevs() : midiInGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        std::u16string got;
        if (output) {
            MIDIOUTCAPSW caps{};
            if (midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) got = caps.szPname;
        } else {
            MIDIINCAPSW caps{};
            if (midiInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) got = caps.szPname;
        }
        if (got == name) return id;
    }
    return 0xFFFFFFFE;
}

// Polls `done` in real time for up to 30 s.
template <typename Done>
bool syncJackWaitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(SyncJack, MidiClockFromAPeerDrivesTheSlave) {
    vexil_test::ScopedConfigFolder home;
    vexil_test::JackMidiPeer peer;
    if (!peer.Running()) {
        GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
    }
    platform::midi::RefreshDevices();
    const std::uint32_t relayIn = syncJackFind(true, peer.PortName("in"));
    const std::uint32_t sinkOut = syncJackFind(true, peer.PortName("sink"));
    const std::uint32_t relayOut = syncJackFind(false, peer.PortName("out"));
    ASSERT_NE(relayIn, 0xFFFFFFFEu);
    ASSERT_NE(sinkOut, 0xFFFFFFFEu);
    ASSERT_NE(relayOut, 0xFFFFFFFEu);

    vexil_test::FakeSeqHost host;
    platform::Event playWake;
    platform::Event inputWake;
    auto core = std::make_unique<CSeqCore>();
    ASSERT_EQ(core->Init(&host, &playWake, &inputWake), 1);
    HMIDIOUT source{};
    HMIDIOUT sink{};
    HMIDIIN in{};
    ASSERT_EQ(core->OutOpen(&source, relayIn), MMSYSERR_NOERROR);
    ASSERT_EQ(core->OutOpen(&sink, sinkOut), MMSYSERR_NOERROR);
    ASSERT_EQ(core->InOpen(&in, relayOut), MMSYSERR_NOERROR);
    ASSERT_EQ(core->InStart(in), MMSYSERR_NOERROR);
    const HMIDIOUT clockPorts[1] = {sink};
    core->SetSyncOutputs(1, 0, 1, clockPorts, 0, 0, nullptr);

    ASSERT_EQ(core->SetSyncMode(1, nullptr), 1);
    CMidiSyncMode& mode = core->MidiMode();
    std::vector<std::int32_t> states{mode.State()};
    ASSERT_EQ(core->Locate(0), 1);
    ASSERT_EQ(core->Play(0), 1);
    states.push_back(mode.State());

    std::int32_t tick = -1;
    core->OutShortMsg(source, 0xF2 | 0x10 << 8);  // song position: 16 sixteenths
    ASSERT_TRUE(syncJackWaitFor([&] { return core->TakePendingLocate(&tick) == 1; }));
    EXPECT_EQ(tick, 3840);
    core->OutShortMsg(source, 0xFB);
    ASSERT_TRUE(syncJackWaitFor([&] { return core->HasSyncStarted() == 1; }));
    states.push_back(mode.State());
    ASSERT_EQ(core->TakePendingLocate(&tick), 1);
    EXPECT_EQ(tick, 3840);  // Continue keeps the position
    ASSERT_EQ(core->ArmSync(), 1);
    states.push_back(mode.State());

    // One beat and a half at 120 beats per minute: 36 clocks, 20.8 ms apart.
    const auto period = std::chrono::microseconds(20833);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 36; ++i) {
        core->OutShortMsg(source, 0xF8);
        next += period;
        std::this_thread::sleep_until(next);
    }
    // The first clock after arming runs one tick, every later one 40: one clock out for each.
    const std::vector<std::uint8_t> out = peer.WaitForSink(36);
    EXPECT_EQ(out, std::vector<std::uint8_t>(36, 0xF8));
    states.push_back(mode.State());

    EXPECT_EQ(core->HasSyncStopped(), 0);
    core->OutShortMsg(source, 0xFC);
    ASSERT_TRUE(syncJackWaitFor([&] { return core->HasSyncStopped() == 1; }));
    states.push_back(mode.State());
    EXPECT_EQ(states, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 0}));

    core->Stop();
    core->CloseAll();
    core->InStop(in);
    core->InClose(in);
    core->OutClose(source);
    core->OutClose(sink);
    platform::midi::RefreshDevices();
}

TEST(SyncJack, TimeCodeFromAnotherCoreLocksTheSlave) {
    vexil_test::ScopedConfigFolder home;
    vexil_test::JackMidiPeer peer;
    if (!peer.Running()) {
        GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
    }
    platform::midi::RefreshDevices();
    const std::uint32_t relayIn = syncJackFind(true, peer.PortName("in"));
    const std::uint32_t relayOut = syncJackFind(false, peer.PortName("out"));
    ASSERT_NE(relayIn, 0xFFFFFFFEu);
    ASSERT_NE(relayOut, 0xFFFFFFFEu);
    const SyncStartParams params{2500, 25, 0, 0, 0x20};

    vexil_test::FakeSeqHost masterHost;
    platform::Event masterPlay;
    platform::Event masterInput;
    auto master = std::make_unique<CSeqCore>();
    ASSERT_EQ(master->Init(&masterHost, &masterPlay, &masterInput), 1);
    HMIDIOUT source{};
    ASSERT_EQ(master->OutOpen(&source, relayIn), MMSYSERR_NOERROR);
    const HMIDIOUT ports[1] = {source};
    master->SetSyncOutputs(0, 0, 0, nullptr, 1, 1, ports);
    ASSERT_EQ(master->SetSyncMode(0, &params), 1);

    vexil_test::FakeSeqHost host;
    platform::Event playWake;
    platform::Event inputWake;
    auto slave = std::make_unique<CSeqCore>();
    ASSERT_EQ(slave->Init(&host, &playWake, &inputWake), 1);
    // As the engine runs it: the arrival time, not the driver's stamp, times the input (the
    // test server's cycle times can trail the system clock by a good part of a second).
    slave->SetIgnoreInTimeStamps(1);
    HMIDIIN in{};
    ASSERT_EQ(slave->InOpen(&in, relayOut), MMSYSERR_NOERROR);
    ASSERT_EQ(slave->InStart(in), MMSYSERR_NOERROR);
    ASSERT_EQ(slave->SetSyncMode(2, &params), 1);
    ASSERT_EQ(slave->Locate(0), 1);
    ASSERT_EQ(slave->Play(0), 1);

    ASSERT_EQ(master->Locate(25 * 60), 1);  // 00:01:00:00
    ASSERT_EQ(master->Play(0), 1);
    std::int32_t tick = -1;
    ASSERT_TRUE(syncJackWaitFor([&] { return slave->TakePendingLocate(&tick) == 1; }));
    // The chase aims 50 frames (2 s at 25 fps) past where it found the time code.
    EXPECT_GE(tick, 25 * 60 + 50);
    ASSERT_EQ(slave->ArmSync(), 1);
    // A stall of the machine longer than the flywheel sends the chase back to waiting; like
    // the transport, the test then takes the new position and arms again.
    EXPECT_TRUE(syncJackWaitFor([&] {
        if (slave->TakePendingLocate(&tick) == 1) slave->ArmSync();
        return slave->HasSyncStarted() == 1;
    }));

    slave->Stop();
    master->Stop();
    slave->CloseAll();
    master->CloseAll();
    slave->InStop(in);
    slave->InClose(in);
    master->OutClose(source);
    platform::midi::RefreshDevices();
}

}  // namespace
