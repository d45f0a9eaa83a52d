// CCore32: the driver core over the multimedia wave API. Outputs report completions on the
// device event handed in by SetEvents; inputs opened with the callback flag report them on the
// wave API's callback thread, which runs InOnDone directly. One object for the process
// (Instance()); its operations may be called from any thread, but one device block is driven
// by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/wave_core.h"

// The step sizes seen by MeasureOutputDma, sorted in place; the size of the longest run of
// equal sizes (the smaller one on equal runs), 0 for none.
std::uint32_t MostFrequentDmaStep(std::uint32_t* sizes, int count);

class CCore32Advise final : public CAudCoreAdvise {};

class CCore32 : public CWaveCore {
public:
    static CCore32& Instance();

    std::int32_t AddRef() override;
    std::int32_t Release() override;
    DeviceBlock* AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                  std::int32_t bytes) override;
    void FreeDeviceBlock(DeviceBlock* block) override;
    CAudCoreAdvise* GetAdvise() override;
    std::int32_t SetEvents(platform::Event* completion, platform::Event* engine) override;
    platform::Event* GetDeviceEvent(DeviceBlock* block) override;
    const WAVEFORMATEXTENSIBLE* GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                 std::int32_t* packing) override;
    // Watches how a running device moves through header 0's buffer, which was filled with
    // marker words (0x7F7F per 16-bit word for mono, 0x7F7F7F7F per 32-bit word otherwise)
    // before it started; gives the most frequent step in frames, 0 when none was seen. Scans
    // at most 64512 bytes and never past that buffer's length; looks again every millisecond
    // for up to 3000 ms of the installed clock.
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
    MMRESULT InReset(DeviceBlock* block) override;
    std::uint32_t InGetPosition(DeviceBlock* block) override;

    std::int32_t UseCount() const { return m_useCount.load(std::memory_order_acquire); }

protected:
    // Derived only to observe the core in tests; the engine uses Instance().
    CCore32() = default;
    ~CCore32() = default;

private:
    std::atomic<platform::Event*> m_deviceEvent{nullptr};
    std::atomic<std::int32_t> m_useCount{0};
};
