#include "ui/framework/dialogs/subclass_wnd.h"

#include <map>
#include <vector>

#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {

// The hooks of each window, bottom first; the top one receives the window's messages.
std::map<HWND, std::vector<CJSubclassWnd*>>& hooks() {
    static std::map<HWND, std::vector<CJSubclassWnd*>> map;
    return map;
}

bool isHooked(HWND hwnd, CJSubclassWnd* hook) {
    auto it = hooks().find(hwnd);
    if (it == hooks().end()) return false;
    for (CJSubclassWnd* h : it->second)
        if (h == hook) return true;
    return false;
}

}  // namespace

CJSubclassWnd::~CJSubclassWnd() { HookWindow(static_cast<HWND>(nullptr)); }

BOOL CJSubclassWnd::HookWindow(CWnd* window) { return HookWindow(window ? window->m_hWnd : nullptr); }

BOOL CJSubclassWnd::HookWindow(HWND hwnd) {
    if (hwnd) {
        if (m_hWnd || !IsWindow(hwnd)) return FALSE;
        m_pfnPrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CJSubclassWnd::HookProc)));
        m_hWnd = hwnd;
        hooks()[hwnd].push_back(this);
        return TRUE;
    }
    if (!m_hWnd) return FALSE;
    auto it = hooks().find(m_hWnd);
    if (it != hooks().end()) {
        auto& chain = it->second;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (chain[i] != this) continue;
            if (i + 1 == chain.size()) {
                // The top hook: the window gets the previous procedure back (when it still
                // exists and nobody replaced ours meanwhile).
                if (IsWindow(m_hWnd) &&
                    GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CJSubclassWnd::HookProc))
                    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnPrevious));
            } else {
                chain[i + 1]->m_pfnPrevious = m_pfnPrevious;  // the hook above now calls on past us
            }
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        if (chain.empty()) hooks().erase(it);
    }
    m_hWnd = nullptr;
    m_pfnPrevious = nullptr;
    return TRUE;
}

LRESULT CJSubclassWnd::WindowProc(UINT, WPARAM, LPARAM) { return Default(); }

namespace {
// Per window: which hook, counted from the top, takes the next call of the hook procedure.
// It is 0 for any message that arrives from outside, and set only while a hook passes its
// message on to the hook below it.
std::map<HWND, std::size_t>& nextHook() {
    static std::map<HWND, std::size_t> map;
    return map;
}
}  // namespace

LRESULT CJSubclassWnd::Default() {
    const HWND hwnd = m_hWnd;
    const Current c = m_current;
    if (!m_pfnPrevious) return DefWindowProcW(hwnd, c.message, c.wParam, c.lParam);
    std::size_t below = 0;
    if (m_pfnPrevious == &CJSubclassWnd::HookProc) {
        auto it = hooks().find(hwnd);
        if (it != hooks().end()) {
            const auto& chain = it->second;
            for (std::size_t i = 0; i < chain.size(); ++i)
                if (chain[i] == this) below = chain.size() - i;  // the index from the top of the hook below
        }
    }
    const std::size_t saved = nextHook()[hwnd];
    nextHook()[hwnd] = below;
    const LRESULT result = CallWindowProcW(m_pfnPrevious, hwnd, c.message, c.wParam, c.lParam);
    nextHook()[hwnd] = saved;
    if (saved == 0) nextHook().erase(hwnd);
    return result;
}

LRESULT CJSubclassWnd::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = hooks().find(hwnd);
    if (it == hooks().end() || it->second.empty()) return DefWindowProcW(hwnd, message, wParam, lParam);
    std::size_t fromTop = 0;
    if (auto n = nextHook().find(hwnd); n != nextHook().end()) fromTop = n->second;
    const std::size_t chainSize = it->second.size();
    if (fromTop >= chainSize) return DefWindowProcW(hwnd, message, wParam, lParam);
    CJSubclassWnd* hook = it->second[chainSize - 1 - fromTop];
    // Messages the hook sends to its own window while handling this one start at the top.
    const std::size_t saved = fromTop;
    nextHook().erase(hwnd);
    const Current previous = hook->m_current;
    hook->m_current = {message, wParam, lParam};
    const LRESULT result = hook->WindowProc(message, wParam, lParam);
    if (isHooked(hwnd, hook)) hook->m_current = previous;  // the hook may have gone meanwhile
    if (saved) nextHook()[hwnd] = saved;
    return result;
}
