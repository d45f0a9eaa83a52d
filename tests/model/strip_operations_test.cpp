// A track strip's operations on tracks of a project: what each setter hands
// on (engine routing, audio bridge, counts), record arm and input choice,
// MIDI thru, panel takeovers and patch sends, and the MIDI-effect chain
// saved and read inside the strip's chunk.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "model/clock/clock_services.h"
#include "model/seq/fx_chain_records.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/null_seq_core.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

constexpr GUID kStripOpsSynth = platform::com::guidOf("5A000001-0000-0000-0000-0000000000A1");
constexpr GUID kStripOpsHardware = platform::com::guidOf("5A000003-0000-0000-0000-0000000000A3");
constexpr GUID kStripOpsEffect = platform::com::guidOf("5A000002-0000-0000-0000-0000000000A2");
constexpr GUID kStripOpsRackEntry = platform::com::guidOf("BE42EDAB-A455-4F0A-AF85-AF2768590CAA");

// The core's per-track takeover sets as they were called.
class StripOpsCore final : public vexil_test::NullSeqCore {
public:
    StripOpsCore() { SetClockSeqCore(this); }
    ~StripOpsCore() { SetClockSeqCore(nullptr); }
    std::vector<std::string> calls;
    void Record(const char* kind, std::int32_t track, std::int32_t on, std::int32_t ch,
                std::int32_t n) {
        calls.push_back(std::string(kind) + " " + std::to_string(track) + " " +
                        std::to_string(on) + " " + std::to_string(ch) + " " + std::to_string(n));
    }
    std::int32_t SetTrackNoteFilter(std::int32_t t, std::int32_t a, std::int32_t c,
                                    std::int32_t v) override {
        Record("note", t, a, c, v);
        return 0;
    }
    std::int32_t SetTrackKeyAftertouchFilter(std::int32_t t, std::int32_t a, std::int32_t c,
                                             std::int32_t v) override {
        Record("keyat", t, a, c, v);
        return 0;
    }
    std::int32_t SetTrackControllerFilter(std::int32_t t, std::int32_t a, std::int32_t c,
                                          std::int32_t v) override {
        Record("ctrl", t, a, c, v);
        return 0;
    }
    std::int32_t SetTrackRpnFilter(std::int32_t t, std::int32_t a, std::int32_t c,
                                   std::int32_t v) override {
        Record("rpn", t, a, c, v);
        return 0;
    }
    std::int32_t SetTrackNrpnFilter(std::int32_t t, std::int32_t a, std::int32_t c,
                                    std::int32_t v) override {
        Record("nrpn", t, a, c, v);
        return 0;
    }
    std::int32_t SetTrackWheelFilter(std::int32_t t, std::int32_t a, std::int32_t c) override {
        Record("wheel", t, a, c, 0);
        return 0;
    }
    std::int32_t SetTrackChannelAftertouchFilter(std::int32_t t, std::int32_t a,
                                                 std::int32_t c) override {
        Record("chat", t, a, c, 0);
        return 0;
    }
};

// Bank-select methods by port and channel, and the overrides recorded.
class StripOpsInstruments final : public IInstrumentAssignments {
public:
    StripOpsInstruments() { SetInstrumentAssignments(this); }
    ~StripOpsInstruments() { SetInstrumentAssignments(nullptr); }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t GetPortInstrumentValue(std::int32_t port, std::int32_t channel) override {
        return port * 10 + channel;
    }
    void SetPortInstrumentOverride(std::int32_t port, std::int32_t channel,
                                   std::int32_t method) override {
        overrides.push_back({port, channel, method});
    }
    std::vector<std::vector<std::int32_t>> overrides;
};

HRESULT StripOpsExchange(CStrip& strip, std::uint16_t version, IStream* stream, bool writing) {
    CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
    return strip.Persist(persist_ids::MakeTag(0x100b, version), &ddx);
}

// The version-0 body of a MIDI strip as written by hand.
Image StripOpsBody0(std::int32_t port, const GUID& synth, std::uint8_t effects,
                    std::uint32_t method = 0) {
    return Bytes()
        .u32(std::uint32_t(port))
        .u32(3)           // channel
        .u32(0)           // time offset
        .u8(0)            // archived
        .u8(0)            // solo
        .u32(0)           // interleave
        .u8(0)            // armed
        .u8(0)            // status
        .u32(0)           // Key+
        .u32(0)           // Vel+
        .f64(0.5)         // gain
        .u32(method)      // bank-select method
        .u32(0xFFFFFFFF)  // bank
        .u32(0xFFFFFFFF)  // patch
        .u32(0xFFFFFFFF)  // audio input
        .u32(0)           // input channel mask
        .guid(synth)
        .u8(effects)
        .data();
}

class StripOpsTest : public vexil_test::SeqFixture {
protected:
    StripOpsTest() {
        outPorts.hardwareCount = 4;
        outPorts.portCount = 8;
        inPorts.ports = {{7, 0x0004}, {9, 0}};
        inPorts.trackInputs = {0, 1, 2, 3, 4, 5};
        CreateSeq();
        bridge = bridges.made.empty() ? nullptr : bridges.made.back();
    }
    // The project goes before the fakes it uses.
    ~StripOpsTest() override {
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
        seq = nullptr;
    }
    CTrack* Track(std::int32_t id, std::int32_t port) {
        CTrack* t = CTrack::CreateTrack(seq, id, port, 1);
        EXPECT_NE(t, nullptr);
        if (t && id != CTrack::kSpecialId)
            doc->topology.tracks.push_back(id);
        return t;
    }

    // Track 1 on port 2 with one MIDI effect holding `state`; null when
    // either could not be made.
    CTrack* TrackWithEffect(const Image& state) {
        CTrack* t = Track(1, 2);
        IMidiFxInsert* insert = nullptr;
        if (!t || !seq->GetMidiFxInsert(1, &insert, TRUE) || inserts.live.empty())
            return nullptr;
        inserts.live.front()->chain.Add(kStripOpsEffect, state);
        return t;
    }

    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeAudTrack audTrack;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeMidiInPorts inPorts;
    vexil_test::FakeSynthRacks racks;
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeAudioTransport audio{&clockJournal};
    vexil_test::FakeFxInserts inserts;
    vexil_test::FakeSeqAudBridge* bridge = nullptr;
};

TEST_F(StripOpsTest, SoloMuteAndArmKeepTheCountsAndTellTheEngineAndBridge) {
    CTrack* a = Track(1, 0);
    CTrack* b = Track(2, 1);
    CTrack* c = Track(3, 2);
    CTrack* special = Track(CTrack::kSpecialId, 0);
    ASSERT_TRUE(a && b && c && special && bridge);
    a->GetStrip().SetSolo(1);
    EXPECT_FALSE(a->GetStrip().IsMutedBySolo());
    EXPECT_TRUE(b->GetStrip().IsMutedBySolo());
    EXPECT_TRUE(c->GetStrip().IsMutedBySolo());
    EXPECT_EQ(b->GetStrip().GetStatusFlags() & CStrip::kSilencedBySolo, CStrip::kSilencedBySolo);
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 1);
    EXPECT_EQ(engine.seqRoutings, std::vector<CSeq*>{seq});
    EXPECT_EQ(bridge->NoticesNamed("solo"), 1u);
    a->GetStrip().SetSolo(0);
    for (CTrack* t : {a, b, c})
        EXPECT_FALSE(t->GetStrip().IsMutedBySolo());
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 0);

    // Mute counts every track but the special one; without a mute group the
    // automation bit still changes but the call fails.
    engine.trackRoutings.clear();
    EXPECT_EQ(b->GetStrip().ChangeStatusFlags(CStrip::kMutedByUser, 0), S_OK);
    EXPECT_EQ(special->GetStrip().ChangeStatusFlags(CStrip::kMutedByUser, 0), S_OK);
    EXPECT_EQ(seq->GetCounter(CSeq::kMutedCounter), 1);
    EXPECT_EQ(c->GetStrip().ChangeStatusFlags(CStrip::kMutedByAutomation, 0), E_FAIL);
    EXPECT_EQ(c->GetStrip().statusFlags & CStrip::kMutedByAutomation, CStrip::kMutedByAutomation);
    EXPECT_EQ(engine.trackRoutings, (std::vector<CTrack*>{b, special, c}));

    // Arming a MIDI track without input enables every input port.
    a->GetStrip().SetRecordArm(1);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 1);
    EXPECT_TRUE(a->GetStrip().inputFilter.IsAllInputs());
    a->GetStrip().SetRecordArm(1);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 1);
}

TEST_F(StripOpsTest, ArmingAnAudioTrackChoosesAnInputFromItsPan) {
    CTrack* t = Track(4, -1);
    ASSERT_TRUE(t && bridge);
    CStrip& strip = t->GetStrip();
    strip.SetPan(0.5);
    ASSERT_DOUBLE_EQ(strip.GetPan(), 0.5);
    // Too few input channels: refused.
    audio.audioInputChannels = 2;
    strip.SetRecordArm(1);
    EXPECT_EQ(strip.recordArmed, 0);
    EXPECT_EQ(strip.input, -1);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 0);
    // Three or more: the centre pan takes input 2.
    audio.audioInputChannels = 3;
    strip.SetRecordArm(1);
    EXPECT_EQ(strip.recordArmed, 1);
    EXPECT_EQ(strip.input, 2);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 1);
    EXPECT_EQ(bridge->NoticesNamed("arm"), 2u);
    EXPECT_EQ(bridge->NoticesNamed("input"), 1u);

    // An input beyond the numbering wraps into it; clearing the input
    // disarms a track with no MIDI input either.
    strip.SetAudioInput(8);
    EXPECT_EQ(strip.input, 2);
    strip.SetAudioInput(-1);
    EXPECT_EQ(strip.recordArmed, 0);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 0);

    // Echo on picks an input the same way and tells the audio track.
    bridge->audTrack = &audTrack;
    strip.SetInputEcho(1);
    EXPECT_EQ(strip.input, 2);
    EXPECT_EQ(audTrack.echoes, std::vector<std::int32_t>{1});
}

TEST_F(StripOpsTest, SynthRackEntriesFollowTheTracksThatUseThem) {
    // The entries switched are those of the output kind, whatever their class.
    racks.synths = {{.clsid = kStripOpsSynth, .outputs = 2, .kind = kStripOpsRackEntry},
                    {.clsid = kStripOpsRackEntry, .outputs = 2},
                    {.clsid = kStripOpsSynth, .outputs = 2, .kind = kStripOpsRackEntry}};
    CSeq::Destroy(seq);
    seq = nullptr;
    CreateSeq();
    CTrack* used = Track(5, -1);
    CTrack* archived = Track(6, -1);
    ASSERT_TRUE(used && archived);
    inPorts.trackInputs = {0, 1, -2, -3, -4, -5, -6, -7};
    archived->GetStrip().SetArchived(1);
    archived->GetStrip().SetAudioInput(-7);  // output 5: the third entry, but archived
    racks.notices.clear();
    used->GetStrip().SetAudioInput(-2);  // output 0: the first entry
    EXPECT_EQ(racks.notices, (std::vector<std::string>{"enable 0", "disable 2"}));
}

TEST_F(StripOpsTest, OffsetsVolumeAndFreezeRejectOutOfRangeValues) {
    CTrack* t = Track(1, 0);
    CTrack* special = Track(CTrack::kSpecialId, 0);
    ASSERT_TRUE(t && special);
    CStrip& strip = t->GetStrip();
    engine.trackRoutings.clear();
    strip.SetKeyOffset(127);
    strip.SetKeyOffset(128);
    strip.SetVelocityOffset(-127);
    strip.SetVelocityOffset(-128);
    EXPECT_EQ(strip.keyOffset, 127);
    EXPECT_EQ(strip.velocityOffset, -127);
    EXPECT_EQ(engine.trackRoutings.size(), 2u);

    strip.SetVolume(0.25);
    ASSERT_DOUBLE_EQ(strip.GetVolume(), 0.25);
    for (double v : {1.5, -0.1})
        strip.SetVolume(v);
    EXPECT_DOUBLE_EQ(strip.GetVolume(), 0.25);
    special->GetStrip().SetVolume(0.5);
    EXPECT_DOUBLE_EQ(special->GetStrip().GetVolume(), 0.0);
    // Kept pending (offset mode off): the value and the default volume.
    double value = 0, offset = 0;
    std::uint32_t flag = 0;
    ASSERT_FALSE(t->FindPendingParam(platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"),
                                     7, &value, &offset, &flag));
    EXPECT_DOUBLE_EQ(value, 0.25);
    EXPECT_DOUBLE_EQ(offset, CStrip::kDefaultVolume);
    EXPECT_EQ(flag, 1u);

    EXPECT_EQ(strip.SetFreezeState(2), S_OK);
    EXPECT_EQ(strip.SetFreezeState(3), E_INVALIDARG);
    EXPECT_EQ(strip.freezeState, 2);

    // The gain goes to the audio side, which plays it as (g - 0.5) x 36 dB.
    CTrack* a = Track(2, -1);
    ASSERT_TRUE(a && bridge);
    a->GetStrip().SetGain(0.75);
    EXPECT_EQ(a->GetStrip().GetGain(), 0.75);
    EXPECT_EQ(bridge->NoticesNamed("gain"), 1u);
    for (auto [g, db] : {std::pair{0.0, -18.0f}, {0.5, 0.0f}, {1.0, 18.0f}, {0.75, 9.0f}})
        EXPECT_FLOAT_EQ(CStrip::GainToDecibels(g), db) << g;
}

TEST_F(StripOpsTest, InputEchoAdjustsAndRoutesHardwarePortsOnly) {
    CTrack* t = Track(1, 2);
    ASSERT_NE(t, nullptr);
    CStrip& strip = t->GetStrip();
    strip.SetInputEcho(1);  // no filter yet: every input enabled
    EXPECT_TRUE(strip.inputFilter.IsAllInputs());
    const struct {
        std::int32_t key, velocity, channel;
        std::uint32_t in, out;
    } cases[] = {
        {10, 0, -1, 0x407D90, 0x407B90},   // 125 + 10 folds to 123
        {-5, 0, -1, 0x400390, 0x400A90},   // 3 - 5 folds to 10
        {0, 20, -1, 0x783C90, 0x7F3C90},   // velocity clamped to 127
        {0, -100, -1, 0x143C90, 0x013C90}, // and to 1
        {0, -100, -1, 0x003C90, 0x003C90}, // velocity 0 stays 0
        {12, 0, 5, 0x303C81, 0x304885},    // note-off moves; channel forced
        {12, 0, -1, 0x7F07B0, 0x7F07B0},   // controllers keep their number
    };
    for (const auto& c : cases) {
        strip.SetKeyOffset(c.key);
        strip.SetVelocityOffset(c.velocity);
        strip.SetChannel(c.channel);
        outPorts.shorts.clear();
        strip.RouteInputEcho(c.in, 9);
        ASSERT_EQ(outPorts.shorts.size(), 1u) << std::hex << c.in;
        EXPECT_EQ(outPorts.shorts[0], std::make_pair(2, c.out)) << std::hex << c.in;
    }
    // Nothing: a channel the port leaves out, an unknown device, echo off
    // for a track that is not the current one, a soft-synth port, MIDI
    // effects on the track.
    outPorts.shorts.clear();
    strip.RouteInputEcho(0x403C92, 7);
    strip.RouteInputEcho(0x403C90, 99);
    strip.SetInputEcho(0);
    SetInputEchoCurrentTrack(-1);
    strip.RouteInputEcho(0x403C90, 9);
    EXPECT_TRUE(outPorts.shorts.empty());
    // The current track echoes without its switch.
    SetInputEchoCurrentTrack(1);
    strip.RouteInputEcho(0x403C90, 9);
    EXPECT_EQ(outPorts.shorts.size(), 1u);
    strip.SetOutputPort(5);
    strip.RouteInputEcho(0x403C90, 9);
    strip.SetOutputPort(2);
    IMidiFxInsert* insert = nullptr;
    ASSERT_TRUE(seq->GetMidiFxInsert(1, &insert, TRUE));
    inserts.live.at(0)->chain.Add(kStripOpsEffect, {});
    strip.RouteInputEcho(0x403C90, 9);
    SetInputEchoCurrentTrack(-1);
    EXPECT_EQ(outPorts.shorts.size(), 1u);
}

TEST_F(StripOpsTest, TakeoversAndPatchSendsActOnlyOnTheCurrentProject) {
    StripOpsCore core;
    StripOpsInstruments instruments;
    CTrack* t = Track(3, 1);
    CTrack* routed = Track(4, 6);
    ASSERT_TRUE(t && routed);
    CStrip& strip = t->GetStrip();
    engine.current = nullptr;  // another project is current
    strip.SetChannel(2);
    EXPECT_EQ(strip.instrument, 12);
    strip.SetPatch(5);
    strip.SetNoteTakeover(1, 0, 60);
    EXPECT_TRUE(core.calls.empty());
    EXPECT_TRUE(outPorts.trackSends.empty());

    engine.current = seq;
    strip.SetNoteTakeover(1, 0, 60);
    strip.SetKeyAftertouchTakeover(0, -1, 61);
    strip.SetControllerTakeover(1, 15, 7);
    strip.SetRpnTakeover(1, 1, 0x101);
    strip.SetNrpnTakeover(0, 2, 0x202);
    strip.SetWheelTakeover(1, 3);
    strip.SetChannelAftertouchTakeover(0, 4);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"note 3 1 0 60", "keyat 3 0 -1 61",
                                                    "ctrl 3 1 15 7", "rpn 3 1 1 257",
                                                    "nrpn 3 0 2 514", "wheel 3 1 3 0",
                                                    "chat 3 0 4 0"}));
    // A bank-select method is recorded as the port's override and the
    // patch goes out with it.
    strip.SetBank(300);
    strip.SetBankSelectMethod(2);
    EXPECT_EQ(instruments.overrides, (std::vector<std::vector<std::int32_t>>{{1, 2, 2}}));
    ASSERT_EQ(outPorts.trackSends.size(), 2u);
    EXPECT_EQ(outPorts.trackSends[1].first, t);
    EXPECT_EQ(outPorts.trackSends[1].second.kind, 0xC0);
    EXPECT_EQ(outPorts.trackSends[1].second.channel, 2);
    EXPECT_EQ(outPorts.trackSends[1].second.program, 5);
    EXPECT_EQ(outPorts.trackSends[1].second.method, 2);
    EXPECT_EQ(outPorts.trackSends[1].second.bank, 300);
    // No channel: nothing; a project port: the destinations send theirs.
    strip.SetChannel(-1);
    strip.SetPatch(6);
    outPorts.projectPorts = {6};
    routed->GetStrip().SetPatch(1);
    EXPECT_EQ(outPorts.trackSends.size(), 2u);
    EXPECT_EQ(outPorts.destinationSends, 1);
    // Not while the project loads.
    SetSeqBeingLoaded(seq);
    strip.SetChannel(2);
    strip.SetPatch(7);
    SetSeqBeingLoaded(nullptr);
    EXPECT_EQ(outPorts.trackSends.size(), 2u);
    engine.current = nullptr;
}

TEST_F(StripOpsTest, PortChangesFollowTheSynthIdentityAndSaveIt) {
    StripOpsInstruments instruments;
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    CTrack* t = Track(1, 0);
    ASSERT_TRUE(t && bridge);
    outPorts.synthPortList = {5};
    outPorts.synthPorts[5] = kStripOpsSynth;
    outPorts.portIdentities[5] = kStripOpsSynth;
    CStrip& strip = t->GetStrip();
    strip.SetChannel(3);
    strip.SetOutputPort(5);
    EXPECT_EQ(strip.portGuid, kStripOpsSynth);
    EXPECT_EQ(strip.instrument, 53);
    EXPECT_EQ(bridge->NoticesNamed("port"), 1u);

    auto out = persist_test::MemoryStream();
    ASSERT_EQ(StripOpsExchange(strip, 0, out.Get(), true), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), StripOpsBody0(5, kStripOpsSynth, 0, 53));
    // On a hardware port the identity saved is none, but the strip keeps
    // the device's identity so that it can still be found when the port
    // list is reordered after a save.
    outPorts.portIdentities[1] = kStripOpsHardware;
    strip.SetOutputPort(1);
    EXPECT_EQ(strip.portGuid, kStripOpsHardware);
    out = persist_test::MemoryStream();
    ASSERT_EQ(StripOpsExchange(strip, 0, out.Get(), true), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), StripOpsBody0(1, GUID_NULL, 0, 13));
    EXPECT_EQ(strip.portGuid, kStripOpsHardware);

    // An audio port clears the time offset.
    strip.SetTimeOffset(40);
    strip.SetOutputPort(-1);
    EXPECT_EQ(strip.timeOffset, 0);
}

TEST_F(StripOpsTest, TheMidiEffectChainIsSavedAndReadInTheStripBody) {
    CTrack* source = Track(1, 2);
    ASSERT_NE(source, nullptr);
    IMidiFxInsert* insert = nullptr;
    ASSERT_TRUE(seq->GetMidiFxInsert(1, &insert, TRUE));
    inserts.live.at(0)->chain.Add(kStripOpsEffect, {0x11, 0x22});
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(StripOpsExchange(source->GetStrip(), 0, out.Get(), true), S_OK);
    const Image saved = persist_test::StreamBytes(out.Get());
    Image expected = StripOpsBody0(2, GUID_NULL, 1);
    expected[4] = 0xFF;  // channel -1
    expected[5] = expected[6] = expected[7] = 0xFF;
    ASSERT_GT(saved.size(), expected.size() + 1);
    EXPECT_EQ(Image(saved.begin(), saved.begin() + std::ptrdiff_t(expected.size())), expected);
    EXPECT_EQ(saved[expected.size()], 0);  // the reserved byte
    EXPECT_EQ(saved.size(), expected.size() + 1 + 4 + 176 + 4 + 2);

    CTrack* copy = Track(2, 0);
    ASSERT_NE(copy, nullptr);
    persist_test::Rewind(out.Get());
    ASSERT_EQ(StripOpsExchange(copy->GetStrip(), 0, out.Get(), false), S_OK);
    ASSERT_EQ(inserts.live.size(), 2u);
    vexil_test::FakeFxChain& loaded = inserts.live[1]->chain;
    ASSERT_EQ(loaded.slots.size(), 1u);
    EXPECT_EQ(loaded.slots[0].record.clsid, kStripOpsEffect);
    EXPECT_EQ(loaded.PlugInAt(0)->state, (Image{0x11, 0x22}));

    // A plug-in that cannot be made: the body fails with its file result,
    // which the project keeps.
    CTrack* third = Track(3, 0);
    ASSERT_NE(third, nullptr);
    IMidiFxInsert* thirdInsert = nullptr;
    ASSERT_TRUE(seq->GetMidiFxInsert(3, &thirdInsert, TRUE));
    inserts.live.back()->chain.unknown.insert(kStripOpsEffect);
    persist_test::Rewind(out.Get());
    EXPECT_EQ(StripOpsExchange(third->GetStrip(), 0, out.Get(), false),
              static_cast<HRESULT>(0x8CA2000Bu));
    EXPECT_TRUE(seq->GetFileResults().count(11));
    // No chain to read into at all.
    inserts.refuse = true;
    CTrack* fourth = Track(4, 0);
    ASSERT_NE(fourth, nullptr);
    persist_test::Rewind(out.Get());
    EXPECT_EQ(StripOpsExchange(fourth->GetStrip(), 0, out.Get(), false), E_OUTOFMEMORY);
}

TEST_F(StripOpsTest, StripBodiesCutShortFailCleanly) {
    CTrack* source = TrackWithEffect({1, 2, 3});
    ASSERT_NE(source, nullptr);
    for (std::uint16_t version : {0, 1, 2, 3}) {
        auto out = persist_test::MemoryStream();
        ASSERT_EQ(StripOpsExchange(source->GetStrip(), version, out.Get(), true), S_OK);
        const Image whole = persist_test::StreamBytes(out.Get());
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            CTrack* target = Track(100, 0);
            ASSERT_NE(target, nullptr);
            auto in = persist_test::MemoryStream(Image(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
            EXPECT_TRUE(FAILED(StripOpsExchange(target->GetStrip(), version, in.Get(), false)))
                << version << " cut at " << cut;
            CTrack::DestroyTrack(target);
            std::erase(doc->topology.tracks, 100);
            seq->RemoveMidiFxInsert(100);
        }
    }
    // A state size beyond the body's bytes is a read error, not a huge read.
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(StripOpsExchange(source->GetStrip(), 0, out.Get(), true), S_OK);
    Image whole = persist_test::StreamBytes(out.Get());
    const std::size_t sizeAt = 73 + 1 + 4 + 176;
    whole[sizeAt + 3] = 0x7F;
    CTrack* target = Track(101, 0);
    ASSERT_NE(target, nullptr);
    auto in = persist_test::MemoryStream(whole);
    EXPECT_EQ(StripOpsExchange(target->GetStrip(), 0, in.Get(), false),
              static_cast<HRESULT>(0x8CA20004u));
}

TEST_F(StripOpsTest, AStripChunksEffectChainStopsAtTheEndOfItsVersionBody) {
    CTrack* source = TrackWithEffect({1, 2, 3});
    ASSERT_NE(source, nullptr);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(source->GetStrip().Save(out.Get(), FALSE), S_OK);
    Image whole = persist_test::StreamBytes(out.Get());

    // The whole chunk loads back with its chain.
    CTrack* intact = Track(2, 0);
    ASSERT_NE(intact, nullptr);
    auto in = persist_test::MemoryStream(whole);
    ASSERT_EQ(intact->GetStrip().Load(in.Get()), S_OK);
    ASSERT_EQ(inserts.live.size(), 2u);
    EXPECT_EQ(inserts.live[1]->chain.PlugInAt(0)->state, (Image{1, 2, 3}));

    // A state size that reaches into the next version's chunk: the stream
    // holds the bytes, the version body does not.
    const std::size_t sizeAt = 12 + 12 + 73 + 1 + 4 + 176;
    ASSERT_EQ(whole[sizeAt], 3);
    whole[sizeAt] = 3 + 12;
    CTrack* target = Track(3, 0);
    ASSERT_NE(target, nullptr);
    in = persist_test::MemoryStream(whole);
    EXPECT_EQ(target->GetStrip().Load(in.Get()), static_cast<HRESULT>(0x8CA20004u));
}

class StripEchoStress : public StripOpsTest {};

TEST_F(StripEchoStress, EchoWhileTheStripChanges) {
    CTrack* t = Track(1, 1);
    ASSERT_NE(t, nullptr);
    CStrip& strip = t->GetStrip();
    strip.SetInputEcho(1);
    std::atomic<bool> stop{false};
    std::atomic<int> echoed{0};
    std::thread input([&] {
        while (!stop.load()) {
            strip.RouteInputEcho(0x403C90, 9);
            echoed.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        strip.SetKeyOffset(i % 20 - 10);
        strip.SetVelocityOffset(i % 7);
        strip.SetChannel(i % 17 - 1);
        strip.SetOutputPort(i % 3);
        strip.inputFilter.SetChannelMask(9, (i % 2) ? 0xFFFF : 0x0001);
        strip.SetInputEcho(i % 5 != 0);
        std::this_thread::yield();
    }
    // The input side has run at least once before it is stopped.
    while (echoed.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    input.join();
    std::lock_guard<std::mutex> hold(outPorts.shortsLock);
    for (const auto& sent : outPorts.shorts) {
        EXPECT_GE(sent.first, 0);
        EXPECT_LT(sent.first, 3);
        EXPECT_EQ(sent.second & 0xF0, 0x90u);
    }
}

// The input side asks whether a track has MIDI effects (to keep its echo
// away from them) while the user adds, renames and removes other tracks'
// chains: the answer for the track with an effect never wavers.
TEST_F(StripEchoStress, MidiEffectQuestionsWhileChainsComeAndGo) {
    CTrack* t = TrackWithEffect({1, 2, 3});
    ASSERT_NE(t, nullptr);
    const CStrip& strip = t->GetStrip();
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<int> wrong{0};
    std::thread input([&] {
        while (!stop.load()) {
            if (!strip.HasMidiFx())
                wrong.fetch_add(1);
            seq->HasActiveMidiFx(40 + asked.load() % 8);
            asked.fetch_add(1);
        }
    });
    for (int i = 0; i < 600; ++i) {
        const std::int32_t id = 40 + i % 8;
        IMidiFxInsert* insert = nullptr;
        seq->GetMidiFxInsert(id, &insert, TRUE);
        seq->RenameMidiFxInsert(id, id + 100);
        seq->RemoveMidiFxInsert(id + 100);
        if (i % 32 == 0)
            std::this_thread::yield();
    }
    while (asked.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    input.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
