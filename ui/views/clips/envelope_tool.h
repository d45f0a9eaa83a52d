// CEnvelopeTool: the mouse tool that edits automation envelopes where the host draws them (the
// clips pane's track rows, the bus lanes of the bus pane). It hit-tests the nodes and segments of
// the host's shape caches, selects nodes by click and rubber band, drags the selected nodes in
// time and value within their unselected neighbours, and edits the envelope stream live through
// a working copy so that the engine hears each step; a release commits the whole drag as one undo
// step and Escape restores the stream. Double clicks reset or insert nodes and the right button
// opens the node and segment menus. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/value_tip.h"

class CDC;
class CEnvelopeManager;
class CEvent;
class CShapeCache;
class CShapeCacheItem;
class CStream;
class CTrack;
class CUndoComposite;
class CUndoShapeEdit;
class CXTime;

// The limits of one drag, in samples and display values.
struct CDragBounds {
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
    std::int64_t minOffset = 0;
    std::int64_t maxOffset = 0;
    std::int64_t leftNeighbour = 0;
    std::int64_t rightNeighbour = 0;
    double maxValueOffset = 0.0;
    double minValueOffset = 0.0;
    std::int32_t count = 0;
};

class CEnvelopeTool final : public CMouseTool {
public:
    // What a point hits.
    enum HitKind : int { kHitNone = 0, kHitNode = 1, kHitShape = 2, kHitFlat = 3 };
    // Timers of the host window.
    static constexpr UINT_PTR kPressTimer = 1;
    static constexpr UINT_PTR kHoverTimer = 4;
    // Undo names.
    static constexpr std::uint32_t kNameNewShape = 16541;
    static constexpr std::uint32_t kNameChange = 16624;
    static constexpr std::uint32_t kNameDelete = 17367;
    static constexpr std::uint32_t kNameClear = 17371;
    static constexpr std::uint32_t kNameReset = 17373;
    static constexpr std::uint32_t kNameDeleteNode = 18315;
    static constexpr std::uint32_t kNameInsertNode = 18316;
    // Menus and their commands.
    static constexpr UINT kSegmentMenu = 560;
    static constexpr UINT kNodeMenu = 561;
    static constexpr UINT kCmdDeleteNode = 33170;
    static constexpr UINT kCmdInsertNode = 33173;
    static constexpr UINT kCmdCurveJump = 33174;
    static constexpr UINT kCmdCurveLinear = 33175;
    static constexpr UINT kCmdNodeProperties = 33176;
    static constexpr UINT kCmdClear = 33177;
    static constexpr UINT kCmdDeleteEnvelope = 33206;
    static constexpr UINT kCmdCurveFast = 33243;
    static constexpr UINT kCmdCurveSlow = 33244;
    static constexpr UINT kCmdResetNode = 33246;

    CEnvelopeTool(std::int32_t id, CToolView* toolView, CQuorvaneDoc* doc);
    ~CEnvelopeTool() override;

    BOOL OnKeyDown(CWnd* view, UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnLButtonDblClk(CWnd* view, UINT flags, POINT point) override;
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnRButtonDown(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    BOOL ApplyCursor(CWnd* view) override;
    void CancelDrag(CWnd* view) override;
    void OnTimer(CWnd* view, UINT_PTR timerId) override;
    // Outputs reassigned (9), parameters (21), sends (22) and effect chains (24) changed: the
    // cached tip caption may name what is gone and is made again on the next tip.
    void OnViewUpdate(CWnd* view, LPARAM hint, CObject* object) override;

    // The hit at a point: the kind, with the track, stream and cache hit and the node pair (the
    // node and the next one for a node; the segment's ends for a segment).
    int HitTest(int x, int y, CTrack** track, CStream** stream, CShapeCache** cache, CShapeCacheItem** left,
                CShapeCacheItem** right);
    int HitTestSegment(int x, int y, CShapeCache* cache, CShapeCacheItem* left, CShapeCacheItem* right);
    // The envelope streams of a track that a point at `time` (48.16) may hit, in hit order
    // reversed (the last wins).
    int CollectEnvelopeStreams(CTrack* track, std::int64_t time, std::vector<CStream*>* streams);
    void MarkActiveCaches(int row, const CShapeCache& hit, CStream* stream);
    void SelectNodesAtPoint(int row, int x, int y, BOOL select);
    // Nodes between two sample times whose display values lie between two values.
    void SelectNodesInRect(int row, std::int64_t fromSamples, std::int64_t toSamples, double bottom, double top,
                           BOOL select);
    void SetNodeSelected(CStream* stream, CShapeCacheItem* node, BOOL select);
    void ClearSelection();

    // The value tip: the envelope's caption cached for a stream, the tip's text for a stored
    // value, the hover tip at a point (TRUE when an envelope lies there) and hiding it (the
    // host calls that when the mouse leaves it and when it scrolls).
    void SetTipStream(CStream* stream);
    CString FormatTipText(double value) const;
    // A plug-in parameter's value text as its plug-in describes it (the choice of an enumerated
    // parameter, else the value in its display unit); false when the plug-in cannot describe it.
    bool PlugInTipText(double value, CString* text) const;
    BOOL UpdateHoverTip(int x, int y, CWnd* view);
    void HideTip(CWnd* view) { m_tip.Show(view, FALSE); }
    const CValueTip& GetTip() const { return m_tip; }
    BOOL IsTipShown() const { return m_bTipShown; }

    int GetHitBorder() const { return m_nHitBorder; }
    int GetState() const { return m_nState; }
    const CDragBounds& GetBounds() const { return m_bounds; }
    BOOL HasLiveEdit() const { return m_pShapeEdit != nullptr; }
    // The envelope manager of the menu last opened (its entries resolve that menu's ids).
    CEnvelopeManager* GetMenuManager() const { return m_pMenuManager.get(); }

private:
    int NodeX(const CShapeCacheItem& node);
    int LaneOf(CShapeCache* cache, int y);
    CShapeCache* FirstActiveCache(int row);
    void ClearLinkedStreamSelection(CStream* stream);
    void DrawFrame(CWnd* view, const RECT& rect, int style, int width);
    void ShowTipAt(CWnd* view, int x, int y, CStream* stream, double value);
    void ArmHoverTimer(CWnd* view, BOOL on);

    // Dragging and the live edit.
    void ComputeDragBounds(std::int64_t pressSamples);
    void BeginLiveEdit(CStream* stream);
    void FinishLiveEdit(CUndoComposite* record, CStream* stream, BOOL apply);
    void AbortLiveEdit();
    void ApplyNodesToStream(CStream* stream, BOOL apply);
    void BeginDragEdit();
    void DragTo(int scrollDelta, int x, int y, CWnd* view);
    void CommitDrag();
    void FillGapAfter(CStream* stream, std::int32_t index, CUndoComposite* record);

    // Commands.
    void PushEditRecord(CUndoComposite* record, CStream* stream);
    void ResetNodeToDefault(CStream* stream, CShapeCache* cache, CShapeCacheItem* node);
    void InsertNodeCommand(int x, int y, int row, CStream* stream, std::int32_t index, BOOL shape, std::uint32_t curve);
    void InsertNodeAt(int x, int y, int row, CStream* stream, std::int32_t index, BOOL shape, std::uint32_t curve,
                      CUndoComposite* record);
    void DeleteNode(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CUndoComposite* record);
    void RemoveAllEvents(CStream* stream, CUndoComposite* record);
    BOOL DestroyEnvelope(CStream* stream, CUndoComposite* record);
    void ClearEnvelope(CStream* stream);
    void DeleteEnvelope(CStream* stream);
    void RunSegmentMenu(CWnd* view, POINT point, CStream* stream, CShapeCacheItem* left, CShapeCacheItem* right,
                        BOOL insertAllowed);
    void RunNodeMenu(CWnd* view, POINT point, CTrack* track, CStream* stream, CShapeCache* cache,
                     CShapeCacheItem* node, CShapeCacheItem* next);
    void SetSegmentCurve(CStream* stream, CShapeCacheItem* left, CShapeCacheItem* right, std::uint32_t kind);
    void AddShapeAfterNode(CStream* stream, CEvent& event, CShapeCacheItem* node, CShapeCacheItem* next);
    void EditNodeProperties(CWnd* view, CStream* stream, CShapeCache* cache, CShapeCacheItem* node, BOOL timeLocked);
    // Runs a menu with the item states and the envelope's reassignment submenu for the stream;
    // a reassignment chosen there is carried out here, sets *reassigned and returns 0.
    int TrackMenu(CWnd* view, UINT menuId, POINT point, const std::vector<std::pair<UINT, int>>& states,
                  CStream* stream, BOOL* reassigned);

    std::int32_t m_nRow = -1;
    std::int32_t m_nFillIndex = -1;
    std::int32_t m_nHitBorder = 5;
    std::int32_t m_nState = 0;
    RECT m_rcDrag{0, 0, 0, 0};
    std::int64_t m_llPressTime = 0;
    POINT m_ptPress{0, 0};
    std::int32_t m_nLane = -1;
    CShapeCacheItem* m_pDragNode = nullptr;
    CUndoShapeEdit* m_pShapeEdit = nullptr;
    CStream* m_pWorkStream = nullptr;
    CStream* m_pEditStream = nullptr;
    HCURSOR m_hSegmentCursor = nullptr;
    HCURSOR m_hNodeCursor = nullptr;
    BOOL m_bWasSelected = FALSE;
    CDragBounds m_bounds;
    POINT m_ptLastDrag{0, 0};
    BOOL m_bTipShown = FALSE;
    CValueTip m_tip;
    CStream* m_pTipStream = nullptr;
    GUID m_tipParamType = GUID_NULL;
    std::uint32_t m_tipParamNumber = 0;
    GUID m_tipContainer = GUID_NULL;
    CString m_strCaption;
    BOOL m_bOffsetCaption = FALSE;
    std::unique_ptr<CEnvelopeManager> m_pMenuManager;
};
