// A track's queue through its MIDI effects, a drum-map router and a soft
// synth, into its output queue; and the transport notifications by flags.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/playback/track_queue_set.h"
#include "model/project/destinations.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/null_mfx_effect.h"

namespace {

using platform::com::ComPtr;
using platform::com::MakeComObject;
using vexil_test::FakeMfxEffect;
using vexil_test::FakeMfxSoftSynth;
using vexil_test::FakePlayProject;
using vexil_test::FakePlayTrack;

// A drum map: key 36 becomes 38 on channel 9; events stay on the router's port.
class TeDrumRouter final : public vexil_test::FakeUnknown<IMfxRouter> {
public:
    std::vector<MfxRouterOutput> outputs;
    std::vector<std::string> calls;

    HRESULT Connect(IUnknown*) override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t from, std::int32_t thru, IMfxEventQueue* in,
                     IMfxEventQueue* out) override {
        calls.push_back("events " + std::to_string(from) + " " + std::to_string(thru));
        std::int32_t n = 0;
        in->GetCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            MfxEvent e{};
            in->GetAt(i, &e);
            if (e.type == kMfxNote && e.note.key == 36) {
                e.note.key = 38;
                e.channel = 9;
            }
            out->Add(&e);
        }
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    HRESULT ProcessData(IMfxDataQueue* in, IMfxDataQueue* out) override {
        calls.push_back("data");
        ComPtr<IMfxDataQueue2> in2;
        ComPtr<IMfxDataQueue2> out2;
        in->QueryInterface(IID_PPV_ARGS(in2.ReleaseAndGetAddressOf()));
        out->QueryInterface(IID_PPV_ARGS(out2.ReleaseAndGetAddressOf()));
        std::int32_t n = 0;
        in->GetMessageCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            MfxDataRecord r{};
            in2->GetRecord(i, &r);
            if ((r.status & 0xF0) == 0x90 && r.data1 == 36)
                r.data1 = 38;
            out2->AddRecord(&r);
        }
        return S_OK;
    }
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

// An effect that plays each event twice, the copy one tick later.
class TeDoubler final : public vexil_test::NullMfxEffect<TeDoubler> {
public:
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue* in, IMfxEventQueue* out) override {
        std::int32_t n = 0;
        in->GetCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            MfxEvent e{};
            in->GetAt(i, &e);
            out->Add(&e);
            e.time += 1;
            out->Add(&e);
        }
        return S_OK;
    }
};

CEvent TeNote(std::uint8_t key) {
    CEvent e(CEvent::NOTE);
    e.SetKey(key);
    e.SetVelocity(80);
    e.SetDuration(10);
    return e;
}

class TrackEffectsTest : public ::testing::Test {
protected:
    TrackEffectsTest() {
        project.tracks = {&track};
        set.SetProject(&project);
    }
    CMidiEventQueue* Out(std::int32_t id = 1) {
        CMidiEventQueue* out = nullptr;
        set.GetTrackQueues(id, nullptr, &out);
        return out;
    }
    std::vector<std::pair<int, int>> TimesAndKeys(CMidiEventQueue* q) {
        std::vector<std::pair<int, int>> v;
        for (std::int32_t i = 0; i < q->GetEventCount(); ++i)
            v.emplace_back(std::int32_t{q->GetRecord(i)->time}, q->GetRecord(i)->note.key);
        return v;
    }

    FakePlayProject project;
    FakePlayTrack track{1, 0, 0};
    CTrackQueueSet set;
};

TEST_F(TrackEffectsTest, ATransposingEffectChangesTheQueueAndABypassedOneDoesNot) {
    ComPtr<FakeMfxEffect> up = MakeComObject<FakeMfxEffect>();
    up->transpose = 12;
    ComPtr<FakeMfxEffect> skipped = MakeComObject<FakeMfxEffect>();
    skipped->transpose = 1;
    track.inserts = {up.Get(), skipped.Get()};
    track.bypassed = {false, true};
    set.QueueEvent(&track, 100, TeNote(60));
    set.QueueEvent(&track, 200, TeNote(64));
    set.ProcessTrackQueues(0, 960);

    EXPECT_EQ(TimesAndKeys(Out()), (std::vector<std::pair<int, int>>{{100, 72}, {200, 76}}));
    EXPECT_EQ(up->calls, std::vector<std::string>{"events 0 959"});
    EXPECT_TRUE(skipped->calls.empty());
    CMidiEventQueue* in = nullptr;
    set.GetTrackQueues(1, &in, nullptr);
    EXPECT_EQ(in->GetEventCount(), 0);
}

TEST_F(TrackEffectsTest, ProcessedEventsJoinTheOutputQueueAfterEventsOfEqualTime) {
    set.QueueEvent(&track, 100, TeNote(60));
    set.ProcessTrackQueues(0, 50);  // still waiting in the output queue
    set.QueueEvent(&track, 100, TeNote(61));
    set.QueueEvent(&track, 50, TeNote(62));
    set.QueueEvent(&track, 100, TeNote(63));
    set.ProcessTrackQueues(50, 100);
    EXPECT_EQ(TimesAndKeys(Out()),
              (std::vector<std::pair<int, int>>{{50, 62}, {100, 60}, {100, 61}, {100, 63}}));
}

TEST_F(TrackEffectsTest, ARouterMapsTheQueueAndItsDestinationsReachASoftSynth) {
    // The pairs a plug-in reports are kept program-wide by its address: the
    // router lives as long as the program, so no other test's router can
    // take its place.
    static TeDrumRouter router;
    router.calls.clear();
    router.outputs = {{6, 0}, {7, 9}, {7, 3}};  // the synth's port twice
    CDestinations destinations(nullptr);
    ASSERT_EQ(destinations.ReportDestinations(&router), S_OK);
    ComPtr<FakeMfxSoftSynth> synth = MakeComObject<FakeMfxSoftSynth>();
    track.port = 5;
    track.index = 4;
    project.portClasses = {{5, FakePlayProject::kProjectPort}, {7, FakePlayProject::kSynthPort}};
    project.routers[5] = &router;
    project.synths[7] = synth.Get();
    project.destinations = &destinations;

    set.QueueEvent(&track, 100, TeNote(36));
    set.QueueEvent(&track, 200, TeNote(40));
    set.ProcessTrackQueues(0, 960);

    EXPECT_EQ(router.calls, std::vector<std::string>{"events 0 959"});
    // Each event went once to each destination, in the router's order, with
    // the destination's port and channel.
    std::vector<std::tuple<int, int, int, int>> out;
    for (std::int32_t i = 0; i < Out()->GetEventCount(); ++i) {
        const MfxEvent* e = Out()->GetRecord(i);
        out.emplace_back(std::int32_t{e->time}, e->note.key, e->port, e->channel);
    }
    const std::vector<std::tuple<int, int, int, int>> expected = {{100, 38, 6, 0}, {100, 38, 7, 9},
                                                                  {100, 38, 7, 3}, {200, 40, 6, 0},
                                                                  {200, 40, 7, 9}, {200, 40, 7, 3}};
    EXPECT_EQ(out, expected);
    // The synth hears each event on its port once for each channel, but is
    // handed the port's events only once.
    ASSERT_EQ(synth->played.size(), 4u);
    EXPECT_EQ(synth->played[0].note.key, 38);
    EXPECT_EQ(synth->played[1].note.key, 38);
    EXPECT_EQ(synth->played[2].note.key, 40);
    EXPECT_EQ(synth->lastTrack, 4);
}

TEST_F(TrackEffectsTest, ASoftSynthGetsItsWindowCutAtTheLoopEndAndMarksTheEngineBusy) {
    ComPtr<FakeMfxSoftSynth> synth = MakeComObject<FakeMfxSoftSynth>();
    ComPtr<TeDoubler> doubler = MakeComObject<TeDoubler>();
    track.port = 3;
    track.index = 2;
    project.portClasses[3] = FakePlayProject::kSynthPort;
    project.synths[3] = synth.Get();
    project.loopOn = true;
    project.loopEnd = 500;

    set.QueueEvent(&track, 100, TeNote(60));
    set.QueueEvent(&track, 600, TeNote(61));  // past the loop end
    set.ProcessTrackQueues(0, 960);
    ASSERT_EQ(synth->played.size(), 1u);  // the 600 was cut
    EXPECT_EQ(std::int32_t{synth->played[0].time}, 100);
    EXPECT_EQ(synth->lastTrack, 2);
    EXPECT_FALSE(set.IsSynthBusy());  // nothing added on the way
    EXPECT_FALSE(set.IsIdle());       // until the packet consumes the output queue

    track.inserts = {doubler.Get()};
    set.QueueEvent(&track, 700, TeNote(62));
    project.loopOn = false;
    set.ProcessTrackQueues(500, 960);
    EXPECT_TRUE(set.IsSynthBusy());
    set.PrepareForPlay(0, 3);
    EXPECT_FALSE(set.IsSynthBusy());
}

TEST(NotifyTransportTest, WhoHearsWhatByFlags) {
    FakePlayProject project;
    FakePlayTrack portTrack(1, 0, 0);
    FakePlayTrack audioTrack(2, 1, -1);
    ComPtr<FakeMfxEffect> effect = MakeComObject<FakeMfxEffect>();
    ComPtr<FakeMfxSoftSynth> marked = MakeComObject<FakeMfxSoftSynth>();
    ComPtr<FakeMfxSoftSynth> unmarked = MakeComObject<FakeMfxSoftSynth>();
    ComPtr<FakeMfxSoftSynth> topology = MakeComObject<FakeMfxSoftSynth>();
    ComPtr<FakeMfxSoftSynth> click = MakeComObject<FakeMfxSoftSynth>();
    ComPtr<FakeMfxSoftSynth> rack = MakeComObject<FakeMfxSoftSynth>();
    vexil_test::FakePlainPlugin plain;
    portTrack.inserts = {effect.Get()};
    audioTrack.plugins = {{marked.Get(), true}, {unmarked.Get(), false}, {&plain, true}};
    project.tracks = {&portTrack, &audioTrack};
    project.topologyPlugins = {{topology.Get(), true}};
    project.click = click.Get();
    project.rack = {rack.Get()};
    CTrackQueueSet set;
    set.SetProject(&project);

    struct Case {
        std::int32_t op;
        std::uint32_t flags;
        std::string call;  // what each notified party records
        bool effectHears, audioHears, rackHears;
        std::int32_t loopCount;
    };
    const std::vector<Case> cases = {
        {0, 0, "start 10", false, false, false, 0}, {0, 1, "start 10", true, false, false, 0},
        {0, 2, "start 10", false, true, true, 0},   {1, 3, "loop 10 20", true, true, true, 1},
        {1, 3, "loop 10 20", true, true, true, 2},  {1, 1, "loop 10 20", true, false, false, 2},
        {2, 3, "stop 20", true, true, true, 2},     {0, 3, "start 10", true, true, true, 0},
        {3, 3, "", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + "/" + std::to_string(c.flags));
        for (auto* s : {marked.Get(), unmarked.Get(), topology.Get(), click.Get(), rack.Get()})
            s->calls.clear();
        effect->calls.clear();
        set.NotifyTransport(c.op, 10, 20, c.flags);
        auto heard = [&](const std::vector<std::string>& calls, bool expected) {
            EXPECT_EQ(calls,
                      expected ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        };
        heard(effect->calls, c.effectHears);
        heard(marked->calls, c.audioHears);
        heard(unmarked->calls, false);
        heard(rack->calls, c.rackHears);
        // The audio topology's plug-ins and the click hear every valid op.
        heard(topology->calls, !c.call.empty());
        heard(click->calls, !c.call.empty());
        EXPECT_EQ(set.GetLoopCount(), c.loopCount);
    }
}

}  // namespace
