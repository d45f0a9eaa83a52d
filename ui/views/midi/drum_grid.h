// CDrumGridView: the note grid of the piano roll frame whose rows are the entries of a drum map
// (the output port of the frame's current drum track) and, below them in a darker band, the
// notes without an entry; the label pane beside it owns those rows. It shows the notes of every
// track that plays through the same port: fixed-width hits by default or their lengths
// (command 33752), each with a hatched velocity strip (command 33771). The note tools edit its
// notes: a row's pitch is its entry's (or unmapped) note, the strip above a hit is its velocity
// bar. User-interface thread.
#pragma once

#include <cstdint>

#include "ui/views/midi/note_grid.h"

class CDrumLabelView;
class CEvent;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CStream;
class CTrack;
class ITimeRuler;

inline constexpr UINT ID_DRUM_SHOW_DURATIONS = 33752;
inline constexpr UINT ID_DRUM_VELOCITY_STRIP = 33771;

class CDrumGridView : public CNoteGridView {
public:
    static constexpr int kMinHitWidth = 10, kMaxHitWidth = 24;
    static constexpr double kBandDarkening = 0.08;

    CDrumGridView();
    ~CDrumGridView() override;
    static const CRuntimeClass* Class();

    // ---- IPianoRollGrid
    int GetTopRow() override { return m_topRow; }
    void SetTopRow(int row) override;
    void RecalcRows() override;

    // ---- CNoteGridView: the rows are the label pane's
    int GetGridKind() const override;
    int PitchToY(int pitch) const override { return NoteToY(pitch); }
    int YToPitch(int y) const override { return YToNote(y); }
    int RowPitch(int row) const override;
    int PitchRow(int pitch) const override { return NoteToRow(pitch); }
    bool ShowsTrack(std::int32_t id) const override;
    BOOL GetNoteRect(CStream* stream, std::int32_t index, RECT* out) override;
    // Zones as the piano roll's over the drawn box (hits: 2 the first third, else 3); with the
    // velocity strip on, the part of the row above the box is the velocity bar (zone 5).
    int HitTestNote(int x, int y, CStream** stream, std::int32_t* index, std::int32_t* tick) override;
    // The note's column of its row, the whole row high.
    RECT GetEventRect(const CEvent& note, bool rawLength = false) const override;
    int VelocityBarTop(const CEvent& note) const override;
    bool IsDrumStyle() const override { return !m_showDurations; }
    int SpritePainterMode() const override { return m_showDurations ? 0 : 1; }
    // The row's entry name, else the note's name.
    CString GetNoteName(int pitch) const override;

    // ---- IPianoRollStatePart: show durations (0x88), the velocity strip (0x8C), the top row (0x98)
    void WriteState(CPianoRollStateRecord& record, int mode) override;
    void ReadState(const CPianoRollStateRecord& record, int mode) override;

    BOOL GetShowDurations() const { return m_showDurations; }
    void SetShowDurations(BOOL on);
    BOOL GetVelocityStrip() const { return m_velocityStrip; }
    void SetVelocityStrip(BOOL on);

    CDrumLabelView* GetLabels() const;
    // The row of a note (the map's entry, else the label pane's unmapped row), -1 when none.
    int NoteToRow(int note) const;
    // The note of the row at a client y; 0 without rows.
    int YToNote(int y) const;
    // The client y of the top of a note's row.
    int NoteToY(int note) const;
    // Whether a track plays through the current drum track's port.
    bool IsTrackShown(std::int32_t id) const;
    // The hit width (the pixels of 7 ticks, 10..24) and the body height of a note.
    int HitWidth(std::int32_t tick) const;
    int NoteBodyHeight() const;
    // Shows the vertical scroll bar only when the rows do not all fit.
    void UpdateScrollBars();
    bool IsScrollBarShown() const { return m_scrollShown; }

    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Esc, Delete and Ctrl reach the note tool during a gesture before any key table; Delete
    // otherwise deletes the selection.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void paintBackground(HDC dc, const RECT& client);
    void drawRowLines(HDC dc);
    void drawStreamNotes(HDC dc, std::int32_t trackId, CStream* stream);

    BOOL m_showDurations = FALSE;
    BOOL m_velocityStrip = TRUE;
    // The drawn box of a note (hit width or length, the body height), or false when the
    // note's row is not shown.
    bool noteBox(const CEvent& note, std::int32_t streamEnd, RECT* box) const;

    int m_topRow = 0;
    bool m_scrollShown = false;
};
