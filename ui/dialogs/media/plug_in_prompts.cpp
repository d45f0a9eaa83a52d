/*
 * Turns the buttons of the load prompt into the codes its caller acts on, and shows the missing
 * plug-ins as one block of text. AskLoadPlugIn runs its dialog modally over the main window and
 * maps the result. The list dialog joins its names in the constructor, before a window exists, and
 * OnInitDialog hands the text to the edit control.
 */
#include "ui/dialogs/media/plug_in_prompts.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

CAskLoadPlugInDlg::CAskLoadPlugInDlg(const std::u16string& name, CWnd* parent)
    : CDialog(kTemplate, parent), m_name(name) {}

BOOL CAskLoadPlugInDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, kName, m_name.c_str());
    return TRUE;
}

BOOL CAskLoadPlugInDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // The id of the button becomes DoModal's result, which AskLoadPlugIn passes on unchanged.
    if (HIWORD(wParam) == BN_CLICKED && (id == kLoadAll || id == kSkipAll)) {
        EndDialog(id);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

std::int32_t AskLoadPlugIn(const WCHAR* name) {
    CAskLoadPlugInDlg dialog(name ? name : u"", AfxGetMainWnd());
    switch (dialog.DoModal()) {
        case IDOK: return 1;
        case CAskLoadPlugInDlg::kLoadAll: return CAskLoadPlugInDlg::kLoadAll;
        case CAskLoadPlugInDlg::kSkipAll: return CAskLoadPlugInDlg::kSkipAll;
        // Any other result, Cancel included, skips this one plug-in and lets the next one ask
        // again.
        default: return 2;
    }
}

CMissingPlugInsDlg::CMissingPlugInsDlg(const std::vector<std::u16string>& names, CWnd* parent)
    : CDialog(kTemplate, parent) {
    for (const std::u16string& name : names) {
        // The break goes before each further name, so the text does not end in an empty line.
        if (!m_listing.IsEmpty()) m_listing += u"\r\n";
        m_listing += name.c_str();
    }
}

BOOL CMissingPlugInsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HWND edit = ::GetDlgItem(m_hWnd, kListing);
    if (edit) {
        ::SetWindowTextW(edit, m_listing.GetString());
        // Equal start and end put the caret behind the last name with nothing selected.
        const int end = m_listing.GetLength();
        ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
    }
    // There is no address to look the plug-ins up at.
    if (const HWND lookUp = ::GetDlgItem(m_hWnd, kLookUp)) ::EnableWindow(lookUp, FALSE);
    return TRUE;
}
