// CWnd: a C++ object attached to a window. Messages reach the object's WindowProc, which runs
// the handler registered for the message (onMessage), turns WM_COMMAND and WM_NOTIFY into
// command routing (OnCommand, OnNotify, after offering them back to the sending control as
// reflected notifications), and passes everything else to the procedure the window had before
// (DefWindowProc). UI thread only.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "platform/system/cstring.h"
#include "platform/ui/cmd_target.h"

class CFrameWnd;

class CWnd : public CCmdTarget {
public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    // Destroys the window if it still exists.
    ~CWnd() override;

    // The object attached to the window, else nullptr.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // The attached object, else a temporary one for this thread that lives until the next
    // idle time (CWinThread::OnIdle) or DeleteTempMap.
    static CWnd* FromHandle(HWND hWnd);
    static void DeleteTempMap();

    HWND GetSafeHwnd() const { return m_hWnd; }

    // Creation. A null class name takes a default class (double clicks, redraw on resize,
    // arrow cursor, window-coloured background).
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, void* lpParam = nullptr);
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID);
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual BOOL DestroyWindow();

    // Attaching to an existing window: SubclassWindow routes its messages through this object.
    BOOL Attach(HWND hWnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Message processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A notification this control sent to its parent, offered back to it first.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Runs once the window is gone (after WM_NCDESTROY, and only after every message of this
    // object in progress has returned); a heap-owned window may delete itself here.
    virtual void PostNcDestroy();
    // The default processing of the message being handled.
    LRESULT Default();

    // Offers a message to the pre-translation of pMsg->hwnd and its parents up to hWndStop.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // Conveniences over the window calls.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CFrameWnd* GetParentFrame() const;
    CWnd* GetTopLevelParent() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    void SetWindowText(LPCWSTR lpszString);
    void GetWindowText(CString& rString) const;
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(const RECT* lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    void GetClientRect(RECT* lpRect) const;
    void GetWindowRect(RECT* lpRect) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    CWnd* SetFocus();
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    // Sends to every child (and, with bDeep, their children), depth first.
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);

protected:
    // Handler of a message for this window; returns the message's result. Registering again
    // for the same message replaces the handler.
    void onMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);
    // Reflected notifications: a WM_COMMAND notification code or a WM_NOTIFY code this
    // control sent to its parent. The handler returns TRUE when it has handled it.
    void onReflectCommand(UINT code, std::function<BOOL()> handler);
    void onReflectNotify(UINT code, std::function<BOOL(NMHDR*, LRESULT*)> handler);

private:
    static LRESULT StdWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    struct Creation {
        CWnd* self;
        bool attached;
    };
    static void CreationHook(HWND hWnd, void* creation);
    void attachAndSubclass(HWND hWnd);

    WNDPROC m_pfnSuper = nullptr;
    int m_nMsgDepth = 0;
    bool m_bPostNcDestroyPending = false;
    bool m_bTemporary = false;
    struct Current {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    Current m_current{};
    std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> m_handlers;
    std::map<std::pair<UINT, UINT>, std::function<BOOL(WPARAM, LPARAM, LRESULT*)>> m_reflect;
};
