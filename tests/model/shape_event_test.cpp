// Shape events: the curve evaluation of every kind, evaluation over real time
// through the converter, the gain-envelope variant, the jump invariant,
// trimming, copies and the 37-byte persisted record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "audio/data/laws/gain_law.h"
#include "foundation/persist/persist_ddx.h"
#include "model/events/shape_event.h"
#include "model/time/time_server.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/persist_fixtures.h"

namespace {

using model_test::Sec;
using persist_test::Bytes;
using persist_test::Image;
using vexil_test::FakeTimeServer;

CXTime Ticks(std::int32_t ticks, ITimeConvert* conv = nullptr) {
    return CXTime(conv, ticks);
}

// A shape in seconds form: start, duration, values, kind.
CShapeEvent Shape(double start, double duration, double s, double e, std::uint32_t kind) {
    CShapeEvent shape(nullptr);
    shape.SetStart(Sec(start));
    // The kind goes before the duration because choosing MP_CURVE_JUMP zeroes the stored duration;
    // a length set first would be wiped.
    shape.SetCurveKind(kind);
    shape.SetDuration(Sec(duration));
    shape.SetStartValue(s);
    shape.SetEndValue(e);
    return shape;
}

// Sets the gain scaling for one scope and puts the earlier value back on leaving it, also when an
// ASSERT returns early. Without that, the setting would leak into later tests.
class GainScalingSwitch {
public:
    explicit GainScalingSwitch(std::uint32_t v) : m_saved(GetGainShapeScaling()) {
        SetGainShapeScaling(v);
    }
    ~GainScalingSwitch() { SetGainShapeScaling(m_saved); }

private:
    std::uint32_t m_saved;
};

TEST(ShapeCurve, EveryKindAtStartMiddleEndAndOutside) {
    // Segment from t0 = 1 over d = 2 s, from 0.2 to 0.8.
    const double s = 0.2, e = 0.8;
    // Time 1.5 is p = 0.25 of the segment. The sine law runs through sin((p - 0.5) * pi), here
    // sin(-pi / 4) = -0.7071, which gives 0.2 + 0.6 * 0.1464 = 0.2879; a straight line would give
    // 0.35.
    const double sineQuarter = s + (e - s) * (std::sin(-0.25 * M_PI) + 1.0) / 2.0;
    struct Case {
        std::uint32_t kind;
        double t;
        double value;
        HRESULT hr;
    };
    // Progress is p = (t - 1) / 2. At p = 0.5 the square law gives 0.2 + 0.6 * 0.25 = 0.35, and
    // the inverse square measures from the end: 0.8 - 0.6 * 0.25 = 0.65. The two are mirror
    // images, while linear and sine both pass through 0.5.
    const Case cases[] = {
        // before the start: 0.0 and E_FAIL whatever the kind
        {MP_CURVE_LINEAR, 0.5, 0.0, E_FAIL},
        {MP_CURVE_JUMP, 0.5, 0.0, E_FAIL},
        {MP_CURVE_SINE, 0.999, 0.0, E_FAIL},
        // at the start: the start value
        {MP_CURVE_JUMP, 1.0, s, S_OK},
        {MP_CURVE_LINEAR, 1.0, s, S_OK},
        {MP_CURVE_SQUARE, 1.0, s, S_OK},
        {MP_CURVE_INVSQUARE, 1.0, s, S_OK},
        {MP_CURVE_SINE, 1.0, s, S_OK},
        // the middle (p = 0.5)
        {MP_CURVE_JUMP, 2.0, s, S_OK},
        {MP_CURVE_LINEAR, 2.0, 0.5, S_OK},
        {MP_CURVE_SQUARE, 2.0, s + (e - s) * 0.25, S_OK},
        {MP_CURVE_INVSQUARE, 2.0, e - (e - s) * 0.25, S_OK},
        {MP_CURVE_SINE, 2.0, 0.5, S_OK},
        {MP_CURVE_SINE, 1.5, sineQuarter, S_OK},
        // exactly at the end: the end value (a jump keeps its start value)
        {MP_CURVE_JUMP, 3.0, s, S_OK},
        {MP_CURVE_LINEAR, 3.0, e, S_OK},
        {MP_CURVE_SQUARE, 3.0, e, S_OK},
        {MP_CURVE_INVSQUARE, 3.0, e, S_OK},
        {MP_CURVE_SINE, 3.0, e, S_OK},
        // strictly past the end: the end value and S_FALSE
        {MP_CURVE_LINEAR, 3.5, e, S_FALSE},
        {MP_CURVE_SQUARE, 3.5, e, S_FALSE},
        {MP_CURVE_JUMP, 3.5, e, S_FALSE},
        // an unknown kind inside the segment gives 0.0
        {3, 2.0, 0.0, S_OK},
    };
    for (const Case& c : cases) {
        // No case expects -1.0, so a call that left the output unwritten would show. That matters
        // for the E_FAIL rows, where 0.0 must be written despite the failure.
        double out = -1.0;
        EXPECT_EQ(EvaluateShapeCurve(&out, c.t, c.kind, 1.0, 2.0, s, e), c.hr)
            << "kind " << c.kind << " t " << c.t;
        EXPECT_NEAR(out, c.value, 1e-12) << "kind " << c.kind << " t " << c.t;
    }
}

TEST(ShapeCurve, DegenerateArguments) {
    EXPECT_EQ(EvaluateShapeCurve(nullptr, 1.0, MP_CURVE_LINEAR, 0.0, 1.0, 0.0, 1.0), E_POINTER);
    double out = -1.0;
    // Zero duration, any kind: the start value at the start.
    EXPECT_EQ(EvaluateShapeCurve(&out, 1.0, MP_CURVE_SQUARE, 1.0, 0.0, 0.3, 0.9), S_OK);
    // Start and end coincide here, so the time is at the end as well as at the start. The start
    // value wins, and no 0 / 0 may reach the result.
    EXPECT_EQ(out, 0.3);
    // A NaN time counts as inside the segment.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so neither a test for before the start nor one for past the
    // end can catch it. Just the result code is checked, as the value worked out from such a time
    // is not meaningful.
    EXPECT_EQ(EvaluateShapeCurve(&out, nan, MP_CURVE_LINEAR, 0.0, 1.0, 0.0, 1.0), S_OK);
}

TEST(ShapeEvent, NewShapeDefaults) {
    FakeTimeServer server;
    {
        // The inner block destroys the shape before the server, so that the count can be read once
        // more after the shape has given up its references.
        CShapeEvent shape(&server);
        EXPECT_EQ(shape.GetCurveKind(), MP_CURVE_JUMP);
        EXPECT_EQ(shape.GetTag(), -1);
        EXPECT_EQ(shape.GetStartValue(), 0.0);
        EXPECT_EQ(shape.GetEndValue(), 1.0);
        EXPECT_TRUE(shape.GetStart().IsTickForm());
        EXPECT_EQ(shape.GetStart().GetConverter(), &server);
        double v = -1.0;
        // A new shape is a jump without length at tick 0, so this time is both its start and its
        // end and still counts as inside.
        EXPECT_EQ(shape.GetRawValueAt(&v, Ticks(0, &server)), S_OK);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(server.refs, 2u);  // one reference per time
    }
    EXPECT_EQ(server.refs, 0u);
}

TEST(ShapeEvent, LinearOverTwoSeconds) {
    const CShapeEvent shape = Shape(0.0, 2.0, 0.0, 1.0, MP_CURVE_LINEAR);
    struct Case {
        double t, value;
        HRESULT hr;
    };
    // At exactly 2.0 the shape still answers S_OK; S_FALSE begins strictly after the end. Before
    // the start the value is 0.0 with E_FAIL, not the start value.
    const Case cases[] = {
        {1.0, 0.5, S_OK}, {2.0, 1.0, S_OK}, {2.5, 1.0, S_FALSE}, {-0.5, 0.0, E_FAIL}};
    for (const Case& c : cases) {
        double v = -1.0;
        EXPECT_EQ(shape.GetRawValueAt(&v, Sec(c.t)), c.hr) << c.t;
        EXPECT_DOUBLE_EQ(v, c.value) << c.t;
    }
}

TEST(ShapeEvent, JumpHoldsItsStartValueAndHasNoLength) {
    CShapeEvent shape = Shape(1.0, 0.0, 0.4, 0.9, MP_CURVE_JUMP);
    // A stored duration does not count for a jump.
    shape.SetDuration(Sec(3.0));
    EXPECT_TRUE(shape.GetDuration().IsZero());
    EXPECT_EQ(shape.GetEndTime().GetRawValue(), shape.GetStart().GetRawValue());
    // This differs from EvaluateShapeCurve, which gives the end value past the end of a jump. The
    // event has to hold its start value instead, so 0.9 must not appear at 5.0 although the result
    // is S_FALSE.
    double v = -1.0;
    EXPECT_EQ(shape.GetRawValueAt(&v, Sec(1.0)), S_OK);
    EXPECT_EQ(v, 0.4);
    EXPECT_EQ(shape.GetRawValueAt(&v, Sec(5.0)), S_FALSE);  // past its zero end
    EXPECT_EQ(v, 0.4);                                      // never the end value
}

TEST(ShapeEvent, CurveRunsOverRealTimeNotTicks) {
    FakeTimeServer server;  // 100 BPM: 960 ticks are 0.6 s
    vexil_test::FakeTimeMapProject project(&server);
    // Tempo is entered in hundredths of a BPM. Ticks 0 to 480 take 0.3 s at 100 BPM and ticks 480
    // to 960 take 0.15 s at 200 BPM, 0.45 s in all.
    CTempoEntry faster;
    faster.tempo = 20000;  // 200 BPM from tick 480
    faster.tick = 480;
    ASSERT_TRUE(server.tempo().InsertEntry(&project, faster, nullptr));
    CShapeEvent shape(&server);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetDuration(Ticks(960, &server));
    // Tick 480 is 0.3 s into a 0.45 s segment.
    double v = -1.0;
    EXPECT_EQ(shape.GetRawValueAt(&v, Ticks(480, &server)), S_OK);
    // The expected value is 0.667. A curve run over ticks would give 480 / 960 = 0.5, so the tempo
    // change is what tells the two apart.
    EXPECT_NEAR(v, 0.3 / 0.45, 1e-9);
}

TEST(ShapeEvent, GainParametersInterpolateLinearGainsWhenSwitchedOn) {
    // Values of a gain parameter are fader positions: 101 / 127 stands for gain 1 and 1.0 for gain
    // 2. Halfway in time, raw interpolation gives the mean position of about 0.898, while
    // interpolating the gains gives the position that belongs to gain 1.5.
    const float unity = 101.0f / 127.0f;
    const CShapeEvent shape = Shape(0.0, 2.0, unity, 1.0, MP_CURVE_LINEAR);  // 0 dB to +6 dB
    double raw = -1.0, v = -1.0;
    ASSERT_EQ(shape.GetRawValueAt(&raw, Sec(1.0)), S_OK);
    {
        GainScalingSwitch on(1);
        EXPECT_EQ(CShapeEvent::GetValueAt(&v, &shape, Sec(1.0), true), S_OK);
        EXPECT_NEAR(v, GainToFaderPosition(1.5f), 1e-7);  // halfway between gains 1 and 2
        // Guards the test itself: if the two ways gave nearly the same number, the check above
        // would pass with the scaling left out.
        EXPECT_GT(std::abs(v - raw), 1e-3);
        EXPECT_EQ(CShapeEvent::GetValueAt(&v, &shape, Sec(1.0), false), S_OK);
        EXPECT_EQ(v, raw);  // other parameters stay raw
        EXPECT_EQ(CShapeEvent::GetValueAt(&v, &shape, Sec(3.0), true), S_FALSE);
        EXPECT_NEAR(v, 1.0, 1e-6);  // the end value mapped there and back
        // The result codes of the raw evaluation are kept in the scaled path too, and before the
        // start the value is exactly 0.0.
        EXPECT_EQ(CShapeEvent::GetValueAt(&v, &shape, Sec(-1.0), true), E_FAIL);
        EXPECT_EQ(v, 0.0);
    }
    {
        GainScalingSwitch off(0);
        // Scaling needs both conditions, the switch and the gain flag. Here the flag is true and
        // the switch off; above, the switch was on and the flag false. Both give the raw value.
        EXPECT_EQ(CShapeEvent::GetValueAt(&v, &shape, Sec(1.0), true), S_OK);
        EXPECT_EQ(v, raw);
    }
    EXPECT_EQ(CShapeEvent::GetValueAt(&v, nullptr, Sec(1.0), true), E_POINTER);
}

TEST(ShapeEvent, DurationRules) {
    FakeTimeServer server;
    CShapeEvent shape(&server);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetDuration(Ticks(480, &server));
    shape.SetCurveKind(MP_CURVE_JUMP);  // zeroes the duration in its own form
    // Zeroing keeps the form, so a duration given in ticks becomes zero ticks and not zero
    // seconds.
    EXPECT_TRUE(shape.GetStoredDuration().IsTickForm());
    EXPECT_TRUE(shape.GetStoredDuration().IsZero());

    shape.SetCurveKind(MP_CURVE_LINEAR);
    // The form comes from the argument and the converter from the shape: the stored tick duration
    // turns into zero seconds, still bound to the server.
    shape.SetDuration(Sec(-1.0));  // negative: zero in the argument's form
    EXPECT_FALSE(shape.GetStoredDuration().IsTickForm());
    EXPECT_TRUE(shape.GetStoredDuration().IsZero());
    EXPECT_EQ(shape.GetStoredDuration().GetConverter(), &server);  // keeps its own

    CShapeEvent unbound(nullptr);
    unbound.SetDuration(Ticks(10, &server));  // takes the converter it lacked
    EXPECT_EQ(unbound.GetStoredDuration().GetConverter(), &server);

    // A jump's reported duration is zero in the stored duration's form.
    CShapeEvent jump = Shape(0.0, 0.0, 0.0, 1.0, MP_CURVE_LINEAR);
    // The curve is linear at this point, so two seconds are really stored before the change to a
    // jump. The zero reported afterwards has to be in seconds form like them.
    jump.SetDuration(Sec(2.0));
    jump.SetCurveKind(MP_CURVE_JUMP);
    EXPECT_FALSE(jump.GetDuration().IsTickForm());
    EXPECT_TRUE(jump.GetDuration().IsZero());
    // Other kinds end at start + duration.
    const CShapeEvent linear = Shape(1.0, 2.0, 0.0, 1.0, MP_CURVE_LINEAR);
    EXPECT_EQ(linear.GetEndTime().GetSeconds(), 3.0);
}

TEST(ShapeEvent, TrimKeepsFrontOrBack) {
    CShapeEvent front = Shape(0.0, 2.0, 0.0, 1.0, MP_CURVE_LINEAR);
    // Keeping the front cuts at start + length = 0.5 s. The new end value is the curve's value
    // there, 0.5 / 2 = 0.25, so the part that remains follows the old line.
    EXPECT_EQ(front.TrimToLength(Sec(0.5), false), S_OK);
    EXPECT_EQ(front.GetStart().GetSeconds(), 0.0);
    EXPECT_EQ(front.GetDuration().GetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(front.GetEndValue(), 0.25);
    EXPECT_EQ(front.GetStartValue(), 0.0);

    CShapeEvent back = Shape(0.0, 2.0, 0.0, 1.0, MP_CURVE_LINEAR);
    // Keeping the back cuts at end - length = 2 - 0.5 = 1.5 s. The cut becomes the new start, with
    // the value 1.5 / 2 = 0.75, and the end stays where it was.
    EXPECT_EQ(back.TrimToLength(Sec(0.5), true), S_OK);
    EXPECT_EQ(back.GetStart().GetSeconds(), 1.5);
    EXPECT_EQ(back.GetDuration().GetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(back.GetStartValue(), 0.75);
    EXPECT_EQ(back.GetEndValue(), 1.0);

    // A cut point outside the shape changes nothing.
    for (bool keepEnd : {false, true}) {
        // Both lengths miss the shape from either side. Keeping the front, the cuts fall at 3.0
        // and -0.5; keeping the back, at 2 - 3 = -1 and 2 + 0.5 = 2.5. The shape covers 0 to 2, so
        // all four are refused before anything is written.
        for (double length : {3.0, -0.5}) {
            CShapeEvent shape = Shape(0.0, 2.0, 0.0, 1.0, MP_CURVE_LINEAR);
            EXPECT_EQ(shape.TrimToLength(Sec(length), keepEnd), E_INVALIDARG) << length;
            EXPECT_EQ(shape.GetDuration().GetSeconds(), 2.0);
            EXPECT_EQ(shape.GetStart().GetSeconds(), 0.0);
            EXPECT_EQ(shape.GetStartValue(), 0.0);
            EXPECT_EQ(shape.GetEndValue(), 1.0);
        }
    }
}

// The end of a shape whose start or length lies at the limits of time stays
// at the limit of the tick form, so the curve still runs forward.
TEST(ShapeEvent, EndTimeAtTheLimitsSaturates) {
    CTimeServer* server = CTimeServer::Create();
    ASSERT_NE(server, nullptr);
    CShapeEvent nearTheEnd(server);
    // Five units below the limit, and the 960 ticks added next reach far beyond it. The end must
    // stop at kMaxUTicks, as a sum that wrapped round would lie before the start.
    nearTheEnd.SetStart(CXTime(server, CXTime::kMaxUTicks - 5));
    nearTheEnd.SetCurveKind(MP_CURVE_LINEAR);
    nearTheEnd.SetDuration(Ticks(960, server));
    EXPECT_EQ(nearTheEnd.GetEndTime().GetTicks64(), CXTime::kMaxUTicks);

    CShapeEvent longest(server);
    // Here the length is at the limit and not the start, and the two are in different forms, so
    // the end is worked out from a tick start and a duration in seconds.
    longest.SetStart(Ticks(480, server));
    longest.SetCurveKind(MP_CURVE_LINEAR);
    longest.SetDuration(Sec(CXTime::kMaxSeconds, server));
    longest.SetStartValue(0.25);
    longest.SetEndValue(0.75);
    EXPECT_EQ(longest.GetEndTime().GetTicks64(), CXTime::kMaxUTicks);
    double v = -1.0;
    EXPECT_EQ(longest.GetRawValueAt(&v, Ticks(960, server)), S_OK);
    // Tick 960 is barely into so long a segment, so the value is close to 0.25. The bounds allow
    // for rounding but exclude 0.75, which an end lying before this time would give.
    EXPECT_GE(v, 0.25);
    EXPECT_LT(v, 0.75);
    // Gives up the reference that Create handed out. The two shapes are still alive at this point
    // and release those held by their times when the scope ends.
    server->Release();
}

TEST(ShapeEvent, CopiesAreIndependentAndCounted) {
    FakeTimeServer server;
    CShapeEvent* shape = CShapeEvent::Create(&server);
    ASSERT_NE(shape, nullptr);
    shape->SetTag(42);
    shape->SetCurveKind(MP_CURVE_SINE);
    CShapeEvent* copy = CShapeEvent::Clone(shape);
    ASSERT_NE(copy, nullptr);
    // Two times in each of the two shapes, start and duration, make four references. The copy
    // counts its own and does not borrow those of the original, so the two can be deleted in
    // either order.
    EXPECT_EQ(server.refs, 4u);
    EXPECT_EQ(copy->GetTag(), 42);
    EXPECT_EQ(copy->GetCurveKind(), MP_CURVE_SINE);
    copy->SetStartValue(0.7);
    EXPECT_EQ(shape->GetStartValue(), 0.0);
    CShapeEvent::Delete(copy);
    CShapeEvent::Delete(shape);
    // Null is accepted by Delete and by Clone, so callers need no check of their own; Clone
    // answers null in turn.
    CShapeEvent::Delete(nullptr);
    EXPECT_EQ(CShapeEvent::Clone(nullptr), nullptr);
    EXPECT_EQ(server.refs, 0u);
}

// start 480 ticks, duration 1.5 s, values 0.25 and 0.75, tag 7, sine.
Image GoldenShape() {
    // A time is stored as its raw 64 bits. The top 16 bits 0xFFFF mark the tick form, and the tick
    // sits above 16 fraction bits: 0x01E00000 is 480 * 65536. Other patterns are plain doubles,
    // here 1.5 s. The fields take 8 + 8 + 8 + 8 + 4 + 1 = 37 bytes, and their order is part of the
    // format.
    return Bytes()
        .u64(0xFFFF0000'01E00000ULL)
        .u64(0x3FF8000000000000ULL)
        .u64(0x3FD0000000000000ULL)
        .u64(0x3FE8000000000000ULL)
        .u32(7)
        .u8(16);
}

TEST(ShapePersist, WritesTheThirtySevenByteRecord) {
    CShapeEvent shape(nullptr);
    shape.SetStart(Ticks(480));
    shape.SetCurveKind(MP_CURVE_SINE);
    shape.SetDuration(Sec(1.5));
    shape.SetStartValue(0.25);
    shape.SetEndValue(0.75);
    shape.SetTag(7);
    auto stream = persist_test::MemoryStream();
    // The second argument sets the direction, TRUE to store and FALSE to load. Persist is the same
    // call for both, so reading and writing share one field order.
    CPersistDDX ddx(stream.Get(), TRUE, FALSE);
    ASSERT_EQ(shape.Persist(0, ddx), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), GoldenShape());
}

TEST(ShapePersist, LoadsRawTimesClampsValuesAndKeepsConverter) {
    FakeTimeServer server;
    CShapeEvent shape(&server);
    // Same layout as GoldenShape, with values outside 0 to 1: 1.5 has to load as 1.0 and -0.2 as
    // 0.0. The tag 0xFFFFFFFE reads back as the signed number -2.
    const Image image = Bytes()
                            .u64(0xFFFF0000'01E00000ULL)
                            .u64(0x3FF8000000000000ULL)
                            .u64(std::bit_cast<std::uint64_t>(1.5))
                            .u64(std::bit_cast<std::uint64_t>(-0.2))
                            .u32(0xFFFFFFFE)
                            .u8(8);
    auto stream = persist_test::MemoryStream(image);
    CPersistDDX ddx(stream.Get(), FALSE, FALSE);
    ASSERT_EQ(shape.Persist(0, ddx), S_OK);
    EXPECT_EQ(shape.GetStart().GetTick(), 480);
    EXPECT_EQ(shape.GetStoredDuration().GetRawValue(), 0x3FF8000000000000ULL);
    // The record carries no converter. Loading replaces the raw time and must leave the binding to
    // the server as it was, or the shape could no longer convert its times.
    EXPECT_EQ(shape.GetStart().GetConverter(), &server);
    EXPECT_EQ(shape.GetStoredDuration().GetConverter(), &server);
    EXPECT_EQ(shape.GetStartValue(), 1.0);
    EXPECT_EQ(shape.GetEndValue(), 0.0);
    EXPECT_EQ(shape.GetTag(), -2);
    EXPECT_EQ(shape.GetCurveKind(), MP_CURVE_INVSQUARE);
}

// A NaN start would make every value of the shape NaN, and seconds beyond
// range overflow when the end is worked out: such a record is damaged.
TEST(ShapePersist, RefusesTimesThatAreNotFiniteNumbersInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A sound value for the other field, so that each refused case has a single cause.
    const std::uint64_t oneSecond = std::bit_cast<std::uint64_t>(1.0);
    // Seen as a double, a tick form is itself a NaN pattern, because all its exponent bits are
    // set. The check therefore has to recognise tick forms before it rejects NaN; the last case
    // would fail otherwise. Seconds are accepted up to and including kMaxSeconds.
    struct {
        const char* what;
        std::uint64_t start;
        std::uint64_t duration;
        HRESULT expected;
    } cases[] = {
        {"NaN start", std::bit_cast<std::uint64_t>(nan), oneSecond, STG_E_DOCFILECORRUPT},
        {"infinite start", std::bit_cast<std::uint64_t>(-inf), oneSecond, STG_E_DOCFILECORRUPT},
        {"start past the range", std::bit_cast<std::uint64_t>(1e12), oneSecond,
         STG_E_DOCFILECORRUPT},
        {"NaN duration", oneSecond, std::bit_cast<std::uint64_t>(nan), STG_E_DOCFILECORRUPT},
        {"infinite duration", oneSecond, std::bit_cast<std::uint64_t>(inf),
         STG_E_DOCFILECORRUPT},
        {"longest times", std::bit_cast<std::uint64_t>(CXTime::kMaxSeconds),
         std::bit_cast<std::uint64_t>(CXTime::kMaxSeconds), S_OK},
        {"tick forms at the limits", 0xFFFF7FFFFFFFFFFFULL, 0xFFFF800000000000ULL, S_OK},
    };
    for (const auto& c : cases) {
        CShapeEvent shape(nullptr);
        // The image holds 0 for both values, so finding 0.5 after a refused load shows that
        // reading stopped before it came to them.
        shape.SetStartValue(0.5);
        const Image image = Bytes().u64(c.start).u64(c.duration).u64(0).u64(0).u32(0).u8(
            MP_CURVE_LINEAR);
        auto stream = persist_test::MemoryStream(image);
        CPersistDDX ddx(stream.Get(), FALSE, FALSE);
        EXPECT_EQ(shape.Persist(0, ddx), c.expected) << c.what;
        if (FAILED(c.expected)) {
            // Nothing unsound was taken, and the shape still evaluates.
            EXPECT_TRUE(CXTime::IsSoundRawValue(shape.GetStart().GetRawValue())) << c.what;
            EXPECT_TRUE(CXTime::IsSoundRawValue(shape.GetStoredDuration().GetRawValue()))
                << c.what;
            double v = -1.0;
            // Evaluated at whatever start the shape now has: with a damaged duration, the sound
            // start in front of it may have been taken already.
            EXPECT_EQ(shape.GetRawValueAt(&v, shape.GetStart()), S_OK) << c.what;
            EXPECT_EQ(v, 0.5) << c.what;
        }
    }
}

TEST(ShapePersist, OtherVersionsMoveNothing) {
    CShapeEvent shape(nullptr);
    auto stream = persist_test::MemoryStream(GoldenShape());
    CPersistDDX ddx(stream.Get(), FALSE, FALSE);
    // An unknown version reads nothing and still answers S_OK, so success alone does not mean that
    // fields were loaded. The stream stays at 0 and the tag keeps its default.
    EXPECT_EQ(shape.Persist(1, ddx), S_OK);
    EXPECT_EQ(persist_test::Position(stream.Get()), 0u);
    EXPECT_EQ(shape.GetTag(), -1);
}

TEST(ShapePersist, EveryCutFailsAndKeepsWhatWasRead) {
    const Image whole = GoldenShape();
    // Runs through all lengths from 0 to 36 bytes, so the cut falls on the field boundaries as
    // well as inside each field.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        CShapeEvent shape(nullptr);
        auto stream = persist_test::MemoryStream(Image(whole.begin(), whole.begin() + cut));
        CPersistDDX ddx(stream.Get(), FALSE, FALSE);
        EXPECT_TRUE(FAILED(shape.Persist(0, ddx))) << "cut at " << cut;
        // Fields are taken over one by one as they are read: the start is complete after 8 bytes,
        // the duration after 16 and the start value after 24. A failed load can therefore leave a
        // shape partly changed.
        if (cut >= 8) {
            EXPECT_EQ(shape.GetStart().GetTick(), 480) << "cut at " << cut;
        }
        if (cut >= 24) {
            EXPECT_EQ(shape.GetStartValue(), 0.25) << "cut at " << cut;
        }
        // The kind is the last byte of the record, so no cut gets as far as reading it and the
        // default remains.
        EXPECT_EQ(shape.GetCurveKind(), MP_CURVE_JUMP);
    }
}

// Time-form conversion over a tempo change at tick 480 (100 BPM before, 200
// after), so that a length converted from the wrong place gives another value.
class ShapeConversion : public ::testing::Test {
protected:
    // With this entry 480 ticks last 0.3 s before tick 480 and 0.15 s after it. The tests below
    // rely on that factor of two to show where a length was measured from.
    void SetUp() override { ASSERT_TRUE(server.tempo().InsertEntry(&project, Faster(), nullptr)); }
    static CTempoEntry Faster() {
        CTempoEntry e;
        e.tempo = 20000;
        e.tick = 480;
        return e;
    }
    CShapeEvent Make(const CXTime& start, const CXTime& duration) {
        CShapeEvent shape(&server);
        // A new shape is a jump, which reports no length, so the kind is changed before the
        // duration is set.
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetStart(start);
        shape.SetDuration(duration);
        return shape;
    }
    // Must stay declared before project, which is built with its address; members are constructed
    // in this order and destroyed in reverse.
    FakeTimeServer server;
    vexil_test::FakeTimeMapProject project{&server};
};

TEST_F(ShapeConversion, NothingToDoAnswersFalseAndKeepsTheValues) {
    CShapeEvent inSeconds = Make(Sec(0.3, &server), Sec(0.15, &server));
    // Raw bits are compared, so that even a conversion there and back that altered the last digit
    // would be noticed.
    const std::uint64_t start = inSeconds.GetStart().GetRawValue();
    const std::uint64_t length = inSeconds.GetStoredDuration().GetRawValue();
    EXPECT_FALSE(inSeconds.ConvertToSeconds(nullptr));
    EXPECT_EQ(inSeconds.GetStart().GetRawValue(), start);
    EXPECT_EQ(inSeconds.GetStoredDuration().GetRawValue(), length);
    CShapeEvent inTicks = Make(Ticks(480, &server), Ticks(480, &server));
    // The origin must not leak into the result: with both times in ticks already, the start stays
    // 480 and does not become 576.
    const CXTime origin = Ticks(96, &server);
    EXPECT_FALSE(inTicks.ConvertToTicks(&origin));
    EXPECT_EQ(inTicks.GetStart().GetTick(), 480);
    EXPECT_EQ(inTicks.GetStoredDuration().GetTick(), 480);
}

TEST_F(ShapeConversion, LengthsBeginAtTheShapesOwnPosition) {
    struct Case {
        const char* what;
        std::int32_t start, length;  // ticks
        std::int32_t origin;         // ticks, -1 for none
        double startSeconds, lengthSeconds;
    };
    // A length is measured from origin + start. In the second case ticks 480 to 960 give 0.15 s,
    // where measuring from zero would give 0.3. In the last, 240 + 240 puts the length at tick
    // 480, so its 240 ticks take 0.075 s and not 0.15. The start stays relative to the origin,
    // which is why the third case keeps 0.0.
    const Case cases[] = {
        {"from zero across the change", 0, 960, -1, 0.0, 0.45},
        {"after the change, not from zero", 480, 480, -1, 0.3, 0.15},
        {"an origin places a zero start", 0, 480, 480, 0.0, 0.15},
        {"origin plus start", 240, 240, 240, 0.15, 0.075},
    };
    for (const Case& c : cases) {
        CShapeEvent shape = Make(Ticks(c.start, &server), Ticks(c.length, &server));
        // For -1 this time is built but not used, as null is passed instead. The way back needs
        // the same origin: in the third case 0.15 s measured from zero would come out as 240
        // ticks, not 480.
        const CXTime origin = Ticks(c.origin, &server);
        EXPECT_TRUE(shape.ConvertToSeconds(c.origin < 0 ? nullptr : &origin)) << c.what;
        ASSERT_FALSE(shape.GetStart().IsTickForm()) << c.what;
        ASSERT_FALSE(shape.GetStoredDuration().IsTickForm()) << c.what;
        EXPECT_NEAR(shape.GetStart().GetSeconds(), c.startSeconds, 1e-9) << c.what;
        EXPECT_NEAR(shape.GetStoredDuration().GetSeconds(), c.lengthSeconds, 1e-9) << c.what;
        // And back: the same ticks.
        EXPECT_TRUE(shape.ConvertToTicks(c.origin < 0 ? nullptr : &origin)) << c.what;
        EXPECT_EQ(shape.GetStart().GetTick(), c.start) << c.what;
        EXPECT_EQ(shape.GetStoredDuration().GetTick(), c.length) << c.what;
    }
}

TEST_F(ShapeConversion, MixedFormsConvertOnlyTheOtherValue) {
    CShapeEvent shape = Make(Ticks(480, &server), Sec(0.15, &server));
    const std::uint64_t length = shape.GetStoredDuration().GetRawValue();
    // True means that at least one of the two times changed its form. The raw length has to stay
    // bit for bit the same.
    EXPECT_TRUE(shape.ConvertToSeconds(nullptr));
    EXPECT_NEAR(shape.GetStart().GetSeconds(), 0.3, 1e-9);
    EXPECT_EQ(shape.GetStoredDuration().GetRawValue(), length) << "the duration was in seconds already";

    // The other way round: the start has to be converted from seconds, while the length is in
    // ticks already and stays 480.
    CShapeEvent other = Make(Sec(0.3, &server), Ticks(480, &server));
    EXPECT_TRUE(other.ConvertToTicks(nullptr));
    EXPECT_EQ(other.GetStart().GetTick(), 480);
    EXPECT_TRUE(other.GetStoredDuration().IsTickForm());
    EXPECT_EQ(other.GetStoredDuration().GetTick(), 480);
}

TEST_F(ShapeConversion, ZeroStaysZeroInEitherForm) {
    CShapeEvent shape = Make(Ticks(0, &server), Ticks(0, &server));
    // The answer is true although both numbers stay zero, because the form changes. A shortcut
    // that skipped zero times would leave them in ticks.
    EXPECT_TRUE(shape.ConvertToSeconds(nullptr));
    EXPECT_FALSE(shape.GetStart().IsTickForm());
    EXPECT_EQ(shape.GetStart().GetSeconds(), 0.0);
    EXPECT_EQ(shape.GetStoredDuration().GetSeconds(), 0.0);
    EXPECT_TRUE(shape.ConvertToTicks(nullptr));
    EXPECT_TRUE(shape.GetStoredDuration().IsTickForm());
    EXPECT_TRUE(shape.GetStoredDuration().IsZero());
    EXPECT_TRUE(shape.GetStart().IsZero());
}

}  // namespace
