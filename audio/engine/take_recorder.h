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
#include <string>
#include <vector>

#include "audio/data/samples/locked_mem_buf.h"
#include "audio/engine/take_peaks.h"
#include "audio/plugins/alloc/spin_lock.h"
#include "platform/com/hresult.h"

class CAudEvent;
class CAudTrack;
class CDitherState;
class CRiffWaveFile;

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

        // What writing and finishing takes reads; the defaults answer as
        // an engine that has no document to record into.
        // The channel count (1 or 2) and the wide packing (0 .. 4) of the
        // samples of enabled input `input`.
        virtual void InputShape(std::int32_t input, std::int32_t* channels,
                                std::int32_t* widePacking) {
            (void)input;
            *channels = 2;
            *widePacking = 0;
        }
        // The engine's word size in bits.
        virtual std::int32_t EngineBits() { return 16; }
        // The first choice of the input that offers `choice` (-1 none).
        virtual std::int32_t FirstChoiceOf(std::int32_t choice) {
            return choice - choice % 3;
        }
        // The document's sample rate and bit depth.
        virtual HRESULT DocumentFormat(std::int32_t* rate, std::int32_t* bits) {
            (void)rate;
            (void)bits;
            return E_ACCESSDENIED;
        }
        // A new, unused path for a take file in the document's audio folder.
        virtual HRESULT CreateTakePath(std::u16string* path) {
            (void)path;
            return E_NOTIMPL;
        }
        // Imports a finished take file into `event` (its blocks then refer
        // to the file); false on failure.
        virtual bool ImportTake(const std::u16string& path, CAudEvent* event) {
            (void)path;
            (void)event;
            return false;
        }
        // Lets the engine's worker write the halves that wait.
        virtual void WakeWriter() {}
        // Set while a take file could not be written.
        virtual bool IsRecordingFailed() { return false; }
        // A report from the processing cycle: queued for the controlling
        // thread rather than handed to the error reporter there.
        virtual void PostReport(std::uint32_t code) { ReportError(code); }
        // A take file could not be written (`path`, empty when unknown):
        // reported from the engine's writer thread.
        virtual void ReportWriteFailure(const std::u16string& path) {
            (void)path;
            PostReport(kReportWriteFailed);
        }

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
    static constexpr std::uint32_t kReportSizeLimit = 0xC0000112u;
    static constexpr std::uint32_t kReportCannotCreate = 0xC0000116u;
    static constexpr std::uint32_t kReportCannotFormat = 0xC0000117u;
    static constexpr std::uint32_t kReportWriteFailed = 0xC0000103u;
    // The text a take's name is formatted with (take number, choice).
    static constexpr std::uint32_t kTakeNameText = 27517;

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
    // The record source of the take a choice records (a reference for the caller): the peaks
    // of what reached its file. S_FALSE and null while the choice has no take file open since
    // its arming; E_POINTER without an out; E_INVALIDARG for a choice that has no slot.
    HRESULT GetRecordSource(std::int32_t choice, IAudioRecordSource** source);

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

    // Processing cycle: brackets the clipping and writing of one input
    // buffer. False (and nothing to leave) unless the recorder runs. Closing,
    // finishing or reopening the takes first stops the recorder and then
    // waits for a cycle inside the bracket to leave it, so the files and
    // tracks are never changed under a write in progress.
    bool EnterCycle();
    void LeaveCycle() { cycleWriters_.fetch_sub(1, std::memory_order_seq_cst); }
    // Cycles inside the bracket (for inspection).
    std::int32_t CyclesInside() const { return cycleWriters_.load(std::memory_order_seq_cst); }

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

    // Closes the take files whose finish never ran: those that received
    // frames stay on disk as valid files, empty ones are removed.
    HRESULT DiscardTakes();
    // A new take file in the document's audio folder for every armed
    // choice, mono or (the third choice of an input) stereo, at the
    // document's rate and bit depth. 0x8CA00106 when one cannot be created
    // or formatted (reported as 0xC0000116 / 0xC0000117).
    HRESULT OpenTakeFiles();
    // Sizes the cycle's scratch again for the engine's buffers: the devices fix their size only
    // when they are prepared, which a start does after opening the take files. Called while no
    // cycle runs.
    HRESULT SizeScratchForBuffers() { return PrepareScratch(); }
    // Processing cycle: `frames` interleaved samples of enabled input
    // `input` (whose first choice is `first`), stretched by `extra` frames
    // to follow the clock, converted to the document's word size (dithered
    // when narrowed and a dither state is given) and handed to the take
    // files of the armed choices for writing behind the cycle. 0x8CA00106
    // when a file reaches its size limit or cannot keep up; nothing is
    // allocated.
    HRESULT WriteTakes(std::int32_t input, std::int32_t first, const void* data,
                       std::int32_t frames, std::int32_t extra, std::int32_t bits,
                       CDitherState* dither);
    // The engine's writer thread: writes the halves the cycle filled. A
    // half that cannot be written ends the recording (nothing more is
    // written until the next Arm) and is reported once; what reached the
    // files before it stays. 0x8CA00106 then.
    HRESULT FlushTakeWrites();
    // Closes the take files and turns each into one event per window on
    // its slot's take track, placed at the window's start; empty takes are
    // removed. Back to idle.
    HRESULT FinishTakes();
    // Back to a recorder without slots, windows or range.
    void Reset();
    // A take could not be written: nothing is recorded until the next Arm.
    bool RecordingFailed() { return context_ != nullptr && context_->IsRecordingFailed(); }

    // The take file of a choice (for inspection) and its path.
    CRiffWaveFile* TakeFile(std::int32_t choice);
    const std::u16string& TakePath(std::int32_t choice) const;
    std::uint32_t BytesWritten(std::int32_t choice) const;
    // Moves a take's byte count on, as a file grown long would have it.
    void SetBytesWritten(std::int32_t choice, std::uint32_t bytes);
    // The largest number of bytes a take file may hold.
    static std::uint32_t TakeSizeLimit();
    // The number the next named take event gets (process-wide).
    static std::int32_t TakeCounter();

private:
    struct Slot {
        Slot();
        ~Slot();
        Slot(Slot&&) noexcept;
        Slot& operator=(Slot&&) noexcept;
        std::unique_ptr<CAudTrack> track;
        std::unique_ptr<CRiffWaveFile> file;
        std::u16string path;
        std::uint32_t bytesWritten = 0;
        // The peaks of the open take (null before its file opens or without room for them).
        platform::com::ComPtr<CTakePeakSource> peaks;
    };
    static void DestroyTakeTrack(Slot& slot);
    // Closes every open take file; removes those without frames.
    void CloseTakeFiles();
    // Idle, and no cycle left inside EnterCycle/LeaveCycle.
    void StopCycleWrites();
    // Sizes the cycle's scratch for stereo buffers of the engine, with room
    // for the clock's stretch.
    HRESULT PrepareScratch();
    // Writes one plane (or the interleaved pair) to the take of `choice`.
    HRESULT WritePlane(std::int32_t choice, const void* data, std::int32_t frames, bool* pending);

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
    // Cycles between EnterCycle and LeaveCycle.
    std::atomic<std::int32_t> cycleWriters_{0};
    // The cycle's own.
    std::int32_t writeSegment_ = 0;
    std::atomic<std::int32_t> latency_{0};
    std::atomic<std::int32_t> elapsed_{0};
    // The cycle's conversion and plane buffers.
    CLockedMemBuf scratch_[2];
};
