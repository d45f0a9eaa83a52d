// The time ruler of a track view, as the panes below the time views see it: the horizontal zoom
// and its scale, the conversions between pixels and times, scrolling, the now time, the ruler's
// interaction mode and display format, the snap switch with its dialog, and the settings of the
// ruler's snap grid. The time views' ruler implements it; the track view frame creates the ruler
// by run-time class name and reaches it only through this interface.
// Times are 48.16 fixed-point ticks (960 ticks a quarter note). User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CStream;
class ISnapGrid;
struct POINT;

class ITimeRuler {
public:
    // The zoom range, in pixels per quarter note.
    static constexpr float kMinZoom = 0.25f;
    static constexpr float kMaxZoom = 3200000.0f;
    // The scale is the zoom divided by this (pixels per 48.16 tick).
    static constexpr double kScaleDivisor = 960.0 * 65536.0;

    // ---- zoom and scale
    // Pixels per quarter note, and pixels per 48.16 tick.
    virtual float GetZoom() = 0;
    virtual double GetScale() = 0;
    // Stores the zoom, updates the linked panes and keeps the view's time in place; a zoom outside
    // the limits changes nothing, so callers clamp first.
    virtual void SetZoom(float zoom) = 0;
    // Takes the horizontal zoom from the frame's strip state and keeps the centre time.
    virtual void ResyncZoomFromFrame() = 0;
    // Remembers the current zoom in the ruler's own zoom history (a zoom drag begins).
    virtual void PushZoomHistory() = 0;
    virtual void UpdateLinkedPanes() = 0;
    virtual void InvalidateSplitterPanes() = 0;

    // ---- conversions
    virtual std::int64_t PixelToTime(int x) = 0;
    // Clamped to [-32768, 32767].
    virtual int TimeToPixel16(std::int64_t uticks) = 0;
    virtual std::int64_t TimeToPixel(std::int64_t uticks) = 0;
    virtual std::int32_t PixelToTick(int x) = 0;
    virtual int TickToPixel(std::int32_t ticks) = 0;

    // ---- scrolling
    // A scroll-bar code and position; with doScroll the origin moves. TRUE when it changed.
    virtual BOOL HandleScroll(UINT code, UINT position, BOOL doScroll, std::int64_t* origin) = 0;
    // Shows the time range.
    virtual void SyncScroll(std::int64_t from, std::int64_t to) = 0;
    // Scrolls the ruler and its linked panes so the time lies in the middle of the client width.
    virtual void CenterOnTime(std::int64_t uticks) = 0;

    // ---- now time
    virtual void SetNowTime(std::int64_t uticks) = 0;
    virtual std::int64_t GetNowTime() = 0;

    // ---- mode, format and commands
    virtual int GetInteractionMode() = 0;
    virtual void SetInteractionMode(int mode) = 0;
    // 0, 1 or 2.
    virtual int GetDisplayFormat() = 0;
    virtual void SetDisplayFormat(int format) = 0;
    // Runs one of the commands the ruler handles itself; FALSE when it does not take the id.
    virtual BOOL OnRulerCommand(UINT id) = 0;

    // ---- snapping
    // The snap switch: the snap grid's on flag, shown on the header's snap button.
    virtual BOOL GetSnapOn() = 0;
    virtual void SetSnapOn(BOOL on) = 0;
    // The yes-or-no choice the snap dialog shows beside the grid (initially TRUE).
    virtual BOOL GetSnapChoice() = 0;
    virtual void SetSnapChoice(BOOL choice) = 0;
    // Runs the snap dialog at the anchor (screen coordinates); turns snapping on after OK.
    virtual BOOL RunSnapDialog(const POINT* anchor) = 0;
    // The grid's amount in 960-per-quarter ticks.
    virtual std::int32_t GetSnapAmount() = 0;
    virtual void SetSnapAmount(std::int32_t ticks) = 0;
    // The grid's two further values (index 0 or 1).
    virtual std::int32_t GetSnapGridValue(int index) = 0;
    virtual void SetSnapGridValue(int index, std::int32_t value) = 0;
    // 0 to 6.
    virtual std::int32_t GetSnapMode() = 0;
    virtual void SetSnapMode(std::int32_t mode) = 0;
    virtual BOOL IsSnapGridEnabled() = 0;
    virtual void EnableSnapGrid(BOOL on) = 0;
    // The snapped time (force: snap even while the switch is off).
    virtual std::int64_t SnapTime(std::int64_t uticks, BOOL force) = 0;
    // A snap gesture anchored on a track or folder id (-1: none): it begins at the press, its
    // anchor follows the pointer from row to row, and EndSnap ends it. The grids of one track's
    // event or clip boundaries take their points from the anchor's track.
    virtual void BeginSnapAt(std::int32_t anchor) = 0;
    virtual void MoveSnapAnchor(std::int32_t anchor) = 0;
    virtual void EndSnap() = 0;
    // The grid's step at a whole tick, in whole ticks.
    virtual std::int32_t GetSnapStepAt(std::int32_t tick) = 0;
    // The grid for the commands that snap through ISnapGrid; may be null.
    virtual ISnapGrid* GetSnapGrid() = 0;

protected:
    ~ITimeRuler() = default;
};

// What a time ruler adds when it snaps to audio: its snap-to-audio option and the audio feature
// that snapping moves a position of an audio clip's event to. A ruler without these does not
// implement it, and nothing snaps to audio.
class IAudioSnapRuler {
public:
    virtual BOOL GetSnapToAudio() = 0;
    // The sample offset within the clip's event (`event`, an index into the clip's events)
    // that snapping moves the offset to.
    virtual std::int64_t FindAudioPeakNear(CStream* clip, std::int32_t event, std::int64_t offset) = 0;

protected:
    ~IAudioSnapRuler() = default;
};

// What a time ruler adds when its host sets how far it zooms in: the upper limit of its zoom,
// in the ruler's own zoom units. A ruler without it keeps its own limit.
class IZoomLimitRuler {
public:
    virtual void SetMaxZoom(float zoom) = 0;

protected:
    ~IZoomLimitRuler() = default;
};

// What a time ruler adds when tools snap a dragged time by distance: its grid's nearest point
// taken only within factor pixels' worth of time (else the time on the sample grid), and the
// same for whole-tick lengths. A ruler without it leaves dragged times as they are.
class IDragSnapRuler {
public:
    virtual std::int64_t SnapDragTime(std::int64_t uticks, std::int64_t distance, std::int32_t factor) = 0;
    virtual std::int32_t SnapTickRange(std::int32_t ticks, std::int32_t factor, std::int32_t range) = 0;

protected:
    ~IDragSnapRuler() = default;
};
