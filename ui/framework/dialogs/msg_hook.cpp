/*
 * Puts hooks in front of a window's procedure by swapping in one shared procedure and keeping a
 * linked chain of hooks per window. The process-wide map holds the head of each chain, and
 * HookWndProc looks it up for each message, starts there and lets WindowProc walk down the links
 * to the saved procedure. HookWindow keeps map, links and procedure in step: the first hook
 * installs the shared procedure, the last one to leave restores the old one.
 */
#include "ui/framework/dialogs/msg_hook.h"

#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {
MSG& currentMessage() {
    static MSG current{};
    return current;
}
}  // namespace

CMsgHookMap& CMsgHookMap::Get() {
    static CMsgHookMap map;
    return map;
}

CMsgHook* CMsgHookMap::Lookup(HWND hwnd) const {
    auto it = m_map.find(hwnd);
    return it == m_map.end() ? nullptr : it->second;
}

const MSG& CMsgHook::GetCurrentMessage() { return currentMessage(); }

CMsgHook::~CMsgHook() {
    if (m_hWndHooked) HookWindow(static_cast<HWND>(nullptr));
}

BOOL CMsgHook::HookWindow(CWnd* window) { return HookWindow(window ? window->m_hWnd : nullptr); }

BOOL CMsgHook::HookWindow(HWND hwnd) {
    CMsgHookMap& map = CMsgHookMap::Get();
    if (hwnd) {
        if (m_hWndHooked == hwnd) return TRUE;
        if (m_hWndHooked) HookWindow(static_cast<HWND>(nullptr));
        // By now the hook has left its former chain, so a dead handle leaves it unhooked although
        // the answer is TRUE.
        if (!IsWindow(hwnd)) return TRUE;
        CMsgHook* first = map.Lookup(hwnd);
        m_pNext = first;
        map.SetAt(hwnd, this);
        if (first) {
            // The chain already owns the window's procedure; we pass on to the old head.
            m_pOldWndProc = first->m_pOldWndProc;
        } else {
            m_pOldWndProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CMsgHook::HookWndProc)));
        }
        m_hWndHooked = hwnd;
        return TRUE;
    }
    if (!m_hWndHooked) return TRUE;
    const HWND mine = m_hWndHooked;
    CMsgHook* first = map.Lookup(mine);
    if (first == this) {
        if (m_pNext) {
            map.SetAt(mine, m_pNext);
        } else {
            map.RemoveKey(mine);
            if (IsWindow(mine)) SetWindowLongPtrW(mine, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldWndProc));
        }
    } else {
        // A hook behind the head is cut out by relinking its predecessor; map and window procedure
        // stay as they are.
        for (CMsgHook* h = first; h; h = h->m_pNext) {
            if (h->m_pNext == this) {
                h->m_pNext = m_pNext;
                break;
            }
        }
    }
    m_hWndHooked = nullptr;
    m_pOldWndProc = nullptr;
    m_pNext = nullptr;
    return TRUE;
}

LRESULT CMsgHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pNext) return m_pNext->WindowProc(message, wParam, lParam);
    if (m_pOldWndProc) return CallWindowProcW(m_pOldWndProc, m_hWndHooked, message, wParam, lParam);
    return DefWindowProcW(m_hWndHooked, message, wParam, lParam);
}

LRESULT CMsgHook::HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG& current = currentMessage();
    // Handling a message can send another, which re-enters here; the saved copy brings the outer
    // message back afterwards.
    const MSG saved = current;
    current = MSG{hwnd, message, wParam, lParam, 0, {0, 0}, 0};
    LRESULT result = 0;
    CMsgHook* first = CMsgHookMap::Get().Lookup(hwnd);
    if (!first) {
        result = DefWindowProcW(hwnd, message, wParam, lParam);
    } else if (message == WM_NCDESTROY) {
        // The window is going: every hook lets go before its own procedure sees the message.
        const WNDPROC own = first->m_pOldWndProc;
        while (CMsgHook* h = CMsgHookMap::Get().Lookup(hwnd)) h->HookWindow(static_cast<HWND>(nullptr));
        // Unhooking cleared each hook's m_pOldWndProc, hence the copy taken beforehand.
        result = own ? CallWindowProcW(own, hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
    } else {
        result = first->WindowProc(message, wParam, lParam);
    }
    current = saved;
    return result;
}
