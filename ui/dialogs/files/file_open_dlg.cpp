/*
 * Prepares the common open dialog from two static values, the folder row and the file type, and
 * writes them back as the user chooses. A pick in the folder list is carried out by typing the
 * folder into the name box; m_pendingFolderJump then tells OnFolderChange that the move was the
 * dialog's own, so that it clears the box again. The row is remembered at once, even if the dialog
 * is later cancelled, whereas the file type is remembered only on OK.
 */
#include "ui/dialogs/files/file_open_dlg.h"

#include <string>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/files/user_folder_list.h"

UINT CFileOpenDlg::s_lastFolderKind = 0;
DWORD CFileOpenDlg::s_lastFilterIndex = 0;

namespace {

// The loaded filter list, for the run of the program.
WCHAR g_openFilter[512] = {};

}  // namespace

CFileOpenDlg::CFileOpenDlg(LPCWSTR fileName, CWnd* parent)
    : CFolderListFileDialog(TRUE, nullptr, fileName, kFlags, nullptr, parent) {
    m_ofn.Flags = kFlags;
    // The project extension without its dot.
    m_defaultExt = resources::loadString(kProjectExtString);
    // lpstrDefExt wants the extension without a dot. The text lives in a member because m_ofn
    // keeps only a pointer to it.
    if (!m_defaultExt.empty()) m_defaultExt.erase(0, 1);
    m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
    if (LoadFilterString(nullptr, kFilterString, g_openFilter, 512)) m_ofn.lpstrFilter = g_openFilter;
    m_ofn.nFilterIndex = s_lastFilterIndex;
    // A row outside the list falls back to the first one.
    const UINT kind = s_lastFolderKind < file_dialogs::kFolderRows ? s_lastFolderKind : 0;
    if (CUserPath* folder = file_dialogs::UserFolderOfRow(static_cast<int>(kind))) {
        m_initialFolder = folder->GetCurrentPath();
        m_ofn.lpstrInitialDir = m_initialFolder.GetString();
    }
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    m_nHelpId = kHelpId;
}

void CFileOpenDlg::OnInitDone() {
    // 1.
    CenterOnOwner();
    // 2. The folder list on the row chosen last.
    file_dialogs::FillFolderList(m_hWnd, static_cast<int>(s_lastFolderKind < 4 ? s_lastFolderKind : 0));
    // 3.
    LayOut();
}

BOOL CFileOpenDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == file_dialogs::kFolderList && HIWORD(wParam) == CBN_SELENDOK) {
        FolderChosen();
        return TRUE;
    }
    return CFolderListFileDialog::OnCommand(wParam, lParam);
}

void CFileOpenDlg::FolderChosen() {
    const int row = file_dialogs::SelectedFolderRow(m_hWnd);
    if (row < 0) return;
    CUserPath* folder = file_dialogs::UserFolderOfRow(row);
    // Nothing is typed when the dialog already shows the folder, so the user's file name survives.
    if (folder && file_dialogs::CurrentDialogFolder(*this).Compare(folder->GetPath()) != 0) {
        file_dialogs::TypeFolderIntoNameBox(*this, folder->GetPath());
        m_pendingFolderJump = 1;
    }
    s_lastFolderKind = static_cast<UINT>(row);
}

void CFileOpenDlg::OnFolderChange() {
    // Without a pending jump the user moved there by hand, and the name box is left as it is.
    if (!m_pendingFolderJump) return;
    m_pendingFolderJump = 0;
    if (CWnd* edit = GetFileNameEdit()) ::SetWindowTextW(edit->GetSafeHwnd(), u"");
    if (const HWND list = ::GetDlgItem(m_hWnd, file_dialogs::kFolderList)) ::SetFocus(list);
}

BOOL CFileOpenDlg::OnFileNameOK() {
    s_lastFilterIndex = m_ofn.nFilterIndex;
    return CFolderListFileDialog::OnFileNameOK();
}

void CFileOpenDlg::LayOut() {
    file_dialogs::LayOutExtraControls(*this, {{file_dialogs::kFolderList, file_dialogs::ColumnPlace::kSpan}});
}
