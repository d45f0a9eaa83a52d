// The resampler over 10 s of stereo 16-bit audio in 49,152-byte blocks,
// 44.1 -> 48, 48 -> 44.1 and 22.05 -> 44.1 kHz, against the reference
// library's fastest sinc and linear converters. Goals: time at most that of
// the fastest sinc; quality (the `snr_db` counter: a sine sweep up to 0.9 of
// the lower Nyquist frequency against the sweep computed at the target
// rate, each converter's delay removed) at least the linear converter's.
//
// Quality against the reference's best converter, 44.1 -> 48 kHz from float
// input (no quantisation in the way): `snr_db` of a full-scale 997 Hz sine
// (the residual after a least-squares fit of a sine at that frequency, over
// the middle of the signal), `ripple_db` (the spread of the gain of sines
// from 20 Hz to 0.9 of the input's Nyquist frequency, droop included) and
// `droop_db` (the gain at the top of that band), with the time of the
// sine's conversion.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/plugins/offline/aud_resampler.h"
#include "tests/support/sine_fit.h"

namespace {

constexpr double kRsSeconds = 10.0;
constexpr std::int32_t kRsBlockFrames = 49152 / 4;  // stereo 16-bit
constexpr double kRsPi = 3.14159265358979323846;

double SweepAt(double t, double top) {
    const double f0 = 20.0;
    return 0.5 * std::sin(2.0 * kRsPi * (f0 * t + (top - f0) * t * t / (2.0 * kRsSeconds)));
}

struct RsCase {
    int from;
    int to;
};
constexpr RsCase kRsCases[] = {{44100, 48000}, {48000, 44100}, {22050, 44100}};

double TopOf(const RsCase& c) {
    return 0.9 * std::min(c.from, c.to) / 2.0;
}

std::vector<std::int16_t> SweepInput(const RsCase& c) {
    const auto frames = static_cast<std::size_t>(kRsSeconds * c.from);
    std::vector<std::int16_t> in(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<std::int16_t>(
            std::lround(32767.0 * SweepAt(static_cast<double>(f) / c.from, TopOf(c))));
        in[2 * f] = v;
        in[2 * f + 1] = v;
    }
    return in;
}

// SNR of the left channel against the sweep at the target rate, over the
// middle of the signal, at the delay (found to 1/100 frame) that fits best.
double SnrAtLag(const std::vector<float>& out, const RsCase& c, double lag) {
    const auto frames = static_cast<std::int64_t>(out.size() / 2);
    const double top = TopOf(c);
    double signal = 0.0;
    double noise = 0.0;
    for (std::int64_t f = c.to / 10; f < frames - c.to / 10; f += 3) {
        const double ref = SweepAt((static_cast<double>(f) - lag) / c.to, top) * 32767.0 / 32768.0;
        const double err = out[std::size_t(2 * f)] - ref;
        signal += ref * ref;
        noise += err * err;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

double SnrDb(const std::vector<float>& out, const RsCase& c) {
    double bestLag = 0.0;
    double best = -1e9;
    for (int lag = -64; lag <= 64; ++lag) {
        const double snr = SnrAtLag(out, c, lag);
        if (snr > best) {
            best = snr;
            bestLag = lag;
        }
    }
    const double around = bestLag;
    for (int step = -100; step <= 100; ++step) {
        const double lag = around + step / 100.0;
        best = std::max(best, SnrAtLag(out, c, lag));
    }
    return best;
}

// Ours over stereo 16-bit PCM or float input, block by block, then flushed.
template <class Sample>
std::vector<float> ConvertOurs(const std::vector<Sample>& in, int from, int to) {
    constexpr auto bytes = static_cast<std::uint16_t>(sizeof(Sample));
    CAudResampler rs;
    WAVEFORMATEX f{};
    f.wFormatTag = bytes == 4 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = static_cast<std::uint32_t>(from);
    f.wBitsPerSample = 8 * bytes;
    f.nBlockAlign = 2 * bytes;
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    rs.SetFormat(f, static_cast<std::uint32_t>(to));
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(in.size() * to / from + 64));
    const auto frames = static_cast<std::int32_t>(in.size() / 2);
    std::int32_t produced = 0;
    const float* data = nullptr;
    for (std::int32_t at = 0; at < frames; at += kRsBlockFrames) {
        rs.Process(std::min(kRsBlockFrames, frames - at), in.data() + 2 * std::size_t(at),
                   &produced, &data);
        out.insert(out.end(), data, data + 2 * std::size_t(produced));
    }
    rs.Flush(&produced, &data);
    out.insert(out.end(), data, data + 2 * std::size_t(produced));
    return out;
}

std::vector<float> RunOurs(const RsCase& c, const std::vector<std::int16_t>& in) {
    return ConvertOurs(in, c.from, c.to);
}

std::vector<float> RunReference(const RsCase& c, const std::vector<std::int16_t>& in, int type) {
    int error = 0;
    SRC_STATE* state = src_new(type, 2, &error);
    const double ratio = static_cast<double>(c.to) / c.from;
    const auto frames = static_cast<std::int32_t>(in.size() / 2);
    std::vector<float> block(2 * std::size_t(kRsBlockFrames));
    std::vector<float> piece(2 * std::size_t(kRsBlockFrames * ratio + 64));
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(in.size() * ratio + 64));
    for (std::int32_t at = 0; at <= frames; at += kRsBlockFrames) {
        const std::int32_t n = std::min(kRsBlockFrames, frames - at);
        if (n > 0)
            src_short_to_float_array(in.data() + 2 * std::size_t(at), block.data(), 2 * n);
        SRC_DATA d{};
        d.data_in = block.data();
        d.input_frames = n;
        d.end_of_input = n < kRsBlockFrames ? 1 : 0;
        d.src_ratio = ratio;
        // A block may leave input behind; feed it again until all is used.
        long used = 0;
        do {
            d.data_in = block.data() + 2 * used;
            d.input_frames = n - used;
            d.data_out = piece.data();
            d.output_frames = static_cast<long>(piece.size() / 2);
            if (src_process(state, &d) != 0)
                break;
            used += d.input_frames_used;
            out.insert(out.end(), piece.data(), piece.data() + 2 * d.output_frames_gen);
        } while (used < n || (d.end_of_input && d.output_frames_gen > 0));
    }
    src_delete(state);
    return out;
}

void BM_Resampler(benchmark::State& state) {
    const RsCase& c = kRsCases[state.range(0)];
    const std::vector<std::int16_t> in = SweepInput(c);
    std::vector<float> out;
    for (auto _ : state) {
        out = RunOurs(c, in);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["snr_db"] = SnrDb(out, c);
    state.SetLabel(std::to_string(c.from) + "->" + std::to_string(c.to));
}

void BM_ReferenceSincFastest(benchmark::State& state) {
    const RsCase& c = kRsCases[state.range(0)];
    const std::vector<std::int16_t> in = SweepInput(c);
    std::vector<float> out;
    for (auto _ : state) {
        out = RunReference(c, in, SRC_SINC_FASTEST);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["snr_db"] = SnrDb(out, c);
    state.SetLabel(std::to_string(c.from) + "->" + std::to_string(c.to));
}

void BM_ReferenceLinear(benchmark::State& state) {
    const RsCase& c = kRsCases[state.range(0)];
    const std::vector<std::int16_t> in = SweepInput(c);
    std::vector<float> out;
    for (auto _ : state) {
        out = RunReference(c, in, SRC_LINEAR);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["snr_db"] = SnrDb(out, c);
    state.SetLabel(std::to_string(c.from) + "->" + std::to_string(c.to));
}

// --- Quality against the best converter, 44.1 -> 48 kHz, float input.

constexpr int kQFrom = 44100;
constexpr int kQTo = 48000;
constexpr double kQSeconds = 4.0;

std::vector<float> QualitySine(double hz, double amplitude) {
    const auto frames = static_cast<std::size_t>(kQSeconds * kQFrom);
    std::vector<float> in(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * kRsPi * hz * f / kQFrom));
        in[2 * f] = v;
        in[2 * f + 1] = v;
    }
    return in;
}

std::vector<float> QualityOurs(const std::vector<float>& in) {
    return ConvertOurs(in, kQFrom, kQTo);
}

std::vector<float> QualityReference(const std::vector<float>& in, int type) {
    int error = 0;
    SRC_STATE* state = src_new(type, 2, &error);
    const double ratio = static_cast<double>(kQTo) / kQFrom;
    std::vector<float> out(static_cast<std::size_t>(in.size() * ratio) + 4096);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size() / 2);
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size() / 2);
    d.end_of_input = 1;
    d.src_ratio = ratio;
    src_process(state, &d);
    src_delete(state);
    out.resize(2 * static_cast<std::size_t>(d.output_frames_gen));
    return out;
}

// The left channel's sine at `hz`, fitted over the middle half of the output.
vexil_test::SineFit FitSine(const std::vector<float>& out, double hz) {
    const std::size_t frames = out.size() / 2;
    return vexil_test::FitSine(out, 2, 0, kQTo, hz, frames / 4, 3 * frames / 4);
}

// Times the conversion of a full-scale sine and reports the quality counters.
template <class Convert>
void SineQuality(benchmark::State& state, Convert convert) {
    const std::vector<float> in = QualitySine(997.0, 1.0);
    std::vector<float> out;
    for (auto _ : state) {
        out = convert(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["snr_db"] = FitSine(out, 997.0).snrDb;
    state.SetLabel("44100->48000");
    const double band = 0.9 * kQFrom / 2.0;
    const auto gainDb = [&](double hz) {
        return 20.0 * std::log10(FitSine(convert(QualitySine(hz, 0.5)), hz).amplitude / 0.5);
    };
    const double top = gainDb(band);
    double lo = top;
    double hi = top;
    for (double hz = 20.0; hz < band; hz *= 1.25) {
        const double gain = gainDb(hz);
        lo = std::min(lo, gain);
        hi = std::max(hi, gain);
    }
    state.counters["ripple_db"] = hi - lo;
    state.counters["droop_db"] = top;
}

void BM_ResamplerSine(benchmark::State& state) {
    SineQuality(state, QualityOurs);
}

void BM_ReferenceBestSine(benchmark::State& state) {
    SineQuality(state, [](const std::vector<float>& v) {
        return QualityReference(v, SRC_SINC_BEST_QUALITY);
    });
}

BENCHMARK(BM_Resampler)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceSincFastest)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceLinear)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResamplerSine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceBestSine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
