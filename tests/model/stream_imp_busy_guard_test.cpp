// The container busy guard: nesting on one thread, exclusion between
// threads, and the try form that engine readers use to skip a cycle. The
// Stress suite is meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/seq/seq_cont_busy_guard.h"

namespace {

TEST(SeqContBusyGuard, NullContainerDoesNothing) {
    CSeqContBusyGuard guard(nullptr);
    EXPECT_TRUE(guard.Entered());
    EXPECT_FALSE(guard.IsOutermost());
    CSeqContBusyGuard tried(nullptr, CSeqContBusyGuard::kTry);
    EXPECT_TRUE(tried.Entered());
}

TEST(SeqContBusyGuard, NestsOnOneThreadAndOnlyTheOutermostReleases) {
    CSeqContSpinWords words;
    {
        CSeqContBusyGuard outer(&words);
        EXPECT_TRUE(outer.IsOutermost());
        EXPECT_NE(words.busy.load(), 0u);
        {
            CSeqContBusyGuard inner(&words);
            EXPECT_TRUE(inner.Entered());
            EXPECT_FALSE(inner.IsOutermost());
            CSeqContBusyGuard tried(&words, CSeqContBusyGuard::kTry);
            EXPECT_TRUE(tried.Entered());
        }
        EXPECT_NE(words.busy.load(), 0u);  // still held by the outer guard
    }
    EXPECT_EQ(words.busy.load(), 0u);
    EXPECT_EQ(words.guard.load(), 0u);
}

TEST(SeqContBusyGuard, TryFormSkipsWhileAnotherThreadHoldsTheContainer) {
    CSeqContSpinWords words;
    bool whileHeld = true;
    bool afterRelease = false;
    {
        CSeqContBusyGuard held(&words);
        std::thread reader([&] {
            CSeqContBusyGuard tried(&words, CSeqContBusyGuard::kTry);
            whileHeld = tried.Entered() || tried.IsOutermost();
        });
        reader.join();
    }
    std::thread reader([&] {
        CSeqContBusyGuard tried(&words, CSeqContBusyGuard::kTry);
        afterRelease = tried.Entered() && tried.IsOutermost();
    });
    reader.join();
    EXPECT_FALSE(whileHeld);
    EXPECT_TRUE(afterRelease);
    EXPECT_EQ(words.busy.load(), 0u);
}

// A second thread that asks for a held container waits until it is
// released: it must see what the holder wrote before releasing. `shared` is
// a plain variable, so an entry before the release is also a data race that
// ThreadSanitizer reports.
TEST(SeqContBusyGuardStress, WaiterEntersOnlyAfterTheRelease) {
    for (int round = 0; round < 50; ++round) {
        CSeqContSpinWords words;
        int shared = 0;
        std::atomic<bool> waiting{false};
        int seen = -1;
        std::thread waiter;
        {
            CSeqContBusyGuard held(&words);
            waiter = std::thread([&] {
                waiting.store(true);
                CSeqContBusyGuard guard(&words);
                seen = shared;
            });
            while (!waiting.load())
                std::this_thread::yield();
            shared = 1;
        }
        waiter.join();
        EXPECT_EQ(seen, 1) << round;
    }
}

// Two editing threads take the guard, nest it, and change plain data; an
// engine thread reads the same data with the try form and skips while busy.
TEST(SeqContBusyGuardStress, TwoThreadsNeverOverlap) {
    constexpr int kRounds = 20000;
    CSeqContSpinWords words;
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    std::atomic<bool> stop{false};
    std::atomic<long> engineReads{0};

    auto edit = [&] {
        for (int i = 0; i < kRounds; ++i) {
            CSeqContBusyGuard guard(&words);
            CSeqContBusyGuard nested(&words);
            overlapped = overlapped || inside != 0;
            ++inside;
            ++counter;
            --inside;
        }
    };
    std::thread engine([&] {
        while (!stop.load()) {
            CSeqContBusyGuard tried(&words, CSeqContBusyGuard::kTry);
            if (!tried.Entered())
                continue;  // skip this cycle
            overlapped = overlapped || inside != 0;
            engineReads.fetch_add(counter >= 0 ? 1 : 0);
        }
    });
    std::thread a(edit);
    std::thread b(edit);
    a.join();
    b.join();
    stop.store(true);
    engine.join();
    EXPECT_EQ(counter, 2L * kRounds);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(words.busy.load(), 0u);
}

}  // namespace
