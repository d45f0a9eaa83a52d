/*
 * Runs the instrument definitions window as a go-between for two tree controls and the editor
 * object, which makes the editing decisions. Each tree item carries a CTreeViewNode pointer, and
 * labels and images are fetched from that node whenever a tree asks for them. Tree notifications
 * arrive in OnNotify and become editor calls; the editor changes the trees through CTreeCtrlHost
 * and puts its questions to the user through the dialog. A drag starts in OnNotify, then runs on
 * captured mouse messages in WindowProc until the button is released. A second, smaller dialog
 * lets the user pick instruments by name from a list.
 */
#include "midi/ui/instrument_tree_dlg.h"

#include <algorithm>
#include <map>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "midi/instruments/instrument_editor.h"
#include "midi/ui/number_dlgs.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/window.h"

namespace {

constexpr WORD kKeyF2 = 0x71;

// The editor's interface carries tree items as integers, with 0 for no item; the cast back to a
// handle is made here.
HTREEITEM asHandle(TreeItem item) { return reinterpret_cast<HTREEITEM>(item); }

std::filesystem::path pathOf(const CString& text) {
    return std::filesystem::path(platform::text::toUtf8(std::u16string(text.GetString())));
}

std::u16string u16Of(const std::filesystem::path& path) { return platform::text::fromUtf8(path.string()); }

// Runs the file dialog for a definitions file; false when cancelled.
bool chooseDefinitionsFile(BOOL open, std::uint32_t titleId, const std::filesystem::path& folder,
                           std::filesystem::path* file, CWnd* parent) {
    const DWORD flags = open ? (OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY)
                             : (OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    CFileDialog dialog(open, u"INS", nullptr, flags, LoadResString(CInstrumentTreeDlg::kFileFilter), parent);
    // The file dialog's structure holds bare pointers to the title and the start folder, so both
    // strings are locals that live until DoModal has returned.
    const std::u16string title = LoadResString(titleId);
    const std::u16string start = u16Of(folder);
    dialog.m_ofn.lpstrTitle = title.c_str();
    // With an empty folder the field is left alone and the file dialog picks its own starting
    // place.
    if (!start.empty()) dialog.m_ofn.lpstrInitialDir = start.c_str();
    if (dialog.DoModal() != IDOK) return false;
    *file = pathOf(dialog.GetPathName());
    return true;
}

// The node images, drawn here rather than loaded: one 16-pixel picture per kind.
constexpr int kImageSize = 16;

void fill(HDC dc, RECT r, COLORREF colour) {
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void frame(HDC dc, RECT r, COLORREF colour) {
    const HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

void drawNodeImage(HDC dc, int image, int x) {
    const COLORREF ink = RGB(48, 48, 48);
    // Shifts a rectangle from picture coordinates into the picture's cell on the strip. The right
    // and bottom edges are exclusive, as GDI expects: at(1, 3, 7, 5) covers columns 1 to 6 and
    // rows 3 and 4 of the cell.
    auto at = [x](int l, int t, int r, int b) { return RECT{x + l, t, x + r, b}; };
    switch (image) {
        case kImageFolder:
        case kImageFolderOpen:
            fill(dc, at(1, 3, 7, 5), RGB(214, 168, 64));
            fill(dc, at(1, 5, 15, 14), RGB(240, 200, 96));
            frame(dc, at(1, 5, 15, 14), RGB(150, 110, 30));
            if (image == kImageFolderOpen) fill(dc, at(3, 8, 15, 14), RGB(252, 228, 150));
            break;
        case kImageInstrument:  // a keyboard
            fill(dc, at(1, 3, 15, 13), RGB(255, 255, 255));
            frame(dc, at(1, 3, 15, 13), ink);
            // The black keys start at columns 4, 7, 10 and 13, each two pixels wide with a
            // one-pixel gap.
            for (int k = 4; k < 14; k += 3) fill(dc, at(k, 3, k + 2, 9), ink);
            break;
        case kImageMapEntry:
            fill(dc, at(2, 2, 14, 14), RGB(96, 140, 210));
            fill(dc, at(5, 5, 11, 11), RGB(255, 255, 255));
            break;
        case kImageListRef:
            fill(dc, at(2, 2, 14, 14), RGB(120, 180, 120));
            fill(dc, at(4, 7, 12, 9), RGB(255, 255, 255));
            break;
        case kImageBankSel:
            fill(dc, at(3, 3, 13, 13), RGB(200, 90, 90));
            fill(dc, at(7, 5, 9, 11), RGB(255, 255, 255));
            break;
        case kImageNameList:
            fill(dc, at(2, 1, 14, 15), RGB(255, 255, 255));
            frame(dc, at(2, 1, 14, 15), ink);
            for (int y = 4; y < 13; y += 3) fill(dc, at(4, y, 12, y + 1), ink);
            break;
        case kImageNameItem:
            fill(dc, at(5, 6, 11, 10), ink);
            break;
        default: break;
    }
}

// An image list of every node image, transparent where nothing is drawn.
HIMAGELIST createNodeImages(HWND window) {
    // Pixels left in this colour become transparent, so drawNodeImage must not use it for anything
    // that should show.
    const COLORREF key = RGB(255, 0, 255);
    const HDC screen = GetDC(window);
    const HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made to match the screen's DC: a new memory DC holds a monochrome bitmap, and
    // one made to match that would lose the colours.
    const HBITMAP strip = CreateCompatibleBitmap(screen, kImageSize * kImageCount, kImageSize);
    const HGDIOBJ old = SelectObject(dc, strip);
    fill(dc, RECT{0, 0, kImageSize * kImageCount, kImageSize}, key);
    // Picture n fills columns n * 16 to n * 16 + 15, so picture 3 starts at column 48. The image
    // constants therefore serve directly as indexes into the list.
    for (int image = 0; image < kImageCount; ++image) drawNodeImage(dc, image, image * kImageSize);
    // The strip has to be out of the DC before ImageList_AddMasked reads it, because a bitmap
    // still selected into a DC cannot be used there.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(window, screen);
    const HIMAGELIST list = ImageList_Create(kImageSize, kImageSize, ILC_COLOR32 | ILC_MASK, kImageCount, 0);
    if (list) ImageList_AddMasked(list, strip, key);
    // The image list keeps its own copy of the pixels, so the strip is no longer needed.
    DeleteObject(strip);
    return list;
}

// The window of the drag picture: the tree's drag image (kept as the window's property) and,
// while Ctrl is held, a plus mark at its right end.
constexpr LPCWSTR kDragImageClass = u"VexilTreeDragImage";
constexpr int kDragOffset = 12;  // the picture sits below and right of the pointer
constexpr int kPlusSize = 11;

// Allocated by ShowDragImage and stored in the window's user data. From then on the window owns
// both this record and its image list, and frees them on WM_NCDESTROY.
struct DragPicture {
    HIMAGELIST image = nullptr;
    bool copyMark = false;
};

LRESULT dragImageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while the window is being created, since ShowDragImage stores the pointer only
    // afterwards, and null again after WM_NCDESTROY; hence the tests below.
    auto* picture = reinterpret_cast<DragPicture*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_PAINT) {
        PAINTSTRUCT ps{};
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT client{};
        GetClientRect(hwnd, &client);
        fill(dc, client, GetSysColor(COLOR_WINDOW));
        if (picture && picture->image) ImageList_Draw(picture->image, 0, dc, 0, 0, ILD_NORMAL);
        if (picture && picture->copyMark) {
            const int cy = (client.top + client.bottom) / 2;
            // The box sits one pixel in from the right edge and is centred vertically. In a client
            // area 73 wide and 16 high it spans columns 61 to 71 and rows 3 to 13.
            const RECT box{client.right - kPlusSize - 1, cy - kPlusSize / 2, client.right - 1, cy - kPlusSize / 2 + kPlusSize};
            fill(dc, box, GetSysColor(COLOR_HIGHLIGHT));
            const COLORREF mark = GetSysColor(COLOR_HIGHLIGHTTEXT);
            const int mx = (box.left + box.right) / 2, my = (box.top + box.bottom) / 2;
            fill(dc, RECT{box.left + 2, my - 1, box.right - 2, my + 1}, mark);
            fill(dc, RECT{mx - 1, box.top + 2, mx + 1, box.bottom - 2}, mark);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    // WM_PAINT fills the whole client area, so erasing first would only add flicker.
    if (message == WM_ERASEBKGND) return 1;
    // WM_NCDESTROY is the last message a window gets, so nothing can paint from the record after
    // this. The pointer is cleared before the record is deleted.
    if (message == WM_NCDESTROY && picture) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (picture->image) ImageList_Destroy(picture->image);
        delete picture;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void registerDragImageClass() {
    WNDCLASSW existing{};
    if (GetClassInfoW(nullptr, kDragImageClass, &existing)) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &dragImageProc;
    wc.lpszClassName = kDragImageClass;
    RegisterClassW(&wc);
}

// The tree control passes the lParam values of two items, which are node pointers, and the rank
// map built by SortChildren. A node missing from the map ranks 0, level with the first listed one.
int compareByOrder(LPARAM first, LPARAM second, LPARAM order) {
    const auto& rank = *reinterpret_cast<const std::map<LPARAM, int>*>(order);
    const auto a = rank.find(first), b = rank.find(second);
    const int ra = a == rank.end() ? 0 : a->second, rb = b == rank.end() ? 0 : b->second;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

}  // namespace

// ---- CTreeCtrlHost

TreeItem CTreeCtrlHost::InsertItem(TreeItem parent, TreeItem after, CTreeViewNode* node) {
    // A zero parent puts the item at the top level and a zero predecessor makes it the first
    // child. Text and images are left as callbacks, so the control asks for them by
    // TVN_GETDISPINFO and OnNotify answers from the node. The item stores the bare node pointer,
    // so the node must stay alive as long as its item.
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? asHandle(parent) : TVI_ROOT;
    insert.hInsertAfter = after ? asHandle(after) : TVI_FIRST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    insert.item.iImage = insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.cChildren = node->HasChildrenOnDemand() ? I_CHILDRENCALLBACK : 0;
    insert.item.lParam = reinterpret_cast<LPARAM>(node);
    return static_cast<TreeItem>(SendMessageW(m_tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void CTreeCtrlHost::DeleteItem(TreeItem item) {
    if (item) SendMessageW(m_tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(asHandle(item)));
}

// Repainting the whole tree is enough to show a changed label or image: neither is stored in the
// item, so the control asks the node again as it draws.
void CTreeCtrlHost::RefreshItem(TreeItem) { ::InvalidateRect(m_tree, nullptr, TRUE); }

// Turns the wanted order into ranks, since the control's sort callback sees node pointers and not
// item handles. For the order A, C, B the ranks are 0, 1, 2, so C compares below B. The map can be
// a local because the sort finishes before SendMessageW returns.
void CTreeCtrlHost::SortChildren(TreeItem parent, const std::vector<TreeItem>& order) {
    std::map<LPARAM, int> rank;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (CTreeViewNode* node = NodeOf(order[i])) rank[reinterpret_cast<LPARAM>(node)] = static_cast<int>(i);
    }
    TVSORTCB sort{parent ? asHandle(parent) : TVI_ROOT, &compareByOrder, reinterpret_cast<LPARAM>(&rank)};
    SendMessageW(m_tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

void CTreeCtrlHost::ExpandItem(TreeItem item, ExpandCode code) {
    SendMessageW(m_tree, TVM_EXPAND, code == ExpandCode::kExpand ? TVE_EXPAND : TVE_COLLAPSE,
                 reinterpret_cast<LPARAM>(asHandle(item)));
}

void CTreeCtrlHost::SelectItem(TreeItem item) {
    // The control sends TVN_SELCHANGED before SendMessageW returns, so the flag is up exactly
    // while OnNotify must not pass the selection back to the editor.
    m_selecting = true;
    SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(asHandle(item)));
    m_selecting = false;
}

// Opens the label for editing with a text that may differ from the one shown, and selects from
// selectFrom to the end. With "12 Piano" and 3, only "Piano" is selected, so typing replaces the
// name and keeps the number. The tree needs the focus first, or the control refuses to start the
// edit.
void CTreeCtrlHost::EditLabel(TreeItem item, const std::u16string& text, std::size_t selectFrom) {
    ::SetFocus(m_tree);
    const auto edit = reinterpret_cast<HWND>(SendMessageW(m_tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(asHandle(item))));
    if (!edit) return;
    ::SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(selectFrom), -1);
}

void CTreeCtrlHost::EndEditLabel(bool cancel) {
    // TVN_ENDLABELEDIT arrives inside the call below; with the flag set, OnNotify drops it and the
    // editor is not called back about an edit it is ending itself.
    m_ending = true;
    SendMessageW(m_tree, TVM_ENDEDITLABELNOW, cancel ? TRUE : FALSE, 0);
    m_ending = false;
}

CTreeViewNode* CTreeCtrlHost::NodeOf(TreeItem item) const {
    if (!item) return nullptr;
    TVITEMW record{};
    record.mask = TVIF_PARAM | TVIF_HANDLE;
    record.hItem = asHandle(item);
    if (!SendMessageW(m_tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record))) return nullptr;
    return reinterpret_cast<CTreeViewNode*>(record.lParam);
}

// The hit test also names an item when the point lies beside its label on the same row. Below the
// last item there is none, and the result is null.
CTreeViewNode* CTreeCtrlHost::NodeAt(POINT client) const {
    TVHITTESTINFO hit{client, 0, nullptr};
    SendMessageW(m_tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    return hit.hItem ? NodeOf(reinterpret_cast<TreeItem>(hit.hItem)) : nullptr;
}

// ---- CInstrumentTreeDlg

CInstrumentTreeDlg::CInstrumentTreeDlg(CInstrument* select, CWnd* parent) : CDialog(kTemplate, parent), m_select(select) {}

// A tree control does not destroy the image list it is given, and this one is shared by both
// trees, so the dialog frees it once here.
CInstrumentTreeDlg::~CInstrumentTreeDlg() {
    HideDragImage();
    if (m_images) ImageList_Destroy(m_images);
}

BOOL CInstrumentTreeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_instrumentTree.Attach(::GetDlgItem(m_hWnd, kInstrumentTree));
    m_namesTree.Attach(::GetDlgItem(m_hWnd, kNamesTree));
    if (!m_images) m_images = createNodeImages(m_hWnd);
    for (CTreeCtrlHost* tree : {&m_instrumentTree, &m_namesTree})
        SendMessageW(tree->Window(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images));
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    // The editor must be stored in m_editor before Init fills the trees: OnNotify hands
    // notifications to the base class while m_editor is null, and label requests would go
    // unanswered.
    m_editor = std::make_unique<CInstrumentEditor>(m_instrumentTree, m_namesTree, *this, folder);
    m_editor->Init(m_select);
    // With no instrument to select, the instruments root is expanded so that the window does not
    // open on a closed tree.
    if (m_editor->InstrumentsRoot() && !m_select) m_editor->Expand(m_editor->InstrumentsRoot(), false);
    ::SetFocus(m_instrumentTree.Window());
    // FALSE tells the dialog manager that the focus has been set already; TRUE would move it to
    // the first control.
    return FALSE;
}

CTreeCtrlHost* CInstrumentTreeDlg::HostOf(HWND tree) {
    if (tree == m_instrumentTree.Window()) return &m_instrumentTree;
    if (tree == m_namesTree.Window()) return &m_namesTree;
    return nullptr;
}

BOOL CInstrumentTreeDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Notifications from other controls, and those sent before OnInitDialog has built the editor,
    // go to the base class.
    CTreeCtrlHost* tree = header ? HostOf(header->hwndFrom) : nullptr;
    if (!tree || !m_editor) return CDialog::OnNotify(wParam, lParam, pResult);
    *pResult = 0;
    switch (header->code) {
        case TVN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(lParam);
            auto* node = reinterpret_cast<CTreeViewNode*>(info->item.lParam);
            if (node && (info->item.mask & TVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
                const std::u16string text = node->GetText();
                // The control's buffer holds cchTextMax characters including the closing zero, so
                // a longer label is cut: a buffer of 260 takes 259 characters.
                const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(info->item.cchTextMax - 1));
                std::copy_n(text.begin(), n, info->item.pszText);
                info->item.pszText[n] = 0;
            }
            if (node && (info->item.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE))) {
                const int state = (info->item.state & TVIS_EXPANDED) ? kNodeStateExpanded : 0;
                if (info->item.mask & TVIF_IMAGE) info->item.iImage = node->GetImage(state);
                if (info->item.mask & TVIF_SELECTEDIMAGE) info->item.iSelectedImage = node->GetSelectedImage(state);
            }
            return TRUE;
        }
        case TVN_SELCHANGEDW: {
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
            // Only selections made by the user reach the editor. The new item is null when the
            // selection has merely been cleared.
            if (!tree->IsSelecting() && nm->itemNew.hItem)
                m_editor->Select(reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam));
            return TRUE;
        }
        case TVN_ITEMEXPANDINGW: {
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
            auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam);
            if (!node) return TRUE;
            if (nm->action == TVE_EXPAND) {
                // A TRUE result makes the control refuse to expand. Otherwise the node is asked to
                // fill in its children now, before the branch opens.
                if (!node->CanExpand()) *pResult = TRUE;
                else node->Populate();
            } else if (!node->CanCollapse()) {
                *pResult = TRUE;
            }
            return TRUE;
        }
        case TVN_ENDLABELEDITW: {
            if (tree->IsEndingEdit()) return TRUE;
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(lParam);
            // A null text means the user abandoned the edit. The result stays 0 either way, so the
            // control does not store the typed text itself; the label shown still comes from the
            // node.
            if (info->item.pszText) m_editor->EndLabelEdit(info->item.pszText);
            else m_editor->CancelLabelEdit();
            return TRUE;
        }
        case TVN_KEYDOWN: OnTreeKey(*tree, reinterpret_cast<NMTVKEYDOWN*>(lParam)->wVKey); return TRUE;
        // A nonzero result stops the control's own handling of the right click, as the menu has
        // been shown already.
        case NM_RCLICK: ShowContextMenu(*tree); *pResult = 1; return TRUE;
        case TVN_BEGINDRAGW: {
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
            auto* node = reinterpret_cast<CTreeViewNode*>(nm->itemNew.lParam);
            // The editor may refuse to let a node be dragged. Once it agrees, the dialog takes the
            // mouse capture, so that moves and the button release reach its WindowProc even over
            // the trees or outside the window. The start point is in tree coordinates and is
            // converted to the dialog's, which MoveDragImage expects.
            if (node && m_editor->BeginDrag(node)) {
                m_dragging = true;
                ::SetCapture(m_hWnd);
                ShowDragImage(*tree, node);
                POINT at = nm->ptDrag;
                ::ClientToScreen(tree->Window(), &at);
                ::ScreenToClient(m_hWnd, &at);
                MoveDragImage(at);
            }
            return TRUE;
        }
        default: break;
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

// Keys act on the tree's caret item; with no item selected they do nothing. A negative GetKeyState
// means that the key is down.
void CInstrumentTreeDlg::OnTreeKey(CTreeCtrlHost& tree, WORD key) {
    auto caret = static_cast<TreeItem>(SendMessageW(tree.Window(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    CTreeViewNode* node = tree.NodeOf(caret);
    if (!node) return;
    switch (key) {
        case VK_INSERT:
            m_editor->OnKey(node, GetKeyState(VK_SHIFT) < 0 ? CInstrumentEditor::Key::kShiftInsert : CInstrumentEditor::Key::kInsert);
            break;
        case VK_DELETE: m_editor->OnKey(node, CInstrumentEditor::Key::kDelete); break;
        case kKeyF2: m_editor->OnKey(node, CInstrumentEditor::Key::kF2); break;
        default: break;
    }
}

// Builds the menu for the node under the pointer, which need not be the selected one; over empty
// space no menu appears. The position comes from the message being handled, and is read as signed
// because monitors left of or above the main one have negative coordinates.
void CInstrumentTreeDlg::ShowContextMenu(CTreeCtrlHost& tree) {
    const DWORD position = GetMessagePos();
    POINT screen{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    POINT client = screen;
    ::ScreenToClient(tree.Window(), &client);
    CTreeViewNode* node = tree.NodeAt(client);
    if (!node) return;
    const TreeMenu items = m_editor->ContextMenu(node);
    const HMENU menu = CreatePopupMenu();
    for (const TreeMenuItem& item : items) {
        // Id 0 marks a separator. It cannot serve as a command, because TrackPopupMenu returns 0
        // when nothing is chosen.
        if (item.id == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT flags = MF_STRING | (item.enabled ? 0 : MF_GRAYED) | (item.checked ? MF_CHECKED : 0);
        AppendMenuW(menu, flags, item.id, item.text.c_str());
    }
    // TPM_RETURNCMD hands the chosen id back here instead of sending it as WM_COMMAND, so it never
    // mixes with the dialog's control ids in OnCommand.
    const auto command = static_cast<std::uint32_t>(::TrackPopupMenu(menu, TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    if (command) m_editor->RunCommand(node, command);
}

// Looks for the tree whose client area holds the point, then for the node there. The tree is
// reported even when the point hits no node; outside both trees *which keeps its old value, so
// callers should set it to null first.
CTreeViewNode* CInstrumentTreeDlg::NodeUnder(POINT dialogPoint, CTreeCtrlHost** which) {
    for (CTreeCtrlHost* tree : {&m_instrumentTree, &m_namesTree}) {
        POINT p = dialogPoint;
        ::ClientToScreen(m_hWnd, &p);
        ::ScreenToClient(tree->Window(), &p);
        RECT client{};
        ::GetClientRect(tree->Window(), &client);
        if (!::PtInRect(&client, p)) continue;
        if (which) *which = tree;
        return tree->NodeAt(p);
    }
    return nullptr;
}

void CInstrumentTreeDlg::ClearDropHighlight() {
    for (CTreeCtrlHost* tree : {&m_instrumentTree, &m_namesTree})
        SendMessageW(tree->Window(), TVM_SELECTITEM, TVGN_DROPHILITE, 0);
}

// Shows a floating picture of the dragged node. The control creates the image list but the caller
// owns it, so each early exit below destroys it; once the record is attached, the window does
// that. If no picture can be made, the drag goes on without one.
void CInstrumentTreeDlg::ShowDragImage(CTreeCtrlHost& tree, CTreeViewNode* node) {
    HideDragImage();
    const auto image = reinterpret_cast<HIMAGELIST>(
        SendMessageW(tree.Window(), TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(asHandle(node->Item()))));
    int cx = 0, cy = 0;
    if (!image || !ImageList_GetIconSize(image, &cx, &cy)) {
        if (image) ImageList_Destroy(image);
        return;
    }
    registerDragImageClass();
    // The width leaves room for the plus mark with a pixel on either side: a 60-pixel image gives
    // a 73-pixel window. It is created hidden, and MoveDragImage shows it once it has a place.
    // Being disabled, it takes no mouse input from the windows beneath.
    m_dragWindow = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kDragImageClass, u"", WS_POPUP | WS_DISABLED, 0, 0,
                                   cx + kPlusSize + 2, cy, m_hWnd, nullptr, nullptr, nullptr);
    if (!m_dragWindow) {
        ImageList_Destroy(image);
        return;
    }
    // Reads Ctrl at once, so a drag begun with the key already down starts with the mark;
    // PreTranslateMessage follows later changes.
    auto* picture = new DragPicture{image, GetKeyState(VK_CONTROL) < 0};
    SetWindowLongPtrW(m_dragWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(picture));
}

void CInstrumentTreeDlg::MoveDragImage(POINT dialogPoint) {
    if (!m_dragWindow) return;
    POINT screen = dialogPoint;
    ::ClientToScreen(m_hWnd, &screen);
    ::SetWindowPos(m_dragWindow, nullptr, screen.x + kDragOffset, screen.y + kDragOffset, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Key repeat sends WM_KEYDOWN again and again while Ctrl is held, so an unchanged state returns
// early and causes no repaint.
void CInstrumentTreeDlg::SetDragCopyMark(bool on) {
    auto* picture = m_dragWindow ? reinterpret_cast<DragPicture*>(GetWindowLongPtrW(m_dragWindow, GWLP_USERDATA)) : nullptr;
    if (!picture || picture->copyMark == on) return;
    picture->copyMark = on;
    ::InvalidateRect(m_dragWindow, nullptr, TRUE);
    ::UpdateWindow(m_dragWindow);
}

void CInstrumentTreeDlg::HideDragImage() {
    if (!m_dragWindow) return;
    const HWND window = m_dragWindow;
    // The member is cleared before the window is destroyed, so anything that runs during the
    // destruction already finds no drag window. The image and its record are freed by
    // dragImageProc.
    m_dragWindow = nullptr;
    ::DestroyWindow(window);
}

BOOL CInstrumentTreeDlg::PreTranslateMessage(MSG* message) {
    // Ctrl is caught here, before the message goes to whichever control has the focus. It changes
    // only the picture: no copy state is passed to the editor from here.
    if (m_dragging && (message->message == WM_KEYDOWN || message->message == WM_KEYUP) &&
        message->wParam == VK_CONTROL) {
        SetDragCopyMark(message->message == WM_KEYDOWN);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(message);
}

void CInstrumentTreeDlg::TrackDrag(POINT dialogPoint) {
    MoveDragImage(dialogPoint);
    CTreeCtrlHost* tree = nullptr;
    CTreeViewNode* node = NodeUnder(dialogPoint, &tree);
    const bool accepted = node && m_editor->IsDropTarget(node);
    // Both trees are updated on every move, the one not under the pointer with a null item, which
    // removes its highlight. Moving from one tree to the other thus leaves no stale mark behind.
    for (CTreeCtrlHost* each : {&m_instrumentTree, &m_namesTree}) {
        const HTREEITEM item = accepted && each == tree ? asHandle(node->Item()) : nullptr;
        SendMessageW(each->Window(), TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item));
    }
}

// All the window's drag state is undone before the editor acts, so the drop runs with the mouse
// free and no picture on screen. The drop node may be null when the button is released over no
// item.
void CInstrumentTreeDlg::EndDrag(POINT dialogPoint, bool drop) {
    m_dragging = false;
    ::ReleaseCapture();
    ClearDropHighlight();
    HideDragImage();
    if (drop) m_editor->DropOn(NodeUnder(dialogPoint, nullptr));
    else m_editor->CancelDrag();
}

LRESULT CInstrumentTreeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_dragging && (message == WM_MOUSEMOVE || message == WM_LBUTTONUP)) {
        // The coordinates are relative to the dialog. With the mouse captured they can be
        // negative, to the left of or above it, so they are read as signed values.
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (message == WM_MOUSEMOVE) TrackDrag(at);
        else EndDrag(at, true);
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// Returns the text of a label edit still open in either tree, or an empty string when there is
// none.
std::u16string CInstrumentTreeDlg::EditedText() const {
    for (const CTreeCtrlHost* tree : {&m_instrumentTree, &m_namesTree}) {
        if (auto edit = reinterpret_cast<HWND>(SendMessageW(tree->Window(), TVM_GETEDITCONTROL, 0, 0)))
            return platform::ui::windowText(edit);
    }
    return {};
}

BOOL CInstrumentTreeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kImport && HIWORD(wParam) == BN_CLICKED) {
        ::SetFocus(m_instrumentTree.Window());
        if (m_editor) m_editor->Import();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CInstrumentTreeDlg::OnOK() {
    // Text still in an open label edit goes to the editor along with the OK. If the editor returns
    // false, the dialog stays open.
    if (m_editor && !m_editor->OnOk(EditedText())) return;
    CDialog::OnOK();
}

void CInstrumentTreeDlg::OnCancel() {
    // Cancelling in the middle of a drag must give back the mouse capture and remove the highlight
    // and the picture first, since the editor may still keep the dialog open.
    if (m_dragging) {
        m_dragging = false;
        ::ReleaseCapture();
        ClearDropHighlight();
        HideDragImage();
    }
    if (m_editor && !m_editor->OnCancel()) return;
    CDialog::OnCancel();
}

void CInstrumentTreeDlg::PlaySound(Sound sound) {
    MessageBeep(sound == Sound::kStop ? MB_ICONSTOP : MB_ICONEXCLAMATION);
}

bool CInstrumentTreeDlg::Confirm(const std::u16string& text, Sound icon) {
    const UINT type = MB_OKCANCEL | (icon == Sound::kStop ? MB_ICONSTOP : MB_ICONEXCLAMATION);
    return ::MessageBoxW(m_hWnd, text.c_str(), nullptr, type) == IDOK;
}

// *bank supplies the starting value and receives the answer; on Cancel it is left unchanged.
// AskPatchNumber works the same way.
bool CInstrumentTreeDlg::AskBankNumber(std::int32_t* bank) {
    CBankNumberDlg dialog(*bank, this);
    if (dialog.DoModal() != IDOK) return false;
    *bank = dialog.m_value;
    return true;
}

bool CInstrumentTreeDlg::AskPatchNumber(std::int32_t* patch) {
    CPatchNumberDlg dialog(*patch, this);
    if (dialog.DoModal() != IDOK) return false;
    *patch = dialog.m_value;
    return true;
}

bool CInstrumentTreeDlg::ChooseImportFile(const std::filesystem::path& folder, std::filesystem::path* file) {
    return chooseDefinitionsFile(TRUE, kImportTitle, folder, file, this);
}

bool CInstrumentTreeDlg::ChooseExportFile(const std::filesystem::path& folder, std::filesystem::path* file) {
    return chooseDefinitionsFile(FALSE, kExportTitle, folder, file, this);
}

bool CInstrumentTreeDlg::ChooseInstrumentsToImport(const std::vector<std::u16string>& names,
                                                   std::vector<std::u16string>* chosen) {
    CImportInstrumentsDlg dialog(names, this);
    if (dialog.DoModal() != IDOK) return false;
    CWaitCursorScope wait;
    *chosen = dialog.m_chosen;
    return true;
}

void CInstrumentTreeDlg::ShowInstrumentName(const std::u16string& text) {
    ::SetWindowTextW(::GetDlgItem(m_hWnd, kInstrumentName), text.c_str());
}

void CInstrumentTreeDlg::ShowListName(const std::u16string& text) {
    ::SetWindowTextW(::GetDlgItem(m_hWnd, kListName), text.c_str());
}

// ---- CImportInstrumentsDlg

CImportInstrumentsDlg::CImportInstrumentsDlg(std::vector<std::u16string> names, CWnd* parent)
    : CDialog(kTemplate, parent), m_names(std::move(names)) {}

BOOL CImportInstrumentsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    // The names go in by position, and OnOK reads the selection by the same index. The list box
    // must therefore not sort its entries, or the indexes would point at the wrong names.
    for (const std::u16string& name : m_names) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    UpdateOk();
    return TRUE;
}

void CImportInstrumentsDlg::UpdateOk() {
    // LB_GETSELCOUNT gives -1 on a list box that allows only one selection, which counts as
    // nothing selected here and leaves OK disabled.
    const auto count = SendMessageW(::GetDlgItem(m_hWnd, kList), LB_GETSELCOUNT, 0, 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), count > 0);
}

BOOL CImportInstrumentsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_SELCHANGE) {
        UpdateOk();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CImportInstrumentsDlg::OnOK() {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    // Collects the selected names in their original order, so choosing the first and third of A,
    // B, C gives A, C. The list is cleared first so that names from an earlier attempt cannot
    // remain.
    m_chosen.clear();
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (SendMessageW(list, LB_GETSEL, i, 0) > 0) m_chosen.push_back(m_names[i]);
    }
    // With nothing chosen the dialog stays open, even if OK is reached while its button is
    // disabled.
    if (m_chosen.empty()) return;
    CDialog::OnOK();
}
