// Multiple-document frames: a main frame whose client area (the MDI client) holds overlapping
// child frames, one of them active. The MDI client keeps its children in z-order (topmost first),
// activates, restores, maximises and destroys them on request, and activates the next child when
// the active one goes away. UI thread only.
#pragma once

#include "platform/ui/doc_view.h"

inline constexpr UINT WM_MDICREATE = 0x0220, WM_MDIDESTROY = 0x0221, WM_MDIACTIVATE = 0x0222,
    WM_MDIRESTORE = 0x0223, WM_MDINEXT = 0x0224, WM_MDIMAXIMIZE = 0x0225, WM_MDIGETACTIVE = 0x0229;

// The class name of MDI client windows, registered on first use.
inline constexpr const WCHAR* kMdiClientClass = u"MDICLIENT";

class CMDIChildWnd;

// The system-menu item of a child frame that shows whether the frame is locked.
inline constexpr UINT ID_FRAME_LOCK = 480;

class CMDIFrameWnd : public CFrameWnd {
public:
    CMDIFrameWnd();
    HWND m_hWndMDIClient = nullptr;

    // Creates the frame as a top-level window with its MDI client.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) override;
    // The active child frame (with *pbMaximized telling whether it is maximised), or nullptr.
    CMDIChildWnd* MDIGetActive(BOOL* pbMaximized = nullptr) const;
    void MDIActivate(CWnd* pWndActivate);
    void MDIRestore(CWnd* pWnd);
    void MDIMaximize(CWnd* pWnd);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // The active child's accelerators first (translated for this frame), then the frame's own.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The active child's shared menu when it has one, else hMenuAlt or the frame's own.
    void OnUpdateFrameMenu(HMENU hMenuAlt) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    // Also brings the menu in line with the active child (one may have closed).
    void OnIdleUpdateCmdUI() override;
};

class CMDIChildWnd : public CFrameWnd {
public:
    CMDIChildWnd();

    // Creates the child frame, hidden, in the MDI client of the main frame (pParentWnd, else
    // the application's main window), with the view of the context; its system menu gets the
    // lock item.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) override;
    // Shows the frame and makes it the active child.
    void ActivateFrame(int nCmdShow = -1) override;
    CMDIFrameWnd* GetMDIFrame() const;
    void MDIDestroy();
    void MDIActivate();
    // Checks or unchecks the lock item of the system menu and redraws the frame.
    void SetLockCheck(BOOL locked);
    // With FWS_ADDTOTITLE the caption is the active document's title.
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    // Its accelerators are translated by the MDI frame, not here.
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    // The menu the main frame shows while this child is active (from the document template of
    // the create context), null for the main frame's own.
    HMENU m_hMenuShared = nullptr;

protected:
    // The MDI client made this frame active (bActivate) or another one.
    virtual void OnMDIActivate(BOOL bActivate, CWnd* pActivateWnd, CWnd* pDeactivateWnd);
};

namespace platform::ui {
// Registers the MDI client class (idempotent).
void registerMdiClientClass();
}  // namespace platform::ui
