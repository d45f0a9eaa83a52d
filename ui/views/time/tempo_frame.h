// The tempo window: CTempoViewFrame lays out the read-out and the time ruler above the tempo
// label strip and the graph, with the tempo list at the right; it owns the toolbar, the zoom
// buttons and faders cut into the scroll bars, the saved window state and the command routing.
// CTempoViewMDIFrame and CTempoViewFloatingFrame host it; CTempoViewFactory registers the view
// type under command 32882 (one window a project). User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/framework/controls/chk_bit.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/time/tempo_state.h"

class CEmptyPaneView;
class CTempoLabelView;
class CTempoListView;
class CTempoView;
class CTimeRulerView;

inline constexpr GUID kTempoFrameGuid = platform::com::guidOf("{8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}");
inline constexpr GUID kTempoFloatingHostGuid = platform::com::guidOf("{45B2C881-105B-11D4-9CCE-0050DAC9CAC1}");
inline constexpr GUID kTempoDockedHostGuid = platform::com::guidOf("{45B2C882-105B-11D4-9CCE-0050DAC9CAC1}");
inline constexpr UINT kTempoViewMenu = 418;
inline constexpr UINT kTempoViewResources = 371;
inline constexpr UINT kIdsTempoTitle = 17227;
inline constexpr UINT kIdsTempoTypeTitle = 18182;
inline constexpr UINT ID_TEMPO_LIST_TOGGLE = 33168;

class CTempoViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kTempoStateGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kTempoFrameGuid; }
    UINT GetMenuId() override { return kTempoViewMenu; }
    UINT GetTitleStringId() override { return kIdsTempoTypeTitle; }
    UINT GetAcceleratorId() override { return kTempoViewResources; }
    BOOL IsOneViewPerDocument() override { return TRUE; }
    BOOL IsViewType(const GUID* guid) override;
};
CTempoViewFactory* GetTempoViewFactory();
BOOL RegisterTempoViewType();

class CTempoViewFrame : public CAppView, public CSplitterWndEx::IRecalcLayoutHook {
public:
    // The saved record: 72 bytes now, 60 in the older form.
    static constexpr std::uint32_t kStateSize = CTempoWindowState::kSize, kOldStateSize = CTempoWindowState::kOldSize;

    explicit CTempoViewFrame(CFrameWnd* host);
    ~CTempoViewFrame() override;

    // ---- panes
    CEmptyPaneView* GetReadoutPane() const;
    CTimeRulerView* GetRuler() const;
    CTempoLabelView* GetLabelView() const;
    CTempoView* GetTempoView() const;
    CTempoListView* GetListView() const;
    CSplitterWndEx& GetInnerSplitter() { return m_inner; }
    CFlatSplitterWnd& GetOuterSplitter() { return m_outer; }
    CFlatBar* GetToolBar() const { return m_toolbar.get(); }
    CWnd* GetControl(UINT id) const;
    CFrameWnd* GetHostWindow() const { return m_host; }
    void SetReadoutText(const CString& text);
    const CString& GetReadoutText() const { return m_readout; }

    // ---- controls the graph drives
    void CheckToolButton(UINT command, bool on);
    BOOL IsToolButtonChecked(UINT command) const;
    void SetZoomModeButton(BOOL on);
    BOOL IsZoomModeLocked() const;
    void ShowTempoZoom(std::int32_t tempoPerPixel);
    float GetTempoFaderValue() const;
    float GetTimeFaderValue() const;

    // ---- the list
    void ToggleTempoList();
    BOOL IsTempoListShown() const;

    // ---- host steps
    BOOL CreateClient(CCreateContext* context);
    BOOL CreateToolBar();
    BOOL RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
    BOOL TranslateFrameKeys(MSG* msg);
    void OnHostSetFocus();
    void OnHostResized(int oldWidth, int newWidth);
    // The snap button's arrow and a context menu asked over it run the ruler's snap dialog
    // under the button; TRUE when handled.
    BOOL OnToolbarNotify(const NMHDR* header);
    BOOL OnToolbarContextMenu(HWND from, POINT screen);
    BOOL RunSnapDropDown();
    std::vector<std::uint8_t> SavedState();
    // Reads a record from bytes (as LoadState does from a file).
    BOOL LoadStateBytes(const GUID& format, const std::uint8_t* bytes, std::size_t size);

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetTempoViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_TEMPO); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return m_host; }
    CView* GetMainView() override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    // ---- layout hook
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    int GetHScrollHeight() override { return 18; }
    int GetVScrollWidth() override { return 18; }

protected:
    CFrameWnd* m_host;

private:
    void placeControls();
    void afterStateLoaded();
    BOOL snapButtonCorner(POINT* corner) const;
    void alignListButton();

    std::unique_ptr<CFlatBar> m_toolbar;
    CFlatSplitterWnd m_outer;
    CSplitterWndEx m_inner;
    std::unique_ptr<COurToolTipCtrl> m_tooltip;
    std::unique_ptr<CChkBit> m_zoomMode;
    std::array<std::unique_ptr<CChkBit>, 4> m_zoomButtons;
    std::unique_ptr<CZoomFader> m_timeFader, m_tempoFader;
    HACCEL m_accel = nullptr;
    std::array<bool, 4> m_toolChecks{true, false, false, false};
    CString m_readout;
    int m_charWidth = 7, m_lineHeight = 16;
};

class CTempoViewMDIFrame : public CChildFrame, public CTempoViewFrame {
public:
    CTempoViewMDIFrame();
    ~CTempoViewMDIFrame() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void FloatAt(const RECT* rect) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CTempoViewFloatingFrame : public CFloatingFrame, public CTempoViewFrame {
public:
    CTempoViewFloatingFrame();
    ~CTempoViewFloatingFrame() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void AttachToHost(const GUID* host) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
