// CToolView: the second base of the views that host mouse tools (the clips pane of the track view
// and the bus pane's data view). It holds what the tools and their host share: the horizontal
// origin and the time ruler through which pixels and times convert, the snap closeness settings,
// the hit record of the last press, the rubber-band and drag records of the host's own selection
// gestures, the auto-scroll state, and the identifier of the tool that holds the mouse. The row,
// lane, track and value queries a tool needs are pure virtual: each host answers them for its own
// layout. The geometry both hosts share is here: point-to-time conversion with snapping, range
// snapping, rubber bands drawn by inverting pixels, selection records to pixel rectangles,
// auto-scrolling during drags and measure lines.
// Times are 48.16 fixed-point ticks (960 ticks a quarter note). Rows are the host's rows from 0;
// lanes are lanes within a track's row, -1 meaning the whole row. User-interface thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/win_types.h"

class CDC;
class CMeterMap;
class CMouseTool;
class CShapeCache;
class CStream;
class CTrack;
class CWnd;
class IToolOwnerView;
class IToolViewFrame;
class ITimeRuler;

// The hit record of a press: where it was, the row and lane under it and the time under it.
struct CToolHit {
    std::int32_t x = -1;
    std::int32_t row = 0;
    std::int64_t time = 0;  // not snapped
    std::int32_t y = -1;
    // The row at which the host's own drag began; tools leave it alone.
    std::int32_t anchorRow = -1;
    std::int32_t lane = 0;  // 0: the whole track
};

// A time range over rows (or pixel rows) and lanes: the rubber band and the drag records.
struct SelectionRange {
    // Every field 0, then one lane covered.
    void Clear() { *this = SelectionRange{}; }

    std::int64_t tStart = 0;
    std::int64_t tEnd = 0;
    // A row, or a pixel y in the bands that GetBandFromAnchor and the tools compute.
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t lane = 0;     // the first lane
    std::int32_t endLane = 0;  // the last lane (the mute tool's)
    std::int32_t laneCount = 1;
};

// The grab of a drag of clips: the grabbed selection and where in it the pointer took hold.
struct DragAnchor {
    void Clear() { *this = DragAnchor{}; }

    SelectionRange range;
    std::int32_t rowSpan = 0;        // rows covered
    std::int32_t grabRowOffset = 0;  // rows from the selection's top to the grab point
    std::int64_t grabTimeOffset = 0; // time from the selection's start to the grab point
    std::int32_t hostWord1 = 0;      // the host's; the tool view only clears them
    std::int32_t hostWord2 = 0;
};

// One item of a drag of clips. Its content is the host's; destroying it deletes the object it
// owns and releases both references.
struct DragItem {
    std::unique_ptr<CObject> object;
    std::unique_ptr<platform::com::ComPtr<IUnknown>> first;
    std::unique_ptr<platform::com::ComPtr<IUnknown>> second;
    std::vector<std::int32_t> entries;
};

class CToolView {
public:
    CToolView();
    virtual ~CToolView();
    CToolView(const CToolView&) = delete;
    CToolView& operator=(const CToolView&) = delete;

    // ---- what the host answers for its layout (in this order)
    // The track view frame that holds the pane.
    virtual IToolViewFrame* GetFrame() = 0;
    // Clears the selected mark of every point of the host's envelope drawing caches.
    virtual void DeselectEnvelopePoints() = 0;
    // The rectangle of a row, or of one lane of it (lane -1: the whole row).
    virtual RECT GetRowRect(int row, int lane) = 0;
    // The track under a point, or null.
    virtual CTrack* TrackFromPoint(int x, int y) = 0;
    // The project's track at a position; null here.
    virtual CTrack* GetTrackAt(int position);
    // The envelope drawing cache of a stream on a row, or null.
    virtual CShapeCache* GetShapeCache(int row, CStream* stream) = 0;
    // The host's drawing record of a row (the clips pane: its list of envelope caches) and the
    // row's rectangle; FALSE when the row has none.
    virtual BOOL GetRowItem(int row, std::vector<CShapeCache*>** item, RECT* rect) = 0;
    // The pixel rectangle of a clip stream; held by the host until the next call.
    virtual const RECT* GetStreamRect(CStream* stream) = 0;
    // The sample position of a pane x, and back (0 without a ruler).
    virtual std::int64_t XToSamples(int x) = 0;
    virtual int SamplesToX(std::int64_t samples) = 0;
    // Pixel width of a tick count through the ruler, and back (0 without a ruler).
    virtual int TicksToPixels(std::int32_t ticks) = 0;
    virtual void PixelsToTicks(std::int32_t* ticks, int pixels) = 0;
    // The normalised envelope value (0..1) at a y on a row, and back.
    virtual double YToValue(int row, int y, int mode) = 0;
    virtual int ValueToY(int row, double value, int mode) = 0;
    // The height of the first `count` visible rows.
    virtual int RowsToPixels(int count) = 0;
    // The row and lane under a y (a negative y counts as 0), and whether y lies at or below the
    // middle of its lane; each output may be null. 0 when a row is found, 1 when y lies below the
    // last row (the row is still written), a negative status when the layout cannot answer.
    virtual int HitTestRow(int y, int* row, int* lane, BOOL* lowerHalf) = 0;
    // The y of a row's top (negative for a row past the layout's last), and its height (0 for a
    // hidden row).
    virtual int GetRowTop(int row) = 0;
    virtual int GetRowHeight(int row) = 0;
    // The number of visible rows before a row, and the row at a visible index.
    virtual int RowToVisibleIndex(int row) = 0;
    virtual int VisibleIndexToRow(int index) = 0;
    // A row count of the host's layout, for its scrolling.
    virtual int GetLayoutRowCount() = 0;
    // The row of a track (-1 when none) and the identifier of a row's track or folder (-1 when
    // none) with whether it is a folder.
    virtual int GetRowOfTrack(std::int32_t trackId) = 0;
    virtual std::int32_t GetRowTrackId(int row, BOOL* isFolder) = 0;
    // Invalidates, without erasing, the part of a row between two times (whole ticks), widened by
    // the margins when given, then validates the rectangle to spare when there is one.
    virtual void InvalidateRowTimes(int row, std::int32_t startTicks, std::int32_t endTicks, const RECT* spare,
                                    const RECT* margins) = 0;
    // Invalidates a row without erasing, then validates the given rectangle when there is one.
    virtual void InvalidateRow(int row, const RECT* spare) = 0;
    // Invalidates the rectangle of a stream's clip; nothing here.
    virtual void RedrawStream(CStream* stream);
    // Called when a tool gesture begins: the host redraws where the old selection was.
    virtual void RememberSelection() = 0;
    // The clip a tool is working on; nothing is kept here.
    virtual void SetCurrentClip(CStream* stream);
    // Nothing calls it; nothing here.
    virtual void SpareHook(int value);
    // The stored current clip; null here.
    virtual CStream* GetCurrentClip();
    // Sets m_bAltDrag (a tool that leaves an Alt press to the pane calls it).
    virtual void SetAltDrag() = 0;

    // ---- the shared geometry
    // Inverts the pixels of the band's new extent, or, with an old record, only of the old and
    // new extents' exclusive-or, so that one call moves the band without flicker. A null record
    // counts as no extent.
    virtual void InvertDragRect(CWnd* window, const SelectionRange* oldBand, const SelectionRange* newBand);
    // The pixel top and bottom of the rows between the anchor of the host's gesture (m_hit's
    // anchor row and lane) and the row and lane under y; exact: from the first lane's top to the
    // last lane's bottom. Leaves out alone without a layout or rows.
    virtual void GetBandFromAnchor(SelectionRange* out, int y, BOOL exact);
    // range[0] and range[1]: the start (never below 0) and the end, widened by half a snap length
    // (flag 1: the start leftwards, flag 2: the end rightwards), then snapped by the grid.
    virtual void SnapRange(std::int64_t* range, UINT flags);
    // Adjusts a band after SnapRange; fits a band to a point for a waveform zoom.
    virtual void AdjustBand(SelectionRange* band) = 0;
    virtual void FitBandToPoint(SelectionRange* band, POINT point) = 0;
    // Keeps the pane scrolling while a drag is held near or past an edge; the window's parent
    // must be a splitter. TRUE when it scrolled.
    virtual BOOL AutoScroll(CWnd* window, POINT point, BOOL noVertical, BOOL noHorizontal, int margin);
    // TRUE: auto-scroll repaints the row under the point after each step; FALSE here.
    virtual BOOL RepaintRowWhileScrolling();

    // ---- non-virtual operations
    // The time under a pane x: the origin plus the ruler's time of x; with snap never below 0 and
    // snapped by the ruler's grid.
    std::int64_t PointToTime(int x, BOOL snap);
    void ResetAutoScroll();
    // The pixel rectangle of a record whose top and bottom are visible row indices; rows past the
    // layout continue in rows of the default strip height.
    void SelectionToRect(RECT* out, const SelectionRange& record);
    // Where a grabbed selection lands when dropped at x on a row (point: its y chooses the lane).
    void DragTarget(SelectionRange* out, int x, int row, const DragAnchor& anchor, const POINT* point);
    // The anchor's row and lane and those under the last mouse position, smaller row first.
    void GetAnchorRows(int* firstRow, int* firstLane, int* lastRow, int* lastLane);
    // Lets the tool set its cursor while the cursor is inside the window, else the fallback.
    void SetToolCursor(CWnd* window, CMouseTool* tool, HCURSOR fallback);
    // Whether a point (samples, normalised value) lies close to the cache's last point, when that
    // is a shape's end.
    BOOL IsNearLastPoint(CShapeCache* cache, std::int64_t samples, double value);
    // Vertical lines at the measure starts between two times (every other, odd measure where a
    // measure is narrower than 6 pixels).
    void DrawMeasureLines(CDC* dc, CMeterMap* meters, const RECT& rect, std::int64_t start, std::int64_t end);
    void ClearDragItems();

    // Fills a hit record for a point: x, y, the unsnapped time under x and the row and lane
    // under y; returns what the row hit test returns (0 when a row was hit).
    static int HitTestPoint(CToolHit* hit, POINT point, CToolView* view);

    // The layout's last row; -1 without one.
    int LastLayoutRow();

    std::int64_t m_tOrigin = 0;
    RECT m_rcClient{0, 0, 0, 0};
    IToolOwnerView* m_pOwnerView = nullptr;
    ITimeRuler* m_pRuler = nullptr;
    BOOL m_bAltDrag = 0;
    SelectionRange m_band;
    DragAnchor m_dragAnchor;
    // The items of a drag of clips with the host's range and flag for them.
    std::list<DragItem> m_dragItems;
    SelectionRange m_dragRange;
    BOOL m_bDragFlag = 0;
    std::int32_t m_cxScrolled = 0;
    std::int32_t m_cyScrolled = 0;
    std::int32_t m_nDownRow = 0;
    std::int32_t m_nPressedToolId = 0;
    CToolHit m_hit;
    POINT m_ptMouse{-1, -1};
    POINT m_ptScrollPrev{-1, -1};
    BOOL m_bAutoScrolled = 0;
    // Closeness of envelope points: samples, and normalised value.
    std::int32_t m_nHorizontalSnap = 1000;
    double m_dVerticalSnap = 0.05;

private:
    // The snap length at a time, as a 48.16 time (0 without a ruler or snapping).
    std::int64_t SnapLengthAt(std::int64_t time);
    std::int64_t SnapTime(std::int64_t time);
    // The pixel of a time relative to the origin (16-bit clamped).
    int BandX(std::int64_t time);
    // How many lanes the row is divided into (1 for a row without lanes).
    int RowLaneCount(int row);
};
