// CTimeRulerView: the time ruler above the grid editors' column (the piano roll frame's pane at
// row 0, column 1, made by its run-time class name). It owns the column's horizontal model in
// whole ticks: a zoom of 1 to 100 pixels per quarter note (the host may set another upper
// limit) with a zoom history, and an origin tick at the left edge that every pane of the
// column shares. It applies the editors' scroll rules, follows the now time, and paints the
// measure numbers, the selection band and the now line. In its marker row the user adds, moves
// and copies markers, drags the loop and punch points and the aux flag, and selects the span
// between markers with a click; in its time row a click sets the now time and a drag selects a
// range over the host's tracks.
//
// Conversions: TickToPixel(t) is t * zoom / 960 (an absolute pixel; a tick's x in a pane is
// TickToPixel(t) - TickToPixel(origin)); PixelToTick(x) is the tick at a pane's x, the origin
// added, as the grid panes read it; TicksOfPixels(x) is a width in ticks. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/time_ruler.h"
#include "platform/ui/doc_view.h"
#include "ui/views/time/snap_grid.h"
#include "ui/views/time/snap_grid_face.h"

class CQuorvaneDoc;
class CSeq;

class CTimeRulerView : public CView, public ITimeRuler, public IZoomLimitRuler {
public:
    static constexpr std::int32_t kMinZoomPx = 1;
    static constexpr std::int32_t kMaxZoomPx = 100;
    static constexpr UINT kCmdZoomIn = 32940, kCmdZoomOut = 32941, kCmdSnapToggle = 32816, kCmdSnapDialog = 32956;
    static constexpr int kZoomFaderId = 33125;
    // Cursor resources: an empty part of the marker row, pressed on a marker, adding one, a loop
    // point drag, a marker move, a punch point drag, an aux flag drag, over a flag.
    static constexpr UINT kCursorMarkerRow = 1366, kCursorMarkerPressed = 1367, kCursorAddMarker = 1368,
                          kCursorLoopDrag = 1369, kCursorMoveMarker = 1370, kCursorPunchDrag = 1371,
                          kCursorAuxDrag = 1372, kCursorOverFlag = 1373;
    // The ruler's context menu (its first submenu): snapping and the horizontal zoom.
    static constexpr UINT kContextMenu = 402;

    CTimeRulerView();
    ~CTimeRulerView() override;
    static const CRuntimeClass* Class();

    // ---- the column's model
    std::int32_t GetZoomPx() const { return m_zoom; }
    std::int32_t GetOriginTick() const { return m_originTick; }
    std::int32_t GetNowTick() const { return m_nowTick; }
    std::int32_t TicksOfPixels(int pixels) const;
    // The client width in ticks.
    std::int32_t WidthTicks() const;
    // Nothing unless 1 <= zoom <= the upper limit and it differs; with push the zoom is
    // remembered first. The now time stays centred when it was in view.
    void SetZoomPx(std::int32_t zoom, bool push);
    void PushZoom() { m_zoomHistory.emplace_back(m_zoom, m_originTick); }
    void PopZoom();
    std::size_t GetZoomHistoryDepth() const { return m_zoomHistory.size(); }
    void ScrollToTick(std::int32_t tick);
    void ZoomToRange(std::int32_t first, std::int32_t last);
    // Shows the zoom on the host's fader, repaints the column and moves it to the origin.
    void ApplyOrigin(std::int32_t origin);
    void OnZoomIn(bool shift);
    void OnZoomOut(bool shift);
    // The shared horizontal scroll rules applied to a caller's origin (whole ticks).
    BOOL HandleScrollTicks(UINT code, UINT position, BOOL doScroll, std::int32_t* origin);
    void FollowNowTime(std::int32_t now);
    void UpdateScrollBar();

    // ---- ITimeRuler
    float GetZoom() override { return static_cast<float>(m_zoom); }
    double GetScale() override { return m_zoom / kScaleDivisor; }
    // Whole pixels only; a zoom outside 1..the upper limit changes nothing.
    void SetZoom(float zoom) override { SetZoomPx(static_cast<std::int32_t>(zoom), false); }
    void ResyncZoomFromFrame() override {}
    void PushZoomHistory() override { PushZoom(); }
    void UpdateLinkedPanes() override { ApplyOrigin(m_originTick); }
    void InvalidateSplitterPanes() override;
    std::int64_t PixelToTime(int x) override { return static_cast<std::int64_t>(PixelToTick(x)) << 16; }
    int TimeToPixel16(std::int64_t uticks) override;
    std::int64_t TimeToPixel(std::int64_t uticks) override { return TickToPixel(static_cast<std::int32_t>(uticks >> 16)); }
    std::int32_t PixelToTick(int x) override { return m_originTick + TicksOfPixels(x); }
    int TickToPixel(std::int32_t ticks) override;
    BOOL HandleScroll(UINT code, UINT position, BOOL doScroll, std::int64_t* origin) override;
    void SyncScroll(std::int64_t from, std::int64_t to) override {
        ZoomToRange(static_cast<std::int32_t>(from >> 16), static_cast<std::int32_t>(to >> 16));
    }
    void CenterOnTime(std::int64_t uticks) override { ScrollToTick(static_cast<std::int32_t>(uticks >> 16)); }
    void SetNowTime(std::int64_t uticks) override { FollowNowTime(static_cast<std::int32_t>(uticks >> 16)); }
    std::int64_t GetNowTime() override { return static_cast<std::int64_t>(m_nowTick) << 16; }
    int GetInteractionMode() override { return m_dragKind; }
    void SetInteractionMode(int mode) override {
        if (mode == 0)
            m_dragKind = 0;
    }
    int GetDisplayFormat() override { return 0; }
    void SetDisplayFormat(int) override {}
    BOOL OnRulerCommand(UINT id) override;
    BOOL GetSnapOn() override { return m_snap.IsEnabled(); }
    void SetSnapOn(BOOL on) override { m_snap.SetEnabled(on ? TRUE : FALSE); }
    BOOL GetSnapChoice() override { return m_snapPlacement; }
    void SetSnapChoice(BOOL choice) override { m_snapPlacement = choice ? 1 : 0; }
    BOOL RunSnapDialog(const POINT* anchor) override;
    std::int32_t GetSnapAmount() override { return m_snap.GetAmount(); }
    void SetSnapAmount(std::int32_t ticks) override { m_snap.SetAmount(ticks); }
    std::int32_t GetSnapGridValue(int index) override { return m_gridValue[index & 1]; }
    void SetSnapGridValue(int index, std::int32_t value) override { m_gridValue[index & 1] = value; }
    std::int32_t GetSnapMode() override { return m_snap.GetMode(); }
    void SetSnapMode(std::int32_t mode) override { m_snap.SetMode(mode); }
    BOOL IsSnapGridEnabled() override { return m_gridEnabled; }
    void EnableSnapGrid(BOOL on) override { m_gridEnabled = on ? TRUE : FALSE; }
    std::int64_t SnapTime(std::int64_t uticks, BOOL force) override { return m_snap.SnapTime(uticks, force); }
    void BeginSnapAt(std::int32_t anchor) override { m_snap.BeginSnapAt(anchor); }
    void MoveSnapAnchor(std::int32_t anchor) override { m_snap.MoveAnchor(anchor); }
    void EndSnap() override { m_snap.EndSnap(); }
    std::int32_t GetSnapStepAt(std::int32_t tick) override { return m_snap.GetStepAt(tick); }
    ISnapGrid* GetSnapGrid() override { return &m_snapFace; }
    CSnapGrid& GetGrid() { return m_snap; }

    // ---- IZoomLimitRuler
    // Whole pixels, at least 1; a zoom already above a lower limit stays until it next changes.
    void SetMaxZoom(float zoom) override;

    // ---- the view
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    // Takes Delete before the project's keys while a drag runs here (the marker under the
    // pointer goes); elsewhere Delete stays the edit command.
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnDraw(CDC* dc) override;
    void DrawNowLine(CDC* dc, std::int32_t tick);
    int GetRowHeight() const;
    int GetUnitWidth() const;
    // The mouse state: 0 idle, 1 selecting a range, 2/3 aux flag pressed/dragging, 4/5 marker,
    // 6/7 loop point, 8/9 punch point.
    int GetDragKind() const { return m_dragKind; }
    HCURSOR GetCursorHandle(UINT id) const {
        return id >= kCursorMarkerRow && id <= kCursorOverFlag ? m_cursors[id - kCursorMarkerRow] : nullptr;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CQuorvaneDoc* Doc() const;
    CSeq* Seq() const;
    int ClientWidth() const;
    int X(std::int32_t tick) { return TickToPixel(tick) - TickToPixel(m_originTick); }
    void DrawMeasureScale(CDC* dc, const RECT& clip);
    void RepaintSelectionChange(const std::int64_t* ranges);
    // Mouse and keys (time_ruler_input.cpp).
    std::int32_t SnapTick(std::int32_t tick);
    int SnappedX(int x);
    bool InView(std::int32_t tick) const;
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnCancelMode();
    void DrawDragLine(int x);
    void InvertRangeBand(const RECT& band, bool snap);
    void InvalidateBelowMarkerRow();
    void SelectHostTracks();
    // The first of the host view's tracks in project order (the event grids' anchor); -1 for none.
    std::int32_t FirstHostTrack() const;
    void SelectRange(std::int32_t from, std::int32_t thru);
    void SetNowAndAux(std::int32_t tick);
    void ShowCursor(UINT id);
    void OnKeyDown(UINT key);
    void HoverCursor(POINT point);
    // During a press or drag of a flag: the next flag under the pointer in the order aux,
    // marker, loop point, punch point takes over, pressed or dragging as before.
    void CycleHit(POINT point);
    void OnContextMenu(POINT screen);

    CSnapGrid m_snap;
    CSnapGridFace m_snapFace;
    std::int32_t m_originTick = 0;
    std::int32_t m_nowTick = 0;
    std::int32_t m_snapPlacement = 1;
    std::int32_t m_scrollLineQuarters = 1;
    float m_pageBackFraction = 0.1f;
    float m_followMarginFraction = 0.1f;
    std::int32_t m_zoom = 10;
    std::int32_t m_maxZoom = kMaxZoomPx;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_zoomHistory;
    std::int32_t m_dragKind = 0;
    RECT m_dragRect{0, 0, 0, 0};
    std::int32_t m_lastLineX = 0;
    std::int32_t m_downX = 0;
    std::int32_t m_selMarker = -1;
    std::int32_t m_handle = 0;
    HCURSOR m_cursors[8]{};
    std::int32_t m_gridValue[2] = {1, 0};
    BOOL m_gridEnabled = TRUE;
};

// Keeps the run-time class "CTimeRulerView" in the program; TRUE once it is registered.
BOOL RegisterTimeRulerViewClass();
