#include "ui/framework/props/property.h"

#include <cmath>

BOOL CProperty::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    if (min)
        min->reset();
    if (max)
        max->reset();
    return FALSE;
}

namespace {

template <class T, class Wide>
void stepBy(WCHAR key, T& value, T min, T max, T smallStep, T largeStep) {
    const bool up = key == u'+' || key == u']';
    const bool down = key == u'-' || key == u'[';
    if (!up && !down)
        return;
    const Wide step = (key == u'+' || key == u'-') ? Wide(smallStep) : Wide(largeStep);
    const Wide v = value;
    if (up)
        value = (v <= Wide(max) - step) ? T(v + step) : max;
    else
        value = (Wide(min) + step <= v) ? T(v - step) : min;
}

}  // namespace

void StepIntByKey(WCHAR key, std::int32_t& value, std::int32_t min, std::int32_t max,
                  std::int32_t smallStep, std::int32_t largeStep) {
    stepBy<std::int32_t, std::int64_t>(key, value, min, max, smallStep, largeStep);
}

void StepDoubleByKey(WCHAR key, double& value, double min, double max, double smallStep,
                     double largeStep) {
    stepBy<double, double>(key, value, min, max, smallStep, largeStep);
}

void StepInt64ByKey(WCHAR key, std::int64_t& value, std::int64_t min, std::int64_t max,
                    std::int64_t smallStep, std::int64_t largeStep) {
    stepBy<std::int64_t, __int128>(key, value, min, max, smallStep, largeStep);
}

namespace vexil_props {

BOOL VariantAs(const VARIANT& in, VARTYPE type, VARIANT* out) {
    VariantInit(out);
    return SUCCEEDED(VariantChangeType(out, &in, 0, type)) ? TRUE : FALSE;
}

BOOL ReadI4(const VARIANT& value, std::int32_t* out) {
    VARIANT v;
    if (!VariantAs(value, VT_I4, &v))
        return FALSE;
    *out = v.lVal;
    return TRUE;
}

BOOL StoreInRange(std::int32_t& value, std::int64_t v, std::int64_t min, std::int64_t max) {
    if (v < min || v > max)
        return FALSE;
    value = static_cast<std::int32_t>(v);
    return TRUE;
}

BOOL StoreInRange(double& value, double v, double min, double max) {
    if (std::isnan(v) || v < min || v > max)
        return FALSE;
    value = v;
    return TRUE;
}

BOOL SetI4InRange(const VARIANT& in, std::int32_t& value, std::int64_t min, std::int64_t max) {
    std::int32_t v = 0;
    return ReadI4(in, &v) ? StoreInRange(value, v, min, max) : FALSE;
}

BOOL SetR8InRange(const VARIANT& in, double& value, double min, double max) {
    VARIANT v;
    return VariantAs(in, VT_R8, &v) ? StoreInRange(value, v.dblVal, min, max) : FALSE;
}

void PutI4(VARIANT* out, std::int32_t value) {
    VariantClear(out);
    out->vt = VT_I4;
    out->lVal = value;
}

void PutR4(VARIANT* out, float value) {
    VariantClear(out);
    out->vt = VT_R4;
    out->fltVal = value;
}

void PutR8(VARIANT* out, double value) {
    VariantClear(out);
    out->vt = VT_R8;
    out->dblVal = value;
}

void PutText(VARIANT* out, const CString& text) {
    VariantClear(out);
    out->bstrVal = SysAllocStringLen(text.GetString(), static_cast<std::uint32_t>(text.GetLength()));
    out->vt = out->bstrVal ? VT_BSTR : VT_EMPTY;
}

bool IsOneOf(WCHAR ch, const char16_t* chars) {
    for (; *chars; ++chars)
        if (*chars == ch)
            return true;
    return false;
}

}  // namespace vexil_props
