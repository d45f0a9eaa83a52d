/*
 * Builds a list of template names from the files in one folder, lets the user pick one, and hands
 * the pick back in m_selectedEntry. The setting behind PerProjectOption splits the dialog in two:
 * with it, m_ganged is attached to three edits and driven from OnCommand; without it, Shrink hides
 * that group and closes up the window. FillList has to run before any exchange that selects a row.
 * On OK the exchange comes first and m_ganged.Commit second, and a failure of either keeps the
 * dialog open.
 */
#include "ui/dialogs/files/file_new_dlg.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

fs::path newDlgPath(const CString& path) { return fs::path(platform::text::toUtf8(path.str())); }

// Folds the ASCII letters alone, so accented letters must match exactly.
char16_t newDlgFolded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether the name matches the pattern ('*' any run, '?' one character), case folded.
bool newDlgMatches(const std::u16string& name, std::size_t n, const std::u16string& pattern, std::size_t p) {
    // Pattern "a*.x" against "AB.X": 'a' matches 'A', then '*' tries the rest ".x" at "B.X", which
    // fails, and at ".X", which succeeds.
    while (p < pattern.size()) {
        if (pattern[p] == u'*') {
            // k runs up to and including name.size(), so '*' can stand for nothing at all and can
            // also take the whole tail.
            for (std::size_t k = n; k <= name.size(); ++k)
                if (newDlgMatches(name, k, pattern, p + 1)) return true;
            // The recursion has tried each possible length for this '*', so no other split is
            // left.
            return false;
        }
        if (n >= name.size()) return false;
        if (pattern[p] != u'?' && newDlgFolded(pattern[p]) != newDlgFolded(name[n])) return false;
        ++n;
        ++p;
    }
    // With the pattern used up, the name must be used up too: "a" does not match "ab".
    return n == name.size();
}

// Returns the text of one row. LB_GETTEXTLEN gives LB_ERR (-1) for a bad index, which is taken as
// length 0, so the buffer still has room for the terminator.
std::u16string newDlgLine(HWND list, LRESULT index) {
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // Cuts the string at its first null, dropping the extra place kept for the terminator.
    text.resize(std::u16string(text.c_str()).size());
    return text;
}

// Gives a control's rectangle in the dialog's client coordinates, which SetWindowPos expects for a
// child window.
RECT newDlgRect(HWND dialog, HWND control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ::MapWindowPoints(nullptr, dialog, corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

CFileNewDlg::CFileNewDlg(CWnd* parent, const CString& templatesFolder)
    : CGenDialog(kTemplate, parent), m_templatesFolder(templatesFolder) {}

HWND CFileNewDlg::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

bool CFileNewDlg::PerProjectOption() const { return shell::GetAllowPerProjectAudio() != FALSE; }

BOOL CFileNewDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Without its list the dialog has nothing to offer, so it closes as if cancelled.
    if (!m_list.SubclassDlgItem(kTemplateList, this)) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // The rows must exist before UpdateData(FALSE) below, because DoDataExchange looks up
    // m_selectedEntry among them.
    FillList();
    if (PerProjectOption()) {
        // Replaces whatever the member held, so with the option on the box starts checked.
        // GroupRule reads this member and passes the state on to m_ganged, so both this line and
        // Attach come before it.
        m_perProjectAudio = 1;
        UpdateData(FALSE);
        m_ganged.Attach(this, CGangedProj::kNameEdit, CGangedProj::kProjectFolderEdit, CGangedProj::kAudioFolderEdit);
        GroupRule(TRUE);
    } else {
        Shrink();
    }
    return TRUE;
}

void CFileNewDlg::FillList() {
    const HWND list = m_list.GetSafeHwnd();
    CString folder = m_templatesFolder;
    if (folder.IsEmpty()) {
        if (auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp()))
            folder = app->GetUserFolder(CQuorvaneApp::kTplFolder).GetCurrentPath();
    }
    for (UINT patternId : {kTemplatePattern, kProjectPattern}) {
        // The pattern strings carry their own leading separator; the part after it is the wildcard.
        std::u16string pattern = LoadResString(patternId);
        if (const auto slash = pattern.rfind(u'/'); slash != std::u16string::npos) pattern.erase(0, slash + 1);
        if (folder.IsEmpty() || pattern.empty()) continue;
        // With an error code the iterator's constructor does not throw: a folder that cannot be
        // opened simply adds no rows.
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(newDlgPath(folder), ec)) {
            std::error_code fileEc;
            // Hidden files (a leading dot) and anything but plain files are no templates.
            if (!entry.is_regular_file(fileEc)) continue;
            const std::u16string name = entry.path().filename().u16string();
            if (name.empty() || name.front() == u'.' || !newDlgMatches(name, 0, pattern, 0)) continue;
            const std::u16string title = entry.path().stem().u16string();
            // LB_FINDSTRINGEXACT ignores case, and -1 makes it search from the top. Two files with
            // the stems "Song" and "song" therefore share one row, spelled like the one found
            // first.
            if (::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(title.c_str())) == LB_ERR)
                ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title.c_str()));
        }
    }
    const CString playList(LoadResString(kNewPlayList));
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(playList.GetString()));
    const CString normal(LoadResString(kDefaultTemplate));
    // A file in the folder may already have given the list this name; the lookup then selects that
    // row instead of adding a second one.
    LRESULT at = ::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(normal.GetString()));
    // LB_ADDSTRING returns the index of the new row, so `at` is the row to select in both cases.
    if (at == LB_ERR) at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(normal.GetString()));
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Enables the naming group only when the caller allows it and the per-project box is ticked. The
// box itself is left alone; OnCommand enables or disables it separately.
void CFileNewDlg::GroupRule(BOOL flag) {
    const BOOL on = flag && m_perProjectAudio ? TRUE : FALSE;
    for (int id : {kNameLabel, kProjectLabel, kBrowseProject, kAudioLabel, kBrowseAudio})
        if (const HWND item = Item(id)) ::EnableWindow(item, on);
    m_ganged.EnableControls(on);
}

void CFileNewDlg::Shrink() {
    for (int id : {kNameLabel, CGangedProj::kNameEdit, kProjectLabel, CGangedProj::kProjectFolderEdit, kBrowseProject,
                   kAudioLabel, CGangedProj::kAudioFolderEdit, kBrowseAudio, kGroupFrame, kPerProject}) {
        // Disabled as well as hidden, so that a keyboard mnemonic cannot reach a control the user
        // does not see.
        if (const HWND item = Item(id)) {
            ::EnableWindow(item, FALSE);
            ::ShowWindow(item, SW_HIDE);
        }
    }
    const HWND list = m_list.GetSafeHwnd();
    // The label is hidden by now but keeps its rectangle, which marks the left edge where the list
    // moves to.
    const HWND anchor = Item(kNameLabel);
    const HWND ok = Item(IDOK);
    if (!list || !anchor || !ok) return;
    const DisplayFonts& fonts = GetDisplayFonts();
    // The floor of 8 and the fallback below keep the layout from collapsing when the font measures
    // are zero.
    const int line = std::max(8, fonts.lineHeight);
    const int average = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : line / 2;
    const RECT listRect = newDlgRect(m_hWnd, list);
    const RECT anchorRect = newDlgRect(m_hWnd, anchor);
    const RECT okRect = newDlgRect(m_hWnd, ok);
    const int width = listRect.right - listRect.left;
    const RECT placed{anchorRect.left, okRect.top, anchorRect.left + width, okRect.top + kListLines * line};
    ::SetWindowPos(list, nullptr, placed.left, placed.top, width, placed.bottom - placed.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // For a list placed at 10 with width 200 and an average width of 7, the buttons start at 217.
    // With an OK button 75 wide, buttonsRight is 292 and the window's client edge lands at 306.
    const int buttonsLeft = placed.right + average;
    int buttonsRight = buttonsLeft;
    for (int id : {IDOK, IDCANCEL, kHelp}) {
        const HWND button = Item(id);
        if (!button) continue;
        // The buttons keep their own tops and share one left edge, so they form a column beside
        // the list.
        const RECT r = newDlgRect(m_hWnd, button);
        ::SetWindowPos(button, nullptr, buttonsLeft, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (id == IDOK) buttonsRight = buttonsLeft + (r.right - r.left);
    }
    // The window keeps its place: its right edge two average characters right of OK, its bottom
    // two lines below the list (client points turned into screen ones).
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    POINT corner{buttonsRight + 2 * average, placed.bottom + 2 * line};
    ::MapWindowPoints(m_hWnd, nullptr, &corner, 1);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, corner.x - window.left, corner.y - window.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFileNewDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    // The edits take part only while they are enabled, so a play list or an unticked box is not
    // held up by empty names or folders.
    if (PerProjectOption() && m_ganged.IsEnabled() && m_list.GetSafeHwnd()) m_ganged.DoDataExchange(pDX);
    if (Item(kPerProject)) DDX_Check(pDX, kPerProject, m_perProjectAudio);
    const HWND list = m_list.GetSafeHwnd();
    // The list is subclassed after the base class's OnInitDialog, so an exchange before that point
    // leaves m_selectedEntry untouched.
    if (!list) return;
    if (pDX->m_bSaveAndValidate) {
        const LRESULT sel = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
        m_selectedEntry = sel == LB_ERR ? CString() : CString(newDlgLine(list, sel));
    } else if (!m_selectedEntry.IsEmpty()) {
        // An empty entry leaves the selection the list was given.
        const LRESULT at = ::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(m_selectedEntry.GetString()));
        if (at != LB_ERR) ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

void CFileNewDlg::OnOK() {
    if (PerProjectOption() && m_ganged.IsEnabled()) {
        // UpdateData brings the typed texts into m_ganged before Commit works on them. Returning
        // here skips the base class, so the dialog stays open for a correction.
        if (!UpdateData(TRUE) || !m_ganged.Commit()) return;
    }
    CGenDialog::OnOK();
}

// Except for the browse buttons, which are fully handled here, each branch does its work and then
// still passes the message to the base class.
BOOL CFileNewDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    const bool option = PerProjectOption();
    if (id == kTemplateList && code == LBN_SELCHANGE && option) {
        const HWND list = m_list.GetSafeHwnd();
        const LRESULT sel = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
        const CString text = sel == LB_ERR ? CString() : CString(newDlgLine(list, sel));
        // Stays true for a row that is none of the three special entries; those need no project
        // folders, so the group and its box go grey.
        bool isTemplate = true;
        for (UINT other : {kNotATemplateA, kNewPlayList, kNewPanel}) {
            const CString entry(LoadResString(other));
            // An empty resource string is passed over, as it would otherwise equal the empty text
            // used when no row is selected.
            isTemplate = isTemplate && (entry.IsEmpty() || text != entry);
        }
        GroupRule(isTemplate ? TRUE : FALSE);
        if (const HWND box = Item(kPerProject)) ::EnableWindow(box, isTemplate ? TRUE : FALSE);
    } else if (id == kPerProject && code == BN_CLICKED && option) {
        // The member must be updated before GroupRule, which reads it.
        m_perProjectAudio = ::SendMessageW(Item(kPerProject), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        GroupRule(m_perProjectAudio);
    } else if (option && id == CGangedProj::kNameEdit && code == EN_CHANGE) {
        // The path follows the name with each keystroke, while the two folders below are taken up
        // only when their edit loses the focus.
        m_ganged.UpdatePath();
    } else if (option && id == CGangedProj::kProjectFolderEdit && code == EN_KILLFOCUS) {
        m_ganged.OnProjectFolderChanged();
    } else if (option && id == CGangedProj::kAudioFolderEdit && code == EN_KILLFOCUS) {
        m_ganged.OnAudioFolderChanged();
    } else if (option && code == BN_CLICKED && (id == kBrowseProject || id == kBrowseAudio)) {
        if (const HWND edit = Item(id == kBrowseProject ? CGangedProj::kProjectFolderEdit : CGangedProj::kAudioFolderEdit))
            ::SetFocus(edit);
        if (id == kBrowseProject)
            m_ganged.BrowseProjectFolder();
        else
            m_ganged.BrowseAudioFolder();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
