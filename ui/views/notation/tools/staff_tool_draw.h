// CStaffToolDraw: the staff view's pen. What it enters is the palette's button: notes of the
// entry value, or chord symbols, hairpins and pedal marks. A press on an empty place starts a
// new item, a press on a note or a mark picks it up to move it (with Ctrl, to place a copy); a
// pressed mark also chooses its palette button and becomes the template of the next marks of
// its kind. While the button is held a preview follows the pointer at the snapped place (a note
// head, heard as it moves, or an inverted frame round a mark's box); the release makes one
// undoable edit (a new pedal mark also its pedal-up two beats later). Escape cancels a drag,
// Delete removes the pressed item. On a tablature staff a press on an empty string place starts
// a fret number there (the fret of the string's last number before it, else the open string);
// pushing the pointer up or down steps the fret, and the release enters the note. A press on an
// existing number drags it the same way (with Alt held, up and down across the strings at its
// pitch) and the release moves the note to the shown string and fret as one undo step; with
// Ctrl the release enters a copy there instead. Lyrics and
// dynamics are moved the same way; new ones are typed in place, which the pen does not offer
// yet. User-interface thread only.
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
    // Saves the picture under a note preview's strip; answers the place's column (layout x).
    std::int32_t SaveGhostStrip(CStaffView* view, const notation::StaffHit& hit);
    // The dragged tablature number's preview: the fret number in the playing colour, heard.
    void ShowTabGhost(CStaffView* view, const notation::StaffHit& hit);
    // A move while a tablature number is dragged: the first sets the reference height, later
    // ones above it raise the fret by one and below it lower it, one step per 150 ms at most.
    // With Alt the pointer runs over the tablature staff and the number goes to the string it
    // comes to, keeping its pitch.
    void TrackTabDrag(CStaffView* view, int x, int y);
    // The box a mark's preview frames (layout left, top, width, height) and its inverted frame.
    RECT MarkGhostRect(CStaffView* view, const notation::StaffHit& hit) const;
    void DrawGhostFrame(CStaffView* view);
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
    // A mark's preview frame is drawn.
    bool m_frameShown = false;
    // Dragging a tablature number: 0 none, 1 by frets, 2 across the strings.
    std::int32_t m_tabDragMode = 0;
    // The millisecond count of the last fret step and the drag's reference height (-1: unset).
    std::uint32_t m_tabStepTime = 0;
    std::int32_t m_tabDragY = -1;
};
