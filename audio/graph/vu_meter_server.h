// CVUMeterServer: measures the samples that pass one metered point of the graph.
// The producer (audio thread, render thread or a mix worker) hands every sample to
// AddSample; the server reduces them to per-channel peak and sum-of-squares records,
// one record set per frame of fixed duration, and keeps recent frames in a circular
// buffer stamped with their start times. Meters (CVUMeterClient) look up the frame the
// reference clock says is playing now.
//
// Threads: AddSample, SetFormat, Reset and the setters take the main section; lookups
// take the lookup lock. The two sides share no lock: a frame is published in the
// buffer after it is written (release/acquire on the count), and the producer replaces
// the oldest frame or grows the buffer only when a try of the lookup lock succeeds, so
// it never waits for a meter (the frame is dropped otherwise, as with a fixed buffer).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "audio/graph/vector/level_kernels.h"
#include "audio/graph/vu_meter_history.h"
#include "foundation/threads/recursive_lock.h"
#include "platform/com/unknown.h"
#include "platform/media/media_sample.h"
#include "platform/media/reference_clock.h"

class CVUMeterClient;
struct IVUMeter;

// Reset value of a record's peak: the smallest normalised float.
inline constexpr float kVUMeterFloor = 1.17549435e-38f;
// "No signal" in dB fields.
inline constexpr float kVUMeterNoSignal = -1e30f;

// One frame: its start in 100-ns units (-1 for none) and one record per channel.
struct CVUMeterFrame {
    std::int64_t start = -1;
    std::vector<VUMeterLevel> levels;
};

// The meters' named channels on the application's debug log, -1 until registered.
// Nothing is written under them; they exist so that a log server lists them.
struct VUMeterLogChannels {
    std::int32_t addFrame;
    std::int32_t lookupFrame;
    std::int32_t historyRecorder;
    std::int32_t client;
};
VUMeterLogChannels GetVUMeterLogChannels();
// Registers the client's channel once a log server is there (the client's constructor).
void RegisterVUMeterClientLogChannel();

// Record count of a channel count: rounded up to even above two channels.
std::int32_t VUMeterRecordCount(std::int32_t channels);

// A frame as the ring holds it: its start and a view of its records in the ring's block.
struct CVUMeterSlot {
    std::int64_t start = -1;
    std::span<const VUMeterLevel> levels;
};

// The frame ring. Head (oldest), tail (next slot) and count are atomics: the producer
// moves the tail, the lookup moves the head; a frame's slot is written before the count
// that publishes it. The slots' records share one block (a meter's ring has hundreds of
// slots, and a project has a meter per bus and mixer input): the slot at index i holds
// records [i * records, (i + 1) * records).
class CVUMeterFrameRing {
public:
    void Allocate(std::int32_t length, std::size_t records);
    std::int32_t Capacity() const { return static_cast<std::int32_t>(starts_.size()); }
    std::int32_t Count() const { return count_.load(std::memory_order_acquire); }
    std::int32_t Head() const { return head_.load(std::memory_order_acquire); }
    bool Full() const { return Count() >= Capacity(); }
    CVUMeterSlot At(std::int32_t index) const {
        const auto i = static_cast<std::size_t>(index);
        return {starts_[i], std::span<const VUMeterLevel>(levels_.data() + i * records_, records_)};
    }
    // Copies `frame` into the tail slot; a full ring loses its oldest frame.
    void Push(const CVUMeterFrame& frame);
    // Removes the oldest frame (the caller has read it). Nothing when empty.
    void PopOldest();
    // Inserts `frame` as the newest of a full ring, one slot more.
    void Grow(const CVUMeterFrame& frame);
    void Clear();

private:
    // Copies the frame's records into slot `index`, fresh records past the frame's own.
    void WriteSlot(std::size_t index, const CVUMeterFrame& frame);

    std::vector<std::int64_t> starts_;
    std::vector<VUMeterLevel> levels_;
    std::size_t records_ = 0;
    std::atomic<std::int32_t> head_{0};
    std::atomic<std::int32_t> tail_{0};
    std::atomic<std::int32_t> count_{0};
};

class CVUMeterServer final : public IVUMeterHistory {
public:
    // TIME_FORMAT_SAMPLE: durationLow is the frame length in samples. TIME_FORMAT_MEDIA_TIME:
    // both words form the frame duration in 100-ns units.
    CVUMeterServer(std::uint32_t durationLow, std::int32_t durationHigh, const GUID& timeFormat,
                   IReferenceClock* clock);
    CVUMeterServer(const CVUMeterServer&) = delete;
    CVUMeterServer& operator=(const CVUMeterServer&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IVUMeterHistory: the level history of this point.
    HRESULT StartRecording(std::int32_t pagesPerBlock, std::int32_t framesPerEntry, const WCHAR* folder) override;
    HRESULT StopRecording() override;
    HRESULT Rewind() override;
    HRESULT IsRecording() override;
    HRESULT GetChannelCount(std::int32_t* channels) override;
    HRESULT GetEntryDuration(std::int64_t* duration) override;
    HRESULT GetEntryCount(std::int64_t* count) override;
    HRESULT GetPagesPerBlock(std::int32_t* pages) override;
    HRESULT BeginCapture(std::int64_t* firstEntry) override;
    HRESULT EndCapture(std::int64_t* endEntry) override;
    HRESULT ReadEntries(std::int64_t first, std::int32_t count, float* buffer, std::int32_t* read) override;
    const CVUMeterHistoryRecorder& Recorder() const { return history_; }

    HRESULT SetFormat(const AM_MEDIA_TYPE* type);
    HRESULT SetClock(IReferenceClock* clock);
    HRESULT SetFixedBuffer(std::int32_t fixed);
    HRESULT SetLookupMode(std::int32_t mode);
    HRESULT AddSample(IMediaSample* sample);
    HRESULT Reset();
    HRESULT ResetClientAccumulators();
    HRESULT CreateClient(IVUMeter** out);
    HRESULT RemoveClient(CVUMeterClient* client);
    HRESULT UpdateWantedMeasures();
    HRESULT LookupFrame(std::int64_t* time, std::int32_t count, VUMeterLevel* out);
    HRESULT LevelsToDb(CVUMeterClient* client, VUMeterLevel* record, bool useClientCount) const;
    bool LevelsWithin(const VUMeterLevel& a, const VUMeterLevel& b, float threshold) const;
    bool IsNearClip(const VUMeterLevel& record) const;

    bool IsActive() const;
    // Whether a clock times the meter's frames (SetClock or the constructor).
    bool HasClock() const { return hasClock_.load(std::memory_order_acquire); }
    // Lookup lock, tried by the clients before their own lock.
    CRecursiveLock& LookupLock() { return lookupLock_; }

    // Read-outs for owners and tests.
    std::int32_t FrameLength() const { return frameLength_; }
    std::int64_t FrameDuration() const { return frameDuration_; }
    std::int32_t BufferLength() const { return bufferLength_; }
    std::int32_t BufferedFrames() const { return ring_.Count(); }
    std::int32_t BufferCapacity() const { return ring_.Capacity(); }
    std::int64_t SamplesLeft() const { return samplesLeft_; }
    std::int64_t SamplesSeen() const { return samplesSeen_; }
    std::int64_t FramesCommitted() const { return framesCommitted_; }
    std::uint32_t WantedMeasures() const { return wanted_.load(std::memory_order_relaxed); }
    std::int32_t Channels() const { return channels_; }
    std::int32_t SampleRate() const { return sampleRate_; }
    // Whether a full frame buffer drops new frames instead of growing (SetFixedBuffer).
    std::int32_t FixedBuffer() const { return fixedBuffer_; }
    // True while the meter stands as a restart left it (Reset, then SetFixedBuffer(0)), in
    // this format, with no client or capture and nothing done to it since: restating the
    // format and restarting it again would change nothing.
    bool IsRestartedWith(const AM_MEDIA_TYPE* type);
    // Records of the frame being accumulated (producer side; for tests).
    const CVUMeterFrame& CurrentFrame() const { return current_; }
    // The frame buffer's frames, oldest first (no producer may run).
    std::vector<CVUMeterFrame> BufferedFramesForTest() const;

private:
    ~CVUMeterServer();

    bool AllocateBuffers();
    void FreeBuffers();
    HRESULT AddFrames(const BYTE* data, std::int64_t frames, std::int64_t start);
    HRESULT AddSilence(std::int64_t frames);
    HRESULT AddPoly(IMediaSample** samples, std::uint32_t count);
    void Measure(VUMeterLevel* records, std::int32_t channels, const BYTE* data, std::int64_t offset,
                 std::int32_t frames, std::int32_t stride);
    HRESULT Commit();
    // After a completed frame: the next frame's start and fresh records.
    void AdvanceFrame();
    // Commits the complete current frame and starts the next; on failure keeps it pending.
    HRESULT CompleteFrame();
    HRESULT ResetLocked();
    std::vector<CVUMeterClient*> ClientsSnapshot();
    // Anything that may change the meter's state ends its standing as restarted.
    void Touch() {
        resetFresh_.store(false, std::memory_order_relaxed);
        restarted_.store(false, std::memory_order_release);
    }

    std::atomic<ULONG> refs_{1};
    CRecursiveLock lookupLock_;
    CRecursiveLock clockLock_;
    std::recursive_mutex main_;
    std::mutex clientSection_;
    std::set<CVUMeterClient*> clients_;

    CMediaType format_;
    std::atomic<bool> formatValid_{false};
    std::atomic<std::int32_t> clientCount_{0};
    std::atomic<bool> hasClock_{false};
    std::atomic<std::uint32_t> wanted_{0};
    std::int32_t frameLength_ = 0;
    bool sampleTimeFormat_ = false;
    std::atomic<std::int32_t> lookupMode_{0};
    std::int64_t frameDuration_ = 0;
    IReferenceClock* clock_ = nullptr;
    bool hasBuffer_ = false;
    CVUMeterFrameRing ring_;
    std::int32_t bufferLength_ = 0;
    std::int64_t firstSampleTime_ = -1;
    std::int64_t samplesSeen_ = 0;
    std::int64_t samplesLeft_ = 0;
    std::int32_t fixedBuffer_ = 0;
    std::int64_t framesCommitted_ = 0;
    std::vector<IMediaSample*> polyScratch_;
    std::int32_t channels_ = 0;
    std::int32_t sampleRate_ = 0;
    std::int32_t blockBytes_ = 0;
    bool pcm16_ = false;
    bool useSse_ = false;
    CVUMeterFrame current_;
    CVUMeterFrame lastLevels_;
    // Set once a commit failed: the complete frame is committed before further data.
    bool commitPending_ = false;
    // Reset and nothing since; then, after SetFixedBuffer(0), restarted (IsRestartedWith).
    std::atomic<bool> resetFresh_{false};
    std::atomic<bool> restarted_{false};
    CVUMeterHistoryRecorder history_;
    // Capture users of the history: they keep the server active like clients.
    std::atomic<std::int32_t> captureUsers_{0};
};
