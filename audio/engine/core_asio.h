// CCoreAsio: the driver core over the ASIO-shaped host layer (platform/audio/asio.h). Every
// stereo pair of a driver's channels (0/1, 2/3, …; an odd last channel is left out) is one
// wave-style device, so the device table, the hardware renderers and the profiler drive ASIO
// like the other models. There is no engine thread in this model: the driver's buffer switch
// marks the buffers of the half it handed over as finished, completes the inputs and runs one
// audio-thread cycle on the driver's own thread; the cycle's output writes land straight in
// the driver's buffers. When no cycle may run the switch silences the outputs instead. Blocks
// written before the driver starts (the rounds the engine primes with) stay in the output ring
// and go out at the first switches after the start, oldest first, before any cycle runs.
//
// Threads: the opening thread (user interface) changes the open set and publishes a snapshot
// of it; the switch walks the snapshot it finds, never waits, never allocates and takes no
// lock. The flags both sides read are atomics. One object for the process (Instance()).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/wave_core.h"
#include "foundation/threads/recursive_lock.h"
#include "platform/audio/asio.h"

class CCoreAsioAdvise final : public CAudCoreAdvise {
public:
    // Besides the common wake-up, starts the transport itself: no engine thread waits on the
    // engine event in this model.
    void Wake() override;
};

// What the buffer switch needs of the engine, replaceable by tests. The default reaches the
// process's engine root.
class IAsioEngineHost {
public:
    // Whether a render engine exists, and whether it has recorded no failure.
    virtual bool HasRenderEngine() = 0;
    virtual bool IsSound() = 0;
    // One processing cycle on the calling (driver) thread.
    virtual void RunCycle() = 0;
    // Records the failure and tells the engine that the audio stream failed (code 3).
    virtual void ReportStreamFailure() = 0;
    // The device table forgets its devices' synchronisation after a driver reset.
    virtual void ResetDevices() = 0;
    // The step a cycle takes when it finds the wake flag set.
    virtual void StartTransport() = 0;
    // The device table's buffer frames and sample rate.
    virtual std::int32_t BufferFrames() = 0;
    virtual std::int32_t SampleRate() = 0;
    // The engine's rates, in the order they are tried for the default format.
    virtual std::vector<std::int32_t> SampleRates() = 0;
    // The output (or, when none, input) device number the device table enables first; -1 none.
    virtual std::int32_t FirstEnabledDevice(bool* input) = 0;

protected:
    ~IAsioEngineHost() = default;
};

class CCoreAsio : public CWaveCore {
public:
    // One channel pair of one driver.
    struct ChannelPair {
        std::int32_t channelCount = 0;
        std::int32_t firstChannel = 0;
        char driverName[128] = {};
        char channelName[32] = {};
        std::int32_t bufferIndex = 0;
        DeviceBlock* owner = nullptr;
        bool input = false;
        ASIOSampleType sampleType = 0;
        // Output blocks written while the driver was stopped (the rounds an engine primes
        // with before it starts the driver), held in the owner's ring, and how many of them
        // the first switches after the start have handed over so far.
        std::atomic<std::int32_t> primed{0};
        std::atomic<std::int32_t> primedPlayed{0};
    };

    static constexpr std::int32_t kBufferInfoEntries = 256;
    // A pair takes two buffer-info entries.
    static constexpr std::int32_t kMaxOpenPairs = kBufferInfoEntries / 2;
    // Consecutive switches at 95 % of the buffer time that are tolerated.
    static constexpr std::int32_t kOverloadLimit = 4;

    static CCoreAsio& Instance();

    // ---- The ASIO layer
    // Lists every registered driver's pairs once per process; a failure empties the lists and
    // is stored as the last audio error.
    HRESULT Init();
    // Unloads the driver and forgets the lists.
    void Shutdown();
    HRESULT EnumerateDrivers();
    // Checks that a driver (null: the loaded one) works and leaves it initialised and stopped.
    ASIOError ProbeDriver(const char* name, std::int32_t* inputs, std::int32_t* outputs);
    ASIOError ReleaseDriver(bool exit);
    ASIOError CreateBuffers(std::int32_t channels, std::int32_t frames);
    ASIOError DisposeBuffers();
    ASIOError SetRate(double rate);
    void HandlePendingReset(bool engineReset);
    HRESULT CheckFormat(const WAVEFORMATEX& format, std::int32_t channel, bool input);
    HRESULT LoadDriverForFirstDevice();
    // Loads the first enabled device's driver unless it is the one loaded already.
    HRESULT EnsureDriverForFirstDevice();
    HRESULT UnloadDriver();
    void Restart(bool reload);
    HRESULT ShowControlPanel(void* parentWindow);
    void ReopenIfPending();
    // The driver's buffer sizes for the format check of the device table: minimum, maximum,
    // preferred and granularity of the loaded driver after a probe at `rate`. False when the
    // driver cannot be probed or cannot run at that rate.
    bool ReadBufferSizes(std::int32_t rate, std::int32_t sizes[4]);

    // ---- The driver's callbacks (the driver's thread)
    static void OnBufferSwitch(std::int32_t index, ASIOBool directProcess);
    static ASIOTime* OnBufferSwitchTimeInfo(ASIOTime* time, std::int32_t index,
                                            ASIOBool directProcess);
    static std::int32_t OnMessage(std::int32_t selector, std::int32_t value, void* message,
                                  double* options);
    static void OnSampleRateChange(ASIOSampleRate rate);

    // ---- Flags others read and write
    bool Started() const { return started_.load(std::memory_order_acquire); }
    void SetSuspended(bool on) { suspended_.store(on, std::memory_order_release); }
    bool Suspended() const { return suspended_.load(std::memory_order_acquire); }
    void SetCyclesEnabled(bool on) { cyclesEnabled_.store(on, std::memory_order_release); }
    bool CyclesEnabled() const { return cyclesEnabled_.load(std::memory_order_acquire); }
    bool ResetRequested() const { return resetRequested_.load(std::memory_order_acquire); }
    bool ReopenPending() const { return reopenPending_.load(std::memory_order_acquire); }
    bool BuffersCreated() const { return buffersCreated_.load(std::memory_order_acquire); }
    bool DriverLoaded() const { return driverLoaded_; }
    bool Prepared() const { return prepared_; }
    std::int32_t OverloadCount() const { return overloads_; }

    // ---- What the lists and tables hold (tests and the profiler)
    const ChannelPair* OutputPair(std::uint32_t device) const;
    const ChannelPair* InputPair(std::uint32_t device) const;
    // The pair a block has open, null none.
    static const ChannelPair* BlockPair(const DeviceBlock* block);
    // Clears both halves of both channels of the output pair `block` has open, so that a
    // switched-off output falls silent at once instead of replaying its last buffers.
    void SilenceDevice(const DeviceBlock* block);
    // The wide-word packing of the pair `block` has open, from its sample type alone: the
    // write path asks this on the driver's thread, where the driver is never probed.
    static std::int32_t BlockPacking(const DeviceBlock* block);
    const ASIOBufferInfo& BufferInfo(std::int32_t entry) const { return bufferInfos_[entry]; }
    std::int32_t OpenOutputCount() const { return openOutputs_; }
    std::int32_t OpenInputCount() const { return openInputs_; }

    // Null restores the default host (the process's engine root).
    void SetEngineHost(IAsioEngineHost* host);
    IAsioEngineHost& Host() const;

    // ---- CWaveCore
    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 0; }
    DeviceBlock* AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                  std::int32_t bytes) override;
    void FreeDeviceBlock(DeviceBlock* block) override;
    CAudCoreAdvise* GetAdvise() override;
    // Only the engine event is kept: the device table signals it when the devices start, and
    // the cycle on the driver's thread tests it without waiting.
    std::int32_t SetEvents(platform::Event*, platform::Event* engine) override {
        m_engineEvent.store(engine, std::memory_order_release);
        return 1;
    }
    platform::Event* GetDeviceEvent(DeviceBlock*) override { return nullptr; }
    const WAVEFORMATEXTENSIBLE* GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                 std::int32_t* packing) override;
    MMRESULT MeasureOutputDma(DeviceBlock* block, std::int32_t* frames) override;

    std::uint32_t OutGetNumDevs() override;
    MMRESULT OutGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) override;
    MMRESULT OutOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t flags) override;
    MMRESULT OutClose(DeviceBlock* block) override;
    MMRESULT OutPrepareHeader(DeviceBlock* block, std::int32_t header) override;
    MMRESULT OutUnprepareHeader(DeviceBlock* block, std::int32_t header) override;
    MMRESULT OutWrite(DeviceBlock* block, std::int32_t header) override;
    MMRESULT OutPause(DeviceBlock* block) override;
    MMRESULT OutRestart(DeviceBlock* block) override;
    MMRESULT OutReset(DeviceBlock* block) override;
    std::uint32_t OutGetPosition(DeviceBlock* block) override;
    std::int32_t OutOnDone(std::uint32_t message, DeviceBlock* block, WAVEHDR* header) override;

    std::uint32_t InGetNumDevs() override;
    MMRESULT InGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) override;
    MMRESULT InOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t flags) override;
    MMRESULT InClose(DeviceBlock* block) override;
    MMRESULT InPrepareHeader(DeviceBlock* block, std::int32_t header) override;
    MMRESULT InUnprepareHeader(DeviceBlock* block, std::int32_t header) override;
    MMRESULT InAddBuffer(DeviceBlock* block, std::int32_t header) override;
    MMRESULT InPause(DeviceBlock* block) override;
    MMRESULT InStart(DeviceBlock* block) override;
    MMRESULT InStop(DeviceBlock* block) override;
    MMRESULT InReset(DeviceBlock*) override { return 0; }
    std::uint32_t InGetPosition(DeviceBlock* block) override;
    std::int32_t InOnDone(std::uint32_t, DeviceBlock*, WAVEHDR*) override { return 0; }

protected:
    CCoreAsio();
    ~CCoreAsio();

private:
    // The open pairs as the switch sees them: outputs, then inputs, each in list order.
    struct OpenSnapshot {
        std::array<ChannelPair*, kMaxOpenPairs> pairs{};
        std::int32_t count = 0;
    };

    MMRESULT Open(DeviceBlock* block, std::uint32_t device, bool input);
    MMRESULT Close(DeviceBlock* block, bool input);
    MMRESULT PrepareForDevice(DeviceBlock* block);
    ASIOError InitLoadedDriver();
    MMRESULT Caps(const std::vector<std::unique_ptr<ChannelPair>>& list, std::uint32_t device,
                  CoreDeviceCaps* caps, std::uint32_t support);
    void AppendPairs(const char* driver, std::int32_t count, bool input);
    void PublishOpenSet();
    void BufferSwitch(std::int32_t index);
    void CompleteInput(DeviceBlock* block, WAVEHDR* header, std::int32_t frames);
    // Copies the block's buffer `header` into the pair's planes of `half`.
    void CopyToHalf(const ChannelPair& pair, DeviceBlock* block, std::int32_t header,
                    std::int32_t half);
    // A switch while primed blocks wait: each output pair's next one goes out (silence for a
    // pair that has none left) and no cycle runs. False when none waits.
    bool PlayPrimed(const OpenSnapshot& open, std::int32_t frames);
    static void ForgetPrimed(ChannelPair& pair);
    void SilenceOutputs(const OpenSnapshot& open, std::int32_t frames);
    void ReportDropout();
    std::uint32_t Position(DeviceBlock* block);
    const ChannelPair* PairOfDevice(bool input, std::int32_t device) const;

    std::vector<std::unique_ptr<ChannelPair>> outputs_;
    std::vector<std::unique_ptr<ChannelPair>> inputs_;
    // The open set of the opening thread, and the two snapshots the switch reads.
    std::vector<ChannelPair*> open_;
    OpenSnapshot snapshots_[2];
    std::atomic<int> current_{0};
    std::atomic<int> readers_[2] = {};

    ASIOBufferInfo bufferInfos_[kBufferInfoEntries] = {};
    ASIOCallbacks callbacks_{};
    ASIOTime timeCopy_{};
    std::atomic<bool> timeCopied_{false};

    bool enumerated_ = false;
    bool driverLoaded_ = false;
    char loadedName_[128] = {};
    bool prepared_ = false;
    std::atomic<bool> started_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> cyclesEnabled_{false};
    std::atomic<bool> outputReady_{false};
    std::atomic<bool> buffersCreated_{false};
    std::atomic<bool> resetRequested_{false};
    std::atomic<bool> reopenPending_{false};
    std::int32_t openOutputs_ = 0;
    std::int32_t openInputs_ = 0;
    std::int32_t bufferCreations_ = 0;
    std::atomic<std::int32_t> currentHalf_{1};
    std::atomic<std::uint64_t> samplePosition_{0};
    std::atomic<std::int32_t> positionGuard_{0};
    std::int32_t overloads_ = 0;  // the switch's own
    CRecursiveLock restartLock_;
    std::atomic<IAsioEngineHost*> host_{nullptr};
    // Auto-reset, from Init to Shutdown.
    std::unique_ptr<platform::Event> spareEvent_;
};

// The current core when it is the ASIO core, else null.
CCoreAsio* CurrentAsioCore();

// The engine root's start-up of the ASIO model (lists the drivers) and its close.
HRESULT InitAsioCore();
void ShutdownAsioCore();
