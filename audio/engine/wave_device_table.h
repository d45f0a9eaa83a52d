// CWaveDeviceTable: the engine's one view of the audio devices in use — one
// record per enabled output and input, the engine format, the buffer sizes,
// the timing devices that clock the engine and the state of the whole set.
// Driven from the user-interface thread (open, prepare, start, stop,
// configuration); the format, buffer size, state and busy count are relaxed
// atomics because the engine's threads read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/locked_mem_buf.h"
#include "audio/engine/wave_core.h"
#include "platform/com/hresult.h"

class CAudTimeAdvise;
class CAudTimeMaster;
class CConfig;
class CDriverProfile;
class CEngineInputDevices;

// The status of "no usable device".
inline constexpr HRESULT kNoUsableDevice = static_cast<HRESULT>(0x8CA00006);
// A device that refused the format (core result 32).
inline constexpr HRESULT kFormatRefused = static_cast<HRESULT>(0x8CA00020);
inline constexpr HRESULT DeviceStatus(MMRESULT result) {
    return static_cast<HRESULT>(EngineStatusOfDeviceResult(result));
}

// Message numbers the device table shows.
inline constexpr std::uint32_t kMsgProfilesLoweredToMono = 27500;
inline constexpr std::uint32_t kMsgDefaultFormatTaken = 27501;
inline constexpr std::uint32_t kMsgFellBackTo44100 = 27503;
inline constexpr std::uint32_t kMsgNoFormatWorks = 27504;

// What the device table asks of the user and tells them. The windowed form
// lives with the engine's dialogs; without one the table uses the headless
// form (below), which leaves devices on and writes texts to the engine log.
class IDeviceTablePrompts {
public:
    // The refused devices' names; 1 switches them off, 2 leaves them.
    virtual std::int32_t AskAboutRefusedDevices(const std::vector<std::u16string>& names) = 0;
    virtual void ShowMessage(std::uint32_t id, const std::u16string& text) = 0;

protected:
    ~IDeviceTablePrompts() = default;
};

// Answers 2 and logs every text to the "AudioEngine" log.
IDeviceTablePrompts& HeadlessDeviceTablePrompts();

// The audio thread as the device table starts and stops it.
class IAudioThreadControl {
public:
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    // True while the thread runs no cycles.
    virtual bool IsPaused() { return false; }

protected:
    ~IAudioThreadControl() = default;
};

// The automatic run of the wave profiler at a first opening.
class IAutomaticProfiler {
public:
    // Profiles every driver and stores the results in the file; false when
    // the user stopped it.
    virtual bool RunAutomatic() = 0;

protected:
    ~IAutomaticProfiler() = default;
};

// One device in use. The block is owned and freed through the current core.
class CWaveDev {
public:
    CWaveDev() = default;
    CWaveDev(const CWaveDev&) = delete;
    CWaveDev& operator=(const CWaveDev&) = delete;
    virtual ~CWaveDev();

    virtual bool IsActive() const { return active != 0; }
    virtual void SetActive(std::int32_t flag) { active = flag; }
    virtual std::uint32_t GetPosition() = 0;

    // Frees the block through the current core.
    void FreeBlock();
    bool IsOpen() const { return block != nullptr && block->deviceHandle != 0; }

    DeviceBlock* block = nullptr;
    std::int32_t startPosition = 0;
    std::int32_t active = 0;
    std::int32_t profile = -1;  // index of the driver profile
    std::int32_t position = 0;
    std::int32_t device = 0;    // the core's device number
    // Dither of what the device's renderer cuts to the device's word size;
    // reset whenever the device starts.
    CDitherState dither;
};

class CWaveOutDev final : public CWaveDev {
public:
    explicit CWaveOutDev(bool alwaysOpenAll = false) : alwaysOpenAll_(alwaysOpenAll) {}
    bool IsActive() const override { return alwaysOpenAll_ || active != 0; }
    std::uint32_t GetPosition() override;

private:
    bool alwaysOpenAll_;
};

class CWaveInDev final : public CWaveDev {
public:
    std::uint32_t GetPosition() override;
    void ClearCounters() { counters[0] = counters[1] = counters[2] = counters[3] = 0; }
    std::int32_t counters[4] = {};
};

class CWaveDeviceTable {
public:
    enum State : std::int32_t { kClosed = 0, kPrepared = 1, kRunning = 2 };
    static constexpr std::int32_t kMaxPairs = 128;

    CWaveDeviceTable();
    ~CWaveDeviceTable();
    CWaveDeviceTable(const CWaveDeviceTable&) = delete;
    CWaveDeviceTable& operator=(const CWaveDeviceTable&) = delete;

    // What the table works with; none of them is owned.
    void Attach(CConfig* config) { config_ = config; }
    void SetPrompts(IDeviceTablePrompts* prompts) { prompts_ = prompts; }
    void SetAudioThread(IAudioThreadControl* thread) { audioThread_ = thread; }
    void SetProfiler(IAutomaticProfiler* profiler) { profiler_ = profiler; }
    // The engine's input capture service: once set, preparing queues its
    // input buffers, the cycle's ServiceInputs collects recorded buffers
    // through it and stopping lets it take what the driver finished.
    void SetInputService(CEngineInputDevices* service) {
        inputService_.store(service, std::memory_order_release);
    }
    CEngineInputDevices* InputService() const {
        return inputService_.load(std::memory_order_acquire);
    }
    // Audio thread: recorded input buffers to the capture service (or
    // straight back to the driver without one).
    HRESULT ServiceInputs();

    // Stores the engine format without further action.
    void SetFormat(std::int32_t rate, std::int32_t bits) {
        sampleRate_.store(rate, std::memory_order_relaxed);
        bitsPerSample_.store(bits, std::memory_order_relaxed);
    }
    static bool IsValidSampleRate(std::int32_t rate) { return rate >= 100 && rate <= 500000; }
    static bool IsValidBitDepth(std::int32_t bits) { return bits >= 16 && bits <= 32; }

    std::int32_t SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    std::int32_t BitsPerSample() const { return bitsPerSample_.load(std::memory_order_relaxed); }
    std::int32_t BufferFrames() const { return bufferFrames_.load(std::memory_order_relaxed); }
    void SetBufferFrames(std::int32_t frames) {
        bufferFrames_.store(frames, std::memory_order_relaxed);
    }
    std::int32_t GetState() const { return state_.load(std::memory_order_relaxed); }
    void SetState(std::int32_t state) { state_.store(state, std::memory_order_relaxed); }

    // ---- Records and pairing
    std::int32_t OutputCount() const { return static_cast<std::int32_t>(outputs_.size()); }
    // Outputs whose own enabled flag is set; the always-open-all setting does not count. Read
    // from the records, so a flag set directly on a record is counted as well.
    std::int32_t EnabledOutputCount() const;
    std::int32_t InputCount() const { return static_cast<std::int32_t>(inputs_.size()); }
    CWaveOutDev* GetOutputDevice(std::int32_t index) { return outputs_[index].get(); }
    CWaveInDev* GetInputDevice(std::int32_t index) { return inputs_[index].get(); }
    // The input record paired with an output record, -1 none.
    std::int32_t PairedInput(std::int32_t output) const;
    HRESULT PairDevices();

    // ---- Opening and the transitions
    HRESULT Open();
    HRESULT Prepare(std::int32_t flag);
    HRESULT Start(std::int32_t flag);
    void StopTransport();
    HRESULT Stop();
    HRESULT Shutdown();
    HRESULT OpenDevices();
    HRESULT FreeDeviceBlocks();
    void ResetDeviceFlags();
    HRESULT PrepareForChange();
    HRESULT ApplyConfiguration();

    // ---- Format negotiation and buffer sizing
    HRESULT TestFormat(std::int32_t rate, std::int32_t bits, std::int32_t* changed);
    // ASIO: the driver's packing and buffer sizes into the first enabled output's profile; the
    // output is refused when the driver cannot run at the rate.
    HRESULT TestAsioFormat(std::int32_t rate, std::int32_t bits, std::int32_t* changed);
    // ASIO: reopens a driver whose panel was shown.
    void CloseAsioSession();
    HRESULT CheckFormats();
    HRESULT VerifyTimingDevices();
    HRESULT ChangeFormat(std::int32_t rate, std::int32_t bits);
    HRESULT ComputeBufferSizes(std::int32_t* mixBytes, std::int32_t* smallestFrame);
    HRESULT ComputeBufferFrames();
    HRESULT AllocateDeviceBuffers();
    const std::set<std::int32_t>& RefusedOutputs() const { return refusedOutputs_; }
    const std::set<std::int32_t>& RefusedInputs() const { return refusedInputs_; }
    std::int32_t MixBufferBytes() const { return mixBufferBytes_; }
    std::int32_t SmallestFrameBytes() const { return smallestFrame_; }
    std::int32_t QuarterBufferFrames() const { return quarterBufferFrames_; }
    std::int32_t BuffersPerCheck() const { return buffersPerCheck_; }
    std::size_t ScratchBytes() const { return scratch_[0].Size(); }
    std::int32_t OutputBufferCount() const { return outputBufferCount_; }

    // ---- Names, input choices, loop, position, sync targets
    // The display name of enabled output `index` counted round the enabled
    // outputs (-1 is the last); E_INVALIDARG without a buffer or without an
    // enabled output.
    HRESULT GetOutputName(std::int32_t index, WCHAR* buffer, std::int32_t capacity);
    std::int32_t GetInputChoices(std::int32_t input, std::int32_t* first);
    std::int32_t GetInputChoiceCount();
    CWaveInDev* FindInputOfChoice(std::int32_t choice, std::int32_t* first);
    std::int32_t GetInputChoiceDriver(std::int32_t choice);
    HRESULT GetInputChoiceName(std::int32_t choice, WCHAR* buffer, std::int32_t capacity);
    HRESULT SetEngineLoopRange(std::int32_t start, std::int32_t end);
    HRESULT GetEngineLoopRange(std::int32_t* start, std::int32_t* end) const;
    void SetPosition(std::int32_t frames);
    std::int32_t StoredPosition() const { return position_.load(std::memory_order_relaxed); }
    // The position answered while the devices do not run (a start placed the engine there);
    // the devices' own positions stay.
    void StorePosition(std::int32_t frames) { position_.store(frames, std::memory_order_relaxed); }
    // An edit moved the streams to a new song position. Set, it also keeps
    // the position word of the first output device while that device is
    // active (0 otherwise); cleared, the kept position stays as it was.
    void NotifyRelocated(bool relocated);
    bool Relocated() const { return relocated_.load(std::memory_order_relaxed); }
    std::int32_t RelocatedPosition() const {
        return relocatedPosition_.load(std::memory_order_relaxed);
    }
    void SetSyncTargets(CAudTimeAdvise* sink, CAudTimeMaster* master, std::int32_t flag);
    void UpdateTimingFlags();
    // Copies "TraceISR" into every device block; with a sync master the
    // external clock is followed afresh from the stored position.
    void ApplyTraceFlag();

    // ---- Position, servicing and clock synchronisation. The audio thread
    // (or a driver's thread) calls these every cycle; ResetSync and StartSync
    // run in Prepare and Start while the audio thread waits.
    // The engine position in frames; the stored one while devices are being
    // opened or stopped, without timing devices or while not running.
    std::int32_t GetPosition();
    // The position in 100-ns units.
    std::int64_t GetPositionTime();
    // Accounts the completed buffers of every open device.
    void ServiceDevices();
    // Moves the outputs' rings past completed buffers without accounting them.
    void ServiceOutputs();
    // Tells the position sink the position about four times a second, or
    // measures the drift against the external clock.
    void ReportPosition();
    // The same for one device that keeps the time itself (an input with no
    // timing output open).
    void ReportDevicePosition(CWaveDev& device);
    // What an input buffer of `frames` should carry next to follow the
    // external clock: frames to add (negative: drop) and the drift measured
    // since the last check. Both 0 without external sync or while not
    // running; changes nothing.
    void InputDriftCorrection(std::int32_t frames, std::int32_t* correction,
                              std::int32_t* drift) const;
    // Following an external clock (sync master, sync enabled, "SmpteMode").
    bool ExternalSync() const { return SyncActive(); }
    bool HasPositionSinkTarget() const { return positionSink_ != nullptr; }
    CAudTimeAdvise* PositionSink() const { return positionSink_; }
    bool HasSyncMaster() const { return syncMaster_ != nullptr; }
    void BeginDrain(std::int32_t flag);
    void TickDrain();
    void ResetSync();
    void StartSync(std::int32_t position);
    void AddSyncDriftSample(std::int32_t frames);
    void CheckExternalClock(DeviceBlock* block, std::int32_t devicePosition);
    // Frames for the renderers to add (positive) or drop (negative) in a
    // buffer of `frames`: towards the scrub target, or against the drift
    // from the external clock.
    HRESULT ComputeAdjustment(std::int32_t frames, std::int32_t* adjustment, std::int32_t* drift,
                              bool perCheck);
    // Scrub state kept by the scrub interface: switching clears the target
    // and the speed.
    void SetScrub(bool on);
    void SetScrubTarget(std::int32_t target) { scrubTarget_.store(target, std::memory_order_relaxed); }
    bool IsScrubbing() const { return scrub_.load(std::memory_order_relaxed) != 0; }
    double ScrubSpeed() const { return scrubSpeed_.load(std::memory_order_relaxed); }
    std::int32_t RatioNumerator() const { return ratioNumerator_.load(std::memory_order_relaxed); }
    std::int32_t RatioDenominator() const {
        return ratioDenominator_.load(std::memory_order_relaxed);
    }
    bool IsDraining() const { return drain_.load(std::memory_order_relaxed) != 0; }
    std::int32_t GetLatencyMsec(std::int32_t output) const;

    CWaveOutDev* TimingOutput() const { return timingOutput_; }
    CWaveInDev* TimingInput() const { return timingInput_; }
    CoreSyncRecord* SyncRecord() const { return syncRecord_; }
    std::int32_t TimingOutputIndex() const { return timingOutputIndex_; }
    std::int32_t BusyCount() const { return busy_.load(std::memory_order_relaxed); }
    std::int32_t StartFlag() const { return startFlag_; }

    // Used by the device operations of the audio graph.
    std::int32_t openOutputCount = 0;
    std::int32_t openInputCount = 0;
    std::recursive_mutex& Lock() { return lock_; }
    CConfig* Config() const { return config_; }

private:
    class BusyScope;
    CConfig& Cfg() const { return *config_; }
    IDeviceTablePrompts& Prompts() const;
    void Show(std::uint32_t id, const std::u16string& text);
    HRESULT Fail(HRESULT status);
    void DestroyRecords();
    HRESULT CreateRecords();
    CDriverProfile& ProfileOf(const CWaveDev& record) const;
    bool TestOpen(CDriverProfile& profile, bool input, std::int32_t device, std::int32_t rate,
                  std::int32_t bits, std::int32_t attempts, MMRESULT* last);
    std::int32_t ModelOutputBufferCount() const;
    std::int32_t ConfigRate() const;
    std::int32_t ConfigBits() const;
    std::int32_t DriverId() const;
    std::int32_t WaveInId() const;
    // Following an external clock: a sync master, the sync-enable flag and
    // "SmpteMode".
    bool SyncActive() const;
    // Moves every open output's ring past its finished headers (at most the
    // model's buffer count), accounting each with the core when one is
    // given; true when a late completion was seen.
    bool ServiceOutputRings(CWaveCore* accountingCore);

    CConfig* config_ = nullptr;
    IDeviceTablePrompts* prompts_ = nullptr;
    IAudioThreadControl* audioThread_ = nullptr;
    IAutomaticProfiler* profiler_ = nullptr;
    std::atomic<CEngineInputDevices*> inputService_{nullptr};

    std::atomic<std::int32_t> sampleRate_{44100};
    std::atomic<std::int32_t> bitsPerSample_{16};
    std::vector<std::unique_ptr<CWaveOutDev>> outputs_;
    std::vector<std::unique_ptr<CWaveInDev>> inputs_;
    std::int32_t pairing_[kMaxPairs];
    std::set<std::int32_t> refusedInputs_;
    std::set<std::int32_t> refusedOutputs_;
    std::int32_t testedRate_ = 0;  // the format the refused sets were filled for
    std::int32_t testedBits_ = 0;
    std::int32_t outputBufferCount_ = 0;
    std::atomic<std::int32_t> position_{0};
    std::atomic<std::int32_t> lastDevicePosition_{0};
    std::atomic<bool> relocated_{false};
    std::atomic<std::int32_t> relocatedPosition_{0};
    std::int32_t positionCopy_ = 0;
    std::int32_t loopStart_ = -1;
    std::int32_t loopEnd_ = -1;
    std::atomic<std::int32_t> bufferFrames_{2048};
    std::int32_t mixBufferBytes_ = 8192;
    std::int32_t smallestFrame_ = 2;
    CAudTimeAdvise* positionSink_ = nullptr;
    CAudTimeMaster* syncMaster_ = nullptr;
    std::int32_t syncEnable_ = 0;
    CWaveOutDev* timingOutput_ = nullptr;
    CWaveInDev* timingInput_ = nullptr;
    std::int32_t timingOutputIndex_ = -1;
    DeviceBlock* testBlock_ = nullptr;
    CoreSyncRecord* syncRecord_ = nullptr;
    std::atomic<std::int32_t> ratioNumerator_{0};
    std::atomic<std::int32_t> ratioDenominator_{0};
    // Adjustment memory: a late completion repeats the last adjustment.
    bool adjustPending_ = false;
    std::int32_t lastAdjustment_ = 0;
    std::int32_t lastDrift_ = 0;
    std::int32_t reportCounter_ = 0;
    std::int32_t syncFrames_ = 0;  // the buffer frames the ratio was set for
    bool syncResetRequested_ = true;
    std::atomic<std::int32_t> scrub_{0};
    std::atomic<double> scrubSpeed_{1.0};
    std::atomic<std::int32_t> scrubTarget_{0};
    std::atomic<std::int32_t> drain_{0};
    std::int32_t drainCountdown_ = 0;
    std::int32_t quarterBufferFrames_ = 0;
    std::int32_t buffersPerCheck_ = 2;
    std::atomic<std::int32_t> state_{kClosed};
    std::int32_t startFlag_ = 0;
    std::recursive_mutex lock_;
    std::atomic<std::int32_t> busy_{0};
    CLockedMemBuf scratch_[3];
};

CWaveDeviceTable& GetWaveDeviceTable();

// Buffer helpers of one device record; a device that is not open (or an
// index beyond its headers) gives E_FAIL.
// 1 while the driver still owns buffer `index`, 0 once it has finished it.
HRESULT WaveDevIsBufferBusy(const CWaveDev* device, std::int32_t index);
// 1 while buffer `index` is not queued with the driver, else 0.
HRESULT WaveDevIsBufferFree(const CWaveDev* device, std::int32_t index);
// The bytes the driver recorded into buffer `index`.
HRESULT WaveDevGetBytesRecorded(const CWaveDev* device, std::int32_t index,
                                std::uint32_t* bytes);
// Adds the current buffer's frames to the running total and moves to the
// next buffer; 1 when the index wrapped, else 0.
HRESULT WaveDevAdvance(CWaveDev* device);
// Gives the device a block of active + extra buffers of `bytes` each through
// the current core; S_OK at once when it has one. E_INVALIDARG for fewer than
// one buffer or byte, or negative extras; E_OUTOFMEMORY when the core gives
// none.
HRESULT WaveDevAllocBlock(CWaveDev* device, std::int32_t active, std::int32_t extra,
                          std::int32_t bytes);
