/*
 * Keeps an ordered list of tab texts and one selected index and works everything else out from
 * them. No rectangle is stored, so painting, hit testing and the total width each measure the
 * texts again with the display font. Inserting or selecting changes the list or the index and
 * invalidates the window only if there is one, so tabs can be added before Create. A click runs
 * through the hit test and SetCurSel and then notifies the owner, while a direct SetCurSel call
 * sends nothing.
 */
#include "ui/framework/controls/flat_tab_ctrl.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/control_class.h"

namespace {

constexpr const WCHAR* kFlatTabClass = u"CC:FlatTab";

}  // namespace

CCJFlatTabCtrl::CCJFlatTabCtrl() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    // paint() fills the whole client area itself, so erasing first would only make the tabs
    // flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM lp) -> LRESULT {
        onLButtonDown(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
    });
}

// The message handlers capture this, so the window goes while the members they use still exist.
CCJFlatTabCtrl::~CCJFlatTabCtrl() { DestroyWindow(); }

BOOL CCJFlatTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    LPCWSTR cls = RegisterControlClass(kFlatTabClass, 0, ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    return cls && CWnd::Create(cls, u"", style, rect, parent, id);
}

int CCJFlatTabCtrl::InsertItem(int index, LPCWSTR text) {
    index = std::clamp(index, 0, GetItemCount());
    m_texts.insert(m_texts.begin() + index, CString(text ? text : u""));
    // Keeps the same tab selected when another goes in at or before it: with tab 1 selected, an
    // insert at 1 makes the selection 2. Without a selection, -1 is below every index and stays.
    if (m_selected >= index)
        ++m_selected;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return index;
}

int CCJFlatTabCtrl::SetCurSel(int index) {
    const int old = m_selected;
    m_selected = index >= 0 && index < GetItemCount() ? index : -1;
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return old;
}

int CCJFlatTabCtrl::tabWidth(int index) const {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HFONT font = GetDisplayFonts().normal;
    HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
    const SIZE extent = dc.GetTextExtent(m_texts[static_cast<std::size_t>(index)]);
    if (old)
        dc.SelectObject(old);
    return extent.cx + 2 * kTextMargin;
}

BOOL CCJFlatTabCtrl::GetItemRect(int index, RECT* out) const {
    if (!out || index < 0 || index >= GetItemCount())
        return FALSE;
    // Without a window the rectangle stays zero, so the tab still has its left and right but no
    // height, and HitTest cannot match it.
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += tabWidth(i);
    *out = RECT{x, 0, x + tabWidth(index), client.bottom};
    return TRUE;
}

int CCJFlatTabCtrl::GetTotalTabWidth() const {
    int width = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        width += tabWidth(i);
    return width;
}

int CCJFlatTabCtrl::HitTest(POINT point) const {
    for (int i = 0; i < GetItemCount(); ++i) {
        RECT r{};
        if (GetItemRect(i, &r) && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return i;
    }
    return -1;
}

void CCJFlatTabCtrl::onLButtonDown(POINT point) {
    const int hit = HitTest(point);
    if (hit < 0 || hit == m_selected)
        return;
    // The selection changes before the message goes out, so a receiver that calls GetCurSel
    // already reads the new tab.
    SetCurSel(hit);
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), kSelChange};
    CWnd* target = m_owner ? m_owner : GetParent();
    if (target && target->m_hWnd)
        ::SendMessageW(target->m_hWnd, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CCJFlatTabCtrl::paint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    HFONT font = GetDisplayFonts().normal;
    HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < GetItemCount(); ++i) {
        RECT r{};
        GetItemRect(i, &r);
        if (i == m_selected) {
            dc.FillSolidRect(&r, GetSysColor(COLOR_WINDOW));
            dc.Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
        } else if (i + 1 != m_selected && i + 1 < GetItemCount()) {
            // A short line parts two unselected neighbours. It is left out beside the selected
            // tab, which has its own frame, and after the last tab: of four tabs with tab 0
            // selected, tabs 1 and 2 get one.
            dc.FillSolidRect(r.right - 1, r.top + 3, 1, std::max<LONG>(r.bottom - r.top - 6, 0),
                             GetSysColor(COLOR_BTNSHADOW));
        }
        dc.DrawText(m_texts[static_cast<std::size_t>(i)], &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (old)
        dc.SelectObject(old);
}
