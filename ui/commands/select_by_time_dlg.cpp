/*
 * Edits two times owned by the caller through bound fields, and closes with OK only when they are
 * in order. The field chosen at construction receives the focus on opening and again after a
 * refusal.
 */
#include "ui/commands/select_by_time_dlg.h"

#include "foundation/text/string_helpers.h"
#include "platform/ui/message_box.h"
#include "ui/framework/props/prop_time.h"

CSelectByTimeDlg::CSelectByTimeDlg(CPropXTime* from, CPropXTime* thru, int focusFrom, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_from(from), m_thru(thru), m_focusControl(focusFrom ? kFrom : kThru) {
    BindProperty(kFrom, m_from);
    BindProperty(kThru, m_thru);
}

void CSelectByTimeDlg::FocusStartField() {
    if (CWnd* field = GetDlgItem(m_focusControl))
        GotoDlgCtrl(field);
}

BOOL CSelectByTimeDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    FocusStartField();
    // The focus is placed here, not where the framework would put it.
    return FALSE;
}

void CSelectByTimeDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    // The exchange must come first, as this compares the properties and not the fields; a refused
    // range has therefore already reached the caller's times.
    if (m_thru->Get() < m_from->Get()) {
        MessageBoxW(m_hWnd, LoadResString(kFromAfterThruText), nullptr, MB_OK | MB_ICONEXCLAMATION);
        FocusStartField();
        return;
    }
    EndDialog(IDOK);
}
