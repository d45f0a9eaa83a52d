// CPianoRollLabelView: the keyboard pane left of the piano roll's note grid. One key per pitch
// row, aligned with the grid's rows: white keys, black keys two thirds of the pane long and the
// E/F lines (only while rows are tall enough: vertical zoom steps below 7), a line and the note
// name at every C. Pressing a key sounds it on the current track's output with the grid's draw
// channel and velocity; dragging sounds each key passed (a note-off for the one left) and marks
// the band of pitches, scrolling a row at a time while the pointer is held above or below the
// pane; releasing selects the notes of the band in the listed tracks that are neither locked
// nor drum-mapped (Shift keeps the selection, Ctrl toggles). With a note-name list of its own
// (not the plain diatonic names) it shows the list's names instead of keys; a right click
// chooses the list. User-interface thread only.
#pragma once

#include "platform/ui/doc_view.h"
#include "ui/views/midi/pr_panes.h"

class CNameList;
class CPianoRollView;
class CPianoRollViewFrame;

class CPianoRollLabelView : public CView, public IPianoRollRowLabels {
public:
    CPianoRollLabelView();
    ~CPianoRollLabelView() override;

    static const CRuntimeClass* Class();

    // The pane's background (behind keys and names) and the octave labels' ink.
    static constexpr COLORREF kBackColour = RGB(0xFF, 0xFF, 0xEF);
    static constexpr COLORREF kLabelColour = RGB(0x00, 0x00, 0x40);
    // While the pointer is held past the pane's top or bottom during a drag, a scroll step
    // follows every this many milliseconds.
    static constexpr DWORD kHoldInterval = 100;

    // ---- IPianoRollRowLabels: the keyboard takes its top pitch.
    void SetLabelTopRow(int topPitch) override;
    int GetLabelRowCount() override { return 128; }
    int GetFirstRowOffset() override { return 0; }
    int GetTopPitch() const { return m_topPitch; }

    CPianoRollViewFrame* GetFrame() const;
    // The client y of a pitch's row top, and the pitch at a y (0..127).
    int PitchToY(int pitch) const;
    int YToPitch(int y) const;

    void OnDraw(CDC* dc) override;
    // Document hints that may change the names shown: a change of a track (9, 10, 11: the
    // current one or all), the now time (14: a patch change passed) and a shown track's events
    // (15). Other hints leave the pane as it is.
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Scrolls the rows by a scroll request (SB_LINEUP .. SB_BOTTOM; a page is this pane's
    // height): through the frame, so that the grid and this pane move together. The pane keeps
    // the view's default OnScroll, which moves nothing: the frame's top row moves it when the
    // splitter scrolls the grid beside it. Whether the rows moved.
    BOOL ScrollRows(UINT request, UINT position);
    // The vertical step shared with the grid, on the row of the top edge (0..127): whether the
    // request moves it; the new row is written to *row only when doScroll is set.
    static BOOL HandleVScroll(UINT request, UINT position, BOOL doScroll, int* row, int page);

    // Draws the band's two lines (inverting: a second call takes them away) on this pane and
    // the grid.
    void MarkPitchBand(int a, int b);

private:
    int rowHeight() const;
    // The keys of `rows` rows from the top (black keys and E/F lines only when `fine`), and
    // name mode's names.
    void drawKeys(HDC dc, const RECT& client, const RECT& clip, int rows, int h, bool fine);
    void drawNames(HDC dc, int rows, const CNameList& names, int h);
    // A right click: the grid's note-name choice, then both panes repainted.
    void onContextMenu();
    void sendNote(int key, int velocity);
    void onButtonDown(POINT pt);
    void onMouseMove(POINT pt);
    void onButtonUp(UINT flags);
    // A drag past the top or bottom: a row up or down (the grid with it); whether the rows
    // moved.
    bool scrollAtEdge(POINT pt);
    void selectBand(int lo, int hi, UINT flags);
    CPianoRollView* grid() const;

    int m_topPitch = 127 - 55;
    bool m_gesture = false;
    int m_anchor = -1;
    int m_key = -1;
    // The note the gesture sounds: the grid's draw channel and velocity at the press.
    int m_channel = 0;
    int m_velocity = 100;
};
