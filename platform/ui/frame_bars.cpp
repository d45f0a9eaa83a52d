// The frame's menu bar, accelerators and layout (the members declared with CFrameWnd).
#include <algorithm>

#include "platform/ui/dock.h"
#include "platform/ui/input.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// Answers whether a command is enabled without changing anything.
class CProbeCmdUI : public CCmdUI {
public:
    // Starts as TRUE, so a command whose handler never calls Enable counts as enabled, unless
    // DoUpdate itself disables it.
    BOOL m_bEnabled = TRUE;
    void Enable(BOOL bOn = TRUE) override {
        m_bEnabled = bOn;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int) override {}
    void SetText(LPCWSTR) override {}
};

// An indicator pane is enabled while its key's toggle is on.
void indicator(CCmdUI* ui, int vk) { ui->Enable((GetKeyState(vk) & 1) != 0); }

}  // namespace

// Runs the target's own update handlers against a probe, so an accelerator follows the same rule
// as the menu item of that command. A null target counts as disabled.
BOOL IsCommandEnabledFor(CCmdTarget* pTarget, UINT nID, BOOL bDisableIfNoHndler) {
    if (!pTarget) return FALSE;
    CProbeCmdUI probe;
    probe.m_nID = nID;
    probe.DoUpdate(pTarget, bDisableIfNoHndler);
    return probe.m_bEnabled;
}

void CFrameWnd::initBarHandlers() {
    onMessage(WM_IDLEUPDATECMDUI, [this](WPARAM, LPARAM) -> LRESULT {
        OnIdleUpdateCmdUI();
        return 0;
    });
    onMessage(WM_SIZE, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        // Runs after the default handling. A minimised frame has no client area worth dividing, so
        // its bars keep their places.
        if (wParam != SIZE_MINIMIZED) RecalcLayout();
        return r;
    });
    onMessage(WM_INITMENUPOPUP, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        const LRESULT r = Default();
        if (HIWORD(static_cast<DWORD>(lParam))) return r;  // the system menu
        HMENU popup = reinterpret_cast<HMENU>(wParam);
        CMenuCmdUI state;
        state.m_hMenu = popup;
        const int count = GetMenuItemCount(popup);
        state.m_nIndexMax = static_cast<UINT>(std::max(count, 0));
        // IsMenu is asked again on each pass because an update handler may destroy the popup while
        // its items are being walked.
        for (int i = 0; i < count && IsMenu(popup); ++i) {
            const UINT id = GetMenuItemID(popup, i);
            if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators and submenus
            state.m_nIndex = static_cast<UINT>(i);
            state.m_nID = id;
            state.DoUpdate(this, m_bAutoMenuEnable);
        }
        return r;
    });
    onMessage(WM_SYSCOMMAND, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The system uses the low four bits of wParam itself, so they are masked off before the
        // comparison. lParam carries the mnemonic's character; without a menu bar window the
        // message takes its default course.
        if ((wParam & 0xFFF0) == SC_KEYMENU && m_pMenuBar && ::IsWindow(m_pMenuBar->m_hWnd)) {
            m_pMenuBar->OpenByMnemonic(static_cast<WCHAR>(lParam));
            return 0;
        }
        return Default();
    });
    onUpdateCommandUI(ID_INDICATOR_CAPS, [](CCmdUI* ui) { indicator(ui, VK_CAPITAL); });
    onUpdateCommandUI(ID_INDICATOR_NUM, [](CCmdUI* ui) { indicator(ui, VK_NUMLOCK); });
    onUpdateCommandUI(ID_INDICATOR_SCRL, [](CCmdUI* ui) { indicator(ui, VK_SCROLL); });
}

CFrameWnd::~CFrameWnd() {
    // A bar may outlive the frame and must not keep a pointer to it.
    for (CControlBar* bar : m_listControlBars) bar->m_pDockSite = nullptr;
}

// Before the window exists, the answer is the menu it is meant to get.
HMENU CFrameWnd::GetMenu() const { return m_hWnd ? ::GetMenu(m_hWnd) : m_hMenuDefault; }

void CFrameWnd::SetMenu(HMENU menu) {
    m_hMenuDefault = menu;
    OnUpdateFrameMenu(nullptr);
}

void CFrameWnd::OnUpdateFrameMenu(HMENU hMenuAlt) {
    if (!m_hWnd) return;
    HMENU wanted = hMenuAlt ? hMenuAlt : m_hMenuDefault;
    // Nothing to do when the wanted menu is set and its bar exists, or when no menu is wanted and
    // none is set. A menu set without a bar still goes on, so that DrawMenuBar can make one.
    if (::GetMenu(m_hWnd) == wanted && (wanted == nullptr || m_pMenuBar)) return;
    ::SetMenu(m_hWnd, wanted);
    DrawMenuBar();
}

void CFrameWnd::DrawMenuBar() {
    if (!m_hWnd) return;
    // The bar is made when a menu is first present and is kept if the menu goes away; RecalcLayout
    // hides it while its height is 0.
    if (::GetMenu(m_hWnd) && !m_pMenuBar) {
        auto* bar = new CMenuBarWnd;
        if (bar->Create(this)) m_pMenuBar = bar;  // a bar that cannot be made has deleted itself
    }
    if (m_pMenuBar && ::IsWindow(m_pMenuBar->m_hWnd)) {
        m_pMenuBar->Refresh();
        RecalcLayout();
    }
}

BOOL CFrameWnd::TranslateFrameAccelerator(HACCEL table, MSG* pMsg) {
    const UINT cmd = platform::ui::matchAccelerator(table, pMsg);
    if (!cmd) return FALSE;
    // A disabled command still answers TRUE: the key is used up and does not reach the focused
    // control as ordinary input.
    if (!IsCommandEnabledFor(this, cmd, m_bAutoMenuEnable)) {
        OnDisabledAccelerator(cmd);
        return TRUE;
    }
    // The 1 in the high word marks the command as coming from an accelerator.
    SendMessage(WM_COMMAND, MAKEWPARAM(cmd, 1), 0);
    return TRUE;
}

// Tries the table from GetOwnAccelerators, where PreTranslateMessage uses m_hAccelTable; both pass
// over messages that are not keys.
BOOL CFrameWnd::TranslateOwnKeys(MSG* pMsg) {
    if (!pMsg || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
    const HACCEL own = GetOwnAccelerators();
    return own && TranslateFrameAccelerator(own, pMsg);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST || !m_hAccelTable) return FALSE;
    return TranslateFrameAccelerator(m_hAccelTable, pMsg);
}

void CFrameWnd::OnIdleUpdateCmdUI() {
    if (m_bDelayedLayout) RecalcLayout();
    // Floating bars live in top-level mini frames, out of reach of the pass over descendants.
    const auto bars = m_listControlBars;
    for (CControlBar* bar : bars) {
        // The loop runs over a copy because a bar's update may add or remove bars. One that has
        // left the list since may be gone, so it is looked up by address before it is touched.
        if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end()) continue;
        if (bar->m_hWnd && bar->IsFloating() && bar->IsWindowVisible()) bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    }
}

// Cuts strips off the client rectangle `r` and gives the pane what remains. With a height of 600,
// a menu bar of 20, a toolbar of 30 at the top and a status bar of 22 at the bottom leave the pane
// 50 to 578. The order matters: earlier bars take the full width or height still free.
void CFrameWnd::RecalcLayout(BOOL) {
    // Moving the children can bring calls back here; the flag makes those return at once instead
    // of dividing the area again halfway through.
    if (!m_hWnd || m_bInLayout) return;
    m_bInLayout = true;
    m_bDelayedLayout = false;
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    if (m_pMenuBar && ::IsWindow(m_pMenuBar->m_hWnd)) {
        const int h = m_pMenuBar->GetBarHeight();
        ::MoveWindow(m_pMenuBar->m_hWnd, r.left, r.top, r.right - r.left, h, TRUE);
        ::ShowWindow(m_pMenuBar->m_hWnd, h > 0 ? SW_SHOWNA : SW_HIDE);
        r.top += h;
    }
    // Bars placed in the frame itself, outermost first (in the order they were made).
    const auto bars = m_listControlBars;
    for (CControlBar* bar : bars) {
        if (!bar->m_hWnd || ::GetParent(bar->m_hWnd) != m_hWnd || bar->IsFloating()) continue;
        // Reads the bar's own style bit because IsWindowVisible is also false while the frame is
        // hidden, and a layout done before the frame shows would then leave the bars out.
        if (!(GetWindowLongW(bar->m_hWnd, GWL_STYLE) & WS_VISIBLE)) continue;
        const DWORD align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
        const bool horz = (align & CBRS_ORIENT_HORZ) != 0;
        if (!align) continue;
        // A dock bar gets the space still free before it is asked for its size.
        if (auto* dock = dynamic_cast<CDockBar*>(bar)) dock->m_rectLayout = r;
        const SIZE size = bar->CalcFixedLayout(TRUE, horz ? TRUE : FALSE);
        // A bar cannot take more than is left: one asking for 400 where 300 remain gets 300.
        const int cx = std::min<int>(size.cx, r.right - r.left), cy = std::min<int>(size.cy, r.bottom - r.top);
        if (align & CBRS_ALIGN_TOP) {
            ::MoveWindow(bar->m_hWnd, r.left, r.top, r.right - r.left, cy, TRUE);
            r.top += cy;
        } else if (align & CBRS_ALIGN_BOTTOM) {
            ::MoveWindow(bar->m_hWnd, r.left, r.bottom - cy, r.right - r.left, cy, TRUE);
            r.bottom -= cy;
        } else if (align & CBRS_ALIGN_LEFT) {
            ::MoveWindow(bar->m_hWnd, r.left, r.top, cx, r.bottom - r.top, TRUE);
            r.left += cx;
        } else {
            ::MoveWindow(bar->m_hWnd, r.right - cx, r.top, cx, r.bottom - r.top, TRUE);
            r.right -= cx;
        }
    }
    HWND pane = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST));
    // Other visible children (an embedded side band) take their share next.
    SIZEPARENTPARAMS params{r, TRUE};
    // Each child asked may shrink params.rect by the strip it takes, so the next one sees only the
    // rest. The pane, the menu bar and the control bars are passed over, as they are placed by the
    // code around this loop.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (child == pane || (m_pMenuBar && child == m_pMenuBar->m_hWnd)) continue;
        if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
        if (dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(child))) continue;
        ::SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&params));
    }
    r = params.rect;
    if (pane) {
        ::MoveWindow(pane, r.left, r.top, std::max<int>(r.right - r.left, 0), std::max<int>(r.bottom - r.top, 0), TRUE);
    }
    m_bInLayout = false;
}
