// The clips pane of a track view (the timeline beside the track strips), as the track view
// sees it: its rows and hit tests, the notice of a row change, the zoom-drag state, transport
// start and stop, dropped files, its tool commands and their states, and the row records the
// track scale draws from. The clips pane implements it (the MIDI and staff views extend it);
// the track view frame creates the pane by run-time class name and reaches it only through this
// interface. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/win_scalars.h"

struct POINT;
struct RECT;

// One row as the track scale needs it.
struct ClipsScaleRow {
    enum Kind : std::int32_t {
        kNoAudio = 0,  // no audio track, or a MIDI track
        kMono = 1,
        kStereo = 2,
        kFolder = 3,
    };
    float zoom = 1.0f;       // the row's vertical zoom factor
    std::int32_t kind = kNoAudio;
    std::int32_t top = 0;    // in the clips pane's client coordinates
    std::int32_t height = 0;
};

// The clips pane's display options the track view options dialog edits. The viewer choices are
// what a double-click on an audio or a MIDI clip opens: 0 nothing, 1 loop construction, 2 event
// list, 3 lyrics, 4 piano roll, 5 staff, 6 clip properties.
struct ClipsPaneOptions {
    BOOL drawClipNames = TRUE;
    BOOL drawClipContents = TRUE;
    BOOL audioAsDb = FALSE;
    std::int32_t audioViewer = 1;
    std::int32_t midiViewer = 4;
};

class COleDropTarget;

class IClipsPane {
public:
    // Hit-test zones of a row.
    enum Zone : std::int32_t { kZoneNone = 0, kZoneBody = 1, kZoneLower = 2, kZoneUpper = 3 };

    // ---- rows
    // The track row under client y (-1 when none) and the zone within it (may be null).
    virtual int HitTestRow(int y, int* zone) = 0;
    // The row's rectangle in client coordinates; FALSE when it is not shown.
    virtual BOOL GetRowRect(int row, RECT* out) = 0;
    // After a scroll: whether it scrolled, and its kind (1 horizontal, 2 vertical, 0 the first
    // layout). The document hears it as hint 38.
    virtual void NotifyScroll(int code, int kind) = 0;
    // The first visible time (48.16) and the horizontal scale (pixels per 48.16 tick).
    virtual std::int64_t GetFirstVisibleTime() = 0;
    virtual double GetTimeScale() = 0;
    // The rows from the first visible one to the last, with their client tops; FALSE on failure.
    virtual BOOL FillScaleRows(std::vector<ClipsScaleRow>* rows) = 0;
    // One step of a vertical zoom drag over a row (see the track view's row zoom step).
    virtual void ZoomRowByDrag(POINT start, POINT last, POINT current) = 0;
    virtual void InvalidateRow(int row) = 0;

    // ---- gestures and transport
    // Entered and left around a zoom-fader drag: the pane draws a lighter picture meanwhile.
    virtual void SetZoomDragState(BOOL dragging) = 0;
    virtual BOOL IsZoomDragging() = 0;
    virtual void OnTransportStarted() = 0;
    virtual void OnTransportStopped() = 0;
    // Files dropped at a client point of the pane (UTF-16 paths).
    virtual void DropFiles(const std::vector<std::u16string>& paths, POINT at) = 0;
    // The target for drags of clips and clip data over the pane (not registered on a window: the
    // track view's own target hands it every drag that brings no files).
    virtual COleDropTarget* GetClipDropTarget() = 0;

    // ---- tools
    // Runs a tool command (32810, 32811, 32812, 33450, 33932, 33119); FALSE when not the pane's.
    virtual BOOL OnToolCommand(UINT id) = 0;
    // The state the header shows for a tool command's button.
    virtual BOOL IsToolCommandActive(UINT id) = 0;
    // Set while the pane must not take the zoom key's tool command.
    virtual BOOL IsBlocked() = 0;

    // ---- display options
    virtual void GetDisplayOptions(ClipsPaneOptions* out) = 0;
    // Takes the options and repaints.
    virtual void SetDisplayOptions(const ClipsPaneOptions& options) = 0;

protected:
    ~IClipsPane() = default;
};
