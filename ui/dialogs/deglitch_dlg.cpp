/*
 * Lets the user set three glitch limits and carries them between the registry, the controls and
 * the caller. OnInitDialog loads stored values into the properties, converts the duration if ticks
 * are shown, then fills the reference labels. Clicking a unit radio reaches OnDurationUnitChanged
 * through OnCommand, which converts the typed duration and relabels the shortest note. OnOK
 * converts back to milliseconds before storing, so the registry and the caller see one unit. The
 * last unit is shared by later dialogs through a file-level variable.
 */
#include "ui/dialogs/deglitch_dlg.h"

#include <algorithm>
#include <cmath>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// The unit the dialog last closed with; milliseconds at first.
std::int32_t g_lastUnit = 1;
// The longest duration in ticks, 500 ms at the project's first tempo.
std::int32_t g_maxTicks = 0;

// Works in double, so the product cannot overflow an integer, rounds halves away from zero and
// clamps so that the final cast stays in range. A zero divisor gives -1, which LabelDuration
// treats as unknown.
std::int32_t RoundedMulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (c == 0)
        return -1;
    const double q = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
    return static_cast<std::int32_t>(std::clamp<double>(std::round(q), INT32_MIN, INT32_MAX));
}

void SetInt(CPropInt& property, std::int32_t value) { property.SetValue(COleVariant(value, VT_I4)); }

CString NoteName(std::int32_t note) {
    CString text;
    CPropPitch(note, 0, 0, 127).Format(text);
    return text;
}

}  // namespace

// A negative shortest, highest or softest means there is no such value, and its label then shows
// the unknown text.
CDeglitchDlg::CDeglitchDlg(CSeq* project, std::int32_t shortest, std::int32_t highest, std::int32_t softest,
                           CWnd* pParent)
    : CGenDialog(kTemplate, pParent),
      m_project(project),
      m_refTicks(shortest),
      m_refPitch(highest),
      m_refVelocity(softest) {
    BindProperty(kDuration, &m_duration);
    BindProperty(kPitch, &m_pitch);
    BindProperty(kVelocity, &m_velocity);
}

std::int32_t CDeglitchDlg::GetRememberedUnit() { return g_lastUnit; }

void CDeglitchDlg::SetRememberedUnit(std::int32_t unit) { g_lastUnit = unit; }

// At tempo 12000, also the fallback without a tempo entry, 500 ms gives 500 * 11520000 / 6000000 =
// 960 ticks.
std::int32_t CDeglitchDlg::MsToTicks(std::int32_t ms) const {
    const CTempoEntry* entry = m_project && m_project->GetTempoMap() ? m_project->GetTempoMap()->GetEntry(0) : nullptr;
    const std::int32_t tempo = entry ? entry->tempo : 12000;
    return RoundedMulDiv(ms, std::int64_t{tempo} * 960, 6000000);
}

// The inverse of MsToTicks: at tempo 12000, 480 ticks give 250 ms. Both round, so a converted
// value can differ slightly from the typed one.
std::int32_t CDeglitchDlg::TicksToMs(std::int32_t ticks) const {
    const CTempoEntry* entry = m_project && m_project->GetTempoMap() ? m_project->GetTempoMap()->GetEntry(0) : nullptr;
    const std::int32_t tempo = entry ? entry->tempo : 12000;
    return RoundedMulDiv(ticks, 6000000, std::int64_t{tempo} * 960);
}

BOOL CDeglitchDlg::OnInitDialog() {
    if (m_project) {
        CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
        const auto read = [&key](UINT name, std::int32_t current) {
            return static_cast<std::int32_t>(key.GetDWord(LoadResString(name), static_cast<std::uint32_t>(current)));
        };
        // A stored value outside its range leaves the default in place.
        SetInt(m_duration, read(kNameDuration, m_duration.Get()));
        // Pitch is clamped into 0 to 127, so a stored 200 becomes 127 instead of being dropped.
        m_pitch.SetValue(COleVariant(std::clamp(read(kNamePitch, m_pitch.Get()), 0, 127), VT_I4));
        SetInt(m_velocity, read(kNameVelocity, m_velocity.Get()));
        m_useDuration = read(kNameUseDuration, m_useDuration) ? TRUE : FALSE;
        m_usePitch = read(kNameUsePitch, m_usePitch) ? TRUE : FALSE;
        m_useVelocity = read(kNameUseVelocity, m_useVelocity) ? TRUE : FALSE;
        // The unit of the last OK is only the fallback for the stored one. Anything but 0 counts
        // as milliseconds, so m_unit is a valid radio index.
        m_unit = read(kNameUnit, g_lastUnit) == 0 ? 0 : 1;
        g_maxTicks = MsToTicks(kMaxMilliseconds);
        m_maxTicks = g_maxTicks;
        // The stored duration is in milliseconds. Zero lies in both ranges, so it is set while the
        // range changes; the converted value follows once the tick range is in force. At tempo
        // 12000, 10 ms becomes 19 ticks in a range of 0 to 960.
        if (m_unit == 0) {
            const std::int32_t ms = m_duration.Get();
            SetInt(m_duration, 0);
            m_duration.SetRange(0, m_maxTicks);
            SetInt(m_duration, MsToTicks(ms));
        }
    }
    const BOOL result = CGenDialog::OnInitDialog();
    if (m_project) {
        ::SetDlgItemTextW(m_hWnd, kPitchLabel, m_refPitch < 0 ? LoadResString(kUnknown) : NoteName(m_refPitch).GetString());
        CString range;
        range.Format(LoadResString(kRangeFormat), NoteName(40).GetString(), NoteName(85).GetString());
        ::SetDlgItemTextW(m_hWnd, kRangeLabel, range.GetString());
        CString velocity;
        velocity.Format(u"%d", m_refVelocity);
        ::SetDlgItemTextW(m_hWnd, kVelocityLabel, m_refVelocity < 0 ? LoadResString(kUnknown) : velocity.GetString());
        m_refMs = m_refTicks < 0 ? -1 : TicksToMs(m_refTicks);
        LabelDuration();
    }
    return result;
}

void CDeglitchDlg::LabelDuration() {
    if (m_refMs < 0 || m_refTicks < 0) {
        ::SetDlgItemTextW(m_hWnd, kDurationLabel, LoadResString(kUnknown));
        return;
    }
    CString text;
    if (m_unit == 0)
        text.Format(u"%d %s", m_refTicks, LoadResString(kUnitTicks));
    else
        text.Format(u"%d %s", m_refMs, LoadResString(kUnitMs));
    ::SetDlgItemTextW(m_hWnd, kDurationLabel, text.GetString());
}

void CDeglitchDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kUseDuration, m_useDuration);
    DDX_Check(pDX, kUsePitch, m_usePitch);
    DDX_Check(pDX, kUseVelocity, m_useVelocity);
    DDX_Radio(pDX, kTicks, m_unit);
}

// UpdateData overwrites m_unit from the radios, so the old unit is saved first. A click on the
// radio already chosen must return here, or the value would be converted twice.
void CDeglitchDlg::OnDurationUnitChanged() {
    const std::int32_t before = m_unit;
    if (!UpdateData(TRUE) || m_unit == before)
        return;
    // The number was typed in the old unit and is saved before the property is zeroed for the
    // range change.
    const std::int32_t value = m_duration.Get();
    SetInt(m_duration, 0);
    if (m_unit == 0) {
        m_duration.SetRange(0, m_maxTicks);
        SetInt(m_duration, MsToTicks(value));
    } else {
        m_duration.SetRange(0, kMaxMilliseconds);
        SetInt(m_duration, TicksToMs(value));
    }
    LabelDuration();
    UpdateData(FALSE);
}

BOOL CDeglitchDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == kTicks || LOWORD(wParam) == kMilliseconds))
        OnDurationUnitChanged();
    return handled;
}

void CDeglitchDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    if (m_unit == 0) {
        m_duration.SetRange(0, kMaxMilliseconds);
        SetInt(m_duration, TicksToMs(m_duration.Get()));
    }
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    // A limit is written only when its switch is on, so a limit switched off keeps its earlier
    // stored value. The switches and the unit are written every time.
    if (m_useDuration)
        key.SetDWord(LoadResString(kNameDuration), static_cast<std::uint32_t>(m_duration.Get()));
    if (m_usePitch)
        key.SetDWord(LoadResString(kNamePitch), static_cast<std::uint32_t>(m_pitch.GetNote()));
    if (m_useVelocity)
        key.SetDWord(LoadResString(kNameVelocity), static_cast<std::uint32_t>(m_velocity.Get()));
    key.SetDWord(LoadResString(kNameUseDuration), m_useDuration ? 1u : 0u);
    key.SetDWord(LoadResString(kNameUsePitch), m_usePitch ? 1u : 0u);
    key.SetDWord(LoadResString(kNameUseVelocity), m_useVelocity ? 1u : 0u);
    key.SetDWord(LoadResString(kNameUnit), static_cast<std::uint32_t>(m_unit));
    g_lastUnit = m_unit;
    EndDialog(IDOK);
}
