// CPianoRollLabelView: the keyboard pane left of the piano roll's note grid. One key per pitch
// row, aligned with the grid's rows: white keys, black keys (only while rows are tall enough:
// vertical zoom steps below 7), a line and a label at every C. Pressing a key sounds it on the
// current track's output; dragging sounds each key passed (a note-off for the one left) and
// marks the band of pitches; releasing selects the notes of the band in the listed tracks that
// are neither locked nor drum-mapped (Shift keeps the selection, Ctrl toggles). With a note-name
// list of its own (not the plain diatonic names) it shows the list's names instead of keys; a
// right click chooses the list. User-interface thread only.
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

    // Draws the band's two lines (inverting: a second call takes them away) on this pane and
    // the grid.
    void MarkPitchBand(int a, int b);

private:
    int rowHeight() const;
    void drawNames(HDC dc, const RECT& client, const CNameList& names, int h);
    // A right click: the grid's note-name choice, then both panes repainted.
    void onContextMenu();
    void sendNote(int key, int velocity);
    void onButtonDown(POINT pt);
    void onMouseMove(POINT pt);
    void onButtonUp(UINT flags);
    void selectBand(int lo, int hi, UINT flags);
    CPianoRollView* grid() const;

    int m_topPitch = 127 - 55;
    bool m_gesture = false;
    int m_anchor = -1;
    int m_key = -1;
};
