/*
 * Holds the audio engine's settings in memory, moves them to and from an INI file, and answers the
 * settings calls about rates, latency, buffers, devices and driver profiles. One pair of transfer
 * routines serves both directions: a flag picks load or save, so each key, its field and its
 * default stand in one place. A load fills the fields and then corrects values out of range, while
 * setters mainly change memory and leave the file to ApplyAndSave. Device answers come from
 * tables_, whose enabled counts must be in place before a load, because the stored timing devices
 * are clamped against them. Data folders, disk buffering and similar values live in the shared
 * object behind GetAudConfig instead.
 */
#include "audio/engine/config.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "audio/data/aud_config.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/wave_core.h"
#include "audio/engine/wave_device_table.h"
#include "audio/engine/wave_profiler.h"
#include "interfaces/plugin_inventory.h"
#include "platform/com/guid.h"
#include "platform/system/format.h"
#include "platform/system/ini.h"

namespace {

// These rates are in the list from construction and RemoveSampleRate refuses them, so the list
// never becomes empty.
constexpr std::int32_t kBuiltInRates[] = {11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000};
// Rates of the older "Fs" key, by its value modulo 5.
constexpr std::int32_t kLegacyFsRates[] = {11025, 22050, 44100, 48000, 96000};

// Separates the fixed rates from the added ones; IsListed searches both together.
bool IsBuiltInRate(std::int32_t rate) {
    return std::find(std::begin(kBuiltInRates), std::end(kBuiltInRates), rate) !=
           std::end(kBuiltInRates);
}

// Keeps a stored index inside a table that may have shrunk since the save. With three entries, 5
// becomes 2 and -7 becomes -1; with an empty table every value ends as -1, the mark for no device.
std::int32_t ClampIndex(std::int32_t value, std::int32_t count) {
    if (value >= count) {
        value = count - 1;
    }
    return value < -1 ? -1 : value;
}

// Shared body of the simple getters. The relaxed load yields a whole value from any thread but
// orders nothing else, so two settings read one after the other need not belong to the same
// change.
template <typename T>
HRESULT ReadField(const std::atomic<T>& field, T* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = field.load(std::memory_order_relaxed);
    return S_OK;
}

}  // namespace

// Sets up the path and the built-in rates only; no setting is read until LoadOrSave(false) runs.
CConfig::CConfig(IUnknown* outer, ProfileModel model) : outer_(outer), model_(model) {
    // A bare name lies in the configuration folder.
    SetPath(u"AUD.INI");
    rates_.assign(std::begin(kBuiltInRates), std::end(kBuiltInRates));
}

CConfig::~CConfig() = default;

// Identity belongs to the outer object: with one present, queries and reference counts are all
// forwarded to it. Without one, no interface is handed out and the out pointer is cleared.
HRESULT CConfig::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (outer_ == nullptr) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return outer_->QueryInterface(riid, out);
}

// Without an outer object the constant 1 is returned and nothing is counted, so releasing never
// destroys this object; its owner must.
ULONG CConfig::AddRef() {
    return outer_ != nullptr ? outer_->AddRef() : 1;
}

ULONG CConfig::Release() {
    return outer_ != nullptr ? outer_->Release() : 1;
}

// Moves one atomic field through a plain local, because Transfer works on an ordinary address. On
// a save the field is only read, so a value another thread stores meanwhile is not overwritten by
// the older copy.
void CConfig::TransferInt(bool save, const WCHAR* section, const WCHAR* key, Field& field,
                          std::int32_t fallback, int type) {
    std::int32_t value = field.load(std::memory_order_relaxed);
    Transfer(save, section, key, type, &value, &fallback);
    if (!save) {
        field.store(value, std::memory_order_relaxed);
    }
}

// Runs every group in one direction inside one INI scope. The limits come last and on loads only,
// so they see the values as read from the file; a save writes the fields as they stand.
int CConfig::LoadOrSave(bool save) {
    CIniTransferScope scope(*this);
    TransferInt(save, u"Debug", u"TraceISR", traceIsr_, 0);
    TransferInt(save, u"Debug", u"RecBufFill", recBufFill_, 0);
    LoadOrSaveDeviceMap(save);
    TransferSampleRates(save);
    TransferWave(save);
    if (!save) {
        ApplyLoadLimits();
    }
    return 1;
}

// Loading adds to the list rather than replacing it. The built-in rates therefore survive a file
// that has no such section, and loading again adds nothing twice.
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
        // The first missing key ends the reading: with a Count of 5 and keys 0, 1 and 3 present,
        // key 3 is not reached.
        if (ReadText(u"SampleRates", key.c_str()).empty()) {
            break;
        }
        std::int32_t rate = 0;
        Transfer(false, u"SampleRates", key.c_str(), kInt, &rate, &none);
        // A save writes the built-in rates too, so they come back here on the next load and must
        // be passed over. Zero is the default for an unreadable number and is no rate.
        if (rate != 0 && !IsListed(rate)) {
            rates_.push_back(rate);
        }
    }
    // Additions went to the end; sorting restores the ascending order that GetSampleRates hands
    // out.
    std::sort(rates_.begin(), rates_.end());
}

// Writes the count and then the whole list under the keys 0, 1, 2 and so on. It does not delete
// higher keys left by a longer list, which is why RemoveSampleRate clears the section first.
void CConfig::SaveSampleRates() {
    std::int32_t count = static_cast<std::int32_t>(rates_.size());
    Transfer(true, u"SampleRates", u"Count", kInt, &count, nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::u16string key = platform::text::formatW(u"%d", i);
        Transfer(true, u"SampleRates", key.c_str(), kInt, &rates_[static_cast<size_t>(i)], nullptr);
    }
}

// The order matters on a load: the output device must be read and clamped before the input device,
// which takes it as its default.
void CConfig::TransferWave(bool save) {
    const WCHAR* w = u"Wave";
    TransferInt(save, w, u"DriverID", driverId_, 0);
    if (!save) {
        driverId_.store(ClampIndex(driverId_.load(), tables_.enabledOutputCount));
    }
    // A file without this key gives the input the same index as the output. It is then clamped on
    // its own: output 3 with only two enabled inputs becomes input 1.
    TransferInt(save, w, u"WaveInID", waveInId_, driverId_.load());
    if (!save) {
        waveInId_.store(ClampIndex(waveInId_.load(), tables_.enabledInputCount));
    }
    TransferInt(save, w, u"DefaultSampleRate", defaultSampleRate_, -1);
    // -1 is the default and so means the newer key is absent. The rate is then taken from the
    // older key and written back at once, even though this is a load, so that the next load finds
    // it directly.
    if (!save && defaultSampleRate_.load() == -1) {
        std::int32_t fs = 2;
        const std::int32_t fsDefault = 2;
        // The default of 2 selects 44100. A stored 8 gives 8 % 5 = 3 and so 48000.
        Transfer(false, w, u"Fs", kInt, &fs, &fsDefault);
        // A negative "Fs" takes the CD rate rather than indexing before the table.
        std::int32_t rate = fs < 0 ? 44100 : kLegacyFsRates[fs % 5];
        defaultSampleRate_.store(rate);
        Transfer(true, w, u"DefaultSampleRate", kInt, &rate, nullptr);
    }
    TransferInt(save, w, u"OpenInputFirst", openInputFirst_, 0);
    TransferInt(save, w, u"SmpteMode", smpteMode_, 1);
    {
        // TransferInt handles integer fields only, so the float goes through its own local with
        // the same rule: store back on loads only.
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

// Repairs what a hand-edited or old file may hold. Two rules are used: atLeast swaps a value that
// is too low for a chosen replacement, within moves it to the nearest bound.
void CConfig::ApplyLoadLimits() {
    auto atLeast = [](Field& f, std::int32_t lowest, std::int32_t replacement) {
        if (f.load() < lowest) {
            f.store(replacement);
        }
    };
    auto within = [](Field& f, std::int32_t lo, std::int32_t hi) {
        f.store(std::clamp(f.load(), lo, hi));
    };
    // The replacement is not the default used for a missing key: an absent drift limit loads as 2,
    // while a stored 0 becomes 10.
    atLeast(syncMaxDrift_, 1, 10);
    atLeast(syncDivisor_, 1, 8);
    atLeast(waveInBuffers_, 2, 2);
    // A stored 1 becomes 4 here, but a stored 2 or 3 is kept.
    atLeast(waveOutBuffersMme_, 2, 4);
    atLeast(waveOutBuffersKs_, 2, 2);
    // A stored 0 becomes 1 and 900 becomes 350.
    within(latencyMsec_, 1, 350);
    // Only the upper end is limited, because values below 1 have a meaning: the bounce buffer then
    // follows the playback latency.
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

HRESULT CConfig::GetSampleRateCount(std::int32_t* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = static_cast<std::int32_t>(rates_.size());
    return S_OK;
}

// There is no capacity argument: the caller must supply room for as many entries as
// GetSampleRateCount reports, with no change to the list in between.
HRESULT CConfig::GetSampleRates(std::int32_t* rates) {
    if (rates == nullptr) {
        return E_POINTER;
    }
    std::copy(rates_.begin(), rates_.end(), rates);
    return S_OK;
}

// Built-in rates give E_FAIL and an unlisted rate gives S_FALSE with nothing changed. Unlike most
// setters, this one updates the file at once.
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
    CIniTransferScope scope(*this);
    // Saving three rates over four would leave the key 3 behind. With the section emptied first,
    // the file holds exactly the new list.
    RemoveSection(u"SampleRates");
    SaveSampleRates();
    return S_OK;
}

HRESULT CConfig::GetDefaultSampleRate(std::int32_t* rate) {
    return ReadField(defaultSampleRate_, rate);
}

// Accepts rates that are not listed and adds them in sorted place. S_FALSE tells the caller that
// the rate was new and the driver model is not ASIO; the setting has been stored all the same.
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
    return IsAsio() ? S_OK : S_FALSE;
}

// With ASIO the driver decides the sample size, so the stored setting is not consulted. The answer
// is reduced to two values: a 16-bit format, or no format at all, gives 16, and anything else,
// such as 32, gives 24.
HRESULT CConfig::GetBitsPerSample(std::int32_t* bits) {
    if (bits == nullptr) {
        return E_POINTER;
    }
    if (IsAsio()) {
        WAVEFORMATEXTENSIBLE format{};
        CWaveCore* core = GetCurrentWaveCore();
        // The tests depend on their order: the core must exist before it is asked, and the call
        // must have filled the format before its bit count is read.
        const bool sixteen = core == nullptr ||
                             core->GetDefaultFormat(&format, nullptr) == nullptr ||
                             format.Format.wBitsPerSample == 16;
        *bits = sixteen ? 16 : 24;
        return S_OK;
    }
    return ReadField(bitsPerSample_, bits);
}

// Any whole number from 16 to 32 is accepted, unlike the file bit depth below, which must be
// exactly 16 or 24.
HRESULT CConfig::SetBitsPerSample(std::int32_t bits) {
    if (bits < 16 || bits > 32) {
        return E_INVALIDARG;
    }
    bitsPerSample_.store(bits);
    return S_OK;
}

HRESULT CConfig::GetFileBitDepth(std::int32_t* bits) {
    return ReadField(fileBitDepth_, bits);
}

HRESULT CConfig::SetFileBitDepth(std::int32_t bits) {
    if (bits != 16 && bits != 24) {
        return E_INVALIDARG;
    }
    fileBitDepth_.store(bits);
    return S_OK;
}

HRESULT CConfig::GetPlaybackTimingDevice(std::int32_t* output) {
    return ReadField(driverId_, output);
}

HRESULT CConfig::GetRecordTimingDevice(std::int32_t* input) {
    return ReadField(waveInId_, input);
}

// One latency serves all outputs; the output number is checked but does not select a value.
HRESULT CConfig::GetLatencyMsec(std::int32_t output, std::int32_t* ms) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    return ReadField(latencyMsec_, ms);
}

// A bounce size below 1 means none of its own, so the answer falls back to the playback latency: a
// stored 0 with a latency of 100 gives 100.
HRESULT CConfig::GetBounceBufferMsec(std::int32_t output, std::int32_t* ms) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    if (ms == nullptr) {
        return E_POINTER;
    }
    const std::int32_t bounce = bounceBufMsec_.load();
    *ms = bounce >= 1 ? bounce : latencyMsec_.load();
    return S_OK;
}

HRESULT CConfig::GetTimingOffsetMsec(float* ms) {
    return ReadField(timingOffsetMsec_, ms);
}

// Clears the flags in memory and in the file at once, so that the drivers count as not yet
// profiled after a restart too. Model 0 clears both flags, 16 or 32 the multimedia one, 2000 the
// kernel-streaming one; other values change nothing and still give S_OK.
HRESULT CConfig::ClearProfiledFlags(std::int32_t driverModel) {
    CIniTransferScope scope(*this);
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

// Stored without a range check; ClampIndex is applied only when the file is loaded.
HRESULT CConfig::SetPlaybackTimingDevice(std::int32_t value) {
    driverId_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::SetRecordTimingDevice(std::int32_t value) {
    waveInId_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetRuntimeValue(std::int32_t* value) {
    return ReadField(runtimeValue_, value);
}

// LoadOrSave does not transfer this value, so it lasts only as long as the object.
HRESULT CConfig::SetRuntimeValue(std::int32_t value) {
    runtimeValue_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetFlushOnStop(std::int32_t* value) {
    return ReadField(flushOnStop_, value);
}

HRESULT CConfig::SetFlushOnStop(std::int32_t value) {
    flushOnStop_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetMixThreadCount(std::int32_t* value) {
    return ReadField(mixThreadCount_, value);
}

HRESULT CConfig::SetMixThreadCount(std::int32_t value) {
    mixThreadCount_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetAlwaysOpenAllDevices(std::int32_t* value) {
    return ReadField(alwaysOpenAllDevices_, value);
}

HRESULT CConfig::SetAlwaysOpenAllDevices(std::int32_t value) {
    alwaysOpenAllDevices_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetSmpteMode(std::int32_t* value) {
    return ReadField(smpteMode_, value);
}

// Setters of this plain kind do not apply the limits of ApplyLoadLimits; those act on the value
// when it is next loaded.
HRESULT CConfig::SetSmpteMode(std::int32_t value) {
    smpteMode_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetFreeMemOnUnload(std::int32_t* value) {
    return ReadField(freeMemOnUnload_, value);
}

HRESULT CConfig::SetFreeMemOnUnload(std::int32_t value) {
    freeMemOnUnload_.store(value, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetThumbnailCacheSize(std::int32_t* value) {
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

HRESULT CConfig::GetTimeCriticalLatency(std::int32_t* ms) {
    return ReadField(timeCriticalLatency_, ms);
}

// Kept in memory only, since no key is transferred for it. Refused values leave the earlier one in
// place.
HRESULT CConfig::SetTimeCriticalLatency(std::int32_t ms) {
    if (ms < 0 || ms > 1000000) {
        return E_INVALIDARG;
    }
    timeCriticalLatency_.store(ms, std::memory_order_relaxed);
    return S_OK;
}

namespace {

// Both pointers are tested before either is written, so a failed call leaves the caller's
// variables untouched.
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

// The same bounds are written out again in SetOutputBufferCount; change them together.
HRESULT CConfig::GetOutputBufferCountRange(std::int32_t* minimum, std::int32_t* maximum) {
    return ConfigRange(2, 16, minimum, maximum);
}

// SetDriverDmaSize enforces the lower bound of 4 and has no upper check, which matches the maximum
// given here.
HRESULT CConfig::GetDmaSizeRange(std::int32_t* minimum, std::int32_t* maximum) {
    return ConfigRange(4, INT32_MAX, minimum, maximum);
}

// Device maps, enabled tables and driver profiles.

namespace {

// Each driver model numbers its devices separately, so each has its own section and switching
// models keeps the other maps.
const WCHAR* DeviceMapSection(ProfileModel model) {
    switch (model) {
        case ProfileModel::KernelStreaming:
            return u"DriverMap.WDM";
        case ProfileModel::Asio:
            return u"DriverMap.ASIO";
        default:
            return u"DriverMap.NT";
    }
}

// Copies `text` into a caller's buffer of `capacity` characters, cut to
// capacity - 1 and terminated.
HRESULT CopyToBuffer(const std::u16string& text, WCHAR* buffer, std::int32_t capacity) {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    if (capacity < 1) {
        return E_INVALIDARG;
    }
    // The capacity is known to be at least 1 here, so the subtraction cannot wrap around. A text
    // of six characters with a capacity of 4 is cut to three plus the terminator, and the cut is
    // not reported.
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return S_OK;
}

// The device-name answers of the core's capability results.
HRESULT DeviceNameResult(MMRESULT result, const CoreDeviceCaps& caps, WCHAR* buffer,
                         std::int32_t capacity) {
    switch (result) {
        case MMSYSERR_NOERROR:
            return CopyToBuffer(caps.name.str(), buffer, capacity);
        case MMSYSERR_BADDEVICEID:
            return E_INVALIDARG;
        case MMSYSERR_NODRIVER:
            return E_FAIL;
        case MMSYSERR_NOMEM:
            return E_OUTOFMEMORY;
        default:
            return S_OK;
    }
}

// The profile of a run of equal profiles at `ordinal`, the last run's past
// the end; -1 when the table is empty.
std::int32_t DriverAt(const std::array<EnabledDevice, kMaxDeviceEntries>& table, std::int32_t count,
                      std::int32_t ordinal) {
    std::int32_t run = -1;
    std::int32_t profile = -1;
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t p = CDeviceTables::IndexOfNumber(table[static_cast<size_t>(n)].profile);
        // The first entry must open a run even when its profile is -1, the starting value.
        if (n == 0 || p != profile) {
            if (run == ordinal) {
                break;
            }
            ++run;
            profile = p;
        }
    }
    return profile;
}

// The reverse of DriverAt: the number of runs before the first entry with this profile. For
// profiles 3, 3, 5, profile 5 gives 1. A profile that is not in the table gives 0, the same as the
// first driver.
std::int32_t DriverOrdinal(const std::array<EnabledDevice, kMaxDeviceEntries>& table,
                           std::int32_t count, std::int32_t profile) {
    std::int32_t runs = 0;
    std::int32_t previous = -1;
    for (std::int32_t n = 0; n < count; ++n) {
        const std::int32_t p = CDeviceTables::IndexOfNumber(table[static_cast<size_t>(n)].profile);
        if (p == profile) {
            return runs;
        }
        if (n == 0 || p != previous) {
            ++runs;
            previous = p;
        }
    }
    return 0;
}

// Shared lookup in an enabled table. An index past the end wraps around: with three entries, 4
// reads entry 1. A negative index or an empty table gives 0 with S_OK, so a caller must check the
// count to tell that from device 0.
HRESULT EnabledEntry(const std::array<EnabledDevice, kMaxDeviceEntries>& table, std::int32_t count,
                     std::int32_t index, bool wantProfile, std::int32_t* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = 0;
    if (index >= 0 && count > 0) {
        const EnabledDevice& e = table[static_cast<size_t>(index % count)];
        *out = wantProfile ? CDeviceTables::IndexOfNumber(e.profile) : e.device;
    }
    return S_OK;
}

HRESULT CopyCount(std::int32_t value, std::int32_t* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

// The name two devices of one driver share: the driver's text for kernel
// streaming and ASIO, else the display name.
const CString& DriverName(const CoreDeviceCaps& caps) {
    return caps.kind == kCoreKindKernelStreaming || caps.kind == kCoreKindAsio ? caps.driverText
                                                                               : caps.name;
}

MMRESULT DeviceCaps(CWaveCore& core, bool input, std::int32_t device, CoreDeviceCaps& caps) {
    const auto d = static_cast<std::uint32_t>(device);
    return input ? core.InGetDevCaps(d, &caps) : core.OutGetDevCaps(d, &caps);
}

}  // namespace

// Answers false for an index outside the map, so callers need no range check of their own.
bool CConfig::OutputEnabledFlag(std::int32_t device) const {
    return device >= 0 && device < kMaxDeviceEntries &&
           outputEnabled_[static_cast<size_t>(device)] != 0;
}

bool CConfig::InputEnabledFlag(std::int32_t device) const {
    return device >= 0 && device < kMaxDeviceEntries &&
           inputEnabled_[static_cast<size_t>(device)] != 0;
}

// Devices missing from the file count as enabled. Loading goes through SetDeviceEnabled, so the
// one-driver rule for ASIO applies: with outputs of drivers A, A and B all wanted, the first two
// are enabled and B stays off.
void CConfig::LoadOrSaveDeviceMap(bool save) {
    CIniTransferScope scope(*this);
    const WCHAR* section = DeviceMapSection(model_);
    if (!save) {
        // Clearing first matters because each device is checked against those already enabled;
        // flags from an earlier load could otherwise refuse the devices of the newly wanted
        // driver.
        outputEnabled_.fill(0);
        inputEnabled_.fill(0);
    }
    // Outputs come first, so under ASIO the first enabled output settles which driver the inputs
    // must share.
    for (const bool input : {false, true}) {
        const std::int32_t devices = std::min(
            input ? tables_.inputDeviceCount : tables_.outputDeviceCount, kMaxDeviceEntries);
        auto& flags = input ? inputEnabled_ : outputEnabled_;
        for (std::int32_t d = 0; d < devices; ++d) {
            // Key numbers start at 1 while device numbers start at 0: device 0 is stored as
            // UseWaveOut1.
            const std::u16string key =
                platform::text::formatW(input ? u"UseWaveIn%d" : u"UseWaveOut%d", d + 1);
            std::int32_t value = flags[static_cast<size_t>(d)];
            const std::int32_t on = 1;
            Transfer(save, section, key.c_str(), kInt, &value, &on);
            if (!save) {
                // The result is ignored on purpose of the flow: a refused device simply keeps the
                // 0 set above, and the loop goes on.
                SetDeviceEnabled(input, d, value != 0 ? 1 : 0);
            }
        }
    }
}

// ASIO profiles are neither read nor written here. For the other models the rate list goes along
// to each profile, so it should be loaded before this runs.
void CConfig::LoadOrSaveDriverProfiles(bool save) {
    if (IsAsio()) {
        return;
    }
    CIniTransferScope scope(*this);
    for (auto& profile : tables_.profiles) {
        LoadOrSaveProfile(*this, *profile, save, model_, rates_);
    }
}

// -1 is accepted and stands for no particular output; callers that index the table must exclude it
// themselves.
bool CConfig::ValidOutput(std::int32_t output) const {
    return output >= -1 && output < tables_.enabledOutputCount;
}

bool CConfig::ValidProfile(std::int32_t profile) const {
    return profile >= 0 && profile < tables_.ProfileCount();
}

// The profiles are read back from the file after the run, whether or not it finished, so memory
// then matches what is stored. S_FALSE reports an unfinished run.
HRESULT CConfig::ProfileDrivers(void* /*parentWindow*/) {
    CWaveProfiler profiler(*this, GetWaveDeviceTable(), profilerView_);
    const bool done = profiler.ProfileWaveDevices(false);
    LoadOrSaveDriverProfiles(false);
    return done ? S_OK : S_FALSE;
}

// The devices take the configuration first and the settings are saved even if that fails; the
// returned result is that of applying, not of saving.
HRESULT CConfig::ApplyAndSave() {
    const HRESULT applied = GetWaveDeviceTable().ApplyConfiguration();
    GetAudConfig().LoadOrSave(true);
    // This file's sections and every profile go out in one write.
    CIniTransferScope scope(*this);
    LoadOrSave(true);
    LoadOrSaveDriverProfiles(true);
    return applied;
}

HRESULT CConfig::PrepareForChange() { return GetWaveDeviceTable().PrepareForChange(); }

HRESULT CConfig::ShowDriverControlPanel(void* parentWindow) {
    // Only ASIO drivers have a control panel, shown through the ASIO core.
    if (IsAsio()) {
        if (CCoreAsio* asio = CurrentAsioCore()) {
            asio->ShowControlPanel(parentWindow);
        }
    }
    return S_OK;
}

HRESULT CConfig::GetEnabledInputCount(std::int32_t* count) {
    return CopyCount(tables_.enabledInputCount, count);
}

HRESULT CConfig::GetInputDeviceCount(std::int32_t* count) {
    return CopyCount(tables_.inputDeviceCount, count);
}

HRESULT CConfig::GetEnabledOutputCount(std::int32_t* count) {
    return CopyCount(tables_.enabledOutputCount, count);
}

HRESULT CConfig::GetOutputDeviceCount(std::int32_t* count) {
    return CopyCount(tables_.outputDeviceCount, count);
}

HRESULT CConfig::GetEnabledInputDevice(std::int32_t index, std::int32_t* device) {
    return EnabledEntry(tables_.enabledInputs, tables_.enabledInputCount, index, false, device);
}

HRESULT CConfig::GetEnabledOutputDevice(std::int32_t index, std::int32_t* device) {
    return EnabledEntry(tables_.enabledOutputs, tables_.enabledOutputCount, index, false, device);
}

HRESULT CConfig::GetEnabledInputDriver(std::int32_t index, std::int32_t* profile) {
    return EnabledEntry(tables_.enabledInputs, tables_.enabledInputCount, index, true, profile);
}

HRESULT CConfig::GetEnabledOutputDriver(std::int32_t index, std::int32_t* profile) {
    return EnabledEntry(tables_.enabledOutputs, tables_.enabledOutputCount, index, true, profile);
}

HRESULT CConfig::GetInputDriverOrdinal(std::int32_t profile, std::int32_t* ordinal) {
    return CopyCount(DriverOrdinal(tables_.enabledInputs, tables_.enabledInputCount, profile),
                     ordinal);
}

HRESULT CConfig::GetOutputDriverOrdinal(std::int32_t profile, std::int32_t* ordinal) {
    return CopyCount(DriverOrdinal(tables_.enabledOutputs, tables_.enabledOutputCount, profile),
                     ordinal);
}

HRESULT CConfig::GetInputDriverAt(std::int32_t ordinal, std::int32_t* profile) {
    return CopyCount(DriverAt(tables_.enabledInputs, tables_.enabledInputCount, ordinal), profile);
}

HRESULT CConfig::GetOutputDriverAt(std::int32_t ordinal, std::int32_t* profile) {
    return CopyCount(DriverAt(tables_.enabledOutputs, tables_.enabledOutputCount, ordinal),
                     profile);
}

HRESULT CConfig::GetOutputDeviceName(std::int32_t device, WCHAR* buffer, std::int32_t capacity) {
    return DeviceName(false, device, buffer, capacity);
}

HRESULT CConfig::GetInputDeviceName(std::int32_t device, WCHAR* buffer, std::int32_t capacity) {
    return DeviceName(true, device, buffer, capacity);
}

HRESULT CConfig::GetOutputDeviceOption(std::int32_t, std::int32_t, std::int32_t*) {
    return E_NOTIMPL;
}

HRESULT CConfig::SetOutputDeviceOption(std::int32_t, std::int32_t) {
    return E_NOTIMPL;
}

HRESULT CConfig::GetInputDeviceOption(std::int32_t, std::int32_t, std::int32_t*) {
    return E_NOTIMPL;
}

HRESULT CConfig::SetInputDeviceOption(std::int32_t, std::int32_t) {
    return E_NOTIMPL;
}

// Reports the count for the current driver model. ASIO always has two, because its drivers work
// with a pair of alternating buffers.
HRESULT CConfig::GetOutputBufferCount(std::int32_t output, std::int32_t* count) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    if (count == nullptr) {
        return E_POINTER;
    }
    switch (model_) {
        case ProfileModel::KernelStreaming:
            *count = waveOutBuffersKs_.load();
            break;
        case ProfileModel::Asio:
            *count = 2;
            break;
        default:
            *count = waveOutBuffersMme_.load();
            break;
    }
    return S_OK;
}

// Under ASIO a valid count is accepted with S_OK but stored nowhere, as the count is fixed.
HRESULT CConfig::SetOutputBufferCount(std::int32_t output, std::int32_t count) {
    if (!ValidOutput(output) || count < 2 || count > 16) {
        return E_INVALIDARG;
    }
    if (model_ == ProfileModel::KernelStreaming) {
        waveOutBuffersKs_.store(count);
    } else if (model_ == ProfileModel::Multimedia) {
        waveOutBuffersMme_.store(count);
    }
    return S_OK;
}

// The upper limit is the smaller of 350 ms and what the disk buffer can hold. For ASIO with a
// definite output, the driver's own buffer limits replace this range when the profile has an entry
// for the rate and bit depth; the disk ceiling still applies, the 350 does not.
HRESULT CConfig::GetLatencyRange(std::int32_t output, std::int32_t rate, std::int32_t* minMs,
                                 std::int32_t* maxMs) {
    if (!ValidOutput(output) || rate < 1) {
        return E_INVALIDARG;
    }
    if (minMs == nullptr || maxMs == nullptr) {
        return E_POINTER;
    }
    // What a disk buffer of "DiskBufSize" KB holds in 16-bit mono samples.
    const std::int64_t ceiling = std::int64_t{GetAudConfig().diskBufSize} * 1024 / 2 * 1000 / rate;
    std::int64_t low = 1;
    // A 16 KB buffer holds 8192 samples, which at 44100 is 185 ms, so the maximum is 185. With 128
    // KB the ceiling is 1486 ms and 350 wins.
    std::int64_t high = std::min<std::int64_t>(ceiling, 350);
    if (IsAsio() && output != -1) {
        const EnabledDevice& e = tables_.enabledOutputs[static_cast<size_t>(output)];
        const CDriverProfile& profile = tables_.Profile(CDeviceTables::IndexOfNumber(e.profile));
        if (const TimingEntry* entry =
                profile.FindTimingEntry(rate, 1, bitsPerSample_.load(std::memory_order_relaxed))) {
            // Frames become whole milliseconds, rounded down: at 44100, limits of 64 and 2048
            // frames give 1 and 46. The 64-bit product keeps large frame counts from overflowing.
            low = std::int64_t{entry->minimumFrames} * 1000 / rate;
            high =
                std::min<std::int64_t>(std::int64_t{entry->maximumFrames} * 1000 / rate, ceiling);
        }
    }
    *minMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(low, INT32_MIN, INT32_MAX));
    *maxMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(high, INT32_MIN, INT32_MAX));
    return S_OK;
}

// Only the models other than ASIO are held to GetLatencyRange, worked out at the default sample
// rate; with ASIO the value is stored as given.
HRESULT CConfig::SetLatencyMsec(std::int32_t output, std::int32_t ms) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    if (!IsAsio()) {
        std::int32_t low = 0;
        std::int32_t high = 0;
        if (FAILED(GetLatencyRange(output, defaultSampleRate_.load(), &low, &high)) || ms < low ||
            ms > high) {
            return E_INVALIDARG;
        }
    }
    latencyMsec_.store(ms, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::SetLatencySamples(std::int32_t output, std::int32_t frames) {
    const std::int32_t rate = GetWaveDeviceTable().SampleRate();
    if (rate < 1) {
        return E_INVALIDARG;
    }
    // Adding a half before floor rounds to the nearest millisecond: 512 frames at 44100 are 11.6
    // ms and become 12. The clamp below is needed because converting a double outside the integer
    // range is undefined.
    const double ms = std::floor(static_cast<double>(frames) * 1000.0 / rate + 0.5);
    return SetLatencyMsec(output,
                          static_cast<std::int32_t>(std::clamp<double>(ms, INT32_MIN, INT32_MAX)));
}

// Answers the buffer size the device table holds, not a conversion of the stored milliseconds, so
// it need not match the latency setting exactly.
HRESULT CConfig::GetLatencySamples(std::int32_t output, std::int32_t* frames) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    return CopyCount(GetWaveDeviceTable().BufferFrames(), frames);
}

HRESULT CConfig::SetBounceBufferMsec(std::int32_t output, std::int32_t ms) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    std::int32_t low = 0;
    std::int32_t high = 0;
    // Only the maximum is enforced. Zero and negative values pass, since they make the bounce
    // buffer follow the playback latency.
    if (FAILED(GetLatencyRange(output, defaultSampleRate_.load(), &low, &high)) || ms > high) {
        return E_INVALIDARG;
    }
    bounceBufMsec_.store(ms, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetBounceBufferSamples(std::int32_t output, std::int32_t* frames) {
    if (!ValidOutput(output)) {
        return E_INVALIDARG;
    }
    if (frames == nullptr) {
        return E_POINTER;
    }
    const std::int32_t ms = bounceBufMsec_.load();
    // With its own size, 100 ms at 44100 gives 4410 frames; otherwise the playback buffer's frame
    // count is used directly, without a detour through milliseconds.
    if (ms >= 1) {
        *frames = static_cast<std::int32_t>(
            std::floor(ms * static_cast<double>(GetWaveDeviceTable().SampleRate()) * 0.001 + 0.5));
    } else {
        *frames = GetWaveDeviceTable().BufferFrames();
    }
    return S_OK;
}

HRESULT CConfig::GetVolumeMethod(std::int32_t* method) {
    return CopyCount(GetAudConfig().volMethod, method);
}

HRESULT CConfig::SetVolumeMethod(std::int32_t method) {
    if (method < 0 || method > 2) {
        return E_INVALIDARG;
    }
    GetAudConfig().volMethod = method;
    return S_OK;
}

HRESULT CConfig::GetDefaultEqPosition(std::int32_t* position) {
    // A null pointer gives E_INVALIDARG here, unlike the E_POINTER of most getters.
    if (position == nullptr) {
        return E_INVALIDARG;
    }
    *position = GetAudConfig().defaultEqPosition;
    return S_OK;
}

HRESULT CConfig::SetDefaultEqPosition(std::int32_t position) {
    if (position != 0 && position != 1) {
        return E_INVALIDARG;
    }
    GetAudConfig().defaultEqPosition = position;
    return S_OK;
}

HRESULT CConfig::GetInputDeviceEnabled(std::int32_t device, std::int32_t* enabled) {
    if (device < 0 || device >= tables_.inputDeviceCount) {
        return E_INVALIDARG;
    }
    return CopyCount(InputEnabledFlag(device) ? 1 : 0, enabled);
}

HRESULT CConfig::GetOutputDeviceEnabled(std::int32_t device, std::int32_t* enabled) {
    if (device < 0 || device >= tables_.outputDeviceCount) {
        return E_INVALIDARG;
    }
    return CopyCount(OutputEnabledFlag(device) ? 1 : 0, enabled);
}

HRESULT CConfig::SetInputDeviceEnabled(std::int32_t device, std::int32_t enabled) {
    return SetDeviceEnabled(true, device, enabled);
}

HRESULT CConfig::SetOutputDeviceEnabled(std::int32_t device, std::int32_t enabled) {
    return SetDeviceEnabled(false, device, enabled);
}

// Changes only the flag map; the enabled tables and their counts are not rebuilt here. Turning a
// device off is never refused for its driver, which makes it possible to change drivers by first
// disabling the old one's devices.
HRESULT CConfig::SetDeviceEnabled(bool input, std::int32_t device, std::int32_t enabled) {
    const std::int32_t devices = input ? tables_.inputDeviceCount : tables_.outputDeviceCount;
    // The map holds the first 128 devices; the ones past it stay off.
    if (device < 0 || device >= devices || device >= kMaxDeviceEntries) {
        return E_INVALIDARG;
    }
    if (enabled != 0) {
        const HRESULT check =
            input ? CheckInputDeviceDriver(device) : CheckOutputDeviceDriver(device);
        // The check answers 1 for a conflict, which is a success code as an HRESULT; FAILED would
        // miss it, so the test is against zero.
        if (check != 0) {
            return E_FAIL;
        }
    }
    (input ? inputEnabled_ : outputEnabled_)[static_cast<size_t>(device)] = enabled;
    return S_OK;
}

// An ASIO setup can run one driver at a time, so a device may be enabled only if every enabled
// input and output has the same kind and driver name, ignoring case. Answers 0 when it fits and 1
// on a conflict; other models, or no current core, set no restriction.
HRESULT CConfig::CheckDeviceDriver(bool input, std::int32_t device) {
    CWaveCore* core = GetCurrentWaveCore();
    if (!IsAsio() || core == nullptr) {
        return 0;
    }
    CoreDeviceCaps caps;
    DeviceCaps(*core, input, device, caps);
    for (const bool otherInput : {false, true}) {
        const std::int32_t devices = std::min(
            otherInput ? tables_.inputDeviceCount : tables_.outputDeviceCount, kMaxDeviceEntries);
        for (std::int32_t d = 0; d < devices; ++d) {
            // Disabled devices do not count, so the first device to be enabled always fits.
            if (!(otherInput ? InputEnabledFlag(d) : OutputEnabledFlag(d))) {
                continue;
            }
            CoreDeviceCaps other;
            DeviceCaps(*core, otherInput, d, other);
            if (other.kind != caps.kind ||
                platform::text::compareNoCase(DriverName(other).str(), DriverName(caps).str()) !=
                    0) {
                return 1;
            }
        }
    }
    return 0;
}

HRESULT CConfig::DeviceName(bool input, std::int32_t device, WCHAR* buffer, std::int32_t capacity) {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        return E_FAIL;
    }
    CoreDeviceCaps caps;
    return DeviceNameResult(DeviceCaps(*core, input, device, caps), caps, buffer, capacity);
}

HRESULT CConfig::CheckInputDeviceDriver(std::int32_t device) {
    return CheckDeviceDriver(true, device);
}

HRESULT CConfig::CheckOutputDeviceDriver(std::int32_t device) {
    return CheckDeviceDriver(false, device);
}

HRESULT CConfig::GetDataFolder(WCHAR* buffer, std::int32_t capacity) {
    return CopyToBuffer(GetAudConfig().dataDir, buffer, capacity);
}

HRESULT CConfig::GetPictureFolder(WCHAR* buffer, std::int32_t capacity) {
    return CopyToBuffer(GetAudConfig().pictureDir, buffer, capacity);
}

// Creates the folder when needed and changes the setting only once the directory exists, so a
// refused path leaves the old folder in force.
HRESULT CConfig::SetFolder(const WCHAR* path, std::u16string& folder) {
    if (path == nullptr) {
        return E_POINTER;
    }
    const std::u16string text(path);
    // A longer path would be stored cut short, naming another folder.
    if (text.empty() || text.size() > 259) {
        return E_INVALIDARG;
    }
    std::error_code ec;
    const std::filesystem::path p(platform::text::toUtf8(text));
    // The error is not examined, because the directory test on the next line decides. The
    // overloads with an error code report failures without throwing.
    std::filesystem::create_directories(p, ec);
    if (!std::filesystem::is_directory(p, ec)) {
        return E_INVALIDARG;
    }
    folder = text;
    return S_OK;
}

HRESULT CConfig::SetDataFolder(const WCHAR* path) {
    return SetFolder(path, GetAudConfig().dataDir);
}

HRESULT CConfig::SetPictureFolder(const WCHAR* path) {
    return SetFolder(path, GetAudConfig().pictureDir);
}

HRESULT CConfig::GetReadCache(std::int32_t* flag) {
    return CopyCount(GetAudConfig().readCache, flag);
}

// This and the similar setters change the shared audio configuration in memory; ApplyAndSave saves
// that object along with this one.
HRESULT CConfig::SetReadCache(std::int32_t flag) {
    GetAudConfig().readCache = flag;
    return S_OK;
}

HRESULT CConfig::GetWriteCache(std::int32_t* flag) {
    return CopyCount(GetAudConfig().writeCache, flag);
}

HRESULT CConfig::SetWriteCache(std::int32_t flag) {
    GetAudConfig().writeCache = flag;
    return S_OK;
}

HRESULT CConfig::GetCopyOnImport(std::int32_t* flag) {
    return CopyCount(GetAudConfig().copyOnImport, flag);
}

HRESULT CConfig::SetCopyOnImport(std::int32_t flag) {
    GetAudConfig().copyOnImport = flag;
    return S_OK;
}

HRESULT CConfig::GetDiskBufferSizeRange(std::int32_t* minimum, std::int32_t* maximum) {
    return ConfigRange(1, 2048, minimum, maximum);
}

HRESULT CConfig::GetDiskBufferSize(std::int32_t* kilobytes) {
    return CopyCount(GetAudConfig().diskBufSize, kilobytes);
}

HRESULT CConfig::SetDiskBufferSize(std::int32_t kilobytes) {
    if (kilobytes < 1 || kilobytes > 2048) {
        return E_INVALIDARG;
    }
    GetAudConfig().diskBufSize = kilobytes;
    return S_OK;
}

HRESULT CConfig::GetDitherAlgorithm(std::int32_t* algorithm) {
    return CopyCount(GetAudConfig().ditherAlgorithm, algorithm);
}

HRESULT CConfig::SetDitherAlgorithm(std::int32_t algorithm) {
    GetAudConfig().ditherAlgorithm = algorithm;
    return S_OK;
}

HRESULT CConfig::GetEnableMixThreads(std::int32_t* flag) {
    return ReadField(enableMixThreads_, flag);
}

HRESULT CConfig::SetEnableMixThreads(std::int32_t flag) {
    // The render engine's mix threads follow it once the render engine exists.
    enableMixThreads_.store(flag, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CConfig::GetDriverProfileCount(std::int32_t* count) {
    return CopyCount(tables_.ProfileCount(), count);
}

HRESULT CConfig::GetInputDriverCount(std::int32_t* count) {
    return CopyCount(tables_.distinctInputDrivers, count);
}

HRESULT CConfig::GetOutputDriverCount(std::int32_t* count) {
    return CopyCount(tables_.distinctOutputDrivers, count);
}

HRESULT CConfig::GetDriverProfileName(std::int32_t profile, WCHAR* buffer, std::int32_t capacity) {
    if (!ValidProfile(profile)) {
        return E_INVALIDARG;
    }
    return CopyToBuffer(tables_.Profile(profile).displayName, buffer, capacity);
}

namespace {

// The rate bounds are those of SetDefaultSampleRate, so every rate that it accepts can have a
// buffer size.
bool ValidDmaFormat(std::int32_t rate, std::int32_t bits) {
    return rate >= 100 && rate <= 500000 && (bits == 16 || bits == 24);
}

}  // namespace

// Not a pure read: asking about a format the profile does not know yet creates its entry, even
// when the size pointer is null. Channels are chosen by the mono flag, 1 for nonzero and 2 for
// zero.
HRESULT CConfig::GetDriverDmaSize(std::int32_t profile, std::int32_t rate, std::int32_t bits,
                                  std::int32_t mono, std::int32_t* size) {
    if (!ValidProfile(profile) || !ValidDmaFormat(rate, bits)) {
        return E_INVALIDARG;
    }
    const TimingEntry& entry =
        tables_.Profile(profile).FindOrCreateEntry(rate, mono != 0 ? 1 : 2, bits);
    if (size != nullptr) {
        *size = entry.dmaFrames;
    }
    return S_OK;
}

// Stored in the profile's entry for this exact rate, channel count and bit depth; other formats
// keep their sizes. The file follows with the next save of the profiles.
HRESULT CConfig::SetDriverDmaSize(std::int32_t profile, std::int32_t rate, std::int32_t bits,
                                  std::int32_t mono, std::int32_t size) {
    if (!ValidProfile(profile) || !ValidDmaFormat(rate, bits) || size < 4) {
        return E_INVALIDARG;
    }
    tables_.Profile(profile).FindOrCreateEntry(rate, mono != 0 ? 1 : 2, bits).dmaFrames = size;
    return S_OK;
}

HRESULT CConfig::GetDriverChannelCount(std::int32_t profile, std::int32_t* channels) {
    if (!ValidProfile(profile)) {
        return E_INVALIDARG;
    }
    return CopyCount(tables_.Profile(profile).interleave, channels);
}

HRESULT CConfig::SetDriverChannelCount(std::int32_t profile, std::int32_t channels) {
    if (!ValidProfile(profile)) {
        return E_INVALIDARG;
    }
    // More than two would have recorded frames spill into other inputs'
    // takes: anything but mono or stereo is taken as stereo.
    tables_.Profile(profile).SetInterleave(channels);
    return S_OK;
}

// With ASIO the driver reports its packing and the profile's value is not used; with no current
// core the answer is 0.
HRESULT CConfig::GetDriverWidePacking(std::int32_t profile, std::int32_t* packing) {
    if (!ValidProfile(profile)) {
        return E_INVALIDARG;
    }
    if (packing == nullptr) {
        return E_POINTER;
    }
    if (IsAsio()) {
        CWaveCore* core = GetCurrentWaveCore();
        WAVEFORMATEXTENSIBLE format{};
        std::int32_t fromDriver = 0;
        if (core != nullptr) {
            core->GetDefaultFormat(&format, &fromDriver);
        }
        *packing = fromDriver;
        return S_OK;
    }
    *packing = tables_.Profile(profile).widePacking;
    return S_OK;
}

HRESULT CConfig::SetDriverWidePacking(std::int32_t profile, std::int32_t packing) {
    if (!ValidProfile(profile) || packing < 0 || packing > 4) {
        return E_INVALIDARG;
    }
    tables_.Profile(profile).widePacking = packing;
    return S_OK;
}

HRESULT CConfig::RegisterPlugIn(const GUID& classId, const WCHAR* name) {
    if (inventory_ == nullptr) {
        return E_FAIL;
    }
    if (name == nullptr || name[0] == 0) {
        // A plug-in without a name is listed under the text form of its class id. The string must
        // be a local that outlives the call, because only a pointer to it is passed.
        const std::u16string text = platform::com::formatGuidW(classId);
        return inventory_->AddPlugIn(classId, text.c_str());
    }
    return inventory_->AddPlugIn(classId, name);
}

// Only the multimedia and kernel-streaming models keep a flag. Any other model answers 1, so it
// counts as already profiled.
std::int32_t CConfig::ProfiledFlag() const {
    switch (model_) {
        case ProfileModel::Multimedia:
            return profiledMme_.load(std::memory_order_relaxed);
        case ProfileModel::KernelStreaming:
            return profiledKs_.load(std::memory_order_relaxed);
        default:
            return 1;
    }
}

// A flag for any other model is dropped, in line with the fixed answer of ProfiledFlag.
void CConfig::SetProfiledFlag(std::int32_t flag) {
    if (model_ == ProfileModel::Multimedia) {
        profiledMme_.store(flag, std::memory_order_relaxed);
    } else if (model_ == ProfileModel::KernelStreaming) {
        profiledKs_.store(flag, std::memory_order_relaxed);
    }
}

// Refused while the device table reports itself busy, before any driver is touched. It does not
// reload the fields, so values already set stay in memory.
HRESULT CConfig::CancelChanges() {
    if (GetWaveDeviceTable().BusyCount() > 0) {
        return E_UNEXPECTED;
    }
    // Only an ASIO driver keeps state of its own that the sheet may have changed (through its
    // control panel): a reset it asked for meanwhile is carried out now.
    if (IsAsio()) {
        if (CCoreAsio* asio = CurrentAsioCore()) {
            asio->ReopenIfPending();
        }
    }
    return S_OK;
}

HRESULT CConfig::GetAutomationDecimationMsec(std::int32_t* ms) {
    if (ms == nullptr) {
        return E_INVALIDARG;
    }
    *ms = AutomationDecimationMsec();
    return S_OK;
}
