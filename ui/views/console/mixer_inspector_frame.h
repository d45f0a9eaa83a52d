// CMixerViewInspectorFrame: the narrow console that the track view embeds at its left edge. It
// holds the inspector pane and, under it, four flat buttons that cycle console modules. It has a
// layout manager of its own, so its module states, strip records and meter records are
// independent of any console window; the manager addresses the inspector pane as its track, bus
// and mains pane. Embedded, the frame takes a band on the left of its parent frame's layout
// (WM_SIZEPARENT) while shown. Created by run-time class name ("CMixerViewInspectorFrame").
// UI thread only.
#pragma once

#include <array>
#include <memory>

#include "ui/framework/controls/cj_flat_button.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/views/console/mixer_view_frame.h"

class CMixerInspectorView;

// The inspector's view type: never opened by a command (the track view embeds the frame), so no
// console command or lookup of the console window ever finds the inspector.
inline constexpr GUID kMixerInspectorTypeGuid = platform::com::guidOf("{3C0C8E4B-5E0B-4B8B-9E51-2D8F1A7C6B42}");
class CMixerInspectorFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kMixerInspectorTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID*) override { return nullptr; }
    const CRuntimeClass* GetViewClass() override { return nullptr; }
    void GetSecondGuid(GUID* out) override { *out = GUID_NULL; }
};
CMixerInspectorFactory* GetMixerInspectorFactory();

class CMixerViewInspectorFrame : public CFloatingFrame, public CMixerViewFrame {
public:
    static constexpr UINT kHelpId = 33863;
    static constexpr UINT kBackgroundBitmap = 1064;
    static constexpr int kLineColour = 142;
    // The buttons in table order: first (module 5), second (4), third (6, and 7 with it), fourth (1).
    static constexpr int kButtons = 4;
    static constexpr UINT kCommands[kButtons] = {33889, 33888, 33887, 33881};
    static constexpr UINT kTipStrings[kButtons] = {17631, 17652, 17630, 17651};
    static constexpr int kModules[kButtons] = {5, 4, 6, 1};

    CMixerViewInspectorFrame();
    ~CMixerViewInspectorFrame() override;

    // Stores the shown flag; turning on rebuilds the strip first; the meters follow the flag and
    // the frame is shown (without activation) or hidden. The embedding frame lays out afterwards.
    void Show(BOOL show);
    BOOL IsShown() const { return m_bShown; }
    // Reads the inspector's block; the buttons follow, the strip is rebuilt and laid out.
    virtual int LoadPaneState(CFile* file, int flags);
    // The bitmap a button shows for the module states now.
    static UINT BitmapFor(int button, std::int32_t state);
    void LayoutButtons();
    void UpdateButtons();
    // The band the frame takes from the embedding frame's layout rectangle (0 while hidden).
    int GetBandWidth() const;

    CMixerInspectorView* GetInspector() const { return m_pInspector; }
    CCJFlatButton* GetButton(int index) const { return m_buttons[static_cast<std::size_t>(index)].get(); }
    HWND GetEmbeddingWindow() const { return m_hParentWnd; }

    // ---- CMixerViewFrame
    CBaseAppViewFactory* GetFactory() override { return GetMixerInspectorFactory(); }
    int GetViewCommandId() override { return 0; }
    BOOL AreMetersEnabled() override { return m_bShown; }
    RECT GetStripAreaRect() override;
    void FitHeightToStrips() override {}
    IMixerStripPane* GetPane(int index) override;
    BOOL LayoutLabelPane() override { return FALSE; }
    void RecalcPanes() override {}
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    CView* GetMainView() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    static const CRuntimeClass& RuntimeClass();

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The shown flag's consequences: a rebuild when it turns on, the meters with it.
    void ApplyShown(BOOL show);
    void OnButton(int index);
    void Paint();
    int ButtonHeight() const;
    int ButtonWidth() const;

    CMixerInspectorView* m_pInspector = nullptr;
    HWND m_hParentWnd = nullptr;
    COurToolTipCtrl m_tips;
    BOOL m_bShown = FALSE;
    std::array<std::unique_ptr<CCJFlatButton>, kButtons> m_buttons;
};
