// The play thread reads the loop while the user moves it: every read is one
// whole setting, never the start of one and the end of another. Run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "tests/support/fake_seq_project.h"

namespace {

class SeqLoopPointsStress : public vexil_test::SeqFixture {};

TEST_F(SeqLoopPointsStress, PlayThreadReadsOneWholeLoopWhileTheUserMovesIt) {
    CreateSeq();
    constexpr std::int64_t kTick = CSeqShuttleProps::kOneTick;
    CSeqShuttleProps near;
    near.flag1 = near.flag3 = 1;
    near.from = 10 * kTick;
    near.thru = 20 * kTick;
    CSeqShuttleProps far;
    far.from = 100000 * kTick;
    far.thru = 200000 * kTick;
    seq->SetShuttleProps(near);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> mixed{0};
    std::thread play([&] {
        while (!stop.load()) {
            const CSeq::LoopPoints loop = seq->ReadLoopPoints();
            const bool isNear = loop.on && loop.from == near.from && loop.thru == near.thru;
            const bool isFar = !loop.on && loop.from == far.from && loop.thru == far.thru;
            if (!isNear && !isFar)
                mixed.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        seq->SetShuttleProps(i % 2 ? near : far);
    while (reads.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    play.join();
    EXPECT_EQ(mixed.load(), 0);
    const CSeq::LoopPoints last = seq->ReadLoopPoints();
    EXPECT_TRUE(last.on);
    EXPECT_EQ(last.thru, near.thru);
}

}  // namespace
