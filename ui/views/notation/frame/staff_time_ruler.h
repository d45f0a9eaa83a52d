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
// range inside it); Delete removes the marker under the pointer. Ctrl+click on an empty place, or
// a marker dragged or clicked with Ctrl, adds a marker (a copy of the pressed one), named by the
// marker dialog while the transport stands and automatically while it runs; a right click on a
// marker edits it in that dialog; the context menu elsewhere is menu 163. Tab, or the context
// menu, while a handle is pressed takes the next kind of handle under the pointer. Dragging past
// either end scrolls the row a beat at a time while the button is held. The cursor tells a handle
// under the pointer and what a drag takes, and the frame's position read-out the time under it.
// Escape ends a drag without a change.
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
    void OnRButtonDown(int x, int y);
    // A right click, Shift+F10 or the menu key at a client point: with the capture the next kind
    // of handle, on a marker the marker dialog, elsewhere menu 163 for the main window.
    void OnContextMenuAt(POINT point);
    // The pressed handle becomes the next kind under the pointer (now marker, marker, shuttle,
    // loop, in turn after the current one).
    void CycleHandle();
    // A marker at t, a copy of marker copyOf when that is one: named by the marker dialog while
    // the transport stands (Cancel adds none), automatically while it runs. One undo step.
    void AddMarkerAt(int copyOf, std::int32_t t);
    // The marker dialog over a copy of marker index; on OK it replaces the marker (one step).
    void EditMarkerAt(int index);
    // A drag past either end of the ruler steps the row a beat; TRUE when it moved. x is brought
    // inside the ruler.
    BOOL AutoScroll(int* x);
    POINT PointerInClient() const;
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
    // A right press that opened the marker dialog takes its button-up with it.
    bool m_swallowRButtonUp = false;
};
