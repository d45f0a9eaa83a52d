// CDrumLabelView: the names beside the drum grid. It owns the drum grid's rows: one label for
// every entry of the drum map that is the output port of the frame's current drum track (in the
// map's order, with the entry's input and output notes and its mute "M" and solo "S" buttons),
// then one for every note the shown tracks on that port play without an entry (highest first).
// Pressing a name sounds the entry's note through the current track's output until release,
// dragging across names sounds each; dragging a row by the rest of it moves the entry in the map;
// a span of rows pressed on their names selects their notes (Shift adds, Ctrl toggles).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/doc_view.h"
#include "ui/views/midi/pr_panes.h"

struct IDrumMap;
class CDrumGridView;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CTrack;

inline constexpr UINT ID_DRUM_ROW_MUTE = 33792;
inline constexpr UINT ID_DRUM_ROW_SOLO = 33793;
inline constexpr UINT ID_DRUM_ROW_PROPS = 33794;
inline constexpr UINT ID_DRUM_ROW_MANAGER = 33795;
inline constexpr UINT ID_DRUM_MAP_MANAGER = 33758;
inline constexpr UINT ID_DRUM_NOTE_NAMES = 33798;

// The drum map of a track's output port, with a reference the caller releases; null when the
// track is missing or its port is no drum map.
IDrumMap* GetTrackDrumMap(CQuorvaneDoc* doc, std::int32_t trackId);

class CDrumLabelView : public CView, public IPianoRollRowLabels {
public:
    // Label colours.
    static constexpr COLORREF kRowColour = RGB(150, 151, 156);
    static constexpr COLORREF kMutedColour = RGB(255, 255, 192);
    static constexpr COLORREF kSoloedColour = RGB(192, 255, 192);
    static constexpr int kButtonWidth = 15;
    // Hit codes of a label.
    static constexpr int kHitNone = 0, kHitMute = 1, kHitSolo = 2, kHitName = 3;
    static constexpr int kAuditionVelocity = 100;
    static constexpr UINT kUnmappedLabelString = 18234;
    static constexpr UINT kRowMenu = 911;

    CDrumLabelView();
    ~CDrumLabelView() override;
    static const CRuntimeClass* Class();

    // ---- IPianoRollRowLabels
    void SetLabelTopRow(int row) override;
    int GetLabelRowCount() override { return GetRowCount(); }
    int GetFirstRowOffset() override { return 0; }

    // Rebuilds the labels from the drum map and the shown tracks' notes, then lays them out.
    void Rebuild();
    int GetMappedCount() const { return static_cast<int>(m_mapped.size()); }
    int GetUnmappedCount() const { return static_cast<int>(m_unmapped.size()); }
    int GetRowCount() const { return GetMappedCount() + GetUnmappedCount(); }
    int GetTopRow() const { return m_topRow; }
    // The note of an unmapped row (0 for any other row) and the row of an unmapped note (the
    // row count when it has none).
    int GetUnmappedNote(int row) const;
    int GetUnmappedRow(int note) const;
    // The note shown on a row: the entry's input note or the unmapped note; -1 outside.
    int GetRowNote(int row) const;
    // The row of a note: its entry's row, else its unmapped row; -1 when neither.
    int NoteToRow(int note) const;
    BOOL GetShowNoteNames() const { return m_showNoteNames; }
    void SetShowNoteNames(BOOL on);
    // The vertical scroll logic for a top row (line, page, thumb, top and bottom codes);
    // whether it would change, changing it only with doScroll.
    BOOL CalcScroll(UINT code, UINT position, BOOL doScroll, int* top) const;
    // The row rectangle and the parts of a label.
    RECT RowRect(int row) const;
    RECT MuteRect(int row) const;
    RECT SoloRect(int row) const;
    RECT NameRect(int row) const;
    int HitTest(POINT point, int* row) const;
    int GetDragState() const { return m_dragState; }
    int GetDragTarget() const { return m_dragTarget; }
    bool IsSounding() const { return m_soundingNote >= 0; }

    CPianoRollViewFrame* GetFrame() const;
    CDrumGridView* GetGrid() const;
    CQuorvaneDoc* GetProjectDocument() const;
    // The drum map of the frame's current drum track (a reference the caller releases).
    IDrumMap* GetDrumMap() const;
    int RowHeight() const;

    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void drawLabel(HDC dc, int row, IDrumMap* map);
    void onLButtonDown(UINT flags, POINT point);
    void onMouseMove(UINT flags, POINT point);
    void onLButtonUp(UINT flags, POINT point);
    void audition(int note, int velocity);
    void endAudition();
    int rowAt(int y) const;
    void toggleEntry(int row, bool solo);
    void endSpanSelection(UINT flags);
    void cancelDrag();
    // The row menu: mute and solo (entry rows), row properties, the drum map manager and the
    // note-name switch.
    void onContextMenu(POINT screen);
    void updateScrollBar();
    // With the button held above or below the pane: the splitter scrolls one row, and a mouse
    // move follows after 100 ms so that scrolling goes on while the button stays down.
    void scrollAtEdge(POINT point);

    int m_dragState = 0;
    int m_dragSource = -1;
    int m_dragTarget = -1;
    int m_mouseRow = -1;
    int m_spanAnchor = -1;
    BOOL m_showNoteNames = FALSE;
    int m_topRow = 0;
    std::vector<int> m_mapped;    // input notes in the map's order
    std::vector<int> m_unmapped;  // notes without an entry, highest first
    // The press on a label: its row and hit, -1 when none.
    int m_pressRow = -1;
    int m_pressHit = kHitNone;
    int m_soundingNote = -1;
    std::int32_t m_soundingTrack = -1;
};
