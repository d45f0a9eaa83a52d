// The piano roll's view type: CPianoRollViewFactory (command 32803, several windows a project)
// and the two host windows that carry the frame logic, CPianoRollViewMDIFrame (an MDI child with
// the lock button) and CPianoRollViewFloatingFrame (a top-level window). Each host hands its
// creation, focus, keys, commands and notifications to the frame logic first.
// User-interface thread only.
#pragma once

#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/midi/pr_frame.h"

inline constexpr GUID kPianoRollViewTypeGuid =
    platform::com::guidOf("{48E70473-8A33-4D8D-82E5-E7D416A56B1B}");
inline constexpr GUID kPianoRollMdiHostGuid =
    platform::com::guidOf("{8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}");
inline constexpr UINT kPianoRollMenu = 415;
inline constexpr UINT kPianoRollTypeTitleString = 18177;

class CPianoRollViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kPianoRollViewTypeGuid; }
    // The floating frame for the floating host (given, or else remembered); the MDI frame for
    // every other GUID and when neither is there.
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    // "CPianoRollView" once registered; an empty pane until then.
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kPianoRollMdiHostGuid; }
    UINT GetMenuId() override { return kPianoRollMenu; }
    UINT GetTitleStringId() override { return kPianoRollTypeTitleString; }
    UINT GetAcceleratorId() override { return kPianoRollAccelerators; }
    BOOL IsOneViewPerDocument() override { return FALSE; }
};
CPianoRollViewFactory* GetPianoRollViewFactory();
// Registers the factory under command 32803, with the MDI host until the settings name another.
BOOL RegisterPianoRollViewType();

class CPianoRollViewMDIFrame : public CLockingChildFrame, public CPianoRollViewFrame {
public:
    CPianoRollViewMDIFrame();
    ~CPianoRollViewMDIFrame() override;

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    CWnd* GetViewWnd() override { return this; }
    // Re-creates the window as a floating piano roll at the rectangle, carrying its state over.
    void FloatAt(const RECT* rect) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CPianoRollViewFloatingFrame : public CFloatingFrame, public CPianoRollViewFrame {
public:
    CPianoRollViewFloatingFrame();
    ~CPianoRollViewFloatingFrame() override;

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    CWnd* GetViewWnd() override { return this; }
    // Docking into the MDI area re-creates the window as an MDI piano roll with its state.
    void AttachToHost(const GUID* host) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
