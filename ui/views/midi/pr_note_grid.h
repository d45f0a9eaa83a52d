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
#include "ui/views/midi/pr_panes.h"
#include "ui/views/midi/pr_rules.h"
#include "ui/views/midi/pr_state.h"

class CEvent;
class CNoteTool;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CShadeOverlay;
class CStream;
class CTrack;
class ITimeRuler;

class CPianoRollView : public CView,
                       public CRulesGrid,
                       public IPianoRollGrid,
                       public IPianoRollStatePart {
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
    // Deletes the current note tool and makes the one of the frame's tool number (none for the
    // pattern brush, whose tool comes later).
    void InstallTool(int tool) override;
    int GetInstalledTool() const { return m_tool; }

    // ---- IPianoRollStatePart: the top pitch row and the ruler's snap switch and amount
    void WriteState(CPianoRollStateRecord& record, int mode) override;
    void ReadState(const CPianoRollStateRecord& record, int mode) override;
    CNoteTool* GetNoteTool() const { return m_noteTool.get(); }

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
    CString GetNoteName(int pitch) const;

    // ---- what the note tools use (pr_note_grid_tools.cpp)
    // The unsnapped tick at client x; a pixel distance as ticks and back.
    std::int32_t TickAtX(int x) const;
    std::int32_t PixelsToTicks(int dx) const;
    int TicksToPixels(std::int32_t ticks) const;
    // The row (from the top of the pane) at a client y, rounding down above the pane too.
    int RowFromY(int y) const;
    // The ruler's snap switch with a grid of 2 ticks or more.
    bool IsSnapOn() const;
    // Absolute snapping (the ruler's snap-to-grid choice); clear means relative snapping.
    bool IsSnapToGrid() const;
    // The tick on the ruler's grid (unchanged while snapping is off).
    std::int32_t SnapTick(std::int32_t tick) const;
    // The snapped tick when it lies within `pixels` pixels of the tick, else the tick.
    std::int32_t SnapTickRange(std::int32_t tick, int pixels) const;
    // Magnetic snapping: the grid's capture range (6 pixels) plus 3.
    std::int32_t MagneticSnap(std::int32_t tick) const { return SnapTickRange(tick, kMagnetPixels); }
    // The tick at x, never below 0, snapped.
    std::int32_t SnappedTickAtX(int x) const;
    // The rectangle of a note event at its own time and pitch (display length unless raw).
    RECT GetEventRect(const CEvent& note, bool rawLength = false) const;
    std::int32_t GetDisplayLength(std::int32_t ticks) const;
    int GetDrawVelocity() const { return m_drawVelocity; }
    void SetDrawVelocity(int v) { m_drawVelocity = v; }
    int GetDrawChannel() const { return m_drawChannel; }
    void SetDrawChannel(int c) { m_drawChannel = c; }
    // The frame's length of new notes.
    std::int32_t GetDrawLength() const;
    void SetDrawLength(std::int32_t ticks);
    // While set, a paint leaves every note out (a lifted note disappears under its sprite).
    void SetSuppressNotes(bool on) { m_suppressNotes = on; }
    // Velocities shown as a bar in each note's lower part, its height the velocity's share of
    // 127 (the drum grid shows them; the piano roll keeps them off). The bar is hit zone 5.
    bool ShowsVelocities() const { return m_showVelocities; }
    void SetShowVelocities(bool on) { m_showVelocities = on; }
    int VelocityBarTop(const CEvent& note) const;
    // The frame's zoom tool button, and the shape of the zoom band (0 both axes, 1 pitch, 2 time).
    bool IsZoomMode() const;
    int GetZoomAxis() const { return m_zoomAxis; }
    void SetZoomAxis(int axis) { m_zoomAxis = axis; }
    // The time (as the project shows positions) and the note name under the cursor in the
    // frame's position display; without force, nothing when both equal the last pair shown.
    void ShowPositionTip(std::int32_t tick, int pitch, BOOL force);
    void ShowDuration(BOOL on, std::int32_t ticks);
    void ShowVelocity(int velocity);
    const CString& GetPositionText() const { return m_positionText; }
    void InvalidateEvent(CStream* stream, std::int32_t index);
    void InvalidateSelectedNotes();
    // Replaces the note as one undo step; a selected note stays selected (hint 13).
    BOOL ModifyNote(CStream* stream, std::int32_t index, const CEvent& note);
    // A right click that no gesture took: on a note, its properties dialog; elsewhere the
    // grid's context menu (menu 571: editing, processing and the MIDI effects).
    static constexpr UINT kContextMenu = 571;
    void OnContextMenuAt(POINT client);
    // Runs the note properties dialog for the note; on OK the edited note replaces it as one
    // undo step, and its length, velocity and channel become those of the next drawn note.
    BOOL EditNoteProperties(CStream* stream, std::int32_t index);
    // Removes the note under the point as one undo step (message 17146 on failure).
    void EraseNoteAt(int x, int y);
    // A failed edit: the message, then the whole view repainted.
    void ShowEditFailure(UINT messageId);
    // One line of auto-scroll through the splitter (scroll codes 0xFF00 left, 0xFF01 right,
    // 0x00FF up, 0x01FF down); TRUE when anything scrolled.
    BOOL ScrollByLine(UINT code);
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;

    static constexpr int kMagnetPixels = 6 + 3;
    static constexpr int kMessageEditFailed = 17716;
    static constexpr int kMessageEraseFailed = 17146;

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
    // Hands a mouse, timer or cancel message to the current note tool; TRUE when taken.
    bool routeToTool(UINT message, WPARAM wParam, LPARAM lParam);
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
    std::unique_ptr<CNoteTool> m_noteTool;
    int m_drawVelocity = 100;
    int m_drawChannel = 0;
    bool m_suppressNotes = false;
    bool m_showVelocities = false;
    int m_zoomAxis = 0;
    CWComPtr<CNameList> m_noteNames;
    bool m_useInstrumentNames = true;
    CPatchLookupCache m_patchLookup;
    std::int32_t m_tipTick = -1;
    int m_tipPitch = -2;
    CString m_positionText;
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
