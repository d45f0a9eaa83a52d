// CFretControlBar: the fretboard pane at the bottom of a staff view frame. It draws the neck of a
// stringed instrument across the frame's width: the open-string zone with the strings' note
// names left of the nut, frets narrowing by a thirtieth each with their numbers above, inlays on
// the 3rd, 5th, 7th, 9th and (twice) 12th frets of each octave, and a round marker for each
// string that shows a note. It follows one track of the view (the fretboard track): its string
// count, fret count and tuning come from the track's tablature layout, and the notes the staff
// view lights while the transport plays show on their tablature strings for as long as they are
// lit. When not all frets fit, a horizontal scroll bar below the board scrolls them; command
// 33253 shows or hides the pane and the choice is kept in the staff settings. Commands 33250 and
// 33251 step the now time to the track's previous or next chord as the view lays it out, and the
// chord landed on is heard through the track's output for its length. Clicks on the neck edit
// the track at the now time with the staff view's tool, notes played on a MIDI input light while
// held, in tablature mode the playing notes show from start to end, and 33338-33343 choose the
// neck's wood.
// User-interface thread.
#pragma once

#include <array>
#include <utility>
#include <cstdint>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/toolbar.h"

class CEvent;
class CStaffView;
class CStream;
class CTrack;

class CFretControlBar final : public CControlBar {
public:
    static constexpr UINT kShowHideCommand = 33253;
    static constexpr UINT kChooseTrackCommand = 33336;
    static constexpr UINT kHiLoCommand = 33337;
    // The six textures of the neck.
    static constexpr UINT kFirstTextureCommand = 33338;
    static constexpr UINT kLastTextureCommand = 33343;
    static constexpr UINT kExportTextCommand = 33356;
    static constexpr UINT kPreviousChordCommand = 33250;
    static constexpr UINT kNextChordCommand = 33251;
    // The pane's context menu.
    static constexpr UINT kFretContextMenu = 583;
    static constexpr int kMaxStrings = 8;
    static constexpr int kMaxFrets = 25;
    // Shown-fret values: nothing on the string, and the open string.
    static constexpr int kNoFret = -2;
    static constexpr int kOpenString = -1;

    CFretControlBar();
    ~CFretControlBar() override;

    // What the transport tells every pane when playback starts (clear non-zero: every string is
    // cleared, its marker erased, so that only the notes the staff view lights show) and when it
    // stops or ends (zero: the pane is painted again).
    static void BroadcastToAll(BOOL clear);

    // A child bar of the frame, aligned to its bottom; shown or hidden as the view's staff
    // settings say. The view is the staff view it belongs to (not owned).
    BOOL Create(CWnd* parent, CStaffView* view, DWORD style, UINT id);
    SIZE CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    // Command 33253: the pane shown or hidden, the frame laid out again, the choice stored in the
    // staff settings and saved.
    void ToggleShown();
    BOOL IsShown() const { return m_shown; }

    // The fretboard track: id below 1 the track of the view's first row, else that track of the
    // project (an unknown id keeps the track and sets the id to -1). Its tablature layout gives
    // the strings, frets and tuning; the frame is laid out again and every string cleared.
    void SetTrack(std::int32_t id);
    std::int32_t GetTrackId() const { return m_trackId; }
    // Command 33336: the track picker over the view's tracks, the fretboard track chosen first;
    // on OK the picked track becomes the fretboard track. Offered while the view shows more than
    // one track.
    void ChooseTrack();
    bool CanChooseTrack() const;

    // A note head the staff view drew: lit (in the sounding colour) it shows on its tablature
    // string in the colour (the clip's, -1 for the track's); unlit, the string that showed it is
    // cleared. Notes of other tracks are passed over.
    void OnStaffNoteDrawn(std::int32_t trackId, CStream* clip, std::int32_t index, bool lit, COLORREF colour);
    // The view followed the now time (ticks): while the transport stands the strings show the
    // chord of the track's first note at or after it when that note lies in the same beat, and
    // nothing otherwise.
    void FollowPlayback(std::int64_t from, std::int64_t now);
    // With preview the chord shown is also heard (QueuePreview).
    bool ShowNotesAtNow(std::int64_t now, bool preview = false);
    // Every note of the fretboard track laid out at the event's place in its column; FALSE when
    // the view has not laid the event out.
    bool ShowChordOfEvent(CStream* clip, std::int32_t index, bool preview = false);

    // ---- chord stepping and preview
    // Commands 33250 (back) and 33251 (forward), while the transport stands: the notes still
    // heard end, the now time moves to the track's previous or next chord as the staff view lays
    // it out, and the chord there is shown and heard.
    void StepChord(bool backward);
    // Moves the now time from `from` (ticks) to the neighbouring chord: 1 when it went to a chord
    // of the staff layout (or straight to a note more than a measure away), 0 when only to the
    // track's next note in that direction, -1 when nothing lies that way or the layout failed.
    int StepToNote(bool backward, std::int64_t from);
    // A note of the fretboard track sounds now through its output and is ended once it has
    // sounded for its length (by the pane's 100 ms timer or a flush).
    void QueuePreview(CStream* clip, std::int32_t index);
    // Ends every queued note whose length, shortened by k thousandths (0..999), has passed at
    // millisecond count `nowMs`.
    void ReleasePreviewNotes(std::uint32_t nowMs, int k);
    // Ends the queued notes, the shorter first: each pass shortens what is left further.
    void FlushPreview();
    std::size_t PendingPreviews() const { return m_preview.size(); }
    // Ends every queued note at once (the pane going away).
    void EndAllPreviews();

    // ---- geometry
    int StringCount() const { return m_stringCount; }
    int FretCount() const { return m_fretCount; }
    int NutX() const { return m_nutX; }
    int StringSpacing() const { return m_stringSpacing; }
    int TopMargin() const { return m_topMargin; }
    int FirstVisibleFret() const { return m_firstFret; }
    int VisibleFrets() const { return m_visibleFrets; }
    int FretWidth(int fret) const { return fret >= 0 && fret < kMaxFrets ? m_fretWidths[fret] : 0; }
    // The left edge of a fret measured from the left edge of fret 0.
    int FretLeft(int fret) const;
    // The string under a client y (-1 none) and the fret under a client x (-1 the open-string
    // zone, kNoFret past the board).
    int StringAt(int y) const;
    int FretAt(int x) const;
    // The centre of a string's marker at a fret (kOpenString: in the open-string zone).
    POINT MarkerCentre(int string, int fret) const;
    // The open pitch of a string index (0 = lowest), and the pitch of a cell (-1 outside).
    int Tuning(int string) const { return string >= 0 && string < m_stringCount ? m_tuning[string] : -1; }
    int PitchAt(int string, int fret) const;

    // ---- per-string state (an index outside the strings is passed over)
    int GetShownFret(int string) const;
    // The previous value; -3 for a string outside the board.
    int SetShownFret(int string, int fret);
    int GetShownPitch(int string) const { return Valid(string) ? m_strings[string].pitch : -1; }
    // The string showing the pitch, -1 none.
    int FindStringShowingPitch(int pitch) const;
    // Every string cleared: nothing shown or selected, the markers erased when asked.
    void ClearAllStrings(bool redraw);

    // The reversed order puts the lowest string at the top.
    void SetReversedOrder(bool reversed);
    // The program-wide reversed order (command 33337 inverts it): stored in the staff view's
    // registry key, every bar takes it, and the projects' views repaint.
    static bool IsFretboardHiLo();
    static void SetFretboardHiLo(bool on);
    // The program-wide texture of the neck ("Fretboard Texture" of the staff view's key): the
    // wood picture and the inlay drawn on it. Setting a picture the textures do not hold does
    // nothing; otherwise it is stored and every pane and the projects' views repaint.
    static UINT FretboardTexture();
    static UINT FretboardInlay();
    static void SetFretboardTexture(UINT picture);
    // The picture chosen by one of the texture commands (0 for another command).
    static UINT TextureOfCommand(UINT command);

    // ---- mouse editing (the staff view's tool decides what a click does)
    // 0 no staff view, 1 scrub, 2 draw, 3 select, 4 erase (any other tool).
    int ToolMode() const;
    // A click on a cell (string -1: the column of every string showing the fret), heard when
    // `preview`: the pen puts the string's note there (entered, or the string's note re-pitched),
    // the arrow selects what the string shows there, the eraser deletes the string's note, the
    // scrub hears it.
    void ClickCell(int string, int fret, bool preview);
    // The undoable edits at the now time: a new note on the string at the fret, the string's note
    // moved to the fret, the string's note removed (only while the staff view lays it out).
    bool InsertNoteAt(int string, int fret);
    bool ModifyNoteAt(int string, int fret);
    bool DeleteNoteAt(int string, int fret);
    // Delete while the transport stands: the notes of the selected strings are removed.
    void DeleteSelection();
    int GetSelectedFret(int string) const { return Valid(string) ? m_strings[string].selected : kNoFret; }
    bool HasSelection() const { return AnySelected(); }
    // ---- tablature playback
    // One record per tablature string while the transport plays in tablature mode: the note
    // sounding on it (fret in tablature counting, 0 open) from its start to its end tick.
    struct TabNoteRecord {
        bool active = false;
        int string = 0;
        int fret = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        COLORREF colour = 0;
    };
    // "UseNewTab" of the program's settings (1 unless set to 0): while the transport plays the
    // pane shows each note of the track on its tablature string from its start to its end,
    // instead of the notes the staff view lights.
    bool IsTabMode() const { return m_tabMode; }
    const TabNoteRecord& TabNote(int tabString) const;
    // A note of the track at the now time: shown on its string until its end; a record whose
    // note has ended by `now` goes.
    void ShowTabNote(CStream* clip, std::int32_t index, std::int64_t now, COLORREF colour);
    void ExpireTabNotes(std::int64_t now);

    // ---- MIDI input
    // A note played on a MIDI input, given to every pane: with a velocity it is placed (by its
    // channel when the track's tablature takes strings by channel, else on a free string) and
    // marked in the track's colour; without one the string showing its pitch is cleared.
    static void OnInputNoteForAll(const CEvent& note);
    void OnInputNote(const CEvent& note);
    // The program's one input observer while a pane exists (none otherwise).
    static bool HasInputObserver();

    // The staff view laid out again after a change of the project (hint of the change): the
    // strings show the chord at the now time again, unless the pane's own edit caused it.
    void OnStaffUpdate(int hint);

    // The frame's read-out for the cell under the pointer: the now time with the cell's note
    // name and number, "open" over the open-string zone off the strings, the fret's number
    // between the strings.
    void ShowNoteInfo(int pitch, int fret);

    // The horizontal scroll codes of the pane's scroll bar.
    void Scroll(int code, int position);

private:
    struct StringState {
        int fret = kNoFret;
        int pitch = -1;
        int selected = kNoFret;
        std::int32_t eventIndex = -1;
        CStream* clip = nullptr;
        COLORREF colour = RGB(255, 255, 255);
    };
    bool Valid(int string) const { return string >= 0 && string < m_stringCount; }
    void ComputeGeometry();
    void RebuildOrder();
    int BoardWidth() const;
    int ScrollMaximum() const;
    void UpdateScrollRange();
    void Paint(HDC dc);
    // A marker drawn (colour) or erased (from the background picture).
    void DrawMarker(HDC dc, int string, int fret, COLORREF colour, bool selected);
    void EraseMarker(HDC dc, int string, int fret);
    void DrawAllMarkers(HDC dc);
    // A note put on its tablature string at the fret where it sounds, its marker drawn (the
    // string's earlier one erased); a note that cannot go there lends its event to the string
    // already showing its pitch.
    void PlaceAndDraw(HDC dc, CStream* clip, std::int32_t index, COLORREF colour);
    CString NoteName(int pitch, bool withOctave) const;
    // A note from the input put on a string: string index and fret index; FALSE when none
    // takes it.
    bool PlaceInputNote(const CEvent& note, int* string, int* fret, int* previous);
    bool PlaceOnFreeString(int pitch, int* string, int* fret, int* previous);
    bool TabPlaybackShown() const;
    // Every active record's marker erased and the records reset.
    void EraseTabNotes();
    // The mouse on the pane.
    void OnButtonDown(UINT flags, int x, int y);
    void OnButtonUp(UINT flags, int x, int y);
    void OnDragMove(int string, int fret);
    // The colour of the fretboard track's clip at the now time (button face without one).
    COLORREF CurrentNoteColour() const;
    // The cell's note sounded (velocity 120) or ended through the track's output.
    void SendCellNote(int pitch, bool on);
    void RedrawMarkers();
    bool AnySelected() const;
    void ClearSelection(bool redraw);
    // The notes laid out with the event at its place in its column (its chord); empty when the
    // staff view has not laid the event out.
    std::vector<std::pair<CStream*, std::int32_t>> ChordOf(CStream* clip, std::int32_t index) const;
    std::int64_t NowTick() const;
    CString TrackCaption() const;
    // The track's nearest note start after (forward) or before `from`; `from` when none.
    std::int64_t RawNextNoteTick(std::int64_t from, bool backward) const;
    bool OwnsStream(const CStream* stream) const;
    void SetNowTicks(std::int64_t tick);
    // The staff view's row moved by one measure; FALSE when it did not move.
    bool ScrollViewByMeasure(int delta);

    struct PreviewNote {
        int pitch;
        int channel;
        std::uint32_t startMs;
        std::uint32_t lengthMs;
    };
    std::vector<PreviewNote> m_preview;

    CStaffView* m_view = nullptr;
    std::int32_t m_trackId = -1;
    CTrack* m_track = nullptr;
    HBITMAP m_background = nullptr;
    HFONT m_font = nullptr;
    int m_stringCount = 6;
    int m_fretCount = 24;
    int m_minFretWidth = 16;
    int m_nutX = 25;
    int m_stringSpacing = 15;
    int m_topMargin = 13;
    int m_bottomMargin = 13;
    int m_wireWidth = 3;
    int m_visibleFrets = 0;
    int m_firstFret = 0;
    std::array<int, kMaxFrets> m_fretWidths{};
    std::array<int, kMaxFrets> m_fretSums{};
    std::array<StringState, kMaxStrings> m_strings{};
    std::array<int, kMaxStrings> m_tuning{40, 45, 50, 55, 59, 64, 0, 0};
    std::array<int, kMaxStrings> m_order{0, 1, 2, 3, 4, 5, 6, 7};
    bool m_reversed = false;
    bool m_shown = false;
    bool m_redrawNeeded = true;
    bool m_painted = false;
    int m_lastScroll = -1;
    int m_pointerString = -2;
    int m_pointerFret = -2;
    // Where the button went down, and the last cell a drag came to.
    int m_dragString = -1;
    int m_dragFret = kNoFret;
    int m_lastDragString = -1;
    int m_lastDragFret = kNoFret;
    bool m_dragMoved = false;
    // The pen gave way to the arrow over a shown note.
    bool m_autoToolSwitch = false;
    // The pane's own edit is in progress: the staff update it causes is passed over.
    bool m_editing = false;
    bool m_tabMode = true;
    std::array<TabNoteRecord, kMaxStrings> m_tabNotes{};
    int m_shownScrollMax = -1;
    int m_shownScrollPos = -1;
    SIZE m_size{0, 0};
};
