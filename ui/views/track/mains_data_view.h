// CMainsDataView: the bus lanes, the right-hand half of the track view's bus pane beside the bus
// strips. One lane per bus row of the strip state manager (row kind 1), against the time axis of
// the clips pane and the time ruler; each lane shows the automation envelopes of its bus (the
// envelope streams of the bus track 2047 whose connection names the bus container and the bus's
// identifier): segments, curves and nodes, the selected time range shaded over selected
// envelopes, a grey veil over muted and solo-excluded buses, separators, rules and the now line.
// The envelopes are edited with the clips pane's envelope tool (made through the maker the clips
// pane registers), to which every mouse message is offered first; the lanes themselves move the
// now time on a click, select envelope events in a time range on an Alt-drag and open the bus's
// envelope menu on a right click. User-interface thread only; the tool move depth is changed
// with atomic increments so notifications arriving during a tool move keep the caches.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/ui/doc_view.h"
#include "platform/ui/win_types.h"
#include "ui/commands/selection.h"
#include "ui/commands/shape_cache.h"
#include "ui/views/clips/base/tool_view.h"

class CDC;
class CLaneLayer;
class CLanePicture;
class CMouseTool;
class CQuorvaneDoc;
class CStream;
class CTrack;
class CTrackViewFrame;
class CTVStateManager;
class CTVStripBase;
class CRecordPreviewEvent;
class CUndoAutomationRecord;
class IBusEnvelopeMenus;

class CMainsDataView : public CView, public CToolView, public IForEachTrack, public IForEachStream {
public:
    // Resources and commands.
    static constexpr UINT kContextMenu = 855;
    static constexpr UINT kEnvelopeItem = 33456;
    static constexpr std::uint32_t kStrCreateEnvelope = 18314;
    static constexpr UINT kFirstEnvelopeId = 0xD400;
    static constexpr UINT kLastEnvelopeId = 0xD5FF;
    static constexpr UINT kCmdShowAllEnvelopes = 33515;
    static constexpr UINT kCmdHideAllEnvelopes = 33516;
    // The bus track's id and the strip kind of bus rows.
    static constexpr std::int32_t kBusTrackId = 2047;
    static constexpr std::int32_t kBusRowKind = 1;
    // Half a node square; lanes keep this plus 2 pixels free at top and bottom.
    static constexpr int kNodeHalf = 3;
    static constexpr int kLaneInset = kNodeHalf + 2;
    // The rows past the last one continue in rows of this height (RowFromLayoutY).
    static constexpr int kEmptyRowHeight = 18;
    // The timer of the envelope tool's hover tip.
    static constexpr UINT_PTR kToolTimer = 4;

    CMainsDataView();
    ~CMainsDataView() override;

    // ---- framework
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* dc) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Horizontal code in the low byte, vertical in the high byte (0xFF: none). TRUE when either
    // direction applies.
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    // The visible-row number under a layout y; past the last row one more every 18 pixels.
    virtual int RowFromLayoutY(int y);

    // ---- operations for the frame and the strip pane
    void OnEnvelopeMenuCommand(UINT id);
    void ShowAllEnvelopes(BOOL show);
    // The clips pane's envelope tool mode: chosen alone (1) or not (0). The lanes' tool takes
    // the same mode, so that its node and segment menus answer the right button exactly when
    // the clips pane's do.
    void SetToolCursor(int mode);
    // While automation records into buses, each such bus's strip keeps a preview of the span
    // recorded so far: the start arms the strips of the buses the pass records into, the now
    // time grows the previews (UpdateRecordingPreviews), a new loop pass clears them and the
    // stop takes them away.
    void OnTransportStarted();
    void OnTransportStopped();
    void UpdateRecordingPreviews();
    // The lanes' record pass number as of the last update (0 once stopped).
    std::int32_t GetRecordPass() const { return m_recordPass; }
    int RowToBusId(int row);
    int BusIdToRow(int busId);

    // ---- geometry (also what the tool asks through CToolView)
    RECT GetEnvelopeRect(CStream* stream);
    std::int64_t GetDisplayEnd(CStream* stream);
    int RowFromY(int y);
    int GetFirstVisibleRow();
    int HeightOfVisibleRows(int count);
    int VisibleRowCount();
    // The shown envelope streams of a row's bus.
    BOOL GetRowStreams(int row, std::vector<CStream*>* streams);

    // ---- CToolView
    IToolViewFrame* GetFrame() override;
    void DeselectEnvelopePoints() override;
    RECT GetRowRect(int row, int lane) override;
    CTrack* TrackFromPoint(int x, int y) override;
    CTrack* GetTrackAt(int position) override;
    CShapeCache* GetShapeCache(int row, CStream* stream) override;
    BOOL GetRowItem(int row, std::vector<CShapeCache*>** item, RECT* rect) override;
    const RECT* GetStreamRect(CStream* stream) override;
    std::int64_t XToSamples(int x) override;
    int SamplesToX(std::int64_t samples) override;
    int TicksToPixels(std::int32_t ticks) override;
    void PixelsToTicks(std::int32_t* ticks, int pixels) override;
    double YToValue(int row, int y, int mode) override;
    int ValueToY(int row, double value, int mode) override;
    int RowsToPixels(int count) override { return HeightOfVisibleRows(count); }
    int HitTestRow(int y, int* row, int* lane, BOOL* lowerHalf) override;
    int GetRowTop(int row) override;
    int GetRowHeight(int row) override;
    int RowToVisibleIndex(int row) override;
    int VisibleIndexToRow(int index) override;
    int GetLayoutRowCount() override { return VisibleRowCount(); }
    int GetRowOfTrack(std::int32_t trackId) override;
    std::int32_t GetRowTrackId(int row, BOOL* isFolder) override;
    void InvalidateRowTimes(int row, std::int32_t startTicks, std::int32_t endTicks, const RECT* spare,
                            const RECT* margins) override;
    void InvalidateRow(int row, const RECT* spare) override;
    void RememberSelection() override {}
    void SetAltDrag() override { m_bAltDrag = TRUE; }
    void AdjustBand(SelectionRange*) override {}
    void FitBandToPoint(SelectionRange*, POINT) override {}

    // ---- the visitors: a selected bus envelope's rectangle is invalidated
    int Visit(CSelection* selection, CTrack* track) override;
    int Visit(CSelection* selection, CStream* stream) override;

    // ---- the caches and node selection
    // Builds the cache's nodes from the stream's SHAPE events; false when the stream is no
    // envelope (its first event is no SHAPE event).
    bool BuildShapeCache(CShapeCache* cache, CStream* stream);
    // The bound cache of a stream in any bus list, or null.
    CShapeCache* FindCacheOfStream(CStream* stream);
    void RefreshShapes(int firstRow);
    void DropStreamShapes(CStream* stream);
    void DropBusShapes(std::int32_t busId);
    void SyncNodeSelection();
    void SetStreamNodesSelected(CStream* stream, BOOL selected);
    void InvalidateSelectedEnvelopes();
    const std::map<std::int32_t, std::vector<CShapeCache*>>& GetShapeCaches() const { return m_caches; }

    // Envelopes are painted back to front through an offscreen layer, each pixel once (the
    // default), or primitive by primitive through the DC. Both give the same pixels; tests
    // switch it to compare them.
    static void SetLayeredEnvelopes(bool on);
    static bool LayeredEnvelopes();
    // A layered envelope's finished layer is kept and blended again while nothing it was painted
    // from has changed (the default); off, every paint walks every envelope, for comparisons.
    static void SetKeptEnvelopes(bool on);
    // Envelopes the last paint blended from their kept layers, for the tests and the benchmark.
    std::size_t GetKeptEnvelopeDraws() const { return m_keptDraws; }

    // ---- state
    CMouseTool* GetTool() const { return m_tool.get(); }
    CTrackViewFrame* GetTrackViewFrame() const { return m_frame; }
    BOOL UsesMinimumWidth() const { return m_useMinWidth; }
    std::int32_t GetMinimumWidth() const { return m_minWidth; }
    std::int64_t GetNowLineTime() const { return m_tNowLine; }
    int GetContextRow() const { return m_contextRow; }
    BOOL IsRangeSelecting() const { return m_bAltDrag; }
    std::int32_t GetToolMoveDepth() const { return m_toolMoveDepth.load(); }

    // Press handlers (client coordinates).
    void OnLButtonDown(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    void OnCancelMode();
    void OnContextMenu(POINT screen);

private:
    CQuorvaneDoc* Doc() const;
    CTrack* BusTrack() const;
    CTVStateManager* Manager() const;
    IBusEnvelopeMenus* BusMenus() const;
    // A stream of the bus track that is an envelope of a bus: its bus identifier, else false.
    static bool StreamBusId(CStream* stream, std::int32_t* busId);
    BOOL IsPlaying() const;
    int ClientWidth() const { return m_rcClient.right - m_rcClient.left; }
    std::int64_t ClientTimeWidth();
    int X16(std::int64_t timeFromOrigin);
    void FocusFrame();
    void MoveNowTo(std::int64_t t);

    // Drawing.
    void DrawRowSelectionShade(CDC* dc, std::int32_t busId, const RECT& band);
    void DrawRowEnvelopes(CDC* dc, std::int32_t busId);
    void DrawEnvelope(CDC* dc, const RECT& lane, CStream* stream, std::int32_t busId);
    void DrawSegment(CDC* dc, CStream* stream, const CShapeCacheItem& a, const CShapeCacheItem& b, const RECT& lane,
                     bool last);
    void DrawCurve(CDC* dc, const CShapeCacheItem& a, const CShapeCacheItem& b, std::uint32_t curve, double start,
                   double duration, double va, double vb, const RECT& lane, int x0, int x1);
    // The curve's points, one per column from x0 to x1, into m_points.
    void CurvePoints(const CShapeCacheItem& a, const CShapeCacheItem& b, int bx, std::uint32_t curve, double start,
                     double duration, double va, double vb, const RECT& lane, int x0, int x1);
    // A node as the layered paint reads it: its time, place, kind, event and selection.
    struct SLaneNode {
        std::int64_t ticks = 0;  // for a time of another form than ticks, converted at each paint
        int x = 0;
        int y = 0;
        std::int32_t id = 0;
        std::int32_t subId = -1;
        bool selected = false;
        bool last = false;  // no node follows in the cache
        bool tickForm = false;
    };
    // A cache's nodes in arrays, kept across paints while the cache's edit stamp stays, so that
    // a paint reads neither the node list nor its times; their places stay while the ruler, its
    // zoom, the origin and the lane do.
    struct SLaneIndex {
        std::uint64_t stamp = 0;
        // The serial of the last paint that used it; an index no paint used is dropped.
        std::uint64_t paint = 0;
        // Tick times that never go back, and a time of another form only last.
        bool ordered = true;
        std::vector<SLaneNode> nodes;
        std::vector<const CShapeCacheItem*> items;
        std::vector<double> heights;  // the drawn heights of the values
        std::vector<std::size_t> otherForms;
        bool placed = false;
        ITimeRuler* placedRuler = nullptr;
        float placedZoom = 0.0f;
        double placedScale = 0.0;
        std::int64_t placedOrigin = 0;
        LONG placedTop = 0;
        LONG placedBottom = 0;
        // What the kept layer was painted under (past the edit stamp and the places above): a
        // walk that read the tempo (a curve or a segment cut at an edge) or overflowed keeps none.
        struct SKeptKey {
            std::uint64_t stamp = 0;
            ITimeRuler* ruler = nullptr;
            float zoom = 0.0f;
            double scale = 0.0;
            std::int64_t origin = 0;
            RECT visible{0, 0, 0, 0};
            RECT lane{0, 0, 0, 0};
            std::int64_t rightEdge = 0;
            int clientWidth = 0;
            std::size_t first = 0;
            COLORREF colour = 0;
            bool emphasised = false;
            std::int32_t events = 0;
            std::vector<std::int64_t> otherTicks;  // the ticks of the times of other forms
            bool operator==(const SKeptKey& other) const;
        };
        SKeptKey keptKey;
        std::shared_ptr<CLanePicture> kept;
        POINT keptEnd{0, 0};  // where the walk left the DC's position
        bool keptEndSet = false;
        // The node the drawing starts from for a left edge at `samples`, as the plain drawing
        // finds it (the node before the first later one, else the first at or after it); the
        // count of nodes when there is none.
        std::size_t FirstToDraw(std::int64_t samples) const;
    };
    SLaneIndex& LaneIndexOf(const CShapeCache& cache);
    void PlaceLaneIndex(SLaneIndex* index, const RECT& lane);
    void DropStaleLaneIndexes();
    // The envelope's walk from node `first` of the index painted through the layer; false
    // (nothing drawn) when the layer can't hold it, and the envelope is then drawn primitive by
    // primitive.
    bool DrawEnvelopeLayered(CDC* dc, const RECT& lane, CStream* stream, const CShapeCache& cache, SLaneIndex& index,
                             std::size_t first);
    // The segment of one shape event from a to b (its right end drawn at x1) through the layer;
    // rightEdge: the time at the client's right edge.
    void LayerShape(CStream* stream, const SLaneNode& a, const SLaneNode& b, const CShapeCacheItem& na,
                    const CShapeCacheItem& nb, const RECT& lane, int x1, std::int64_t rightEdge, COLORREF colour,
                    int width, POINT* endPos, bool* endSet);
    void DrawNode(CDC* dc, const CShapeCacheItem& node, COLORREF colour, const RECT& lane, bool emphasised);
    void DrawRowSeparator(CDC* dc, const RECT& band);
    void DrawNowLine(CDC* dc, std::int64_t t);
    void DrawRecordingPreviews(CDC* dc, CTVStripBase* strip, const RECT& band);
    // The part of the band a preview covers from `offset` after its start; empty when none
    // of it is in view.
    RECT GetPreviewRect(const CRecordPreviewEvent& preview, const RECT& band, std::int64_t offset);
    // The bus strip (audio or surround bus) of a bus row, or null.
    CTVStripBase* BusStripOfRow(int row);
    // The frame's recording state: the open automation pass's undo step, or null.
    CUndoAutomationRecord* RecordingState() const;
    // The transport plays and the frame's pass is under way.
    BOOL IsRecordingAutomation() const;
    void MoveNowLine(LPARAM object);
    int NodeX(const CShapeCacheItem& node);
    int NodeY(const CShapeCacheItem& node, double value, const RECT& lane);

    std::map<std::int32_t, std::vector<CShapeCache*>> m_caches;
    CTrack* m_contextTrack = nullptr;
    int m_contextRow = -1;
    // A right press that the tool took (its node or segment menu): 0 none, 1 the tool runs, 2 the
    // release came while it ran, 3 the release is still to come.
    int m_rightPressTaken = 0;
    std::int32_t m_contextBus = -1;
    CTrackViewFrame* m_frame = nullptr;
    BOOL m_useMinWidth = FALSE;
    std::int32_t m_minWidth = 1;
    std::int32_t m_recordPass = 0;
    std::unique_ptr<CMouseTool> m_tool;
    std::atomic<std::int32_t> m_toolMoveDepth{0};
    RECT m_rowRect{0, 0, 0, 0};
    RECT m_laneRect{0, 0, 0, 0};
    POINT m_lastMouse{-1, -1};
    std::int64_t m_tNowLine = 0;
    int m_lastMoveX = -1;
    // The curve buffer, kept between curves so that a paint allocates nothing once it grew.
    std::vector<POINT> m_points;
    // The layered paint's layer, kept between paints for the same reason, and the caches'
    // indexes.
    std::unique_ptr<CLaneLayer> m_layer;
    std::unordered_map<const CShapeCache*, SLaneIndex> m_laneIndex;
    std::uint64_t m_paintSerial = 0;
    std::size_t m_keptDraws = 0;
    // Set by the layered walk when a segment read the tempo map.
    bool m_layerReadTempo = false;
    // The colour of the envelope being drawn (its hold steps are dotted in it).
    COLORREF m_penColour = 0;
    // The tool took the last press: the release is its too.
    bool m_toolTookPress = false;
    // The range rectangle as last drawn (snapped); m_band keeps the pointer's own times.
    SelectionRange m_drawnBand;
};

BOOL RegisterMainsDataViewClass();
