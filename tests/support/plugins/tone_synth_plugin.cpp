// A soft synth that makes sound, built as a shared library for the tests
// that hear synths through the audio graph: one input pin (the block to
// render into, 1 or 2 float channels) and one stereo float output pin, the
// synth's MIDI face, and the registration of an installed soft synth. Each
// block it receives becomes a tone of the block's length at the song frames
// the block's start time names. Objects hold the library loaded.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "interfaces/mfx_filters.h"
#include "midi/host/plugin_lists.h"
#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/support/plugins/tone_synth_plugin.h"

#define TONE_SYNTH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<long> g_toneObjects{0};
std::atomic<long> g_toneLocks{0};

constexpr std::int64_t kUnitsPerSecond = 10'000'000;

bool IsFloatAudio(const CMediaType* type, int maxChannels) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
        return false;
    const WAVEFORMATEX* wave = type->WaveFormat();
    return wave && wave->wBitsPerSample == 32 && wave->nChannels >= 1 &&
           wave->nChannels <= maxChannels &&
           (wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
            wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE);
}

class CToneSynth;

class CToneOutput final : public CBaseOutputPin {
public:
    CToneOutput(CBaseFilter* filter, CToneSynth* synth, std::recursive_mutex* lock,
                HRESULT* status)
        : CBaseOutputPin("CToneOutput", filter, lock, status, u"Tone"),
          m_synth(synth) {}
    // Stereo only: the host connects it with the channels it asks for and
    // falls back to the other count when refused.
    HRESULT CheckMediaType(const CMediaType* type) override {
        return IsFloatAudio(type, 2) && type->WaveFormat()->nChannels == 2
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CToneSynth* m_synth;
};

class CToneInput final : public CBaseInputPin {
public:
    CToneInput(CBaseFilter* filter, CToneSynth* synth, std::recursive_mutex* lock,
               HRESULT* status)
        : CBaseInputPin("CToneInput", filter, lock, status, u"Render"),
          m_synth(synth) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return IsFloatAudio(type, 2) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    CToneSynth* m_synth;
};

class CToneSynth final : public CBaseFilter, public IMfxSoftSynth {
public:
    CToneSynth()
        : CBaseFilter("CToneSynth", &m_lock, CLSID_TestToneSynth),
          m_input(this, this, &m_lock, &m_status),
          m_output(this, this, &m_lock, &m_status) {
        g_toneObjects.fetch_add(1);
    }
    ~CToneSynth() override { g_toneObjects.fetch_sub(1); }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out && riid == platform::com::uuidof<IMfxSoftSynth>()) {
            *out = static_cast<IMfxSoftSynth*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        if (n == 0)
            return &m_input;
        return n == 1 ? static_cast<CBasePin*>(&m_output) : nullptr;
    }
    CToneInput& Input() { return m_input; }
    CToneOutput& Output() { return m_output; }

    // The MIDI face takes everything: the tone does not depend on it.
    HRESULT Connect(IUnknown* context) override {
        if (!context)
            return E_POINTER;
        context->Release();
        return S_OK;
    }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT OnStart(std::int32_t) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnStop(std::int32_t) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, std::int32_t, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, std::int32_t) override { return S_OK; }
    HRESULT QueryPatchA(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT QueryPatchB(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override { return 0; }
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames** names) override { return None(names); }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames** names) override {
        return None(names);
    }
    HRESULT GetControllerNames(IMfxSynthNames** names) override { return None(names); }
    HRESULT GetRpnNames(IMfxSynthNames** names) override { return None(names); }
    HRESULT GetNrpnNames(IMfxSynthNames** names) override { return None(names); }

private:
    static HRESULT None(IMfxSynthNames** names) {
        if (names)
            *names = nullptr;
        return E_NOTIMPL;
    }
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    CToneInput m_input;
    CToneOutput m_output;
};

HRESULT CToneOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // A stereo block as long as the longest input block, mono input included.
    IMemAllocator* upstream = nullptr;
    ALLOCATOR_PROPERTIES in{};
    if (SUCCEEDED(m_synth->Input().GetAllocator(&upstream)) && upstream) {
        upstream->GetProperties(&in);
        upstream->Release();
    }
    request->cBuffers = 2;
    request->cbBuffer = in.cbBuffer > 0 ? 2 * in.cbBuffer : 8192;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr))
        return hr;
    return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CToneInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    if (!m_synth->Output().IsConnected())
        return S_OK;
    const WAVEFORMATEX* wave = CurrentMediaType().WaveFormat();
    if (!wave || wave->nChannels == 0 || wave->nSamplesPerSec == 0)
        return E_UNEXPECTED;
    const auto frames =
        static_cast<std::size_t>(sample->GetActualDataLength()) / (wave->nChannels * sizeof(float));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    // The first frame's song position, rounded to the nearest frame.
    const std::int64_t first =
        timed ? (start * wave->nSamplesPerSec + kUnitsPerSecond / 2) / kUnitsPerSecond : 0;

    IMediaSample* out = nullptr;
    if (FAILED(hr = m_synth->Output().GetDeliveryBuffer(&out, nullptr, nullptr, 0)))
        return hr;
    const LONG bytes = static_cast<LONG>(frames * 2 * sizeof(float));
    BYTE* dst = nullptr;
    if (out->GetSize() < bytes || FAILED(hr = out->GetPointer(&dst))) {
        out->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    auto* f = reinterpret_cast<float*>(dst);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::int64_t frame = first + static_cast<std::int64_t>(k);
        f[2 * k] = TestToneSynthLeft(frame);
        f[2 * k + 1] = TestToneSynthRight(frame);
    }
    out->SetActualDataLength(bytes);
    if (timed)
        out->SetTime(&start, &stop);
    hr = m_synth->Output().Deliver(out);
    out->Release();
    return hr;
}

HRESULT CToneInput::EndOfStream() {
    return m_synth->Output().IsConnected() ? m_synth->Output().DeliverEndOfStream() : S_OK;
}

class CToneFactory final : public IClassFactory {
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
        g_toneLocks.fetch_add(1);
        return 2;
    }
    ULONG Release() override {
        g_toneLocks.fetch_sub(1);
        return 1;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* synth = new (std::nothrow) CToneSynth();
        if (!synth)
            return E_OUTOFMEMORY;
        const HRESULT hr = synth->QueryInterface(riid, out);
        synth->Release();  // the creator's reference
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? g_toneLocks.fetch_add(1) : g_toneLocks.fetch_sub(1);
        return S_OK;
    }
};

CToneFactory g_toneFactory;

std::u16string ListingKey() {
    return std::u16string(kSoftSynthKeyPath) + u"\\" +
           platform::com::formatGuidW(CLSID_TestToneSynth);
}

}  // namespace

TONE_SYNTH_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_TestToneSynth)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_toneFactory.QueryInterface(riid, out);
}

TONE_SYNTH_EXPORT HRESULT DllCanUnloadNow() {
    return g_toneObjects.load() == 0 && g_toneLocks.load() == 0 ? S_OK : S_FALSE;
}

TONE_SYNTH_EXPORT HRESULT DllRegisterServer() {
    const auto self = platform::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (self.empty())
        return E_UNEXPECTED;
    HRESULT hr = platform::com::RegisterInprocServer(CLSID_TestToneSynth, self, u"Both");
    if (FAILED(hr))
        return hr;
    // Listed among the installed soft synths, which are the only classes a
    // rack creates.
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, ListingKey().c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &h, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const std::u16string name = kTestToneSynthName;
    const LONG rc = RegSetValueExW(h, u"Description", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

TONE_SYNTH_EXPORT HRESULT DllUnregisterServer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ListingKey().c_str());
    const HRESULT hr = platform::com::UnregisterInprocServer(CLSID_TestToneSynth);
    return FAILED(hr) ? hr : S_OK;
}
