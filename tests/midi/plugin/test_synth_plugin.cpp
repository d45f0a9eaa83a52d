// A soft synth for the tests, as an in-process server: a filter with one
// input pin and two output pins (the second unnamed), the synth's MIDI face,
// and the registration of an installed soft synth. Its first per-patch query
// answers how many event windows it was fed. Objects hold the library loaded.
#include <atomic>
#include <memory>
#include <mutex>

#include "interfaces/mfx_filters.h"
#include "midi/host/plugin_lists.h"
#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/midi/plugin/test_synth_ids.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<long> g_synthObjects{0};

class SynthPin final : public CBasePin {
public:
    SynthPin(CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* status, const WCHAR* name,
             PIN_DIRECTION dir)
        : CBasePin("SynthPin", filter, lock, status, name, dir) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

class TestSynth final : public CBaseFilter, public IMfxSoftSynth {
public:
    TestSynth()
        : CBaseFilter("TestSynth", &m_lock, CLSID_TestSynth),
          m_in(this, &m_lock, &m_status, u"MIDI", PINDIR_INPUT),
          m_main(this, &m_lock, &m_status, u"Main", PINDIR_OUTPUT),
          m_unnamed(this, &m_lock, &m_status, u"", PINDIR_OUTPUT) {
        g_synthObjects.fetch_add(1);
    }
    ~TestSynth() override { g_synthObjects.fetch_sub(1); }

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
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override {
        CBasePin* pins[] = {&m_in, &m_main, &m_unnamed};
        return n >= 0 && n < 3 ? pins[n] : nullptr;
    }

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
        m_windows.fetch_add(1);
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, std::int32_t) override { return S_OK; }
    HRESULT QueryPatchA(std::int32_t, std::int32_t* result) override {
        *result = m_windows.load();
        return 0;
    }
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
        *names = nullptr;
        return E_NOTIMPL;
    }
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    SynthPin m_in;
    SynthPin m_main;
    SynthPin m_unnamed;
    std::atomic<std::int32_t> m_windows{0};
};

HRESULT CreateTestSynth(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* synth = new (std::nothrow) TestSynth();
    if (!synth)
        return E_OUTOFMEMORY;
    const HRESULT hr = synth->QueryInterface(riid, ppv);
    synth->Release();  // the creator's reference
    return hr;
}

}  // namespace

PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestSynth)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(&CreateTestSynth,
                                                                              &g_synthObjects);
    return factory ? factory->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
}

PLUGIN_EXPORT HRESULT DllCanUnloadNow() {
    return g_synthObjects.load() == 0 ? S_OK : S_FALSE;
}

PLUGIN_EXPORT HRESULT DllRegisterServer() {
    const auto self = platform::modulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow));
    if (self.empty())
        return E_UNEXPECTED;
    HRESULT hr = platform::com::RegisterInprocServer(CLSID_TestSynth, self, u"Both");
    if (FAILED(hr))
        return hr;
    const std::u16string key =
        std::u16string(kSoftSynthKeyPath) + u"\\" + platform::com::formatGuidW(CLSID_TestSynth);
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const std::u16string name = kTestSynthName;
    const LONG rc = RegSetValueExW(h, u"Description", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

PLUGIN_EXPORT HRESULT DllUnregisterServer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::u16string(kSoftSynthKeyPath) + u"\\" +
                                       platform::com::formatGuidW(CLSID_TestSynth))
                                          .c_str());
    const HRESULT hr = platform::com::UnregisterInprocServer(CLSID_TestSynth);
    return FAILED(hr) ? hr : S_OK;
}
