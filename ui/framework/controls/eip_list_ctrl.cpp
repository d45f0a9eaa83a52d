/*
 * Turns a report list view into a grid with cells that are edited in place, drawing each cell
 * itself. Reflected notifications and mouse messages set the current column, and the focused row
 * together with that column names the cell an action works on. A column's kind and activation then
 * lead to a pop-up menu or to a call on the host. Disabled cells and check values live in small
 * lists beside the list view, keyed by row and column, and both painting and activation consult
 * them. Row dragging runs from the begin-drag notification through mouse moves to the button
 * release, which reports the move to the host.
 */
#include "ui/framework/controls/eip_list_ctrl.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/property.h"

namespace {

// A COLORREF holds blue in its high byte and red in its low one, so this is full red and green
// with half blue, a light yellow.
constexpr COLORREF kFocusCell = 0x80FFFF;
constexpr COLORREF kSelectedRow = 0xC8C8C8;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kDisabledCell = 0xE6E6E6;
constexpr COLORREF kMixedBox = 0xC6C6C6;
constexpr COLORREF kBoxFrame = 0xC1C1C1;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kGreyed = 0x808080;

// LineTo leaves out the end point, so a line from x to x + 7 colours seven pixels; the coordinates
// in the callers count on this.
void eipLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    // The pen has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// The five 9 x 9 glyphs: 0 a list (a small down arrow), 1 a toggle (a dot), 2 a button (three
// dots), 3 a check mark, 4 a mixed mark. Drawn with lines so that they need no picture.
void eipGlyph(HDC dc, int glyph, int x, int y, bool greyed) {
    const COLORREF c = greyed ? kGreyed : kBlack;
    switch (glyph) {
        case 0:
            // The rows of the arrow are 7, 5, 3 and 1 pixels wide, each starting one pixel further
            // right.
            for (int i = 0; i < 4; ++i) eipLine(dc, x + 1 + i, y + 3 + i, x + 8 - i, y + 3 + i, c);
            break;
        case 1:
            for (int i = 3; i < 6; ++i) eipLine(dc, x + 3, y + i, x + 6, y + i, c);
            break;
        case 2:
            for (int i = 0; i < 3; ++i) eipLine(dc, x + 1 + 3 * i, y + 6, x + 2 + 3 * i, y + 6, c);
            break;
        case 3:
            eipLine(dc, x + 1, y + 4, x + 3, y + 6, c);
            // The second stroke starts at the point the first one leaves out, so the two join
            // without a gap.
            eipLine(dc, x + 3, y + 6, x + 8, y + 1, c);
            break;
        case 4:
            eipLine(dc, x + 1, y + 4, x + 8, y + 4, c);
            eipLine(dc, x + 1, y + 5, x + 8, y + 5, c);
            break;
        default: break;
    }
}

void eipFill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// FrameRect draws a border one pixel thick just inside the rectangle and leaves the inside as it
// was.
void eipFrame(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

// The high bit of the returned SHORT means the key is down, which makes the value negative.
bool ctrlHeld() { return GetKeyState(VK_CONTROL) < 0; }

}  // namespace

// The handlers are registered here, before a window is attached. The host is not owned and must
// outlive the control; it may be null, and is tested before each call.
CEIPListCtrl::CEIPListCtrl(IHost* host) : m_host(host) { registerHandlers(); }

CEIPListCtrl::~CEIPListCtrl() = default;

BOOL CEIPListCtrl::SubclassList(UINT id, CWnd* parent) { return SubclassDlgItem(id, parent); }

void CEIPListCtrl::registerHandlers() {
    onReflectNotify(NM_CLICK, [this](NMHDR* h, LRESULT*) {
        onClick(reinterpret_cast<const NMITEMACTIVATE*>(h));
        return TRUE;
    });
    onReflectNotify(NM_DBLCLK, [this](NMHDR* h, LRESULT*) {
        const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(h);
        if (nm->iItem >= 0) {
            // The column must be set before HandleCellClick, which looks up the settings of the
            // current column.
            m_currentColumn = nm->iSubItem;
            HandleCellClick(kReasonDouble);
        }
        return TRUE;
    });
    onReflectNotify(LVN_KEYDOWN, [this](NMHDR* h, LRESULT*) {
        onKey(reinterpret_cast<const NMLVKEYDOWN*>(h)->wVKey);
        return TRUE;
    });
    onReflectNotify(LVN_BEGINDRAG, [this](NMHDR* h, LRESULT*) {
        // Source and target start on the same row, so a release without a move to another row
        // reports nothing. The capture taken next keeps mouse moves coming when the pointer leaves
        // the window, which scrolling during a drag depends on.
        m_dragSource = m_dragTarget = reinterpret_cast<const NMLISTVIEW*>(h)->iItem;
        ::SetCapture(m_hWnd);
        return TRUE;
    });
    onMessage(WM_ERASEBKGND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        eraseBackground(reinterpret_cast<HDC>(wParam));
        // A nonzero result tells Windows that the background is already erased.
        return TRUE;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        // Capture alone is not enough, since something else may take it for this window; a drag
        // also needs a source row.
        if (::GetCapture() == m_hWnd && m_dragSource >= 0) onDragMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return Default();
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        onDragRelease();
        return Default();
    });
    onMessage(WM_KEYUP, [this](WPARAM wParam, LPARAM) -> LRESULT {
        // The host gets the release of every key that arrives here, including Space, the arrows
        // and F2, whose presses onKey keeps to itself.
        Cell cell{GetFocusedItem(), m_currentColumn, -1};
        if (m_host) m_host->OnKeyUp(static_cast<UINT>(GetDlgCtrlID()), static_cast<UINT>(wParam), cell);
        return Default();
    });
}

// ---- Settings and values -----------------------------------------------------------------------

void CEIPListCtrl::SetColumnData(int column, int kind, int activation) { m_columns[column] = {kind, activation}; }

void CEIPListCtrl::SetCellDisabled(int row, int column, BOOL disabled) {
    // Each pair is stored at most once, so removing one entry is enough to enable the cell again.
    // Nothing is repainted here; the caller invalidates the list when the change must show.
    const auto it = std::find(m_disabled.begin(), m_disabled.end(), std::make_pair(row, column));
    if (disabled && it == m_disabled.end()) m_disabled.emplace_back(row, column);
    if (!disabled && it != m_disabled.end()) m_disabled.erase(it);
}

BOOL CEIPListCtrl::IsCellDisabled(int row, int column) const {
    return std::find(m_disabled.begin(), m_disabled.end(), std::make_pair(row, column)) != m_disabled.end();
}

void CEIPListCtrl::SetCellValue(int row, int column, int value) {
    // An existing entry is overwritten, which keeps one value for each cell. As with the disabled
    // list, no repaint follows.
    for (Value& v : m_values) {
        if (v.row == row && v.column == column) {
            v.value = value;
            return;
        }
    }
    m_values.push_back(Value{row, column, value});
}

int CEIPListCtrl::GetCellValue(int row, int column) const {
    for (const Value& v : m_values) {
        if (v.row == row && v.column == column) return v.value;
    }
    return 2;
}

// Returns false for a column without settings and leaves the outputs untouched, so callers give
// them a starting value. Either output may be null.
bool CEIPListCtrl::settingsOf(int column, int* kind, int* activation) const {
    const auto it = m_columns.find(column);
    if (it == m_columns.end()) return false;
    if (kind) *kind = it->second.first;
    if (activation) *activation = it->second.second;
    return true;
}

// ---- The list underneath -----------------------------------------------------------------------

int CEIPListCtrl::columnCount() const { return static_cast<int>(SendMessage(LVM_GETCOLUMNCOUNT_)); }
int CEIPListCtrl::rowCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

CString CEIPListCtrl::cellText(int row, int column) const {
    // The text comes back cut to 511 characters and a terminator.
    WCHAR buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 512;
    SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return CString(buffer);
}

void CEIPListCtrl::setCellText(int row, int column, const CString& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text.GetString());
    SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int CEIPListCtrl::GetFocusedItem() const {
    // The search starts before the first item, and the result is -1 when no row has the focus;
    // callers test for that.
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

UINT CEIPListCtrl::GetItemStateMask(int row) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_FOCUSED | LVIS_SELECTED | 0x4));
}

BOOL CEIPListCtrl::IsItemSelected(int row) const { return (GetItemStateMask(row) & LVIS_SELECTED) != 0; }

void CEIPListCtrl::DeselectAll() {
    LVITEMW item{};
    // The mask picks the selected bit and the zeroed state clears it; item -1 applies the change
    // to all rows.
    item.stateMask = LVIS_SELECTED;
    SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}

void CEIPListCtrl::GetCellRect(int row, int column, RECT* out) const {
    if (!out) return;
    // The zeroed left member is also an input: 0 is LVIR_BOUNDS, which asks for the bounds of the
    // whole row.
    RECT bounds{};
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    int left = 0;
    // The widths of the columns before this one add up to its left edge: with widths of 100, 60
    // and 80, column 2 runs from 160 to 240. This takes columns to stand in index order.
    for (int c = 0; c < column; ++c) left += static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c)));
    const int width = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
    // The list underneath does not scroll sideways: the horizontal scroll position is 0.
    *out = RECT{left, bounds.top, left + width, bounds.bottom};
}

void CEIPListCtrl::SetCurrentColumn(int column) {
    if (column == m_currentColumn) return;
    const int row = GetFocusedItem();
    const int old = m_currentColumn;
    m_currentColumn = column;
    if (row >= 0) {
        invalidateCell(row, old);
        invalidateCell(row, column);
    }
}

void CEIPListCtrl::invalidateCell(int row, int column) {
    if (row < 0 || column < 0 || !m_hWnd) return;
    RECT r;
    GetCellRect(row, column, &r);
    // No erase is asked for, because DrawItem fills the whole cell before drawing on it.
    InvalidateRect(&r, FALSE);
}

void CEIPListCtrl::invalidateRowWide(int row) {
    if (row < 0 || !m_hWnd) return;
    RECT r{}, client{};
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    GetClientRect(&client);
    // The drag marks run across the whole client width, past the last column, so the full width is
    // invalidated with a margin of two pixels above and below. Erasing is needed here because
    // DrawItem does not fill the part beyond the columns.
    r.left = client.left;
    r.right = client.right;
    r.top -= 2;
    r.bottom += 2;
    InvalidateRect(&r, TRUE);
}

// ---- Activation --------------------------------------------------------------------------------

void CEIPListCtrl::HandleCellClick(int reason) {
    int kind = 0, activation = 0;
    if (!settingsOf(m_currentColumn, &kind, &activation)) return;
    // With Ctrl held the kind alone decides, whatever the activation and the reason.
    if (ctrlHeld()) {
        activateByKind(kind);
        return;
    }
    // A reason that does not suit the column's activation does nothing: F2 acts on activation 2
    // only, while a double-click, or Space, which is passed on as one, works for 0, 2, 3 and 4.
    if (activation == 0 && (reason == kReasonList || reason == kReasonDouble)) openChoices();
    else if (activation == 2 && (reason == kReasonF2 || reason == kReasonDouble)) hostButton();
    else if ((activation == 3 || activation == 4) && (reason == kReasonToggle || reason == kReasonDouble)) hostToggle();
}

void CEIPListCtrl::activateByKind(int kind) {
    switch (kind) {
        case 0: openChoices(); break;
        case 2: hostButton(); break;
        case 1:
        case 3:
        case 4: hostToggle(); break;
        default:
            // Other kinds toggle unless they are multiples of 8: kind 9 toggles, kind 16 does
            // nothing.
            if (kind % 8 != 0) hostToggle();
            break;
    }
}

void CEIPListCtrl::openChoices() {
    const int row = GetFocusedItem();
    if (row < 0 || IsCellDisabled(row, m_currentColumn) || !m_host) return;
    const UINT id = static_cast<UINT>(GetDlgCtrlID());
    Cell cell{row, m_currentColumn, -1};
    std::vector<CString> choices;
    // The host fills the list and also sets cell.selection, which places the check mark in the
    // menu.
    m_host->GetChoices(id, cell, choices);

    HMENU menu = CreatePopupMenu();
    // Long lists go into several menu columns, each as tall as the screen; an item height of 0
    // keeps them in one column.
    const int itemHeight = GetSystemMetrics(SM_CYMENU);
    // With a screen 1080 pixels high and items of 20, a column holds 54 choices, so items 54 and
    // 108 start new columns.
    const int perColumn = itemHeight > 0 ? GetSystemMetrics(SM_CYSCREEN) / itemHeight : 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        UINT flags = MF_STRING;
        if (m_columnBreak && perColumn > 0 && i > 0 && i % static_cast<std::size_t>(perColumn) == 0) flags |= MF_MENUBARBREAK;
        if (static_cast<int>(i) == cell.selection) flags |= MF_CHECKED;
        // Command numbers start at 1 because TrackPopupMenu returns 0 when the menu is dismissed.
        AppendMenuW(menu, flags, i + 1, choices[i].GetString());
    }
    RECT r;
    GetCellRect(row, m_currentColumn, &r);
    POINT at{r.left, r.top};
    ::ClientToScreen(m_hWnd, &at);
    const int command = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);

    // Command 3 is choice 2, and a dismissed menu gives -1. OnChoice is called in both cases, so
    // the host must accept -1.
    cell.selection = command - 1;
    if (command <= 0) cell.selection = -1;
    m_host->OnChoice(id, cell);
    // The range is tested after OnChoice because the host gets the cell by reference and may
    // change the selection; the text written is that of the selection it leaves.
    if (cell.selection >= 0 && static_cast<std::size_t>(cell.selection) < choices.size()) {
        setCellText(row, m_currentColumn, choices[static_cast<std::size_t>(cell.selection)]);
    }
    // This also follows a dismissed menu, so the call alone does not prove that a value changed.
    m_host->OnChanged();
}

void CEIPListCtrl::hostButton() {
    const int row = GetFocusedItem();
    if (row < 0 || IsCellDisabled(row, m_currentColumn) || !m_host) return;
    Cell cell{row, m_currentColumn, -1};
    m_host->OnCellButton(static_cast<UINT>(GetDlgCtrlID()), cell);
}

void CEIPListCtrl::hostToggle() {
    const int row = GetFocusedItem();
    if (row < 0 || IsCellDisabled(row, m_currentColumn) || !m_host) return;
    Cell cell{row, m_currentColumn, -1};
    m_host->OnToggle(static_cast<UINT>(GetDlgCtrlID()), cell);
}

// A single click acts only inside the active part of the cell and goes by the column's kind, not
// its activation. Elsewhere in the cell it just moves the current column.
void CEIPListCtrl::onClick(const NMITEMACTIVATE* nm) {
    ::ReleaseCapture();
    if (nm->iItem < 0) return;
    m_currentColumn = nm->iSubItem;
    Invalidate(FALSE);
    int kind = 0;
    if (!settingsOf(m_currentColumn, &kind, nullptr)) return;
    RECT cell;
    GetCellRect(nm->iItem, m_currentColumn, &cell);
    RECT active = cell;
    // For kind 3, a cell from 100 to 160 in a row 16 high is active from 122 to 138, a square
    // about its centre. For kind 0 it is the last 12 pixels, 148 to 160, where the arrow is drawn.
    if ((kind & 7) != 0) {
        const int side = cell.bottom - cell.top;
        const int cx = (cell.left + cell.right) / 2;
        active.left = cx - side / 2;
        active.right = active.left + side;
    } else {
        active.left = cell.right - (kGlyphSize + 3);
    }
    if (!PtInRect(&active, nm->ptAction)) return;
    activateByKind(kind);
}

void CEIPListCtrl::onKey(UINT vk) {
    // At least one column is assumed, so that wrapping to the left never gives -1.
    const int columns = std::max(1, columnCount());
    switch (vk) {
        case VK_SPACE: HandleCellClick(kReasonDouble); break;
        // Both arrows wrap round: with three columns, Left goes from 0 to 2 and Right from 2 to 0.
        // From the initial -1, Left gives 2 and Right gives 0.
        case VK_LEFT: SetCurrentColumn(m_currentColumn <= 0 ? columns - 1 : m_currentColumn - 1); break;
        case VK_RIGHT: SetCurrentColumn(m_currentColumn >= columns - 1 ? 0 : m_currentColumn + 1); break;
        case VK_F1 + 1:  // F2
            HandleCellClick(kReasonF2); break;
        default:
            if (m_host) {
                Cell cell{GetFocusedItem(), m_currentColumn, -1};
                m_host->OnKeyDown(static_cast<UINT>(GetDlgCtrlID()), vk, cell);
            }
            break;
    }
}

// ---- Dragging rows -----------------------------------------------------------------------------

void CEIPListCtrl::onDragMove(POINT p) {
    RECT client;
    GetClientRect(&client);
    RECT first{};
    const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&first));
    // LVM_SCROLL counts in pixels, so the height of the top row is the step for one row; at least
    // 1 is used when the list gives no height.
    const int rowHeight = std::max(1, static_cast<int>(first.bottom - first.top));
    // The top visible row starts where the column header ends, so a pointer above it is over the
    // header or higher.
    const int headerBottom = first.top;
    if (p.y < headerBottom && top > 0) SendMessage(LVM_SCROLL, 0, -rowHeight);
    else if (p.y > client.bottom) SendMessage(LVM_SCROLL, 0, rowHeight);

    int target = -1;
    const int count = rowCount();
    // The top index is read again because the scroll above may have changed it. With rows 20 high
    // starting at 24, y = 70 falls in the third visible row, 64 to 84; a point on no row leaves
    // the target at -1.
    for (int row = static_cast<int>(SendMessage(LVM_GETTOPINDEX)); row < count; ++row) {
        RECT r{};
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        if (r.top > client.bottom) break;
        if (p.y >= r.top && p.y < r.bottom) {
            target = row;
            break;
        }
    }
    // Repainting only on a change of target avoids flicker; the old row then loses its marks and
    // the new one gains them.
    if (target == m_dragTarget) return;
    invalidateRowWide(m_dragTarget);
    m_dragTarget = target;
    invalidateRowWide(m_dragTarget);
}

void CEIPListCtrl::onDragRelease() {
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    const int source = m_dragSource, target = m_dragTarget;
    // The drag state is cleared before the host is called, so a repaint or refill during OnMoveRow
    // finds no drag in progress. This runs at every button release, and a source of -1 marks one
    // that ended no drag.
    m_dragSource = m_dragTarget = -1;
    if (source < 0) return;
    invalidateRowWide(target);
    if (target != source && m_host) m_host->OnMoveRow(static_cast<UINT>(GetDlgCtrlID()), source, target);
}

// ---- Drawing -----------------------------------------------------------------------------------

void CEIPListCtrl::eraseBackground(HDC dc) {
    RECT client;
    GetClientRect(&client);
    eipFill(dc, client, kWhite);
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        for (const auto& [r, c] : m_disabled) {
            if (r != row) continue;
            RECT cell;
            GetCellRect(row, c, &cell);
            eipFill(dc, cell, kDisabledCell);
        }
        // The selection is painted last, so it covers the grey of disabled cells; DrawItem follows
        // the same precedence.
        if (IsItemSelected(row)) {
            RECT bounds{};
            SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
            eipFill(dc, bounds, kSelectedRow);
        }
    }
}

void CEIPListCtrl::DrawItem(const DRAWITEMSTRUCT* dis) {
    if (!dis) return;
    HDC dc = dis->hDC;
    const int row = static_cast<int>(dis->itemID);
    const bool focusedList = ::GetFocus() == m_hWnd;
    const bool selected = IsItemSelected(row) != 0;
    const bool focusedRow = row == GetFocusedItem();
    RECT client;
    GetClientRect(&client);
    const int columns = columnCount();
    for (int column = 0; column < columns; ++column) {
        RECT cell;
        GetCellRect(row, column, &cell);
        // The yellow cell shows only while the list has the keyboard focus; otherwise the focused
        // row looks like the others.
        if (focusedList && focusedRow && column == m_currentColumn) {
            RECT inner{cell.left + 1, cell.top, cell.right - 1, cell.bottom - 2};
            eipFill(dc, inner, kFocusCell);
            eipFrame(dc, inner, kBlack);
        } else {
            eipFill(dc, cell, selected ? kSelectedRow : kWhite);
        }
        // The marks are drawn again for each column, since filling the next cell wipes the part of
        // the lines that crosses it.
        if (row == m_dragTarget) {
            eipLine(dc, client.left, cell.top, client.right, cell.top, kBlack);
            eipLine(dc, client.left, cell.bottom - 2, client.right, cell.bottom - 2, kBlack);
        }
        const bool disabled = IsCellDisabled(row, column) != 0;
        if (disabled && !selected) eipFill(dc, cell, kDisabledCell);

        int kind = -1;
        const bool hasSettings = settingsOf(column, &kind, nullptr);
        // For these kinds the kind is also the glyph number.
        if (hasSettings && kind >= 0 && kind <= 2) {
            eipGlyph(dc, kind, cell.right - kGlyphSize - 1, cell.top, disabled);
        }
        if (hasSettings && (kind == 3 || kind == 4)) {
            const int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
            // The box is 12 wide and 11 high: a centre of 50, 10 gives 44 to 56 by 4 to 15, and
            // the 9 x 9 mark starts at 46, 5.
            const RECT box{cx - 6, cy - 6, cx + 6, cy + 5};
            const int value = GetCellValue(row, column);
            if (!disabled) {
                if (value == 2) eipFill(dc, box, kMixedBox);
                // A value of 0 draws no mark, 1 the check and anything else the mixed bar. A
                // disabled cell shows just the empty frame.
                if (value != 0) eipGlyph(dc, value == 1 ? 3 : 4, box.left + 2, box.top + 1, false);
            }
            eipFrame(dc, box, kBoxFrame);
            if (!disabled) {
                // Dark lines at the top and left and light ones at the bottom and right make the
                // box look sunken.
                eipLine(dc, box.left + 1, box.top + 1, box.right - 1, box.top + 1, kBlack);
                eipLine(dc, box.left + 1, box.top + 1, box.left + 1, box.bottom - 1, kBlack);
                eipLine(dc, box.left + 1, box.bottom - 2, box.right - 1, box.bottom - 2, kBoxFrame);
                eipLine(dc, box.right - 2, box.top + 1, box.right - 2, box.bottom - 1, kBoxFrame);
            }
            // Check box cells show no text, even when the list holds some for them.
            continue;
        }
        // The 10 pixels left free on the right are the 9 of the glyph and the one beside it.
        RECT text{cell.left + 1, cell.top, cell.right - 10, cell.bottom};
        const CString s = cellText(row, column);
        // Transparent mode lets the cell's fill show behind the letters. The old mode and colour
        // are put back below because the DC belongs to the caller.
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : kBlack);
        DrawTextW(dc, s.GetString(), s.GetLength(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
    }
}

// ---- In-place editing --------------------------------------------------------------------------

BOOL CEIPListCtrl::EditCell(CProperty* property, void* editorOwner) {
    const int row = GetFocusedItem();
    if (row < 0 || !property) return FALSE;
    RECT cell;
    GetCellRect(row, m_currentColumn, &cell);
    // The editor is a quarter taller than the row, so a row of 16 pixels gives 20, which leaves
    // height for the border.
    cell.bottom += (cell.bottom - cell.top) / 4;
    CString oldText;
    // The text is taken before editing, as the editor works on the property itself and the old
    // value could not be read afterwards.
    property->Format(oldText);
    CCellPropEditCtrl editor(editorOwner, property, -1);
    if (!editor.EditCell(this, cell, WS_BORDER | ES_AUTOHSCROLL, 0, 0, nullptr, 1, oldText.GetString())) {
        // Not committed with a different text; a commit of the same text still counts as the
        // last edited text.
        if (editor.GetExitKey() != VK_ESCAPE) property->Format(m_lastEditText);
        return FALSE;
    }
    property->Format(m_lastEditText);
    // What counts is the property's own formatting, not the typed characters: an entry that
    // formats to the old text is no change, and the list is left alone.
    if (m_lastEditText == oldText) return FALSE;
    setCellText(row, m_currentColumn, m_lastEditText);
    return TRUE;
}
