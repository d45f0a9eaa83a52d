/*
 * Wraps the system tooltip control so that one flag governs all instances. Constructors and
 * destructors keep a shared registry current; ActivateAll changes the flag and walks that
 * registry, while a window created later picks the flag up in its own WM_CREATE. Tools are added,
 * moved and removed by filling a TTTOOLINFOW record and sending it to the window, so Create must
 * succeed before tools can be added.
 */
#include "ui/framework/controls/our_tooltip.h"

#include <set>

#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {

// Every live tooltip control, and the user's switch for all of them.
std::set<COurToolTipCtrl*>& liveToolTips() {
    // Built on first use, so a tooltip constructed during static initialisation still finds the
    // set ready.
    static std::set<COurToolTipCtrl*> set;
    return set;
}
BOOL g_toolTipsActive = TRUE;

TTTOOLINFOW makeToolInfo(UINT flags, HWND hwnd, UINT_PTR id) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(TTTOOLINFOW);  // the 44-byte record of the first version
    info.uFlags = flags;
    info.hwnd = hwnd;
    info.uId = id;
    return info;
}

}  // namespace

COurToolTipCtrl::COurToolTipCtrl() { liveToolTips().insert(this); }

COurToolTipCtrl::~COurToolTipCtrl() {
    // Leaves the registry first, so that ActivateAll cannot reach an object that is being torn
    // down.
    liveToolTips().erase(this);
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL COurToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(WS_EX_TOPMOST, u"tooltips_class32", nullptr, WS_POPUP | style, RECT{0, 0, 0, 0}, parent, 0);
}

BOOL COurToolTipCtrl::AreToolTipsActive() { return g_toolTipsActive; }

void COurToolTipCtrl::ActivateAll(BOOL active) {
    g_toolTipsActive = active;
    for (COurToolTipCtrl* tip : liveToolTips()) {
        if (tip->m_hWnd && ::IsWindow(tip->m_hWnd)) tip->ApplyGlobalState();
    }
}

// Needs a live window. The position call changes only the z-order: it neither moves, resizes nor
// activates the tooltip.
void COurToolTipCtrl::ApplyGlobalState() {
    ::SendMessageW(m_hWnd, TTM_ACTIVATE, static_cast<WPARAM>(g_toolTipsActive), 0);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

BOOL COurToolTipCtrl::AddToolFromString(CWnd* child, UINT stringId) {
    WCHAR buffer[512];
    // A string that fails to load becomes empty text, and the tool is still added.
    if (resources::LoadStringW(stringId, buffer, 512) <= 0) buffer[0] = 0;
    const WCHAR* text = buffer;
    // "Open a file\nOpen" gives "Open"; without a newline the whole string is used.
    for (const WCHAR* p = buffer; *p; ++p) {
        if (*p == u'\n') {
            text = p + 1;
            break;
        }
    }
    return AddWindowTool(child, text);
}

BOOL COurToolTipCtrl::AddWindowTool(CWnd* child, LPCWSTR text) {
    if (!child || !m_hWnd) return FALSE;
    HWND owner = ::GetParent(child->GetSafeHwnd());
    // With TTF_IDISHWND the tool's id is the child's handle and its owner is the child's parent.
    // Removing such a tool through DelTool therefore takes the parent as window and the child's
    // handle as toolId.
    TTTOOLINFOW info = makeToolInfo(TTF_IDISHWND | TTF_SUBCLASS, owner, reinterpret_cast<UINT_PTR>(child->GetSafeHwnd()));
    info.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL COurToolTipCtrl::AddRectTool(CWnd* window, LPCWSTR text, const RECT* rect, UINT_PTR toolId) {
    if (!window || !m_hWnd) return FALSE;
    TTTOOLINFOW info = makeToolInfo(TTF_SUBCLASS, window->GetSafeHwnd(), toolId);
    info.lpszText = const_cast<LPWSTR>(text);
    // A null rect leaves the zeroed, empty rectangle in place until SetToolRect supplies one.
    if (rect) info.rect = *rect;
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void COurToolTipCtrl::DelTool(CWnd* window, UINT_PTR toolId) {
    if (!window || !m_hWnd) return;
    TTTOOLINFOW info = makeToolInfo(0, window->GetSafeHwnd(), toolId);
    ::SendMessageW(m_hWnd, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void COurToolTipCtrl::SetToolRect(CWnd* window, UINT_PTR toolId, const RECT* rect) {
    if (!window || !m_hWnd || !rect) return;
    TTTOOLINFOW info = makeToolInfo(0, window->GetSafeHwnd(), toolId);
    info.rect = *rect;
    ::SendMessageW(m_hWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

int COurToolTipCtrl::GetToolCount() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)) : 0;
}

LRESULT COurToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            // A result of -1 means that creation was refused, so there is no window to set up.
            if (result != -1) ApplyGlobalState();
            return result;
        }
        // The base handles the enable change first, then the shared flag is sent again so that it
        // has the last word.
        case WM_ENABLE: {
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            ApplyGlobalState();
            return result;
        }
        case WM_SIZE: {
            const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            return result;
        }
        default: return CWnd::WindowProc(message, wParam, lParam);
    }
}
