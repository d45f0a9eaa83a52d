/*
 * Checks how parameter automation turns envelope segments in reference time into nodes in sample
 * time, and how a track reads them back as its position moves. A typical test delivers segments
 * with AddEnvelope, moves the position with Seek, then compares nodes, values, the current node
 * index or the track's merged change points. Parameters made in one fixture test share that test's
 * track, so they share its position and its change point list. Call order matters: whether a value
 * set by hand survives a seek depends on the position relative to the first node and on any
 * capture in force.
 */
#include "audio/plugins/params/auto_track.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kAtRate = 48000;
constexpr std::int64_t kAtSecond = 10000000;  // reference time units

// The fixed rate keeps expected times easy to work out: second n is sample 48000 * n, and one
// sample is about 208.3 reference units.
class AtHost final : public CAutoTrackHost {
public:
    std::uint32_t GetSampleRate() const override { return kAtRate; }
    std::int32_t GetPlayPosition() const override { return 0; }
};

// The casts truncate, so times should be whole numbers of reference units; 1.5 s gives exactly
// 15000000. The trailing 0 leaves the segment's flags clear.
MP_ENVELOPE_SEGMENT AtSeg(double startSec, double endSec, float from, float to,
                           MP_CURVE_TYPE curve) {
    return {static_cast<std::int64_t>(startSec * kAtSecond),
            static_cast<std::int64_t>(endSec * kAtSecond), from, to, static_cast<std::int32_t>(curve), 0};
}

// Adding 0.5 rounds non-negative times to the nearest sample: 150 s gives 7200000. At 48 kHz the
// result fits 32 bits up to about 44739 s.
std::int32_t AtSamples(double seconds) {
    return static_cast<std::int32_t>(seconds * kAtRate + 0.5);
}

// In the expected nodes, curve 1 is linear, 0 a jump that holds its value, and -2 the square
// curve.
struct AtNodeExpect {
    std::int32_t time;
    float value;
    std::int32_t curve;
};

void AtExpectNodes(const CAutoParam& p, const std::vector<AtNodeExpect>& want) {
    const auto& nodes = p.Nodes();
    // A fatal assertion returns from this helper only, which keeps the loop from indexing past a
    // shorter node list; the calling test carries on.
    ASSERT_EQ(nodes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].time, want[i].time);
        EXPECT_NEAR(nodes[i].value, want[i].value, 1e-6);
        EXPECT_EQ(nodes[i].curve, want[i].curve);
    }
}

class AutoTrackTest : public ::testing::Test {
protected:
    // Must be declared before the track, which is given its address: members are built in this
    // order and destroyed in reverse, so the host outlives the track.
    AtHost host;
    CAutoTrack track{&host, 0};

    CAutoParam& NewParam(float def = 0.0f, std::int32_t mapping = CAutoParam::kLinear) {
        // Has to be EXPECT, since fatal assertions need a function returning void. New parameters
        // go to the end of the list, so the last index is the one just added.
        EXPECT_EQ(track.AddParam(def), S_OK);
        CAutoParam& p = *track.Param(track.ParamCount() - 1);
        p.SetRange(0.0f, 1.0f, mapping);
        return p;
    }
};

}  // namespace

// Conversion rounds to the nearest sample and saturates at 0x7FFFFFFF. 40000 s at 48 kHz is
// 1920000000 and still fits, while 24 h would be 4147200000 and does not.
TEST(AutoTrackConversion, ReferenceTimesBecomeSamples) {
    struct Case {
        std::int64_t rt;
        std::int32_t want;
    } cases[] = {
        {0, 0},
        {kAtSecond, 48000},
        {104, 0},           // 0.4992 samples rounds down
        {105, 1},           // 0.504 rounds up
        {864000000000LL, 0x7FFFFFFF},
        {864000000000LL + 5, 0x7FFFFFFF},
        {863999999999LL, 0x7FFFFFFF},  // 24 h less a tick still exceeds 32 bits at 48 kHz
        {400000000000LL, 1920000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rt);
        EXPECT_EQ(AutoRefTimeToSamples(c.rt, kAtRate), c.want);
    }
    // At 8 kHz a full day is only 691200000 samples, so a tick less does not saturate; it rounds
    // up to the full count.
    EXPECT_EQ(AutoRefTimeToSamples(863999999999LL, 8000), 691200000);
    EXPECT_EQ(AutoRefTimeToSamples(86399999999LL, 8000), 69120000);
}

// Switch parameters turn a ramp into jump nodes holding 0 or 1, split at 0.5: 0.6 to 0.9 stays on
// one side and gives one node. The 300 s case spans 3000000000 reference units, more than a signed
// 32-bit integer holds, so its crossing at 150 s needs wider arithmetic.
TEST_F(AutoTrackTest, EnvelopesBecomeNodes) {
    struct Case {
        const char* name;
        std::int32_t mapping;
        std::vector<MP_ENVELOPE_SEGMENT> segments;
        std::vector<AtNodeExpect> want;
    } cases[] = {
        {"jump keeps only its end value at its start",
         CAutoParam::kLinear,
         {AtSeg(1, 2, 0.2f, 0.8f, MP_CURVE_JUMP)},
         {{48000, 0.8f, 0}}},
        {"linear gets a start node and a closing jump",
         CAutoParam::kLinear,
         {AtSeg(1, 2, 0.2f, 0.8f, MP_CURVE_LINEAR)},
         {{48000, 0.2f, 1}, {96000, 0.8f, 0}}},
        {"a next segment replaces the end node",
         CAutoParam::kLinear,
         {AtSeg(1, 2, 0.2f, 0.8f, MP_CURVE_LINEAR), AtSeg(2, 3, 0.6f, 0.4f, MP_CURVE_SQUARE)},
         {{48000, 0.2f, 1}, {96000, 0.6f, -2}, {144000, 0.4f, 0}}},
        {"sine is linear",
         CAutoParam::kLinear,
         {AtSeg(0, 1, 0.0f, 1.0f, MP_CURVE_SINE)},
         {{0, 0.0f, 1}, {48000, 1.0f, 0}}},
        {"an empty segment is a jump to its end value",
         CAutoParam::kLinear,
         {AtSeg(1, 1, 0.3f, 0.7f, MP_CURVE_LINEAR)},
         {{48000, 0.7f, 0}}},
        {"a switch crosses at half way",
         CAutoParam::kSwitch,
         {AtSeg(0, 1, 0.0f, 1.0f, MP_CURVE_LINEAR)},
         {{0, 0.0f, 0}, {24000, 1.0f, 0}}},
        {"a switch crossing of a long segment",
         CAutoParam::kSwitch,
         {AtSeg(0, 300, 1.0f, 0.0f, MP_CURVE_LINEAR)},
         {{0, 1.0f, 0}, {AtSamples(150), 0.0f, 0}}},
        {"a switch that does not cross gets one node",
         CAutoParam::kSwitch,
         {AtSeg(0, 1, 0.6f, 0.9f, MP_CURVE_LINEAR)},
         {{0, 1.0f, 0}}},
        {"a day or more is the last sample time",
         CAutoParam::kLinear,
         {AtSeg(24 * 3600.0, 25 * 3600.0, 0.1f, 0.5f, MP_CURVE_JUMP)},
         {{0x7FFFFFFF, 0.5f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parameter for each case keeps nodes of earlier cases out of the comparison.
        CAutoParam& p = NewParam(0.0f, c.mapping);
        ASSERT_EQ(p.AddEnvelope(static_cast<std::uint32_t>(c.segments.size()), c.segments.data()),
                  S_OK);
        AtExpectNodes(p, c.want);
    }
}

TEST_F(AutoTrackTest, LaterDeliveryReplacesItsRangeAndDropsThePast) {
    CAutoParam& p = NewParam();
    const MP_ENVELOPE_SEGMENT first[] = {AtSeg(0, 1, 0.0f, 1.0f, MP_CURVE_LINEAR),
                                          AtSeg(1, 2, 1.0f, 0.5f, MP_CURVE_LINEAR)};
    p.AddEnvelope(2, first);
    // A second delivery starting at the end node of the first segment: that
    // node is overwritten, the node inside the new range goes.
    const MP_ENVELOPE_SEGMENT second[] = {AtSeg(1, 3, 0.2f, 0.4f, MP_CURVE_LINEAR)};
    // Before this call the nodes stand at 0, 48000 and 96000. The new range runs from 48000 to
    // 144000, so 48000 is rewritten with 0.2 and 96000 disappears.
    p.AddEnvelope(1, second);
    AtExpectNodes(p, {{0, 0.0f, 1}, {48000, 0.2f, 1}, {144000, 0.4f, 0}});

    // Once the position passed the second node, zero segments drop only the
    // nodes before the current one.
    track.Seek(60000, false);
    ASSERT_EQ(p.Current(), 1);
    p.AddEnvelope(0, nullptr);
    AtExpectNodes(p, {{48000, 0.2f, 1}, {144000, 0.4f, 0}});
    // Still the node at 48000: its index drops from 1 to 0 because the node before it was removed.
    EXPECT_EQ(p.Current(), 0);
}

TEST_F(AutoTrackTest, SeekingReadsTheEnvelope) {
    CAutoParam& p = NewParam(0.25f);
    // No nodes: the mapped default, held.
    track.Seek(1000, false);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.25f);

    const MP_ENVELOPE_SEGMENT seg[] = {AtSeg(1, 2, 0.2f, 0.8f, MP_CURVE_LINEAR)};
    p.AddEnvelope(1, seg);
    // Until the envelope took over, the default stays held.
    track.Seek(0, false);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.25f);
    // Sample 72000 is half way between the nodes at 48000 and 96000, so 0.2 + 0.5 * 0.6 = 0.5.
    track.Seek(72000, false);
    EXPECT_NEAR(p.GetValue(), 0.5f, 1e-6);
    // Back before the first node the parameter holds the first node's value.
    track.Seek(0, false);
    EXPECT_EQ(p.Current(), -1);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.2f);
    // Relative seeks move through the nodes; the envelope takes over.
    track.Seek(72000, true);
    EXPECT_EQ(p.Current(), 0);
    EXPECT_FALSE(p.Held());
    EXPECT_NEAR(p.GetValue(), 0.5f, 1e-6);
    // The position becomes 72000 + 48000 = 120000, past the last node, whose value then holds.
    track.Seek(48000, true);
    EXPECT_EQ(p.Current(), 1);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.8f);
    // Backwards, relative: never below zero, and the current node follows.
    track.Seek(-1000000, true);
    EXPECT_EQ(track.Now(), 0);
    EXPECT_EQ(p.Time(), 0);
    // Moving back relatively stops at the first node, although time 0 lies before it; the absolute
    // seek to 0 above gave -1.
    EXPECT_EQ(p.Current(), 0);

    // Starts at a value no node index here can have, so the check shows that ValueAtTime writes
    // it. At 84000 the segment is three quarters done: 0.2 + 0.75 * 0.6 = 0.65.
    int index = 7;
    EXPECT_NEAR(p.ValueAtTime(84000, &index), 0.65, 1e-6);
    EXPECT_EQ(index, 0);
    // Ahead of the first node this query gives 0.0, neither the default 0.25 nor the first node's
    // 0.2. The index pointer may be null.
    EXPECT_EQ(p.ValueAtTime(100, nullptr), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(p.ValueAtTime(200000, &index)), 0.8f);
    EXPECT_EQ(index, 1);
}

TEST_F(AutoTrackTest, HeldValueLastsUntilTheNextSeekUnlessCaptured) {
    CAutoParam& p = NewParam();
    const MP_ENVELOPE_SEGMENT seg[] = {AtSeg(0, 1, 0.0f, 1.0f, MP_CURVE_LINEAR)};
    p.AddEnvelope(1, seg);
    track.Seek(24000, false);
    ASSERT_NEAR(p.GetValue(), 0.5f, 1e-6);

    p.SetValue(0.9);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.9f);
    // Inside the envelope a value set by hand lasts only until the position moves; the curve then
    // resumes at 24000 + 64 = 24064.
    track.Seek(64, true);
    EXPECT_NEAR(p.GetValue(), 24064.0 / 48000.0, 1e-6);

    // Grabbed: the value stays until released.
    track.BeginCapture(0, 0, 1);
    p.SetValue(0.1);
    track.Seek(64, true);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.1f);
    track.EndCapture(0, 0, 1);
    // Release takes effect without another seek. The position kept moving during the capture, so
    // the value is read at 24064 + 64 = 24128.
    EXPECT_NEAR(p.GetValue(), 24128.0 / 48000.0, 1e-6);
}

TEST_F(AutoTrackTest, SetValueBeforeTheFirstNodeLasts) {
    CAutoParam& p = NewParam();
    p.SetValue(0.7);
    track.Seek(64, true);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.7f);

    const MP_ENVELOPE_SEGMENT seg[] = {AtSeg(1, 2, 0.2f, 0.8f, MP_CURVE_LINEAR)};
    p.AddEnvelope(1, seg);
    // The first node is at 48000 and the position is still 64, so the envelope has not taken over
    // and the next seek keeps 0.3.
    p.SetValue(0.3);
    track.Seek(64, true);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.3f);
}

TEST_F(AutoTrackTest, PunchWindowHoldsTheValueInside) {
    CAutoParam& p = NewParam();
    const MP_ENVELOPE_SEGMENT seg[] = {AtSeg(0, 4, 0.0f, 1.0f, MP_CURVE_LINEAR)};
    p.AddEnvelope(1, seg);
    track.Seek(0, false);
    ASSERT_EQ(track.BeginCapture(0, 1 * kAtSecond, 0), S_OK);
    ASSERT_EQ(track.EndCapture(0, 2 * kAtSecond, 0), S_OK);
    EXPECT_EQ(track.RangeStart(), 48000);
    EXPECT_EQ(track.RangeEnd(), 96000);
    const std::vector<std::int32_t> points = track.ChangePoints();
    // The window's edges are merged with the node times 0 and 192000, so both edges count as
    // change points.
    EXPECT_EQ(points, (std::vector<std::int32_t>{0, 48000, 96000, 192000}));

    track.Seek(48000, false);
    EXPECT_TRUE(p.InCapture());
    const float inside = p.GetValue();
    EXPECT_NEAR(inside, 0.25f, 1e-6);
    // At 72000 the envelope itself would give 0.375; the window keeps the 0.25 read at its start.
    // The window includes its start sample but not its end.
    track.Seek(24000, true);
    EXPECT_FLOAT_EQ(p.GetValue(), inside);
    track.Seek(24000, true);  // at the window end: outside again
    EXPECT_FALSE(p.InCapture());
    EXPECT_NEAR(p.GetValue(), 0.5f, 1e-6);

    EXPECT_EQ(track.BeginCapture(3, 0, 0), E_INVALIDARG);
}

TEST_F(AutoTrackTest, FlushKeepsItsEndNodeAndTheFirstNodeBeforeIt) {
    CAutoParam& p = NewParam();
    const MP_ENVELOPE_SEGMENT seg[] = {AtSeg(1, 2, 0.1f, 0.2f, MP_CURVE_JUMP),
                                        AtSeg(2, 3, 0.3f, 0.4f, MP_CURVE_JUMP),
                                        AtSeg(3, 4, 0.5f, 0.6f, MP_CURVE_JUMP)};
    p.AddEnvelope(3, seg);
    AtExpectNodes(p, {{48000, 0.2f, 0}, {96000, 0.4f, 0}, {144000, 0.6f, 0}});

    // Starting after the first node: it stays (a jump node marks the start),
    // the node inside goes, the node at the end stays.
    p.FlushEnvelope(kAtSecond * 3 / 2, 3 * kAtSecond);
    AtExpectNodes(p, {{48000, 0.2f, 0}, {72000, 0.2f, 0}, {144000, 0.6f, 0}});
    EXPECT_EQ(track.ChangePoints(), (std::vector<std::int32_t>{48000, 72000, 144000}));

    // Starting at the first node: it goes too.
    p.FlushEnvelope(kAtSecond, 3 * kAtSecond);
    AtExpectNodes(p, {{144000, 0.6f, 0}});
    EXPECT_EQ(track.ChangePoints(), (std::vector<std::int32_t>{144000}));

    // Everything: no nodes, the value is held again.
    p.FlushEnvelope(0, 0x7FFFFFFFFFFFLL);
    EXPECT_TRUE(p.Nodes().empty());
    EXPECT_TRUE(p.Held());
    EXPECT_TRUE(track.ChangePoints().empty());
}

TEST_F(AutoTrackTest, StepsReproduceEveryCurve) {
    const MP_CURVE_TYPE curves[] = {MP_CURVE_LINEAR, MP_CURVE_SQUARE, MP_CURVE_INVSQUARE,
                                    MP_CURVE_SINE};
    for (MP_CURVE_TYPE curve : curves) {
        SCOPED_TRACE(static_cast<int>(curve));
        CAutoParam& p = NewParam();
        const MP_ENVELOPE_SEGMENT seg[] = {AtSeg(0, 1, 0.9f, 0.1f, curve)};
        p.AddEnvelope(1, seg);
        double value = 0, step = 0, step2 = 0;
        // Seeks the parameter directly, not through the track. Landing on the node at 0 ends the
        // held state, which the assertion below requires before curve values are compared.
        p.Seek(0, false);
        ASSERT_FALSE(p.Held());
        const std::int32_t t0 = 1000;
        p.ValueAndSteps(t0, 0, &value, &step, &step2);
        for (std::int32_t t = t0; t < t0 + 1500; ++t) {
            ASSERT_NEAR(value, p.ValueAt(t, 0), 1e-6) << t;
            // Forward differences: a linear or quadratic curve has a constant second difference,
            // so two additions give the next sample. The value must advance before the step
            // changes, or each sample would be off by step2.
            value += step;
            step += step2;
        }
        // At or past the last node: flat at the last value.
        p.ValueAndSteps(48000, 1, &value, &step, &step2);
        EXPECT_FLOAT_EQ(static_cast<float>(value), 0.1f);
        EXPECT_EQ(step, 0.0);
        EXPECT_EQ(step2, 0.0);
    }
}

TEST_F(AutoTrackTest, ChangePointsFollowNodesAndPosition) {
    CAutoParam& a = NewParam();
    CAutoParam& b = NewParam();
    const MP_ENVELOPE_SEGMENT sa[] = {AtSeg(1, 2, 0.0f, 1.0f, MP_CURVE_LINEAR)};
    const MP_ENVELOPE_SEGMENT sb[] = {AtSeg(1.5, 1.5, 0.0f, 1.0f, MP_CURVE_JUMP)};
    track.Seek(80000, false);
    EXPECT_EQ(track.ChangeIndex(), -1);
    a.AddEnvelope(1, sa);
    // With the position at 80000, the index names the last change point at or before it: 48000
    // here, then 72000 once the second parameter's jump is merged in.
    EXPECT_EQ(track.ChangeIndex(), 0);
    b.AddEnvelope(1, sb);
    EXPECT_EQ(track.ChangePoints(), (std::vector<std::int32_t>{48000, 72000, 96000}));
    EXPECT_EQ(track.ChangeIndex(), 1);
    EXPECT_EQ(track.NextChangePoint(), 96000);
    track.Seek(96000, false);
    // A point equal to the position counts as reached, and 0x7FFFFFFF means that none follows.
    EXPECT_EQ(track.NextChangePoint(), 0x7FFFFFFF);

    EXPECT_EQ(track.RemoveParam(2), E_INVALIDARG);
    EXPECT_EQ(track.RemoveParam(-1), E_INVALIDARG);
    EXPECT_EQ(track.RemoveParam(0), S_OK);
    EXPECT_EQ(track.ParamCount(), 1);
    // The remaining parameter moves down to index 0 but keeps its address, so references to it
    // stay valid when another is removed.
    EXPECT_EQ(track.Param(0), &b);
}

// A parameter works without a track here. Map clamps to the range, and a switch turns on at
// exactly 0.5.
TEST(AutoTrackMapping, RangesAndTapers) {
    CAutoParam p(0.5f);
    EXPECT_FLOAT_EQ(p.GetValue(), 0.5f);
    EXPECT_TRUE(p.Held());
    p.SetRange(0.0f, 1.0f, CAutoParam::kFaderTaper);
    EXPECT_DOUBLE_EQ(p.Map(101.0 / 127.0), 1.0);
    EXPECT_EQ(p.Map(-1.0), 0.0f);
    p.SetRange(0.0f, 1.0f, CAutoParam::kSwitch);
    EXPECT_EQ(p.Map(0.5), 1.0f);
    EXPECT_EQ(p.Map(0.49), 0.0f);
    p.SetRange(0.2f, 0.6f, CAutoParam::kLinear);
    EXPECT_FLOAT_EQ(p.Map(0.9), 0.6f);
    EXPECT_FLOAT_EQ(p.Map(0.1), 0.2f);
    // The stored value is still the constructor's 0.5 after three SetRange calls; changing the
    // range or calling Map does not rewrite it.
    EXPECT_FLOAT_EQ(p.Value(), 0.5f);
}
