/*
 * Lets the user edit one node's time and its value, held outside the dialog as a fraction from 0
 * to 1. The constructor converts the fraction into every unit and binds only the property that the
 * kind selects, next to the time. Format radios redisplay the time in another format, and OnOK
 * settles the time before converting the shown property back into the fraction.
 */
#include "ui/commands/edit_node_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "ui/framework/dialogs/prop_binder.h"

namespace {

// The cast truncates toward zero, so this rounds correctly only down to -0.5. Signed units
// therefore round first and subtract their offset afterwards.
std::int32_t RoundHalfUp(double x) { return static_cast<std::int32_t>(x + 0.5); }

}  // namespace

CEditNodeDlg::CEditNodeDlg(ITimePropertyHostProvider* times, const CXTime& nodeTime, double value,
                           const CXTime& lower, const CXTime& upper, std::int32_t kind, CWnd* pParent)
    : CGenDialog(kTemplate, pParent),
      m_value(value),
      m_nodeTime(times, nodeTime, &lower, &upper),
      m_upper(upper),
      m_kind(kind) {
    // Every unit is worked out whatever the kind.
    m_gain.SetFaderPos(value);
    m_trimGain.SetFaderPos(value);
    m_pan = CPropPan(value * 200.0 - 100.0, -100.0, 100.0);
    m_percent = CPropDouble(value * 100.0, 0.0, 100.0);
    m_midi7 = CPropInt(RoundHalfUp(value * 127.0), 0, 127);
    m_midi14 = CPropInt(RoundHalfUp(value * 16383.0), 0, 16383);
    // A fraction of 0.5 gives 8191.5, which rounds to 8192 and shows as 0, the wheel's centre.
    m_wheel = CPropInt(RoundHalfUp(value * 16383.0) - 8192, -8192, 8191);
    m_signed7 = CPropInt(RoundHalfUp(value * 254.0) - 127, -127, 127);
    // The angle runs backwards: 0 shows as 180, 0.25 as 90 and 1 as -180.
    m_angle = CPropDouble(180.0 - value * 360.0, -180.0, 180.0);
    m_fullAngle = CPropDouble(value * 360.0, 0.0, 360.0);
    m_frontRear = CPropFRBal(value * 200.0 - 100.0, -100.0, 100.0);
    m_timeFormat = m_nodeTime.GetFormat();
    BindProperty(kTime, &m_nodeTime);
    BindProperty(kValue, ShownProperty());
}

// The cases must match those of ValueFromShown, or OnOK would read a property the user never
// edited. An unlisted kind falls back to percent in both.
CProperty* CEditNodeDlg::ShownProperty() {
    switch (m_kind) {
    case kGain:
        return &m_gain;
    case kPan:
        return &m_pan;
    case kMidi7:
        return &m_midi7;
    case kMidi14:
        return &m_midi14;
    case kWheel:
        return &m_wheel;
    case kSigned7:
        return &m_signed7;
    case kAngle:
        return &m_angle;
    case kFullAngle:
        return &m_fullAngle;
    case kFrontRear:
        return &m_frontRear;
    case kTrimGain:
        return &m_trimGain;
    default:
        return &m_percent;
    }
}

// Inverts the constructor's conversions by multiplying with reciprocals, such as 1/127 for 7 bits.
// Integer units return the nearest step: 0.5 becomes 64 and comes back as about 0.5039.
double CEditNodeDlg::ValueFromShown() const {
    switch (m_kind) {
    case kGain:
        return m_gain.GetFaderPos();
    case kTrimGain:
        return m_trimGain.GetFaderPos();
    case kPan:
        return (m_pan.Get() + 100.0) * 0.005;
    case kMidi7:
        return m_midi7.Get() * 0.007874015748031496;
    case kMidi14:
        return m_midi14.Get() * 6.103888176768602e-5;
    case kWheel:
        return (m_wheel.Get() + 8192) * 6.103888176768602e-5;
    case kSigned7:
        return (m_signed7.Get() + 127) * 0.003937007874015748;
    case kAngle:
        return (180.0 - m_angle.Get()) * 0.002777777777777778;
    case kFullAngle:
        return m_fullAngle.Get() * 0.002777777777777778;
    case kFrontRear:
        return (m_frontRear.Get() + 100.0) * 0.005;
    default:
        return m_percent.Get() * 0.01;
    }
}

BOOL CEditNodeDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    // A format outside 0 to 3 selects the first radio, while m_timeFormat keeps its value.
    const int format = m_timeFormat >= 0 && m_timeFormat < 4 ? m_timeFormat : 0;
    ::CheckRadioButton(m_hWnd, kFormatRadios[0], kFormatRadios[3], kFormatRadios[format]);
    if (!m_timeEditable)
        if (const HWND time = ::GetDlgItem(m_hWnd, kTime))
            ::EnableWindow(time, FALSE);
    return result;
}

void CEditNodeDlg::ReadTime() {
    if (CDlgItem* item = GetBinder().GetItem(kTime))
        item->Exchange(TRUE, kTime, this);
}

void CEditNodeDlg::RewriteTime(std::int32_t format) {
    // The typed text is still in the old format, so it must be read before the format changes.
    ReadTime();
    m_timeFormat = format;
    m_nodeTime.SetFormat(format);
    if (CDlgItem* item = GetBinder().GetItem(kTime))
        item->Exchange(FALSE, kTime, this);
}

BOOL CEditNodeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        for (std::int32_t format = 0; format < 4; ++format)
            if (id == kFormatRadios[format])
                RewriteTime(format);
    } else if (HIWORD(wParam) == EN_KILLFOCUS && id == kTime) {
        ReadTime();
    }
    return handled;
}

void CEditNodeDlg::OnOK() {
    // A locked time is not read back from its field, whose text may round it to the display
    // format.
    const CXTime kept = m_nodeTime.Get();
    // Assigning a new property below replaces the format too, so it is saved here and set again.
    const std::int32_t keptFormat = m_nodeTime.GetFormat();
    CGenDialog::OnOK();
    if (!m_timeEditable) {
        m_nodeTime = CPropXTime(m_nodeTime.GetTimeHost(), kept, nullptr, nullptr);
        m_nodeTime.SetFormat(keptFormat);
    }
    // Runs after a locked time is restored, so the upper limit applies to that time as well.
    if (m_nodeTime.Get().IsAfter(m_upper)) {
        const std::int32_t format = m_nodeTime.GetFormat();
        m_nodeTime = CPropXTime(m_nodeTime.GetTimeHost(), m_upper, nullptr, nullptr);
        m_nodeTime.SetFormat(format);
    }
    m_value = ValueFromShown();
}
