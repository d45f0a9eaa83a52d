// CConfig: the audio engine's own settings, kept in "AUD.INI" of the
// configuration folder. One LoadOrSave routine moves every key of sections
// "Debug", "SampleRates" and "Wave"; a load keeps each value within its
// limits, a save writes the fields as they are. Setters and loads run on the
// user-interface thread; fields that engine threads read are relaxed atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/engine/ini/ini_file.h"
#include "platform/com/hresult.h"

class CConfig : public CIniFile {
public:
    // `asio` tells which driver model the engine runs, which decides what a
    // new default sample rate answers.
    explicit CConfig(const WCHAR* moduleName = nullptr, bool asio = false);

    int LoadOrSave(bool save) override;

    // Counts of the enabled-device tables, against which a load keeps the
    // timing devices; filled by the device tables before the load.
    void SetEnabledDeviceCounts(std::int32_t inputs, std::int32_t outputs);

    HRESULT GetSampleRateCount(std::int32_t* count) const;
    // Copies the whole list; `rates` holds at least GetSampleRateCount entries.
    HRESULT GetSampleRates(std::int32_t* rates) const;
    // Built-in rates: E_FAIL; a listed rate is removed and the list written at
    // once; an unlisted rate: S_FALSE.
    HRESULT RemoveSampleRate(std::int32_t rate);
    HRESULT GetDefaultSampleRate(std::int32_t* rate) const;
    // 100 .. 500000 Hz; a new rate joins the list and answers S_FALSE unless
    // the engine runs ASIO.
    HRESULT SetDefaultSampleRate(std::int32_t rate);
    HRESULT GetBitsPerSample(std::int32_t* bits) const;
    HRESULT SetBitsPerSample(std::int32_t bits);  // 16 .. 32
    HRESULT GetFileBitDepth(std::int32_t* bits) const;
    HRESULT SetFileBitDepth(std::int32_t bits);  // 16 or 24
    HRESULT GetPlaybackTimingDevice(std::int32_t* output) const;
    HRESULT GetRecordTimingDevice(std::int32_t* input) const;
    HRESULT GetLatencyMsec(std::int32_t* ms) const;
    // The bounce buffer, or the latency when it is below 1 ms.
    HRESULT GetBounceBufferMsec(std::int32_t* ms) const;
    HRESULT GetTimingOffsetMsec(float* ms) const;
    HRESULT ClearProfiledFlags(std::int32_t driverModel);

    // Plain fields: stored as given.
    HRESULT SetPlaybackTimingDevice(std::int32_t output);
    HRESULT SetRecordTimingDevice(std::int32_t input);
    HRESULT SetTimingOffsetMsec(float ms);
    HRESULT GetRuntimeValue(std::int32_t* value) const;
    HRESULT SetRuntimeValue(std::int32_t value);
    HRESULT GetFlushOnStop(std::int32_t* flag) const;
    HRESULT SetFlushOnStop(std::int32_t flag);
    HRESULT GetMixThreadCount(std::int32_t* count) const;
    HRESULT SetMixThreadCount(std::int32_t count);
    HRESULT GetAlwaysOpenAllDevices(std::int32_t* flag) const;
    HRESULT SetAlwaysOpenAllDevices(std::int32_t flag);
    HRESULT GetSmpteMode(std::int32_t* mode) const;
    HRESULT SetSmpteMode(std::int32_t mode);
    HRESULT GetFreeMemOnUnload(std::int32_t* flag) const;
    HRESULT SetFreeMemOnUnload(std::int32_t flag);
    HRESULT GetThumbnailCacheSize(std::int32_t* size) const;
    HRESULT SetThumbnailCacheSize(std::int32_t size);
    // The latency (ms) at or below which the audio thread runs time-critical;
    // handed in by the application, 0 .. 1000000, not kept in this file.
    HRESULT GetTimeCriticalLatency(std::int32_t* ms) const;
    HRESULT SetTimeCriticalLatency(std::int32_t ms);
    HRESULT GetOutputBufferCountRange(std::int32_t* minimum, std::int32_t* maximum) const;
    HRESULT GetDmaSizeRange(std::int32_t* minimum, std::int32_t* maximum) const;

    // Fields read by the engine's threads.
    std::int32_t LatencyMsec() const { return latencyMsec_.load(std::memory_order_relaxed); }
    std::int32_t SmpteMode() const { return smpteMode_.load(std::memory_order_relaxed); }
    std::int32_t WaveInBuffers() const { return waveInBuffers_.load(std::memory_order_relaxed); }
    std::int32_t WaveOutBuffersMme() const {
        return waveOutBuffersMme_.load(std::memory_order_relaxed);
    }
    std::int32_t WaveOutBuffersKs() const {
        return waveOutBuffersKs_.load(std::memory_order_relaxed);
    }
    std::int32_t SyncMaxDriftMsec() const { return syncMaxDrift_.load(std::memory_order_relaxed); }
    std::int32_t SyncDivisor() const { return syncDivisor_.load(std::memory_order_relaxed); }
    std::int32_t AutomationDecimationMsec() const {
        return automationDecimation_.load(std::memory_order_relaxed);
    }
    std::int32_t ThumbnailCacheSize() const {
        return thumbnailCacheSize_.load(std::memory_order_relaxed);
    }

private:
    using Field = std::atomic<std::int32_t>;

    void TransferInt(bool save, const WCHAR* section, const WCHAR* key, Field& field,
                     std::int32_t fallback, int type = kInt);
    void TransferSampleRates(bool save);
    void TransferWave(bool save);
    void ApplyLoadLimits();
    void SaveSampleRates();
    bool IsListed(std::int32_t rate) const;

    bool asio_;
    std::int32_t enabledInputs_ = 0;
    std::int32_t enabledOutputs_ = 0;
    std::vector<std::int32_t> rates_;

    Field driverId_{0};
    Field waveInId_{0};
    Field defaultSampleRate_{0};
    Field syncMaxDrift_{0};
    Field syncDivisor_{0};
    Field profiledMme_{0};
    Field profiledKs_{0};
    Field openInputFirst_{0};
    Field smpteMode_{0};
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
