// Drawing helpers of the grid views: an inverted vertical line that marks a time and moves by
// erasing and redrawing, and the pens and brush of a three-dimensional edge chosen by mode.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

// What the time line needs of its grid view.
class IGridTimeView {
public:
    virtual int TickToPixel(std::int64_t tick) = 0;
    // The pixel of the view's scroll origin, subtracted from a time's pixel.
    virtual int GetScrollOriginPixel() = 0;
    virtual int GetTop() = 0;
    virtual int GetBottom() = 0;

protected:
    ~IGridTimeView() = default;
};

struct GridTimeLine {
    BOOL drawn = FALSE;
    int previousRop = 0;
    IGridTimeView* view = nullptr;
    int x = 0;
};

inline constexpr int kGridLineDraw = 0, kGridLineErase = 1, kGridLineForce = 2;

void GridRubberBandInit(GridTimeLine* line, IGridTimeView* view);
// Mode 0 draws when the line is not drawn, mode 1 erases when it is, mode 2 always inverts.
// Inverting twice restores the picture, so erasing is drawing again at the same place.
void GridRubberBandDraw(GridTimeLine* line, HDC dc, std::int64_t time, int mode);
void GridRubberBandMove(GridTimeLine* line, HDC dc, std::int64_t oldTime, std::int64_t newTime);

// Pens of button highlight, button shadow, window text and screen colour 16; brushes of window
// text and screen colour 16. Init selects the mode's pen (0 highlight, 1 and 3 window text, 2
// colour 16, others highlight) and the colour-16 brush; the destructor selects the previous
// ones again and deletes what it made.
class GridPenSet {
public:
    GridPenSet() = default;
    ~GridPenSet();
    GridPenSet(const GridPenSet&) = delete;
    GridPenSet& operator=(const GridPenSet&) = delete;

    HPEN GetPen(int slot) const { return slot >= 0 && slot < 4 ? m_pens[slot] : nullptr; }

private:
    friend void GridPensInit(GridPenSet* set, HDC dc, int mode);
    int m_mode = 0;
    HDC m_dc = nullptr;
    HPEN m_pens[4] = {};
    HBRUSH m_brushes[2] = {};
    HGDIOBJ m_oldPen = nullptr;
    HGDIOBJ m_oldBrush = nullptr;
};
void GridPensInit(GridPenSet* set, HDC dc, int mode);
