// The mixing round is a real-time path: once warmed up it takes no heap memory.
#include "audio/graph/mixer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/audio/graph/node_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_aud_param_collection.h"
#include "tests/support/fake_graph_engine_values.h"

// Counts the heap allocations made on the calling thread while a mixer with eight enabled inputs
// produces one output. Each round queues one sample per input, then reads the thread's counter on
// both sides of GetOutput. A few unchecked rounds run first, and after them each round must show a
// difference of zero.
VEXIL_COUNT_ALLOCATIONS()

namespace {

TEST(MixerAllocationTest, WarmRoundsOfEightInputsAllocateNothing) {
    node_test::EnginePool pool(64, 4096);
    vexil_test::FakeParamCollectionScope collections;
    vexil_test::FakeGraphEngineValues engine;
    CMixer* mixer = nullptr;
    ASSERT_EQ(CMixer::Create(&mixer, nullptr), S_OK);
    mixer->SetSampleRate(48000);
    constexpr std::uint32_t kInputs = 8;
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        ASSERT_EQ(mixer->AddInputStream(nullptr), S_OK);
        ASSERT_EQ(mixer->EnableInput(i, 1), S_OK);
        // Half the inputs pan and ramp through their parameters, half pass at unity.
        if (i % 2 == 1) {
            // Odd inputs get gains from 0.55 for input 1 up to 0.85 for input 7, so the rounds
            // cover parameter-driven inputs as well as plain ones.
            ASSERT_EQ(mixer->SetInputParams(std::vector<IParamConnection*>(3, nullptr), i, kGainStereoMain), S_OK);
            auto* params = vexil_test::FakeParamCollectionScope::Of(mixer->Input(i)->Params());
            params->values = {0.5f + 0.05f * i, 0.3f, 0.0f};
        }
    }
    // The fake's own call log would allocate: keep it off on every pin.
    for (std::uint32_t i = 0; i < kInputs; ++i)
        vexil_test::FakeParamCollectionScope::Of(mixer->Input(i)->Params())->logging = false;
    vexil_test::FakeParamCollectionScope::Of(mixer->Output()->Params())->logging = false;
    ASSERT_EQ(mixer->Pause(), S_OK);
    std::vector<float> block(64 * 2, 0.25f);
    auto round = [&](std::uint64_t* allocations) {
        for (std::uint32_t i = 0; i < kInputs; ++i) {
            IMediaSample* s = pool.Make(block);
            mixer->PutInput(i, s);
            // The test's reference goes before the mix, so the queued sample has to live on the
            // mixer's own.
            s->Release();
        }
        // Read after the samples are made and queued: only GetOutput is measured, not the pool or
        // PutInput.
        const std::uint64_t before = vexil_test::AllocationsOnThisThread();
        IMediaSample* out = nullptr;
        EXPECT_EQ(mixer->GetOutput(0, &out), S_OK);
        *allocations = vexil_test::AllocationsOnThisThread() - before;
        if (out)
            out->Release();
    };
    std::uint64_t allocations = 0;
    // First-use allocations are allowed here; the count each warm round stores is overwritten and
    // not checked.
    for (int warm = 0; warm < 4; ++warm)
        round(&allocations);
    for (int i = 0; i < 16; ++i) {
        round(&allocations);
        EXPECT_EQ(allocations, 0u) << i;
    }
    // Deleted by hand while the pool and the fakes, which are locals, still exist.
    delete mixer;
}

}  // namespace
