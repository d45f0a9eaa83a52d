/*
 * Carries two yes/no choices between file-wide words and the dialog's bound properties.
 * OnInitDialog copies the words in before the base class sets up the dialog, and OnOK stores them
 * back only after the exchange succeeds, so a failed one changes nothing.
 */
#include "ui/commands/quick_delete_dlg.h"

#include "platform/ui/dialog.h"

namespace {
BOOL g_passOn = TRUE;
BOOL g_remove = TRUE;
}  // namespace

CQuickDeleteDlg::CQuickDeleteDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    BindProperty(kPassOn, &m_passOn);
    BindProperty(kRemove, &m_remove);
}

BOOL CQuickDeleteDlg::GetSharedPassOn() { return g_passOn; }

BOOL CQuickDeleteDlg::GetSharedRemove() { return g_remove; }

void CQuickDeleteDlg::SetShared(BOOL passOn, BOOL remove) {
    g_passOn = passOn ? TRUE : FALSE;
    g_remove = remove ? TRUE : FALSE;
}

BOOL CQuickDeleteDlg::OnInitDialog() {
    m_passOn = CPropBool(g_passOn);
    m_remove = CPropBool(g_remove);
    return CGenDialog::OnInitDialog();
}

void CQuickDeleteDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    SetShared(m_passOn.Get(), m_remove.Get());
    EndDialog(IDOK);
}
