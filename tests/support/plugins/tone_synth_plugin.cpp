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
#include "platform/media/base_filter.h"
#include "tests/support/plugins/test_plugin_kit.h"
#include "tests/support/plugins/tone_synth_plugin.h"

#define TONE_SYNTH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

test_plugin_kit::ServerCounts g_toneCounts;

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

// The MIDI face is the kit's quiet one: the tone does not depend on what is played.
class CToneSynth final : public CBaseFilter, public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth> {
public:
    CToneSynth()
        : CBaseFilter("CToneSynth", &m_lock, CLSID_TestToneSynth),
          m_input(this, this, &m_lock, &m_status),
          m_output(this, this, &m_lock, &m_status) {
        g_toneCounts.objects.fetch_add(1);
    }
    ~CToneSynth() override { g_toneCounts.objects.fetch_sub(1); }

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

private:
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

test_plugin_kit::ServerFactory<CToneSynth> g_toneFactory(&g_toneCounts);

}  // namespace

TONE_SYNTH_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return g_toneFactory.Get(clsid, CLSID_TestToneSynth, riid, out);
}

TONE_SYNTH_EXPORT HRESULT DllCanUnloadNow() { return g_toneCounts.CanUnloadNow(); }

TONE_SYNTH_EXPORT HRESULT DllRegisterServer() {
    return test_plugin_kit::RegisterListedSoftSynth(
        CLSID_TestToneSynth, kTestToneSynthName, reinterpret_cast<const void*>(&DllRegisterServer));
}

TONE_SYNTH_EXPORT HRESULT DllUnregisterServer() {
    return test_plugin_kit::UnregisterListedSoftSynth(CLSID_TestToneSynth);
}
