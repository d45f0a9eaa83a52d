// CPianoRollView: the piano roll's note grid, the pane beside the keyboard. One row per MIDI
// pitch (row 0 is pitch 127), time from left to right through the frame's time ruler. It paints
// the key bands, the measure, beat and grid rules, the row and octave lines, the notes of every
// listed track in its track colour (the current track last, so on top), the selection shade and
// the now line; and it takes the grid keys (Delete, G, U, Z). User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/wcom_ptr.h"
#include "midi/instruments/name_list.h"
#include "model/streams/track_event_iterator.h"
#include "platform/system/cstring.h"
#include "platform/ui/doc_view.h"
#include "ui/views/midi/note_grid.h"

class CEvent;
class CNoteTool;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CShadeOverlay;
class CStream;
class CTrack;
class ITimeRuler;

class CPianoRollView : public CNoteGridView {
public:
    static constexpr int kRows = 128;
    static constexpr int kCentredDefaultRow = 55;
    static constexpr std::int32_t kDrumHitTicks = 120;
    static constexpr std::int32_t kHeldNote = 0x7FFFFFFF;

    CPianoRollView();
    ~CPianoRollView() override;

    static const CRuntimeClass* Class();
    static bool IsBlackKey(int pitch);

    // ---- IPianoRollGrid
    int GetTopRow() override { return m_topRow; }
    void SetTopRow(int row) override;
    void RecalcRows() override;

    // ---- IPianoRollStatePart: the top pitch row and the ruler's snap switch and amount
    void WriteState(CPianoRollStateRecord& record, int mode) override;
    void ReadState(const CPianoRollStateRecord& record, int mode) override;

    // ---- CNoteGridView: row r is pitch 127 - r
    int GetGridKind() const override;
    int RowHeight() const;
    int PitchToY(int pitch) const override;
    int YToPitch(int y) const override;
    int RowPitch(int row) const override { return 127 - row; }
    int PitchRow(int pitch) const override { return 127 - pitch; }
    // Listed, shown tracks that do not play through a drum map.
    bool ShowsTrack(std::int32_t id) const override;
    int SpritePainterMode() const override { return IsDrumStyle() ? 3 : 0; }
    // The rectangle a note of the stream takes, with the displayed length (cut at the stream's
    // end, at least 7 ticks, 120 in drum style).
    BOOL GetNoteRect(CStream* stream, std::int32_t index, RECT* out) override;
    // The note under a client point and its zone: 0 none, 1 start edge, 2 first part, 3 middle,
    // 4 end part (thirds and a sixth of the note's drawn length). Of overlapping notes the one
    // starting last wins, of those starting together the later in its stream; a hit in the
    // current track ends the search. Locked and drum-map tracks are never hit.
    int HitTestNote(int x, int y, CStream** stream, std::int32_t* index, std::int32_t* tick) override;
    // The first pitch row that centres the listed tracks' notes (55 without notes).
    int ComputeCentredTopRow();
    // Whether the current track plays a drum patch (its notes drawn as 120-tick diamonds).
    bool IsDrumStyle() const override;
    void SetDrumStyle(bool on) { m_drumStyle = on; }
    std::int32_t GetNowTick() const { return m_nowTick; }
    // Moves the now line: XOR off at the old place, on at the new one (not while the left
    // button is down).
    void MoveNowLine(std::int32_t tick);
    // While the transport records into a stream of a shown track, paints its notes straight
    // into the window up to the new now tick (a held note reaches it). Called when the now
    // time moves forward within view. Holds the recording-stream lock for the pass.
    void DrawRecordingNotes(std::int32_t nowTick);

    // ---- note names (pr_note_grid_names.cpp)
    // The list the keyboard names its rows from: the current track's instrument's note names
    // for its bank and patch, or the named list the user chose; null before any is found.
    CNameList* GetNoteNameList() const { return m_noteNames.Get(); }
    bool UsesInstrumentNames() const { return m_useInstrumentNames; }
    // Takes the current track's (else the project's current track's) instrument's list for the
    // bank and patch in force at the tick; TRUE when it is another list. Forced, the patch
    // changes are looked up afresh (after a change of track or of its events); otherwise the
    // last lookup goes on from where it was. Nothing while a named list is chosen, without
    // listed tracks, without a track or without an instrument.
    BOOL RefreshNoteNames(std::int32_t tick, bool forced);
    // The frame's current note track changed: its instrument's names at the now tick, and new
    // notes a quarter note long again.
    void OnFocusTrackChanged();
    // Runs the note-name dialog for the current track's port and channel and applies the
    // choice; FALSE on cancel or without a current track.
    BOOL ChooseNoteNames();
    // A pitch's text: the list's name and the number in brackets; without a list the key's
    // name and octave (60 is C4).
    CString GetNoteName(int pitch) const override;

    // ---- what the note tools use (pr_note_grid_tools.cpp)
    RECT GetEventRect(const CEvent& note, bool rawLength = false) const override;
    int VelocityBarTop(const CEvent& note) const override;
    // A right click that no gesture took: on a note, its properties dialog; elsewhere the
    // grid's context menu (menu 571: editing, processing and the MIDI effects).
    static constexpr UINT kContextMenu = 571;
    void OnContextMenuAt(POINT client);
    // Runs the note properties dialog for the note; on OK the edited note replaces it as one
    // undo step, and its length, velocity and channel become those of the next drawn note.
    BOOL EditNoteProperties(CStream* stream, std::int32_t index);
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;

    void OnDraw(CDC* dc) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The grid's own keys (Delete, G, U, Z) are taken before the frames' key tables see them.
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    // The background (key bands, rules, row lines) inside the clip, painted or copied from the
    // kept one.
    void paintBackground(HDC mem, const RECT& client, const RECT& clip);
    // Notes a rectangle of the back buffer that this paint drew over the background.
    void markDirty(const RECT& r);
    void releaseBackground();
    void paintKeyBands(HDC dc, const RECT& client);
    void drawRowLines(HDC dc);
    void drawNotes(HDC dc);
    // A note box of a paint, in the order the boxes are drawn.
    // Small, as a paint of many notes walks its boxes three times.
    struct NoteBox {
        std::int64_t startU;  // the absolute start in 1/65536 ticks, when tickStart
        RECT rect;
        std::int32_t index;
        std::uint32_t run : 22;  // the stream and track in m_boxRuns
        std::uint32_t key : 7;
        std::uint32_t tickStart : 1;  // the event keeps its time as ticks
    };
    // Of each box, beside it (the walk that finds them then only reads the boxes): wholly
    // covered by boxes drawn after it, and without an inside (every pixel in the frame colour,
    // painted with its row's runs).
    static constexpr std::uint8_t kBoxHidden = 1;
    static constexpr std::uint8_t kBoxNarrow = 2;
    std::vector<std::uint8_t> m_boxFlags;
    // The lowest and highest key of the boxes collected.
    int m_boxLowKey = 127;
    int m_boxHighKey = 0;
    // The stream and track of the boxes one collecting pass adds.
    struct BoxRun {
        CStream* stream;
        std::int32_t trackId;
    };
    static constexpr std::size_t kMaxBoxRuns = std::size_t{1} << 22;
    std::vector<BoxRun> m_boxRuns;
    std::vector<NoteBox> m_boxes;
    std::vector<std::int32_t> m_shown;
    // Beside the shown boxes: not 0 where the box shown in a column is narrow (2 where its shade
    // may reach), and the keys whose rows show one.
    std::vector<std::uint8_t> m_narrowCells;
    std::vector<char> m_narrowKeys;
    std::vector<std::int8_t> m_boxSelected;
    void collectStreamNotes(HDC dc, std::int32_t trackId, CStream* stream, std::vector<NoteBox>& out);
    // Which box shows in each column of each key's row, or false to draw every box in turn.
    // Its rows are those of the keys from lowKey up.
    bool findShownBoxes(HDC dc, std::vector<NoteBox>& boxes, std::vector<std::int32_t>& shown,
                        RECT& clip, int& lowKey);
    // The shade over selected notes for the current phase.
    CShadeOverlay& selectionShade(HDC dc);
    static constexpr int kShadeTileWidth = 512;
    void drawNowLine(HDC dc);
    void xorNowLine();
    // The back buffer the paints draw into, kept while the client keeps its size.
    HDC backBuffer(HDC screen, int width, int height);
    void releaseBackBuffer();
    void onKeyDown(UINT key, LPARAM flags);
    void onKeyUp(UINT key);

    int m_topRow = kCentredDefaultRow;
    std::int32_t m_nowTick = 0;
    bool m_nowShown = false;
    int m_nowX = 0;
    bool m_leftDown = false;
    bool m_zHeld = false;
    bool m_drumStyle = false;
    CWComPtr<CNameList> m_noteNames;
    bool m_useInstrumentNames = true;
    CPatchLookupCache m_patchLookup;
    std::unique_ptr<CShadeOverlay> m_shades[4];
    int m_shadeWidth = 0;
    int m_shadeHeight = 0;
    int m_shadePhaseX = 0;
    int m_shadePhaseY = 0;
    struct BackgroundKey;
    std::unique_ptr<BackgroundKey> m_backgroundKey;  // the look the back buffer's background has
    bool m_backgroundKept = false;  // the kept bitmap holds that background
    HDC m_bgDc = nullptr;
    HBITMAP m_bgBitmap = nullptr;
    HGDIOBJ m_bgOld = nullptr;
    // Where the back buffer differs from the background: the marks of the paints since the last
    // whole one, or everywhere.
    std::vector<RECT> m_dirty;
    bool m_dirtyAll = true;
    static constexpr std::size_t kMaxDirtyRects = 8192;
    static constexpr int kDirtyGap = 16;
    HDC m_backDc = nullptr;
    HBITMAP m_backBitmap = nullptr;
    std::uint32_t* m_backBits = nullptr;  // the back buffer's top row, when it is a section
    HGDIOBJ m_backOld = nullptr;
    int m_backWidth = 0;
    int m_backHeight = 0;
};
