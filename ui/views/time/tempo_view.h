// CTempoView: the project's tempo map drawn as a step graph of tempo (hundredths of a BPM) over
// time, the lower right pane of the tempo window. The time ruler above it owns the horizontal
// position, zoom and snap grid; this view owns the tempo axis (top tempo and tempo units per
// pixel, with a zoom history), paints the grid, beat and measure lines, the graph, the time
// selection and the now line, and hands every mouse message to the current tool
// (tempo_tools.h). It never edits the map itself. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/doc_view.h"

class CTempoLabelView;
class CTempoViewFrame;
class CTimeRulerView;
class CTool;
class CQuorvaneDoc;
class CSeq;

// Commands the tempo graph handles.
inline constexpr UINT ID_TEMPO_TOOL_SELECT = 32810;
inline constexpr UINT ID_TEMPO_TOOL_DRAW = 32814;
inline constexpr UINT ID_TEMPO_TOOL_ERASE = 32813;
inline constexpr UINT ID_TEMPO_TOOL_LINE = 32815;
inline constexpr UINT ID_TEMPO_ZOOM_MODE = 33119;
inline constexpr UINT ID_TEMPO_TIME_ZOOM_IN = 32940;
inline constexpr UINT ID_TEMPO_TIME_ZOOM_OUT = 32941;
inline constexpr UINT ID_TEMPO_ZOOM_IN = 32942;
inline constexpr UINT ID_TEMPO_ZOOM_OUT = 32943;
inline constexpr UINT ID_TEMPO_FADER = 33124;
inline constexpr UINT ID_TEMPO_TIME_FADER = 33125;
// A fader's notification code when its value changed.
inline constexpr UINT kFaderChanged = 0x8001;

class CTempoView : public CView {
public:
    static constexpr std::int32_t kMaxTempo = 100000;
    static constexpr std::int32_t kMinTempo = 800;
    static constexpr int kGridStep = 20;
    // Tool numbers (the toolbar's tool rows, in this order).
    static constexpr int kToolSelect = 5, kToolDraw = 6, kToolErase = 7, kToolLine = 8;
    struct ToolRow {
        UINT command;
        int number;
    };
    static constexpr ToolRow kToolRows[4] = {{ID_TEMPO_TOOL_SELECT, kToolSelect},
                                            {ID_TEMPO_TOOL_DRAW, kToolDraw},
                                            {ID_TEMPO_TOOL_ERASE, kToolErase},
                                            {ID_TEMPO_TOOL_LINE, kToolLine}};
    struct ZoomStep {
        std::int32_t topTempo;
        std::int32_t tempoPerPixel;
    };

    CTempoView();
    ~CTempoView() override;
    static const CRuntimeClass* Class();

    CTempoViewFrame* GetFrame() const;
    CQuorvaneDoc* GetQuorvaneDoc() const;
    CSeq* GetSeq() const;
    CTimeRulerView* GetRuler() const { return ruler; }

    // ---- conversions (0 without a ruler)
    int TickToPixel(std::int32_t ticks) const;
    // A width in pixels as ticks.
    std::int32_t PixelToTick(int x) const;
    int YOfTempo(std::int32_t tempo) const { return (topTempo - tempo) / tempoPerPixel; }
    std::int32_t TempoAtRow(int y) const { return topTempo - y * tempoPerPixel; }
    std::int32_t GetLeftTick() const;
    std::int32_t GetRightTick() const;
    int ClientWidth() const;
    int ClientHeight() const;

    // ---- the tempo axis
    BOOL SetVerticalZoom(double scale);
    void CenterOnTempo(std::int32_t tempo);
    void ZoomToTempoRange(std::int32_t topT, std::int32_t bottomT, std::int32_t newTop, std::int32_t newBottom);
    void PushVerticalZoom() { zoomHistory.push_back({topTempo, tempoPerPixel}); }
    void PopVerticalZoom();
    void UpdateVerticalScrollBar();
    void ZoomIn(bool shift);
    void ZoomOut(bool shift);
    // Label view, scroll bar, both panes: after every change of the tempo axis.
    void AfterVerticalChange();

    // ---- tools and zoom mode
    void SelectTool(int number);
    int GetCurrentToolId() const;
    CTool* GetTool() const { return tool.get(); }
    void ToggleZoomMode();

    // ---- feedback
    void DrawBand(const RECT* newRect);
    void MoveNowLine(std::int32_t tick);
    void ShowPositionReadout(std::int32_t tick, std::int32_t tempo);
    void SetSelectionTicks(std::int32_t from, std::int32_t thru, void* sender);
    // The document selection's ends rounded to whole ticks (0, 0 without a document).
    void GetSelectionTicks(std::int32_t* from, std::int32_t* thru) const;

    // ---- CView
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* dc) override;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // Members the tools read and write (named as the tools use them).
    CTimeRulerView* ruler = nullptr;
    CTempoLabelView* labelView = nullptr;
    std::unique_ptr<CTool> tool;
    std::int32_t leftTick = 0;
    std::int32_t nowTick = 0;
    std::int32_t topTempo = kMaxTempo;
    std::int32_t tempoPerPixel = 64;
    std::vector<ZoomStep> zoomHistory;
    RECT band{0, 0, 0, 0};
    int savedToolId = 0;
    HCURSOR savedCursor = nullptr;
    BOOL zoomMode = FALSE;
    BOOL leftButtonDown = FALSE;
    BOOL zoomKeyHeld = FALSE;
    int zoomAxis = 0;
    BOOL showToolRange = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawGrid(HDC dc, const RECT& clip, int step, std::int32_t rightTick);
    void DrawNowLineAt(HDC dc, std::int32_t tick);
    void OnKeyDown(UINT key);
    void OnKeyUp(UINT key);
    void InvalidatePanes();
    void PostToFrame(UINT command);

    // The last read-out shown by this view; a second project's view starts afresh.
    std::int32_t m_readoutTick = 0x7FFFFFFF;
    std::int32_t m_readoutTempo = -1;
};

BOOL RegisterTempoViewClass();
