// VARIANT and BSTR: the component model's self-describing value and its
// length-prefixed wide string, with the conversions between value types
// (VariantChangeType) and COleVariant, an owning wrapper. A variant is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
// Points at the first character; the byte length sits in the four bytes
// before it and a terminator follows the last character.
using BSTR = OLECHAR*;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

// VariantChangeType flag: VT_BOOL becomes "True"/"False" rather than "-1"/"0".
constexpr std::uint16_t VARIANT_ALPHABOOL = 0x2;

struct VARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        std::int8_t cVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        std::int32_t lVal;
        std::uint32_t ulVal;
        std::int32_t intVal;
        std::uint32_t uintVal;
        std::int64_t llVal;
        std::uint64_t ullVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
    };
};
using VARIANTARG = VARIANT;

// A null or empty source gives a null BSTR only for null; SysStringLen of
// null is 0 and SysFreeString of null does nothing.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
std::uint32_t SysStringLen(BSTR text);
void SysFreeString(BSTR text);

void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy: dest is cleared first; a BSTR is duplicated.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src into dest (which may be src itself). Rules: VT_BOOL TRUE is
// -1; floating point to integer rounds half to even; text reads as a number
// in the invariant form (point as decimal separator, no grouping); numbers
// become text in the same form. DISP_E_TYPEMISMATCH when the value cannot
// be read as the target type, DISP_E_OVERFLOW when it does not fit,
// DISP_E_BADVARTYPE for a type this stand-in does not know. On failure dest
// is left as it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt);

// An owning variant. ChangeType reports failure as a status code rather than
// throwing, so that callers decide how a refused value is handled.
class COleVariant : public VARIANT {
public:
    COleVariant() { VariantInit(this); }
    COleVariant(const VARIANT& src);
    COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}
    COleVariant(std::int32_t value, VARTYPE type = VT_I4);
    COleVariant(double value);
    COleVariant(float value);
    COleVariant(std::u16string_view text);
    COleVariant(const OLECHAR* text) : COleVariant(std::u16string_view(text ? text : u"")) {}
    ~COleVariant() { VariantClear(this); }

    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(const COleVariant& src) {
        return *this = static_cast<const VARIANT&>(src);
    }

    void Clear() { VariantClear(this); }
    // Converts in place (or from `src` when given).
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr);
    // The text of a VT_BSTR variant; empty otherwise.
    std::u16string_view Text() const;
};
