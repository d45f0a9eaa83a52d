// CNoteTool: the base of the mouse tools of the note grids (select, draw, erase, scrub, line).
// Beside CTool's modifier latches and buttons it keeps the press point, the drag offset used by
// relative snapping, one audition note that sounds on the track's output while a note is dragged,
// and the position display under the cursor. The grid view owns its current tool and routes its
// mouse, timer and key messages to it; the view argument is always that grid.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "model/events/event.h"
#include "ui/views/clips/base/tool.h"

class CNoteGridView;
class CTrack;

class CNoteTool : public CTool {
public:
    // Tool ids the frame reads to check its buttons.
    static constexpr std::int32_t kSelectId = 100, kDrawId = 200, kEraseId = 300, kScrubId = 400,
                                  kLineId = 500;
    // Release flags that are not mouse flags: end the gesture changing nothing, or end it by
    // deleting what is being dragged.
    static constexpr UINT kCancelCode = 0xFFFE;
    static constexpr UINT kDeleteCode = 0xFFFF;
    // Movement of at most this many pixels each way does not start a drag while snapping is on.
    static constexpr int kDragThreshold = 3;

    CNoteTool(std::int32_t id, HCURSOR cursor);
    ~CNoteTool() override;

    void OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnRButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonDblClk(CWnd* view, UINT flags, POINT point) override;
    void OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    void OnRButtonUp(CWnd* view, UINT flags, POINT point) override;

    // Stops the audition note when it sounds, then sounds a copy of the note on the track's
    // output. Nothing without a track.
    void AuditionNote(CTrack* track, const CEvent& note);
    // Sends the audition note's note-off when it sounds: to the track's output, or without a
    // track (one that left the project meanwhile) to the port and channel it sounded on.
    void StopAudition(CTrack* track);
    bool IsAuditionSounding() const { return m_audition.GetVelocity() != 0; }

    // The tick a tool works at for client x: snapped, and with relative snapping moved by the
    // drag offset so that material keeps its distance from the grid.
    std::int32_t ToolTickAtX(CNoteGridView* view, int x) const;
    // One auto-scroll step for a point outside the client rectangle: scrolls through the
    // splitter and reports the shift of the picture in dx and dy (0 when nothing scrolled).
    void AutoScrollStep(CNoteGridView* view, const RECT& client, int x, int y, int* dx, int* dy);
    // Whether a point lies within the drag threshold of the reference while snapping is on.
    static bool WithinDragThreshold(CNoteGridView* view, POINT from, int x, int y);
    // Waits while the button is held still, then posts a move so that scrolling repeats.
    static void HoldForScroll(CNoteGridView* view);

    POINT GetPressPoint() const { return m_press; }
    int GetDragOffset() const { return m_dragOffset; }

    static CNoteGridView* Grid(CWnd* view);

protected:
    static void SendNote(CTrack* track, const CEvent& note);
    static bool AltDown();

    int m_dragOffset = 0;
    POINT m_press{-1, -1};
    CEvent m_audition;
    std::int32_t m_auditionPort = -1;
    std::int32_t m_auditionChannel = 0;
};
