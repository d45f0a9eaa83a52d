#include "platform/com/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/system/text.h"
#include "platform/system/wide_numbers.h"

// BSTR ----------------------------------------------------------------------

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
    if (length > (std::numeric_limits<std::uint32_t>::max() - 8) / sizeof(OLECHAR) - 1)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint8_t*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof prefix);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(std::char_traits<OLECHAR>::length(text)));
}

std::uint32_t SysStringLen(BSTR text) {
    if (!text)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<std::uint8_t*>(text) - sizeof bytes, sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<std::uint8_t*>(text) - sizeof(std::uint32_t));
}

// Variants ------------------------------------------------------------------

void VariantInit(VARIANT* v) {
    if (!v)
        return;
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

namespace {

// A value on its way between two types.
struct Value {
    enum Kind { kInt, kReal, kText } kind = kInt;
    __int128 i = 0;
    double d = 0.0;
    std::u16string text;
    bool fromBool = false;
    bool fromFloat = false;
};

bool isIntegerType(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
        case VT_INT: case VT_UINT: case VT_I8: case VT_UI8:
            return true;
        default:
            return false;
    }
}

void integerLimits(VARTYPE vt, __int128* lo, __int128* hi) {
    switch (vt) {
        case VT_I1: *lo = INT8_MIN; *hi = INT8_MAX; return;
        case VT_UI1: *lo = 0; *hi = UINT8_MAX; return;
        case VT_I2: *lo = INT16_MIN; *hi = INT16_MAX; return;
        case VT_UI2: *lo = 0; *hi = UINT16_MAX; return;
        case VT_I4: case VT_INT: *lo = INT32_MIN; *hi = INT32_MAX; return;
        case VT_UI4: case VT_UINT: *lo = 0; *hi = UINT32_MAX; return;
        case VT_I8: *lo = INT64_MIN; *hi = INT64_MAX; return;
        default: *lo = 0; *hi = UINT64_MAX; return;
    }
}

// The invariant numeric form: optional blanks, sign, digits with at most one
// point, an optional exponent, optional blanks; nothing else.
HRESULT readText(std::u16string_view text, Value* out) {
    std::size_t b = platform::text::skipWhiteSpace(text);
    std::size_t e = text.size();
    while (e > b && (text[e - 1] == u' ' || (text[e - 1] >= u'\t' && text[e - 1] <= u'\r')))
        --e;
    const std::u16string_view s = text.substr(b, e - b);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    std::size_t digits = 0;
    bool point = false, exponent = false;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && !point && !exponent) {
            point = true;
        } else if ((c == u'e' || c == u'E') && digits > 0 && !exponent) {
            exponent = true;
            if (i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-'))
                ++i;
            if (i + 1 >= s.size())
                return DISP_E_TYPEMISMATCH;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    }
    if (digits == 0)
        return DISP_E_TYPEMISMATCH;
    if (!point && !exponent) {
        std::int64_t v = 0;
        platform::text::scanInt64(s, &v);
        // Digits beyond the 64-bit range saturate and then overflow any target.
        out->kind = Value::kInt;
        out->i = v;
        if (s.size() > 19 && (v == INT64_MAX || v == INT64_MIN))
            out->i = v < 0 ? static_cast<__int128>(v) - 1 : static_cast<__int128>(UINT64_MAX) + 1;
        return S_OK;
    }
    double d = 0.0;
    if (!platform::text::scanDouble(s, &d))
        return DISP_E_TYPEMISMATCH;
    if (!std::isfinite(d))
        return DISP_E_OVERFLOW;
    out->kind = Value::kReal;
    out->d = d;
    return S_OK;
}

HRESULT readValue(const VARIANT& src, VARTYPE target, Value* out) {
    switch (src.vt) {
        case VT_EMPTY:
            // Nothing: 0 as a number, "" as text.
            out->kind = target == VT_BSTR ? Value::kText : Value::kInt;
            out->i = 0;
            return S_OK;
        case VT_I1: out->i = src.cVal; return S_OK;
        case VT_UI1: out->i = src.bVal; return S_OK;
        case VT_I2: out->i = src.iVal; return S_OK;
        case VT_UI2: out->i = src.uiVal; return S_OK;
        case VT_I4: case VT_INT: out->i = src.lVal; return S_OK;
        case VT_UI4: case VT_UINT: out->i = src.ulVal; return S_OK;
        case VT_I8: out->i = src.llVal; return S_OK;
        case VT_UI8: out->i = src.ullVal; return S_OK;
        case VT_BOOL:
            out->i = src.boolVal ? -1 : 0;
            out->fromBool = true;
            return S_OK;
        case VT_R4:
            out->kind = Value::kReal;
            out->d = src.fltVal;
            out->fromFloat = true;
            return S_OK;
        case VT_R8: out->kind = Value::kReal; out->d = src.dblVal; return S_OK;
        case VT_BSTR: {
            const std::u16string_view text(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
            if (target == VT_BSTR) {
                out->kind = Value::kText;
                out->text = std::u16string(text);
                return S_OK;
            }
            if (target == VT_BOOL) {
                if (platform::text::equalNoCase(text, u"true")) {
                    out->i = -1;
                    return S_OK;
                }
                if (platform::text::equalNoCase(text, u"false")) {
                    out->i = 0;
                    return S_OK;
                }
            }
            return readText(text, out);
        }
        case VT_NULL: case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_BADVARTYPE;
    }
}

std::u16string asciiToWide(const char* s) {
    std::u16string w;
    for (; *s; ++s)
        w.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
    return w;
}

HRESULT writeValue(const Value& v, VARTYPE target, std::uint16_t flags, VARIANT* out) {
    VariantInit(out);
    out->vt = target;
    if (isIntegerType(target)) {
        __int128 lo = 0, hi = 0;
        integerLimits(target, &lo, &hi);
        __int128 n = v.i;
        if (v.kind == Value::kReal) {
            if (!std::isfinite(v.d))
                return DISP_E_OVERFLOW;
            // The default rounding mode rounds half to even.
            const double r = std::nearbyint(v.d);
            if (r < -1.8446744073709552e19 || r > 1.8446744073709552e19)
                return DISP_E_OVERFLOW;
            n = static_cast<__int128>(r);
        }
        if (n < lo || n > hi)
            return DISP_E_OVERFLOW;
        switch (target) {
            case VT_I1: out->cVal = static_cast<std::int8_t>(n); break;
            case VT_UI1: out->bVal = static_cast<std::uint8_t>(n); break;
            case VT_I2: out->iVal = static_cast<std::int16_t>(n); break;
            case VT_UI2: out->uiVal = static_cast<std::uint16_t>(n); break;
            case VT_I4: case VT_INT: out->lVal = static_cast<std::int32_t>(n); break;
            case VT_UI4: case VT_UINT: out->ulVal = static_cast<std::uint32_t>(n); break;
            case VT_I8: out->llVal = static_cast<std::int64_t>(n); break;
            default: out->ullVal = static_cast<std::uint64_t>(n); break;
        }
        return S_OK;
    }
    const double real = v.kind == Value::kReal ? v.d : static_cast<double>(v.i);
    switch (target) {
        case VT_EMPTY:
            return S_OK;
        case VT_R4:
            if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            out->fltVal = static_cast<float>(real);
            return S_OK;
        case VT_R8:
            out->dblVal = real;
            return S_OK;
        case VT_BOOL:
            out->boolVal = (v.kind == Value::kReal ? real != 0.0 : v.i != 0) ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VT_BSTR: {
            std::u16string text;
            if (v.kind == Value::kText) {
                text = v.text;
            } else if (v.fromBool && (flags & VARIANT_ALPHABOOL)) {
                text = v.i ? u"True" : u"False";
            } else if (v.kind == Value::kInt) {
                char buf[48];
                const bool neg = v.i < 0;
                unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v.i) : v.i;
                int n = 0;
                do {
                    buf[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
                    m /= 10;
                } while (m);
                if (neg)
                    text.push_back(u'-');
                while (n)
                    text.push_back(static_cast<char16_t>(buf[--n]));
            } else {
                char buf[64];
                std::snprintf(buf, sizeof buf, v.fromFloat ? "%.7G" : "%.15G", real);
                text = asciiToWide(buf);
            }
            out->bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
            if (!out->bstrVal) {
                out->vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }
        default:
            out->vt = VT_EMPTY;
            return DISP_E_BADVARTYPE;
    }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (src->vt == vt)
        return VariantCopy(dest, src);
    if (src->vt == VT_NULL || vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    Value value;
    HRESULT hr = readValue(*src, vt, &value);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    hr = writeValue(value, vt, flags, &result);
    if (FAILED(hr))
        return hr;
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

// COleVariant ---------------------------------------------------------------

COleVariant::COleVariant(const VARIANT& src) {
    VariantInit(this);
    VariantCopy(this, &src);
}

COleVariant::COleVariant(std::int32_t value, VARTYPE type) {
    VariantInit(this);
    if (type == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        vt = VT_I4;
        lVal = value;
    }
}

COleVariant::COleVariant(double value) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

COleVariant::COleVariant(float value) {
    VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

COleVariant::COleVariant(std::u16string_view text) {
    VariantInit(this);
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
    if (!bstrVal)
        vt = VT_EMPTY;
}

COleVariant& COleVariant::operator=(const VARIANT& src) {
    VariantCopy(this, &src);
    return *this;
}

HRESULT COleVariant::ChangeType(VARTYPE type, const VARIANT* src) {
    return VariantChangeType(this, src ? src : this, 0, type);
}

std::u16string_view COleVariant::Text() const {
    if (vt != VT_BSTR || !bstrVal)
        return {};
    return {bstrVal, SysStringLen(bstrVal)};
}
