/*
 * Ties four dialog controls to property members and keeps the loop box and m_rewindToFrom in step
 * with the range switch. The switch is read from the control itself, once when the dialog opens
 * and again after each click on it. Closing with OK passes through the order check in
 * DoDataExchange.
 */
#include "ui/dialogs/auto_shuttle_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

CAutoShuttleDlg::CAutoShuttleDlg(ITimePropertyHostProvider* host, CWnd* pParent)
    : CGenDialog(kTemplate, pParent),
      m_from(host, 0, 0, 0x7FFFFFFF, FALSE),
      m_thru(host, 0, 0, 0x7FFFFFFF, FALSE) {
    BindProperty(kRangeOn, &m_rangeOn);
    BindProperty(kLoop, &m_loop);
    BindProperty(kFrom, &m_from);
    BindProperty(kThru, &m_thru);
}

BOOL CAutoShuttleDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kRangeOn) == BST_CHECKED ? TRUE : FALSE;
    m_rewindToFrom = CPropBool(on);
    if (const HWND loop = ::GetDlgItem(m_hWnd, kLoop))
        ::EnableWindow(loop, on);
    return result;
}

// Unlike OnInitDialog, which leaves the loop box's check mark as it was, a click also sets that
// mark to the switch's new state.
void CAutoShuttleDlg::FollowRangeSwitch() {
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kRangeOn) == BST_CHECKED ? TRUE : FALSE;
    ::CheckDlgButton(m_hWnd, kLoop, on ? BST_CHECKED : BST_UNCHECKED);
    if (const HWND loop = ::GetDlgItem(m_hWnd, kLoop))
        ::EnableWindow(loop, on);
    m_rewindToFrom = CPropBool(on);
}

BOOL CAutoShuttleDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (LOWORD(wParam) == kRangeOn && HIWORD(wParam) == BN_CLICKED)
        FollowRangeSwitch();
    return handled;
}

void CAutoShuttleDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // The comparison is strict, so an empty range passes: From 960 with Thru 960 is accepted, Thru
    // 959 is not.
    if (pDX->m_bSaveAndValidate && m_thru.Get() < m_from.Get()) {
        pDX->PrepareEditCtrl(kFrom);
        ::MessageBeep(static_cast<UINT>(-1));
        pDX->Fail();
    }
}
