// A plug-in module as a plug-in author writes it on the plug-in runtime:
// factories and processing objects, entry points that forward to the
// runtime. Only the four entry points leave the module.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "pluginruntime/plugin_interfaces.h"
#include "tests/support/plugins/brindlor_test_plugins.h"

namespace {

bool FloatAudio(const WAVEFORMATEX* format) {
    return format && format->wBitsPerSample == 32 && format->nChannels >= 1 &&
           format->nChannels <= 2 &&
           (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
            format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) &&
           format->nBlockAlign == format->nChannels * 4;
}

// The processing object of both classes; it also takes buffers with their frame position.
class CTestProcessor final : public platform::com::ComObject<CTestProcessor, IInPlaceProcessor2> {
public:
    explicit CTestProcessor(bool synth) : m_synth(synth) {}

    HRESULT GetPages(CAUUID* pages) override {
        if (!pages)
            return E_POINTER;
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }
    HRESULT GetPassCount(std::int32_t* passes) override {
        if (!passes)
            return E_POINTER;
        *passes = 1;
        return S_OK;
    }
    HRESULT BeginPass(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    std::int32_t GetStateSize() override { return m_synth ? 0 : sizeof(float); }
    BOOL GetState(void* buffer, std::int32_t bytes) override {
        if (m_synth || bytes != sizeof(float))
            return FALSE;
        const float gain = m_gain.load();
        std::memcpy(buffer, &gain, sizeof gain);
        return TRUE;
    }
    BOOL SetState(const void* buffer, std::int32_t bytes) override {
        if (m_synth || bytes != sizeof(float))
            return FALSE;
        float gain = 0.0f;
        std::memcpy(&gain, buffer, sizeof gain);
        if (!(gain >= 0.0f && gain <= 4.0f))
            return FALSE;
        m_gain = gain;
        return TRUE;
    }
    BOOL IsInputFormatSupported(const WAVEFORMATEX* format) override { return FloatAudio(format); }
    BOOL SetInputFormat(const WAVEFORMATEX* format) override {
        if (!FloatAudio(format))
            return FALSE;
        m_channels = format->nChannels;
        return TRUE;
    }
    BOOL OnStart() override { return TRUE; }
    BOOL GetTail(void*, std::int32_t, std::int32_t* written) override {
        if (written)
            *written = 0;
        return FALSE;
    }
    BOOL OnStop() override { return TRUE; }
    BOOL Process(void* buffer, std::int32_t frames) override {
        if (frames < 0)
            return FALSE;
        // Every sample of the buffer (frames of up to two channels are whole
        // floats): the buffer's bytes are frames × block align.
        auto* samples = static_cast<float*>(buffer);
        const std::size_t count = static_cast<std::size_t>(frames) * m_channels;
        if (m_synth) {
            std::fill(samples, samples + count, kBrindlorTestSynthLevel);
            return TRUE;
        }
        const float gain = m_gain.load();
        for (std::size_t i = 0; i < count; ++i)
            samples[i] *= gain;
        return TRUE;
    }

    BOOL ProcessAt(std::int64_t, void* buffer, std::int32_t frames) override {
        return Process(buffer, frames);
    }

private:
    // Reached through the processing identifier too.
    HRESULT QueryOtherInterface(REFIID riid, void** out) override {
        if (riid != platform::com::uuidof<IPlugInProcessor>())
            return E_NOINTERFACE;
        *out = static_cast<IInPlaceProcessor*>(this);
        AddRef();
        return S_OK;
    }

    bool m_synth;
    std::atomic<float> m_gain{kBrindlorTestGain};
    std::atomic<std::size_t> m_channels{2};

};

// A new object without a reference for the caller, as the runtime expects.
IUnknown* MakeProcessor(bool synth) {
    auto* object = new (std::nothrow) CTestProcessor(synth);
    return object ? static_cast<IInPlaceProcessor2*>(object) : nullptr;
}

class CGainFactory final : public IInPlaceFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestGain; }
    const WCHAR* GetName() override { return kBrindlorTestGainName; }
    IUnknown* CreateObject() override { return MakeProcessor(false); }
    const char* GetDescription() override { return kBrindlorTestGainDescription; }
    const char* GetHelpFilePath() override { return kBrindlorTestGainHelp; }
    std::uint32_t GetHelpTopic() override { return kBrindlorTestGainTopic; }
};

class CSynthFactory final : public ISynthFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestSynth; }
    const WCHAR* GetName() override { return kBrindlorTestSynthName; }
    IUnknown* CreateObject() override { return MakeProcessor(true); }
    const char* GetDescription() override { return nullptr; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return kBrindlorTestSynthTopic; }
};

CGainFactory g_gainFactory;
CSynthFactory g_synthFactory;

// The module's classes join the runtime's tables as it loads.
struct AddFactoriesOnLoad {
    AddFactoriesOnLoad() {
        CActiveMovieManager::AddFactory(static_cast<IInPlaceFactory*>(&g_gainFactory));
        CActiveMovieManager::AddFactory(static_cast<ISynthFactory*>(&g_synthFactory));
    }
} g_addOnLoad;

}  // namespace

BRINDLOR_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return CActiveMovieManager::GetClassObject(clsid, riid, out);
}

BRINDLOR_MODULE_EXPORT HRESULT DllCanUnloadNow() { return CActiveMovieManager::CanUnloadNow(); }

BRINDLOR_MODULE_EXPORT HRESULT DllRegisterServer() {
    return CActiveMovieManager::RegisterServer(&g_gainFactory);
}

BRINDLOR_MODULE_EXPORT HRESULT DllUnregisterServer() {
    return CActiveMovieManager::UnregisterServer();
}
