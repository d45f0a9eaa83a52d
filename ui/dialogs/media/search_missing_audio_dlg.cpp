/*
 * Runs a file search on a worker thread and feeds its results to a list view through a locked
 * queue. OnInitDialog starts Search, whose callbacks store rows and the current folder under
 * m_queueLock and post kWakeMessage. WindowProc answers with TakeQueued, which empties the queue
 * and, once it sees m_ended, calls SearchEnded to join the thread. m_searching is used by the UI
 * thread alone; m_cancel is atomic because both threads use it.
 */
#include "ui/dialogs/media/search_missing_audio_dlg.h"

#include "foundation/text/path_utils.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/media/drive_search.h"

namespace {

constexpr int kListWidthWithoutList = 566;
constexpr unsigned kLabelChars = 48;

}  // namespace

CSearchMissingAudioDlg::CSearchMissingAudioDlg(const std::u16string& fileName, const std::u16string& label,
                                               CWnd* parent)
    : CGenDialog(kTemplate, parent), m_fileName(fileName), m_labelText(label.c_str()) {}

CSearchMissingAudioDlg::~CSearchMissingAudioDlg() {
    // The dialog never ends while searching; this only guards a window that failed to open.
    m_cancel.store(true);
    // Destroying a std::thread that is still joinable terminates the program.
    if (m_worker.joinable()) m_worker.join();
}

BOOL CSearchMissingAudioDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    int width = kListWidthWithoutList;
    if (list) {
        RECT client{};
        ::GetClientRect(list, &client);
        width = (client.right - client.left) - ::GetSystemMetrics(SM_CXVSCROLL);
        const std::u16string titles[2] = {resources::loadString(kFileColumn), resources::loadString(kFolderColumn)};
        const int widths[2] = {width / 3, width - width / 3};
        for (int column = 0; column < 2; ++column) {
            LVCOLUMNW c{};
            c.cx = widths[column];
            std::u16string title = titles[column];
        c.pszText = title.data();
        c.iSubItem = column;
            ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
        }
    }
    ::SetDlgItemTextW(m_hWnd, kLabel, m_labelText.GetString());
    // Set before the thread starts, because Post reads the handle on the worker without a lock.
    m_target = m_hWnd;
    m_cancel.store(false);
    // std::thread throws when the system cannot start a thread. The dialog then stays open with
    // m_searching false, so OK and Cancel close it at once.
    try {
        m_worker = std::thread([this] { Search(); });
    } catch (...) {
        return TRUE;
    }
    // The worker may already have posted, but its message waits for the message loop, so
    // TakeQueued cannot run before this flag is set.
    m_searching = true;
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, FALSE);
    const HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    if (cancel) {
        ::SetWindowTextW(cancel, resources::loadString(kStopCaption).c_str());
        ::SetFocus(cancel);
    }
    // FALSE tells the dialog manager to leave the focus where it was put here.
    return FALSE;
}

// Posting returns without waiting for the dialog. With a send, the worker's last call would wait
// for SearchEnded while SearchEnded waits in join for the worker: a deadlock.
void CSearchMissingAudioDlg::Post() { ::PostMessageW(m_target, kWakeMessage, 0, 0); }

void CSearchMissingAudioDlg::Search() {
    using namespace media_dialogs;
    const int start = DriveScanStart(u"LocateMissingAudio");
    FolderSearch search;
    search.cancel = &m_cancel;
    search.files = [this](const std::u16string& folder, const std::vector<std::u16string>& files) {
        // The lock is held for one row at a time, and a single wake-up covers all matches of the
        // folder.
        bool found = false;
        for (const std::u16string& name : files) {
            if (!platform::text::equalNoCase(name, m_fileName)) continue;
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_rows.emplace_back(name, folder);
            found = true;
        }
        if (found) Post();
        return true;
    };
    search.enteringFolder = [this](const std::u16string& folder) {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            // While a wake-up is outstanding only the stored folder is replaced. A fast walk
            // through thousands of folders thus keeps at most one folder notice waiting instead of
            // flooding the message queue.
            m_folderShown = folder;
            if (m_folderChanged) return;  // the dialog has not taken the last one yet
            m_folderChanged = true;
        }
        Post();
    };
    // A negative start begins at drive 0; a start of 2 leaves out drives 0 and 1. Drives with an
    // empty root are passed over.
    for (int drive = start < 0 ? 0 : start; drive < kDriveCount && !m_cancel.load(); ++drive) {
        const std::u16string root = DriveRoot(drive);
        if (!root.empty()) SearchFolderTree(root, search);
    }
    {
        // Set after the last row is queued, whether the drives ran out or the user cancelled.
        // TakeQueued reads rows and flag under one lock, so when it sees the end it also has the
        // remaining rows.
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_ended = true;
    }
    Post();
}

void CSearchMissingAudioDlg::TakeQueued() {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    std::u16string folder;
    bool folderChanged = false, ended = false;
    {
        // Everything is taken in one short locked step and the window calls follow outside it, so
        // list updates do not hold up the worker. A wake-up that finds the queue already emptied
        // does no harm.
        std::lock_guard<std::mutex> guard(m_queueLock);
        rows.swap(m_rows);
        folder = m_folderShown;
        folderChanged = m_folderChanged;
        m_folderChanged = false;
        ended = m_ended;
    }
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    for (auto& [name, where] : rows) {
        if (!list) break;
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = name.data();
        // The folder cell is addressed by the row the insert returns, since a sorting list may
        // place the item elsewhere than at the requested index.
        const auto row = static_cast<WPARAM>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        LVITEMW sub{};
        sub.iSubItem = 1;
        sub.pszText = where.data();
        ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
    }
    if (folderChanged && !ended) {
        CString shown;
        CompactPathEx(&shown, folder.c_str(), kLabelChars, 0);
        ::SetDlgItemTextW(m_hWnd, kLabel, shown.GetString());
    }
    // m_ended stays set, so m_searching is what keeps a late wake-up from ending the search twice.
    if (ended && m_searching) SearchEnded();
}

void CSearchMissingAudioDlg::SearchEnded() {
    // This wait is short: after setting m_ended the worker has only its final Post left.
    if (m_worker.joinable()) m_worker.join();
    if (const HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL))
        ::SetWindowTextW(cancel, resources::loadString(kDoneCaption).c_str());
    ::SetDlgItemTextW(m_hWnd, kLabel, m_labelText.GetString());
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    // The first row is preselected so that OK works straight away. With no rows OK stays disabled.
    if (list && ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, TRUE);
    }
    m_searching = false;
}

LRESULT CSearchMissingAudioDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
        TakeQueued();
        return 0;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

// Both strings stay empty unless exactly one row is selected, yet the dialog still ends with IDOK.
// The caller must therefore test m_folderChosen and not only the dialog's result.
void CSearchMissingAudioDlg::OnOK() {
    if (m_searching) return;
    m_folderChosen.Empty();
    m_nameChosen.Empty();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    if (list && ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1) {
        // Starting from -1 makes the query include row 0.
        const LRESULT row = ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
        if (row >= 0) {
            WCHAR text[1024] = {};
            LVITEMW item{};
            item.iSubItem = 1;
            item.pszText = text;
            item.cchTextMax = 1024;
            ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            m_folderChosen = text;
            WCHAR name[1024] = {};
            LVITEMW first{};
            first.pszText = name;
            first.cchTextMax = 1024;
            ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&first));
            m_nameChosen = name;
        }
    }
    EndDialog(IDOK);
}

// After a stop the rows found so far remain available for OK. Closing takes another Cancel, once
// SearchEnded has cleared m_searching.
void CSearchMissingAudioDlg::OnCancel() {
    if (m_searching) {
        m_cancel.store(true);
        return;
    }
    CGenDialog::OnCancel();
}
