// A track's strip: its initial record, the settings copy, the hand-written
// version-0 body, and what loading applies through the setters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

// Records which setters loading calls.
class StripSetterLog : public CStrip {
public:
    // A null track keeps the strip outside any project, so the loading tests that use this class
    // need no sequence.
    explicit StripSetterLog(std::int32_t port) : CStrip(nullptr, port) {}
    std::vector<std::string> calls;
    // The call is logged and then forwarded to the base, so a test can check both that the setter
    // ran and the value it left behind.
    void SetGain(double g) override {
        calls.push_back("gain");
        CStrip::SetGain(g);
    }
    void SetAudioInput(std::int32_t in) override {
        calls.push_back("input");
        CStrip::SetAudioInput(in);
    }
};

// Runs one version's body through Persist, in the direction `writing` selects. The tag carries the
// class id 0x100b in its high word and the version in its low word, so version 3 gives 0x100b0003,
// the value GetTag reports. The stream is not rewound here, so successive writes to one stream
// append.
HRESULT StripExchange(CStrip& strip, std::uint16_t version, IStream* stream, bool writing) {
    CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
    return strip.Persist(persist_ids::MakeTag(0x100b, version), &ddx);
}

// The version-0 body of a strip with port `port`, fields as in FillStrip.
Image StripBody0(std::int32_t port, std::uint8_t status, double gain, std::int32_t input) {
    // Order and widths are the stored format itself. Negative values are written as 32-bit two's
    // complement, so -10 becomes 0xFFFFFFF6. Solo and armed are fixed at 0, which matches
    // FillStrip leaving both at their initial state.
    return Bytes()
        .u32(static_cast<std::uint32_t>(port))
        .u32(5)            // channel
        .u32(0xFFFFFFF6)   // time offset -10
        .u8(1)             // archived
        .u8(0)             // solo
        .u32(2)            // interleave
        .u8(0)             // armed
        .u8(status)        // status
        .u32(12)           // key offset
        .u32(0xFFFFFFFD)   // velocity offset -3
        .f64(gain)
        .u32(4)            // instrument
        .u32(1)            // bank
        .u32(33)           // patch
        .u32(static_cast<std::uint32_t>(input))
        .u32(0)            // legacy input mask
        .guid(GUID_NULL)   // port GUID
        .u8(0)             // no effects
        .data();
}

// Sets non-initial values that agree with the constants in StripBody0; changing one side alone
// breaks the byte comparison. Port, solo, arm and status are left to the caller.
void FillStrip(CStrip& s) {
    s.channel = 5;
    s.timeOffset = -10;
    s.archived = 1;
    s.interleave = 2;
    s.keyOffset = 12;
    s.velocityOffset = -3;
    s.gain = 0.25;
    s.instrument = 4;
    s.bank = 1;
    s.patch = 33;
    s.input = 7;
}

TEST(Strip, NewStripHasTheInitialRecord) {
    CStrip strip(nullptr, 3);
    EXPECT_EQ(strip.port, 3);
    EXPECT_EQ(strip.track, nullptr);
    EXPECT_EQ(strip.channel, -1);
    EXPECT_EQ(strip.bank, -1);
    EXPECT_EQ(strip.patch, -1);
    EXPECT_EQ(strip.input, -1);
    EXPECT_EQ(strip.gain, 0.5);
    // The OR is 0 only if all four flags are 0, so one check covers them.
    EXPECT_EQ(strip.archived | strip.solo | strip.recordArmed | strip.flag3, 0);
    EXPECT_EQ(strip.statusFlags, 0);
    EXPECT_EQ(strip.freezeState, 0);
    EXPECT_EQ(strip.channelWordsA[15], 0);
    EXPECT_EQ(strip.channelWordsB[0], 64);
    EXPECT_EQ(strip.channelWordsB[15], 64);
    EXPECT_EQ(strip.GetTag(), 0x100b0003u);
    EXPECT_FALSE(strip.IsExcludedFromTOC());
}

TEST(Strip, CopySettingsLeavesPortSoloAndStatus) {
    CStrip source(nullptr, 1);
    FillStrip(source);
    // Solo and status are made non-zero so that a 0 in the target proves they were skipped rather
    // than copied from an untouched source.
    source.solo = 1;
    source.statusFlags = 1;
    source.freezeState = 2;
    source.inputFilter.SetChannelMask(9, 0x00F0);
    CStrip target(nullptr, 6);
    source.CopySettingsTo(target);
    // The target keeps the 6 it was constructed with, although the source has port 1.
    EXPECT_EQ(target.port, 6);
    EXPECT_EQ(target.solo, 0);
    EXPECT_EQ(target.statusFlags, 0);
    EXPECT_EQ(target.channel, 5);
    EXPECT_EQ(target.timeOffset, -10);
    EXPECT_EQ(target.patch, 33);
    EXPECT_EQ(target.gain, 0.25);
    EXPECT_EQ(target.interleave, 2);
    EXPECT_EQ(target.freezeState, 2);
    EXPECT_EQ(target.inputFilter.GetChannelMask(9), 0x00F0u);

    // Copy construction also drops solo: the source still has 1 here, while the copy starts at 0.
    const CStrip copy(source);
    EXPECT_EQ(copy.keyOffset, 12);
    EXPECT_EQ(copy.solo, 0);
    EXPECT_EQ(copy.GetTag(), 0x100b0003u);
}

TEST(Strip, Version0BodyMatchesTheHandWrittenBytes) {
    CStrip strip(nullptr, 2);
    FillStrip(strip);
    strip.statusFlags = 1;
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(StripExchange(strip, 0, stream.Get(), true), S_OK);
    const Image expected = StripBody0(2, 1, 0.25, 7);
    // Eleven 32-bit fields, five bytes, one double and one GUID: 44 + 5 + 8 + 16 = 73. Asserting
    // the size first separates a wrong layout in the helper from a wrong writer.
    ASSERT_EQ(expected.size(), 73u);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);
}

TEST(Strip, LaterVersionBodies) {
    CStrip strip(nullptr, 0);
    strip.freezeState = 2;
    strip.flag3 = 1;
    auto stream = persist_test::MemoryStream();
    // Each version's body holds only the fields that version added: 2 writes freezeState as 32
    // bits, 3 writes flag3 as one byte. Written back to back, they give five bytes with no
    // version-0 fields repeated.
    ASSERT_EQ(StripExchange(strip, 2, stream.Get(), true), S_OK);
    ASSERT_EQ(StripExchange(strip, 3, stream.Get(), true), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), Bytes().u32(2).u8(1).data());
    // Version 3 is the newest, so 4 is refused with an error instead of writing a partial body.
    EXPECT_EQ(StripExchange(strip, 4, stream.Get(), true), E_PERSIST_UNKNOWNVERSION);

    struct Case {
        std::uint32_t stored;
        std::int32_t loaded;
    };
    // Stored freeze states 1 and 2 survive loading, while 3 and 5 fall back to 0. A fresh strip
    // for each case keeps one result from leaking into the next.
    for (const Case& c : {Case{5, 0}, Case{3, 0}, Case{2, 2}, Case{1, 1}}) {
        CStrip loaded(nullptr, 0);
        auto in = persist_test::MemoryStream(Bytes().u32(c.stored));
        ASSERT_EQ(StripExchange(loaded, 2, in.Get(), false), S_OK);
        EXPECT_EQ(loaded.freezeState, c.loaded) << c.stored;
    }
}

TEST(Strip, LoadingAMidiStripSetsFilterMasksAndNeverGainOrInput) {
    vexil_test::FakeMidiInPorts engine;
    // The strip is never handed this fake; loading finds the input ports through the engine, and
    // the one legacy mask is applied to each port listed here.
    engine.ports = {{3, 0}, {7, 0}};
    StripSetterLog strip(0);
    // Port 4 is not negative, which makes this a MIDI strip. The body still carries gain 0.9 and
    // input 7, so loading has to read past them without applying them.
    Image body = StripBody0(4, 0, 0.9, 7);
    // The legacy input mask (field 16) sits at offset 52.
    body[52] = 0x0F;
    auto in = persist_test::MemoryStream(body);
    ASSERT_EQ(StripExchange(strip, 0, in.Get(), false), S_OK);
    // An empty log shows that neither setter ran; the unchanged 0.5 and -1 below also rule out a
    // direct write to the fields.
    EXPECT_TRUE(strip.calls.empty());
    EXPECT_EQ(strip.port, 4);
    EXPECT_EQ(strip.gain, 0.5);
    EXPECT_EQ(strip.input, -1);
    EXPECT_EQ(strip.patch, 33);
    EXPECT_EQ(strip.timeOffset, -10);
    EXPECT_EQ(strip.inputFilter.GetChannelMask(3), 0x0Fu);
    EXPECT_EQ(strip.inputFilter.GetChannelMask(7), 0x0Fu);
    // Only version 0 was read: echo, freeze and the version-3 flag stay off.
    EXPECT_EQ(strip.GetInputEcho(), 0);
    EXPECT_EQ(strip.freezeState, 0);
    EXPECT_EQ(strip.flag3, 0);
}

TEST(Strip, LoadingAnAudioStripSetsGainAndInputButNoMasks) {
    vexil_test::FakeMidiInPorts engine;
    engine.ports = {{3, 0}};
    StripSetterLog strip(0);
    // Port -1 selects the audio path: gain and input now go through their setters, and the same
    // mask byte is read but not applied, even though port 3 exists.
    Image body = StripBody0(-1, 0, 0.9, -3);
    body[52] = 0x0F;
    auto in = persist_test::MemoryStream(body);
    ASSERT_EQ(StripExchange(strip, 0, in.Get(), false), S_OK);
    // The comparison also fixes the order, gain before input.
    EXPECT_EQ(strip.calls, (std::vector<std::string>{"gain", "input"}));
    EXPECT_EQ(strip.gain, 0.9);
    EXPECT_EQ(strip.input, -3);
    EXPECT_FALSE(strip.inputFilter.HasPort(3));
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class StripOnTracks : public vexil_test::SeqFixture {};

TEST_F(StripOnTracks, SettersKeepTheProjectCountsAndSpecialStatusIsCleared) {
    CreateSeq();
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    CTrack* special = CTrack::CreateTrack(seq, CTrack::kSpecialId, 3, 1);
    ASSERT_TRUE(track && special);
    CStrip& strip = track->GetStrip();
    strip.SetSolo(1);
    // The repeated call must not count twice: the solo counter below is 1, not 2.
    strip.SetSolo(1);
    strip.SetRecordArm(1);
    strip.ChangeStatusFlags(CStrip::kMutedByUser, 0);
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 1);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 1);
    EXPECT_EQ(seq->GetCounter(CSeq::kMutedCounter), 1);
    EXPECT_TRUE(seq->IsCounterSet());
    // Another track is silenced by the solo; the soloed one is not.
    EXPECT_EQ(special->GetStrip().GetStatusFlags() & CStrip::kSilencedBySolo, CStrip::kSilencedBySolo);
    EXPECT_EQ(strip.GetStatusFlags() & CStrip::kSilencedBySolo, 0);

    // The special track's strip ignores a stored mute.
    auto in = persist_test::MemoryStream(StripBody0(0, 1, 0.5, -1));
    // The body has status 1. Had the mute been accepted, the muted counter would rise to 2; it
    // stays at 1, which is the first track's own mute.
    ASSERT_EQ(StripExchange(special->GetStrip(), 0, in.Get(), false), S_OK);
    EXPECT_EQ(special->GetStrip().statusFlags & CStrip::kMutedByUser, 0);
    EXPECT_EQ(seq->GetCounter(CSeq::kMutedCounter), 1);

    // Destroying the track takes it out of every count.
    CTrack::DestroyTrack(track);
    // `strip` refers into the destroyed track, so from here on only the project's counters may be
    // examined.
    EXPECT_EQ(seq->GetCounter(CSeq::kSoloCounter), 0);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 0);
    EXPECT_EQ(seq->GetCounter(CSeq::kMutedCounter), 0);
}

// Bank-select methods numbered from the port and channel, as the engine's
// assignments would answer.
class StripTestInstruments final : public IInstrumentAssignments {
public:
    // Registers itself for its own lifetime. The destructor must unregister, or later lookups
    // would go through a dangling pointer.
    StripTestInstruments() { SetInstrumentAssignments(this); }
    ~StripTestInstruments() { SetInstrumentAssignments(nullptr); }
    std::int32_t GetPortInstrumentIndex(std::int32_t, std::int32_t) override { return 0; }
    // The formula makes each answer reveal which port and channel were asked for: port 2 and
    // channel 3 give 203.
    std::int32_t GetPortInstrumentValue(std::int32_t port, std::int32_t channel) override {
        return port * 100 + channel;
    }
};

TEST_F(StripOnTracks, PortAndChannelChangesResetTheBankSelectMethod) {
    CreateSeq();
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.SetChannel(2);
    EXPECT_EQ(strip.instrument, 0);  // nobody to ask

    StripTestInstruments instruments;
    // The track is on port 0, so the expected method is 0 * 100 + 3 = 3.
    strip.SetChannel(3);
    EXPECT_EQ(strip.instrument, 3);
    strip.SetOutputPort(2);
    EXPECT_EQ(strip.instrument, 203);
    // The connection set hears of the port first.
    EXPECT_TRUE(track->GetMidiConnections()->HasOutput());
    // Channel -1 is passed on as it is: 2 * 100 - 1 = 199.
    strip.SetChannel(-1);
    EXPECT_EQ(strip.instrument, 199);
    strip.SetOutputPort(-1);
    EXPECT_FALSE(track->GetMidiConnections()->HasOutput());
}

TEST_F(StripOnTracks, ATrackOnAPortThatWentAwayMovesToTheLastPort) {
    CreateSeq();
    vexil_test::FakeMidiOutPorts ports;
    // Three ports means valid indices 0 to 2, so the track on port 5 is out of range and the one
    // on port 2 is just inside.
    ports.portCount = 3;
    CTrack* far = CTrack::CreateTrack(seq, 1, 5, 1);
    CTrack* within = CTrack::CreateTrack(seq, 2, 2, 1);
    CTrack* audio = CTrack::CreateTrack(seq, 3, -2, 1);
    ASSERT_TRUE(far && within && audio);
    EXPECT_EQ(far->GetStrip().port, 5);  // not connected: nothing is checked
    // Connecting is what triggers the check: 5 is clamped to 2, while the audio track's negative
    // port is left alone.
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    EXPECT_EQ(far->GetStrip().port, 2);
    EXPECT_EQ(within->GetStrip().port, 2);
    EXPECT_EQ(audio->GetStrip().port, -2);

    // Without any port, port 0; while a project loads, ports stay as stored.
    ports.portCount = 0;
    // With the project marked as loading, UpdateConnections succeeds but leaves port 2 in place,
    // even with no ports at all. The mark has to be cleared again before the next call can move
    // the track to 0.
    SetSeqBeingLoaded(seq);
    EXPECT_EQ(far->UpdateConnections(), S_OK);
    EXPECT_EQ(far->GetStrip().port, 2);
    SetSeqBeingLoaded(nullptr);
    EXPECT_EQ(far->UpdateConnections(), S_OK);
    EXPECT_EQ(far->GetStrip().port, 0);
}

}  // namespace
