// Gain, pan and balance properties: decibel texts through the fader law,
// the position search (including targets above the law's top), linear gains,
// and the percentage texts of pan and balance.

#include "tests/support/cstring_printer.h"
#include "ui/framework/props/prop_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/data/laws/gain_law.h"

namespace {

TEST(PropGain, FaderPositionsShowAsDecibels) {
    EXPECT_EQ(CPropDB(0, -144, 18).Format(), u"-INF");
    EXPECT_EQ(CPropDB(101, -144, 18).Format(), u"0.0");
    EXPECT_EQ(CPropDB(127, -144, 18).Format(), u"6.0");
    // Every position's text reads back as the same position.
    for (std::int32_t p = 0; p <= 127; ++p) {
        CPropDB db(p, -144, 18);
        const CString text = db.Format();
        CPropDB back(64, -144, 18);
        ASSERT_TRUE(back.Parse(text));
        EXPECT_EQ(back.Format(), text) << p;
    }
}

TEST(PropGain, DecibelTextsParse) {
    const struct {
        const char16_t* text;
        std::int32_t position;
    } cases[] = {
        {u"-inf", 0}, {u"-INF", 0}, {u"100", 127}, {u"-200", 0}, {u"0", 101},
        {u"abc", 101},  // no number reads as 0 dB
        // Between the law's top (+6 dB) and max: the search used to run forever.
        {u"10", 127}, {u"6.5", 127}, {u"17.9", 127},
    };
    for (const auto& c : cases) {
        CPropDB db(50, -144, 18);
        EXPECT_TRUE(db.Parse(c.text));
        EXPECT_EQ(db.Get(), c.position) << std::string(c.text, c.text + 3);
    }
    CPropDB db(50, -144, 18);
    EXPECT_FALSE(db.Parse(u"nan"));
    EXPECT_EQ(db.Get(), 50);
    EXPECT_EQ(db.DbToPosition(std::numeric_limits<float>::infinity()), 127);
}

TEST(PropGain, DecibelVariantsAndSteps) {
    CPropDB db(50, -144, 18);
    EXPECT_TRUE(db.SetValue(COleVariant(3.5)));
    EXPECT_EQ(db.Get(), db.DbToPosition(3.5f));
    EXPECT_NEAR(CPropDB::PositionToDb(static_cast<float>(db.Get())), 3.5, 0.5);
    EXPECT_FALSE(db.SetValue(COleVariant(30.0)));
    EXPECT_FALSE(db.SetValue(COleVariant(std::nan(""))));
    EXPECT_FALSE(db.SetValue(COleVariant(u"loud")));
    EXPECT_TRUE(db.SetValue(COleVariant(u"0")));
    EXPECT_EQ(db.Get(), 101);
    COleVariant out;
    db.GetValue(&out);
    EXPECT_EQ(out.vt, VT_R4);
    EXPECT_EQ(out.fltVal, 0.0f);

    CPropDB top(126, -144, 18);
    top.StepByKey(u'+');
    EXPECT_EQ(top.Get(), 127);
    top.StepByKey(u'[');
    EXPECT_EQ(top.Get(), 117);
    CPropDB bottom(1, -144, 18);
    bottom.StepByKey(u'-');
    EXPECT_EQ(bottom.Get(), 0);

    for (WCHAR ch : {u'-', u'i', u'N', u'f', u'.', u'7'})
        EXPECT_TRUE(db.IsValidChar(ch)) << char(ch);
    for (WCHAR ch : {u'+', u'a', u'd'})
        EXPECT_FALSE(db.IsValidChar(ch)) << char(ch);
    std::unique_ptr<CProperty> lo, hi;
    ASSERT_TRUE(db.GetRange(&lo, &hi));
    EXPECT_EQ(lo->Format(), u"-INF");
    EXPECT_EQ(hi->Format(), u"6.0");
}

TEST(PropGain, FineDecibels) {
    const struct {
        double value;
        const char16_t* text;
    } formats[] = {{-144.0, u"-INF"}, {-143.9, u"-143.9"}, {0.0, u"0.0"}, {17.96, u"18.0"}};
    for (const auto& c : formats)
        EXPECT_EQ(CPropDBFine(c.value, -144.0, 18.0).Format(), c.text);
    CString number;
    CPropDBFine(-144.0, -144.0, 18.0).FormatNumber(number);
    EXPECT_EQ(number, u"-144.0");

    CPropDBFine g(0.0, -144.0, 18.0);
    EXPECT_TRUE(g.Parse(u"-inf"));
    EXPECT_EQ(g.Get(), -144.0);
    EXPECT_TRUE(g.Parse(u"-3.5"));
    EXPECT_EQ(g.Get(), -3.5);
    EXPECT_FALSE(g.Parse(u"19"));
    EXPECT_FALSE(g.Parse(u"nan"));
    EXPECT_FALSE(g.SetValue(COleVariant(std::nan(""))));
    EXPECT_EQ(g.Get(), -3.5);
    g.StepByKey(u']');
    EXPECT_EQ(g.Get(), 6.5);
    g.StepByKey(u']');
    EXPECT_EQ(g.Get(), 16.5);
    g.StepByKey(u'+');
    g.StepByKey(u'+');
    EXPECT_EQ(g.Get(), 18.0);
}

TEST(PropGain, LinearGains) {
    CPropDBFine g(-6.0, -144.0, 18.0);
    EXPECT_TRUE(g.SetLinearGain(0.0));
    EXPECT_EQ(g.Get(), -144.0);
    EXPECT_EQ(g.GetLinearGain(), 0.0);
    EXPECT_FALSE(g.SetLinearGain(10.0));  // +20 dB, held at max
    EXPECT_EQ(g.Get(), 18.0);
    EXPECT_TRUE(g.SetLinearGain(0.5));
    EXPECT_NEAR(g.Get(), -6.0206, 1e-3);
    EXPECT_NEAR(g.GetLinearGain(), 0.5, 1e-12);
    // Negative and NaN gains have no decibels; the value stays.
    EXPECT_FALSE(g.SetLinearGain(-0.5));
    EXPECT_FALSE(g.SetLinearGain(std::nan("")));
    EXPECT_NEAR(g.Get(), -6.0206, 1e-3);
    EXPECT_FALSE(g.SetLinearGain(1e-9));  // -180 dB, held at min
    EXPECT_EQ(g.Get(), -144.0);

    g.SetFaderPos(101.0 / 127.0);
    EXPECT_NEAR(g.Get(), 0.0, 1e-9);
    EXPECT_NEAR(g.GetFaderPos(), GainToFaderPosition(1.0f), 1e-9);
}

TEST(PropGain, PanAndBalanceTexts) {
    const struct {
        double value;
        const char16_t* pan;
        const char16_t* balance;
    } formats[] = {
        {0.8, u"C", u"C"},           {1.0, u"1% R", u"1% F"},       {-50.0, u"50% L", u"50% R"},
        {-100.0, u"100% L", u"100% R"}, {30.0, u"30% R", u"30% F"}, {-30.0, u"30% L", u"30% R"},
    };
    for (const auto& c : formats) {
        EXPECT_EQ(CPropPan(c.value, -100, 100).Format(), c.pan) << c.value;
        EXPECT_EQ(CPropFRBal(c.value, -100, 100).Format(), c.balance) << c.value;
    }

    const struct {
        const char16_t* text;
        double pan;  // NaN: refused
    } parses[] = {
        {u"50l", -50.0}, {u"50 L", -50.0}, {u"25r", 25.0}, {u"c", 0.0}, {u"80c", 0.0},
        {u"64", -100.0 + 64.0 / 127.0 * 200.0}, {u"0", -100.0}, {u"150r", std::nan("")},
        {u"200", std::nan("")}, {u"nanl", std::nan("")},
    };
    for (const auto& c : parses) {
        CPropPan pan(7.0, -100, 100);
        const bool ok = pan.Parse(c.text);
        EXPECT_EQ(ok, !std::isnan(c.pan)) << std::string(c.text, c.text + 2);
        EXPECT_NEAR(pan.Get(), ok ? c.pan : 7.0, 1e-9);
    }
    CPropFRBal bal(0.0, -100, 100);
    EXPECT_TRUE(bal.Parse(u"30f"));
    EXPECT_EQ(bal.Get(), 30.0);
    EXPECT_TRUE(bal.Parse(u"30r"));
    EXPECT_EQ(bal.Get(), -30.0);
    EXPECT_TRUE(bal.IsValidChar(u'F'));
    EXPECT_FALSE(bal.IsValidChar(u'l'));
    CPropPan pan(0.0, -100, 100);
    EXPECT_TRUE(pan.IsValidChar(u'l'));
    EXPECT_FALSE(pan.IsValidChar(u'f'));
    EXPECT_FALSE(pan.IsValidChar(u'+'));
    // Pan and balance do not copy into each other.
    EXPECT_FALSE(pan.CopyFrom(bal));
    EXPECT_TRUE(pan.CopyFrom(CPropPan(-20.0, -100, 100)));
    EXPECT_EQ(pan.Get(), -20.0);

    pan.StepByKey(u'+');
    EXPECT_DOUBLE_EQ(pan.Get(), -19.0);
    pan.StepByKey(u']');
    EXPECT_DOUBLE_EQ(pan.Get(), -9.0);
    CPropPan edge(99.5, -100, 100);
    edge.StepByKey(u']');
    EXPECT_EQ(edge.Get(), 100.0);
    std::unique_ptr<CProperty> lo, hi;
    ASSERT_TRUE(CPropFRBal(0, -64, 63).GetRange(&lo, &hi));
    EXPECT_NE(dynamic_cast<CPropFRBal*>(lo.get()), nullptr);
    EXPECT_EQ(lo->Format(), u"64% R");
}

}  // namespace
