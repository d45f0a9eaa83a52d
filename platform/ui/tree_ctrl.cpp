/*
 * Wraps the system tree view so that which items are selected is decided by this class and not by
 * the control's caret. Queries and changes go to the window as messages, and the checked, expanded
 * and selected states live in the control's item state bits, not in a copy here. Mouse and key
 * messages arrive through handlers registered in the constructor, are resolved to an item, and end
 * in the same methods a caller would use. Caret moves and expansion pass through one helper that
 * puts the selection bits back, while m_multi decides whether selecting an item first clears the
 * others.
 */
#include "platform/ui/tree_ctrl.h"

#include <algorithm>
#include <iterator>

#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// State image indexes. INDEXTOSTATEIMAGEMASK shifts them left by 12 bits, so unchecked is 0x1000
// and checked 0x2000 within TVIS_STATEIMAGEMASK; index 0 means the item has no box.
constexpr UINT kUnchecked = 1, kChecked = 2;

// The coordinates are signed: a low word of 0xFFFF gives x = -1, where LOWORD would give 65535.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

CCJTreeCtrl::CCJTreeCtrl() { RegisterHandlers(); }

CCJTreeCtrl::~CCJTreeCtrl() = default;

BOOL CCJTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The expand box is always there: a folder opens by its box whatever the caller's style.
    return CWnd::Create(u"SysTreeView32", u"", style | TVS_HASBUTTONS, rect, parent, id);
}

// Needs the window: before Create the call does nothing and is not remembered. Only the one style
// bit changes, and items that already carry a state image are passed over, so a checked item is
// not reset.
void CCJTreeCtrl::SetCheckBoxes(BOOL on) {
    if (!m_hWnd)
        return;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(on ? style | TVS_CHECKBOXES : style & ~TVS_CHECKBOXES));
    // Items made before the boxes came get an unchecked box.
    if (on)
        for (HCJTREEITEM at = GetRootItem(); at; at = GetNextItem(at))
            if (!StateOf(at, TVIS_STATEIMAGEMASK))
                SetState(at, INDEXTOSTATEIMAGEMASK(kUnchecked), TVIS_STATEIMAGEMASK);
    Invalidate(FALSE);
}

// Appends after the parent's last child; a null parent means the top level. Returns null when the
// control refuses the item.
HCJTREEITEM CCJTreeCtrl::InsertItem(const std::u16string& text, int image, HCJTREEITEM parent) {
    // pszText is not const, so the control gets a private copy, which has to live until
    // SendMessage returns.
    std::u16string kept = text;
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = kept.data();
    insert.item.iImage = image;
    // The control draws the caret item with iSelectedImage, so both get the same image to keep the
    // picture from changing.
    insert.item.iSelectedImage = image;
    return reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void CCJTreeCtrl::DeleteAllItems() { SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)); }

// Turning redraw back on does not by itself repaint what changed meanwhile, hence the
// invalidation.
void CCJTreeCtrl::SetRedraw(BOOL on) {
    SendMessage(WM_SETREDRAW, on ? TRUE : FALSE, 0);
    if (on)
        Invalidate(FALSE);
}

int CCJTreeCtrl::GetCount() const { return static_cast<int>(SendMessage(TVM_GETCOUNT)); }

int CCJTreeCtrl::GetRowHeight() const { return static_cast<int>(SendMessage(TVM_GETITEMHEIGHT)); }

// The first top-level item, or null for an empty tree. It is a real item, unlike the TVI_ROOT
// marker used for inserting.
HCJTREEITEM CCJTreeCtrl::GetRootItem() const {
    return reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

// One step of a walk over the whole tree, parents before children, collapsed folders included. It
// tries the first child, then the next sibling, then the next sibling of each ancestor in turn.
// For A(B, C), D the order is A, B, C, D: from C there is no sibling, so the loop climbs to A and
// finds D.
HCJTREEITEM CCJTreeCtrl::GetNextItem(HCJTREEITEM item) const {
    if (!item)
        return nullptr;
    if (auto child = reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))))
        return child;
    for (HCJTREEITEM at = item; at; at = GetParentItem(at))
        if (auto next = reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(at))))
            return next;
    return nullptr;
}

HCJTREEITEM CCJTreeCtrl::GetParentItem(HCJTREEITEM item) const {
    return item ? reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)))
                : nullptr;
}

// Lists the items whose ancestors are all expanded, top to bottom, whether or not they are
// scrolled into view. An item's index here is its row number for SelectItems and DefaultKeyDown.
std::vector<HCJTREEITEM> CCJTreeCtrl::GetVisibleItems() const {
    std::vector<HCJTREEITEM> out;
    // An explicit stack: folders may nest deeply.
    std::vector<HCJTREEITEM> pending = GetChildren(nullptr);
    // The stack is popped from the back, so siblings go in reversed to come out in display order.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        HCJTREEITEM item = pending.back();
        pending.pop_back();
        out.push_back(item);
        if (IsExpanded(item)) {
            const std::vector<HCJTREEITEM> children = GetChildren(item);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    return out;
}

HCJTREEITEM CCJTreeCtrl::GetNextVisibleItem(HCJTREEITEM item) const {
    return item ? reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)))
                : nullptr;
}

HCJTREEITEM CCJTreeCtrl::GetPrevVisibleItem(HCJTREEITEM item) const {
    return item ? reinterpret_cast<HCJTREEITEM>(
                      SendMessage(TVM_GETNEXTITEM, TVGN_PREVIOUSVISIBLE, reinterpret_cast<LPARAM>(item)))
                : nullptr;
}

// Direct children only, in order; null gives the top-level items, which is how GetVisibleItems
// starts.
std::vector<HCJTREEITEM> CCJTreeCtrl::GetChildren(HCJTREEITEM item) const {
    std::vector<HCJTREEITEM> out;
    auto at = reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    for (; at; at = reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(at))))
        out.push_back(at);
    return out;
}

// Returns at most 1023 characters, the buffer less its terminator; longer text is cut. A null item
// or a failed query gives an empty string.
std::u16string CCJTreeCtrl::GetItemText(HCJTREEITEM item) const {
    if (!item)
        return {};
    WCHAR buffer[1024] = {};
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_TEXT;
    record.hItem = item;
    record.pszText = buffer;
    record.cchTextMax = static_cast<int>(std::size(buffer));
    return SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) ? std::u16string(buffer) : std::u16string();
}

int CCJTreeCtrl::GetItemImage(HCJTREEITEM item) const { return item ? ImageOf(item) : -1; }

int CCJTreeCtrl::ImageOf(HCJTREEITEM item) const {
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_IMAGE;
    record.hItem = item;
    return SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) ? record.iImage : -1;
}

void CCJTreeCtrl::SetItemData(HCJTREEITEM item, std::uintptr_t data) {
    if (!item)
        return;
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_PARAM;
    record.hItem = item;
    record.lParam = static_cast<LPARAM>(data);
    SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
}

// 0 stands for a null item and a failed query as well as for a stored 0, so callers cannot tell
// these apart.
std::uintptr_t CCJTreeCtrl::GetItemData(HCJTREEITEM item) const {
    if (!item)
        return 0;
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_PARAM;
    record.hItem = item;
    return SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) ? static_cast<std::uintptr_t>(record.lParam) : 0;
}

// The reply is masked again because the control may return state bits that were not asked for.
// Null gives 0, so IsExpanded, IsSelected and GetCheck are all false for it.
UINT CCJTreeCtrl::StateOf(HCJTREEITEM item, UINT mask) const {
    if (!item)
        return 0;
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_STATE;
    record.hItem = item;
    record.stateMask = mask;
    return SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) ? record.state & mask : 0;
}

// Changes only the bits in mask. A null item is ignored, which lets MoveCaretKeepingSelection
// restore a caret that did not exist.
void CCJTreeCtrl::SetState(HCJTREEITEM item, UINT state, UINT mask) {
    if (!item)
        return;
    TVITEMW record{};
    record.mask = TVIF_HANDLE | TVIF_STATE;
    record.hItem = item;
    record.state = state;
    record.stateMask = mask;
    SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
}

BOOL CCJTreeCtrl::GetCheck(HCJTREEITEM item) const {
    return StateOf(item, TVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(kChecked);
}

// Sends no notification; the mouse handler calls NotifyCheckChanged separately.
void CCJTreeCtrl::SetCheck(HCJTREEITEM item, BOOL checked) {
    SetState(item, INDEXTOSTATEIMAGEMASK(checked ? kChecked : kUnchecked), TVIS_STATEIMAGEMASK);
}

BOOL CCJTreeCtrl::IsExpanded(HCJTREEITEM item) const { return StateOf(item, TVIS_EXPANDED) != 0; }

template <typename Move>
void CCJTreeCtrl::MoveCaretKeepingSelection(HCJTREEITEM target, Move move) {
    // The system control hands TVIS_SELECTED from the old caret to the new one; here the
    // selection is the caller's, so both items get back what they carried.
    const HCJTREEITEM before = GetCaretItem();
    // Both states must be read before the move, since the control overwrites them. With A selected
    // and the caret on it, moving to an unselected B would leave only B selected; the restore
    // makes A selected and B not.
    const UINT beforeState = StateOf(before, TVIS_SELECTED), targetState = StateOf(target, TVIS_SELECTED);
    move();
    if (GetCaretItem() == before)
        return;
    SetState(before, beforeState, TVIS_SELECTED);
    SetState(target, targetState, TVIS_SELECTED);
}

// The early return needs IsExpanded to yield exactly TRUE or FALSE, so any nonzero expand is
// reduced to TRUE before comparing.
void CCJTreeCtrl::Expand(HCJTREEITEM item, BOOL expand) {
    if (!item || IsExpanded(item) == (expand ? TRUE : FALSE))
        return;
    // A caret hidden in a collapsed parent moves up to the parent.
    MoveCaretKeepingSelection(
        item, [&] { SendMessage(TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item)); });
}

BOOL CCJTreeCtrl::IsSelected(HCJTREEITEM item) const { return StateOf(item, TVIS_SELECTED) != 0; }

// Leaves the caret where it is. In single mode the old selection is cleared first, but deselecting
// touches only this item.
void CCJTreeCtrl::SetSelected(HCJTREEITEM item, BOOL selected) {
    if (!item)
        return;
    if (selected && !m_multi)
        ClearSelection();
    SetState(item, selected ? TVIS_SELECTED : 0, TVIS_SELECTED);
}

// Walks every item, so selected items inside collapsed folders are reported too, in tree order.
std::vector<HCJTREEITEM> CCJTreeCtrl::GetSelectedItems() const {
    std::vector<HCJTREEITEM> out;
    for (HCJTREEITEM at = GetRootItem(); at; at = GetNextItem(at))
        if (IsSelected(at))
            out.push_back(at);
    return out;
}

void CCJTreeCtrl::ClearSelection() {
    for (HCJTREEITEM at = GetRootItem(); at; at = GetNextItem(at))
        if (IsSelected(at))
            SetState(at, 0, TVIS_SELECTED);
}

// Replaces the selection with the rows between the two items, both included, given in either
// order: from row 4 to row 1 selects rows 1 to 4. If either end is hidden in a collapsed folder
// there is no row range, and only `to` is selected. The caret does not move.
void CCJTreeCtrl::SelectItems(HCJTREEITEM from, HCJTREEITEM to) {
    ClearSelection();
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    auto a = std::find(shown.begin(), shown.end(), from);
    auto b = std::find(shown.begin(), shown.end(), to);
    if (a == shown.end() || b == shown.end()) {
        SetState(to, TVIS_SELECTED, TVIS_SELECTED);
        return;
    }
    if (a > b)
        std::swap(a, b);
    for (auto it = a; it <= b; ++it)
        SetState(*it, TVIS_SELECTED, TVIS_SELECTED);
}

HCJTREEITEM CCJTreeCtrl::GetCaretItem() const {
    return reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_GETNEXTITEM, TVGN_CARET, 0));
}

void CCJTreeCtrl::SetCaretItem(HCJTREEITEM item) {
    // An item inside a collapsed parent may take the caret and stays hidden.
    MoveCaretKeepingSelection(item, [&] {
        SendMessage(TVM_SELECTITEM, TVGN_CARET | TVSI_KEEPCOLLAPSED, reinterpret_cast<LPARAM>(item));
    });
}

// Whole rows that fit in the client area: 100 pixels at 16 per row gives 6. The inner limit
// prevents division by zero, and the outer one makes a page key move at least one row in a tiny
// window.
int CCJTreeCtrl::PageRows() const {
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    return std::max(1, static_cast<int>((client.bottom - client.top) / std::max(1, GetRowHeight())));
}

// TVM_GETITEMRECT reads the item handle from the start of the same rectangle it fills in, so the
// handle is written there before the send. FALSE asks for the full row, not just the text. An item
// that is not shown gives an empty rectangle.
RECT CCJTreeCtrl::GetItemRect(HCJTREEITEM item) const {
    RECT row{};
    *reinterpret_cast<HTREEITEM*>(&row) = item;
    if (!item || !SendMessage(TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row)))
        return RECT{};
    return row;
}

// Returns the item on the hit row and, if part is not null, which part of it was hit. The item's
// image is not tested for separately, so it reports kOnIndent like the indent itself.
HCJTREEITEM CCJTreeCtrl::HitTest(POINT point, std::uint32_t* part) const {
    TVHITTESTINFO info{};
    info.pt = point;
    const auto item = reinterpret_cast<HCJTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    std::uint32_t where = kNowhere;
    if (item) {
        if (info.flags & TVHT_ONITEMBUTTON)
            where = kOnButton;
        else if (info.flags & TVHT_ONITEMSTATEICON)
            where = kOnCheck;
        else if (info.flags & (TVHT_ONITEMLABEL | TVHT_ONITEMRIGHT))
            where = kOnLabel;  // the rest of the row counts as its label
        else
            where = kOnIndent;
    }
    if (part)
        *part = where;
    return item;
}

// The parent receives the control id in the low word and kCheckChanged in the high word, but not
// which item changed.
void CCJTreeCtrl::NotifyCheckChanged() {
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kCheckChanged),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

// Moves the caret by rows of the visible list and returns whether the key was one of those
// handled. An empty tree handles none.
BOOL CCJTreeCtrl::DefaultKeyDown(UINT key) {
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    if (shown.empty())
        return FALSE;
    const HCJTREEITEM caret = GetCaretItem();
    auto at = std::find(shown.begin(), shown.end(), caret);
    // Row is -1 when there is no caret or it is hidden in a collapsed folder. Down then gives
    // min(last, 0), the first row, and Up is also held at 0.
    const int row = at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
    const int last = static_cast<int>(shown.size()) - 1;
    int target = row;
    switch (key) {
    case VK_UP: target = std::max(0, row - 1); break;
    case VK_DOWN: target = std::min(last, row + 1); break;
    case VK_PRIOR: target = std::max(0, row - PageRows()); break;
    // Counting from row 0 when there is no caret keeps the jump a full page: with 6 rows per page
    // the target is row 6, not 5.
    case VK_NEXT: target = std::min(last, std::max(row, 0) + PageRows()); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = last; break;
    // Left collapses an open folder first; on a closed one or a leaf it goes to the parent. Left
    // and Right return here, before the selection step below, and count as handled even when
    // nothing changes.
    case VK_LEFT:
        if (caret && IsExpanded(caret))
            Expand(caret, FALSE);
        else if (HCJTREEITEM parent = GetParentItem(caret))
            SetCaretItem(parent);
        return TRUE;
    case VK_RIGHT:
        if (caret && !GetChildren(caret).empty())
            Expand(caret, TRUE);
        return TRUE;
    default: return FALSE;
    }
    if (target < 0)
        target = 0;
    SetCaretItem(shown[static_cast<std::size_t>(target)]);
    // In single mode the selection follows the caret. The caret is read back, so the item selected
    // is the one the control really moved to.
    if (!m_multi)
        SetSelected(GetCaretItem(), TRUE);
    return TRUE;
}

// Acts on the part hit: the box expands or collapses, the check toggles and tells the parent, the
// label selects. A press on the indent only takes the focus.
void CCJTreeCtrl::OnLButtonDown(UINT, POINT point) {
    ::SetFocus(m_hWnd);
    std::uint32_t part = kNowhere;
    HCJTREEITEM item = HitTest(point, &part);
    if (!item)
        return;
    if (part == kOnButton) {
        Expand(item, !IsExpanded(item));
    } else if (part == kOnCheck) {
        SetCheck(item, !GetCheck(item));
        NotifyCheckChanged();
    } else if (part == kOnLabel) {
        if (!m_multi)
            ClearSelection();
        // Selecting before moving the caret matters to the helper: it records the item as selected
        // and restores it so. With m_multi on, the item joins those already selected.
        SetSelected(item, TRUE);
        SetCaretItem(item);
    }
}

void CCJTreeCtrl::OnLButtonUp(UINT, POINT) {}
void CCJTreeCtrl::OnMouseMove(UINT, POINT) {}

// The first press of a double click has already gone through OnLButtonDown, so only the label acts
// here. Toggling on the box or check as well would undo what that press did.
void CCJTreeCtrl::OnLButtonDblClk(UINT, POINT point) {
    std::uint32_t part = kNowhere;
    HCJTREEITEM item = HitTest(point, &part);
    if (item && part == kOnLabel)
        Expand(item, !IsExpanded(item));
}

// Moves the caret to the row under the mouse and leaves the selection as it was.
void CCJTreeCtrl::OnRButtonDown(UINT, POINT point) {
    ::SetFocus(m_hWnd);
    if (HCJTREEITEM item = HitTest(point, nullptr))
        SetCaretItem(item);
}

void CCJTreeCtrl::OnKeyDown(UINT key) { DefaultKeyDown(key); }

// Runs from the constructor, so the handlers are in place before the window exists. Each one
// captures this and must not outlive the object.
void CCJTreeCtrl::RegisterHandlers() {
    // Painting, scrolling, focus and the right-button release stay with the system control;
    // the buttons and keys follow this tree's selection rules.
    onMessage(WM_LBUTTONDOWN, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonDown(static_cast<UINT>(w), PointOf(l));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonUp(static_cast<UINT>(w), PointOf(l));
        return 0;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnMouseMove(static_cast<UINT>(w), PointOf(l));
        return 0;
    });
    onMessage(WM_LBUTTONDBLCLK, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonDblClk(static_cast<UINT>(w), PointOf(l));
        return 0;
    });
    onMessage(WM_RBUTTONDOWN, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnRButtonDown(static_cast<UINT>(w), PointOf(l));
        return 0;
    });
    onMessage(WM_KEYDOWN, [this](WPARAM w, LPARAM) -> LRESULT {
        OnKeyDown(static_cast<UINT>(w));
        return 0;
    });
}
