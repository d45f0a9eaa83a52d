/*
 * Manages the layout files of one folder through a list box that mirrors the disk. Adding,
 * deleting and renaming change the files first and then rebuild the list with FillList, passing
 * the name to select. A line's text is its only link to its file: SelectedText reads it, and
 * PathOf adds the folder and extension again. OnOK copies the selected name and the line's item
 * data into members for the caller, while the two options skip OK and are stored at the click. The
 * list is owner-drawn, so WindowProc answers its measure and draw messages and DrawLine paints
 * each line.
 */
#include "ui/dialogs/files/window_layouts_dlg.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"

namespace {

namespace fs = std::filesystem;

// PathOf appends this text directly to the name, so any dot has to be part of the string itself.
constexpr UINT kExtensionString = 16993;
constexpr UINT kAddCaption = 16994, kExistsQuestion = 16995, kRenameCaption = 17007, kRenameLabel = 17008,
               kAddLabel = 17040, kDeleteQuestion = 17042, kInvalidName = 17043, kWriteFailed = 17044;
constexpr DWORD kAddHelp = 516, kRenameHelp = 517;
constexpr int kMaxName = 259;

// Turns the UTF-16 text into UTF-8 bytes, so this relies on narrow paths being taken as UTF-8.
fs::path fsPath(const CString& path) { return fs::path(platform::text::toUtf8(path.str())); }

// The string resource is used as a format with one text argument, so a translated string must keep
// its single placeholder.
CString formatted(UINT id, const CString& argument) {
    CString text;
    text.Format(LoadResString(id), argument.GetString());
    return text;
}

// The application's message box (its prompt) for a text.
void showAppMessage(const CString& text) {
    if (auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp())) app->ShowMessage(text.GetString(), 0);
}

// Empty without the application object, in which case FillList shows no lines.
CString layoutsFolder() {
    auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp());
    return app ? app->GetUserFolder(CQuorvaneApp::kLayoutFolder).GetCurrentPath() : CString();
}

// A layout file is listed unless it is hidden (its name starts with a dot) or not a plain file.
bool listedLayout(const fs::directory_entry& entry, const std::u16string& extension) {
    std::error_code ec;
    // With the error code overload, a file that has vanished or cannot be examined counts as not
    // listed instead of throwing.
    if (!entry.is_regular_file(ec)) return false;
    const std::u16string name = entry.path().filename().u16string();
    if (name.empty() || name.front() == u'.') return false;
    // The name must be longer than the extension, so a file with nothing before it is left out.
    // The comparison is exact, including case.
    return name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// The text of a line of a list box.
std::u16string lineText(HWND list, LRESULT index) {
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // LB_GETTEXT writes a terminating null too, hence the extra element. An invalid index gives a
    // negative length, which becomes 0 and ends as an empty text.
    std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::u16string(text.c_str()).size());
    return text;
}

}  // namespace

// The document is held as a plain pointer that AddLayout uses later, so it has to outlive the
// dialog.
CWindowLayoutsDlg::CWindowLayoutsDlg(CDocument* document, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_document(document) {
    BindProperty(kCloseOld, &m_closeOld);
    BindProperty(kWorkFiles, &m_workFiles);
}

BOOL CWindowLayoutsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // The list operations go through m_list, so a dialog without that control closes at once as
    // cancelled.
    if (!m_list.SubclassDlgItem(kLayoutList, this)) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    FillList(CString());
    return TRUE;
}

CString CWindowLayoutsDlg::PathOf(const CString& name) const {
    CString folder = layoutsFolder();
    // A slash is added only where it is missing, so /a/b and /a/b/ lead to the same file. An empty
    // folder gets none, since that would point at the root directory.
    if (!folder.IsEmpty() && folder.Right(1) != u"/") folder += u"/";
    return folder + name + LoadResString(kExtensionString);
}

void CWindowLayoutsDlg::FillList(const CString& select) {
    const HWND list = m_list.GetSafeHwnd();
    if (!list) return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const std::u16string extension = LoadResString(kExtensionString);
    std::error_code ec;
    const CString folder = layoutsFolder();
    if (!folder.IsEmpty()) {
        // A folder that cannot be opened sets `ec` and gives an empty range, so the list is simply
        // empty.
        for (const fs::directory_entry& entry : fs::directory_iterator(fsPath(folder), ec)) {
            if (!listedLayout(entry, extension)) continue;
            std::u16string name = entry.path().filename().u16string();
            // listedLayout has checked that the name is longer than the extension, so at least one
            // character remains.
            name.resize(name.size() - extension.size());
            // The 1 stored with each line is the value OnOK later hands out as m_chosenKind.
            const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), 1);
        }
    }
    int line = 0;
    if (!select.IsEmpty()) {
        // The search waits until all lines are in, because a sorting list box can move earlier
        // lines as later ones arrive.
        const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            if (lineText(list, i) == select.str()) {
                line = static_cast<int>(i);
                break;
            }
        }
    }
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

CString CWindowLayoutsDlg::SelectedText() const {
    const HWND list = m_list.GetSafeHwnd();
    const LRESULT sel = list ? ::SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (sel == LB_ERR) return CString();
    return CString(lineText(list, sel));
}

// `name` supplies the starting text and is assigned the result only after OK.
BOOL CWindowLayoutsDlg::AskName(CString& name, UINT captionId, UINT labelId, DWORD helpId) {
    CPropText value(name, kMaxName);
    CSinglePropDlg prompt(&value, captionId, labelId, helpId, this);
    if (prompt.DoModal() != IDOK) return FALSE;
    name = value.Get();
    return TRUE;
}

// The prompt starts with the selected layout's name, so accepting it unchanged leads to the
// overwrite question for that layout.
void CWindowLayoutsDlg::AddLayout() {
    CString name = SelectedText();
    if (!AskName(name, kAddCaption, kAddLabel, kAddHelp)) return;
    if (name.IsEmpty()) return;
    // The check works on a copy, so the message can quote the name as typed, while the file is
    // named from `valid`.
    CString valid = name;
    if (!IsValidFileName(valid)) {
        showAppMessage(formatted(kInvalidName, name));
        return;
    }
    const CString path = PathOf(valid);
    std::error_code ec;
    if (fs::exists(fsPath(path), ec) &&
        dialogs::MessageBoxOkCancel(formatted(kExistsQuestion, valid).GetString(), MB_ICONEXCLAMATION, 0) != IDOK)
        return;
    // A document of another class cannot be saved here and is reported in the same way as a failed
    // write.
    auto* doc = dynamic_cast<CBaseDocument*>(m_document);
    if (!doc || !SaveWindowLayout(doc, path, 1)) showAppMessage(formatted(kWriteFailed, path));
    FillList(valid);
}

void CWindowLayoutsDlg::DeleteLayout() {
    const HWND list = m_list.GetSafeHwnd();
    const LRESULT sel = list ? ::SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (sel == LB_ERR) return;
    const CString name = SelectedText();
    if (dialogs::MessageBoxOkCancel(formatted(kDeleteQuestion, name).GetString(), MB_ICONEXCLAMATION, 0) != IDOK) return;
    std::error_code ec;
    fs::remove(fsPath(PathOf(name)), ec);  // a failed delete is not reported; the list is refreshed
    // The list box still holds the deleted line here, so `count` and `sel` both describe the list
    // before the refresh.
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count <= 0) {
        FillList(CString());
        return;
    }
    // The line after the deleted one, else the last line (the deleted one itself: line 0 then).
    const LRESULT next = sel + 1 < count ? sel + 1 : count - 1;
    FillList(CString(lineText(list, next)));
}

void CWindowLayoutsDlg::RenameLayout() {
    const HWND list = m_list.GetSafeHwnd();
    if (!list || ::SendMessageW(list, LB_GETCURSEL, 0, 0) == LB_ERR) return;
    const CString old = SelectedText();
    CString name = old;
    if (!AskName(name, kRenameCaption, kRenameLabel, kRenameHelp)) return;
    if (name.IsEmpty()) return;
    CString valid = name;
    if (!IsValidFileName(valid)) {
        showAppMessage(formatted(kInvalidName, name));
        return;
    }
    // An unchanged name ends here; the loop below would otherwise find the layout's own line and
    // ask about overwriting it.
    if (valid.Compare(old) == 0) return;
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (lineText(list, i) != valid.str()) continue;
        if (dialogs::MessageBoxOkCancel(formatted(kExistsQuestion, valid).GetString(), MB_ICONEXCLAMATION, 0) != IDOK)
            return;
    }
    std::error_code ec;
    const CString target = PathOf(valid);
    // The old file is removed only after the copy has succeeded, so a failed rename leaves the old
    // layout in place.
    if (fs::copy_file(fsPath(PathOf(old)), fsPath(target), fs::copy_options::overwrite_existing, ec) && !ec)
        fs::remove(fsPath(PathOf(old)), ec);
    else
        showAppMessage(formatted(kWriteFailed, target));
    FillList(valid);
}

// UpdateData must come first: it moves the check boxes into the bound properties, and without it
// Get would return the state before the click. Only the clicked option is stored.
void CWindowLayoutsDlg::OptionClicked(int id) {
    UpdateData(TRUE);
    if (id == kWorkFiles)
        StoreWindowLayoutOption(u"LoadFromWrkFiles", m_workFiles.Get());
    else
        StoreWindowLayoutOption(u"OnLoadCloseOld", m_closeOld.Get());
}

void CWindowLayoutsDlg::OnOK() {
    const HWND list = m_list.GetSafeHwnd();
    const LRESULT sel = list ? ::SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    // The choice is copied into members because the caller reads it after DoModal, when the list
    // box no longer exists.
    if (sel != LB_ERR) {
        m_chosenName = SelectedText();
        m_chosenKind = static_cast<std::int32_t>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    }
    CGenDialog::OnOK();
}

BOOL CWindowLayoutsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
        case kLayoutList:
            // Keeps OK enabled only while a line is selected.
            if (code == LBN_SELCHANGE) {
                if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK))
                    ::EnableWindow(ok, ::SendMessageW(m_list.GetSafeHwnd(), LB_GETCURSEL, 0, 0) != LB_ERR);
                return TRUE;
            }
            // A double click acts as OK. It is posted, so the list box finishes its own mouse
            // handling before the dialog can close.
            if (code == LBN_DBLCLK) {
                ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK)));
                return TRUE;
            }
            break;
        // For the buttons and check boxes, notifications other than a click are also answered as
        // handled and do not reach the base class.
        case kAdd:
            if (code == BN_CLICKED) AddLayout();
            return TRUE;
        case kDelete:
            if (code == BN_CLICKED) DeleteLayout();
            return TRUE;
        case kRename:
            if (code == BN_CLICKED) RenameLayout();
            return TRUE;
        case kWorkFiles:
        case kCloseOld:
            if (code == BN_CLICKED) OptionClicked(id);
            return TRUE;
        default: break;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CWindowLayoutsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The list box asks its parent for the line size while it is being created, before
    // OnInitDialog attaches m_list, so the control is recognised by its id.
    if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kLayoutList) && lParam) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        item->itemHeight = kLineHeight;
        item->itemWidth = kLineWidth;
        return TRUE;
    }
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kLayoutList) && lParam) {
        DrawLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CWindowLayoutsDlg::DrawLine(const DRAWITEMSTRUCT& item) {
    // An empty list box that has the focus asks for item -1, which has no text to draw.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const HDC dc = item.hDC;
    const RECT& line = item.rcItem;
    // The layout mark: a small window frame with its title bar, on the window colour.
    const RECT mark{line.left + 1, line.top + 1, line.left + 17, line.top + 17};
    // FillRect accepts a system colour index plus one in place of a brush, so there is no brush to
    // delete.
    FillRect(dc, &mark, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)));
    const RECT frame{mark.left + 2, mark.top + 3, mark.right - 2, mark.bottom - 3};
    FillRect(dc, &frame, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOWTEXT + 1)));
    // For a line at 0,0 the frame covers 3..15 across and 4..14 down, and the inside 4..14 by
    // 7..13. That leaves a title bar 3 pixels high and a border of 1 pixel on the other sides.
    const RECT inside{frame.left + 1, frame.top + 3, frame.right - 1, frame.bottom - 1};
    FillRect(dc, &inside, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)));

    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF oldBack = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    // The dialog's font has to be selected before the metrics and the text extent are read, or the
    // text would be placed by another font's measures.
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Leaves room for the mark plus one average character: with a width of 6, the text area starts
    // 23 pixels from the line's left edge.
    const int x = line.left + metrics.tmAveCharWidth + 17;
    const std::u16string text = lineText(item.hwndItem, static_cast<LRESULT>(item.itemID));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const RECT area{x, line.top, line.right, line.bottom};
    const int y = line.top + ((line.bottom - line.top) - extent.cy) / 2;
    // ETO_OPAQUE fills the area with the background colour, so a line that loses its selection
    // needs no separate erasing. The highlight starts at x and leaves the mark alone.
    ExtTextOutW(dc, x + 1, y, ETO_OPAQUE | ETO_CLIPPED, &area, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &area);
    // The device context belongs to the list box, so its font and colours are put back.
    if (oldFont) SelectObject(dc, oldFont);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}
