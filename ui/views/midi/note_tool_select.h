// CNoteToolSelect: the arrow of the note grids. A click selects the note under it (Shift or Ctrl
// add, Ctrl on a selected note deselects it); a press on empty space draws a band that selects
// the notes inside it; a press on a note followed by a drag (or a 300 ms hold) moves every
// selected note by a snapped time offset and a pitch offset, or copies them when Ctrl is down at
// the release, as one drag-and-drop edit. Shift constrains the drag to time or pitch by the part
// of the note pressed. While the frame's zoom button is down the band zooms to the marked area
// and a click zooms one step in (Alt: out). Delete during a drag deletes the selection; Esc ends
// any gesture without an edit. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/views/midi/note_tool.h"

class CStream;

class CNoteToolSelect : public CNoteTool {
public:
    enum State { kIdle = 0, kPending = 1, kDragging = 2, kBand = 3 };
    static constexpr UINT_PTR kHoldTimer = 1;
    static constexpr UINT kHoldMs = 300;

    CNoteToolSelect();
    ~CNoteToolSelect() override;

    void SetCursor() override;
    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnRButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnCancel(CWnd* view) override;
    void OnControlKey(CWnd* view, int ctrlDown) override;
    void RefreshFromCursor(CWnd* view, int x) override;
    void OnTimer(CWnd* view, UINT_PTR timerId) override;

    // Inverted outlines: drawing one twice takes it away again.
    void DrawRubberBand(CNoteGridView* view, const RECT& r);
    void DrawDragGhost(CNoteGridView* view, const RECT& r);

    State GetState() const { return m_state; }
    const RECT& GetRect() const { return m_rect; }

private:
    void endBand(CNoteGridView* view, UINT flags, int x, int y, bool* changed);
    void endDrag(CNoteGridView* view, UINT flags, int x, int y);
    void zoomTo(CNoteGridView* view, const RECT& band, bool* changed);
    void selectInBand(CNoteGridView* view, const RECT& band, bool ctrl, bool* changed);

    State m_state = kIdle;
    RECT m_rect{0, 0, 0, 0};
    POINT m_grab{0, 0};
    int m_startLeft = 0;
    int m_startTop = 0;
    HCURSOR m_moveCursor = nullptr;
    HCURSOR m_copyCursor = nullptr;
    HCURSOR m_zoomCursor = nullptr;
    bool m_wasSelected = false;
    bool m_allowH = true;
    bool m_allowV = true;
    bool m_ghostShown = false;
    bool m_changed = false;
};
