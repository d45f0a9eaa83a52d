// CProperty: one typed value as dialogs, grids, toolbars and scripts edit it:
// its range, its steps, its display text, the characters that may be typed
// into it and how "+", "-", "[" and "]" change it. Controls never format or
// parse values themselves; they call these operations. A refused Parse,
// SetValue or CopyFrom leaves the value unchanged. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/variant.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CProperty {
public:
    virtual ~CProperty() = default;

    // A new object of the same kind, value, range and settings.
    virtual std::unique_ptr<CProperty> Clone() const = 0;
    // Copies value and range from a property of the same kind or of a kind
    // derived from it; FALSE (nothing changed) for any other kind.
    virtual BOOL CopyFrom(const CProperty& other) = 0;
    virtual BOOL CanStep() const { return TRUE; }
    // The bounds as two new properties that can format them; FALSE and two
    // nulls when the kind has no range.
    virtual BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const;
    virtual BOOL IsTimeValue() const { return FALSE; }
    virtual BOOL IsText() const { return FALSE; }
    virtual BOOL AcceptsNoteInput() const { return FALSE; }
    // The value as a variant of the kind's own type (the variant is cleared
    // first).
    virtual void GetValue(VARIANT* out) const = 0;
    // Converts and stores when in range; FALSE (unchanged) when the variant
    // cannot be converted or lies outside the range.
    virtual BOOL SetValue(const VARIANT& value) = 0;
    virtual BOOL IsValidChar(WCHAR ch) const = 0;
    virtual void Format(CString& out) const = 0;
    // A null text reads as "".
    virtual BOOL Parse(const WCHAR* text) = 0;
    virtual void StepByKey(WCHAR key) = 0;
    // A plain numeric text for scripts and lists.
    virtual void FormatRaw(CString& out) const { Format(out); }

    // Convenience for callers that want the text as a value.
    CString Format() const {
        CString s;
        Format(s);
        return s;
    }
};

// Key stepping shared by every kind: "+" and "]" add the small or large step
// (reaching max when less than a step is left), "-" and "[" subtract it
// (reaching min); other keys do nothing. Computed wide, so no bound or step
// overflows.
void StepIntByKey(WCHAR key, std::int32_t& value, std::int32_t min, std::int32_t max,
                  std::int32_t smallStep, std::int32_t largeStep);
void StepDoubleByKey(WCHAR key, double& value, double min, double max, double smallStep,
                     double largeStep);
void StepInt64ByKey(WCHAR key, std::int64_t& value, std::int64_t min, std::int64_t max,
                    std::int64_t smallStep, std::int64_t largeStep);

namespace vexil_props {

// Reads a variant as the given type; FALSE when it cannot be converted.
BOOL VariantAs(const VARIANT& in, VARTYPE type, VARIANT* out);
// Reads a variant as a 32-bit integer; FALSE when it cannot be converted.
BOOL ReadI4(const VARIANT& value, std::int32_t* out);
// Stores `v` in `value` when it lies in [min, max] (NaN never does).
BOOL StoreInRange(std::int32_t& value, std::int64_t v, std::int64_t min, std::int64_t max);
BOOL StoreInRange(double& value, double v, double min, double max);
// Converts the variant to VT_I4 or VT_R8 and stores it as above.
BOOL SetI4InRange(const VARIANT& in, std::int32_t& value, std::int64_t min, std::int64_t max);
BOOL SetR8InRange(const VARIANT& in, double& value, double min, double max);
// Writes a VT_I4, VT_R4, VT_R8 or VT_BSTR variant (cleared first).
void PutI4(VARIANT* out, std::int32_t value);
void PutR4(VARIANT* out, float value);
void PutR8(VARIANT* out, double value);
void PutText(VARIANT* out, const CString& text);
// Digits 0-9.
inline bool IsDigit(WCHAR ch) {
    return ch >= u'0' && ch <= u'9';
}
// True when `ch` is one of `chars` (a null-terminated list).
bool IsOneOf(WCHAR ch, const char16_t* chars);
// The text, null read as "".
inline const WCHAR* Text(const WCHAR* text) {
    return text ? text : u"";
}

// Clone and CopyFrom for a kind that is copied member-wise.
template <class Kind>
std::unique_ptr<CProperty> CloneOf(const Kind& self) {
    return std::make_unique<Kind>(self);
}
template <class Kind>
BOOL CopyInto(Kind& self, const CProperty& other) {
    const auto* same = dynamic_cast<const Kind*>(&other);
    if (!same)
        return FALSE;
    self = static_cast<const Kind&>(*same);
    return TRUE;
}

}  // namespace vexil_props
