// The EQ filter's library in a plug-in capsule: stereo blocks pass through its pins and come
// back processed exactly as its signal path computes them, with a band switched on by an
// envelope at a block's sample time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/eq/filter/eq_filter_dsp.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "interfaces/media_params.h"
#include "interfaces/mp_curve_type.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"

namespace {

using platform::com::ComPtr;

// Runs the filter as a host would, loaded from its library and fed with timed samples, beside an
// EqFilterDsp called directly with the same input and parameters. Each block is written to an
// engine buffer, stamped with its start and stop time, passed through the capsule and compared bit
// for bit with the direct result. The sample time is what links audio to envelopes, so block
// numbers, times and the expected switch value have to agree. The library and the reference clock
// are set up before the capsule exists and given up after it is gone.
constexpr LONG kEqcFrames = 64;
constexpr std::uint32_t kEqcRate = 40000;  // whole 100-ns units per frame

// One frame lasts 10,000,000 / 40,000 = 250 units, so the division leaves no remainder and a block
// of 64 frames lasts exactly 16,000. Multiplying first keeps the whole precision.
std::int64_t EqcTime(std::int64_t frame) {
    return frame * 10'000'000 / kEqcRate;
}

// The channel number shifts the phase by one radian, so left and right differ and a swap of the
// two would be noticed.
float EqcInput(std::int64_t frame, int channel) {
    return 0.5f * std::sin(0.05f * static_cast<float>(frame) + channel);
}

TEST(EqFilterCapsuleTest, BlocksFollowTheParametersAtTheirTime) {
    // Declared ahead of every object the library creates, so it is destroyed after them, while
    // their code is still needed.
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_EQ_FILTER_LIBRARY))) << lib.error();
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    // Registration has to come before CoCreateInstance below, which finds the filter by its class
    // id.
    ASSERT_EQ(reg(), S_OK);
    ProgramAudRefClockHook().EnsureAudRefClock();

    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    ASSERT_EQ(CreateAudMemAllocator(pool.GetAddressOf(), "capsule pool"), S_OK);
    ASSERT_EQ(CreateAudMemAllocator(engine.GetAddressOf(), "engine pool"), S_OK);
    // Eight buffers of 64 frames * 2 channels * 4 bytes = 512 bytes each. The size must be set and
    // the pool committed before a buffer is taken from it.
    ALLOCATOR_PROPERTIES want{8, kEqcFrames * 2 * 4, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(engine->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(engine->Commit(), S_OK);
    {
        // The inner scope ends the capsule, the filter and its parameter interface before the pool
        // is decommitted, the clock released and the library unregistered.
        CDxFilterCapsule capsule;
        ASSERT_EQ(capsule.CreateGraph(), S_OK);
        ASSERT_EQ(capsule.SetSampleRate(kEqcRate), S_OK);
        ASSERT_EQ(capsule.SetBlockSizes(kEqcFrames, kEqcFrames), S_OK);
        ASSERT_EQ(capsule.SetAllocator(pool.Get()), S_OK);
        ComPtr<IBaseFilter> eq;
        ASSERT_EQ(CoCreateInstance(CLSID_EqFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(eq.GetAddressOf())),
                  S_OK);
        ComPtr<IMediaParams> params;
        ASSERT_EQ(eq->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                     platform::com::ppvArg(params.GetAddressOf())),
                  S_OK);
        // Band 2: a peak of +12 dB near 1 kHz, switched on at the start of the second block.
        ASSERT_EQ(params->SetParam(kEqTypeParam + 1, 0.0f), S_OK);
        // By the display table 1 / 21 is its second entry, 1010 Hz; the gain of 5 / 6 is -18 + 36
        // * 5 / 6 = 12 dB.
        ASSERT_EQ(params->SetParam(kEqFrequencyParam + 1, 1.0f / 21), S_OK);
        ASSERT_EQ(params->SetParam(kEqGainParam + 1, 5.0f / 6), S_OK);
        // A segment of no length at time 16,000: a block starting earlier still finds the switch
        // at 0, and one starting exactly there already finds the jump's end value, 1.
        MP_ENVELOPE_SEGMENT on{
            EqcTime(kEqcFrames), EqcTime(kEqcFrames), 0.0f, 1.0f, MP_CURVE_JUMP, 0};
        ASSERT_EQ(params->AddEnvelope(kEqSwitchParam + 1, 1, &on), S_OK);

        ASSERT_EQ(capsule.SetFilter(eq.Get()), S_OK);
        ASSERT_EQ(capsule.SetInputChannels(0, 2), S_OK);
        ASSERT_EQ(capsule.Pause(), S_OK);
        ASSERT_EQ(capsule.Run(), S_OK);

        // The same path in process, switched on from the second block.
        EqFilterDsp expected;
        EqParamValues values = EqFilterParams::Neutrals();
        values[kEqTypeParam + 1] = 0.0f;
        values[kEqFrequencyParam + 1] = 1.0f / 21;
        values[kEqGainParam + 1] = 5.0f / 6;
        for (std::int64_t block = 0; block < 4; ++block) {
            const std::int64_t first = block * kEqcFrames;
            std::vector<float> in(kEqcFrames * 2);
            for (LONG f = 0; f < kEqcFrames; ++f)
                for (int c = 0; c < 2; ++c)
                    in[f * 2 + c] = EqcInput(first + f, c);
            ComPtr<IMediaSample> s;
            ASSERT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
            BYTE* p = nullptr;
            ASSERT_EQ(s->GetPointer(&p), S_OK);
            std::memcpy(p, in.data(), in.size() * 4);
            // The length is in bytes: 8 per frame for two 4-byte floats.
            ASSERT_EQ(s->SetActualDataLength(kEqcFrames * 8), S_OK);
            // The second block starts at 16,000, the very time of the switch's envelope, so the
            // change takes effect from its first frame.
            REFERENCE_TIME start = EqcTime(first);
            REFERENCE_TIME stop = EqcTime(first + kEqcFrames);
            s->SetTime(&start, &stop);
            ASSERT_EQ(capsule.PutInput(0, s.Get()), S_OK);
            IMediaSample* out = nullptr;
            ASSERT_EQ(capsule.GetOutput(0, &out), S_OK);
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(out->GetActualDataLength(), kEqcFrames * 8);
            BYTE* q = nullptr;
            out->GetPointer(&q);
            std::vector<float> result(in.size());
            // Copied out before Release, since the buffer may be reused once the sample is given
            // back.
            std::memcpy(result.data(), q, result.size() * 4);
            out->Release();

            values[kEqSwitchParam + 1] = block >= 1 ? 1.0f : 0.0f;
            // The same object serves all four blocks, because a filter's output depends on the
            // samples before it. A new one for each block would lose that history and stop
            // matching from the third block on.
            expected.Configure(values, static_cast<float>(kEqcRate));
            std::vector<float> reference(in.size());
            expected.Process(in.data(), reference.data(), kEqcFrames, 2);
            // Exact equality holds because both sides run the same arithmetic on the same block
            // sizes; splitting or reordering the work in one of them could change the last bits.
            EXPECT_EQ(result, reference) << "block " << block;
            if (block == 0)
                EXPECT_EQ(result, in);  // every band still off
            else
                EXPECT_NE(result, in);
        }
        ASSERT_EQ(capsule.Stop(), S_OK);
    }
    engine->Decommit();
    ProgramAudRefClockHook().ReleaseAudRefClock();
    // Called while the library is still loaded, and only after the scope above has released the
    // filter's objects.
    auto unreg = lib.function<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(unreg(), S_OK);
}

}  // namespace
