/*
 * Links the three mode buttons and two punch times to property values, and keeps the punch
 * controls enabled only while the auto-punch button is checked. The rule runs once after the base
 * class has set up the dialog and again after each click on a mode button. Saving also puts the
 * two times in order.
 */
#include "ui/dialogs/options/automation_record_mode_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CAutomationRecordModeDlg::CAutomationRecordModeDlg(ITimePropertyHostProvider* host, CWnd* pParent)
    : CGenDialog(kTemplate, pParent),
      m_punchIn(host, 0, 0, 0x7FFFFFFF, FALSE),
      m_punchOut(host, 0, 0, 0x7FFFFFFF, FALSE) {
    BindProperty(kTouch, &m_mode);
    BindProperty(kPunchIn, &m_punchIn);
    BindProperty(kPunchOut, &m_punchOut);
}

BOOL CAutomationRecordModeDlg::OnInitDialog() {
    // The base class must come first: ApplyPunchRule reads the checked button, which has to show
    // the stored mode by then.
    const BOOL result = CGenDialog::OnInitDialog();
    for (const int id : {kOverwrite, kAutoPunch, kPunchInLabel, kPunchOutLabel, kPunchIn, kPunchOut})
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, FALSE);
    // The loop has just disabled the punch controls; this enables them again if the stored mode is
    // auto-punch.
    ApplyPunchRule();
    return result;
}

void CAutomationRecordModeDlg::ApplyPunchRule() {
    const BOOL punch = ::IsDlgButtonChecked(m_hWnd, kAutoPunch) == BST_CHECKED ? TRUE : FALSE;
    for (const int id : {kPunchInLabel, kPunchOutLabel, kPunchIn, kPunchOut})
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, punch);
}

BOOL CAutomationRecordModeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    if ((id == kTouch || id == kOverwrite || id == kAutoPunch) && HIWORD(wParam) == BN_CLICKED) {
        // The buttons not offered still hold the project's mode; the one clicked replaces it.
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED)
            ::CheckRadioButton(m_hWnd, kTouch, kAutoPunch, id);
        ApplyPunchRule();
        return TRUE;
    }
    return handled;
}

void CAutomationRecordModeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // The check follows the base exchange, so it compares the newly read times, and only when
    // saving. A punch-in of 1920 with a punch-out of 960 is stored as 1920 for both.
    if (pDX->m_bSaveAndValidate && m_punchIn.Get() > m_punchOut.Get())
        m_punchOut.CopyFrom(m_punchIn);
}
