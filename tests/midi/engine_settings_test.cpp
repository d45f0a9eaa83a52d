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
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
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

    std::vector<std::int32_t> sync;
    std::vector<HMIDIOUT> clock, timeCode;
    std::uint32_t recordKinds = 0;
    std::map<HMIDIIN, std::uint32_t> inFlags;
    int flagClears = 0;
    std::vector<std::int64_t> keyBinding;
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
    void SetTrackMute(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetTrackKeyOffset(std::int32_t, std::int32_t) override {}
    void SetTrackKeyOffset2(std::int32_t, std::int32_t) override {}
    void SetTrackVelocityOffset(std::int32_t, std::int32_t) override {}
    void SetTrackVelocityOffset2(std::int32_t, std::int32_t) override {}
    SettingsBytes sent;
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
    props.out[3] = 1;  // MIDI clock
    props.out[4] = 1;  // Continue
    props.listAFlag = 1;  // time code
    props.countA = 3;
    props.listA[0] = static_cast<std::uint8_t>(b);
    props.listA[1] = static_cast<std::uint8_t>(a + count);  // past the end wraps
    props.listA[2] = static_cast<std::uint8_t>(a);
    props.countB = 1;
    props.listB[0] = static_cast<std::uint8_t>(b);
    GetMidiOutPort(a)->Close();  // a closed port has no handle
    ApplyOutputProps(props);
    EXPECT_EQ(core_.sync, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(core_.clock, (std::vector<HMIDIOUT>{GetMidiOutPort(b)->GetHandle()}));
    EXPECT_EQ(core_.timeCode, (std::vector<HMIDIOUT>{GetMidiOutPort(b)->GetHandle()}));

    // A count beyond the lists' 64 entries reads no further than the lists.
    props.countA = 255;
    props.out[3] = 0;
    ApplyOutputProps(props);
    EXPECT_EQ(core_.sync, (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_LE(core_.clock.size(), 64u);
}

TEST_F(EngineSettingsTest, ProjectRecordsReachTheEngineOnlyWhenCurrent) {
    CreateSeq();
    CSeqInputProps input;
    input.filterMask = 0x55;
    CSeqOutputProps output;
    output.out[3] = 1;
    engine.current = nullptr;  // a new project makes itself current
    journal.clear();
    seq->SetInputProps(input);
    seq->SetOutputProps(output);
    EXPECT_EQ(seq->GetInputProps().filterMask, 0x55u);
    EXPECT_EQ(seq->GetOutputProps().out[3], 1);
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

}  // namespace
