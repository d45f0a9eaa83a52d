// Metering one audio period: 64 stereo meter servers (each with one client wanting peak,
// RMS and hold) are fed one 64-frame float block each, as the mixer's inputs and outputs
// do every period. Goal: the period's metering takes at most 3 % of its deadline, 64
// frames at 48 kHz (1.33 ms); the "deadline_share" counter reports the fraction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/graph/vu_meter_client.h"
#include "audio/graph/vu_meter_server.h"
#include "platform/system/clock.h"
#include "platform/media/wave_format.h"

namespace {

// Times a meter period by passing one prepared block of stereo float samples to every server in
// turn. BM_MeterPeriod does all the building before its timed loop: the format, the sample over a
// local vector, then the servers with one client each. The servers share a stack-allocated clock
// that reads the system tick count. The counters then turn the loop's time into seconds per period
// and a share of the deadline, and clients are released before servers.
constexpr int kVuMeterCount = 64;
constexpr int kVuMetersFrames = 64;
constexpr double kVuMetersDeadlineSeconds = 64.0 / 48000.0;

class SystemReferenceClock final : public IReferenceClock {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the benchmark's stack: Release reports 1
    // and deletes nothing.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Reference time counts 100 ns units, so milliseconds are multiplied by 10,000: 5 ms gives
    // 50,000.
    HRESULT GetTime(REFERENCE_TIME* time) override {
        *time = static_cast<REFERENCE_TIME>(GetTickCount64()) * 10'000;
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t, std::uintptr_t*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t, std::uintptr_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(std::uintptr_t) override { return E_NOTIMPL; }
};

void BM_MeterPeriod(benchmark::State& state) {
    SystemReferenceClock clock;
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wave{};
    wave.wFormatTag = 3;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    wave.wBitsPerSample = 32;
    platform::media::StoreWaveFormat(wave, type.AllocFormatBuffer(platform::media::kWaveFormatExBytes));

    std::vector<float> data(2 * kVuMetersFrames);
    for (int i = 0; i < kVuMetersFrames; ++i) {
        // The left channel repeats a seven-step ramp from 0 to about 0.43 (0.5 x 6 / 7), the right
        // one holds -0.25.
        data[2 * static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i % 7) / 7.0f;
        data[2 * static_cast<std::size_t>(i) + 1] = -0.25f;
    }
    CMediaSample sample(nullptr, reinterpret_cast<BYTE*>(data.data()), static_cast<LONG>(data.size() * 4));
    sample.AddRef();
    sample.SetActualDataLength(static_cast<LONG>(data.size() * 4));

    std::vector<CVUMeterServer*> servers;
    std::vector<IVUMeter*> clients;
    for (int m = 0; m < kVuMeterCount; ++m) {
        auto* s = new CVUMeterServer(400'000, 0, TIME_FORMAT_MEDIA_TIME, &clock);
        s->SetFormat(&type);
        IVUMeter* c = nullptr;
        s->CreateClient(&c);
        c->SetFlags(kVUMeterPeak | kVUMeterRms | kVUMeterPeakHold);
        servers.push_back(s);
        clients.push_back(c);
    }
    for (auto _ : state) {
        for (CVUMeterServer* s : servers) benchmark::DoNotOptimize(s->AddSample(&sample));
    }
    state.counters["period_seconds"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The rate is iterations x deadline per second, and inverting it gives time / (iterations x
    // deadline): 13.3 us per period reads as about 0.01, and the 3 % goal is met up to 40 us.
    state.counters["deadline_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVuMetersDeadlineSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (IVUMeter* c : clients) c->Release();
    for (CVUMeterServer* s : servers) s->Release();
}
BENCHMARK(BM_MeterPeriod);

}  // namespace
