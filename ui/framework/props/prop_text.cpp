#include "ui/framework/props/prop_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr WCHAR kPilcrow = 0x00B6;

// Converts to text; FALSE when the variant cannot be.
BOOL ReadText(const VARIANT& value, CString* out) {
    COleVariant v;
    if (FAILED(v.ChangeType(VT_BSTR, &value)))
        return FALSE;
    *out = CString(v.Text());
    return TRUE;
}

bool IsBlank(WCHAR ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

int HexValue(WCHAR ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

}  // namespace

// Free text ------------------------------------------------------------------

BOOL CPropTextBase::SetValue(const VARIANT& value) {
    return ReadText(value, &m_text);
}

BOOL CPropTextBase::Parse(const WCHAR* text) {
    const CString s(vexil_props::Text(text));
    if (s.GetLength() > m_maxLength)
        return FALSE;
    m_text = s;
    return TRUE;
}

void CPropLyric::Format(CString& out) const {
    out = m_text;
    out.Replace(u'\n', kPilcrow);
}

BOOL CPropLyric::Parse(const WCHAR* text) {
    if (!CPropTextBase::Parse(text))
        return FALSE;
    m_text.Replace(kPilcrow, u'\n');
    return TRUE;
}

// Hexadecimal bytes ----------------------------------------------------------

CPropHexText::CPropHexText(std::int32_t count, const std::uint8_t* bytes) {
    SetBytes(bytes, count);
}

void CPropHexText::SetBytes(const std::uint8_t* bytes, std::int32_t count) {
    const std::int32_t n = std::clamp(count, 0, kMaxBytes);
    if (bytes)
        std::memmove(m_bytes, bytes, static_cast<std::size_t>(n));
    else
        std::memset(m_bytes, 0, static_cast<std::size_t>(n));
    m_count = n;
}

void CPropHexText::GetValue(VARIANT* out) const {
    vexil_props::PutText(out, Format());
}

BOOL CPropHexText::SetValue(const VARIANT& value) {
    CString text;
    if (!ReadText(value, &text))
        return FALSE;
    Parse(text);
    return TRUE;
}

void CPropHexText::Format(CString& out) const {
    out.Empty();
    for (std::int32_t i = 0; i < m_count; ++i) {
        if (i > 0)
            out += u' ';
        out.AppendFormat(u"%02X", static_cast<unsigned>(m_bytes[i]));
    }
}

BOOL CPropHexText::Parse(const WCHAR* text) {
    const std::u16string_view s = vexil_props::Text(text);
    // Parsing works on the bytes in place; a refusal puts them back.
    std::array<std::uint8_t, kMaxBytes> saved;
    std::memcpy(saved.data(), m_bytes, sizeof m_bytes);
    const auto refuse = [&] {
        std::memcpy(m_bytes, saved.data(), sizeof m_bytes);
        return FALSE;
    };
    BeginParse();
    m_parsePos = 0;
    std::size_t i = 0;
    while (i < s.size() && m_parsePos < kMaxBytes - 1) {
        std::uint8_t& byte = m_bytes[m_parsePos];
        byte = 0;
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        int digits = 0;
        for (; i < s.size() && !IsBlank(s[i]); ++i, ++digits) {
            const int v = HexValue(s[i]);
            if (v < 0)
                return refuse();
            byte = static_cast<std::uint8_t>(byte << 4 | v);
        }
        if (digits > 0) {
            if (!AcceptByte())
                return refuse();
            ++m_parsePos;
        }
    }
    if (!EndParse())
        return refuse();
    m_count = m_parsePos;
    return TRUE;
}

// System exclusive -----------------------------------------------------------

void CPropSysx::BeginParse() {
    m_f0Count = 0;
    m_f7Count = 0;
}

BOOL CPropSysx::AcceptByte() {
    if (m_bytes[0] != 0xF0) {
        m_bytes[1] = m_bytes[m_parsePos];
        m_bytes[0] = 0xF0;
        m_parsePos = 1;
    }
    const std::uint8_t b = m_bytes[m_parsePos];
    if (b == 0xF0) {
        ++m_f0Count;
        return TRUE;
    }
    if (b == 0xF7) {
        ++m_f7Count;
        return TRUE;
    }
    return !m_dataOnly || b < 0x80;
}

BOOL CPropSysx::EndParse() {
    if (m_parsePos >= 1 && m_bytes[m_parsePos - 1] != 0xF7 && m_parsePos < kMaxBytes - 1) {
        m_bytes[m_parsePos] = 0xF7;
        ++m_parsePos;
        ++m_f7Count;
    }
    if (m_parsePos == 0)
        return TRUE;
    return m_bytes[0] == 0xF0 && m_bytes[m_parsePos - 1] == 0xF7 && m_f0Count < 2 && m_f7Count < 2;
}
