/*
 * Edits a copy of one note through bound properties and keeps pitch, string and fret consistent
 * while a tablature layout is in use. OnInitDialog loads the properties from the note, and
 * setUpTab then derives the fret and the field ranges. When the fret, string or pitch field loses
 * the focus, its handler reads the fields back, adjusts the dependent values and shows them again,
 * or restores the old text if the input is refused. MakeNote turns the final values into a note.
 */
#include "ui/views/midi/note_props_dlg.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "interfaces/track_layouts.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"

namespace {

constexpr std::int32_t kNpdMaxTime = 2147483647;

void NpdPut(CProperty& property, std::int32_t value) {
    VARIANT v;
    vexil_props::PutI4(&v, value);
    property.SetValue(v);
}

// Time values carry 16 fractional bits. The shift drops them, so a length of 480.5 ticks gives
// 480, and the clamp keeps the result between 0 and the largest 32-bit value.
std::int32_t NpdNoteLength(const CEvent& note) {
    CXTime d;
    note.GetDurationTime(d, false);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d.GetTicks64() >> 16, 0, kNpdMaxTime));
}

}  // namespace

CNotePropsDlg::CNotePropsDlg(ITimePropertyHostProvider* host, const ITabLayout* tab,
                             const CEvent& note, std::int32_t keySignature, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_time(host, 0, 0, kNpdMaxTime, FALSE),
      m_pitch(0, keySignature, 0, 127),
      m_velocity(1, 1, 127),
      m_duration(host, 0),
      m_channel(1, 1, 16),
      m_fret(0, 0, 24),
      m_string(0, 0, 8),
      m_tab(tab && tab->IsTabOn() ? tab : nullptr),
      m_note(note),
      m_keySignature(keySignature) {
    BindProperty(kTime, &m_time);
    BindProperty(kPitch, &m_pitch);
    BindProperty(kVelocity, &m_velocity);
    BindProperty(kDuration, &m_duration);
    BindProperty(kChannel, &m_channel);
    BindProperty(kFret, &m_fret);
    BindProperty(kString, &m_string);
}

BOOL CNotePropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // The time rounded to a whole tick; the pitch with its spelling in the second byte.
    NpdPut(m_time, static_cast<std::int32_t>(
                    std::clamp<std::int64_t>((m_note.GetTicks64() + 0x8000) >> 16, 0, kNpdMaxTime)));
    // Key 60 with flags 2 packs to 60 | 512 = 572.
    m_pitch = CPropPitch((m_note.GetKey() & 0x7F) | (std::int32_t{m_note.GetNoteFlags()} << 8),
                         m_keySignature, 0, 127);
    NpdPut(m_velocity, std::clamp<std::int32_t>(m_note.GetVelocity(), 1, 127));
    m_duration = CPropDur(m_duration.GetTimeHost(), NpdNoteLength(m_note));
    NpdPut(m_channel, m_note.GetChannel() + 1);
    m_string.SetRange(0, 8);
    NpdPut(m_string, m_note.GetNoteString());
    // This reads the pitch and string set above, so it has to follow them. The controls are filled
    // only after it has settled the ranges and the fret.
    setUpTab();
    UpdateData(FALSE);
    SetWindowContextHelpId(m_hWnd, kHelpId);
    return TRUE;
}

void CNotePropsDlg::enable(int id, bool on) {
    if (const HWND control = ::GetDlgItem(m_hWnd, id))
        ::EnableWindow(control, on ? TRUE : FALSE);
}

void CNotePropsDlg::setUpTab() {
    if (!m_tab) {
        enable(kString, false);
        enable(kFret, false);
        return;
    }
    enable(kString, true);
    const std::int32_t string = m_string.Get();
    // String 0 means that no string is assigned. The fret then has nothing to refer to and is
    // locked at 0, while the string field stays open so that one can be chosen.
    if (string == 0) {
        m_fret.SetRange(0, std::max(0, m_tab->GetHighestFret()));
        NpdPut(m_fret, 0);
        enable(kFret, false);
        return;
    }
    m_string.SetRange(1, std::max(1, m_tab->GetStringCount()));
    const std::int32_t highest = std::max(0, m_tab->GetHighestFret());
    const std::int32_t fret = m_tab->GetFret(m_pitch.GetNote() & 0x7F, string);
    // A negative fret means the pitch cannot be played on this string. The range then starts at -1
    // so that the value fits, and the field is locked.
    m_fret.SetRange(fret < 0 ? -1 : 0, highest);
    NpdPut(m_fret, fret);
    enable(kFret, fret >= 0);
}

void CNotePropsDlg::undoEdit(int id) {
    const HWND edit = ::GetDlgItem(m_hWnd, id);
    if (!edit)
        return;
    // The field shows its value again, as it was before the refused edit.
    CString text;
    if (id == kFret)
        m_fret.Format(text);
    else if (id == kString)
        m_string.Format(text);
    else
        m_pitch.Format(text);
    ::SetWindowTextW(edit, text.GetString());
}

void CNotePropsDlg::onFretLeft() {
    if (!UpdateData(TRUE)) {
        undoEdit(kFret);
        return;
    }
    if (!m_tab)
        return;
    const std::int32_t string = m_string.Get();
    const std::int32_t fret = m_fret.Get();
    if (string < 1 || string > m_tab->GetStringCount() || fret < 0)
        return;
    // On a string whose open pitch is 40, fret 3 gives pitch 43. The property is rebuilt from the
    // bare note number, so the spelling byte starts again at 0.
    m_pitch = CPropPitch(std::clamp(m_tab->GetOpenPitch(string) + fret, 0, 127), m_keySignature, 0, 127);
    UpdateData(FALSE);
}

void CNotePropsDlg::onStringLeft() {
    // Read before UpdateData overwrites it, both to notice an unchanged string and to put the old
    // one back when the pitch cannot be played on the new one.
    const std::int32_t before = m_string.Get();
    if (!UpdateData(TRUE)) {
        undoEdit(kString);
        return;
    }
    if (!m_tab)
        return;
    const std::int32_t string = m_string.Get();
    if (string == before)
        return;
    const std::int32_t fret = m_tab->GetFret(m_pitch.GetNote() & 0x7F, string);
    if (fret < 0) {
        ::MessageBoxW(m_hWnd, LoadResString(kUnplayableText), nullptr, MB_OK | MB_ICONEXCLAMATION);
        NpdPut(m_string, before);
        undoEdit(kString);
        return;
    }
    enable(kString, true);
    enable(kFret, true);
    setUpTab();
    UpdateData(FALSE);
}

void CNotePropsDlg::onPitchLeft() {
    if (!UpdateData(TRUE)) {
        undoEdit(kPitch);
        return;
    }
    if (!m_tab || m_string.Get() == 0)
        return;
    const std::int32_t fret = m_tab->GetFret(m_pitch.GetNote() & 0x7F, m_string.Get());
    // The new pitch stands even though the current string cannot play it; string and fret are
    // locked until a later pitch fits.
    if (fret < 0) {
        enable(kString, false);
        enable(kFret, false);
        return;
    }
    enable(kString, true);
    setUpTab();
    UpdateData(FALSE);
}

BOOL CNotePropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == EN_KILLFOCUS && !m_ending) {
        switch (id) {
            case kFret:
                onFretLeft();
                return TRUE;
            case kString:
                onStringLeft();
                return TRUE;
            case kPitch:
                onPitchLeft();
                return TRUE;
            default:
                break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CNotePropsDlg::OnCancel() {
    // Must come before the base call, because closing the window can itself send EN_KILLFOCUS.
    m_ending = true;
    CGenDialog::OnCancel();
}

// Starts from a copy of the original note, so whatever the dialog does not edit is carried over.
// The fret is not written, since it follows from pitch and string, and the string is written only
// with a layout in use.
CEvent CNotePropsDlg::MakeNote() const {
    CEvent note(m_note);
    note.SetTick(m_time.Get());
    note.SetKey(static_cast<std::uint8_t>(m_pitch.GetNote() & 0x7F));
    note.SetNoteFlags(static_cast<std::uint8_t>(m_pitch.GetSpellingIndex()));
    note.SetVelocity(static_cast<std::uint8_t>(std::clamp(m_velocity.Get(), 1, 127)));
    note.SetDuration(std::max(0, m_duration.Get()));
    note.SetChannel(static_cast<std::uint8_t>(std::clamp(m_channel.Get(), 1, 16) - 1));
    if (m_tab)
        note.SetNoteString(static_cast<std::uint8_t>(std::clamp(m_string.Get(), 0, 8)));
    return note;
}
