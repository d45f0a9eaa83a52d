// Test helper: bases of fakes of the audio engine's faces (IAudConfig,
// IWaveDev) whose every operation answers E_NOTIMPL (or 0), so that a test
// overrides only what it drives. Reference counting and QueryInterface go to
// an outer object, as the engine root's members do. Tests only.
#pragma once

#include <cstdint>

#include "interfaces/aud_config.h"
#include "interfaces/aud_engine.h"

namespace vexil_test {

class FakeAudConfigBase : public IAudConfig {
public:
    explicit FakeAudConfigBase(IUnknown* outer) : outer_(outer) {}
    virtual ~FakeAudConfigBase() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return outer_->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    HRESULT ProfileDrivers(void* /*parentWindow*/) override { return E_NOTIMPL; }
    HRESULT ClearProfiledFlags(std::int32_t /*driverModel*/) override { return E_NOTIMPL; }
    HRESULT ApplyAndSave() override { return E_NOTIMPL; }
    HRESULT PrepareForChange() override { return E_NOTIMPL; }
    HRESULT ShowDriverControlPanel(void* /*parentWindow*/) override { return E_NOTIMPL; }
    HRESULT GetEnabledInputCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetInputDeviceCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetEnabledOutputCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetOutputDeviceCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetEnabledInputDevice(std::int32_t /*index*/, std::int32_t* /*device*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetEnabledOutputDevice(std::int32_t /*index*/, std::int32_t* /*device*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetEnabledInputDriver(std::int32_t /*index*/, std::int32_t* /*profile*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetEnabledOutputDriver(std::int32_t /*index*/, std::int32_t* /*profile*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetInputDriverOrdinal(std::int32_t /*profile*/, std::int32_t* /*ordinal*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetOutputDriverOrdinal(std::int32_t /*profile*/, std::int32_t* /*ordinal*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetInputDriverAt(std::int32_t /*ordinal*/, std::int32_t* /*profile*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetOutputDriverAt(std::int32_t /*ordinal*/, std::int32_t* /*profile*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetOutputDeviceName(std::int32_t /*device*/, WCHAR* /*buffer*/,
                                std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetOutputDeviceOption(std::int32_t /*device*/, std::int32_t /*option*/,
                                  std::int32_t* /*value*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetOutputDeviceOption(std::int32_t /*device*/, std::int32_t /*value*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetInputDeviceName(std::int32_t /*device*/, WCHAR* /*buffer*/,
                               std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetInputDeviceOption(std::int32_t /*device*/, std::int32_t /*option*/,
                                 std::int32_t* /*value*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetInputDeviceOption(std::int32_t /*device*/, std::int32_t /*value*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetPlaybackTimingDevice(std::int32_t* /*device*/) override { return E_NOTIMPL; }
    HRESULT SetPlaybackTimingDevice(std::int32_t /*device*/) override { return E_NOTIMPL; }
    HRESULT GetRecordTimingDevice(std::int32_t* /*device*/) override { return E_NOTIMPL; }
    HRESULT SetRecordTimingDevice(std::int32_t /*device*/) override { return E_NOTIMPL; }
    HRESULT GetSampleRateCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetSampleRates(std::int32_t* /*rates*/) override { return E_NOTIMPL; }
    HRESULT RemoveSampleRate(std::int32_t /*rate*/) override { return E_NOTIMPL; }
    HRESULT GetDefaultSampleRate(std::int32_t* /*rate*/) override { return E_NOTIMPL; }
    HRESULT SetDefaultSampleRate(std::int32_t /*rate*/) override { return E_NOTIMPL; }
    HRESULT GetBitsPerSample(std::int32_t* /*bits*/) override { return E_NOTIMPL; }
    HRESULT SetBitsPerSample(std::int32_t /*bits*/) override { return E_NOTIMPL; }
    HRESULT GetFileBitDepth(std::int32_t* /*bits*/) override { return E_NOTIMPL; }
    HRESULT SetFileBitDepth(std::int32_t /*bits*/) override { return E_NOTIMPL; }
    HRESULT GetOutputBufferCountRange(std::int32_t* /*minimum*/,
                                      std::int32_t* /*maximum*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetOutputBufferCount(std::int32_t /*output*/, std::int32_t* /*count*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetOutputBufferCount(std::int32_t /*output*/, std::int32_t /*count*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetLatencyRange(std::int32_t /*output*/, std::int32_t /*rate*/, std::int32_t* /*minMs*/,
                            std::int32_t* /*maxMs*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetLatencyMsec(std::int32_t /*output*/, std::int32_t* /*ms*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetLatencyMsec(std::int32_t /*output*/, std::int32_t /*ms*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetLatencySamples(std::int32_t /*output*/, std::int32_t /*frames*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetLatencySamples(std::int32_t /*output*/, std::int32_t* /*frames*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetBounceBufferMsec(std::int32_t /*output*/, std::int32_t* /*ms*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetBounceBufferMsec(std::int32_t /*output*/, std::int32_t /*ms*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetBounceBufferSamples(std::int32_t /*output*/, std::int32_t* /*frames*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetVolumeMethod(std::int32_t* /*method*/) override { return E_NOTIMPL; }
    HRESULT SetVolumeMethod(std::int32_t /*method*/) override { return E_NOTIMPL; }
    HRESULT GetDefaultEqPosition(std::int32_t* /*position*/) override { return E_NOTIMPL; }
    HRESULT SetDefaultEqPosition(std::int32_t /*position*/) override { return E_NOTIMPL; }
    HRESULT GetInputDeviceEnabled(std::int32_t /*device*/, std::int32_t* /*enabled*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetInputDeviceEnabled(std::int32_t /*device*/, std::int32_t /*enabled*/) override {
        return E_NOTIMPL;
    }
    HRESULT CheckInputDeviceDriver(std::int32_t /*device*/) override { return E_NOTIMPL; }
    HRESULT GetOutputDeviceEnabled(std::int32_t /*device*/, std::int32_t* /*enabled*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetOutputDeviceEnabled(std::int32_t /*device*/, std::int32_t /*enabled*/) override {
        return E_NOTIMPL;
    }
    HRESULT CheckOutputDeviceDriver(std::int32_t /*device*/) override { return E_NOTIMPL; }
    HRESULT GetDataFolder(WCHAR* /*buffer*/, std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetDataFolder(const WCHAR* /*path*/) override { return E_NOTIMPL; }
    HRESULT GetPictureFolder(WCHAR* /*buffer*/, std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetPictureFolder(const WCHAR* /*path*/) override { return E_NOTIMPL; }
    HRESULT GetReadCache(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetReadCache(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetWriteCache(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetWriteCache(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetCopyOnImport(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetCopyOnImport(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetDiskBufferSizeRange(std::int32_t* /*minimum*/, std::int32_t* /*maximum*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetDiskBufferSize(std::int32_t* /*kilobytes*/) override { return E_NOTIMPL; }
    HRESULT SetDiskBufferSize(std::int32_t /*kilobytes*/) override { return E_NOTIMPL; }
    HRESULT GetTimeCriticalLatency(std::int32_t* /*ms*/) override { return E_NOTIMPL; }
    HRESULT SetTimeCriticalLatency(std::int32_t /*ms*/) override { return E_NOTIMPL; }
    HRESULT GetDitherAlgorithm(std::int32_t* /*algorithm*/) override { return E_NOTIMPL; }
    HRESULT SetDitherAlgorithm(std::int32_t /*algorithm*/) override { return E_NOTIMPL; }
    HRESULT GetRuntimeValue(std::int32_t* /*value*/) override { return E_NOTIMPL; }
    HRESULT SetRuntimeValue(std::int32_t /*value*/) override { return E_NOTIMPL; }
    HRESULT GetFlushOnStop(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetFlushOnStop(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetEnableMixThreads(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetEnableMixThreads(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetMixThreadCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT SetMixThreadCount(std::int32_t /*count*/) override { return E_NOTIMPL; }
    HRESULT GetAlwaysOpenAllDevices(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetAlwaysOpenAllDevices(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetSmpteMode(std::int32_t* /*mode*/) override { return E_NOTIMPL; }
    HRESULT SetSmpteMode(std::int32_t /*mode*/) override { return E_NOTIMPL; }
    HRESULT GetTimingOffsetMsec(float* /*ms*/) override { return E_NOTIMPL; }
    HRESULT SetTimingOffsetMsec(float /*ms*/) override { return E_NOTIMPL; }
    HRESULT GetFreeMemOnUnload(std::int32_t* /*flag*/) override { return E_NOTIMPL; }
    HRESULT SetFreeMemOnUnload(std::int32_t /*flag*/) override { return E_NOTIMPL; }
    HRESULT GetThumbnailCacheSize(std::int32_t* /*size*/) override { return E_NOTIMPL; }
    HRESULT SetThumbnailCacheSize(std::int32_t /*size*/) override { return E_NOTIMPL; }
    HRESULT GetDmaSizeRange(std::int32_t* /*minimum*/, std::int32_t* /*maximum*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetDriverProfileCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetInputDriverCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetOutputDriverCount(std::int32_t* /*count*/) override { return E_NOTIMPL; }
    HRESULT GetDriverProfileName(std::int32_t /*profile*/, WCHAR* /*buffer*/,
                                 std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetDriverDmaSize(std::int32_t /*profile*/, std::int32_t /*rate*/, std::int32_t /*bits*/,
                             std::int32_t /*mono*/, std::int32_t* /*size*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetDriverDmaSize(std::int32_t /*profile*/, std::int32_t /*rate*/, std::int32_t /*bits*/,
                             std::int32_t /*mono*/, std::int32_t /*size*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetDriverChannelCount(std::int32_t /*profile*/, std::int32_t* /*channels*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetDriverChannelCount(std::int32_t /*profile*/, std::int32_t /*channels*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetDriverWidePacking(std::int32_t /*profile*/, std::int32_t* /*packing*/) override {
        return E_NOTIMPL;
    }
    HRESULT SetDriverWidePacking(std::int32_t /*profile*/, std::int32_t /*packing*/) override {
        return E_NOTIMPL;
    }
    HRESULT RegisterPlugIn(const GUID& /*classId*/, const WCHAR* /*name*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetAutomationDecimationMsec(std::int32_t* ms) override {
        if (ms == nullptr)
            return E_INVALIDARG;
        *ms = automationDecimationMsec;
        return S_OK;
    }
    HRESULT CancelChanges() override {
        ++cancelCalls;
        return S_OK;
    }
    std::int32_t cancelCalls = 0;

    std::int32_t automationDecimationMsec = 50;

private:
    IUnknown* outer_;
};

class FakeWaveDevBase : public IWaveDev {
public:
    explicit FakeWaveDevBase(IUnknown* outer) : outer_(outer) {}
    virtual ~FakeWaveDevBase() = default;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return outer_->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    HRESULT OpenDevices() override { return E_NOTIMPL; }
    GUID* GetSampleFormatId(GUID* /*id*/) override { return nullptr; }
    HRESULT GetSubInterface(REFIID /*riid*/, void** /*face*/) override { return E_NOTIMPL; }
    std::int32_t GetOutputCount() override { return 0; }
    std::int32_t GetOutputChannels(std::int32_t /*output*/) override { return 0; }
    std::int32_t GetInputChoiceCount() override { return 0; }
    std::int32_t GetInputChoiceWidth(std::int32_t /*choice*/) override { return 0; }
    std::int32_t GetOutputCountAgain() override { return 0; }
    std::int32_t GetOutputChannelsAgain(std::int32_t /*output*/) override { return 0; }
    HRESULT GetOutputName(std::int32_t /*output*/, WCHAR* /*buffer*/,
                          std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetInputChoiceName(std::int32_t /*choice*/, WCHAR* /*buffer*/,
                               std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    std::int32_t GetInputChoiceDriver(std::int32_t /*choice*/) override { return 0; }
    std::int32_t UnusedChoiceQuery(std::int32_t /*choice*/) override { return 0; }
    HRESULT GetOutputNameAgain(std::int32_t /*output*/, WCHAR* /*buffer*/,
                               std::int32_t /*capacity*/) override {
        return E_NOTIMPL;
    }
    std::int32_t IsValidSampleRate(std::int32_t /*rate*/) override { return 0; }
    std::int32_t IsValidBitDepth(std::int32_t /*bits*/) override { return 0; }
    HRESULT SelectFormat(std::int32_t /*rate*/, std::int32_t /*bits*/) override {
        return E_NOTIMPL;
    }
    std::int32_t GetDefaultSampleRate() override { return 0; }
    std::int32_t GetFileBitDepth() override { return 0; }
    HRESULT MoveTakeEvents(std::int32_t /*choice*/, void* /*audioTrack*/) override {
        return E_NOTIMPL;
    }
    // No take is ever open here.
    HRESULT GetRecordSource(std::int32_t /*choice*/, IAudioRecordSource** source) override {
        if (source == nullptr)
            return E_POINTER;
        *source = nullptr;
        return S_FALSE;
    }
    HRESULT SetSyncTargets(void* /*positionSink*/, void* /*syncMaster*/,
                           std::int32_t /*flag*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetAdvise(void** /*advise*/) override { return E_NOTIMPL; }
    HRESULT StartTransport() override { return E_NOTIMPL; }
    HRESULT UnusedTransportCall() override { return E_NOTIMPL; }
    HRESULT StopEngine(std::int32_t /*keep*/) override { return E_NOTIMPL; }
    std::int32_t IsTransportRunning() override { return 0; }
    std::int32_t IsRecording() override { return 0; }
    HRESULT SetPosition(std::int32_t /*position*/, std::int32_t /*unused*/) override {
        return E_NOTIMPL;
    }
    HRESULT GetPosition(std::int32_t* /*position*/) override { return E_NOTIMPL; }
    HRESULT SetPunchRange(std::int32_t /*in*/, std::int32_t /*out*/) override { return E_NOTIMPL; }
    HRESULT ClearPunchRange() override { return E_NOTIMPL; }
    HRESULT StartRecording() override { return E_NOTIMPL; }
    HRESULT StopRecording() override { return E_NOTIMPL; }
    HRESULT SetLoopRange(std::int32_t /*start*/, std::int32_t /*end*/) override {
        return E_NOTIMPL;
    }
    HRESULT ClearLoopRange() override { return E_NOTIMPL; }
    HRESULT GetNotifyValue(std::int32_t* /*value*/) override { return E_NOTIMPL; }
    HRESULT PrepareAt(std::int32_t /*position*/, std::int32_t /*noRecording*/) override {
        return E_NOTIMPL;
    }
    HRESULT FinishTakes() override { return E_NOTIMPL; }

private:
    IUnknown* outer_;
};

}  // namespace vexil_test
