// CEngineInputDevices: the recording side of the audio hardware. Once a
// cycle the audio thread collects every input buffer the driver has filled,
// hands its frames to the capture sink (the take recorder while the engine
// records) with the loop range applied, and gives the buffer back to the
// driver. CTakeCaptureSink is that sink over the take recorder: it clips each
// piece to the current punch window and writes it into the armed takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"

class CConfig;
class CDitherState;
class CTakeRecorder;
class CWaveDeviceTable;
class CWaveInDev;

// Where captured input goes. Called on the audio thread; allocates nothing.
class ICaptureSink {
public:
    // 2 while the sink records; nothing is delivered otherwise.
    virtual std::int32_t CaptureState() = 0;
    // The frames [start, end) of input `input`, `data` pointing at the frame
    // at `start`. *stop: where the part the sink took ended (the next piece
    // starts there).
    virtual HRESULT Capture(std::int32_t input, const void* data, std::int32_t start,
                            std::int32_t end, std::int32_t* stop) = 0;
    // Whether the take that follows starts at `loopStart`: recording goes on
    // over another loop pass.
    virtual bool NextTakeAtLoopStart(std::int32_t loopStart) = 0;

protected:
    ~ICaptureSink() = default;
};

class CEngineInputDevices {
public:
    // The sink is gone or an abort is pending.
    static constexpr HRESULT kSinkGone = static_cast<HRESULT>(0x8CA00106);

    CEngineInputDevices(CWaveDeviceTable& table, CConfig& config);
    CEngineInputDevices(const CEngineInputDevices&) = delete;
    CEngineInputDevices& operator=(const CEngineInputDevices&) = delete;

    // Set when the render engine starts, cleared when it stops (null).
    void SetCaptureSink(ICaptureSink* sink) { sink_.store(sink, std::memory_order_release); }
    ICaptureSink* CaptureSink() const { return sink_.load(std::memory_order_acquire); }
    // The engine runs: buffers are delivered only then.
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }

    // Switches input `index` on or off; E_INVALIDARG out of range. The
    // device is not called when the flag already has the value.
    HRESULT EnableDevice(std::int32_t index, bool on);
    std::int32_t EnabledCount() const { return enabled_.load(std::memory_order_relaxed); }

    // Opens the enabled inputs; the index of the last opened one (-1 none).
    HRESULT OpenInputDevices(std::int32_t* lastIndex);
    // Starts every opened input at the engine's position and queues
    // "WaveInBuffers" buffers of the engine's buffer size with each.
    HRESULT ArmInputBuffers();
    // Audio thread: collects the filled buffers in up to ServicePasses()
    // passes; E_FAIL when `checkStarted` and an armed device has not
    // started yet; the sink's failure. An input that keeps the time (no
    // timing output open) tells the position sink or follows the external
    // clock once per call.
    HRESULT ServiceInputBuffers(bool checkStarted);
    // Hands buffer `buffer` of input `device` to the sink. A short buffer is
    // zeroed behind what was recorded; a driver claiming more than the
    // buffer holds is taken at the buffer's size. Under SMPTE sync an input
    // with a sync role delivers the buffer's expected frame count (at most
    // the buffer), the timing input moving its block's positions by the
    // difference; the next expected count follows the clock drift.
    HRESULT DeliverInputBuffer(std::int32_t device, std::int32_t buffer);
    // Collects what is left and closes the inputs.
    HRESULT CloseInputDevices();
    // The driver started recording on `device` (the table's start): from
    // now on a service that checks finds it running.
    void OnInputStarted(const CWaveInDev* device);

    // Passes per service for a number of buffers.
    static std::int32_t ServicePasses(std::int32_t waveInBuffers) {
        return waveInBuffers >= 3 ? waveInBuffers / 2 : 2;
    }
    std::int32_t LoopPasses() const { return loopPasses_.load(std::memory_order_relaxed); }
    // The capture position of an input (frames).
    std::int32_t Position(std::int32_t device) const;
    void SetPosition(std::int32_t device, std::int32_t position);
    std::int32_t NextToService(std::int32_t device) const;

private:
    struct InputState {
        std::int32_t next = 0;     // the buffer to service next
        std::int32_t buffers = 0;  // buffers queued with the driver
        bool started = false;  // armed by ArmInputBuffers
    };

    // A timing output is open: the cycle's position report keeps the time.
    bool OutputKeepsTime() const;

    CWaveDeviceTable& table_;
    CConfig& config_;
    std::atomic<ICaptureSink*> sink_{nullptr};
    std::atomic<bool> running_{false};
    std::atomic<std::int32_t> enabled_{0};
    std::atomic<std::int32_t> loopPasses_{0};
    // Sized on the controlling thread (arm), read by the audio thread.
    std::vector<InputState> inputs_;
    // Per input: the driver started it since it was armed (sized with inputs_).
    std::vector<std::atomic<bool>> driverStarted_;
};

// The take recorder as the capture sink.
class CTakeCaptureSink final : public ICaptureSink {
public:
    explicit CTakeCaptureSink(CTakeRecorder& recorder) : recorder_(recorder) {}

    // Per input (by index): its first input choice, the bits of its
    // samples, its frame bytes and the dither state its samples are
    // narrowed with (null: the sink's own). Controlling thread, before
    // recording.
    void SetInput(std::int32_t input, std::int32_t firstChoice, std::int32_t bits,
                  std::int32_t frameBytes, CDitherState* dither = nullptr);
    void SetDither(CDitherState* dither) { dither_ = dither; }

    std::int32_t CaptureState() override;
    HRESULT Capture(std::int32_t input, const void* data, std::int32_t start, std::int32_t end,
                    std::int32_t* stop) override;
    bool NextTakeAtLoopStart(std::int32_t loopStart) override;

private:
    // Capture while the recorder is held running.
    HRESULT CaptureRunning(std::int32_t input, const void* data, std::int32_t start,
                           std::int32_t end, std::int32_t* stop);

    struct Input {
        std::int32_t firstChoice = -1;
        std::int32_t bits = 16;
        std::int32_t frameBytes = 0;
        CDitherState* dither = nullptr;
    };
    CTakeRecorder& recorder_;
    std::vector<Input> inputs_;
    CDitherState* dither_ = nullptr;
};
