#include "ui/framework/props/prop_gain.h"

#include <cmath>
#include <limits>

#include "audio/data/laws/gain_law.h"
#include "platform/system/text.h"
#include "platform/system/wide_numbers.h"

using vexil_props::IsDigit;
using vexil_props::IsOneOf;
using vexil_props::Text;

namespace {

// "-INF" (any case) stands for the minimum.
bool IsMinusInf(const WCHAR* text) {
    return platform::text::equalNoCase(Text(text), u"-INF");
}

BOOL IsDecibelChar(WCHAR ch) {
    return IsDigit(ch) || IsOneOf(ch, u"-infINF.");
}

// The number at the start of the text, 0.0 when there is none.
double LeadingNumber(const WCHAR* text) {
    double v = 0.0;
    platform::text::scanDouble(Text(text), &v);
    return v;
}

}  // namespace

// CPropDB --------------------------------------------------------------------

float CPropDB::PositionToDb(float position) {
    const float p = position < 0.0f ? 0.0f : position > 127.0f ? 127.0f : position;
    return 20.0f * std::log10(static_cast<float>(FaderPositionToGain(p * 0.007874016f)));
}

namespace {

// The whole position around the search's result whose decibels lie nearest
// the target. Truncating the fractional result alone gave the position below
// for most texts, so that a position's own text read back one lower.
std::int32_t NearestWholePosition(float found, float t) {
    const std::int32_t base = static_cast<std::int32_t>(found);
    std::int32_t best = base;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (std::int32_t p = base - 1; p <= base + 2; ++p) {
        if (p < 0 || p > 127)
            continue;
        const float distance = std::fabs(CPropDB::PositionToDb(static_cast<float>(p)) - t);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = p;
        }
    }
    return best;
}

}  // namespace

std::int32_t CPropDB::DbToPosition(float t) const {
    if (t <= static_cast<float>(m_min))
        return 0;
    if (t >= static_cast<float>(m_max))
        return 127;
    // Beyond the law's top no bracket exists and the search would never end.
    if (t >= PositionToDb(127.0f))
        return 127;
    float lo = 0.0f, hi = 127.0f;
    // The bracket halves each round; far fewer rounds than this always do.
    for (int round = 0; round < 64; ++round) {
        const float mid = (hi - lo) * 0.5f + lo;
        const float d = PositionToDb(mid);
        if (t <= d) {
            const float d2 = PositionToDb(mid - 2.0f);
            if (t >= d2)
                return NearestWholePosition((t - d2) <= (d - t) ? mid - 1.0f : mid, t);
            hi = mid;
        } else {
            const float d2 = PositionToDb(mid + 2.0f);
            lo = mid;
            if (t <= d2)
                return NearestWholePosition((t - d) <= (d2 - t) ? mid : mid + 1.0f, t);
        }
    }
    return NearestWholePosition(lo, t);
}

BOOL CPropDB::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropDB>(0, -144, 18);
    *max = std::make_unique<CPropDB>(127, -144, 18);
    return TRUE;
}

void CPropDB::GetValue(VARIANT* out) const {
    vexil_props::PutR4(out, PositionToDb(static_cast<float>(m_position)));
}

BOOL CPropDB::SetValue(const VARIANT& value) {
    VARIANT v;
    if (!vexil_props::VariantAs(value, VT_R4, &v) || std::isnan(v.fltVal))
        return FALSE;
    if (v.fltVal < static_cast<float>(m_min) || v.fltVal > static_cast<float>(m_max))
        return FALSE;
    m_position = DbToPosition(v.fltVal);
    return TRUE;
}

BOOL CPropDB::IsValidChar(WCHAR ch) const {
    return IsDecibelChar(ch);
}

void CPropDB::Format(CString& out) const {
    if (m_position == 0)
        out = u"-INF";
    else
        out.Format(u"%.1f", static_cast<double>(PositionToDb(static_cast<float>(m_position))));
}

BOOL CPropDB::Parse(const WCHAR* text) {
    if (IsMinusInf(text)) {
        m_position = DbToPosition(static_cast<float>(m_min));
        return TRUE;
    }
    const double db = LeadingNumber(text);
    if (std::isnan(db))
        return FALSE;
    m_position = DbToPosition(static_cast<float>(db));
    return TRUE;
}

void CPropDB::StepByKey(WCHAR key) {
    StepIntByKey(key, m_position, 0, 127, 2, 10);
}

// CPropDBFine ----------------------------------------------------------------

void CPropDBFine::FormatNumber(CString& out) const {
    out.Format(u"%.1f", m_value);
}

void CPropDBFine::SetFaderPos(double position) {
    SetLinearGain(FaderPositionToGain(static_cast<float>(position)));
}

BOOL CPropDBFine::SetLinearGain(double gain) {
    if (std::isnan(gain) || gain < 0.0)
        return FALSE;
    if (gain == 0.0) {
        m_value = m_min;
        return TRUE;
    }
    const double db = 20.0 * std::log10(gain);
    if (db > m_max) {
        m_value = m_max;
        return FALSE;
    }
    if (db < m_min) {
        m_value = m_min;
        return FALSE;
    }
    m_value = db;
    return TRUE;
}

double CPropDBFine::GetLinearGain() const {
    return m_value == m_min ? 0.0 : std::pow(10.0, m_value * 0.05);
}

double CPropDBFine::GetFaderPos() const {
    return GainToFaderPosition(static_cast<float>(GetLinearGain()));
}

BOOL CPropDBFine::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropDBFine>(m_min, -144.0, 18.0);
    *max = std::make_unique<CPropDBFine>(m_max, -144.0, 18.0);
    return TRUE;
}

BOOL CPropDBFine::SetValue(const VARIANT& value) {
    return vexil_props::SetR8InRange(value, m_value, m_min, m_max);
}

BOOL CPropDBFine::IsValidChar(WCHAR ch) const {
    return IsDecibelChar(ch);
}

void CPropDBFine::Format(CString& out) const {
    if (m_value == m_min)
        out = u"-INF";
    else
        out.Format(u"%.1f", m_value);
}

BOOL CPropDBFine::Parse(const WCHAR* text) {
    return vexil_props::StoreInRange(m_value, IsMinusInf(text) ? m_min : LeadingNumber(text), m_min, m_max);
}

void CPropDBFine::StepByKey(WCHAR key) {
    StepDoubleByKey(key, m_value, m_min, m_max, 1.0, 10.0);
}

// Pan and balance ------------------------------------------------------------

BOOL CPropSideValue::SetValue(const VARIANT& value) {
    return vexil_props::SetR8InRange(value, m_value, m_min, m_max);
}

BOOL CPropSideValue::IsValidChar(WCHAR ch) const {
    const WCHAR c = platform::text::toUpper(ch);
    return IsDigit(ch) || ch == u'-' || c == m_lowSide || c == m_highSide || c == u'C';
}

void CPropSideValue::Format(CString& out) const {
    const double tol = (m_max - m_min) * 0.005 - 0.0001;
    if (m_centre - tol < m_value && m_value < m_centre + tol) {
        out = u"C";
        return;
    }
    const bool low = m_value <= m_centre;
    const double share = (m_value - m_centre) / ((low ? m_min : m_max) - m_centre) * 100.0 + 0.5;
    out.Format(u"%d%% %c", static_cast<int>(share), low ? m_lowSide : m_highSide);
}

BOOL CPropSideValue::Parse(const WCHAR* text) {
    const std::u16string_view s = Text(text);
    const double n = LeadingNumber(text);
    const WCHAR last = s.empty() ? 0 : platform::text::toUpper(s.back());
    double v = 0.0;
    if (last == m_lowSide)
        v = m_centre + n * 0.01 * (m_min - m_centre);
    else if (last == m_highSide)
        v = m_centre + n * 0.01 * (m_max - m_centre);
    else if (last == u'C')
        v = m_centre;
    else
        v = m_min + n / 127.0 * (m_max - m_min);
    return vexil_props::StoreInRange(m_value, v, m_min, m_max);
}

void CPropSideValue::StepByKey(WCHAR key) {
    StepDoubleByKey(key, m_value, m_min, m_max, (m_max - m_min) * 0.005, (m_max - m_min) * 0.05);
}

BOOL CPropPan::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropPan>(m_min, -100.0, 100.0);
    *max = std::make_unique<CPropPan>(m_max, -100.0, 100.0);
    return TRUE;
}

BOOL CPropFRBal::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropFRBal>(m_min, -100.0, 100.0);
    *max = std::make_unique<CPropFRBal>(m_max, -100.0, 100.0);
    return TRUE;
}
