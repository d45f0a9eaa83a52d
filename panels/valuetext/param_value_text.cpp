/*
 * Turns a normalised automation value into a number on its own scale and into display text. The
 * parameter's type GUID selects a Kind, and the Kind selects both the formula and the wording.
 * FormatParamValueText takes plug-in parameters out first, since their range and unit come from
 * the info structure, and sends the rest through ParamValueToUserValue. GetChoiceText stands apart
 * and picks one text from a packed list.
 */
#include "panels/valuetext/param_value_text.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/data/laws/gain_law.h"
#include "resources/string_table.h"
#include "ui/framework/props/prop_gain.h"

namespace {

using platform::com::guidOf;

constexpr std::uint32_t kUnitDb = 16228;
constexpr std::uint32_t kSilence = 16229;
constexpr std::uint32_t kPanLeft = 18265;
constexpr std::uint32_t kPanRight = 18266;
constexpr std::uint32_t kPanCentre = 18267;
constexpr std::uint32_t kStateOn = 18268;
constexpr std::uint32_t kStateOff = 18269;

constexpr GUID kController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kPluginContainer = guidOf("934C883E-1D13-11D4-854E-009027DC745A");
constexpr std::uint32_t kPanController = 10;

// Gain, Pan, Percent and TwoState have wording of their own in FormatParamValueText; the other
// kinds share one decimal and the unit text. A new kind needs a formula in ParamValueToUserValue,
// or it falls through to value times 100.
enum class Kind { Gain, Pan, Midi127, Midi16383, Wheel, Signed127, Angle, Turn, Balance, Percent, TwoState, Other };

struct KindOf {
    GUID type;
    Kind kind;
};

// Searched from the top for an equal GUID; a type that is not listed becomes Kind::Other.
constexpr KindOf kKinds[] = {
    {guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"), Kind::Gain},
    {guidOf("F2E61C62-284F-11D4-8550-009027DC745A"), Kind::Gain},
    {guidOf("934C883C-1D13-11D4-854E-009027DC745A"), Kind::Gain},
    {guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"), Kind::Gain},
    {guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F"), Kind::Gain},
    {guidOf("B7BDD950-001C-11D4-8544-009027DC745A"), Kind::Pan},
    {guidOf("F70B12D4-284F-11D4-8550-009027DC745A"), Kind::Pan},
    {guidOf("E7C35994-2A89-11D4-8552-009027DC745A"), Kind::Pan},
    {kController, Kind::Midi127},
    {guidOf("41920687-E920-4FD5-BD62-78CDADF5AA25"), Kind::Midi127},
    {guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F"), Kind::Midi127},
    {guidOf("B7BDD95C-001C-11D4-8544-009027DC745A"), Kind::Midi16383},
    {guidOf("B7BDD95D-001C-11D4-8544-009027DC745A"), Kind::Midi16383},
    {guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"), Kind::Wheel},
    {guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1"), Kind::Signed127},
    {guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"), Kind::Angle},
    {guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), Kind::Angle},
    {guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"), Kind::Turn},
    {guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53"), Kind::Turn},
    {guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"), Kind::Balance},
    {guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"), Kind::Balance},
    {guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"), Kind::Percent},
    {guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA"), Kind::Percent},
    {guidOf("B7BDD951-001C-11D4-8544-009027DC745A"), Kind::TwoState},
    {guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D"), Kind::TwoState},
};

// Only the low 24 bits of the number are compared, so 0x0100000A counts as controller 10 too. This
// test must precede the table search, which would answer Midi127 for the same GUID.
Kind KindOfType(const GUID& type, std::uint32_t number) {
    // A controller numbered 10 is the channel's pan.
    if (type == kController && (number & 0xFFFFFF) == kPanController)
        return Kind::Pan;
    const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const KindOf& k) { return k.type == type; });
    return found == std::end(kKinds) ? Kind::Other : found->kind;
}

// Integer part (toward zero) of x + 0.5: the nearest integer, halves up, for the values met.
int RoundHalfUp(double x) { return static_cast<int>(x + 0.5); }

CString Text(std::uint32_t id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

double ParamValueToUserValue(float value, const GUID& parameterType, std::uint32_t parameterNumber) {
    const double v = value;
    switch (KindOfType(parameterType, parameterNumber)) {
    case Kind::Gain:
        return FaderPositionToGain(value);
    // Gives the distance from the centre, 0 to 100, without a sign: 0.25 and 0.75 both give 50,
    // and the caller takes the side from the value itself. Balance below keeps the sign, so 0.25
    // gives -50 there.
    case Kind::Pan:
        if (v < 0.5)
            return (0.5 - std::max(v, 0.0)) * 200.0;
        if (v > 0.5)
            return (std::min(v, 1.0) - 0.5) * 200.0;
        return 0.0;
    case Kind::Midi127:
        return RoundHalfUp(v * 127.0);
    case Kind::Midi16383:
        return RoundHalfUp(v * 16383.0);
    case Kind::Wheel:
        // 0 gives -8192, 0.5 gives 0 and 1 gives 8191.
        return RoundHalfUp(v * 16383.0) - 8192;
    case Kind::Signed127:
        // 0.5 gives 127 before the subtraction and so 0 after it; the clamp matters only for
        // values outside 0..1.
        return std::clamp(RoundHalfUp(v * 254.0) - 127, -127, 127);
    case Kind::Angle:
        // Runs downwards: 0 gives 180 degrees, 0.5 gives 0 and 1 gives -180.
        return (0.5 - v) * 360.0;
    case Kind::Turn:
        return v * 360.0;
    case Kind::Balance:
        return (v - 0.5) * 200.0;
    case Kind::Percent:
    case Kind::TwoState:
    case Kind::Other:
        break;
    }
    return v * 100.0;
}

void FormatGainDb(CString& out, float gain) {
    // Zero is handled first because its logarithm is minus infinity. A gain of 0.5 prints as -6.0
    // with the unit.
    if (gain == 0.0f) {
        out = Text(kSilence);
        return;
    }
    const double db = 20.0 * std::log10(static_cast<double>(gain));
    const CString unit = Text(kUnitDb);
    // Within a hundredth of a decibel of unity the cast leaves 0, so the text is a plain 0 with no
    // decimals or minus sign.
    if (db > -0.01 && db < 0.01)
        out.Format(u"%d %s", static_cast<int>(db), unit.GetString());
    else
        out.Format(u"%.1f %s", db, unit.GetString());
}

void FormatMidiValue127(float value, CString& out) { out.Format(u"%d", RoundHalfUp(value * 127.0)); }

void FormatPanValue(float value, CString& out) { CPropPan(value, 0.0, 1.0).Format(out); }

CString FormatParamValueText(float value, const _MP_PARAMINFO& info, const GUID& parameterType,
                             std::uint32_t parameterNumber, const GUID& containerType) {
    CString out;
    // The container decides before the parameter type is looked at. A range of -12 to 12 with
    // value 0.75 gives 6.0.
    if (containerType == kPluginContainer) {
        if (info.mpType == MPT_BOOL) {
            out = Text(value >= 0.5f ? kStateOn : kStateOff);
        } else {
            const double x = info.mpdMinValue + (info.mpdMaxValue - info.mpdMinValue) * static_cast<double>(value);
            out.Format(u"%.1f %s", x, info.szUnitText);
        }
        return out;
    }
    const double user = ParamValueToUserValue(value, parameterType, parameterNumber);
    switch (KindOfType(parameterType, parameterNumber)) {
    case Kind::Gain:
        FormatGainDb(out, static_cast<float>(user));
        return out;
    case Kind::Pan:
        // Only exactly 0.5 is the centre. The left and right texts are themselves format strings
        // that receive the rounded distance as an int, so their resources must hold one matching
        // placeholder; 0.25 passes 50 to the left text.
        if (value == 0.5f)
            out = Text(kPanCentre);
        else
            out.Format(Text(value < 0.5f ? kPanLeft : kPanRight).GetString(), RoundHalfUp(user));
        return out;
    case Kind::Percent:
        out.Format(u"%.0f%%", user);
        return out;
    case Kind::TwoState:
        out = Text(value < 0.5f ? kStateOff : kStateOn);
        return out;
    default:
        break;
    }
    out.Format(u"%.1f %s", user, info.szUnitText);
    // Drops the blank left behind when the unit text is empty.
    out.TrimRight();
    return out;
}

// The list must end with an empty text, as the walk has no other limit. With the entries Mode, Off
// and On, value 1 asks for entry 3 and yields On. On failure out is untouched, but title may
// already be set.
HRESULT GetChoiceText(double value, const WCHAR* choices, CString* out, CString* title) {
    if (!choices || !out)
        return E_INVALIDARG;
    const int wanted = RoundHalfUp(value) + 2;
    // Reached for values of -1.5 or lower, which would otherwise select the title or a position
    // before it.
    if (wanted < 2)
        return E_INVALIDARG;
    // Walk the entries (numbered from 1) up to the wanted one; the empty entry ends the list.
    const WCHAR* entry = choices;
    for (int n = 1; n < wanted; ++n) {
        // Stops before stepping past the end of the list. The same test after the loop catches a
        // wanted entry that is itself the closing empty one: value 2 in a list of a title and two
        // choices.
        if (!*entry)
            return E_INVALIDARG;
        if (n == 1 && title)
            *title = CString(entry);
        while (*entry)
            ++entry;
        ++entry;
    }
    if (!*entry)
        return E_INVALIDARG;
    *out = CString(entry);
    return S_OK;
}
