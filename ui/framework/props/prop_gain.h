// The gain, pan and balance kinds of CProperty: a fader position shown in
// decibels, a gain kept in decibels, left/right pan and front/rear balance.
// Both decibel kinds go through the program's fader law. NaN is refused
// everywhere: it would pass every range test. User-interface thread.
#pragma once

#include <cstdint>

#include "ui/framework/props/property.h"

// A fader position 0..127 between min and max whole decibels.
class CPropDB : public CProperty {
public:
    CPropDB(std::int32_t position, std::int32_t min, std::int32_t max)
        : m_position(position), m_min(min), m_max(max) {}
    std::int32_t Get() const { return m_position; }

    // Decibels of a position (clamped to 0..127); -inf at 0.
    static float PositionToDb(float position);
    // The whole position whose decibels are nearest `db`: 0 at or below min,
    // 127 at or above max and for targets above the law's top.
    std::int32_t DbToPosition(float db) const;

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
    std::int32_t m_position;
    std::int32_t m_min;
    std::int32_t m_max;
};

// A gain in decibels with one decimal; the minimum shows as "-INF".
class CPropDBFine : public CProperty {
public:
    CPropDBFine(double value, double min, double max) : m_value(value), m_min(min), m_max(max) {}
    double Get() const { return m_value; }

    // "%.1f" of the value, also at the minimum.
    virtual void FormatNumber(CString& out) const;
    void SetFaderPos(double position);
    // 0 sets the minimum (TRUE); otherwise the decibels are stored, held to
    // the range (FALSE when they had to be). Negative and NaN gains are
    // refused with the value unchanged.
    BOOL SetLinearGain(double gain);
    double GetLinearGain() const;
    double GetFaderPos() const;

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
    void GetValue(VARIANT* out) const override { vexil_props::PutR8(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

private:
    double m_value;
    double m_min;
    double m_max;
};

// Shared by pan and balance: a value between two sides around the centre,
// shown as "C" or a percentage towards one side.
class CPropSideValue : public CProperty {
public:
    double Get() const { return m_value; }

    void GetValue(VARIANT* out) const override { vexil_props::PutR8(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

protected:
    // `lowSide` and `highSide` are the letters of the min and max sides.
    CPropSideValue(double value, double min, double max, WCHAR lowSide, WCHAR highSide)
        : m_value(value), m_min(min), m_max(max), m_centre((min + max) * 0.5),
          m_lowSide(lowSide), m_highSide(highSide) {}

    double m_value;
    double m_min;
    double m_max;
    double m_centre;
    WCHAR m_lowSide;
    WCHAR m_highSide;
};

// Left (min) to right (max).
class CPropPan : public CPropSideValue {
public:
    CPropPan(double value, double min, double max) : CPropSideValue(value, min, max, u'L', u'R') {}
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
};

// Full rear (min) to full front (max).
class CPropFRBal : public CPropSideValue {
public:
    CPropFRBal(double value, double min, double max) : CPropSideValue(value, min, max, u'R', u'F') {}
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const override;
};
