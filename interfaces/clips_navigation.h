// The scroll and zoom services that the clips pane offers the project navigator: what it shows
// (its left and right edge times and its first and last rows) and the requests that move it there.
// The clips pane implements it; the navigator reaches the pane of its document's track view only
// through this interface. Times are 48.16 ticks; rows are the track view's rows (folders and
// tracks). User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class IClipsNavigation {
public:
    // The times at the pane's left and right edges and its first and last shown rows; FALSE
    // when an output is missing or the rows cannot be had.
    virtual BOOL GetVisibleRange(std::int64_t* left, std::int64_t* right, int* firstRow, int* lastRow) = 0;
    // The number of minimum-height rows that fit the pane's height, less one.
    virtual int GetPageRowCount() = 0;
    // Scrolls so that the time is at the pane's left edge.
    virtual void ScrollToTime(std::int64_t time) = 0;
    // Scrolls so that the row is the pane's top row.
    virtual void ScrollToRow(int row) = 0;
    // Zooms horizontally so that the time range fills the pane.
    virtual void ZoomToTimeRange(std::int64_t start, std::int64_t end) = 0;
    // Resizes the rows so that rows first to last fill the pane.
    virtual void ZoomRows(int first, int last) = 0;
    // Resizes the rows stepwise from the current range until rows first to last are shown, then
    // scrolls to the first.
    virtual void FitRowsToRange(int first, int last, int currentFirst, int currentLast) = 0;

protected:
    ~IClipsNavigation() = default;
};
