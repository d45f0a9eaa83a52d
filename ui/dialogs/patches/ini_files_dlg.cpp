/*
 * Lists the keys of an ini section as "key=value" rows and lets the user write or delete them.
 * Fill reads the names and values again and rebuilds the list, which drops the selection, so its
 * callers select a row afterwards. ShowSelection then splits the selected row back into the key
 * and value fields. Write and Delete take the key from its field, change the ini file through the
 * application object, and go through the same refill.
 */
#include "ui/dialogs/patches/ini_files_dlg.h"

#include <algorithm>

#include "platform/system/cstring.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

std::u16string ListRowText(HWND list, int row) {
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    // A row that does not exist, or a failed query, answers LB_ERR, which is negative, and gives
    // an empty text.
    if (length < 0) return {};
    // One more place than the length is needed for the terminator that LB_GETTEXT writes; the
    // resize below takes it off again.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

CIniFilesDlg::CIniFilesDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {}

std::vector<std::u16string> CIniFilesDlg::ReadKeyNames() {
    std::vector<std::u16string> names;
    CBaseApp* app = GetBaseApp();
    if (!app) return names;
    // A list cut short answers size - 2: read it again into a larger buffer, so that no name is
    // cut (a cut name would make a write or delete reach another key).
    std::vector<WCHAR> buffer;
    DWORD size = kFirstKeyBuffer;
    DWORD got = 0;
    for (;;) {
        buffer.assign(size, u'\0');
        got = app->GetIniSectionKeys(nullptr, buffer.data(), size);
        // With a size of 100, an answer of 98 may be a cut list and doubles the buffer, while 97
        // is complete. The upper limit of 2^26 characters makes sure the loop ends.
        if (got + 2 < size || size >= (1u << 26)) break;
        size *= 2;
    }
    // The names lie one after another, each with its own terminator. For "A", "BC" the count is 5:
    // the first name moves the position from 0 to 2, the second to 5, where the loop stops.
    for (DWORD at = 0; at < got && buffer[at] != u'\0';) {
        std::u16string name(buffer.data() + at);
        // The length is needed before the name is moved into the vector, after which its size can
        // no longer be relied on.
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(std::move(name));
    }
    return names;
}

void CIniFilesDlg::Fill() {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    CBaseApp* app = GetBaseApp();
    if (!list) return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    if (app) {
        for (const std::u16string& name : ReadKeyNames()) {
            CString value;
            app->GetIniString(value, name.c_str());
            const std::u16string row = name + u"=" + value.str();
            const LRESULT added = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
            // A full or failing list box ends the filling. The rows added so far stay, and drawing
            // is still turned on again below.
            if (added == LB_ERR || added == LB_ERRSPACE) break;
        }
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CIniFilesDlg::ShowSelection(bool withKey) {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    const int row = list ? static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0)) : -1;
    std::u16string key, value;
    if (row >= 0) {
        const std::u16string text = ListRowText(list, row);
        // Splits at the first equals sign, so a value may hold more of them: "Path=a=b" gives the
        // key "Path" and the value "a=b". Without a selected row both texts are empty.
        const std::size_t equals = text.find(u'=');
        if (equals != std::u16string::npos) {
            key = text.substr(0, equals);
            value = text.substr(equals + 1);
        }
    }
    // Left out while the user is typing a key, so that the typed name is not replaced.
    if (withKey) ::SetDlgItemTextW(m_hWnd, kKey, key.c_str());
    ::SetDlgItemTextW(m_hWnd, kValue, value.c_str());
}

void CIniFilesDlg::SelectKey(const std::u16string& key, bool withKey) {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    if (!list) return;
    // The equals sign makes the prefix search match whole keys: "Ab" does not find the row
    // "Abc=1". LB_FINDSTRING ignores case, and the start index -1 searches from the top.
    const std::u16string prefix = key + u"=";
    const LRESULT row = ::SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
    // A key without a row leaves the selection as it was.
    if (row >= 0) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    ShowSelection(withKey);
}

BOOL CIniFilesDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    Fill();
    // On an empty list this selects nothing, and ShowSelection then clears both fields.
    if (const HWND list = ::GetDlgItem(m_hWnd, kList)) ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    ShowSelection(true);
    return result;
}

void CIniFilesDlg::Write() {
    const std::u16string key = platform::ui::windowText(::GetDlgItem(m_hWnd, kKey));
    const std::u16string value = platform::ui::windowText(::GetDlgItem(m_hWnd, kValue));
    if (CBaseApp* app = GetBaseApp()) app->WriteIniString(key.c_str(), value.c_str());
    Fill();
    // The row is found again by its key, since the refill dropped the selection and a new key may
    // have shifted the positions.
    SelectKey(key, true);
    ::SetFocus(::GetDlgItem(m_hWnd, kList));
}

void CIniFilesDlg::Delete() {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    // A row must be selected even though the key comes from its field; without one there is only a
    // beep.
    const int row = list ? static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0)) : -1;
    if (row < 0) {
        ::MessageBeep(0);
    } else {
        // The key deleted is the one the key field names, not the selected row's.
        const std::u16string key = platform::ui::windowText(::GetDlgItem(m_hWnd, kKey));
        // A null value asks for the key to be removed, as in the Windows profile functions; an
        // empty string would be a value to store.
        if (CBaseApp* app = GetBaseApp()) app->WriteIniString(key.c_str(), nullptr);
        // After the refill the row above is selected: deleting at row 3 selects row 2, and at row
        // 0 it stays 0.
        Fill();
        ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(std::max(row - 1, 0)), 0);
        ShowSelection(true);
    }
    ::SetFocus(list);
}

BOOL CIniFilesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kList && code == LBN_SELCHANGE) {
        ShowSelection(true);
        return TRUE;
    }
    if (id == kKey && code == EN_KILLFOCUS) {
        // Leaving the key field looks for a matching row but keeps the typed name, so a new key
        // can be entered and then written. Selecting by message sends no LBN_SELCHANGE, so the
        // branch above does not overwrite it.
        SelectKey(platform::ui::windowText(::GetDlgItem(m_hWnd, kKey)), false);
        return TRUE;
    }
    if (id == kWrite && code == BN_CLICKED) {
        Write();
        return TRUE;
    }
    if (id == kDelete && code == BN_CLICKED) {
        Delete();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
