// The frames that views open in: CChildFrame (an MDI child of the main window, which can float
// its view out), CFloatingFrame (a top-level window owned by the main window, which can dock its
// view back), the main window's MDI host, and CCanDoCmdUI, which asks the update routing whether
// a command is enabled. Floating and docking re-open the view in a new frame made by the
// document's template; the old frame goes only once the new one exists. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/ptr_set.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/dock.h"
#include "platform/ui/mdi.h"
#include "ui/framework/app/app_hosts.h"
#include "ui/framework/views/base_app_frame.h"

class CBaseAppViewFactory;

// System-menu items of view frames.
inline constexpr UINT ID_FRAME_FLOAT = 464;
inline constexpr UINT ID_FRAME_DOCK = 448;
// Floats a child frame at the rectangle in lParam (may be null: nothing happens).
inline constexpr UINT WM_FLOAT_FRAME_AT = 0x52C;
// The menu-bar item that locks a maximised child frame.
inline constexpr UINT ID_WINDOW_LOCK_VIEW = 33588;
// The hit-test answer of the lock button in a frame's caption.
inline constexpr LRESULT HTLOCKBUTTON = 20000;
// Lock bitmaps: set and clear, for buttons narrower than 17 pixels and for wider ones.
inline constexpr UINT IDB_LOCK_SET_SMALL = 796, IDB_LOCK_CLEAR_SMALL = 797, IDB_LOCK_SET = 798, IDB_LOCK_CLEAR = 799;
UINT LockBitmapId(int buttonWidth, BOOL locked);

// The lock button drawn in a frame's caption, `position` caption-button widths from the right.
class CLockViewButton {
public:
    CLockViewButton(CWnd* owner, int position) : m_owner(owner), m_position(position) {}
    virtual ~CLockViewButton() = default;
    // Copies the bitmap of the lock state into the owner's caption at the button.
    virtual void Draw(BOOL locked);
    // The lock state as the frame shows it, the other one while the button is pressed; nothing
    // when the frame cannot lock or is maximised.
    void DrawFrameState(BOOL canLock, BOOL locked, BOOL pressed);
    // Screen coordinates.
    virtual void GetRect(RECT* out);

    static int Width();
    static int Height();

private:
    CWnd* m_owner;
    int m_position;
};

// The program's active frame: the view frame activated last, or the play list's frame when it
// took the focus while there was none; null once that frame is gone.
CMDIChildWnd* GetProgramActiveFrame();
// The play list's frame takes the active frame only while it is empty, and gives it up (when it
// still holds it) as it is destroyed.
void TakeProgramActiveFrameIfEmpty(CMDIChildWnd* frame);
void ReleaseProgramActiveFrame(CMDIChildWnd* frame);

class CChildFrame : public CMDIChildWnd, public CBaseAppMDIFrame, public CBaseAppHost {
public:
    // Hears of activation moving between views of different documents.
    class IAdviseSink {
    public:
        virtual void OnDocumentSwitch(CDocument* activated, CDocument* deactivated) = 0;

    protected:
        ~IAdviseSink() = default;
    };
    static CSet<IAdviseSink*>& AdviseSinks();
    // The frame activated last (null once it is gone).
    static CChildFrame* GetActiveFrame();

    explicit CChildFrame(BOOL mayFloat = TRUE);
    ~CChildFrame() override;

    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) override;

    BOOL MayFloat() const { return m_mayFloat; }
    // Whether the frame shows the lock items.
    virtual BOOL CanLock() { return FALSE; }

    // Re-opens the frame's view in a frame of the given kind at the rectangle and makes that
    // kind the factory's host. FALSE (this frame kept) when the factory has no frame class for
    // the kind, the frame has no view or document, or the new frame could not be made.
    BOOL FloatView(CBaseAppViewFactory* factory, const RECT* rect, const GUID& kind);

    // CBaseAppFrame
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override;
    void CloseFrame() override { MDIDestroy(); }
    void ShowFrame() override;
    void ActivateAppFrame() override { MDIActivate(); }
    BOOL LoadFrameState(CFile* file) override;
    // Stores the state, checks the lock item and redraws the frame.
    void SetLockState(std::uint32_t state) override;

    // The caption: the document's title as the frame's app view formats it.
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;

    // CBaseAppHost: a child frame takes no frames in.
    BOOL DockFrame(CBaseAppFrame*, const RECT*) override { return FALSE; }
    BOOL ReleaseFrame(CBaseAppFrame*) override { return FALSE; }
    virtual BOOL AcceptsDrop(const RECT*, const GUID*) { return FALSE; }

    // Tooltips of the frame's tools show their command's text and bound keys.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    void OnMDIActivate(BOOL bActivate, CWnd* pActivateWnd, CWnd* pDeactivateWnd) override;

private:
    BOOL m_mayFloat;
    // A press into one of this inactive frame's windows is activating it.
    BOOL m_activatingByClick = FALSE;
};

// The menu of a view type with one more item at the end of the bar: the lock command,
// right-justified, shown as the bitmap of the lock state.
class CLockViewMenu : public CMenu {
public:
    ~CLockViewMenu() override;
    // Loads menu `menuId` and appends the lock item; FALSE when there is no such menu.
    BOOL Build(UINT menuId);
    // Gives the lock item the bitmap of the state (the former one is deleted).
    void ShowState(BOOL locked);

private:
    HBITMAP m_bitmap = nullptr;
};

// A child frame with the lock button in its caption (shown when the frame can lock) and the
// lock item on the main window's menu bar while it is the maximised active child.
class CLockingChildFrame : public CChildFrame {
public:
    explicit CLockingChildFrame(UINT menuId, BOOL mayFloat = TRUE);
    ~CLockingChildFrame() override;

    void SetLockState(std::uint32_t state) override;
    BOOL IsLockButtonPressed() const { return m_pressed; }

private:
    void DrawLockButton(BOOL pressed);
    // Puts the lock item with the bitmap of the current state on the menu while maximised.
    void UpdateLockMenu();

    CLockViewButton m_button;
    BOOL m_pressed = FALSE;
    UINT m_menuId;
    CLockViewMenu m_lockMenu;
    HMENU m_templateMenu = nullptr;  // the shared menu while the lock menu is not shown
};

class CFloatingFrame : public CFrameWnd, public CBaseAppDockingFrame {
public:
    CFloatingFrame();
    ~CFloatingFrame() override;

    // A popup window with caption, system menu, sizing border and both boxes, owned by the main
    // window.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) override;

    BOOL IsFloating() const { return m_floating != 0; }
    // Whether the frame shows the lock button in its caption.
    virtual BOOL CanLock() { return FALSE; }
    BOOL IsLockButtonPressed() const { return m_pressed; }

    // Re-opens the frame's view in a frame of the given kind (as CChildFrame::FloatView).
    BOOL DockView(CBaseAppViewFactory* factory, const RECT* rect, const GUID& kind);
    // Takes the frame out of the host registered under its host GUID.
    void ReleaseFromHost();

    // CBaseAppFrame
    void FloatAt(const RECT* rect) override;
    void AttachToHost(const GUID* host) override;
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override;
    void SetSavedPlacement(const WINDOWPLACEMENT* placement) override;
    void CloseFrame() override { DestroyWindow(); }
    void ActivateAppFrame() override {}
    BOOL LoadFrameState(CFile* file) override;
    void SetLockState(std::uint32_t state) override;

    // Ctrl+F4 closes the frame.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The active view, the frame, the main window, the application.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

private:
    // While it is the active window and the transport bar floats visibly, the frame stays right
    // behind the bar's frame, so the bar is never covered.
    void KeepBehindTransportBar();
    void DrawLockButton(BOOL pressed);

    CLockViewButton m_button;
    BOOL m_pressed = FALSE;
    std::uint32_t m_floating = 1;
};

// The main window's host of MDI child frames; listed among the hosts while it exists.
class CMDIHost : public CBaseAppHost {
public:
    CMDIHost();
    ~CMDIHost() override;
    BOOL DockFrame(CBaseAppFrame*, const RECT*) override { return FALSE; }
    BOOL ReleaseFrame(CBaseAppFrame*) override { return FALSE; }
    // A frame of the MDI child kind dropped on the main window's top-left 300 x 100 pixels.
    virtual BOOL AcceptsDrop(const RECT* rect, const GUID* kind);
};

// Asks the update routing of a target (then of the main window) whether a command is enabled.
class CCanDoCmdUI : public CCmdUI {
public:
    // The state a handler gave; FALSE when none answered.
    BOOL IsCommandEnabled(UINT id, CWnd* target);
    void Enable(BOOL bOn = TRUE) override;
    void SetCheck(int) override {}
    void SetText(LPCWSTR) override {}

private:
    BOOL m_enabled = FALSE;
    BOOL m_answered = FALSE;
};

// Moves a floating frame's rectangle (screen coordinates) into the MDI client: to (10, 10) with
// its size when neither top corner lies well inside the client, else into the client's
// coordinates.
void FitFloatingRectToMDIClient(RECT* rect);
void MDIActivateFrame(CMDIChildWnd* frame);

// "WrapToolbars": docked bars that would reach past the dock bar's length start a new row. The
// main frame sets it from its setting and toggles it with its command.
void SetWrapToolbars(BOOL wrap);
BOOL IsWrapToolbarsOn();

// The main frame's dock bars: the framework's layout, with bars wrapped at the available length
// while "WrapToolbars" is on.
class COurDockBar : public CDockBar {
public:
    SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
};
