/*
 * Fills a start-up dialog with picture buttons and the recent projects, and turns a click into
 * messages. Each button posts the dialog's own OK and then a command for the main window, so the
 * work starts only after the click handler has returned. The recent list and the application's
 * recent-file list share their indexes: the text shown may be shortened, and the full path is
 * looked up again by position. For a recent project the message carries a heap copy of the path,
 * which the receiver takes over through TakeOpenRecentPath.
 */
#include "ui/framework/dialogs/quick_start_dlg.h"

#include <filesystem>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/recent_files.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

// The recent entry as the list shows it: relative to the current folder when it lies inside it.
CString displayNameOf(const CString& path) {
    // The error-code overload keeps a missing or unreadable current folder from throwing; the full
    // path is shown then.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return path;
    std::u16string folder = current.u16string();
    if (folder.empty()) return path;
    // The closing slash makes the prefix end at a folder boundary. With /work/songs as the current
    // folder, /work/songs/a.mid becomes a.mid, while /work/songs2/a.mid keeps its full path.
    if (folder.back() != u'/') folder += u'/';
    const std::u16string full = path.GetString();
    if (full.size() > folder.size() && full.compare(0, folder.size(), folder) == 0)
        return CString(full.substr(folder.size()).c_str());
    return path;
}

// Null without an application object, so callers have to test the result.
CRecentFileList* recentFiles() {
    CBaseApp* app = GetBaseApp();
    return app ? app->GetRecentFileList() : nullptr;
}

}  // namespace

// Call it once per message: a second call with the same lParam would give one string two owners.
std::unique_ptr<CString> TakeOpenRecentPath(LPARAM lParam) {
    return std::unique_ptr<CString>(reinterpret_cast<CString*>(lParam));
}

CQuickStartDlg::CQuickStartDlg(UINT newProjectCommand, DWORD helpContext, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_newProjectCommand(newProjectCommand), m_helpContext(helpContext) {}

CQuickStartDlg::~CQuickStartDlg() = default;

void CQuickStartDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kShowAtStartup, m_bShowAtStartup);
}

BOOL CQuickStartDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const struct {
        int button;
        int bitmap;
    } pictures[] = {{kOpen, 16047}, {kOpenRecent, 16048}, {kNew, 16049}, {kHelp, 16050}};
    for (const auto& p : pictures) {
        void* image = LoadImageW(nullptr, MAKEINTRESOURCEW(p.bitmap), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
        // A bitmap that cannot be loaded leaves its button without a picture but still usable.
        if (image)
            ::SendMessageW(::GetDlgItem(m_hWnd, p.button), BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    }

    const HWND combo = ::GetDlgItem(m_hWnd, kRecentList);
    int added = 0;
    if (CRecentFileList* recent = recentFiles()) {
        for (int i = 0; i < recent->GetSize(); ++i) {
            const CString& path = (*recent)[i];
            // Stops at the first empty entry instead of skipping it, so that position n in the
            // combo stays entry n of the recent list, which OnButton relies on. For the same
            // reason the combo must not sort its strings.
            if (path.IsEmpty()) break;
            const CString shown = displayNameOf(path);
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.GetString()));
            ++added;
        }
    }
    // Selects the first entry so that the open-recent button has a choice from the start; with
    // nothing to list, both controls are disabled.
    if (added > 0) {
        ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
    } else {
        ::EnableWindow(::GetDlgItem(m_hWnd, kOpenRecent), FALSE);
        ::EnableWindow(combo, FALSE);
    }
    return TRUE;
}

BOOL CQuickStartDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // Only clicks on the four picture buttons are taken here. The IDOK that OnButton posts goes on
    // to the base class.
    if (HIWORD(wParam) == BN_CLICKED && (id == kNew || id == kOpen || id == kOpenRecent || id == kHelp)) {
        OnButton(id);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// The close is posted before the choice is looked at, so the dialog closes even when no usable
// recent entry is selected.
void CQuickStartDlg::OnButton(int id) {
    ::PostMessageW(m_hWnd, WM_COMMAND, IDOK, 0);
    CWnd* main = AfxGetMainWnd();
    const HWND target = main ? main->m_hWnd : nullptr;
    switch (id) {
    case kNew:
        ::PostMessageW(target, WM_COMMAND, MAKEWPARAM(m_newProjectCommand, kCommandCode), 0);
        break;
    case kOpen:
        ::PostMessageW(target, WM_COMMAND, MAKEWPARAM(kFileOpenCommand, kCommandCode), 0);
        break;
    case kOpenRecent: {
        const LRESULT selected = ::SendMessageW(::GetDlgItem(m_hWnd, kRecentList), CB_GETCURSEL, 0, 0);
        CRecentFileList* recent = recentFiles();
        // CB_GETCURSEL gives -1 when nothing is selected, and the upper bound guards against a
        // recent list that has become shorter since the combo was filled.
        if (!recent || selected < 0 || selected >= recent->GetSize()) break;
        const CString& path = (*recent)[static_cast<int>(selected)];
        if (path.IsEmpty()) break;
        // A copy of its own: the main window opens the project, which rewrites the list.
        auto copy = std::make_unique<CString>(path);
        // Ownership passes to the message only when posting succeeded; otherwise the unique_ptr
        // still holds the copy and frees it.
        if (target && ::PostMessageW(target, kOpenRecentMessage, 0, reinterpret_cast<LPARAM>(copy.get())))
            copy.release();
        break;
    }
    case kHelp:
        ::PostMessageW(target, kCommandHelp, 0, static_cast<LPARAM>(m_helpContext));
        break;
    default:
        break;
    }
}
