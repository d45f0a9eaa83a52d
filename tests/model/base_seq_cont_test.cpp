// The container base: defaults, parenting, offsets and their cached absolute
// forms, the edge-keeping moves and the copy and swap operations.
#include "model/seq/base_seq_cont.h"

#include <gtest/gtest.h>

#include "model/time/tempo_map.h"
#include "tests/support/fake_time_server.h"

namespace {

using vexil_test::FakeTimeMapProject;
using vexil_test::FakeTimeServer;

// Raw units in one tick: 64-bit tick values carry 16 fractional bits, so 960 ticks are 62914560
// units.
constexpr std::int64_t kTick = 65536;

// The base with its protected words in reach.
class Cont final : public CBaseSeqCont {
public:
    explicit Cont(ITimeConvert* converter) : CBaseSeqCont(converter) {}
    // Gives direct write access to the base's words, which the swap test uses to plant values it
    // can recognise.
    std::uint32_t* stateWords() { return m_stateWords; }
};

class BaseSeqContTest : public ::testing::Test {
protected:
    CXTime Ticks(std::int32_t ticks) { return CXTime(&server, ticks); }
    // Builds a time in seconds form. The form is switched before the value is set, and the cast
    // drops any part of a sample; 1.2 s becomes 52920 samples at 44100 per second.
    CXTime Seconds(double seconds) {
        CXTime t(&server, std::int32_t{0});
        t.MakeSeconds();
        t.SetSamples(static_cast<std::int64_t>(seconds * 44100), 44100);
        return t;
    }
    // Drops the fraction of a tick, so a test that cares about single units compares raw values
    // instead.
    static std::int64_t TicksOf(const CXTime& t) { return t.GetTicks64() / kTick; }

    // The containers hold a pointer to this converter. They are locals of the test bodies, so they
    // are gone before the fixture destroys it.
    FakeTimeServer server;
};

TEST_F(BaseSeqContTest, NewContainerHasItsDefaults) {
    Cont a(&server);
    Cont b(&server);
    EXPECT_EQ(a.GetIndex(), -1);
    EXPECT_TRUE(a.GetName().IsEmpty());
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_TRUE(a.IsAbsolute());
    GUID ga{}, gb{};
    a.GetGuid(&ga);
    b.GetGuid(&gb);
    // An identifier has to be both set and different for each new container, hence the two checks.
    EXPECT_NE(ga, GUID{});
    EXPECT_NE(ga, gb);
    EXPECT_TRUE(a.GetStart().IsTickForm());
    EXPECT_EQ(a.GetStart().GetTicks64(), 0);
    EXPECT_EQ(a.GetAbsOffset().GetTicks64(), 0);
    EXPECT_TRUE(a.GetLength().IsTickForm());
    // The largest 32-bit tick count serves as the unbounded length, so a new container ends there
    // as well.
    EXPECT_EQ(TicksOf(a.GetLength()), 0x7FFFFFFF);
    EXPECT_EQ(TicksOf(a.GetAbsEnd()), 0x7FFFFFFF);
    EXPECT_EQ(a.stateWords()[0], 0u);
    EXPECT_EQ(a.stateWords()[1], 1u);
    EXPECT_EQ(a.stateWords()[2], 0u);
    // An unbounded length stays unbounded past a positive offset instead of
    // wrapping round to a negative end.
    a.SetOffset(Ticks(10));
    EXPECT_EQ(TicksOf(a.GetAbsEnd()), 0x7FFFFFFF);
    EXPECT_FALSE(a.GetAbsEnd().IsNegative());
}

TEST_F(BaseSeqContTest, ParentingSwitchesBetweenRelativeAndAbsolute) {
    Cont parent(&server);
    Cont child(&server);
    parent.SetOffset(Ticks(960));
    child.SetOffset(Ticks(480));
    // Read once while parentless, so that a stale cache would show.
    EXPECT_EQ(TicksOf(child.GetAbsStart()), 480);

    // The stored 480 is not rewritten, only read differently: it now counts from the parent, which
    // gives 960 + 480 = 1440.
    child.SetParent(&parent);
    EXPECT_FALSE(child.IsAbsolute());
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 1440);
    EXPECT_EQ(TicksOf(child.GetAbsStart()), 1440);
    EXPECT_EQ(child.GetGrandParent(), nullptr);

    // A moved parent reaches the child once the child is told.
    parent.SetOffset(Ticks(100));
    // The child keeps cached absolute times and does not notice the parent's move by itself. After
    // this call they are worked out again as 100 + 480 = 580.
    child.InvalidateTimes();
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 580);

    // Without a parent the same stored 480 is an absolute position again, and the cached 580 must
    // not survive.
    child.SetParent(nullptr);
    EXPECT_TRUE(child.IsAbsolute());
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 480);
    EXPECT_EQ(TicksOf(child.GetAbsStart()), 480);
}

TEST_F(BaseSeqContTest, OffsetsAreKeptRelativeToTheParent) {
    Cont grand(&server);
    Cont parent(&server);
    Cont child(&server);
    // The parents are linked before any offset is set, because SetOffset takes an absolute
    // position and subtracts the parent's at the time of the call.
    parent.SetParent(&grand);
    child.SetParent(&parent);
    EXPECT_EQ(child.GetGrandParent(), &grand);
    grand.SetOffset(Ticks(100));
    parent.SetOffset(Ticks(960));  // absolute: stored as 860 under grand

    child.SetOffset(Ticks(2000));
    CXTime relative;
    child.GetRelativeOffset(&relative);
    // The parent lies at 960 in absolute terms, so 2000 is stored as 1040.
    EXPECT_EQ(TicksOf(relative), 1040);
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 2000);

    // An offset in seconds is kept in tick form.
    child.SetOffset(Seconds(1.2));  // two quarters at 100 BPM
    EXPECT_TRUE(child.GetAbsOffset().IsTickForm());
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 1920);
}

TEST_F(BaseSeqContTest, RelativeOffsetMovesTheCachedEnd) {
    Cont parent(&server);
    parent.SetOffset(Ticks(960));
    Cont child(&server);
    child.SetParent(&parent);
    child.SetLength(Ticks(100), 0);
    // This read fills the cache with 960 + 100 = 1060, so the next check would show an end that
    // was not refreshed.
    EXPECT_EQ(TicksOf(child.GetAbsEnd()), 1060);
    // Counts from the parent: the start becomes 960 + 200 = 1160 and the end 1260.
    child.SetRelativeOffset(Ticks(200));
    EXPECT_EQ(TicksOf(child.GetAbsEnd()), 1260);
    EXPECT_EQ(TicksOf(child.GetAbsStartAs(CachedTime::kTicks)), 1160);

    // An absolute container with a parent adds the parent's offset.
    ASSERT_EQ(child.SetAbsolute(1), S_OK);
    // The argument is still relative to the parent even though the container now stores absolute
    // offsets, so 960 + 300 = 1260 is kept. Reading the relative offset takes the 960 off again.
    child.SetRelativeOffset(Ticks(300));
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 1260);
    EXPECT_EQ(TicksOf(child.GetAbsEnd()), 1360);
    CXTime relative;
    child.GetRelativeOffset(&relative);
    EXPECT_EQ(TicksOf(relative), 300);
}

TEST_F(BaseSeqContTest, SetAbsoluteKeepsThePlacementOrRefuses) {
    Cont lone(&server);
    lone.SetOffset(Ticks(50));
    // With no parent there is nothing to be relative to, so the call fails and must leave both the
    // mode and the offset of 50 alone.
    EXPECT_EQ(lone.SetAbsolute(0), E_FAIL);
    EXPECT_TRUE(lone.IsAbsolute());
    EXPECT_EQ(TicksOf(lone.GetAbsOffset()), 50);

    Cont parent(&server);
    parent.SetOffset(Ticks(960));
    Cont child(&server);
    child.SetParent(&parent);
    child.SetRelativeOffset(Ticks(40));
    // Changes the stored offset from 40 to 960 + 40 = 1000, so that the position stays where it
    // was.
    ASSERT_EQ(child.SetAbsolute(1), S_OK);
    EXPECT_TRUE(child.IsAbsolute());
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 1000);
    // Absolute now: the parent's moves no longer carry it.
    parent.SetOffset(Ticks(0));
    child.InvalidateTimes();
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 1000);
    // The parent is at 0 by now, so going back to relative stores 1000 - 0 and the child does not
    // jump back to its earlier 40.
    ASSERT_EQ(child.SetAbsolute(0), S_OK);
    EXPECT_FALSE(child.IsAbsolute());
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 1000);
}

TEST_F(BaseSeqContTest, LengthIsNeverNegativeAndFollowsTheStartsForm) {
    Cont c(&server);
    // A negative length is turned into zero rather than refused or stored.
    c.SetLength(Ticks(-5), 0);
    EXPECT_TRUE(c.GetLength().IsZero());
    EXPECT_FALSE(c.GetLength().IsNegative());

    // 100 BPM up to tick 1920, 200 BPM after it: one quarter lasts 0.6 s
    // before and 0.3 s after.
    FakeTimeMapProject project(&server);
    CTempoEntry fast;
    fast.tempo = 20000;
    fast.tick = 1920;
    ASSERT_TRUE(server.tempo().InsertEntry(&project, fast, nullptr));
    // Puts the container wholly in the fast part. Its length must be converted at that position:
    // measured from tick 0 the same 960 ticks would give 0.6 s.
    c.SetOffset(Ticks(1920));
    c.SetLength(Ticks(960), 0);
    // Changing the start to seconds also changes the form of the length, which is why the length
    // is set in ticks first.
    c.SetStart(Seconds(0.0));
    ASSERT_FALSE(c.GetLength().IsTickForm());
    EXPECT_NEAR(c.GetLength().GetSeconds(), 0.3, 1e-6);
    // The 1920 ticks before the container pass at the slower tempo and take 1.2 s; its own quarter
    // adds 0.3 s.
    EXPECT_NEAR(c.GetAbsEnd().GetSeconds(), 1.2 + 0.3, 1e-4);
}

TEST_F(BaseSeqContTest, EdgeMovesKeepTheOtherEdge) {
    Cont c(&server);
    c.SetOffset(Ticks(1000));
    c.SetStart(Ticks(100));
    c.SetLength(Ticks(500), 0);  // absolute 1100 .. 1600

    // Only the length changes: 1400 - 1100 = 300.
    EXPECT_EQ(c.SetAbsEnd(Ticks(1400)), S_OK);
    EXPECT_EQ(TicksOf(c.GetLength()), 300);
    // An end before the start at 1100 is reported as a failure, yet the call still has an effect:
    // the length is cut to zero, in tick form.
    EXPECT_EQ(c.SetAbsEnd(Ticks(1000)), E_FAIL);
    EXPECT_TRUE(c.GetLength().IsZero());
    EXPECT_TRUE(c.GetLength().IsTickForm());

    c.SetLength(Ticks(500), 0);
    // The end stays at 1600, so the start becomes 1300 - 1000 = 300 from the offset and the length
    // shrinks to 1600 - 1300 = 300.
    EXPECT_EQ(c.SetAbsStart(Ticks(1300)), S_OK);
    EXPECT_EQ(TicksOf(c.GetStart()), 300);
    EXPECT_EQ(TicksOf(c.GetLength()), 300);
    EXPECT_EQ(TicksOf(c.GetAbsEnd()), 1600);
    // Past the end: the start still moves, the length is 0.
    EXPECT_EQ(c.SetAbsStart(Ticks(1700)), E_FAIL);
    EXPECT_EQ(TicksOf(c.GetStart()), 700);
    EXPECT_TRUE(c.GetLength().IsZero());
}

TEST_F(BaseSeqContTest, MoveAbsStartToMovesTheOffsetOnly) {
    Cont parent(&server);
    parent.SetOffset(Ticks(960));
    Cont child(&server);
    child.SetParent(&parent);
    child.SetStart(Ticks(1920));  // two beats
    child.SetLength(Ticks(480), 0);
    EXPECT_EQ(TicksOf(child.GetAbsStart()), 960 + 1920);

    // Unlike SetAbsStart, this shifts the whole container. The offset becomes 5000 - 1920 = 3080,
    // stored as 2120 under the parent, and the end follows to 5480.
    EXPECT_EQ(child.MoveAbsStartTo(Ticks(5000)), S_OK);
    EXPECT_EQ(TicksOf(child.GetAbsOffset()), 5000 - 1920);
    CXTime relative;
    child.GetRelativeOffset(&relative);
    EXPECT_EQ(TicksOf(relative), 5000 - 1920 - 960);
    EXPECT_EQ(TicksOf(child.GetStart()), 1920);
    EXPECT_EQ(TicksOf(child.GetLength()), 480);
    EXPECT_EQ(TicksOf(child.GetAbsStart()), 5000);
    EXPECT_EQ(TicksOf(child.GetAbsEnd()), 5480);
}

TEST_F(BaseSeqContTest, AbsoluteFormsComeThroughTheConverter) {
    Cont c(&server);
    c.SetOffset(Ticks(960));
    c.SetLength(Ticks(960), 0);
    // These reads also fill the cached seconds, so the checks after the move would show values
    // left over from tick 960.
    EXPECT_NEAR(c.GetAbsOffsetAs(CachedTime::kSeconds).GetSeconds(), 0.6, 1e-4);
    EXPECT_NEAR(c.GetAbsStartAs(CachedTime::kSeconds).GetSeconds(), 0.6, 1e-4);
    EXPECT_NEAR(c.GetAbsEndAs(CachedTime::kSeconds).GetSeconds(), 1.2, 1e-4);
    // The caches follow a move.
    c.SetOffset(Ticks(1920));
    EXPECT_NEAR(c.GetAbsOffsetAs(CachedTime::kSeconds).GetSeconds(), 1.2, 1e-4);
    EXPECT_NEAR(c.GetAbsEndAs(CachedTime::kSeconds).GetSeconds(), 1.8, 1e-4);
}

TEST_F(BaseSeqContTest, AbsoluteTimesOfARelativeChildFollowTheTimeArithmetic) {
    // Parent offset, child offset, child start and length in UTicks; the
    // sums must saturate at the ends of the tick range as the time
    // arithmetic does.
    struct Case {
        std::int64_t parent;
        std::int64_t child;
        std::int64_t start;
        std::int64_t length;
    };
    // The first three cases stay clear of the range's ends for offset and start, with odd units
    // and negative values mixed in. The fourth starts one tick below the maximum and runs over it,
    // the fifth ends five ticks short of it, and the last goes under the minimum.
    const Case cases[] = {
        {960 * kTick, 480 * kTick, 240 * kTick, 120 * kTick + 3},
        {-960 * kTick, 100 * kTick + 7, -300 * kTick, 0},
        {-960 * kTick, 0, 0, 0x7FFFFFFFLL * kTick},
        {CXTime::kMaxUTicks - kTick, 5 * kTick, 5 * kTick, 5 * kTick},
        {CXTime::kMaxUTicks - 20 * kTick, 5 * kTick, 5 * kTick, 5 * kTick},
        {CXTime::kMinUTicks + kTick, -5 * kTick, -5 * kTick, kTick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        Cont parent(&server);
        Cont child(&server);
        parent.SetOffset(CXTime(&server, c.parent));
        child.SetParent(&parent);
        child.SetRelativeOffset(CXTime(&server, c.child));
        child.SetStart(CXTime(&server, c.start));
        child.SetLength(CXTime(&server, c.length), 0);
        // The sums are built in the order offset, start, end, since with saturation the grouping
        // matters. In the last case the start stops at the minimum and the length then lifts the
        // end one tick above it; adding everything at once would leave the end at the minimum.
        const CXTime offset = CXTime(&server, c.child) + CXTime(&server, c.parent);
        const CXTime start = offset + CXTime(&server, c.start);
        const CXTime end = start + CXTime(&server, c.length);
        // Raw values must match exactly, so a lost fraction such as the 3 or 7 extra units in the
        // table is noticed.
        EXPECT_EQ(child.GetAbsOffset().GetRawValue(), offset.GetRawValue());
        EXPECT_EQ(child.GetAbsStart().GetRawValue(), start.GetRawValue());
        EXPECT_EQ(child.GetAbsEnd().GetRawValue(), end.GetRawValue());
        // The cached values stay bound to the container's converter.
        EXPECT_EQ(child.GetAbsOffset().GetConverter(), &server);
        EXPECT_EQ(child.GetAbsStart().GetConverter(), &server);
        EXPECT_EQ(child.GetAbsEnd().GetConverter(), &server);
        // The expected value takes the same conversion path through a fresh CachedTime, which
        // allows an exact comparison in place of a tolerance.
        EXPECT_EQ(child.GetAbsEndAs(CachedTime::kSeconds).GetRawValue(),
                  CachedTime(&server, 0).Set(end).Get(CachedTime::kSeconds).GetRawValue());
        EXPECT_EQ(child.GetAbsStartAs(CachedTime::kSeconds).GetRawValue(),
                  CachedTime(&server, 0).Set(start).Get(CachedTime::kSeconds).GetRawValue());
    }
    // A start in seconds keeps its form in the absolute start.
    Cont parent(&server);
    Cont child(&server);
    parent.SetOffset(Ticks(960));
    child.SetParent(&parent);
    // The parent's 960 ticks are 0.6 s, so the sum is 1.6 s and takes the start's form, not the
    // offset's.
    child.SetStart(Seconds(1.0));
    EXPECT_FALSE(child.GetAbsStart().IsTickForm());
    EXPECT_NEAR(child.GetAbsStart().GetSeconds(), 1.6, 1e-4);
}

TEST_F(BaseSeqContTest, CopyAndSwapExchangeWhatTheySay) {
    Cont parentA(&server);
    Cont parentB(&server);
    Cont a(&server);
    Cont b(&server);
    a.SetParent(&parentA);
    b.SetParent(&parentB);
    a.SetIndex(1);
    b.SetIndex(2);
    a.SetName(u"a");
    b.SetName(u"b");
    a.SetOffset(Ticks(10));
    b.SetOffset(Ticks(20));
    b.SetStart(Ticks(5));
    b.SetLength(Ticks(7), 0);
    // parentB lies at 0, so the offset stays 20 and only the mode differs between the two
    // containers.
    ASSERT_EQ(b.SetAbsolute(1), S_OK);
    // Words 0 and 2 get values that a new container does not have, so the swap can be followed.
    b.stateWords()[0] = 9;
    b.stateWords()[2] = 8;
    GUID ga{}, gb{};
    a.GetGuid(&ga);
    b.GetGuid(&gb);

    a.SwapWith(&b);
    GUID g{};
    a.GetGuid(&g);
    EXPECT_EQ(g, gb);
    b.GetGuid(&g);
    EXPECT_EQ(g, ga);
    EXPECT_EQ(a.GetName().str(), u"b");
    EXPECT_EQ(a.GetParent(), &parentB);
    EXPECT_EQ(b.GetParent(), &parentA);
    EXPECT_EQ(a.GetIndex(), 2);
    EXPECT_TRUE(a.IsAbsolute());
    EXPECT_FALSE(b.IsAbsolute());
    EXPECT_EQ(TicksOf(a.GetAbsOffset()), 20);
    // The end is 20 + 5 + 7 = 32, made up of the offset, start and length that came over from b.
    EXPECT_EQ(TicksOf(a.GetAbsEnd()), 32);  // the cache read before is gone
    EXPECT_EQ(a.stateWords()[0], 9u);
    EXPECT_EQ(a.stateWords()[2], 8u);
    EXPECT_EQ(b.stateWords()[0], 0u);

    // Times only.
    a.SwapTimesWith(&b);
    EXPECT_EQ(a.GetName().str(), u"b");
    EXPECT_FALSE(a.IsAbsolute());
    EXPECT_EQ(TicksOf(b.GetLength()), 7);

    Cont c(&server);
    c.CopyTimesFrom(&b);
    // c has no parent here, so the copied 20, 5 and 7 alone give the end.
    EXPECT_EQ(TicksOf(c.GetAbsEnd()), 32);
    // Placement means the parent and the index; a has held parentB and 2 since the full swap.
    c.CopyPlacementFrom(&a);
    EXPECT_EQ(c.GetParent(), &parentB);
    EXPECT_EQ(c.GetIndex(), 2);
    // The GUID is copied along with the name, so c and a now share one identifier, unlike two
    // containers created separately.
    c.CopyIdentityFrom(&a);
    c.GetGuid(&g);
    EXPECT_EQ(g, gb);
    EXPECT_EQ(c.GetName().str(), u"b");
}

}  // namespace
