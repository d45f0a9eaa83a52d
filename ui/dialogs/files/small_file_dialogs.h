// The small dialogs of the file area: CGenFileDialog, a file dialog whose extra controls are
// bound to typed properties the way CGenDialog binds them; the open and save dialogs of
// system-exclusive bank files, which start in the bank-file folder; and the project statistics
// dialog. UI thread only.
#pragma once

#include <memory>

#include "platform/system/cstring.h"
#include "platform/ui/common_dialogs.h"
#include "ui/framework/dialogs/file_dialog_ex.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/prop_binder.h"
#include "ui/framework/props/prop_text.h"

class CDialogPainter;

class CGenFileDialog : public CFileDialogEx {
public:
    CGenFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                   CWnd* parent);
    ~CGenFileDialog() override;

    // The property stays the caller's; FALSE when the id is bound already.
    BOOL BindProperty(int id, CProperty* property) { return m_binder.Bind(id, property); }
    CPropBinder& GetBinder() { return m_binder; }

    // Cancel puts every bound property back as it was when the dialog opened.
    LONG_PTR DoModal() override;
    void OnInitDone() override;
    // The bound values are stored; a value that does not validate keeps the dialog open.
    BOOL OnFileNameOK() override;
    // A double-click in a list box presses the dialog's OK.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Moves the values between the bound properties and their controls.
    BOOL ExchangeValues(BOOL save);

private:
    CPropBinder m_binder;
    std::unique_ptr<CDialogPainter> m_pPainter;
    // Whether the name was accepted; a dialog that goes without it puts the values back.
    bool m_accepted = false;
};

// The dialogs of bank files: in the bank-file folder's current folder; the folder of the file
// chosen becomes that folder's current one.
class CBankFileDialog : public CFileDialog {
public:
    LONG_PTR DoModal() override;

protected:
    // `filter` is the dialog's own buffer of 256 characters for the run.
    CBankFileDialog(BOOL open, DWORD flags, WCHAR* filter, CWnd* parent);

private:
    std::u16string m_defaultExt;
    CString m_folder;
};

// The open dialog of a bank file.
class CFileSysxLoadDlg : public CBankFileDialog {
public:
    static constexpr DWORD kFlags = 0x81014;
    explicit CFileSysxLoadDlg(CWnd* parent);
};

// The save counterpart (asks before replacing a file).
class CFileSysxSaveDlg : public CBankFileDialog {
public:
    static constexpr DWORD kFlags = 0x80016;
    explicit CFileSysxSaveDlg(CWnd* parent);
};

// The project statistics: one text of at most 512 characters in control 2118.
class CFileStatsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 884;
    static constexpr int kText = 2118;
    explicit CFileStatsDlg(CWnd* parent);
    CPropText m_text;
};
