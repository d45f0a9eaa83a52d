// MIDI devices, the selected ports and their numbering, on loopback pairs with chosen
// capabilities and a MIDI core on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/devices/midi_out_software.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/events/event.h"
#include "model/seq/active_seq.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/config_folder.h"
#include "platform/system/ini.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_mfx_router.h"

namespace {

using platform::midi::LoopbackOptions;

class PortsRecordingOut final : public CMidiOutDev {
public:
    explicit PortsRecordingOut(std::u16string name) : CMidiOutDev(0xFFFFFFFFu - 1, std::move(name)) {}
    bool IsOpen() override { return true; }
    bool Open() override { return true; }
    void Close() override {}
    bool SendShortMsg(std::uint32_t message) override {
        sent.push_back(message);
        return true;
    }
    void SetTrackMute(std::int32_t t, std::int32_t b, std::int32_t m) override {
        trackCalls.push_back("mute " + std::to_string(t) + " " + std::to_string(b) + " " +
                             std::to_string(m));
    }
    void SetTrackKeyOffset(std::int32_t t, std::int32_t v) override { Note("key", t, v); }
    void SetTrackKeyOffset2(std::int32_t t, std::int32_t v) override { Note("key2", t, v); }
    void SetTrackVelocityOffset(std::int32_t t, std::int32_t v) override { Note("vel", t, v); }
    void SetTrackVelocityOffset2(std::int32_t t, std::int32_t v) override { Note("vel2", t, v); }
    void Note(const char* what, std::int32_t t, std::int32_t v) {
        trackCalls.push_back(std::string(what) + " " + std::to_string(t) + " " + std::to_string(v));
    }
    std::vector<std::uint32_t> sent;
    std::vector<std::string> trackCalls;
};

class PortsFakeProject final : public IProjectMidiPorts {
public:
    std::vector<CMidiOutDev*> synths;
    std::vector<CMidiOutDev*> routers;
    std::int32_t GetSynthOutputCount() override { return static_cast<std::int32_t>(synths.size()); }
    CMidiOutDev* GetSynthOutput(std::int32_t i) override { return synths.at(i); }
    std::u16string GetSynthDisplayName(std::int32_t i) override { return u"Rack " + synths.at(i)->GetName(); }
    std::int32_t GetProjectOutputCount() override { return static_cast<std::int32_t>(routers.size()); }
    CMidiOutDev* GetProjectOutput(std::int32_t i) override { return routers.at(i); }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t channel) override {
        return channel == 9 ? u"Drums" : u"";
    }
    std::int32_t GetRackInputCount() override { return 2; }
    std::u16string GetRackInputName(std::int32_t i) override { return i == 0 ? u"Synth A in" : u"Synth B in"; }
    bool IsRackInputUnused(std::int32_t i) override { return i == 1; }
    std::int32_t GetEnabledSynthCount() override { return 2; }
    std::u16string GetEnabledSynthName(std::int32_t i) override { return i == 0 ? u"Synth A" : u"Synth B"; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t input) override { return input; }
    CDestinations* GetDestinations() override { return nullptr; }
};

class PortsFakeAudio final : public IAudioInputSource {
public:
    std::int32_t GetInputChannelCount() override { return 4; }
    std::u16string GetInputChannelName(std::int32_t c) override { return u"In " + std::u16string(1, u'1' + c); }
    std::int32_t GetConfigInputCount() override { return 2; }
    std::u16string GetConfigInputName(std::int32_t i) override { return i == 0 ? u"Card A" : u"Card B"; }
    std::int32_t GetConfigIndexOfChannel(std::int32_t c) override { return c / 2; }
};

PortsFakeProject g_portsProject;
char g_portsProjectTag;  // any non-null project stands for the one fake project

IProjectMidiPorts* PortsLookup(CBaseSeqCont*) {
    return &g_portsProject;
}

CBaseSeqCont* PortsProjectPtr() {
    return reinterpret_cast<CBaseSeqCont*>(&g_portsProjectTag);
}

class MidiPorts : public ::testing::Test {
protected:
    void SetUp() override { SetMidiDeviceCore(core_.get()); }
    void TearDown() override {
        FinishMidiOutputs();
        DeleteMidiInputs();
        DeleteMidiOutDevices();
        DeleteMidiInDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
        SetProjectMidiPortsLookup(nullptr);
        SetAudioInputSource(nullptr);
        g_portsProject = PortsFakeProject{};
    }

    std::size_t AddPair(const char16_t* name, std::uint16_t technology = MOD_MIDIPORT) {
        LoopbackOptions options;
        options.name = name;
        options.technology = technology;
        return platform::midi::AddLoopbackPair(options);
    }

    static CMidiOutDev* OutByName(const std::u16string& name) {
        for (CMidiOutDev* d : GetMidiOutDevices()) {
            if (d->GetName() == name) {
                return d;
            }
        }
        return nullptr;
    }

    static std::string IniText() {
        std::ifstream in(platform::configFolder() / "ZRBSEQ.INI", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::vector<std::vector<std::uint8_t>> Sent(std::size_t pair) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& r : platform::midi::LoopbackLog(pair)) {
            out.push_back(r.bytes);
        }
        return out;
    }

    static std::vector<std::vector<std::uint8_t>> LocalControl(std::uint8_t value) {
        std::vector<std::vector<std::uint8_t>> out;
        for (std::uint8_t c = 0; c < 16; ++c) {
            out.push_back({static_cast<std::uint8_t>(0xB0 | c), 122, value});
        }
        return out;
    }

    vexil_test::ScopedConfigFolder home_;
    platform::ManualClock clock_{1000};
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
};

// --- Devices ----------------------------------------------------------------------------------

TEST_F(MidiPorts, MapperComesFirstAndNeverCachesOrIsFm) {
    LoopbackOptions fm;
    fm.name = u"Ports FM";
    fm.technology = MOD_FMSYNTH;
    fm.voices = 9;
    fm.notes = 18;
    fm.support = MIDICAPS_CACHE;
    fm.mapper = true;
    platform::midi::AddLoopbackPair(fm);
    CreateMidiOutDevices(0);

    const auto& list = GetMidiOutDevices();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0]->GetDeviceId(), MIDI_MAPPER);
    EXPECT_EQ(list[0]->GetName(), u"Ports FM");
    EXPECT_FALSE(list[0]->CanCachePatches());
    EXPECT_FALSE(list[0]->IsFmSynth());
    EXPECT_EQ(list[0]->GetFmVoiceCount(), 0);
    CMidiOutDev* real = list[std::distance(list.begin(), std::find_if(list.begin() + 1, list.end(), [](CMidiOutDev* d) {
                                                return d->GetName() == u"Ports FM";
                                            }))];
    EXPECT_TRUE(real->CanCachePatches());
    EXPECT_TRUE(real->IsFmSynth());
    EXPECT_EQ(real->GetFmVoiceCount(), 27);
    EXPECT_NE(real->GetGuid(), list[0]->GetGuid());
}

TEST_F(MidiPorts, SoftwareSynthIsHiddenOnlyUnderKernelStreaming) {
    AddPair(u"Ports Soft Synth", MOD_SWSYNTH);
    for (const std::int32_t model : {0, 1, kDriverModelKernelStreaming}) {
        CreateMidiOutDevices(model);
        EXPECT_EQ(OutByName(u"Ports Soft Synth") != nullptr, model != kDriverModelKernelStreaming)
            << "driver model " << model;
        EXPECT_EQ(GetMidiOutDevices()[0]->GetDeviceId() == MIDI_MAPPER, false);
        DeleteMidiOutDevices();
    }
    EXPECT_TRUE(GetMidiOutDevices().empty());
}

TEST_F(MidiPorts, EchoFlagOnAClosedPortIsOnlyStored) {
    AddPair(u"Ports Echo");
    CreateMidiOutDevices(0);
    CMidiOutDev* dev = OutByName(u"Ports Echo");
    ASSERT_NE(dev, nullptr);
    dev->SetEcho(true);
    EXPECT_TRUE(dev->GetEcho());
    ASSERT_TRUE(dev->Open());
    // Not a target yet: the core accepts it now.
    EXPECT_EQ(core_->AddEchoTarget(dev->GetHandle()), 1);
    core_->ClearEchoTargets();
    dev->SetEcho(true);
    EXPECT_EQ(core_->AddEchoTarget(dev->GetHandle()), 0);  // already added by the device
    dev->SetEcho(false);
    EXPECT_EQ(core_->RemoveEchoTarget(dev->GetHandle()), 0);  // already removed
}

TEST_F(MidiPorts, BestFitCachingIgnoresOnlyChannelTen) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint16_t changeMask;  // what the driver flips in word 5
        MMRESULT driverResult;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"best fit, untouched", MIDI_CACHE_BESTFIT, 0, MMSYSERR_NOERROR, true},
        {"best fit, bit 9 changed", MIDI_CACHE_BESTFIT, 1u << 9, MMSYSERR_NOERROR, true},
        {"best fit, bit 3 changed", MIDI_CACHE_BESTFIT, 1u << 3, MMSYSERR_NOERROR, false},
        {"best fit, bits 9 and 0 changed", MIDI_CACHE_BESTFIT, (1u << 9) | 1u, MMSYSERR_NOERROR, false},
        {"cache all, driver error", MIDI_CACHE_ALL, 0, MMSYSERR_ERROR, false},
        {"cache all, changed but ok", MIDI_CACHE_ALL, 1u << 3, MMSYSERR_NOERROR, true},
    };
    for (const Case& c : cases) {
        LoopbackOptions options;
        options.name = u"Ports Cache";
        options.support = MIDICAPS_CACHE;
        options.cacheHook = [c](std::uint32_t, std::uint16_t* words, std::uint32_t, bool) {
            words[5] ^= c.changeMask;
            return c.driverResult;
        };
        platform::midi::AddLoopbackPair(options);
        CreateMidiOutDevices(0);
        CMidiOutDev* dev = OutByName(u"Ports Cache");
        ASSERT_NE(dev, nullptr);
        ASSERT_TRUE(dev->Open());
        std::vector<std::uint16_t> patches(128, 0x00FF);
        EXPECT_EQ(dev->CachePatches(0, patches.data(), c.flags), c.expected) << c.name;
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
    }
}

TEST_F(MidiPorts, InputDevicesOpenStartAndClose) {
    const std::size_t pair = AddPair(u"Ports In");
    CreateMidiInDevices();
    CMidiInDev* in = nullptr;
    for (CMidiInDev* d : GetMidiInDevices()) {
        EXPECT_FALSE(d->GetName().empty());
        if (d->GetName() == u"Ports In") {
            in = d;
        }
    }
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->GetDeviceId(), pair);
    EXPECT_EQ(in->GetState(), 0u);
    ASSERT_TRUE(in->Open());
    EXPECT_TRUE(in->IsOpen());
    EXPECT_EQ(core_->GetInPortFlags(in->GetHandle()), 0u);
    in->Close();
    EXPECT_FALSE(in->IsOpen());
}

// --- Numbering ------------------------------------------------------------------------------

TEST_F(MidiPorts, OutputNumbersRunOverHardwareSynthsAndRouters) {
    AddPair(u"Ports Out A");
    AddPair(u"Ports Out B");
    AddPair(u"Ports Out C");
    CreateMidiOutDevices(0);
    ASSERT_TRUE(InitMidiOutputs());
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Out A"), 1);
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Out B"), 1);
    EXPECT_EQ(OpenMidiOutputByName(u"No Such Port"), 0);

    PortsRecordingOut s0(u"S0"), s1(u"S1"), s2(u"S2"), router(u"Map");
    g_portsProject.synths = {&s0, &s1, &s2};
    g_portsProject.routers = {&router};
    SetProjectMidiPortsLookup(&PortsLookup);
    COutPortEnum ports(PortsProjectPtr());

    EXPECT_EQ(ports.GetCount(), 6);
    EXPECT_EQ(ports.GetHardwareAndSynthCount(), 5);
    EXPECT_EQ(ports.GetPort(2), &s0);
    EXPECT_EQ(ports.GetPort(5), &router);
    EXPECT_EQ(ports.GetPort(6), GetMidiOutPort(0));  // wraps over the hardware
    EXPECT_EQ(ports.GetPort(6)->GetName(), u"Ports Out A");
    EXPECT_EQ(ports.GetPort(-1), nullptr);
    EXPECT_TRUE(COutPortEnum::IsHardwarePort(1));
    EXPECT_TRUE(ports.IsSynthPort(4));
    EXPECT_FALSE(ports.IsSynthPort(5));
    EXPECT_TRUE(ports.IsProjectPort(5));
    EXPECT_EQ(ports.GetSynthIndex(3), 1);
    EXPECT_EQ(ports.GetSynthIndex(5), 0);
    EXPECT_EQ(ports.GetProjectPortIndex(5), 0);
    EXPECT_EQ(ports.GetName(3), u"Rack S1");
    EXPECT_EQ(ports.GetName(5), u"Map");
    EXPECT_EQ(ports.GetChannelName(0, 9), u"Drums");
    EXPECT_EQ(ports.GetChannelName(0, 0), u"Ports Out A");
    EXPECT_EQ(ports.GetChannelName(0, -1), u"Ports Out A");
    CMidiOutDev* found = nullptr;
    std::int32_t index = -1;
    EXPECT_TRUE(ports.FindByGuid(s2.GetGuid(), &found, &index));
    EXPECT_EQ(found, &s2);
    EXPECT_EQ(index, 4);

    // Without a project only the hardware counts.
    EXPECT_EQ(COutPortEnum(nullptr).GetCount(), 2);

    ASSERT_EQ(OpenMidiOutputByName(u"Ports Out C"), 1);
    EXPECT_EQ(GetMidiOutPort(5)->GetName(), u"Ports Out C");  // 5 mod 3
    EXPECT_EQ(GetMidiOutPort(-1), nullptr);
    EXPECT_EQ(GetMidiOutPortName(-1), u"");
    EXPECT_EQ(FindMidiOutPortIndex(&router), -1);
}

TEST_F(MidiPorts, TrackInputNumbersRunOverAudioThenRackInputs) {
    PortsFakeAudio audio;
    SetAudioInputSource(&audio);
    SetProjectMidiPortsLookup(&PortsLookup);
    CInPortEnum inputs(PortsProjectPtr());
    struct Case {
        std::int32_t number;
        std::int32_t slot;
        std::u16string name;
    };
    for (const Case& c : std::vector<Case>{{-1, -1, u""},
                                           {0, 0, u"In 1"},
                                           {3, 3, u"In 4"},
                                           {-2, 4, u"Synth A in"},
                                           {-3, 5, u"Synth B in"}}) {
        EXPECT_EQ(inputs.InPortIndexToSlot(c.number), c.slot) << c.number;
        EXPECT_EQ(inputs.InPortSlotToIndex(c.slot), c.number) << c.slot;
        EXPECT_EQ(inputs.GetName(c.number), c.name) << c.number;
    }
    EXPECT_EQ(inputs.GetCount(), 6);
    EXPECT_TRUE(inputs.IsUnused(-3));
    EXPECT_FALSE(inputs.IsUnused(-2));
    EXPECT_EQ(inputs.GetInputCount(), 4);
    EXPECT_EQ(inputs.GetInputName(1), u"Card B");
    EXPECT_EQ(inputs.GetInputName(3), u"Synth B");
    EXPECT_EQ(inputs.GetInputIndex(3), 1);
    EXPECT_EQ(inputs.GetInputIndex(-3), 3);

    // Without an audio side the rack inputs start at slot 0.
    SetAudioInputSource(nullptr);
    CInPortEnum noAudio(PortsProjectPtr());
    EXPECT_EQ(noAudio.InPortIndexToSlot(-2), 0);
    EXPECT_EQ(noAudio.InPortSlotToIndex(1), -3);
}

// --- Selection ------------------------------------------------------------------------------

TEST_F(MidiPorts, SavedSelectionIsGoldenAndReopenedAtTheNextStart) {
    AddPair(u"Ports Out A");
    AddPair(u"Ports Out B");
    AddPair(u"Ports Out C");
    CreateMidiOutDevices(0);
    CreateMidiInDevices();
    ASSERT_TRUE(InitMidiInputs());
    ASSERT_TRUE(InitMidiOutputs());
    EXPECT_EQ(GetMidiOutPortCount(), 0);  // nothing selected yet

    ASSERT_EQ(OpenMidiInputByName(u"Ports Out B"), 1);
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Out A"), 1);
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Out B"), 1);
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Out C"), 1);
    OutByName(u"Ports Out C")->SetEcho(true);
    OutByName(u"Ports Out B")->Close();  // a gap in the open list
    SaveMidiInputSelection();
    SaveMidiOutputSelection();

    EXPECT_EQ(IniText(),
              "[MIDI Input Devices]\n"
              "0=Ports Out B\n"
              "MaxInPort=0\n"
              "\n"
              "[MIDI Output Devices]\n"
              "0=Ports Out A\n"
              "2=Ports Out C\n"
              "MaxOutPort=2\n"
              "\n"
              "[MIDI Echo Devices]\n"
              "0=Ports Out C\n"
              "MaxEchoPort=0\n");

    // The next start.
    FinishMidiOutputs();
    DeleteMidiInputs();
    DeleteMidiOutDevices();
    DeleteMidiInDevices();
    CreateMidiOutDevices(0);
    CreateMidiInDevices();
    ASSERT_TRUE(InitMidiInputs());
    ASSERT_TRUE(InitMidiOutputs());
    ASSERT_EQ(GetMidiOutPortCount(), 2);
    EXPECT_EQ(GetMidiOutPortName(0), u"Ports Out A");
    EXPECT_EQ(GetMidiOutPortName(1), u"Ports Out C");
    EXPECT_TRUE(GetMidiOutPort(1)->GetEcho());
    EXPECT_FALSE(GetMidiOutPort(0)->GetEcho());
    EXPECT_EQ(core_->AddEchoTarget(GetMidiOutPort(1)->GetHandle()), 0);  // already a target
    ASSERT_EQ(GetMidiInPortCount(), 1);
    EXPECT_EQ(GetMidiInPort(0)->GetName(), u"Ports Out B");
    EXPECT_EQ(FindMidiInPortById(GetMidiInPort(0)->GetDeviceId()), GetMidiInPort(0));
    CMidiInDev* byGuid = nullptr;
    std::int32_t index = -1;
    EXPECT_EQ(FindMidiInPortByGuid(GetMidiInPort(0)->GetGuid(), &byGuid, &index), 1);
    EXPECT_EQ(index, 0);

    CloseAllMidiInputs();
    EXPECT_EQ(GetMidiInPortCount(), 0);
    EXPECT_EQ(FindMidiInPortById(byGuid->GetDeviceId()), nullptr);
    EXPECT_FALSE(byGuid->IsOpen());
}

TEST_F(MidiPorts, StoredNamesAreReadIntoThirtyTwoCharacters) {
    const std::u16string name = u"Ports Name Of Thirty One Chars.";  // 31 characters
    ASSERT_EQ(name.size(), 31u);
    AddPair(name.c_str());
    // Only the first 31 characters of a stored name are read: a longer name written by
    // hand still opens the device its first 31 characters name, a 30-character prefix does not.
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", (name + u"XYZ").c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"1", name.substr(0, 30).c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"1", u"ZRBSEQ.INI");
    CreateMidiOutDevices(0);
    ASSERT_TRUE(InitMidiOutputs());
    ASSERT_EQ(GetMidiOutPortCount(), 1);
    EXPECT_EQ(GetMidiOutPortName(0), name);
}

TEST_F(MidiPorts, LocalControlFollowsTheOptions) {
    const std::size_t a = AddPair(u"Ports Local A");
    const std::size_t b = AddPair(u"Ports Local B");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", u"Ports Local A", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"1", u"Ports Local B", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"1", u"ZRBSEQ.INI");
    CreateMidiOutDevices(0);

    // Defaults: off at start, nothing at the end.
    ASSERT_TRUE(InitMidiOutputs());
    EXPECT_EQ(Sent(a), LocalControl(0));
    EXPECT_EQ(Sent(b), LocalControl(0));
    platform::midi::ClearLoopbackLog(a);
    platform::midi::ClearLoopbackLog(b);
    FinishMidiOutputs();
    EXPECT_TRUE(Sent(a).empty());

    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SendLocalOn", u"1", u"ZRBSEQ.INI");
    ASSERT_TRUE(InitMidiOutputs());
    EXPECT_TRUE(Sent(a).empty());
    FinishMidiOutputs();
    EXPECT_EQ(Sent(a), LocalControl(127));
    EXPECT_EQ(Sent(b), LocalControl(127));
}

TEST_F(MidiPorts, SendEventNowByKind) {
    PortsRecordingOut out(u"Rec");
    CEvent note(CEvent::NOTE | 3);
    note.SetKey(60);
    note.SetVelocity(100);
    CEvent rpn(CEvent::RPN | 2, 0x0181, 0x2005);  // parameter 3/1, value 64/5
    CEvent nrpn(CEvent::NRPN | 2, 0x0181, 0x2005);
    const std::uint8_t sysxBytes[] = {0xF0, 0x01, 0xF7};
    CEvent sysx(CEvent::SYSXDATA, sysxBytes, 3);
    CEvent wheel(CEvent::WHEEL | 1, 0x2001);
    CEvent control(CEvent::CONTROL | 4, 7, 99);
    CEvent text(CEvent::TEXT, u"hello");
    struct Case {
        const char* name;
        const CEvent& event;
        std::int32_t channel;
        std::int32_t keyOffset;
        std::int32_t velocityOffset;
        std::vector<std::uint32_t> sent;
    };
    const std::vector<Case> cases = {
        {"note on its own channel", note, -1, 0, 0, {0x643C93}},
        {"note on channel 5", note, 5, 0, 0, {0x643C95}},
        {"note folded below 0 keeps C", note, -1, -72, 0, {0x640093}},
        {"note folded above 127 keeps C", note, -1, 72, 0, {0x647893}},
        {"velocity limited to 127", note, -1, 0, 40, {0x7F3C93}},
        {"velocity floor 1", note, -1, 0, -120, {0x013C93}},
        {"RPN as 101, 100, 6, 38", rpn, -1, 0, 0, {0x0365B2, 0x0164B2, 0x4006B2, 0x0526B2}},
        {"NRPN as 99, 98, 6, 38", nrpn, 0, 0, 0, {0x0363B0, 0x0162B0, 0x4006B0, 0x0526B0}},
        {"wheel", wheel, -1, 0, 0, {0x4001E1}},
        {"controller", control, -1, 0, 0, {0x6307B4}},
        {"text sends nothing", text, -1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        out.sent.clear();
        SendEventNow(&out, c.channel, c.event, c.keyOffset, c.velocityOffset);
        EXPECT_EQ(out.sent, c.sent) << c.name;
    }
    SendEventNow(nullptr, 0, note, 0, 0);  // no device: nothing, no crash
}

TEST_F(MidiPorts, SendToPortNowReachesTheHardwareOutput) {
    const std::size_t a = AddPair(u"Ports Now");
    CreateMidiOutDevices(0);
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    ASSERT_TRUE(InitMidiOutputs());
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Now"), 1);
    CEvent patch(CEvent::PATCH | 0, 133, 10);
    SendToPortNow(0, 2, patch, 0, 0);
    SendToPortNow(-1, 2, patch, 0, 0);
    PortSendShort3(0, 0x000090, 64, 1);
    EXPECT_EQ(Sent(a), (std::vector<std::vector<std::uint8_t>>{
                           {0xB2, 0x00, 0x01}, {0xB2, 0x20, 0x05}, {0xC2, 0x0A}, {0x90, 64, 1}}));
}

TEST_F(MidiPorts, DataModelSeesThePortsThroughItsInterfaces) {
    AddPair(u"Ports Svc A");
    AddPair(u"Ports Svc B");
    CreateMidiOutDevices(0);
    CreateMidiInDevices();
    ASSERT_TRUE(InitMidiInputs());
    ASSERT_TRUE(InitMidiOutputs());
    IMidiInPorts& in = MidiPortServices();
    IMidiOutPorts& out = MidiPortServices();
    MidiInPortEntry entry{99, 99};
    EXPECT_EQ(in.GetMidiInPort(0, &entry), E_FAIL);
    ASSERT_EQ(OpenMidiInputByName(u"Ports Svc A"), 1);
    ASSERT_EQ(OpenMidiInputByName(u"Ports Svc B"), 1);
    const std::uint32_t idB = GetMidiInPort(1)->GetDeviceId();
    EXPECT_EQ(in.GetMidiInPortCount(), 2);
    ASSERT_EQ(in.GetMidiInPort(3, &entry), S_OK);  // 3 mod 2
    EXPECT_EQ(entry.deviceId, idB);
    ASSERT_EQ(in.GetMidiInPort(-1, &entry), S_OK);
    EXPECT_EQ(entry.deviceId, idB);
    EXPECT_EQ(in.FindMidiInPortById(idB, &entry), S_OK);
    EXPECT_EQ(in.FindMidiInPortById(0xFFFF, &entry), S_FALSE);
    std::vector<MidiInDevEntry> devices;
    ASSERT_EQ(in.GetMidiInDevList(&devices), S_OK);
    EXPECT_EQ(devices.size(), GetMidiInDevices().size());

    std::int32_t availability = -1;
    EXPECT_EQ(out.GetMidiOutDevice(nullptr, 0, &availability), S_FALSE);
    ASSERT_EQ(OpenMidiOutputByName(u"Ports Svc B"), 1);
    EXPECT_EQ(out.GetMidiOutDevice(nullptr, 0, &availability), S_OK);
    EXPECT_EQ(availability, 1);
    GetMidiOutPort(0)->Close();
    EXPECT_EQ(out.GetMidiOutDevice(nullptr, 0, &availability), S_OK);
    EXPECT_EQ(availability, 0);
    EXPECT_EQ(out.GetMidiOutDevice(nullptr, -1, &availability), S_FALSE);
}

// --- Soft synths and routers ---------------------------------------------------------------

class PortsTrackStateSynth final : public vexil_test::FakeUnknown<IMfxTrackState> {
public:
    HRESULT SetTrackState(const MfxTrackStateRecord* record) override {
        std::vector<std::uint8_t> bytes(12);
        std::memcpy(bytes.data(), record, bytes.size());
        records.push_back(bytes);
        return S_OK;
    }
    std::vector<std::vector<std::uint8_t>> records;
};

TEST(MidiSoftDevices, TrackStateRecordsReachTheSynthByteForByte) {
    PortsTrackStateSynth synth;
    const GUID id{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    {
        CMidiOutSoftware device(u"Synth", &synth, id);
        EXPECT_EQ(device.GetGuid(), id);
        device.SetTrackMute(0x1234, 0x70, 0x7F);
        device.SetTrackVelocityOffset(3, -5);
        device.SetTrackVelocityOffset2(3, 10);
        device.SetTrackKeyOffset(0xFFFF, -12);
        device.SetTrackKeyOffset2(0, 127);
        EXPECT_FALSE(device.GetEcho());
        EXPECT_EQ(device.GetHandle(), HMIDIOUT{});
        EXPECT_TRUE(device.SendLongMsg(nullptr, 0));  // reported done, nothing to send
    }
    using B = std::vector<std::uint8_t>;
    EXPECT_EQ(synth.records, (std::vector<B>{
                                 {1, 0, 0, 0, 0x34, 0x12, 0, 0, 0x70, 0x7F, 0, 0},
                                 {2, 0, 0, 0, 3, 0, 0, 0, 0xFB, 0, 0, 0},
                                 {3, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0},
                                 {4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xF4, 0, 0, 0},
                                 {5, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 0},
                             }));
    EXPECT_EQ(synth.refs.load(), 1u);  // the device let go of it
}

TEST(MidiSoftDevices, ShortMessagesReachTheSynthOnlyWhileInputIsEnabled) {
    auto synth = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    CMidiOutSoftware device(u"Synth", synth.Get(), GUID{});
    EXPECT_TRUE(device.SendShortMsg(0x403C90));
    EXPECT_TRUE(synth->received.empty());
    device.SetInputEnabled(true);
    EXPECT_TRUE(device.SendShortMsg(0x403C90));
    EXPECT_TRUE(device.SendShortMsg(0x0040B1));
    ASSERT_EQ(synth->received.size(), 2u);
    EXPECT_EQ(synth->received[0].status, 0x90);
    EXPECT_EQ(synth->received[0].data1, 0x3C);
    EXPECT_EQ(synth->received[0].data2, 0x40);
    EXPECT_EQ(synth->received[1].status, 0xB1);
    EXPECT_EQ(synth->lastTrack, -1);
    EXPECT_TRUE(device.Open());
    EXPECT_TRUE(device.IsOpen());
    device.Close();
    EXPECT_FALSE(device.IsOpen());
}

TEST(MidiSoftDevices, RouterPerTrackCallsStopAtARouterPort) {
    PortsRecordingOut s0(u"S0"), s1(u"S1"), other(u"Other map");
    vexil_test::FakeRouter plugin;
    // Synth 0 twice (once forwarded), then the other router's port, then synth 1.
    plugin.outputs = {{0, 0}, {0, 5}, {3, 0}, {1, 0}};
    CMidiOutRouter router(u"Map", &plugin, GUID{});
    g_portsProject.synths = {&s0, &s1};
    g_portsProject.routers = {&router, &other};
    SetProjectMidiPortsLookup(&PortsLookup);

    router.SetTrackMute(4, 1, 3);  // no active project: nothing
    EXPECT_TRUE(s0.trackCalls.empty());

    SetActiveSeq(PortsProjectPtr());
    router.SetTrackMute(4, 1, 3);
    router.SetTrackKeyOffset(4, -2);
    router.SetTrackVelocityOffset2(4, 9);
    EXPECT_EQ(s0.trackCalls, (std::vector<std::string>{"mute 4 1 3", "key 4 -2", "vel2 4 9"}));
    EXPECT_TRUE(s1.trackCalls.empty());
    EXPECT_TRUE(other.trackCalls.empty());
    EXPECT_EQ(router.GetName(), u"Map");  // the router reports an empty name
    // Without the project's destinations nothing is routed.
    EXPECT_FALSE(router.SendShortMsg(0x403C90));
    SetActiveSeq(nullptr);
    SetProjectMidiPortsLookup(nullptr);
    g_portsProject = PortsFakeProject{};
}

}  // namespace
