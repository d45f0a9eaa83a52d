// CDrumGridView: the note grid of the piano roll frame whose rows are the entries of a drum map
// (the output port of the frame's current drum track) and, below them in a darker band, the
// notes without an entry; the label pane beside it owns those rows. It shows the notes of every
// track that plays through the same port: fixed-width hits by default or their lengths
// (command 33752), each with a hatched velocity strip (command 33771). User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/doc_view.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/midi/pr_rules.h"
#include "ui/views/midi/pr_state.h"

class CDrumLabelView;
class CEvent;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CStream;
class CTrack;
class ITimeRuler;

inline constexpr UINT ID_DRUM_SHOW_DURATIONS = 33752;
inline constexpr UINT ID_DRUM_VELOCITY_STRIP = 33771;

class CDrumGridView : public CView, public CRulesGrid, public IPianoRollGrid, public IPianoRollStatePart {
public:
    static constexpr std::int32_t kMinNoteTicks = 7;
    static constexpr int kMinHitWidth = 10, kMaxHitWidth = 24;
    static constexpr double kBandDarkening = 0.08;

    CDrumGridView();
    ~CDrumGridView() override;
    static const CRuntimeClass* Class();

    // ---- IPianoRollGrid
    int GetTopRow() override { return m_topRow; }
    void SetTopRow(int row) override;
    void RecalcRows() override;
    void InstallTool(int tool) override { m_tool = tool; }

    // ---- IPianoRollStatePart: show durations (0x88), the velocity strip (0x8C), the top row (0x98)
    void WriteState(CPianoRollStateRecord& record, int mode) override;
    void ReadState(const CPianoRollStateRecord& record, int mode) override;

    BOOL GetShowDurations() const { return m_showDurations; }
    void SetShowDurations(BOOL on);
    BOOL GetVelocityStrip() const { return m_velocityStrip; }
    void SetVelocityStrip(BOOL on);

    CPianoRollViewFrame* GetFrame() const;
    CDrumLabelView* GetLabels() const;
    CQuorvaneDoc* GetProjectDocument() const;
    ITimeRuler* GetRuler() const;
    int RowsToPixels(int n) const;
    int PixelsToRows(int y) const;
    int TickToX(std::int32_t tick) const;
    std::int32_t GetLeftTick() const;
    std::int32_t GetRightTick() const;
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

private:
    void paintBackground(HDC dc, const RECT& client);
    void drawRowLines(HDC dc);
    void drawStreamNotes(HDC dc, std::int32_t trackId, CStream* stream);

    BOOL m_showDurations = FALSE;
    BOOL m_velocityStrip = TRUE;
    int m_topRow = 0;
    int m_tool = 6;
    bool m_scrollShown = false;
};
