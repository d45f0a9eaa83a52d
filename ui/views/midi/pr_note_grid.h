// CPianoRollView: the piano roll's note grid, the pane beside the keyboard. One row per MIDI
// pitch (row 0 is pitch 127), time from left to right through the frame's time ruler. It paints
// the key bands, the measure, beat and grid rules, the row and octave lines, the notes of every
// listed track in its track colour (the current track last, so on top), the selection shade and
// the now line; and it takes the grid keys (Delete, G, U, Z). User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/ui/doc_view.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/midi/pr_rules.h"

class CEvent;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CShadeOverlay;
class CStream;
class CTrack;
class ITimeRuler;

class CPianoRollView : public CView, public CRulesGrid, public IPianoRollGrid {
public:
    static constexpr int kRows = 128;
    static constexpr int kCentredDefaultRow = 55;
    static constexpr std::int32_t kMinNoteTicks = 7;
    static constexpr std::int32_t kDrumHitTicks = 120;
    static constexpr std::int32_t kHeldNote = 0x7FFFFFFF;
    static constexpr int kScanBackQuarters = 256;

    CPianoRollView();
    ~CPianoRollView() override;

    static const CRuntimeClass* Class();
    static bool IsBlackKey(int pitch);

    // ---- IPianoRollGrid
    int GetTopRow() override { return m_topRow; }
    void SetTopRow(int row) override;
    void RecalcRows() override;
    void InstallTool(int tool) override { m_tool = tool; }
    int GetInstalledTool() const { return m_tool; }

    // ---- geometry
    CPianoRollViewFrame* GetFrame() const;
    CQuorvaneDoc* GetProjectDocument() const;
    ITimeRuler* GetRuler() const;
    int RowHeight() const;
    int RowsToPixels(int n) const;
    int PixelsToRows(int y) const;
    // The client y of the top of a pitch's row, and the pitch at a client y (0..127).
    int PitchToY(int pitch) const;
    int YToPitch(int y) const;
    // The tick at the left edge and the pane x of a tick.
    std::int32_t GetLeftTick() const;
    int TickToX(std::int32_t tick) const;
    std::int32_t GetRightTick() const;
    std::int32_t GetScanBackTicks() const { return m_scanBack * 960; }
    // The rectangle a note of the stream takes, with the displayed length (cut at the stream's
    // end, at least 7 ticks, 120 in drum style).
    BOOL GetNoteRect(CStream* stream, std::int32_t index, RECT* out);
    // The note under a client point and its zone: 0 none, 1 start edge, 2 first part, 3 middle,
    // 4 end part (thirds and a sixth of the note's drawn length). Of overlapping notes the one
    // starting last wins, of those starting together the later in its stream; a hit in the
    // current track ends the search. Locked and drum-map tracks are never hit.
    int HitTestNote(int x, int y, CStream** stream, std::int32_t* index, std::int32_t* tick);
    // The first pitch row that centres the listed tracks' notes (55 without notes).
    int ComputeCentredTopRow();
    // The current track of the piano roll, or null.
    CTrack* GetCurrentTrack() const;
    // Whether the current track plays a drum patch (its notes drawn as 120-tick diamonds).
    bool IsDrumStyle() const;
    void SetDrumStyle(bool on) { m_drumStyle = on; }
    std::int32_t GetNowTick() const { return m_nowTick; }
    // Moves the now line: XOR off at the old place, on at the new one (not while the left
    // button is down).
    void MoveNowLine(std::int32_t tick);

    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The grid's own keys (Delete, G, U, Z) are taken before the frames' key tables see them.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void paintKeyBands(HDC dc, const RECT& client);
    void drawRowLines(HDC dc);
    void drawNotes(HDC dc);
    void drawStreamNotes(HDC dc, CShadeOverlay& shade, std::int32_t trackId, CStream* stream);
    void drawNowLine(HDC dc);
    void xorNowLine();
    void onKeyDown(UINT key, LPARAM flags);
    void onKeyUp(UINT key);

    int m_topRow = kCentredDefaultRow;
    int m_tool = 6;
    int m_scanBack = kScanBackQuarters;
    std::int32_t m_nowTick = 0;
    bool m_nowShown = false;
    int m_nowX = 0;
    bool m_leftDown = false;
    bool m_zHeld = false;
    bool m_drumStyle = false;
};
