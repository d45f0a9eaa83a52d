/*
 * Lists the audio files of one folder that no project refers to, and plays or deletes them. Search
 * gathers the references of the open projects, then the folder's candidates, then the references
 * of the project files on the drives, and shows the candidates left over. A project file that
 * cannot be opened ends the search without a list, while one that opens but fails to read is kept
 * in m_badFiles and shown at the end. Playing uses one MCI device under the alias wave: TogglePlay
 * starts or stops it, and the notification message leads to PlaybackEnded, which closes it.
 * m_playing tells whether that device is in use.
 */
#include "ui/dialogs/media/clean_audio_disk_dlg.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "audio/data/aud_data_section.h"
#include "audio/data/file_sys_shortcuts.h"
#include "files/project_audio_refs.h"
#include "foundation/persist/stream_file.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "platform/system/mci.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/dialogs/media/drive_search.h"
#include "ui/dialogs/media/unused_audio.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kRecurseKey = u"CleanAudioFolder";
constexpr const char16_t* kRecurseValue = u"Recurse";
constexpr const char16_t* kProjectPatterns[] = {u".qzp", u".qzt", u".wrk", u".tpl"};

std::vector<CQuorvaneDoc*> OpenProjects() {
    std::vector<CQuorvaneDoc*> projects;
    if (CWinApp* app = AfxGetApp()) {
        for (CDocTemplate* docTemplate : app->GetDocTemplates())
            for (CDocument* doc : docTemplate->GetDocuments())
                if (auto* project = dynamic_cast<CQuorvaneDoc*>(doc)) projects.push_back(project);
    }
    return projects;
}

// The name must be longer than the extension, so a file called just .wrk does not match, while
// SONG.WRK does, since case is ignored.
bool HasExtension(const std::u16string& name, const char16_t* ext) {
    const std::u16string_view e(ext);
    return name.size() > e.size() &&
           platform::text::equalNoCase(std::u16string_view(name).substr(name.size() - e.size()), e);
}

std::u16string Loaded(UINT id) { return resources::loadString(id); }

}  // namespace

CBadFilesDlg::CBadFilesDlg(std::vector<std::u16string> paths, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_paths(std::move(paths)) {}

BOOL CBadFilesDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    for (const std::u16string& path : m_paths)
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
    return TRUE;
}

CCleanAudioDiskDlg::CCleanAudioDiskDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {}

CCleanAudioDiskDlg::~CCleanAudioDiskDlg() = default;

HWND CCleanAudioDiskDlg::Item(int id) const { return ::GetDlgItem(m_hWnd, id); }

BOOL CCleanAudioDiskDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    m_allowFolders = shell::GetAllowPerProjectAudio() != FALSE;
    m_folder.Empty();
    m_recurse = FALSE;
    // Folder and recurse flag can be chosen only when per-project audio is allowed. Otherwise the
    // global audio folder is used, the stored flag is not read, and the three controls are
    // disabled below.
    if (m_allowFolders) {
        if (auto* seq = dynamic_cast<CSeq*>(GetActiveSeq())) m_folder = GetProjectAudioFiles().GetAudioFolder(seq).c_str();
        CAppRegKey key(kRecurseKey, 0, kRegRootCurrentUser, FALSE);
        m_recurse = key.IsOpen() && key.GetDWord(kRecurseValue, 0) != 0 ? TRUE : FALSE;
    }
    // Also needed with per-project audio allowed, when there is no active project or its folder
    // comes back empty.
    if (m_folder.IsEmpty()) m_folder = GetProjectAudioFiles().GetGlobalAudioFolder().c_str();
    ::SetDlgItemTextW(m_hWnd, kFolder, m_folder.GetString());
    ::CheckDlgButton(m_hWnd, kRecurse, m_recurse ? BST_CHECKED : BST_UNCHECKED);
    if (!m_allowFolders) {
        for (const int id : {kFolder, kBrowse, kRecurse}) ::EnableWindow(Item(id), FALSE);
    }
    EnableFileButtons(FALSE);
    return TRUE;
}

void CCleanAudioDiskDlg::EnableFileButtons(BOOL enable) {
    for (const int id : {kPlay, kSelectAll, kDelete}) ::EnableWindow(Item(id), enable);
}

BOOL CCleanAudioDiskDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) != BN_CLICKED) return CGenDialog::OnCommand(wParam, lParam);
    switch (LOWORD(wParam)) {
        case kSearch:
            if (dialogs::MessageBoxOkCancelById(kConfirmSearch, MB_ICONEXCLAMATION) != IDOK) {
                // Declining the question closes the whole dialog and not just the search.
                EndDialog(IDCANCEL);
                return TRUE;
            }
            Search();
            return TRUE;
        case kPlay:
            TogglePlay();
            return TRUE;
        case kDelete:
            DeleteSelected();
            ::SetFocus(m_hWnd);
            return TRUE;
        case kBrowse: {
            ::SetFocus(Item(kFolder));
            const std::u16string title = Loaded(kBrowseTitle);
            std::u16string chosen;
            const std::u16string current = platform::ui::windowText(Item(kFolder));
            if (platform::ui::PickFolderW(m_hWnd, title.c_str(), current.c_str(), TRUE, &chosen))
                ::SetDlgItemTextW(m_hWnd, kFolder, chosen.c_str());
            return TRUE;
        }
        case kRecurse: {
            m_recurse = ::IsDlgButtonChecked(m_hWnd, kRecurse) == BST_CHECKED ? TRUE : FALSE;
            // Stored at the click, so the choice is kept whether or not a search follows.
            CAppRegKey key(kRecurseKey, 1, kRegRootCurrentUser, FALSE);
            key.SetDWord(kRecurseValue, m_recurse ? 1 : 0);
            return TRUE;
        }
        default:
            return CGenDialog::OnCommand(wParam, lParam);
    }
}

std::vector<std::u16string> CCleanAudioDiskDlg::Candidates(const std::u16string& folder, bool recurse) const {
    std::vector<std::u16string> found;
    std::u16string top = folder;
    while (top.size() > 1 && top.back() == u'/') top.pop_back();
    // The slashes at the end are cut off first, because the skipped folder is given without them
    // and the two texts are compared as they stand.
    if (top == media_dialogs::SkippedCacheFolder()) return found;
    media_dialogs::FolderSearch search;
    bool first = true;
    search.files = [&](const std::u16string& where, const std::vector<std::u16string>& files) {
        for (const std::u16string& name : files)
            if (media_dialogs::IsCandidateAudioName(name)) found.push_back(where + name);
        // Without the recurse flag only the folder itself is listed.
        const bool more = recurse || !first;
        // In a flat search the first call, the one for the folder itself, returns false and so
        // ends the walk before a subfolder is entered. The files of that folder are already in
        // found by then.
        first = false;
        return recurse ? true : more;
    };
    media_dialogs::SearchFolderTree(top, search);
    return found;
}

// True lets the search go on, even after a file that failed to read: that one is only noted in
// m_badFiles.
bool CCleanAudioDiskDlg::ExamineProject(const std::u16string& path, std::vector<std::u16string>* referenced) {
    CStreamFile file;
    if (!file.Open(fs::path(platform::text::toUtf8(path)), CStreamFile::Mode::kRead)) {
        const std::u16string text = Loaded(kCannotOpen) + u" " + path;
        dialogs::MessageBoxWithHelp(text.c_str(), MB_ICONEXCLAMATION, kHelpProblem);
        return false;
    }
    std::error_code ec;
    // An empty file has no references to give and is not noted as bad. If the size cannot be
    // found, ec is set and the reader below decides.
    if (fs::file_size(fs::path(platform::text::toUtf8(path)), ec) == 0 && !ec) return true;
    const AudioSectionLister lister = [](IStream* stream, const std::u16string& folder,
                                         std::vector<std::u16string>* paths) {
        return ListAudioDataFiles(stream, paths, nullptr, folder) != 0;
    };
    if (OpenBundleOrLegacy(&file, lister, referenced) != CSeq::kFileResultSuccess) m_badFiles.push_back(path);
    return true;
}

void CCleanAudioDiskDlg::Search() {
    CWaitCursorScope wait;
    std::vector<std::u16string> referenced;
    // The reference list counts only what each project uses itself, not what its undo steps or the
    // clipboard hold. Both are emptied, so that neither can bring back audio whose file is then
    // deleted. After a search the open projects therefore cannot undo earlier edits.
    for (CQuorvaneDoc* project : OpenProjects()) {
        if (CUndoHistory* history = project->GetUndoHistory()) history->Clear();
        // What an open project uses now counts, saved or not.
        if (CSeq* seq = project->GetSeq()) {
            const std::vector<std::u16string> used = GetProjectAudioFiles().CollectAudioFilePaths(seq);
            referenced.insert(referenced.end(), used.begin(), used.end());
        }
    }
    ClearClipboardSeq();
    m_folder = platform::ui::windowText(Item(kFolder)).c_str();
    m_recurse = ::IsDlgButtonChecked(m_hWnd, kRecurse) == BST_CHECKED ? TRUE : FALSE;
    ::SetFocus(m_hWnd);
    ::SendMessageW(Item(kFiles), LB_RESETCONTENT, 0, 0);
    // List, buttons and bad files are reset before the folder is checked, so an early return
    // leaves no rows of an older search to play or delete.
    EnableFileButtons(FALSE);
    m_badFiles.clear();

    const std::u16string folder = m_folder.str();
    if (folder.empty()) return;
    std::error_code ec;
    if (!fs::is_directory(fs::path(platform::text::toUtf8(folder)), ec)) {
        CString text;
        text.Format(Loaded(kNoFolder).c_str(), folder.c_str());
        dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, 0);
        return;
    }
    // Taken before the long walk over the drives, so a file that appears in the folder meanwhile
    // is not offered.
    std::vector<std::u16string> candidates = Candidates(folder, m_recurse != FALSE);

    media_dialogs::FolderSearch search;
    bool aborted = false;
    // A false return stops the walk of one drive only; aborted tells the loop over the drives to
    // stop as well.
    search.files = [&](const std::u16string& where, const std::vector<std::u16string>& files) {
        for (const char16_t* pattern : kProjectPatterns) {
            for (const std::u16string& name : files) {
                if (!HasExtension(name, pattern)) continue;
                if (!ExamineProject(where + name, &referenced)) {
                    aborted = true;
                    return false;
                }
            }
        }
        return true;
    };
    search.enteringFolder = [this](const std::u16string& where) {
        CString text;
        text.Format(Loaded(kSearching).c_str(), where.c_str());
        ::SetDlgItemTextW(m_hWnd, kStatus, text.GetString());
    };
    // A negative start setting is raised to 0, and indices without a drive give an empty root and
    // are passed over.
    for (int drive = std::max(0, media_dialogs::DriveScanStart(u"CleanAudioDisk")); drive < media_dialogs::kDriveCount;
         ++drive) {
        const std::u16string root = media_dialogs::DriveRoot(drive);
        if (root.empty()) continue;
        media_dialogs::SearchFolderTree(root, search);
        if (aborted) break;
    }
    // With part of the references missing, files in use would look unused, so no list is shown at
    // all.
    if (aborted) {
        m_badFiles.clear();
        ::SetDlgItemTextW(m_hWnd, kStatus, u"");
        return;
    }

    const std::vector<std::u16string> unused = media_dialogs::UnusedAudioFiles(std::move(candidates), std::move(referenced));
    const HWND list = Item(kFiles);
    std::size_t longest = 0;
    for (const std::u16string& path : unused) {
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
        longest = std::max(longest, path.size());
    }
    // The list scrolls sideways only as far as it is told. The longest path times the average
    // character width estimates that: 80 characters of 7 pixels make 560. Without metrics the
    // width is 0 and counts as 1.
    TEXTMETRICW metrics{};
    if (HDC dc = ::GetDC(list)) {
        ::GetTextMetricsW(dc, &metrics);
        ::ReleaseDC(list, dc);
    }
    ::SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(longest * std::max<LONG>(1, metrics.tmAveCharWidth)), 0);
    // Row 0 gets both the selection and the caret, because DeleteSelected works on the selected
    // rows and TogglePlay on the caret row.
    if (!unused.empty()) {
        ::SendMessageW(list, LB_SETSEL, TRUE, 0);
        ::SendMessageW(list, LB_SETCARETINDEX, 0, 0);
        EnableFileButtons(TRUE);
    }
    CString count;
    count.Format(Loaded(kCountText).c_str(), static_cast<int>(unused.size()));
    ::SetDlgItemTextW(m_hWnd, kStatus, count.GetString());

    if (!m_badFiles.empty()) {
        // Over this dialog, so that it is the active window again afterwards.
        CBadFilesDlg bad(m_badFiles, this);
        bad.DoModal();
    }
    m_badFiles.clear();
}

void CCleanAudioDiskDlg::TogglePlay() {
    if (m_playing) {
        // Only asks the device to stop. The notify flag brings MM_MCINOTIFY to this window, and
        // PlaybackEnded then closes the device and resets m_playing and the buttons.
        mciSendStringW(u"stop wave notify", nullptr, 0, m_hWnd);
    } else {
        const HWND list = Item(kFiles);
        const LRESULT caret = ::SendMessageW(list, LB_GETCARETINDEX, 0, 0);
        const LRESULT length = caret >= 0 ? ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(caret), 0) : -1;
        if (length > 0) {
            // One character more than the length, for the zero that LB_GETTEXT writes; the resize
            // drops it again.
            std::u16string path(static_cast<std::size_t>(length) + 1, u'\0');
            ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(caret), reinterpret_cast<LPARAM>(path.data()));
            path.resize(static_cast<std::size_t>(length));
            // The state changes before the device is opened and is taken back below if that fails.
            // The play button stays enabled, as it now serves to stop the sound.
            m_playing = true;
            ::SetDlgItemTextW(m_hWnd, kPlay, Loaded(kStopCaption).c_str());
            for (const int id : {kSearch, kSelectAll, kDelete}) ::EnableWindow(Item(id), FALSE);
            // The quotes keep a path with blanks in one piece. The alias is the name by which the
            // play, stop and close commands find the device.
            const std::u16string open = u"open waveaudio!\"" + path + u"\" alias wave";
            bool failed = false;
            if (mciSendStringW(open.c_str(), nullptr, 0, nullptr) != 0) {
                dialogs::MessageBoxWithHelp(Loaded(kCannotPreview).c_str(), MB_ICONEXCLAMATION, 0);
                failed = true;
            } else if (mciSendStringW(u"play wave notify", nullptr, 0, m_hWnd) != 0) {
                failed = true;
            }
            if (failed) {
                // Matters when the open worked but the play did not: the alias would stay in use
                // and the next open under it would fail.
                mciSendStringW(u"close wave", nullptr, 0, nullptr);
                m_playing = false;
                ::SetDlgItemTextW(m_hWnd, kPlay, Loaded(kPlayCaption).c_str());
                for (const int id : {kSearch, kSelectAll, kDelete}) ::EnableWindow(Item(id), TRUE);
            }
        }
    }
    ::SetFocus(Item(kFiles));
}

// Runs for a sound that reached its end as well as for one that was stopped.
void CCleanAudioDiskDlg::PlaybackEnded() {
    m_playing = false;
    mciSendStringW(u"close wave", nullptr, 0, nullptr);
    ::SetDlgItemTextW(m_hWnd, kPlay, Loaded(kPlayCaption).c_str());
    for (const int id : {kSearch, kSelectAll, kDelete}) ::EnableWindow(Item(id), TRUE);
}

LRESULT CCleanAudioDiskDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY) {
        PlaybackEnded();
        return 0;
    }
    // The window is going away, so the stop asks for no notification and the device is closed at
    // once. Otherwise it would stay open after the dialog.
    if (message == WM_DESTROY && m_playing) {
        mciSendStringW(u"stop wave", nullptr, 0, nullptr);
        mciSendStringW(u"close wave", nullptr, 0, nullptr);
        m_playing = false;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CCleanAudioDiskDlg::DeleteSelected() {
    if (dialogs::MessageBoxOkCancel(Loaded(kConfirmDelete).c_str(), MB_ICONEXCLAMATION, kConfirmDelete) != IDOK) return;
    const HWND list = Item(kFiles);
    // On an error the count is negative and is taken as an empty selection.
    const LRESULT selected = ::SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    std::vector<int> rows(static_cast<std::size_t>(std::max<LRESULT>(0, selected)));
    if (!rows.empty())
        ::SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(rows.size()), reinterpret_cast<LPARAM>(rows.data()));
    // The rows are deleted from the last to the first, since a removed row moves those below it
    // up. With rows 1 and 4 chosen, 4 goes first and 1 keeps its number; the other way round, the
    // old row 4 would have become row 3.
    std::sort(rows.begin(), rows.end());
    bool someKept = false;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(*it), 0);
        if (length < 0) continue;
        std::u16string path(static_cast<std::size_t>(length) + 1, u'\0');
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(*it), reinterpret_cast<LPARAM>(path.data()));
        path.resize(static_cast<std::size_t>(length));
        // A row leaves the list only when its file was removed. After a failure the row stays and
        // the loop goes on with the next file.
        if (FileSysRemove(path.c_str())) {
            ::SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(*it), 0);
        } else {
            CString text;
            text.Format(Loaded(kCannotDelete).c_str(), path.c_str());
            dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, kHelpProblem);
            someKept = true;
        }
    }
    EnableFileButtons(someKept ? TRUE : FALSE);
}
