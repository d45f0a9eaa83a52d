// CStaffView: the notation window of a project. It shows its track set as staves, one row of up
// to 32 measures from its start time, scrolls by beats, measures, lines and staves from the
// keyboard, follows the now time, and reacts to the project's update hints. Its factory makes it
// in a staff view frame (staff_view_frame.h), where the first update opens it with the tracks of
// the project's active view; a caller may also make the window and give it a project and tracks
// with Open. User-interface thread.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/containers/ptr_set.h"
#include "foundation/persist/legacy_file.h"
#include "platform/ui/doc_view.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/frame/staff_hit_test.h"
#include "ui/views/notation/frame/staff_paint.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/tools/staff_tool.h"

class CQuorvaneDoc;

namespace notation {
class CStaffDoc;
}

// What the view tells the frame around it (a staff view frame implements it).
class IStaffViewHost {
public:
    // The display point size changed (the zoom control follows).
    virtual void OnStaffPointSize(int size) = 0;
    // The shown tracks changed (the title follows).
    virtual void OnStaffTracksChanged() = 0;

protected:
    ~IStaffViewHost() = default;
};

class CStaffView : public CView, private notation::INotationViewState {
public:
    CStaffView();
    ~CStaffView() override;

    // Joins the project's staff document, builds the fonts and lays out the tracks from the
    // measure that holds the project's now time. FALSE (nothing shown) when the project has a
    // meter the score cannot hold, when no staff document or font set could be made, or when no
    // track is left to show.
    BOOL Open(CQuorvaneDoc* document, std::unique_ptr<notation::TrackSet> tracks);

    // Opens the view, once, with the tracks of the project's active view; a view that cannot open
    // asks its frame to close.
    void OnInitialUpdate() override;
    // The tracks the project's active view reports (its selected tracks) become the track set.
    virtual void ShowTracksOfActiveView();
    // What lies under client point (x, y) of the row (notation::HitTestNotes).
    int HitTest(std::int32_t x, std::int32_t y, notation::StaffHit* hit, bool findExisting, bool altMode) const;
    // The context menu at a client point (a right click, or the menu key with the caret's
    // point): a chord symbol opens its properties dialog and on OK is replaced by the edited
    // chord as one undo step, in the track's stream that covers the chord's time (made when none
    // does), and the edited chord becomes the program's chord template. When no stream can be
    // had, message 17146 and the view closes; when the replacement fails the project is left as
    // it was and message 16256 tells that the chord's stream is a sliced loop clip (which takes
    // no event outside its window), 17146 any other failure. Other items offer nothing yet.
    void OnContextMenuAt(POINT point);
    // The current mouse tool (null: mouse input is ignored).
    CStaffTool* Tool() const { return m_tool.get(); }
    // Asks the frame to close now (WM_CLOSE sent); updates are ignored from then on.
    void RequestCloseNow();
    // The ids of the shown tracks (all, or only the first); TRUE.
    BOOL GetShownTracks(BOOL all, CSet<std::int32_t>* ids) const;

    // The window has both scroll bars.
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnDraw(CDC* dc) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

    // The row moved by a horizontal or vertical scroll code; FALSE when it did not move.
    BOOL ScrollHorizontally(int code, std::int32_t position);
    BOOL ScrollVertically(int code, std::int32_t position);
    // Lays the row out again from the measure of the start time; FALSE when a layout ran.
    BOOL Relayout(std::int32_t trackId);
    void SetTrackSet(std::unique_ptr<notation::TrackSet> tracks);
    // Track choice (command 32818): the track picker over the shown tracks; on OK the picked
    // tracks become the track set, the new-track row adding an unmuted MIDI track at the end as
    // one undo step. Nothing changes on Cancel or when a picked track cannot be had.
    void ChooseTracks();
    // Follows the project's now time (the update hint 14 path).
    void FollowNowTime(std::int64_t now);

    // The view's record in the project's window layout: its parent window's placement, the snap
    // switch, the shared clean-up switches and resolution, top staff, point size, tool and the
    // positions of its tracks.
    BOOL SaveWindowData(CFile* file);
    // Restores a record of either form; placementOnly keeps the tracks, top staff and point size.
    // FALSE, with everything kept, for a record of the wrong size or tag, a short read, tracks
    // that no longer resolve, or a layout already running.
    BOOL LoadWindowData(CFile* file, const GUID& tag, std::uint32_t size, BOOL placementOnly);
    BOOL SnapOn() const { return m_snapOn; }

    // Applies a music font size on screen (outside 7..128: 26), shared with every staff view of
    // the project and saved; the fonts are built again and the row laid out again.
    void SetDisplayPointSize(int size);
    // The point-size commands: one size smaller or larger, with shift to the smallest or
    // largest. FALSE when the size cannot go that way (the command is then disabled).
    BOOL StepPointSize(bool larger, bool shift);
    BOOL CanStepPointSize(bool larger) const;
    // The duration clean-up switches (33009 fill, 33010 trim): inverted in the project's staff
    // document, saved, and announced (0x80CC, 0x80CD) to the project's staff views, which lay
    // their rows out again.
    void ToggleDurationSwitch(bool trim);
    std::int16_t DisplayPointSize() const { return m_displayPointSize; }

    const notation::CNotationLayout& Layout() const { return m_layout; }
    std::int32_t StartTime() const { return m_startTime; }
    std::int32_t ScrollPosition() const { return m_scrollPosition; }
    std::int32_t NowLineX() const { return m_paint.nowLineX; }
    bool IsClosing() const { return m_closing; }
    std::int32_t HorizontalMaximum() const { return m_horizontalMaximum; }

    // Whether the transport plays (a seam until the transport flag reaches the views).
    std::function<bool()> TransportRunning;

private:
    // INotationViewState
    CStream* DraggedEventStream() const override { return nullptr; }
    std::int32_t DraggedEventIndex() const override { return -1; }
    bool NotesSoundNow() const override { return TransportRunning && TransportRunning(); }
    bool IsEventSelected(CStream*, std::int32_t) const override { return false; }
    std::int64_t NowTime() const override { return m_paint.nowTime; }
    void ToggleNowLine(HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height) const override {
        notation::ToggleNowLine(m_paint, dc, x, y, width, height);
    }

    LRESULT OnKeyDown(WPARAM key);
    std::int32_t MeasureOfTick(std::int32_t tick) const;
    std::int32_t EndMeasure() const;
    std::int32_t ClientWidth() const;
    void SetHorizontalScroll(std::int32_t measure);
    void SetVerticalScroll(std::int32_t position);
    // Writes what differs of a scroll bar's range and position; a range always keeps the bar
    // shown, and a maximum below 0 counts as 0.
    void UpdateScrollBar(int bar, std::int32_t minimum, std::int32_t maximum, std::int32_t position);
    void RequestClose();
    IStaffViewHost* Host() const;
    std::unique_ptr<notation::TrackSet> TracksOfActiveView() const;

    CQuorvaneDoc* m_document = nullptr;
    notation::CStaffDoc* m_staffDoc = nullptr;
    bool m_attached = false;
    notation::CNotationLayout m_layout;
    CNotationFonts m_fonts;
    HDC m_measureDC = nullptr;
    notation::NotationView m_view;
    notation::StaffPaintState m_paint;
    std::int32_t m_startTime = 0;
    std::int32_t m_scrollPosition = 0;
    std::int32_t m_horizontalMaximum = 128;
    std::int16_t m_displayPointSize = 26;
    bool m_closing = false;
    BOOL m_snapOn = TRUE;
    // The tool a restored record named, written back while that tool is not built.
    std::uint32_t m_toolKind = 1;
    std::unique_ptr<CStaffTool> m_tool;
    void SelectEraseTool();
    void EditChord(const notation::StaffHit& hit);
    void RouteMouse(UINT message, WPARAM flags, LPARAM point);
};
