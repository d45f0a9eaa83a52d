/*
 * Ties five controls to bound properties and handles the method combo and the stretch mode by
 * hand. OnInitDialog fills the combo once the base class has set up the dialog, and DoDataExchange
 * reads it back into m_mode. UpdateStretchMode runs at opening and on clicks of the stretch box,
 * and switches the percentage range along with the mode.
 */
#include "ui/commands/length_dlg.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

CLengthDlg::CLengthDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    BindProperty(kPercent, &m_percent);
    BindProperty(kStartTimes, &m_startTimes);
    BindProperty(kDurations, &m_durations);
    BindProperty(kStretch, &m_stretch);
    BindProperty(kAmount, &m_amount);
}

BOOL CLengthDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (const HWND box = ::GetDlgItem(m_hWnd, kStretch))
        ::ShowWindow(box, SW_HIDE);
    if (const HWND combo = ::GetDlgItem(m_hWnd, kMode)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (UINT id : kModeTexts)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
        ::SendMessageW(combo, CB_SETCURSEL, m_mode == 2 ? 0 : 1, 0);
    }
    m_amount.SetSteps(0.1, 0.5);
    UpdateStretchMode();
    return result;
}

void CLengthDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate) {
        const HWND combo = ::GetDlgItem(m_hWnd, kMode);
        // A missing combo or one with no selection (CB_GETCURSEL gives -1) counts as the first
        // entry, so m_mode becomes 2.
        m_mode = combo && ::SendMessageW(combo, CB_GETCURSEL, 0, 0) == 1 ? 5 : 2;
    }
}

void CLengthDlg::UpdateStretchMode() {
    const BOOL checked = ::IsDlgButtonChecked(m_hWnd, kStretch) == BST_CHECKED ? TRUE : FALSE;
    // The range is touched only when the box and the property differ; the enabling below runs
    // either way.
    if (checked != m_stretch.Get()) {
        m_stretch = CPropBool(checked);
        if (!checked) {
            m_percent.SetRange(1, 5000);
        } else {
            // The typed percentage is taken in before the range narrows, then clamped and shown
            // again: 1000 becomes 400, 10 becomes 25.
            UpdateData(TRUE);
            m_percent.SetRange(25, 400);
            m_percent.SetValue(COleVariant(std::clamp(m_percent.Get(), 25, 400), VT_I4));
            UpdateData(FALSE);
        }
    }
    for (int id : kStretchControls)
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, m_stretch.Get());
}

BOOL CLengthDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kStretch) {
        UpdateStretchMode();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
