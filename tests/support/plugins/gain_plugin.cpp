// A small audio plug-in built as a shared library for the hosting tests: one
// float input pin and one float output pin (1 or 2 channels), which scales
// every sample by a fixed gain inside Receive and delivers the result in a
// buffer of the allocator its output pin was given. It registers its class
// as an in-process server and unloads once no object or lock remains.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "platform/media/filter_mapper.h"
#include "platform/system/dynlib.h"
#include "tests/support/plugins/gain_plugin.h"

#define GAIN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Built a second time with VEXIL_SURROUND_GAIN_PLUGIN as the surround-aware
// variant: 1 to 8 channels, channel k scaled by k + 1.
#ifdef VEXIL_SURROUND_GAIN_PLUGIN
#define PLUGIN_CLSID CLSID_TestSurroundGainPlugin
#define PLUGIN_NAME u"Vexil Test Surround Gain"
constexpr int kGainMaxChannels = kTestSurroundGainMaxChannels;
#else
#define PLUGIN_CLSID CLSID_TestGainPlugin
#define PLUGIN_NAME u"Vexil Test Gain"
constexpr int kGainMaxChannels = 2;
#endif

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

class CGainFilter;

// 32-bit float audio of one or two channels.
HRESULT CheckGainType(const CMediaType* type) {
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

private:
    CGainFilter* m_gain;
};

class CGainFilter final : public CBaseFilter {
public:
    CGainFilter()
        : CBaseFilter("CGainFilter", &m_filterLock, PLUGIN_CLSID),
          m_input(this, &m_filterLock, &m_status),
          m_output(this, &m_filterLock, &m_status) {
        g_objects.fetch_add(1);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        if (n == 0)
            return &m_input;
        return n == 1 ? static_cast<CBasePin*>(&m_output) : nullptr;
    }
    CGainInput& Input() { return m_input; }
    CGainOutput& Output() { return m_output; }

private:
    ~CGainFilter() override { g_objects.fetch_sub(1); }

    std::recursive_mutex m_filterLock;
    HRESULT m_status = S_OK;
    CGainInput m_input;
    CGainOutput m_output;
};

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
        return FAILED(hr) ? hr : E_FAIL;
    }
    const auto count = static_cast<std::size_t>(bytes) / sizeof(float);
#ifdef VEXIL_SURROUND_GAIN_PLUGIN
    const std::size_t channels = m_gain->Input().CurrentMediaType().WaveFormat()->nChannels;
#endif
    for (std::size_t i = 0; i < count; ++i) {
        float v = 0.0f;
        std::memcpy(&v, in + i * sizeof(float), sizeof v);
#ifdef VEXIL_SURROUND_GAIN_PLUGIN
        v *= static_cast<float>(i % channels + 1);
#else
        v *= kTestGainPluginGain;
#endif
        std::memcpy(dst + i * sizeof(float), &v, sizeof v);
    }
    out->SetActualDataLength(bytes);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (sample->GetTime(&start, &stop) == S_OK)
        out->SetTime(&start, &stop);
    hr = m_gain->Output().Deliver(out);
    out->Release();
    return hr;
}

class CGainFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == platform::com::uuidof<IClassFactory>()) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        g_locks.fetch_add(1);
        return 2;
    }
    ULONG Release() override {
        g_locks.fetch_sub(1);
        return 1;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* filter = new (std::nothrow) CGainFilter();
        if (!filter)
            return E_OUTOFMEMORY;
        const HRESULT hr = filter->QueryInterface(riid, out);
        filter->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? g_locks.fetch_add(1) : g_locks.fetch_sub(1);
        return S_OK;
    }
};

CGainFactory g_factory;

}  // namespace

GAIN_PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != PLUGIN_CLSID)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, out);
}

GAIN_PLUGIN_EXPORT HRESULT DllCanUnloadNow() {
    return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

GAIN_PLUGIN_EXPORT HRESULT DllRegisterServer() {
    const HRESULT hr = platform::com::RegisterInprocServer(
        PLUGIN_CLSID,
        platform::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)), u"Both");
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
