// Timing of the MIDI core's output through JACK: the core plays a note every 10 ms on the real
// engine-clock timer (2000 ticks per second at 125 beats per minute, a note each 20 ticks) to a
// JACK MIDI output whose peer client records the frame of every note-on it receives. The
// deviation of each gap between notes from the ideal 480 frames (10 ms at 48 kHz) is reported
// in 64-frame periods: p50, p99 and max ("dev_p99" goal: at most 1). Needs a running JACK server
// (tools/jack_service.sh starts one with the dummy backend at 48 kHz, 64 frames); skips without.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/core/seq_core.h"
#include "platform/midi/devices.h"
#include "platform/system/sync.h"
#include "platform/system/text.h"

namespace {

// A peer JACK client logs the frame of each note-on while the benchmark plays notes through the
// core by refilling two play packets in turn. The core plays one packet as the loop fills the
// other with the next window, so the note spacing continues across packets. After the core stops,
// the gaps between logged frames become deviations and percentiles. A window of 480 ticks holds 24
// notes and lasts 240 ms at 2000 ticks per second.
constexpr std::uint32_t kSeqCoreJackJitterWindowTicks = 480;
constexpr std::uint32_t kTicksPerNote = 20;
constexpr double kIdealGapFrames = 480.0;
constexpr double kPeriodFrames = 64.0;
// At 100 notes a second this is about 40 seconds of playing; a three-second run needs some 300.
constexpr std::size_t kMaxNotes = 4096;

// The JACK thread is the sole writer of the log and the benchmark thread reads it, with count_ as
// the only synchronisation between them.
class JitterPeer {
public:
    JitterPeer() {
        jack_status_t status{};
        client_ = jack_client_open("vxjitter", JackNoStartServer, &status);
        if (client_ == nullptr) {
            return;
        }
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        // The callback is set before activation and keeps a pointer to this object, which must
        // stay in place until the client is closed.
        jack_set_process_callback(client_, &JitterPeer::process, this);
        // A missing port short-circuits the activation, so process never runs with a null in_.
        if (in_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JitterPeer() {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool running() const { return client_ != nullptr; }
    // Call only while running() is true. The name is asked of JACK because the server may alter
    // the client name if it is already taken.
    std::string portName() const { return jack_port_name(in_); }
    std::vector<std::uint64_t> frames() const {
        // The acquire pairs with the release in process, so every entry below n is fully written.
        const std::size_t n = std::min(count_.load(std::memory_order_acquire), kMaxNotes);
        return std::vector<std::uint64_t>(frames_, frames_ + n);
    }

private:
    // Runs on JACK's real-time thread, so it must not block or allocate; hence the fixed array.
    static int process(jack_nframes_t nframes, void* arg) {
        auto* self = static_cast<JitterPeer*>(arg);
        void* buffer = jack_port_get_buffer(self->in_, nframes);
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
        for (std::uint32_t i = 0; i < jack_midi_get_event_count(buffer); ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size < 3) {
                continue;
            }
            // A note-on with velocity 0 means note-off in MIDI and is not counted. The mask
            // accepts any channel.
            if ((ev.buffer[0] & 0xF0) == 0x90 && ev.buffer[2] != 0) {
                const std::size_t at = self->count_.load(std::memory_order_relaxed);
                if (at < kMaxNotes) {
                    // Event times are offsets within the cycle: a cycle starting at frame 6400 and
                    // an offset of 17 give 6417. The entry is written before the count that
                    // publishes it, and notes beyond the array's end are dropped.
                    self->frames_[at] = static_cast<std::uint64_t>(cycleStart) + ev.time;
                    self->count_.store(at + 1, std::memory_order_release);
                }
            }
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::uint64_t frames_[kMaxNotes] = {};
    std::atomic<std::size_t> count_{0};
};

class JitterHost final : public ISeqHost {
public:
    void SnapFramesToSixteenth(std::int32_t*, std::int32_t*) override {}
    std::int32_t GetDelayToNextFrame(std::int32_t, std::int32_t*) override { return -1; }
    void EchoMidiInput(std::uint32_t, std::uint32_t) override {}
    std::uint32_t GetTickTime(std::int32_t) override { return 0; }
};

std::uint32_t findOutput(const std::string& name) {
    for (std::uint32_t id = 0; id < midiOutGetNumDevs(); ++id) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            platform::text::toUtf8(caps.szPname) == name) {
            return id;
        }
    }
    // Doubles as the "not found" result, which the caller tests for.
    return MIDI_MAPPER;
}

// A window of notes, one every 20 ticks, filled the way a clock source fills a packet.
void fillWindow(seqpkt::PlayPacket& p, std::uint32_t start, std::uint32_t handle) {
    p.store32(seqpkt::kStartTick, start);
    p.store32(seqpkt::kEndTick, start + kSeqCoreJackJitterWindowTicks);
    std::uint16_t n = 0;
    // The end is exclusive: the last note is at start + 460 and the next window opens at start +
    // 480, keeping the 20-tick spacing.
    for (std::uint32_t tick = start; tick < start + kSeqCoreJackJitterWindowTicks;
         tick += kTicksPerNote) {
        // The low three bytes are the MIDI message, lowest first: status 0x90, key 60, velocity
        // 100.
        seqpkt::writeRecord(p, n++, {tick, 0x10000000u | 0x90 | 60u << 8 | 100u << 16, handle, 0, 0});
    }
    p.store16(seqpkt::kLocateFlag, 0);
    p.store16(seqpkt::kSecondLocate, 0);
    p.store16(seqpkt::kReadIndex, 0);
    p.store16(seqpkt::kCount, n);
    // Set last, once the records and count are in place, because this flag marks the packet as
    // filled.
    p.store16(seqpkt::kReady, 1);
}

// Nearest-rank percentile for q above 0, sorting its own copy. With 299 values and q = 0.99,
// ceil(296.01) = 297 picks index 296.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

void BM_CoreNotesThroughJack(benchmark::State& state) {
    JitterPeer peer;
    if (!peer.running()) {
        state.SkipWithError("no JACK server answers (see tools/jack_service.sh)");
        // After SkipWithError this loop runs no passes; it only ends the run in the regular way.
        for (auto _ : state) {
        }
        return;
    }
    // The device list is refreshed after the peer has registered its port, so that the lookup can
    // find it.
    platform::midi::RefreshDevices();
    const std::uint32_t device = findOutput(peer.portName());
    if (device == MIDI_MAPPER) {
        state.SkipWithError("the peer's input port is not listed as an output device");
        for (auto _ : state) {
        }
        return;
    }
    // The host and events are declared before the core, which gets pointers to them, so they are
    // destroyed after it.
    JitterHost host;
    platform::Event playWake;
    platform::Event inputWake;
    auto core = std::make_unique<CSeqCore>();
    core->Init(&host, &playWake, &inputWake);
    HMIDIOUT out{};
    if (core->OutOpen(&out, device) != MMSYSERR_NOERROR || core->SetSyncMode(0, nullptr) != 1) {
        state.SkipWithError("the output or the engine clock did not start");
        for (auto _ : state) {
        }
        return;
    }
    const auto handle = static_cast<std::uint32_t>(out);
    seqpkt::PlayPacketBlock& block = *core->GetPlayPackets();
    const auto seconds = static_cast<int>(state.range(0));
    std::vector<double> deviations;
    for (auto _ : state) {
        // The tempo is in hundredths: 12500 is 125 beats per minute.
        core->SetTempo(12500);
        core->Locate(0);
        core->SetTrackMute(0, 0, 0);
        std::uint32_t next = 0;
        // The first window must be in place and selected before Play.
        fillWindow(*block.packetA, next, handle);
        next += kSeqCoreJackJitterWindowTicks;
        seqpkt::store16(block.selector, 1);
        core->Play(0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            const std::uint16_t active = seqpkt::load16(block.selector);
            seqpkt::PlayPacket* other = block.packet(active == 1 ? 2 : 1);
            // Only the packet that is not selected is refilled, and only when its ready flag is 0.
            // Windows last 240 ms, so this short polling leaves ample time.
            if (other->load16(seqpkt::kReady) == 0) {
                fillWindow(*other, next, handle);
                next += kSeqCoreJackJitterWindowTicks;
            }
            playWake.Wait(5);
        }
        core->Stop();
        // Gives the last notes time to pass through JACK before the log is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<std::uint64_t> frames = peer.frames();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const double gap = static_cast<double>(frames[i] - frames[i - 1]);
            // A gap of 512 frames, for example, gives |512 - 480| / 64 = 0.5 periods. Fewer than
            // two notes give no deviations, and the statistics are then 0.
            deviations.push_back(std::abs(gap - kIdealGapFrames) / kPeriodFrames);
        }
        state.counters["notes"] = static_cast<double>(frames.size());
    }
    core->CloseAll();
    core->OutClose(out);
    state.counters["dev_p50"] = percentile(deviations, 0.50);
    state.counters["dev_p99"] = percentile(deviations, 0.99);
    // The maximum of an empty vector has no element to read, hence the test.
    state.counters["dev_max"] = deviations.empty() ? 0 : *std::max_element(deviations.begin(), deviations.end());
}

}  // namespace

// The argument is the playing time in seconds. One iteration only, because the peer's log is never
// cleared and a second would count the first one's notes again.
BENCHMARK(BM_CoreNotesThroughJack)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
