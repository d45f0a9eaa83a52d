// The ASIO core on JACK under load of time: a private server (dummy backend, 48 kHz, 64-frame
// periods, asynchronous as a user's server runs) first carries a pass-through client for the
// run's length, then the engine's device table, render engine and audio thread, whose cycle
// runs in every buffer switch on JACK's process thread. Reported: the xruns the server
// announced in each run (goal: the engine no more than the pass-through client) and the
// cycle's duration in the switch as p50/p99/max ratios of the 1.33 ms period.
// Run by hand: 60 s per run, VEXIL_BENCH_SECONDS changes it. Skips without jackd.
#include <jack/jack.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/asio.h"
#include "tests/support/asio_engine_rig.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/inert_audio_source.h"
#include "tests/support/jack_relay.h"
#include "tests/support/private_jack.h"

namespace {

constexpr double kPeriodMicroseconds = 64.0 / 48000.0 * 1e6;

// A client that only counts the xruns its server announces.
class XrunCounter {
public:
    XrunCounter() {
        jack_status_t status{};
        client_ = jack_client_open("vexil_bench_xruns", JackNoStartServer, &status);
        if (client_ == nullptr) {
            return;
        }
        jack_set_xrun_callback(
            client_,
            [](void* arg) {
                static_cast<XrunCounter*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
                return 0;
            },
            this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~XrunCounter() {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool Up() const { return client_ != nullptr; }
    std::uint64_t Take() { return xruns_.exchange(0); }

private:
    jack_client_t* client_ = nullptr;
    std::atomic<std::uint64_t> xruns_{0};
};

class RampRoot final : public vexil_test::InertAudioSource {
public:
    explicit RampRoot(CWaveDeviceTable& table) : table_(table) {}
    HRESULT RenderAudioRound(BOOL, std::int32_t) override {
        vexil_test::WriteRampToOutputs(table_, next_);
        return S_OK;
    }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }

private:
    CWaveDeviceTable& table_;
    std::int32_t next_ = 1;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

void BM_AsioEngineOnJackAgainstPassThrough(benchmark::State& state) {
    const char* given = std::getenv("VEXIL_BENCH_SECONDS");
    const int seconds = given != nullptr ? std::max(1, std::atoi(given)) : 60;
    vexil_test::PrivateJack server("bench", 64, false);
    if (!server.up()) {
        state.SkipWithError("no private JACK server (jackd missing?)");
        return;
    }
    for (auto _ : state) {
        XrunCounter counter;
        if (!counter.Up()) {
            state.SkipWithError("the xrun counter cannot join the server");
            return;
        }
        // The reference: a client that copies the capture port to the playback port.
        {
            vexil_test::JackRelay relay("vexil_bench_pass");
            if (!relay.running() || !relay.loop("system:capture_1", "system:playback_1")) {
                state.SkipWithError("the pass-through client cannot join the server");
                return;
            }
            counter.Take();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
        }
        const std::uint64_t passXruns = counter.Take();

        vexil_test::ScopedConfigFolder home;
        platform::audio::RefreshAsioDrivers();
        vexil_test::AsioEngineRig rig;
        RampRoot root(rig.table);
        if (rig.Open(home.path(), "[Wave]\nDefaultSampleRate=48000\nBitsPerSample=24\n", &root) !=
            S_OK) {
            state.SkipWithError("the engine cannot open the JACK driver's pairs");
            return;
        }
        rig.host.durations.assign(static_cast<std::size_t>(seconds) * 48000 / 64 + 4096, 0.0);
        rig.table.SetSyncTargets(&rig.timeSink, nullptr, 0);
        if (rig.table.Prepare(1) != S_OK) {
            state.SkipWithError("the devices cannot be prepared");
            return;
        }
        root.RenderAudioRound(FALSE, 0);
        root.RenderAudioRound(FALSE, 0);
        counter.Take();
        rig.table.Start(0);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        rig.table.Stop();
        const std::uint64_t engineXruns = counter.Take();
        const std::size_t timed = rig.host.timed.load();
        std::vector<double> durations(rig.host.durations.begin(),
                                      rig.host.durations.begin() + static_cast<std::ptrdiff_t>(timed));
        state.counters["xruns_pass_through"] = static_cast<double>(passXruns);
        state.counters["xruns_engine"] = static_cast<double>(engineXruns);
        state.counters["cycles"] = static_cast<double>(rig.host.cycles.load());
        state.counters["dropouts"] = static_cast<double>(rig.host.failures.load());
        state.counters["cycle_p50_of_period"] = Percentile(durations, 0.50) / kPeriodMicroseconds;
        state.counters["cycle_p99_of_period"] = Percentile(durations, 0.99) / kPeriodMicroseconds;
        state.counters["cycle_max_of_period"] =
            durations.empty() ? 0.0 : *std::max_element(durations.begin(), durations.end()) /
                                          kPeriodMicroseconds;
        rig.Close();
    }
}

BENCHMARK(BM_AsioEngineOnJackAgainstPassThrough)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
