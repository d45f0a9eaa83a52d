// The cached time value: when its other form is converted (once after each
// Set, never for the form it holds), which converter it keeps, and what Init
// leaves alone.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "model/time/cached_time.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_time_server.h"

namespace {

using model_test::kQuarter;
using model_test::Sec;
using vexil_test::FakeTimeServer;

class CachedTimeTest : public ::testing::Test {
protected:
    // 100 BPM, 44100 Hz: a quarter is 0.6 s.
    FakeTimeServer server;
    FakeTimeServer other;
};

TEST_F(CachedTimeTest, ConvertsOnceAfterEachSet) {
    CachedTime ct(&server, 0);
    ct.Set(CXTime(&server, kQuarter));
    EXPECT_TRUE(ct.IsDirty());

    // The form it holds needs no conversion.
    EXPECT_EQ(ct.Get(CachedTime::kTicks).GetTicks64(), kQuarter);
    EXPECT_EQ(server.conversions, 0);

    const CXTime s1 = ct.Get(CachedTime::kSeconds);
    EXPECT_FALSE(s1.IsTickForm());
    EXPECT_DOUBLE_EQ(s1.GetSeconds(), 0.6);
    EXPECT_EQ(server.conversions, 1);
    EXPECT_FALSE(ct.IsDirty());
    EXPECT_DOUBLE_EQ(ct.Get(CachedTime::kSeconds).GetSeconds(), 0.6);
    EXPECT_EQ(server.conversions, 1);

    ct.Set(CXTime(&server, 2 * kQuarter));
    EXPECT_DOUBLE_EQ(ct.Get(CachedTime::kSeconds).GetSeconds(), 1.2);
    EXPECT_EQ(server.conversions, 2);

    // A seconds value caches its ticks.
    ct.Set(Sec(0.3, &server));
    EXPECT_DOUBLE_EQ(ct.Get(CachedTime::kSeconds).GetSeconds(), 0.3);
    EXPECT_EQ(server.conversions, 2);
    const CXTime ticks = ct.Get(CachedTime::kTicks);
    EXPECT_TRUE(ticks.IsTickForm());
    EXPECT_EQ(ticks.GetTicks64(), kQuarter / 2);
    EXPECT_EQ(ct.Get(CachedTime::kTicks).GetTicks64(), kQuarter / 2);
    EXPECT_EQ(server.conversions, 3);

    // A copy carries the clean cache along.
    const CachedTime copy = ct;
    EXPECT_EQ(copy.Get(CachedTime::kTicks).GetTicks64(), kQuarter / 2);
    EXPECT_EQ(server.conversions, 3);
}

TEST_F(CachedTimeTest, SecondsAreThoseOfTheNearestSample) {
    CachedTime ct(&server, 0);
    // One tick is 0.000625 s: 27.5625 samples at 44100 Hz, so 28.
    ct.Set(CXTime(&server, std::int32_t{1}));
    EXPECT_DOUBLE_EQ(ct.Get(CachedTime::kSeconds).GetSeconds(), 28.0 / 44100.0);
    server.sampleRate = 1000;
    ct.Set(CXTime(&server, std::int32_t{1}));
    EXPECT_DOUBLE_EQ(ct.Get(CachedTime::kSeconds).GetSeconds(), 0.001);
}

TEST_F(CachedTimeTest, KeepsItsOwnConverterAndTakesOneOnlyWhenItHasNone) {
    {
        CachedTime ct(&server, 0);
        EXPECT_EQ(server.refs, 1u);
        ct.Set(CXTime(&other, kQuarter));
        EXPECT_EQ(other.refs, 0u);
        EXPECT_EQ(ct.GetValue().GetConverter(), &server);
        EXPECT_EQ(ct.GetValue().GetTicks64(), kQuarter);
        ct.Get(CachedTime::kSeconds);
        EXPECT_EQ(server.conversions, 1);
        EXPECT_EQ(other.conversions, 0);
    }
    EXPECT_EQ(server.refs, 0u);

    CachedTime unbound;
    unbound.Set(CXTime(&other, kQuarter));
    EXPECT_EQ(unbound.GetValue().GetConverter(), &other);
    EXPECT_EQ(other.refs, 1u);  // held by the value alone
    EXPECT_DOUBLE_EQ(unbound.Get(CachedTime::kSeconds).GetSeconds(), 0.6);
    EXPECT_EQ(other.conversions, 1);

    // Setting a record from its own value only marks the cache stale.
    unbound.Set(unbound.GetValue());
    EXPECT_TRUE(unbound.IsDirty());
    EXPECT_EQ(unbound.GetValue().GetTicks64(), kQuarter);
}

TEST_F(CachedTimeTest, InitBindsAndMarksStaleWithoutTouchingTheValue) {
    CachedTime ct;
    ct.Init(&server);
    EXPECT_TRUE(ct.IsFresh());
    EXPECT_TRUE(ct.IsDirty());
    EXPECT_EQ(ct.GetValue().GetTicks64(), 0);
    EXPECT_EQ(server.refs, 1u);
    ct.Init(&server);  // already bound: no new references
    EXPECT_EQ(server.refs, 1u);

    ct.Set(CXTime(&server, kQuarter));
    EXPECT_FALSE(ct.IsFresh());
    ct.Get(CachedTime::kSeconds);
    EXPECT_FALSE(ct.IsDirty());

    // Rebinding to another converter releases the first and leaves the value.
    ct.Init(&other);
    EXPECT_EQ(server.refs, 0u);
    EXPECT_EQ(other.refs, 1u);
    EXPECT_TRUE(ct.IsFresh());
    EXPECT_TRUE(ct.IsDirty());
    EXPECT_EQ(ct.GetValue().GetTicks64(), kQuarter);
    other.tempo().GetEntry(0)->tempo = 12000;
    other.tempo().Recalculate(nullptr, 0);
    EXPECT_DOUBLE_EQ(ct.Get(CachedTime::kSeconds).GetSeconds(), 0.5);

    ct.SetConverter(&server);
    EXPECT_EQ(other.refs, 0u);
    EXPECT_EQ(server.refs, 1u);
    EXPECT_FALSE(ct.IsDirty());  // SetConverter leaves the flags
}

}  // namespace
