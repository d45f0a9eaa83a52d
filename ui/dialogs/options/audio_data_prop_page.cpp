/*
 * Binds the page's controls to its property values and keeps the user on the page until both
 * folders can be found. Browsing writes the picked path to the value and to the edit field. When
 * the page is about to lose activation, the base class goes first, then haveFolder checks each
 * folder, offers to create a missing one and reports failure.
 */
#include "ui/dialogs/options/audio_data_prop_page.h"

#include <filesystem>
#include <system_error>

#include "foundation/text/path_utils.h"
#include "platform/system/text.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/framework/dialogs/folder_pickers.h"
#include "ui/shell/quorvane_app.h"

namespace {

// An empty path counts as missing. The error_code overload makes a path that cannot be examined
// give false instead of an exception, and a plain file of that name gives false too.
bool AudioDataFolderExists(const CString& folder) {
    if (folder.IsEmpty()) return false;
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(platform::text::toUtf8(folder.str())), ec);
}

}  // namespace

CAudioDataPropPage::CAudioDataPropPage(CWnd* /*parent*/) : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kAudioFolder, &m_audioFolder);
    BindProperty(kPictureFolder, &m_pictureFolder);
    BindProperty(kAlwaysCopyAudio, &m_alwaysCopyAudio);
    BindProperty(kAllowPerProjectAudio, &m_allowPerProjectAudio);
    BindProperty(kUseBwfTimestamps, &m_useBwfTimestamps);
    BindProperty(kExportBwf, &m_exportBwf);
    BindProperty(kAddOfsToBwfTimestamps, &m_addOfsToBwfTimestamps);
}

void CAudioDataPropPage::browse(CPropText& value, int edit, UINT title) {
    // The picker starts at the folder the field holds.
    CFolderPathRecord record{value.Get()};
    // A cancelled picker leaves both the value and the edit field as they were.
    if (!BrowseForFolderIntoString(::GetParent(m_hWnd), title, &record, 0, TRUE)) return;
    // Value and field are set together; with only one changed, the next exchange between them
    // would bring back the old path.
    value = CPropText(record.path, 2147483647);
    if (HWND field = ::GetDlgItem(m_hWnd, edit)) ::SetWindowTextW(field, record.path.GetString());
}

void CAudioDataPropPage::OnBrowseAudioFolder() { browse(m_audioFolder, kAudioFolder, kAudioPickerTitle); }

void CAudioDataPropPage::OnBrowsePictureFolder() { browse(m_pictureFolder, kPictureFolder, kPicturePickerTitle); }

// Returns at once for an existing folder. An empty path skips the creation question and goes
// straight to the message, as there is nothing to create.
bool CAudioDataPropPage::haveFolder(const CString& folder) {
    if (AudioDataFolderExists(folder)) return true;
    if (!folder.IsEmpty()) {
        // The question is a Yes/No box over the sheet.
        const foundation::FolderConfirmHandler previous = foundation::SetFolderConfirmHandler(
            [](const CString& question) { return dialogs::MessageBoxYesNo(question.GetString(), MB_ICONQUESTION, 0) == IDYES; });
        // The handler is installed just for this call and the previous one is put back directly
        // after it, so other callers of CreateFolderPath keep their own way of asking.
        const HRESULT made = CreateFolderPath(folder.GetString(), static_cast<int>(kAskMakeFolder));
        foundation::SetFolderConfirmHandler(previous);
        // Success from the creation call is not enough; the folder is looked up again before the
        // page accepts it.
        if (SUCCEEDED(made) && AudioDataFolderExists(folder)) return true;
    }
    const std::u16string* format = resources::strings().find(kCannotHaveFolder);
    CString text;
    // If the string table lacks the message, the bare "%s" still shows the user which folder is
    // meant.
    text.Format(format ? format->c_str() : u"%s", folder.GetString());
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessage(text.GetString(), 0);
    else
        dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, 0);
    return false;
}

BOOL CAudioDataPropPage::OnKillActive() {
    // A refusal by the base class ends the attempt before any folder is checked or created.
    if (!CGenPropertyPage::OnKillActive()) return FALSE;
    // Both are tried, so two messages may follow one another.
    const bool audio = haveFolder(m_audioFolder.Get());
    const bool picture = haveFolder(m_pictureFolder.Get());
    return audio && picture ? TRUE : FALSE;
}

BOOL CAudioDataPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kBrowseAudio) {
        OnBrowseAudioFolder();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kBrowsePicture) {
        OnBrowsePictureFolder();
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
