#include "audio/engine/config.h"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/system/format.h"
#include "platform/system/ini.h"

namespace {

constexpr std::int32_t kBuiltInRates[] = {11025, 22050, 44100,  48000,
                                          88200, 96000, 176400, 192000};
// Rates of the older "Fs" key, by its value modulo 5.
constexpr std::int32_t kLegacyFsRates[] = {11025, 22050, 44100, 48000, 96000};

bool IsBuiltInRate(std::int32_t rate) {
    return std::find(std::begin(kBuiltInRates), std::end(kBuiltInRates), rate) !=
           std::end(kBuiltInRates);
}

std::int32_t ClampIndex(std::int32_t value, std::int32_t count) {
    if (value >= count) {
        value = count - 1;
    }
    return value < -1 ? -1 : value;
}

template <typename T>
HRESULT ReadField(const std::atomic<T>& field, T* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = field.load(std::memory_order_relaxed);
    return S_OK;
}

}  // namespace

CConfig::CConfig(const WCHAR* moduleName, bool asio) : CIniFile(moduleName), asio_(asio) {
    // A bare name lies in the configuration folder.
    SetPath(u"AUD.INI");
    rates_.assign(std::begin(kBuiltInRates), std::end(kBuiltInRates));
}

void CConfig::SetEnabledDeviceCounts(std::int32_t inputs, std::int32_t outputs) {
    enabledInputs_ = inputs;
    enabledOutputs_ = outputs;
}

void CConfig::TransferInt(bool save, const WCHAR* section, const WCHAR* key, Field& field,
                          std::int32_t fallback, int type) {
    std::int32_t value = field.load(std::memory_order_relaxed);
    Transfer(save, section, key, type, &value, &fallback);
    if (!save) {
        field.store(value, std::memory_order_relaxed);
    }
}

int CConfig::LoadOrSave(bool save) {
    TransferInt(save, u"Debug", u"TraceISR", traceIsr_, 0);
    TransferInt(save, u"Debug", u"RecBufFill", recBufFill_, 0);
    TransferSampleRates(save);
    TransferWave(save);
    if (!save) {
        ApplyLoadLimits();
    }
    return 1;
}

void CConfig::TransferSampleRates(bool save) {
    if (save) {
        SaveSampleRates();
        return;
    }
    std::int32_t count = 0;
    const std::int32_t none = 0;
    Transfer(false, u"SampleRates", u"Count", kInt, &count, &none);
    // Only the keys that are present count, whatever "Count" claims.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::u16string key = platform::text::formatW(u"%d", i);
        WCHAR probe[2] = {};
        if (GetPrivateProfileStringW(u"SampleRates", key.c_str(), u"", probe, 2, Path().c_str()) ==
            0) {
            break;
        }
        std::int32_t rate = 0;
        Transfer(false, u"SampleRates", key.c_str(), kInt, &rate, &none);
        if (rate != 0 && !IsListed(rate)) {
            rates_.push_back(rate);
        }
    }
    std::sort(rates_.begin(), rates_.end());
}

void CConfig::SaveSampleRates() {
    std::int32_t count = static_cast<std::int32_t>(rates_.size());
    Transfer(true, u"SampleRates", u"Count", kInt, &count, nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::u16string key = platform::text::formatW(u"%d", i);
        Transfer(true, u"SampleRates", key.c_str(), kInt, &rates_[static_cast<size_t>(i)],
                 nullptr);
    }
}

void CConfig::TransferWave(bool save) {
    const WCHAR* w = u"Wave";
    TransferInt(save, w, u"DriverID", driverId_, 0);
    if (!save) {
        driverId_.store(ClampIndex(driverId_.load(), enabledOutputs_));
    }
    TransferInt(save, w, u"WaveInID", waveInId_, driverId_.load());
    if (!save) {
        waveInId_.store(ClampIndex(waveInId_.load(), enabledInputs_));
    }
    TransferInt(save, w, u"DefaultSampleRate", defaultSampleRate_, -1);
    if (!save && defaultSampleRate_.load() == -1) {
        std::int32_t fs = 2;
        const std::int32_t fsDefault = 2;
        Transfer(false, w, u"Fs", kInt, &fs, &fsDefault);
        // A negative "Fs" takes the CD rate rather than indexing before the table.
        std::int32_t rate = fs < 0 ? 44100 : kLegacyFsRates[fs % 5];
        defaultSampleRate_.store(rate);
        Transfer(true, w, u"DefaultSampleRate", kInt, &rate, nullptr);
    }
    TransferInt(save, w, u"OpenInputFirst", openInputFirst_, 0);
    TransferInt(save, w, u"SmpteMode", smpteMode_, 1);
    {
        float offset = timingOffsetMsec_.load(std::memory_order_relaxed);
        const float zero = 0.0f;
        Transfer(save, w, u"TimingOffsetMsec", kFloat, &offset, &zero);
        if (!save) {
            timingOffsetMsec_.store(offset, std::memory_order_relaxed);
        }
    }
    TransferInt(save, w, u"LatencyMsec", latencyMsec_, 100);
    TransferInt(save, w, u"BounceBufSizeMsec", bounceBufMsec_, 0);
    TransferInt(save, w, u"FlushOnStop", flushOnStop_, 1);
    TransferInt(save, w, u"EnableMixThreads", enableMixThreads_, 0);
    TransferInt(save, w, u"MixThreadCount", mixThreadCount_, 0, kUInt);
    TransferInt(save, w, u"FreeMemOnUnload", freeMemOnUnload_, 1);
    TransferInt(save, w, u"AlwaysOpenAllDevices", alwaysOpenAllDevices_, 0);
    TransferInt(save, w, u"BitsPerSample", bitsPerSample_, 16);
    TransferInt(save, w, u"FileBitDepth", fileBitDepth_, 16);
    TransferInt(save, w, u"ExtraPluginBufs", extraPluginBufs_, 0);
    TransferInt(save, w, u"DezipperUsec", dezipperUsec_, 50);
    TransferInt(save, w, u"WaveInBuffers", waveInBuffers_, 8);
    TransferInt(save, w, u"WaveOutBuffersMME", waveOutBuffersMme_, 4);
    TransferInt(save, w, u"WaveOutBuffersKS", waveOutBuffersKs_, 2);
    TransferInt(save, w, u"MeterFrameSizeMS", meterFrameSizeMs_, 40);
    TransferInt(save, w, u"SyncMaxDriftMsec", syncMaxDrift_, 2);
    TransferInt(save, w, u"SyncDivisor", syncDivisor_, 8);
    TransferInt(save, w, u"ProfiledMME", profiledMme_, 0);
    TransferInt(save, w, u"ProfiledKS", profiledKs_, 0);
    TransferInt(save, w, u"LinkSendPan", linkSendPan_, 0);
    TransferInt(save, w, u"StopOnEmptyPlayQueue", stopOnEmptyPlayQueue_, 0);
    TransferInt(save, w, u"KsUseInputEvent", ksUseInputEvent_, 0);
    TransferInt(save, w, u"WaveOutExtraBuffers", waveOutExtraBuffers_, 1);
    TransferInt(save, w, u"AutomationDecimationMsec", automationDecimation_, 50);
    TransferInt(save, w, u"EnableSSEMixing", enableSseMixing_, 1);
    TransferInt(save, w, u"ThumbnailCacheSize", thumbnailCacheSize_, 100);
}

void CConfig::ApplyLoadLimits() {
    auto atLeast = [](Field& f, std::int32_t lowest, std::int32_t replacement) {
        if (f.load() < lowest) {
            f.store(replacement);
        }
    };
    auto within = [](Field& f, std::int32_t lo, std::int32_t hi) {
        f.store(std::clamp(f.load(), lo, hi));
    };
    atLeast(syncMaxDrift_, 1, 10);
    atLeast(syncDivisor_, 1, 8);
    atLeast(waveInBuffers_, 2, 2);
    atLeast(waveOutBuffersMme_, 2, 4);
    atLeast(waveOutBuffersKs_, 2, 2);
    within(latencyMsec_, 1, 350);
    if (bounceBufMsec_.load() > 350) {
        bounceBufMsec_.store(350);
    }
    within(smpteMode_, 0, 1);
    within(automationDecimation_, 2, 1000);
    within(thumbnailCacheSize_, 10, 1000);
}

bool CConfig::IsListed(std::int32_t rate) const {
    return std::find(rates_.begin(), rates_.end(), rate) != rates_.end();
}

HRESULT CConfig::GetSampleRateCount(std::int32_t* count) const {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = static_cast<std::int32_t>(rates_.size());
    return S_OK;
}

HRESULT CConfig::GetSampleRates(std::int32_t* rates) const {
    if (rates == nullptr) {
        return E_POINTER;
    }
    std::copy(rates_.begin(), rates_.end(), rates);
    return S_OK;
}

HRESULT CConfig::RemoveSampleRate(std::int32_t rate) {
    if (IsBuiltInRate(rate)) {
        return E_FAIL;
    }
    const auto it = std::find(rates_.begin(), rates_.end(), rate);
    if (it == rates_.end()) {
        return S_FALSE;
    }
    rates_.erase(it);
    // Drop the old numbered keys so that none outlives the shorter list.
    WritePrivateProfileStringW(u"SampleRates", nullptr, nullptr, Path().c_str());
    SaveSampleRates();
    return S_OK;
}

HRESULT CConfig::GetDefaultSampleRate(std::int32_t* rate) const {
    return ReadField(defaultSampleRate_, rate);
}

HRESULT CConfig::SetDefaultSampleRate(std::int32_t rate) {
    if (rate < 100 || rate > 500000) {
        return E_INVALIDARG;
    }
    defaultSampleRate_.store(rate);
    if (IsListed(rate)) {
        return S_OK;
    }
    rates_.push_back(rate);
    std::sort(rates_.begin(), rates_.end());
    return asio_ ? S_OK : S_FALSE;
}

HRESULT CConfig::GetBitsPerSample(std::int32_t* bits) const {
    return ReadField(bitsPerSample_, bits);
}

HRESULT CConfig::SetBitsPerSample(std::int32_t bits) {
    if (bits < 16 || bits > 32) {
        return E_INVALIDARG;
    }
    bitsPerSample_.store(bits);
    return S_OK;
}

HRESULT CConfig::GetFileBitDepth(std::int32_t* bits) const {
    return ReadField(fileBitDepth_, bits);
}

HRESULT CConfig::SetFileBitDepth(std::int32_t bits) {
    if (bits != 16 && bits != 24) {
        return E_INVALIDARG;
    }
    fileBitDepth_.store(bits);
    return S_OK;
}

HRESULT CConfig::GetPlaybackTimingDevice(std::int32_t* output) const {
    return ReadField(driverId_, output);
}

HRESULT CConfig::GetRecordTimingDevice(std::int32_t* input) const {
    return ReadField(waveInId_, input);
}

HRESULT CConfig::GetLatencyMsec(std::int32_t* ms) const {
    return ReadField(latencyMsec_, ms);
}

HRESULT CConfig::GetBounceBufferMsec(std::int32_t* ms) const {
    if (ms == nullptr) {
        return E_POINTER;
    }
    const std::int32_t bounce = bounceBufMsec_.load();
    *ms = bounce >= 1 ? bounce : latencyMsec_.load();
    return S_OK;
}

HRESULT CConfig::GetTimingOffsetMsec(float* ms) const {
    return ReadField(timingOffsetMsec_, ms);
}

HRESULT CConfig::ClearProfiledFlags(std::int32_t driverModel) {
    if (driverModel == 0 || driverModel == 16 || driverModel == 32) {
        profiledMme_.store(0);
        TransferInt(true, u"Wave", u"ProfiledMME", profiledMme_, 0);
    }
    if (driverModel == 0 || driverModel == 2000) {
        profiledKs_.store(0);
        TransferInt(true, u"Wave", u"ProfiledKS", profiledKs_, 0);
    }
    return S_OK;
}

HRESULT CConfig::SetPlaybackTimingDevice(std::int32_t value) {
    driverId_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::SetRecordTimingDevice(std::int32_t value) {
    waveInId_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetRuntimeValue(std::int32_t* value) const {
    return ReadField(runtimeValue_, value);
}

HRESULT CConfig::SetRuntimeValue(std::int32_t value) {
    runtimeValue_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetFlushOnStop(std::int32_t* value) const {
    return ReadField(flushOnStop_, value);
}

HRESULT CConfig::SetFlushOnStop(std::int32_t value) {
    flushOnStop_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetMixThreadCount(std::int32_t* value) const {
    return ReadField(mixThreadCount_, value);
}

HRESULT CConfig::SetMixThreadCount(std::int32_t value) {
    mixThreadCount_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetAlwaysOpenAllDevices(std::int32_t* value) const {
    return ReadField(alwaysOpenAllDevices_, value);
}

HRESULT CConfig::SetAlwaysOpenAllDevices(std::int32_t value) {
    alwaysOpenAllDevices_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetSmpteMode(std::int32_t* value) const {
    return ReadField(smpteMode_, value);
}

HRESULT CConfig::SetSmpteMode(std::int32_t value) {
    smpteMode_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetFreeMemOnUnload(std::int32_t* value) const {
    return ReadField(freeMemOnUnload_, value);
}

HRESULT CConfig::SetFreeMemOnUnload(std::int32_t value) {
    freeMemOnUnload_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetThumbnailCacheSize(std::int32_t* value) const {
    return ReadField(thumbnailCacheSize_, value);
}

HRESULT CConfig::SetThumbnailCacheSize(std::int32_t value) {
    thumbnailCacheSize_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::SetTimingOffsetMsec(float ms) {
    timingOffsetMsec_.store(ms, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetTimeCriticalLatency(std::int32_t* ms) const {
    return ReadField(timeCriticalLatency_, ms);
}

HRESULT CConfig::SetTimeCriticalLatency(std::int32_t ms) {
    if (ms < 0 || ms > 1000000) {
        return E_INVALIDARG;
    }
    timeCriticalLatency_.store(ms, std::memory_order_relaxed);
    return S_OK;
}

namespace {

HRESULT ConfigRange(std::int32_t low, std::int32_t high, std::int32_t* minimum,
                    std::int32_t* maximum) {
    if (minimum == nullptr || maximum == nullptr) {
        return E_POINTER;
    }
    *minimum = low;
    *maximum = high;
    return S_OK;
}

}  // namespace

HRESULT CConfig::GetOutputBufferCountRange(std::int32_t* minimum, std::int32_t* maximum) const {
    return ConfigRange(2, 16, minimum, maximum);
}

HRESULT CConfig::GetDmaSizeRange(std::int32_t* minimum, std::int32_t* maximum) const {
    return ConfigRange(4, INT32_MAX, minimum, maximum);
}
