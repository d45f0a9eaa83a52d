// The real-time paths of the audio devices, each as a share of the 1.33 ms period of 64 frames
// at 48 kHz ("of_period", printed with SI prefixes: 6m means 0.006 of the period):
// - the conversions of a JACK process cycle for 8 channels in and 8 out (floats to Int32LSB24
//   words and back), as the JACK driver runs them around each buffer switch;
// - one loopback completion: a 64-frame buffer queued on the loopback output, the manual
//   clock stepped past its period, and the service thread's transfer and completion callback
//   until the caller sees it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/jack_samples.h"
#include "platform/audio/wave.h"
#include "platform/system/clock.h"

namespace {

constexpr std::uint32_t kBenchFrames = 64;
constexpr double kBenchPeriodSeconds = 64.0 / 48000.0;

using BenchClock = std::chrono::steady_clock;

void reportOfPeriod(benchmark::State& state, double total) {
    double n = static_cast<double>(state.iterations());
    state.counters["of_period"] = n > 0 ? total / n / kBenchPeriodSeconds : 0.0;
}

void BM_JackCycleConversion8Channels(benchmark::State& state) {
    constexpr int kChannels = 8;
    std::vector<std::vector<float>> jackIn(kChannels, std::vector<float>(kBenchFrames));
    std::vector<std::vector<float>> jackOut(kChannels, std::vector<float>(kBenchFrames));
    std::vector<std::vector<std::int32_t>> words(kChannels, std::vector<std::int32_t>(kBenchFrames));
    for (int c = 0; c < kChannels; ++c) {
        for (std::uint32_t i = 0; i < kBenchFrames; ++i) {
            jackIn[c][i] = static_cast<float>(i) / kBenchFrames - 0.5f;
        }
    }
    double total = 0;
    for (auto _ : state) {
        auto t0 = BenchClock::now();
        for (int c = 0; c < kChannels; ++c) {
            platform::audio::FloatToInt24(jackIn[c].data(), words[c].data(), kBenchFrames);
        }
        for (int c = 0; c < kChannels; ++c) {
            platform::audio::Int24ToFloat(words[c].data(), jackOut[c].data(), kBenchFrames);
        }
        benchmark::DoNotOptimize(jackOut[0].data());
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(BenchClock::now() - t0).count();
    }
    reportOfPeriod(state, total);
}
BENCHMARK(BM_JackCycleConversion8Channels);

struct BenchDone {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t count = 0;
    static void proc(HWAVEOUT, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        if (msg != WOM_DONE) {
            return;
        }
        auto* self = reinterpret_cast<BenchDone*>(instance);
        std::lock_guard<std::mutex> hold(self->mutex);
        ++self->count;
        self->cv.notify_all();
    }
};

std::uint32_t loopbackOutput() {
    for (std::uint32_t i = 0; i < waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPSW caps{};
        if (waveOutGetDevCapsW(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::u16string(caps.szPname) == u"Vexil Loopback") {
            return i;
        }
    }
    return WAVE_MAPPER;
}

void BM_LoopbackCompletion(benchmark::State& state) {
    platform::ManualClock clock;
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    BenchDone done;
    HWAVEOUT out{};
    if (waveOutOpen(&out, loopbackOutput(), &f, reinterpret_cast<DWORD_PTR>(&BenchDone::proc),
                    reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        state.SkipWithError("no output opens");
        return;
    }
    std::vector<char> data(kBenchFrames * 4);
    WAVEHDR header{};
    header.lpData = data.data();
    header.dwBufferLength = static_cast<std::uint32_t>(data.size());
    waveOutPrepareHeader(out, &header, sizeof header);
    double total = 0;
    for (auto _ : state) {
        std::uint64_t before = done.count;
        auto t0 = BenchClock::now();
        waveOutWrite(out, &header, sizeof header);
        clock.advance(2);  // past the 1.33 ms the buffer lasts
        std::unique_lock<std::mutex> lock(done.mutex);
        done.cv.wait(lock, [&] { return done.count > before; });
        total += std::chrono::duration<double>(BenchClock::now() - t0).count();
    }
    waveOutReset(out);
    waveOutUnprepareHeader(out, &header, sizeof header);
    waveOutClose(out);
    reportOfPeriod(state, total);
}
BENCHMARK(BM_LoopbackCompletion)->Iterations(2000);

}  // namespace
