#include "ui/framework/menus/subclass_wnd.h"

#include <map>

#include "platform/ui/window.h"

namespace {
std::map<HWND, CJSubclassWnd*>& hooks() {
    static std::map<HWND, CJSubclassWnd*> map;
    return map;
}
}  // namespace

CJSubclassWnd::~CJSubclassWnd() { Unhook(); }

BOOL CJSubclassWnd::HookWindow(HWND hwnd) {
    if (!IsWindow(hwnd) || hooks().count(hwnd) || m_hWnd) return FALSE;
    m_pOldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookProc)));
    if (!m_pOldProc) return FALSE;
    m_hWnd = hwnd;
    hooks()[hwnd] = this;
    return TRUE;
}

void CJSubclassWnd::Unhook() {
    if (!m_hWnd) return;
    if (IsWindow(m_hWnd)) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldProc));
    hooks().erase(m_hWnd);
    m_hWnd = nullptr;
    m_pOldProc = nullptr;
}

LRESULT CJSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return Default(message, wParam, lParam);
}

LRESULT CJSubclassWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_pOldProc) return 0;
    return CallWindowProcW(m_pOldProc, m_hWnd, message, wParam, lParam);
}

LRESULT CJSubclassWnd::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = hooks().find(hwnd);
    if (it == hooks().end()) return DefWindowProcW(hwnd, message, wParam, lParam);
    CJSubclassWnd* self = it->second;
    if (message == WM_NCDESTROY) {
        WNDPROC old = self->m_pOldProc;
        self->Unhook();
        return CallWindowProcW(old, hwnd, message, wParam, lParam);
    }
    return self->WindowProc(message, wParam, lParam);
}
