// CEnvelopeCtl: the gain-curve control of the fade and crossfade dialogs. It shows a curve as a
// polyline of points (curve units, x rising) and lets the user drag a point, click on a line to
// insert one and drop a point onto a neighbour to delete it. The owner fills the points before
// the window is made and reads them after the dialog has closed. CEnvelopeCtlCreator hands the
// control out to the fade commands. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/grow_buf.h"
#include "interfaces/fade_curve_control.h"
#include "platform/ui/wnd.h"

class CEnvelopeCtl : public CWnd, public IFadeCurveControl {
public:
    static constexpr UINT kEditCursor = 1357;
    // Distance in pixels within which the pointer is on a line or a point.
    static constexpr int kSlop = 3;

    CEnvelopeCtl(std::int32_t yMin, std::int32_t yMax, BOOL noInsert, BOOL mirror);
    ~CEnvelopeCtl() override;

    // The points of a stock gain curve (kinds 0..7) spread over 0..the curve scale; any other
    // kind leaves the points as they are.
    void BuildFadeCurvePoints(std::int32_t kind) override;
    std::vector<FadeCurvePoint> GetPoints() const override;
    // Makes the window in place of the dialog's control `frameId`.
    BOOL AttachToDialog(HWND__* dialog, int frameId) override;

    // x range from the first and last points, then a full repaint.
    void RefreshRange();
    CPointArray& Points() { return m_points; }
    const RECT& PlotRect() const { return m_plot; }
    std::int32_t HoverSegment() const { return m_hoverSegment; }
    std::int32_t ActivePoint() const { return m_activePoint; }

    // Refuses points out of x order, fewer than two points or a curve without width; takes the
    // placeholder control's place.
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    // Curve units and client pixels.
    int XToPixel(std::int32_t x) const;
    int YToPixel(std::int32_t y) const;
    std::int32_t PixelToX(int px) const;
    std::int32_t PixelToY(int py) const;

protected:
    // Opens one zero-filled point at the index; false when the memory cannot be had.
    virtual bool InsertPointAt(int index) { return m_points.InsertAt(index, 1); }

private:
    void OnPaint();
    void OnNcPaint();
    void OnMouseMove(POINT at);
    void OnLButtonDown(POINT at);
    void OnLButtonUp(POINT at);
    void EndDrag();
    void Hover(POINT at);
    void ConfinePointer();
    bool HasCapture() const;
    bool NearPoint(POINT at, int index) const;

    CPointArray m_points;
    std::int32_t m_xMin = 0;
    std::int32_t m_xMax = 0;
    std::int32_t m_yMin;
    std::int32_t m_yMax;
    BOOL m_noInsert;
    BOOL m_mirror;
    HCURSOR m_editCursor = nullptr;
    std::int32_t m_hoverSegment = -1;
    std::int32_t m_activePoint = -1;
    std::int32_t m_segment[4] = {0, 0, 0, 0};
    RECT m_plot{0, 0, 0, 0};
    std::int32_t m_scale;
};

class CEnvelopeCtlCreator final : public IFadeCurveControlCreator {
public:
    // A fade's control; a crossfade's also draws the mirrored (fading-out) curve.
    std::unique_ptr<IFadeCurveControl> CreateFadeCurveControl(std::int32_t minimum, std::int32_t maximum,
                                                              BOOL crossfade) override;
};
