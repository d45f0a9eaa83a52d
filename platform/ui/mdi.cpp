#include "platform/ui/mdi.h"

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"

namespace {

// The active child is kept in the client's user-data word.
HWND activeChildOf(HWND client) {
    HWND h = reinterpret_cast<HWND>(GetWindowLongPtrW(client, GWLP_USERDATA));
    return (h && IsChild(client, h) && GetParent(h) == client) ? h : nullptr;
}

void setActiveChild(HWND client, HWND child) {
    SetWindowLongPtrW(client, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(child));
}

void activateChild(HWND client, HWND child) {
    if (!child || GetParent(child) != client) return;
    HWND old = activeChildOf(client);
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!IsWindowVisible(child)) ShowWindow(child, SW_SHOWNA);
    if (old == child) return;
    setActiveChild(client, child);
    if (old) SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    if (IsWindow(child)) SendMessageW(child, WM_NCACTIVATE, TRUE, 0);
    if (old) SendMessageW(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    if (IsWindow(child)) {
        SendMessageW(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    }
}

LRESULT mdiClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MDIACTIVATE: activateChild(hwnd, reinterpret_cast<HWND>(wParam)); return 0;
        case WM_MDIRESTORE:
            if (GetParent(reinterpret_cast<HWND>(wParam)) == hwnd) ShowWindow(reinterpret_cast<HWND>(wParam), SW_RESTORE);
            return 0;
        case WM_MDIMAXIMIZE:
            if (GetParent(reinterpret_cast<HWND>(wParam)) == hwnd) ShowWindow(reinterpret_cast<HWND>(wParam), SW_MAXIMIZE);
            return 0;
        case WM_MDIDESTROY:
            if (GetParent(reinterpret_cast<HWND>(wParam)) == hwnd) DestroyWindow(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_MDIGETACTIVE: {
            HWND active = activeChildOf(hwnd);
            if (auto* maximized = reinterpret_cast<BOOL*>(lParam)) *maximized = active && IsZoomed(active);
            return reinterpret_cast<LRESULT>(active);
        }
        case WM_PARENTNOTIFY:
            if (const UINT event = LOWORD(wParam);
                event == WM_LBUTTONDOWN || event == WM_RBUTTONDOWN || event == WM_MBUTTONDOWN) {
                // A press anywhere in a child activates that child (topmost first).
                const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    RECT r{};
                    GetWindowRect(c, &r);
                    POINT tl{r.left, r.top};
                    POINT br{r.right, r.bottom};
                    ScreenToClient(hwnd, &tl);
                    ScreenToClient(hwnd, &br);
                    if (IsWindowVisible(c) && at.x >= tl.x && at.x < br.x && at.y >= tl.y && at.y < br.y) {
                        activateChild(hwnd, c);
                        break;
                    }
                }
                return 0;
            }
            if (LOWORD(wParam) == WM_DESTROY) {
                HWND gone = reinterpret_cast<HWND>(lParam);
                if (gone == activeChildOf(hwnd)) {
                    setActiveChild(hwnd, nullptr);
                    // The next child in z-order takes over.
                    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                        if (c != gone) {
                            activateChild(hwnd, c);
                            break;
                        }
                    }
                }
            }
            return 0;
        default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

void platform::ui::registerMdiClientClass() {
    WNDCLASSW existing{};
    if (GetClassInfoW(nullptr, kMdiClientClass, &existing)) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &mdiClientProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_APPWORKSPACE + 1));
    wc.lpszClassName = kMdiClientClass;
    RegisterClassW(&wc);
}

CMDIFrameWnd::CMDIFrameWnd() = default;

BOOL CMDIFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    return CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext);
}

BOOL CMDIFrameWnd::OnCreateClient(CREATESTRUCTW*, CCreateContext*) {
    platform::ui::registerMdiClientClass();
    RECT client{0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &client);
    m_hWndMDIClient = CreateWindowExW(0, kMdiClientClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                      client.right, client.bottom, m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(AFX_IDW_PANE_FIRST)),
                                      nullptr, nullptr);
    return m_hWndMDIClient ? TRUE : FALSE;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* pbMaximized) const {
    HWND h = reinterpret_cast<HWND>(
        ::SendMessageW(m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(pbMaximized)));
    return dynamic_cast<CMDIChildWnd*>(FromHandlePermanent(h));
}

void CMDIFrameWnd::MDIActivate(CWnd* pWnd) {
    if (pWnd) ::SendMessageW(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(pWnd->m_hWnd), 0);
}

void CMDIFrameWnd::MDIRestore(CWnd* pWnd) {
    if (pWnd) ::SendMessageW(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(pWnd->m_hWnd), 0);
}

void CMDIFrameWnd::MDIMaximize(CWnd* pWnd) {
    if (pWnd) ::SendMessageW(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(pWnd->m_hWnd), 0);
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
    CMDIChildWnd* child = MDIGetActive();
    if (child && child->TranslateOwnKeys(pMsg)) return TRUE;
    if (child && child->GetAccelerators() && TranslateFrameAccelerator(child->GetAccelerators(), pMsg)) {
        return TRUE;
    }
    return CFrameWnd::PreTranslateMessage(pMsg);
}

void CMDIFrameWnd::OnUpdateFrameMenu(HMENU hMenuAlt) {
    CMDIChildWnd* child = MDIGetActive();
    CFrameWnd::OnUpdateFrameMenu(child && child->m_hMenuShared ? child->m_hMenuShared : hMenuAlt);
}

void CMDIFrameWnd::OnIdleUpdateCmdUI() {
    CFrameWnd::OnIdleUpdateCmdUI();
    OnUpdateFrameMenu(nullptr);
}

CMDIChildWnd::CMDIChildWnd() {
    onMessage(WM_MDIACTIVATE, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        const bool active = reinterpret_cast<HWND>(lParam) == m_hWnd;
        OnMDIActivate(active ? TRUE : FALSE, CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),
                      CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
        return 0;
    });
}

BOOL CMDIChildWnd::LoadFrame(UINT, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(pParentWnd ? pParentWnd : AfxGetMainWnd());
    if (!main || !main->m_hWndMDIClient) {
        delete this;
        return FALSE;
    }
    CWnd* client = CWnd::FromHandle(main->m_hWndMDIClient);
    const RECT rect{0, 0, 400, 300};
    const DWORD style = (dwDefaultStyle | WS_CHILD | WS_CLIPSIBLINGS) & ~(WS_VISIBLE | WS_POPUP);
    if (auto* multi = pContext ? dynamic_cast<CMultiDocTemplate*>(pContext->m_pNewDocTemplate) : nullptr) {
        m_hMenuShared = multi->m_hMenuShared;
        m_hAccelTable = multi->m_hAccelTable;
    }
    if (!CreateEx(0, nullptr, nullptr, style, rect, client, 0, pContext)) return FALSE;  // deleted itself
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(system, MF_STRING, ID_FRAME_LOCK, u"&Lock Window");
    }
    return TRUE;
}

void CMDIChildWnd::SetLockCheck(BOOL locked) {
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
        CheckMenuItem(system, ID_FRAME_LOCK, MF_BYCOMMAND | (locked ? MF_CHECKED : MF_UNCHECKED));
    }
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    if (!bAddToTitle || !m_hWnd || !(::GetWindowLongW(m_hWnd, GWL_STYLE) & FWS_ADDTOTITLE)) return;
    if (CDocument* doc = GetActiveDocument()) SetWindowText(doc->GetTitle());
}

void CMDIChildWnd::ActivateFrame(int nCmdShow) {
    if (nCmdShow != -1) ::ShowWindow(m_hWnd, nCmdShow);
    MDIActivate();
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
    HWND client = ::GetParent(m_hWnd);
    return client ? dynamic_cast<CMDIFrameWnd*>(FromHandlePermanent(::GetParent(client))) : nullptr;
}

void CMDIChildWnd::MDIDestroy() { ::SendMessageW(::GetParent(m_hWnd), WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0); }

void CMDIChildWnd::MDIActivate() {
    ::SendMessageW(::GetParent(m_hWnd), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CMDIChildWnd::OnMDIActivate(BOOL bActivate, CWnd*, CWnd*) {
    CView* view = GetActiveView();
    if (bActivate) NoteActivated();
    if (CMDIFrameWnd* frame = GetMDIFrame(); frame && bActivate) frame->OnUpdateFrameMenu(nullptr);
    if (view) view->OnActivateView(bActivate, bActivate ? view : nullptr, bActivate ? nullptr : view);
}
