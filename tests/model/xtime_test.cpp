// CXTime: the two forms and their rounding, reference counting of the
// converter, mixed-form arithmetic at the tempo in force, comparison, and the
// MIDI-effect time record in every format.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "interfaces/mfx_time.h"
#include "model/time/time_server.h"
#include "model/time/xtime.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_time_server.h"

namespace {

using model_test::kQuarter;
using model_test::Sec;
using model_test::Tempo;
using vexil_test::FakeTimeServer;

// Checks a time value kept in one 64-bit word, either as a tagged count of UTicks (65536 to a
// tick) or as a double of seconds. Crossing between the two forms goes through a reference-counted
// converter. A fake one supplies tempo, sample rate and SMPTE settings and counts its conversions,
// so tests can also prove that none took place; the saturation test uses the real server. Later
// tests pass values through MfxTimeRecord in both directions. The helper here zeroes the whole
// record before setting the format, which leaves unwritten fields at 0.
MfxTimeRecord TimeRecord(std::uint32_t format) {
    MfxTimeRecord r;
    std::memset(&r, 0, sizeof r);
    r.format = format;
    return r;
}

TEST(XTime, TickFormKeepsA48BitCountUnderTheTag) {
    FakeTimeServer server;
    // The integer's width picks the constructor: 32 bits mean whole ticks, 64 bits mean UTicks.
    // Minus one tick is -65536 UTicks, whose low 48 bits are FFFFFFFF0000 under the FFFF tag.
    const CXTime minusOne(&server, std::int32_t{-1});
    EXPECT_EQ(minusOne.GetRawValue(), 0xFFFFFFFFFFFF0000ULL);
    EXPECT_EQ(minusOne.GetTicks64(), -65536);
    EXPECT_EQ(minusOne.GetTick(), -1);
    EXPECT_TRUE(minusOne.IsTickForm());

    // Whole ticks round halves up.
    struct {
        std::int64_t uticks;
        std::int32_t tick;
    } cases[] = {{98304, 2}, {-98304, -1}, {-32768, 0}, {32767, 0},
                 {32768, 1}, {-32769, -1}, {0, 0},      {kQuarter, 960}};
    // The rule is floor((uticks + 32768) / 65536). So -98304, which is -1.5 ticks, gives -1, and
    // -32768 gives 0, while one UTick lower already gives -1.
    for (const auto& c : cases)
        EXPECT_EQ(CXTime(&server, c.uticks).GetTick(), c.tick) << c.uticks;

    // A count with other top bits is still stored in tick form.
    const CXTime tagged(&server, std::int64_t(0x1234000000000005LL));
    // The tag replaces the top 16 bits, so 1234 is lost and a count of 5 remains.
    EXPECT_EQ(tagged.GetRawValue(), 0xFFFF000000000005ULL);
    // A default value is tick 0 and not 0.0 seconds, whose raw word would be all zero bits.
    EXPECT_EQ(CXTime().GetRawValue(), 0xFFFF000000000000ULL);
    EXPECT_EQ(server.conversions, 0);
}

// Results beyond the tick form's 48 bits stay at its limits instead of
// wrapping to the other sign, and converted operands near the limits of 64
// bits add without overflow (the sanitizer build checks the latter).
TEST(XTime, TickFormArithmeticSaturates) {
    CTimeServer* server = CTimeServer::Create();  // saturates its conversions
    ASSERT_NE(server, nullptr);
    constexpr std::int64_t kMax = CXTime::kMaxUTicks, kMin = CXTime::kMinUTicks;
    auto ticks = [&](std::int64_t u) { return CXTime(server, u); };
    auto seconds = [&](double s) { return Sec(s, server); };
    struct Case {
        const char* what;
        CXTime result;
        std::int64_t uticks;
    };
    // The operators run while this array is built. The left operand decides the form, so a tick
    // value plus or minus seconds must also end in tick form, clamped to the 48-bit limits.
    const Case cases[] = {
        {"sum past the top", ticks(kMax - 10) + ticks(100), kMax},
        {"sum past the bottom", ticks(kMin + 10) + ticks(-100), kMin},
        {"difference past the bottom", ticks(kMin + 10) - ticks(100), kMin},
        {"difference past the top", ticks(kMax) - ticks(kMin), kMax},
        {"longest length in seconds", ticks(1000) + seconds(CXTime::kMaxSeconds), kMax},
        {"longest negative length in seconds", ticks(-1000) - seconds(CXTime::kMaxSeconds),
         kMin},
        {"exact sum at the top", ticks(kMax - 100) + ticks(100), kMax},
        {"plain sum", ticks(kQuarter) + ticks(-3 * kQuarter), -2 * kQuarter},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.result.IsTickForm()) << c.what;
        EXPECT_EQ(c.result.GetTicks64(), c.uticks) << c.what;
    }

    // Half the maximum times 4 is about twice the limit and clamps to the top. The factor -1e300
    // then gives a product far outside 64 bits, so the clamp has to come before the cast to an
    // integer, which would be undefined for such a double.
    CXTime scaled = ticks(kMax / 2);
    scaled.Scale(4.0);
    EXPECT_EQ(scaled.GetTicks64(), kMax);
    scaled.Scale(-1e300);
    EXPECT_EQ(scaled.GetTicks64(), kMin);
    CXTime converted = seconds(-CXTime::kMaxSeconds);
    // A conversion that saturates still counts as done: MakeTicks returns true and the value holds
    // the limit.
    ASSERT_TRUE(converted.MakeTicks());
    EXPECT_EQ(converted.GetTicks64(), kMin);

    // A negative tick length added to the most negative seconds goes through
    // absolute ticks and stays a finite time in seconds.
    CXTime early = seconds(-CXTime::kMaxSeconds);
    early += ticks(-kQuarter);
    EXPECT_FALSE(early.IsTickForm());
    EXPECT_TRUE(std::isfinite(early.GetSeconds()));
    EXPECT_TRUE(early.IsNegative());
    // This gives up only the test's own reference. The values above are still alive and hold
    // counted references until the scope ends.
    server->Release();
}

TEST(XTime, SoundRawValuesAreTickFormsAndFiniteSecondsInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        std::uint64_t raw;
        bool sound;
    } cases[] = {
        {0xFFFF000000000000ULL, true},  // tick 0
        {0xFFFF800000000000ULL, true},  // the most negative tick count
        {0xFFFFFFFFFFFFFFFFULL, true},  // also the image of a NaN, but tick form
        {std::bit_cast<std::uint64_t>(0.0), true},
        {std::bit_cast<std::uint64_t>(-1.5), true},
        {std::bit_cast<std::uint64_t>(CXTime::kMaxSeconds), true},
        {std::bit_cast<std::uint64_t>(-CXTime::kMaxSeconds), true},
        {std::bit_cast<std::uint64_t>(nan), false},
        {std::bit_cast<std::uint64_t>(-nan), false},
        {std::bit_cast<std::uint64_t>(inf), false},
        {std::bit_cast<std::uint64_t>(-inf), false},
        {std::bit_cast<std::uint64_t>(std::nextafter(CXTime::kMaxSeconds, inf)), false},
        {std::bit_cast<std::uint64_t>(-1e300), false},
    };
    // A word with FFFF on top is a tick form whatever its other bits are. Any other word is read
    // as a double, which must be finite and within kMaxSeconds, limits included; nextafter gives
    // the first double beyond the limit.
    for (const auto& c : cases)
        EXPECT_EQ(CXTime::IsSoundRawValue(c.raw), c.sound) << std::hex << c.raw;
}

TEST(XTime, PredicatesOnTheValueAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        CXTime value;
        bool zero, negative, positive;
    } cases[] = {
        {Sec(0.0, nullptr), true, false, false},
        {Sec(-0.0, nullptr), true, false, false},
        {CXTime(), true, false, false},
        {CXTime(nullptr, std::int32_t{-1}), false, true, false},
        {CXTime(nullptr, std::int64_t{1}), false, false, true},
        {Sec(2.5, nullptr), false, false, true},
        {Sec(-1e-300, nullptr), false, true, false},
        {Sec(nan, nullptr), false, false, false},
    };
    // Zero is judged by value and not by the sign bit, so -0.0 is not negative. NaN answers false
    // to all three, so a value that is neither zero nor negative need not be positive. No
    // converter is needed for these answers.
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.IsZero(), c.zero) << c.value.GetRawValue();
        EXPECT_EQ(c.value.IsNegative(), c.negative) << c.value.GetRawValue();
        EXPECT_EQ(c.value.IsPositive(), c.positive) << c.value.GetRawValue();
    }
}

TEST(XTime, ReferenceTimeAndSamplesRoundHalvesAwayFromZero) {
    FakeTimeServer server;
    // 0.00390625 is 1/256, which a double holds exactly. In 100-ns units it is 39062.5, a true
    // half, so the result shows the rounding rule and not a representation error.
    EXPECT_EQ(Sec(0.00390625, &server).GetRefTime(), 39063);
    EXPECT_EQ(Sec(-0.00390625, &server).GetRefTime(), -39063);
    EXPECT_EQ(Sec(-0.0, &server).GetRefTime(), 0);

    struct {
        double seconds;
        std::uint32_t rate;
        std::int64_t samples;
    } cases[] = {
        {1.0, 44100, 44100},
        {100000.0, 44100, 2147483647},
        {-100000.0, 44100, -2147483648LL},
        {0.5 / 44100, 44100, 1},
        {-0.5 / 44100, 44100, -1},
        {1.0, 0, 48000},  // 0: the converter's rate
        {std::numeric_limits<double>::infinity(), 44100, 2147483647},
    };
    server.sampleRate = 48000;
    // Sample counts clamp to the signed 32-bit range although the result is compared as 64 bits:
    // 100000 s at 44100 would be 4,410,000,000 and gives 2147483647. Infinity clamps the same way.
    for (const auto& c : cases)
        EXPECT_EQ(Sec(c.seconds, &server).GetSamples(nullptr, c.rate), c.samples) << c.seconds;

    // Tick form goes through the converter's seconds: 960 ticks at 100 BPM.
    EXPECT_EQ(CXTime(&server, std::int32_t{960}).GetSamples(nullptr, 44100), 26460);
    EXPECT_EQ(CXTime(&server, std::int32_t{960}).GetRefTime(), 6'000'000);
}

TEST(XTime, SetSamplesAlwaysLeavesSeconds) {
    FakeTimeServer server;
    CXTime t(&server, std::int32_t{480});
    // The value starts in tick form to show that the form changes too: 22050 / 44100 = 0.5 s.
    t.SetSamples(22050, 44100);
    EXPECT_FALSE(t.IsTickForm());
    EXPECT_EQ(t.GetSeconds(), 0.5);
    server.sampleRate = 8000;
    // Rate 0 falls back to the converter's rate, so 2000 / 8000 = 0.25 s.
    t.SetSamples(2000, 0);
    EXPECT_EQ(t.GetSeconds(), 0.25);

    // Without a rate anywhere there is nothing to divide by: unchanged.
    CXTime unbound(nullptr, std::int32_t{7});
    unbound.SetSamples(100, 0);
    EXPECT_EQ(unbound.GetTick(), 7);
    server.sampleRate = 0;
    t.SetSamples(100, 0);
    EXPECT_EQ(t.GetSeconds(), 0.25);
}

TEST(XTime, ConverterReferencesAreCounted) {
    FakeTimeServer a, b;
    {
        CXTime x(&a, std::int32_t{1});
        CXTime y(x);
        // The fake's count starts at 0, so x and its copy y make 2; copying a value takes a
        // reference of its own.
        EXPECT_EQ(a.refs, 2u);
        CXTime z(&b, std::int32_t{5});
        x = z;  // a bound value keeps its converter
        EXPECT_EQ(x.GetConverter(), &a);
        // Only the value came across. The count of 5 would now be converted with the tempo of a,
        // not of b.
        EXPECT_EQ(x.GetTick(), 5);
        CXTime w;
        w = z;  // an unbound one takes the other's
        EXPECT_EQ(w.GetConverter(), &b);
        EXPECT_EQ(b.refs, 2u);
        // Self-assignment must neither drop nor add a reference, which the count of 2 below
        // confirms.
        w = w;
        w.SetConverter(&b);  // same pointer: nothing
        EXPECT_EQ(b.refs, 2u);
        w.SetConverter(&a);
        EXPECT_EQ(a.refs, 3u);
        EXPECT_EQ(b.refs, 1u);
        w.SetConverter(nullptr);
        // Only x and y still refer to a; w is unbound again and has returned its reference.
        EXPECT_EQ(a.refs, 2u);
    }
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(b.refs, 0u);
}

TEST(XTime, SameFormOperationsNeverCallTheConverter) {
    FakeTimeServer server;
    CXTime a(&server, std::int32_t{960});
    const CXTime b(&server, std::int32_t{480});
    // 960 + 480 - 240 = 1200 ticks, and scaling by 0.5 gives 600. Comparison within one form is
    // covered by the same zero count at the end.
    a += b;
    a -= CXTime(&server, std::int32_t{240});
    EXPECT_EQ(a.GetTick(), 1200);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a.IsAfter(b));
    a.Scale(0.5);
    EXPECT_EQ(a.GetTick(), 600);
    CXTime s = Sec(2.0, &server);
    s += Sec(1.0, &server);
    s.Scale(0.25);
    EXPECT_EQ(s.GetSeconds(), 0.75);
    EXPECT_EQ(server.conversions, 0);
}

TEST(XTime, ScaleRoundsTheTickFormHalvesAwayFromZero) {
    struct {
        std::int64_t uticks;
        double factor;
        std::int64_t result;
    } cases[] = {{3, 0.5, 2}, {-3, 0.5, -2}, {5, -0.5, -3}, {kQuarter, 1.5, kQuarter * 3 / 2}};
    // 3 x 0.5 = 1.5 becomes 2 and -1.5 becomes -2. This differs from GetTick, which rounds halves
    // up, so the two roundings must not share one helper.
    for (const auto& c : cases) {
        CXTime t(nullptr, c.uticks);
        t.Scale(c.factor);
        EXPECT_TRUE(t.IsTickForm());
        EXPECT_EQ(t.GetTicks64(), c.result) << c.uticks << '*' << c.factor;
    }
}

// 100 BPM up to 10 s (tick 16000), then 120 BPM.
class XTimeTempoChange : public ::testing::Test {
protected:
    void SetUp() override {
        // At 100 BPM a second holds 1600 ticks, so tick 16000 lies at 10 s. From there a second
        // holds 1920 ticks.
        ASSERT_TRUE(server.tempo().InsertEntry(nullptr, Tempo(12000, 16000), nullptr));
    }
    FakeTimeServer server;
};

TEST_F(XTimeTempoChange, MakeSecondsAndMakeTicksConvertOnce) {
    // 17920 is 1920 ticks past the change, so the time is 10 + 1 = 11 s. The return value tells
    // whether the form changed, hence false on each repeated call.
    CXTime t(&server, std::int32_t{17920});
    EXPECT_TRUE(t.MakeSeconds());
    EXPECT_DOUBLE_EQ(t.GetSeconds(), 11.0);
    EXPECT_FALSE(t.MakeSeconds());
    EXPECT_TRUE(t.MakeTicks());
    EXPECT_EQ(t.GetTick(), 17920);
    EXPECT_FALSE(t.MakeTicks());

    const int before = server.conversions;
    CXTime zero(&server, std::int32_t{0});
    EXPECT_TRUE(zero.MakeSeconds());
    EXPECT_TRUE(zero.MakeTicks());
    EXPECT_EQ(server.conversions, before);  // zero needs no tempo

    // A length converts where it lies: half a second from 10 s is a quarter.
    const CXTime start = Sec(10.0, &server);
    EXPECT_EQ(Sec(0.5, &server).GetTicks64(&start), kQuarter);
    // Without a start the length is measured from time 0, where half a second is 800 ticks.
    EXPECT_EQ(Sec(0.5, &server).GetTicks64(), 800 * 65536);
    // The start may be in either form; here it is a tick position for a length in ticks, and the
    // quarter takes 0.5 s at 120 BPM.
    const CXTime tickStart(&server, std::int32_t{16000});
    EXPECT_DOUBLE_EQ(CXTime(&server, std::int32_t{960}).GetSeconds(&tickStart), 0.5);

    // Without a converter a cross-form read gives 0 instead of failing.
    EXPECT_EQ(Sec(3.0, nullptr).GetTicks64(), 0);
    EXPECT_EQ(CXTime(nullptr, std::int32_t{960}).GetSeconds(), 0.0);
}

TEST_F(XTimeTempoChange, MixedFormArithmeticConvertsAtTheRightTempo) {
    const CXTime quarter(&server, std::int32_t{960});
    const CXTime tenSeconds = Sec(10.0, &server);

    // Adding takes the quarter where it lands (120 BPM); subtracting takes it
    // from 0 (100 BPM).
    EXPECT_DOUBLE_EQ((tenSeconds + quarter).GetSeconds(), 10.5);
    EXPECT_DOUBLE_EQ((tenSeconds - quarter).GetSeconds(), 9.4);
    EXPECT_FALSE((tenSeconds + quarter).IsTickForm());

    const CXTime tick16000(&server, std::int32_t{16000});
    EXPECT_EQ((tick16000 + Sec(0.5, &server)).GetTick(), 16960);
    // The subtracted 0.6 s is converted from time 0, at 100 BPM, and gives 960 ticks.
    EXPECT_EQ((tick16000 - Sec(0.6, &server)).GetTick(), 16000 - 960);
    EXPECT_TRUE((tick16000 + Sec(0.5, &server)).IsTickForm());

    // A negative operand of the other form is added at absolute positions.
    EXPECT_EQ((tick16000 + Sec(-0.6, &server)).GetTick(), 15040);  // 9.4 s
    // Ten seconds is tick 16000; 960 less is 15040, and 15040 / 1600 = 9.4 s. The sum is formed in
    // ticks, but the result returns to the left operand's seconds.
    CXTime back = tenSeconds + CXTime(&server, std::int32_t{-960});
    EXPECT_FALSE(back.IsTickForm());
    EXPECT_DOUBLE_EQ(back.GetSeconds(), 9.4);

    // So A + B - B is not A for mixed forms.
    EXPECT_DOUBLE_EQ((tenSeconds + quarter - quarter).GetSeconds(), 9.9);
}

TEST_F(XTimeTempoChange, TheLeftOperandsFormDecidesTheComparison) {
    // The quarter lasts 0.6 s at 100 BPM, so against 0.6 s it is neither before nor after. In
    // ticks 0.61 s is 976, and with seconds on the left the quarter becomes 0.6 s.
    const CXTime quarter(&server, std::int32_t{960});
    EXPECT_FALSE(quarter < Sec(0.6, &server));
    EXPECT_FALSE(quarter.IsAfter(Sec(0.6, &server)));
    EXPECT_TRUE(quarter < Sec(0.61, &server));
    EXPECT_TRUE(Sec(0.59, &server) < quarter);
    // Seconds compare in 100-ns units: 20 ns apart is equal.
    const CXTime a = Sec(1.0, &server), b = Sec(1.0 + 20e-9, &server);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b.IsAfter(a));
    // One whole unit apart is enough: 10,000,001 against 10,000,000.
    EXPECT_TRUE(a < Sec(1.0 + 100e-9, &server));
    // Ticks compare in UTicks: one UTick apart is not equal.
    EXPECT_TRUE(CXTime(&server, std::int64_t{5}) < CXTime(&server, std::int64_t{6}));
}

TEST_F(XTimeTempoChange, MfxRecordsOfMusicalAndPlainFormats) {
    CXTime t(&server, std::int32_t{0});
    MfxTimeRecord r = TimeRecord(kMfxTimeSeconds);
    r.seconds = 10.5;
    t.SetFromMfxTime(r);
    EXPECT_FALSE(t.IsTickForm());
    r = TimeRecord(kMfxTimeTicks);
    // Writing a record leaves the value itself in seconds. 10.5 s is half a second past the
    // change: 16000 + 960 = 16960 ticks.
    t.ToMfxTime(r);
    EXPECT_EQ(r.ticks, 16960);
    r = TimeRecord(kMfxTimeUTicks);
    t.ToMfxTime(r);
    EXPECT_EQ(r.uticks, 16960 * 65536);
    r = TimeRecord(kMfxTimeSamples);
    t.ToMfxTime(r);
    EXPECT_EQ(r.samples, 463050);  // 10.5 s at 44.1 kHz
    r = TimeRecord(kMfxTimeMbt);
    t.ToMfxTime(r);
    EXPECT_EQ(r.mbt.measure, 5u);  // 16960 = 4 x 3840 + 1600
    // Measures and beats count from 1, ticks from 0. The 1600 ticks left in the measure are one
    // full beat of 960 and 640 more, hence beat 2.
    EXPECT_EQ(r.mbt.beat, 2);
    EXPECT_EQ(r.mbt.tick, 640);

    r = TimeRecord(kMfxTimeMbt);
    r.mbt.measure = 2;
    r.mbt.beat = 3;
    r.mbt.tick = 5;
    t.SetFromMfxTime(r);
    EXPECT_TRUE(t.IsTickForm());
    EXPECT_EQ(t.GetTick(), 3840 + 1920 + 5);

    r = TimeRecord(kMfxTimeSamples);
    r.samples = 88200;
    // The record carries no sample rate, so the converter's is used: 88200 / 44100 = 2 s.
    t.SetFromMfxTime(r);
    EXPECT_EQ(t.GetSeconds(), 2.0);

    r = TimeRecord(kMfxTimeUTicks);
    r.uticks = 0x1234000000000000LL | 65536;  // top bits are overwritten
    t.SetFromMfxTime(r);
    EXPECT_TRUE(t.IsTickForm());
    EXPECT_EQ(t.GetTicks64(), 65536);

    r = TimeRecord(kMfxTimeNone);
    // The -1 is planted so that the 0 expected below can only come from ToMfxTime clearing the
    // field. Read back, the empty format gives zero in seconds form.
    r.uticks = -1;
    t.ToMfxTime(r);
    EXPECT_EQ(r.format, kMfxTimeNone);
    EXPECT_EQ(r.uticks, 0);
    t.SetFromMfxTime(r);
    EXPECT_FALSE(t.IsTickForm());
    EXPECT_TRUE(t.IsZero());

    r = TimeRecord(10);  // unknown format: neither side changes
    r.uticks = 77;
    const std::uint64_t before = t.GetRawValue();
    t.SetFromMfxTime(r);
    t.ToMfxTime(r);
    EXPECT_EQ(t.GetRawValue(), before);
    EXPECT_EQ(r.uticks, 77);
}

TEST(XTimeMfxSmpte, ProjectFormatsGiveTheRecordRateAndLabels) {
    struct {
        std::uint32_t projectFormat;
        std::uint16_t recordRate;
        double seconds;  // where the label 00:01:00:02 or 00:01:00:00 falls
        std::uint8_t frames;
        std::uint32_t frameCount;
    } cases[] = {
        {CTempoMap::kSmpte24, kMfxSmpte24, 60.0, 0, 1440},
        {CTempoMap::kSmpte25, kMfxSmpte25, 60.0, 0, 1500},
        {CTempoMap::kSmpte30Drop, kMfxSmpte30Drop, 60.0, 2, 1800},
        {CTempoMap::kSmpte30, kMfxSmpte30, 60.0, 0, 1800},
        {CTempoMap::kSmpte2997Drop, kMfxSmpte2997Drop, 1800 / 29.97, 2, 1800},
        {CTempoMap::kSmpte2997, kMfxSmpte2997, 1800 / 29.97, 0, 1800},
    };
    // Drop formats skip labels, not frames. At 30 fps frame 1800 falls at 60 s and is labelled
    // 00:01:00:02, yet the plain frame count stays 1800. At 29.97 fps the same frame falls at
    // about 60.06 s, with or without dropped labels.
    for (const auto& c : cases) {
        FakeTimeServer server;
        server.tempo().SetSmpteFormat(c.projectFormat);
        const CXTime t = Sec(c.seconds, &server);
        MfxTimeRecord r = TimeRecord(kMfxTimeSmpte);
        t.ToMfxTime(r);
        EXPECT_EQ(r.smpte.rate, c.recordRate) << c.projectFormat;
        EXPECT_EQ(r.smpte.hours, 0);
        EXPECT_EQ(r.smpte.minutes, 1) << c.projectFormat;
        EXPECT_EQ(r.smpte.seconds, 0) << c.projectFormat;
        EXPECT_EQ(r.smpte.frames, c.frames) << c.projectFormat;
        EXPECT_EQ(r.smpte.subframes, 0) << c.projectFormat;

        // Starting from tick 0 shows that the value read back comes from the record alone.
        CXTime back(&server, std::int32_t{0});
        back.SetFromMfxTime(r);
        EXPECT_NEAR(back.GetSeconds(), c.seconds, 1e-9) << c.projectFormat;

        MfxTimeRecord f = TimeRecord(kMfxTimeFrames);
        t.ToMfxTime(f);
        EXPECT_EQ(f.frameCount.rate, c.recordRate);
        EXPECT_EQ(f.frameCount.frames, c.frameCount) << c.projectFormat;
        back.SetFromMfxTime(f);
        EXPECT_NEAR(back.GetSeconds(), c.seconds, 1e-9) << c.projectFormat;
    }

    // A format the record has no code for keeps the code field and counts at
    // 30 fps.
    FakeTimeServer odd;
    odd.tempo().SetSmpteFormat(9);
    MfxTimeRecord f = TimeRecord(kMfxTimeFrames);
    f.frameCount.rate = 0xABCD;
    Sec(2.0, &odd).ToMfxTime(f);
    EXPECT_EQ(f.frameCount.rate, 0xABCD);
    EXPECT_EQ(f.frameCount.frames, 60u);
}

TEST(XTimeMfxSmpte, TheOffsetAppliesToCodesSixAndEightOnly) {
    FakeTimeServer server;
    server.tempo().SetSmpteFormat(CTempoMap::kSmpte30);
    // The offset is given in frames: 30 x 3600 = 108000 is one hour at 30 fps.
    server.tempo().SetSmpteOffset(30 * 3600);  // 01:00:00:00 at time 0
    const CXTime t = Sec(1.5, &server);
    MfxTimeRecord r = TimeRecord(kMfxTimeSmpteWithOffset);
    t.ToMfxTime(r);
    EXPECT_EQ(r.smpte.hours, 1);
    EXPECT_EQ(r.smpte.seconds, 1);
    EXPECT_EQ(r.smpte.frames, 15);
    MfxTimeRecord plain = TimeRecord(kMfxTimeSmpte);
    t.ToMfxTime(plain);
    EXPECT_EQ(plain.smpte.hours, 0);
    MfxTimeRecord frames = TimeRecord(kMfxTimeFramesWithOffset);
    t.ToMfxTime(frames);
    // 1.5 s is 45 frames, and 108000 + 45 = 108045.
    EXPECT_EQ(frames.frameCount.frames, 108045u);

    CXTime back(&server, std::int32_t{0});
    // Reading must take the offset off again for the same formats that add it on writing. All
    // three records therefore return to 1.5 s, although their labels and counts differ.
    back.SetFromMfxTime(r);
    EXPECT_NEAR(back.GetSeconds(), 1.5, 1e-9);
    back.SetFromMfxTime(frames);
    EXPECT_NEAR(back.GetSeconds(), 1.5, 1e-9);
    back.SetFromMfxTime(plain);
    EXPECT_NEAR(back.GetSeconds(), 1.5, 1e-9);

    // Record rate codes select the converter's rate and counting.
    struct {
        std::uint16_t rate;
        std::uint32_t frames;
        double seconds;
    } rates[] = {{kMfxSmpte2997, 2997, 100.0},
                 {kMfxSmpte2997Drop, 1800, 1800 / 29.97},
                 {kMfxSmpte30Drop, 1800, 60.0},
                 {kMfxSmpte24, 48, 2.0},
                 {9, 90, 3.0}};  // unknown rate: 30 fps
    // The project still counts at 30 fps, but the record's own rate code decides when reading:
    // 2997 frames at 29.97 fps are 100 s, and 48 at 24 fps are 2 s. The unknown code 9 gives 90 /
    // 30 = 3 s.
    for (const auto& c : rates) {
        MfxTimeRecord in = TimeRecord(kMfxTimeFrames);
        in.frameCount.rate = c.rate;
        in.frameCount.frames = c.frames;
        back.SetFromMfxTime(in);
        EXPECT_NEAR(back.GetSeconds(), c.seconds, 1e-9) << c.rate;
    }
}

}  // namespace
