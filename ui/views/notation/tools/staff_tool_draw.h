// CStaffToolDraw: the staff view's pen for notes. A press on an empty note place starts a new
// note of the view's entry value, a press on a note picks it up to move it (with Ctrl, to copy
// it); while the button is held a preview head follows the pointer at the snapped place and the
// note under the pen is heard; the release makes one undoable edit. Escape cancels a drag, Delete
// removes the pressed note. User-interface thread only.
#pragma once

#include "platform/ui/gdi.h"
#include "ui/views/notation/draw/row_notes.h"
#include "ui/views/notation/tools/staff_tool.h"

class CStaffToolDraw final : public CStaffTool {
public:
    explicit CStaffToolDraw(CStaffView* view);
    ~CStaffToolDraw() override;

    BOOL UsesPaletteKind() override { return TRUE; }
    // During a drag the preview is shown again at the next move.
    void OnActivate(CStaffView* view) override;
    BOOL ToggleAltMode(CStaffView*, UINT, int, int) override {
        m_altMode = !m_altMode;
        return m_altMode;
    }
    void ClearAltMode() override { m_altMode = FALSE; }
    void SetAltMode() override { m_altMode = TRUE; }
    void OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) override;
    void OnStaffLButtonUp(CStaffView* view, UINT flags, int x, int y) override;

    // The place the preview shows (its event's kind 0: none).
    const notation::StaffHit& ShownHit() const { return m_shownHit; }

private:
    void ShowGhost(CStaffView* view, const notation::StaffHit& hit);
    void EraseGhost(CStaffView* view);
    void Audition(CStaffView* view, const notation::StaffHit& hit, bool on);
    void Redraw(CStaffView* view);
    void Failed(CStaffView* view);

    BOOL m_altMode = FALSE;
    // The press: its event's kind 0 for a new note, else the pressed note.
    notation::StaffHit m_pressHit;
    notation::StaffHit m_shownHit;
    // The note whose copy is placed after a Ctrl+press (kind 0: none).
    notation::StaffHit m_copySource;
    HBITMAP m_ghostBitmap = nullptr;
    RECT m_ghostRect{};
    BOOL m_moved = FALSE;
    BOOL m_scrolledLeft = FALSE;
};
