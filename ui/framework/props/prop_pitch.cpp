#include "ui/framework/props/prop_pitch.h"

#include "platform/system/text.h"
#include "platform/system/wide_numbers.h"
#include "ui/framework/props/pitch_str.h"

std::unique_ptr<CProperty> CPropPitch::Clone() const {
    return std::make_unique<CPropPitch>(m_value, m_key, 0, 127);
}

BOOL CPropPitch::SetValue(const VARIANT& value) {
    std::int32_t v = 0;
    if (!vexil_props::ReadI4(value, &v) || v < 0 || v > 127)
        return FALSE;
    m_value = v;
    return TRUE;
}

BOOL CPropPitch::IsValidChar(WCHAR ch) const {
    const WCHAR c = platform::text::toLower(ch);
    return vexil_props::IsDigit(c) || vexil_props::IsOneOf(c, u"-+\" #x?") || (c >= u'a' && c <= u'g');
}

void CPropPitch::Format(CString& out) const {
    CPitchStr::Get().FormatNote(GetNote(), m_key, out, GetSpellingIndex());
}

BOOL CPropPitch::Parse(const WCHAR* text) {
    std::int32_t index = 0;
    const std::int32_t note = CPitchStr::Get().ParseNoteName(text, TRUE, m_key, &index);
    if (note == -1)
        return FALSE;
    m_value = index << 8 | note;
    return TRUE;
}

void CPropPitch::StepByKey(WCHAR key) {
    if (key == u'+' && m_value <= 126)
        m_value += 1;
    else if (key == u'-' && m_value >= 1)
        m_value -= 1;
    else if (key == u']' && m_value <= 115)
        m_value += 12;
    else if (key == u'[' && m_value >= 12)
        m_value -= 12;
}

void CPropPitch::FormatRaw(CString& out) const {
    out.Format(u"%d", m_value);
}

BOOL CPropPitchOfs::GetRange(std::unique_ptr<CProperty>* min, std::unique_ptr<CProperty>* max) const {
    *min = std::make_unique<CPropPitchOfs>(m_min, -127, 127);
    *max = std::make_unique<CPropPitchOfs>(m_max, -127, 127);
    return TRUE;
}

BOOL CPropPitchOfs::SetValue(const VARIANT& value) {
    return vexil_props::SetI4InRange(value, m_value, m_min, m_max);
}

BOOL CPropPitchOfs::IsValidChar(WCHAR ch) const {
    return vexil_props::IsDigit(ch) || ch == u'-' || ch == u'+';
}

void CPropPitchOfs::Format(CString& out) const {
    out.Format(u"%d", m_value);
}

BOOL CPropPitchOfs::Parse(const WCHAR* text) {
    return vexil_props::StoreInRange(m_value, platform::text::_wtoi(vexil_props::Text(text)), m_min,
                                     m_max);
}

void CPropPitchOfs::StepByKey(WCHAR key) {
    StepIntByKey(key, m_value, m_min, m_max, 1, 12);
}
