// What project settings and surfaces hand the MIDI core: the resets of a stop
// (on loopback ports and a project's soft-synth port), claimed channels, the
// sync outputs and record filter of a project's records, and key bindings.
#include "midi/engine/engine_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/mmc_output.h"
#include "midi/engine/ref_time_source.h"
#include "midi/engine_state.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/tempo_map.h"
#include "foundation/threads/recursive_lock.h"
#include "platform/system/clock.h"
#include "tests/support/fake_clock_neighbours.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/port_passing_seq_core.h"

namespace {

using SettingsBytes = std::vector<std::vector<std::uint8_t>>;

// Ports go to the platform's loopback; what the settings hand the core is
// recorded.
class SettingsCore final : public vexil_test::PortPassingSeqCore {
public:
    std::int32_t GetSyncPosition() override { return syncPosition; }
    std::int32_t SetSyncOutputs(std::int32_t clockOn, std::int32_t continueOn, std::int32_t clockCount,
                                const HMIDIOUT* clockPorts, std::int32_t timeCodeOn,
                                std::int32_t timeCodeCount, const HMIDIOUT* timeCodePorts) override {
        sync = {clockOn, continueOn, timeCodeOn};
        clock.assign(clockPorts, clockPorts + clockCount);
        timeCode.assign(timeCodePorts, timeCodePorts + timeCodeCount);
        return 0;
    }
    std::uint32_t SetRecordKinds(std::uint32_t mask) override {
        recordKinds = mask;
        return mask;
    }
    std::uint32_t SetInPortFlags(HMIDIIN h, std::uint32_t flags) override { return inFlags[h] = flags; }
    std::uint32_t GetInPortFlags(HMIDIIN h) override { return inFlags[h]; }
    std::int32_t ClearInPortFlags() override {
        inFlags.clear();
        ++flagClears;
        return 0;
    }
    std::int32_t ArmKeyBindings(SeqWindow window, std::uint32_t message, std::int32_t shift) override {
        keyBinding = {static_cast<std::int64_t>(window), message, shift};
        return 0;
    }
    std::int32_t DisarmKeyBindings() override {
        keyBinding.clear();
        return 0;
    }
    std::int32_t OutLongMsgSync(HMIDIOUT h, const std::uint8_t* data, std::int32_t length) override {
        longSent.push_back({h, std::vector<std::uint8_t>(data, data + length)});
        return 1;
    }
    std::int32_t SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) override {
        trackStates.push_back({track, bits, mask});
        return 0;
    }

    std::vector<std::int32_t> sync;
    std::vector<HMIDIOUT> clock, timeCode;
    std::uint32_t recordKinds = 0;
    std::map<HMIDIIN, std::uint32_t> inFlags;
    int flagClears = 0;
    std::vector<std::int64_t> keyBinding;
    std::vector<std::pair<HMIDIOUT, std::vector<std::uint8_t>>> longSent;
    std::vector<std::vector<std::int32_t>> trackStates;
    std::int32_t syncPosition = 0;
};

// A soft-synth output of a project, recording what it is sent.
class SettingsSynthPort final : public CMidiOutDev {
public:
    SettingsSynthPort() : CMidiOutDev(0xFFFFFFFFu - 1, u"Settings Synth") {}
    bool IsOpen() override { return true; }
    bool Open() override { return true; }
    void Close() override {}
    bool SendShortMsg(std::uint32_t message) override {
        sent.push_back({static_cast<std::uint8_t>(message), static_cast<std::uint8_t>(message >> 8),
                        static_cast<std::uint8_t>(message >> 16)});
        return true;
    }
    // Track state as (what, track, value[, mask]).
    void SetTrackMute(std::int32_t t, std::int32_t bits, std::int32_t mask) override {
        state.push_back({0, t, bits, mask});
    }
    void SetTrackKeyOffset(std::int32_t t, std::int32_t v) override { state.push_back({1, t, v}); }
    void SetTrackKeyOffset2(std::int32_t t, std::int32_t v) override { state.push_back({2, t, v}); }
    void SetTrackVelocityOffset(std::int32_t t, std::int32_t v) override { state.push_back({3, t, v}); }
    void SetTrackVelocityOffset2(std::int32_t t, std::int32_t v) override { state.push_back({4, t, v}); }
    SettingsBytes sent;
    std::vector<std::vector<std::int32_t>> state;
};

class SettingsProjectPorts final : public IProjectMidiPorts {
public:
    CMidiOutDev* synth = nullptr;
    std::int32_t GetSynthOutputCount() override { return synth ? 1 : 0; }
    CMidiOutDev* GetSynthOutput(std::int32_t) override { return synth; }
    std::u16string GetSynthDisplayName(std::int32_t) override { return u"Synth"; }
    std::int32_t GetProjectOutputCount() override { return 0; }
    CMidiOutDev* GetProjectOutput(std::int32_t) override { return nullptr; }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return u""; }
    std::int32_t GetRackInputCount() override { return 0; }
    std::u16string GetRackInputName(std::int32_t) override { return u""; }
    bool IsRackInputUnused(std::int32_t) override { return true; }
    std::int32_t GetEnabledSynthCount() override { return 0; }
    std::u16string GetEnabledSynthName(std::int32_t) override { return u""; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t) override { return 0; }
    CDestinations* GetDestinations() override { return nullptr; }
};

SettingsProjectPorts g_settingsProjectPorts;

IProjectMidiPorts* SettingsPortsLookup(CBaseSeqCont*) {
    return &g_settingsProjectPorts;
}

// The resets of one channel as bytes: wheel centre, modulation, sustain and
// (unless left out) reset all controllers.
SettingsBytes ChannelResets(std::uint8_t channel, bool resetAll) {
    const std::uint8_t cc = static_cast<std::uint8_t>(0xB0 | channel);
    SettingsBytes out = {{static_cast<std::uint8_t>(0xE0 | channel), 0x00, 0x40}, {cc, 1, 0}, {cc, 64, 0}};
    if (resetAll)
        out.push_back({cc, 121, 0});
    return out;
}

SettingsBytes AllResets(bool resetAll, std::vector<std::uint8_t> skipped = {}) {
    SettingsBytes out;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (std::find(skipped.begin(), skipped.end(), c) != skipped.end())
            continue;
        for (auto& m : ChannelResets(c, resetAll))
            out.push_back(m);
    }
    return out;
}

class EngineSettingsTest : public vexil_test::SeqFixture {
protected:
    EngineSettingsTest() {
        SetMidiDeviceCore(&core_);
        InitNameLists();
        for (const char16_t* name : {u"Settings A", u"Settings B"}) {
            platform::midi::LoopbackOptions options;
            options.name = name;
            pairs_.push_back(platform::midi::AddLoopbackPair(options));
        }
        CreateMidiOutDevices(0);
        CreateMidiInDevices();
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        EXPECT_TRUE(InitMidiInputs());
        EXPECT_TRUE(InitMidiOutputs());
        EXPECT_EQ(OpenMidiOutputByName(u"Settings A"), 1);
        EXPECT_EQ(OpenMidiOutputByName(u"Settings B"), 1);
        EXPECT_EQ(OpenMidiInputByName(u"Settings A"), 1);
        for (std::size_t pair : pairs_)
            platform::midi::ClearLoopbackLog(pair);
    }
    ~EngineSettingsTest() override {
        engine.current = nullptr;
        SetProjectMidiPortsLookup(nullptr);
        g_settingsProjectPorts = SettingsProjectPorts{};
        FinishMidiOutputs();
        DeleteMidiInputs();
        DeleteMidiOutDevices();
        DeleteMidiInDevices();
        ShutdownNameLists();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
    }

    SettingsBytes Sent(std::size_t index) {
        SettingsBytes out;
        for (const auto& r : platform::midi::LoopbackLog(pairs_.at(index)))
            out.push_back(r.bytes);
        platform::midi::ClearLoopbackLog(pairs_.at(index));
        return out;
    }
    static std::int32_t PortIndex(const char16_t* name) {
        for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i)
            if (GetMidiOutPortName(i) == name)
                return i;
        return -1;
    }

    vexil_test::ScopedConfigFolder home_;
    SettingsCore core_;
    std::vector<std::size_t> pairs_;
};

TEST_F(EngineSettingsTest, PortResetsSkipClaimedAndExcludedChannels) {
    const std::int32_t a = PortIndex(u"Settings A");
    ASSERT_GE(a, 0);
    CMidiOutDev* port = GetMidiOutPort(a);

    // Any channel, with or without reset all controllers.
    SendPortResets(port, -1, 0);
    EXPECT_EQ(Sent(0), AllResets(true));
    SendPortResets(port, -1, 1);
    EXPECT_EQ(Sent(0), AllResets(false));

    // A surface claims channel 9; channel 3's instrument asks for no
    // controller reset. Only a port index makes either count.
    SetMidiPortFlags(nullptr, port, 1u << 9, 1);
    const std::filesystem::path ins = home_.path() / "settings.ins";
    std::ofstream(ins, std::ios::binary) << "\n; " << std::string(70, '-')
                                         << "\n\n.Instrument Definitions\n\n\n[Quiet]\nNoControllerReset=1\n";
    ASSERT_TRUE(LoadInstrumentDefinitions(ins));
    CInstrument* quiet = nullptr;
    ASSERT_TRUE(FindInstrument(u"Quiet", &quiet));
    AssignInstrument(a, 3, quiet);
    SendPortResets(port, a, 0);
    EXPECT_EQ(Sent(0), AllResets(true, {3, 9}));
    SendPortResets(port, -1, 0);
    EXPECT_EQ(Sent(0), AllResets(true));
}

TEST_F(EngineSettingsTest, StopResetsGoToEveryPortOfTheProject) {
    const std::int32_t b = PortIndex(u"Settings B");
    ASSERT_GE(b, 0);
    SetMidiPortFlags(nullptr, GetMidiOutPort(b), 1u << 9, 0);

    // Without a current project: every open output, by its index.
    SendMidiResets(false);
    EXPECT_EQ(Sent(0), AllResets(true));
    EXPECT_EQ(Sent(1), AllResets(true, {9}));

    // With one: its hardware ports the same way, its soft synth without
    // reset all controllers unless the option asks for them.
    CreateSeq();
    engine.current = seq;
    SettingsSynthPort synth;
    g_settingsProjectPorts.synth = &synth;
    SetProjectMidiPortsLookup(SettingsPortsLookup);
    SendMidiResets(false);
    EXPECT_EQ(Sent(0), AllResets(true));
    EXPECT_EQ(Sent(1), AllResets(true, {9}));
    EXPECT_EQ(synth.sent, AllResets(false));
    synth.sent.clear();
    SendMidiResets(true);
    EXPECT_EQ(synth.sent, AllResets(true));
}

TEST_F(EngineSettingsTest, ClaimedChannelsAreOredAndForgotten) {
    CMidiInDev* in = GetMidiInPort(0);
    ASSERT_NE(in, nullptr);
    CMidiOutDev* out = GetMidiOutPort(0);
    SetMidiPortFlags(in, out, 0x0003, 0);
    SetMidiPortFlags(in, out, 0x0100, 1);
    EXPECT_EQ(core_.inFlags[in->GetHandle()], 0x10103u);
    EXPECT_EQ(in->GetPortFlags(), 0x10103u);
    EXPECT_EQ(out->GetChannelFlags(), 0x0103);
    // Either side alone.
    SetMidiPortFlags(nullptr, out, 0x8000, 1);
    EXPECT_EQ(out->GetChannelFlags(), 0x8103);
    EXPECT_EQ(in->GetPortFlags(), 0x10103u);

    ResetMidiPortFlags();
    EXPECT_EQ(core_.flagClears, 1);
    EXPECT_TRUE(core_.inFlags.empty());
    EXPECT_EQ(in->GetPortFlags(), 0u);
    for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i)
        EXPECT_EQ(GetMidiOutPort(i)->GetChannelFlags(), 0) << i;
}

TEST_F(EngineSettingsTest, SyncOutputsNameOpenPortsOnly) {
    const std::int32_t a = PortIndex(u"Settings A");
    const std::int32_t b = PortIndex(u"Settings B");
    const std::int32_t count = GetMidiOutPortCount();
    ASSERT_EQ(count, 2);
    CSeqOutputProps props;
    props.SendMidiClock = 1;  // MIDI clock
    props.SendContinue = 1;  // Continue
    props.SendMtc = 1;  // time code
    props.MidiClockPortCount = 3;
    props.MidiClockPorts[0] = static_cast<std::uint8_t>(b);
    props.MidiClockPorts[1] = static_cast<std::uint8_t>(b + count);  // no such port: left out
    props.MidiClockPorts[2] = static_cast<std::uint8_t>(a);
    props.MtcPortCount = 2;
    props.MtcPorts[0] = static_cast<std::uint8_t>(a);
    props.MtcPorts[1] = static_cast<std::uint8_t>(b);
    // Each list's handles in the list's own order.
    ApplyOutputProps(props);
    EXPECT_EQ(core_.clock, (std::vector<HMIDIOUT>{GetMidiOutPort(b)->GetHandle(), GetMidiOutPort(a)->GetHandle()}));
    EXPECT_EQ(core_.timeCode, (std::vector<HMIDIOUT>{GetMidiOutPort(a)->GetHandle(), GetMidiOutPort(b)->GetHandle()}));
    GetMidiOutPort(a)->Close();  // a closed port has no handle
    ApplyOutputProps(props);
    EXPECT_EQ(core_.sync, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(core_.clock, (std::vector<HMIDIOUT>{GetMidiOutPort(b)->GetHandle()}));
    EXPECT_EQ(core_.timeCode, (std::vector<HMIDIOUT>{GetMidiOutPort(b)->GetHandle()}));

    // A count beyond the lists' 64 entries reads no further than the lists.
    props.MidiClockPortCount = 255;
    props.SendMidiClock = 0;
    ApplyOutputProps(props);
    EXPECT_EQ(core_.sync, (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_LE(core_.clock.size(), 64u);
}

TEST_F(EngineSettingsTest, ProjectRecordsReachTheEngineOnlyWhenCurrent) {
    CreateSeq();
    CSeqInputProps input;
    input.filterMask = 0x55;
    CSeqOutputProps output;
    output.SendMidiClock = 1;
    engine.current = nullptr;  // a new project makes itself current
    journal.clear();
    seq->SetInputProps(input);
    seq->SetOutputProps(output);
    EXPECT_EQ(seq->GetInputProps().filterMask, 0x55u);
    EXPECT_EQ(seq->GetOutputProps().SendMidiClock, 1);
    EXPECT_TRUE(journal.empty());

    engine.current = seq;
    seq->SetInputProps(input);
    seq->SetOutputProps(output);
    EXPECT_EQ(journal, (vexil_test::Journal{"engine input props", "engine output props"}));
    // What the engine does with the input record.
    ApplyInputProps(input);
    EXPECT_EQ(core_.recordKinds, 0x55u);
}

TEST_F(EngineSettingsTest, KeyBindingsArmWithTheirMessage) {
    EnableMidiKeyBindings(42, 16);
    EXPECT_EQ(core_.keyBinding, (std::vector<std::int64_t>{42, 0x8065, 16}));
    DisableMidiKeyBindings();
    EXPECT_TRUE(core_.keyBinding.empty());
}

// MIDI Machine Control: a project that follows time code with MMC on.
class MmcTest : public EngineSettingsTest {
protected:
    MmcTest() {
        CreateSeq();
        engine.current = seq;
        seq->SetClockSource(2);
        seq->GetOutputProps().SendMmc = 1;  // MMC on
        seq->GetOutputProps().MmcDeviceId = 5;  // device 5
        options_.delayMsec = 0;
        options_.preRoll = 20;
        options_.port = PortIndex(u"Settings B");
        core_.longSent.clear();
    }
    // The bytes of the messages sent since the last call.
    std::vector<std::vector<std::uint8_t>> Messages() {
        std::vector<std::vector<std::uint8_t>> out;
        for (auto& [handle, bytes] : core_.longSent)
            out.push_back(bytes);
        core_.longSent.clear();
        return out;
    }
    // The tick at a time (30 frames a second, no time-code offset).
    std::int32_t Ticks(double seconds) {
        return seq->GetTempoMap()->FramesToTicks(static_cast<std::int32_t>(seconds * 30 + 0.5),
                                                 CTempoMap::kRoundNearest);
    }

    MmcOptions options_;
};

TEST_F(MmcTest, StandardTimesTakeThePreRollInWholeSeconds) {
    struct Case {
        double seconds;
        std::int32_t preRoll;
        std::vector<std::uint8_t> time;
    };
    const Case cases[] = {
        {10.0, 20, {0x60, 0, 8, 0, 0}},   // 2 s off, frames 0
        {10.0, 15, {0x60, 0, 8, 0, 0}},   // (15 + 9) / 10 = 2 s
        {10.0, 0, {0x60, 0, 10, 0, 0}},   // no pre-roll keeps the time
        {1.4, 20, {0x60, 0, 0, 0, 0}},    // 00:00:01:12 stops at zero
        {1.4, 0, {0x60, 0, 1, 12, 0}},
        {3661.0, 10, {0x61, 1, 0, 0, 0}}, // borrows through minutes and hours
        {-0.5, 0, {0x60, 0, 0, 0, 0}},    // before time code starts: its start
        {-70.0, 20, {0x60, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[5] = {};
        MmcStandardTime(seq, Ticks(c.seconds), c.preRoll, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5), c.time) << c.seconds << " " << c.preRoll;
    }
    seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte25);
    std::uint8_t out[5] = {};
    MmcStandardTime(seq, Ticks(10.0), 0, out);
    EXPECT_EQ(out[0], 0x20);
}

TEST_F(MmcTest, MessagesGoToTheConfiguredPortOnlyForTimeCodeProjects) {
    CMmcOutput mmc(options_);
    const HMIDIOUT b = GetMidiOutPort(PortIndex(u"Settings B"))->GetHandle();
    mmc.SendReset(seq);
    mmc.SendReset(seq);  // once per sender
    mmc.SendSetup(seq);
    mmc.SendLocate(seq, Ticks(10.0));
    ASSERT_EQ(core_.longSent.size(), 5u);
    for (auto& sent : core_.longSent)
        EXPECT_EQ(sent.first, b);
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(Messages(), (std::vector<Bytes>{
                              {0xF0, 0x7F, 0x7F, 0x06, 0x0D, 0xF7},
                              {0xF0, 0x7F, 0x7F, 0x06, 0x49, 0x01, 0x05, 0xF7},
                              {0xF0, 0x7F, 0x05, 0x06, 0x40, 0x04, 0x5F, 0x02, 0x00, 0x01, 0xF7},
                              {0xF0, 0x7F, 0x05, 0x06, 0x4B, 0x01, 0x02, 0xF7},
                              {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x60, 0, 8, 0, 0, 0xF7},
                          }));

    // All-call set-up has no device messages.
    seq->GetOutputProps().MmcDeviceId = 127;
    mmc.SendSetup(seq);
    EXPECT_EQ(Messages().size(), 1u);

    // Another clock source, or MMC off: nothing.
    seq->SetClockSource(0);
    mmc.SendSetup(seq);
    mmc.SendPause(seq);
    seq->SetClockSource(2);
    seq->GetOutputProps().SendMmc = 0;
    mmc.SendLocate(seq, 0);
    EXPECT_TRUE(Messages().empty());

    // -1 sends to every open output; a port number without a port sends nothing.
    seq->GetOutputProps().SendMmc = 1;
    MmcOptions all = options_;
    all.port = -1;
    CMmcOutput everywhere(all);
    everywhere.SendPause(seq);
    EXPECT_EQ(core_.longSent.size(), 2u);
    core_.longSent.clear();
    all.port = 40;
    CMmcOutput nowhere(all);
    nowhere.SendPause(seq);
    EXPECT_TRUE(core_.longSent.empty());
}

TEST_F(MmcTest, PlayStopAndPunchFollowTheEventOption) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes armEvents = {0xF0, 0x7F, 0x7F, 0x06, 0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02, 0xF7};
    const Bytes strobe = {0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7};
    const Bytes exit = {0xF0, 0x7F, 0x7F, 0x06, 0x07, 0xF7};
    const Bytes stop = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
    const Bytes play = {0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7};

    // The real engine state holds the recording flag and the punch range.
    CEngineState state;
    SetSeqEngineState(&state);
    state.SetCurrentSeq(seq, 0);

    CMmcOutput withEvents(options_);
    withEvents.SendPlay(seq);
    EXPECT_EQ(Messages(), (std::vector<Bytes>{armEvents, play}));
    // A punch range is written into registers 09 and 0A and tied to the
    // record commands.
    state.SetPunchRange(1, Ticks(10.0), Ticks(20.0));
    withEvents.SendPlay(seq);
    auto sent = Messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x40, 12, 0x09, 0x60, 0, 10, 0, 0, 0x0A, 0x60, 0,
                              20, 0, 0, 0x51, 6, 0, 1, 0, 1, 0x09, 0x06, 0x51, 6, 0, 2, 0, 1, 0x0A,
                              0x07, 0xF7}));
    // Recording inside the punch range: the machine's events strobe, not us.
    state.SetRecording(1);
    seq->GetTimeServer()->SetNow(15.0);
    withEvents.UpdatePunch(seq);
    withEvents.SendRecord(seq, 1, 0);
    EXPECT_TRUE(Messages().empty());

    // Live strobes: in at the punch-in, out past it, exit before stop.
    MmcOptions live = options_;
    live.useEvent = false;
    CMmcOutput strobing(live);
    strobing.UpdatePunch(seq);
    EXPECT_EQ(Messages(), (std::vector<Bytes>{strobe}));
    strobing.UpdatePunch(seq);  // still inside: nothing
    seq->GetTimeServer()->SetNow(25.0);
    strobing.UpdatePunch(seq);
    EXPECT_EQ(Messages(), (std::vector<Bytes>{exit}));
    EXPECT_EQ(strobing.GetRecordStrobe(), 0);
    seq->GetTimeServer()->SetNow(12.0);
    strobing.UpdatePunch(seq);
    strobing.SendStop(seq);
    EXPECT_EQ(Messages(), (std::vector<Bytes>{strobe, exit, stop}));
    // Not recording any more with the strobe on: a forced exit.
    strobing.SendRecord(seq, 1, 0);
    state.SetRecording(0);
    strobing.UpdatePunch(seq);
    EXPECT_EQ(Messages(), (std::vector<Bytes>{strobe, exit}));

    // Stop with events re-arms them after the stop.
    withEvents.SendStop(seq);
    EXPECT_EQ(Messages(), (std::vector<Bytes>{stop, armEvents}));

    state.SetCurrentSeq(nullptr, 0);
    SetSeqEngineState(&engine);
}

TEST_F(MmcTest, MessagesNeverPassSixtyFourBytes) {
    CMmcMessage message(3);
    for (int i = 0; i < 100; ++i)
        message.Append(0x11);
    message.Finish();
    EXPECT_EQ(message.Size(), CMmcMessage::kMaxBytes);
    EXPECT_EQ(message.Bytes()[2], 3);
    EXPECT_EQ(message.Bytes()[CMmcMessage::kMaxBytes - 1], 0x11);  // no room left for F7
    EXPECT_EQ(CMmcMessage(200).Bytes()[2], 0x7F);  // out of range: all-call
}

// A track's strip state reaches its port: soft-synth ports at once,
// hardware ports only while playing.
TEST_F(EngineSettingsTest, TrackRoutingReachesSynthPortsAlwaysAndHardwareWhilePlaying) {
    CreateSeq();
    engine.current = seq;
    SettingsSynthPort synth;
    g_settingsProjectPorts.synth = &synth;
    SetProjectMidiPortsLookup(SettingsPortsLookup);
    AddTracks({1, 2});
    CTrack* onSynth = nullptr;
    CTrack* onHardware = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &onSynth), S_OK);
    ASSERT_EQ(seq->GetTrack(1, &onHardware), S_OK);
    onSynth->GetStrip().port = GetMidiOutPortCount();  // the first synth port
    onSynth->GetStrip().keyOffset = 7;
    onSynth->GetStrip().velocityOffset = -3;
    onSynth->GetStrip().statusFlags = 0x01;
    onHardware->GetStrip().port = PortIndex(u"Settings A");

    UpdateTrackRouting(onSynth);
    const std::int32_t status = onSynth->GetStrip().GetStatusFlags();
    EXPECT_EQ(synth.state, (std::vector<std::vector<std::int32_t>>{
                               {0, 0, status, static_cast<std::uint8_t>(~status)},
                               {1, 0, 0},
                               {2, 0, 7},
                               {3, 0, 0},
                               {4, 0, -3},
                           }));
    // Moved down the list, the track is handed on at its new position.
    synth.state.clear();
    ASSERT_EQ(seq->MoveTrack(0, 1), S_OK);
    UpdateTrackRouting(onSynth);
    ASSERT_FALSE(synth.state.empty());
    EXPECT_EQ(synth.state[0], (std::vector<std::int32_t>{0, 1, status, static_cast<std::uint8_t>(~status)}));
    ASSERT_EQ(seq->MoveTrack(1, 0), S_OK);

    synth.state.clear();
    UpdateTrackRouting(onHardware);
    UpdateSeqRouting(seq);  // not playing: nothing
    EXPECT_TRUE(core_.trackStates.empty());
    EXPECT_TRUE(synth.state.empty());

    engine.playing = 1;
    UpdateSeqRouting(seq);
    EXPECT_EQ(synth.state.size(), 5u);
    ASSERT_EQ(core_.trackStates.size(), 1u);
    EXPECT_EQ(core_.trackStates[0][0], 1);  // the hardware track's index

    // Another project's track, or none current: nothing.
    synth.state.clear();
    engine.current = nullptr;
    UpdateTrackRouting(onSynth);
    UpdateSeqRouting(seq);
    EXPECT_TRUE(synth.state.empty());
    engine.playing = 0;
}

// The audio layer's reference time: the project's now time in samples and a
// millisecond clock by its clock source.
TEST_F(EngineSettingsTest, ReferenceTimeFollowsTheClockSource) {
    platform::ManualClock clock(5000);
    CRefTimeSource& source = RefTimeSource();
    const std::int64_t wall = GetTimeMsec();
    EXPECT_EQ(source.GetPlayPosition(), 0);  // no current project
    EXPECT_EQ(source.GetClockMsec(), static_cast<std::int32_t>(wall));

    CreateSeq();
    engine.current = seq;
    const std::int32_t rate = seq->GetSampleRate();
    ASSERT_GT(rate, 0);
    seq->GetTimeServer()->SetNow(2.0);
    EXPECT_EQ(source.GetPlayPosition(), 2 * rate);
    EXPECT_EQ(source.GetTimePosition(), static_cast<std::uint32_t>(2 * rate));
    EXPECT_EQ(source.GetTimeUnitsPerSecond(), static_cast<std::uint32_t>(rate));

    // Internal and MIDI clock, and the audio clock with nothing of audio
    // taking part: the program's clock.
    seq->SetClockSource(0);
    EXPECT_EQ(source.GetClockMsec(), static_cast<std::int32_t>(wall));
    seq->SetClockSource(1);
    EXPECT_EQ(source.GetClockMsec(), static_cast<std::int32_t>(wall));
    // Time code: the core's lead in quarter frames, as milliseconds at the
    // project's frame rate (truncated).
    core_.syncPosition = 1001;
    seq->SetClockSource(2);
    seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte25);
    EXPECT_EQ(source.GetClockMsec(), 10010);
    seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte2997);
    EXPECT_EQ(source.GetClockMsec(), 8350);  // 250250 / 29.97 = 8350.02
    seq->SetClockSource(3);
    vexil_test::ClockJournal journal;
    vexil_test::FakeAudioTransport audio(&journal);
    EXPECT_EQ(source.GetClockMsec(), static_cast<std::int32_t>(wall));
    // An armed audio transport: the play position in milliseconds.
    audio.armed = 1;
    EXPECT_EQ(source.GetClockMsec(), 2000);
    EXPECT_EQ(source.GetTimeIncrement(), 2000u);
    clock.advance(250);
    EXPECT_EQ(source.GetClockMsec(), 2000);
    audio.armed = 0;
    EXPECT_EQ(source.GetClockMsec(), static_cast<std::int32_t>(wall + 250));
}

}  // namespace
