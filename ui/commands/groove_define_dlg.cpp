/*
 * Lets the user choose the groove file, name and layout for a pattern, and delete patterns from a
 * file. A change of file runs ListNames and then Refresh, a change of name runs Refresh, which
 * asks GrooveFileInfo what is on disk and enables the buttons to match. OnOK writes no pattern: it
 * leaves the file and name in the shared GrooveFileBuffer and GroovePatternNameBuffer, and the
 * layout can be read from NewerLayout. The pattern is borrowed, so it has to outlive the dialog.
 */
#include "ui/commands/groove_define_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/groove_file.h"

// The pattern may be null: the counts then show as 0 and OnOK does not accept the older layout.
CGrooveDefineDlg::CGrooveDefineDlg(const GroovePattern* pattern, const std::u16string& lastFile,
                                   CWnd* parent)
    : CGenDialog(kTemplate, parent), m_pattern(pattern), m_lastFile(lastFile) {
    BindProperty(kNewerLayout, &m_newerLayout);
}

// The capacity counts the terminating zero, so 128 returns at most 127 characters. An empty or
// missing field gives an empty string.
std::u16string CGrooveDefineDlg::Shown(int id, int capacity) const {
    std::u16string text(static_cast<std::size_t>(capacity), u'\0');
    const int n = ::GetDlgItemTextW(m_hWnd, id, text.data(), capacity);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

void CGrooveDefineDlg::FillFiles() {
    const HWND combo = ::GetDlgItem(m_hWnd, kFile);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::u16string& file : EnumerateGrooveFiles(GetCurrentGrooveFolder()))
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file.c_str()));
    // Starting at -1 searches the whole list. A buffered name that is not in the folder, such as
    // that of a file still to be created, goes into the edit field as plain text.
    const LRESULT at = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(GrooveFileBuffer().c_str()));
    if (at != CB_ERR)
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    else
        ::SetWindowTextW(combo, GrooveFileBuffer().c_str());
}

void CGrooveDefineDlg::ListNames() {
    const HWND combo = ::GetDlgItem(m_hWnd, kName);
    // CB_RESETCONTENT also clears the edit field, so the typed name is saved here and put back at
    // the end.
    const std::u16string typed = Shown(kName, 128);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const std::u16string file = Shown(kFile, 128);
    if (!file.empty())
        for (const std::u16string& name : ListGroovePatternNames(BuildGroovePath(file)))
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    ::SetWindowTextW(combo, typed.c_str());
}

void CGrooveDefineDlg::Refresh() {
    const std::u16string file = Shown(kFile, 128);
    const std::u16string name = Shown(kName, 128);
    bool exists = false, newer = false, hasName = false;
    if (!file.empty())
        GrooveFileInfo(BuildGroovePath(file), &name, &exists, &newer, &hasName);
    if (exists) {
        ::CheckDlgButton(m_hWnd, kNewerLayout, newer ? BST_CHECKED : BST_UNCHECKED);
        // CheckDlgButton sends no BN_CLICKED, so the member is set by hand to stay equal to the
        // box.
        m_newerLayout = CPropBool(newer ? TRUE : FALSE);
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, kNewerLayout), exists ? FALSE : TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !file.empty() && !name.empty() ? TRUE : FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kDelete),
                   exists && hasName && !name.empty() ? TRUE : FALSE);
}

BOOL CGrooveDefineDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, kLastFile, m_lastFile.c_str());
    ::SetDlgItemInt(m_hWnd, kNotes, static_cast<UINT>(m_pattern ? m_pattern->Count() - 1 : 0),
                    TRUE);
    ::SetDlgItemInt(m_hWnd, kBeats, m_pattern ? m_pattern->beats : 0, FALSE);
    ::SetDlgItemInt(m_hWnd, kPpq, m_pattern ? m_pattern->ppq : 0, FALSE);
    ::SendDlgItemMessageW(m_hWnd, kFile, CB_LIMITTEXT, 128, 0);
    ::SendDlgItemMessageW(m_hWnd, kName, CB_LIMITTEXT, 128, 0);
    ::SetDlgItemTextW(m_hWnd, kFolder, GetCurrentGrooveFolder().c_str());
    // The order matters: ListNames reads the file field that FillFiles sets and keeps the name put
    // in just before it, and Refresh reads both.
    FillFiles();
    ::SetDlgItemTextW(m_hWnd, kName, GroovePatternNameBuffer().c_str());
    ListNames();
    Refresh();
    return result;
}

void CGrooveDefineDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    const std::u16string file = Shown(kFile, 128);
    const std::u16string name = Shown(kName, 128);
    if (file.empty() || name.empty())
        return;
    // CanWriteOldFormat shows its own messages and may ask about lost lengths, so a refusal here
    // simply leaves the dialog open.
    if (!m_newerLayout.Get() && (!m_pattern || !CanWriteOldFormat(*m_pattern)))
        return;
    bool exists = false, newer = false, hasName = false;
    GrooveFileInfo(BuildGroovePath(file), &name, &exists, &newer, &hasName);
    if (hasName &&
        ShowGrooveMessage(kReplaceText, std::u16string(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    GrooveFileBuffer() = file;
    GroovePatternNameBuffer() = name;
    EndDialog(IDOK);
}

void CGrooveDefineDlg::OnDelete() {
    if (ShowGrooveMessage(kDeleteText, std::u16string(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    DeleteGroovePattern(BuildGroovePath(Shown(kFile, 128)), Shown(kName, 128));
    m_filesChanged = true;
    // Deleting the last pattern removes the file itself, so the file list is rebuilt too.
    // FillFiles also puts the buffered file name back, and the names are then listed from that
    // file.
    FillFiles();
    ::SetDlgItemTextW(m_hWnd, kName, u"");
    ListNames();
    Refresh();
}

BOOL CGrooveDefineDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kDelete && code == BN_CLICKED) {
        OnDelete();
        return TRUE;
    }
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (id == kFile && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        if (code == CBN_SELCHANGE) {
            // The list's choice is not yet the field's text when the notice comes.
            const LRESULT at = ::SendDlgItemMessageW(m_hWnd, kFile, CB_GETCURSEL, 0, 0);
            WCHAR text[260] = {};
            if (at >= 0)
                ::SendDlgItemMessageW(m_hWnd, kFile, CB_GETLBTEXT, static_cast<WPARAM>(at),
                                      reinterpret_cast<LPARAM>(text));
            ::SetDlgItemTextW(m_hWnd, kFile, text);
        }
        ListNames();
        Refresh();
    } else if (id == kName && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        Refresh();
    } else if (id == kNewerLayout && code == BN_CLICKED) {
        m_newerLayout =
            CPropBool(::IsDlgButtonChecked(m_hWnd, kNewerLayout) == BST_CHECKED ? TRUE : FALSE);
    }
    return handled;
}
