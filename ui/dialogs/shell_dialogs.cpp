#include "ui/dialogs/shell_dialogs.h"

#include "platform/ui/dialog.h"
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

LONG_PTR CProgramShellDialogs::RunFileNew(HWND, const std::u16string&, FileNewChoice*) { return IDCANCEL; }

LONG_PTR CProgramShellDialogs::RunFileOpen(HWND, UINT*, std::u16string*) { return IDCANCEL; }

LONG_PTR CProgramShellDialogs::RunUnBundle(HWND, const std::u16string&, UnBundleChoice*) { return IDCANCEL; }

LONG_PTR CProgramShellDialogs::RunMissingPlugIns(HWND, const std::vector<std::u16string>&) { return IDCANCEL; }
