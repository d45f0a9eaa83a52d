// The time kinds of CProperty: durations, positions as measure:beat:tick or
// SMPTE, frame counts, signed offsets and sample positions. None can convert
// alone; each asks the project's ITimePropertyHost (through the document's
// provider, fetched for every operation). Without a host, or when the host
// answers 0 for a timebase, rate or frame count that a conversion divides by,
// Format gives an empty text, Parse refuses and StepByKey does nothing.
// Internal ticks run at 960 per quarter note. User-interface thread.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"
#include "ui/framework/props/property.h"

class ITimePropertyHost;
class ITimePropertyHostProvider;

class CPropNeedsTime : public CProperty {
public:
    ITimePropertyHostProvider* GetTimeHost() const { return m_provider; }
    // The project whose time host converts the value from now on (null: none).
    void SetTimeHost(ITimePropertyHostProvider* provider) { m_provider = provider; }

protected:
    explicit CPropNeedsTime(ITimePropertyHostProvider* provider) : m_provider(provider) {}
    // The project's host now, or null.
    ITimePropertyHost* Host() const;

    ITimePropertyHostProvider* m_provider;  // borrowed
};

// A length in internal ticks, shown as shown ticks or beats:ticks.
class CPropDur : public CPropNeedsTime {
public:
    CPropDur(ITimePropertyHostProvider* provider, std::int32_t duration)
        : CPropNeedsTime(provider), m_duration(duration) {}
    std::int32_t Get() const { return m_duration; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_duration); }
    // Negative durations are refused.
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    using CProperty::Format;

protected:
    std::int32_t m_duration;
};

// As CPropDur; "%" reads as a blank, and "%", "+" and "-" may be typed.
class CPropDurEx : public CPropDur {
public:
    using CPropDur::CPropDur;
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsValidChar(WCHAR ch) const override;
    BOOL Parse(const WCHAR* text) override;
};

// A position as measure:beat:tick, kept as 48.16 ticks.
class CPropMBT : public CPropNeedsTime {
public:
    struct Fixed {};  // selects the constructor from 48.16 values
    CPropMBT(ITimePropertyHostProvider* provider, std::int32_t value, std::int32_t min,
             std::int32_t max);
    CPropMBT(ITimePropertyHostProvider* provider, Fixed, std::int64_t value, std::int64_t min,
             std::int64_t max)
        : CPropNeedsTime(provider), m_value(value), m_min(min), m_max(max) {}

    // The whole tick, halves rounded up.
    std::int32_t GetTicks() const;
    void SetTicks(std::int32_t ticks) { m_value = static_cast<std::int64_t>(ticks) * 65536; }
    std::int64_t GetFixed() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsTimeValue() const override { return TRUE; }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, GetTicks()); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    void FormatRaw(CString& out) const override;
    using CProperty::Format;

private:
    std::int64_t m_value;
    std::int64_t m_min;
    std::int64_t m_max;
};

// A position in internal ticks shown as SMPTE hh:mm:ss:ff; with the flag the
// project's SMPTE offset is taken off for display and added back on parsing.
class CPropHMSF : public CPropNeedsTime {
public:
    CPropHMSF(ITimePropertyHostProvider* provider, std::int32_t value, std::int32_t min,
              std::int32_t max, BOOL offsetFlag)
        : CPropNeedsTime(provider), m_value(value), m_min(min), m_max(max), m_flag(offsetFlag) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override;
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsTimeValue() const override { return TRUE; }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    void FormatRaw(CString& out) const override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
    BOOL m_flag;
};

// A SMPTE frame count; without the flag parsed times never fall below the
// project's SMPTE offset.
class CPropFrames : public CPropNeedsTime {
public:
    CPropFrames(ITimePropertyHostProvider* provider, std::int32_t value, std::int32_t min,
                std::int32_t max, BOOL flag)
        : CPropNeedsTime(provider), m_value(value), m_min(min), m_max(max), m_flag(flag) {}
    std::int32_t Get() const { return m_value; }
    void SetRange(std::int32_t min, std::int32_t max) {
        m_min = min;
        m_max = max;
    }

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
    BOOL m_flag;
};

// A position in internal ticks shown the user's way: SMPTE or
// measure:beat:tick by the process-wide display setting.
class CPropTime : public CPropNeedsTime {
public:
    CPropTime(ITimePropertyHostProvider* provider, std::int32_t value, std::int32_t min,
              std::int32_t max, BOOL offsetFlag)
        : CPropNeedsTime(provider), m_value(value), m_min(min), m_max(max), m_flag(offsetFlag) {}
    std::int32_t Get() const { return m_value; }

    std::unique_ptr<CProperty> Clone() const override;
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsTimeValue() const override { return TRUE; }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    void FormatRaw(CString& out) const override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    std::int32_t m_min;
    std::int32_t m_max;
    BOOL m_flag;
};

// A signed offset in internal ticks: up to a quarter note as signed shown
// ticks, beyond it (or always, with the always-musical flag) as a position.
class CPropTimeOfs : public CPropNeedsTime {
public:
    CPropTimeOfs(ITimePropertyHostProvider* provider, std::int32_t value, std::int32_t min,
                 std::int32_t max, BOOL alwaysMusical)
        : CPropNeedsTime(provider), m_value(value), m_min(min), m_max(max),
          m_alwaysMusical(alwaysMusical) {}
    std::int32_t Get() const { return m_value; }
    // The always-musical flag; the SMPTE flag (positions as SMPTE) too.
    void SetFlags(BOOL alwaysMusical, BOOL smpte = FALSE) {
        m_alwaysMusical = alwaysMusical;
        m_smpte = smpte;
    }

    std::unique_ptr<CProperty> Clone() const override;
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsTimeValue() const override { return m_alwaysMusical; }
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
    BOOL m_alwaysMusical;
    BOOL m_smpte = FALSE;
};

// A sample position shown in one of seven display modes, copied from the
// process-wide setting when the object is built: 0 SMPTE, 1 SMPTE with
// sub-frames, 2 samples, 3 measure:beat:tick, 4 measure:beat:tick with the
// samples past the tick, 5 seconds+frames, 6 seconds+frames with sub-frames.
class CPropSamples : public CPropNeedsTime {
public:
    CPropSamples(ITimePropertyHostProvider* provider, std::int64_t value, std::int64_t min,
                 std::int64_t max);
    std::int64_t Get() const { return m_value; }
    std::int32_t GetDisplayMode() const { return m_mode; }
    void SetDisplayMode(std::int32_t mode) { m_mode = mode; }

    // The text of the value in its display mode (at most 31 characters).
    void FormatValue(CString& out) const;

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsTimeValue() const override { return TRUE; }
    void GetValue(VARIANT* out) const override;
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override { FormatValue(out); }
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    void FormatRaw(CString& out) const override;
    using CProperty::Format;

private:
    // The host when it can convert in the display mode: a sample rate, and
    // frame rates (SMPTE and seconds+frames modes) or a timebase (musical
    // modes) other than 0; else null.
    ITimePropertyHost* ConvertingHost() const;

    std::int64_t m_value;
    std::int64_t m_min;
    std::int64_t m_max;
    std::int32_t m_mode;
};

// A time in any of four display formats: 0 measure:beat:tick, 1 samples,
// 2 SMPTE, 3 seconds. Its three values are bound to the project's time
// server before each operation; out-of-range texts are clamped, not refused.
class CPropXTime : public CPropNeedsTime {
public:
    // Null bounds mean 0 and 86400 seconds; the bounds are kept as seconds.
    // The format follows the process-wide SMPTE display (2, else 0).
    CPropXTime(ITimePropertyHostProvider* provider, const CXTime& value, const CXTime* min,
               const CXTime* max);
    // From 48.16 ticks on the project's time server; a max of the largest
    // whole tick means one day. The format starts at 1 (samples).
    CPropXTime(ITimePropertyHostProvider* provider, std::int64_t value, std::int64_t min,
               std::int64_t max);

    const CXTime& Get() const { return m_value; }
    std::int32_t GetFormat() const { return m_format; }
    void SetFormat(std::int32_t format) { m_format = format; }
    void SetTimeConverter(ITimeConvert* converter);

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL IsTimeValue() const override { return TRUE; }
    void GetValue(VARIANT* out) const override;
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    void FormatRaw(CString& out) const override;
    using CProperty::Format;

private:
    // Binds the values to the project's time server; the host, or null.
    ITimePropertyHost* Bind() const;
    void StoreSeconds(double seconds);

    mutable CXTime m_value;
    mutable CXTime m_min;
    mutable CXTime m_max;
    std::int32_t m_format;
};
