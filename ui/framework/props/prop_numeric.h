// The numeric kinds of CProperty: flags, integers (plain, percent, velocity,
// 16-bit), floating point, fixed-point values in hundredths, in 1/64 and in
// a chosen number of decimals, 14-bit controller and parameter numbers, banks
// of eight tracks, and enumerations edited as their integer.
// User-interface thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ui/framework/props/property.h"

class CPropBool : public CProperty {
public:
    explicit CPropBool(BOOL value = FALSE) : m_value(value ? TRUE : FALSE) {}
    BOOL Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override;
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    BOOL m_value;
};

class CPropInt : public CProperty {
public:
    CPropInt(std::int32_t value, std::int32_t min, std::int32_t max)
        : m_value(value), m_min(min), m_max(max) {}
    std::int32_t Get() const { return m_value; }
    void SetRange(std::int32_t min, std::int32_t max) {
        m_min = min;
        m_max = max;
    }
    void GetMinMax(std::int32_t* min, std::int32_t* max) const;

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

protected:
    BOOL InRange(std::int64_t v) const { return v >= m_min && v <= m_max; }

    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
};

class CPropPercent : public CPropInt {
public:
    using CPropInt::CPropInt;
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    // Every "%" reads as a blank.
    BOOL Parse(const WCHAR* text) override;
    using CProperty::Format;
};

// A note velocity: steps stay within 1..127 whatever the range is.
class CPropVel : public CPropInt {
public:
    using CPropInt::CPropInt;
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    // Stores the velocity of a played note when it lies in the range.
    void SetIfInRange(std::int32_t value) {
        if (InRange(value))
            m_value = value;
    }
    BOOL IsValidChar(WCHAR ch) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
};

class CPropDouble : public CProperty {
public:
    CPropDouble(double value, double min, double max) : m_value(value), m_min(min), m_max(max) {}
    double Get() const { return m_value; }
    void SetRange(double min, double max) {
        m_min = min;
        m_max = max;
    }
    void SetSteps(double smallStep, double largeStep) {
        m_small = smallStep;
        m_large = largeStep;
    }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override { vexil_props::PutR8(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    // NaN passes every range test, so it is refused outright.
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    double m_value;
    double m_min;
    double m_max;
    double m_small = 1.0;
    double m_large = 10.0;
};

class CPropWord : public CProperty {
public:
    CPropWord(std::uint16_t value, std::uint16_t min, std::uint16_t max)
        : m_value(value), m_min(min), m_max(max) {}
    std::uint16_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::uint16_t m_value;
    std::uint16_t m_min;
    std::uint16_t m_max;
};

// A value in hundredths shown as "w.ff".
class CPropIntFix100 : public CProperty {
public:
    CPropIntFix100(std::int32_t value, std::int32_t min, std::int32_t max, std::int32_t smallStep,
                   std::int32_t largeStep)
        : m_value(value), m_min(min), m_max(max), m_small(smallStep), m_large(largeStep) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
    std::int32_t m_small;
    std::int32_t m_large;
};

// Two whole bits and six fraction bits, shown as "w.ff".
class CPropIntFix64 : public CProperty {
public:
    CPropIntFix64(std::int32_t value, std::int32_t min, std::int32_t max)
        : m_value(value), m_min(min), m_max(max) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
};

// A value in units of 10^-decimals; the value is clamped into the range when
// built.
class CPropIntVar : public CProperty {
public:
    CPropIntVar(std::int32_t value, std::int32_t min, std::int32_t max, std::int32_t decimals,
                std::int32_t smallStep, std::int32_t largeStep);
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
    std::int32_t m_decimals;
    std::int32_t m_small;
    std::int32_t m_large;
};

// A 14-bit number shown as its two 7-bit halves "msb:lsb"; -1 means none.
class CPropMsbLsb : public CProperty {
public:
    CPropMsbLsb(std::int32_t value, std::int32_t min) : m_value(value), m_min(min) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
};

// A parameter number, shown as "msb:lsb" or as a plain number by the
// process-wide display setting.
class CPropRPN : public CProperty {
public:
    CPropRPN(std::int32_t value, std::int32_t min) : m_value(value), m_min(min) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
};

// The first track of a bank of eight, shown as "first - last".
class CPropPeaveyTrack : public CProperty {
public:
    CPropPeaveyTrack(std::int32_t value, std::int32_t min, std::int32_t max)
        : m_value(value), m_min(min), m_max(max) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override { return vexil_props::IsDigit(ch); }
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
};

// An enumeration edited and shown as its integer, between its first and last
// enumerator. Clones and copies only between instances over the same type.
template <class E>
class CPropEnum : public CProperty {
    static_assert(std::is_enum_v<E>);

public:
    CPropEnum(E value, E first, E last)
        : m_int(static_cast<std::int32_t>(value), static_cast<std::int32_t>(first),
                static_cast<std::int32_t>(last)) {}
    E Get() const { return static_cast<E>(m_int.Get()); }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override {
        return m_int.GetRange(min, max);
    }
    void GetValue(VARIANT* out) const override { m_int.GetValue(out); }
    BOOL SetValue(const VARIANT& value) override { return m_int.SetValue(value); }
    BOOL IsValidChar(WCHAR ch) const override { return m_int.IsValidChar(ch); }
    void Format(CString& out) const override { m_int.Format(out); }
    BOOL Parse(const WCHAR* text) override { return m_int.Parse(text); }
    void StepByKey(WCHAR key) override { m_int.StepByKey(key); }
    using CProperty::Format;

private:
    CPropInt m_int;
};
