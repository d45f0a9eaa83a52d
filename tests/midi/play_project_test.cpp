// Playing a project built in code through the running engine: the real MIDI
// core on the manual clock, the project's tracks on the loopback port, the
// internal clock's windows refilled by the pump. Every event leaves at its
// time across window boundaries and a tempo change; the loop wraps; a stop
// mid-note sends the note-off and, when asked for, the resets; the count-in
// and click arithmetic, song position and the end-of-playback check.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/click_node.h"
#include "interfaces/per_project_host.h"
#include "interfaces/seq_start_play_advise.h"

#include "midi/click/metronome_audio.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_time_link.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/playback/seq_play_project.h"
#include "midi/playback/track_queue_set.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/engine/playback_pump.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/clock/timer_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/record_streams.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "model/project/metronome.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/midi/click_fakes.h"
#include "tests/midi/sysx_port_fakes.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_effects_bin.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/play_project_rig.h"

namespace {

using vexil_test::PlayedMessage;

// The played messages match the expected ones one to one: the same bytes
// (a note-on of velocity 0 counts as a note-off) within the engine clock's
// one-millisecond period, in time order. Exact timing is the benchmark's.
testing::AssertionResult PlayedAsExpected(std::vector<PlayedMessage> played,
                                          const std::vector<PlayedMessage>& expected) {
    for (auto& m : played)
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0)
            m.bytes[0] = static_cast<std::uint8_t>(0x80 | (m.bytes[0] & 0x0F));
    std::string report;
    for (std::size_t i = 1; i < played.size(); ++i)
        if (played[i].ms < played[i - 1].ms)
            report += "out of order at " + std::to_string(i) + "\n";
    std::vector<bool> used(played.size(), false);
    for (const auto& e : expected) {
        bool found = false;
        for (std::size_t i = 0; i < played.size() && !found; ++i) {
            const std::uint32_t d = played[i].ms > e.ms ? played[i].ms - e.ms : e.ms - played[i].ms;
            if (!used[i] && played[i].bytes == e.bytes && d <= 2)
                used[i] = found = true;
        }
        if (!found)
            report += "missing " + std::to_string(e.bytes[0]) + "/" + std::to_string(e.bytes[1]) +
                      " at " + std::to_string(e.ms) + "\n";
    }
    for (std::size_t i = 0; i < played.size(); ++i)
        if (!used[i])
            report += "extra " + std::to_string(played[i].bytes[0]) + "/" +
                      std::to_string(played[i].bytes.size() > 1 ? played[i].bytes[1] : 0) + " at " +
                      std::to_string(played[i].ms) + "\n";
    if (report.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << report;
}

// Hears the count-in's reports; cancels at the report `cancelAt` (0: never).
class CountInAdvise final : public ISeqStartPlayAdvise {
public:
    BOOL OnCountInProgress(std::int32_t beats) override {
        std::lock_guard<std::mutex> hold(lock);
        if (beatsHeard.empty() || beatsHeard.back() != beats)
            beatsHeard.push_back(beats);
        const int n = ++reports;
        return cancelAt != 0 && n >= cancelAt;
    }
    BOOL OnWaitingForMidiClock() override { return 0; }
    BOOL OnWaitingForTimeCode(std::uint32_t) override { return 0; }
    BOOL OnSmptePosition(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        return 0;
    }
    BOOL OnStillWaiting() override { return 0; }

    std::mutex lock;
    std::vector<std::int32_t> beatsHeard;
    std::atomic<int> reports{0};
    int cancelAt = 0;
};

class PlayProjectTest : public ::testing::Test {
protected:
    PlayProjectTest() {
        rig_.Start(VEXIL_PELMOXA_LIBRARY);
        seq_ = CSeq::CreateDefault();
        EXPECT_NE(seq_, nullptr);
        doc_ = factory_.last;
        platform::midi::ClearLoopbackLog(0);
    }
    ~PlayProjectTest() override {
        rig_.StopPlayback();
        if (seq_) {
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        }
        rig_.Stop();
    }

    // A MIDI track on the loopback port with one stream of the events.
    CStream* AddTrack(std::int32_t id, std::int32_t channel) {
        CTrack* track = CTrack::CreateTrack(seq_, id, port_, 1);
        EXPECT_NE(track, nullptr);
        doc_->topology.tracks.push_back(id);
        track->GetStrip().channel = channel;
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        return stream;
    }
    // The same on another output port.
    CStream* AddTrackOnPort(std::int32_t id, std::int32_t channel, std::int32_t port) {
        CStream* stream = AddTrack(id, channel);
        CTrack* track = nullptr;
        EXPECT_EQ(seq_->GetTrackById(id, &track), S_OK);
        if (track)
            track->GetStrip().port = port;
        return stream;
    }
    static void AddEvent(CStream* stream, std::int32_t tick, CEvent event) {
        event.SetTick(tick);
        stream->InsertEvent(stream->FindEventIndexAfterTick(tick), event);
    }
    static CEvent Note(std::uint8_t key, std::int32_t duration) {
        CEvent e(CEvent::NOTE);
        e.SetKey(key);
        e.SetVelocity(100);
        e.SetDuration(duration);
        return e;
    }
    static CEvent Control(std::uint8_t number, std::uint8_t value) {
        return CEvent(CEvent::CONTROL, number, value);
    }
    void Run(std::uint32_t ms) { rig_.Run(ms); }
    // Starts playback with a count-in on another thread and lets virtual time
    // pass here while the core counts in: nothing moves before the start
    // waits (its first report) and time stops once the start has returned
    // after the lead-in ran out, so the first window is still ahead.
    bool StartCountedIn(CountInAdvise& advise) {
        auto started = std::async(std::launch::async,
                                  [&] { return transport_->StartPlayback(&advise, nullptr); });
        auto ready = [&] {
            return started.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        };
        while (advise.reports.load() == 0 && !ready())
            std::this_thread::yield();
        // Time moves on only while the wait keeps polling: at most 100 ms of clock pass
        // without a report, so a busy machine cannot make the wait miss a whole beat.
        int seen = advise.reports.load();
        int sinceReport = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready() && core_->GetLeadIn() > 0) {
            if (advise.reports.load() != seen) {
                seen = advise.reports.load();
                sinceReport = 0;
            }
            if (sinceReport >= 100 && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
                continue;
            }
            clock_.advance(1);
            ++sinceReport;
        }
        // The start wakes on the clock's next millisecond, starts the project
        // and fills its first window; each further millisecond waits for it, so
        // a slow thread on a busy machine cannot let the first notes fall behind.
        for (int ms = 0; ms < 20 && !ready(); ++ms) {
            clock_.advance(1);
            started.wait_for(std::chrono::milliseconds(250));
        }
        return started.get();
    }
    std::vector<PlayedMessage> Played(std::uint64_t origin) { return rig_.Played(origin); }
    std::vector<std::vector<std::uint8_t>> Bytes(const std::vector<PlayedMessage>& played) {
        return vexil_test::PlayProjectRig::Bytes(played);
    }

    vexil_test::ScopedConfigFolder home_;
    vexil_test::PlayProjectRig rig_;
    platform::ManualClock& clock_ = rig_.clock;
    std::unique_ptr<CSeqCore>& core_ = rig_.core;
    vexil_test::FakeAudioTransport& audio_ = rig_.audio;
    CEngineState& state_ = rig_.state;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CTransportControl*& transport_ = rig_.transport;
    std::int32_t& port_ = rig_.port;
    CSeq* seq_ = nullptr;
    vexil_test::FakeAudioDocument* doc_ = nullptr;
};

TEST_F(PlayProjectTest, EveryEventLeavesAtItsTimeAcrossWindowsAndATempoChange) {
    ASSERT_NE(transport_, nullptr);
    CStream* a = AddTrack(1, 0);
    CStream* b = AddTrack(2, 1);
    AddEvent(a, 0, Note(60, 480));
    AddEvent(a, 960, Note(62, 480));
    AddEvent(a, 2880, Note(64, 480));
    AddEvent(b, 480, Control(7, 100));
    AddEvent(b, 1920, Note(48, 240));
    // 120 BPM, then 60 BPM from tick 1920.
    CTempoEntry first;
    first.tempo = 12000;
    ASSERT_TRUE(seq_->GetTempoMap()->Reset(seq_, first));
    CTempoEntry slower;
    slower.tempo = 6000;
    slower.tick = 1920;
    ASSERT_TRUE(seq_->GetTempoMap()->InsertEntry(seq_, slower, nullptr));
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);

    const std::uint64_t origin = clock_.nowMs();
    std::int32_t start = -1;
    ASSERT_TRUE(transport_->StartPlayback(&start));
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(state_.IsPlaying());
    Run(4000);
    const std::vector<PlayedMessage> expected = {
        {0, {0x90, 60, 100}},     {250, {0xB1, 7, 100}},   {250, {0x80, 60, 0}},
        {500, {0x90, 62, 100}},   {750, {0x80, 62, 0}},    {1000, {0x91, 48, 100}},
        {1250, {0x81, 48, 0}},    {2000, {0x90, 64, 100}}, {2500, {0x80, 64, 0}},
    };
    EXPECT_TRUE(PlayedAsExpected(Played(origin), expected));
    // The project resets at stop (its default): every channel gets its wheel
    // centred; stopping while stopped sends nothing.
    EXPECT_TRUE(transport_->StopPlaybackNow(false));
    EXPECT_FALSE(state_.IsPlaying());
    const auto resets = Bytes(Played(origin));
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        EXPECT_NE(std::find(resets.begin(), resets.end(),
                            std::vector<std::uint8_t>{static_cast<std::uint8_t>(0xE0 | channel), 0, 0x40}),
                  resets.end())
            << int(channel);
    EXPECT_FALSE(transport_->StopPlaybackNow(false));
    EXPECT_TRUE(Played(origin).empty());
}

// A MIDI effect on a track changes what the track plays (its notes leave
// transposed) and hears the transport's start and stop.
TEST_F(PlayProjectTest, ATracksMidiEffectShapesWhatItPlaysAndHearsTheTransport) {
    ASSERT_NE(transport_, nullptr);
    vexil_test::FakeFxInserts inserts;
    CStream* stream = AddTrack(1, 0);
    AddEvent(stream, 0, Note(60, 480));
    CTrack* track = nullptr;
    ASSERT_EQ(seq_->GetTrackById(1, &track), S_OK);
    IFxChain* chain = nullptr;
    ASSERT_TRUE(track->GetStrip().GetFxContainer(&chain, TRUE, seq_));
    auto effect = platform::com::MakeComObject<vexil_test::FakeMfxEffect>();
    effect->transpose = 12;
    static_cast<vexil_test::FakeFxChain*>(chain)->slots.push_back(
        {{}, platform::com::ComPtr<IUnknown>(static_cast<IMfxEventFilter*>(effect.Get())), true, 0});
    seq_->GetOutputProps().ZeroControllersOnStop = 0;  // no resets at stop
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);

    const std::uint64_t origin = clock_.nowMs();
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    Run(1000);
    EXPECT_TRUE(transport_->StopPlaybackNow(false));
    // The note leaves an octave up and is ended the way the core ends every
    // timed note: its note-on with velocity 0.
    const auto timed = Played(origin);
    const auto played = Bytes(timed);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], (std::vector<std::uint8_t>{0x90, 72, 100}));
    EXPECT_EQ(played[1], (std::vector<std::uint8_t>{0x90, 72, 0}));
    // 480 ticks at the default 100 BPM: the end is due at 300 ms, not at the stop.
    EXPECT_NEAR(double(timed[1].ms), 300.0, 20.0);
    ASSERT_FALSE(effect->calls.empty());
    EXPECT_EQ(effect->calls.front(), "start 0");
    // For the effect the windows after the first reach the look-ahead (3840
    // ticks) further: a second of play at 100 BPM covers only 1600 ticks.
    std::int32_t furthest = 0;
    for (const std::string& call : effect->calls)
        if (call.rfind("events ", 0) == 0)
            furthest = std::max(furthest, std::stoi(call.substr(call.rfind(' ') + 1)));
    EXPECT_GT(furthest, 3840);
    EXPECT_EQ(std::count_if(effect->calls.begin(), effect->calls.end(),
                            [](const std::string& c) { return c.rfind("stop ", 0) == 0; }),
              1);
    // The inserts' project goes while they are still registered.
    EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
    seq_ = nullptr;
}

// The play view holds the plug-ins the scheduler reaches: a MIDI track's
// effects that answer as event filters, an audio track's effects and the
// aux buses' effects (soft synths marked), and the rack's synths; a refresh
// takes them afresh.
TEST_F(PlayProjectTest, ThePlayViewHoldsTheProjectsPlugIns) {
    constexpr GUID kSynthClass = platform::com::guidOf("0000000C-0000-0000-0000-0000000000D1");
    constexpr GUID kEffectClass = platform::com::guidOf("0000000C-0000-0000-0000-0000000000D2");
    vexil_test::FakeFxInserts inserts;
    vexil_test::FakeTrackEffectsBins bins;
    vexil_test::FakeSynthRacks racks;
    auto first = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    auto second = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    racks.synths = {{kSynthClass, 2, 0, first.Get()},
                    {kSynthClass, 2, 1, second.Get()},
                    {kSynthClass, 2, 0, nullptr}};
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    vexil_test::FakeAudioDocument* doc = factory_.last;
    CTrack* midi = CTrack::CreateTrack(seq, 1, port_, 1);
    CTrack* plain = CTrack::CreateTrack(seq, 2, port_, 1);
    CTrack* audio = CTrack::CreateTrack(seq, 3, -1, 1);
    ASSERT_TRUE(midi && plain && audio);
    doc->topology.tracks = {1, 2, 3};

    IFxChain* container = nullptr;
    ASSERT_TRUE(midi->GetStrip().GetFxContainer(&container, TRUE, seq));
    auto* chain = static_cast<vexil_test::FakeFxChain*>(container);
    auto effect = platform::com::MakeComObject<vexil_test::FakeMfxEffect>();
    auto bare = platform::com::MakeComObject<vexil_test::FakeFxBarePlugIn>();
    chain->slots.push_back({{}, platform::com::ComPtr<IUnknown>(static_cast<IUnknown*>(bare.Get())), true, 0});
    chain->slots.push_back({{}, platform::com::ComPtr<IUnknown>(static_cast<IMfxEventFilter*>(effect.Get())), true, 0});
    vexil_test::FakeEffectsBin* trackBin = bins.Of(audio);
    trackBin->Add(kSynthClass, 0);
    trackBin->Add(kEffectClass, 1);
    vexil_test::FakeEffectsBin auxBin;
    auxBin.Add(kEffectClass, 1);
    auxBin.Add(kSynthClass, 0);
    vexil_test::FakeTopologyManager::FakeBus aux(9);
    aux.kind = IAudioBus::kAuxBus;
    aux.effects = &auxBin;
    doc->topology.auxBuses = {&aux};

    CSeqPlayProject view(seq);
    ASSERT_EQ(view.GetTrackCount(), 3);
    IPlayTrack* midiView = view.GetTrack(0);
    EXPECT_EQ(midiView->GetMfxInsertCount(), 1);
    EXPECT_EQ(midiView->GetMfxInsert(0), static_cast<IMfxEventFilter*>(effect.Get()));
    EXPECT_EQ(midiView->GetMfxInsert(1), nullptr);
    EXPECT_FALSE(midiView->IsMfxInsertBypassed(0));
    EXPECT_EQ(view.GetTrack(1)->GetMfxInsertCount(), 0);
    EXPECT_TRUE(view.HasMfxOnMidiTracks());

    struct Expected {
        IUnknown* plugIn;
        bool marked;
    };
    auto expectPlugIns = [](const char* what, auto count, auto at, vexil_test::FakeEffectsBin& bin,
                            std::vector<bool> marks) {
        SCOPED_TRACE(what);
        ASSERT_EQ(count(), std::int32_t(marks.size()));
        for (std::size_t i = 0; i < marks.size(); ++i) {
            bool marked = !marks[i];
            EXPECT_EQ(at(std::int32_t(i), &marked), static_cast<IPersistStream*>(bin.slots[i].effect.Get()));
            EXPECT_EQ(marked, marks[i]) << i;
        }
        bool marked = true;
        EXPECT_EQ(at(count(), &marked), nullptr);
        EXPECT_FALSE(marked);
    };
    IPlayTrack* audioView = view.GetTrack(2);
    expectPlugIns("audio track", [&] { return audioView->GetPluginCount(); },
                  [&](std::int32_t i, bool* m) { return audioView->GetPlugin(i, m); }, *trackBin,
                  {true, false});
    expectPlugIns("aux bus", [&] { return view.GetTopologyPluginCount(); },
                  [&](std::int32_t i, bool* m) { return view.GetTopologyPlugin(i, m); }, auxBin,
                  {false, true});

    ASSERT_EQ(view.GetRackSynthCount(), 3);
    EXPECT_EQ(view.GetRackSynth(0), static_cast<IMfxSoftSynth*>(first.Get()));
    EXPECT_EQ(view.GetRackSynth(1), static_cast<IMfxSoftSynth*>(second.Get()));
    EXPECT_EQ(view.GetRackSynth(2), nullptr);
    EXPECT_EQ(view.GetRackSynth(3), nullptr);
    // A hardware port has no synth behind it; no audio click is on.
    EXPECT_EQ(view.GetSynth(port_), nullptr);
    EXPECT_EQ(view.GetAudioClick(), nullptr);

    // Effects left only on the audio track: no MIDI track needs look-ahead.
    chain->slots.clear();
    view.Refresh();
    EXPECT_EQ(view.GetTrack(0)->GetMfxInsertCount(), 0);
    EXPECT_FALSE(view.HasMfxOnMidiTracks());
    EXPECT_EQ(view.GetTrack(2)->GetPluginCount(), 2);

    doc->topology.auxBuses.clear();
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

// Rendering offline through the soft-synth pump: the track on the synth port
// feeds the rack's synth its notes, window after window; the hardware
// track's events stay out of the render.
TEST_F(PlayProjectTest, AnOfflineRenderFeedsTheRacksSynthItsTracksNotes) {
    constexpr GUID kSynthClass = platform::com::guidOf("0000000C-0000-0000-0000-0000000000D3");
    vexil_test::FakeSynthRacks racks;
    auto synth = platform::com::MakeComObject<vexil_test::FakeMfxSoftSynth>();
    racks.synths = {{kSynthClass, 2, 0, synth.Get()}};
    EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
    seq_ = CSeq::CreateDefault();
    ASSERT_NE(seq_, nullptr);
    doc_ = factory_.last;
    SetProjectMidiPortsLookup(vexil_test::SysxLookup);  // one synth output
    std::int32_t synthPort = -1;
    const COutPortEnum ports(seq_);
    for (std::int32_t p = 0; p < ports.GetCount() && synthPort < 0; ++p)
        if (ports.IsSynthPort(p))
            synthPort = p;
    ASSERT_GE(synthPort, 0);
    CStream* hardware = AddTrack(1, 0);
    CStream* played = AddTrackOnPort(2, 3, synthPort);
    AddEvent(hardware, 0, Note(50, 240));
    AddEvent(played, 480, Note(60, 240));
    AddEvent(played, 2400, Note(62, 240));

    {
        CSeqPlayProject view(seq_);
        EXPECT_EQ(view.GetSynth(synthPort), static_cast<IMfxSoftSynth*>(synth.Get()));
        CSoftSynthPump render(PlaybackPump());
        render.SetProject(&view);
        render.Reset();
        // One second at a time: 1600 ticks at the default 100 BPM.
        const std::int32_t second = view.TicksToSamples(1600);
        render.PumpSamples(second);
        render.PumpSamples(second);
        render.End();
    }
    std::vector<std::pair<std::int32_t, std::uint8_t>> notes;
    for (const MfxEvent& e : synth->played) {
        // Copied out: the record is packed, its fields cannot be bound by reference.
        const std::int32_t time = e.time;
        const std::uint8_t key = e.note.key;
        if (e.type == kMfxNote)
            notes.emplace_back(time, key);
    }
    EXPECT_EQ(notes, (std::vector<std::pair<std::int32_t, std::uint8_t>>{{480, 60}, {2400, 62}}));
    EXPECT_EQ(synth->lastTrack, 1);  // the track's position in the project
    SetProjectMidiPortsLookup(nullptr);
    EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
    seq_ = nullptr;
}

// A track on a drum-map router's port: the map turns its notes into other
// notes on the loopback port's channels, drops notes it has no row for, and
// the project's destinations copy the track's other events once to every
// (port, channel) the map writes to. The play view holds the router while it
// lives, so a map removed during play stays usable until the view goes.
TEST_F(PlayProjectTest, ATrackOnADrumMapPortPlaysThroughItsRouterToItsDestinations) {
    ASSERT_NE(transport_, nullptr);
    EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
    // The project's MIDI host and port lookup as the program installs them.
    struct ProgramHosts {
        ProgramHosts() {
            SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
            SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
        }
        ~ProgramHosts() {
            SetProjectMidiPortsLookup(nullptr);
            SetSeqPerProjectHostFactory(nullptr);
        }
    } programHosts;
    seq_ = CSeq::CreateDefault();
    ASSERT_NE(seq_, nullptr);
    doc_ = factory_.last;
    CSeqPerProjectHost* host = PerProjectHostOf(seq_);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    platform::com::ComPtr<IDrumMap> map;
    ASSERT_EQ(host->GetOutRouter(0)->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                                    platform::com::ppvArg(map.GetAddressOf())),
              S_OK);
    ASSERT_EQ(map->AddRow(36, port_, 9, 38, u"Kick"), S_OK);
    ASSERT_EQ(map->AddRow(37, port_, 10, 39, u"Snare"), S_OK);
    const std::int32_t routerPort = COutPortEnum(seq_).GetHardwareAndSynthCount();
    ASSERT_TRUE(COutPortEnum(seq_).IsProjectPort(routerPort));

    CStream* stream = AddTrackOnPort(1, 0, routerPort);
    AddEvent(stream, 0, Note(36, 480));
    AddEvent(stream, 480, Control(7, 90));
    AddEvent(stream, 960, Note(37, 240));
    AddEvent(stream, 1440, Note(50, 240));  // no row: the map drops it
    seq_->GetOutputProps().ZeroControllersOnStop = 0;      // no resets at stop
    {
        CSeqPlayProject view(seq_);
        ASSERT_NE(view.GetRouter(routerPort), nullptr);
        EXPECT_EQ(view.GetRouter(port_), nullptr);
        EXPECT_EQ(view.GetDestinations(), host->GetDestinations());
        IMfxRouter* held = view.GetRouter(routerPort);
        std::int32_t freed = -1;
        ASSERT_EQ(host->RemoveDrumMap(0, &freed), S_OK);
        EXPECT_EQ(freed, routerPort);
        // Still alive through the view's reference: it answers for itself.
        platform::com::ComPtr<IDrumMap> still;
        EXPECT_EQ(held->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                       platform::com::ppvArg(still.GetAddressOf())),
                  S_OK);
        view.Refresh();
        EXPECT_EQ(view.GetRouter(routerPort), nullptr);
    }
    // The removed map goes back in as a new router with the same rows.
    ASSERT_TRUE(SUCCEEDED(host->AddDrumMap()));
    ASSERT_EQ(host->GetOutRouter(0)->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                                    platform::com::ppvArg(map.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(map->AddRow(36, port_, 9, 38, u"Kick"), S_OK);
    ASSERT_EQ(map->AddRow(37, port_, 10, 39, u"Snare"), S_OK);
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);

    const std::uint64_t origin = clock_.nowMs();
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    Run(1500);
    EXPECT_TRUE(transport_->StopPlaybackNow(false));
    // 100 BPM: 960 ticks a beat, 600 ms.
    const std::vector<PlayedMessage> expected = {
        {0, {0x99, 38, 100}},  {300, {0x89, 38, 0}},  {300, {0xB9, 7, 90}},
        {300, {0xBA, 7, 90}}, {600, {0x9A, 39, 100}}, {750, {0x8A, 39, 0}},
    };
    EXPECT_TRUE(PlayedAsExpected(Played(origin), expected));
    EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
    seq_ = nullptr;
}

// The play view shared between the engine's threads.
class PlayViewStress : public PlayProjectTest {};

// The play thread reads a take's times and events (sorting, seeking and
// pumping the streams) while the input thread records into it: the recorder
// anchors the take and grows it, refreshing its cached times and moving its
// event storage, so the two must not interleave (the thread sanitizer's run
// catches an unguarded read, the address sanitizer's an event read from
// storage that moved).
TEST_F(PlayViewStress, TheViewReadsATakesTimesWhileTheInputThreadRecordsIntoIt) {
    AddTrack(1, 0);
    InstallRecordedEventPath();
    SetRecordTrack(seq_, 1);
    ASSERT_TRUE(BeginRecordStreams(seq_));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    CSeqPlayProject view(seq_);
    IPlayStream* played = view.StreamFor(take);
    ASSERT_NE(played, nullptr);

    constexpr std::int32_t kFirst = 480;
    constexpr std::int32_t kNotes = 2000;
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::atomic<bool> firstNoteRead{true};
    // The first note goes in before the reads start, so the reader may read it
    // throughout without asking the growing take for its count.
    RecordChannelEvent(kFirst, 0, 0x90 | 40u << 8 | 100u << 16);
    RecordChannelEvent(kFirst + 5, 0, 0x80 | 40u << 8);
    std::thread reader([&] {
        reading.store(true);
        while (!done.load()) {
            std::int32_t start = 0;
            std::int32_t end = 0;
            played->GetPlayRange(&start, &end);
            (void)played->GetStartTick();
            (void)played->FindEventIndexAtTick(kFirst);
            std::int32_t tick = 0;
            const CEvent first = played->GetEventAndTick(0, &tick);
            if (first.GetKind() != CEvent::NOTE || tick != kFirst)
                firstNoteRead.store(false);
        }
    });
    // The reads overlap the whole recording.
    while (!reading.load())
        std::this_thread::yield();
    for (std::int32_t i = 1; i < kNotes; ++i) {
        const std::uint32_t key = 40 + static_cast<std::uint32_t>(i % 40);
        RecordChannelEvent(kFirst + i * 10, 0, 0x90 | key << 8 | 100u << 16);
        RecordChannelEvent(kFirst + i * 10 + 5, 0, 0x80 | key << 8);
    }
    done.store(true);
    reader.join();
    // The view sees the take where the recorder anchored and grew it.
    EXPECT_EQ(played->GetStartTick(), kFirst);
    EXPECT_GE(played->GetEndTick(), kFirst + (kNotes - 1) * 10 + 5);
    EXPECT_EQ(played->GetEventCount(), kNotes);
    EXPECT_TRUE(firstNoteRead.load()) << "the view read the take's first note wrongly";
    EndRecordStreams(seq_, kFirst + kNotes * 10, true);
    ResetRecordState();
    SetRecordPathHook(nullptr);
}

// A new start replaces the play view while live input keeps echoing on the
// input thread through the view the windows last played: the echo must never
// reach a replaced view, and it goes through the new one.
TEST_F(PlayViewStress, ANewStartTakesTheEchoOffTheViewItReplaces) {
    AddTrack(1, 0);
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    CTrackQueueSet& queues = TrackQueueSet();
    std::atomic<bool> done{false};
    std::atomic<int> echoed{0};
    std::thread input([&] {
        platform::com::ComPtr<CMidiDataQueue> data = CMidiDataQueue::Create(4);
        MfxDataRecord note{0, 0x90, 60, 100, 0, 0};
        while (!done.load()) {
            data->Clear();
            data->AddRecord(&note);
            if (queues.EchoInput(data.Get(), 0, false) == S_OK)
                ++echoed;
        }
    });
    for (int start = 0; start < 30; ++start) {
        ASSERT_TRUE(transport_->StartPlayback(nullptr));
        IPlayProject* echoView = queues.GetProject();
        EXPECT_TRUE(echoView == nullptr || echoView == transport_->GetPlayProject());
        Run(20);
        EXPECT_EQ(queues.GetProject(), transport_->GetPlayProject());
        ASSERT_TRUE(transport_->StopPlaybackNow(false));
    }
    done.store(true);
    input.join();
    EXPECT_GT(echoed.load(), 0);
}

// A project at 120 BPM (960 ticks, 500 ms a beat) with a note every beat on
// track 1, resets at stop off unless a test asks for them.
class PlayProjectLoopTest : public PlayProjectTest {
protected:
    PlayProjectLoopTest() {
        CTempoEntry tempo;
        tempo.tempo = 12000;
        EXPECT_TRUE(seq_->GetTempoMap()->Reset(seq_, tempo));
        stream_ = AddTrack(1, 0);
        for (std::int32_t beat = 0; beat < 8; ++beat)
            AddEvent(stream_, beat * 960, Note(static_cast<std::uint8_t>(60 + beat), 100));
        seq_->GetOutputProps().ZeroControllersOnStop = 0;
        seq_->ConnectHost();
    }
    void Loop(std::int32_t from, std::int32_t thru) {
        CSeqShuttleProps loop = seq_->GetShuttleProps();
        loop.flag1 = 1;
        loop.flag3 = 1;
        loop.from = std::int64_t{from} << 16;
        loop.thru = std::int64_t{thru} << 16;
        seq_->SetShuttleProps(loop);
    }
    std::vector<PlayedMessage> NoteOns(std::uint64_t origin) {
        auto played = Played(origin);
        std::erase_if(played, [](const PlayedMessage& m) {
            return (m.bytes[0] & 0xF0) != 0x90 || m.bytes[2] == 0;
        });
        return played;
    }
    CStream* stream_ = nullptr;
};

TEST_F(PlayProjectLoopTest, ALoopWrapsAndAStartPastItsEndStartsAtItsStart) {
    Loop(960, 2880);  // beats 2 and 3, one second
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_EQ(seq_->SetNowWholeTicks(3000), S_OK);
    const std::uint64_t origin = clock_.nowMs();
    std::int32_t start = -1;
    ASSERT_TRUE(transport_->StartPlayback(&start));
    EXPECT_EQ(start, 960);
    Run(2600);
    EXPECT_TRUE(PlayedAsExpected(NoteOns(origin), {{0, {0x90, 61, 100}},
                                                   {500, {0x90, 62, 100}},
                                                   {1000, {0x90, 61, 100}},
                                                   {1500, {0x90, 62, 100}},
                                                   {2000, {0x90, 61, 100}},
                                                   {2500, {0x90, 62, 100}}}));
}

TEST_F(PlayProjectLoopTest, StoppingMidNoteEndsTheNoteAndARangeEndStops) {
    AddEvent(stream_, 4800, Note(90, 3840));  // four beats long
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_EQ(seq_->SetNowWholeTicks(4800), S_OK);
    const std::uint64_t origin = clock_.nowMs();
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    Run(300);
    Played(origin);
    ASSERT_TRUE(transport_->StopPlaybackNow(false));
    auto offs = Bytes(Played(origin));
    ASSERT_FALSE(offs.empty());
    EXPECT_TRUE(offs[0] == (std::vector<std::uint8_t>{0x80, 90, 0}) ||
                offs[0] == (std::vector<std::uint8_t>{0x90, 90, 0}));
    EXPECT_EQ(transport_->CheckTransportEnd(), 0);  // stopped: nothing to do

    // With the range on and the loop off, the idle check stops at its end.
    CSeqShuttleProps range = seq_->GetShuttleProps();
    range.flag1 = 1;
    range.flag3 = 0;
    range.from = 0;
    range.thru = std::int64_t{960} << 16;
    seq_->SetShuttleProps(range);
    ASSERT_EQ(seq_->SetNowWholeTicks(0), S_OK);
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    Run(200);
    EXPECT_EQ(transport_->CheckTransportEnd(), 0);
    Run(400);
    EXPECT_EQ(transport_->CheckTransportEnd(), 1);
    EXPECT_FALSE(state_.IsPlaying());
}

TEST_F(PlayProjectLoopTest, ThePlayListMovesOnAndAPendingResultIsGivenOnce) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    // A stop asked for by the core ends playback at the next check.
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    transport_->RequestStop();
    EXPECT_EQ(transport_->CheckTransportEnd(), 1);
    EXPECT_FALSE(state_.IsPlaying());

    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    // No next project: stopped, result 1 once.
    EXPECT_FALSE(transport_->StopPlaybackForNext());
    EXPECT_EQ(transport_->CheckTransportEnd(), 1);
    EXPECT_EQ(transport_->CheckTransportEnd(), 0);

    CSeq* next = CSeq::CreateDefault();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    SetSecondarySeq(next);
    EXPECT_TRUE(transport_->StopPlaybackForNext());
    EXPECT_EQ(state_.GetCurrentSeq(), next);
    EXPECT_TRUE(state_.IsPlaying());
    EXPECT_EQ(GetSecondarySeq(), nullptr);
    EXPECT_EQ(transport_->CheckTransportEnd(), 2);
    transport_->StopPlaybackNow(false);
    ASSERT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(CSeq::Destroy(next), S_OK);
}

TEST_F(PlayProjectLoopTest, SongPositionGoesToTheClockPortsInSixteenths) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    CSeqOutputProps& out = seq_->GetOutputProps();
    out.MidiClockPortCount = 1;
    out.MidiClockPorts[0] = static_cast<std::uint8_t>(port_);
    out.SongPositionDelay = 2;  // 108 ms of delay
    ASSERT_EQ(seq_->SetNowWholeTicks(240 * 200 + 100), S_OK);

    // Only with both switches on.
    out.SendSongPosition = 0;
    out.SendMidiClock = 1;
    std::int32_t now = -1;
    std::uint32_t due = 0;
    transport_->SendSongPosition(&now, true, &due);
    EXPECT_EQ(now, 240 * 200 + 100);
    EXPECT_EQ(due, GetTickCount());
    EXPECT_TRUE(Played(0).empty());

    out.SendSongPosition = 1;
    transport_->SendSongPosition(&now, true, &due);
    EXPECT_EQ(now, 240 * 200);  // snapped to the sixteenth sent
    EXPECT_EQ(due, GetTickCount() + 108);
    // 200 sixteenths: 0x48 and 0x01 in seven-bit halves.
    EXPECT_EQ(Bytes(Played(0)), (std::vector<std::vector<std::uint8_t>>{{0xF2, 0x48, 0x01}}));
}

TEST(TransportArithmetic, CountInAndClickPhase) {
    struct Case {
        std::int32_t countIn, unit, ticksPerBeat, ticksPerMeasure, ticks, beats;
    };
    const Case cases[] = {
        {2, CMetronome::kMeasures, 960, 2880, 5760, 6},  // two measures of 3/4
        {3, CMetronome::kBeats, 960, 3840, 2880, 3},
        {0, CMetronome::kMeasures, 960, 3840, 0, 0},
    };
    for (const Case& c : cases) {
        const CountIn count = CountInLength(c.countIn, c.unit, c.ticksPerBeat, c.ticksPerMeasure);
        EXPECT_EQ(count.ticks, c.ticks) << c.countIn << " " << c.unit;
        EXPECT_EQ(count.beats, c.beats) << c.countIn << " " << c.unit;
    }
    // Six beats in 3/4 leave the click on a downbeat a measure on.
    EXPECT_EQ(CountInClickTick(1000, 6, 3, 960), 1000 + 2880);
    EXPECT_EQ(CountInClickTick(1000, 2, 4, 960), 1000 + 2 * 960);
}

TEST_F(PlayProjectLoopTest, TheMetronomeRecordAndWhenTheMidiClickSounds) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    CMetronome* m = seq_->GetMetronome();
    ASSERT_NE(m, nullptr);
    m->m_midiPort = port_;
    m->m_midiChannel = 9;
    m->m_firstBeatKey = 37;
    m->m_otherBeatKey = 42;
    m->m_firstBeatVelocity = 120;
    m->m_otherBeatVelocity = 80;
    m->m_noteDuration = 6;
    const ClickSettings r = BuildMetronomeRecord(seq_, 1000);
    EXPECT_EQ(std::vector<std::int32_t>({r.accent, r.speakerClick, r.midiClick, r.channel,
                                         r.accentNote, r.normalNote, r.accentVelocity,
                                         r.normalVelocity, r.noteOffClock, r.reload}),
              (std::vector<std::int32_t>{m->m_clickFlag3, m->m_clickFlag4, m->m_clickFlag5, 9, 37,
                                         42, 120, 80, 6, 25}));
    EXPECT_EQ(r.handle, static_cast<std::uint32_t>(GetMidiOutPort(port_)->GetHandle()));
    EXPECT_NE(r.handle, 0u);
    m->m_midiPort = 99;  // no such port
    EXPECT_EQ(BuildMetronomeRecord(seq_, 0).handle, 0u);

    struct Case {
        BOOL audio, duringPlay, duringRecord, playing, recording;
        bool click;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 0, true},  {0, 0, 1, 1, 0, false}, {0, 0, 1, 0, 1, true},
        {0, 1, 0, 0, 0, false}, {1, 1, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        m->m_audioClickOn = c.audio;
        m->m_clickWhilePlaying = c.duringPlay;
        m->m_clickWhileRecording = c.duringRecord;
        state_.SetPlaying(c.playing);
        state_.SetRecording(c.recording);
        EXPECT_EQ(transport_->ShouldMidiClick(), c.click)
            << c.audio << c.duringPlay << c.duringRecord << c.playing << c.recording;
    }
    state_.SetPlaying(0);
    state_.SetRecording(0);
}

// The edit guards stop and restart playback through the engine state; with
// the engine running that is the real transport: the core stops and the
// project plays again from its now time.
TEST_F(PlayProjectLoopTest, PausersStopAndRestartTheRealTransport) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    IEngineTransport& pauser = state_;
    const std::uint64_t origin = clock_.nowMs();
    pauser.StartPlayback(0, 0);
    ASSERT_TRUE(state_.IsPlaying());
    Run(700);  // notes at 0 and 500 ms
    pauser.StopPlayback(0);
    EXPECT_FALSE(state_.IsPlaying());
    EXPECT_EQ(NoteOns(origin).size(), 2u);
    Run(500);
    EXPECT_TRUE(NoteOns(origin).empty());  // the core stopped too

    ASSERT_EQ(seq_->SetNowWholeTicks(1920), S_OK);
    const std::uint64_t restart = clock_.nowMs();
    pauser.StartPlayback(0, 0);
    EXPECT_TRUE(state_.IsPlaying());
    Run(300);
    EXPECT_TRUE(PlayedAsExpected(NoteOns(restart), {{0, {0x90, 62, 100}}}));
}

// A recording start counted in by the audio click holds the tempo and meter
// entries in force at the start until playback stops; the engine's time link
// and the project's MIDI-effect context report them. The MIDI click's
// count-in pins nothing.
TEST_F(PlayProjectLoopTest, TheAudioCountInPinsTheStartsTempoAndMeterUntilStop) {
    CMeterEntry threeFour;
    threeFour.measure = 3;
    threeFour.beats = 3;
    ASSERT_TRUE(seq_->GetMeterMap()->InsertEntry(threeFour));  // from tick 7680
    CTempoEntry slower;
    slower.tempo = 6000;
    slower.tick = 7680;
    ASSERT_TRUE(seq_->GetTempoMap()->InsertEntry(seq_, slower, nullptr));
    CMetronome* metronome = seq_->GetMetronome();
    ASSERT_NE(metronome, nullptr);
    metronome->m_countInLength = 1;
    metronome->m_countInUnit = CMetronome::kMeasures;
    metronome->m_clickWhilePlaying = 0;
    metronome->m_clickWhileRecording = 0;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    platform::com::ComPtr<CMidiFxContext> context;
    context.Attach(CMidiFxContext::Create(seq_));
    ASSERT_NE(context.Get(), nullptr);
    ITimeServerEngine& link = EngineTimeLink();

    for (const BOOL audioClick : {1, 0}) {
        SCOPED_TRACE(audioClick);
        metronome->m_audioClickOn = audioClick;
        ASSERT_EQ(seq_->SetNowWholeTicks(7680 + 960), S_OK);
        ASSERT_TRUE(transport_->StartRecording());
        CountInAdvise advise;  // the MIDI count-in waits for the core
        ASSERT_TRUE(audioClick ? transport_->StartPlayback(nullptr) : StartCountedIn(advise));
        std::int32_t tempoIndex = -1;
        std::int32_t meterIndex = -1;
        EXPECT_EQ(link.GetTempoEntryOverride(&tempoIndex), audioClick != 0);
        EXPECT_EQ(link.GetMeterEntryOverride(&meterIndex), audioClick != 0);
        if (audioClick) {
            EXPECT_EQ(tempoIndex, 1);
            EXPECT_EQ(meterIndex, 1);
            EXPECT_EQ(context->GetMeterEntryCount(), 1);
            EXPECT_EQ(context->FindMeterIndexAtTick(0), 1);
        } else {
            EXPECT_EQ(context->GetMeterEntryCount(), 2);
            EXPECT_EQ(context->FindMeterIndexAtTick(0), 0);
        }
        EXPECT_TRUE(transport_->StopPlaybackNow(false));
        EXPECT_FALSE(link.GetTempoEntryOverride(nullptr));
        EXPECT_FALSE(link.GetMeterEntryOverride(nullptr));
        EXPECT_EQ(context->GetMeterEntryCount(), 2);
    }
}

TEST_F(PlayProjectLoopTest, RecordingMovesToAnotherTrack) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    const std::int32_t before = GetRecordTrack();
    transport_->ChangeRecordTrack(1);
    EXPECT_EQ(GetRecordTrack(), 1);
    ASSERT_NE(AddTrack(2, 1), nullptr);
    transport_->ChangeRecordTrack(2);
    EXPECT_EQ(GetRecordTrack(), 2);
    SetRecordTrack(seq_, before);
}

// With the audio transport armed (an audio track armed with an input) a recording started
// while stopped asks the audio layer to record once playback has prepared it, a punch-in while
// playing asks at once, and each end of recording asks it to stop; unarmed, it is never asked.
TEST_F(PlayProjectLoopTest, RecordingStartsAndStopsTheAudioRecordingWhenTheAudioTransportIsArmed) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    for (const BOOL armed : {FALSE, TRUE}) {
        SCOPED_TRACE(armed ? "armed" : "not armed");
        audio_.armed = armed;
        audio_.recordStarts = 0;
        audio_.recordStops = 0;
        ASSERT_TRUE(transport_->StartRecording());
        EXPECT_EQ(audio_.recordStarts, 0) << "nothing is prepared yet";
        ASSERT_TRUE(transport_->StartPlayback(nullptr));
        EXPECT_EQ(audio_.recordStarts, armed ? 1 : 0);
        ASSERT_TRUE(transport_->StopRecording());
        EXPECT_EQ(audio_.recordStops, armed ? 1 : 0);
        audio_.armed = armed;
        ASSERT_TRUE(transport_->StartRecording());  // punch-in
        EXPECT_EQ(audio_.recordStarts, armed ? 2 : 0);
        ASSERT_TRUE(transport_->StopRecording());
        EXPECT_EQ(audio_.recordStops, armed ? 2 : 0);
        EXPECT_TRUE(transport_->StopPlaybackNow(false));
    }
}

TEST_F(PlayProjectLoopTest, TheClickPhaseCountsMidiClocksIntoTheMeasure) {
    const CMeterMap* meters = seq_->GetMeterMap();  // 4/4
    ASSERT_NE(meters, nullptr);
    EXPECT_EQ(GetClickPhase(meters, 0), 0);
    EXPECT_EQ(GetClickPhase(meters, 1000), 25);
    EXPECT_EQ(GetClickPhase(meters, 3840), 0);  // the next measure's first tick
    EXPECT_EQ(GetClickPhase(meters, 3880), 1);
}

// A recording start counts in one measure of 4/4 at 120 BPM with the MIDI
// click: the core clicks every beat (accent on the downbeat, each note ended
// at its note-off clock) while the start waits and reports the beats left;
// then the project plays from its start, the click going on while recording.
TEST_F(PlayProjectLoopTest, TheMidiCountInClicksAndWaitsBeforeThePlay) {
    CMetronome* m = seq_->GetMetronome();
    ASSERT_NE(m, nullptr);
    m->m_countInLength = 1;
    m->m_countInUnit = CMetronome::kMeasures;
    m->m_audioClickOn = 0;
    m->m_clickWhileRecording = 1;
    m->m_clickFlag3 = 1;  // accent
    m->m_clickFlag5 = 1;  // MIDI click
    m->m_midiPort = port_;
    m->m_midiChannel = 9;
    m->m_firstBeatKey = 37;
    m->m_otherBeatKey = 42;
    m->m_firstBeatVelocity = 120;
    m->m_otherBeatVelocity = 80;
    m->m_noteDuration = 6;  // MIDI clocks: 125 ms at 120 BPM
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_TRUE(transport_->StartRecording());
    CountInAdvise advise;
    ASSERT_TRUE(StartCountedIn(advise));
    EXPECT_TRUE(state_.IsPlaying());
    EXPECT_EQ(core_->GetLeadIn(), 0);
    {
        std::lock_guard<std::mutex> hold(advise.lock);
        EXPECT_EQ(advise.beatsHeard, (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
    }
    Run(1100);
    // The clicks keep the core's own time; the project starts when the start
    // has seen the lead-in run out (within a poll of the wait).
    std::vector<PlayedMessage> clicks;
    std::vector<PlayedMessage> notes;
    for (const auto& p : Played(0))
        ((p.bytes[0] & 0x0F) == 9 ? clicks : notes).push_back(p);
    ASSERT_FALSE(clicks.empty());
    ASSERT_FALSE(notes.empty());
    const std::uint32_t firstClick = clicks.front().ms;
    const std::uint32_t firstNote = notes.front().ms;
    EXPECT_GE(firstNote, firstClick + 2000);
    EXPECT_LE(firstNote, firstClick + 2000 + 25);
    for (auto& p : clicks)
        p.ms -= firstClick;
    for (auto& p : notes)
        p.ms -= firstNote;
    // The count-in's clicks, up to the downbeat the project starts on. The
    // note-off clock counts from the beat's first clock: five clocks on.
    std::vector<PlayedMessage> countIn;
    for (const auto& p : clicks)
        if (p.ms <= 2000)
            countIn.push_back(p);
    EXPECT_TRUE(PlayedAsExpected(
        countIn, {{0, {0x99, 37, 120}}, {104, {0x89, 37, 0}}, {500, {0x99, 42, 80}},
                  {604, {0x89, 42, 0}}, {1000, {0x99, 42, 80}}, {1104, {0x89, 42, 0}},
                  {1500, {0x99, 42, 80}}, {1604, {0x89, 42, 0}}, {2000, {0x99, 37, 120}}}));
    // Recording clicks on after the count-in: a click on each further beat.
    EXPECT_EQ(std::count_if(clicks.begin(), clicks.end(),
                            [](const PlayedMessage& p) { return p.ms > 2000 && p.bytes[2] != 0; }),
              2);
    EXPECT_TRUE(PlayedAsExpected(notes, {{0, {0x90, 60, 100}},
                                         {52, {0x80, 60, 0}},
                                         {500, {0x90, 61, 100}},
                                         {552, {0x80, 61, 0}},
                                         {1000, {0x90, 62, 100}},
                                         {1052, {0x80, 62, 0}}}));
    EXPECT_TRUE(transport_->StopPlaybackNow(false));
}

// A count-in cancelled from the advise object leaves the transport stopped.
TEST_F(PlayProjectLoopTest, ACancelledCountInLeavesTheTransportStopped) {
    CMetronome* m = seq_->GetMetronome();
    ASSERT_NE(m, nullptr);
    m->m_countInLength = 2;
    m->m_countInUnit = CMetronome::kBeats;
    m->m_audioClickOn = 0;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_TRUE(transport_->StartRecording());
    CountInAdvise advise;
    advise.cancelAt = 3;
    EXPECT_FALSE(StartCountedIn(advise));
    EXPECT_FALSE(state_.IsPlaying());
    EXPECT_FALSE(state_.IsRecording());
    EXPECT_EQ(advise.reports.load(), 3);
    EXPECT_EQ(core_->GetLeadIn(), 0);
}

// When the pump stops refilling, the core runs out of windows: the transport
// answers "not playing" at once and the idle check stops it.
TEST_F(PlayProjectLoopTest, ACoreThatRanOutOfWindowsEndsPlayback) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    EXPECT_TRUE(transport_->IsPlaying());
    for (int i = 0; i < 300 && transport_->IsPlaying(); ++i)
        clock_.advance(10);  // no pumping
    EXPECT_FALSE(transport_->IsPlaying());
    EXPECT_TRUE(state_.IsPlaying());  // the flag waits for the idle check
    EXPECT_EQ(transport_->CheckTransportEnd(), 1);
    EXPECT_FALSE(state_.IsPlaying());
    // A new start plays again.
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    EXPECT_TRUE(transport_->IsPlaying());
}

// The click source of the project's graph: its count-in requests.
class PpClickNode final : public IClickNode {
public:
    std::int32_t GetState() override { return state; }
    HRESULT SetCountIn(std::int32_t mode, std::int64_t samples) override {
        countIns.push_back(std::to_string(mode) + " " + std::to_string(samples));
        return mode == 1 ? refuseCountIn : S_OK;
    }
    std::int32_t state = 0;
    HRESULT refuseCountIn = S_OK;
    std::vector<std::string> countIns;
};

// A project whose metronome has an audio click set up in the project's
// graph, on the internal clock at 120 BPM in 4/4.
class PlayProjectAudioClickTest : public PlayProjectTest {
protected:
    PlayProjectAudioClickTest() {
        EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        SetMetronomeAudioFactory(&MetronomeAudioFactory());
        SetMidiFxContextFactory(&MidiFxContextFactory());
        seq_ = CSeq::CreateDefault();
        SetMidiFxContextFactory(nullptr);
        SetMetronomeAudioFactory(nullptr);
        doc_ = factory_.last;
        CTempoEntry tempo;
        tempo.tempo = 12000;
        EXPECT_TRUE(seq_->GetTempoMap()->Reset(seq_, tempo));
        seq_->GetOutputProps().ZeroControllersOnStop = 0;
        seq_->ConnectHost();
        metronome_ = seq_->GetMetronome();
        click_ = dynamic_cast<CMetronomeAudio*>(metronome_->GetAudio());
        EXPECT_NE(click_, nullptr);
        graph_.player.Attach(new click_test::McPlayer());
        EXPECT_EQ(click_->SetUp(&graph_), S_OK);
        doc_->topology.clickGraph = &graph_;
        doc_->topology.clickNode = &node_;
        metronome_->m_audioClickOn = 1;
        metronome_->m_clickWhilePlaying = 0;
        metronome_->m_clickWhileRecording = 0;
        metronome_->m_countInLength = 0;
        EXPECT_EQ(seq_->GetClockSource(), CEngineState::kClockInternal);
    }
    ~PlayProjectAudioClickTest() override {
        transport_->StopPlaybackNow(false);
        doc_->topology.clickGraph = nullptr;
        doc_->topology.clickNode = nullptr;
    }
    // The node switches and player switches since the last call, in order.
    std::vector<std::string> Switches() {
        std::vector<std::string> out;
        for (const std::string& line : graph_.log)
            if (line.rfind("switch", 0) == 0)
                out.push_back(line);
        for (const std::string& line : graph_.player->log)
            if (line.rfind("enable", 0) == 0)
                out.push_back(line);
        graph_.log.clear();
        graph_.player->log.clear();
        return out;
    }

    click_test::McGraph graph_;
    PpClickNode node_;
    CMetronome* metronome_ = nullptr;
    CMetronomeAudio* click_ = nullptr;
};

// While the audio click is on its player joins the current project's host
// (through its soft-synth face) and lets go when the project stops being
// current; with the click off the player is left alone.
TEST_F(PlayProjectAudioClickTest, ThePlayerJoinsTheCurrentProjectsHostWhileTheClickIsOn) {
    auto hostCalls = [this] {
        std::vector<std::string> out;
        for (const std::string& line : graph_.player->log)
            if (line == "connect" || line == "disconnect")
                out.push_back(line);
        graph_.player->log.clear();
        return out;
    };
    hostCalls();
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    // Let go as the old project, then joined again (the join drops any host first).
    EXPECT_EQ(hostCalls(), (std::vector<std::string>{"disconnect", "disconnect", "connect"}));
    ASSERT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(hostCalls(), std::vector<std::string>{"disconnect"});
    metronome_->m_audioClickOn = 0;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_EQ(state_.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_TRUE(hostCalls().empty());
}

// The play view hands the scheduler the click player (its soft-synth face)
// only while the audio click is on.
TEST_F(PlayProjectAudioClickTest, ThePlayViewHasTheClickPlayerWhileTheClickIsOn) {
    CSeqPlayProject view(seq_);
    EXPECT_EQ(view.GetAudioClick(), static_cast<IMfxSoftSynth*>(graph_.player.Get()));
    metronome_->m_audioClickOn = 0;
    view.Refresh();
    EXPECT_EQ(view.GetAudioClick(), nullptr);
}

TEST_F(PlayProjectAudioClickTest, PlayingAndRecordingSoundOrQuietTheClickAsItsFlagsSay) {
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    struct Case {
        const char* what;
        BOOL whilePlaying;
        BOOL whileRecording;
        bool record;
        std::vector<std::string> atStart;
        std::vector<std::string> atStop;
    };
    const Case cases[] = {
        {"plays with the click", 1, 0, false, {"switch 40 0", "enable 1"},
         {"switch 40 1", "enable 0"}},
        {"plays, clicks only when recording", 0, 1, false, {"switch 40 1", "enable 0"}, {}},
        {"records with the click", 0, 1, true, {"switch 40 0", "enable 1"},
         {"switch 40 1", "enable 0"}},
        {"no click at all", 0, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        metronome_->m_clickWhilePlaying = c.whilePlaying;
        metronome_->m_clickWhileRecording = c.whileRecording;
        seq_->SetClockSource(CEngineState::kClockInternal);
        Switches();
        node_.countIns.clear();
        if (c.record) {
            ASSERT_TRUE(transport_->StartRecording());
        }
        Switches();  // the recording's own set-up is tested below
        ASSERT_TRUE(transport_->StartPlayback(nullptr));
        EXPECT_EQ(Switches(), c.atStart);
        // The audio click runs the project on the audio clock from now on.
        EXPECT_EQ(seq_->GetClockSource(), CEngineState::kClockAudio);
        // A ready node has its count-in switched off before the start.
        EXPECT_EQ(node_.countIns, (std::vector<std::string>{"0 0"}));
        ASSERT_TRUE(transport_->StopPlaybackNow(false));
        EXPECT_EQ(Switches(), c.atStop);
    }
}

TEST_F(PlayProjectAudioClickTest, RecordingSwitchesAClickMeantForRecordingOnly) {
    metronome_->m_clickWhileRecording = 1;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    EXPECT_EQ(Switches(), (std::vector<std::string>{"switch 40 1", "enable 0"}));
    ASSERT_TRUE(transport_->StartRecording());
    EXPECT_EQ(Switches(), (std::vector<std::string>{"switch 40 0", "enable 1"}));
    ASSERT_TRUE(transport_->StopRecording());
    EXPECT_EQ(Switches(), (std::vector<std::string>{"switch 40 1", "enable 0"}));
    EXPECT_TRUE(state_.IsPlaying());
}

TEST_F(PlayProjectAudioClickTest, TheNodeCountsInAMeasureInSamplesAndIsSwitchedOffAtStop) {
    metronome_->m_countInLength = 1;
    metronome_->m_countInUnit = CMetronome::kMeasures;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    const std::int64_t rate = seq_->GetSampleRate();
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(transport_->StartRecording());
    ASSERT_TRUE(transport_->StartPlayback(nullptr));
    // Quiet while neither flag clicks, then sounding for the count-in: four
    // beats at 120 BPM are two seconds.
    EXPECT_EQ(Switches(), (std::vector<std::string>{"switch 40 1", "switch 40 0", "enable 0",
                                                    "enable 1"}));
    EXPECT_EQ(node_.countIns,
              (std::vector<std::string>{"0 0", "1 " + std::to_string(2 * rate)}));
    EXPECT_TRUE(EngineTimeLink().GetTempoEntryOverride(nullptr));
    // Neither flag clicks, yet the count-in's click is silenced and its
    // count-in switched off.
    ASSERT_TRUE(transport_->StopPlaybackNow(false));
    EXPECT_EQ(Switches(), (std::vector<std::string>{"switch 40 1", "enable 0"}));
    EXPECT_EQ(node_.countIns.back(), "0 0");
    EXPECT_FALSE(EngineTimeLink().GetTempoEntryOverride(nullptr));
}

TEST_F(PlayProjectAudioClickTest, ARefusedCountInLeavesNothingStarted) {
    metronome_->m_countInLength = 2;
    metronome_->m_countInUnit = CMetronome::kBeats;
    node_.refuseCountIn = E_FAIL;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    ASSERT_TRUE(transport_->StartRecording());
    EXPECT_FALSE(transport_->StartPlayback(nullptr));
    EXPECT_FALSE(state_.IsPlaying());
    EXPECT_FALSE(EngineTimeLink().GetTempoEntryOverride(nullptr));
    EXPECT_EQ(node_.countIns.back(), "0 0");
    // With the node willing, the same start goes ahead.
    node_.refuseCountIn = S_OK;
    EXPECT_TRUE(transport_->StartPlayback(nullptr));
    EXPECT_TRUE(state_.IsPlaying());
}

}  // namespace
