// Live input echoed through tracks that the core cannot echo by itself: MIDI
// effects on a hardware port, drum-map routers and soft synths.
#include <gtest/gtest.h>

#include <vector>

#include "midi/engine/midi_input_drain.h"
#include "midi/host/mfx_plugin_input.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/playback/track_queue_set.h"
#include "model/project/destinations.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/null_seq_core.h"

namespace {

using platform::com::ComPtr;
using platform::com::MakeComObject;
using vexil_test::FakeMfxEffect;
using vexil_test::FakeMfxSoftSynth;
using vexil_test::FakePlayProject;
using vexil_test::FakePlayTrack;

// Stands in for the sequencer core and keeps each record handed to ScheduleDelayedSends, so a test
// can read back the delay, message word, device handle and track index that the echo worked out.
class IeDelayCore final : public vexil_test::NullSeqCore {
public:
    std::vector<DelayedSendRecord> sent;
    // Counted apart from sent, because a call with zero records would leave sent empty as well;
    // calls == 0 proves that the core was not reached at all.
    std::int32_t calls = 0;
    std::int32_t ScheduleDelayedSends(std::int32_t count,
                                      const DelayedSendRecord* records) override {
        ++calls;
        // The records are copied, so the tests can read them after the caller's array is gone.
        // Returning count reports the whole batch as accepted.
        sent.insert(sent.end(), records, records + count);
        return count;
    }
};

class InputEchoTest : public ::testing::Test {
protected:
    // The track takes input from port 2 only: filter is keyed by input port, and 0xFFFF sets all
    // sixteen bits of that port's entry. Tests that need other input change the filter before they
    // call EchoInput.
    InputEchoTest() {
        track.echo = true;
        track.filter[2] = 0xFFFF;
        project.tracks = {&track};
        set.SetProject(&project);
        set.SetCore(&core);
    }
    // Appends one record to the shared queue. EchoInput does not empty that queue, so a test may
    // echo the same record several times with different settings. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void Input(std::int32_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
               std::uint8_t port = 2) {
        MfxDataRecord r{tick, status, d1, d2, 0, port};
        ASSERT_EQ(data->AddRecord(&r), S_OK);
    }

    // The declaration order matters: set is given the addresses of project and core, and project
    // points at track. Members are destroyed in reverse, so set goes before the objects it was
    // given.
    FakePlayProject project;
    FakePlayTrack track{1, 6, 0};
    IeDelayCore core;
    CTrackQueueSet set;
    ComPtr<CMidiDataQueue> data = CMidiDataQueue::Create(16);
};

TEST_F(InputEchoTest, WithoutAProjectItIsUnexpected) {
    set.SetProject(nullptr);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), E_UNEXPECTED);
}

TEST_F(InputEchoTest, AHardwarePortWithoutEffectsLeavesTheEchoToTheCore) {
    Input(100, 0x90, 60, 100);
    EXPECT_EQ(set.EchoInput(data.Get(), 100, false), 0);
    EXPECT_EQ(core.calls, 0);
}

// With the start at tick 100, the note at 160 is due after 60 ticks, which is 30 ms, and the
// controller at 400 after 300 ticks, which is 150 ms. The note at 100 is due at once and is raised
// to 1 ms.
TEST_F(InputEchoTest, ThroughAnEffectTheRecordsAreSentWithMillisecondDelays) {
    ComPtr<FakeMfxEffect> up = MakeComObject<FakeMfxEffect>();
    up->transpose = 5;
    track.inserts = {up.Get()};
    track.channel = 3;
    Input(100, 0x90, 60, 100);
    Input(160, 0x80, 60, 0);
    Input(170, 0x91, 62, 90, 4);  // an input the track's filter does not take
    Input(400, 0xB1, 7, 90);
    EXPECT_EQ(set.EchoInput(data.Get(), 100, false), 0);
    // The effect sees the whole batch in one call, not one call for each record.
    EXPECT_EQ(up->calls, std::vector<std::string>{"input"});

    ASSERT_EQ(core.calls, 1);
    ASSERT_EQ(core.sent.size(), 3u);
    // Two ticks to the millisecond; never less than 1 ms.
    const std::vector<std::int32_t> delays = {1, 30, 150};
    // The low byte is the status with the track's channel 3 in place of the input's, then come
    // data1 and data2. The first word reads 0x93, 0x41 (60 + 5 = 65) and 0x64 (100). Controller 7
    // stays 7, as transposing touches notes only, though its channel changes from 1 to 3.
    const std::vector<std::uint32_t> words = {0x10644193, 0x10004183, 0x105A07B3};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::int32_t{core.sent[i].countdownMs}, delays[i]) << i;
        EXPECT_EQ(std::uint32_t{core.sent[i].word}, words[i]) << i;
        EXPECT_EQ(std::uint32_t{core.sent[i].handle}, 0x100u) << i;
        EXPECT_EQ(int{core.sent[i].index}, 6) << i;
    }
}

// The input thread's pulse: what plug-ins sent the host goes through the
// tracks' effects once, then the effects run on an empty queue.
TEST_F(InputEchoTest, APulseEchoesWhatPlugInsSentTheHostThenRunsTheEffectsEmpty) {
    ComPtr<CMidiDataQueue> leftovers = CMidiDataQueue::Create(16);
    // The plug-in input queue is reached through free functions and outlives each fixture, so it
    // has to be emptied before the counts below mean anything.
    TakeMfxPluginInput(*leftovers.Get());  // whatever another test queued
    ComPtr<FakeMfxEffect> up = MakeComObject<FakeMfxEffect>();
    up->transpose = 2;
    track.inserts = {up.Get()};
    track.filter[0] = 0xFFFF;  // plug-in input carries no port
    Input(90, 0x91, 50, 10);   // left in the pulse queue from before: not sent again
    // The message is packed with the status in the low byte: 0x90, key 0x3C (60), velocity 0x64.
    // Transposed by 2, the key comes out as 0x3E, which is what the masked words below check.
    ASSERT_EQ(QueueMfxPluginInput(0x00643C90, 100), S_OK);
    ASSERT_EQ(QueueMfxPluginInput(0x00003C80, 140), S_OK);

    EXPECT_EQ(PulseMidiEffects(set, *data.Get(), 100), 0);
    EXPECT_EQ(up->calls, std::vector<std::string>{"input"});
    ASSERT_EQ(core.sent.size(), 2u);
    EXPECT_EQ(std::uint32_t{core.sent[0].word} & 0xFFFFFF, 0x643E90u);
    EXPECT_EQ(std::uint32_t{core.sent[1].word} & 0xFFFFFF, 0x003E80u);
    // The second message is 40 ticks after the pulse's start at 100, so 40 / 2 = 20 ms.
    EXPECT_EQ(std::int32_t{core.sent[1].countdownMs}, 20);
    EXPECT_EQ(TakeMfxPluginInput(*leftovers.Get()), 0);  // the pulse took it all

    // Nothing was queued since the last pulse, yet the effect is called again. This lets an effect
    // produce output of its own without input; here it adds none, so sent stays at two records.
    EXPECT_EQ(PulseMidiEffects(set, *data.Get(), 200), 0);
    EXPECT_EQ(up->calls, (std::vector<std::string>{"input", "input"}));
    EXPECT_EQ(core.sent.size(), 2u);
}

// The echo needs both conditions: the track is the current one and the option is on. Each step
// adds one of them while the same record waits in the queue. Input from port 9 then passes
// although the filter is empty, and tick 10 gives 5 ms.
TEST_F(InputEchoTest, TheCurrentTrackEchoesWhenAskedEvenWithEchoOffAndNoPortChosen) {
    ComPtr<FakeMfxEffect> effect = MakeComObject<FakeMfxEffect>();
    track.inserts = {effect.Get()};
    track.echo = false;
    track.filter.clear();
    Input(10, 0x90, 60, 100, 9);

    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);
    EXPECT_EQ(core.calls, 0);  // not the current track
    set.SetCurrentTrackId(1);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);
    EXPECT_EQ(core.calls, 0);  // the option is off
    set.SetAlwaysEchoCurrentTrack(true);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);
    ASSERT_EQ(core.sent.size(), 1u);
    EXPECT_EQ(std::int32_t{core.sent[0].countdownMs}, 5);
}

TEST_F(InputEchoTest, AHardwarePortWithoutADeviceSendsNothing) {
    ComPtr<FakeMfxEffect> effect = MakeComObject<FakeMfxEffect>();
    track.inserts = {effect.Get()};
    // The track plays to port 0, so this takes the device away from the very port it uses; the
    // effect alone is not enough to bring about a send.
    project.portsWithoutDevice = {0};
    Input(10, 0x90, 60, 100);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);
    EXPECT_EQ(core.calls, 0);
}

TEST_F(InputEchoTest, ASoftSynthPortHandsTheInputToTheSynth) {
    ComPtr<FakeMfxSoftSynth> synth = MakeComObject<FakeMfxSoftSynth>();
    track.port = 8;
    project.portClasses[8] = FakePlayProject::kSynthPort;
    project.synths[8] = synth.Get();
    Input(10, 0x90, 60, 100);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);
    ASSERT_EQ(synth->received.size(), 1u);
    EXPECT_EQ(synth->received[0].data1, 60);
    // The synth is told the track's index, 6, and not its id, 1.
    EXPECT_EQ(synth->lastTrack, 6);

    // Input the synth already hears as the rack's own echo goes no further,
    // unless every MIDI track is to echo it.
    synth->received.clear();
    EXPECT_EQ(set.EchoInput(data.Get(), 0, true), 0);
    EXPECT_TRUE(synth->received.empty());
    set.SetEchoSynthInputToAllTracks(true);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, true), 0);
    EXPECT_EQ(synth->received.size(), 1u);
    EXPECT_EQ(core.calls, 0);
}

// Passes input through, key 36 played as 38.
class IeDrumRouter final : public vexil_test::FakeUnknown<IMfxRouter> {
public:
    // Port and channel pairs that GetOutputs reports; a test fills them in before the router is
    // asked for them.
    std::vector<MfxRouterOutput> outputs;
    HRESULT Connect(IUnknown*) override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue*, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    HRESULT ProcessData(IMfxDataQueue* in, IMfxDataQueue* out) override {
        // The cast is valid only because the queues in these tests are CMidiDataQueue objects; it
        // gives access to GetCount and At. Each record is then copied before its key changes,
        // which leaves the input queue as it was.
        auto* from = static_cast<CMidiDataQueue*>(static_cast<IMfxDataQueue2*>(in));
        for (std::int32_t i = 0; i < from->GetCount(); ++i) {
            MfxDataRecord r = *from->At(i);
            if (r.data1 == 36)
                r.data1 = 38;
            static_cast<IMfxDataQueue2*>(out)->AddRecord(&r);
        }
        return S_OK;
    }
    // The array comes from CoTaskMemAlloc, so by COM convention the caller frees it with
    // CoTaskMemFree. The extra byte keeps the request above zero when there are no outputs.
    HRESULT GetOutputs(std::int32_t* count, MfxRouterOutput** pairs) override {
        *count = std::int32_t(outputs.size());
        *pairs = static_cast<MfxRouterOutput*>(
            CoTaskMemAlloc(outputs.size() * sizeof(MfxRouterOutput) + 1));
        for (std::size_t i = 0; i < outputs.size(); ++i)
            (*pairs)[i] = outputs[i];
        return S_OK;
    }
    HRESULT GetName(WCHAR* name) override {
        name[0] = 0;
        return S_OK;
    }
    HRESULT SetName(const WCHAR*) override { return S_OK; }
};

TEST_F(InputEchoTest, ThroughARouterToItsHardwareAndSynthDestinations) {
    // Kept for the program's life, as the pairs it reports are (by address).
    static IeDrumRouter router;
    // The first pair is port 1 on channel 9, counted from zero, and the second is port 7 on
    // channel 0. Port 1 is absent from portClasses below and is treated as hardware.
    router.outputs = {{1, 9}, {7, 0}};
    CDestinations destinations(nullptr);
    ASSERT_EQ(destinations.ReportDestinations(&router), S_OK);
    ComPtr<FakeMfxSoftSynth> synth = MakeComObject<FakeMfxSoftSynth>();
    track.port = 5;
    project.portClasses = {{5, FakePlayProject::kProjectPort}, {7, FakePlayProject::kSynthPort}};
    project.routers[5] = &router;
    project.synths[7] = synth.Get();
    project.destinations = &destinations;
    Input(40, 0x90, 36, 100);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);

    // The synth destination hears it through the rack; the hardware one
    // through a delayed send on its own device; the synth's copy leaves an
    // empty record that the core drops.
    ASSERT_EQ(synth->received.size(), 1u);
    EXPECT_EQ(synth->received[0].status, 0x90);
    EXPECT_EQ(synth->received[0].data1, 38);
    ASSERT_EQ(core.sent.size(), 2u);
    EXPECT_EQ(std::uint32_t{core.sent[0].word}, 0x10642699u);  // channel 10, key 38
    // The handle follows the destination's port: 0x101 for port 1, where a track on port 0 gets
    // 0x100. The track's own port 5 plays no part in it.
    EXPECT_EQ(std::uint32_t{core.sent[0].handle}, 0x101u);
    EXPECT_EQ(std::int32_t{core.sent[0].countdownMs}, 20);
    EXPECT_EQ(std::uint32_t{core.sent[1].word}, 0u);
    EXPECT_EQ(std::uint32_t{core.sent[1].handle}, 0u);
}

// Port -1 means that no output is chosen. The track is passed over before its effects run, so the
// effect's call list stays empty too.
TEST_F(InputEchoTest, TracksWithoutAPortEchoNothing) {
    ComPtr<FakeMfxEffect> effect = MakeComObject<FakeMfxEffect>();
    track.inserts = {effect.Get()};
    track.port = -1;
    Input(10, 0x90, 60, 100);
    EXPECT_EQ(set.EchoInput(data.Get(), 0, false), 0);
    EXPECT_TRUE(effect->calls.empty());
    EXPECT_EQ(core.calls, 0);
}

}  // namespace
