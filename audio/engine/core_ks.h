// CCoreKS: the driver core over kernel streaming. Every PCM filter is offered as stereo
// devices, one per channel pair of its pin (channels 1/2, 3/4, …), which share that pin: the
// first device opened connects it in the whole pin's format, the others join it, and a buffer
// goes to the driver once every sharer has written its part. Completions are the pin's
// per-buffer events, which the audio thread waits on. One object for the process
// (Instance()); the device table serialises the calls that drive a pin.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/wave_core.h"

class CConfig;
class CKsFilter;
class CKsPin;
class CPCMAudioFilter;
class CPCMAudioPin;
class CWaveDeviceTable;

class CCoreKSAdvise final : public CAudCoreAdvise {};

class CCoreKS : public CWaveCore {
public:
    struct DeviceRecord {
        CKsFilter* filter = nullptr;
        std::int32_t firstChannel = 0;
        std::int32_t channelCount = 0;
    };

    static CCoreKS& Instance();

    // Builds the device lists: 1 without kernel streaming (no devices), a negative status (also
    // stored as the last audio error) when the lists cannot be had, else 0.
    HRESULT Init();
    // Forgets the devices and unloads the kernel-streaming layer with its filters.
    void Shutdown();
    bool Available() const { return available_; }
    const DeviceRecord* OutputRecord(std::uint32_t device) const;
    const DeviceRecord* InputRecord(std::uint32_t device) const;
    // The pin a block uses, null while closed.
    CPCMAudioPin* BlockPin(DeviceBlock* block) const;

    std::int32_t AddRef() override { return 1; }
    std::int32_t Release() override { return 0; }
    DeviceBlock* AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                  std::int32_t bytes) override;
    void FreeDeviceBlock(DeviceBlock* block) override;
    CAudCoreAdvise* GetAdvise() override;
    std::int32_t SetEvents(platform::Event* completion, platform::Event* engine) override;
    platform::Event* GetDeviceEvent(DeviceBlock* block) override;
    const WAVEFORMATEXTENSIBLE* GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                 std::int32_t* packing) override;
    // Frames of the pin's driver frame size.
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
    // A queued header is finished once its pin buffer's event is set after the last sharer's
    // write handed it to the driver; the header is then marked done (and, for a capture, given
    // the bytes the driver recorded).
    bool IsHeaderDone(DeviceBlock* block, std::int32_t index) override;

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

    // The engine's frames per buffer used when a pin is connected; 0 (the default) takes the
    // process device table's buffer frames, or the opening block's when the table has none.
    void SetEngineFrames(std::uint32_t frames) { engineFrames_ = frames; }
    // With the input's event pacing the cycle ("KsUseInputEvent" of the root's settings, or
    // this switch), output completions are not counted.
    void SetUseInputEvent(bool on) { useInputEvent_ = on; }

protected:
    CCoreKS() = default;
    ~CCoreKS();
    bool CountsOutputCompletions() override;

private:
    const DeviceRecord* BlockRecord(DeviceBlock* block) const;
    MMRESULT Open(DeviceBlock* block, std::uint32_t device, bool capture);
    MMRESULT Close(DeviceBlock* block);
    MMRESULT Queue(DeviceBlock* block, std::int32_t header, bool capture);
    MMRESULT Pause(DeviceBlock* block);
    MMRESULT Start(DeviceBlock* block);
    MMRESULT Stop(DeviceBlock* block);
    std::uint32_t Position(DeviceBlock* block);
    MMRESULT Caps(const std::vector<std::unique_ptr<DeviceRecord>>& list, std::uint32_t device,
                  CoreDeviceCaps* caps, std::uint32_t support);
    HRESULT Collect(CKsFilter* filter, const std::vector<CKsPin*>& pins,
                    std::vector<std::unique_ptr<DeviceRecord>>& list);

    std::vector<std::unique_ptr<DeviceRecord>> render_;
    std::vector<std::unique_ptr<DeviceRecord>> capture_;
    bool available_ = false;
    bool useInputEvent_ = false;
    std::uint32_t engineFrames_ = 0;
};

// The event the audio thread waits on under kernel streaming: the pin event of the timing
// input's current buffer when "KsUseInputEvent" is on and that input is open and active, else
// that of the timing output's current buffer; null with neither open.
platform::Event* KsCompletionEvent(CWaveDeviceTable& table, const CConfig* config);

// The engine root's start-up of the kernel-streaming model (builds the devices), and its
// close (frees them and the layer).
HRESULT InitKernelStreamingCore();
void ShutdownKernelStreamingCore();
