// CSnapGrid: one editor's snap-to-grid settings, and the snapping of a pointed-at time to them.
// A plain member of every ruler-style view; the clips pane, its tools and the nudge command snap
// through the clips ruler's grid. Seven modes: a musical grid that restarts at every barline,
// three absolute grids (samples, seconds, SMPTE frames; they differ only in how the dialog
// enters the amount) and three object grids whose points are gathered from the project
// (markers, one track's event boundaries, one track's clip boundaries). Besides the grid a
// position may be placed on the nearest zero crossing of an audio event.
// Times are 48.16 fixed-point ticks (UTicks). Snapping never fails: without an owner the object
// lists stay empty and a time is answered unchanged. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CAudEvent;
class CSeq;
class CWnd;
class IProjectDocument;
struct ITimeServer;
struct POINT;

class CSnapGrid {
public:
    enum EMode : std::int32_t {
        kMusical = 0,
        kSamples = 1,
        kSeconds = 2,
        kFrames = 3,
        kMarkers = 4,
        kEventBounds = 5,
        kClipBounds = 6,
    };
    // The zero-crossing window reaches this many frames either side of the position; the
    // buffer holds the window of two channels.
    static constexpr std::int32_t kZeroCrossingReach = 2048;
    static constexpr std::int32_t kZeroCrossingFrames = 2 * kZeroCrossingReach + 1;

    // listFlagA: the dialog's amount list begins with an entry for amount 0; listFlagB (when A
    // is off): with an entry for amount -1.
    CSnapGrid(BOOL listFlagA, BOOL listFlagB);
    ~CSnapGrid();
    CSnapGrid(const CSnapGrid&) = delete;
    CSnapGrid& operator=(const CSnapGrid&) = delete;

    void SetOwner(IProjectDocument* owner) { m_owner = owner; }
    IProjectDocument* GetOwner() const { return m_owner; }

    // Musical amount in ticks (960 a quarter); 0 and -1 are the list's special entries; any
    // snapping needs 2 or more.
    std::int32_t GetAmount() const { return m_amount; }
    void SetAmount(std::int32_t ticks) { m_amount = ticks; }
    // Absolute amount in 100-ns units.
    std::int64_t GetAbsAmount() const { return m_absAmount; }
    void SetAbsAmount(std::int64_t units) { m_absAmount = units; }
    BOOL IsEnabled() const { return m_enabled; }
    void SetEnabled(BOOL on) { m_enabled = on; }
    std::int32_t GetMode() const { return m_mode; }
    // Stores the mode and clears the point list.
    void SetMode(std::int32_t mode);
    std::int32_t GetMagnetRange() const { return m_magnetRange; }
    void SetMagnetRange(std::int32_t range) { m_magnetRange = range; }
    BOOL GetListFlagA() const { return m_listFlagA; }
    BOOL GetListFlagB() const { return m_listFlagB; }

    // The snapped time. Without (enabled or force) and an amount above 1 the time only goes to
    // the nearest whole sample.
    std::int64_t SnapTime(std::int64_t uticks, BOOL force) const;
    // A whole tick snapped when enabled with an amount of 2 or more; else unchanged.
    void SnapTick(std::int32_t* tick) const;
    std::int32_t SnapTick(std::int32_t tick) const {
        SnapTick(&tick);
        return tick;
    }
    // The snapped tick when it lies within factor x range of the tick (range -1: the magnet
    // range), else the tick.
    std::int32_t SnapTickRange(std::int32_t tick, std::int32_t factor, std::int32_t range) const;
    // The snapped time when it lies within range x distance of the time (range -1: the magnet
    // range), else the time on the sample grid.
    std::int64_t SnapDragTime(std::int64_t uticks, std::int64_t distance, std::int32_t range) const;
    // The grid step at a tick: 0 unless enabled with an amount of 2 or more.
    std::int32_t GetStepAt(std::int32_t tick) const;

    // The object points of a gesture: built once when it begins, searched for every move.
    void BeginSnapAt(std::int32_t anchor);
    void MoveAnchor(std::int32_t anchor);
    void EndSnap() { m_active = 0; }
    void Rebuild();
    BOOL IsActive() const { return m_active; }
    std::int32_t GetAnchor() const { return m_anchor; }
    // The sorted point list (UTicks).
    const std::vector<std::int64_t>& GetPoints() const { return m_points; }

    // The first point after the time (direction 0) or the last one before it (any other
    // direction); the time itself when there is none. Never below 0.
    std::int64_t NextGridPoint(std::int64_t uticks, std::int32_t direction) const;

    BOOL GetZeroCrossing() const { return m_zeroCrossing; }
    // On allocates the sample buffer, off frees it.
    void SetZeroCrossing(BOOL on);
    BOOL HasSampleBuffer() const { return m_sampleBuffer != nullptr; }
    // The nearest zero crossing to a sample position of the event; the position itself without
    // the option, when the window cannot be read or when the event has more than two channels.
    std::int32_t FindZeroCrossing(const CAudEvent* event, std::int32_t position);
    // The same over any reader of interleaved float frames [start, end) (1 on success).
    using FrameReader = std::function<int(std::int32_t start, std::int32_t end, float* out)>;
    std::int32_t FindZeroCrossing(std::int32_t length, std::int32_t channels, const FrameReader& read,
                                  std::int32_t position);

    // Runs the snap dialog; on OK takes its amount, mode, absolute amount and zero-crossing
    // option and answers TRUE. first/last: the rows of the note-value table offered (-1: all);
    // option: the placement option (null offers the musical amount only).
    BOOL RunSnapDialog(std::int32_t first, std::int32_t last, std::int32_t* option,
                       const POINT* position, BOOL allowZeroCrossing, CWnd* parent = nullptr);

private:
    CSeq* Seq() const;
    ITimeServer* Server() const;
    std::int64_t ToSampleGrid(std::int64_t uticks) const;
    std::int64_t SnapMusical(std::int64_t uticks, BOOL force) const;
    std::int64_t SnapAbsolute(std::int64_t uticks, BOOL force) const;
    std::int64_t FindNearestPoint(std::int64_t uticks) const;
    void BuildMarkerList();
    void BuildPointList(std::int32_t anchor);
    HRESULT AddPoint(std::int64_t uticks);

    IProjectDocument* m_owner = nullptr;
    std::int32_t m_amount = -1;
    std::int64_t m_absAmount = -1;
    std::int32_t m_magnetRange = 6;
    BOOL m_enabled = 1;
    BOOL m_listFlagA;
    BOOL m_zeroCrossing = 0;
    BOOL m_listFlagB;
    std::unique_ptr<float[]> m_sampleBuffer;
    std::int32_t m_mode = kMusical;
    std::vector<std::int64_t> m_points;
    std::int32_t m_anchor = -1;
    BOOL m_active = 0;
};
