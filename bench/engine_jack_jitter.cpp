// A project played end to end by the running sequencer engine (its play
// thread pumping the project's stream through the playback pump into the
// MIDI core) to a JACK peer: one track with a note every 20 ticks at 125 BPM
// (every 10 ms, 480 frames at 48 kHz). The peer stamps each note-on with its
// frame; each gap's deviation from 480 frames is reported in 64-frame
// periods (p50, p99, max; goal: p99 at most 1). Needs a running JACK server
// (tools/jack_service.sh); skips without one.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sched.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_seq_services.h"

namespace {

constexpr std::size_t kCapacity = 8192;
constexpr double kGapFrames = 480.0;
constexpr double kPeriod = 64.0;

// Records the frame of every note-on reaching its input.
class StampingPeer {
public:
    StampingPeer() {
        jack_status_t status{};
        client_ = jack_client_open("vxenginejit", JackNoStartServer, &status);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &StampingPeer::Cycle, this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~StampingPeer() {
        if (client_)
            jack_client_close(client_);
    }
    bool Up() const { return client_ != nullptr; }
    std::u16string PortName() const { return platform::text::fromUtf8(jack_port_name(port_)); }
    std::vector<std::uint64_t> Stamps() const {
        const std::size_t n = std::min(count_.load(std::memory_order_acquire), kCapacity);
        return std::vector<std::uint64_t>(stamps_.begin(), stamps_.begin() + static_cast<std::ptrdiff_t>(n));
    }

private:
    static int Cycle(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<StampingPeer*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        const jack_nframes_t base = jack_last_frame_time(self->client_);
        const std::uint32_t events = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size < 3)
                continue;
            if ((ev.buffer[0] & 0xF0) != 0x90 || ev.buffer[2] == 0)
                continue;
            const std::size_t at = self->count_.load(std::memory_order_relaxed);
            if (at < kCapacity) {
                self->stamps_[at] = std::uint64_t{base} + ev.time;
                self->count_.store(at + 1, std::memory_order_release);
            }
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<std::uint64_t> stamps_ = std::vector<std::uint64_t>(kCapacity);
    std::atomic<std::size_t> count_{0};
};

double Quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::min(rank == 0 ? 0 : rank - 1, values.size() - 1)];
}

// What one play through the peer gave.
struct PlayFigures {
    std::string error;
    double notes = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    // Of the threads that time the output (the play thread and the timer
    // thread), how many ran real-time while playing.
    double realTimeThreads = 0;
    double realTimePriority = 0;
};

// Counts the real-time threads among those, and keeps the highest priority.
void RealTimeEngineThreads(PlayFigures* out) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        if (comm != "SeqPlay" && comm != "vexil-mmtimer")
            continue;
        const auto tid = static_cast<pid_t>(std::stoi(task.path().filename().string()));
        sched_param param{};
        const int policy = sched_getscheduler(tid);
        if ((policy == SCHED_FIFO || policy == SCHED_RR) && sched_getparam(tid, &param) == 0) {
            out->realTimeThreads += 1;
            out->realTimePriority = std::max(out->realTimePriority, static_cast<double>(param.sched_priority));
        }
    }
}

void PlayThroughJack(std::int32_t seconds, PlayFigures* out) {
    auto fail = [out](const char* why) { out->error = why; };
    StampingPeer peer;
    if (!peer.Up())
        return fail("no JACK server answers (see tools/jack_service.sh)");
    vexil_test::ScopedConfigFolder home;
    platform::midi::RefreshDevices();
    WritePrivateProfileStringW(u"MIDI Output Devices", u"0", peer.PortName().c_str(), u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
    WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
    platform::registry::reloadFromConfigFolder();
    auto core = std::make_unique<CSeqCore>();
    SetMidiDeviceCore(core.get());
    CEngineState engineState;
    SetSeqEngineState(&engineState);
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeAudioTransport audio(&clockJournal);
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocumentFactory factory(&journal);
    platform::DynamicLibrary pelmoxa;
    auto reg = pelmoxa.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY))
                   ? pelmoxa.function<HRESULT (*)()>("DllRegisterServer")
                   : nullptr;
    if (!reg || reg() != S_OK || StartSequencerEngine(kDriverModelWave, FALSE) != kSeqEngineStarted ||
        GetMidiOutPortCount() != 1) {
        SetSeqEngineState(nullptr);
        SetMidiDeviceCore(nullptr);
        return fail("the engine did not start on the peer's port");
    }
    CSeq* seq = CSeq::CreateDefault();
    seq->GetOutputProps().ZeroControllersOnStop = 0;
    CTempoEntry tempo;
    tempo.tempo = 12500;  // 2,000 ticks a second
    seq->GetTempoMap()->Reset(seq, tempo);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    factory.last->topology.tracks.push_back(1);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    for (std::int32_t tick = 0, i = 0; tick < seconds * 2000; tick += 20, ++i) {
        CEvent note(CEvent::NOTE);
        note.SetKey(60);
        note.SetVelocity(100);
        note.SetDuration(10);
        note.SetTick(tick);
        stream->InsertEvent(i, note);
    }
    engineState.SetCurrentSeq(seq, 0);
    CTransportControl* transport = GetTransportControl();
    transport->StartPlayback(nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    RealTimeEngineThreads(out);
    transport->StopPlaybackNow(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const std::vector<std::uint64_t> stamps = peer.Stamps();
    std::vector<double> deviations;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        deviations.push_back(std::abs(static_cast<double>(stamps[i] - stamps[i - 1]) - kGapFrames) /
                             kPeriod);
    out->notes = static_cast<double>(stamps.size());
    out->p50 = Quantile(deviations, 0.50);
    out->p99 = Quantile(deviations, 0.99);
    out->max = deviations.empty() ? 0.0 : *std::max_element(deviations.begin(), deviations.end());

    engineState.SetCurrentSeq(nullptr, 0);
    CSeq::Destroy(seq);
    StopSequencerEngine();
    SetSeqEngineState(nullptr);
    SetMidiDeviceCore(nullptr);
    CoFreeUnusedLibrariesEx(0, 0);
}

// Arguments: seconds played, and 1 when the engine's threads ask for
// real-time scheduling as they do in use, 0 when they are held to the normal
// policy (a real-time ceiling of 0). The play thread and the timer thread ask
// for their level again at each start, so both settings run in one process.
void BM_EngineProjectThroughJack(benchmark::State& state) {
    const auto seconds = static_cast<std::int32_t>(state.range(0));
    const bool realTime = state.range(1) != 0;
    // The ceiling the MIDI ports' JACK client set stays for the real-time runs.
    const int saved = platform::GetRealTimeCeiling();
    if (!realTime)
        platform::SetRealTimeCeiling(0);
    PlayFigures figures;
    for (auto _ : state)
        PlayThroughJack(seconds, &figures);
    if (!realTime)
        platform::SetRealTimeCeiling(saved);
    if (!figures.error.empty()) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    state.counters["notes"] = figures.notes;
    state.counters["dev_p50"] = figures.p50;
    state.counters["dev_p99"] = figures.p99;
    state.counters["dev_max"] = figures.max;
    state.counters["rt_threads"] = figures.realTimeThreads;
    state.counters["rt_prio"] = figures.realTimePriority;
}

}  // namespace

BENCHMARK(BM_EngineProjectThroughJack)->Args({3, 1})->Args({3, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
