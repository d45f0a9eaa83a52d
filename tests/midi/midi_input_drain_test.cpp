// Draining the core's input ring: every entry of a full ring once, channels
// claimed by a surface kept from the echo but not from the observers, take
// boundaries counted, system-exclusive buffers fetched for known ports, and
// nothing while live input is off.
#include "midi/engine/midi_input_drain.h"
#include "midi/mfx/midi_data_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <array>
#include <vector>

#include "interfaces/midi_in_ports.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
#include "midi/core/seq_options.h"
#include "midi/sysx/sysx_input.h"
#include "model/input/midi_input_monitor.h"
#include "model/streams/record_streams.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

// Core that records instead of playing. Echoed words go to echoed, and sysex calls go to calls as
// short texts, so one vector comparison checks both the arguments and the order. Received sysex is
// whatever a test has put in sysx beforehand.
class DrainCore final : public vexil_test::PortPassingSeqCore {
public:
    // The mask keeps the status and the two data bytes, so a test compares 0x403C91 whatever the
    // record carries in its top byte. Returning count reports every record as taken.
    std::int32_t ScheduleDelayedSends(std::int32_t count, const DelayedSendRecord* records) override {
        for (std::int32_t i = 0; i < count; ++i)
            echoed.push_back(records[i].word & 0xFFFFFF);
        return count;
    }
    // Hands out one queued buffer per call, oldest first. With nothing queued it gives length 0
    // and returns 0. The copy isn't bounded here, so a test must queue buffers that fit the
    // caller's memory.
    std::int32_t SysxInGet(std::uint8_t* buffer, std::int32_t* length, std::int32_t) override {
        *length = 0;
        if (sysx.empty())
            return 0;
        std::copy(sysx.front().begin(), sysx.front().end(), buffer);
        *length = static_cast<std::int32_t>(sysx.front().size());
        sysx.pop_front();
        return 1;
    }
    std::int32_t SysxInAlloc(std::int32_t n) override {
        calls.push_back("alloc " + std::to_string(n));
        return 1;
    }
    // Returning the full count tells the caller that every buffer was queued. The handle is left
    // out of the text because its value isn't fixed from run to run.
    std::int32_t SysxInPrime(std::int32_t count, HMIDIIN, std::int32_t size) override {
        calls.push_back("prime " + std::to_string(count) + " " + std::to_string(size));
        return count;
    }
    std::int32_t SysxInReset(HMIDIIN) override {
        calls.push_back("reset");
        return 0;
    }
    std::int32_t SysxInFree() override {
        calls.push_back("free");
        return 0;
    }
    std::int32_t SysxEchoAlloc(std::int32_t ports, std::int32_t buffers) override {
        calls.push_back("echo alloc " + std::to_string(ports) + " " + std::to_string(buffers));
        return 1;
    }
    std::int32_t SysxEchoPrime(std::int32_t count, HMIDIOUT, std::int32_t size) override {
        calls.push_back("echo prime " + std::to_string(count) + " " + std::to_string(size));
        return count;
    }
    std::int32_t SysxEchoFree() override {
        calls.push_back("echo free");
        return 0;
    }
    std::vector<std::uint32_t> echoed;
    std::deque<std::vector<std::uint8_t>> sysx;
    std::vector<std::string> calls;
};

// Keeps everything the drain reports, in order of arrival. OnSysx appends to sysx and sysxPorts
// together, so the same index in both describes one buffer.
class DrainObserver final : public CMidiInputMonitor::CObserver {
public:
    void OnShortMsg(std::uint32_t message, const MidiInputRecord*) override { shorts.push_back(message); }
    // The bytes are copied so that they can be compared after the call has returned. A null port
    // is noted as 0xFFFFFFFF, which keeps it apart from the port id the tests expect.
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length, const MidiInPortEntry* port) override {
        sysx.emplace_back(bytes, bytes + length);
        sysxPorts.push_back(port ? port->deviceId : 0xFFFFFFFFu);
    }
    std::vector<std::uint32_t> shorts;
    std::vector<std::vector<std::uint8_t>> sysx;
    std::vector<std::uint32_t> sysxPorts;
};

// Builds the whole input path on shared module state: a core, one open loopback input, an observer
// and a single echoing track. Each test pushes entries into ring_ and drains them itself, so no
// thread or real device is involved.
class MidiInputDrainTest : public ::testing::Test {
protected:
    // The core is set before the devices are made, and the loopback pair is added before
    // CreateMidiInDevices so that the new device list can contain it. The checks are EXPECT
    // because the fatal ASSERT forms can't be used in a constructor.
    MidiInputDrainTest() {
        SetMidiDeviceCore(&core_);
        platform::midi::LoopbackOptions options;
        options.name = u"Drain In";
        platform::midi::AddLoopbackPair(options);
        CreateMidiInDevices();
        EXPECT_TRUE(InitMidiInputs());
        EXPECT_EQ(OpenMidiInputByName(u"Drain In"), 1);
        // This can be null if the opening failed. The uses below and in Entry guard for it, and
        // tests that need the port assert it first.
        port_ = GetMidiInPort(0);
        CMidiInputMonitor::AddObserver(&observer_);
        // The echo goes through one track whose effect hands it back to the core.
        effect_ = platform::com::MakeComObject<vexil_test::FakeMfxEffect>();
        // For the echo to reach core_.echoed, the track must have echo on, an effect to pass
        // through and a filter entry for the port's device id. 0xFFFF sets all sixteen bits of
        // that entry.
        track_.echo = true;
        track_.inserts = {effect_.Get()};
        if (port_)
            track_.filter[port_->GetDeviceId()] = 0xFFFF;
        project_.tracks = {&track_};
        TrackQueueSet().SetProject(&project_);
        TrackQueueSet().SetCore(&core_);
    }
    // The queue set, the observer list and the device core hold pointers to members of this
    // object, so each is cleared here, before the members are destroyed. The core goes last
    // because the steps above it stop sysex input and delete the inputs.
    ~MidiInputDrainTest() override {
        TrackQueueSet().SetProject(nullptr);
        TrackQueueSet().SetCore(nullptr);
        CMidiInputMonitor::RemoveObserver(&observer_);
        // A test that turned live input off may have ended early on a failed assertion, so it is
        // turned on again for the next one.
        SetLiveMidiInput(true);
        StopSysxInput();
        DeleteMidiInputs();
        DeleteMidiInDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }
    // An entry as if it came from the open port. Tests that want an unknown source write the entry
    // out with device id 47 instead.
    seqpkt::InputEntry Entry(std::int32_t tick, std::uint32_t word) const {
        return {tick, word, port_ ? port_->GetDeviceId() : 0};
    }

    // Declared first, so the configuration folder exists before the constructor body runs and
    // outlasts the other members.
    vexil_test::ScopedConfigFolder home_;
    DrainCore core_;
    CMidiInDev* port_ = nullptr;
    DrainObserver observer_;
    platform::com::ComPtr<vexil_test::FakeMfxEffect> effect_;
    vexil_test::FakePlayTrack track_{1, 6, 0};
    vexil_test::FakePlayProject project_;
    seqpkt::InputRing ring_;
};

// Equal indices mean an empty ring, and starting them at 3000 makes the pushes run past the end of
// the array and on from its start. The drain must follow them round in a single call.
TEST_F(MidiInputDrainTest, AFullRingIsDrainedInOneCallAcrossTheWrap) {
    ring_.read = ring_.write = 3000;
    std::uint32_t pushed = 0;
    // Messages from a device with no port reach only the observers.
    while (ring_.push({static_cast<std::int32_t>(pushed), 0x403C90u + (pushed % 16), 47}))
        ++pushed;
    // One slot stays unused, since a ring with every slot filled would have equal indices and look
    // empty.
    ASSERT_EQ(pushed, seqpkt::kInputRingEntries - 1);
    DrainMidiInput(ring_);
    EXPECT_EQ(ring_.read, ring_.write);
    ASSERT_EQ(observer_.shorts.size(), pushed);
    // The low four bits of the status cycle with the push count, so push 16 carries 0x403C90
    // again. Matching the last word shows that the drain reached the newest entry and kept the
    // order.
    EXPECT_EQ(observer_.shorts.back(), 0x403C90u + ((pushed - 1) % 16));
    EXPECT_TRUE(core_.echoed.empty());
}

TEST_F(MidiInputDrainTest, AClaimedChannelIsNotEchoedButStillObserved) {
    ASSERT_NE(port_, nullptr);
    port_->SetPortFlags(1u << 3);  // a surface claims channel 4
    // Low byte first, 0x403C93 is status 0x93, key 0x3C, velocity 0x40. Status nibble 3 is channel
    // 4, the claimed one, while 0x91 below is channel 2 and stays free.
    ring_.push(Entry(10, 0x403C93));
    ring_.push(Entry(12, 0x403C91));
    DrainMidiInput(ring_);
    EXPECT_EQ(observer_.shorts, (std::vector<std::uint32_t>{0x403C93, 0x403C91}));
    // A single call shows that the claimed message was held back before the track's effect, not
    // filtered out after it.
    EXPECT_EQ(effect_->calls, (std::vector<std::string>{"input"}));
    EXPECT_EQ(core_.echoed, (std::vector<std::uint32_t>{0x403C91}));
}

TEST_F(MidiInputDrainTest, TakeBoundariesAndSysxBuffers) {
    ASSERT_NE(port_, nullptr);
    StartSysxInput();
    ASSERT_TRUE(IsSysxInputActive());
    // The take number is shared between tests, so the check is relative to the value found here,
    // which is put back afterwards.
    const std::int32_t take = GetRecordTakeNumber();
    // Two buffers wait for two sysex markers, but only one marker names a known port. A drain that
    // fetched on every marker would empty the queue.
    core_.sysx = {{0xF0, 0x43, 0x10, 0xF7}, {0xF0, 0x01, 0xF7}};
    ring_.push(Entry(5, seqpkt::kLoopMarker));
    ring_.push(Entry(6, seqpkt::kSysexMarker));
    ring_.push({7, seqpkt::kSysexMarker, 47});  // no such port: its buffer stays
    ring_.push(Entry(8, seqpkt::kLoopMarker));
    DrainMidiInput(ring_);
    // The loop markers at ticks 5 and 8 add one each, and the sysex markers add none.
    EXPECT_EQ(GetRecordTakeNumber(), take + 2);
    EXPECT_EQ(observer_.sysx, (std::vector<std::vector<std::uint8_t>>{{0xF0, 0x43, 0x10, 0xF7}}));
    EXPECT_EQ(observer_.sysxPorts, (std::vector<std::uint32_t>{port_->GetDeviceId()}));
    EXPECT_EQ(core_.sysx.size(), 1u);
    // Markers travel in the word field of an entry but must not reach observers as short messages.
    EXPECT_TRUE(observer_.shorts.empty());
    SetRecordTakeNumber(take);

    // Once input stops, no buffer is taken.
    StopSysxInput();
    // Called directly, without a ring, to show that the refusal comes from the stopped input
    // itself. The 3-byte buffer left over from the drain must still be queued.
    EXPECT_FALSE(HandleSysxInput(9, port_));
    EXPECT_EQ(core_.sysx.size(), 1u);
}

// Each case writes the two settings, runs InitSysx and compares the core's calls. A count of 64 is
// used as it is, 500 is held to 128 and 1 is raised to 2. The fixture opens one input, so one
// prime call is expected, with buffers of 255 bytes.
TEST_F(MidiInputDrainTest, SysxInputQueuesBuffersOnEveryInput) {
    struct Case {
        const char16_t* enabled;
        const char16_t* buffers;
        std::vector<std::string> start;
    };
    const Case cases[] = {
        {u"1", u"64", {"alloc 64", "prime 64 255"}},
        {u"1", u"500", {"alloc 128", "prime 128 255"}},
        {u"1", u"1", {"alloc 2", "prime 2 255"}},
        {u"0", u"64", {}},
    };
    for (const Case& c : cases) {
        WritePrivateProfileStringW(u"Options", u"SysxRecordEnabled", c.enabled, u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"Options", u"SysxRecordBuffers", c.buffers, u"ZRBSEQ.INI");
        core_.calls.clear();
        InitSysx();  // echo is off by default and there is no output: input only
        // The text after the check must not read start[0] when the case expects no calls, hence
        // the test for empty.
        EXPECT_EQ(core_.calls, c.start) << (c.start.empty() ? "off" : c.start[0]);
        EXPECT_EQ(IsSysxInputActive(), !c.start.empty());
        core_.calls.clear();
        ShutdownSysx();
        // The reset must come before the free, because buffers still queued on an input have to
        // come back before their memory goes. With input off there is nothing to undo, so no call
        // is expected.
        const std::vector<std::string> stop =
            c.start.empty() ? std::vector<std::string>{} : std::vector<std::string>{"reset", "free"};
        EXPECT_EQ(core_.calls, stop);
        EXPECT_FALSE(IsSysxInputActive());
    }
    // A second stop does nothing.
    WritePrivateProfileStringW(u"Options", u"SysxRecordEnabled", u"1", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SysxRecordBuffers", u"64", u"ZRBSEQ.INI");
    InitSysx();
    ShutdownSysx();
    core_.calls.clear();
    StopSysxInput();
    EXPECT_TRUE(core_.calls.empty());
}

TEST_F(MidiInputDrainTest, SysxSettersRestartWhatTheyChangeAndStoreTheValue) {
    platform::midi::LoopbackOptions options;
    options.name = u"Drain Out";
    platform::midi::AddLoopbackPair(options);
    CreateMidiOutDevices(0);
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    ASSERT_TRUE(InitMidiOutputs());
    // Closes whatever InitMidiOutputs opened, so that exactly one output is open and the echo is
    // allocated for one port.
    CloseAllMidiOutputs();
    ASSERT_EQ(OpenMidiOutputByName(u"Drain Out"), 1);
    WritePrivateProfileStringW(u"Options", u"SysxEchoEnabled", u"1", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SysxRecordBuffers", u"8", u"ZRBSEQ.INI");
    core_.calls.clear();
    InitSysx();
    // Input buffers are set up before the echo. The echo takes the same buffer count, 8, and 255
    // bytes each.
    EXPECT_EQ(core_.calls, (std::vector<std::string>{"alloc 8", "prime 8 255", "echo alloc 1 8",
                                                      "echo prime 8 255"}));
    // The default of -1 isn't among the values the cases store, so a key that was not written
    // shows up as a failure.
    auto option = [](const char16_t* key) { return GetSeqOptionInt(key, -1); };

    struct Case {
        const char* name;
        void (*change)();
        std::vector<std::string> calls;
        const char16_t* key;
        std::int32_t stored;
    };
    // The cases run in order and build on each other. The count goes from 8 to 2 to 200, so
    // switching record on again allocates 200. Changing the count restarts only the input; the
    // echo takes up the 200 when it is switched off and on.
    const Case cases[] = {
        {"same buffers", [] { SetSysxRecordBuffers(8); }, {}, u"SysxRecordBuffers", 8},
        {"buffers below 2", [] { SetSysxRecordBuffers(0); },
         {"reset", "free", "alloc 2", "prime 2 255"}, u"SysxRecordBuffers", 2},
        {"buffers above 128 kept", [] { SetSysxRecordBuffers(200); },
         {"reset", "free", "alloc 200", "prime 200 255"}, u"SysxRecordBuffers", 200},
        {"record off", [] { SetSysxRecordEnabled(false); }, {"reset", "free"},
         u"SysxRecordEnabled", 0},
        {"record off again", [] { SetSysxRecordEnabled(false); }, {}, u"SysxRecordEnabled", 0},
        {"record on", [] { SetSysxRecordEnabled(true); }, {"alloc 200", "prime 200 255"},
         u"SysxRecordEnabled", 1},
        {"echo off", [] { SetSysxEchoEnabled(false); }, {"echo free"}, u"SysxEchoEnabled", 0},
        {"echo on", [] { SetSysxEchoEnabled(true); }, {"echo alloc 1 200", "echo prime 200 255"},
         u"SysxEchoEnabled", 1},
    };
    for (const Case& c : cases) {
        core_.calls.clear();
        c.change();
        EXPECT_EQ(core_.calls, c.calls) << c.name;
        EXPECT_EQ(option(c.key), c.stored) << c.name;
    }
    // A change of outputs frees and primes the echo again through the hooks.
    PortSelectionHooks hooks;
    hooks.stopSysxEcho = StopSysxEchoBuffers;
    hooks.startSysxEcho = StartSysxEchoBuffers;
    SetPortSelectionHooks(hooks);
    core_.calls.clear();
    LoadMidiOutputSelection();
    // Fatal on purpose, since front() on an empty vector is undefined.
    ASSERT_GE(core_.calls.size(), 1u);
    EXPECT_EQ(core_.calls.front(), "echo free");
    // The hooks are shared state, so they are emptied before later code changes the outputs again.
    SetPortSelectionHooks(PortSelectionHooks{});

    ShutdownSysx();
    // The start-up read brings the count back within 128.
    InitSysx();
    EXPECT_EQ(GetSysxRecordBuffers(), 128);
    ShutdownSysx();
    // Running InitSysx once more with echo off and 64 buffers replaces the 128 held in memory, so
    // later tests don't inherit it.
    WritePrivateProfileStringW(u"Options", u"SysxEchoEnabled", u"0", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SysxRecordBuffers", u"64", u"ZRBSEQ.INI");
    InitSysx();
    ShutdownSysx();
    // The fixture takes down only the inputs, so the outputs opened here are closed and deleted by
    // the test.
    FinishMidiOutputs();
    DeleteMidiOutDevices();
}

// A soft synth's MIDI is echoed through the tracks only while the rack asks
// for every track to echo it, and never without live input.
TEST_F(MidiInputDrainTest, SynthInputIsEchoedOnlyWhenEveryTrackEchoesIt) {
    MfxEvent note{};
    note.type = kMfxNote;
    note.channel = 2;
    note.note.key = 64;
    note.note.velocity = 80;
    note.note.duration = -1;
    track_.filter[0] = 0xFFFF;

    // The two conditions are tried one at a time: first the flag off with live input on, then the
    // flag on with live input off. Only with both on does the note come through.
    TrackQueueSet().SetEchoSynthInputToAllTracks(false);
    ReceiveSynthMidiInput(nullptr, nullptr, note);
    EXPECT_TRUE(core_.echoed.empty());

    TrackQueueSet().SetEchoSynthInputToAllTracks(true);
    SetLiveMidiInput(false);
    ReceiveSynthMidiInput(nullptr, nullptr, note);
    EXPECT_TRUE(core_.echoed.empty());
    SetLiveMidiInput(true);
    ReceiveSynthMidiInput(nullptr, nullptr, note);
    // Channel 2 gives status 0x92, key 64 is 0x40 and velocity 80 is 0x50, which packs to
    // 0x504092. One entry shows that the two refused notes were dropped, not kept for later.
    EXPECT_EQ(core_.echoed, (std::vector<std::uint32_t>{0x504092}));
    TrackQueueSet().SetEchoSynthInputToAllTracks(false);
}

TEST_F(MidiInputDrainTest, WithoutLiveInputTheRingIsLeftAlone) {
    SetLiveMidiInput(false);
    ring_.push(Entry(1, 0x403C90));
    DrainMidiInput(ring_);
    // Unequal indices mean that the entry is still in the ring, so the drain returned without
    // consuming it.
    EXPECT_NE(ring_.read, ring_.write);
    EXPECT_TRUE(observer_.shorts.empty());
    SetLiveMidiInput(true);
    // The same entry arrives once live input is back, so the refused drain lost nothing.
    DrainMidiInput(ring_);
    EXPECT_EQ(observer_.shorts, (std::vector<std::uint32_t>{0x403C90}));
}

// Effect events as the short messages a soft synth's input echo carries.
TEST(MfxEventToShortMessagesTest, EachKindGivesItsMessages) {
    // The event starts zeroed, so fields a case doesn't set are 0 and can't leak into the expected
    // bytes.
    auto make = [](std::uint32_t type, std::uint8_t channel) {
        MfxEvent e{};
        e.type = type;
        e.channel = channel;
        return e;
    };
    struct Case {
        const char* name;
        MfxEvent event;
        std::vector<std::array<std::uint8_t, 3>> messages;
    };
    std::vector<Case> cases;
    // One event is reused throughout. Each push_back stores a copy, so later changes to e don't
    // reach the cases already listed.
    MfxEvent e = make(kMfxNote, 3);
    e.note.key = 60;
    e.note.velocity = 100;
    e.note.duration = -1;  // open: a note-on
    cases.push_back({"open note", e, {{0x93, 60, 100}}});
    e.note.duration = 480;
    // A closed note gives a note-on with velocity 0, which MIDI reads as a note-off. The event's
    // own velocity of 100 is not sent.
    cases.push_back({"closed note", e, {{0x93, 60, 0}}});
    e = make(kMfxKeyAftertouch, 0);
    e.key.first = 61;
    e.key.second = 0xFF;  // masked to 7 bits
    cases.push_back({"key pressure", e, {{0xA0, 61, 0x7F}}});
    e = make(kMfxController, 15);
    e.key.first = 7;
    e.key.second = 90;
    cases.push_back({"controller", e, {{0xBF, 7, 90}}});
    e = make(kMfxPatch, 1);
    e.patch.patch = 12;
    cases.push_back({"patch", e, {{0xC1, 12, 0}}});
    e = make(kMfxChannelAftertouch, 2);
    e.channelAftertouch.pressure = 55;
    cases.push_back({"channel pressure", e, {{0xD2, 55, 0}}});
    e = make(kMfxWheel, 0);
    // The wheel is signed and MIDI wants 0 to 16383, sent low seven bits first. Adding 8192 turns
    // 0 into 0x2000, so 0x00 then 0x40, and 8191 into 0x3FFF, so 0x7F twice.
    e.wheel = -8192;  // all the way down: 14-bit 0
    cases.push_back({"wheel down", e, {{0xE0, 0x00, 0x00}}});
    e.wheel = 0;  // centre: 0x2000
    cases.push_back({"wheel centre", e, {{0xE0, 0x00, 0x40}}});
    e.wheel = 8191;
    cases.push_back({"wheel up", e, {{0xE0, 0x7F, 0x7F}}});
    e = make(kMfxRpn, 4);
    // The number is sent before the value, because a receiver applies data entry to the parameter
    // selected last. 0x1FFF splits into 0x3F for controller 6 and 0x7F for controller 38.
    e.parameter.number = 0x0181;  // 3 << 7 | 1
    e.parameter.value = 0x1FFF;
    cases.push_back({"rpn", e, {{0xB4, 100, 1}, {0xB4, 101, 3}, {0xB4, 6, 0x3F}, {0xB4, 38, 0x7F}}});
    e.type = kMfxNrpn;
    cases.push_back({"nrpn", e, {{0xB4, 98, 1}, {0xB4, 99, 3}, {0xB4, 6, 0x3F}, {0xB4, 38, 0x7F}}});
    e = make(kMfxShortMessage, 9);
    // The lowest byte is the status. The word brings its own channel, so the event's channel 9
    // doesn't show in the result.
    e.message = 0x00403E92;
    cases.push_back({"raw", e, {{0x92, 0x3E, 0x40}}});
    cases.push_back({"sysx adds nothing", make(kMfxSysx, 0), {}});

    auto queue = CMidiDataQueue::Create(16);
    ASSERT_NE(queue.Get(), nullptr);
    for (const Case& c : cases) {
        // The queue is shared by all cases, and without the clear it would still hold the messages
        // of the one before.
        queue->Clear();
        MfxEventToShortMessages(c.event, *queue.Get(), 1234);
        std::vector<std::array<std::uint8_t, 3>> got;
        for (std::int32_t i = 0; i < queue->GetCount(); ++i) {
            const MfxDataRecord* r = queue->At(i);
            const std::int32_t time = r->time;  // a packed field: copied, not bound
            EXPECT_EQ(time, 1234) << c.name;
            got.push_back({r->status, r->data1, r->data2});
        }
        EXPECT_EQ(got, c.messages) << c.name;
    }
}

}  // namespace
