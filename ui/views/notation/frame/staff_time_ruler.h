// CStaffTimeRulerWnd: the strip above a staff view frame's staves. Aligned with the view's laid-
// out measures (it keeps no layout of its own), it shows in its top band the project's markers,
// the loop range and the now marker, in its measure band the measure numbers with a tick per
// beat, and in its lowest band the project's time selection. In the lowest band a click moves the
// project's now time (not while recording) and a drag selects that time range over the view's
// tracks, and with Shift or Ctrl a click there moves the nearer end of the selection to it. In
// the top band the now marker (not while the transport runs), a marker and the
// shuttle and loop edges (not while recording) are dragged to a time, shown by an inverted line
// across the frame; a range edge clicked without dragging moves the now time there; a click on
// an empty place selects the span between the markers around it (narrowed to the shuttle or loop
// range inside it); Delete removes the marker under the pointer. The cursor tells a handle under
// the pointer and what a drag takes. Escape ends a drag without a change. Adding, copying and editing markers and the context menu are not offered yet.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

class CStaffView;

class CStaffTimeRulerWnd final : public CWnd {
public:
    CStaffTimeRulerWnd();
    ~CStaffTimeRulerWnd() override;

    // A child window of the frame with an empty title.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetView(CStaffView* view) { m_view = view; }
    CStaffView* GetView() const { return m_view; }
    // The line height of the shared interface font times 3/2 plus 5/4, and two borders.
    static int GetHeight();
    // The bands, in client coordinates: the top band's bottom, the measure band, the selection
    // band's top.
    static int TopBandBottom();
    static int MeasureBandTop(int clientBottom);
    static int MeasureBandBottom(int clientBottom);
    static int SelectionBandTop(int clientBottom);
    // The x in the ruler of a time (whole ticks): the view's x of it, scrolled.
    int XOfTick(std::int32_t tick) const;
    BOOL IsDragging() const { return m_dragging; }
    // Delete and Escape typed into the ruler are its own, before any accelerator sees them.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void OnPaint();
    void OnLButtonDown(UINT flags, int x, int y);
    void OnMouseMove(UINT flags, int x, int y);
    void OnLButtonUp(UINT flags, int x, int y);
    void OnCancelMode();
    // The time under x, snapped when the view snaps.
    std::int32_t TimeAt(int x) const;
    void InvertSpan(std::int32_t from, std::int32_t to);
    // Top band hit tests at x; the range tests set m_dragEdge.
    int MarkerAt(int x) const;
    bool OnNowMarker(int x) const;
    bool OnShuttleEdge(int x);
    bool OnLoopEdge(int x);
    void DrawDragLine(int x);
    void SelectSpanAround(std::int32_t t);
    void MoveShuttleEdge(std::int32_t t);
    void MoveLoopEdge(std::int32_t t);
    void SetNowAndAux(std::int32_t t);
    void SelectSpan(std::int32_t from, std::int32_t to);
    int UsableRight() const;

    std::int32_t m_dragStart = 0;
    std::int32_t m_dragEnd = 0;
    BOOL m_dragging = FALSE;
    int m_pressX = 0;
    CStaffView* m_view = nullptr;
    int m_dragEdge = 0;
    // A press in the selection band holds the capture.
    bool m_selecting = false;
};
