// CRectTracker: a rectangle the user moves by its middle or resizes by eight handles (corners
// and sides), with the hit tests, the handle geometry and the tracking loops that run while the
// left button is held. Track and TrackRubberBand take the mouse capture and take and dispatch the
// thread's messages themselves until the button is released (TRUE), or Escape, the right button
// or a lost capture cancels (FALSE, the rectangle put back). Every step of the drag goes through
// the overridable AdjustRect, DrawTrackerRect and OnChangedRect. Client coordinates of the window
// tracked in. User-interface thread only.
#pragma once

#include "platform/ui/gdi_types.h"
#include "platform/ui/win_types.h"

class CDC;
class CWnd;

class CRectTracker {
public:
    enum StyleFlags : UINT {
        solidLine = 1,
        dottedLine = 2,
        hatchedBorder = 4,
        resizeInside = 8,
        resizeOutside = 16,
        hatchInside = 32,
    };
    enum TrackerHit : int {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8,
    };

    CRectTracker() = default;
    CRectTracker(const RECT& rect, UINT style) : m_rect(rect), m_nStyle(style) {}
    CRectTracker(const CRectTracker&) = delete;
    CRectTracker& operator=(const CRectTracker&) = delete;

    // Draws the drag frame of a step: inverted dotted lines by default.
    virtual void DrawTrackerRect(const RECT* rect, CWnd* clipTo, CDC* dc, CWnd* wnd);
    // Keeps the rectangle at least m_sizeMin (the moved sides give way) unless inversion is
    // allowed in the running loop.
    virtual void AdjustRect(int handle, RECT* rect);
    // After each change of m_rect during a drag; `old` is the rectangle before the step.
    virtual void OnChangedRect(const RECT& old);
    // Bit i set: handle i is offered. Side handles are left out while the side is too short to
    // hold them beside the corners.
    virtual UINT GetHandleMask() const;
    virtual ~CRectTracker() = default;

    // The handle or middle under the point (client coordinates), hitNothing outside.
    int HitTest(POINT point) const;
    // The hit as it acts on the normalised rectangle (a handle of an inverted rectangle is the
    // mirrored one).
    int NormalizeHit(int hit) const;
    // The normalised rectangle with its outside handles and hatched border.
    void GetTrueRect(RECT* out) const;
    // A handle's rectangle; FALSE for a handle not in the mask.
    BOOL GetHandleRect(int handle, RECT* out) const;

    // A move or resize from the handle under the point. FALSE when nothing was hit or the drag
    // was cancelled.
    BOOL Track(CWnd* wnd, POINT point, BOOL allowInvert = FALSE, CWnd* clipTo = nullptr);
    // A new rectangle from the point to the release; FALSE when cancelled or left empty.
    BOOL TrackRubberBand(CWnd* wnd, POINT point, BOOL allowInvert = TRUE);

    RECT m_rect{0, 0, 0, 0};
    SIZE m_sizeMin{0, 0};
    int m_nHandleSize = 4;
    UINT m_nStyle = 0;
    RECT m_rectLast{0, 0, 0, 0};
    SIZE m_sizeLast{0, 0};
    BOOL m_bErase = FALSE;
    BOOL m_bFinalErase = FALSE;

protected:
    BOOL RunLoop(CWnd* wnd, int handle, POINT start, BOOL allowInvert, CWnd* clipTo);
    // Which sides of the rectangle a handle moves: left, top, right, bottom.
    static void HandleSides(int handle, bool* left, bool* top, bool* right, bool* bottom);

    BOOL m_bAllowInvert = FALSE;
};
