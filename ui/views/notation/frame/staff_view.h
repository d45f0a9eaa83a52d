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
#include <vector>

#include "foundation/containers/ptr_set.h"
#include "foundation/persist/legacy_file.h"
#include "interfaces/notation_playback.h"
#include "platform/ui/doc_view.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/frame/staff_hit_test.h"
#include "ui/views/notation/frame/staff_paint.h"
#include "ui/views/notation/frame/staff_palette.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/tools/staff_tool.h"

class CFretControlBar;
class CQuorvaneDoc;

// The palette's note values (whole .. thirty-second), the dot and the triplet switch.
inline constexpr UINT kCmdStaffValueWhole = 32995;
inline constexpr UINT kCmdStaffValueThirtySecond = 33000;
inline constexpr UINT kCmdStaffDot = 33001;
inline constexpr UINT kCmdStaffTriplet = 33002;
// The snap switch (with Shift the snap choice), and the snap choice itself.
inline constexpr UINT kCmdStaffSnap = 32816;
inline constexpr UINT kCmdStaffSnapSettings = 32956;
// The rhythm clean-up switches: notes lengthened to fill up to the next, and cut where it begins.
inline constexpr UINT kCmdStaffDurationFill = 33009;
inline constexpr UINT kCmdStaffDurationTrim = 33010;

class ISnapChoice;
// The snap dialog every staff view opens (the program registers it at start-up); without one
// the snap choice opens nothing.
void SetStaffSnapChoice(ISnapChoice* choice);
ISnapChoice* GetStaffSnapChoice();

namespace notation {
class CStaffDoc;
}

// What the transport calls when playback starts or stops: posts the now-highlight message
// (flag, time) to every staff view there is, in a project frame or a floating one, and tells
// every fretboard pane. The program registers one at start-up (SetNotationPlayback).
class CNotationPlayback final : public INotationPlayback {
public:
    void PostStaffViewCommand(BOOL flag, std::int32_t time) override;
    void BroadcastToAll(BOOL clear) override;
};

// What the view tells the frame around it (a staff view frame implements it).
class IStaffViewHost {
public:
    // The display point size changed (the zoom control follows).
    virtual void OnStaffPointSize(int size) = 0;
    // The shown tracks changed (the title follows).
    virtual void OnStaffTracksChanged() = 0;
    // The length of the notes the pen places changed (the duration box follows).
    virtual void OnStaffEntryLength(std::int32_t ticks) = 0;
    // The snap length changed or the snap switch (the snap read-out follows).
    virtual void OnStaffSnapLength(std::int32_t ticks, BOOL snapOn) = 0;
    // The resolution shown (0 quarter .. 3 thirty-second; the resolution combo follows).
    virtual void OnStaffResolution(int resolution) = 0;
    // The position read-out's text (the time, and the pitch over a note place).
    virtual void OnStaffPosition(const CString& text) = 0;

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
    // What lies under client point (x, y) of the row (notation::HitTestNotes); with snap the
    // place's time is rounded to the view's snap length (SnapTicks when SnapActive, else 1).
    int HitTest(std::int32_t x, std::int32_t y, notation::StaffHit* hit, bool findExisting, bool altMode,
                bool snap = false) const;

    // What the draw tool inserts: the note value in thirty-seconds (x 3/2 dotted), the onset of
    // the entry point in thirty-seconds, the grid (32 plain, 48 triplets), the length in ticks,
    // the channel (0..15) and the velocity.
    struct NoteEntry {
        std::int32_t value = 8;
        std::uint8_t offset = 0;
        bool dotted = false;
        bool showDot = false;
        std::uint8_t gridBase = 32;
        std::int32_t length = 960;
        std::uint8_t channel = 0;
        std::uint8_t velocity = 100;
    };
    const NoteEntry& Entry() const { return m_entry; }
    // The palette's last note value as log2 of a whole note's fraction (0 whole .. 5
    // thirty-second); a mark button keeps it.
    std::int32_t EntryExponent() const { return m_entryExponent; }
    // The palette's current button: the kind the pen inserts and its note value's exponent (-1
    // for a mark).
    std::uint8_t PaletteKind() const {
        return m_paletteButton ? m_paletteButton->GetEventKind() : std::uint8_t{CEvent::NOTE};
    }
    std::int32_t PaletteExponent() const { return m_paletteButton ? m_paletteButton->GetDurationExponent() : -1; }
    // A mark button (33003 lyric, 33004 chord, 33005 dynamic, 33007 hairpin, 33008 pedal)
    // becomes the palette's button; the note entry stays as it is.
    void SelectMarkButton(UINT command);
    // The MIDI channel (0..15) of the pen's next notes and pedal marks.
    void SetEntryChannel(std::uint8_t channel) { m_entry.channel = static_cast<std::uint8_t>(channel & 0x0F); }
    // The note value of the exponent becomes the entry (dot and triplet as the entry holds them),
    // the snap follows it, and the tool replays the pointer.
    void SelectValueButton(std::int32_t exponent);
    // The value commands: a plain value (dot and triplet cleared, the snap follows it); the dot
    // and the triplet switch, never both at once.
    void ChooseValue(std::int32_t exponent);
    void ToggleDot();
    void ToggleTriplet();
    // A length typed into the duration box: the next notes take it, the value button stays.
    void SetEntryLength(std::int32_t ticks);
    // The resolution combo's choice: another resolution is stored in the shared settings, saved,
    // and every staff view of the project lays out again (0x80CB).
    void ChooseResolution(int resolution);
    // The position read-out for the place under the pointer: its time, and over an empty note
    // place its pitch spelled in the key there ("time  name (number)"). Only a changed time or
    // pitch rewrites the text.
    // Over the view's time ruler the place is taken at the view's top, and no pitch is shown.
    void UpdatePositionReadout(bool snap);
    // The position read-out shows the time, without a pitch (a ruler drag's end).
    void ShowPositionTime(std::int32_t time);
    // A text of the frame's fretboard pane for the position read-out; the view's next own
    // read-out writes its text again.
    void ShowPositionText(const CString& text);
    // The snap length of the entry's grid: with units -1 the onset (at most a quarter) and the
    // value decide; two thirds of it on a triplet grid.
    std::int32_t EntrySnapTicks(std::int32_t units) const;
    // A tool picked an item (hit code kind): its onset and, for a note, its value, length,
    // channel and velocity become the entry, the palette's value chosen by the length.
    void PickUpEntry(int kind, const notation::StaffHit& hit);
    std::int32_t SnapTicks() const { return m_snapTicks; }
    BOOL SnapActive() const { return m_snapActive; }
    // The snap choice, opened at the screen point (null: the dialog's own place). A confirmed
    // choice turns snapping on with the chosen length, but never more than a quarter note: the
    // staves snap no coarser. Cancel changes nothing.
    void ChooseSnap(const POINT* position);
    // The event the draw tool drags (drawn in the dragged colour); a null stream for none.
    void SetCurrentEvent(CStream* stream, std::int32_t index);
    // The measure number, in the project, of the row's first measure.
    std::int32_t StartMeasure() const { return MeasureOfTick(m_startTime); }
    // A tool's drag left the window: one step left, right, up or down. TRUE when the row moved.
    BOOL ScrollForDrag(int dx, int dy);
    // x (layout) of a tick in the row; outside it the x just outside the visible part.
    std::int32_t TimeToLayoutXOrEdge(std::int32_t tick) const;
    // The ids of the shown tracks in their order.
    std::vector<std::int32_t> ShownTrackIds() const;
    // The time at client x of the row (the place's time of the hit test, rounded to the snap
    // with snap).
    std::int32_t XToTick(std::int32_t x, bool snap) const;
    // While the scrub tool's button is held, the notes it sounds are drawn as playing ones.
    void SetScrubbing(bool on) { m_scrubbing = on; }
    bool Scrubbing() const { return m_scrubbing; }
    // Redraws the notes that sound at either time in their colour for now time `now` (only the
    // marks when no note changed).
    void RedrawScrub(HDC dc, std::int64_t oldNow, std::int64_t now, bool marksOnly);
    // The cursors the tools share: refused, move and insert.
    HCURSOR RefusedCursor() const { return m_cursors[0]; }
    HCURSOR MoveCursor() const { return m_cursors[1]; }
    HCURSOR InsertCursor() const { return m_cursors[2]; }
    // The pen's cursors over the tablature staff: hovering, placing a new number, moving one.
    HCURSOR TabHoverCursor() const { return m_cursors[3]; }
    HCURSOR TabInsertCursor() const { return m_cursors[4]; }
    HCURSOR TabMoveCursor() const { return m_cursors[5]; }
    // The pressed-mouse ends: the left-button-up routing with a cancel (0xFFFE) or delete
    // (0xFFFF) flag while the view holds the capture.
    void EndDrag(UINT flags);
    // The tool commands (32810 select, 32812 scrub, 32813 erase, 32814 draw): any drag is
    // cancelled, the tool made anew and activated, its status text shown. FALSE for a tool that
    // is not built.
    BOOL SelectTool(UINT command);
    // While the view holds the capture the tool sees a move to the pointer's place (a changed
    // setting shows in a drag at once).
    void ReplayMouseMove();
    // The context menu at a client point (a right click, or the menu key with the caret's
    // point): a note opens the note properties dialog and a chord symbol its chord dialog; on OK
    // the item is replaced by the edited copy as one undo step, in the track's stream that covers
    // the copy's time (made when none does), and an edited chord becomes the program's chord
    // template. No stream for the copy: message 17146 and the view closes. When a chord's
    // replacement fails the project is left as it was and message 16256 tells that the chord's
    // stream is a sliced loop clip (which takes no event outside its window), 17146 any other
    // failure. A tied continuation shows message 16620. Other items offer nothing yet.
    void OnContextMenuAt(POINT point);
    // The current mouse tool (null: mouse input is ignored).
    CStaffTool* Tool() const { return m_tool.get(); }
    // Asks the frame to close now (WM_CLOSE sent); updates are ignored from then on.
    void RequestCloseNow();
    // The ids of the shown tracks (all, or only the first); TRUE.
    BOOL GetShownTracks(BOOL all, CSet<std::int32_t>* ids) const;
    // Show Tablature (33313), for a view of exactly one track on one staff with a pitched clef:
    // the tablature staff is shown under it, the track's strings generated first when they never
    // were (or a full pass is due); the track's layout keeps the switch.
    BOOL CanShowTablature() const;
    void ShowTablature();
    // Generate Tablature (33279): the command over the shown tracks, run on the project's
    // selection and kept in the undo history when it changed notes. Enabled while the transport
    // is stopped and the selection holds events.
    BOOL CanGenerateTablature() const;
    void GenerateTablature();
    // The now time one pen note length later (33345) or earlier (33344, to the length's last
    // multiple, never below 0); both only while the transport stands.
    void StepNow(bool forward);
    // The shown tracks move one place on in the project (step +1) or back (-1), each that can;
    // when none can, the project's first (or last) track is shown alone.
    void StepTracks(std::int32_t step);
    // A fret chosen on the fret menu (command 33288 + fret) for the tablature number the last
    // right click found: the note sounds that fret on its string, as one undo step. 1 when the
    // entry was used or there was none, 0 when it could not be (the entry then stays).
    int OnTabFret(std::int32_t fret);
    // Forgets the pending tablature entry.
    void ResetTabEntry();
    // The pending tablature entry: the hit of the last right click on a tablature number.
    const notation::StaffHit& LastHit() const { return m_lastHit; }
    bool HasTabEntry() const { return m_tabEntryValid; }
    // The strings of the shown tracks (or of one) whose tablature is in use, computed again.
    void RegenerateShownTablature(std::int32_t trackId);
    // The staff layout command (33020, while the transport stands): the staff layout dialog over
    // the rows; OK stores its switches in the project's staff settings and lays every view out
    // again. Answers the dialog's result.
    LONG_PTR RunStaffLayout();
    // The staves built again from the shown tracks' clefs and tablature switches (the scroll
    // position kept) and the row laid out again.
    void RebuildStaves();
    // The notation text font of the staff layout's font list (0 track names, 1 measure numbers,
    // 2 lyrics, 3 expressions, 4 chord names, 5 tuplet numbers, 6 tablature numbers) in the
    // project's staff settings; null for another item or without settings.
    FontDesc* SharedNotationFont(int item);
    // The project's notation fonts taken again: the view's fonts built anew, the row laid out.
    void TakeSharedFonts();

    // The window has both scroll bars.
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Escape and Delete during a drag end it before any accelerator sees them.
    BOOL PreTranslateMessage(MSG* msg) override;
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
    // The music font at another size for a while (outside 7..128: 26), as the percussion
    // bindings' preview draws with it: the fonts built again and the row laid out again, the
    // size neither saved nor shared with the other views.
    void UsePointSizeForAWhile(int size);
    BOOL CanStepPointSize(bool larger) const;
    // The duration clean-up switches (33009 fill, 33010 trim): inverted in the project's staff
    // document, saved, and announced (0x80CC, 0x80CD) to the project's staff views, which lay
    // their rows out again.
    void ToggleDurationSwitch(bool trim);
    std::int16_t DisplayPointSize() const { return m_displayPointSize; }

    const notation::CNotationLayout& Layout() const { return m_layout; }
    // What the drawing primitives draw for (the row, the fonts, this view's state).
    const notation::NotationView& NotationViewOf() const { return m_view; }
    // The layout point at the client area's top left.
    POINT ScrollOrigin() const { return POINT{m_paint.scrollX, m_paint.scrollY}; }
    std::int32_t StartTime() const { return m_startTime; }
    std::int32_t ScrollPosition() const { return m_scrollPosition; }
    std::int32_t NowLineX() const { return m_paint.nowLineX; }
    bool IsClosing() const { return m_closing; }
    std::int32_t HorizontalMaximum() const { return m_horizontalMaximum; }

    // Whether the transport plays or records, and whether it records: the program's transport
    // flags, unless a hook is set (a test's stand-in for the transport).
    bool IsTransportRunning() const;
    bool IsTransportRecording() const;
    std::function<bool()> TransportRunning;
    std::function<bool()> TransportRecording;
    // The time ruler above the staves (not owned; null for none): repainted whenever the row is.
    void SetRuler(HWND ruler) { m_ruler = ruler; }
    // The frame's fretboard pane (not owned; null for none): told of the tracks shown and of
    // every note the playback redraw lights or puts out; command 33253 shows or hides it.
    void SetFretPane(CFretControlBar* pane);
    CFretControlBar* FretPane() const { return m_fretPane; }
    // The time ruler's top band drag: RulerMode 0 idle; 1, 2 the now marker; 3, 4 a marker
    // (RulerMarker its index); 5, 6 a shuttle edge; 7, 8 a loop edge (odd pressed, even dragged);
    // the press's x and the drag line's x.
    struct RulerDragState {
        int RulerMode = 0;
        int RulerMarker = -1;
        int RulerPressX = 0;
        int RulerDragX = 0;
    };
    RulerDragState& RulerDrag() { return m_rulerDrag; }

private:
    // INotationViewState
    CStream* DraggedEventStream() const override { return m_currentStream; }
    std::int32_t DraggedEventIndex() const override { return m_currentIndex; }
    bool NotesSoundNow() const override { return m_scrubbing || IsTransportRunning(); }
    bool IsEventSelected(CStream* stream, std::int32_t index) const override;
    std::int64_t NowTime() const override { return m_paint.nowTime; }
    void ToggleNowLine(HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height) const override {
        notation::ToggleNowLine(m_paint, dc, x, y, width, height);
    }

    LRESULT OnKeyDown(WPARAM key);
    // The font set built anew at the current point size and its sizes taken by the layout;
    // FALSE (the layout's sizes kept) when the set cannot be built.
    BOOL RebuildFonts();
    std::int32_t MeasureOfTick(std::int32_t tick) const;
    std::int32_t EndMeasure() const;
    std::int32_t ClientWidth() const;
    void SetHorizontalScroll(std::int32_t measure);
    void SetVerticalScroll(std::int32_t position);
    // Writes what differs of a scroll bar's range and position; a range always keeps the bar
    // shown, and a maximum below 0 counts as 0.
    void UpdateScrollBar(int bar, std::int32_t minimum, std::int32_t maximum, std::int32_t position);
    void RequestClose();
    // The context menu away from a note or mark, at a client point.
    void ShowStaffContextMenu(POINT point);
    // The fret menu for a tablature number, at a client point.
    void ShowFretMenu(const notation::StaffHit& hit, POINT point);
    // The handlers of the tablature and now-step commands.
    void RegisterTablatureCommands();
    // The beam, pedal and chord-grid switches taken from the project's staff settings.
    void TakeSharedSwitches();
    IStaffViewHost* Host() const;
    // The read-out's text for a time and a pitch (-1 none) of a hit place, when either changed.
    void ShowPosition(std::int32_t time, std::int32_t pitch, const notation::StaffHit& hit);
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
    NoteEntry m_entry;
    std::int32_t m_entryExponent = 2;
    std::unique_ptr<CStaffPaletteButton> m_paletteButton = std::make_unique<CStaffPaletteButtonQuarter>();
    BOOL m_snapFollowsValue = TRUE;
    // The snap grid's length and enable flag.
    std::int32_t m_snapTicks = 1;
    BOOL m_snapActive = TRUE;
    bool m_swallowRButtonUp = false;
    bool m_scrubbing = false;
    std::int32_t m_shownTime = INT_MAX;
    std::int32_t m_shownPitch = -2;
    CStream* m_currentStream = nullptr;
    std::int32_t m_currentIndex = -1;
    HCURSOR m_cursors[6] = {};
    HWND m_ruler = nullptr;
    CFretControlBar* m_fretPane = nullptr;
    RulerDragState m_rulerDrag;
    notation::StaffHit m_lastHit;
    bool m_tabEntryValid = false;
    void ApplyEntryValue();
    void AfterEntryChange();
    void ShowEntryLength();
    void ShowSnapLength();
    void ToggleSnap();
    void AdjustSnapToEntry();

    void EditChord(const notation::StaffHit& hit);
    void EditNote(const notation::StaffHit& hit);
    void RouteMouse(UINT message, WPARAM flags, LPARAM point);
};
