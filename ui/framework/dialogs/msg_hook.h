// CMsgHook: a window-procedure hook that can be chained. Any number of hooks may sit on one
// window; the newest sees the window's messages first and passes them on (CMsgHook::WindowProc
// of the base) to the next hook and finally to the window's own procedure. The window does not
// need to be a framework window. WM_NCDESTROY unhooks the whole chain before the window's own
// procedure sees it. UI thread only.
#pragma once

#include <unordered_map>

#include "platform/ui/doc_view.h"
#include "platform/ui/win_consts.h"

class CWnd;
class CMsgHook;

// Window handle to the first hook of that window's chain; one per process.
class CMsgHookMap {
public:
    static CMsgHookMap& Get();
    CMsgHook* Lookup(HWND hwnd) const;
    void SetAt(HWND hwnd, CMsgHook* hook) { m_map[hwnd] = hook; }
    void RemoveKey(HWND hwnd) { m_map.erase(hwnd); }
    bool IsEmpty() const { return m_map.empty(); }

private:
    std::unordered_map<HWND, CMsgHook*> m_map;
};

class CMsgHook : public CObject {
public:
    CMsgHook() = default;
    ~CMsgHook() override;
    CMsgHook(const CMsgHook&) = delete;
    CMsgHook& operator=(const CMsgHook&) = delete;

    // With a window: the hook goes to the head of that window's chain (a hook already on a
    // window is taken off it first). With null: the hook leaves its chain. Always TRUE.
    BOOL HookWindow(CWnd* window);
    BOOL HookWindow(HWND hwnd);
    BOOL IsHooked() const { return m_hWndHooked != nullptr; }
    HWND GetHookedHwnd() const { return m_hWndHooked; }

    // Passes the message on: to the next hook of the chain, else to the window's procedure.
    // Derived hooks override it and call the base to pass on.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The message the shared hook procedure is delivering (zeros outside one).
    static const MSG& GetCurrentMessage();

private:
    static LRESULT HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWndHooked = nullptr;
    WNDPROC m_pOldWndProc = nullptr;
    CMsgHook* m_pNext = nullptr;
};
