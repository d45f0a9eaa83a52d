#include "ui/dialogs/shell_dialogs.h"

#include "ui/dialogs/dropout_dlg.h"

BOOL CProgramShellDialogs::HasDialog(Dialog) { return FALSE; }

std::intptr_t CProgramShellDialogs::RunDialog(Dialog, CWnd*) { return -1; }

std::intptr_t CProgramShellDialogs::RunDropoutReport(BOOL* showAgain, CWnd* parent) {
    CDropoutDlg dlg(parent);
    dlg.m_bShowAgain = showAgain && *showAgain ? 1 : 0;
    const std::intptr_t answer = dlg.DoModal();
    if (showAgain) *showAgain = dlg.m_bShowAgain != 0 ? TRUE : FALSE;
    return answer;
}
