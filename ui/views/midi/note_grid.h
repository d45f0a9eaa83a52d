// CNoteGridView: what the note tools work on, shared by the piano roll's note grid and the drum
// grid. It holds the current tool and routes the mouse, timer, cancel and tool keys to it, and it
// answers the time side (x and ticks through the frame's time ruler, snapping), the draw
// settings, the position display, single-note edits as undo steps and scrolling by lines. What a
// row is differs: the piano roll has one row per pitch, the drum grid one per map entry and per
// unmapped note; the grids answer the row side and the note hit tests themselves.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system/cstring.h"
#include "platform/ui/doc_view.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/midi/pr_rules.h"
#include "ui/views/midi/pr_state.h"

class CEvent;
class CNoteTool;
class CPianoRollViewFrame;
class CQuorvaneDoc;
class CStream;
class CTrack;
class ITimeRuler;

class CNoteGridView : public CView,
                      public CRulesGrid,
                      public IPianoRollGrid,
                      public IPianoRollStatePart {
public:
    static constexpr std::int32_t kMinNoteTicks = 7;
    static constexpr int kScanBackQuarters = 256;
    static constexpr int kMagnetPixels = 6 + 3;
    static constexpr int kMessageEditFailed = 17716;
    static constexpr int kMessageEraseFailed = 17146;

    CNoteGridView();
    ~CNoteGridView() override;

    // ---- the rows, which each grid lays out its own way
    // The frame's kind of this grid's tracks (CPianoRollViewFrame::kNoteKind or kDrumKind).
    virtual int GetGridKind() const = 0;
    // The client y of the top of a pitch's row, and the pitch at a client y.
    virtual int PitchToY(int pitch) const = 0;
    virtual int YToPitch(int y) const = 0;
    // The pitch of a row counted from the first row (not the top one shown), and back; -1 (or
    // a pitch outside 0..127) where there is none.
    virtual int RowPitch(int row) const = 0;
    virtual int PitchRow(int pitch) const = 0;
    // Whether the grid shows the track's notes, and whether the tools may edit them (shown,
    // not locked).
    virtual bool ShowsTrack(std::int32_t id) const = 0;
    bool IsToolTrack(std::int32_t id) const;
    // The rectangle a note of the stream takes on the grid.
    virtual BOOL GetNoteRect(CStream* stream, std::int32_t index, RECT* out) = 0;
    // The note under a client point and its zone: 0 none, 1 start edge, 2 first part, 3 middle,
    // 4 end part, 5 its velocity bar. The current track's notes win.
    virtual int HitTestNote(int x, int y, CStream** stream, std::int32_t* index,
                            std::int32_t* tick) = 0;
    // The rectangle of a note event at its own time and pitch (display length unless raw).
    virtual RECT GetEventRect(const CEvent& note, bool rawLength = false) const = 0;
    virtual int VelocityBarTop(const CEvent& note) const = 0;
    // Notes drawn as fixed-width hits: a band takes notes reaching past its right edge.
    virtual bool IsDrumStyle() const = 0;
    // The note painter's mode a dragged note is drawn with.
    virtual int SpritePainterMode() const = 0;
    // A pitch's text for the position display.
    virtual CString GetNoteName(int pitch) const = 0;

    // ---- IPianoRollGrid: deletes the current note tool and makes the one of the frame's tool
    // number (the pattern brush takes the frame's pattern and options).
    void InstallTool(int tool) override;
    int GetInstalledTool() const { return m_tool; }
    CNoteTool* GetNoteTool() const { return m_noteTool.get(); }

    // ---- geometry through the frame and its time ruler
    CPianoRollViewFrame* GetFrame() const;
    CQuorvaneDoc* GetProjectDocument() const;
    ITimeRuler* GetRuler() const;
    int RowsToPixels(int n) const;
    int PixelsToRows(int y) const;
    // The row (from the top of the pane) at a client y, rounding down above the pane too.
    int RowFromY(int y) const;
    std::int32_t GetLeftTick() const;
    std::int32_t GetRightTick() const;
    int TickToX(std::int32_t tick) const;
    std::int32_t GetScanBackTicks() const { return m_scanBack * 960; }
    // The current track of this grid's kind, or null.
    CTrack* GetCurrentTrack() const;

    // ---- what the note tools use
    // The unsnapped tick at client x; a pixel distance as ticks and back.
    std::int32_t TickAtX(int x) const;
    std::int32_t PixelsToTicks(int dx) const;
    int TicksToPixels(std::int32_t ticks) const;
    // The ruler's snap switch with a grid of 2 ticks or more.
    bool IsSnapOn() const;
    // Absolute snapping (the ruler's snap-to-grid choice); clear means relative snapping.
    bool IsSnapToGrid() const;
    // The tick on the ruler's grid (unchanged while snapping is off).
    std::int32_t SnapTick(std::int32_t tick) const;
    // The snapped tick when it lies within `pixels` pixels of the tick, else the tick.
    std::int32_t SnapTickRange(std::int32_t tick, int pixels) const;
    // Magnetic snapping: the grid's capture range (6 pixels) plus 3.
    std::int32_t MagneticSnap(std::int32_t tick) const {
        return SnapTickRange(tick, kMagnetPixels);
    }
    // The tick at x, never below 0, snapped.
    std::int32_t SnappedTickAtX(int x) const;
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
    // Velocities shown as a bar in each note's lower part; the bar is hit zone 5.
    bool ShowsVelocities() const { return m_showVelocities; }
    void SetShowVelocities(bool on) { m_showVelocities = on; }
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
    // Removes the note under the point as one undo step (message 17146 on failure).
    void EraseNoteAt(int x, int y);
    // A failed edit: the message, then the whole view repainted.
    void ShowEditFailure(UINT messageId);
    // One line of auto-scroll through the splitter (scroll codes 0xFF00 left, 0xFF01 right,
    // 0x00FF up, 0x01FF down); TRUE when anything scrolled.
    BOOL ScrollByLine(UINT code);

protected:
    // Hands a mouse, timer or cancel message to the current note tool; TRUE when taken.
    bool routeToTool(UINT message, WPARAM wParam, LPARAM lParam);
    // The tool's keys, before any key table: Esc cancels a gesture, Delete during one ends it
    // by deleting, Ctrl tells the tool. TRUE when the key was used up.
    bool preTranslateToolKey(const MSG* msg);

    std::unique_ptr<CNoteTool> m_noteTool;
    int m_tool = 6;
    int m_scanBack = kScanBackQuarters;
    int m_drawVelocity = 100;
    int m_drawChannel = 0;
    bool m_suppressNotes = false;
    bool m_showVelocities = false;
    int m_zoomAxis = 0;
    std::int32_t m_tipTick = -1;
    int m_tipPitch = -2;
    CString m_positionText;
};
