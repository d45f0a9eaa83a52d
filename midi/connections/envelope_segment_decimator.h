// CEnvelopeSegmentDecimator: turns the envelope the automation library sends
// a connection (segments in reference time) into discrete values at tick
// positions, for connections that must send events (MIDI controllers,
// on/off records). It keeps the segments on a tape, and a render of a tick
// range reports each segment's start and end and, in between, samples taken
// every `interval` ticks that moved by more than `step`: a dense envelope
// cannot flood the output. Both come from engine options.
//
// Threads: the automation library adds and flushes on its own threads while
// playback or a file export renders; one recursive lock serialises them, and
// Emit is called with it held.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "interfaces/automation.h"

struct ITimeConvert;

// The received segments in time order, with a cursor for the render walk.
// Used under its decimator's lock.
class CEnvelopeDecimatorTape {
public:
    virtual ~CEnvelopeDecimatorTape() = default;

    // Replaces the segments that overlap the new ones' range (first start to
    // last end, or to the last one's start when it is a jump) by the new
    // ones; jump segments are stored with their end at their start.
    // E_INVALIDARG for none, E_OUTOFMEMORY (nothing stored).
    HRESULT AddSegments(const _MP_ENVELOPE_SEGMENT* segments, std::int32_t count);
    // Removes the segments from the first one ending at or after `start` to
    // the last one starting at or before `end`; *index (may be null) gets
    // that first index. S_FALSE on an empty tape.
    HRESULT RemoveRange(std::int64_t start, std::int64_t end, std::int32_t* index);
    // Removes the segments that end before `time`. S_FALSE on an empty tape.
    HRESULT TrimBefore(std::int64_t time);
    // The cursor to the first segment ending at or after `time`.
    void Seek(std::int64_t time);
    // E_FAIL at the end; else advances, 1 when that reached the end, 0 if not.
    HRESULT Next();
    // S_FALSE at the end, E_INVALIDARG for a null out.
    HRESULT GetCurrent(_MP_ENVELOPE_SEGMENT* out) const;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_segments.size()); }
    std::int32_t GetCursor() const { return m_cursor; }
    const _MP_ENVELOPE_SEGMENT* GetSegment(std::int32_t i) const { return &m_segments[i]; }

private:
    // The first index whose segment ends at or after `time`.
    std::int32_t FirstEndingFrom(std::int64_t time) const;

    std::vector<_MP_ENVELOPE_SEGMENT> m_segments;
    std::int32_t m_cursor = 0;
};

class CEnvelopeSegmentDecimator {
public:
    // Option ranges and defaults.
    static constexpr std::int32_t kDefaultMaxLevels = 128;
    static constexpr std::int32_t kMinMaxLevels = 32;
    static constexpr std::int32_t kMaxMaxLevels = 16384;
    static constexpr std::int32_t kDefaultMaxFrequency = 25;
    static constexpr std::int32_t kMinMaxFrequency = 16;
    static constexpr std::int32_t kMaxMaxFrequency = 200;

    // Takes "DecimationMaxLevels" and "DecimationMaxFrequency" (read once per process, again
    // after SetSeqOptionInt stored an option or when the configuration folder changed).
    CEnvelopeSegmentDecimator();
    virtual ~CEnvelopeSegmentDecimator() = default;
    CEnvelopeSegmentDecimator(const CEnvelopeSegmentDecimator&) = delete;
    CEnvelopeSegmentDecimator& operator=(const CEnvelopeSegmentDecimator&) = delete;

    // One value at a tick; `force` is set for segment starts and ends, which
    // are reported whatever the value did. Nothing here.
    virtual void Emit(double value, std::int32_t tick, BOOL force);
    virtual BOOL IsInWindow(std::int32_t from, std::int32_t to, std::int32_t tick);

    // From the automation library's OnAddEnvelope: keeps the segments. A
    // segment before what was rendered last resets the render position, so
    // that the segments it lands among are kept. S_OK, or E_OUTOFMEMORY.
    HRESULT AddEnvelope(std::uint32_t count, const _MP_ENVELOPE_SEGMENT* segments);
    // From OnFlushEnvelope: forgets the render position and removes the
    // range. S_FALSE on an empty tape.
    HRESULT FlushEnvelope(std::int64_t start, std::int64_t end);
    // Reports the envelope for the ticks [from, to) through Emit, continuing
    // where the previous render stopped; a range at or before that point
    // seeks again. S_FALSE for an empty range and when no project is active
    // (its time server converts the times).
    HRESULT Render(std::int32_t from, std::int32_t to);
    // The segment's value at a tick, through the active project's time server
    // (the start value without one).
    double ValueAt(const _MP_ENVELOPE_SEGMENT& segment, std::int32_t tick);

    // A reference time as the active project's nearest tick; -1 when no
    // project is active.
    static std::int32_t ActiveTickOf(std::int64_t rt);

    std::int32_t GetInterval() const { return m_interval; }
    double GetStep() const { return m_step; }

protected:
    CRecursiveLock m_lock;
    CEnvelopeDecimatorTape m_tape;
    std::int32_t m_interval = 40;
    std::int32_t m_lastTick = 0;
    std::int64_t m_lastTime = 0;
    double m_lastValue = 0.0;
    double m_step = 1.0 / 128;
    double m_resetValue = 0.5;

private:
    double ValueAt(ITimeConvert* time, const _MP_ENVELOPE_SEGMENT& segment, std::int32_t tick);
    void RenderSegments(ITimeConvert* time, std::int32_t from, std::int32_t to);
};
