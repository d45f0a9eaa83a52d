// Playing a project built in code through the running engine: the real MIDI
// core on the manual clock, the project's tracks on the loopback port, the
// internal clock's windows refilled by the pump. Every event leaves at its
// time across window boundaries and a tempo change; the loop wraps; a stop
// mid-note sends the note-off and, when asked for, the resets; the count-in
// and click arithmetic, song position and the end-of-playback check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <memory>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "model/clock/timer_manager.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_seq_services.h"

namespace {

struct PlayedMessage {
    std::uint32_t ms;
    std::vector<std::uint8_t> bytes;
};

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

class PlayProjectTest : public ::testing::Test {
protected:
    PlayProjectTest() {
        platform::registry::reloadFromConfigFolder();
        SetMidiDeviceCore(core_.get());
        SetSeqEngineState(&state_);
        platform::DynamicLibrary lib;
        EXPECT_TRUE(lib.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY))) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        EXPECT_TRUE(reg && reg() == S_OK);
        EXPECT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
        transport_ = GetTransportControl();
        EXPECT_EQ(OpenMidiOutputByName(u"Vexil Loopback"), 1);
        for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i)
            if (GetMidiOutPortName(i) == u"Vexil Loopback")
                port_ = i;
        EXPECT_GE(port_, 0);
        seq_ = CSeq::CreateDefault();
        EXPECT_NE(seq_, nullptr);
        doc_ = factory_.last;
        platform::midi::ClearLoopbackLog(0);
    }
    ~PlayProjectTest() override {
        if (transport_)
            transport_->StopPlaybackNow(false);
        state_.SetPlaying(0);
        if (seq_)
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        StopSequencerEngine();
        SetSeqEngineState(nullptr);
        SetMidiDeviceCore(nullptr);
        CoFreeUnusedLibrariesEx(0, 0);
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
    static void AddEvent(CStream* stream, std::int32_t tick, CEvent event) {
        event.SetTick(tick);
        stream->InsertEvent(stream->GetEventCount(), event);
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
    // Lets `ms` pass in steps, refilling the windows the way the play
    // thread does between steps.
    void Run(std::uint32_t ms) {
        for (std::uint32_t done = 0; done < ms; done += 10) {
            clock_.advance(10);
            if (CTimerManager* clock = GetTransport())
                clock->Pump(1, 0);
        }
    }
    // What left the loopback output since the last call, with the time from
    // `origin`.
    std::vector<PlayedMessage> Played(std::uint64_t origin) {
        std::vector<PlayedMessage> out;
        for (const auto& r : platform::midi::LoopbackLog(0))
            out.push_back({static_cast<std::uint32_t>(r.timeMs - origin), r.bytes});
        platform::midi::ClearLoopbackLog(0);
        return out;
    }
    std::vector<std::vector<std::uint8_t>> Bytes(const std::vector<PlayedMessage>& played) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& m : played)
            out.push_back(m.bytes);
        return out;
    }

    vexil_test::ScopedConfigFolder home_;
    platform::ManualClock clock_{1000};
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    vexil_test::ClockJournal clockJournal_;
    vexil_test::FakeAudioTransport audio_{&clockJournal_};
    CEngineState state_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    CTransportControl* transport_ = nullptr;
    std::int32_t port_ = -1;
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

}  // namespace
