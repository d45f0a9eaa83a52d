// CTakeRecorder: the recording side of the render engine — one slot per input
// choice that can be armed, the punch range and the punch points reached, the
// input-latency offset and whether a take is being written. Only what the
// render engine and the engine facade drive is kept here; writing takes to
// disk belongs to the recorder's own work. State changes run under the
// render engine's lock; the audio thread reads the recording flag and closes
// an open punch window without locking.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"

class CTakeRecorder {
public:
    // Punch points a recording can reach; a further point is not kept.
    static constexpr std::int32_t kMaxPunchPoints = 64;

    // One slot per input choice; false when they cannot be made.
    bool AllocateSlots(std::int32_t choices);
    std::int32_t SlotCount() const { return static_cast<std::int32_t>(armed_.size()); }

    // Arming of input choices; an unknown choice is not armed.
    bool IsArmed(std::int32_t choice) const;
    HRESULT ArmChoice(std::int32_t choice);
    void DisarmAll();
    // Arms the recorder for the transport's start.
    void Arm() { recorderArmed_ = true; }
    bool IsRecorderArmed() const { return recorderArmed_; }

    // Punch range in frames; -1 for none.
    HRESULT SetPunchRange(std::int32_t in, std::int32_t out);
    void ClearPunchRange();
    std::int32_t PunchIn() const { return punchIn_; }
    std::int32_t PunchOut() const { return punchOut_; }

    void SetLatencyOffset(std::int32_t frames) { latencyOffset_ = frames; }
    std::int32_t LatencyOffset() const { return latencyOffset_; }

    void DiscardTakes();
    // Back to a recorder without slots, takes or ranges.
    void Reset();
    HRESULT OpenTakeFiles() { return S_OK; }
    void Seek(std::int32_t position) { position_ = position; }
    std::int32_t Position() const { return position_; }
    void SetRunning() { running_ = true; }

    // A take is written between these two; the start opens a punch window.
    HRESULT BeginRecord();
    HRESULT EndRecord();
    bool IsRecording() const { return recording_.load(std::memory_order_acquire); }

    // Punch points (window opens and closes) of the current take. Appending
    // neither locks nor allocates, so that the audio thread may close a
    // window.
    std::int32_t PunchPointCount() const { return pointCount_.load(std::memory_order_acquire); }
    std::int32_t PunchPoint(std::int32_t index) const { return points_[index]; }
    void AppendPunchPoint(std::int32_t position);

private:
    std::vector<std::uint8_t> armed_;
    bool recorderArmed_ = false;
    bool running_ = false;
    std::int32_t punchIn_ = -1;
    std::int32_t punchOut_ = -1;
    std::int32_t latencyOffset_ = 0;
    std::int32_t position_ = 0;
    std::atomic<bool> recording_{false};
    std::array<std::int32_t, kMaxPunchPoints> points_{};
    std::atomic<std::int32_t> pointCount_{0};
};
