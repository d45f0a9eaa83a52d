// The text kinds of CProperty: names and comments with a length limit, lyric
// texts (line feeds shown as pilcrows), short byte strings typed as
// hexadecimal pairs, and system-exclusive messages checked for their F0/F7
// framing. None can be stepped or has a range. User-interface thread.
#pragma once

#include <cstdint>

#include "ui/framework/props/property.h"

// Shared by the two free-text kinds.
class CPropTextBase : public CProperty {
public:
    const CString& Get() const { return m_text; }

    BOOL CanStep() const override { return FALSE; }
    BOOL IsText() const override { return TRUE; }
    void GetValue(VARIANT* out) const override { vexil_props::PutText(out, m_text); }
    // Stored without a length check.
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR) const override { return TRUE; }
    void Format(CString& out) const override { out = m_text; }
    // Refused when longer than the maximum length.
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR) override {}
    using CProperty::Format;

protected:
    CPropTextBase(const CString& text, std::int32_t maxLength) : m_text(text), m_maxLength(maxLength) {}

    CString m_text;
    std::int32_t m_maxLength;
};

class CPropText : public CPropTextBase {
public:
    CPropText(const CString& text, std::int32_t maxLength) : CPropTextBase(text, maxLength) {}
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
};

// The text of a lyric event: line feeds show as U+00B6 and read back.
class CPropLyric : public CPropTextBase {
public:
    CPropLyric(const CString& text, std::int32_t maxLength) : CPropTextBase(text, maxLength) {}
    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    void Format(CString& out) const override;
    BOOL Parse(const WCHAR* text) override;
    using CProperty::Format;
};

// Up to 256 bytes typed as blank-separated hexadecimal pairs.
class CPropHexText : public CProperty {
public:
    static constexpr std::int32_t kMaxBytes = 256;

    // Copies `count` bytes (at most 256; zeros when none are given).
    CPropHexText(std::int32_t count, const std::uint8_t* bytes);
    std::int32_t GetCount() const { return m_count; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL CanStep() const override { return FALSE; }
    BOOL IsText() const override { return TRUE; }
    void GetValue(VARIANT* out) const override;
    // Parses the text; a text that does not parse leaves the bytes alone.
    BOOL SetValue(const VARIANT& value) override;
    BOOL IsValidChar(WCHAR) const override { return TRUE; }
    void Format(CString& out) const override;
    // A refused text leaves bytes and count as they were.
    BOOL Parse(const WCHAR* text) override;
    void StepByKey(WCHAR) override {}
    using CProperty::Format;

    virtual const std::uint8_t* GetBytes() const { return m_bytes; }
    // Copies `count` bytes (at most 256; zeros when none are given).
    virtual void SetBytes(const std::uint8_t* bytes, std::int32_t count);
    // Called for each byte that Parse has just completed (at the parse
    // position); FALSE refuses the text.
    virtual BOOL AcceptByte() { return TRUE; }
    virtual void BeginParse() {}
    // Called after the last byte; FALSE refuses the text.
    virtual BOOL EndParse() { return TRUE; }

protected:
    std::int32_t m_count = 0;
    std::uint8_t m_bytes[kMaxBytes] = {};
    std::int32_t m_parsePos = 0;
};

// A system-exclusive message: F0 is put in front and F7 appended when the
// typed bytes lack them; a second F0 or F7 refuses the text.
class CPropSysx : public CPropHexText {
public:
    CPropSysx(std::int32_t count, const std::uint8_t* bytes) : CPropHexText(count, bytes) {}
    // When set, bytes other than F0 and F7 must be below 0x80.
    void SetDataOnly(BOOL dataOnly) { m_dataOnly = dataOnly ? TRUE : FALSE; }

    std::unique_ptr<CProperty> Clone() const override { return vexil_props::CloneOf(*this); }
    BOOL CopyFrom(const CProperty& other) override { return vexil_props::CopyInto(*this, other); }
    BOOL AcceptByte() override;
    void BeginParse() override;
    BOOL EndParse() override;

private:
    BOOL m_dataOnly = FALSE;
    std::int32_t m_f0Count = 0;
    std::int32_t m_f7Count = 0;
};
