// The console window: CMixerViewFactory (the view type's static factory, command 32809, one console
// a project), CMixerSplitterWnd (one row of four columns: module labels, tracks, buses, mains; the
// label column keeps its width), CMixerViewFrame (the part both hosts share: the layout manager,
// the splitter and its panes, the console state record, the height fit) and its two hosts, an MDI
// child (CMixerViewMDIFrame) and a floating window (CMixerViewFloatingFrame). Moving the console
// between its hosts carries its state along.
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/mixer_owner.h"

class CMixerBaseView;
class CMixerModuleLabelView;
class CMixerViewFrame;

inline constexpr GUID kMixerViewTypeGuid = platform::com::guidOf("{60476199-63F9-4CF1-9C4E-AFA608AED639}");
inline constexpr GUID kMixerViewDefaultHostGuid = platform::com::guidOf("{8B19E982-0C82-11D4-9CCD-0050DAC9CAC1}");
// Earlier console records: recognised, skipped by their length.
inline constexpr GUID kMixerOlderGuids[3] = {
    platform::com::guidOf("{DFFAB14C-C06C-4040-8DDA-ED3A5D6F06EC}"),
    platform::com::guidOf("{B9B97F00-20A5-11D2-8CE5-00C04FF6549D}"),
    platform::com::guidOf("{332DC840-D840-11D1-9134-00600817CDCA}"),
};
inline constexpr UINT kMixerViewMenuId = 420;
inline constexpr UINT kMixerViewTitleStringId = 18170;
inline constexpr UINT kMixerViewAccelerators = 508;
inline constexpr UINT kIdsConsoleTitle = 17230;
inline constexpr UINT kCmdShowStripsDialog = 33488;

class CMixerViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kMixerViewTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kMixerViewDefaultHostGuid; }
    UINT GetMenuId() override { return kMixerViewMenuId; }
    UINT GetTitleStringId() override { return kMixerViewTitleStringId; }
    UINT GetAcceleratorId() override { return kMixerViewAccelerators; }
    BOOL IsOneViewPerDocument() override { return TRUE; }
    BOOL IsViewType(const GUID* guid) override;
    static BOOL IsOlderConsoleGuid(const GUID& guid);
};
CMixerViewFactory* GetMixerViewFactory();
// Registers the factory under command 32809 and the panes' classes by name.
BOOL RegisterMixerViewType();

class CMixerSplitterWnd : public CSplitterWndEx {
public:
    static constexpr COLORREF kHiddenLabelBar = RGB(103, 118, 147), kHiddenBarRest = RGB(48, 64, 92);
    CMixerSplitterWnd(CMixerManager* manager, IRecalcLayoutHook* hook);
    // The bar right of the label column reports no hit: that column cannot be resized.
    int HitTest(POINT pt) const override;
    BOOL CreateScrollBarCtrl(DWORD style, UINT id) override;

private:
};

// The part every console host shares. The host is the frame window that embeds it.
class CMixerViewFrame : public CAppView, public CSplitterWndEx::IRecalcLayoutHook, public IMixerFrameOwner {
public:
    static constexpr int kColumns = 4;
    static constexpr int kPaneColumnIdeal = 200, kPaneColumnMin = 20;
    static constexpr int kMinScrollBar = 18;
    static constexpr int kMinFitLines = 18;
    static constexpr int kHintSplitterLayout = 38;

    explicit CMixerViewFrame(CFrameWnd* host);
    ~CMixerViewFrame() override;

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetMixerViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_CONSOLE); }
    // The document's title, " - ", string 17230.
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return m_host; }
    CView* GetMainView() override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    // ---- the console's own operations
    virtual BOOL AreMetersEnabled() { return TRUE; }
    BOOL CreatePanes(CCreateContext* context);
    BOOL TranslateAccelerators(MSG* msg);
    CMixerModuleLabelView* GetLabelPane() const;
    CMixerBaseView* GetTrackPane() const;
    CMixerBaseView* GetBusPane() const;
    CMixerBaseView* GetMainsPane() const;
    int GetRequiredHeight();
    void RefreshPanes();
    void RecalcSplitterLayout();
    // The record written with noProjectWrite set (window data) or clear (a host move).
    BOOL SaveStateRecord(CFile* file, BOOL noProjectWrite);
    // Rebuilds the strips of the three strip panes from the project and lays them out.
    void RebuildAllPanes();
    // The command of a module toggle (34066 to 34077) pressed on the label pane; FALSE for others.
    BOOL OnToggleCommand(UINT id);
    // The show/hide strips dialog over the project's tracks and buses (command 33488).
    HRESULT ShowStripsDialog();
    // The commands both hosts answer before their base: the module toggles and 33488.
    BOOL OnConsoleCmdMsg(UINT id, int code, void* extra, BOOL* handled);
    // The host's WM_DESTROY: the layout records go into the project and the view leaves its
    // factory (saving its window data).
    void OnFrameDestroy();
    // The state record as bytes, for a move between hosts.
    std::vector<std::uint8_t> SaveToBytes();
    BOOL LoadFromBytes(const std::vector<std::uint8_t>& bytes);

    CMixerManager& GetManager() { return m_manager; }
    CMixerSplitterWnd& GetSplitter() { return m_splitter; }
    CFrameWnd* GetHostWindow() const { return m_host; }
    CQuorvaneDoc* GetProjectDocument() const { return m_pDoc; }

    // ---- IMixerFrameOwner
    RECT GetStripAreaRect() override;
    void FitHeightToStrips() override {}
    IMixerStripPane* GetPane(int index) override;
    CQuorvaneDoc* GetDocument() override { return m_pDoc; }
    ITopologyManager* GetTopology() override;
    BOOL LayoutLabelPane() override;
    void RecalcPanes() override { RecalcSplitterLayout(); }
    void ScrollPanesBy(int dy) override;
    BOOL HasViewData() override { return CAppView::HasViewData(); }

    // ---- the splitter's layout hook
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    int GetHScrollHeight() override { return kMinScrollBar; }
    int GetVScrollWidth() override { return kMinScrollBar; }

protected:
    // Sets the frame's top so that it shows every shown module (at least 18 text lines),
    // keeping its bottom; `rect` is the frame's rectangle in its parent's coordinates.
    static RECT FittedRect(RECT rect, int required);

    CMixerManager m_manager;
    CQuorvaneDoc* m_pDoc = nullptr;
    CFrameWnd* m_host;
    CMixerSplitterWnd m_splitter;
    HACCEL m_accelerators = nullptr;
    BOOL m_bDestroyed = FALSE;
};

class CMixerViewMDIFrame : public CChildFrame, public CMixerViewFrame {
public:
    CMixerViewMDIFrame();
    ~CMixerViewMDIFrame() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // The console's keys, tried by the main window first while the console is its active child.
    HACCEL GetOwnAccelerators() const override { return m_accelerators; }
    // Nothing while the MDI children are maximised or Shift is held.
    void FitHeightToStrips() override;
    // Moves the console into a floating window with its state.
    void FloatAt(const RECT* rect) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CMixerViewFloatingFrame : public CFloatingFrame, public CMixerViewFrame {
public:
    CMixerViewFloatingFrame();
    ~CMixerViewFloatingFrame() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Nothing while maximised or while Shift is held.
    void FitHeightToStrips() override;
    // Docking into the main window's MDI host moves the console into an MDI child with its state.
    void AttachToHost(const GUID* host) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
