// CTakeRecorder: the recording side of the render engine. One slot per input
// choice can be armed (it then owns a track that collects its takes); the
// punch range and the punch list (window boundaries in pairs: start, end,
// start, …, an odd count leaving the last window open) decide where input is
// recorded, shifted back by the input latency. The controlling thread begins,
// ends and seeks recordings while the processing cycle clips each input
// buffer to the current window and adds the windows of further loop passes,
// so the punch list has a fixed capacity and a count published with
// release/acquire: nothing is reallocated under a reader. The recorder takes
// no lock of its own; appends from the two threads are kept apart by a spin
// lock held for two stores.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/plugins/alloc/spin_lock.h"
#include "platform/com/hresult.h"

class CAudTrack;

class CTakeRecorder {
public:
    // What the recorder reads of the engine and the program. The render
    // engine hands in one over its device table, document and file system.
    class Context {
    public:
        virtual bool IsScrubbing() = 0;
        // -1, -1 when no loop range is set.
        virtual void GetLoopRange(std::int32_t* start, std::int32_t* end) = 0;
        virtual std::int32_t PlayPosition() = 0;
        virtual bool IsTransportActive() = 0;
        virtual std::int32_t InputChoiceCount() = 0;
        virtual std::int32_t BufferFrames() = 0;
        // S_OK with a current document, E_ACCESSDENIED without one.
        virtual HRESULT DocumentStatus() = 0;
        // Free bytes on the volume of the document's audio folder.
        virtual HRESULT FreeDiskBytes(std::uint64_t* bytes) = 0;
        // Reports a code to the active document's error reporter, when any.
        virtual void ReportError(std::uint32_t code) = 0;
        virtual void SetRecordingFailed(bool failed) = 0;

    protected:
        ~Context() = default;
    };

    enum : std::int32_t { kIdle = 0, kArmed = 1, kRunning = 2 };

    // Window boundaries the list holds: room for 2047 loop passes after the
    // first window. A full list ends loop recording; what was recorded stays.
    static constexpr std::int32_t kPunchCapacity = 4096;
    // Not enough disk space, a take file that cannot be written, the size limit.
    static constexpr HRESULT kRecordingFailed = static_cast<HRESULT>(0x8CA00106);
    static constexpr std::uint32_t kReportNoDiskSpace = 0xC0000115u;

    CTakeRecorder();
    ~CTakeRecorder();
    CTakeRecorder(const CTakeRecorder&) = delete;
    CTakeRecorder& operator=(const CTakeRecorder&) = delete;

    // Borrowed; must be set before any operation but AllocateSlots.
    void SetContext(Context* context) { context_ = context; }

    // Three slots per input choice; clears the latency offset and the
    // elapsed count. E_OUTOFMEMORY when they cannot be had.
    HRESULT AllocateSlots(std::int32_t choices);
    std::int32_t SlotCount() const { return static_cast<std::int32_t>(slots_.size()); }

    // Choices are taken modulo the input choice count; without input choices
    // E_UNEXPECTED. On: the slot gets its take track (E_OUTOFMEMORY).
    HRESULT SetArmed(std::int32_t choice, bool on);
    bool IsArmed(std::int32_t choice);
    // Whether any input choice is armed; the answer is kept for the cycle.
    bool AnyArmed();
    // Disarms every input choice.
    void DisarmAll();
    // The slot's take track (null while not armed).
    CAudTrack* TakeTrack(std::int32_t choice);

    // Appending neither locks for long nor allocates: the audio thread may
    // close an open window. False when the list is full.
    bool AppendPunchPoint(std::int32_t position);
    void ClearPunchPoints();
    std::int32_t PunchPointCount() const { return count_.load(std::memory_order_acquire); }
    std::int32_t PunchPoint(std::int32_t index) const {
        return points_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    }
    std::int32_t WindowIndex() const { return windowIndex_.load(std::memory_order_relaxed); }

    // E_INVALIDARG when in < 0, or out >= 1 and in > out.
    HRESULT SetPunchRange(std::int32_t in, std::int32_t out);
    void ClearPunchRange();
    std::int32_t PunchIn() const { return punchIn_.load(std::memory_order_relaxed); }
    std::int32_t PunchOut() const { return punchOut_.load(std::memory_order_relaxed); }
    // Within the punch range when one applies; appends when start < end.
    // S_OK also when the list is full (loop recording then ends).
    HRESULT AddPunchWindow(std::int32_t start, std::int32_t end);

    void SetLatencyOffset(std::int32_t frames) { latency_.store(frames, std::memory_order_relaxed); }
    std::int32_t LatencyOffset() const { return latency_.load(std::memory_order_relaxed); }

    void Seek(std::int32_t position);
    std::int32_t Position() const { return position_.load(std::memory_order_relaxed); }
    HRESULT BeginRecord();
    HRESULT EndRecord();
    // Arms the recorder for the transport's start: checks the disk space
    // and builds the windows of a punch or loop recording.
    HRESULT Arm();
    // Running, unless the engine scrubs.
    void Start();
    std::int32_t State() const { return state_.load(std::memory_order_relaxed); }

    // Inside a window: input is being recorded.
    bool IsRecording() const { return inWindow_.load(std::memory_order_acquire) != 0; }
    bool IsPunchActive() const { return punchActive_.load(std::memory_order_relaxed) != 0; }
    bool IsLoopRecord() const { return loopRecord_.load(std::memory_order_relaxed) != 0; }
    bool WriteSegment() const { return writeSegment_ != 0; }
    bool AnyArmedFlag() const { return anyArmed_.load(std::memory_order_relaxed) != 0; }
    std::int32_t Elapsed() const { return elapsed_.load(std::memory_order_relaxed); }

    // Processing cycle: the part [*segStart, *segEnd) of the input buffer
    // [a, b) that lies inside the current window; WriteSegment() says
    // whether it is to be written.
    HRESULT ClipToWindow(std::int32_t a, std::int32_t b, std::int32_t* segStart,
                         std::int32_t* segEnd);

    // The take track's events move, in order and at their starts, onto
    // `destination`, and the take track is emptied. The choice is taken
    // modulo the input choice count (none: E_UNEXPECTED); E_INVALIDARG
    // without a destination; S_FALSE for a choice that is not armed.
    HRESULT MoveTakeEvents(std::int32_t choice, CAudTrack* destination);

    // Take files are not written yet: nothing to discard or open.
    HRESULT DiscardTakes();
    HRESULT OpenTakeFiles() { return S_OK; }
    // Back to a recorder without slots, windows or range.
    void Reset();

private:
    struct Slot {
        std::unique_ptr<CAudTrack> track;
    };

    std::int32_t Choices();
    // ws and we: the current window's start and end, -1 beyond the list.
    void CurrentWindow(std::int32_t* ws, std::int32_t* we) const;
    bool IsScrubbing() { return context_ != nullptr && context_->IsScrubbing(); }
    bool LoopRangeSet(std::int32_t* start = nullptr, std::int32_t* end = nullptr);
    void RemoveLastPunchPoint();

    Context* context_ = nullptr;
    std::vector<Slot> slots_;
    std::atomic<std::int32_t> punchIn_{-1};
    std::atomic<std::int32_t> punchOut_{-1};
    std::array<std::atomic<std::int32_t>, kPunchCapacity> points_{};
    std::atomic<std::int32_t> count_{0};
    CSpinLock appendLock_;
    std::atomic<std::int32_t> windowIndex_{0};
    std::atomic<std::int32_t> position_{0};
    std::atomic<std::int32_t> state_{kIdle};
    std::atomic<std::int32_t> punchActive_{0};
    std::atomic<std::int32_t> anyArmed_{0};
    std::atomic<std::int32_t> loopRecord_{0};
    std::atomic<std::int32_t> inWindow_{0};
    // The cycle's own.
    std::int32_t writeSegment_ = 0;
    std::atomic<std::int32_t> latency_{0};
    std::atomic<std::int32_t> elapsed_{0};
};
