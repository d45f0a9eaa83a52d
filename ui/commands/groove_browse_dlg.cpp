/*
 * Runs a file-open dialog that starts in the current groove folder and adds two buttons that use
 * or replace the configured one, which the application object stores. The constructor gathers the
 * dialog's strings, and OnCommand handles the two buttons, leaving other commands to the base
 * class. After IDOK a caller has to test FolderChosen before it takes a file name.
 */
#include "ui/commands/groove_browse_dlg.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/groove_file.h"
#include "ui/shell/quorvane_app.h"

namespace {

std::u16string GrooveFilter() {
    std::u16string filter = LoadResString(CGrooveBrowseDlg::kFilterText);
    std::replace(filter.begin(), filter.end(), u'^', u'|');
    return filter;
}

}  // namespace

std::u16string GetConfiguredGrooveFolder() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) {
        const CString& path = app->GetUserFolder(CQuorvaneApp::kGrooveFolder).GetPath();
        return std::u16string(path.GetString(), static_cast<std::size_t>(path.GetLength()));
    }
    return std::u16string();
}

void SetConfiguredGrooveFolder(const std::u16string& folder) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->GetUserFolder(CQuorvaneApp::kGrooveFolder).SetPath(folder.c_str(), TRUE);
}

CGrooveBrowseDlg::CGrooveBrowseDlg(CWnd* parent)
    : CFileDialogEx(TRUE, LoadResString(kExtensionText), nullptr,
                    OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_SHOWHELP | OFN_ENABLETEMPLATE,
                    GrooveFilter().c_str(), parent) {
    m_title = LoadResString(kTitleText);
    m_folder = GetCurrentGrooveFolder();
    // OPENFILENAME keeps only pointers, so both strings are members that live as long as the
    // dialog object.
    m_ofn.lpstrTitle = m_title.c_str();
    m_ofn.lpstrInitialDir = m_folder.c_str();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
}

BOOL CGrooveBrowseDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id == kUseGrooveFolder) {
        // Set before closing, since IDOK alone would look like a chosen file. The common dialog is
        // the parent of this template window.
        FolderChosen = TRUE;
        ::EndDialog(::GetParent(m_hWnd), IDOK);
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && id == kSetGrooveFolder) {
        WCHAR folder[1024] = {};
        ::SendMessageW(::GetParent(m_hWnd), CDM_GETFOLDERPATH, 1024,
                       reinterpret_cast<LPARAM>(folder));
        // The buffer stays empty when the message yields no path, and the configured folder is
        // then kept.
        if (folder[0])
            SetConfiguredGrooveFolder(folder);
        return TRUE;
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}
