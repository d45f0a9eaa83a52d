// CTempoMap conversions: ticks to and from internal time, samples, reference
// time and SMPTE frames, lookups, drop-frame counting and SMPTE text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_time_server.h"

namespace {

using vexil_test::FakeTimeServer;

// Checks how a tempo map turns ticks into internal time, samples, reference time and SMPTE frames
// and back, mostly against numbers worked out by hand. Tempos are hundredths of a BPM, so 10000 is
// 100.00 BPM; a quarter is 960 ticks, and internal time counts 1/960 us. The fixture tests work on
// the map of a fake time server, whose sample rate is used when a caller passes rate 0. The cases
// grow from one tempo to one change and end with random maps checked against a linear scan.
CTempoEntry ConversionEntry(std::int32_t tempo, std::int32_t tick) {
    CTempoEntry e;
    e.tempo = tempo;
    e.tick = tick;
    return e;
}

std::u16string Smpte(const CTempoMap& map, std::int32_t tick) {
    WCHAR buf[32];
    map.FormatSmpte(tick, buf, 32);
    return buf;
}

// Each test gets a new server whose map holds one entry, 100.00 BPM at tick 0. The server must be
// declared before the reference, because members are initialized in that order and map is bound by
// a call on it.
class TempoMapConversion : public ::testing::Test {
protected:
    FakeTimeServer server;
    CTempoMap& map = server.tempo();
};

// Both directions divide 6,000,000,000 by the argument: 60 million us a minute, times 100 for the
// hundredths. Towards tempo the quotient is rounded to nearest and held to at most 2,000,000,000,
// so very short quarters still fit the signed result.
TEST(TempoArithmetic, MicrosecondsPerQuarterBothWays) {
    EXPECT_EQ(TempoToMicrosPerQuarter(10000), 600000);
    EXPECT_EQ(TempoToMicrosPerQuarter(12000), 500000);
    EXPECT_EQ(TempoToMicrosPerQuarter(7), 857142857);  // 857142857.14
    EXPECT_EQ(TempoToMicrosPerQuarter(16), 375000000);
    EXPECT_EQ(TempoToMicrosPerQuarter(0), 6'000'000'000);  // counted as tempo 1, no division by 0

    struct {
        std::uint32_t micros;
        std::int32_t tempo;
    } cases[] = {
        {500000, 12000}, {600000, 10000},
        {16777215, 358},  // 357.63
        {7, 857142857},   // 857142857.14
        {4, 1500000000}, {3, 2000000000},
        {0, 2000000000},  // a damaged MIDI tempo: no division by zero, still positive
        {1, 2000000000}, {4294967295u, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MicrosPerQuarterToTempo(c.micros), c.tempo) << c.micros;
    // Half rounds up: 6e9 / 9600000 = 625.0 exactly; 6e9 / 16000000 = 375.
    EXPECT_EQ(MicrosPerQuarterToTempo(9600000), 625);
    EXPECT_EQ(MicrosPerQuarterToTempo(6400000), 938);  // 937.5
}

// At 100.00 BPM a quarter lasts 600,000 us, so 960 ticks are 960 * 600,000 = 576,000,000 units.
// Rate 0 comes out as 44100 here, hence 0.6 * 44100 = 26460 samples.
TEST_F(TempoMapConversion, NewMapConvertsAQuarterAtOneHundredBpm) {
    ASSERT_EQ(map.GetEntryCount(), 1);
    EXPECT_EQ(map.TicksToTime(960), 576'000'000);  // 600,000 us in 1/960 us
    EXPECT_EQ(map.TicksToTime(960) / 960, 600000);
    EXPECT_EQ(map.TicksToSamples(960, 0), 26460);
    EXPECT_EQ(map.TicksToSamples(960, 48000), 28800);
    EXPECT_EQ(map.SamplesToTicks(26460, 0), 960);
    EXPECT_EQ(map.TicksToRefTime(960), 6'000'000);  // 0.6 s
    EXPECT_EQ(map.RefTimeToTicks(6'000'000), 960);
    EXPECT_EQ(map.RefTimeToSamples(6'000'000), 26460);
    EXPECT_EQ(map.SamplesToRefTime(26460), 6'000'000);
    EXPECT_EQ(map.TicksToFrames(960, CTempoMap::kRoundNearest), 18);  // 0.6 s at 30 fps
    EXPECT_EQ(map.FramesToTicks(18, CTempoMap::kRoundNearest), 960);
    EXPECT_EQ(map.TicksToTime(-960), -576'000'000);  // before tick 0: entry 0, negative
}

// A tick past the change adds only its distance from that entry, at the new tempo: 2880 is
// 1,152,000,000 + 960 * 500,000 = 1,632,000,000 units, and 1.7 s at 44100 is sample 74970.
TEST_F(TempoMapConversion, ATempoChangeStepsTheConversions) {
    ASSERT_TRUE(map.InsertEntry(nullptr, ConversionEntry(12000, 1920), nullptr));  // 120 BPM from 1.2 s
    const CTempoEntry* e = map.GetEntry(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->time, 1'152'000'000u);
    EXPECT_DOUBLE_EQ(e->seconds, 1.2);
    EXPECT_DOUBLE_EQ(e->microseconds, 1'200'000.0);

    // 1920 ticks at 100 BPM then 960 at 120 BPM: 1.2 s + 0.5 s.
    EXPECT_EQ(map.TicksToTime(2880), 1'632'000'000);
    EXPECT_EQ(map.TicksToSamples(2880, 44100), 74970);
    EXPECT_EQ(map.SamplesToTicks(74970, 44100), 2880);
    EXPECT_EQ(map.TicksToRefTime(2880), 17'000'000);
    EXPECT_EQ(map.RefTimeToTicks(17'000'000), 2880);

    // An entry governs from its own position on, so the exact boundary finds entry 1 and one unit
    // less still finds entry 0. Positions before the start give 0, not -1.
    EXPECT_EQ(map.FindEntryBySeconds(1.19), 0);
    EXPECT_EQ(map.FindEntryBySeconds(1.2), 1);
    EXPECT_EQ(map.FindEntryBySeconds(-5.0), 0);
    EXPECT_EQ(map.FindEntryByTick(1919), 0);
    EXPECT_EQ(map.FindEntryByTick(1920), 1);
    EXPECT_EQ(map.FindEntryByTick(-1), 0);
    EXPECT_EQ(map.FindEntryByTime(1'151'999'999), 0);
    EXPECT_EQ(map.FindEntryByTime(1'152'000'000), 1);
}

TEST_F(TempoMapConversion, SampleCountsBeyondTheSignedRangeSaturate) {
    EXPECT_EQ(map.TicksToSamples(0x7FFFFFFF, 0), 0x7FFFFFFF);
    EXPECT_EQ(map.TicksToSamples(-960, 0), 0x7FFFFFFF);  // not in 0..0x7FFFFFFF either
    EXPECT_EQ(map.RefTimeToSamples(10'000'000), 44100);
    // Truncation goes toward zero, so -44099.5 becomes -44099 and the result is not the mirror
    // image of the positive one above.
    EXPECT_EQ(map.RefTimeToSamples(-10'000'000), -44099);          // +0.5 then truncation
    EXPECT_EQ(map.RefTimeToSamples(863'999'999'999), 0x7FFFFFFF);  // beyond the 32-bit range
    // At 1000 Hz a day is 86,400,000 samples and fits easily, so this pair shows that the 24-hour
    // limit is held on the reference time itself, apart from the sample range.
    server.sampleRate = 1000;
    EXPECT_EQ(map.RefTimeToSamples(863'999'999'999), 86'400'000);
    EXPECT_EQ(map.RefTimeToSamples(864'000'000'000), 0x7FFFFFFF);  // 24 hours and beyond
}

TEST_F(TempoMapConversion, FramesUseTheOffsetAndTheRoundingAsked) {
    map.SetSmpteFormat(CTempoMap::kSmpte2997Drop);
    map.SetSmpteOffset(100);
    EXPECT_EQ(map.TicksToFrames(0, CTempoMap::kRoundNearest), 100);
    // One second is 29.97 frames.
    EXPECT_EQ(map.TicksToFrames(1600, CTempoMap::kRoundDown), 129);
    EXPECT_EQ(map.TicksToFrames(1600, CTempoMap::kRoundNearest), 130);
    EXPECT_EQ(map.TicksToFrames(1600, CTempoMap::kRoundUp), 130);
    // 30 frames are 1.001 s = 1601.6 ticks.
    EXPECT_EQ(map.FramesToTicks(130, CTempoMap::kRoundDown), 1601);
    EXPECT_EQ(map.FramesToTicks(130, CTempoMap::kRoundNearest), 1602);
    EXPECT_EQ(map.FramesToTicks(130, CTempoMap::kRoundUp), 1602);
    // Exactly 30 frames at 30 fps is 1600 ticks in every rounding.
    map.SetSmpteFormat(CTempoMap::kSmpte30);
    // An exact result must survive rounding down and up alike; a small floating-point error would
    // show here as 1599 or 1601.
    for (int r : {0, 1, 2})
        EXPECT_EQ(map.FramesToTicks(130, r), 1600) << r;
    EXPECT_EQ(map.FindEntryByFrame(50), 0);  // before the offset counts as 0

    // Durations, without the offset.
    EXPECT_EQ(map.RefTimeToFrames(10'000'000), 30);
    EXPECT_EQ(map.FramesToRefTime(30), 10'000'000);
    EXPECT_EQ(map.SamplesToFrames(44100), 30);
    EXPECT_EQ(map.FramesToSamples(30), 44100);
}

// Format 6 lies past the known ones and gets the values of format 3. Rates are compared exactly,
// so the map uses 29.97 itself and not 30000/1001. The drop formats 2 and 4 share one MTC code, as
// do 3 and 5, so the code alone cannot tell 30 from 29.97.
TEST_F(TempoMapConversion, SettingsTables) {
    struct {
        std::uint32_t format;
        double rate;
        std::uint8_t mtc;
    } cases[] = {{0, 24.0, 0x00},  {1, 25.0, 0x20},  {2, 30.0, 0x40}, {3, 30.0, 0x60},
                 {4, 29.97, 0x40}, {5, 29.97, 0x60}, {6, 30.0, 0x60}};
    for (const auto& c : cases) {
        map.SetSmpteFormat(c.format);
        EXPECT_EQ(map.GetFrameRate(), c.rate) << c.format;
        EXPECT_EQ(map.GetMtcRateCode(), c.mtc) << c.format;
    }
}

// Drop-frame counting skips two labels at the start of each minute except every tenth; numbers are
// left out, not frames. Ten minutes therefore hold 18000 - 9 * 2 = 17982 frames. Actual 1800 is
// labelled 1802, 3598 becomes 3602 after the second skip, and 17982 becomes 18000.
TEST(DropFrameCounting, ActualAndNominalFrameNumbers) {
    struct {
        std::int32_t actual, nominal;
    } cases[] = {{0, 0},         {1799, 1799},   {1800, 1802},   {3597, 3599},    {3598, 3602},
                 {17981, 17999}, {17982, 18000}, {19782, 19802}, {107892, 108000}};
    for (const auto& c : cases) {
        EXPECT_EQ(DropFrameToNominal(c.actual), c.nominal) << c.actual;
        EXPECT_EQ(NominalToDropFrame(c.nominal), c.actual) << c.nominal;
    }
    // The round trip starts from actual frames because a skipped label belongs to no frame. The
    // step of 7 shares no factor with the 1798-frame minute or the 17982-frame block, so the
    // samples drift through the positions around the skips.
    for (std::int32_t n = 0; n < 300000; n += 7)
        ASSERT_EQ(NominalToDropFrame(DropFrameToNominal(n)), n);
}

// Leading separators are passed over, so ::7 puts 7 into the hours. A field that is too long or
// has no digits reads as 0 but still uses up its place, reading stops at the first character that
// is no digit, and a fifth field is ignored. Hours are capped, 25 becoming 23.
TEST(TimeFieldText, ParseTimeFieldsReadsUpToFourShortFields) {
    struct {
        const char16_t* text;
        std::int32_t h, m, s, f;
    } cases[] = {
        {u"25:00:00:00", 23, 0, 0, 0},
        {u"01:02:03:04", 1, 2, 3, 4},
        {u"1 2|3.4", 1, 2, 3, 4},
        {u"::7", 7, 0, 0, 0},
        {u"", 0, 0, 0, 0},
        {u"01:02", 1, 2, 0, 0},
        {u"123456:5:6:7", 0, 5, 6, 7},  // six characters: the field stays 0
        {u"1:2:3:4:5", 1, 2, 3, 4},
        {u"x:12y:-3", 0, 12, -3, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that all four outputs are written, even for empty text.
        std::int32_t h = -1, m = -1, s = -1, f = -1;
        ParseTimeFields(c.text, &h, &m, &s, &f);
        EXPECT_EQ(h, c.h) << std::string(c.text,
                                         c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(f, c.f);
    }
}

TEST_F(TempoMapConversion, FormatSmpteShowsTheOffsetAndDropFrameLabels) {
    EXPECT_EQ(Smpte(map, 1600), u"00:00:01:00");
    map.SetSmpteOffset(30 * 3600);
    EXPECT_EQ(Smpte(map, 0), u"01:00:00:00");
    map.SetSmpteOffset(0);
    map.SetSmpteFormat(CTempoMap::kSmpte30Drop);
    EXPECT_EQ(Smpte(map, 96000), u"00:01:00:02");  // 60 s = actual frame 1800
    // 60.06 s at 29.97 fps is 1799.998 frames. Rounding down would show 00:00:59:29, so the text
    // has to round this up to frame 1800.
    map.SetSmpteFormat(CTempoMap::kSmpte2997Drop);
    EXPECT_EQ(Smpte(map, 96096), u"00:01:00:02");  // 60.06 s
    map.SetSmpteFormat(CTempoMap::kSmpte24);
    EXPECT_EQ(Smpte(map, 1600 * 3661 + 800), u"01:01:01:12");
    WCHAR small[6];
    EXPECT_EQ(map.FormatSmpte(0, small, 6), -1);  // cut short, still terminated
    EXPECT_EQ(std::u16string(small), u"00:00");
}

// Frames -> hours:minutes:seconds:frames -> frames, in every format, and the
// whole text road: a frame's tick formatted, read back into measure, beat and
// tick, lands on the same frame.
TEST_F(TempoMapConversion, SmpteLabelsAndTextRoundTripInEveryFormat) {
    ASSERT_TRUE(map.InsertEntry(nullptr, ConversionEntry(13700, 50000), nullptr));
    CMeterEntry waltz;
    waltz.measure = 9;
    waltz.beats = 3;
    ASSERT_TRUE(server.meter().InsertEntry(waltz));
    for (std::uint32_t format = 0; format <= 5; ++format) {
        map.SetSmpteFormat(format);
        map.SetSmpteOffset(format == 3 ? 1234 : 0);
        // Frames before the offset would lie before tick 0, where the text road clamps, so the
        // loop starts at the offset. 400000 frames are at most 4.6 hours, well below the cap on
        // parsed hours.
        for (std::int32_t n = map.GetSmpteOffset(); n < 400000; n += 997) {
            std::int32_t h, m, s, f;
            map.FramesToHmsf(n, &h, &m, &s, &f);
            ASSERT_EQ(map.HmsfToFrames(h, m, s, f, false), n) << format << ' ' << n;

            // Rounding to a whole tick cannot move the frame: at 30 fps a frame is about 53 ticks
            // long at 100.00 BPM and 73 at 137.00 BPM, far more than half a tick of error.
            const std::int32_t tick = map.FramesToTicks(n, CTempoMap::kRoundNearest);
            ASSERT_EQ(map.TicksToFrames(tick, CTempoMap::kRoundNearest), n) << format << ' ' << n;
            const std::u16string text = Smpte(map, tick);
            std::int32_t measure, beat, inBeat, back;
            map.SmpteTextToMbt(text, &measure, &beat, &inBeat);
            server.meter().MbtToTicks(&back, measure, beat, inBeat);
            ASSERT_EQ(map.TicksToFrames(back, CTempoMap::kRoundNearest), n) << format << ' ' << n;
        }
    }
}

// Measures and beats count from 1 but ticks within the beat from 0, so the start reads 1, 1, 0,
// and 3840 ticks, one 4/4 measure, read 2, 1, 0.
TEST_F(TempoMapConversion, SmpteTextBeforeTheOffsetClampsToIt) {
    map.SetSmpteOffset(30 * 3600);  // 01:00:00:00 at tick 0
    std::int32_t m, b, t;
    map.SmpteTextToMbt(u"00:30:00:00", &m, &b, &t);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(t, 0);
    map.SmpteTextToMbt(u"01:00:02:12", &m, &b, &t);  // 2.4 s = 3840 ticks
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(t, 0);
}

TEST_F(TempoMapConversion, MinimumTempo) {
    EXPECT_DOUBLE_EQ(map.GetMinTempo(), 100.0);
    ASSERT_TRUE(map.InsertEntry(nullptr, ConversionEntry(6000, 960), nullptr));
    ASSERT_TRUE(map.InsertEntry(nullptr, ConversionEntry(15000, 1920), nullptr));
    EXPECT_DOUBLE_EQ(map.GetMinTempo(), 60.0);
    ASSERT_TRUE(map.Reset(nullptr, ConversionEntry(200000, 0)));
    EXPECT_DOUBLE_EQ(map.GetMinTempo(), 1000.0);  // the search starts at 1000.00 BPM
    ASSERT_TRUE(map.SetEntryCount(0));
    EXPECT_DOUBLE_EQ(map.GetMinTempo(), 1000.0);
}

// A rate or timebase of 0 and a map emptied by SetEntryCount must not divide
// by zero or read outside the entries.
TEST_F(TempoMapConversion, ZeroRateAndEmptyMapStayDefined) {
    server.sampleRate = 0;
    EXPECT_EQ(map.TicksToSamples(960, 0), 26460);  // the default rate stands in
    EXPECT_EQ(map.SamplesToTicks(26460, 0), 960);
    EXPECT_EQ(map.SamplesToRefTime(44100), 10'000'000);
    EXPECT_EQ(map.SamplesToFrames(44100), 30);
    EXPECT_EQ(map.TicksToSamples(960, 48000), 28800);  // a given rate still wins

    server.sampleRate = 44100;
    // An emptied map lacks even its opening entry. Conversions go on at 100.00 BPM, and
    // FindEntryBySeconds still answers 0 although GetEntry(0) is null, so a found index is good
    // only while the map has entries.
    ASSERT_TRUE(map.SetEntryCount(0));
    EXPECT_EQ(map.GetEntryCount(), 0);
    EXPECT_EQ(map.GetEntry(0), nullptr);
    EXPECT_EQ(map.TicksToSamples(960, 0), 26460);
    EXPECT_EQ(map.FramesToTicks(18, CTempoMap::kRoundNearest), 960);
    EXPECT_EQ(map.FindEntryBySeconds(3.0), 0);
    map.Recalculate(nullptr, 0);
    ASSERT_TRUE(map.InsertEntry(nullptr, ConversionEntry(12000, 0), nullptr));
    EXPECT_EQ(map.TicksToSamples(960, 0), 22050);

    // Growing adds valid placeholders, one tick apart, at 100.00 BPM.
    ASSERT_TRUE(map.SetEntryCount(3));
    EXPECT_EQ(map.GetEntry(1)->tick, 1);
    EXPECT_EQ(map.GetEntry(2)->tick, 2);
    EXPECT_EQ(map.GetEntry(2)->tempo, 10000);
}

// Binary-search lookups agree with a linear scan, and tick -> samples ->
// tick and tick -> reference time -> tick are the identity over a map with
// many tempo changes.
TEST_F(TempoMapConversion, PropertyTickTimeTickIdentityOverManyTempoChanges) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<std::int32_t> tempo(2000, 30000);  // 20 .. 300 BPM
    // A gap of at least 1 keeps the ticks strictly rising, so no insert replaces an earlier entry
    // and the count of 2001 is exact.
    std::uniform_int_distribution<std::int32_t> gap(1, 4000);
    std::int32_t tick = 0;
    ASSERT_TRUE(map.Reset(nullptr, ConversionEntry(tempo(rng), 0)));
    for (int i = 0; i < 2000; ++i) {
        tick += gap(rng);
        ASSERT_TRUE(map.InsertEntry(nullptr, ConversionEntry(tempo(rng), tick), nullptr));
    }
    ASSERT_EQ(map.GetEntryCount(), 2001);

    std::uniform_int_distribution<std::int32_t> anyTick(0, tick + 10000);
    for (int i = 0; i < 20000; ++i) {
        // The first 2001 rounds take the entries' own ticks, where a search that is off by one
        // would show. The rest are random and reach up to 10000 ticks past the last entry.
        const std::int32_t t = i < 2001 ? map.GetEntry(i)->tick : anyTick(rng);
        int linear = 0;
        while (linear + 1 < map.GetEntryCount() && map.GetEntry(linear + 1)->tick <= t)
            ++linear;
        ASSERT_EQ(map.FindEntryByTick(t), linear) << t;
        ASSERT_EQ(map.FindEntryByTime(static_cast<std::uint64_t>(map.TicksToTime(t))), linear) << t;
        // The identity needs a sample to be finer than a tick. At 300.00 BPM a tick lasts 208 us,
        // about 9 samples at 44100; with far higher tempos several ticks would share a sample and
        // could not be told apart.
        for (std::int32_t rate : {44100, 48000, 96000})
            ASSERT_EQ(map.SamplesToTicks(map.TicksToSamples(t, rate), rate), t) << t << '@' << rate;
        ASSERT_EQ(map.RefTimeToTicks(map.TicksToRefTime(t)), t) << t;
    }
}

}  // namespace
