/*
 * Ties extra controls in a file dialog to bound properties: the controls are created and filled
 * once the dialog is initialised, read back when a name is confirmed, and the old values restored
 * at WM_DESTROY unless that confirmation went through. One flag, cleared at the start of each run,
 * links these steps. The bank-file dialogs share a constructor that completes the OPENFILENAME
 * structure and a DoModal that hands the chosen path back to the user folder.
 */
#include "ui/dialogs/files/small_file_dialogs.h"

#include <filesystem>
#include <string>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/dialogs/dialog_painter.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr UINT kBankFilter = 16641, kBankExtension = 16642;
constexpr int kMaxStatsText = 512;

// The filter lists of the two bank-file dialogs, each in its own buffer for the run.
WCHAR g_bankLoadFilter[256] = {};
WCHAR g_bankSaveFilter[256] = {};

// Null when the running application is not a CQuorvaneApp; the dialogs then open without a
// starting folder and store nothing afterwards.
CUserPath* bankFolder() {
    auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp());
    return app ? &app->GetUserFolder(CQuorvaneApp::kSysxFileFolder) : nullptr;
}

}  // namespace

CGenFileDialog::CGenFileDialog(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                               CWnd* parent)
    : CFileDialogEx(openFileDialog, defaultExt, fileName, flags, filter, parent) {}

CGenFileDialog::~CGenFileDialog() = default;

LONG_PTR CGenFileDialog::DoModal() {
    // Cleared on each run, so an acceptance from an earlier run cannot stop a later cancel from
    // restoring the values.
    m_accepted = false;
    return CFileDialogEx::DoModal();
}

void CGenFileDialog::OnInitDone() {
    m_binder.CreateItems(this);
    ExchangeValues(FALSE);
    m_pPainter = std::make_unique<CDialogPainter>();
    m_pPainter->Attach(this);
}

// A value that fails validation arrives as a thrown CUserException, which is turned into FALSE
// here so that it does not leave the dialog's callbacks.
BOOL CGenFileDialog::ExchangeValues(BOOL save) {
    CDataExchange dx(this, save);
    try {
        m_binder.Exchange(this, &dx);
    } catch (const CUserException&) {
        return FALSE;  // the focus is on the control that refused
    }
    return TRUE;
}

BOOL CGenFileDialog::OnFileNameOK() {
    // A nonzero result keeps the dialog open. The base is asked only after the values have passed,
    // and if it refuses, m_accepted stays false, so cancelling later still undoes the values just
    // stored.
    if (!ExchangeValues(TRUE)) return TRUE;
    const BOOL refused = CFileDialogEx::OnFileNameOK();
    m_accepted = !refused;
    return refused;
}

BOOL CGenFileDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const HWND control = reinterpret_cast<HWND>(lParam);
    if (HIWORD(wParam) == LBN_DBLCLK && control) {
        WCHAR cls[16] = {};
        ::GetClassNameW(control, cls, 16);
        // Other controls use the same notification number (CBN_DBLCLK is also 2), so the window
        // class decides.
        if (CString(cls).CompareNoCase(u"LISTBOX") == 0) {
            // The OK button belongs to the parent of this window. The click is posted, not sent,
            // so the list box finishes its own notification first.
            if (const HWND outer = ::GetParent(m_hWnd))
                ::PostMessageW(outer, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(outer, IDOK)));
        }
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}

LRESULT CGenFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        // Cancelled (or closed): the values saved at opening go back into the properties.
        if (!m_accepted) m_binder.RestoreSnapshot();
        m_pPainter.reset();
        m_binder.DestroyItems();
    }
    return CFileDialogEx::WindowProc(message, wParam, lParam);
}

CBankFileDialog::CBankFileDialog(BOOL open, DWORD flags, WCHAR* filter, CWnd* parent)
    : CFileDialog(open, nullptr, nullptr, flags, nullptr, parent) {
    m_ofn.Flags = flags;
    m_defaultExt = resources::loadString(kBankExtension);
    // The default extension must be given without its dot: ".abc" becomes "abc".
    if (!m_defaultExt.empty() && m_defaultExt.front() == u'.') m_defaultExt.erase(0, 1);
    // The structure keeps only pointers, so the extension, filter and folder texts live in members
    // or static buffers that outlast the constructor.
    m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
    if (LoadFilterString(nullptr, kBankFilter, filter, 256)) m_ofn.lpstrFilter = filter;
    if (CUserPath* path = bankFolder()) {
        m_folder = path->GetCurrentPath();
        m_ofn.lpstrInitialDir = m_folder.IsEmpty() ? nullptr : m_folder.GetString();
    }
}

LONG_PTR CBankFileDialog::DoModal() {
    const LONG_PTR result = CFileDialog::DoModal();
    if (result == IDOK) {
        if (CUserPath* path = bankFolder()) path->SetCurrentPath(GetPathName().GetString());
    }
    return result;
}

CFileSysxLoadDlg::CFileSysxLoadDlg(CWnd* parent) : CBankFileDialog(TRUE, kFlags, g_bankLoadFilter, parent) {}

CFileSysxSaveDlg::CFileSysxSaveDlg(CWnd* parent) : CBankFileDialog(FALSE, kFlags, g_bankSaveFilter, parent) {}

CFileStatsDlg::CFileStatsDlg(CWnd* parent) : CGenDialog(kTemplate, parent), m_text(CString(), kMaxStatsText) {
    BindProperty(kText, &m_text);
}
