#include "model/events/shape_event.h"

#include <atomic>
#include <cmath>
#include <new>

#include "audio/data/laws/gain_law.h"
#include "foundation/persist/persist_ddx.h"

namespace {

std::atomic<std::uint32_t> g_gainShapeScaling{0};

constexpr std::uint64_t kZeroTicks = 0xFFFF000000000000ULL;
constexpr std::uint64_t kZeroSeconds = 0;  // the image of 0.0

// Zero in the form of `form`.
std::uint64_t ZeroLike(const CXTime& form) {
    return form.IsTickForm() ? kZeroTicks : kZeroSeconds;
}

// Stored values are normalised parameter values; anything outside 0..1
// (and a NaN, which no writer produces) is brought back into range.
double ClampUnit(double v) {
    if (std::isnan(v) || v < 0.0)
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

}  // namespace

void SetGainShapeScaling(std::uint32_t value) {
    g_gainShapeScaling.store(value, std::memory_order_relaxed);
}

std::uint32_t GetGainShapeScaling() {
    return g_gainShapeScaling.load(std::memory_order_relaxed);
}

HRESULT EvaluateShapeCurve(double* out, double t, std::uint32_t kind, double t0, double d, double s,
                           double e) {
    if (!out)
        return E_POINTER;
    // Comparisons with a NaN are false, so a NaN time counts as inside.
    if (t < t0) {
        *out = 0.0;
        return E_FAIL;
    }
    if (t0 + d < t) {
        *out = e;
        return S_FALSE;
    }
    if (kind == MP_CURVE_JUMP || d <= 0.0) {
        *out = s;
        return S_OK;
    }
    const double p = (t - t0) / d;
    switch (kind) {
        case MP_CURVE_LINEAR:
            *out = s + (e - s) * p;
            break;
        case MP_CURVE_SQUARE:
            *out = s + (e - s) * p * p;
            break;
        case MP_CURVE_INVSQUARE:
            *out = e - (e - s) * (p - 1.0) * (p - 1.0);
            break;
        case MP_CURVE_SINE:
            *out = s + (e - s) * (std::sin((2.0 * p - 1.0) * 1.5707963267948966) + 1.0) / 2.0;
            break;
        default:
            *out = 0.0;
            break;
    }
    return S_OK;
}

CShapeEvent::CShapeEvent(ITimeConvert* converter)
    : m_start(converter, std::int64_t{0}), m_duration(converter, std::int64_t{0}) {}

CShapeEvent::CShapeEvent(const CShapeEvent& other) = default;

CShapeEvent::~CShapeEvent() = default;

CShapeEvent* CShapeEvent::Create(ITimeConvert* converter) {
    return new (std::nothrow) CShapeEvent(converter);
}

CShapeEvent* CShapeEvent::Clone(const CShapeEvent* shape) {
    return shape ? new (std::nothrow) CShapeEvent(*shape) : nullptr;
}

void CShapeEvent::Delete(CShapeEvent* shape) {
    delete shape;
}

CXTime CShapeEvent::GetDuration() const {
    CXTime d(m_duration);
    if (m_curveKind == MP_CURVE_JUMP)
        d.SetRawValue(ZeroLike(m_duration));
    return d;
}

CXTime CShapeEvent::GetEndTime() const {
    if (m_curveKind == MP_CURVE_JUMP)
        return m_start;
    return m_start + GetDuration();
}

void CShapeEvent::SetDuration(const CXTime& length) {
    m_duration = length;
    if (length.IsNegative())
        m_duration.SetRawValue(ZeroLike(length));
}

void CShapeEvent::SetCurveKind(std::uint32_t kind) {
    if (kind == MP_CURVE_JUMP)
        m_duration.SetRawValue(ZeroLike(m_duration));
    m_curveKind = kind;
}

void CShapeEvent::SetConverter(ITimeConvert* converter) {
    m_start.SetConverter(converter);
    m_duration.SetConverter(converter);
}

BOOL CShapeEvent::Convert(const CXTime* origin, bool toTicks) {
    if (m_start.IsTickForm() == toTicks && m_duration.IsTickForm() == toTicks)
        return FALSE;
    auto convert = [toTicks](CXTime& value, const CXTime* from) {
        if (toTicks)
            value.MakeTicks(from);
        else
            value.MakeSeconds(from);
    };
    convert(m_start, origin);
    // The duration is a length that begins where the shape begins: at the
    // origin plus the (converted) start, or at the start itself.
    if (origin) {
        CXTime at(*origin);
        at += m_start;
        convert(m_duration, &at);
    } else {
        convert(m_duration, &m_start);
    }
    return TRUE;
}

BOOL CShapeEvent::ConvertToTicks(const CXTime* origin) {
    return Convert(origin, true);
}

BOOL CShapeEvent::ConvertToSeconds(const CXTime* origin) {
    return Convert(origin, false);
}

HRESULT CShapeEvent::GetRawValueAt(double* out, const CXTime& time) const {
    const double e = m_curveKind == MP_CURVE_JUMP ? m_startValue : m_endValue;
    const double t0 = m_start.GetSeconds();
    const double d = GetEndTime().GetSeconds() - t0;
    return EvaluateShapeCurve(out, time.GetSeconds(), m_curveKind, t0, d, m_startValue, e);
}

HRESULT CShapeEvent::GetValueAt(double* out, const CShapeEvent* shape, const CXTime& time,
                                bool gainParameter) {
    if (!shape)
        return E_POINTER;
    if (!gainParameter || GetGainShapeScaling() != 1)
        return shape->GetRawValueAt(out, time);
    if (!out)
        return E_POINTER;
    const double s = FaderPositionToGain(static_cast<float>(shape->m_startValue));
    const double e = shape->m_curveKind == MP_CURVE_JUMP
                         ? s
                         : FaderPositionToGain(static_cast<float>(shape->m_endValue));
    const double t0 = shape->m_start.GetSeconds();
    const double d = shape->GetEndTime().GetSeconds() - t0;
    double gain = 0.0;
    const HRESULT hr =
        EvaluateShapeCurve(&gain, time.GetSeconds(), shape->m_curveKind, t0, d, s, e);
    *out = SUCCEEDED(hr) ? GainToFaderPosition(static_cast<float>(gain)) : gain;
    return hr;
}

HRESULT CShapeEvent::TrimToLength(const CXTime& length, bool keepEnd) {
    double v = 0.0;
    if (!keepEnd) {
        if (GetRawValueAt(&v, m_start + length) != S_OK)
            return E_INVALIDARG;
        m_endValue = v;
        m_duration = length;
        m_duration.SetRawValue(length.GetRawValue());
        return S_OK;
    }
    const CXTime cut = GetDuration() - length;
    const CXTime newStart = m_start + cut;
    if (GetRawValueAt(&v, newStart) != S_OK)
        return E_INVALIDARG;
    m_startValue = v;
    m_start.SetRawValue(newStart.GetRawValue());
    m_duration = length;
    m_duration.SetRawValue(length.GetRawValue());
    return S_OK;
}

HRESULT CShapeEvent::Persist(std::uint32_t version, CPersistDDX& ddx) {
    if (version != 0)
        return S_OK;
    const bool loading = !ddx.IsWriting();
    // A time that is not a finite number in range (a NaN, or seconds beyond
    // what the conversions hold) marks the record as damaged and is not taken.
    std::uint64_t raw = m_start.GetRawValue();
    HRESULT hr = ddx.ExchangeBytes(sizeof raw, &raw);
    if (FAILED(hr))
        return hr;
    if (loading) {
        if (!CXTime::IsSoundRawValue(raw))
            return STG_E_DOCFILECORRUPT;
        m_start.SetRawValue(raw);
    }
    raw = m_duration.GetRawValue();
    if (FAILED(hr = ddx.ExchangeBytes(sizeof raw, &raw)))
        return hr;
    if (loading) {
        if (!CXTime::IsSoundRawValue(raw))
            return STG_E_DOCFILECORRUPT;
        m_duration.SetRawValue(raw);
    }
    if (FAILED(hr = ddx.ExchangeBytes(sizeof m_startValue, &m_startValue)))
        return hr;
    m_startValue = ClampUnit(m_startValue);
    if (FAILED(hr = ddx.ExchangeBytes(sizeof m_endValue, &m_endValue)))
        return hr;
    m_endValue = ClampUnit(m_endValue);
    if (FAILED(hr = ddx.ExchangeBytes(sizeof m_tag, &m_tag)))
        return hr;
    std::uint8_t kind = static_cast<std::uint8_t>(m_curveKind);
    if (FAILED(hr = ddx.ExchangeBytes(sizeof kind, &kind)))
        return hr;
    if (loading)
        m_curveKind = kind;
    return S_OK;
}
