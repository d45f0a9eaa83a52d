#include "ui/framework/props/prop_numeric.h"

#include <climits>
#include <cmath>
#include <string>

#include "platform/system/wide_numbers.h"
#include "ui/framework/props/prop_settings.h"

using platform::text::_wtoi;
using vexil_props::IsDigit;
using vexil_props::IsOneOf;
using vexil_props::Text;

namespace {

// The first 63 characters: the longest text these kinds read.
std::u16string FirstChars(const WCHAR* text) {
    std::u16string s(Text(text));
    if (s.size() > 63)
        s.resize(63);
    return s;
}

std::int64_t Pow10(std::int32_t d) {
    std::int64_t p = 1;
    for (std::int32_t i = 0; i < d && i < 18; ++i)
        p *= 10;
    return p;
}

// The fraction after a point, as a count of 10^-decimals units: at most
// `decimals` leading digits count, scaled up when fewer are given.
std::int64_t FractionUnits(std::u16string_view fraction, std::int32_t decimals) {
    std::int64_t units = 0;
    std::int32_t k = 0;
    while (k < decimals && k < 18 && static_cast<std::size_t>(k) < fraction.size() &&
           IsDigit(fraction[static_cast<std::size_t>(k)])) {
        units = units * 10 + (fraction[static_cast<std::size_t>(k)] - u'0');
        ++k;
    }
    return k == 0 ? 0 : units * Pow10(decimals - k);
}

// "w.f" in units of 10^-decimals. The whole part is multiplied in 64 bits,
// so a large whole part lands outside any 32-bit range instead of wrapping
// into it. The fraction takes the sign of the whole part (or of a leading
// "-" when the whole part is 0).
std::int64_t ParseFixed(const WCHAR* text, std::int32_t decimals) {
    const std::u16string s = FirstChars(text);
    const std::size_t point = s.find(u'.');
    const std::u16string_view whole = std::u16string_view(s).substr(0, point);
    const std::int64_t w = _wtoi(whole);
    const std::int64_t f =
        point == std::u16string::npos ? 0
                                      : FractionUnits(std::u16string_view(s).substr(point + 1), decimals);
    const std::size_t first = platform::text::skipWhiteSpace(s);
    const bool negative = w < 0 || (w == 0 && first < s.size() && s[first] == u'-');
    const std::int64_t scaled = w * Pow10(decimals);
    return negative ? scaled - f : scaled + f;
}

// "%d.%0*d" of a value in units of `divisor`, with the sign kept for values
// between -1 and 0.
void FormatFixed(CString& out, std::int64_t value, std::int64_t divisor, std::int32_t width) {
    const std::int64_t whole = value / divisor;
    const std::int64_t fraction = value % divisor < 0 ? -(value % divisor) : value % divisor;
    if (value < 0 && whole == 0)
        out.Format(u"-%lld.%0*lld", whole, width, fraction);
    else
        out.Format(u"%lld.%0*lld", whole, width, fraction);
}

}  // namespace

// CPropBool ------------------------------------------------------------------

BOOL CPropBool::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropBool>(FALSE);
    *max = std::make_unique<CPropBool>(TRUE);
    return TRUE;
}

void CPropBool::GetValue(VARIANT* out) const {
    VariantClear(out);
    out->vt = VT_BOOL;
    out->boolVal = m_value ? VARIANT_TRUE : VARIANT_FALSE;
}

BOOL CPropBool::SetValue(const VARIANT& value) {
    VARIANT v;
    if (!vexil_props::VariantAs(value, VT_BOOL, &v))
        return FALSE;
    m_value = v.boolVal ? TRUE : FALSE;
    return TRUE;
}

BOOL CPropBool::IsValidChar(WCHAR ch) const {
    return ch == u'0' || ch == u'1';
}

void CPropBool::Format(CString& out) const {
    out.Format(u"%d", m_value ? 1 : 0);
}

BOOL CPropBool::Parse(const WCHAR* text) {
    const std::u16string_view s = Text(text);
    if (s == u"1" || s == u"0") {
        m_value = s == u"1" ? TRUE : FALSE;
        return TRUE;
    }
    return FALSE;
}

void CPropBool::StepByKey(WCHAR key) {
    if (key == u'+' || key == u']')
        m_value = TRUE;
    else if (key == u'-' || key == u'[')
        m_value = FALSE;
}

// CPropInt and its kinds ----------------------------------------------------

void CPropInt::GetMinMax(std::int32_t* min, std::int32_t* max) const {
    if (min)
        *min = m_min;
    if (max)
        *max = m_max;
}

BOOL CPropInt::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropInt>(m_min, INT_MIN, INT_MAX);
    *max = std::make_unique<CPropInt>(m_max, INT_MIN, INT_MAX);
    return TRUE;
}

BOOL CPropInt::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropInt::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || (ch == u'-' && m_min < 0);
}

void CPropInt::Format(CString& out) const {
    out.Format(u"%d", m_value);
}

BOOL CPropInt::Parse(const WCHAR* text) {
    return vexil_props::StoreInRange(m_value, _wtoi(Text(text)), m_min, m_max);
}

void CPropInt::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, m_min, m_max, 1, 10);
}

BOOL CPropPercent::IsValidChar(WCHAR ch) const {
    return CPropInt::IsValidChar(ch) || ch == u'%';
}

void CPropPercent::Format(CString& out) const {
    out.Format(u"%d%%", m_value);
}

BOOL CPropPercent::Parse(const WCHAR* text) {
    CString s(Text(text));
    s.Replace(u'%', u' ');
    return CPropInt::Parse(s);
}

BOOL CPropVel::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || IsOneOf(ch, u"%+-");
}

BOOL CPropVel::Parse(const WCHAR* text) {
    CString s(Text(text));
    s.Replace(u'%', u' ');
    return CPropInt::Parse(s);
}

void CPropVel::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, 1, 127, 1, 10);
    m_value = m_value < 1 ? 1 : m_value > 127 ? 127 : m_value;
}

// CPropDouble ---------------------------------------------------------------

BOOL CPropDouble::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropDouble>(m_min, -1.7e308, 1.7e308);
    *max = std::make_unique<CPropDouble>(m_max, -1.7e308, 1.7e308);
    return TRUE;
}

BOOL CPropDouble::SetValue(const VARIANT& value) {
    return vexil_props::SetR8InRange(value, m_value, m_min, m_max);
}

BOOL CPropDouble::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || ch == u'.' || (ch == u'-' && m_min < 0) || (ch == u'+' && m_max >= 0);
}

void CPropDouble::Format(CString& out) const {
    out.Format(u"%0.3f", m_value);
}

BOOL CPropDouble::Parse(const WCHAR* text) {
    double v = 0.0;
    platform::text::scanDouble(Text(text), &v);
    return vexil_props::StoreInRange(m_value, v, m_min, m_max);
}

void CPropDouble::StepByKey(WCHAR key) {
    StepDoubleByKey(key, m_value, m_min, m_max, m_small, m_large);
}

// CPropWord -----------------------------------------------------------------

BOOL CPropWord::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropWord>(m_min, 0, 65535);
    *max = std::make_unique<CPropWord>(m_max, 0, 65535);
    return TRUE;
}

BOOL CPropWord::SetValue(const VARIANT& value) {
    std::int32_t v = 0;
    if (!vexil_props::ReadI4(value, &v) || v < m_min || v > m_max)
        return FALSE;
    m_value = static_cast<std::uint16_t>(v);
    return TRUE;
}

BOOL CPropWord::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || ch == u'-' || ch == u'+';
}

void CPropWord::Format(CString& out) const {
    out.Format(u"%d", static_cast<int>(m_value));
}

BOOL CPropWord::Parse(const WCHAR* text) {
    const std::int32_t v = _wtoi(Text(text));
    if (v < m_min || v > m_max)
        return FALSE;
    m_value = static_cast<std::uint16_t>(v);
    return TRUE;
}

void CPropWord::StepByKey(WCHAR key) {
    std::int32_t v = m_value;
    StepIntByKey(key, v, m_min, m_max, 1, 10);
    m_value = static_cast<std::uint16_t>(v);
}

// CPropIntFix100 ------------------------------------------------------------

BOOL CPropIntFix100::GetRange(std::unique_ptr<CProperty>* min,
                              std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropIntFix100>(m_min, INT_MIN, INT_MAX, 1, 10);
    *max = std::make_unique<CPropIntFix100>(m_max, INT_MIN, INT_MAX, 1, 10);
    return TRUE;
}

BOOL CPropIntFix100::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropIntFix100::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || IsOneOf(ch, u"-+.");
}

void CPropIntFix100::Format(CString& out) const {
    FormatFixed(out, m_value, 100, 2);
}

BOOL CPropIntFix100::Parse(const WCHAR* text) {
    const std::int64_t v = ParseFixed(text, 2);
    return vexil_props::StoreInRange(m_value, v, m_min, m_max);
}

void CPropIntFix100::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, m_min, m_max, m_small, m_large);
}

// CPropIntFix64 -------------------------------------------------------------

BOOL CPropIntFix64::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropIntFix64::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || IsOneOf(ch, u"-+.");
}

void CPropIntFix64::Format(CString& out) const {
    out.Format(u"%d.%02d", (m_value >> 6) & 3, ((m_value & 63) * 100 + 32) / 64);
}

BOOL CPropIntFix64::Parse(const WCHAR* text) {
    const std::u16string s = FirstChars(text);
    if (s.empty() || !(IsDigit(s[0]) || s[0] == u'.'))
        return FALSE;
    const std::int32_t whole = IsDigit(s[0]) ? s[0] - u'0' : 0;
    const std::size_t point = s.find(u'.');
    const std::int64_t hundredths =
        point == std::u16string::npos ? 0 : FractionUnits(std::u16string_view(s).substr(point + 1), 2);
    const std::int64_t v = ((hundredths * 64 + 50) / 100) | (static_cast<std::int64_t>(whole) << 6);
    return vexil_props::StoreInRange(m_value, v, m_min, m_max);
}

void CPropIntFix64::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, m_min, m_max, 1, 10);
}

// CPropIntVar ---------------------------------------------------------------

CPropIntVar::CPropIntVar(std::int32_t value, std::int32_t min, std::int32_t max,
                         std::int32_t decimals, std::int32_t smallStep, std::int32_t largeStep)
    : m_value(value < min ? min : value > max ? max : value),
      m_min(min),
      m_max(max),
      m_decimals(decimals),
      m_small(smallStep),
      m_large(largeStep) {}

BOOL CPropIntVar::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropIntFix100>(m_min, INT_MIN, INT_MAX, 1, 10);
    *max = std::make_unique<CPropIntFix100>(m_max, INT_MIN, INT_MAX, 1, 10);
    return TRUE;
}

BOOL CPropIntVar::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropIntVar::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || IsOneOf(ch, u"-+.");
}

void CPropIntVar::Format(CString& out) const {
    const std::int32_t d = m_decimals < 0 ? 0 : m_decimals;
    FormatFixed(out, m_value, d >= 1 ? Pow10(d) : 1, d);
}

BOOL CPropIntVar::Parse(const WCHAR* text) {
    const std::int32_t d = m_decimals < 0 ? 0 : m_decimals;
    // Beyond 18 decimals no 64-bit scale exists; nothing in range is that fine.
    if (d > 18)
        return FALSE;
    const std::int64_t v = ParseFixed(text, d);
    return vexil_props::StoreInRange(m_value, v, m_min, m_max);
}

void CPropIntVar::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, m_min, m_max, m_small, m_large);
}

// CPropMsbLsb and CPropRPN --------------------------------------------------

BOOL CPropMsbLsb::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, 16383);
}

BOOL CPropMsbLsb::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || ch == u':';
}

void CPropMsbLsb::Format(CString& out) const {
    if (m_value == -1)
        out = u"-1";
    else
        out.Format(u"%d:%d", m_value >> 7, m_value & 127);
}

BOOL CPropMsbLsb::Parse(const WCHAR* text) {
    const std::u16string_view s = Text(text);
    const std::size_t sep = s.find_first_of(u": ");
    std::int32_t high = 0, low = 0;
    if (sep == std::u16string_view::npos) {
        low = _wtoi(s);
    } else {
        high = _wtoi(s.substr(0, sep));
        low = _wtoi(s.substr(sep + 1));
    }
    if (high >= 0 && high <= 127 && low >= 0 && low <= 127) {
        m_value = high * 128 + low;
        return TRUE;
    }
    if (m_min == -1 && high == -1 && (low == 0 || low == -1)) {
        m_value = -1;
        return TRUE;
    }
    return FALSE;
}

void CPropMsbLsb::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, -1, 16383, 1, 128);
}

BOOL CPropRPN::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, 16383);
}

BOOL CPropRPN::IsValidChar(WCHAR ch) const {
    return IsDigit(ch) || ch == u'-' || ch == u':';
}

void CPropRPN::Format(CString& out) const {
    if (GetPropDisplaySettings().rpnMsbLsb)
        CPropMsbLsb(m_value, m_min).Format(out);
    else
        CPropInt(m_value, m_min, 16383).Format(out);
}

BOOL CPropRPN::Parse(const WCHAR* text) {
    if (GetPropDisplaySettings().rpnMsbLsb) {
        CPropMsbLsb temp(m_value, m_min);
        if (!temp.Parse(text))
            return FALSE;
        m_value = temp.Get();
        return TRUE;
    }
    CPropInt temp(m_value, m_min, 16383);
    if (!temp.Parse(text))
        return FALSE;
    m_value = temp.Get();
    return TRUE;
}

void CPropRPN::StepByKey(WCHAR key) {
    if (GetPropDisplaySettings().rpnMsbLsb) {
        CPropMsbLsb temp(m_value, m_min);
        temp.StepByKey(key);
        m_value = temp.Get();
    } else {
        CPropInt temp(m_value, m_min, 16383);
        temp.StepByKey(key);
        m_value = temp.Get();
    }
}

// CPropPeaveyTrack ----------------------------------------------------------

BOOL CPropPeaveyTrack::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

void CPropPeaveyTrack::Format(CString& out) const {
    out.Format(u"%d - %d", m_value, static_cast<std::int64_t>(m_value) + 7);
}

BOOL CPropPeaveyTrack::Parse(const WCHAR* text) {
    return vexil_props::StoreInRange(m_value, _wtoi(Text(text)), m_min, m_max);
}

void CPropPeaveyTrack::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, m_min, m_max, 1, 8);
}
