// The EQ filter's parameters written from a host thread while the audio thread takes its
// block snapshots and runs the signal path: every snapshot holds values in range, a busy
// writer never blocks the audio side, and the last writes are what the next block plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/plugins/eq/filter/eq_filter_dsp.h"
#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "interfaces/mp_curve_type.h"

namespace {

TEST(EqFilterParamsStress, SnapshotsStayInRangeWhileAHostThreadWrites) {
    EqFilterParams params;
    std::atomic<bool> writing{true};
    std::atomic<int> snapshots{0};
    std::atomic<bool> outOfRange{false};

    std::thread audio([&] {
        EqFilterDsp dsp;
        std::vector<float> block(64 * 2, 0.25f);
        std::int64_t time = 0;
        while (writing.load() || snapshots.load() < 100) {
            EqParamValues values{};
            if (params.TrySnapshot(time, &values)) {
                snapshots.fetch_add(1);
                for (std::uint32_t i = 0; i < kEqParamCount; ++i) {
                    const float top = i >= kEqTypeParam && i < kEqFrequencyParam ? 4.0f : 1.0f;
                    if (!(values[i] >= 0.0f && values[i] <= top))
                        outOfRange.store(true);
                }
                dsp.Configure(values, 48000.0f);
            }
            dsp.Process(block.data(), block.data(), 64, 2);
            for (float& x : block) {
                if (!std::isfinite(x))
                    outOfRange.store(true);
                x = 0.25f;
            }
            time += 13333;
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 2000; ++round) {
        const auto index = static_cast<std::uint32_t>(round % kEqParamCount);
        // EXPECT, not ASSERT: the audio thread must still be joined.
        EXPECT_EQ(params.Set(index, static_cast<float>(round % 7) - 1.0f), S_OK);
        if (round % 50 == 0) {
            MP_ENVELOPE_SEGMENT seg{round * 1000LL, round * 1000LL + 50000, 0.0f,
                                    1.0f,           MP_CURVE_LINEAR,        0};
            EXPECT_EQ(params.AddEnvelope(kEqGainParam, 1, &seg), S_OK);
        }
        if (round % 97 == 0) {
            EXPECT_EQ(params.Flush(kEqGainParam, 0, round * 1000LL), S_OK);
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(params.Flush(kEqGainParam, 0, INT64_MAX), S_OK);
    EXPECT_EQ(params.Set(kEqSwitchParam, 1.0f), S_OK);
    writing.store(false);
    audio.join();

    EXPECT_FALSE(outOfRange.load());
    EXPECT_GE(snapshots.load(), 100);
    EqParamValues last{};
    ASSERT_TRUE(params.TrySnapshot(0, &last));
    EXPECT_EQ(last[kEqSwitchParam], 1.0f);
}

}  // namespace
