// COngoingProcessDlg: the program's shared modeless window of a long operation whose length is
// unknown: a text, Cancel and, with option bit 0, OK. The operation calls SetTextAndPump while it
// works; the window keeps the user interface alive by handling the pending messages and tells
// the operation when the user pressed a button. The window is made at construction; whoever
// owns it destroys it (ShowOngoingProcess). UI thread only.
#pragma once

#include <memory>

#include "platform/ui/cdialog.h"
#include "ui/framework/dialogs/ongoing_process.h"

class COngoingProcessDlg : public CDialog, public IOngoingProcessDialog {
public:
    static constexpr UINT kTemplate = 268;
    static constexpr int kTextId = 1293;
    // Option bit 0: offer the OK button.
    static constexpr int kOfferOk = 1;

    COngoingProcessDlg(LPCWSTR title, LPCWSTR text, int options, CWnd* parent);
    ~COngoingProcessDlg() override;

    // A new text replaces the shown one. Unless told not to pump, handles every pending message of
    // the thread and answers 1 while the dialog runs, 0 once OK or Cancel was pressed; told not to
    // pump it answers 0.
    int SetTextAndPump(LPCWSTR text, BOOL doNotPump);
    // 0 while running, 1 after OK, 2 after Cancel.
    int GetResult() const { return m_result; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // IOngoingProcessDialog
    HWND GetHwnd() const override { return m_hWnd; }
    void SetText(LPCWSTR text) override { SetTextAndPump(text, TRUE); }
    BOOL IsCancelled() const override { return m_result; }

private:
    int m_result = 0;
    int m_options;
    CString m_title;
    CString m_text;
    bool m_hasTitle;
};

// The factory the application registers with SetOngoingProcessFactory.
std::unique_ptr<IOngoingProcessDialog> MakeOngoingProcessDlg(LPCWSTR title, LPCWSTR text, int option, HWND parent);
