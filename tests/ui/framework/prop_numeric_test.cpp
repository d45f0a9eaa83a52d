// The numeric property kinds: typed characters, texts parsed and refused,
// display texts, key steps at the bounds, variants in and out, and the
// shared rules (copy between kinds, ranges) that every control relies on.

#include "tests/support/cstring_printer.h"
#include "ui/framework/props/prop_numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "ui/framework/props/prop_settings.h"

namespace {

std::string Narrow(const CString& s) {
    return std::string(s.str().begin(), s.str().end());
}

// Parses and reports the stored value's text, or "refused" with the value
// left as it was (checked).
template <class P>
std::string NumParse(P prop, const char16_t* text) {
    const std::string before = Narrow(prop.Format());
    if (!prop.Parse(text)) {
        EXPECT_EQ(Narrow(prop.Format()), before) << "a refused text changed the value";
        return "refused";
    }
    return std::to_string(prop.Get());
}

enum class NumTestEnum { kA = 2, kB, kC };

TEST(PropNumeric, TypedCharacters) {
    const struct {
        const CProperty* prop;
        const char16_t* accepted;
        const char16_t* refused;
    } cases[] = {
        {new CPropBool(FALSE), u"01", u"2-+."},
        {new CPropInt(0, 0, 10), u"0189", u"-+.%a"},
        {new CPropInt(0, -5, 10), u"09-", u"+."},
        {new CPropPercent(0, 0, 100), u"09%", u"-+"},
        {new CPropVel(64, 1, 127), u"09%+-", u".:"},
        {new CPropDouble(0, 0, 10), u"09.+", u"-e"},
        {new CPropDouble(0, -10, -1), u"09.-", u"+"},
        {new CPropWord(0, 0, 10), u"09-+", u"."},
        {new CPropIntFix100(0, 0, 10, 1, 10), u"09-+.", u":"},
        {new CPropIntFix64(0, 0, 10), u"09-+.", u":"},
        {new CPropIntVar(0, 0, 10, 3, 1, 10), u"09-+.", u":"},
        {new CPropMsbLsb(0, 0), u"09:", u"-+ "},
        {new CPropRPN(0, 0), u"09-:", u"+ "},
        {new CPropPeaveyTrack(1, 1, 9), u"09", u"-+ "},
    };
    for (const auto& c : cases) {
        std::unique_ptr<const CProperty> owner(c.prop);
        for (const char16_t* p = c.accepted; *p; ++p)
            EXPECT_TRUE(c.prop->IsValidChar(*p)) << Narrow(c.prop->Format()) << " '" << char(*p) << "'";
        for (const char16_t* p = c.refused; *p; ++p)
            EXPECT_FALSE(c.prop->IsValidChar(*p)) << Narrow(c.prop->Format()) << " '" << char(*p) << "'";
    }
}

TEST(PropNumeric, IntegerKindsParse) {
    EXPECT_EQ(NumParse(CPropInt(5, 0, 100), u"12abc"), "12");
    EXPECT_EQ(NumParse(CPropInt(5, 0, 100), u"abc"), "0");
    EXPECT_EQ(NumParse(CPropInt(5, 1, 100), u"abc"), "refused");
    EXPECT_EQ(NumParse(CPropInt(5, 0, 100), u"101"), "refused");
    EXPECT_EQ(NumParse(CPropInt(5, INT_MIN, INT_MAX), u"99999999999"), std::to_string(INT_MAX));
    EXPECT_EQ(NumParse(CPropPercent(5, 0, 100), u"50%"), "50");
    EXPECT_EQ(NumParse(CPropPercent(5, 0, 100), u"%7"), "7");
    EXPECT_EQ(NumParse(CPropVel(5, 1, 100), u"100%"), "100");
    EXPECT_EQ(NumParse(CPropVel(5, 1, 100), u"127"), "refused");
    EXPECT_EQ(NumParse(CPropWord(5, 0, 65535), u"65535"), "65535");
    EXPECT_EQ(NumParse(CPropWord(5, 0, 65535), u"65536"), "refused");
    EXPECT_EQ(NumParse(CPropWord(5, 10, 20), u"-1"), "refused");
    EXPECT_EQ(NumParse(CPropPeaveyTrack(1, 1, 17), u"9 - 16"), "9");
    EXPECT_EQ(NumParse(CPropPeaveyTrack(1, 1, 17), u"18"), "refused");

    CPropBool flag(FALSE);
    EXPECT_TRUE(flag.Parse(u"1"));
    EXPECT_TRUE(flag.Get());
    for (const char16_t* text : {u"true", u" 1", u"1 ", u"2", u""})
        EXPECT_FALSE(flag.Parse(text));
    EXPECT_TRUE(flag.Get());
    EXPECT_TRUE(flag.Parse(u"0"));
    EXPECT_FALSE(flag.Get());
}

TEST(PropNumeric, DoubleParseFormatAndNan) {
    CPropDouble d(1.0, -10.0, 10.0);
    EXPECT_EQ(d.Format(), u"1.000");
    EXPECT_TRUE(d.Parse(u"abc"));
    EXPECT_EQ(d.Get(), 0.0);
    EXPECT_TRUE(d.Parse(u" -2.5x"));
    EXPECT_EQ(d.Get(), -2.5);
    EXPECT_FALSE(d.Parse(u"10.001"));
    // NaN passes every range comparison; it must still be refused.
    EXPECT_FALSE(d.Parse(u"nan"));
    EXPECT_FALSE(d.SetValue(COleVariant(std::nan(""))));
    EXPECT_EQ(d.Get(), -2.5);
    d.SetSteps(0.5, 2.0);
    d.StepByKey(u'+');
    EXPECT_EQ(d.Get(), -2.0);
    d.StepByKey(u'[');
    EXPECT_EQ(d.Get(), -4.0);
}

TEST(PropNumeric, FixedPointTexts) {
    const struct {
        const char16_t* text;
        const char* fix100;
        const char* var3;
    } parses[] = {
        {u"1.5", "150", "1500"},        {u"1.05", "105", "1050"},
        {u"1.567", "156", "1567"},      {u"1.2345", "123", "1234"},
        {u"1.25", "125", "1250"},       {u"-0.5", "-50", "-500"},
        {u"-1.5", "-150", "-1500"},     {u"-0.05", "-5", "-50"},
        {u"3", "300", "3000"},          {u".5", "50", "500"},
        // Whole parts that only fit after widening are refused, not wrapped.
        {u"42949673", "refused", "refused"},
        {u"21474837", "refused", "refused"},
        {u"-21474837", "refused", "refused"},
        {u"2147483648.5", "refused", "refused"},
    };
    for (const auto& c : parses) {
        EXPECT_EQ(NumParse(CPropIntFix100(0, INT_MIN, INT_MAX, 1, 10), c.text), c.fix100)
            << Narrow(CString(c.text));
        EXPECT_EQ(NumParse(CPropIntVar(0, INT_MIN, INT_MAX, 3, 1, 10), c.text), c.var3)
            << Narrow(CString(c.text));
    }
    const struct {
        std::int32_t value;
        const char16_t* fix100;
        const char16_t* var3;
    } formats[] = {
        {-5, u"-0.05", u"-0.005"}, {250, u"2.50", u"0.250"},  {-50, u"-0.50", u"-0.050"},
        {-150, u"-1.50", u"-0.150"}, {-7, u"-0.07", u"-0.007"}, {0, u"0.00", u"0.000"},
        {123456, u"1234.56", u"123.456"},
    };
    for (const auto& c : formats) {
        EXPECT_EQ(CPropIntFix100(c.value, INT_MIN, INT_MAX, 1, 10).Format(), c.fix100);
        EXPECT_EQ(CPropIntVar(c.value, INT_MIN, INT_MAX, 3, 1, 10).Format(), c.var3);
    }
    EXPECT_EQ(CPropIntVar(12, INT_MIN, INT_MAX, 0, 1, 10).Format(), u"12.0");
    // Only the variable kind clamps at construction.
    EXPECT_EQ(CPropIntVar(500, 0, 100, 2, 1, 10).Get(), 100);
    EXPECT_EQ(CPropIntFix100(500, 0, 100, 1, 10).Get(), 500);
    EXPECT_EQ(NumParse(CPropIntVar(0, INT_MIN, INT_MAX, 30, 1, 10), u"1"), "refused");
}

TEST(PropNumeric, Fix64Texts) {
    EXPECT_EQ(CPropIntFix64(96, 0, 255).Format(), u"1.50");
    EXPECT_EQ(CPropIntFix64(255, 0, 255).Format(), u"3.98");
    EXPECT_EQ(NumParse(CPropIntFix64(0, 0, 255), u"1.5"), "96");
    EXPECT_EQ(NumParse(CPropIntFix64(0, 0, 255), u".25"), "16");
    EXPECT_EQ(NumParse(CPropIntFix64(0, 0, 255), u"x.5"), "refused");
    EXPECT_EQ(NumParse(CPropIntFix64(0, 0, 255), u""), "refused");
    EXPECT_EQ(NumParse(CPropIntFix64(0, 0, 1000), u"9.00"), "576");
    EXPECT_EQ(NumParse(CPropIntFix64(0, 0, 255), u"9.00"), "refused");
}

TEST(PropNumeric, MsbLsbAndRpnTexts) {
    EXPECT_EQ(NumParse(CPropMsbLsb(0, 0), u"1:0"), "128");
    EXPECT_EQ(NumParse(CPropMsbLsb(0, 0), u"1 5"), "133");
    EXPECT_EQ(NumParse(CPropMsbLsb(0, 0), u"5"), "5");
    EXPECT_EQ(NumParse(CPropMsbLsb(0, 0), u"200"), "refused");
    EXPECT_EQ(NumParse(CPropMsbLsb(0, 0), u"128:0"), "refused");
    EXPECT_EQ(NumParse(CPropMsbLsb(0, -1), u"-1:0"), "-1");
    EXPECT_EQ(NumParse(CPropMsbLsb(0, 0), u"-1:0"), "refused");
    EXPECT_EQ(CPropMsbLsb(16383, 0).Format(), u"127:127");
    EXPECT_EQ(CPropMsbLsb(-1, -1).Format(), u"-1");

    CPropDisplaySettings& settings = GetPropDisplaySettings();
    const CPropDisplaySettings saved = settings;
    CPropRPN rpn(300, 0);
    settings.rpnMsbLsb = FALSE;
    EXPECT_EQ(rpn.Format(), u"300");
    EXPECT_TRUE(rpn.Parse(u"16383"));
    EXPECT_FALSE(rpn.Parse(u"16384"));
    rpn.StepByKey(u']');
    EXPECT_EQ(rpn.Get(), 16383);
    settings.rpnMsbLsb = TRUE;  // takes effect for the next format
    EXPECT_EQ(rpn.Format(), u"127:127");
    EXPECT_TRUE(rpn.Parse(u"2:1"));
    EXPECT_EQ(rpn.Get(), 257);
    rpn.StepByKey(u']');
    EXPECT_EQ(rpn.Get(), 385);
    settings = saved;
}

TEST(PropNumeric, KeyStepsAtTheBounds) {
    struct Step {
        std::int32_t start;
        WCHAR key;
        std::int32_t expect;
    };
    for (const Step& s : {Step{95, u']', 100}, Step{5, u'[', 0}, Step{99, u'+', 100},
                          Step{100, u'+', 100}, Step{0, u'-', 0}, Step{50, u'x', 50},
                          Step{150, u'-', 149}, Step{-20, u'+', -19}, Step{150, u'+', 100}}) {
        CPropInt p(s.start, 0, 100);
        p.StepByKey(s.key);
        EXPECT_EQ(p.Get(), s.expect) << s.start << char(s.key);
    }
    // The shared stepping never overflows at the 32-bit limits.
    std::int32_t v = INT_MAX - 3;
    StepIntByKey(u']', v, INT_MIN, INT_MAX, 10, 1000);
    EXPECT_EQ(v, INT_MAX);
    v = INT_MIN + 3;
    StepIntByKey(u'[', v, INT_MIN, INT_MAX, 10, 1000);
    EXPECT_EQ(v, INT_MIN);
    std::int64_t w = INT64_MAX - 1;
    StepInt64ByKey(u'+', w, INT64_MIN, INT64_MAX, 5, 5);
    EXPECT_EQ(w, INT64_MAX);

    // Velocity steps within 1..127 even when its own range is narrower.
    CPropVel vel(60, 50, 70);
    for (int i = 0; i < 10; ++i)
        vel.StepByKey(u']');
    EXPECT_EQ(vel.Get(), 127);
    EXPECT_FALSE(vel.SetValue(COleVariant(100)));
    vel.SetIfInRange(20);
    EXPECT_EQ(vel.Get(), 127);
    vel.SetIfInRange(55);
    EXPECT_EQ(vel.Get(), 55);
    CPropVel low(3, 1, 127);
    low.StepByKey(u'[');
    EXPECT_EQ(low.Get(), 1);

    CPropPeaveyTrack bank(9, 1, 33);
    EXPECT_EQ(bank.Format(), u"9 - 16");
    bank.StepByKey(u']');
    EXPECT_EQ(bank.Get(), 17);
    CPropMsbLsb msb(16300, 0);
    msb.StepByKey(u']');
    EXPECT_EQ(msb.Get(), 16383);
    CPropMsbLsb none(0, 0);
    none.StepByKey(u'-');
    EXPECT_EQ(none.Get(), -1);
    CPropBool flag(FALSE);
    flag.StepByKey(u']');
    EXPECT_TRUE(flag.Get());
    flag.StepByKey(u'-');
    EXPECT_FALSE(flag.Get());
}

TEST(PropNumeric, VariantsInAndOut) {
    CPropInt i(5, 0, 100);
    EXPECT_TRUE(i.SetValue(COleVariant(7.5)));  // rounds half to even
    EXPECT_EQ(i.Get(), 8);
    EXPECT_TRUE(i.SetValue(COleVariant(u"42")));
    EXPECT_EQ(i.Get(), 42);
    // Unconvertible or out-of-range variants are refused, value unchanged.
    EXPECT_FALSE(i.SetValue(COleVariant(u"forty")));
    EXPECT_FALSE(i.SetValue(COleVariant(101)));
    EXPECT_FALSE(i.SetValue(COleVariant(1e12)));
    EXPECT_EQ(i.Get(), 42);
    COleVariant out;
    i.GetValue(&out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 42);

    CPropBool b(FALSE);
    EXPECT_TRUE(b.SetValue(COleVariant(7)));
    EXPECT_TRUE(b.Get());
    b.GetValue(&out);
    EXPECT_EQ(out.vt, VT_BOOL);
    EXPECT_EQ(out.boolVal, VARIANT_TRUE);
    EXPECT_FALSE(b.SetValue(COleVariant(u"maybe")));
    EXPECT_TRUE(b.Get());

    CPropWord w(65535, 0, 65535);
    w.GetValue(&out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 65535);
    EXPECT_FALSE(w.SetValue(COleVariant(70000)));

    CPropDouble d(0.5, 0, 1);
    d.GetValue(&out);
    EXPECT_EQ(out.vt, VT_R8);
    EXPECT_EQ(out.dblVal, 0.5);
    EXPECT_TRUE(d.SetValue(COleVariant(u"0.25")));
    EXPECT_EQ(d.Get(), 0.25);

    CPropMsbLsb m(0, -1);
    EXPECT_TRUE(m.SetValue(COleVariant(-1)));
    EXPECT_FALSE(m.SetValue(COleVariant(16384)));
}

TEST(PropNumeric, CopyClonesAndRanges) {
    CPropInt i(1, 0, 10);
    CPropPercent pc(50, 0, 100);
    // A kind copies from itself or from a kind derived from it only.
    EXPECT_TRUE(i.CopyFrom(pc));
    EXPECT_EQ(i.Get(), 50);
    EXPECT_FALSE(i.Parse(u"101"));  // the range came along
    CPropPercent pc2(1, 0, 1);
    EXPECT_FALSE(pc2.CopyFrom(CPropInt(3, 0, 10)));
    EXPECT_EQ(pc2.Get(), 1);
    EXPECT_FALSE(i.CopyFrom(CPropDouble(1, 0, 2)));

    auto clone = pc.Clone();
    ASSERT_NE(dynamic_cast<CPropPercent*>(clone.get()), nullptr);
    EXPECT_EQ(clone->Format(), u"50%");

    std::unique_ptr<CProperty> lo, hi;
    ASSERT_TRUE(CPropInt(5, -3, 9).GetRange(&lo, &hi));
    EXPECT_EQ(lo->Format(), u"-3");
    EXPECT_EQ(hi->Format(), u"9");
    EXPECT_TRUE(lo->Parse(u"-2147483648"));  // bounds take the full range
    ASSERT_TRUE(CPropIntVar(1500, -250, 2500, 3, 1, 10).GetRange(&lo, &hi));
    EXPECT_EQ(lo->Format(), u"-2.50");
    EXPECT_EQ(hi->Format(), u"25.00");
    ASSERT_TRUE(CPropBool(FALSE).GetRange(&lo, &hi));
    EXPECT_EQ(hi->Format(), u"1");
    lo = std::make_unique<CPropInt>(0, 0, 0);
    EXPECT_FALSE(CPropIntFix64(0, 0, 255).GetRange(&lo, &hi));
    EXPECT_EQ(lo, nullptr);
    EXPECT_EQ(hi, nullptr);
    EXPECT_FALSE(CPropMsbLsb(0, 0).GetRange(&lo, &hi));

    CPropEnum<NumTestEnum> e(NumTestEnum::kB, NumTestEnum::kA, NumTestEnum::kC);
    EXPECT_EQ(e.Format(), u"3");
    EXPECT_FALSE(e.Parse(u"5"));
    e.StepByKey(u']');
    EXPECT_EQ(e.Get(), NumTestEnum::kC);
    EXPECT_FALSE(e.CopyFrom(CPropInt(2, 0, 9)));
    auto ec = e.Clone();
    EXPECT_TRUE(ec->Parse(u"2"));
    EXPECT_TRUE(e.CopyFrom(*ec));
    EXPECT_EQ(e.Get(), NumTestEnum::kA);
}

}  // namespace
