/*
 * Shows a project's audio files in a sortable list with folder, size and state, inside a resizable
 * dialog, followed by a page for choosing the project folder and a dialog with a show-again flag.
 * OnInitDialog sets up the columns, icons and text fields, then Fill examines each path and gives
 * its list row a pointer to a record kept by the dialog. SortBy compares rows through those
 * pointers, so the records have to outlive the rows. LayOut fits the controls to the window, and
 * on WM_DESTROY Remember saves the layout in file-level variables for the next dialog.
 */
#include "ui/dialogs/files/project_files_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/list_view_images.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/folder_pickers.h"

namespace {

constexpr UINT kColumnName = 17495, kColumnFolder = 17496, kColumnState = 17497, kColumnSize = 17498,
               kSizeText = 17499, kTotalText = 17500, kNotSaved = 17507;
// The state texts by state; the missing state's text has a number of its own here because 17504
// names another text of the program.
constexpr UINT kStateTexts[] = {17505, 17501, 17502, 17503, 17510};
// Limits for the text fields, set with EM_LIMITTEXT; that message restricts typing, not text set
// by the program.
constexpr int kMaxPathText = 260, kMaxTotalText = 32;
// The state icons: one 16-pixel image per state, in state order, white transparent.
constexpr UINT kStateIcons = 432;
constexpr int kIconSize = 16;
// Column numbers, used as list subitems, as sort keys and as positions in g_widths. The headings
// in OnInitDialog have to stay in this order.
constexpr int kName = 0, kFolder = 1, kSize = 2, kState = 3;

// Remembered for the run of the program.
bool g_haveWidths = false;
// Valid only while g_haveWidths is set, as g_rect is only while g_haveRect is.
std::array<int, 4> g_widths{};
bool g_haveRect = false;
RECT g_rect{};

// "/x/y/a.wav" gives "/x/y", "/a.wav" gives "/", and a name without a slash gives an empty folder.
std::u16string filesFolderOf(const std::u16string& path) {
    const auto slash = path.rfind(u'/');
    if (slash == std::u16string::npos) return {};
    return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}
std::u16string filesNameOf(const std::u16string& path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}
// "/x/" becomes "/x", but a lone "/" is kept because it names the root. The size test also keeps
// back() away from an empty string.
std::u16string filesTrimmed(std::u16string folder) {
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    return folder;
}
// Folders that differ only in case or in trailing slashes count as the same.
bool filesSameFolder(const std::u16string& a, const std::u16string& b) {
    return CString(filesTrimmed(a).c_str()).CompareNoCase(filesTrimmed(b).c_str()) == 0;
}

struct SortContext {
    int column;
    int direction;
};

// The records carry their texts for the comparison.
struct RowRecord : CProjectFilesDlg::Row {
    std::u16string name, folder;
};

// The list calls this during LVM_SORTITEMS with the lParam values of two rows, which are pointers
// to their records.
int filesCompare(LPARAM first, LPARAM second, LPARAM data) {
    const auto* a = reinterpret_cast<const RowRecord*>(first);
    const auto* b = reinterpret_cast<const RowRecord*>(second);
    const auto* context = reinterpret_cast<const SortContext*>(data);
    int order = 0;
    switch (context->column) {
        case kName: order = CString(a->name.c_str()).CompareNoCase(b->name.c_str()); break;
        case kFolder: order = CString(a->folder.c_str()).CompareNoCase(b->folder.c_str()); break;
        // Compared and not subtracted, because a difference of 64-bit sizes may not fit an int.
        case kSize: order = a->size < b->size ? -1 : (a->size > b->size ? 1 : 0); break;
        default: order = static_cast<int>(a->state) - static_cast<int>(b->state); break;
    }
    // Reduced to -1, 0 or 1 so that multiplying by the direction only turns the order round.
    order = order < 0 ? -1 : (order > 0 ? 1 : 0);
    return order * context->direction;
}

}  // namespace

CProjectFilesDlg::CProjectFilesDlg(const ProjectFilesInfo& info, CWnd* parent)
    : CDialog(kTemplate, parent), m_info(info) {
    onMessage(WM_SIZE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        LayOut(LOWORD(lParam), HIWORD(lParam));
        return Default();
    });
    onMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const DisplayFonts& fonts = GetDisplayFonts();
        // The smallest window size follows the display font. The fallback for a missing average
        // width is half the line height, and the lower bound of 8 keeps that above zero.
        const int line = std::max(8, fonts.lineHeight);
        const int average = fonts.avgCharWidth > 0 ? fonts.avgCharWidth : line / 2;
        if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) {
            info->ptMinTrackSize.x = kMinWidthChars * average;
            info->ptMinTrackSize.y = kMinHeightLines * line;
        }
        return Default();
    });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        // The paint DC validates the update region, so the message is fully handled and Default is
        // not called.
        CPaintDC dc(this);
        PaintGripper(dc.m_hDC);
        return 0;
    });
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        // The list still exists during WM_DESTROY, so its column widths can be read now. The image
        // list is then detached before it is destroyed, because a list view may otherwise destroy
        // the one it holds. Clearing m_images keeps the destructor from freeing it a second time.
        Remember();
        if (const HWND list = Item(kFileList)) ListView_SetImageList(list, nullptr, LVSIL_SMALL);
        if (m_images) ImageList_Destroy(m_images);
        m_images = nullptr;
        return Default();
    });
}

CProjectFilesDlg::~CProjectFilesDlg() {
    if (m_images) ImageList_Destroy(m_images);
}

// The corner square where the scroll bars would meet: a client area of 400 by 300 with 17-pixel
// bars gives 383, 283 to 400, 300.
RECT CProjectFilesDlg::GripperRect() const {
    RECT client{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    return RECT{client.right - GetSystemMetrics(SM_CXHSCROLL), client.bottom - GetSystemMetrics(SM_CYVSCROLL),
                client.right, client.bottom};
}

void CProjectFilesDlg::PaintGripper(HDC dc) {
    // The area it was painted in before goes back to the face colour, then the grip is drawn in the
    // corner: three ridges, each a shadow line beside a highlight line.
    if (m_hasGripper) {
        HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
        ::FillRect(dc, &m_gripper, face);
    }
    // Remembered so that the next paint, or LayOut after a resize, knows which area to clear.
    m_gripper = GripperRect();
    m_hasGripper = true;
    const RECT& g = m_gripper;
    const int size = std::min(g.right - g.left, g.bottom - g.top);
    HPEN shadow = ::CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = ::CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    // The former pen is put back at the end, since a pen should not be deleted while a device
    // context has it selected.
    const HGDIOBJ old = ::SelectObject(dc, shadow);
    // Ridges start 4 pixels apart, measured from the corner, and consist of two shadow lines and
    // one highlight line. With a size of 17 they start at 15, 11, 7 and 3, and the first has its
    // lines at 15, 14 and 13.
    for (int ridge = size - 2; ridge >= 2; ridge -= 4) {
        for (int line = 0; line < 3; ++line) {
            const int d = ridge - line;
            // The innermost ridge can start at 2, where its third line would have no length.
            if (d <= 0) break;
            ::SelectObject(dc, line == 2 ? light : shadow);
            ::MoveToEx(dc, g.right - d, g.bottom - 1, nullptr);
            ::LineTo(dc, g.right, g.bottom - 1 - d);
        }
    }
    ::SelectObject(dc, old);
    ::DeleteObject(shadow);
    ::DeleteObject(light);
}

HWND CProjectFilesDlg::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

// The next dialog then works out its column widths from the list and keeps its template size.
void CProjectFilesDlg::ForgetRememberedLayout() {
    g_haveWidths = false;
    g_haveRect = false;
}

CString CProjectFilesDlg::StateText(State state) {
    const auto index = static_cast<std::size_t>(state);
    // A state outside the table gets the first text, so the array is not read past its end.
    return CString(LoadResString(kStateTexts[index < std::size(kStateTexts) ? index : 0]));
}

CProjectFilesDlg::State CProjectFilesDlg::StateOf(const std::u16string& path, const std::u16string& globalFolder,
                                                  const std::u16string& projectFolder, std::uint64_t* size) {
    struct stat st {};
    // Holds the answer for a file in the global folder: kGlobal if stat succeeds, kUnknown if it
    // fails for a reason other than a missing file. The folder tests below overrule it, so an
    // unreadable file in the project folder still counts as kProject.
    State state = kUnknown;
    *size = 0;
    if (::stat(platform::text::toUtf8(path).c_str(), &st) == 0) {
        state = kGlobal;
        *size = static_cast<std::uint64_t>(st.st_size);
    } else if (errno == ENOENT) {
        return kMissing;
    }
    const std::u16string folder = filesFolderOf(path);
    // When the project uses the global folder itself, its files are reported as global and not as
    // the project's own.
    if (!filesSameFolder(projectFolder, globalFolder) && filesSameFolder(folder, projectFolder)) return kProject;
    if (!filesSameFolder(folder, globalFolder)) return kElsewhere;
    return state;
}

BOOL CProjectFilesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HWND list = Item(kFileList);
    // Without audio information or without the list there is nothing to show, so the dialog ends
    // with -1.
    if (!m_info.hasAudio || !list) {
        EndDialog(-1);
        return FALSE;
    }
    if (!g_haveWidths) {
        RECT client{};
        ::GetClientRect(list, &client);
        // The width is shared out in sixteenths, with room left for the scroll bar: 337 pixels
        // less 17 give units of 20, so columns of 120, 120, 40 and 40.
        const int unit = (client.right - client.left - GetSystemMetrics(SM_CXVSCROLL)) / 16;
        g_widths = {6 * unit, 6 * unit, 2 * unit, 2 * unit};
    }
    const UINT headings[] = {kColumnName, kColumnFolder, kColumnSize, kColumnState};
    for (int column = 0; column < 4; ++column) {
        std::u16string text = LoadResString(headings[column]);
        LVCOLUMNW c{};
        c.fmt = column == kSize ? 1 : 0;  // the size is right-aligned
        c.cx = g_widths[static_cast<std::size_t>(column)];
        c.pszText = text.data();
        c.iSubItem = column;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
    }
    // The state icons, cut from one bitmap.
    m_images = ImageList_Create(kIconSize, kIconSize, ILC_MASK | ILC_COLOR32, 5, 0);
    // Without an image list the dialog still works, only without icons.
    if (m_images) {
        if (HBITMAP strip = ::LoadBitmapW(nullptr, MAKEINTRESOURCEW(kStateIcons))) {
            // The image list copies the pixels, so the bitmap can be deleted right after.
            ImageList_AddMasked(m_images, strip, RGB(255, 255, 255));
            ::DeleteObject(strip);
        }
        ListView_SetImageList(list, m_images, LVSIL_SMALL);
    }
    for (const auto& [id, limit] : {std::pair<int, int>{kGlobalFolder, kMaxPathText},
                                    {kProjectFolder, kMaxPathText},
                                    {kTotal, kMaxTotalText},
                                    {kProjectPath, kMaxPathText}})
        ::SendDlgItemMessageW(m_hWnd, id, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    ::SetDlgItemTextW(m_hWnd, kGlobalFolder, m_info.globalAudioFolder.c_str());
    ::SetDlgItemTextW(m_hWnd, kProjectFolder, m_info.projectAudioFolder.c_str());
    // A project without a path shows its title followed by the not-saved text.
    const std::u16string shownPath = m_info.projectPath.empty()
                                         ? m_info.title + u" " + std::u16string(LoadResString(kNotSaved))
                                         : m_info.projectPath;
    ::SetDlgItemTextW(m_hWnd, kProjectPath, shownPath.c_str());
    // Has to run before the total is formatted, because it adds up m_total.
    Fill();
    CString total;
    // The factor is 1 / 1048576, so the total is given in megabytes: 3145728 bytes become 3.0.
    total.Format(LoadResString(kTotalText), static_cast<double>(m_total) * 9.5367431640625e-07);
    ::SetDlgItemTextW(m_hWnd, kTotal, total.GetString());
    // Done last, when the controls are filled; a change of size sends WM_SIZE, and LayOut then
    // fits them to the remembered window.
    if (g_haveRect)
        ::SetWindowPos(m_hWnd, nullptr, g_rect.left, g_rect.top, g_rect.right - g_rect.left, g_rect.bottom - g_rect.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

void CProjectFilesDlg::Fill() {
    const HWND list = Item(kFileList);
    m_total = 0;
    m_rows.clear();
    auto records = std::make_shared<std::vector<RowRecord>>();
    // Essential for the pointers below: rows store addresses of elements, and without the
    // reservation a growing vector would move them. The loop adds one record for each path and so
    // stays within it.
    records->reserve(m_info.files.size());
    for (const std::u16string& path : m_info.files) {
        RowRecord record;
        record.state = StateOf(path, m_info.globalAudioFolder, m_info.projectAudioFolder, &record.size);
        record.name = filesNameOf(path);
        record.folder = filesFolderOf(path);
        // Only a file that was found has a size.
        struct stat st {};
        // Asked apart from StateOf, because the size text depends on it: a file that is not found
        // gets an empty size, while an empty file gets a number.
        const bool found = ::stat(platform::text::toUtf8(path).c_str(), &st) == 0;
        if (!found) record.size = 0;
        m_total += record.size;
        record.index = static_cast<std::int32_t>(records->size());
        records->push_back(record);
        // Row pointers must refer to the stored copy; `record` is gone at the end of this pass.
        RowRecord& kept = records->back();
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
        item.iItem = kept.index;
        // The state is the image index, so the bitmap has to hold its icons in the order of the
        // State values.
        item.iImage = static_cast<int>(kept.state);
        item.pszText = kept.name.data();
        item.lParam = reinterpret_cast<LPARAM>(&kept);
        // The row the list reports is used for the other columns, not the one asked for, since the
        // two may differ.
        const auto row = static_cast<WPARAM>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        std::u16string sizeText;
        if (found) {
            CString text;
            text.Format(LoadResString(kSizeText), platform::text::fromUtf8(std::to_string(Kilobytes(record.size))).c_str());
            sizeText = text.str();
        }
        std::u16string stateText = StateText(kept.state).str();
        for (const auto& [column, text] : {std::pair<int, std::u16string*>{kFolder, &kept.folder},
                                           {kSize, &sizeText},
                                           {kState, &stateText}}) {
            LVITEMW sub{};
            sub.iSubItem = column;
            sub.pszText = text->data();
            ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
        }
        m_rows.push_back(record);
    }
    // Rows hold plain pointers into this vector, so the dialog keeps it alive. Adding to it or
    // replacing it while rows exist would leave them pointing at freed memory.
    m_records = records;
}

void CProjectFilesDlg::SortBy(int column) {
    const HWND list = Item(kFileList);
    m_sortColumn = column;
    // Can live on the stack because SendMessageW returns only after the sort is finished.
    SortContext context{column, m_direction};
    ::SendMessageW(list, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&context), reinterpret_cast<LPARAM>(&filesCompare));
    // Turned round after each sort, whichever column was clicked, so a click on another column
    // also gets the opposite direction of the last one.
    m_direction = -m_direction;
    const LRESULT count = ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        ::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // Sorting moves rows but not records, so each record is told its new row number.
        if (auto* record = reinterpret_cast<RowRecord*>(item.lParam)) record->index = static_cast<std::int32_t>(i);
    }
}

BOOL CProjectFilesDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == static_cast<UINT_PTR>(kFileList) && header->code == LVN_COLUMNCLICK) {
        // For a column click the list puts the column number in iSubItem.
        SortBy(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        if (pResult) *pResult = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

void CProjectFilesDlg::LayOut(int cx, int cy) {
    const HWND ok = Item(IDOK);
    // WM_SIZE can arrive before the controls exist, and a minimized window reports a size of 0; in
    // both cases the layout is left alone.
    if (!ok || cx <= 0 || cy <= 0) return;
    // The grip moves with the corner: where it was and where it goes are painted again.
    if (m_hasGripper) ::InvalidateRect(m_hWnd, &m_gripper, TRUE);
    // The client area already has its new size here, so this is the new place of the grip, while
    // m_gripper still holds the old one.
    const RECT grip = GripperRect();
    ::InvalidateRect(m_hWnd, &grip, TRUE);
    const int margin = GetSystemMetrics(SM_CXHSCROLL);
    const int bottomMargin = GetSystemMetrics(SM_CYVSCROLL);
    // GetWindowRect answers in screen coordinates, but child windows are placed in the client
    // coordinates of their parent, so both corners are mapped.
    auto clientRect = [this](HWND control) {
        RECT r{};
        ::GetWindowRect(control, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ::MapWindowPoints(nullptr, m_hWnd, corners, 2);
        return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    };
    const RECT okRect = clientRect(ok);
    // The button keeps its width and its distance from the right edge: in a 400-pixel client area
    // with a margin of 17, a 75-pixel button starts at 308.
    const int okLeft = cx - margin - (okRect.right - okRect.left);
    ::SetWindowPos(ok, nullptr, okLeft, okRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (const HWND path = Item(kProjectPath)) {
        const RECT r = clientRect(path);
        ::SetWindowPos(path, nullptr, 0, 0, std::max(0, okLeft - GetSystemMetrics(SM_CXFRAME) - r.left), r.bottom - r.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int id : {kGlobalFolder, kProjectFolder, kFileList}) {
        const HWND control = Item(id);
        if (!control) continue;
        const RECT r = clientRect(control);
        // Only the list takes up extra height; the two folder fields stretch to the right alone.
        const int height = id == kFileList ? std::max(0, cy - bottomMargin - r.top) : r.bottom - r.top;
        ::SetWindowPos(control, nullptr, 0, 0, std::max(0, cx - margin - r.left), height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Needs the window and its list to exist still, so it is called at the start of WM_DESTROY. The
// rectangle is in screen coordinates, as SetWindowPos expects for a top-level window.
void CProjectFilesDlg::Remember() {
    if (!m_hWnd) return;
    ::GetWindowRect(m_hWnd, &g_rect);
    g_haveRect = true;
    if (const HWND list = Item(kFileList)) {
        for (int column = 0; column < 4; ++column)
            g_widths[static_cast<std::size_t>(column)] =
                static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
        g_haveWidths = true;
    }
}

// ---- the project folder page and the project information dialog ----

namespace {
// The factory creates the page without arguments, so the page must keep its default constructor.
const CRuntimeClass kProjectFoldersPageClass("CProjectFoldersPropPage",
                                             []() -> CWnd* { return new CProjectFoldersPropPage; });
}  // namespace

CProjectFoldersPropPage::CProjectFoldersPropPage() : CGenPropertyPage(kTemplate, 0), m_folder(CString(), 0) {
    BindProperty(kFolder, &m_folder);
}

const CRuntimeClass* CProjectFoldersPropPage::GetRuntimeClass() { return &kProjectFoldersPageClass; }

BOOL CProjectFoldersPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kBrowse && HIWORD(wParam) == BN_CLICKED) {
        if (const HWND edit = ::GetDlgItem(m_hWnd, kFolder)) ::SetFocus(edit);
        CString folder = m_folder.Get();
        // If the picker is cancelled, the property and the field stay as they were.
        if (BrowseForFolderWithTitleId(m_hWnd, kBrowseTitle, folder, 0, TRUE)) {
            m_folder.Parse(folder.GetString());
            // Copies the bound property into the edit control; without it the field would go on
            // showing the old folder.
            UpdateData(FALSE);
        }
        // The click counts as handled even when no folder was chosen.
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

CProjInfoDlg::CProjInfoDlg(CWnd* parent) : CGenDialog(kTemplate, parent) { BindProperty(kShowAgain, &m_flag); }

BOOL ReadShowProjectInfo() {
    CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
    // The second argument is the value for a missing entry, so the information is shown until it
    // has been turned off.
    return key.GetDWord(u"ShowProjectInfo", 1) != 0 ? TRUE : FALSE;
}

void WriteShowProjectInfo(BOOL show) {
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    // Any nonzero BOOL is stored as 1.
    key.SetDWord(u"ShowProjectInfo", show ? 1 : 0);
}
