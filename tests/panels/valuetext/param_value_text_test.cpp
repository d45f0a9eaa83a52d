// Parameter value text: user values and texts of normalised values for every parameter kind,
// the plug-in parameters that describe themselves, the gain, controller and pan formatters and
// the choice lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "panels/valuetext/param_value_text.h"
#include "resources/string_table.h"

namespace {

using platform::com::guidOf;

// The ids from kGain to kSwitch are parameter types that each have their own value rule; kUnknown
// has none and so gets the default text. The last two are passed as the container instead, which
// decides whether the type or the parameter's own info shapes the text.
constexpr GUID kGain = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kWheel = guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
constexpr GUID kSigned = guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
constexpr GUID kWide = guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
constexpr GUID kAngle = guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
constexpr GUID kTurn = guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88");
constexpr GUID kBalance = guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B");
constexpr GUID kPercent = guidOf("3397148B-64E8-4F21-835E-D1BC428B654E");
constexpr GUID kSwitch = guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kUnknown = guidOf("01234567-89AB-CDEF-0123-456789ABCDEF");
constexpr GUID kPluginContainer = guidOf("934C883E-1D13-11D4-854E-009027DC745A");
constexpr GUID kTrackContainer = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");

std::u16string S(std::uint32_t id) { return resources::loadString(id); }

// The table string is used as the format, so it must take exactly one int; nothing here checks
// that. Building the expected text from the string table keeps the wording out of the test.
std::u16string Formatted(std::uint32_t id, int n) {
    CString out;
    out.Format(CString(S(id).c_str()).GetString(), n);
    return out.GetString();
}

// The copy brings no terminator and checks no length. The zero-initialised struct supplies the
// ending zero, so a unit has to be shorter than szUnitText.
_MP_PARAMINFO Info(const char16_t* unit, _MP_Type type = MPT_FLOAT, float lo = 0.0f, float hi = 1.0f) {
    _MP_PARAMINFO info{};
    info.mpType = type;
    info.mpdMinValue = lo;
    info.mpdMaxValue = hi;
    std::u16string u = unit;
    std::copy(u.begin(), u.end(), info.szUnitText);
    return info;
}

// Each row sends one normalised value through ParamValueToUserValue and, where a text is given,
// through FormatParamValueText with the same type and number. Pan shows why both matter: 0.25 and
// 0.75 both give the user value 50, so the side survives only in which string is chosen.
TEST(ParamValueText, UserValuesAndTextsByParameterKind) {
    struct Case {
        const char* what;
        GUID type;
        std::uint32_t number;
        float value;
        double user;
        std::u16string text;  // empty: not checked here
    };
    // Midpoints are the delicate rows. Half of 127 is 63.5 and must come out as 64. A straight
    // line from -8192 to 8191 would put the wheel's middle at -0.5, far outside the 1e-4
    // tolerance, yet exactly 0 is required. A switch keeps its plain percentage as user value, 25
    // for 0.25, while its text flips at 0.5. Gain reaches 1.0 at 101/127, not at the top of the
    // range.
    const Case cases[] = {
        {"pan full left", kPan, 0, 0.0f, 100.0, Formatted(18265, 100)},
        {"pan quarter left", kPan, 0, 0.25f, 50.0, Formatted(18265, 50)},
        {"pan centre", kPan, 0, 0.5f, 0.0, S(18267)},
        {"pan quarter right", kPan, 0, 0.75f, 50.0, Formatted(18266, 50)},
        {"pan full right", kPan, 0, 1.0f, 100.0, Formatted(18266, 100)},
        {"controller 10 is a pan", kController, 10, 0.25f, 50.0, Formatted(18265, 50)},
        {"controller 7", kController, 7, 0.5f, 64.0, u"64.0 %"},
        {"controller 7 top", kController, 0x01000007, 1.0f, 127.0, u"127.0 %"},
        {"wheel bottom", kWheel, 0, 0.0f, -8192.0, u""},
        {"wheel middle", kWheel, 0, 0.5f, 0.0, u""},
        {"wheel top", kWheel, 0, 1.0f, 8191.0, u""},
        {"signed bottom", kSigned, 0, 0.0f, -127.0, u""},
        {"signed middle", kSigned, 0, 0.5f, 0.0, u""},
        {"signed top", kSigned, 0, 1.0f, 127.0, u""},
        {"14-bit", kWide, 0, 1.0f, 16383.0, u""},
        {"angle", kAngle, 0, 0.25f, 90.0, u""},
        {"turn", kTurn, 0, 0.25f, 90.0, u""},
        {"balance", kBalance, 0, 0.75f, 50.0, u""},
        {"percent", kPercent, 0, 0.5f, 50.0, u"50%"},
        {"switch off", kSwitch, 0, 0.25f, 25.0, S(18269)},
        {"switch on", kSwitch, 0, 0.5f, 50.0, S(18268)},
        {"other", kUnknown, 0, 0.5f, 50.0, u"50.0 %"},
        {"gain unity", kGain, 0, 101.0f / 127.0f, 1.0, u"0 " + S(16228)},
        {"gain silent", kGain, 0, 0.0f, 0.0, S(16229)},
    };
    // One info serves all rows, which shows who reads its unit: controller 7 and the unknown type
    // print one decimal, a space and this unit, while the percent type writes 50% without the
    // space.
    const _MP_PARAMINFO info = Info(u"%");
    for (const Case& c : cases) {
        EXPECT_NEAR(ParamValueToUserValue(c.value, c.type, c.number), c.user, 1e-4) << c.what;
        if (!c.text.empty())
            EXPECT_EQ(std::u16string(FormatParamValueText(c.value, info, c.type, c.number, kTrackContainer)
                                         .GetString()),
                      c.text)
                << c.what;
    }
}

// With no unit, the number and its separating space would leave "50.0 " behind; the comparison is
// exact, so a stray space fails.
TEST(ParamValueText, TheDefaultTextDropsTrailingSpaceOfAnEmptyUnit) {
    EXPECT_EQ(std::u16string(FormatParamValueText(0.5f, Info(u""), kUnknown, 0, kTrackContainer).GetString()),
              u"50.0");
}

// Under the plug-in container the value is scaled by the info's own range: 0.5 between 20 and 220
// is 20 + 0.5 * 200 = 120. A boolean turns on at 0.5 itself, so 0.49 is the off case.
TEST(ParamValueText, PluginParametersDescribeThemselves) {
    struct Case {
        _MP_PARAMINFO info;
        float value;
        std::u16string text;
    };
    const Case cases[] = {
        {Info(u"Hz", MPT_FLOAT, 20.0f, 220.0f), 0.5f, u"120.0 Hz"},
        {Info(u"", MPT_BOOL), 0.5f, S(18268)},
        {Info(u"", MPT_BOOL), 0.49f, S(18269)},
    };
    for (const Case& c : cases)
        // The parameter type is not looked at: a gain-typed plug-in parameter still uses its info.
        EXPECT_EQ(std::u16string(FormatParamValueText(c.value, c.info, kGain, 0, kPluginContainer).GetString()),
                  c.text);
}

// The gain texts follow 20 * log10(gain): 0.5 gives -6.02, shown as -6.0, and 2.0 gives 6.0 with
// no plus sign. Unity prints a bare 0, and zero, which has no logarithm, has a string of its own.
// The same CString is reused throughout, so a formatter must replace the old text, not append to
// it.
TEST(ParamValueText, GainControllerAndPanFormatters) {
    CString out;
    FormatGainDb(out, 1.0f);
    EXPECT_EQ(std::u16string(out.GetString()), u"0 " + S(16228));
    FormatGainDb(out, 0.5f);
    EXPECT_EQ(std::u16string(out.GetString()), u"-6.0 " + S(16228));
    FormatGainDb(out, 0.0f);
    EXPECT_EQ(std::u16string(out.GetString()), S(16229));
    FormatGainDb(out, 2.0f);
    EXPECT_EQ(std::u16string(out.GetString()), u"6.0 " + S(16228));
    FormatMidiValue127(0.5f, out);
    EXPECT_EQ(std::u16string(out.GetString()), u"64");
    FormatMidiValue127(1.0f, out);
    EXPECT_EQ(std::u16string(out.GetString()), u"127");

    // Only loose checks here: the two ends differ and neither an end nor the centre starts with a
    // terminator. The exact pan wording is compared in the table of parameter kinds.
    CString left, centre, right;
    FormatPanValue(0.0f, left);
    FormatPanValue(0.5f, centre);
    FormatPanValue(1.0f, right);
    EXPECT_NE(std::u16string(left.GetString()), std::u16string(right.GetString()));
    EXPECT_NE(left.GetString()[0], 0);
    EXPECT_NE(centre.GetString()[0], 0);
}

TEST(ParamValueText, ChoiceListsGiveTheEntryAfterTheTitle) {
    // Entries are separated by zeros, and the literal's implicit zero after the written one forms
    // the empty entry that ends the list.
    const WCHAR list[] = u"Mode\0Off\0Slow\0Fast\0";
    CString out, title;
    // The value is rounded to an index that counts from the entry after the title: 1.4 becomes 1
    // and picks Slow, while 1.5 becomes 2 and picks Fast. The title argument can be left out.
    EXPECT_EQ(GetChoiceText(1.4, list, &out, &title), S_OK);
    EXPECT_EQ(std::u16string(out.GetString()), u"Slow");
    EXPECT_EQ(std::u16string(title.GetString()), u"Mode");
    EXPECT_EQ(GetChoiceText(0.0, list, &out), S_OK);
    EXPECT_EQ(std::u16string(out.GetString()), u"Off");
    EXPECT_EQ(GetChoiceText(1.5, list, &out), S_OK);
    EXPECT_EQ(std::u16string(out.GetString()), u"Fast");

    // A known text goes in first to prove that a failed call leaves the output alone. Index 3
    // lands on the empty end entry; index 9 must stop there too, since walking on would read
    // beyond the array.
    out = u"kept";
    EXPECT_EQ(GetChoiceText(3.0, list, &out), E_INVALIDARG);  // past the list's end
    EXPECT_EQ(GetChoiceText(9.0, list, &out), E_INVALIDARG);
    EXPECT_EQ(std::u16string(out.GetString()), u"kept");
    EXPECT_EQ(GetChoiceText(0.0, nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(GetChoiceText(0.0, list, nullptr), E_INVALIDARG);
    // This literal is two zeros, so the list ends where its title should be and has no entry 0.
    EXPECT_EQ(GetChoiceText(0.0, u"\0", &out), E_INVALIDARG);
}

}  // namespace
