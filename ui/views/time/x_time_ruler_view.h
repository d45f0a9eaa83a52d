// CXTimeRulerView: the time ruler above the track view's timeline column (the frame's pane at
// row 0, column 1, made by its run-time class name). It owns the column's horizontal model
// (CXTimeScale: zoom, left time and the conversions every linked pane uses), pushes it to the
// clips pane and the time fader, keeps the state manager's zoom and left time current, follows
// the now time, and paints a measure-and-beat, sample or SMPTE scale with the marker, loop,
// punch and aux flags, the selection band and the now line. With the mouse the user sets the
// now time, selects time ranges over the track view's tracks, adds, moves, copies, edits and
// deletes markers (each one undo step) and drags the loop and punch points; every time a
// gesture makes goes through the ruler's snap grid. The clips pane's active tools that take
// presses from the ruler have them first: while the scrub tool is chosen, a press on the ruler
// scrubs instead, with every shown track heard.
//
// Row 0 (the marker row) and row 1 (the time row) are each one line of the main UI font high.
// Times are 48.16 ticks; x is relative to the ruler's (and every linked pane's) left edge.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/snap_grid.h"
#include "interfaces/time_ruler.h"
#include "platform/ui/cdc.h"
#include "platform/ui/doc_view.h"
#include "ui/views/time/snap_grid.h"
#include "ui/views/time/snap_grid_face.h"
#include "ui/views/time/x_time_scale.h"

class CMarkerMap;
class CMouseTool;
class CQuorvaneDoc;
class CSeq;
class CStream;
class CTrackViewFrame;
class CTVStateManager;
class IProjectDocument;
struct CMarker;

class CXTimeRulerView : public CView, public ITimeRuler, public IDragSnapRuler, public IAudioSnapRuler {
public:
    // Colour-table entries.
    static constexpr int kColorBack = 20, kColorText = 21, kColorMarker = 22, kColorPitchMarker = 23,
                         kColorLoop = 24, kColorPunch = 25, kColorAux = 26, kColorScale = 179;
    // Cursor resources: an empty part of the marker row, pressed on a marker, adding one, a loop
    // point drag, a marker move, a punch point drag, an aux flag drag, over a flag.
    static constexpr UINT kCursorMarkerRow = 1366, kCursorMarkerPressed = 1367, kCursorAddMarker = 1368,
                          kCursorLoopDrag = 1369, kCursorMoveMarker = 1370, kCursorPunchDrag = 1371,
                          kCursorAuxDrag = 1372, kCursorOverFlag = 1373;
    static constexpr UINT kContextMenu = 160;
    // Commands the ruler takes.
    static constexpr UINT kCmdZoomIn = 32940, kCmdZoomOut = 32941, kCmdSnapToggle = 32816, kCmdFormatMbt = 32831,
                          kCmdFormatSamples = 32833, kCmdFormatSmpte = 32832, kCmdClipsPane = 32791,
                          kCmdSnapDialog = 32956;
    // The time fader among the splitter's children.
    static constexpr int kTimeFaderId = 33125;

    // Mouse states.
    enum DragKind : std::int32_t {
        kIdle = 0,
        kSelecting = 1,
        kAuxPressed = 2,
        kAuxDragging = 3,
        kMarkerPressed = 4,
        kMarkerDragging = 5,
        kLoopPressed = 6,
        kLoopDragging = 7,
        kPunchPressed = 8,
        kPunchDragging = 9,
    };

    CXTimeRulerView();
    ~CXTimeRulerView() override;

    // ---- ITimeRuler: zoom and scale
    float GetZoom() override { return m_scale.GetZoom(); }
    double GetScale() override { return m_scale.GetScale(); }
    void SetZoom(float zoom) override;
    // Takes the state manager's zoom (ApplyStoredZoom).
    void ResyncZoomFromFrame() override { ApplyStoredZoom(); }
    // This ruler keeps no zoom history: the state manager holds the zoom and left time, which
    // this stores there.
    void PushZoomHistory() override { StoreInStateManager(m_scale.GetOrigin()); }
    void UpdateLinkedPanes() override { UpdateLinkedPanes(m_scale.GetOrigin()); }
    void InvalidateSplitterPanes() override;

    // ---- ITimeRuler: conversions (PixelToTime answers a span; add the origin for a position)
    std::int64_t PixelToTime(int x) override { return m_scale.PixelToTime(x); }
    int TimeToPixel16(std::int64_t span) override { return m_scale.TimeToPixel16(span); }
    std::int64_t TimeToPixel(std::int64_t t) override { return m_scale.TimeToPixel(t); }
    std::int32_t PixelToTick(int x) override { return m_scale.PixelToTick(x); }
    int TickToPixel(std::int32_t ticks) override { return m_scale.TickToPixel(ticks); }
    int TimeToPixelChecked(std::int64_t span) { return m_scale.TimeToPixelChecked(span); }
    float GetSamplesPerPixelAt(std::int64_t t);

    // ---- ITimeRuler: scrolling
    BOOL HandleScroll(UINT code, UINT position, BOOL doScroll, std::int64_t* origin) override;
    // Zooms so the range fills the width and scrolls to its start; a range the zoom limits
    // refuse is only scrolled to.
    void SyncScroll(std::int64_t from, std::int64_t to) override;
    void CenterOnTime(std::int64_t uticks) override;
    void CenterOnTick(std::int32_t ticks) { CenterOnTime(static_cast<std::int64_t>(ticks) << 16); }

    // ---- ITimeRuler: now time
    void SetNowTime(std::int64_t uticks) override;
    // The time at which the now line was last drawn.
    std::int64_t GetNowTime() override { return m_nowTime; }

    // ---- ITimeRuler: mode, format and commands
    // The mouse state (DragKind); setting 0 ends a drag, other values are refused.
    int GetInteractionMode() override { return m_dragKind; }
    void SetInteractionMode(int mode) override;
    int GetDisplayFormat() override { return m_format; }
    void SetDisplayFormat(int format) override { m_format = format; }
    BOOL OnRulerCommand(UINT id) override;

    // ---- ITimeRuler: snapping
    BOOL GetSnapOn() override { return m_snap.IsEnabled(); }
    void SetSnapOn(BOOL on) override { m_snap.SetEnabled(on ? TRUE : FALSE); }
    // The placement option handed to the snap dialog.
    BOOL GetSnapChoice() override { return m_snapPlacement; }
    void SetSnapChoice(BOOL choice) override { m_snapPlacement = choice ? 1 : 0; }
    BOOL RunSnapDialog(const POINT* anchor) override;
    std::int32_t GetSnapAmount() override { return m_snap.GetAmount(); }
    void SetSnapAmount(std::int32_t ticks) override { m_snap.SetAmount(ticks); }
    // The two grid values of the frame's saved state, kept for it.
    std::int32_t GetSnapGridValue(int index) override { return m_gridValue[index & 1]; }
    void SetSnapGridValue(int index, std::int32_t value) override { m_gridValue[index & 1] = value; }
    std::int32_t GetSnapMode() override { return m_snap.GetMode(); }
    void SetSnapMode(std::int32_t mode) override { m_snap.SetMode(mode); }
    // The grid shown in the frame's saved state, kept for it.
    BOOL IsSnapGridEnabled() override { return m_gridEnabled; }
    void EnableSnapGrid(BOOL on) override { m_gridEnabled = on ? TRUE : FALSE; }
    std::int64_t SnapTime(std::int64_t uticks, BOOL force) override { return m_snap.SnapTime(uticks, force); }
    void BeginSnapAt(std::int32_t anchor) override { m_snap.BeginSnapAt(anchor); }
    void MoveSnapAnchor(std::int32_t anchor) override { m_snap.MoveAnchor(anchor); }
    void EndSnap() override { m_snap.EndSnap(); }
    std::int32_t GetSnapStepAt(std::int32_t tick) override { return m_snap.GetStepAt(tick); }
    ISnapGrid* GetSnapGrid() override { return &m_snapFace; }
    CSnapGrid& GetGrid() { return m_snap; }
    // The clips pane's crop and fade tools snap dragged times and lengths through these.
    std::int64_t SnapDragTime(std::int64_t uticks, std::int64_t distance, std::int32_t factor) override {
        return m_snap.SnapDragTime(uticks, distance, factor);
    }
    std::int32_t SnapTickRange(std::int32_t ticks, std::int32_t factor, std::int32_t range) override {
        return m_snap.SnapTickRange(ticks, factor, range);
    }
    // ---- IAudioSnapRuler: snapping to audio is the grid's zero-crossing option (set in the
    // snap dialog), and the feature snapped to is the zero crossing nearest the offset.
    BOOL GetSnapToAudio() override { return m_snap.GetZeroCrossing(); }
    std::int64_t FindAudioPeakNear(CStream* clip, std::int32_t event, std::int64_t offset) override;

    // The project document; without it the view takes its CDocument's.
    void AttachDocument(IProjectDocument* document) { m_projectDoc = document; }

    // ---- the column
    std::int64_t GetOriginTime() const { return m_scale.GetOrigin(); }
    CXTimeScale& GetTimeScale() { return m_scale; }
    // The zoom from the state manager; the now time stays centred when it was in view.
    void ApplyStoredZoom();
    BOOL ZoomToTimeRange(std::int64_t first, std::int64_t last);
    BOOL ZoomToTickRange(std::int32_t first, std::int32_t last);
    void OnZoomIn();
    void OnZoomOut();
    void UpdateLinkedPanes(std::int64_t newOrigin);
    void UpdateScrollRange();
    void RebuildSamplesPerPixel();
    // Makes [from, thru] the document selection's range with the track view's collected tracks.
    void SelectTimeRange(std::int64_t from, std::int64_t thru);
    // Moves the now line to the time and pages the column when it left the view.
    void FollowNowTime(std::int64_t now);
    CTrackViewFrame* GetOwnerFrame() const;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;

    // ---- painting
    void OnDraw(CDC* dc) override;
    void DrawNowLine(CDC* dc, std::int64_t t);
    // The back buffer of the last paint (null before the first).
    CDC* GetMemDC() { return m_dcMem.GetSafeHdc() ? &m_dcMem : nullptr; }
    int GetRowHeight() const;
    int GetUnitWidth() const;

    // ---- mouse state, for the frame and the tests
    int GetDragKind() const { return m_dragKind; }
    int GetSelectedMarker() const { return m_selMarker; }
    int GetHandle() const { return m_handle; }
    int GetScrollLineFactor() const { return m_scrollLineFactor; }
    HCURSOR GetCursorHandle(UINT id) const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    // Takes the Delete key before the project's keys when it deletes a marker or ends a drag
    // here; elsewhere Delete stays the edit command.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The track of the clips pane's first shown row, else the project's first track; -1 for none.
    std::int32_t FirstShownTrack() const;

    CQuorvaneDoc* Doc() const;
    IProjectDocument* ProjectDoc() const;
    CSeq* Seq() const;
    CTVStateManager* StateManager() const;
    int ClientWidth() const;
    void StoreInStateManager(std::int64_t origin);
    void ScrollContents(std::int64_t oldOrigin, std::int64_t newOrigin);
    // The vertical scroll bar that the ruler's splitter keeps for its row; null without one.
    HWND VerticalScrollBarCtrl();
    // Scrolls the ruler and every pane of the column to a time (as a thumb position).
    void ScrollColumnTo(std::int64_t t);
    // A range zoom: the zoom taken (and stored in the state manager when asked), the column
    // scrolled to the range's start.
    void ShowRangeAtZoom(float zoom, std::int64_t first, bool store);
    void CreateScalePens();
    void OnHScroll(UINT code);
    void RepaintSelectionChange(const std::int64_t* range);

    // Painting (x_time_ruler_paint.cpp).
    int X(std::int64_t t) { return m_scale.TimeToPixel16(t - m_scale.GetOrigin()); }
    void DrawMbtScale(CDC* dc, const RECT& clip);
    void DrawSampleScale(CDC* dc, const RECT& clip);
    void DrawSmpteScale(CDC* dc, const RECT& clip);
    void DrawTick(CDC* dc, int x, int y0);

    // Mouse and keys (x_time_ruler_input.cpp).
    std::int64_t PointerTime(int x) { return m_scale.GetOrigin() + m_scale.PixelToTime(x); }
    bool InTimeView(std::int64_t t);
    bool HitAux(std::int64_t t);
    bool HitMarker(std::int64_t t);
    bool HitLoop(std::int64_t t);
    bool HitPunch(std::int64_t t);
    // Offers a press to the clips pane's active tools that take presses from linked panes, in
    // ascending identifier; TRUE when one of them then holds the press.
    bool OfferPressToPaneTools(UINT flags, POINT point);
    // The pane's tool that holds a press it took from this ruler; null otherwise.
    CMouseTool* PressTool() const;
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnKeyDown(UINT key);
    void OnKeyUp(UINT key);
    void OnContextMenu(POINT screen);
    void EndDrag();
    void CycleHit(POINT point);
    void UpdateMarkerCursor(bool ctrlDown);
    void SelectSpan(std::int64_t t);
    void DrawDragLine(int x);
    void InvertSelectionBand(const RECT& band, bool snap);
    void InvalidateBelowMarkerRow();
    void AddMarkerAt(std::int64_t t);
    void MoveMarkerTo(std::int64_t t);
    void DeleteMarker(int index);
    void SetLoopEdge(std::int64_t t);
    void SetPunchEdge(std::int64_t t);
    void ShowCursor(UINT id);
    bool IsPlaying() const;
    bool IsRecording() const;

    IProjectDocument* m_projectDoc = nullptr;
    CSnapGrid m_snap;
    CSnapGridFace m_snapFace;
    CXTimeScale m_scale;
    std::int64_t m_nowTime = 0;
    std::int32_t m_snapPlacement = 1;
    std::int32_t m_followSuppressed = 0;
    std::int32_t m_scrollLineFactor = 1;
    HPEN m_nowPen = nullptr;
    std::int32_t m_dragKind = kIdle;
    RECT m_dragRect{0, 0, 0, 0};
    std::int32_t m_lastLineX = 0;
    std::int32_t m_downX = 0;
    std::int32_t m_selMarker = -1;
    std::int32_t m_handle = 0;
    // The identifier of the clips pane's tool that took the last press, 0 for none.
    std::int32_t m_pressToolId = 0;
    HCURSOR m_cursors[8]{};
    std::int32_t m_format = 0;
    HPEN m_scaleDarkPen = nullptr;
    HPEN m_scaleLightPen = nullptr;
    std::int32_t m_gridValue[2] = {1, 0};
    BOOL m_gridEnabled = TRUE;
    CDC m_dcMem;
    CBitmap m_bmMem;
    SIZE m_memSize{0, 0};
};

// Keeps the run-time class "CXTimeRulerView" in the program; TRUE once it is registered.
BOOL RegisterXTimeRulerViewClass();
