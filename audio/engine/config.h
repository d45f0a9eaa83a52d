// CConfig: the audio engine's own settings, kept in "AUD.INI" of the
// configuration folder, and the door (IAudConfig) through which the rest of
// the program reads and changes them, the audio-data keys of section "Aud",
// the driver profiles and the device maps. One LoadOrSave routine moves the
// device map and every key of sections "Debug", "SampleRates" and "Wave",
// reading the file once and writing it once; a load keeps each value within
// its limits, a save writes the fields as they are. Setters, loads and saves
// run on the user-interface thread; fields that engine threads read are
// relaxed atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/engine/device_tables.h"
#include "audio/engine/driver_profile.h"
#include "audio/engine/ini/ini_file.h"
#include "interfaces/aud_config.h"
#include "platform/com/hresult.h"

// Forward declarations are enough here because the class only stores and hands on pointers to
// these two interfaces. Code that calls through the pointers has to include the full definitions
// itself.
class IPlugInInventory;
class IProfilerView;

// The two bases split the work: IAudConfig is the interface callers hold, CIniFile supplies the
// file handling. The atomic members make the class non-copyable, so it has to be passed by pointer
// or reference.
class CConfig : public IAudConfig, public CIniFile {
public:
    // Reference counting and QueryInterface go to `outer` (the engine root);
    // without one the object answers E_NOINTERFACE and counts nothing.
    explicit CConfig(IUnknown* outer = nullptr, ProfileModel model = ProfileModel::Multimedia);
    virtual ~CConfig();

    // True writes the fields to the file, false fills them from it. A load therefore replaces
    // values that setters changed but nothing has saved yet. The result is a plain int, not an
    // HRESULT.
    int LoadOrSave(bool save) override;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    // With an outer object, a reference taken through this interface counts on that object and
    // must be given back the same way. Without one nothing is counted, so Release cannot end the
    // object's life and its creator has to destroy it.
    ULONG Release() override;

    HRESULT ProfileDrivers(void* parentWindow) override;
    HRESULT ClearProfiledFlags(std::int32_t driverModel) override;
    HRESULT ApplyAndSave() override;
    HRESULT PrepareForChange() override;
    HRESULT ShowDriverControlPanel(void* parentWindow) override;
    HRESULT GetEnabledInputCount(std::int32_t* count) override;
    HRESULT GetInputDeviceCount(std::int32_t* count) override;
    HRESULT GetEnabledOutputCount(std::int32_t* count) override;
    HRESULT GetOutputDeviceCount(std::int32_t* count) override;
    // The index is a position among the enabled devices, while the result is a device number. The
    // two numberings part as soon as a device is disabled: with only devices 1 and 3 enabled,
    // positions 0 and 1 stand for devices 1 and 3.
    HRESULT GetEnabledInputDevice(std::int32_t index, std::int32_t* device) override;
    HRESULT GetEnabledOutputDevice(std::int32_t index, std::int32_t* device) override;
    HRESULT GetEnabledInputDriver(std::int32_t index, std::int32_t* profile) override;
    HRESULT GetEnabledOutputDriver(std::int32_t index, std::int32_t* profile) override;
    // GetInputDriverOrdinal and GetInputDriverAt translate in opposite directions, from profile
    // number to ordinal and back, as the output pair does. Both numbers are plain 32-bit integers,
    // so the compiler will not notice if they are swapped.
    HRESULT GetInputDriverOrdinal(std::int32_t profile, std::int32_t* ordinal) override;
    HRESULT GetOutputDriverOrdinal(std::int32_t profile, std::int32_t* ordinal) override;
    HRESULT GetInputDriverAt(std::int32_t ordinal, std::int32_t* profile) override;
    HRESULT GetOutputDriverAt(std::int32_t ordinal, std::int32_t* profile) override;
    HRESULT GetOutputDeviceName(std::int32_t device, WCHAR* buffer, std::int32_t capacity) override;
    HRESULT GetOutputDeviceOption(std::int32_t device, std::int32_t option,
                                  std::int32_t* value) override;
    // The getter takes an option number but this setter does not, so a caller cannot choose which
    // option is written. The input pair has the same shape.
    HRESULT SetOutputDeviceOption(std::int32_t device, std::int32_t value) override;
    HRESULT GetInputDeviceName(std::int32_t device, WCHAR* buffer, std::int32_t capacity) override;
    HRESULT GetInputDeviceOption(std::int32_t device, std::int32_t option,
                                 std::int32_t* value) override;
    HRESULT SetInputDeviceOption(std::int32_t device, std::int32_t value) override;
    HRESULT GetPlaybackTimingDevice(std::int32_t* device) override;
    HRESULT SetPlaybackTimingDevice(std::int32_t device) override;
    HRESULT GetRecordTimingDevice(std::int32_t* device) override;
    HRESULT SetRecordTimingDevice(std::int32_t device) override;
    HRESULT GetSampleRateCount(std::int32_t* count) override;
    // There is no capacity argument, so the caller must size the array from GetSampleRateCount
    // first: five rates need room for five 32-bit integers. The list must not change between the
    // two calls.
    HRESULT GetSampleRates(std::int32_t* rates) override;
    HRESULT RemoveSampleRate(std::int32_t rate) override;
    HRESULT GetDefaultSampleRate(std::int32_t* rate) override;
    HRESULT SetDefaultSampleRate(std::int32_t rate) override;
    HRESULT GetBitsPerSample(std::int32_t* bits) override;
    HRESULT SetBitsPerSample(std::int32_t bits) override;
    HRESULT GetFileBitDepth(std::int32_t* bits) override;
    HRESULT SetFileBitDepth(std::int32_t bits) override;
    HRESULT GetOutputBufferCountRange(std::int32_t* minimum, std::int32_t* maximum) override;
    HRESULT GetOutputBufferCount(std::int32_t output, std::int32_t* count) override;
    HRESULT SetOutputBufferCount(std::int32_t output, std::int32_t count) override;
    HRESULT GetLatencyRange(std::int32_t output, std::int32_t rate, std::int32_t* minMs,
                            std::int32_t* maxMs) override;
    HRESULT GetLatencyMsec(std::int32_t output, std::int32_t* ms) override;
    HRESULT SetLatencyMsec(std::int32_t output, std::int32_t ms) override;
    // The class has no latency field in frames; latencyMsec_ holds whole milliseconds. At 44100
    // Hz, 441 frames are exactly 10 ms, but 100 frames are about 2.27 ms, which that field cannot
    // hold exactly.
    HRESULT SetLatencySamples(std::int32_t output, std::int32_t frames) override;
    HRESULT GetLatencySamples(std::int32_t output, std::int32_t* frames) override;
    HRESULT GetBounceBufferMsec(std::int32_t output, std::int32_t* ms) override;
    HRESULT SetBounceBufferMsec(std::int32_t output, std::int32_t ms) override;
    HRESULT GetBounceBufferSamples(std::int32_t output, std::int32_t* frames) override;
    HRESULT GetVolumeMethod(std::int32_t* method) override;
    HRESULT SetVolumeMethod(std::int32_t method) override;
    HRESULT GetDefaultEqPosition(std::int32_t* position) override;
    HRESULT SetDefaultEqPosition(std::int32_t position) override;
    HRESULT GetInputDeviceEnabled(std::int32_t device, std::int32_t* enabled) override;
    HRESULT SetInputDeviceEnabled(std::int32_t device, std::int32_t enabled) override;
    // CheckDeviceDriver reports a differing driver as 1, which is S_FALSE and so a success code.
    // SUCCEEDED is true for it as well as for S_OK, so a caller has to compare the result itself
    // to tell the two apart. The same goes for the output check.
    HRESULT CheckInputDeviceDriver(std::int32_t device) override;
    HRESULT GetOutputDeviceEnabled(std::int32_t device, std::int32_t* enabled) override;
    HRESULT SetOutputDeviceEnabled(std::int32_t device, std::int32_t enabled) override;
    HRESULT CheckOutputDeviceDriver(std::int32_t device) override;
    HRESULT GetDataFolder(WCHAR* buffer, std::int32_t capacity) override;
    HRESULT SetDataFolder(const WCHAR* path) override;
    HRESULT GetPictureFolder(WCHAR* buffer, std::int32_t capacity) override;
    HRESULT SetPictureFolder(const WCHAR* path) override;
    HRESULT GetReadCache(std::int32_t* flag) override;
    HRESULT SetReadCache(std::int32_t flag) override;
    HRESULT GetWriteCache(std::int32_t* flag) override;
    HRESULT SetWriteCache(std::int32_t flag) override;
    HRESULT GetCopyOnImport(std::int32_t* flag) override;
    HRESULT SetCopyOnImport(std::int32_t flag) override;
    HRESULT GetDiskBufferSizeRange(std::int32_t* minimum, std::int32_t* maximum) override;
    HRESULT GetDiskBufferSize(std::int32_t* kilobytes) override;
    HRESULT SetDiskBufferSize(std::int32_t kilobytes) override;
    HRESULT GetTimeCriticalLatency(std::int32_t* ms) override;
    HRESULT SetTimeCriticalLatency(std::int32_t ms) override;
    HRESULT GetDitherAlgorithm(std::int32_t* algorithm) override;
    HRESULT SetDitherAlgorithm(std::int32_t algorithm) override;
    HRESULT GetRuntimeValue(std::int32_t* value) override;
    HRESULT SetRuntimeValue(std::int32_t value) override;
    HRESULT GetFlushOnStop(std::int32_t* flag) override;
    HRESULT SetFlushOnStop(std::int32_t flag) override;
    HRESULT GetEnableMixThreads(std::int32_t* flag) override;
    HRESULT SetEnableMixThreads(std::int32_t flag) override;
    HRESULT GetMixThreadCount(std::int32_t* count) override;
    HRESULT SetMixThreadCount(std::int32_t count) override;
    HRESULT GetAlwaysOpenAllDevices(std::int32_t* flag) override;
    HRESULT SetAlwaysOpenAllDevices(std::int32_t flag) override;
    HRESULT GetSmpteMode(std::int32_t* mode) override;
    HRESULT SetSmpteMode(std::int32_t mode) override;
    HRESULT GetTimingOffsetMsec(float* ms) override;
    HRESULT SetTimingOffsetMsec(float ms) override;
    HRESULT GetFreeMemOnUnload(std::int32_t* flag) override;
    HRESULT SetFreeMemOnUnload(std::int32_t flag) override;
    HRESULT GetThumbnailCacheSize(std::int32_t* size) override;
    HRESULT SetThumbnailCacheSize(std::int32_t size) override;
    HRESULT GetDmaSizeRange(std::int32_t* minimum, std::int32_t* maximum) override;
    HRESULT GetDriverProfileCount(std::int32_t* count) override;
    HRESULT GetInputDriverCount(std::int32_t* count) override;
    HRESULT GetOutputDriverCount(std::int32_t* count) override;
    HRESULT GetDriverProfileName(std::int32_t profile, WCHAR* buffer,
                                 std::int32_t capacity) override;
    // A size is addressed by profile, rate, sample width and the mono flag together. To read back
    // a size that was set, pass the same four values again.
    HRESULT GetDriverDmaSize(std::int32_t profile, std::int32_t rate, std::int32_t bits,
                             std::int32_t mono, std::int32_t* size) override;
    HRESULT SetDriverDmaSize(std::int32_t profile, std::int32_t rate, std::int32_t bits,
                             std::int32_t mono, std::int32_t size) override;
    HRESULT GetDriverChannelCount(std::int32_t profile, std::int32_t* channels) override;
    HRESULT SetDriverChannelCount(std::int32_t profile, std::int32_t channels) override;
    HRESULT GetDriverWidePacking(std::int32_t profile, std::int32_t* packing) override;
    HRESULT SetDriverWidePacking(std::int32_t profile, std::int32_t packing) override;
    HRESULT RegisterPlugIn(const GUID& classId, const WCHAR* name) override;
    HRESULT GetAutomationDecimationMsec(std::int32_t* ms) override;
    HRESULT CancelChanges() override;

    // The driver model decides the device-map section, the profile keys and
    // the answers that differ under ASIO.
    ProfileModel DriverModel() const { return model_; }
    // This only assigns the model; it reloads nothing. The enabled flags and tables still describe
    // the previous model until they are loaded again. Since the device-map section is named after
    // the current model, saving the map in between would write the old model's flags into the new
    // model's section.
    void SetDriverModel(ProfileModel model) { model_ = model; }
    // The device counts, driver profiles and enabled-device tables.
    CDeviceTables& Tables() { return tables_; }
    const CDeviceTables& Tables() const { return tables_; }
    // Where RegisterPlugIn adds plug-ins; none: E_FAIL.
    void SetPlugInInventory(IPlugInInventory* inventory) { inventory_ = inventory; }
    IPlugInInventory* PlugInInventory() const { return inventory_; }
    // Where ProfileDrivers shows the profiler; none: the headless form, which declines.
    void SetProfilerView(IProfilerView* view) { profilerView_ = view; }

    // Moves section "DriverMap.<model>": one flag per core device (at most
    // 128 per direction). A load clears the flags first and sets each one
    // through SetOutputDeviceEnabled / SetInputDeviceEnabled.
    void LoadOrSaveDeviceMap(bool save);
    // Every driver profile's section (nothing under ASIO), on one read and
    // one write of the file.
    void LoadOrSaveDriverProfiles(bool save);
    bool OutputEnabledFlag(std::int32_t device) const;
    bool InputEnabledFlag(std::int32_t device) const;
    // The reference is to the live vector, not a copy. Removing a rate or loading again can
    // invalidate iterators and element pointers taken from it, and the vector has no locking, so
    // use it on the user-interface thread.
    const std::vector<std::int32_t>& SampleRateList() const { return rates_; }

    // Fields read by the engine's threads.
    std::int32_t LatencyMsec() const { return latencyMsec_.load(std::memory_order_relaxed); }
    std::int32_t SmpteMode() const { return smpteMode_.load(std::memory_order_relaxed); }
    std::int32_t WaveInBuffers() const { return waveInBuffers_.load(std::memory_order_relaxed); }
    // The MME and KS buffer counts are separate settings, and neither accessor looks at the driver
    // model. The caller must pick the one that matches the driver in use.
    std::int32_t WaveOutBuffersMme() const {
        return waveOutBuffersMme_.load(std::memory_order_relaxed);
    }
    std::int32_t WaveOutBuffersKs() const {
        return waveOutBuffersKs_.load(std::memory_order_relaxed);
    }
    // Each relaxed load is whole in itself but says nothing about other fields. A thread that
    // reads the drift limit and then the divisor while both are being changed may get one new
    // value and one old one, so code must not rely on the pair matching.
    std::int32_t SyncMaxDriftMsec() const { return syncMaxDrift_.load(std::memory_order_relaxed); }
    std::int32_t SyncDivisor() const { return syncDivisor_.load(std::memory_order_relaxed); }
    std::int32_t AutomationDecimationMsec() const {
        return automationDecimation_.load(std::memory_order_relaxed);
    }
    std::int32_t ThumbnailCacheSize() const {
        return thumbnailCacheSize_.load(std::memory_order_relaxed);
    }
    std::int32_t KsUseInputEvent() const {
        return ksUseInputEvent_.load(std::memory_order_relaxed);
    }
    std::int32_t MeterFrameSizeMs() const {
        return meterFrameSizeMs_.load(std::memory_order_relaxed);
    }
    std::int32_t LinkSendPan() const { return linkSendPan_.load(std::memory_order_relaxed); }
    std::int32_t TraceIsr() const { return traceIsr_.load(std::memory_order_relaxed); }
    std::int32_t ExtraPluginBufs() const {
        return extraPluginBufs_.load(std::memory_order_relaxed);
    }
    float TimingOffsetMsec() const { return timingOffsetMsec_.load(std::memory_order_relaxed); }
    std::int32_t StopOnEmptyPlayQueue() const {
        return stopOnEmptyPlayQueue_.load(std::memory_order_relaxed);
    }
    std::int32_t TimeCriticalLatency() const {
        return timeCriticalLatency_.load(std::memory_order_relaxed);
    }
    std::int32_t OpenInputFirst() const { return openInputFirst_.load(std::memory_order_relaxed); }
    std::int32_t WaveOutExtraBuffers() const {
        return waveOutExtraBuffers_.load(std::memory_order_relaxed);
    }
    // "ProfiledMME" or "ProfiledKS" of the current model (ASIO: always 1).
    std::int32_t ProfiledFlag() const;
    void SetProfiledFlag(std::int32_t flag);

private:
    using Field = std::atomic<std::int32_t>;

    // One routine serves both directions: a load stores into the field, a save reads from it.
    // Sharing the section and key in a single call keeps the two directions from drifting apart.
    void TransferInt(bool save, const WCHAR* section, const WCHAR* key, Field& field,
                     std::int32_t fallback, int type = kInt);
    void TransferSampleRates(bool save);
    void TransferWave(bool save);
    // It takes no arguments and works on the members, so it has to run after a load has filled
    // them. Run earlier, it would check the old values and let those from the file through
    // unlimited.
    void ApplyLoadLimits();
    void SaveSampleRates();
    bool IsListed(std::int32_t rate) const;
    bool IsAsio() const { return model_ == ProfileModel::Asio; }
    // Indices arrive as signed integers, so a check needs both ends: -1 would pass a lone "less
    // than count" test and then address memory before the table.
    bool ValidOutput(std::int32_t output) const;
    bool ValidProfile(std::int32_t profile) const;
    // 1 when, under ASIO, the device's driver differs from an enabled device's.
    HRESULT CheckDeviceDriver(bool input, std::int32_t device);
    HRESULT DeviceName(bool input, std::int32_t device, WCHAR* buffer, std::int32_t capacity);
    // The device-map load goes through the public setters for each flag, so a change to how
    // devices are enabled also changes what a load accepts.
    HRESULT SetDeviceEnabled(bool input, std::int32_t device, std::int32_t enabled);
    // The target string is passed in because this class declares no folder field of its own; the
    // data and picture folders can thus share one routine.
    HRESULT SetFolder(const WCHAR* path, std::u16string& folder);

    // A plain pointer, null when the object stands alone. Under COM aggregation the inner object
    // must not hold a counted reference to its outer one, or the two would keep each other alive.
    IUnknown* outer_;
    ProfileModel model_;
    // This pointer and the profiler view stay null until their setters run. Those setters only
    // copy the pointer, without taking a reference or releasing the previous one, so the target
    // must outlive its use here or be replaced with null first.
    IPlugInInventory* inventory_ = nullptr;
    IProfilerView* profilerView_ = nullptr;
    CDeviceTables tables_;
    std::vector<std::int32_t> rates_;
    // Both flag arrays start with every device disabled. Unlike the fields below they are not
    // atomic, so reading them on another thread while a setter or load runs would be a data race.
    std::array<std::int32_t, kMaxDeviceEntries> inputEnabled_{};
    std::array<std::int32_t, kMaxDeviceEntries> outputEnabled_{};

    // The zeros here are starting values, not the settings' defaults; those are passed to
    // TransferInt as fallbacks. A getter used before a load may therefore return 0 where a real
    // setting would be larger.
    Field driverId_{0};
    Field waveInId_{0};
    Field defaultSampleRate_{0};
    Field syncMaxDrift_{0};
    Field syncDivisor_{0};
    // The profiled state is kept once for MME and once for KS. ProfiledFlag picks between them by
    // the current model, so set the model before asking.
    Field profiledMme_{0};
    Field profiledKs_{0};
    Field openInputFirst_{0};
    Field smpteMode_{0};
    // Being a float, this cannot be bound to the Field reference that TransferInt takes, so it
    // needs its own handling when settings are loaded or saved.
    std::atomic<float> timingOffsetMsec_{0.0f};
    Field waveInBuffers_{0};
    Field waveOutBuffersMme_{0};
    Field waveOutBuffersKs_{0};
    Field latencyMsec_{0};
    Field bounceBufMsec_{0};
    Field linkSendPan_{0};
    Field bitsPerSample_{0};
    Field fileBitDepth_{0};
    Field extraPluginBufs_{0};
    Field dezipperUsec_{0};
    Field meterFrameSizeMs_{0};
    Field flushOnStop_{0};
    Field stopOnEmptyPlayQueue_{0};
    Field ksUseInputEvent_{0};
    Field waveOutExtraBuffers_{0};
    Field automationDecimation_{0};
    Field enableSseMixing_{0};
    Field enableMixThreads_{0};
    Field mixThreadCount_{0};
    Field freeMemOnUnload_{0};
    Field alwaysOpenAllDevices_{0};
    Field thumbnailCacheSize_{0};
    Field runtimeValue_{0};
    Field timeCriticalLatency_{0};
    Field traceIsr_{0};
    Field recBufFill_{0};
};
