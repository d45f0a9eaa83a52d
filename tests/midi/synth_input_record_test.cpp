// MIDI that a soft synth hands back to the host is recorded into the take at
// the project's now time while the transport plays and records, and not
// otherwise. System-exclusive input is recorded only from ports whose flag
// byte leaves bit 0 clear.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "interfaces/mfx_queues.h"
#include "interfaces/record_event_translator.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/midi_input_drain.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_input.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/record_streams.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/midi/devices.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_record_neighbours.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

// A project whose track 1 is the record track is made the engine's current one, so a test only
// sets engine.playing and engine.recording and feeds an input function. Events then go through the
// installed record path into the take that GetCurrentRecordStream returns after
// BeginRecordStreams.
class SynthInputRecordTest : public vexil_test::SeqFixture {
protected:
    SynthInputRecordTest() {
        ResetRecordState();
        InstallRecordedEventPath();
        CreateSeq();
        AddTracks({1});
        SetRecordTrack(seq, 1);
        engine.current = seq;
    }
    // Runs before the fakes below are destroyed. The engine drops its pointer to the project
    // before the project goes, and the hook, the translator and the live-input switch are reset
    // because they would otherwise carry over into the next test.
    ~SynthInputRecordTest() override {
        engine.current = nullptr;
        ResetRecordState();
        SetRecordPathHook(nullptr);
        SetRecordEventTranslator(nullptr);
        SetLiveMidiInput(true);
        // The project goes before the recording fakes it still reaches.
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
    }
    // Notes differ only in their key, so a recorded event can be traced back to the case that sent
    // it.
    static MfxEvent Note(std::uint8_t key) {
        MfxEvent e{};
        e.type = kMfxNote;
        e.channel = 1;
        e.note = {key, 90, 0, -1};
        return e;
    }

    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakePumpedStreams pump;
    vexil_test::FakeRecordTransport transport;
};

// Each of the first three cases turns off one of the three conditions and the last meets them all.
// Because the refused notes come first, a take holding one event with key 63 shows that none of
// keys 60 to 62 slipped in.
TEST_F(SynthInputRecordTest, OnlyAPlayingRecordingTransportWithLiveInputRecords) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    struct Case {
        const char* name;
        BOOL playing;
        BOOL recording;
        bool live;
        std::uint8_t key;
        bool recorded;
    };
    const Case cases[] = {
        {"stopped", 0, 1, true, 60, false},
        {"playing only", 1, 0, true, 61, false},
        {"live input off", 1, 1, false, 62, false},
        {"recording", 1, 1, true, 63, true},
    };
    // A now time above zero keeps the tick check below from passing on an event that was merely
    // left at tick 0.
    ASSERT_EQ(seq->GetTimeServer()->SetNow(0.5), S_OK);
    const std::int32_t now = seq->GetNowWholeTicks();
    ASSERT_GT(now, 0);
    for (const Case& c : cases) {
        engine.playing = c.playing;
        engine.recording = c.recording;
        SetLiveMidiInput(c.live);
        const std::int32_t before = take->GetEventCount();
        ReceiveSynthMidiInput(nullptr, nullptr, Note(c.key));
        EXPECT_EQ(take->GetEventCount(), before + (c.recorded ? 1 : 0)) << c.name;
    }
    SetLiveMidiInput(true);
    ASSERT_EQ(take->GetEventCount(), 1);
    CEvent e;
    take->GetEventAbs(&e, 0);
    EXPECT_EQ(e.GetKind(), CEvent::NOTE);
    EXPECT_EQ(e.GetKey(), 63);
    EXPECT_EQ(e.GetTick(), now);
    engine.playing = 0;
    engine.recording = 0;
    EndRecordStreams(seq, 100, true);
}

// A core whose system-exclusive input hands back the queued buffers in turn.
class SirSysxCore final : public vexil_test::PortPassingSeqCore {
public:
    // Hands over one message per call: 1 with its length, or 0 with length 0 once the queue is
    // empty. The incoming length is overwritten unread, so a queued message must fit the caller's
    // buffer. The copy comes before the pop, which destroys the bytes.
    std::int32_t SysxInGet(std::uint8_t* buffer, std::int32_t* length, std::int32_t) override {
        *length = 0;
        if (queued.empty())
            return 0;
        std::copy(queued.front().begin(), queued.front().end(), buffer);
        *length = static_cast<std::int32_t>(queued.front().size());
        queued.pop_front();
        return 1;
    }
    std::int32_t SysxInAlloc(std::int32_t) override { return 1; }
    std::int32_t SysxInPrime(std::int32_t count, HMIDIIN, std::int32_t) override { return count; }
    std::deque<std::vector<std::uint8_t>> queued;
};

class SysxInputRecordTest : public SynthInputRecordTest {
protected:
    // The base constructor has already set up the project. The loopback pair is added before
    // CreateMidiInDevices so that the port can be opened by name. A failed EXPECT does not stop a
    // constructor, so the tests check port again before using it.
    SysxInputRecordTest() {
        SetMidiDeviceCore(&core);
        platform::midi::LoopbackOptions options;
        options.name = u"Sysx Rec In";
        platform::midi::AddLoopbackPair(options);
        CreateMidiInDevices();
        EXPECT_TRUE(InitMidiInputs());
        EXPECT_EQ(OpenMidiInputByName(u"Sysx Rec In"), 1);
        port = GetMidiInPort(0);
        StartSysxInput();
    }
    // Undoes the constructor in reverse: input stops before its port and device go, and the core
    // is let go last. The core member is still alive here, since members are destroyed after this
    // body; the project goes later still, in the base destructor.
    ~SysxInputRecordTest() override {
        StopSysxInput();
        DeleteMidiInputs();
        DeleteMidiInDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }

    vexil_test::ScopedConfigFolder home;
    SirSysxCore core;
    CMidiInDev* port = nullptr;
};

TEST_F(SysxInputRecordTest, BitZeroOfThePortFlagsKeepsSysxOutOfTheTake) {
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(IsSysxInputActive());
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    engine.playing = 1;
    engine.recording = 1;
    struct Case {
        const char* name;
        // Only bit 0 decides: 0x10001 & 1 is 1, so that message is kept out, while 0x10006 has
        // bits 1, 2 and 16 set, & 1 gives 0, and the message is recorded.
        std::uint32_t portFlags;
        std::uint8_t marker;
        bool recorded;
    };
    // A claim on channel 0 sets bit 0; claims on other channels and the active
    // bit alone leave it clear.
    const Case cases[] = {
        {"no flags", 0x00000, 0x11, true},
        {"bit 0", 0x00001, 0x12, false},
        {"bit 0 with the claim active", 0x10001, 0x13, false},
        {"other channels and the claim active", 0x10006, 0x14, true},
    };
    for (const Case& c : cases) {
        port->SetPortFlags(c.portFlags);
        core.queued.push_back({0xF0, 0x7D, c.marker, 0xF7});
        const std::int32_t before = take->GetEventCount();
        // Taken from the core either way: the buffer goes back for reuse.
        EXPECT_TRUE(HandleSysxInput(40, port)) << c.name;
        // An empty queue shows that SysxInGet was called for refused messages too; one left behind
        // would be handed out in the next case.
        EXPECT_TRUE(core.queued.empty()) << c.name;
        ASSERT_EQ(take->GetEventCount(), before + (c.recorded ? 1 : 0)) << c.name;
        if (c.recorded) {
            CEvent e;
            // The count before the call is the index of the event just added.
            take->GetEventAbs(&e, before);
            EXPECT_EQ(e.GetKind(), CEvent::SYSXDATA) << c.name;
            ASSERT_EQ(e.GetSysxLength(), 4u) << c.name;
            EXPECT_EQ(e.GetSysxData()[2], c.marker) << c.name;
        }
    }
    port->SetPortFlags(0);
    engine.playing = 0;
    engine.recording = 0;
    EndRecordStreams(seq, 100, true);
}

// Channel messages from an open input are recorded while the transport plays
// and records, and with a punch range only from its first tick to its last,
// both included.
TEST_F(SysxInputRecordTest, ChannelInputIsRecordedInsideThePunchRangeBothEndsIncluded) {
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    engine.playing = 1;
    engine.recording = 1;
    engine.punch = 1;
    engine.punchFrom = 960;
    engine.punchTo = 1920;
    seqpkt::InputRing ring;
    // Ticks 959 and 1921 miss the range by one, while 960 and 1920 sit on its ends. The key goes
    // into the second byte of the message: for 60 (0x3C) the word is 0x503C90, a note-on on the
    // first channel with velocity 0x50.
    for (const auto& [tick, key] : {std::pair{959, 60}, {960, 61}, {1440, 62}, {1920, 63}, {1921, 64}})
        ring.push({tick, 0x500090u | static_cast<std::uint32_t>(key) << 8, port->GetDeviceId()});
    DrainMidiInput(ring);
    std::vector<std::pair<std::int32_t, std::int32_t>> recorded;
    for (std::int32_t i = 0; i < take->GetEventCount(); ++i) {
        CEvent e;
        take->GetEventAbs(&e, i);
        if (e.GetKind() == CEvent::NOTE)
            recorded.emplace_back(e.GetTick(), e.GetKey());
    }
    EXPECT_EQ(recorded, (std::vector<std::pair<std::int32_t, std::int32_t>>{{960, 61}, {1440, 62}, {1920, 63}}));
    engine.punch = 0;
    engine.playing = 0;
    engine.recording = 0;
    EndRecordStreams(seq, 3000, true);
}

}  // namespace
