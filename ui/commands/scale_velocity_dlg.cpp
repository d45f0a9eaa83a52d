/*
 * Keeps the limits of the two velocity fields in step with the percent check box, once when the
 * dialog opens and again after each click on the box.
 */
#include "ui/commands/scale_velocity_dlg.h"

#include <climits>

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

CScaleVelocityDlg::CScaleVelocityDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    BindProperty(kStart, &m_start);
    BindProperty(kEnd, &m_end);
    BindProperty(kInPercent, &m_inPercent);
}

BOOL CScaleVelocityDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    // Runs after the base class, since the limits depend on the check box's initial state.
    UpdateRanges();
    return result;
}

void CScaleVelocityDlg::UpdateRanges() {
    // Asks the control itself, so the answer does not depend on m_inPercent being up to date.
    const bool percent = ::IsDlgButtonChecked(m_hWnd, kInPercent) == BST_CHECKED;
    const std::int32_t highest = percent ? INT_MAX : 127;
    m_start.SetRange(0, highest);
    m_end.SetRange(0, highest);
}

BOOL CScaleVelocityDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kInPercent) {
        const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
        UpdateRanges();
        return handled;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
