// Variants and BSTRs: the conversion rules between value types, the failure
// codes, and ownership of text through copies and clears.

#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

VARIANT VarI4(std::int32_t v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT VarR8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
VARIANT VarBool(bool v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BOOL;
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}

TEST(VariantBstr, HoldsLengthPrefixedTextWithEmbeddedNuls) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0);  // terminated after the last character
    SysFreeString(s);

    BSTR t = SysAllocString(u"hello");
    EXPECT_EQ(SysStringLen(t), 5u);
    EXPECT_EQ(std::u16string(t), u"hello");
    SysFreeString(t);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(VariantChange, NumbersBetweenTypes) {
    struct Case {
        VARIANT in;
        VARTYPE to;
        HRESULT hr;
        std::int64_t expect;  // integer targets and VT_BOOL
    };
    const Case cases[] = {
        {VarR8(1.5), VT_I4, S_OK, 2},         // half to even
        {VarR8(2.5), VT_I4, S_OK, 2},
        {VarR8(-2.5), VT_I4, S_OK, -2},
        {VarR8(-3.5), VT_I4, S_OK, -4},
        {VarR8(2.4999), VT_I4, S_OK, 2},
        {VarR8(3e9), VT_I4, DISP_E_OVERFLOW, 0},
        {VarR8(2147483647.4), VT_I4, S_OK, 2147483647},
        {VarR8(std::nan("")), VT_I4, DISP_E_OVERFLOW, 0},
        {VarR8(std::numeric_limits<double>::infinity()), VT_I4, DISP_E_OVERFLOW, 0},
        {VarBool(true), VT_I4, S_OK, -1},
        {VarBool(false), VT_I4, S_OK, 0},
        {VarI4(5), VT_BOOL, S_OK, VARIANT_TRUE},
        {VarI4(0), VT_BOOL, S_OK, VARIANT_FALSE},
        {VarI4(-1), VT_UI4, DISP_E_OVERFLOW, 0},
        {VarI4(300), VT_UI1, DISP_E_OVERFLOW, 0},
        {VarI4(255), VT_UI1, S_OK, 255},
        {VarI4(-32768), VT_I2, S_OK, -32768},
        {VarR8(1e30), VT_I8, DISP_E_OVERFLOW, 0},
    };
    for (const Case& c : cases) {
        VARIANT out = VarI4(77);
        EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr) << c.in.vt << "->" << c.to;
        if (c.hr != S_OK) {
            // A refused conversion leaves the destination as it was.
            EXPECT_EQ(out.vt, VT_I4);
            EXPECT_EQ(out.lVal, 77);
            continue;
        }
        EXPECT_EQ(out.vt, c.to);
        switch (c.to) {
            case VT_I4: EXPECT_EQ(out.lVal, c.expect); break;
            case VT_UI1: EXPECT_EQ(out.bVal, c.expect); break;
            case VT_I2: EXPECT_EQ(out.iVal, c.expect); break;
            case VT_BOOL: EXPECT_EQ(out.boolVal, c.expect); break;
            default: ADD_FAILURE() << "unchecked target " << c.to;
        }
    }
}

TEST(VariantChange, FloatingPointNarrowing) {
    VARIANT in = VarR8(1e39), out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_R4), DISP_E_OVERFLOW);
    in = VarR8(0.25);
    ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_R4), S_OK);
    EXPECT_EQ(out.fltVal, 0.25f);
    in = VarI4(-7);
    ASSERT_EQ(VariantChangeType(&out, &in, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, -7.0);
}

TEST(VariantChange, TextReadsAndWritesTheInvariantForm) {
    struct In {
        const char16_t* text;
        VARTYPE to;
        HRESULT hr;
        double expect;
    };
    const In reads[] = {
        {u" 42 ", VT_I4, S_OK, 42},       {u"-17", VT_I4, S_OK, -17},
        {u"2.5", VT_I4, S_OK, 2},         {u"3.5", VT_I4, S_OK, 4},
        {u"1e3", VT_I4, S_OK, 1000},      {u"1.25", VT_R8, S_OK, 1.25},
        {u"-0.5e-1", VT_R8, S_OK, -0.05}, {u"true", VT_BOOL, S_OK, -1},
        {u"FALSE", VT_BOOL, S_OK, 0},     {u"1", VT_BOOL, S_OK, -1},
        {u"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"1,5", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"nan", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"1e", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"99999999999", VT_I4, DISP_E_OVERFLOW, 0},
        {u"99999999999999999999999", VT_I8, DISP_E_OVERFLOW, 0},
    };
    for (const In& c : reads) {
        COleVariant in(c.text);
        COleVariant out;
        EXPECT_EQ(out.ChangeType(c.to, &in), c.hr) << std::string(c.text, c.text + 3);
        if (c.hr != S_OK)
            continue;
        COleVariant asDouble;
        ASSERT_EQ(asDouble.ChangeType(VT_R8, &out), S_OK);
        EXPECT_DOUBLE_EQ(asDouble.dblVal, c.expect);
    }

    struct Out {
        VARIANT in;
        std::uint16_t flags;
        const char16_t* expect;
    };
    const Out writes[] = {
        {VarI4(-123), 0, u"-123"},         {VarR8(1.5), 0, u"1.5"},
        {VarR8(0.1), 0, u"0.1"},           {VarR8(1e20), 0, u"1E+20"},
        {VarBool(true), 0, u"-1"},         {VarBool(false), 0, u"0"},
        {VarBool(true), VARIANT_ALPHABOOL, u"True"},
    };
    for (const Out& c : writes) {
        COleVariant out;
        ASSERT_EQ(VariantChangeType(&out, &c.in, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(out.Text(), std::u16string_view(c.expect));
    }
}

TEST(VariantChange, NullAndEmptySources) {
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    COleVariant out;
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    VARIANT empty;
    VariantInit(&empty);
    ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 0);
    ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.Text(), std::u16string_view());
}

TEST(VariantOwnership, CopiesDuplicateTextAndInPlaceConversionFreesIt) {
    COleVariant a(u"12");
    COleVariant b(a);
    ASSERT_EQ(b.vt, VT_BSTR);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(b.Text(), u"12");
    // In place: the text is released and replaced by the number.
    ASSERT_EQ(b.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(b.vt, VT_I4);
    EXPECT_EQ(b.lVal, 12);
    b = a;
    EXPECT_EQ(b.Text(), u"12");
    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(COleVariant(1, VT_BOOL).boolVal, VARIANT_TRUE);
}

}  // namespace
