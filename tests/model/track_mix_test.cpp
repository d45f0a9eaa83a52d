// A track's mix settings through the numbered mix codes, its input and port
// rules, and the soft-synth rules of arming, input and port.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_synth_rack.h"

namespace {

// The same GUID goes into the rack and behind MIDI port 5, so a track reaches this synth either by
// playing to that port or by taking one of its outputs as audio input.
constexpr GUID kMixSynthX = platform::com::guidOf("0000000A-0000-0000-0000-0000000000AA");
constexpr std::int32_t kMixSynthPort = 5;

// Every fake is a member, so it outlives the destructor body that destroys the project. Tests
// steer the model by changing a fake between calls and read back what the model wrote to it.
class TrackMixTest : public vexil_test::SeqFixture {
protected:
    // The numbers set the limits used below. Six output ports make 5 the highest valid one, which
    // is also the synth's. Two MIDI input ports, 10 and 11, let a channel be shared or not. The
    // audio inputs are found by position, so -2 sits at position 2 and -4 is not in the list.
    TrackMixTest() {
        bridges.audTrack = &audTrack;
        racks.synths = {{kMixSynthX, 2}};
        outPorts.portCount = 6;
        outPorts.synthPorts[kMixSynthPort] = kMixSynthX;
        inPorts.ports = {{10, 0}, {11, 0}};
        inPorts.trackInputs = {0, 1, -2, -3};
        CreateSeq();
    }
    // The project goes while the fakes it reaches are still there.
    ~TrackMixTest() override {
        // Runs in the destructor body because members are destroyed only after it ends; the
        // pointer is then cleared so that nothing later uses the destroyed project.
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }
    // A port of 0 or more gives a MIDI track; the audio helper passes -1 for the port instead.
    CTrack* Midi(std::int32_t id, std::int32_t port = 0) {
        return CTrack::CreateTrack(seq, id, port, 1);
    }
    CTrack* Audio(std::int32_t id, std::int32_t input = 0) {
        CTrack* t = CTrack::CreateTrack(seq, id, -1, 1);
        t->SetInputSource(input);
        return t;
    }

    vexil_test::FakeAudTrack audTrack;
    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeSynthRacks racks;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeMidiInPorts inPorts;
};

// One row of the table: `before` prepares the track, the code is written with `value`, the result
// is compared with `expected`, and `check` looks at what changed. An empty function must be tested
// before the call, since calling it would throw.
struct MixCase {
    const char* name;
    bool audio;
    std::int32_t code;
    float value;
    HRESULT expected;
    std::function<void(CTrack*)> before;  // may be empty
    std::function<void(CTrack*)> check;
};

TEST_F(TrackMixTest, MixCodesWriteThroughTheStripByTheTable) {
    // The return type is spelled out because a plain lambda would return a copy of the strip.
    auto strip = [](CTrack* t) -> CStrip& { return t->GetStrip(); };
    // Comparisons with NaN are false, so a range test that only looks for values too low or too
    // high would let it through to the integer conversion.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Conversion differs by code. Offsets round, so -2.5 gives -3, while port, bank and phase
    // truncate, so 5.9 gives port 5 and -3.7 gives bank -3. Results differ too: S_OK can also mean
    // that the code does not apply to this kind of track and nothing was written.
    const std::vector<MixCase> cases = {
        {"key offset rounds half away from zero", false, 16, -2.5f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).keyOffset, -3); }},
        {"key offset rounds down below a half", false, 16, 2.4f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).keyOffset, 2); }},
        {"velocity offset rounds like the key offset", false, 17, 1.5f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).velocityOffset, 2); }},
        {"a half mutes", false, 2, 0.5f, S_OK, {},
         [&](CTrack* t) { EXPECT_TRUE(strip(t).statusFlags & CStrip::kMutedByUser); }},
        {"just below a half unmutes", false, 2, 0.49f, S_OK,
         [&](CTrack* t) { t->SetMute(TRUE); },
         [&](CTrack* t) { EXPECT_FALSE(strip(t).statusFlags & CStrip::kMutedByUser); }},
        {"solo", false, 3, 1.0f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).solo, 1); }},
        {"a port as high as the port count is refused", false, 12, 6.0f, E_INVALIDARG, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).port, 0); }},
        {"a negative port is not an error but changes nothing", false, 12, -1.0f, S_FALSE, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).port, 0); }},
        {"the last port is taken", false, 12, 5.9f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).port, 5); }},
        {"input -1 removes every MIDI input", false, 10, -1.0f, S_OK,
         [&](CTrack* t) { t->SetMidiInputChannel(0); },
         [&](CTrack* t) {
             EXPECT_FALSE(strip(t).inputFilter.IsAnyPortEnabled());
             EXPECT_EQ(t->GetMidiInputChannel(), -1);
         }},
        {"input 3 records channel 3 only", false, 10, 3.0f, S_OK, {},
         [&](CTrack* t) {
             // Channels count from 1 and mask bits from 0, so channel 3 is bit 2. The mask has to
             // be set on both input ports, or the channel read back would not be 3.
             EXPECT_EQ(strip(t).inputFilter.GetChannelMask(10), 1u << 2);
             EXPECT_EQ(strip(t).inputFilter.GetChannelMask(11), 1u << 2);
             EXPECT_EQ(t->GetMidiInputChannel(), 3);
         }},
        {"a MIDI input beyond channel 16 is refused", false, 10, 17.0f, E_INVALIDARG, {}, {}},
        {"an audio input is a position among the inputs", true, 10, 1.0f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).input, 1); }},
        {"bank truncates toward zero", false, 14, -3.7f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).bank, -3); }},
        {"phase goes to the audio track object", true, 7, 1.9f, S_OK, {},
         [&](CTrack*) { EXPECT_EQ(audTrack.phase, 1); }},
        {"phase on a MIDI track does nothing", false, 7, 1.0f, S_OK, {},
         [&](CTrack*) { EXPECT_EQ(audTrack.phase, 0); }},
        {"port on an audio track does nothing", true, 12, 3.0f, S_OK, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).port, -1); }},
        {"a send level on an audio track has no group", true, 21, 0.5f, E_FAIL, {}, {}},
        {"the input count cannot be written", false, 9, 1.0f, E_FAIL, {}, {}},
        {"code 11 cannot be written", false, 11, 1.0f, E_INVALIDARG, {}, {}},
        {"code 13", false, 13, 1.0f, E_INVALIDARG, {}, {}},
        {"code 18", false, 18, 1.0f, E_INVALIDARG, {}, {}},
        {"code 20", false, 20, 1.0f, E_INVALIDARG, {}, {}},
        {"code 99", false, 99, 1.0f, E_INVALIDARG, {}, {}},
        {"NaN is no bank", false, 14, nan, E_INVALIDARG, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).bank, -1); }},
        {"a key offset beyond 32 bits is refused", false, 16, 3.0e9f, E_INVALIDARG, {},
         [&](CTrack* t) { EXPECT_EQ(strip(t).keyOffset, 0); }},
    };
    // Each case gets a track of its own under a fresh id, so strip settings left by one case
    // cannot reach the next.
    std::int32_t id = 1;
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTrack* t = c.audio ? Audio(id) : Midi(id);
        ++id;
        ASSERT_NE(t, nullptr);
        // The audio track object is shared by all cases. Without the reset, the 1 written by the
        // audio phase case would still be there when the MIDI phase case expects 0.
        audTrack.phase = 0;
        if (c.before)
            c.before(t);
        EXPECT_EQ(t->SetMixParam(c.code, 0, c.value), c.expected);
        if (c.check)
            c.check(t);
    }
}

TEST_F(TrackMixTest, ArmIsRefusedOnThePlayingActiveProject) {
    CTrack* t = Midi(1);
    // Both conditions are needed for the refusal: this project is the engine's current one, and
    // the engine is playing.
    engine.current = seq;
    engine.playing = 1;
    EXPECT_EQ(t->SetMixParam(5, 0, 1.0f), S_FALSE);
    EXPECT_EQ(t->GetStrip().recordArmed, 0);
    engine.playing = 0;
    EXPECT_EQ(t->SetMixParam(5, 0, 1.0f), S_OK);
    EXPECT_EQ(t->GetStrip().recordArmed, 1);
    // The counter is 1 after two attempts, so the refused one was not counted.
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 1);
}

// S_OK alone does not tell a caller that a value was written, so the output must be preset before
// reading. Here 123 is the preset that shows an untouched output.
TEST_F(TrackMixTest, ReadingCodesThatDoNotApplyLeavesTheOutputAlone) {
    CTrack* midi = Midi(1, 3);
    CTrack* audio = Audio(2, -2);
    audTrack.phase = 1;
    audTrack.sourceChannels = 2;
    struct Read {
        CTrack* t;
        std::int32_t code;
        std::int32_t sub;
        HRESULT hr;
        float value;  // 123 = untouched
    };
    // The expected numbers come from the fakes: 4 is the count of audio inputs, 2 for code 10 is
    // the position of input -2 in {0, 1, -2, -3}, 6 is the output port count and 3 is the port
    // given to the MIDI track. Code 19 is the one whose answer here varies with the sub number.
    const Read reads[] = {
        {midi, 7, 0, S_OK, 123}, {midi, 8, 0, S_OK, 123},  {audio, 11, 0, S_OK, 123},
        {audio, 12, 0, S_OK, 123}, {audio, 19, 0, S_OK, 123}, {audio, 21, 0, S_OK, 123},
        {midi, 9, 0, S_OK, 17},  {audio, 9, 0, S_OK, 4},   {audio, 10, 0, S_OK, 2},
        {midi, 11, 0, S_OK, 6},  {midi, 12, 0, S_OK, 3},   {audio, 7, 0, S_OK, 1},
        {audio, 8, 0, S_OK, 2},  {midi, 19, 1, S_OK, 1},   {midi, 19, 2, S_OK, 0},
        {midi, 13, 0, E_INVALIDARG, 123}, {audio, 99, 0, E_INVALIDARG, 123},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "code " << r.code << " on track " << r.t->GetIndex());
        float out = 123.0f;
        EXPECT_EQ(r.t->GetMixParam(r.code, r.sub, &out), r.hr);
        EXPECT_EQ(out, r.value);
    }
    // Without its audio track object an audio track answers nothing.
    bridges.made.back()->audTrack = nullptr;
    float out = 0;
    // Code 3 is solo, which the strip itself holds, yet the read still fails: the audio track
    // object is required whatever the code.
    EXPECT_EQ(audio->GetMixParam(3, 0, &out), E_FAIL);
}

TEST_F(TrackMixTest, MidiInputChannelIsWhatAllPortsShare) {
    CTrack* t = Midi(1);
    t->SetMidiInputChannel(0);
    EXPECT_EQ(t->GetMidiInputChannel(), 0);  // every channel
    // 0x0030 holds channels 5 and 6, and 0x0060 holds 6 and 7. The masks share only 0x0020, bit 5,
    // which is channel 6.
    t->GetStrip().inputFilter.SetChannelMask(10, 0x0030);
    t->GetStrip().inputFilter.SetChannelMask(11, 0x0060);
    EXPECT_EQ(t->GetMidiInputChannel(), 6);  // only channel 6 is on both
    // 0x0100 is channel 9 alone. It shares no bit with 0x0030, so the answer is -1, the same as
    // for a track with no input enabled.
    t->GetStrip().inputFilter.SetChannelMask(11, 0x0100);
    EXPECT_EQ(t->GetMidiInputChannel(), -1);  // enabled, but no channel shared
    inPorts.ports.clear();
    // With no port left to disagree, the answer is 0, every channel, and not -1. The masks stored
    // for the former ports no longer count.
    EXPECT_EQ(t->GetMidiInputChannel(), 0);
}

TEST_F(TrackMixTest, SynthOutputsAreNeitherArmedNorRecorded) {
    // Track inputs -2 and -3 are the synth's two outputs; -4 is past them.
    CTrack* fed = Audio(1, -2);
    EXPECT_TRUE(fed->IsSynthInput());
    fed->SetRecordArm(TRUE);
    EXPECT_EQ(fed->GetStrip().recordArmed, 0);

    // The reverse order: the track is armed first and then moved to a synth output. Changing the
    // input has to disarm it and also lower the project's armed counter, or the counter would stay
    // at 1.
    CTrack* armed = Audio(2, 0);
    armed->SetRecordArm(TRUE);
    ASSERT_EQ(armed->GetStrip().recordArmed, 1);
    armed->SetInputSource(-3);
    EXPECT_EQ(armed->GetStrip().recordArmed, 0);
    EXPECT_EQ(seq->GetCounter(CSeq::kArmedCounter), 0);

    // A negative input is not enough to make a synth input; it must match an output the synth
    // really has. So -4 counts as an ordinary input and can be armed.
    CTrack* past = Audio(3, -4);
    EXPECT_FALSE(past->IsSynthInput());
    past->SetRecordArm(TRUE);
    EXPECT_EQ(past->GetStrip().recordArmed, 1);
}

TEST_F(TrackMixTest, ATrackWithStreamsKeepsItsKindOfPort) {
    CTrack* with = Midi(1, 2);
    ASSERT_NE(CStream::CreateStream(with, 0, CStream::kTrackStream), nullptr);
    // Port -1 would turn the MIDI track into an audio track while it holds a stream, so the call
    // leaves port 2 in place. Moving to port 4 keeps the kind and is accepted.
    with->SetOutputPort(-1);
    EXPECT_EQ(with->GetStrip().port, 2);
    with->SetOutputPort(4);
    EXPECT_EQ(with->GetStrip().port, 4);
    CTrack* without = Midi(2, 2);
    without->SetOutputPort(-1);
    EXPECT_EQ(without->GetStrip().port, -1);
}

TEST_F(TrackMixTest, SoloAndMuteTellTheRackAboutTheSynthsPlayed) {
    CTrack* player = Midi(1, kMixSynthPort);
    CTrack* carrier = Audio(2, -2);
    CTrack* plain = Midi(3, 0);
    player->SetSolo(TRUE);
    carrier->SetMute(TRUE);
    plain->SetSolo(TRUE);
    const std::string x = platform::com::formatGuid(kMixSynthX);
    // Exactly two notices, in call order: the first track plays the synth through its port, the
    // second carries its output. Soloing the plain track adds none.
    EXPECT_EQ(racks.notices, (std::vector<std::string>{"solo " + x, "mute " + x}));

    GuidSet synths;
    EXPECT_EQ(plain->GetSoftSynths(&synths, TRUE), S_FALSE);
    // A router port leads to the synth behind it only when routers are followed.
    outPorts.routers[0] = {1, kMixSynthPort};
    EXPECT_EQ(plain->GetSoftSynths(&synths, FALSE), S_FALSE);
    // The path followed is port 0, its router, port 5, then the synth behind that port.
    EXPECT_EQ(plain->GetSoftSynths(&synths, TRUE), S_OK);
    EXPECT_EQ(synths, GuidSet{kMixSynthX});

    std::vector<CTrack*> users;
    EXPECT_EQ(seq->ApplyToTrackRange(&users, GuidSet{kMixSynthX}, -1, FALSE), 0);
    // The plain track is not collected, although its port now has a router leading to the synth.
    EXPECT_EQ(users, (std::vector<CTrack*>{player, carrier}));
    users.clear();
    // An audio track fed by another output of the synth is left out.
    EXPECT_EQ(seq->ApplyToTrackRange(&users, GuidSet{kMixSynthX}, -3, FALSE), 0);
    // The carrier takes input -2, not -3, and drops out. The player has no audio input to compare
    // and stays.
    EXPECT_EQ(users, (std::vector<CTrack*>{player}));
}

}  // namespace

namespace {

constexpr GUID kPendingVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kPendingPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");

TEST_F(TrackMixTest, PendingValuesAnswerByTypeAndNumber) {
    CTrack* t = Midi(1);
    double value = -1, offset = -1;
    std::uint32_t flag = 9;
    // The result reads backwards: TRUE means nothing was found, FALSE means the outputs were
    // filled.
    EXPECT_TRUE(t->FindPendingParam(kPendingVolume, kAnyParameter, &value, &offset, &flag));
    EXPECT_EQ(value, -1);  // untouched when nothing is kept

    // The second value of one key replaces the first.
    t->SetPendingParam(kPendingPan, 10, 0.1, 0.2, 1);
    t->SetPendingParam(kPendingPan, 10, 0.3, 0.4, 0);
    ASSERT_FALSE(t->FindPendingParam(kPendingPan, 10, &value, &offset, &flag));
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(offset, 0.4);
    EXPECT_EQ(flag, 0u);
    // The offset and flag pointers may be null when only the value is wanted.
    EXPECT_TRUE(t->FindPendingParam(kPendingPan, 11, &value, nullptr, nullptr));

    // A value for the whole type answers every number and gives way to one
    // stored for a number; asking for the whole type finds a numbered one.
    t->SetPendingParam(kPendingVolume, kAnyParameter, 0.6, 0.7, 1);
    ASSERT_FALSE(t->FindPendingParam(kPendingVolume, 5, &value, &offset, &flag));
    EXPECT_EQ(value, 0.6);
    // Storing for number 5 removes the value for the whole type, so number 6 finds nothing.
    // Storing for the whole type again removes the one for 5, which then answers 0.2.
    t->SetPendingParam(kPendingVolume, 5, 0.8, 0.8, 1);
    EXPECT_TRUE(t->FindPendingParam(kPendingVolume, 6, &value, nullptr, nullptr));
    ASSERT_FALSE(t->FindPendingParam(kPendingVolume, kAnyParameter, &value, nullptr, nullptr));
    EXPECT_EQ(value, 0.8);
    t->SetPendingParam(kPendingVolume, kAnyParameter, 0.2, 0.2, 1);
    ASSERT_FALSE(t->FindPendingParam(kPendingVolume, 5, &value, nullptr, nullptr));
    EXPECT_EQ(value, 0.2);

    // Without a group the volume mix code keeps its value pending.
    EXPECT_EQ(t->SetMixParam(0, 0, 0.25f), S_OK);
    // The mix code stores under the controller type with number 7, MIDI channel volume, and not
    // under the volume type used above. 0.25 is exact in float, so it compares equal as a double.
    ASSERT_FALSE(t->FindPendingParam(CTrackMidiConnections::kControllerParameter, 7, &value,
                                     nullptr, nullptr));
    EXPECT_EQ(value, 0.25);
    float read = 0;
    EXPECT_EQ(t->GetMixParam(0, 0, &read), S_OK);
    EXPECT_EQ(read, 0.25f);
    // S_OK is returned although the value is dropped; only the read that follows shows that 0.25
    // was kept.
    EXPECT_EQ(t->SetMixParam(0, 0, 1.5f), S_OK);  // outside 0..1: ignored
    EXPECT_EQ(t->GetMixParam(0, 0, &read), S_OK);
    EXPECT_EQ(read, 0.25f);
}

// A chain that counts its effects and its owner's references.
class MixTestFxInsert final : public IMidiFxInsert {
public:
    // The counter belongs to the factory, so the factory must outlive every chain it made.
    explicit MixTestFxInsert(int* alive) : m_alive(alive) { ++*m_alive; }
    std::int32_t GetEffectCount() override { return effects; }
    IFxChain* GetFxChain() override { return nullptr; }
    // There is no reference count: a single Release ends the chain. The counter is lowered first
    // because no member may be touched after the delete.
    void Release() override {
        --*m_alive;
        delete this;
    }
    std::int32_t effects = 0;

private:
    // Private, so that Release is the only way to end a chain and none can be placed on the stack.
    ~MixTestFxInsert() = default;
    int* m_alive;
};

// Registers itself as the global factory for as long as it lives, so a test needs only a local
// object and the registration ends with the scope.
class MixTestFxInserts final : public IMidiFxInsertFactory {
public:
    MixTestFxInserts() { SetMidiFxInsertFactory(this); }
    ~MixTestFxInserts() { SetMidiFxInsertFactory(nullptr); }
    IMidiFxInsert* CreateMidiFxInsert(CSeq*) override { return new MixTestFxInsert(&alive); }
    int alive = 0;
};

TEST_F(TrackMixTest, MidiEffectChainsAreKeptByTrackId) {
    // This local is gone before the fixture's destructor runs. The test therefore destroys the
    // project itself, while the counter that the last chain lowers still exists.
    MixTestFxInserts inserts;
    IMidiFxInsert* chain = nullptr;
    EXPECT_FALSE(seq->GetMidiFxInsert(3, &chain, FALSE));
    EXPECT_EQ(chain, nullptr);
    ASSERT_TRUE(seq->GetMidiFxInsert(3, &chain, TRUE));
    ASSERT_NE(chain, nullptr);
    IMidiFxInsert* same = nullptr;
    EXPECT_TRUE(seq->GetMidiFxInsert(3, &same, TRUE));
    EXPECT_EQ(same, chain);
    EXPECT_EQ(inserts.alive, 1);
    // Having a chain is not enough to be active; it must hold at least one effect.
    EXPECT_FALSE(seq->HasActiveMidiFx(3));
    static_cast<MixTestFxInsert*>(chain)->effects = 2;
    EXPECT_TRUE(seq->HasActiveMidiFx(3));

    // The output pointer may be null when the chain only has to exist.
    ASSERT_TRUE(seq->GetMidiFxInsert(4, nullptr, TRUE));
    EXPECT_EQ(seq->RenameMidiFxInsert(3, 4), E_INVALIDARG);  // 4's chain is not lost
    EXPECT_EQ(seq->RenameMidiFxInsert(9, 5), S_FALSE);
    // The chain moves with its effects: id 3 is left with none, and id 5 answers as active.
    EXPECT_EQ(seq->RenameMidiFxInsert(3, 5), S_OK);
    EXPECT_FALSE(seq->HasActiveMidiFx(3));
    EXPECT_TRUE(seq->HasActiveMidiFx(5));
    EXPECT_EQ(seq->RemoveMidiFxInsert(5), S_OK);
    EXPECT_EQ(seq->RemoveMidiFxInsert(5), S_FALSE);
    // Two chains were made, and the one renamed to 5 has been released; the chain of track 4
    // remains.
    EXPECT_EQ(inserts.alive, 1);
    // The project releases what it still holds when it goes.
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    // Gives the fixture's destructor a live project to destroy.
    seq = CSeq::CreateDefault();
    EXPECT_EQ(inserts.alive, 0);
}

TEST_F(TrackMixTest, ProjectSettingsAreSwappedWithTheNowTimeInWholeTicks) {
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);
    seq->SetMidiFileFormat(1);
    // The extra 123 puts the time between two ticks, so the swap starts from a value that is not
    // whole.
    seq->SetNowTicks(5 * vexil_test::kTick + 123);
    other->SetNowTicks(9 * vexil_test::kTick);
    CSeq::SwapSettings(seq, other);
    EXPECT_EQ(seq->GetMidiFileFormat(), 0);
    EXPECT_EQ(other->GetMidiFileFormat(), 1);
    // The now time goes in whole ticks, and only between projects with time servers.
    EXPECT_EQ(seq->GetNowTicks(), 9 * vexil_test::kTick);
    other->CopySettingsFrom(seq);
    EXPECT_EQ(other->GetNowTicks(), 9 * vexil_test::kTick);
    // The fixture destroys only its own project, so the second one has to be ended here.
    EXPECT_EQ(CSeq::Destroy(other), S_OK);
}

}  // namespace

// What the track's own MIDI connections read before a live send.
TEST_F(TrackMixTest, ConnectionTrackAnswersFromTheStripAndTheActiveProject) {
    CTrack* t = Midi(7);
    // Reads go through the interface the connections use, while changes are made on the track and
    // its strip.
    IMidiConnectionTrack* side = t;
    t->GetStrip().SetChannel(9);
    t->GetStrip().ChangeStatusFlags(CStrip::kMutedByUser, 0);
    EXPECT_EQ(side->GetMidiChannel(), 9);
    // The track number is the id given at creation, not a position in the project: this sole track
    // answers 7.
    EXPECT_EQ(side->GetTrackNumber(), 7u);
    EXPECT_EQ(side->GetStripStatusFlags(), CStrip::kMutedByUser);
    EXPECT_EQ(side->IsStripPlayable(), FALSE);

    EXPECT_EQ(side->IsMidiSendInhibited(), FALSE);
    t->SetMidiSendInhibited(TRUE);
    EXPECT_EQ(side->IsMidiSendInhibited(), TRUE);

    EXPECT_EQ(side->IsInActiveProject(), FALSE);
    SetActiveSeq(seq);
    EXPECT_EQ(side->IsInActiveProject(), TRUE);
    // The active project is global state, so it is cleared before the fixture destroys the project
    // it points to.
    SetActiveSeq(nullptr);
    EXPECT_EQ(side->UpdateTrackRouting(), S_OK);
    // Updating the routing must leave the channel chosen on the strip as it was.
    EXPECT_EQ(t->GetStrip().channel, 9);
}
