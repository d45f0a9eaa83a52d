// The tempo graph's mouse tools. CGridToolSelect selects a time range (and zooms while the view
// is in zoom mode); the grid drawing tools collect a gesture in pixels (free-hand columns, a
// line, an erased span) and their tempo subclasses turn it into one undoable change of the tempo
// map: the entries under the gesture are cut and the drawn ones inserted on a copy of the map,
// which one dupe-and-swap record brings into the project. User-interface thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "ui/views/clips/base/tool.h"

class CTempoView;
class CTempoMap;

// Release flags that abandon a gesture: cancel (also Escape) and Delete.
inline constexpr UINT kToolAbandonCancel = 0x20;
inline constexpr UINT kToolAbandonDelete = 0x40;
inline constexpr std::int32_t kToolNoValue = INT32_MIN;
// Undo name of the tools' edits and the message of a failed one.
inline constexpr UINT kIdsTempoDrawUndo = 16543;
inline constexpr UINT kIdsTempoEditFailed = 17146;
// Cursors of the tools.
inline constexpr UINT kCursorTempoErase = 1356, kCursorTempoDraw = 1357, kCursorTempoZoom = 1358;

class CGridToolSelect : public CTool {
public:
    CGridToolSelect();
    ~CGridToolSelect() override;
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnRButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;

    BOOL dragPending = FALSE;
    std::int32_t anchorTick = 0, lastTick = 0, rangeFrom = 0, rangeThru = 0;
    int downX = 0, downY = 0;
    HCURSOR zoomCursor = nullptr;

private:
    void Feedback(CTempoView* v, int x, int y);
    void ApplyZoom(CTempoView* v);
};

class CGridToolFreeDraw : public CTool {
public:
    CGridToolFreeDraw();
    ~CGridToolFreeDraw() override;
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;
    virtual void Apply(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick) = 0;

    int minX = 0, maxX = 0, maxY = 0, lastX = kToolNoValue, lastY = kToolNoValue;
    // One entry a client column: 0 not drawn, else the row + 1.
    std::vector<std::int32_t> columns;
    int width = 0;
};

class CGridToolLineDraw : public CTool {
public:
    CGridToolLineDraw();
    ~CGridToolLineDraw() override;
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;
    virtual void Apply(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick, int endX, int endY) = 0;

    int minX = 0, maxX = 0, maxY = 0, lastX = kToolNoValue, lastY = kToolNoValue, startX = 0, startY = 0;

private:
    void RubberLine(CWnd* view, int x, int y);
};

class CGridToolErase : public CTool {
public:
    CGridToolErase();
    ~CGridToolErase() override;
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;
    virtual void Apply(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick) = 0;

    int minX = 0, maxX = 0, lastX = kToolNoValue;
};

class CTempoToolFreeDraw final : public CGridToolFreeDraw {
public:
    ~CTempoToolFreeDraw() override = default;
    void Apply(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick) override;
};

class CTempoToolLineDraw final : public CGridToolLineDraw {
public:
    ~CTempoToolLineDraw() override = default;
    void Apply(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick, int endX, int endY) override;
};

class CTempoToolErase final : public CGridToolErase {
public:
    ~CTempoToolErase() override = default;
    void Apply(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick) override;
};

// One tempo edit as the tools make it: the entries from `fromTick` through `thruTick` are cut
// from a copy of the view's tempo map, `entries` ({tempo, tick}) inserted in order, and the copy
// swapped into the project as one undo step. FALSE when nothing changed (no record could be made,
// recording runs, or an insert failed: then message 17146 and the project is as it was).
struct TempoPoint {
    std::int32_t tempo;
    std::int32_t tick;
};
BOOL ApplyTempoEdit(CTempoView* view, std::int32_t fromTick, std::int32_t thruTick,
                    const std::vector<TempoPoint>& entries);
