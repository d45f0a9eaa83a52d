// CWaveCore: the one contract through which the engine drives audio hardware, whatever the
// driver model (wave API, kernel streaming, ASIO). Devices are numbered per direction from 0,
// each is driven through a device block that its core allocates in page-locked memory, and
// results are the wave API's numbers (0 success). Completion handling may run on a driver's
// callback thread while the audio thread takes completions away, so the completion count, the
// block's re-entry count and its outstanding count are atomics; every other block field belongs
// to whoever services the device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/audio/wave.h"
#include "platform/system/cstring.h"
#include "platform/system/sync.h"

// Completion messages the cores hand to OutOnDone and InOnDone.
inline constexpr std::uint32_t kCoreOutputDone = WOM_DONE;  // 957
inline constexpr std::uint32_t kCoreInputData = WIM_DATA;   // 960

// Open flags: completions signalled on the device event, delivered by a callback, or a test
// open that the caller closes at once.
inline constexpr std::uint32_t kCoreOpenEvent = CALLBACK_EVENT;
inline constexpr std::uint32_t kCoreOpenCallback = CALLBACK_FUNCTION;
inline constexpr std::uint32_t kCoreOpenTest = 0;

// How long an open or close waits for the device's notice.
inline constexpr std::uint32_t kCoreNoticeWaitMs = 1000;

// Failures the cores' device calls answer (0 is success).
inline constexpr MMRESULT kCoreResultError = 1;
inline constexpr MMRESULT kCoreResultBadDevice = 2;
inline constexpr MMRESULT kCoreResultNotOpen = 3;
inline constexpr MMRESULT kCoreResultAllocated = 4;
inline constexpr MMRESULT kCoreResultInvalidHandle = 11;
inline constexpr MMRESULT kCoreResultBadFormat = 32;

// The engine's status code for a device result: the result ored into the engine's facility.
inline constexpr std::uint32_t kEngineDeviceStatusBase = 0x8CA00000;
inline constexpr std::uint32_t EngineStatusOfDeviceResult(std::uint32_t result) {
    return kEngineDeviceStatusBase | result;
}

// Data buffers start on this stride.
inline constexpr std::size_t kDeviceBufferStride = 4096;

// The clock synchronisation's state, kept by the core and reached by the device table through
// the block's pointer. The notify value and the wake flag are written by the advise object on
// any thread and read by the engine's threads.
struct CoreSyncRecord {
    std::int32_t driftRing[8] = {};
    std::int32_t ringSum = 0;
    std::int32_t externalPosition = 0;
    std::int32_t positionDifference = 0;
    std::int32_t smoothedDrift = 0;
    std::atomic<std::uint32_t> notifyValue{0};
    std::uint32_t lastExternalClock = 0;
    std::int32_t ringWriteIndex = 0;
    std::int32_t ringReadIndex = 0;
    std::int32_t buffersPerCheck = 1;  // 1 .. 8
    std::int32_t checkCounter = 0;
    std::atomic<std::uint32_t> wakeFlag{0};
};

// One device's block: a fixed part followed by its arrays (headers, buffer pointers, frame
// counts) in one page-locked allocation. Pointers are pointer-wide; the layout on 64-bit
// systems is asserted below. The format is kept in its 40-byte little-endian record form
// (cbSize 0, or 22 for the extensible record).
struct DeviceBlock {
    void* positionSink;          // the engine's position sink when this device synchronises
    void* syncMaster;            // the external clock source when this device synchronises
    std::uint32_t privateWords[3];  // the core's own
    CoreSyncRecord* syncRecord;  // the owning core's record
    std::int32_t* frameCounts;   // per header: frames carried, or the completion time
    char** bufferPointers;       // per header: its data buffer
    unsigned char format[40];
    std::uintptr_t deviceHandle;  // the driver's handle of the open device, 0 while closed
    std::uint32_t openFlags;
    std::int32_t basePosition;    // engine frames when the device started
    std::int32_t processedTotal;  // frames of completed buffers
    std::uint32_t lastCompletionTime;  // ms
    std::int32_t ringIndex;       // next header to complete
    std::atomic<std::int32_t> outstanding;  // queued and not completed
    bool hasPositionSink;
    bool syncSlave;
    bool prepared;
    bool trace;
    bool timeStamp;
    bool lateCheck;
    bool late;
    // Set and cleared by the controlling thread while the audio thread reads it.
    std::atomic<bool> transportRunning;
    std::atomic<std::int32_t> reentryCount;
    std::int32_t headerCount;
    std::int32_t queuedCount;
    std::int32_t completedCount;
    std::int32_t activeCount;

    WAVEHDR* Headers();
    const WAVEHDR* Headers() const;
    // The header at `index`, or null when out of range.
    WAVEHDR* Header(std::int32_t index);

    WAVEFORMATEXTENSIBLE Format() const;
    // Stores the record (the extensible one when cbSize is 22).
    void SetFormat(const WAVEFORMATEX& format);
};

// Where the headers start: the fixed part rounded to the pointer size.
inline constexpr std::size_t kDeviceBlockHeadersOffset =
    (sizeof(DeviceBlock) + alignof(WAVEHDR) - 1) / alignof(WAVEHDR) * alignof(WAVEHDR);

static_assert(std::atomic<std::int32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::int32_t>) == 4);
static_assert(std::atomic<bool>::is_always_lock_free && sizeof(std::atomic<bool>) == 1);
static_assert(sizeof(void*) != 8 ||
              (offsetof(DeviceBlock, syncMaster) == 8 &&
               offsetof(DeviceBlock, privateWords) == 16 &&
               offsetof(DeviceBlock, syncRecord) == 32 &&
               offsetof(DeviceBlock, frameCounts) == 40 &&
               offsetof(DeviceBlock, bufferPointers) == 48 && offsetof(DeviceBlock, format) == 56 &&
               offsetof(DeviceBlock, deviceHandle) == 96 &&
               offsetof(DeviceBlock, openFlags) == 104 &&
               offsetof(DeviceBlock, basePosition) == 108 &&
               offsetof(DeviceBlock, processedTotal) == 112 &&
               offsetof(DeviceBlock, lastCompletionTime) == 116 &&
               offsetof(DeviceBlock, ringIndex) == 120 &&
               offsetof(DeviceBlock, outstanding) == 124 &&
               offsetof(DeviceBlock, hasPositionSink) == 128 &&
               offsetof(DeviceBlock, transportRunning) == 135 &&
               offsetof(DeviceBlock, reentryCount) == 136 &&
               offsetof(DeviceBlock, headerCount) == 140 &&
               offsetof(DeviceBlock, activeCount) == 152 && kDeviceBlockHeadersOffset == 160));

// Driver models of the capabilities record.
inline constexpr std::uint32_t kCoreKindWave = 1;
inline constexpr std::uint32_t kCoreKindKernelStreaming = 2;
inline constexpr std::uint32_t kCoreKindAsio = 3;

struct CoreDeviceCaps {
    std::uint32_t kind = 0;
    CString name;
    // Wave API: the driver's support bits (WAVECAPS_SYNC marks a synchronous output); 32 for
    // the other models.
    std::uint32_t support = 0;
    // Wave API only.
    std::uint16_t manufacturerId = 0;
    std::uint16_t productId = 0;
    std::uint32_t driverVersion = 0;
    // Kernel streaming and ASIO: the driver's text, shared by its devices (at most 260
    // characters), and for kernel streaming a second text.
    CString driverText;
    CString secondText;
};

class CWaveCore;

// Handed out by a core's GetAdvise: lets the engine's facade wake the audio thread.
class CAudCoreAdvise {
public:
    // Sets the current core's wake flag and signals its engine event.
    virtual void Wake();
    virtual void SetNotifyValue(std::uint32_t value);

protected:
    ~CAudCoreAdvise() = default;
};

class CWaveCore {
public:
    CWaveCore(const CWaveCore&) = delete;
    CWaveCore& operator=(const CWaveCore&) = delete;

    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;
    virtual DeviceBlock* AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                          std::int32_t bytes) = 0;
    virtual void FreeDeviceBlock(DeviceBlock* block) = 0;
    virtual CAudCoreAdvise* GetAdvise() = 0;
    virtual std::int32_t SetEvents(platform::Event* completion, platform::Event* engine) = 0;
    virtual platform::Event* GetDeviceEvent(DeviceBlock* block) = 0;
    virtual const WAVEFORMATEXTENSIBLE* GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                         std::int32_t* packing) = 0;
    virtual MMRESULT MeasureOutputDma(DeviceBlock* block, std::int32_t* frames) = 0;

    virtual std::uint32_t OutGetNumDevs() = 0;
    virtual MMRESULT OutGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) = 0;
    virtual MMRESULT OutOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t flags) = 0;
    virtual MMRESULT OutClose(DeviceBlock* block) = 0;
    virtual MMRESULT OutPrepareHeader(DeviceBlock* block, std::int32_t header) = 0;
    virtual MMRESULT OutUnprepareHeader(DeviceBlock* block, std::int32_t header) = 0;
    virtual MMRESULT OutWrite(DeviceBlock* block, std::int32_t header) = 0;
    virtual MMRESULT OutPause(DeviceBlock* block) = 0;
    virtual MMRESULT OutRestart(DeviceBlock* block) = 0;
    virtual MMRESULT OutReset(DeviceBlock* block) = 0;
    virtual std::uint32_t OutGetPosition(DeviceBlock* block) = 0;
    // Accounts one completed output header (message 957; others are ignored). Answers how many
    // completions this call accounted: 0 for a nested call, whose completion the running call
    // takes on.
    virtual std::int32_t OutOnDone(std::uint32_t message, DeviceBlock* block, WAVEHDR* header);

    virtual std::uint32_t InGetNumDevs() = 0;
    virtual MMRESULT InGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) = 0;
    virtual MMRESULT InOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t flags) = 0;
    virtual MMRESULT InClose(DeviceBlock* block) = 0;
    virtual MMRESULT InPrepareHeader(DeviceBlock* block, std::int32_t header) = 0;
    virtual MMRESULT InUnprepareHeader(DeviceBlock* block, std::int32_t header) = 0;
    virtual MMRESULT InAddBuffer(DeviceBlock* block, std::int32_t header) = 0;
    virtual MMRESULT InPause(DeviceBlock* block) = 0;
    virtual MMRESULT InStart(DeviceBlock* block) = 0;
    virtual MMRESULT InStop(DeviceBlock* block) = 0;
    virtual MMRESULT InReset(DeviceBlock* block) = 0;
    virtual std::uint32_t InGetPosition(DeviceBlock* block) = 0;
    // Accounts one filled input header (message 960; others are ignored): moves the ring on and
    // adds its frames to the base position and the processed total: the entry's count, or on a
    // time-stamping block the whole frames the driver recorded (the entry then takes the time).
    virtual std::int32_t InOnDone(std::uint32_t message, DeviceBlock* block, WAVEHDR* header);

    // Completed output buffers not yet taken by the audio thread.
    std::atomic<std::int32_t> m_completionCount{0};
    CoreSyncRecord m_sync;

    platform::Event* EngineEvent() const { return m_engineEvent.load(std::memory_order_acquire); }

protected:
    CWaveCore() = default;
    ~CWaveCore() = default;

    // Whether output completions count towards the completion count (kernel streaming counts
    // its input's instead when told to). Asked on every accounted completion.
    virtual bool CountsOutputCompletions() { return true; }

    // The block code every core shares: both allocations page-locked, buffers on the 4096-byte
    // stride. Null for non-positive counts, fewer headers than active ones, or buffers that
    // would not fit 32-bit offsets; nothing stays allocated then.
    DeviceBlock* AllocLockedDeviceBlock(std::int32_t total, std::int32_t active,
                                        std::int32_t bytes);
    // Ignores null and any address that AllocLockedDeviceBlock did not hand out.
    static void FreeLockedDeviceBlock(DeviceBlock* block);

    std::atomic<platform::Event*> m_engineEvent{nullptr};

public:
    // Whether the driver has finished header `index` of a block. Drivers that mark the header
    // itself are answered by its done flag; a core whose driver signals completions elsewhere
    // answers from there and marks the header done, so that readers of the flag agree.
    virtual bool IsHeaderDone(DeviceBlock* block, std::int32_t index);
};

// The process-wide current core (null until the engine root, or a test, chooses one).
CWaveCore* GetCurrentWaveCore();
void SetCurrentWaveCore(CWaveCore* core);

// Writes the default format (PCM, 2 channels, 44100 Hz, 16 bits, cbSize 0).
void SetDefaultWaveFormat(WAVEFORMATEXTENSIBLE* format);
