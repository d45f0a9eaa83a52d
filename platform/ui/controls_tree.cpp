// The tree control: see tree_view.h.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/system_info.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

// A tree-view control built around one window procedure, treeViewProc, which turns window messages
// into calls on the helpers above it. Nodes form an ownership tree under a hidden root, and item
// handles are node addresses checked against a set of live nodes. Drawing, hit testing, scrolling
// and keyboard moves work on a flat list of rows, rebuilt from the open branches when it is
// needed. Changes are reported to the parent window, which may answer by changing or deleting
// items, so several helpers look a node up again after notifying. State is made at WM_CREATE,
// emptied at WM_DESTROY and dropped at WM_NCDESTROY.
struct TreeNode {
    std::u16string text;
    // When set, text stays empty and textOf asks the parent for the label whenever it is needed.
    bool textCallback = false;
    LPARAM data = 0;
    int children = 0;  // as inserted: 0, 1 or I_CHILDRENCALLBACK
    bool expanded = false;
    bool selected = false;  // TVIS_SELECTED: the caret, and any item given it
    UINT stateImage = 0;  // check boxes: 1 unchecked, 2 checked
    int image = 0;
    int selectedImage = 0;
    // Top-level items point at the hidden root in TreeState, so walks up the tree stop at &root or
    // at null.
    TreeNode* parent = nullptr;
    // Held by pointer so that a node keeps its address, and therefore its handle, when siblings
    // are inserted, removed or sorted.
    std::vector<std::unique_ptr<TreeNode>> kids;
};

struct TreeState : ControlState {
    TreeNode root;
    // Addresses of the nodes that can be reached by handle. The root is left out, so its address
    // does not resolve as an item and the size of the set is the item count.
    std::set<const TreeNode*> live;
    TreeNode* caret = nullptr;
    // The item shown as drop target. While it is set, paintTree draws it highlighted in place of
    // the selected items.
    TreeNode* drop = nullptr;
    TreeNode* editing = nullptr;
    HWND edit = nullptr;
    // The edit control's own procedure, saved when the field is subclassed. It is kept after an
    // edit ends because the field still receives messages while it is being destroyed.
    WNDPROC editProc = nullptr;
    // True while endEdit tears the field down, so that a nested call returns at once.
    bool ending = false;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;  // not owned
    // Index of the first row shown, counted in rows of the open branches and not in pixels.
    int top = 0;
    int itemHeight = 16;
    // The item under the last left press, kept as a possible drag source until the button is
    // released, a drag begins or the item is deleted.
    TreeNode* pressed = nullptr;
    POINT pressedAt{};
};

constexpr int kIndent = 16;
constexpr int kDragDistance = 4;
constexpr int kBoxSize = 13;
constexpr int kBoxWidth = kBoxSize + 4;  // the box and the gap before the text

HTREEITEM handleOf(const TreeNode* n) { return reinterpret_cast<HTREEITEM>(const_cast<TreeNode*>(n)); }

// Looks the handle up by address and does not dereference it first, so a null handle, a deleted
// item's handle or a special value such as TVI_ROOT gives null.
TreeNode* nodeOf(const TreeState& s, HTREEITEM h) {
    auto* n = reinterpret_cast<TreeNode*>(h);
    return s.live.count(n) ? n : nullptr;
}

struct Row {
    TreeNode* node;
    int level;
};

// Walks depth first, parent before children, which is the order from top to bottom on screen.
// Children of a closed node are skipped together with everything below them.
void collectRows(TreeNode& parent, int level, std::vector<Row>& rows) {
    for (auto& kid : parent.kids) {
        rows.push_back({kid.get(), level});
        if (kid->expanded) collectRows(*kid, level + 1, rows);
    }
}

std::vector<Row> visibleRows(TreeState& s) {
    std::vector<Row> rows;
    collectRows(s.root, 0, rows);
    return rows;
}

// Gives -1 for null and for a node inside a closed branch, since neither has a row.
int rowIndex(const std::vector<Row>& rows, const TreeNode* n) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].node == n) return static_cast<int>(i);
    }
    return -1;
}

// Counts whole rows only: a client height of 100 with rows of 16 gives 6. The result is at least
// 1, so paging still moves in a very small window.
int pageRows(HWND hwnd, const TreeState& s) {
    RECT c{};
    GetClientRect(hwnd, &c);
    return std::max(1, (c.bottom - c.top) / std::max(1, s.itemHeight));
}

// An item whose children are supplied on demand shows a button until it is opened. If it is then
// open and still has no children, the button disappears.
bool hasButton(const TreeNode& n) {
    if (!n.kids.empty()) return true;
    return n.children == I_CHILDRENCALLBACK && !n.expanded;
}

// Falls back to the parent's font when none has been set here; the result may still be null.
HFONT fontOf(HWND hwnd, const TreeState& s) {
    if (s.font) return s.font;
    const HWND parent = GetParent(hwnd);
    return parent ? reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0)) : nullptr;
}

// Builds the item part of a notification. Null gives a zeroed record with a null handle, which is
// how select reports that there was, or is, no selected item.
TVITEMW itemRecord(const TreeNode* n) {
    TVITEMW item{};
    if (!n) return item;
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    item.hItem = handleOf(n);
    item.lParam = n->data;
    // The state image index sits in bits 12 to 15 of the state, so index 2 is sent as 0x2000. The
    // insert and set messages shift it back down by 12.
    item.state = (n->expanded ? TVIS_EXPANDED : 0) | (n->selected ? TVIS_SELECTED : 0) |
                 INDEXTOSTATEIMAGEMASK(n->stateImage);
    return item;
}

std::u16string textOf(HWND hwnd, const TreeNode& n) {
    if (!n.textCallback) return n.text;
    WCHAR buffer[264] = {};
    NMTVDISPINFOW info{};
    info.hdr.code = TVN_GETDISPINFOW;
    info.item = itemRecord(&n);
    info.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM;
    info.item.pszText = buffer;
    // One less than the zeroed buffer holds, so the last element stays a terminator even if the
    // parent fills the whole length it is offered.
    info.item.cchTextMax = 263;
    notifyParentNm(hwnd, &info.hdr);
    // The parent may write into the buffer or point pszText at its own string; reading through the
    // record covers both. A null pointer counts as empty text.
    return info.item.pszText ? std::u16string(info.item.pszText) : std::u16string();
}

bool hasBoxes(HWND hwnd) { return (styleOf(hwnd) & TVS_CHECKBOXES) != 0; }

constexpr int kImageGap = 3;  // between the image and the text

// The width the row's image takes before the text: none without an image list.
int imageSpace(const TreeState& s) {
    int cx = 0, cy = 0;
    if (!s.images || !ImageList_GetIconSize(s.images, &cx, &cy)) return 0;
    return cx + kImageGap;
}

// The image index the row shows: the selected image while the item is selected; an
// I_IMAGECALLBACK index is asked of the parent with the item's state.
int imageOf(HWND hwnd, const TreeNode& n) {
    const bool selected = n.selected;
    const int index = selected ? n.selectedImage : n.image;
    if (index != I_IMAGECALLBACK) return index;
    NMTVDISPINFOW info{};
    info.hdr.code = TVN_GETDISPINFOW;
    info.item = itemRecord(&n);
    info.item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | (selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE);
    // Preset to 0, so a parent that does not answer gets image 0.
    info.item.iImage = info.item.iSelectedImage = 0;
    notifyParentNm(hwnd, &info.hdr);
    return selected ? info.item.iSelectedImage : info.item.iImage;
}

// Where the row's check box (or, without boxes, its text) starts.
int boxLeft(HWND hwnd, const Row& row) {
    // One indent is reserved to the left of the content for the button. At level 2 this gives 2 *
    // 16 + 16 = 48, or 64 when lines at the root add another step.
    int x = row.level * kIndent + kIndent;
    if (styleOf(hwnd) & TVS_LINESATROOT) x += kIndent;
    return x;
}

// The row's text area (client coordinates) for a visible row index.
RECT textRect(HWND hwnd, TreeState& s, const Row& row, int index) {
    // Rows above the top get a negative y: index 3 with top 5 and a row height of 16 gives -32.
    const int y = (index - s.top) * s.itemHeight;
    // At level 1 without lines at the root the content starts at 32. A check box adds 17 and a
    // 16-pixel image adds 19, so the text starts at 68.
    const int x = boxLeft(hwnd, row) + (hasBoxes(hwnd) ? kBoxWidth : 0) + imageSpace(s);
    SIZE extent{0, s.itemHeight};
    if (HDC dc = GetDC(hwnd)) {
        const HGDIOBJ old = SelectObject(dc, fontOf(hwnd, s));
        // For a callback item this sends a notification to the parent, so merely measuring a row
        // can run the parent's code.
        const std::u16string text = textOf(hwnd, *row.node);
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
    // The area is two pixels wider than the text on both sides. Callers that need the text origin,
    // or the image position, add the 2 back to left.
    return RECT{x - 2, y, x + extent.cx + 2, y + s.itemHeight};
}

void remember(TreeState& s, TreeNode* n) {
    s.live.insert(n);
}

// Prepares a node for deletion and frees its descendants, children before parents. The node itself
// stays allocated, because the caller owns the pointer to it and must remove it from the parent's
// list afterwards.
void forget(HWND hwnd, TreeState& s, TreeNode* n) {
    while (!n->kids.empty()) {
        forget(hwnd, s, n->kids.back().get());
        n->kids.pop_back();
    }
    // The pointers kept in the state must be cleared here, or they would dangle once the node is
    // freed. Losing the caret this way sends no selection notification.
    if (s.caret == n) s.caret = nullptr;
    if (s.drop == n) s.drop = nullptr;
    if (s.pressed == n) s.pressed = nullptr;
    if (s.editing == n) s.editing = nullptr;
    NMTREEVIEWW nm{};
    nm.hdr.code = TVN_DELETEITEMW;
    // Recorded before the node goes, so the parent receives the item's data value and can release
    // whatever it attached.
    nm.itemOld = itemRecord(n);
    // Done before notifying, so a message the parent sends back with this handle no longer finds
    // the item.
    s.live.erase(n);
    notifyParentNm(hwnd, &nm.hdr);
}

// Scrolls as little as possible. It does not open ancestors, so a node in a closed branch has no
// row and nothing happens; callers open the parents first when they want it shown.
void ensureVisible(HWND hwnd, TreeState& s, TreeNode* n) {
    const std::vector<Row> rows = visibleRows(s);
    const int i = rowIndex(rows, n);
    if (i < 0) return;
    const int page = pageRows(hwnd, s);
    // With 10 rows per page and top 0, row 12 moves top to 3, so rows 3 to 12 are shown and the
    // item is the last of them.
    if (i < s.top) s.top = i;
    else if (i >= s.top + page) s.top = i - page + 1;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void clampTop(HWND hwnd, TreeState& s) {
    const int count = static_cast<int>(visibleRows(s).size());
    // The last page stays full: 30 rows with 10 to a page limit top to 20. With fewer rows than a
    // page, top becomes 0.
    s.top = std::clamp(s.top, 0, std::max(0, count - pageRows(hwnd, s)));
}

// Opens or closes a node, asking the parent before and telling it after. True means the node is in
// the state asked for, including when it already was; in that case no notification is sent.
bool expand(HWND hwnd, TreeState& s, TreeNode* n, WPARAM code) {
    if (!n) return false;
    if (code == TVE_TOGGLE) code = n->expanded ? TVE_COLLAPSE : TVE_EXPAND;
    const bool open = code == TVE_EXPAND;
    if (open == n->expanded) return true;
    // A nonzero child count lets an item without children go on, which gives the parent the chance
    // to insert them while it handles TVN_ITEMEXPANDING.
    if (open && n->kids.empty() && n->children == 0) return false;
    NMTREEVIEWW nm{};
    nm.hdr.code = TVN_ITEMEXPANDINGW;
    nm.action = static_cast<UINT>(code);
    nm.itemNew = itemRecord(n);
    // A nonzero answer from the parent refuses the change.
    if (notifyParentNm(hwnd, &nm.hdr)) return false;
    // The parent may have deleted the item while handling the notification, so n must not be
    // touched before this check.
    if (!s.live.count(n)) return false;
    n->expanded = open;
    if (!open) {
        // If the caret is somewhere below the node being closed, it would end up on a row that is
        // not shown. It moves to the closed node instead, without a TVN_SELCHANGED notification.
        for (TreeNode* p = s.caret ? s.caret->parent : nullptr; p; p = p->parent) {
            if (p == n) {
                s.caret->selected = false;
                s.caret = n;
                n->selected = true;
                break;
            }
        }
    }
    nm.hdr.code = TVN_ITEMEXPANDEDW;
    nm.itemNew = itemRecord(n);
    notifyParentNm(hwnd, &nm.hdr);
    clampTop(hwnd, s);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// Moves the caret to n, or clears it when n is null. Choosing the current caret again only scrolls
// it into view and notifies nobody.
void select(HWND hwnd, TreeState& s, TreeNode* n, UINT action, bool openParents = true) {
    if (n == s.caret) {
        if (n) ensureVisible(hwnd, s, n);
        return;
    }
    // Ancestors are opened from the nearest upwards, so that ensureVisible can find a row for n.
    // The hidden root is not expanded through this path.
    for (TreeNode* p = n && openParents ? n->parent : nullptr; p && p != &s.root; p = p->parent) {
        if (!p->expanded) expand(hwnd, s, p, TVE_EXPAND);
    }
    NMTREEVIEWW nm{};
    nm.hdr.code = TVN_SELCHANGEDW;
    nm.action = action;
    nm.itemOld = itemRecord(s.caret);
    if (s.caret) s.caret->selected = false;
    if (n) n->selected = true;
    // Taken after the selected flag is cleared, so the old item is reported in its state after the
    // change.
    nm.itemOld = itemRecord(s.caret);
    nm.itemNew = itemRecord(n);
    s.caret = n;
    if (n) ensureVisible(hwnd, s, n);
    InvalidateRect(hwnd, nullptr, TRUE);
    // Sent last, when the caret and flags are already updated: a parent that queries the tree from
    // its handler sees the new selection, and n is not used again if the handler deletes it.
    notifyParentNm(hwnd, &nm.hdr);
}

// Ends label editing: the parent hears the text kept (null when cancelled). The edit field is
// gone before the parent is told, so that the parent may start another edit at once.
void endEdit(HWND hwnd, TreeState& s, bool cancel) {
    if (!s.edit || s.ending) return;
    s.ending = true;
    const HWND edit = s.edit;
    TreeNode* n = s.editing;
    const std::u16string text = windowText(edit);
    const bool hadFocus = GetFocus() == edit;
    // Cleared before the window is destroyed. Messages sent during destruction then skip the key
    // handling in editFieldProc and go to the edit control's own procedure.
    s.edit = nullptr;
    s.editing = nullptr;
    DestroyWindow(edit);
    // Focus returns to the tree only if the field had it, so ending an edit does not take focus
    // from another window.
    if (hadFocus) SetFocus(hwnd);
    s.ending = false;
    if (!n || !s.live.count(n)) return;
    NMTVDISPINFOW info{};
    info.hdr.code = TVN_ENDLABELEDITW;
    info.item = itemRecord(n);
    // The parent gets a copy it may write to; the text stored below is the one read from the
    // field.
    std::u16string kept = text;
    info.item.mask |= TVIF_TEXT;
    info.item.pszText = cancel ? nullptr : kept.data();
    info.item.cchTextMax = static_cast<int>(kept.size() + 1);
    const LRESULT accept = notifyParentNm(hwnd, &info.hdr);
    // The label changes only when the edit was not cancelled, the parent accepts and the item
    // still exists. A callback item keeps no text of its own, so there the parent has to store the
    // new label.
    if (!cancel && accept && s.live.count(n) && !n->textCallback) n->text = text;
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Subclass procedure of the label's edit field: Enter keeps the text and Escape cancels.
// Everything else goes on to the procedure saved in editProc.
LRESULT editFieldProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
    const HWND tree = GetParent(edit);
    auto* s = tree ? stateAs<TreeState>(tree) : nullptr;
    const WNDPROC previous = s && s->editProc ? s->editProc : nullptr;
    if (s && s->edit == edit) {
        // Inside a dialog, Enter and Escape would otherwise go to the default and cancel buttons.
        if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
        if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            endEdit(tree, *s, wParam == VK_ESCAPE);
            return 0;
        }
        // The characters belonging to those two keys are swallowed as well, so the edit control
        // does not handle them.
        if (msg == WM_CHAR && (wParam == u'\r' || wParam == 27)) return 0;
    }
    return previous ? CallWindowProcW(previous, edit, msg, wParam, lParam) : DefWindowProcW(edit, msg, wParam, lParam);
}

HWND beginEdit(HWND hwnd, TreeState& s, TreeNode* n) {
    if (!n) return nullptr;
    // There is one edit field at a time, so an edit still open is finished first and its text
    // offered to the parent.
    endEdit(hwnd, s, false);
    NMTVDISPINFOW info{};
    info.hdr.code = TVN_BEGINLABELEDITW;
    info.item = itemRecord(n);
    std::u16string text = textOf(hwnd, *n);
    info.item.mask |= TVIF_TEXT;
    info.item.pszText = text.data();
    // A nonzero answer forbids editing, and the handler may also have deleted the item.
    if (notifyParentNm(hwnd, &info.hdr) || !s.live.count(n)) return nullptr;
    // Must come before the rectangle is computed, because scrolling changes top and with it the
    // row's position.
    ensureVisible(hwnd, s, n);
    const std::vector<Row> rows = visibleRows(s);
    const int i = rowIndex(rows, n);
    if (i < 0) return nullptr;
    RECT r = textRect(hwnd, s, rows[static_cast<std::size_t>(i)], i);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The field runs from the label to the right edge of the client area and is at least 40 pixels
    // wide, leaving room for text longer than the old label.
    const HWND edit = CreateWindowExW(0, u"EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left,
                                      r.top, std::max<int>(client.right - r.left, 40), r.bottom - r.top, hwnd, nullptr,
                                      nullptr, nullptr);
    if (!edit) return nullptr;
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(hwnd, s)), 0);
    // Installed before s.edit is set; editFieldProc treats the field as active only once the two
    // match.
    s.editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editFieldProc)));
    s.edit = edit;
    s.editing = n;
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    return edit;
}

// Finds the row from y alone and then names the part of it that x falls in. Inside a row a node is
// returned whatever x is, so callers must look at flags to tell the label from the button or the
// empty space.
TreeNode* hitTest(HWND hwnd, TreeState& s, POINT pt, UINT* flags) {
    *flags = TVHT_NOWHERE;
    if (pt.y < 0) return nullptr;
    const std::vector<Row> rows = visibleRows(s);
    // With top 5 and rows of 16 pixels, y = 40 gives 5 + 2 = row 7.
    const int i = s.top + pt.y / std::max(1, s.itemHeight);
    if (i >= static_cast<int>(rows.size())) {
        *flags = TVHT_BELOW;
        return nullptr;
    }
    const Row& row = rows[static_cast<std::size_t>(i)];
    const RECT text = textRect(hwnd, s, row, i);
    const int box = boxLeft(hwnd, row);
    const int buttonLeft = box - kIndent;
    const int imageLeft = text.left + 2 - imageSpace(s);
    // The tests run from the label outwards and the first match wins. Without an image list the
    // check box area, 13 + 2 pixels, ends exactly where the label area begins, because that starts
    // 2 pixels before the text at 17.
    if (pt.x >= text.left && pt.x < text.right) *flags = TVHT_ONITEMLABEL;
    else if (s.images && pt.x >= imageLeft && pt.x < text.left) *flags = TVHT_ONITEMICON;
    else if (hasBoxes(hwnd) && pt.x >= box && pt.x < box + kBoxSize + 2) *flags = TVHT_ONITEMSTATEICON;
    else if (pt.x >= buttonLeft && pt.x < box && hasButton(*row.node)) *flags = TVHT_ONITEMBUTTON;
    else if (pt.x < text.left) *flags = TVHT_ONITEMINDENT;
    else *flags = TVHT_ONITEMRIGHT;
    return row.node;
}

void paintTree(HWND hwnd, TreeState& s) {
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    // A system colour index plus one stands for a brush in FillRect and FrameRect, so no brush has
    // to be created or freed.
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)));
    const HGDIOBJ oldFont = SelectObject(dc, fontOf(hwnd, s));
    SetBkMode(dc, TRANSPARENT);
    const std::vector<Row> rows = visibleRows(s);
    // The edit field counts as focus in the tree, so the selection keeps its highlight while a
    // label is being edited.
    const bool focused = GetFocus() == hwnd || (s.edit && GetFocus() == s.edit);
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    // Stops at the first row starting below the client area, so a row cut off at the bottom is
    // still drawn.
    for (int i = s.top; i < static_cast<int>(rows.size()) && (i - s.top) * s.itemHeight < client.bottom; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        const RECT text = textRect(hwnd, s, row, i);
        const int box = boxLeft(hwnd, row);
        if (hasButton(*row.node) && (styleOf(hwnd) & TVS_HASBUTTONS)) {
            const int cx = box - kIndent / 2, cy = (text.top + text.bottom) / 2;
            // A 9 by 9 square around the centre of the indent. LineTo leaves out its end point, so
            // the strokes from -2 to +3 cover five pixels, symmetric about the centre.
            const RECT box{cx - 4, cy - 4, cx + 5, cy + 5};
            FrameRect(dc, &box, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_GRAYTEXT + 1)));
            MoveToEx(dc, cx - 2, cy, nullptr);
            LineTo(dc, cx + 3, cy);
            if (!row.node->expanded) {
                MoveToEx(dc, cx, cy - 2, nullptr);
                LineTo(dc, cx, cy + 3);
            }
        }
        // State image 0 means that the item has no check box, even when the control shows them.
        if (hasBoxes(hwnd) && row.node->stateImage) {
            const int cy = (text.top + text.bottom) / 2;
            const RECT frame{box, cy - kBoxSize / 2, box + kBoxSize, cy - kBoxSize / 2 + kBoxSize};
            FrameRect(dc, &frame, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOWTEXT + 1)));
            if (row.node->stateImage == 2) {
                const HPEN tick = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT));
                const HGDIOBJ before = SelectObject(dc, tick);
                MoveToEx(dc, frame.left + 3, cy, nullptr);
                LineTo(dc, frame.left + 5, frame.bottom - 3);
                LineTo(dc, frame.right - 3, frame.top + 3);
                SelectObject(dc, before);
                DeleteObject(tick);
            }
        }
        if (s.images) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(s.images, &cx, &cy);
            const int index = imageOf(hwnd, *row.node);
            // An index outside the list, including a negative one, leaves the image area empty but
            // keeps its width.
            if (index >= 0 && index < ImageList_GetImageCount(s.images))
                ImageList_Draw(s.images, index, dc, text.left + 2 - imageSpace(s),
                               (text.top + text.bottom - cy) / 2, ILD_TRANSPARENT);
        }
        // The drop target is marked regardless of focus. Selected items are marked when there is
        // no drop target and the tree has focus or the style asks for the selection to be shown
        // always.
        const bool marked = row.node == s.drop ||
                            (row.node->selected && !s.drop && (focused || (styleOf(hwnd) & TVS_SHOWSELALWAYS)));
        if (marked) FillRect(dc, &text, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_HIGHLIGHT + 1)));
        if (row.node == s.caret && focused && !s.edit) DrawFocusRect(dc, &text);
        SetTextColor(dc, GetSysColor(marked ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const std::u16string label = textOf(hwnd, *row.node);
        TextOutW(dc, text.left + 2, text.top + 1, label.c_str(), static_cast<int>(label.size()));
    }
    // The old pen goes back first, since a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

void measure(HWND hwnd, TreeState& s) {
    if (HDC dc = GetDC(hwnd)) {
        const HGDIOBJ old = SelectObject(dc, fontOf(hwnd, s));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // Three pixels are added to the font height, so a 13-pixel font gives rows of 16. The
        // minimum of 12 also keeps the height positive for the divisions that use it.
        s.itemHeight = std::max<int>(tm.tmHeight + 3, 12);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }
}

// A one-image list picturing the item as it is dragged: its image and its text, in the window
// colours inside a frame of the grey text colour.
HIMAGELIST createDragImage(HWND hwnd, TreeState& s, TreeNode* n) {
    if (!n) return nullptr;
    const std::u16string label = textOf(hwnd, *n);
    int cx = 0, cy = 0;
    if (s.images) ImageList_GetIconSize(s.images, &cx, &cy);
    const HDC screen = GetDC(hwnd);
    const HDC dc = CreateCompatibleDC(screen);
    const HGDIOBJ oldFont = SelectObject(dc, fontOf(hwnd, s));
    SIZE extent{};
    GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
    // A 16-pixel image and 50 pixels of text give 2 + 19 + 50 + 4 = 75, which leaves room for the
    // frame and a small margin.
    const int width = 2 + imageSpace(s) + extent.cx + 4;
    const int height = std::max(s.itemHeight, cy + 2);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)));
    FrameRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_GRAYTEXT + 1)));
    if (s.images) {
        const int index = imageOf(hwnd, *n);
        if (index >= 0 && index < ImageList_GetImageCount(s.images))
            ImageList_Draw(s.images, index, dc, 2, (height - cy) / 2, ILD_TRANSPARENT);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutW(dc, 2 + imageSpace(s) + 1, (height - extent.cy) / 2, label.c_str(), static_cast<int>(label.size()));
    // The bitmap has to be out of the device context before the image list can read it.
    SelectObject(dc, oldBitmap);
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    ReleaseDC(hwnd, screen);
    const HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32, 1, 0);
    if (list) ImageList_Add(list, bitmap, nullptr);
    // ImageList_Add copies the pixels, so the bitmap is released here while the list passes to
    // whoever sent the message.
    DeleteObject(bitmap);
    return list;
}

LRESULT keyDown(HWND hwnd, TreeState& s, WPARAM vk) {
    NMTVKEYDOWN nm{};
    nm.hdr.code = TVN_KEYDOWN;
    nm.wVKey = static_cast<WORD>(vk);
    notifyParentNm(hwnd, &nm.hdr);
    // The parent may have closed the window in response to the key, in which case the state must
    // not be touched.
    if (!IsWindow(hwnd)) return 0;
    const std::vector<Row> rows = visibleRows(s);
    if (rows.empty()) return 0;
    // Without a caret this is -1: Down then goes to row 0, and Up is held at row 0 as well.
    int i = rowIndex(rows, s.caret);
    switch (vk) {
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(static_cast<int>(rows.size()) - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = static_cast<int>(rows.size()) - 1; break;
        case VK_LEFT:
            // Left closes an open item first; on a closed one it moves to the parent. A closed
            // top-level item stays where it is, because its parent is the hidden root.
            if (s.caret && s.caret->expanded) expand(hwnd, s, s.caret, TVE_COLLAPSE);
            else if (s.caret && s.caret->parent != &s.root) select(hwnd, s, s.caret->parent, TVC_BYKEYBOARD);
            return 0;
        case VK_RIGHT:
            if (s.caret) expand(hwnd, s, s.caret, TVE_EXPAND);
            return 0;
        default: return 0;
    }
    select(hwnd, s, rows[static_cast<std::size_t>(std::max(0, i))].node, TVC_BYKEYBOARD);
    return 0;
}

}  // namespace

LRESULT treeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<TreeState>(hwnd);
    if (msg == WM_CREATE) {
        s = makeState<TreeState>(hwnd);
        // The root has no row and is not entered in the live set; it exists so that top-level
        // items have a parent like the others.
        s->root.expanded = true;
        measure(hwnd, *s);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        dropControlState(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // Messages can arrive before WM_CREATE has made the state and after WM_NCDESTROY has dropped
    // it.
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wParam);
            measure(hwnd, *s);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
        case WM_DESTROY:
            if (s->edit) {
                DestroyWindow(s->edit);
                s->edit = nullptr;
            }
            // Items are removed while the window still exists, so the parent gets a TVN_DELETEITEM
            // for them and can free their data.
            while (!s->root.kids.empty()) {
                forget(hwnd, *s, s->root.kids.back().get());
                s->root.kids.pop_back();
            }
            return 0;
        case WM_PAINT: paintTree(hwnd, *s); return 0;
        // paintTree fills the whole client area itself, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, TRUE); return 0;
        case TVM_INSERTITEMW: {
            auto* insert = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
            if (!insert) return 0;
            // Null and TVI_ROOT both mean top level; an unknown parent handle makes the insertion
            // fail with 0.
            TreeNode* parent = insert->hParent == TVI_ROOT || !insert->hParent ? &s->root : nodeOf(*s, insert->hParent);
            if (!parent) return 0;
            auto node = std::make_unique<TreeNode>();
            const TVITEMW& item = insert->item;
            if (item.mask & TVIF_TEXT) {
                // The callback marker is not a real string pointer, so it must be recognised
                // before pszText is read.
                node->textCallback = item.pszText == LPSTR_TEXTCALLBACKW;
                if (!node->textCallback && item.pszText) node->text = item.pszText;
            }
            if (item.mask & TVIF_PARAM) node->data = item.lParam;
            if (item.mask & TVIF_CHILDREN) node->children = item.cChildren;
            if (item.mask & TVIF_IMAGE) node->image = item.iImage;
            // Without a selected image of its own, the item keeps its normal image when it is
            // selected.
            node->selectedImage = (item.mask & TVIF_SELECTEDIMAGE) ? item.iSelectedImage : node->image;
            // An explicit state image wins; otherwise items in a tree with check boxes start
            // unchecked. Other state bits, such as expanded or selected, are not applied on
            // insertion.
            if ((item.mask & TVIF_STATE) && (item.stateMask & TVIS_STATEIMAGEMASK))
                node->stateImage = (item.state & TVIS_STATEIMAGEMASK) >> 12;
            else if (hasBoxes(hwnd))
                node->stateImage = 1;
            node->parent = parent;
            // The end is the default position. It also serves TVI_LAST, a null value, TVI_SORT and
            // a handle that is not among this parent's children.
            auto at = parent->kids.end();
            if (insert->hInsertAfter == TVI_FIRST) {
                at = parent->kids.begin();
            } else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter) {
                auto after = std::find_if(parent->kids.begin(), parent->kids.end(),
                                          [&](const auto& k) { return handleOf(k.get()) == insert->hInsertAfter; });
                if (after != parent->kids.end()) at = after + 1;
            }
            // Taken before the move, which leaves node empty.
            TreeNode* raw = node.get();
            parent->kids.insert(at, std::move(node));
            remember(*s, raw);
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(handleOf(raw));
        }
        case TVM_DELETEITEM: {
            const auto h = reinterpret_cast<HTREEITEM>(lParam);
            if (h == TVI_ROOT || !h) {
                if (s->edit) endEdit(hwnd, *s, true);
                while (!s->root.kids.empty()) {
                    forget(hwnd, *s, s->root.kids.back().get());
                    s->root.kids.pop_back();
                }
                s->top = 0;
                InvalidateRect(hwnd, nullptr, TRUE);
                return TRUE;
            }
            TreeNode* n = nodeOf(*s, h);
            if (!n) return FALSE;
            // An edit open on the item or on something below it is cancelled first. An edit in
            // another branch is left alone.
            if (s->editing == n || (s->editing && [&] {
                    for (TreeNode* p = s->editing->parent; p; p = p->parent)
                        if (p == n) return true;
                    return false;
                }())) {
                endEdit(hwnd, *s, true);
                // Cancelling notifies the parent, which may already have deleted the item; the
                // deletion then counts as done.
                n = nodeOf(*s, h);
                if (!n) return TRUE;
            }
            TreeNode* parent = n->parent;
            forget(hwnd, *s, n);
            // forget leaves n allocated, so its address can still be compared here; erasing the
            // entry is what frees it.
            auto it = std::find_if(parent->kids.begin(), parent->kids.end(), [&](const auto& k) { return k.get() == n; });
            if (it != parent->kids.end()) parent->kids.erase(it);
            clampTop(hwnd, *s);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        // The mask keeps just the collapse, expand and toggle codes and drops further flags in
        // wParam.
        case TVM_EXPAND: return expand(hwnd, *s, nodeOf(*s, reinterpret_cast<HTREEITEM>(lParam)), wParam & TVE_TOGGLE) ? TRUE : FALSE;
        // Counts items in closed branches too, but not the root.
        case TVM_GETCOUNT: return static_cast<LRESULT>(s->live.size());
        case TVM_GETITEMHEIGHT: return s->itemHeight;
        case TVM_GETNEXTITEM: {
            TreeNode* n = nodeOf(*s, reinterpret_cast<HTREEITEM>(lParam));
            // Searches the parent's list for the item, so the cost grows with the number of
            // siblings. Stepping past either end gives null.
            auto siblingOf = [](TreeNode* x, int step) -> TreeNode* {
                auto& kids = x->parent->kids;
                auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == x; });
                const auto at = (it - kids.begin()) + step;
                return at >= 0 && at < static_cast<std::ptrdiff_t>(kids.size()) ? kids[static_cast<std::size_t>(at)].get() : nullptr;
            };
            TreeNode* result = nullptr;
            switch (wParam) {
                case TVGN_ROOT: result = s->root.kids.empty() ? nullptr : s->root.kids.front().get(); break;
                case TVGN_CARET: result = s->caret; break;
                case TVGN_DROPHILITE: result = s->drop; break;
                case TVGN_NEXT: result = n ? siblingOf(n, 1) : nullptr; break;
                case TVGN_PREVIOUS: result = n ? siblingOf(n, -1) : nullptr; break;
                // The hidden root is not handed out, so a top-level item reports no parent.
                case TVGN_PARENT: result = n && n->parent != &s->root ? n->parent : nullptr; break;
                case TVGN_CHILD: {
                    // A zero lParam asks for the first top-level item, while an unknown handle
                    // gives null.
                    TreeNode* of = lParam ? n : &s->root;
                    result = of && !of->kids.empty() ? of->kids.front().get() : nullptr;
                    break;
                }
                // Visible here means that the item has a row, even if it is scrolled out of the
                // window. TVGN_FIRSTVISIBLE, in contrast, is the row at the top of the window.
                case TVGN_NEXTVISIBLE:
                case TVGN_PREVIOUSVISIBLE: {
                    const std::vector<Row> rows = visibleRows(*s);
                    const int i = n ? rowIndex(rows, n) : -1;
                    const int to = i < 0 ? -1 : i + (wParam == TVGN_NEXTVISIBLE ? 1 : -1);
                    result = to >= 0 && to < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(to)].node : nullptr;
                    break;
                }
                case TVGN_FIRSTVISIBLE: {
                    const std::vector<Row> rows = visibleRows(*s);
                    result = s->top < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(s->top)].node : nullptr;
                    break;
                }
                default: break;
            }
            return reinterpret_cast<LRESULT>(result ? handleOf(result) : nullptr);
        }
        case TVM_SELECTITEM: {
            TreeNode* n = lParam ? nodeOf(*s, reinterpret_cast<HTREEITEM>(lParam)) : nullptr;
            if (lParam && !n) return FALSE;
            // Drop highlighting is separate from the selection: it changes neither the caret nor
            // the selected flags and sends no notification.
            if (wParam == TVGN_DROPHILITE) {
                if (s->drop != n) {
                    s->drop = n;
                    InvalidateRect(hwnd, nullptr, TRUE);
                }
                return TRUE;
            }
            // With TVSI_KEEPCOLLAPSED the ancestors stay closed, so the caret may land on an item
            // that has no row and the view does not scroll.
            select(hwnd, *s, n, TVC_UNKNOWN, !(wParam & TVSI_KEEPCOLLAPSED));
            return TRUE;
        }
        case TVM_ENSUREVISIBLE: {
            TreeNode* n = nodeOf(*s, reinterpret_cast<HTREEITEM>(lParam));
            if (!n) return FALSE;
            for (TreeNode* p = n->parent; p && p != &s->root; p = p->parent) {
                if (!p->expanded) expand(hwnd, *s, p, TVE_EXPAND);
            }
            ensureVisible(hwnd, *s, n);
            return TRUE;
        }
        case TVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            // The caller passes the item handle in the first bytes of the rectangle, so it has to
            // be read before the result overwrites it.
            TreeNode* n = nodeOf(*s, *reinterpret_cast<HTREEITEM*>(r));
            const std::vector<Row> rows = visibleRows(*s);
            const int i = rowIndex(rows, n);
            if (i < 0) return FALSE;
            // Nonzero wParam asks for the text area, zero for the full width of the row. An item
            // scrolled out of view still gets a rectangle, outside the client area.
            if (wParam) {
                *r = textRect(hwnd, *s, rows[static_cast<std::size_t>(i)], i);
            } else {
                RECT client{};
                GetClientRect(hwnd, &client);
                *r = RECT{0, (i - s->top) * s->itemHeight, client.right, (i - s->top + 1) * s->itemHeight};
            }
            return TRUE;
        }
        case TVM_HITTEST: {
            auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!info) return 0;
            TreeNode* n = hitTest(hwnd, *s, info->pt, &info->flags);
            info->hItem = n ? handleOf(n) : nullptr;
            return reinterpret_cast<LRESULT>(info->hItem);
        }
        case TVM_GETITEMW: {
            auto* item = reinterpret_cast<TVITEMW*>(lParam);
            TreeNode* n = item ? nodeOf(*s, item->hItem) : nullptr;
            if (!n) return FALSE;
            if (item->mask & TVIF_PARAM) item->lParam = n->data;
            if (item->mask & TVIF_STATE) {
                item->state = (n->expanded ? TVIS_EXPANDED : 0) | (n->selected ? TVIS_SELECTED : 0) |
                              (n == s->drop ? TVIS_DROPHILITED : 0) | INDEXTOSTATEIMAGEMASK(n->stateImage);
            }
            if (item->mask & TVIF_IMAGE) item->iImage = n->image;
            if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n->selectedImage;
            // Existing children are reported as 1 whatever was set at insertion; without children
            // the stored value is returned, which may be the callback marker.
            if (item->mask & TVIF_CHILDREN) item->cChildren = n->kids.empty() ? n->children : 1;
            if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
                const std::u16string text = textOf(hwnd, *n);
                // One place is kept for the terminator: a buffer of 5 receives "fold" from
                // "folder".
                const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
                std::copy_n(text.begin(), count, item->pszText);
                item->pszText[count] = 0;
            }
            return TRUE;
        }
        case TVM_SETITEMW: {
            auto* item = reinterpret_cast<const TVITEMW*>(lParam);
            TreeNode* n = item ? nodeOf(*s, item->hItem) : nullptr;
            if (!n) return FALSE;
            if (item->mask & TVIF_TEXT) {
                n->textCallback = item->pszText == LPSTR_TEXTCALLBACKW;
                n->text = n->textCallback || !item->pszText ? std::u16string() : std::u16string(item->pszText);
            }
            if (item->mask & TVIF_PARAM) n->data = item->lParam;
            if (item->mask & TVIF_CHILDREN) n->children = item->cChildren;
            if (item->mask & TVIF_IMAGE) n->image = item->iImage;
            if (item->mask & TVIF_SELECTEDIMAGE) n->selectedImage = item->iSelectedImage;
            if (item->mask & TVIF_STATE) {
                // Changes the flag alone. The caret stays where it is, so several items can be
                // marked as selected at once.
                if (item->stateMask & TVIS_SELECTED) n->selected = (item->state & TVIS_SELECTED) != 0;
                if (item->stateMask & TVIS_STATEIMAGEMASK) n->stateImage = (item->state & TVIS_STATEIMAGEMASK) >> 12;
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TVM_SORTCHILDRENCB: {
            auto* sort = reinterpret_cast<const TVSORTCB*>(lParam);
            if (!sort || !sort->lpfnCompare) return FALSE;
            TreeNode* parent = !sort->hParent || sort->hParent == TVI_ROOT ? &s->root : nodeOf(*s, sort->hParent);
            if (!parent) return FALSE;
            // Compares the items' data values, not their texts. Items that compare equal keep
            // their order, and children move along with their parent.
            std::stable_sort(parent->kids.begin(), parent->kids.end(), [&](const auto& a, const auto& b) {
                return sort->lpfnCompare(a->data, b->data, sort->lParam) < 0;
            });
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(beginEdit(hwnd, *s, nodeOf(*s, reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_ENDEDITLABELNOW:
            if (!s->edit) return FALSE;
            endEdit(hwnd, *s, wParam != 0);
            return TRUE;
        case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(s->edit);
        case TVM_SETIMAGELIST: {
            if (wParam != TVSIL_NORMAL) return 0;
            // The previous list is returned and not destroyed, since the control does not own its
            // lists.
            const HIMAGELIST old = s->images;
            s->images = reinterpret_cast<HIMAGELIST>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST: return wParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(s->images) : 0;
        case TVM_CREATEDRAGIMAGE:
            return reinterpret_cast<LRESULT>(createDragImage(hwnd, *s, nodeOf(*s, reinterpret_cast<HTREEITEM>(lParam))));
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            UINT flags = 0;
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            TreeNode* n = hitTest(hwnd, *s, pt, &flags);
            if (!n) return 0;
            if (flags == TVHT_ONITEMBUTTON) {
                expand(hwnd, *s, n, TVE_TOGGLE);
                return 0;
            }
            // A click on the check box toggles it without moving the caret. State image 2 becomes
            // 1 and other values become 2.
            if (flags == TVHT_ONITEMSTATEICON) {
                NMTVITEMCHANGE nm{};
                nm.hdr.code = TVN_ITEMCHANGEDW;
                nm.uChanged = TVIF_STATE;
                nm.hItem = handleOf(n);
                // The states are recorded on both sides of the toggle, so the parent can tell from
                // the two which way the box went.
                nm.uStateOld = itemRecord(n).state;
                n->stateImage = n->stateImage == 2 ? 1 : 2;
                nm.uStateNew = itemRecord(n).state;
                nm.lParam = n->data;
                InvalidateRect(hwnd, nullptr, TRUE);
                notifyParentNm(hwnd, &nm.hdr);
                return 0;
            }
            select(hwnd, *s, n, TVC_BYMOUSE);
            // The selection notification may have led the parent to delete the item, so it is
            // checked before being remembered as a drag source.
            if (s->live.count(n) && !(styleOf(hwnd) & TVS_DISABLEDRAGDROP)) {
                s->pressed = n;
                s->pressedAt = pt;
            }
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!s->pressed || !(wParam & MK_LBUTTON)) return 0;
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // A drag begins once the pointer has moved 4 pixels along either axis: a move of 3 and
            // 3 is ignored, 4 and 0 is enough.
            if (std::abs(pt.x - s->pressedAt.x) < kDragDistance && std::abs(pt.y - s->pressedAt.y) < kDragDistance) return 0;
            NMTREEVIEWW nm{};
            nm.hdr.code = TVN_BEGINDRAGW;
            nm.action = TVC_BYMOUSE;
            nm.itemNew = itemRecord(s->pressed);
            nm.ptDrag = pt;
            // Cleared before notifying, so one press starts at most one drag.
            s->pressed = nullptr;
            notifyParentNm(hwnd, &nm.hdr);
            return 0;
        }
        case WM_LBUTTONUP: s->pressed = nullptr; return 0;
        case WM_LBUTTONDBLCLK: {
            UINT flags = 0;
            TreeNode* n = hitTest(hwnd, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &flags);
            // Double clicks on the button are left out here, as the button reacts to single
            // presses in WM_LBUTTONDOWN.
            if (n && flags != TVHT_ONITEMBUTTON) expand(hwnd, *s, n, TVE_TOGGLE);
            return 0;
        }
        case WM_RBUTTONDOWN: SetFocus(hwnd); return 0;
        // The notification carries no item and the caret is not moved, so the parent has to
        // hit-test the pointer position itself.
        case WM_RBUTTONUP: {
            NMHDR nm{};
            nm.code = NM_RCLICK;
            notifyParentNm(hwnd, &nm);
            return 0;
        }
        case WM_KEYDOWN: return keyDown(hwnd, *s, wParam);
        case WM_VSCROLL:
        case WM_MOUSEWHEEL: {
            const int count = static_cast<int>(visibleRows(*s).size());
            s->top = scrolledTop(msg, wParam, s->top, pageRows(hwnd, *s), count);
            clampTop(hwnd, *s);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail
