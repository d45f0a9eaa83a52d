#include "platform/ui/tree_ctrl.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

struct CJTreeItem {
    std::u16string text;
    int image = 0;
    std::uintptr_t data = 0;
    BOOL checked = FALSE;
    BOOL selected = FALSE;
    BOOL expanded = FALSE;
    CJTreeItem* parent = nullptr;
    std::vector<CJTreeItem*> children;
};

namespace {

constexpr LPCWSTR kTreeClass = u"CJ:TreeCtrl";
constexpr int kBoxSize = 13;
constexpr int kButtonSize = 9;

void RegisterTreeClass() {
    WNDCLASSW known{};
    if (GetClassInfoW(nullptr, kTreeClass, &known))
        return;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    wc.lpszClassName = kTreeClass;
    RegisterClassW(&wc);
}

POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

CCJTreeCtrl::CCJTreeCtrl() { RegisterHandlers(); }

CCJTreeCtrl::~CCJTreeCtrl() = default;

BOOL CCJTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RegisterTreeClass();
    m_checkBoxes = (style & kCheckBoxes) ? TRUE : FALSE;
    return CWnd::Create(kTreeClass, u"", style, rect, parent, id);
}

void CCJTreeCtrl::SetCheckBoxes(BOOL on) {
    m_checkBoxes = on;
    Redraw();
}

HCJTREEITEM CCJTreeCtrl::InsertItem(const std::u16string& text, int image, HCJTREEITEM parent) {
    auto item = std::make_unique<CJTreeItem>();
    item->text = text;
    item->image = image;
    item->parent = parent;
    HCJTREEITEM handle = item.get();
    (parent ? parent->children : m_roots).push_back(handle);
    m_items.push_back(std::move(item));
    Redraw();
    return handle;
}

void CCJTreeCtrl::DeleteAllItems() {
    m_caret = nullptr;
    m_roots.clear();
    m_items.clear();
    m_top = 0;
    Redraw();
}

void CCJTreeCtrl::SetRedraw(BOOL on) {
    m_redraw = on;
    if (on)
        Redraw();
}

HCJTREEITEM CCJTreeCtrl::GetRootItem() const { return m_roots.empty() ? nullptr : m_roots.front(); }

HCJTREEITEM CCJTreeCtrl::GetNextItem(HCJTREEITEM item) const {
    if (!item)
        return nullptr;
    if (!item->children.empty())
        return item->children.front();
    for (HCJTREEITEM at = item; at; at = at->parent) {
        const auto& siblings = at->parent ? at->parent->children : m_roots;
        auto it = std::find(siblings.begin(), siblings.end(), at);
        if (it != siblings.end() && ++it != siblings.end())
            return *it;
    }
    return nullptr;
}

HCJTREEITEM CCJTreeCtrl::GetParentItem(HCJTREEITEM item) const { return item ? item->parent : nullptr; }

std::vector<HCJTREEITEM> CCJTreeCtrl::GetVisibleItems() const {
    std::vector<HCJTREEITEM> out;
    out.reserve(m_items.size());
    // An explicit stack: folders may nest deeply.
    std::vector<HCJTREEITEM> pending(m_roots.rbegin(), m_roots.rend());
    while (!pending.empty()) {
        HCJTREEITEM item = pending.back();
        pending.pop_back();
        out.push_back(item);
        if (item->expanded)
            pending.insert(pending.end(), item->children.rbegin(), item->children.rend());
    }
    return out;
}

HCJTREEITEM CCJTreeCtrl::GetNextVisibleItem(HCJTREEITEM item) const {
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    auto it = std::find(shown.begin(), shown.end(), item);
    return it != shown.end() && it + 1 != shown.end() ? *(it + 1) : nullptr;
}

HCJTREEITEM CCJTreeCtrl::GetPrevVisibleItem(HCJTREEITEM item) const {
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    auto it = std::find(shown.begin(), shown.end(), item);
    return it != shown.end() && it != shown.begin() ? *(it - 1) : nullptr;
}

std::vector<HCJTREEITEM> CCJTreeCtrl::GetChildren(HCJTREEITEM item) const {
    return item ? item->children : m_roots;
}

std::u16string CCJTreeCtrl::GetItemText(HCJTREEITEM item) const { return item ? item->text : std::u16string(); }
int CCJTreeCtrl::GetItemImage(HCJTREEITEM item) const { return item ? ImageOf(item) : -1; }
int CCJTreeCtrl::ImageOf(HCJTREEITEM item) const { return item->image; }

void CCJTreeCtrl::SetItemData(HCJTREEITEM item, std::uintptr_t data) {
    if (item)
        item->data = data;
}
std::uintptr_t CCJTreeCtrl::GetItemData(HCJTREEITEM item) const { return item ? item->data : 0; }

BOOL CCJTreeCtrl::GetCheck(HCJTREEITEM item) const { return item && item->checked; }

void CCJTreeCtrl::SetCheck(HCJTREEITEM item, BOOL checked) {
    if (item && item->checked != (checked ? TRUE : FALSE)) {
        item->checked = checked ? TRUE : FALSE;
        Redraw();
    }
}

BOOL CCJTreeCtrl::IsExpanded(HCJTREEITEM item) const { return item && item->expanded; }

void CCJTreeCtrl::Expand(HCJTREEITEM item, BOOL expand) {
    if (!item || item->expanded == (expand ? TRUE : FALSE))
        return;
    item->expanded = expand ? TRUE : FALSE;
    // A caret hidden in a collapsed parent moves up to the parent.
    if (!expand)
        for (HCJTREEITEM at = m_caret ? m_caret->parent : nullptr; at; at = at->parent)
            if (at == item)
                m_caret = item;
    Redraw();
}

BOOL CCJTreeCtrl::IsSelected(HCJTREEITEM item) const { return item && item->selected; }

void CCJTreeCtrl::SetSelected(HCJTREEITEM item, BOOL selected) {
    if (!item)
        return;
    if (selected && !m_multi)
        ClearSelection();
    item->selected = selected ? TRUE : FALSE;
    Redraw();
}

std::vector<HCJTREEITEM> CCJTreeCtrl::GetSelectedItems() const {
    std::vector<HCJTREEITEM> out;
    for (HCJTREEITEM at = GetRootItem(); at; at = GetNextItem(at))
        if (at->selected)
            out.push_back(at);
    return out;
}

void CCJTreeCtrl::ClearSelection() {
    for (auto& item : m_items)
        item->selected = FALSE;
    Redraw();
}

void CCJTreeCtrl::SelectItems(HCJTREEITEM from, HCJTREEITEM to) {
    for (auto& item : m_items)
        item->selected = FALSE;
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    auto a = std::find(shown.begin(), shown.end(), from);
    auto b = std::find(shown.begin(), shown.end(), to);
    if (a == shown.end() || b == shown.end()) {
        if (to)
            to->selected = TRUE;
    } else {
        if (a > b)
            std::swap(a, b);
        for (auto it = a; it <= b; ++it)
            (*it)->selected = TRUE;
    }
    Redraw();
}

void CCJTreeCtrl::SetCaretItem(HCJTREEITEM item) {
    m_caret = item;
    if (item)
        EnsureVisible(item);
    Redraw();
}

int CCJTreeCtrl::DepthOf(HCJTREEITEM item) const {
    int depth = 0;
    for (HCJTREEITEM at = item->parent; at; at = at->parent)
        ++depth;
    return depth;
}

int CCJTreeCtrl::PageRows() const {
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    return std::max(1, static_cast<int>((client.bottom - client.top) / m_rowHeight));
}

void CCJTreeCtrl::EnsureVisible(HCJTREEITEM item) {
    // An item inside a collapsed parent stays hidden: the caret may sit there.
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    const auto at = std::find(shown.begin(), shown.end(), item);
    if (at == shown.end())
        return;
    const int row = static_cast<int>(at - shown.begin());
    if (row < m_top)
        m_top = row;
    else if (row >= m_top + PageRows())
        m_top = row - PageRows() + 1;
}

RECT CCJTreeCtrl::GetItemRect(HCJTREEITEM item) const {
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    auto it = std::find(shown.begin(), shown.end(), item);
    if (it == shown.end())
        return RECT{};
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    const int row = static_cast<int>(it - shown.begin()) - m_top;
    return RECT{0, row * m_rowHeight, client.right, (row + 1) * m_rowHeight};
}

HCJTREEITEM CCJTreeCtrl::HitTest(POINT point, std::uint32_t* part) const {
    if (part)
        *part = kNowhere;
    if (point.y < 0)
        return nullptr;
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    const std::size_t row = static_cast<std::size_t>(point.y / m_rowHeight + m_top);
    if (row >= shown.size())
        return nullptr;
    HCJTREEITEM item = shown[row];
    const int button = 2 + DepthOf(item) * m_indent;
    const int box = button + m_indent;
    const int label = box + (m_checkBoxes ? kBoxSize + 4 : 0);
    std::uint32_t where = kOnIndent;
    if (point.x >= button && point.x < button + m_indent)
        where = item->children.empty() ? kOnIndent : kOnButton;
    else if (m_checkBoxes && point.x >= box && point.x < box + kBoxSize + 2)
        where = kOnCheck;
    else if (point.x >= label)
        where = kOnLabel;
    if (part)
        *part = where;
    return item;
}

void CCJTreeCtrl::NotifyCheckChanged() {
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kCheckChanged),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

void CCJTreeCtrl::Redraw() {
    if (m_redraw && m_hWnd)
        Invalidate(FALSE);
}

void CCJTreeCtrl::Paint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
    dc.SetBkMode(TRANSPARENT);
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ oldPen = dc.SelectObject(pen);
    for (std::size_t row = static_cast<std::size_t>(m_top); row < shown.size(); ++row) {
        HCJTREEITEM item = shown[row];
        const int y = static_cast<int>(row - static_cast<std::size_t>(m_top)) * m_rowHeight;
        if (y > client.bottom)
            break;
        const int button = 2 + DepthOf(item) * m_indent;
        const int box = button + m_indent;
        const int label = box + (m_checkBoxes ? kBoxSize + 4 : 0);
        const int mid = y + m_rowHeight / 2;
        if (!item->children.empty()) {
            const RECT b{button + 2, mid - kButtonSize / 2, button + 2 + kButtonSize, mid + kButtonSize / 2 + 1};
            dc.FrameRect(&b, frame);
            dc.MoveTo(b.left + 2, mid);
            dc.LineTo(b.right - 2, mid);
            if (!item->expanded) {
                dc.MoveTo(b.left + kButtonSize / 2, b.top + 2);
                dc.LineTo(b.left + kButtonSize / 2, b.bottom - 2);
            }
        }
        if (m_checkBoxes) {
            const RECT c{box, mid - kBoxSize / 2, box + kBoxSize, mid - kBoxSize / 2 + kBoxSize};
            dc.FrameRect(&c, frame);
            if (item->checked) {
                dc.MoveTo(c.left + 3, mid);
                dc.LineTo(c.left + 5, c.bottom - 3);
                dc.LineTo(c.right - 3, c.top + 3);
            }
        }
        RECT text{label, y, client.right, y + m_rowHeight};
        if (item->selected) {
            dc.FillSolidRect(&text, GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        }
        RECT inner{text.left + 2, text.top, text.right, text.bottom};
        dc.DrawText(CString(item->text.c_str()), &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (item == m_caret)
            dc.FrameRect(&text, frame);
    }
    dc.SelectObject(oldPen);
    DeleteObject(pen);
    DeleteObject(frame);
}

BOOL CCJTreeCtrl::DefaultKeyDown(UINT key) {
    const std::vector<HCJTREEITEM> shown = GetVisibleItems();
    if (shown.empty())
        return FALSE;
    auto at = std::find(shown.begin(), shown.end(), m_caret);
    const int row = at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
    const int last = static_cast<int>(shown.size()) - 1;
    int target = row;
    switch (key) {
    case VK_UP: target = std::max(0, row - 1); break;
    case VK_DOWN: target = std::min(last, row + 1); break;
    case VK_PRIOR: target = std::max(0, row - PageRows()); break;
    case VK_NEXT: target = std::min(last, std::max(row, 0) + PageRows()); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = last; break;
    case VK_LEFT:
        if (m_caret && m_caret->expanded)
            Expand(m_caret, FALSE);
        else if (m_caret && m_caret->parent)
            SetCaretItem(m_caret->parent);
        return TRUE;
    case VK_RIGHT:
        if (m_caret && !m_caret->children.empty())
            Expand(m_caret, TRUE);
        return TRUE;
    default: return FALSE;
    }
    if (target < 0)
        target = 0;
    SetCaretItem(shown[static_cast<std::size_t>(target)]);
    if (!m_multi)
        SetSelected(m_caret, TRUE);
    return TRUE;
}

void CCJTreeCtrl::OnLButtonDown(UINT, POINT point) {
    ::SetFocus(m_hWnd);
    std::uint32_t part = kNowhere;
    HCJTREEITEM item = HitTest(point, &part);
    if (!item)
        return;
    if (part == kOnButton) {
        Expand(item, !item->expanded);
    } else if (part == kOnCheck) {
        SetCheck(item, !item->checked);
        NotifyCheckChanged();
    } else if (part == kOnLabel) {
        if (!m_multi)
            ClearSelection();
        SetSelected(item, TRUE);
        SetCaretItem(item);
    }
}

void CCJTreeCtrl::OnLButtonUp(UINT, POINT) {}
void CCJTreeCtrl::OnMouseMove(UINT, POINT) {}

void CCJTreeCtrl::OnLButtonDblClk(UINT, POINT point) {
    std::uint32_t part = kNowhere;
    HCJTREEITEM item = HitTest(point, &part);
    if (item && part == kOnLabel)
        Expand(item, !item->expanded);
}

void CCJTreeCtrl::OnRButtonDown(UINT, POINT point) {
    if (HCJTREEITEM item = HitTest(point, nullptr))
        SetCaretItem(item);
}

void CCJTreeCtrl::OnKeyDown(UINT key) { DefaultKeyDown(key); }

void CCJTreeCtrl::RegisterHandlers() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        Paint();
        return 0;
    });
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_WANTARROWS | DLGC_WANTCHARS; });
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
