/*
 * Runs the save dialog and keeps three things in step: the file type, the extension of the name,
 * and the group of audio controls. A new type rewrites the extension, and a known extension typed
 * by the user moves the type; m_suppress keeps each handler from answering to changes made by the
 * code itself. Going to another folder overwrites the name box for a moment, so JumpTo saves the
 * name and OnFolderChange puts it back. On OK the audio folder is checked, and created if it is
 * missing, before the base class has its say.
 */
#include "ui/dialogs/files/file_save_dlg.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/path_utils.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/dialogs/files/user_folder_list.h"
#include "ui/framework/dialogs/folder_pickers.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kProjectExt = 17460, kTemplateExt = 17457, kBundleExt = 17458, kMidiExt = 16714, kRiffMidiExt = 16533,
               kInterchangeExt = 17556, kAudioFolderName = 17093, kBadAudioName = 17484, kReadOnlyAudio = 17541,
               kAudioNotMade = 17485, kMakeProjectFolder = 18090, kSaveProjectFolderTitle = 18206,
               kSaveAudioFolderTitle = 18207;
constexpr const WCHAR* kSaveAsKey = u"SaveAs";
constexpr int kRows = 8;

// The loaded type list, for the run of the program.
WCHAR g_saveFilter[512] = {};

fs::path savePath(const CString& path) { return fs::path(platform::text::toUtf8(path.str())); }

// The row a project's file format starts on (0-based), 0 when it has none.
int rowOfFileType(std::int32_t fileType) {
    switch (fileType) {
        case 0:
        case 1: return 0;
        case 2: return 3;
        case 3: return 4;
        case 5: return 5;
        case 6: return 6;
        default: return 0;
    }
}

// The characters the shell takes as wildcards in a path.
bool hasWildcard(const CString& text) { return text.FindOneOf(u"*?[") >= 0; }

DWORD readSaveAs(const WCHAR* name, DWORD fallback) {
    CAppRegKey key(kSaveAsKey, 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(name, fallback);
}
void writeSaveAs(const WCHAR* name, BOOL on) {
    CAppRegKey key(kSaveAsKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(name, on ? 1 : 0);
}

}  // namespace

// Rows 3 and 4 share one extension, as do rows 5 and 6. Any other row, including 7 and the -1 of
// no selection, gets the project extension.
CString CFileSaveDlg::RowExtension(int row) {
    switch (row) {
        case 1: return LoadResString(kTemplateExt);
        case 2: return LoadResString(kBundleExt);
        case 3:
        case 4: return LoadResString(kMidiExt);
        case 5:
        case 6: return LoadResString(kRiffMidiExt);
        default: return LoadResString(kProjectExt);
    }
}

// Not an exact inverse of RowExtension: a shared extension gives a single row, 3 for the first
// pair and 6 for the second. The comparison is case sensitive, and -1 means the extension is
// unknown.
int CFileSaveDlg::RowOfExtension(const CString& extension) {
    if (extension.Compare(LoadResString(kProjectExt)) == 0) return 0;
    if (extension.Compare(LoadResString(kTemplateExt)) == 0) return 1;
    if (extension.Compare(LoadResString(kBundleExt)) == 0) return 2;
    if (extension.Compare(LoadResString(kMidiExt)) == 0) return 3;
    if (extension.Compare(LoadResString(kRiffMidiExt)) == 0) return 6;
    return -1;
}

CFileSaveDlg::CFileSaveDlg(std::int32_t projectFileType, LPCWSTR fileName, CWnd* parent)
    : CFolderListFileDialog(FALSE, nullptr, fileName, kFlags, nullptr, parent) {
    m_ofn.Flags = kFlags;
    if (LoadFilterString(nullptr, kFilterString, g_saveFilter, 512)) m_ofn.lpstrFilter = g_saveFilter;
    // Rows count from 0 but nFilterIndex from 1: file type 2 starts on row 3, which makes index 4.
    m_chosenType = static_cast<DWORD>(rowOfFileType(projectFileType) + 1);
    m_ofn.nFilterIndex = m_chosenType;
    if (auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp())) {
        m_initialFolder = app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath();
        // m_ofn holds only a pointer, so the text has to stay in the member as long as the dialog
        // lives.
        m_ofn.lpstrInitialDir = m_initialFolder.IsEmpty() ? nullptr : m_initialFolder.GetString();
    }
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    m_nHelpId = kHelpId;
    // Until the user has chosen, copying audio is on and one clip per file is off.
    m_copyAudio = readSaveAs(u"CopyAudio", 1) != 0 ? TRUE : FALSE;
    m_clipPerFile = readSaveAs(u"ClipPerFile", 0) != 0 ? TRUE : FALSE;
}

HWND CFileSaveDlg::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

// m_hWnd is the extra-controls dialog inside the common dialog, so the type list cmb1 has to be
// looked up in its parent.
int CFileSaveDlg::SelectedRow() const {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    const LRESULT sel = outer ? ::SendDlgItemMessageW(outer, cmb1, CB_GETCURSEL, 0, 0) : CB_ERR;
    return sel == CB_ERR ? -1 : static_cast<int>(sel);
}

CString CFileSaveDlg::NameText() const {
    CWnd* edit = GetFileNameEdit();
    return edit ? CString(platform::ui::windowText(edit->GetSafeHwnd())) : CString();
}

void CFileSaveDlg::SetNameText(const CString& text) {
    CWnd* edit = GetFileNameEdit();
    if (!edit) return;
    // Setting the text can notify the dialog of a name change, and OnFileNameChange would then act
    // on it as if the user had typed. A counter rather than a flag lets such sections nest.
    ++m_suppress;
    ::SetWindowTextW(edit->GetSafeHwnd(), text.GetString());
    --m_suppress;
}

void CFileSaveDlg::OnInitDone() {
    CenterOnOwner();
    const int row = SelectedRow();
    // At the start only rows 0 and 2 have their extension put on the name; for the other types it
    // is added when the type changes.
    if (CString name = NameText(); !name.IsEmpty() && (row == 0 || row == 2)) {
        EnsureKnownExtension(name, RowExtension(row), TRUE);
        SetNameText(name);
    }
    file_dialogs::FillFolderList(m_hWnd, 0);
    if (CWnd* edit = GetFileNameEdit()) ::SetFocus(edit->GetSafeHwnd());
    m_audioGroup = shell::GetAllowPerProjectAudio() != FALSE;
    if (!m_audioGroup) {
        RECT audio{}, list{}, outer{};
        const HWND outerWnd = ::GetParent(m_hWnd);
        // The rectangles are taken only when both controls exist; otherwise the group is hidden
        // and the window keeps its height.
        const bool measured = Item(kAudioFolder) && Item(file_dialogs::kFolderList);
        if (measured) {
            ::GetWindowRect(Item(kAudioFolder), &audio);
            ::GetWindowRect(Item(file_dialogs::kFolderList), &list);
            ::GetWindowRect(outerWnd, &outer);
        }
        for (int id : {kCopyAudio, kClipPerFile, kAudioLabel, kAudioFolder, kBrowseAudio, kProjectLabel, kProjectFolder,
                       kBrowseProject}) {
            if (const HWND item = Item(id)) {
                ::EnableWindow(item, FALSE);
                ::ShowWindow(item, SW_HIDE);
            }
        }
        if (measured) {
            // Keeps the gap that was below the audio folder edit, now below the folder list: with
            // the list ending at 400, the edit at 480 and the window at 500, the new bottom is
            // 420.
            const int newBottom = list.bottom + (outer.bottom - audio.bottom);
            ::SetWindowPos(outerWnd, nullptr, 0, 0, outer.right - outer.left, newBottom - outer.top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    } else {
        ::SendMessageW(Item(kCopyAudio), BM_SETCHECK, m_copyAudio ? BST_CHECKED : BST_UNCHECKED, 0);
        ::SendMessageW(Item(kClipPerFile), BM_SETCHECK, m_clipPerFile ? BST_CHECKED : BST_UNCHECKED, 0);
        GroupRule(m_copyAudio);
        if (m_copyAudio) FillFolders();
        // Comes last because it can overrule the lines above: for a type other than the project it
        // clears m_copyAudio and turns the group off.
        TypeRule(SelectedRow() == 0);
    }
    LayOut();
}

// Always enables the copy box itself, since that is what turns the rest on; a caller that wants it
// grey must disable it afterwards, as TypeRule does.
void CFileSaveDlg::GroupRule(BOOL on) {
    if (const HWND copy = Item(kCopyAudio)) ::EnableWindow(copy, TRUE);
    for (int id : {kClipPerFile, kAudioLabel, kAudioFolder, kBrowseAudio, kProjectLabel, kProjectFolder, kBrowseProject})
        if (const HWND item = Item(id)) ::EnableWindow(item, on ? TRUE : FALSE);
}

void CFileSaveDlg::TypeRule(bool projectType) {
    if (!m_audioGroup) return;
    if (projectType) {
        // After a visit to another type m_copyAudio is FALSE, so back on the project type the box
        // can be clicked again but stays unticked until the user does so.
        GroupRule(m_copyAudio);
        return;
    }
    // The member only: the registry keeps the user's choice.
    m_copyAudio = FALSE;
    ::SendMessageW(Item(kCopyAudio), BM_SETCHECK, BST_UNCHECKED, 0);
    GroupRule(FALSE);
    // Has to follow GroupRule, which has just enabled this box.
    if (const HWND copy = Item(kCopyAudio)) ::EnableWindow(copy, FALSE);
}

// Writes the dialog's folder and an audio folder below it into the two edits, replacing what was
// there. With the name "Audio", "/a/song" gives "/a/song/Audio", and the root "/" gives "/Audio"
// without a doubled slash.
void CFileSaveDlg::FillFolders() {
    const CString folder = file_dialogs::CurrentDialogFolder(*this);
    if (folder.IsEmpty()) return;
    CString audio = folder;
    if (audio.Right(1) != u"/") audio += u"/";
    audio += LoadResString(kAudioFolderName);
    for (const auto& [id, text] : {std::pair<int, CString>{kProjectFolder, folder}, {kAudioFolder, audio}}) {
        const HWND edit = Item(id);
        if (!edit) continue;
        ::SetWindowTextW(edit, text.GetString());
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
    }
}

void CFileSaveDlg::OnTypeChange() {
    if (m_suppress) return;
    CString name = NameText();
    // The star gives the extension something to stand on when the user has typed no name yet.
    if (name.IsEmpty()) name = u"*";
    const int row = SelectedRow();
    m_chosenType = static_cast<DWORD>(row + 1);
    // Rows from 7 on keep the audio group available, just as the project type does.
    const bool project = row == 0 || row >= 7;
    EnsureKnownExtension(name, RowExtension(row), TRUE);
    TypeRule(project);
    SetNameText(name);
}

// Lets a typed extension choose the file type. Each early return leaves the type as it is.
void CFileSaveDlg::OnFileNameChange() {
    if (m_suppress) return;
    const CString path = GetPathName();
    const int dot = path.ReverseFind(u'.');
    if (dot < 0) return;
    const CString extension = path.Mid(dot);
    // The length includes the dot, so an extension of fewer than three letters is taken as not
    // finished.
    if (extension.GetLength() < 4) return;
    const int selected = SelectedRow();
    // Row 7 has an extension of its own, which RowExtension does not know.
    const CString expected = selected == 7 ? CString(LoadResString(kInterchangeExt)) : RowExtension(selected);
    // This test also protects the shared extensions: on row 4 the expected extension already
    // matches, so the selection does not jump to row 3, which RowOfExtension would return.
    if (extension.Compare(expected) == 0) return;
    const int row = RowOfExtension(extension);
    if (row < 0) return;
    m_chosenType = static_cast<DWORD>(row + 1);
    if (const HWND outer = ::GetParent(m_hWnd)) {
        ++m_suppress;
        ::SendDlgItemMessageW(outer, cmb1, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        // Kept equal to the row selected just above, so that the dialog structure and the visible
        // type list agree.
        m_ofn.nFilterIndex = m_chosenType;
        --m_suppress;
    }
    TypeRule(row == 0);
}

void CFileSaveDlg::JumpTo(const CString& folder) {
    // Must be read before the next line, which puts the folder into the same box.
    m_savedName = NameText();
    file_dialogs::TypeFolderIntoNameBox(*this, folder);
    m_pendingFolderJump = 1;
}

void CFileSaveDlg::FolderChosen() {
    CUserPath* folder = file_dialogs::UserFolderOfRow(file_dialogs::SelectedFolderRow(m_hWnd));
    if (!folder || folder->GetPath().IsEmpty()) return;
    // Jumps only to a different folder, because the saved name comes back only through
    // OnFolderChange.
    if (file_dialogs::CurrentDialogFolder(*this).Compare(folder->GetPath()) != 0) JumpTo(folder->GetPath());
}

void CFileSaveDlg::OnFolderChange() {
    if (m_pendingFolderJump) {
        m_pendingFolderJump = 0;
        // Goes through SetNameText, so the returning name does not set off the extension logic.
        SetNameText(m_savedName);
        m_savedName.Empty();
        if (const HWND list = Item(file_dialogs::kFolderList)) ::SetFocus(list);
    }
    // While the copy box is ticked, the two folder edits follow each folder change, whether it
    // came from a jump or from the user.
    if (Item(kCopyAudio) && ::SendMessageW(Item(kCopyAudio), BM_GETCHECK, 0, 0) == BST_CHECKED) FillFolders();
}

// Runs when the project folder edit loses the focus. An empty text is replaced by the dialog's
// folder, an existing folder is accepted as it stands, and a missing one is offered for creation.
void CFileSaveDlg::ProjectFolderLeft() {
    const HWND edit = Item(kProjectFolder);
    if (!edit) return;
    CString text(platform::ui::windowText(edit));
    if (text.IsEmpty()) {
        ::SetWindowTextW(edit, file_dialogs::CurrentDialogFolder(*this).GetString());
        return;
    }
    std::error_code ec;
    if (fs::is_directory(savePath(text), ec)) return;
    // The question goes to the user as a Yes/No box over this dialog.
    const foundation::FolderConfirmHandler previous = foundation::SetFolderConfirmHandler(
        [](const CString& question) { return dialogs::MessageBoxYesNo(question.GetString(), MB_ICONQUESTION, 0) == IDYES; });
    const HRESULT made = CreateFolderPath(text.GetString(), static_cast<int>(kMakeProjectFolder));
    // The handler is set for this one call, so the previous one returns whether or not the folder
    // was made.
    foundation::SetFolderConfirmHandler(previous);
    // A new folder becomes the dialog's folder; after a refusal or an error the focus goes back to
    // the text for another try.
    if (SUCCEEDED(made))
        JumpTo(text);
    else
        ::SetFocus(edit);
}

BOOL CFileSaveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == file_dialogs::kFolderList && code == CBN_SELENDOK) {
        FolderChosen();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        if (id == kCopyAudio) {
            m_copyAudio = ::SendMessageW(Item(kCopyAudio), BM_GETCHECK, 0, 0) == BST_CHECKED ? TRUE : FALSE;
            GroupRule(m_copyAudio);
            if (m_copyAudio) {
                const CString folder = file_dialogs::CurrentDialogFolder(*this);
                // Ticking the box refreshes only the audio folder; the project folder edit keeps
                // its text.
                if (!folder.IsEmpty() && Item(kAudioFolder))
                    ::SetWindowTextW(Item(kAudioFolder),
                                     (folder + (folder.Right(1) == u"/" ? u"" : u"/") + LoadResString(kAudioFolderName))
                                         .GetString());
            }
            // Stored on the click, not on OK, so the choice outlasts a cancelled dialog.
            writeSaveAs(u"CopyAudio", m_copyAudio);
            return TRUE;
        }
        if (id == kClipPerFile) {
            m_clipPerFile = ::SendMessageW(Item(kClipPerFile), BM_GETCHECK, 0, 0) == BST_CHECKED ? TRUE : FALSE;
            writeSaveAs(u"ClipPerFile", m_clipPerFile);
            return TRUE;
        }
        if (id == kBrowseAudio || id == kBrowseProject) {
            const HWND edit = Item(id == kBrowseAudio ? kAudioFolder : kProjectFolder);
            if (!edit) return TRUE;
            ::SetFocus(edit);
            CString path(platform::ui::windowText(edit));
            if (BrowseForFolderWithTitleId(m_hWnd, id == kBrowseAudio ? kSaveAudioFolderTitle : kSaveProjectFolderTitle, path, 0,
                                           TRUE)) {
                // The audio folder is only a text to fill in, whereas a project folder also moves
                // the dialog there, and OnFolderChange then refreshes the edits if the copy box is
                // ticked.
                if (id == kBrowseAudio)
                    ::SetWindowTextW(edit, path.GetString());
                else
                    JumpTo(path);
            }
            return TRUE;
        }
    }
    if (id == kProjectFolder && code == EN_KILLFOCUS) {
        ProjectFolderLeft();
        return TRUE;
    }
    return CFolderListFileDialog::OnCommand(wParam, lParam);
}

// Follows the framework's rule that a nonzero result keeps the dialog open, which is how refuse()
// sends the user back to the audio folder.
BOOL CFileSaveDlg::OnFileNameOK() {
    const HWND audioEdit = Item(kAudioFolder);
    // Taken before the tests, so m_audioFolder holds the edit's text even when no audio is copied.
    m_audioFolder = audioEdit ? CString(platform::ui::windowText(audioEdit)) : CString();
    if (!shell::GetAllowPerProjectAudio() || !m_copyAudio || m_audioFolder.IsEmpty())
        return CFolderListFileDialog::OnFileNameOK();
    auto refuse = [&](const CString& text) {
        ::SetFocus(audioEdit);
        dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, 0);
        // The message box took the focus away, and the edit may have been destroyed while it was
        // up, hence the test.
        if (::IsWindow(audioEdit)) ::SetFocus(audioEdit);
        return TRUE;
    };
    if (hasWildcard(m_audioFolder)) return refuse(LoadResString(kBadAudioName));
    std::error_code ec;
    const fs::path folder = savePath(m_audioFolder);
    if (fs::is_directory(folder, ec)) {
        const auto perms = fs::status(folder, ec).permissions();
        // The owner's write bit decides: mode 0755 passes and 0555 is refused.
        if ((perms & fs::perms::owner_write) == fs::perms::none) {
            CString text;
            text.Format(LoadResString(kReadOnlyAudio), m_audioFolder.GetString());
            return refuse(text);
        }
    } else if (!fs::create_directories(folder, ec) && !fs::is_directory(folder)) {
        // Reached only if the folder is still not there: create_directories also returns false for
        // one that already exists, which is why is_directory is asked again. The system's reason
        // goes on a line of its own in the message.
        const std::u16string reason = platform::text::fromUtf8(ec ? ec.message() : std::string());
        CString text;
        text.Format(LoadResString(kAudioNotMade), m_audioFolder.GetString(), (u"\n" + reason).c_str());
        return refuse(text);
    }
    return CFolderListFileDialog::OnFileNameOK();
}

void CFileSaveDlg::LayOut() {
    using file_dialogs::ColumnPlace;
    file_dialogs::LayOutExtraControls(*this,
                                      {{file_dialogs::kFolderList, ColumnPlace::kSpan},
                                       {kCopyAudio, ColumnPlace::kLabel},
                                       {kAudioFolder, ColumnPlace::kSpan},
                                       {kProjectFolder, ColumnPlace::kSpan},
                                       {kAudioLabel, ColumnPlace::kLabel},
                                       {kProjectLabel, ColumnPlace::kLabel},
                                       {kBrowseAudio, ColumnPlace::kRightOfColumn},
                                       {kBrowseProject, ColumnPlace::kRightOfColumn}},
                                      kClipPerFile, kCopyAudio);
}
