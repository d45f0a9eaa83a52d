// CAutoTrack and CAutoParam: the envelope engine behind a parameter
// collection. Each parameter keeps its envelope as a short list of nodes in
// sample time, streamed in ahead of the play position by the automation
// library and dropped behind it; the processing side moves the track forward
// buffer by buffer and reads values and per-sample steps. A held value (the
// control set or grabbed, or a punch window) overrides the envelope.
//
// Threads: envelope delivery and capture come from the pump and user-interface
// threads, seeks and reads from the audio thread. Each parameter has its own
// recursive lock; the track's change-point set is guarded by a spin lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/plugins/alloc/spin_lock.h"
#include "foundation/containers/ptr_set.h"
#include "foundation/threads/recursive_lock.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"

// One envelope node: the segment that starts at `time` (samples) with the
// mapped `value`; `curve` is the shape code 0 jump, ±1 linear, -2 square,
// 2 inverse square.
struct AutoNode {
    std::int32_t time;
    float value;
    std::int32_t curve;
};

// 24 hours in reference time (100 ns): the end of every automation time line.
inline constexpr std::int64_t kDayRefTime = 864000000000LL;

// Reference time (100 ns) to samples: 24 hours or more, or beyond the 32-bit
// range, give 0x7FFFFFFF; otherwise rounded to the nearest sample.
std::int32_t AutoRefTimeToSamples(std::int64_t refTime, std::uint32_t rate);

// What the track needs from its owner.
class CAutoTrackHost {
public:
    virtual std::uint32_t GetSampleRate() const = 0;
    virtual std::int32_t GetPlayPosition() const = 0;

protected:
    ~CAutoTrackHost() = default;
};

class CAutoParam;

class CAutoTrackBase {
public:
    virtual ~CAutoTrackBase() = default;
    // Adds a time to the change points.
    virtual void NoteTime(CAutoParam* param, std::int32_t time) = 0;
    // Builds the change points again from every parameter's nodes.
    virtual void Rebuild(CAutoParam* param) = 0;
    virtual CAutoTrackHost* GetHost() = 0;
};

class CAutoParam {
public:
    enum Mapping : std::int32_t { kLinear = 0, kFaderTaper = 1, kSwitch = 2 };

    explicit CAutoParam(float defaultValue);
    CAutoParam(const CAutoParam&) = delete;
    CAutoParam& operator=(const CAutoParam&) = delete;

    void Attach(CAutoTrackBase* track);
    void SetRange(float minValue, float maxValue, std::int32_t mapping);
    void SetDefault(double v);
    // 0..1 automation value to the parameter's unit.
    float Map(double v) const;
    // Holds a value set by the user.
    void SetValue(double v);
    float GetValue() const;

    HRESULT AddEnvelope(std::uint32_t count, const MP_ENVELOPE_SEGMENT* segments);
    HRESULT FlushEnvelope(std::int64_t rtStart, std::int64_t rtEnd);
    int Seek(std::int32_t t, bool relative);
    // Bit 0 of flags: an immediate capture (the control is grabbed) rather
    // than a punch window edge.
    HRESULT BeginCapture(std::int64_t rt, std::uint32_t flags);
    HRESULT EndCapture(std::int64_t rt, std::uint32_t flags);

    // The envelope at sample t inside the segment that starts at node i.
    double ValueAt(std::int32_t t, int i) const;
    double ValueAtTime(std::int32_t t, int* index);
    // Value at t and its first and second forward differences per sample.
    void ValueAndSteps(std::int32_t t, int i, double* value, double* step, double* step2) const;

    // ValueAndSteps at the parameter's own time and node, under its lock.
    void CurrentValueAndSteps(double* value, double* step, double* step2) const;

    int FindNode(std::int32_t t) const;

    // State for the collection and for tests. Node access is meant for the
    // thread that owns the parameter's lock or for a stable envelope.
    const std::vector<AutoNode>& Nodes() const { return nodes_; }
    int Current() const;
    std::int32_t Time() const;
    float Value() const { return value_; }
    bool Held() const;
    bool Follows() const { return follow_ != 0; }
    bool InCapture() const { return (inRange_ | capturing_) != 0; }
    std::int32_t CaptureStart() const { return captureStart_; }
    std::int32_t CaptureEnd() const { return captureEnd_; }
    std::int32_t Mapping() const { return mapping_; }
    float MinValue() const { return minValue_; }
    float MaxValue() const { return maxValue_; }
    float RawDefault() const { return rawDefault_; }
    std::int32_t CachedTime() const { return cachedTime_; }
    CRecursiveLock& Lock() { return lock_; }

private:
    std::uint32_t Rate() const;
    bool SetNode(const AutoNode& node);
    void EraseNodes(int first, int n);
    void EraseRange(std::int32_t start, std::int32_t end);
    void FixEnd();
    void ReleaseHeld();
    void HoldCurrent();
    bool WindowValid() const;
    bool InsideWindow() const;
    // The punch window test after the time or the window moved.
    void UpdateWindow(bool releaseNeedsNode);
    void CacheCurrent();

    std::uint16_t inRange_ = 0;
    std::uint16_t capturing_ = 0;
    mutable CRecursiveLock lock_;
    std::vector<AutoNode> nodes_;
    CAutoTrackBase* track_ = nullptr;
    std::int32_t current_ = -1;
    std::int32_t time_ = 0;
    float value_ = 0.0f;
    std::int32_t held_ = 0;
    float heldValue_ = 0.0f;
    std::int32_t follow_ = 1;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    std::int32_t mapping_ = kLinear;
    float rawDefault_ = 0.0f;
    std::int32_t captureStart_ = 0;
    std::int32_t captureEnd_ = 0;
    std::int32_t cachedTime_ = -1;
    float cachedValue_ = 0.0f;
    std::int32_t cachedCurve_ = 0;
    std::int32_t lastAddStart_ = 0;
    std::int32_t addRestarted_ = 0;
    std::int32_t movedBack_ = 0;
};

class CAutoTrack final : public CAutoTrackBase {
public:
    CAutoTrack(CAutoTrackHost* host, int count);
    ~CAutoTrack() override;
    CAutoTrack(const CAutoTrack&) = delete;
    CAutoTrack& operator=(const CAutoTrack&) = delete;

    HRESULT AddParam(float defaultValue);
    // The change points are left as they are.
    HRESULT RemoveParam(int index);
    int Seek(std::int32_t position, bool relative);

    void NoteTime(CAutoParam* param, std::int32_t time) override;
    void Rebuild(CAutoParam* param) override;
    CAutoTrackHost* GetHost() override { return host_; }

    HRESULT BeginCapture(int index, std::int64_t rt, std::uint32_t flags);
    HRESULT EndCapture(int index, std::int64_t rt, std::uint32_t flags);

    int ParamCount() const { return static_cast<int>(params_.size()); }
    CAutoParam* Param(int index) const { return params_[static_cast<std::size_t>(index)].get(); }
    std::int32_t Now() const { return now_.load(std::memory_order_relaxed); }
    int ChangeIndex() const;
    // A copy of the change points, ascending.
    std::vector<std::int32_t> ChangePoints() const;
    // The last change point at or before now: 0 when none lies there,
    // 0x7FFFFFFF when there are none at all.
    std::int32_t CurrentChangePoint() const;
    // The first change point after now, or 0x7FFFFFFF when none.
    std::int32_t NextChangePoint() const;
    std::int32_t RangeStart() const { return rangeStart_; }
    std::int32_t RangeEnd() const { return rangeEnd_; }

private:
    void FindChangeIndex();
    void AddPointLocked(std::int32_t time);

    CSet<std::int32_t> changePoints_;
    std::atomic<std::int32_t> now_{0};
    int changeIndex_ = -1;
    std::vector<std::unique_ptr<CAutoParam>> params_;
    CAutoTrackHost* host_;
    std::int32_t rangeStart_ = -1;
    std::int32_t rangeEnd_ = -1;
    mutable CSpinLock spin_;
};
