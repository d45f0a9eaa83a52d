// CJSubclassWnd: hooks an existing window's procedure so that an object that is not the
// window's own C++ object sees its messages first. WindowProc's default passes the message on
// to the procedure the window had before. One hook per window. UI thread only.
#pragma once

#include "platform/ui/win_consts.h"

class CJSubclassWnd {
public:
    CJSubclassWnd() = default;
    CJSubclassWnd(const CJSubclassWnd&) = delete;
    CJSubclassWnd& operator=(const CJSubclassWnd&) = delete;
    virtual ~CJSubclassWnd();

    // FALSE when the window is gone or already hooked by another object.
    BOOL HookWindow(HWND hwnd);
    // Gives the window its previous procedure back.
    void Unhook();
    BOOL IsHooked() const { return m_hWnd != nullptr; }
    HWND GetHookedWindow() const { return m_hWnd; }

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // The previous procedure's answer to the message.
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    WNDPROC m_pOldProc = nullptr;
};
