// Envelope segments turned into values at ticks: what a render reports for
// each curve, how consecutive renders continue, the option limits, and how
// the tape replaces, keeps and trims segments. The active project runs at
// 120 BPM, so 960 ticks are half a second.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "midi/connections/envelope_segment_decimator.h"
#include "midi/core/seq_options.h"
#include "platform/system/ini.h"
#include "tests/support/active_time_project.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Checks how a decimator turns envelope segments into value reports and how the tape behind it is
// edited. A recorder subclass overrides the report callback and stores each call, so a test adds
// segments, renders tick ranges and compares the stored list with an expected one. The fixture
// supplies a scoped configuration folder and an active project, which converts the ticks used in
// the tests into the reference times that segments carry. Option tests store values first and then
// construct a decimator, which picks them up. One test drives the tape alone, and the last renders
// without the fixture's project.
struct DecEmitted {
    double value;
    std::int32_t tick;
    BOOL force;
};

class DecRecorder final : public CEnvelopeSegmentDecimator {
public:
    std::vector<DecEmitted> emitted;
    void Emit(double value, std::int32_t tick, BOOL force) override {
        emitted.push_back({value, tick, force});
    }
    // Gives tests a read-only view of the inherited tape, so they can compare its segments without
    // changing them.
    const CEnvelopeDecimatorTape& Tape() const { return m_tape; }
};

class EnvelopeDecimatorTest : public testing::Test {
protected:
    // Takes ticks but stores reference times, so it needs the fixture's project.
    _MP_ENVELOPE_SEGMENT Segment(std::int32_t fromTick, std::int32_t toTick, float from, float to,
                                 _MP_CURVE_TYPE curve = MP_CURVE_LINEAR) {
        return {project.RefTimeOf(fromTick), project.RefTimeOf(toTick), from, to, curve, 0};
    }
    static void ExpectEmitted(const std::vector<DecEmitted>& got,
                              const std::vector<DecEmitted>& want) {
        // A failed ASSERT leaves only this helper, not the calling test. That is enough to keep
        // the loop below from indexing past the shorter list.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            // Segments hold float values while reports are double, so 0.3f and similar inputs need
            // a tolerance. Ticks and the force flag must match exactly.
            EXPECT_NEAR(got[i].value, want[i].value, 1e-5);
            EXPECT_EQ(got[i].tick, want[i].tick);
            EXPECT_EQ(got[i].force, want[i].force);
        }
    }

    // Members are built in this order and destroyed in reverse, so the configuration folder is in
    // place for the project's whole life.
    vexil_test::ScopedConfigFolder config;
    vexil_test::ActiveTimeProject project;
};

// 0 to 1 over ticks 0..960 rendered as [0, 1000): the start, a sample every
// 40 ticks (each moves 1/24, more than 1/128), then the end twice.
std::vector<DecEmitted> DecFullRamp() {
    std::vector<DecEmitted> want = {{0.0, 0, 1}};
    for (int t = 40; t <= 960; t += 40)
        want.push_back({t / 960.0, t, 0});
    want.push_back({1.0, 960, 1});
    return want;
}

TEST_F(EnvelopeDecimatorTest, RendersReportStartsSamplesThatMovedAndEnds) {
    // Despite the name this spans nearly the whole ramp: the forced start plus 23 samples at ticks
    // 40 to 920. Nothing is expected at 960, because a range excludes its last tick and these
    // renders stop at 960.
    std::vector<DecEmitted> firstHalf = {{0.0, 0, 1}};
    for (int t = 40; t < 960; t += 40)
        firstHalf.push_back({t / 960.0, t, 0});
    const struct {
        const char* what;
        std::vector<_MP_ENVELOPE_SEGMENT> segments;
        std::vector<std::pair<std::int32_t, std::int32_t>> renders;
        // Runs parallel to renders and is read with the same index, so a row needs one result for
        // each of its ranges.
        std::vector<HRESULT> results;
        // Holds the reports of all the row's renders joined in order. Forced entries are segment
        // starts and ends; unforced ones are samples between them, expected only where the value
        // moved by at least a step. The 0.50 to 0.505 ramp moves 0.005 in total, less than 1/128
        // (about 0.0078), so it yields no samples.
        std::vector<DecEmitted> want;
    } rows[] = {
        {"a linear ramp", {Segment(0, 960, 0.0f, 1.0f)}, {{0, 1000}}, {S_OK}, DecFullRamp()},
        {"a ramp that never moves a step", {Segment(0, 960, 0.50f, 0.505f)}, {{0, 1000}}, {S_OK},
         {{0.50f, 0, 1}, {0.505f, 960, 1}}},
        {"a jump reports its start only", {Segment(480, 900, 0.8f, 0.1f, MP_CURVE_JUMP)},
         {{0, 1000}}, {S_OK}, {{0.8f, 480, 1}}},
        {"a sine segment too", {Segment(0, 960, 0.2f, 0.9f, MP_CURVE_SINE)}, {{0, 1000}}, {S_OK},
         {{0.2f, 0, 1}}},
        {"one window", {Segment(0, 960, 0.0f, 1.0f)}, {{0, 960}}, {S_OK}, firstHalf},
        {"two windows continue without repeating the start",
         {Segment(0, 960, 0.0f, 1.0f)}, {{0, 480}, {480, 960}}, {S_OK, S_OK}, firstHalf},
        {"an empty range reports nothing", {Segment(0, 960, 0.0f, 1.0f)}, {{500, 500}, {9, 3}},
         {S_FALSE, S_FALSE}, {}},
        {"a range before every segment", {Segment(2000, 3000, 0.0f, 1.0f)}, {{0, 1000}}, {S_OK},
         {}},
        {"a second segment follows the first",
         {Segment(0, 400, 0.3f, 0.3f), Segment(600, 700, 0.9f, 0.9f)}, {{0, 1000}}, {S_OK},
         {{0.3f, 0, 1}, {0.3f, 400, 1}, {0.9f, 600, 1}, {0.9f, 700, 1}}},
        {"a jump back renders again",
         {Segment(0, 400, 0.3f, 0.3f)}, {{0, 1000}, {0, 1000}}, {S_OK, S_OK},
         {{0.3f, 0, 1}, {0.3f, 400, 1}, {0.3f, 0, 1}, {0.3f, 400, 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new recorder for each row keeps reports, segments and the position of the last render
        // from carrying over. Within a row they do carry over, which is what the two-window and
        // jump-back rows depend on.
        DecRecorder dec;
        ASSERT_EQ(dec.AddEnvelope(static_cast<std::uint32_t>(row.segments.size()),
                                  row.segments.data()),
                  S_OK);
        for (std::size_t i = 0; i < row.renders.size(); ++i)
            EXPECT_EQ(dec.Render(row.renders[i].first, row.renders[i].second), row.results[i]);
        ExpectEmitted(dec.emitted, row.want);
    }
}

TEST_F(EnvelopeDecimatorTest, ValuesFollowTheCurveKind) {
    // One recorder serves every row because ValueAt gets its segment as an argument and nothing is
    // put on the tape.
    DecRecorder dec;
    const struct {
        _MP_CURVE_TYPE curve;
        std::int32_t to;
        double want;
    } rows[] = {
        {MP_CURVE_LINEAR, 960, 0.6},     // 0.2 + 0.8 * 0.5
        {MP_CURVE_SQUARE, 960, 0.4},     // 0.2 + 0.8 * 0.25
        {MP_CURVE_INVSQUARE, 960, 0.8},  // 1.0 - 0.8 * 0.25
        {MP_CURVE_SINE, 960, 0.0},
        {MP_CURVE_LINEAR, 480, 0.2},  // no length: the start value
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.curve);
        // The value is read at tick 480, halfway through a segment of 0 to 960. The row ending at
        // 480 also starts there, giving zero length, where a position computed as a fraction would
        // divide by zero.
        _MP_ENVELOPE_SEGMENT s = Segment(row.to == 480 ? 480 : 0, row.to, 0.2f, 1.0f, row.curve);
        EXPECT_NEAR(dec.ValueAt(s, 480), row.want, 1e-6);
    }
}

TEST_F(EnvelopeDecimatorTest, OptionsAreHeldToTheirRanges) {
    // The step is one over the level count, with 10 levels raised to 32 and 100000 lowered to
    // 16384. The interval falls as the frequency rises: 50 gives 20, while 1000 and 1 are held at
    // intervals of 5 and 62.
    const struct {
        std::int32_t levels, frequency;
        double step;
        std::int32_t interval;
    } rows[] = {
        {10, 1000, 1.0 / 32, 5},
        {100000, 1, 1.0 / 16384, 62},
        {64, 50, 1.0 / 64, 20},
    };
    {
        // Must come before the first stored option, while the fixture's folder still has neither
        // setting.
        DecRecorder defaults;
        EXPECT_EQ(defaults.GetStep(), 1.0 / 128);
        EXPECT_EQ(defaults.GetInterval(), 40);
    }
    for (const auto& row : rows) {
        SetSeqOptionInt(u"DecimationMaxLevels", row.levels);
        SetSeqOptionInt(u"DecimationMaxFrequency", row.frequency);
        DecRecorder dec;
        // Exact comparison works here because the expected steps are powers of two, which a double
        // holds without rounding.
        EXPECT_EQ(dec.GetStep(), row.step);
        EXPECT_EQ(dec.GetInterval(), row.interval);
    }
    // The samples follow the interval: every 5 ticks over a steep ramp.
    SetSeqOptionInt(u"DecimationMaxLevels", 10);
    SetSeqOptionInt(u"DecimationMaxFrequency", 1000);
    DecRecorder dec;
    const _MP_ENVELOPE_SEGMENT steep = Segment(0, 20, 0.0f, 1.0f);
    ASSERT_EQ(dec.AddEnvelope(1, &steep), S_OK);
    ASSERT_EQ(dec.Render(0, 100), S_OK);
    ExpectEmitted(dec.emitted, {{0.0, 0, 1}, {0.25, 5, 0}, {0.5, 10, 0}, {0.75, 15, 0},
                                {1.0, 20, 0}, {1.0, 20, 1}});
}

// The options are kept between decimators: a value stored since, or another configuration
// folder (another user's settings, written there by any means), is what the next one takes.
TEST_F(EnvelopeDecimatorTest, KeptOptionsFollowAStoredValueAndAnotherConfigurationFolder) {
    SetSeqOptionInt(u"DecimationMaxLevels", 64);
    SetSeqOptionInt(u"DecimationMaxFrequency", 50);
    EXPECT_EQ(DecRecorder().GetStep(), 1.0 / 64);
    // Only the frequency changes, so the next decimator must show the new interval, 10, together
    // with the unchanged step of 1/64.
    SetSeqOptionInt(u"DecimationMaxFrequency", 100);
    {
        DecRecorder dec;
        EXPECT_EQ(dec.GetStep(), 1.0 / 64);
        EXPECT_EQ(dec.GetInterval(), 10);
    }
    {
        vexil_test::ScopedConfigFolder other;
        // Writes the file directly instead of through SetSeqOptionInt, so the new value can only
        // be noticed through the change of folder.
        ASSERT_TRUE(WritePrivateProfileStringW(u"Options", u"DecimationMaxLevels", u"256", u"ZRBSEQ.INI"));
        DecRecorder dec;
        EXPECT_EQ(dec.GetStep(), 1.0 / 256);
        EXPECT_EQ(dec.GetInterval(), 40) << "the other folder has no frequency";
    }
    // The inner folder has gone out of scope, so the fixture's folder applies again with its
    // stored 64 levels and frequency 100.
    DecRecorder back;
    EXPECT_EQ(back.GetStep(), 1.0 / 64);
    EXPECT_EQ(back.GetInterval(), 10);
}

TEST_F(EnvelopeDecimatorTest, TheTapeReplacesOverlapsAndKeepsWhatWasNotRenderedYet) {
    // The pairs are reference times, not ticks, which is why span converts its arguments before
    // the comparison.
    auto ticksOf = [](const DecRecorder& dec) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        for (std::int32_t i = 0; i < dec.Tape().GetCount(); ++i)
            out.emplace_back(dec.Tape().GetSegment(i)->rtStart, dec.Tape().GetSegment(i)->rtEnd);
        return out;
    };
    auto span = [this](std::int32_t a, std::int32_t b) {
        return std::make_pair(project.RefTimeOf(a), project.RefTimeOf(b));
    };
    DecRecorder dec;
    const _MP_ENVELOPE_SEGMENT a = Segment(0, 240, 0.1f, 0.2f);
    const _MP_ENVELOPE_SEGMENT b = Segment(480, 720, 0.3f, 0.4f);
    const _MP_ENVELOPE_SEGMENT later = Segment(2000, 2400, 0.5f, 0.6f);
    ASSERT_EQ(dec.AddEnvelope(1, &later), S_OK);
    // Entirely before every segment on the tape: nothing removed.
    const _MP_ENVELOPE_SEGMENT ab[] = {a, b};
    ASSERT_EQ(dec.AddEnvelope(2, ab), S_OK);
    // The parentheses around the vector are required: the preprocessor does not treat braces as
    // grouping and would split the macro arguments at the commas.
    EXPECT_EQ(ticksOf(dec), (std::vector{span(0, 240), span(480, 720), span(2000, 2400)}));
    // Overlapping the last one: it is replaced; a jump keeps only its start.
    const _MP_ENVELOPE_SEGMENT jump = Segment(2200, 2300, 0.7f, 0.1f, MP_CURVE_JUMP);
    ASSERT_EQ(dec.AddEnvelope(1, &jump), S_OK);
    EXPECT_EQ(ticksOf(dec), (std::vector{span(0, 240), span(480, 720), span(2200, 2200)}));
    // The end value collapses along with the end time: 0.7 replaces the 0.1 that was passed in.
    EXPECT_EQ(dec.Tape().GetSegment(2)->valEnd, 0.7f);

    // Rendered up to tick 1000: the end of b is the last time reported.
    ASSERT_EQ(dec.Render(0, 1000), S_OK);
    // A segment after it trims what ended before it...
    const _MP_ENVELOPE_SEGMENT after = Segment(1200, 1300, 0.2f, 0.2f);
    ASSERT_EQ(dec.AddEnvelope(1, &after), S_OK);
    // The last reported time is tick 720. The segment ending at 240 lies before it and goes, while
    // the one ending exactly at 720 stays.
    EXPECT_EQ(ticksOf(dec), (std::vector{span(480, 720), span(1200, 1300), span(2200, 2200)}));
    // ...one before it keeps everything and goes where it belongs.
    const _MP_ENVELOPE_SEGMENT before = Segment(300, 400, 0.2f, 0.2f);
    ASSERT_EQ(dec.AddEnvelope(1, &before), S_OK);
    EXPECT_EQ(ticksOf(dec), (std::vector{span(300, 400), span(480, 720), span(1200, 1300),
                                         span(2200, 2200)}));

    // A partial overlap removes the whole segment: 300 to 400 and 1200 to 1300 both go, although
    // the flushed range begins and ends inside them.
    EXPECT_EQ(dec.FlushEnvelope(project.RefTimeOf(350), project.RefTimeOf(1250)), S_OK);
    EXPECT_EQ(ticksOf(dec), (std::vector{span(2200, 2200)}));
    DecRecorder empty;
    EXPECT_EQ(empty.FlushEnvelope(0, 1), S_FALSE);
}

// Uses plain numbers as times, since the tape itself needs no project to compare them.
TEST_F(EnvelopeDecimatorTest, TheTapeCursorFollowsRemovals) {
    CEnvelopeDecimatorTape tape;
    _MP_ENVELOPE_SEGMENT out{};
    EXPECT_EQ(tape.AddSegments(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(tape.AddSegments(&out, 0), E_INVALIDARG);
    EXPECT_EQ(tape.RemoveRange(0, 10, nullptr), S_FALSE);
    EXPECT_EQ(tape.TrimBefore(10), S_FALSE);
    EXPECT_EQ(tape.GetCurrent(&out), S_FALSE);
    EXPECT_EQ(tape.Next(), E_FAIL);

    std::vector<_MP_ENVELOPE_SEGMENT> five;
    // Segments cover 0-50, 100-150, 200-250, 300-350 and 400-450, leaving gaps of 50 between them.
    for (int i = 0; i < 5; ++i)
        five.push_back({i * 100, i * 100 + 50, 0.0f, 1.0f, MP_CURVE_LINEAR, 0});
    const struct {
        const char* what;
        std::int32_t cursor;
        std::int64_t start, end;
        // The range 160 to 320 touches segments 2 and 3, so the index is 2 and three remain. A
        // cursor at 4 moves down by the two removed, and a cursor on a removed segment returns to
        // 0. The range 60 to 90 hits nothing, yet still succeeds and reports 1, the position of
        // the first segment after the gap.
        std::int32_t wantIndex, wantCount, wantCursor;
    } rows[] = {
        {"cursor before the removed", 0, 160, 320, 2, 3, 0},
        {"cursor after the removed", 4, 160, 320, 2, 3, 2},
        {"cursor on a removed one", 2, 160, 320, 2, 3, 0},
        {"a gap removes nothing", 3, 60, 90, 1, 5, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CEnvelopeDecimatorTape t;
        ASSERT_EQ(t.AddSegments(five.data(), 5), S_OK);
        // Seeking to a segment's start selects that segment, because the one before it ended 50
        // earlier.
        t.Seek(row.cursor * 100);
        ASSERT_EQ(t.GetCursor(), row.cursor);
        std::int32_t index = -1;
        EXPECT_EQ(t.RemoveRange(row.start, row.end, &index), S_OK);
        EXPECT_EQ(index, row.wantIndex);
        EXPECT_EQ(t.GetCount(), row.wantCount);
        EXPECT_EQ(t.GetCursor(), row.wantCursor);
    }

    ASSERT_EQ(tape.AddSegments(five.data(), 5), S_OK);
    tape.Seek(260);  // the first ending at or after 260: index 3
    ASSERT_EQ(tape.GetCurrent(&out), S_OK);
    EXPECT_EQ(out.rtStart, 300);
    EXPECT_EQ(tape.GetCurrent(nullptr), E_INVALIDARG);
    EXPECT_EQ(tape.TrimBefore(160), S_OK);  // removes 0 and 1
    // The cursor was at 3 and two segments before it were removed, so it still points at the one
    // starting at 300.
    EXPECT_EQ(tape.GetCursor(), 1);
    // Three segments remain and the cursor is on the second. The first step reaches the last
    // segment and returns 0, the second finds no further segment and returns 1, and a step after
    // that fails.
    EXPECT_EQ(tape.Next(), 0);
    EXPECT_EQ(tape.Next(), 1);
    EXPECT_EQ(tape.Next(), E_FAIL);
}

TEST(EnvelopeDecimatorWithoutProject, RenderReportsNothing) {
    DecRecorder dec;
    // The times are written out directly because there is no project to convert ticks. Adding
    // still succeeds, as the segment already carries times; only rendering has to map ticks to
    // them.
    const _MP_ENVELOPE_SEGMENT s{0, 5'000'000, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    ASSERT_EQ(dec.AddEnvelope(1, &s), S_OK);
    EXPECT_EQ(dec.Render(0, 1000), S_FALSE);
    EXPECT_TRUE(dec.emitted.empty());
}

}  // namespace
