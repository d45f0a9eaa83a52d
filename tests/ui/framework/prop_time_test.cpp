// Time properties over a real project sequence (its tempo map, meter map and
// time server) and over a host without maps: durations, measure:beat:tick
// and SMPTE positions, frame counts, offsets and sample positions, their
// texts, key steps and variants, and that a zero timebase, rate or frame
// count from the host never reaches a division.

#include "tests/support/cstring_printer.h"
#include "ui/framework/props/prop_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "interfaces/time_server.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_time_property_host.h"
#include "ui/framework/props/prop_settings.h"

namespace {

using vexil_test::FakeTimeHostProvider;
using vexil_test::FakeTimePropertyHost;

// A default project: 4/4, 120 BPM, 30 fps, 44100 Hz, timebase 960.
class PropTimeTest : public vexil_test::SeqFixture {
protected:
    void SetUp() override {
        CreateSeq();
        doc->sampleRate = 44100;
        ASSERT_EQ(seq->GetTimeServer()->SetSampleRate(44100), S_OK);
        provider.host = seq;
        // 120 BPM: a second is 1920 ticks, a frame at 30 fps 64 ticks.
        CTempoEntry entry;
        entry.tick = 0;
        entry.tempo = 12000;
        ASSERT_NE(seq->GetTempoMap()->Reset(seq, entry), 0);
        m_saved = GetPropDisplaySettings();
    }
    void TearDown() override { GetPropDisplaySettings() = m_saved; }

    FakeTimeHostProvider provider;

private:
    CPropDisplaySettings m_saved;
};

TEST_F(PropTimeTest, DurationsInTheProjectsTimebase) {
    ASSERT_EQ(seq->SetTimebase(480), S_OK);
    const struct {
        std::int32_t duration;
        const char16_t* text;
    } formats[] = {{960, u"1:000"}, {480, u"240"}, {1440, u"1:240"}, {0, u"0"}, {959, u"479"}};
    for (const auto& c : formats)
        EXPECT_EQ(CPropDur(&provider, c.duration).Format(), c.text) << c.duration;

    const struct {
        const char16_t* text;
        std::int32_t duration;  // -1: refused
    } parses[] = {
        {u"240", 480}, {u"1:240", 1440}, {u"2.0", 1920}, {u"1 1", 962}, {u"-5", -1},
        {u"-1:0", -1}, {u"2147483647", -1}, {u"abc", 0},
    };
    for (const auto& c : parses) {
        CPropDur d(&provider, 7);
        EXPECT_EQ(d.Parse(c.text), c.duration >= 0) << std::string(c.text, c.text + 3);
        EXPECT_EQ(d.Get(), c.duration >= 0 ? c.duration : 7);
    }
    CPropDurEx ex(&provider, 0);
    EXPECT_TRUE(ex.Parse(u"50%"));  // reads as 50 beats
    EXPECT_EQ(ex.Get(), 50 * 960);
    EXPECT_TRUE(ex.IsValidChar(u'%'));
    EXPECT_FALSE(CPropDur(&provider, 0).IsValidChar(u'%'));

    // Steps are one shown tick (2 internal ticks at 480), ten of them, or a beat.
    CPropDur d(&provider, 0);
    d.StepByKey(u'-');
    EXPECT_EQ(d.Get(), 0);
    d.StepByKey(u'+');
    EXPECT_EQ(d.Get(), 2);
    d.StepByKey(u']');
    EXPECT_EQ(d.Get(), 22);
    CPropDur near(&provider, 950);
    near.StepByKey(u']');
    EXPECT_EQ(near.Get(), 960);
    CPropDur longer(&provider, 2000);
    longer.StepByKey(u'[');
    EXPECT_EQ(longer.Get(), 1920);
    CPropDur shortOne(&provider, 10);
    shortOne.StepByKey(u'[');
    EXPECT_EQ(shortOne.Get(), 0);

    EXPECT_FALSE(d.SetValue(COleVariant(-1)));
    EXPECT_TRUE(d.SetValue(COleVariant(100)));
    EXPECT_FALSE(d.IsTimeValue());
}

TEST_F(PropTimeTest, MusicalPositions) {
    CPropMBT p(&provider, 0, 0, INT_MAX);
    EXPECT_EQ(p.Format(), u"1:01:000");
    EXPECT_TRUE(p.Parse(u"2"));  // just a measure
    EXPECT_EQ(p.GetTicks(), 3840);
    EXPECT_TRUE(p.Parse(u"3:2:10"));
    EXPECT_EQ(p.GetTicks(), 2 * 3840 + 960 + 10);
    CString raw;
    p.FormatRaw(raw);
    EXPECT_EQ(raw, u"8650");
    CPropMBT bounded(&provider, 0, 0, 3840);
    EXPECT_FALSE(bounded.Parse(u"2:1:1"));
    EXPECT_EQ(bounded.GetTicks(), 0);

    // Rounding of the 48.16 value: halves round up.
    CPropMBT half(&provider, CPropMBT::Fixed{}, (100 << 16) + 0x8000, 0, INT64_MAX);
    EXPECT_EQ(half.GetTicks(), 101);
    CPropMBT below(&provider, CPropMBT::Fixed{}, (100 << 16) + 0x7FFF, 0, INT64_MAX);
    EXPECT_EQ(below.GetTicks(), 100);

    ASSERT_EQ(seq->SetTimebase(480), S_OK);
    CPropMBT s(&provider, 1000, 0, 3841);
    s.StepByKey(u'+');
    EXPECT_EQ(s.GetTicks(), 1002);
    s.StepByKey(u'[');
    EXPECT_EQ(s.GetTicks(), 960);
    s.StepByKey(u'[');
    EXPECT_EQ(s.GetTicks(), 0);
    s.StepByKey(u'-');
    EXPECT_EQ(s.GetTicks(), 0);
    s.SetTicks(3000);
    s.StepByKey(u']');
    EXPECT_EQ(s.GetTicks(), 3840);
    s.SetTicks(3841);  // the next beat lies beyond the max
    s.StepByKey(u']');
    EXPECT_EQ(s.GetTicks(), 3841);
    EXPECT_TRUE(s.SetValue(COleVariant(3841)));
    EXPECT_FALSE(s.SetValue(COleVariant(3842)));
}

TEST_F(PropTimeTest, SmptePositions) {
    CTempoMap* map = seq->GetTempoMap();
    // 30 fps at 120 BPM: one frame is 64 ticks, one second 1920.
    CPropHMSF p(&provider, 1920 * 60 + 640, 0, INT_MAX, FALSE);
    EXPECT_EQ(p.Format(), u"00:01:00:10");
    p.StepByKey(u'[');
    EXPECT_EQ(p.Format(), u"00:00:59:00");
    CPropHMSF q(&provider, 1920 * 5 + 640, 0, INT_MAX, FALSE);
    q.StepByKey(u']');
    EXPECT_EQ(q.Format(), u"00:00:06:00");
    q.StepByKey(u'+');
    EXPECT_EQ(q.Format(), u"00:00:06:01");
    EXPECT_TRUE(q.Parse(u"00:00:02:15"));
    EXPECT_EQ(q.Get(), 1920 * 2 + 15 * 64);
    CPropHMSF zero(&provider, 0, 0, INT_MAX, FALSE);
    zero.StepByKey(u'-');
    EXPECT_EQ(zero.Get(), 0);
    zero.StepByKey(u'[');
    EXPECT_EQ(zero.Get(), 0);

    // With an offset of one second: the flag shows tick 0 as zero.
    map->SetSmpteOffset(30);
    CPropHMSF flagged(&provider, 0, 0, INT_MAX, TRUE);
    EXPECT_EQ(flagged.Format(), u"00:00:00:00");
    EXPECT_EQ(CPropHMSF(&provider, 0, 0, INT_MAX, FALSE).Format(), u"00:00:01:00");
    EXPECT_TRUE(flagged.Parse(u"00:00:01:00"));
    EXPECT_EQ(flagged.Get(), 1920);
    flagged.SetValue(COleVariant(0));
    flagged.StepByKey(u'-');  // at the offset: nothing
    EXPECT_EQ(flagged.Get(), 0);
    EXPECT_EQ(flagged.Clone()->Format(), u"00:00:01:00");  // clones drop the flag
}

TEST_F(PropTimeTest, FrameCounts) {
    CPropFrames f(&provider, 5 * 30 + 10, 0, INT_MAX, FALSE);
    EXPECT_EQ(f.Format(), u"00:00:05:10");
    f.StepByKey(u']');
    EXPECT_EQ(f.Format(), u"00:00:06:10");  // frames kept
    f.StepByKey(u'[');
    f.StepByKey(u'[');
    EXPECT_EQ(f.Format(), u"00:00:04:10");
    CPropFrames m(&provider, 60 * 30 + 3, 0, INT_MAX, FALSE);
    m.StepByKey(u'[');
    EXPECT_EQ(m.Format(), u"00:00:00:03");
    m.StepByKey(u'-');
    m.StepByKey(u'-');
    m.StepByKey(u'-');
    m.StepByKey(u'-');
    EXPECT_EQ(m.Get(), 0);

    seq->GetTempoMap()->SetSmpteOffset(90);
    CPropFrames clamped(&provider, 0, 0, INT_MAX, FALSE);
    EXPECT_TRUE(clamped.Parse(u"00:00:01:00"));
    EXPECT_EQ(clamped.Get(), 90);  // not below the offset
    CPropFrames free(&provider, 0, 0, INT_MAX, TRUE);
    EXPECT_TRUE(free.Parse(u"00:00:01:00"));
    EXPECT_EQ(free.Get(), 30);
    CPropFrames bounded(&provider, 0, 0, 100, TRUE);
    EXPECT_FALSE(bounded.Parse(u"00:00:04:00"));

    std::unique_ptr<CProperty> lo, hi;
    ASSERT_TRUE(CPropFrames(&provider, 10, 30, 300, TRUE).GetRange(&lo, &hi));
    EXPECT_EQ(lo->Format(), u"00:00:01:00");
    EXPECT_EQ(hi->Format(), u"00:00:10:00");
}

TEST_F(PropTimeTest, PositionsFollowTheDisplaySetting) {
    CPropTime t(&provider, 3840, 0, INT_MAX, FALSE);
    GetPropDisplaySettings().SetDisplayTimeMbt(1);
    EXPECT_EQ(t.Format(), u"2:01:000");
    EXPECT_TRUE(t.Parse(u"3"));
    EXPECT_EQ(t.Get(), 7680);
    t.StepByKey(u'[');
    EXPECT_EQ(t.Get(), 6720);
    GetPropDisplaySettings().SetDisplayTimeMbt(0);
    EXPECT_EQ(t.Format(), u"00:00:03:15");
    EXPECT_TRUE(t.Parse(u"00:00:01:00"));
    EXPECT_EQ(t.Get(), 1920);
    t.StepByKey(u'+');
    EXPECT_EQ(t.Get(), 1984);
    CString raw;
    t.FormatRaw(raw);
    EXPECT_EQ(raw, u"1984");
    EXPECT_TRUE(t.IsTimeValue());
}

TEST_F(PropTimeTest, Offsets) {
    const struct {
        std::int32_t value;
        const char16_t* text;
    } formats[] = {{-120, u"-120"}, {30, u"+30"}, {0, u"0"}, {960, u"+960"}, {961, u"1:02:001"}};
    for (const auto& c : formats)
        EXPECT_EQ(CPropTimeOfs(&provider, c.value, INT_MIN, INT_MAX, FALSE).Format(), c.text);
    EXPECT_EQ(CPropTimeOfs(&provider, 30, INT_MIN, INT_MAX, TRUE).Format(), u"1:01:030");

    const struct {
        const char16_t* text;
        std::int32_t value;
    } parses[] = {
        {u"-120", -120}, {u"+30", 30}, {u"1:02:000", 960},
        // With a sign the rest is a count of shown ticks, read up to the colon.
        {u"-1:02:000", -1},
        {u"+-5", -5},  // a "-" anywhere makes the offset negative
    };
    for (const auto& c : parses) {
        CPropTimeOfs o(&provider, 0, INT_MIN, INT_MAX, FALSE);
        EXPECT_TRUE(o.Parse(c.text)) << std::string(c.text, c.text + 3);
        EXPECT_EQ(o.Get(), c.value) << std::string(c.text, c.text + 3);
    }
    CPropTimeOfs musical(&provider, 0, INT_MIN, INT_MAX, TRUE);
    EXPECT_TRUE(musical.IsTimeValue());
    EXPECT_TRUE(musical.Parse(u"-1:02:000"));
    EXPECT_EQ(musical.Get(), -960);
    CPropTimeOfs bounded(&provider, 0, -100, 100, FALSE);
    EXPECT_FALSE(bounded.Parse(u"-120"));
    EXPECT_EQ(bounded.Get(), 0);
    bounded.StepByKey(u'+');
    EXPECT_EQ(bounded.Get(), 1);

    ASSERT_EQ(seq->SetTimebase(480), S_OK);
    CPropTimeOfs half(&provider, 0, INT_MIN, INT_MAX, FALSE);
    EXPECT_TRUE(half.Parse(u"+30"));
    EXPECT_EQ(half.Get(), 60);
    EXPECT_EQ(half.Format(), u"+30");

    CPropTimeOfs smpte(&provider, 1920, INT_MIN, INT_MAX, FALSE);
    smpte.SetFlags(FALSE, TRUE);
    EXPECT_EQ(smpte.Format(), u"00:00:01:00");
    EXPECT_TRUE(smpte.Parse(u"-00:00:00:02"));
    EXPECT_EQ(smpte.Get(), -128);
    EXPECT_FALSE(smpte.IsTimeValue());
}

TEST_F(PropTimeTest, SamplePositionsByDisplayMode) {
    GetPropDisplaySettings().sampleDisplayMode = 5;
    CPropSamples s(&provider, 44100, 0, INT64_MAX);
    GetPropDisplaySettings().sampleDisplayMode = 0;  // existing objects keep theirs
    EXPECT_EQ(s.GetDisplayMode(), 5);
    EXPECT_EQ(s.Format(), u"1+00");
    s.StepByKey(u'+');
    EXPECT_EQ(s.Format(), u"1+01");
    s.StepByKey(u'-');
    s.StepByKey(u'-');
    EXPECT_EQ(s.Format(), u"0+29");
    s.StepByKey(u'[');  // a second on
    EXPECT_EQ(s.Format(), u"1+29");
    s.StepByKey(u']');
    s.StepByKey(u']');
    EXPECT_EQ(s.Get(), 0);  // clamped at min
    EXPECT_TRUE(s.Parse(u"2 + 15"));
    EXPECT_EQ(s.Get(), 2 * 44100 + 15 * 1470);

    const struct {
        std::int32_t mode;
        std::int64_t value;
        const char16_t* text;
    } formats[] = {
        {0, 44100, u"00:00:01:00"},
        {1, 44100 + 735, u"00:00:01:00.40..00"},  // half a frame: 40 sub-frames
        {1, 44100 + 100, u"00:00:01:00.05..09"},
        {2, 123456789012, u"123456789012"},
        {3, 22050, u"1:02:000"},
        {4, 22050 + 5, u"1:02:000..005"},
        {6, 44100 + 735, u"1+00.40..00"},
        {7, 1, u""},
    };
    for (const auto& c : formats) {
        CPropSamples p(&provider, c.value, 0, INT64_MAX);
        p.SetDisplayMode(c.mode);
        EXPECT_EQ(p.Format(), c.text) << c.mode;
    }

    CPropSamples two(&provider, 0, 0, 1000);
    two.SetDisplayMode(2);
    EXPECT_TRUE(two.Parse(u"123456789012"));  // stored beyond any range
    EXPECT_EQ(two.Get(), 123456789012);
    EXPECT_FALSE(two.Parse(u"x"));
    two.SetValue(COleVariant(500.0));
    two.StepByKey(u']');
    EXPECT_EQ(two.Get(), 1000);  // a second would be 44100: the max holds
    EXPECT_FALSE(two.SetValue(COleVariant(1001.0)));
    EXPECT_TRUE(two.SetValue(COleVariant(7.9)));
    EXPECT_EQ(two.Get(), 7);
    COleVariant out;
    two.GetValue(&out);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 7.0);

    CPropSamples smpte(&provider, 0, 0, INT64_MAX);
    EXPECT_TRUE(smpte.Parse(u"00:00:02:00"));
    EXPECT_EQ(smpte.Get(), 88200);
    smpte.StepByKey(u'+');
    EXPECT_EQ(smpte.Get(), 88200 + 1470);
    CPropSamples bounded(&provider, 0, 0, 1000);
    EXPECT_FALSE(bounded.Parse(u"00:00:02:00"));
    CPropSamples musical(&provider, 0, 0, INT64_MAX);
    musical.SetDisplayMode(3);
    EXPECT_TRUE(musical.Parse(u"2"));
    EXPECT_EQ(musical.Get(), 88200);
    musical.StepByKey(u']');
    EXPECT_EQ(musical.Get(), 88200 + 22050);
    CPropSamples sub(&provider, 5, 0, INT64_MAX);
    sub.SetDisplayMode(4);
    EXPECT_FALSE(sub.Parse(u"1:01:000"));
    sub.StepByKey(u'+');
    EXPECT_EQ(sub.Get(), 5);
    CString raw;
    sub.FormatRaw(raw);
    EXPECT_EQ(raw, u"5");
}

TEST_F(PropTimeTest, SecondsAndFramesAtFractionalFrameRates) {
    // At 29.97 fps the whole part of (seconds x 30 + frames) x rate / fps
    // lands just before the typed frame; the position must show that frame.
    doc->sampleRate = 48000;
    seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte2997);
    for (const char16_t* text : {u"8959+22", u"2140+07", u"1473+17"}) {
        CPropSamples s(&provider, 0, 0, INT64_MAX);
        s.SetDisplayMode(5);
        ASSERT_TRUE(s.Parse(text));
        EXPECT_EQ(s.Format(), text);
        s.StepByKey(u'+');
        s.StepByKey(u'-');
        EXPECT_EQ(s.Format(), text);
    }
}

TEST_F(PropTimeTest, TimesInAnyFormat) {
    ITimeServer* server = seq->GetTimeServer();
    CXTime value(server, std::int32_t{1920});  // one second at 120 BPM
    GetPropDisplaySettings().SetDisplayTimeMbt(1);
    CPropXTime x(&provider, value, nullptr, nullptr);
    EXPECT_EQ(x.GetFormat(), 0);
    EXPECT_EQ(x.Format(), u"1:03:000");
    EXPECT_TRUE(x.Parse(u"2"));
    EXPECT_EQ(x.Get().GetTick(), 3840);
    COleVariant out;
    x.GetValue(&out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 3840);
    EXPECT_FALSE(x.SetValue(COleVariant(-1)));  // before 0 seconds
    x.StepByKey(u']');
    EXPECT_EQ(x.Get().GetTick(), 4800);
    CString raw;
    x.FormatRaw(raw);
    EXPECT_EQ(raw, u"4800");

    x.SetFormat(3);
    EXPECT_EQ(x.Format(), u"2.500000");
    EXPECT_TRUE(x.Parse(u"1.5"));
    EXPECT_EQ(x.Format(), u"1.500000");
    x.StepByKey(u'+');
    EXPECT_EQ(x.Format(), u"1.501000");
    x.StepByKey(u'[');
    x.StepByKey(u'[');
    EXPECT_EQ(x.Format(), u"0.000000");  // clamped, not refused
    EXPECT_TRUE(x.Parse(u"100000"));
    EXPECT_EQ(x.Format(), u"86400.000000");
    EXPECT_FALSE(x.Parse(u"nan"));
    EXPECT_TRUE(x.SetValue(COleVariant(2.0)));
    EXPECT_FALSE(x.SetValue(COleVariant(90000.0)));
    x.GetValue(&out);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 2.0);
    EXPECT_TRUE(x.IsValidChar(u' '));
    EXPECT_FALSE(x.IsValidChar(u':'));

    x.SetFormat(1);
    EXPECT_EQ(x.Format(), u"88200");
    EXPECT_TRUE(x.Parse(u"50"));
    EXPECT_EQ(x.Format(), u"50");
    EXPECT_TRUE(x.Parse(u"3000000000"));
    EXPECT_EQ(x.Format(), u"2147483647");
    x.StepByKey(u'-');
    EXPECT_EQ(x.Format(), u"2147483646");
    EXPECT_FALSE(x.SetValue(COleVariant(5)));
    EXPECT_TRUE(x.IsValidChar(u'q'));

    x.SetFormat(2);
    EXPECT_TRUE(x.Parse(u"00:00:02:00"));
    EXPECT_EQ(x.Format(), u"00:00:02:00");
    x.StepByKey(u']');
    EXPECT_EQ(x.Format(), u"00:00:03:00");

    // From 48.16 ticks: the largest whole tick as max means one day.
    CPropXTime ticks(&provider, std::int64_t{960} << 16, 0, 0x00007FFFFFFF0000);
    EXPECT_EQ(ticks.GetFormat(), 1);
    EXPECT_EQ(ticks.Format(), u"22050");
    ticks.SetFormat(3);
    EXPECT_TRUE(ticks.Parse(u"999999"));
    EXPECT_EQ(ticks.Format(), u"86400.000000");

    FakeTimeHostProvider none;
    CPropXTime lost(&none, value, nullptr, nullptr);
    EXPECT_EQ(lost.Format(), u"");
    EXPECT_FALSE(lost.Parse(u"1"));
}

TEST_F(PropTimeTest, TypedCharacters) {
    const struct {
        std::unique_ptr<CProperty> prop;
        const char16_t* accepted;
        const char16_t* refused;
    } cases[] = {
        {std::make_unique<CPropDur>(&provider, 0), u"09: |.", u"%+-"},
        {std::make_unique<CPropDurEx>(&provider, 0), u"09: |.%+-", u"ax"},
        {std::make_unique<CPropMBT>(&provider, 0, 0, 1), u"09: |.", u"-+"},
        {std::make_unique<CPropHMSF>(&provider, 0, 0, 1, FALSE), u"09: |.", u"-+;"},
        {std::make_unique<CPropFrames>(&provider, 0, 0, 1, FALSE), u"09: |.", u"-+"},
        {std::make_unique<CPropTime>(&provider, 0, 0, 1, FALSE), u"09: |.", u"-+"},
        {std::make_unique<CPropTimeOfs>(&provider, 0, 0, 1, FALSE), u"09: |.-+", u"%a"},
        {std::make_unique<CPropSamples>(&provider, 0, 0, 1), u"09: |.+", u"-a"},
        {std::make_unique<CPropXTime>(&provider, CXTime(), nullptr, nullptr), u"09: |.", u"-+"},
    };
    for (const auto& c : cases) {
        for (const char16_t* p = c.accepted; *p; ++p)
            EXPECT_TRUE(c.prop->IsValidChar(*p)) << char(*p);
        for (const char16_t* p = c.refused; *p; ++p)
            EXPECT_FALSE(c.prop->IsValidChar(*p)) << char(*p);
    }
}

// No host at all, and a host without maps whose timebase, rates and frame
// counts are 0 one at a time: texts are empty, parses refused, steps inert.
TEST(PropTimeNoHost, ZeroQuantitiesNeverDivide) {
    FakeTimeHostProvider none;
    FakeTimePropertyHost bare;
    FakeTimeHostProvider noMaps(&bare);
    // Each of these hosts has one of the divisors at 0 and the rest set.
    FakeTimePropertyHost noTimebase, noRate, noFps;
    noTimebase.sampleRate = noFps.sampleRate = 44100;
    noTimebase.frameRate = noRate.frameRate = 30.0;
    noTimebase.framesPerSecond = noRate.framesPerSecond = 30;
    noRate.timebase = noFps.timebase = 960;
    noFps.frameRate = 0.0;
    FakeTimeHostProvider a(&noTimebase), b(&noRate), c(&noFps);

    for (FakeTimeHostProvider* p : {&none, &noMaps, &a}) {
        CPropDur d(p, 960);
        EXPECT_EQ(d.Format(), u"");
        EXPECT_FALSE(d.Parse(u"240"));
        for (WCHAR key : {u'+', u'-', u'[', u']'})
            d.StepByKey(key);
        EXPECT_EQ(d.Get(), 960);
        CPropMBT m(p, 960, 0, INT_MAX);
        EXPECT_FALSE(m.Parse(u"2"));
        for (WCHAR key : {u'+', u'-', u'[', u']'})
            m.StepByKey(key);
        EXPECT_EQ(m.GetTicks(), 960);
        CPropTimeOfs o(p, 5, INT_MIN, INT_MAX, FALSE);
        EXPECT_EQ(o.Format(), u"");
        EXPECT_FALSE(o.Parse(u"+30"));
    }
    for (FakeTimeHostProvider* p : {&none, &noMaps}) {
        CPropHMSF h(p, 64, 0, INT_MAX, FALSE);
        EXPECT_EQ(h.Format(), u"");
        EXPECT_FALSE(h.Parse(u"00:00:01:00"));
        h.StepByKey(u']');
        EXPECT_EQ(h.Get(), 64);
        CPropFrames f(p, 10, 0, INT_MAX, FALSE);
        EXPECT_EQ(f.Format(), u"");
        EXPECT_FALSE(f.Parse(u"00:00:01:00"));
        f.StepByKey(u'+');
        EXPECT_EQ(f.Get(), 10);
    }
    const struct {
        FakeTimeHostProvider* provider;
        std::vector<std::int32_t> modes;
    } sampleCases[] = {
        {&none, {0, 1, 3, 4, 5, 6}}, {&noMaps, {0, 1, 3, 4, 5, 6}}, {&b, {0, 1, 3, 4, 5, 6}},
        {&a, {3, 4}}, {&c, {0, 1, 5, 6}},
    };
    for (const auto& sc : sampleCases) {
        for (std::int32_t mode : sc.modes) {
            CPropSamples s(sc.provider, 44100, 0, INT64_MAX);
            s.SetDisplayMode(mode);
            EXPECT_EQ(s.Format(), u"") << mode;
            EXPECT_FALSE(s.Parse(u"1+00")) << mode;
            for (WCHAR key : {u'+', u'-', u'[', u']'})
                s.StepByKey(key);
            EXPECT_EQ(s.Get(), 44100) << mode;
        }
    }
    // Samples as a plain number need nothing of the project but its host.
    CPropSamples plain(&b, 0, 0, 10);
    plain.SetDisplayMode(2);
    EXPECT_EQ(plain.Format(), u"0");
    EXPECT_TRUE(plain.Parse(u"42"));
    plain.StepByKey(u'+');  // without a sample rate nothing steps
    EXPECT_EQ(plain.Get(), 42);
    CPropSamples unhosted(&none, 3, 0, 10);
    unhosted.SetDisplayMode(2);
    EXPECT_EQ(unhosted.Format(), u"");
}

}  // namespace
