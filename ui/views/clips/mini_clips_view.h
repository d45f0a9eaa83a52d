// The project navigator: CMiniClipsView shows every row of the project (folders and tracks, in
// the track view's order) as a thin band over the project's whole length with all clips in
// miniature, and a rectangle over the part that the track view's clips pane shows. Moving the
// rectangle scrolls the clips pane, its handles zoom it (CRarurezeRectTracker), an Alt-drag
// draws a new rectangle, a Control-click moves the now time and a plain click (while
// "LeftClickMovesRect" is on) moves the rectangle there. The wheel and WM_VSCROLL scroll the
// navigator's own rows.
//
// The view keeps a mirror of the clips pane's visible extent (left and right times, first and
// last rows), refreshed when the document reports that the pane scrolled or zoomed (hint 38),
// and fits its horizontal scale to the project. It finds the track view through its document's
// views (a CTrackViewFrame); a host that is no track view hands it a link (AttachTrackView).
// Times are 48.16 ticks; x and y are client coordinates. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/navigator_zoom.h"
#include "foundation/containers/range_set.h"
#include "platform/ui/cdc.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/rect_tracker.h"

class CMiniClipsView;
class CStream;
class CTrack;
class CTVStateManager;
class IClipsNavigation;
class IProjectDocument;
class ITimeRuler;

// The navigator's rectangle: every step of a drag on it goes to the clips pane at once, and the
// view repaints itself instead of drawing an inverted frame.
class CRarurezeRectTracker : public CRectTracker {
public:
    CRarurezeRectTracker() = default;

    void DrawTrackerRect(const RECT* rect, CWnd* clipTo, CDC* dc, CWnd* wnd) override;
    void AdjustRect(int handle, RECT* rect) override;
    void OnChangedRect(const RECT& old) override;

    // Makes the rectangle the tracker's and draws it with its handles in colour 140.
    void DrawFrame(CDC* dc, const RECT& rect);
    // The cursor of WM_SETCURSOR over the rectangle; FALSE when the default is to run.
    BOOL ApplyCursor(int hitTest);

    CMiniClipsView* m_pView = nullptr;
    BOOL m_bLive = FALSE;
    BOOL m_bLockH = FALSE;
    BOOL m_bLockV = FALSE;
    int m_nHandle = hitNothing;
};

// A scroll code for OnScroll: the vertical code in the high byte, no horizontal one.
constexpr UINT VerticalScrollCode(UINT code) { return ((code & 0xFF) << 8) | 0xFF; }

class CMiniClipsView : public CView, public INavigatorZoom {
public:
    // What the navigator needs of the document's track view. `pane` is null when the track view
    // has no clips pane; a link with no frame stands for "no track view".
    struct TrackViewLink {
        CWnd* frame = nullptr;  // receives the posted commands; may be null in tests
        IClipsNavigation* pane = nullptr;
        CTVStateManager* strips = nullptr;
        ITimeRuler* ruler = nullptr;
        BOOL present = FALSE;
    };
    // The vertical scroll bar's settings, as the window's bar holds them, and whether the view
    // shows the bar.
    struct ScrollState {
        int min = 0;
        int max = 0;
        int page = 0;
        int pos = 0;
        BOOL shown = FALSE;
    };

    static constexpr int kMaxRow = 2048;
    static constexpr int kColorBackground = 139;
    static constexpr int kColorRectangle = 140;
    static constexpr int kColorSelectedClip = 92;
    static constexpr int kColorFrozenTrack = 148;
    static constexpr int kColorFolder = 192;
    static constexpr UINT kCursorEdgeWE = 2271, kCursorEdgeNS = 2272, kCursorNWSE = 2273, kCursorNESW = 2274;
    static constexpr UINT kContextMenu = 10009;
    static constexpr UINT kCmdLeftClickMovesRect = 33998;
    static constexpr LPARAM kHintSelection = 13, kHintNow = 14, kHintTrackTouched = 15, kHintTrack = 18,
                            kHintTracksDeleted = 20, kHintColours = 26, kHintPaneScrolled = 38, kHintRows = 39;

    CMiniClipsView();
    ~CMiniClipsView() override;

    // Adds WS_VSCROLL to the style.
    BOOL Create(LPCWSTR className, LPCWSTR name, DWORD style, const RECT& rect, CWnd* parent, UINT id) override;

    // ---- hosts and tests
    // The project document; without it the view takes its CDocument's.
    void AttachDocument(IProjectDocument* document) { m_doc = document; }
    // A fixed track-view link instead of the search through the document's views; null drops it.
    void AttachTrackView(const TrackViewLink* link);
    IProjectDocument* GetProjectDocument();
    // The track view of the document; FALSE (link cleared) when there is none.
    BOOL FindTrackView(TrackViewLink* out);
    void SetOwnerFrame(CWnd* frame) { m_pOwnerFrame = frame; }
    CWnd* GetOwnerFrame() const { return m_pOwnerFrame; }

    // ---- rows
    virtual RECT GetRowRect(int row);
    virtual int GetRowHeight() { return m_nRowHeight; }
    virtual int RowFromTrackId(std::int32_t trackId);
    virtual std::int32_t TrackIdFromRow(int row);
    virtual int YFromRow(int row);
    virtual int RowFromY(int y);
    virtual int RowAtClientY(int y);
    virtual int ClientYFromRow(int row);
    int GetRowCount();
    BOOL IsRowShown(int row);
    int GetFirstVisibleRow() { return RowFromY(m_nTopRow * m_nRowHeight); }
    int GetShownRowCount();

    // ---- time and scale
    int TimeToX(std::int64_t d) const;
    std::int64_t XToTime(int x) const;
    std::int64_t TimeToXRounded(std::int64_t t) const;
    std::int64_t PixelsToTicks(int pixels) const;
    void SetScale(float pixelsPerQuarter);
    void FitTimeRange(std::int64_t startTicks, std::int64_t endTicks);
    void FitProject();
    float GetScale() const { return m_fScale; }
    float GetScaleMin() const { return m_fScaleMin; }
    std::int64_t GetOrigin() const { return m_tOrigin; }
    void SetOrigin(std::int64_t t) { m_tOrigin = t < 0 ? 0 : t; }

    // ---- levels
    void SetHorizontalZoom(int level) override;
    int GetHorizontalZoom() const override { return m_nHorzZoom; }
    void SetVerticalZoom(int level) override;
    int GetVerticalZoom() const override;

    // ---- the mirror of the clips pane
    BOOL ReadTrackViewExtent();
    BOOL KeepExtentVisible();
    BOOL AutoScrollForRect(const RECT& r);
    void GetMirror(std::int64_t* left, std::int64_t* right, int* first, int* last) const;
    int GetFrozenEdges() const { return m_nFrozenEdges; }
    void SetFrozenEdges(int edges) { m_nFrozenEdges = edges; }

    // ---- scrolling
    void SetVerticalScroll(int position);
    int GetTopRow() const { return m_nTopRow; }
    ScrollState GetScrollState();
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;

    // ---- commands of the frames
    BOOL CollectTargetTracks(BOOL includeSelected, std::vector<std::int32_t>* tracks);
    BOOL IsTrackSelected(std::int32_t trackId);
    static BOOL GetLeftClickMovesRect();
    // Reads the class-wide option from the registry again.
    static void ReloadLeftClickMovesRect();
    void OnLeftClickMovesRect();

    // ---- painting
    void OnDraw(CDC* dc) override;
    void DrawNowLine(CDC* dc, std::int64_t t);
    void InvalidateRow(int row);
    std::int64_t GetNowTime() const { return m_tNow; }
    int GetClickMode() const { return m_nClickMode; }
    CRarurezeRectTracker& GetTracker() { return m_tracker; }
    // The memory context's picture of the last paint (null before the first).
    CDC* GetMemDC() { return m_dcMem.GetSafeHdc() ? &m_dcMem : nullptr; }
    // Whether the last paint ran to its end and copied its picture.
    BOOL LastPaintCompleted() const { return m_bPaintCompleted; }
    // Time spans of a folder's member clips, merged where they overlap; FALSE when the folder is
    // unknown.
    BOOL GetFolderSpans(std::int32_t folderId, std::vector<std::pair<std::int64_t, std::int64_t>>* spans);

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class CRarurezeRectTracker;

    struct PaintState;

    void OnSize(int cx, int cy);
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    BOOL OnMouseWheel(UINT flags, short delta);
    void OnContextMenu(POINT screen);
    void RepaintAll() { Invalidate(TRUE); }
    void OnNowHint(std::int64_t wholeTicks);
    int PageRowCount(const TrackViewLink& link);
    // The track view's strip state that says which rows are hidden, looked up once per walk over
    // the rows; null: every row is shown.
    CTVStateManager* ShownRowsSource();
    static BOOL IsRowShownIn(CTVStateManager* strips, int row);

    void PaintRows(CDC* mem, PaintState& ps, int first, int last);
    BOOL PaintTrackRow(CDC* mem, PaintState& ps, const RECT& rowRect, std::int32_t id);
    void PaintClip(CDC* mem, PaintState& ps, CTrack* track, CStream* s, const RECT& r, BOOL sel);
    void DrawClipOutline(CDC* dc, const RECT& r, BOOL selected);
    void DrawTrimMarks(CDC* dc, CStream* s, const RECT& r, BOOL selected);
    void DrawLoopMarks(CDC* dc, CStream* s, const RECT& r, BOOL selected);

    IProjectDocument* m_doc = nullptr;
    BOOL m_bLinkFixed = FALSE;
    TrackViewLink m_link;

    std::int64_t m_tOrigin = 0;
    std::int64_t m_tNow = 0;
    RECT m_rcClient{0, 0, 0, 0};
    CWnd* m_pOwnerFrame = nullptr;
    BOOL m_bVScrollShown = FALSE;
    int m_nClickMode = 0;
    int m_nHorzZoom = 5;
    int m_nVertZoom = 1;
    int m_nTopRow = 0;
    HCURSOR m_hCurEdgeWE = nullptr;
    HCURSOR m_hCurEdgeNS = nullptr;
    HCURSOR m_hCurNWSE = nullptr;
    HCURSOR m_hCurNESW = nullptr;
    HCURSOR m_hCurMove = nullptr;
    HCURSOR m_hCurMoveH = nullptr;
    HCURSOR m_hCurMoveV = nullptr;
    HCURSOR m_hCurArrow = nullptr;
    CPen* m_pNowPen = nullptr;
    CDC m_dcMem;
    CBitmap m_bmMem;
    float m_fScale = 20.0f;
    float m_fScaleMax = 20.0f;
    float m_fScaleMin = 0.1f;
    double m_dPixelsPerTime = 20.0 / 62914560.0;
    std::int64_t m_tViewLeft = 0;
    std::int64_t m_tViewRight = 0;
    int m_nViewFirstRow = 0;
    int m_nViewLastRow = 0;
    int m_nFrozenEdges = 0;
    int m_nRowHeight = 4;
    CRarurezeRectTracker m_tracker;
    BOOL m_bPaintCompleted = FALSE;
};

// The drawing objects all navigators share.
HBRUSH MiniClipsBackBrush();
HPEN MiniClipsBackPen();
HPEN MiniClipsFramePen(BOOL selected);

// Keeps the run-time class "CMiniClipsView" in the program; TRUE once it is registered.
BOOL RegisterMiniClipsViewClass();
