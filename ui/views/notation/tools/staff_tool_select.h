// CStaffToolSelect: the staff view's arrow. A click on a note or chord symbol selects it (the
// selection cleared first unless Shift or Ctrl is held; Ctrl+click on a selected item, released
// without dragging, deselects it); a press elsewhere draws a rubber band whose notes are
// selected (toggled with Ctrl) on release. Dragging a pressed item 3 pixels, or holding it for
// 300 ms, drags the selection: the release moves it (with Ctrl copies it) by the time, row and
// pitch dragged, as one undoable drag-and-drop edit; Delete during the drag deletes the
// selection, Escape cancels. User-interface thread only.
#pragma once

#include <climits>

#include "ui/views/notation/draw/row_notes.h"
#include "ui/views/notation/tools/staff_tool.h"

class CTrkEvtSelection;

class CStaffToolSelect final : public CStaffTool {
public:
    enum : int { kIdle = 0, kPressed = 1, kDragging = 2, kBand = 3 };
    // The view's timer that starts a drag of a held press.
    static constexpr UINT_PTR kDragTimer = 1;

    explicit CStaffToolSelect(CStaffView* view);

    BOOL IsSelectTool() override { return TRUE; }
    BOOL ToggleAltMode(CStaffView*, UINT, int, int) override {
        m_altMode = !m_altMode;
        return m_altMode;
    }
    void ClearAltMode() override { m_altMode = FALSE; }
    void SetAltMode() override { m_altMode = TRUE; }
    void OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffLButtonUp(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffControlKey(CStaffView* view, int down) override;
    void OnStaffTimer(CStaffView* view, UINT_PTR id) override;

    int State() const { return m_state; }
    BOOL DropAllowed() const { return m_dropAllowed; }
    // The band or drag frame in layout coordinates, and whether it is drawn.
    const RECT& Frame() const { return m_frame; }
    bool FrameShown() const { return m_frameShown; }

private:
    void StartDrag(CStaffView* view);
    void ComputeSelectionBox(CStaffView* view);
    void ComputeDragFrame(CStaffView* view);
    void ToggleFrame(CStaffView* view);
    void SelectBand(CStaffView* view, CTrkEvtSelection* selection, bool ctrl);
    void DragTo(CStaffView* view, UINT flags, int x, int y);
    std::int32_t BandCornerY(CStaffView* view) const;

    int m_state = kIdle;
    BOOL m_altMode = FALSE;
    int m_pressCode = 0;
    notation::StaffHit m_pressHit;
    std::int32_t m_anchorDX = 0, m_anchorDY = 0;
    std::int32_t m_anchorTick = 0, m_anchorRow = 0, m_anchorStaff = 0, m_anchorPitch = 0, m_anchorPosition = 0;
    std::int32_t m_currentTick = 0, m_currentRow = 0, m_currentStaff = 0, m_currentPitch = 0,
                 m_currentPosition = 0;
    BOOL m_dropAllowed = FALSE;
    std::int32_t m_selFirstTick = INT_MAX, m_selEndTick = 0, m_selFirstRow = 0x7FFF, m_selLastRow = -32768;
    std::int32_t m_selLowKey = INT_MAX, m_selHighKey = INT_MIN;
    std::int32_t m_topClass = INT_MIN, m_bottomClass = INT_MAX;
    RECT m_frame{};
    bool m_frameShown = false;
    bool m_bandFrame = false;
    BOOL m_wasSelected = FALSE;
    std::int32_t m_snapOffset = -1;
};
