#include "foundation/ui/dialogs/file_dlg_edit_hook.h"

#include <algorithm>
#include <string>

#include "foundation/text/path_utils.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

CFileDlgEditHook::CFileDlgEditHook() {
    // The box handles the key first; the dialog then looks at what it now holds.
    for (UINT message : {WM_KEYDOWN, WM_CHAR}) {
        onMessage(message, [this](WPARAM, LPARAM) -> LRESULT {
            const LRESULT result = Default();
            if (m_pOwner) m_pOwner->OnFileNameChange();
            return result;
        });
    }
}

CFileDlgWithEditHook::CFileDlgWithEditHook(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags,
                                           LPCWSTR filter, CWnd* parent)
    : CFileDialogEx(openFileDialog, defaultExt, fileName, flags, filter, parent) {}

CFileDlgWithEditHook::~CFileDlgWithEditHook() {
    if (m_editHook.m_hWnd) m_editHook.UnsubclassWindow();
}

BOOL CFileDlgWithEditHook::InsertTypeExtension(LPCWSTR extension, int index, std::uint32_t userValue) {
    if (index < 0 || static_cast<std::size_t>(index) > m_types.size()) return FALSE;
    TypeEntry entry;
    entry.extension = extension ? extension : u"";
    if (!entry.extension.IsEmpty() && entry.extension[0] != u'.') entry.extension = u"." + entry.extension;
    entry.userValue = userValue;
    m_types.insert(m_types.begin() + index, entry);
    return TRUE;
}

HWND CFileDlgWithEditHook::typeCombo() const {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    return outer ? ::GetDlgItem(outer, kTypeCombo) : nullptr;
}

const CFileDlgWithEditHook::TypeEntry* CFileDlgWithEditHook::typeOfFilter(DWORD filterIndex) const {
    if (filterIndex == 0 || filterIndex > m_types.size()) return nullptr;
    return &m_types[filterIndex - 1];
}

LRESULT CFileDlgWithEditHook::SelectType(int index) {
    const HWND combo = typeCombo();
    if (!combo) return -1;
    const LRESULT answer = SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    OnTypeChange();
    return answer;
}

void CFileDlgWithEditHook::OnInitDone() {
    if (CWnd* edit = GetFileNameEdit(); edit && !m_editHook.m_hWnd) {
        m_editHook.m_pOwner = this;
        m_editHook.SubclassWindow(edit->GetSafeHwnd());
    }
    if (const HWND outer = ::GetParent(m_hWnd)) {
        RECT r{};
        ::GetWindowRect(outer, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        ::SetWindowPos(outer, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2,
                       0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CFileDlgWithEditHook::OnTypeChange() {
    if (m_bTypeChangeInProgress) return;
    const HWND combo = typeCombo();
    if (!combo) return;
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return;
    m_ofn.nFilterIndex = static_cast<DWORD>(sel + 1);
    CWnd* edit = GetFileNameEdit();
    const TypeEntry* type = typeOfFilter(m_ofn.nFilterIndex);
    if (!edit || !type) return;
    CString name = GetFileName();
    if (name.IsEmpty()) name = u"*";
    PathSplitExtension(name, type->extension, nullptr);
    edit->SetWindowText(name);
}

void CFileDlgWithEditHook::OnFileNameChange() {
    const HWND combo = typeCombo();
    CWnd* edit = GetFileNameEdit();
    if (!combo || !edit) return;
    CString text;
    edit->GetWindowText(text);
    const CString ext = GetExtensionWithDot(text);
    if (const TypeEntry* current = typeOfFilter(m_ofn.nFilterIndex); current && current->extension.CompareNoCase(ext) == 0)
        return;
    const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    DWORD filterIndex = static_cast<DWORD>(sel + 1);
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        if (m_types[i].extension.CompareNoCase(ext) == 0) {
            filterIndex = static_cast<DWORD>(i + 1);
            break;
        }
    }
    if (static_cast<LRESULT>(filterIndex) == sel + 1) return;
    // Our own selection: the dialog refreshes its list, and the name is left as typed.
    m_bTypeChangeInProgress = TRUE;
    SendMessageW(combo, CB_SETCURSEL, filterIndex - 1, 0);
    m_ofn.nFilterIndex = filterIndex;
    SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(kTypeCombo, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    m_bTypeChangeInProgress = FALSE;
}

BOOL CFileDlgWithEditHook::OnFileNameOK() {
    const BOOL refused = CFileDialogEx::OnFileNameOK();
    if (refused) return refused;
    CWnd* edit = GetFileNameEdit();
    const TypeEntry* type = typeOfFilter(m_ofn.nFilterIndex);
    if (!edit || !type || type->extension.IsEmpty()) return refused;
    CString text;
    edit->GetWindowText(text);
    if (!GetExtensionWithDot(text).IsEmpty()) return refused;
    edit->SetWindowText(text + type->extension);
    // The chosen file is the name as it now stands in the box.
    const std::u16string chosen = std::u16string(m_ofn.lpstrFile);
    if (GetExtensionWithDot(CString(chosen)).IsEmpty() &&
        chosen.size() + static_cast<std::size_t>(type->extension.GetLength()) + 1 <= m_ofn.nMaxFile) {
        const std::u16string extended = chosen + type->extension.str();
        std::copy(extended.begin(), extended.end(), m_ofn.lpstrFile);
        m_ofn.lpstrFile[extended.size()] = 0;
        m_ofn.nFileExtension = static_cast<WORD>(chosen.size() + 1);
    }
    return refused;
}
