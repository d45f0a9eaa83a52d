// One mixing round of a bus with 64 stereo inputs of 64 frames (the block of a 1.33 ms
// deadline at 48 kHz): every input at unity, every input panned with a constant gain, and
// every input ramping its gain. Each case reports its time per round as a share of the
// deadline (deadline_share) and is read against BM_PlainSum, a plain loop adding the same 64
// buffers. Putting the input samples is part of each round, as it is in the engine.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/engine/sample_buffers.h"
#include "audio/graph/mixer.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "tests/support/fake_aud_param_collection.h"

namespace {

// Times a mixer fed by 64 fixed buffers, in three gain set-ups, next to a bare loop over equal
// data. RunMixer builds a MixerBench before its timed loop, so the allocator, the mixer and the
// input samples are ready and only Round is measured. The engine's sample allocator is shared
// state: the constructor sets it and the destructor clears it, so two benches must not be alive at
// once.
constexpr std::uint32_t kInputs = 64;
constexpr std::uint32_t kMixerRoundFrames = 64;
constexpr double kMixerRoundDeadlineSeconds = 64.0 / 48000.0;

enum class Gains { kUnity, kPanned, kRamping };

class MixerBench {
public:
    explicit MixerBench(Gains gains) {
        IMemAllocator* raw = nullptr;
        CreateAudMemAllocator(&raw, "mixer bench");
        m_mem.Attach(raw);
        m_aud = m_mem.As<IAudMemAllocator>();
        // Room for 192 buffers of 512 bytes: 64 stereo frames of two 4-byte floats. The bench
        // itself holds 64 of them throughout, which leaves 128 for use during the rounds.
        ALLOCATOR_PROPERTIES want{kInputs * 3, kMixerRoundFrames * 8, 16, 0}, got;
        m_mem->SetProperties(&want, &got);
        // The pool hands out buffers only once committed, and its size has to be set before that.
        m_mem->Commit();
        SetEngineSampleAllocator(m_aud.Get());
        CMixer::Create(&m_mixer, nullptr);
        m_mixer->SetSampleRate(48000);
        for (std::uint32_t i = 0; i < kInputs; ++i) {
            m_mixer->AddInputStream(nullptr);
            m_mixer->EnableInput(i, 1);
            auto* params = vexil_test::FakeParamCollectionScope::Of(m_mixer->Input(i)->Params());
            params->logging = false;
            // Unity inputs stop here, with no gain parameters assigned; the other two cases go on
            // to set them.
            if (gains == Gains::kUnity)
                continue;
            m_mixer->SetInputParams(std::vector<IParamConnection*>(3, nullptr), i, kGainStereoMain);
            params->values = {0.7f, 0.3f, 0.0f};
            // Ramping keeps the panned values and adds a step to the first, so it differs from the
            // panned case only in the moving gain.
            if (gains == Gains::kRamping) {
                params->rampedIndex = 0;
                params->step = 1e-6;
            }
        }
        vexil_test::FakeParamCollectionScope::Of(m_mixer->Output()->Params())->logging = false;
        m_mixer->Pause();
        for (std::uint32_t i = 0; i < kInputs; ++i) {
            IMediaSample* s = nullptr;
            GetSampleBuffer(&s, 1, "bench");
            s->SetActualDataLength(kMixerRoundFrames * 8);
            BYTE* p = nullptr;
            s->GetPointer(&p);
            auto* f = reinterpret_cast<float*>(p);
            // Samples run from 0 to 0.099, shifted by input: k = 15 of input 3 gives 108 % 100 =
            // 8, so 0.008. BM_PlainSum fills its buffers by the same formula.
            for (std::uint32_t k = 0; k < kMixerRoundFrames * 2; ++k)
                f[k] = 0.001f * static_cast<float>((k * 7 + i) % 100);
            m_inputs.push_back(s);
        }
    }
    // The samples and the mixer go first, while the allocator is still set. The engine's pointer
    // is then cleared before the members release the allocator itself.
    ~MixerBench() {
        for (IMediaSample* s : m_inputs)
            s->Release();
        delete m_mixer;
        SetEngineSampleAllocator(nullptr);
    }
    void Round() {
        for (std::uint32_t i = 0; i < kInputs; ++i)
            m_mixer->PutInput(i, m_inputs[i]);
        // An output sample arrives with a reference that this round must give up, or each round
        // would keep one more sample.
        IMediaSample* out = nullptr;
        m_mixer->GetOutput(0, &out);
        if (out)
            out->Release();
    }

private:
    // Declared first so that it is destroyed last, after the mixer whose parameter collections it
    // serves.
    vexil_test::FakeParamCollectionScope m_collections;
    platform::com::ComPtr<IMemAllocator> m_mem;
    platform::com::ComPtr<IAudMemAllocator> m_aud;
    CMixer* m_mixer = nullptr;
    std::vector<IMediaSample*> m_inputs;
};

void RunMixer(benchmark::State& state, Gains gains) {
    MixerBench bench(gains);
    for (auto _ : state)
        bench.Round();
    // The rate divides iterations times deadline by the elapsed time, and the inversion turns that
    // into time per round over deadline: 0.133 ms a round reads as about 0.1.
    state.counters["deadline_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMixerRoundDeadlineSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MixerUnity(benchmark::State& state) { RunMixer(state, Gains::kUnity); }
void BM_MixerPanned(benchmark::State& state) { RunMixer(state, Gains::kPanned); }
void BM_MixerRamping(benchmark::State& state) { RunMixer(state, Gains::kRamping); }

// The same sums without a mixer: 64 buffers added into one.
void BM_PlainSum(benchmark::State& state) {
    std::vector<std::vector<float>> inputs(kInputs, std::vector<float>(kMixerRoundFrames * 2));
    for (std::uint32_t i = 0; i < kInputs; ++i)
        for (std::uint32_t k = 0; k < kMixerRoundFrames * 2; ++k)
            inputs[i][k] = 0.001f * static_cast<float>((k * 7 + i) % 100);
    std::vector<float> out(kMixerRoundFrames * 2);
    for (auto _ : state) {
        // Copying the first buffer overwrites the last round's sum, so nothing builds up between
        // rounds and 63 buffers are left to add.
        std::copy(inputs[0].begin(), inputs[0].end(), out.begin());
        for (std::uint32_t i = 1; i < kInputs; ++i)
            for (std::uint32_t k = 0; k < kMixerRoundFrames * 2; ++k)
                out[k] += inputs[i][k];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["deadline_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMixerRoundDeadlineSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_MixerUnity);
BENCHMARK(BM_MixerPanned);
BENCHMARK(BM_MixerRamping);
BENCHMARK(BM_PlainSum);

}  // namespace
