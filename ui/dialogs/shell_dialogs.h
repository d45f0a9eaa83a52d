// The program's IShellDialogs: the set-up dialogs and reports that this library offers to the
// main window. Only the dropout report exists so far; every set-up dialog answers "not here",
// which leaves its command disabled. UI thread only.
#pragma once

#include "interfaces/shell_dialogs.h"

class CProgramShellDialogs final : public IShellDialogs {
public:
    BOOL HasDialog(Dialog which) override;
    // Never called for a dialog HasDialog refuses; answers -1 then.
    std::intptr_t RunDialog(Dialog which, CWnd* parent) override;
    std::intptr_t RunDropoutReport(BOOL* showAgain, CWnd* parent) override;
};
