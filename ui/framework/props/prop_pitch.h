// The pitch kinds of CProperty: a MIDI note shown and typed as a note name
// (with its spelling index in bits 8-15) and a transposition in semitones.
// User-interface thread.
#pragma once

#include <cstdint>

#include "ui/framework/props/property.h"

class CPropPitch : public CProperty {
public:
    CPropPitch(std::int32_t value, std::int32_t keySignature, std::int32_t min, std::int32_t max)
        : m_value(value), m_min(min), m_max(max), m_key(keySignature) {}
    std::int32_t Get() const { return m_value; }
    std::int32_t GetNote() const { return m_value & 0xFF; }
    std::int32_t GetSpellingIndex() const { return (m_value >> 8) & 0xFF; }

    std::unique_ptr<CProperty> Clone() const override;
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL AcceptsNoteInput() const override { return TRUE; }
    void GetValue(VARIANT* out) const override { vexil_props::PutI4(out, m_value); }
    // 0..127 whatever the range; the spelling is cleared.
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR ch) const override;
    void Format(CString& out) const override;
    // Any octave is allowed, so "C?" stores the pitch class 128; the range
    // is not checked.
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR key) override;
    void FormatRaw(CString& out) const override;
    using CProperty::Format;

private:
    std::int32_t m_value;
    // Carried with the value (copies keep them); editing uses the whole
    // note range, and texts may also name a pitch class.
    [[maybe_unused]] std::int32_t m_min;
    [[maybe_unused]] std::int32_t m_max;
    std::int32_t m_key;
};

class CPropPitchOfs : public CProperty {
public:
    CPropPitchOfs(std::int32_t value, std::int32_t min, std::int32_t max)
        : m_value(value), m_min(min), m_max(max) {}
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
};
