// A small audio plug-in built as a shared library for the hosting tests: one
// float input pin and one float output pin (1 or 2 channels), which processes
// every sample inside Receive and delivers the result in a buffer of the
// allocator its output pin was given. It registers its class as an in-process
// server and unloads once no object or lock remains.
//
// The plain build scales by its "Gain" parameter, which follows envelopes by
// sample time; the delay build is a feedback echo whose parameters only jump
// and whose saved state holds the echo line, so that a reloaded copy carries
// on exactly where the saved one stopped. The adapter build stands in for the
// plug-in adapter component: a plain gain that also answers the adapter's
// control face and keeps the mode and name it is told.
//
// Every build has a stand-in editor (ITestPlugInEditor) that reports gestures
// through the host's registered callback, and answers the capture face: a
// captured parameter holds its value and ignores its envelopes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "interfaces/media_params.h"
#if defined(VEXIL_SYNTH_GAIN_PLUGIN)
#include "interfaces/mfx_filters.h"
#endif
#include "interfaces/offline_multi_pass.h"
#include "interfaces/plugin_adapter.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/media/base_filter.h"
#include "platform/media/filter_mapper.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/plugins/test_plugin_kit.h"

// C linkage keeps the entry point names unmangled for lookup by name, and default visibility
// exports them even when the build hides symbols.
#define GAIN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Built a second time with VEXIL_SURROUND_GAIN_PLUGIN as the surround-aware
// variant: 1 to 8 channels, channel k scaled by k + 1.
#if defined(VEXIL_SURROUND_GAIN_PLUGIN)
#define PLUGIN_CLSID CLSID_TestSurroundGainPlugin
#define PLUGIN_NAME u"Vexil Test Surround Gain"
constexpr int kGainMaxChannels = kTestSurroundGainMaxChannels;
#elif defined(VEXIL_ADAPTER_PLUGIN)
#define PLUGIN_CLSID CLSID_PlugInAdapter
#define PLUGIN_NAME u"Vexil Test Adapter"
constexpr int kGainMaxChannels = 2;
#elif defined(VEXIL_SYNTH_GAIN_PLUGIN)
#define PLUGIN_CLSID CLSID_TestSynthGainPlugin
#define PLUGIN_NAME u"Vexil Test Synth Gain"
constexpr int kGainMaxChannels = 2;
#elif defined(VEXIL_DELAY_PLUGIN)
#define PLUGIN_CLSID CLSID_TestDelayPlugin
#define PLUGIN_NAME u"Vexil Test Delay"
// Also the stride of the echo line: every frame takes two slots there, even when the audio is
// mono.
constexpr int kGainMaxChannels = 2;
#else
#define PLUGIN_CLSID CLSID_TestGainPlugin
#define PLUGIN_NAME u"Vexil Test Gain"
constexpr int kGainMaxChannels = 2;
#endif

namespace {

// Counts the live filters and is shared with g_factory; DllCanUnloadNow answers from it.
test_plugin_kit::ServerCounts g_counts;
#if defined(VEXIL_SYNTH_GAIN_PLUGIN)
// How often a synth of this library was told to let go of its host.
std::atomic<long> g_disconnects{0};
#endif

// ---- Parameters and saved state

struct PluginParam {
    const char16_t* label;
    const char16_t* unit;
    _MP_Type type;
    // Curves AddEnvelope accepts besides the jump, which it takes for every parameter.
    std::uint32_t caps;
    float minimum;
    float maximum;
    // The value a new instance starts with, also reported to the host as the neutral value.
    float neutral;
};

#if defined(VEXIL_DELAY_PLUGIN)
// The order is fixed: Process reads the delay as index 0 and the feedback as index 1, and the
// saved state lists the values in this order. A feedback of at most 0.875 makes each echo weaker
// than the one before.
constexpr PluginParam kParams[] = {
    {u"Delay", u"frames", MPT_INT, MP_CAPS_CURVE_JUMP, 1.0f,
     static_cast<float>(kTestDelayMaxFrames), static_cast<float>(kTestDelayFrames)},
    {u"Feedback", u"", MPT_FLOAT, MP_CAPS_CURVE_JUMP, 0.0f, 0.875f, kTestDelayFeedback},
};
#else
constexpr PluginParam kParams[] = {
    {u"Gain", u"x", MPT_FLOAT, MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR, 0.0f, 2.0f,
     kTestGainPluginGain},
};
#endif
constexpr std::uint32_t kParamCount = sizeof kParams / sizeof kParams[0];

// Parameter values with their envelopes (times in 100-ns units of the
// samples' own time stamps). Set from the host's threads, read in Receive.
class PluginParams {
public:
    PluginParams() {
        for (std::uint32_t i = 0; i < kParamCount; ++i) {
            m_values[i] = kParams[i].neutral;
            m_captureFrom[i] = kNever;
        }
    }

    // The host's capture: from `time` on (at once with `now`) until it ends.
    HRESULT Capture(std::uint32_t index, bool begin, std::int64_t time, bool now) {
        if (index >= kParamCount)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        // At compares each time with this threshold. With `now` it is the smallest time, so every
        // time is captured; otherwise a capture from 5,000,000 leaves 4,999,999 to the envelopes
        // and holds from 5,000,000 on. Ending takes effect at once and ignores `time`.
        m_captureFrom[index] = !begin ? kNever : now ? std::numeric_limits<std::int64_t>::min() : time;
        return S_OK;
    }
    // The editor's own hand on the control.
    HRESULT Hold(std::uint32_t index, bool held) {
        if (index >= kParamCount)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        m_held[index] = held;
        return S_OK;
    }

    HRESULT Get(std::uint32_t index, float* value) {
        if (!value)
            return E_POINTER;
        if (index >= kParamCount)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        *value = m_values[index];
        return S_OK;
    }
    HRESULT Set(std::uint32_t index, float value) {
        if (index >= kParamCount)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        // An out-of-range value is clamped and still succeeds: a gain of 3 becomes 2. Envelopes
        // stay in place, so a segment already begun goes on deciding the value in At unless the
        // parameter is held or captured.
        m_values[index] = std::clamp(value, kParams[index].minimum, kParams[index].maximum);
        return S_OK;
    }
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        const MP_ENVELOPE_SEGMENT* segments) {
        if (index >= kParamCount || (count && !segments))
            return E_INVALIDARG;
        // The whole batch is checked before the list changes, so one bad segment leaves the
        // envelopes as they were. A segment may have no length but not end before it starts, and a
        // linear curve needs the parameter's linear flag; the delay's parameters lack it.
        for (std::uint32_t i = 0; i < count; ++i) {
            const MP_ENVELOPE_SEGMENT& seg = segments[i];
            const bool linear = seg.iCurve == MP_CURVE_LINEAR &&
                                (kParams[index].caps & MP_CAPS_CURVE_LINEAR);
            if (seg.rtEnd < seg.rtStart || (seg.iCurve != MP_CURVE_JUMP && !linear))
                return E_INVALIDARG;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        auto& list = m_envelopes[index];
        list.insert(list.end(), segments, segments + count);
        // At relies on the order by start time. The sort is stable, so of two segments with the
        // same start the one added later comes last and is the one At picks.
        std::stable_sort(list.begin(), list.end(),
                         [](const MP_ENVELOPE_SEGMENT& a, const MP_ENVELOPE_SEGMENT& b) {
                             return a.rtStart < b.rtStart;
                         });
        return S_OK;
    }
    HRESULT Flush(std::uint32_t index, std::int64_t start, std::int64_t end) {
        if (index >= kParamCount)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(m_lock);
        auto& list = m_envelopes[index];
        // Segments that touch the range go whole and are not cut: flushing 50 to 60 removes a
        // segment from 0 to 100. One that ends exactly at `start` goes too, one that begins at
        // `end` stays.
        std::erase_if(list, [&](const MP_ENVELOPE_SEGMENT& seg) {
            return seg.rtStart < end && seg.rtEnd >= start;
        });
        return S_OK;
    }

    // The value at `time`: the segment around it, or the end value of the last
    // segment before it, which then stays the parameter's value.
    float At(std::uint32_t index, std::int64_t time) {
        std::lock_guard<std::mutex> hold(m_lock);
        // A held or captured parameter returns before the envelopes are looked at, and m_values is
        // not updated from them meanwhile.
        if (m_held[index] || time >= m_captureFrom[index])
            return m_values[index];
        const auto& list = m_envelopes[index];
        const MP_ENVELOPE_SEGMENT* seg = nullptr;
        // Finds the last segment that starts at or before `time`; the early break is valid because
        // the list is sorted.
        for (const auto& s : list) {
            if (s.rtStart > time)
                break;
            seg = &s;
        }
        if (!seg)
            return m_values[index];
        float v = seg->valEnd;
        // A linear segment from 0.5 to 1.5 over 10,000,000 units gives 0.75 at 2,500,000, a
        // quarter of the way. A jump keeps its start value until its end. From rtEnd on either
        // gives valEnd, which also covers segments of no length and avoids dividing by zero.
        if (seg->iCurve == MP_CURVE_LINEAR && time < seg->rtEnd && seg->rtEnd > seg->rtStart) {
            const double f = static_cast<double>(time - seg->rtStart) /
                             static_cast<double>(seg->rtEnd - seg->rtStart);
            v = static_cast<float>(seg->valStart + (seg->valEnd - seg->valStart) * f);
        } else if (seg->iCurve == MP_CURVE_JUMP && time < seg->rtEnd) {
            v = seg->valStart;
        }
        v = std::clamp(v, kParams[index].minimum, kParams[index].maximum);
        // Storing the end value lets it outlast a flush of the segment, and makes Get and Save
        // report it.
        if (time >= seg->rtEnd)
            m_values[index] = v;
        return v;
    }

private:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    std::mutex m_lock;
    float m_values[kParamCount];
    // Sorted by start time, one list per parameter, guarded by m_lock like the rest.
    std::vector<MP_ENVELOPE_SEGMENT> m_envelopes[kParamCount];
    bool m_held[kParamCount] = {};
    std::int64_t m_captureFrom[kParamCount];
};

// Stream helpers of the saved state.
HRESULT ReadAll(IStream* stream, void* to, ULONG bytes) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(to, bytes, &got);
    if (FAILED(hr))
        return hr;
    // A stream may report success for a short read, as at its end; that counts as a failure here,
    // so Load never works with half-filled values.
    return got == bytes ? S_OK : STG_E_READFAULT;
}
HRESULT WriteAll(IStream* stream, const void* from, ULONG bytes) {
    ULONG wrote = 0;
    const HRESULT hr = stream->Write(from, bytes, &wrote);
    if (FAILED(hr))
        return hr;
    return wrote == bytes ? S_OK : STG_E_WRITEFAULT;
}

class CGainFilter;

// 32-bit float audio of one or two channels.
HRESULT CheckGainType(const CMediaType* type) {
    // The channel limit comes from kGainMaxChannels, so the formats accepted differ between the
    // builds. A null type and a type without a wave format are refused too.
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wave = type->WaveFormat();
    if (!wave || wave->wBitsPerSample != 32 || wave->nChannels < 1 ||
        wave->nChannels > kGainMaxChannels ||
        (wave->wFormatTag != WAVE_FORMAT_IEEE_FLOAT && wave->wFormatTag != WAVE_FORMAT_EXTENSIBLE))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

class CGainOutput final : public CBaseOutputPin {
public:
    CGainOutput(CGainFilter* filter, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CGainFilter* m_gain;
};

class CGainInput final : public CBaseInputPin {
public:
    CGainInput(CGainFilter* filter, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override { return CheckGainType(type); }
    HRESULT Receive(IMediaSample* sample) override;
    // Passed downstream; the delay first rings out its tail.
    HRESULT EndOfStream() override;

private:
    CGainFilter* m_gain;
    std::vector<float> m_in;
    std::vector<float> m_out;
};

class CGainFilter final : public CBaseFilter,
                          public IMediaParams,
                          public IMediaParamInfo,
                          public IMediaParamsCapture,
                          public IMediaParamsSetUICallback,
                          public ITestPlugInEditor,
                          public IPersistStream
#if defined(VEXIL_DELAY_PLUGIN)
    ,
                          public IOfflineMultiPass
#endif
#if defined(VEXIL_ADAPTER_PLUGIN)
    ,
                          public IPlugInAdapter
#endif
#if defined(VEXIL_SYNTH_GAIN_PLUGIN)
    ,
                          public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth>
#endif
{
public:
    CGainFilter()
        : CBaseFilter("CGainFilter", &m_filterLock, PLUGIN_CLSID),
          m_input(this, &m_filterLock, &m_status),
          m_output(this, &m_filterLock, &m_status) {
        g_counts.objects.fetch_add(1);
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        void* face = nullptr;
        // Each cast picks the base whose vtable the caller expects; with several bases these
        // addresses differ, and the conversion to void* would otherwise lose that.
        if (riid == platform::com::uuidof<IMediaParams>())
            face = static_cast<IMediaParams*>(this);
        else if (riid == platform::com::uuidof<IMediaParamInfo>())
            face = static_cast<IMediaParamInfo*>(this);
        else if (riid == platform::com::uuidof<IMediaParamsCapture>())
            face = static_cast<IMediaParamsCapture*>(this);
        else if (riid == platform::com::uuidof<IMediaParamsSetUICallback>())
            face = static_cast<IMediaParamsSetUICallback*>(this);
        else if (riid == platform::com::uuidof<ITestPlugInEditor>())
            face = static_cast<ITestPlugInEditor*>(this);
        else if (riid == platform::com::uuidof<IPersistStream>() ||
                 riid == platform::com::uuidof<IPersist>())
            face = static_cast<IPersistStream*>(this);
#if defined(VEXIL_DELAY_PLUGIN)
        else if (riid == platform::com::uuidof<IOfflineMultiPass>())
            face = static_cast<IOfflineMultiPass*>(this);
#endif
#if defined(VEXIL_ADAPTER_PLUGIN)
        else if (riid == platform::com::uuidof<IPlugInAdapter>())
            face = static_cast<IPlugInAdapter*>(this);
#endif
#if defined(VEXIL_SYNTH_GAIN_PLUGIN)
        else if (riid == platform::com::uuidof<IMfxSoftSynth>())
            face = static_cast<IMfxSoftSynth*>(this);
#endif
        // Interfaces not listed above, IUnknown among them, are left to the base filter, so the
        // object keeps a single identity.
        if (!face)
            return CBaseFilter::QueryInterface(riid, out);
        *out = face;
        AddRef();
        return S_OK;
    }
    // Every interface base declares its own AddRef and Release; these overriders send them all to
    // the base filter's one count.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        if (n == 0)
            return &m_input;
        return n == 1 ? static_cast<CBasePin*>(&m_output) : nullptr;
    }
    CGainInput& Input() { return m_input; }
    CGainOutput& Output() { return m_output; }
    PluginParams& Params() { return m_params; }

#if defined(VEXIL_SYNTH_GAIN_PLUGIN)
    // ---- IMfxSoftSynth: the synth plays no notes; it only counts being let go.
    HRESULT Disconnect() override {
        g_disconnects.fetch_add(1);
        return S_OK;
    }
#endif

    // Processes `count` interleaved samples of `channels` channels, the first frame at `start`.
    void Process(const float* in, float* out, std::size_t count, std::size_t channels,
                 std::int64_t start, std::uint32_t rate);

#if defined(VEXIL_DELAY_PLUGIN)
    // ---- IOfflineMultiPass: each pass starts from a silent echo line.
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT GetPassCount(std::int32_t* passes) override {
        if (!passes)
            return E_POINTER;
        *passes = kTestDelayPasses;
        return S_OK;
    }
    HRESULT BeginPass(std::int32_t pass, std::int32_t, std::int32_t) override {
        if (pass < 0 || pass >= kTestDelayPasses)
            return E_INVALIDARG;
        // The line, its position and the flag change together under the lock that Process takes,
        // so no block runs on a half-cleared line.
        std::lock_guard<std::mutex> hold(m_echoLock);
        std::fill(m_echo.begin(), m_echo.end(), 0.0f);
        m_echoPos = 0;
        // Only the last pass writes: with two passes, pass 0 listens as 1 is below 2, and pass 1
        // does not.
        m_listening = pass + 1 < kTestDelayPasses;
        return S_OK;
    }
#endif
    // True while an offline pass only listens.
    bool Listening() {
        // Outside the delay build nothing sets the flag, so the answer there stays false.
        std::lock_guard<std::mutex> hold(m_echoLock);
        return m_listening;
    }

    // ---- IMediaParams
    HRESULT GetParam(std::uint32_t index, float* value) override {
        return m_params.Get(index, value);
    }
    HRESULT SetParam(std::uint32_t index, float value) override {
        return m_params.Set(index, value);
    }
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        MP_ENVELOPE_SEGMENT* segments) override {
        return m_params.AddEnvelope(index, count, segments);
    }
    HRESULT FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) override {
        return m_params.Flush(index, start, end);
    }
    HRESULT SetTimeFormat(GUID format, std::int64_t) override {
        // Only reference time is taken, because Process computes the times it hands to At in
        // 100-ns units.
        return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
    }

    // ---- IMediaParamInfo
    HRESULT GetParamCount(std::uint32_t* count) override {
        if (!count)
            return E_POINTER;
        *count = kParamCount;
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (!info)
            return E_POINTER;
        if (index >= kParamCount)
            return E_INVALIDARG;
        const PluginParam& p = kParams[index];
        *info = _MP_PARAMINFO{};
        info->mpType = p.type;
        info->mopCaps = p.caps;
        info->mpdMinValue = p.minimum;
        info->mpdMaxValue = p.maximum;
        info->mpdNeutralValue = p.neutral;
        // The structure was zeroed above, which leaves the copied label and unit terminated; both
        // have to be shorter than the arrays they go into.
        std::u16string_view label(p.label), unit(p.unit);
        std::copy(label.begin(), label.end(), info->szLabel);
        std::copy(unit.begin(), unit.end(), info->szUnitText);
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format) override {
        if (!format)
            return E_POINTER;
        if (index != 0)
            return E_INVALIDARG;
        *format = GUID_TIME_REFERENCE;
        return S_OK;
    }
    HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* data) override {
        if (!format || !data)
            return E_POINTER;
        *format = GUID_TIME_REFERENCE;
        *data = 0;
        return S_OK;
    }

    // ---- IMediaParamsCapture: bit 0 of the flags captures at once, else from the time given.
    HRESULT BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override {
        return Captured(true, index, refTime, flags);
    }
    HRESULT EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) override {
        return Captured(false, index, refTime, flags);
    }

    // ---- IMediaParamsSetUICallback: the host's callback is held until replaced or cleared.
    HRESULT SetUICallback(IMediaParamsUICallback* callback) override {
        // The new callback gets its reference before the old one loses it, so registering the same
        // pointer again cannot destroy it in between.
        if (callback)
            callback->AddRef();
        IMediaParamsUICallback* old = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_editorLock);
            old = m_callback;
            m_callback = callback;
        }
        // Released after the lock is gone, since the last release can run foreign code that may
        // call back into the filter.
        if (old)
            old->Release();
        return S_OK;
    }

    // ---- ITestPlugInEditor
    bool HasCallback() override {
        std::lock_guard<std::mutex> hold(m_editorLock);
        return m_callback != nullptr;
    }
    HRESULT Grab(std::uint32_t index) override {
        // The hold comes first, so envelopes are already ignored when the host hears of the grab.
        // It stays in force when no callback is registered; the result is then S_FALSE from Tell.
        if (HRESULT hr = m_params.Hold(index, true); FAILED(hr))
            return hr;
        return Tell([&](IMediaParamsUICallback* c) { return c->OnParamsCaptureBegin(1, &index); });
    }
    HRESULT Move(std::uint32_t index, float value) override {
        if (HRESULT hr = m_params.Set(index, value); FAILED(hr))
            return hr;
        m_params.Get(index, &value);  // as the plug-in clamped it
        return Tell([&](IMediaParamsUICallback* c) { return c->OnParamsChanged(1, &index, &value); });
    }
    HRESULT LetGo(std::uint32_t index) override {
        if (HRESULT hr = m_params.Hold(index, false); FAILED(hr))
            return hr;
        return Tell([&](IMediaParamsUICallback* c) { return c->OnParamsCaptureEnd(1, &index); });
    }
    bool CaptureAt(std::size_t n, Capture* out) override {
        std::lock_guard<std::mutex> hold(m_editorLock);
        // Begins and ends share one list in order of arrival, so `n` counts both.
        if (n >= m_captures.size() || !out)
            return false;
        *out = m_captures[n];
        return true;
    }

#if defined(VEXIL_ADAPTER_PLUGIN)
    // ---- IPlugInAdapter: what the host tells the adapter is kept and told back.
    HRESULT SetMode(std::int32_t) override { return S_OK; }
    HRESULT GetWrapperKind(std::int32_t* kind) override {
        if (!kind)
            return E_POINTER;
        *kind = 0;  // an audio effect
        return S_OK;
    }
    HRESULT SetPlugInName(const char* name) override {
        if (!name)
            return E_POINTER;
        // strncpy writes no terminator when the name fills the space, so the last byte is set by
        // hand. Longer names are cut to 255 bytes.
        std::strncpy(m_adapterName, name, sizeof m_adapterName - 1);
        m_adapterName[sizeof m_adapterName - 1] = 0;
        return S_OK;
    }
    HRESULT GetPlugInName(char* name, std::uint32_t size) override {
        if (!name || size == 0)
            return E_POINTER;
        // A buffer of one byte receives only the terminator; a short one gets a cut name and still
        // S_OK.
        std::strncpy(name, m_adapterName, size - 1);
        name[size - 1] = 0;
        return S_OK;
    }
    HRESULT SetPlugInClass(const CLSID*) override { return S_OK; }
    HRESULT SetStateSize(std::uint32_t) override { return S_OK; }
#endif

    // ---- IPersistStream: the parameter values, and for the delay its echo line.
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = PLUGIN_CLSID;
        return S_OK;
    }
    // S_OK means changed, so a host that asks first is always told to save.
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        // Matches what Save writes: values, position, line. Without the delay that is one float,
        // the 4-byte position and no line, 8 bytes.
        size->QuadPart = kParamCount * sizeof(float) + sizeof(std::uint32_t) +
                         sizeof(float) * kEchoLineSamples;
        return S_OK;
    }

private:
    // Private, so outside code cannot delete the filter past its reference count. The callback's
    // reference is given back before the object is counted out.
    ~CGainFilter() override {
        if (m_callback)
            m_callback->Release();
        g_counts.objects.fetch_sub(1);
    }

    HRESULT Captured(bool begin, std::uint32_t index, std::int64_t refTime, std::uint32_t flags) {
        if (HRESULT hr = m_params.Capture(index, begin, refTime, (flags & 1) != 0); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> hold(m_editorLock);
        m_captures.push_back(Capture{begin, index, refTime, flags});
        return S_OK;
    }
    // Calls the registered callback outside the lock, so that it may call back in.
    template <class Call>
    HRESULT Tell(Call call) {
        IMediaParamsUICallback* callback = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_editorLock);
            callback = m_callback;
            // The extra reference keeps the callback alive through the call even if SetUICallback
            // replaces it meanwhile.
            if (callback)
                callback->AddRef();
        }
        if (!callback)
            return S_FALSE;
        const HRESULT hr = call(callback);
        callback->Release();
        return hr;
    }

#if defined(VEXIL_DELAY_PLUGIN)
    static constexpr std::size_t kEchoLineSamples =
        static_cast<std::size_t>(kTestDelayMaxFrames) * kGainMaxChannels;
#else
    static constexpr std::size_t kEchoLineSamples = 0;
#endif

    std::recursive_mutex m_filterLock;
    // Declared before the pins, which receive its address as they are constructed; placed after
    // them, its initialiser would wipe out a failure they had reported.
    HRESULT m_status = S_OK;
    CGainInput m_input;
    CGainOutput m_output;
    PluginParams m_params;
    std::mutex m_editorLock;
    IMediaParamsUICallback* m_callback = nullptr;
    std::vector<Capture> m_captures;
#if defined(VEXIL_ADAPTER_PLUGIN)
    char m_adapterName[256] = {};
#endif

public:
    // Where an untimed sample starts: just after the last one.
    REFERENCE_TIME m_nextStart = 0;

private:
    // The delay's echo line: kTestDelayMaxFrames frames of two channels, written at m_echoPos.
    std::mutex m_echoLock;
    std::vector<float> m_echo = std::vector<float>(kEchoLineSamples, 0.0f);
    std::uint32_t m_echoPos = 0;
    bool m_listening = false;
};

void CGainFilter::Process(const float* in, float* out, std::size_t count, std::size_t channels,
                          std::int64_t start, std::uint32_t rate) {
    const std::size_t frames = channels ? count / channels : 0;
#if defined(VEXIL_DELAY_PLUGIN) || !defined(VEXIL_SURROUND_GAIN_PLUGIN)
    const std::int64_t perSecond = 10'000'000;
#endif
#if defined(VEXIL_DELAY_PLUGIN)
    // y = x + feedback × y delayed; each channel keeps its own place in the line.
    std::lock_guard<std::mutex> hold(m_echoLock);
    for (std::size_t f = 0; f < frames; ++f) {
        // Worked out from `start` for each frame, so rounding does not add up: at 44,100 Hz frame
        // 441 lies 100,000 units, or 10 ms, after it. With a rate of zero the whole block uses
        // `start`.
        const std::int64_t t = start + (rate ? static_cast<std::int64_t>(f) * perSecond / rate : 0);
        // Both parameters are asked for frame by frame, so a jump in an envelope takes effect at
        // its own frame and not at the next block.
        const auto delay = static_cast<std::uint32_t>(m_params.At(0, t));
        const float feedback = m_params.At(1, t);
        // Adding the line length first keeps the unsigned subtraction from wrapping: at position 0
        // a delay of d reads slot kTestDelayMaxFrames - d. The longest delay lands on the write
        // position itself, which works because the old value is read before the new one is stored.
        const std::uint32_t from =
            (m_echoPos + kTestDelayMaxFrames - delay) % kTestDelayMaxFrames;
        for (std::size_t c = 0; c < channels; ++c) {
            const float y = in[f * channels + c] + feedback * m_echo[from * kGainMaxChannels + c];
            m_echo[m_echoPos * kGainMaxChannels + c] = y;
            out[f * channels + c] = y;
        }
        m_echoPos = (m_echoPos + 1) % kTestDelayMaxFrames;
    }
#elif defined(VEXIL_SURROUND_GAIN_PLUGIN)
    (void)start;
    (void)rate;
    (void)frames;
    // The remainder gives the channel: with six channels, sample 7 is channel 1 of the second
    // frame and is doubled. `channels` must not be zero here; Receive passes at least 1.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = in[i] * static_cast<float>(i % channels + 1);
#else
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int64_t t = start + (rate ? static_cast<std::int64_t>(f) * perSecond / rate : 0);
        // Asked once per frame and applied to all its channels, so a ramp moves smoothly and keeps
        // the channels level with each other.
        const float gain = m_params.At(0, t);
        for (std::size_t c = 0; c < channels; ++c)
            out[f * channels + c] = in[f * channels + c] * gain;
    }
#endif
}

HRESULT CGainFilter::Save(IStream* stream, BOOL) {
    if (!stream)
        return E_POINTER;
    // The layout Load expects: the values in table order, the echo position, then the line if
    // there is one. The two methods have to change together.
    for (std::uint32_t i = 0; i < kParamCount; ++i) {
        float v = 0.0f;
        m_params.Get(i, &v);
        if (HRESULT hr = WriteAll(stream, &v, sizeof v); FAILED(hr))
            return hr;
    }
    // Held across position and line, so that Process cannot advance the echo between the two
    // writes.
    std::lock_guard<std::mutex> hold(m_echoLock);
    if (HRESULT hr = WriteAll(stream, &m_echoPos, sizeof m_echoPos); FAILED(hr))
        return hr;
    return m_echo.empty()
               ? S_OK
               : WriteAll(stream, m_echo.data(), static_cast<ULONG>(m_echo.size() * sizeof(float)));
}

HRESULT CGainFilter::Load(IStream* stream) {
    if (!stream)
        return E_POINTER;
    // Everything is read into locals first, so a stream that ends early leaves the running state
    // as it was.
    float values[kParamCount];
    std::uint32_t pos = 0;
    std::vector<float> echo(kEchoLineSamples);
    HRESULT hr = ReadAll(stream, values, sizeof values);
    if (SUCCEEDED(hr))
        hr = ReadAll(stream, &pos, sizeof pos);
    if (SUCCEEDED(hr) && !echo.empty())
        hr = ReadAll(stream, echo.data(), static_cast<ULONG>(echo.size() * sizeof(float)));
    if (FAILED(hr))
        return hr;
    // The position indexes the line in Process, so it must be below the number of frames the line
    // holds. Builds without a line skip the check, as they never use it.
    if (!echo.empty() && pos >= echo.size() / kGainMaxChannels)
        return E_INVALIDARG;
    // Set clamps, so a saved value outside the parameter's range comes back at the nearest limit.
    for (std::uint32_t i = 0; i < kParamCount; ++i)
        m_params.Set(i, values[i]);
    std::lock_guard<std::mutex> hold(m_echoLock);
    m_echo.swap(echo);
    m_echoPos = pos;
    return S_OK;
}

CGainOutput::CGainOutput(CGainFilter* filter, std::recursive_mutex* lock, HRESULT* status)
    : CBaseOutputPin("CGainOutput", filter, lock, status, u"Out"), m_gain(filter) {}

// The output carries exactly what the input was connected with.
HRESULT CGainOutput::CheckMediaType(const CMediaType* type) {
    if (!m_gain->Input().IsConnected())
        return VFW_E_NOT_CONNECTED;
    return SameMediaType(*type, m_gain->Input().CurrentMediaType()) ? S_OK
                                                                     : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CGainOutput::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_gain->Input().IsConnected())
        return VFW_E_NOT_CONNECTED;
    *type = m_gain->Input().CurrentMediaType();
    return S_OK;
}

HRESULT CGainOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // As many bytes as one input buffer holds.
    IMemAllocator* upstream = nullptr;
    ALLOCATOR_PROPERTIES in{};
    if (SUCCEEDED(m_gain->Input().GetAllocator(&upstream)) && upstream) {
        upstream->GetProperties(&in);
        upstream->Release();
    }
    request->cBuffers = 2;
    // Receive needs an output buffer at least as large as the input block. With no known input
    // size the request falls back to 4096 bytes, and a smaller grant is refused below.
    request->cbBuffer = in.cbBuffer > 0 ? in.cbBuffer : 4096;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr))
        return hr;
    return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

CGainInput::CGainInput(CGainFilter* filter, std::recursive_mutex* lock, HRESULT* status)
    : CBaseInputPin("CGainInput", filter, lock, status, u"In"), m_gain(filter) {}

HRESULT CGainInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK ends here, including success codes such as the S_FALSE a flushing pin
    // returns, so a refused sample is not processed.
    if (hr != S_OK)
        return hr;
    const LONG bytes = sample->GetActualDataLength();
    BYTE* in = nullptr;
    if (FAILED(hr = sample->GetPointer(&in)))
        return hr;
    IMediaSample* out = nullptr;
    if (FAILED(hr = m_gain->Output().GetDeliveryBuffer(&out, nullptr, nullptr, 0)))
        return hr;
    BYTE* dst = nullptr;
    if (out->GetSize() < bytes || FAILED(hr = out->GetPointer(&dst))) {
        out->Release();
        // When the size check failed, hr still holds a success code, so E_FAIL is returned in its
        // place.
        return FAILED(hr) ? hr : E_FAIL;
    }
    const auto count = static_cast<std::size_t>(bytes) / sizeof(float);
    const WAVEFORMATEX* wave = m_gain->Input().CurrentMediaType().WaveFormat();
    const std::size_t channels = wave && wave->nChannels ? wave->nChannels : 1;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Only a full start and stop count as a time stamp; other samples are placed at m_nextStart.
    const bool timed = sample->GetTime(&start, &stop) == S_OK;
    // The samples pass through aligned scratch buffers; they grow once to the largest block.
    if (m_in.size() < count) {
        m_in.resize(count);
        m_out.resize(count);
    }
    std::memcpy(m_in.data(), in, count * sizeof(float));
    m_gain->Process(m_in.data(), m_out.data(), count, channels,
                    timed ? start : m_gain->m_nextStart, wave ? wave->nSamplesPerSec : 0);
    // Tested after Process, so a listening pass still fills the echo line; only the delivery is
    // left out.
    if (m_gain->Listening()) {
        out->Release();
        return S_OK;
    }
    std::memcpy(dst, m_out.data(), count * sizeof(float));
    // Untimed samples carry on from here: 512 frames at 48,000 Hz move the start by 106,666 units,
    // the fraction dropped.
    if (wave && wave->nSamplesPerSec)
        m_gain->m_nextStart = (timed ? start : m_gain->m_nextStart) +
                              static_cast<REFERENCE_TIME>(count / channels) * 10'000'000 /
                                  wave->nSamplesPerSec;
    out->SetActualDataLength(bytes);
    if (timed)
        out->SetTime(&start, &stop);
    // The result from downstream goes back to the sender of the sample, and the filter's own
    // reference to the buffer is given up whatever it was.
    hr = m_gain->Output().Deliver(out);
    out->Release();
    return hr;
}

HRESULT CGainInput::EndOfStream() {
#if defined(VEXIL_DELAY_PLUGIN)
    const WAVEFORMATEX* wave = CurrentMediaType().WaveFormat();
    if (wave && wave->nChannels && !m_gain->Listening()) {
        // The echo rings on over silence.
        const std::size_t channels = wave->nChannels;
        const std::size_t count = static_cast<std::size_t>(kTestDelayTailFrames) * channels;
        IMediaSample* out = nullptr;
        HRESULT hr = m_gain->Output().GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* dst = nullptr;
        // The tail goes out as one block, so the output buffer, sized after the input's, has to
        // hold kTestDelayTailFrames frames; otherwise the call fails and no end of stream is sent.
        if (out->GetSize() < static_cast<LONG>(count * sizeof(float)) ||
            FAILED(hr = out->GetPointer(&dst))) {
            out->Release();
            return FAILED(hr) ? hr : E_FAIL;
        }
        std::vector<float> silence(count, 0.0f);
        if (m_out.size() < count)
            m_out.resize(count);
        // Starting at m_nextStart lets the tail's parameters be read at the times right after the
        // last block.
        m_gain->Process(silence.data(), m_out.data(), count, channels, m_gain->m_nextStart,
                        wave->nSamplesPerSec);
        std::memcpy(dst, m_out.data(), count * sizeof(float));
        out->SetActualDataLength(static_cast<LONG>(count * sizeof(float)));
        hr = m_gain->Output().Deliver(out);
        out->Release();
        if (FAILED(hr))
            return hr;
    }
#endif
    // Sent after the tail, so the echo arrives before the end. With the output unconnected there
    // is no one to tell and the result is S_OK.
    return m_gain->Output().IsConnected() ? m_gain->Output().DeliverEndOfStream() : S_OK;
}

test_plugin_kit::ServerFactory<CGainFilter> g_factory(&g_counts);

}  // namespace

GAIN_PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return g_factory.Get(clsid, PLUGIN_CLSID, riid, out);
}

GAIN_PLUGIN_EXPORT HRESULT DllCanUnloadNow() { return g_counts.CanUnloadNow(); }

GAIN_PLUGIN_EXPORT HRESULT DllRegisterServer() {
    const HRESULT hr =
        test_plugin_kit::RegisterServer(PLUGIN_CLSID, reinterpret_cast<const void*>(&DllRegisterServer));
    // Without a registered server the filter is not listed, as nothing could create it.
    if (FAILED(hr))
        return hr;
    // Listed as an audio effect: audio in, audio out.
    return platform::media::RegisterFilter(PLUGIN_CLSID, PLUGIN_NAME, 0x200000,
                                           {{false, MEDIATYPE_Audio, GUID_NULL},
                                            {true, MEDIATYPE_Audio, GUID_NULL}});
}

GAIN_PLUGIN_EXPORT HRESULT DllUnregisterServer() {
    platform::media::UnregisterFilter(PLUGIN_CLSID);
    return platform::com::UnregisterInprocServer(PLUGIN_CLSID);
}

#if defined(VEXIL_SYNTH_GAIN_PLUGIN)
// The total for the whole library since it was loaded, not for one synth; it is never reset.
GAIN_PLUGIN_EXPORT long VexilTestSynthDisconnects() {
    return g_disconnects.load();
}
#endif
