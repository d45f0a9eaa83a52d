// The gain questions of one mixing round: 64 mixer inputs, each with its own
// parameter collection whose volume and pan follow moving envelopes, move by
// one 64-frame block and ask for their stereo gains and gain steps. Reports
// the time per round as a share of the 1.33 ms deadline (deadline_share) and
// the heap allocations per round (allocs_per_round), which must be 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "bench/heap_count.h"
#include "tests/support/fake_param_group.h"

namespace {

constexpr int kParamGainsInputs = 64;
constexpr std::int64_t kBlock = 64;
constexpr double kParamGainsDeadlineSeconds = 64.0 / 48000.0;
constexpr std::int32_t kWrap = 400000;  // samples before the position starts over

class GainsBench {
public:
    GainsBench() {
        for (int i = 0; i < kParamGainsInputs; ++i) {
            IAudParamCollection* raw = nullptr;
            CAudParamCollection::CreateForOwner(&raw, nullptr);
            auto* coll = static_cast<CAudParamCollection*>(raw);
            m_colls.push_back(coll);
            for (int k = 0; k < 2; ++k) {
                auto* group = new vexil_test::FakeParamGroup(GUID_NULL);
                group->hasEnvelopeResult = S_OK;
                group->offsetResult = S_OK;
                group->offsetValue = k == 0 ? 101.0 / 127.0 : 0.5;
                m_groups.push_back(group);
                auto* c = new CAudioParamConnection();
                c->AddRef();
                c->SetConnectionGroup(group);
                c->OnAdvise(nullptr);
                coll->AppendConnection(c);
                c->Release();
            }
            coll->SetPanLaw(1);
            // Long ramps, different per input, so that every block moves.
            const float a = 0.2f + 0.01f * static_cast<float>(i);
            MP_ENVELOPE_SEGMENT vol[] = {{0, 100000000, a, 0.9f, 4, 0}};
            MP_ENVELOPE_SEGMENT pan[] = {{0, 100000000, 0.1f, 0.9f, 2, 0}};
            coll->AddEnvelope(0, 1, vol);
            coll->AddEnvelope(1, 1, pan);
            coll->SetTime(0, FALSE);
        }
    }
    ~GainsBench() {
        for (CAudParamCollection* c : m_colls)
            c->Release();
        for (auto* g : m_groups)
            delete g;
    }

    void Round() {
        m_now += kBlock;
        const bool wrap = m_now >= kWrap;
        if (wrap)
            m_now = 0;
        for (CAudParamCollection* c : m_colls) {
            if (wrap)
                c->SetTime(0, FALSE);
            else
                c->SetTime(kBlock, TRUE);
            double l = 0, r = 0, s[4] = {};
            c->GetStereoGains(0, 1, -1, FALSE, &l, &r);
            c->GetStereoGainSteps(0, 1, -1, FALSE, &s[0], &s[1], &s[2], &s[3], kBlock);
            benchmark::DoNotOptimize(l + r + s[0] + s[1] + s[2] + s[3]);
        }
    }

private:
    std::vector<CAudParamCollection*> m_colls;
    std::vector<vexil_test::FakeParamGroup*> m_groups;
    std::int64_t m_now = 0;
};

void BM_GainsOf64Inputs(benchmark::State& state) {
    GainsBench bench;
    bench.Round();
    const long before = bench_heap::g_allocations.load();
    for (auto _ : state)
        bench.Round();
    const long allocations = bench_heap::g_allocations.load() - before;
    state.counters["deadline_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kParamGainsDeadlineSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_round"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_GainsOf64Inputs);
