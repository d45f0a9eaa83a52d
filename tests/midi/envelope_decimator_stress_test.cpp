// The automation library adds and flushes envelope segments on its threads
// while playback renders the same decimator: every report must come from a
// whole segment, in order within one render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "midi/connections/envelope_segment_decimator.h"
#include "tests/support/active_time_project.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Checks as it goes: ticks rise within a render, values stay in 0..1.
class StressDecimator final : public CEnvelopeSegmentDecimator {
public:
    std::int32_t lastTick = INT32_MIN;
    int reports = 0;
    int wrong = 0;
    void Emit(double value, std::int32_t tick, BOOL) override {
        if (tick < lastTick || !(value >= 0.0 && value <= 1.0))
            ++wrong;
        lastTick = tick;
        ++reports;
    }
};

TEST(EnvelopeDecimatorStress, SegmentsArriveAndGoWhileRendering) {
    vexil_test::ScopedConfigFolder home;
    vexil_test::ActiveTimeProject project;
    StressDecimator dec;
    constexpr std::int32_t kSpan = 960 * 8;
    std::vector<_MP_ENVELOPE_SEGMENT> segments;
    for (std::int32_t t = 0; t < kSpan; t += 240) {
        const bool jump = t % 960 == 0;
        segments.push_back({project.RefTimeOf(t), project.RefTimeOf(t + 240),
                            float((t / 240) % 2), float((t / 240 + 1) % 2),
                            jump ? MP_CURVE_JUMP : MP_CURVE_LINEAR, 0});
    }
    const std::int64_t end = project.RefTimeOf(kSpan);

    std::atomic<bool> done{false};
    std::thread library([&] {
        for (int round = 0; round < 3000; ++round) {
            const std::size_t first = static_cast<std::size_t>(round) % 8;
            dec.AddEnvelope(static_cast<std::uint32_t>(segments.size() - first),
                            segments.data() + first);
            if (round % 3 == 0)
                dec.FlushEnvelope(project.RefTimeOf(960 * (round % 8)), end);
        }
        done.store(true);
    });
    int renders = 0;
    while (!done.load() || renders < 50) {
        for (std::int32_t from = 0; from < kSpan; from += 38) {
            dec.Render(from, from + 38);
        }
        ++renders;
        dec.lastTick = INT32_MIN;  // the next pass starts over at tick 0
    }
    library.join();
    EXPECT_GT(dec.reports, 0);
    EXPECT_EQ(dec.wrong, 0);
}

}  // namespace
