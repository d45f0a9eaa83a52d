// The track view frame's two splitters. CTrackFrameOuterSplitter holds the navigator above the
// inner splitter and has no behaviour of its own. CTrackFrameSplitterWnd is the inner splitter:
// four rows (header and time ruler, video, tracks, buses) by two columns (strips, timelines). It
// draws the track scale inside the bar between the columns beside the track row, and hands the
// scale the paint and the mouse there; the bus row's scroll bar scrolls the bus pane. The frame's
// hooks place its buttons and faders after every layout and take double-clicks on its bars.
// User-interface thread only.
#pragma once

#include <memory>

#include "interfaces/clips_pane.h"
#include "ui/framework/views/flat_splitter.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/views/track/tv_track_scale.h"

class CTVStateManager;

class CTrackFrameOuterSplitter : public CFlatSplitterWnd {};

class CTrackFrameSplitterWnd : public CSplitterWndEx {
public:
    // The bar between the columns while the scale is shown, and while it is hidden.
    static constexpr int kScaleBarWidth = 27;
    static constexpr int kPlainBarWidth = 6;
    static constexpr int kRowBarHeight = 5;
    // The row of the bus strips and bus lanes.
    static constexpr int kBusRow = 3;

    CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDblClkHook* dblClkHook);
    ~CTrackFrameSplitterWnd() override;

    // The clips pane at row 2, column 1, or null.
    IClipsPane* GetClipsView() const;
    // Gives the scale the clips pane; 1.
    BOOL AttachScale();
    void SetStateManager(CTVStateManager* manager) { m_scale->SetStateManager(manager); }

    void SetScaleShown(BOOL shown);
    BOOL IsScaleShown() const { return m_scaleShown; }
    // The scale's label mode, kept for the window-state record.
    int GetScaleValue() const { return m_scale->GetLabelMode(); }
    void SetScaleValue(int value) { m_scale->SetLabelMode(value); }
    void SetVideoRowFlag(int value) { m_videoRowFlag = value; }
    int GetVideoRowFlag() const { return m_videoRowFlag; }
    CTrackScale* GetScale() const { return m_scale.get(); }
    BOOL IsScaleDragging() const { return m_scaleDragging; }

    // Invalidates the part of the scale beside a track row (a negative row: the whole scale).
    void InvalidateScaleRow(int row);
    // Invalidates the scale with its top and bottom moved by the given amounts.
    void InvalidateScaleRange(int topChange, int bottomChange);

    // After a scroll or a change of rows: lays the panes out again and repaints them. With a
    // track row (a paste onto it, or onto new rows below the last), the track row's panes and the
    // scale are repainted from that row's top down, where rows moved or came in; with a negative
    // row (or a row the clips pane cannot place) every pane and the whole scale.
    void ScrollPanes(int row);

    void RecalcLayout() override;
    // Inside the scale's rectangle, shown, over an audio row.
    BOOL IsOnScale(POINT point);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void invalidateScale(const RECT& rect);

    std::unique_ptr<CTrackScale> m_scale;
    BOOL m_scaleDragging = FALSE;
    BOOL m_scaleShown = TRUE;
    int m_videoRowFlag = 0;
};
