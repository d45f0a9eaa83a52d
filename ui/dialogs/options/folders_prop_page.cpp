/*
 * Ties a table of folders to edit fields and browse buttons, and holds the page until the checked
 * folders exist. Table, values and bindings share one index. The checks read the edit fields
 * directly, and Browse writes its result there as well as to the value, so a newly picked folder
 * is seen by the very next check.
 */
#include "ui/dialogs/options/folders_prop_page.h"

#include <filesystem>
#include <system_error>

#include "platform/system/text.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/framework/dialogs/folder_pickers.h"

namespace {

// The result is used as an index into kFolders without a test, so kCheckOrder may name only edits
// found in that table.
int FolderIndexOfEdit(int edit) {
    for (int i = 0; i < CFoldersPropPage::kFolderCount; ++i)
        if (CFoldersPropPage::kFolders[i].edit == edit) return i;
    return -1;
}

CString FolderPageString(UINT id) {
    // A string the table lacks becomes empty text, so callers can format with the result without a
    // null test.
    const std::u16string* text = resources::strings().find(id);
    return CString(text ? text->c_str() : u"");
}

}  // namespace

CFoldersPropPage::CFoldersPropPage()
    : CGenPropertyPage(kTemplate, 0), m_folders(kFolderCount, CPropText(CString(), 2147483647)) {
    // The bindings take the addresses of the vector's elements, so m_folders must keep its size
    // from here on; growing it could move them.
    for (int i = 0; i < kFolderCount; ++i) BindProperty(kFolders[i].edit, &m_folders[static_cast<std::size_t>(i)]);
}

// Looks at the text now in the field, so a path just typed counts before it reaches the property.
// A missing control or empty text gives FALSE, and a path that cannot be examined does so without
// an exception.
BOOL CFoldersPropPage::FolderExists(int edit) const {
    HWND field = ::GetDlgItem(m_hWnd, edit);
    const std::u16string text = field ? platform::ui::windowText(field) : std::u16string();
    if (text.empty()) return FALSE;
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(platform::text::toUtf8(text)), ec) ? TRUE : FALSE;
}

// Returns 0 if the folder exists, 1 if the user declines to choose another and 2 if they want to
// pick one.
int CFoldersPropPage::CheckFolder(int edit, UINT name) const {
    if (FolderExists(edit)) return 0;
    CString question;
    question.Format(FolderPageString(kAskChooseFolder).GetString(), FolderPageString(name).GetString());
    return dialogs::MessageBoxYesNo(question.GetString(), MB_ICONQUESTION, 0) == IDYES ? 2 : 1;
}

void CFoldersPropPage::Browse(int index) {
    if (index < 0 || index >= kFolderCount) return;
    const Folder& folder = kFolders[index];
    HWND edit = ::GetDlgItem(m_hWnd, folder.edit);
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    CPropText& value = m_folders[static_cast<std::size_t>(index)];
    // The picker starts from the stored value, not from text typed into the field since the last
    // exchange.
    CFolderPathRecord record{value.Get()};
    if (!BrowseForFolderIntoString(::GetParent(m_hWnd), folder.caption, &record, 0, TRUE)) return;
    value = CPropText(record.path, 2147483647);
    if (edit) ::SetWindowTextW(edit, record.path.GetString());
}

// Refuses to let go in two cases: a folder is still missing, or one was missing and has just been
// replaced. After a successful pick the loop goes on to the remaining folders and then returns
// FALSE; the next attempt finds them present and reaches the base class.
BOOL CFoldersPropPage::OnKillActive() {
    bool corrected = false;
    for (int edit : kCheckOrder) {
        const int index = FolderIndexOfEdit(edit);
        const int answer = CheckFolder(edit, kFolders[index].caption);
        if (answer == 0) continue;
        if (answer == 2) Browse(index);
        // This second look covers both a declined question and a cancelled or unusable pick. The
        // focus goes to the field at fault and later folders are not asked about in this attempt.
        if (!FolderExists(edit)) {
            ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, edit)), TRUE);
            return FALSE;
        }
        corrected = true;
    }
    // The user sees the chosen folders before the page lets go.
    if (corrected) return FALSE;
    return CGenPropertyPage::OnKillActive();
}

BOOL CFoldersPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        for (int i = 0; i < kFolderCount; ++i)
            if (kFolders[i].browse == LOWORD(wParam)) {
                Browse(i);
                return TRUE;
            }
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
