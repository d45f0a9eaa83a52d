// IAudConfig: the audio engine's settings (the driver profiles, devices,
// sample rates, latencies and the audio-data keys of "AUD.INI") as the rest
// of the program reads and changes them. Implemented by the engine's
// configuration object; setters and loads run on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

struct IAudConfig : IUnknown {
    VEXIL_INTERFACE_ID(IAudConfig, "F7FDEB60-B94C-11CF-BBF8-00AA00A8658E");

    virtual HRESULT ProfileDrivers(void* parentWindow) = 0;
    virtual HRESULT ClearProfiledFlags(std::int32_t driverModel) = 0;
    virtual HRESULT ApplyAndSave() = 0;
    virtual HRESULT PrepareForChange() = 0;
    virtual HRESULT ShowDriverControlPanel(void* parentWindow) = 0;

    virtual HRESULT GetEnabledInputCount(std::int32_t* count) = 0;
    virtual HRESULT GetInputDeviceCount(std::int32_t* count) = 0;
    virtual HRESULT GetEnabledOutputCount(std::int32_t* count) = 0;
    virtual HRESULT GetOutputDeviceCount(std::int32_t* count) = 0;
    virtual HRESULT GetEnabledInputDevice(std::int32_t index, std::int32_t* device) = 0;
    virtual HRESULT GetEnabledOutputDevice(std::int32_t index, std::int32_t* device) = 0;
    virtual HRESULT GetEnabledInputDriver(std::int32_t index, std::int32_t* profile) = 0;
    virtual HRESULT GetEnabledOutputDriver(std::int32_t index, std::int32_t* profile) = 0;
    virtual HRESULT GetInputDriverOrdinal(std::int32_t profile, std::int32_t* ordinal) = 0;
    virtual HRESULT GetOutputDriverOrdinal(std::int32_t profile, std::int32_t* ordinal) = 0;
    virtual HRESULT GetInputDriverAt(std::int32_t ordinal, std::int32_t* profile) = 0;
    virtual HRESULT GetOutputDriverAt(std::int32_t ordinal, std::int32_t* profile) = 0;

    virtual HRESULT GetOutputDeviceName(std::int32_t device, WCHAR* buffer,
                                        std::int32_t capacity) = 0;
    virtual HRESULT GetOutputDeviceOption(std::int32_t device, std::int32_t option,
                                          std::int32_t* value) = 0;
    virtual HRESULT SetOutputDeviceOption(std::int32_t device, std::int32_t value) = 0;
    virtual HRESULT GetInputDeviceName(std::int32_t device, WCHAR* buffer,
                                       std::int32_t capacity) = 0;
    virtual HRESULT GetInputDeviceOption(std::int32_t device, std::int32_t option,
                                         std::int32_t* value) = 0;
    virtual HRESULT SetInputDeviceOption(std::int32_t device, std::int32_t value) = 0;

    virtual HRESULT GetPlaybackTimingDevice(std::int32_t* device) = 0;
    virtual HRESULT SetPlaybackTimingDevice(std::int32_t device) = 0;
    virtual HRESULT GetRecordTimingDevice(std::int32_t* device) = 0;
    virtual HRESULT SetRecordTimingDevice(std::int32_t device) = 0;

    virtual HRESULT GetSampleRateCount(std::int32_t* count) = 0;
    virtual HRESULT GetSampleRates(std::int32_t* rates) = 0;
    virtual HRESULT RemoveSampleRate(std::int32_t rate) = 0;
    virtual HRESULT GetDefaultSampleRate(std::int32_t* rate) = 0;
    virtual HRESULT SetDefaultSampleRate(std::int32_t rate) = 0;
    virtual HRESULT GetBitsPerSample(std::int32_t* bits) = 0;
    virtual HRESULT SetBitsPerSample(std::int32_t bits) = 0;
    virtual HRESULT GetFileBitDepth(std::int32_t* bits) = 0;
    virtual HRESULT SetFileBitDepth(std::int32_t bits) = 0;

    virtual HRESULT GetOutputBufferCountRange(std::int32_t* minimum, std::int32_t* maximum) = 0;
    virtual HRESULT GetOutputBufferCount(std::int32_t output, std::int32_t* count) = 0;
    virtual HRESULT SetOutputBufferCount(std::int32_t output, std::int32_t count) = 0;
    virtual HRESULT GetLatencyRange(std::int32_t output, std::int32_t rate, std::int32_t* minMs,
                                    std::int32_t* maxMs) = 0;
    virtual HRESULT GetLatencyMsec(std::int32_t output, std::int32_t* ms) = 0;
    virtual HRESULT SetLatencyMsec(std::int32_t output, std::int32_t ms) = 0;
    virtual HRESULT SetLatencySamples(std::int32_t output, std::int32_t frames) = 0;
    virtual HRESULT GetLatencySamples(std::int32_t output, std::int32_t* frames) = 0;
    virtual HRESULT GetBounceBufferMsec(std::int32_t output, std::int32_t* ms) = 0;
    virtual HRESULT SetBounceBufferMsec(std::int32_t output, std::int32_t ms) = 0;
    virtual HRESULT GetBounceBufferSamples(std::int32_t output, std::int32_t* frames) = 0;

    // "VolMethod" (0..2) and "DefaultEqPosition" (0 or 1) of section "Aud".
    virtual HRESULT GetVolumeMethod(std::int32_t* method) = 0;
    virtual HRESULT SetVolumeMethod(std::int32_t method) = 0;
    virtual HRESULT GetDefaultEqPosition(std::int32_t* position) = 0;
    virtual HRESULT SetDefaultEqPosition(std::int32_t position) = 0;

    virtual HRESULT GetInputDeviceEnabled(std::int32_t device, std::int32_t* enabled) = 0;
    virtual HRESULT SetInputDeviceEnabled(std::int32_t device, std::int32_t enabled) = 0;
    virtual HRESULT CheckInputDeviceDriver(std::int32_t device) = 0;
    virtual HRESULT GetOutputDeviceEnabled(std::int32_t device, std::int32_t* enabled) = 0;
    virtual HRESULT SetOutputDeviceEnabled(std::int32_t device, std::int32_t enabled) = 0;
    virtual HRESULT CheckOutputDeviceDriver(std::int32_t device) = 0;

    virtual HRESULT GetDataFolder(WCHAR* buffer, std::int32_t capacity) = 0;
    virtual HRESULT SetDataFolder(const WCHAR* path) = 0;
    virtual HRESULT GetPictureFolder(WCHAR* buffer, std::int32_t capacity) = 0;
    virtual HRESULT SetPictureFolder(const WCHAR* path) = 0;
    virtual HRESULT GetReadCache(std::int32_t* flag) = 0;
    virtual HRESULT SetReadCache(std::int32_t flag) = 0;
    virtual HRESULT GetWriteCache(std::int32_t* flag) = 0;
    virtual HRESULT SetWriteCache(std::int32_t flag) = 0;
    virtual HRESULT GetCopyOnImport(std::int32_t* flag) = 0;
    virtual HRESULT SetCopyOnImport(std::int32_t flag) = 0;
    // "DiskBufSize" in kilobytes; the setter refuses values outside the range.
    virtual HRESULT GetDiskBufferSizeRange(std::int32_t* minimum, std::int32_t* maximum) = 0;
    virtual HRESULT GetDiskBufferSize(std::int32_t* kilobytes) = 0;
    virtual HRESULT SetDiskBufferSize(std::int32_t kilobytes) = 0;
    virtual HRESULT GetTimeCriticalLatency(std::int32_t* ms) = 0;
    virtual HRESULT SetTimeCriticalLatency(std::int32_t ms) = 0;
    virtual HRESULT GetDitherAlgorithm(std::int32_t* algorithm) = 0;
    virtual HRESULT SetDitherAlgorithm(std::int32_t algorithm) = 0;
    virtual HRESULT GetRuntimeValue(std::int32_t* value) = 0;
    virtual HRESULT SetRuntimeValue(std::int32_t value) = 0;
    virtual HRESULT GetFlushOnStop(std::int32_t* flag) = 0;
    virtual HRESULT SetFlushOnStop(std::int32_t flag) = 0;
    virtual HRESULT GetEnableMixThreads(std::int32_t* flag) = 0;
    virtual HRESULT SetEnableMixThreads(std::int32_t flag) = 0;
    virtual HRESULT GetMixThreadCount(std::int32_t* count) = 0;
    virtual HRESULT SetMixThreadCount(std::int32_t count) = 0;
    virtual HRESULT GetAlwaysOpenAllDevices(std::int32_t* flag) = 0;
    virtual HRESULT SetAlwaysOpenAllDevices(std::int32_t flag) = 0;
    virtual HRESULT GetSmpteMode(std::int32_t* mode) = 0;
    virtual HRESULT SetSmpteMode(std::int32_t mode) = 0;
    virtual HRESULT GetTimingOffsetMsec(float* ms) = 0;
    virtual HRESULT SetTimingOffsetMsec(float ms) = 0;
    virtual HRESULT GetFreeMemOnUnload(std::int32_t* flag) = 0;
    virtual HRESULT SetFreeMemOnUnload(std::int32_t flag) = 0;
    virtual HRESULT GetThumbnailCacheSize(std::int32_t* size) = 0;
    virtual HRESULT SetThumbnailCacheSize(std::int32_t size) = 0;
    virtual HRESULT GetDmaSizeRange(std::int32_t* minimum, std::int32_t* maximum) = 0;

    virtual HRESULT GetDriverProfileCount(std::int32_t* count) = 0;
    virtual HRESULT GetInputDriverCount(std::int32_t* count) = 0;
    virtual HRESULT GetOutputDriverCount(std::int32_t* count) = 0;
    virtual HRESULT GetDriverProfileName(std::int32_t profile, WCHAR* buffer,
                                         std::int32_t capacity) = 0;
    virtual HRESULT GetDriverDmaSize(std::int32_t profile, std::int32_t rate, std::int32_t bits,
                                     std::int32_t mono, std::int32_t* size) = 0;
    virtual HRESULT SetDriverDmaSize(std::int32_t profile, std::int32_t rate, std::int32_t bits,
                                     std::int32_t mono, std::int32_t size) = 0;
    virtual HRESULT GetDriverChannelCount(std::int32_t profile, std::int32_t* channels) = 0;
    virtual HRESULT SetDriverChannelCount(std::int32_t profile, std::int32_t channels) = 0;
    virtual HRESULT GetDriverWidePacking(std::int32_t profile, std::int32_t* packing) = 0;
    virtual HRESULT SetDriverWidePacking(std::int32_t profile, std::int32_t packing) = 0;
    virtual HRESULT RegisterPlugIn(const GUID& classId, const WCHAR* name) = 0;

    // "AutomationDecimationMsec": how far apart the points of an envelope
    // sampled for a jump-only plug-in parameter lie. E_INVALIDARG for null.
    virtual HRESULT GetAutomationDecimationMsec(std::int32_t* ms) = 0;

    // After a cancelled audio options sheet: with ASIO the driver's state is read again.
    // E_UNEXPECTED while an engine operation is in progress.
    virtual HRESULT CancelChanges() = 0;

protected:
    ~IAudConfig() = default;
};
