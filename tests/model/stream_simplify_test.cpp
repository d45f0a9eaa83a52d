// Envelope staircases replaced by fitted curve segments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/events/shape_event.h"
#include "model/streams/shape_simplify.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/shape_events.h"

namespace {

using vexil_test::FakeProject;
using vexil_test::FakeStreamTrack;

class SimplifyTest : public testing::Test {
protected:
    ~SimplifyTest() override {
        SetWaitCursorHook(nullptr);
        while (!track.streams.empty())
            CStream::DestroyStream(track.streams.back());
    }
    void SimplifyAdd(double start, double duration, double from, double to, std::uint32_t kind) {
        ASSERT_EQ(s->InsertEventAt(s->GetEventCount(), vexil_test::ShapeEventOf(
                                                           &project.server, start, duration, from,
                                                           to, kind)),
                  1);
    }
    // One jump per 10 ms from 0 to `seconds`, valued by f(time).
    template <typename F>
    void SimplifyStaircase(double seconds, F f) {
        const int steps = static_cast<int>(std::lround(seconds / 0.01));
        for (int i = 0; i <= steps; ++i)
            SimplifyAdd(i * 0.01, 0, f(i * 0.01), f(i * 0.01), MP_CURVE_JUMP);
    }
    struct Seg {
        double start, duration, from, to;
        std::uint32_t kind;
    };
    Seg At(std::int32_t i) {
        const CShapeEvent* shape = s->GetEvent(i)->GetShape();
        return {shape->GetStart().GetSeconds(), shape->GetDuration().GetSeconds(),
                shape->GetStartValue(), shape->GetEndValue(), shape->GetCurveKind()};
    }
    // The envelope's value at a time, the way the engine reads it.
    double ValueAt(double seconds) {
        std::int64_t t = std::llround(seconds * 10'000'000);
        double v = -1;
        s->GetValueAt(&t, &v);
        return v;
    }

    FakeProject project;
    FakeStreamTrack track{&project};
    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
};

TEST_F(SimplifyTest, LinearStaircaseBecomesOneLinearSegment) {
    SimplifyStaircase(1.0, [](double t) { return t; });
    ASSERT_EQ(s->GetEventCount(), 101);
    EXPECT_EQ(s->SimplifyShapes(0, 101), S_OK);
    ASSERT_EQ(s->GetEventCount(), 1);
    const Seg seg = At(0);
    EXPECT_EQ(seg.kind, std::uint32_t{MP_CURVE_LINEAR});
    EXPECT_NEAR(seg.start, 0.0, 1e-9);
    EXPECT_NEAR(seg.duration, 1.0, 1e-6);
    EXPECT_NEAR(seg.from, 0.0, 1e-12);
    EXPECT_NEAR(seg.to, 1.0, 1e-12);
}

TEST_F(SimplifyTest, CurvedStaircasesTakeTheirCurve) {
    struct Case {
        double (*f)(double);
        std::uint32_t kind;
    };
    const Case cases[] = {
        {[](double t) { return t * t; }, MP_CURVE_SQUARE},
        {[](double t) { return 1.0 - (t - 1.0) * (t - 1.0); }, MP_CURVE_INVSQUARE},
    };
    for (const Case& c : cases) {
        while (s->GetEventCount() > 0)
            s->DeleteEvents(0, s->GetEventCount());
        SimplifyStaircase(1.0, c.f);
        EXPECT_EQ(s->SimplifyShapes(0, s->GetEventCount()), S_OK);
        ASSERT_EQ(s->GetEventCount(), 1);
        EXPECT_EQ(At(0).kind, c.kind);
    }
}

TEST_F(SimplifyTest, StaircaseThatFitsNoCurveSplitsAndKeepsItsValues) {
    // Flat at 0 for half a second, then flat at 1.
    SimplifyStaircase(1.0, [](double t) { return t < 0.5 ? 0.0 : 1.0; });
    const std::int32_t before = s->GetEventCount();
    EXPECT_EQ(s->SimplifyShapes(0, before), S_OK);
    EXPECT_GT(s->GetEventCount(), 1);
    EXPECT_LT(s->GetEventCount(), before);
    for (double t : {0.1, 0.3, 0.45})
        EXPECT_NEAR(ValueAt(t), 0.0, 0.05) << t;
    for (double t : {0.55, 0.8, 1.2})
        EXPECT_NEAR(ValueAt(t), 1.0, 0.05) << t;
}

TEST_F(SimplifyTest, LoneSegmentBeforeANonStepGetsAFlatTail) {
    SimplifyAdd(0.0, 0.5, 0.2, 0.6, MP_CURVE_LINEAR);
    SimplifyAdd(1.0, 0.5, 0.9, 0.1, MP_CURVE_LINEAR);
    EXPECT_EQ(s->SimplifyShapes(0, 2), S_OK);
    ASSERT_EQ(s->GetEventCount(), 4);
    const Seg lone = At(0), flat = At(1), ramp = At(2), next = At(3);
    EXPECT_NEAR(lone.duration, 0.5, 1e-9);
    EXPECT_EQ(flat.kind, std::uint32_t{MP_CURVE_LINEAR});
    EXPECT_NEAR(flat.start, 0.5, 1e-9);
    EXPECT_NEAR(flat.duration, 0.495, 1e-9);
    EXPECT_DOUBLE_EQ(flat.from, 0.6);
    EXPECT_DOUBLE_EQ(flat.to, 0.6);
    // Where the flat tail ends the envelope runs to the next segment.
    EXPECT_NEAR(ramp.start, 0.995, 1e-9);
    EXPECT_NEAR(ramp.start + ramp.duration, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(ramp.from, 0.6);
    EXPECT_DOUBLE_EQ(ramp.to, 0.9);
    EXPECT_NEAR(next.start, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(next.from, 0.9);
}

std::vector<bool> g_simplifyCursor;
void SimplifyCursorHook(bool busy) {
    g_simplifyCursor.push_back(busy);
}

TEST_F(SimplifyTest, CountsAndSharedData) {
    SimplifyStaircase(0.2, [](double t) { return t; });
    const std::int32_t n = s->GetEventCount();
    g_simplifyCursor.clear();
    SetWaitCursorHook(&SimplifyCursorHook);
    EXPECT_EQ(s->SimplifyShapes(0, -1), E_INVALIDARG);
    EXPECT_EQ(s->SimplifyShapes(0, 0), S_OK);
    EXPECT_EQ(s->GetEventCount(), n);
    EXPECT_TRUE(g_simplifyCursor.empty());

    // A stream sharing the events keeps the staircase.
    CStream* other = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    ASSERT_EQ(other->ShareDataWith(s), 1);
    ASSERT_EQ(other->GetData(), s->GetData());
    EXPECT_EQ(s->SimplifyShapes(0, n), S_OK);
    EXPECT_EQ(s->GetEventCount(), 1);
    EXPECT_EQ(other->GetEventCount(), n);
    EXPECT_NE(other->GetData(), s->GetData());
    EXPECT_EQ(g_simplifyCursor, (std::vector<bool>{true, false}));
}

TEST(ShapeFitTest, ShortRunsAndLoneGapsAreJumps) {
    std::vector<CShapePair> pairs{{0.0, 0.0}};
    std::int32_t length = 0;
    EXPECT_EQ(FitCurveKind(pairs, &length), std::uint32_t{MP_CURVE_JUMP});
    length = 1;
    EXPECT_EQ(FitCurveKind(pairs, &length), std::uint32_t{MP_CURVE_JUMP});
    // Two points a second apart: the held value is far from every curve.
    pairs = {{0.0, 0.0}, {1.0, 1.0}, {1.01, 1.0}};
    length = 3;
    EXPECT_EQ(FitCurveKind(pairs, &length), std::uint32_t{MP_CURVE_JUMP});
    EXPECT_EQ(length, 1);
}

}  // namespace
