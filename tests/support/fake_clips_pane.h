// A clips pane for the track view's tests: answers the rows a test lays out, hands zoom-drag
// steps to a step function the test supplies (the track view's own one, usually), and records
// the notices and commands it gets. Test thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/clips_pane.h"
#include "platform/ui/win_types.h"

namespace vexil_test {

// Answers the pane's queries from public fields that a test fills in directly, and turns the calls
// it receives into lists, flags and counters for the test to read back. Hit testing, row
// rectangles and the scale-row fill share one row vector, so a single layout serves all three. The
// first two also apply firstRow to convert between vector index and row number.
class FakeClipsPane : public IClipsPane {
public:
    int HitTestRow(int y, int* zone) override {
        // Rows are half-open: with tops 0 and 20 and heights of 20, y = 20 belongs to the second
        // row. Where rows overlap, the earlier one wins.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (y >= rows[i].top && y < rows[i].top + rows[i].height) {
                if (zone) *zone = kZoneBody;
                return static_cast<int>(i) + firstRow;
            }
        }
        if (zone) *zone = kZoneNone;
        return -1;
    }
    BOOL GetRowRect(int row, RECT* out) override {
        // Reverses the hit test's numbering: with firstRow 5, row 7 is rows[2], while row 4 gives
        // -1 and fails with out untouched.
        const int i = row - firstRow;
        if (i < 0 || i >= static_cast<int>(rows.size()) || !out) return FALSE;
        *out = RECT{0, rows[i].top, width, rows[i].top + rows[i].height};
        return TRUE;
    }
    void NotifyScroll(int code, int kind) override { scrollNotices.push_back({code, kind}); }
    std::int64_t GetFirstVisibleTime() override { return firstTime; }
    double GetTimeScale() override { return timeScale; }
    BOOL FillScaleRows(std::vector<ClipsScaleRow>* out) override {
        // Counted before the checks, so refused fills show up too.
        ++fills;
        if (failFill || !out) return FALSE;
        *out = rows;
        return TRUE;
    }
    void ZoomRowByDrag(POINT start, POINT last, POINT current) override {
        ++zoomSteps;
        // Calling an empty std::function would throw, so a test without a step function just gets
        // the count.
        if (zoomStep) zoomStep(start, last, current);
    }
    void InvalidateRow(int row) override { invalidatedRows.push_back(row); }

    void SetZoomDragState(BOOL d) override { zoomDragging = d; }
    BOOL IsZoomDragging() override { return zoomDragging; }
    void OnTransportStarted() override { ++transportStarts; }
    void OnTransportStopped() override { ++transportStops; }
    // Each drop replaces the previous list, and the drop point is ignored.
    void DropFiles(const std::vector<std::u16string>& paths, POINT) override { dropped = paths; }
    COleDropTarget* GetClipDropTarget() override { return nullptr; }

    BOOL OnToolCommand(UINT id) override {
        // Recording a command does not make it active; that answer comes from activeTools alone.
        toolCommands.push_back(id);
        return TRUE;
    }
    BOOL IsToolCommandActive(UINT id) override {
        return std::find(activeTools.begin(), activeTools.end(), id) != activeTools.end();
    }
    BOOL IsBlocked() override { return blocked; }
    void GetDisplayOptions(ClipsPaneOptions* out) override {
        if (out) *out = options;
    }
    void SetDisplayOptions(const ClipsPaneOptions& o) override {
        options = o;
        ++optionSets;
    }

    std::vector<ClipsScaleRow> rows;
    int firstRow = 0;
    int width = 400;
    std::int64_t firstTime = 0;
    double timeScale = 10.0 / (960.0 * 65536.0);
    BOOL failFill = FALSE;
    std::function<void(POINT, POINT, POINT)> zoomStep;
    std::vector<std::pair<int, int>> scrollNotices;
    std::vector<int> invalidatedRows;
    std::vector<UINT> toolCommands;
    std::vector<UINT> activeTools;
    std::vector<std::u16string> dropped;
    BOOL zoomDragging = FALSE;
    BOOL blocked = FALSE;
    ClipsPaneOptions options;
    int optionSets = 0;
    int fills = 0, zoomSteps = 0, transportStarts = 0, transportStops = 0;
};

}  // namespace vexil_test
