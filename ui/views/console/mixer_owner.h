// What the console's layout manager and its strips need of the frame that owns them and of the
// frame's strip panes (tracks, buses, mains). The console frame and its panes implement these; the
// manager and the strips only call them. UI thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/ui/win_types.h"

class CMixerBaseStrip;
class CMixerManager;
class CQuorvaneDoc;
class ITopologyManager;

// A strip pane's view-state record: seven words f0 to f6. f5 names the pane (1 tracks, 2 buses,
// 3 mains; 0 is invalid); what the other words mean is the panes' business. Word 4 switches the
// meters of the pane's strips on.
struct METEROPTS {
    std::int32_t f[7];
};
inline constexpr int kMeterOptsWords = 7;
// The panes' defaults: 2, 5, 0, 3, 1, the pane, -1.
METEROPTS DefaultMeterOpts(std::int32_t pane);

// One strip pane of a console frame.
class IMixerStripPane {
public:
    // Lays the pane's strips out again and redraws them.
    virtual void LayoutStrips() = 0;
    // The full refresh: every strip applies its width look, then the strips are laid out again.
    virtual void RefreshLayout() = 0;
    virtual void UpdateScrollSizes() = 0;
    virtual std::int32_t GetDefaultWidthMode() = 0;
    virtual void SetDefaultWidthMode(std::int32_t mode) = 0;
    virtual void GetViewState(METEROPTS* state) = 0;
    virtual HRESULT SetViewState(const METEROPTS& state) = 0;
    // The track pane's second view state (other panes answer E_NOTIMPL).
    virtual HRESULT GetSecondViewState(METEROPTS* state) = 0;
    virtual HRESULT SetSecondViewState(const METEROPTS& state) = 0;
    // How many send rows the pane's strips show.
    virtual int GetVisibleSendCount() = 0;
    // Scrolls the pane so that the strip is in view.
    virtual void OnStripControlFocus(CMixerBaseStrip* strip) = 0;
    // The layout manager of the pane's console frame.
    virtual CMixerManager* GetMixerManager() = 0;
    // The strip that takes the keyboard (null: none); with notify the document hears of it.
    virtual void SetActiveStrip(CMixerBaseStrip* strip, BOOL notify) = 0;
    virtual BOOL IsActiveStrip(CMixerBaseStrip* strip) = 0;
    // A press on a strip where it has no control: the pane may drag the strip elsewhere.
    virtual void BeginStripDrag(CMixerBaseStrip* strip, POINT screen) = 0;

protected:
    ~IMixerStripPane() = default;
};

// The console frame (console window or inspector) that owns a layout manager.
class IMixerFrameOwner {
public:
    // The rectangle of the frame's strip area; strips stack their modules up from its bottom.
    virtual RECT GetStripAreaRect() = 0;
    virtual void FitHeightToStrips() = 0;
    // 0 tracks, 1 buses, 2 mains; null when the frame has no such pane.
    virtual IMixerStripPane* GetPane(int index) = 0;
    virtual CQuorvaneDoc* GetDocument() = 0;
    // The project's topology manager, or null.
    virtual ITopologyManager* GetTopology() = 0;
    // Lays out the module label pane; FALSE when the frame has none.
    virtual BOOL LayoutLabelPane() = 0;
    // Arranges the panes again after one of them changed its size.
    virtual void RecalcPanes() = 0;
    // Scrolls every pane vertically by dy pixels, so that they keep one vertical position.
    virtual void ScrollPanesBy(int dy) = 0;
    // TRUE when the frame carries stored view data (the panes then get their strips from it).
    virtual BOOL HasViewData() = 0;

protected:
    ~IMixerFrameOwner() = default;
};
