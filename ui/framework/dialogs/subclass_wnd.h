// CJSubclassWnd: a hook on a window's message stream. Once hooked, every message of the window
// reaches WindowProc first; Default passes the message being handled on to the procedure the
// window had before. Hooks stack: each one remembers the procedure it replaced. Unhooking (or
// destroying the hook) puts that procedure back when the hook is still the window's top one,
// and otherwise leaves the chain to the hooks above it. UI thread only.
#pragma once

#include "platform/ui/win_consts.h"

class CWnd;

class CJSubclassWnd {
public:
    CJSubclassWnd() = default;
    virtual ~CJSubclassWnd();
    CJSubclassWnd(const CJSubclassWnd&) = delete;
    CJSubclassWnd& operator=(const CJSubclassWnd&) = delete;

    virtual BOOL HookWindow(CWnd* window);
    // A null handle unhooks.
    virtual BOOL HookWindow(HWND hwnd);
    virtual BOOL IsHooked() const { return m_hWnd != nullptr; }
    void Unhook() { HookWindow(static_cast<HWND>(nullptr)); }

    HWND GetHookedHwnd() const { return m_hWnd; }

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The previous procedure's answer to the message being handled.
    LRESULT Default();

private:
    static LRESULT HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    struct Current {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    HWND m_hWnd = nullptr;
    WNDPROC m_pfnPrevious = nullptr;
    Current m_current{};
};
