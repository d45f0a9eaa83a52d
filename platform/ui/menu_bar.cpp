/*
 * Draws a frame window's menu as a strip of captions in a child window and runs the session in
 * which its popups are open. Clicks and mnemonics both end in TrackFrom, which opens popups one
 * after another and posts the chosen command to the frame. The bar keeps no menu of its own: it
 * asks the frame for it each time and caches just the measured item rectangles. Painting compares
 * that cache with the current menu and measures again when they differ. The functions at the end
 * let command-update code change a menu item by position.
 */
#include "platform/ui/menu_bar.h"

#include "platform/ui/detail/bar_class.h"
#include "platform/ui/cdc.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {

constexpr LPCWSTR kMenuBarClass = u"VexilMenuBar";
constexpr int kItemPadding = 6;  // on each side of an item's text
constexpr int kBarPadding = 3;   // above and below the text


// Reads by position, since popups on the bar have no usable command id. The buffer has room for
// 255 characters and the terminator; an empty or failed read gives an empty string.
CString itemText(HMENU menu, int index) {
    WCHAR buffer[256];
    const int n = GetMenuStringW(menu, static_cast<UINT>(index), buffer, 256, MF_BYPOSITION);
    return n > 0 ? CString(buffer) : CString();
}

// A stock font, so callers select it but never delete it. Measuring and painting must share it, or
// captions would not fit their rectangles.
HFONT barFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

}  // namespace

// Returns the character after the first single '&', with A-Z lowered, or 0 if there is none. A
// doubled '&' is a literal ampersand and is skipped as a pair: "E&xit" gives 'x', and "A && &B"
// gives 'b'. A lone '&' at the very end is ignored.
WCHAR platform::ui::menuMnemonic(const CString& text) {
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
        if (text[i] != u'&') continue;
        const WCHAR c = text[i + 1];
        if (c == u'&') {
            ++i;
            continue;
        }
        return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c;
    }
    return 0;
}

CMenuBarWnd::CMenuBarWnd() {
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    // Claims the erase as done because paint() fills the whole client area itself, which avoids
    // flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM lp) -> LRESULT {
        const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        for (int i = 0; i < GetItemCount(); ++i) {
            if (PtInRect(&m_items[static_cast<size_t>(i)].rect, pt)) {
                // Tracking can destroy this window and the object with it, so nothing may touch
                // members after this call.
                TrackFrom(i);
                break;
            }
        }
        return 0;
    });
}

BOOL CMenuBarWnd::Create(CFrameWnd* frame) {
    if (!frame || !frame->m_hWnd) return FALSE;
    platform::ui::detail::registerBarClass(kMenuBarClass);
    // Must be set before measure(), which finds the menu through this handle.
    m_hWndFrame = frame->m_hWnd;
    if (!CreateEx(0, kMenuBarClass, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, frame, AFX_IDW_MENUBAR)) {
        return FALSE;
    }
    measure();
    return TRUE;
}

// The object frees itself with its window, so it has to be allocated with new.
void CMenuBarWnd::PostNcDestroy() { delete this; }

HMENU CMenuBarWnd::menu() const { return ::GetMenu(m_hWndFrame); }

// Without a menu the bar reports no height, though m_nHeight still holds the measured one.
int CMenuBarWnd::GetBarHeight() const { return menu() ? m_nHeight : 0; }

RECT CMenuBarWnd::GetItemRect(int index) const {
    if (index < 0 || index >= GetItemCount()) return RECT{0, 0, 0, 0};
    return m_items[static_cast<size_t>(index)].rect;
}

// Measured in a memory DC with the font the bar paints with: the bar's own DC is of no use
// while the bar has no size yet (as when the menu is given while the frame is being made).
void CMenuBarWnd::measure() {
    m_items.clear();
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, barFont());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // A 13-pixel font gives 13 + 2 * 3 = 19.
    m_nHeight = tm.tmHeight + 2 * kBarPadding;
    HMENU m = menu();
    const int count = m ? GetMenuItemCount(m) : 0;
    int x = 0;
    for (int i = 0; i < count; ++i) {
        const CString text = itemText(m, i);
        RECT r{0, 0, 0, 0};
        // DT_CALCRECT only sizes the rectangle; nothing is drawn.
        DrawTextW(dc, text.GetString(), text.GetLength(), &r, DT_SINGLELINE | DT_CALCRECT);
        // Items sit edge to edge: a first caption 30 pixels wide takes 42, so the second item
        // starts at x = 42.
        const int width = (r.right - r.left) + 2 * kItemPadding;
        m_items.push_back(Item{RECT{x, 0, x + width, m_nHeight}, GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION)});
        x += width;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    // Records what was measured, so that paint() can notice a replaced menu or a changed item
    // count.
    m_hMeasured = m;
    m_nMeasuredCount = count;
    m_nMeasuredHeight = m ? m_nHeight : 0;
}

void CMenuBarWnd::Refresh() {
    const int height = m_nMeasuredHeight;
    measure();
    Invalidate(TRUE);
    // The frame is laid out again only when the height changes, for instance when a menu is first
    // set or taken away.
    if (m_nMeasuredHeight == height) return;
    if (auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(m_hWndFrame))) frame->RecalcLayout();
}

void CMenuBarWnd::paint() {
    // A menu set or changed without a redraw of the bar (or before the bar had its place).
    if (HMENU now = menu(); now != m_hMeasured || (now ? GetMenuItemCount(now) : -1) != m_nMeasuredCount) {
        // Runs before CPaintDC, so that the invalidation made by Refresh is covered by this same
        // paint instead of causing another.
        Refresh();
    }
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_MENU));
    HMENU m = menu();
    if (!m) return;
    HGDIOBJ old = dc.SelectObject(barFont());
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < GetItemCount() && i < GetMenuItemCount(m); ++i) {
        RECT r = m_items[static_cast<size_t>(i)].rect;
        // Read from the menu now rather than from the measured item, so enabling or graying shows
        // without a new measurement.
        const UINT state = GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
        const bool open = i == m_nOpen;
        if (open) dc.FillSolidRect(&r, GetSysColor(COLOR_HIGHLIGHT));
        dc.SetTextColor(GetSysColor((state & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT
                                    : open                              ? COLOR_HIGHLIGHTTEXT
                                                                        : COLOR_MENUTEXT));
        dc.DrawText(itemText(m, i), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    dc.SelectObject(old);
}

// Only A-Z are folded to lower case, matching menuMnemonic. With duplicate mnemonics the leftmost
// item wins. The call returns after tracking has ended, and TRUE means that an item matched, not
// that a command was chosen.
BOOL CMenuBarWnd::OpenByMnemonic(WCHAR ch) {
    HMENU m = menu();
    if (!m || !ch) return FALSE;
    const WCHAR wanted = (ch >= u'A' && ch <= u'Z') ? static_cast<WCHAR>(ch - u'A' + u'a') : ch;
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
        if (platform::ui::menuMnemonic(itemText(m, i)) == wanted) {
            TrackFrom(i);
            return TRUE;
        }
    }
    return FALSE;
}

// The handles are copied to locals because any message sent here may destroy the frame or this
// bar, so each step checks them again. An open popup (m_nOpen >= 0) blocks a nested session.
void CMenuBarWnd::TrackFrom(int index) {
    HMENU m = menu();
    const HWND frame = m_hWndFrame;
    const HWND self = m_hWnd;
    if (!m || index < 0 || index >= GetMenuItemCount(m) || m_nOpen >= 0) return;
    SendMessageW(frame, WM_ENTERMENULOOP, FALSE, 0);
    if (IsWindow(frame)) SendMessageW(frame, WM_INITMENU, reinterpret_cast<WPARAM>(m), 0);
    UINT chosen = 0;
    for (int visited = 0; IsWindow(self) && IsWindow(frame) && IsMenu(m); ++visited) {
        const int count = GetMenuItemCount(m);
        // Bounds the walk between popups in one session: with 5 items it stops once visited
        // exceeds 84.
        if (count <= 0 || visited > 4 * count + 64) break;
        const UINT state = GetMenuState(m, static_cast<UINT>(index), MF_BYPOSITION);
        HMENU popup = GetSubMenu(m, index);
        if (!popup) {
            // A command on the bar itself runs at once.
            if (!(state & (MF_GRAYED | MF_DISABLED))) chosen = GetMenuItemID(m, index);
            break;
        }
        m_nOpen = index;
        if (index < GetItemCount()) {
            InvalidateRect(&m_items[static_cast<size_t>(index)].rect, FALSE);
            // Paints the highlight at once, before the popup takes over.
            UpdateWindow();
        }
        const RECT r = GetItemRect(index);
        POINT below{r.left, r.bottom};
        ::ClientToScreen(m_hWnd, &below);
        int move = 0;
        chosen = platform::ui::trackMenuBarPopup(popup, index, below.x, below.y, frame, &move);
        // The object was deleted along with its window, so leave before touching any member.
        if (!IsWindow(self)) return;
        if (index < GetItemCount()) InvalidateRect(&m_items[static_cast<size_t>(index)].rect, FALSE);
        m_nOpen = -1;
        if (chosen || move == 0) break;
        // Adding count keeps the remainder from going negative: with 5 items, Left from 0 gives (0
        // - 1 + 5) % 5 = 4, and Right from 4 gives 0.
        index = (index + move + count) % count;
    }
    if (IsWindow(self)) UpdateWindow();
    if (!IsWindow(frame)) return;
    // Flags of 0xFFFF with no menu handle tell the frame that the menu has closed.
    SendMessageW(frame, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    if (IsWindow(frame)) SendMessageW(frame, WM_EXITMENULOOP, FALSE, 0);
    // Posted rather than sent, so the command runs after the menu loop has ended and this call has
    // unwound.
    if (chosen && IsWindow(frame)) PostMessageW(frame, WM_COMMAND, chosen, 0);
}

void CMenuCmdUI::Enable(BOOL bOn) {
    EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : MF_GRAYED));
    // Set for disabling as well as enabling: it records that a handler decided the state.
    m_bEnableChanged = TRUE;
}

void CMenuCmdUI::SetCheck(int nCheck) {
    CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
}

void CMenuCmdUI::SetText(LPCWSTR lpszText) {
    const UINT state = GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION);
    // ModifyMenuW replaces the item's flags, so the gray and check bits are read first and passed
    // back with the new text.
    ModifyMenuW(m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), m_nID,
                lpszText);
}
