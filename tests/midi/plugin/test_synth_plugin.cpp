// A soft synth for the tests, as an in-process server: a filter with one
// input pin and two output pins (the second unnamed), the synth's MIDI face,
// and the registration of an installed soft synth. Its first per-patch query
// answers how many event windows it was fed. Objects hold the library loaded.
#include <atomic>
#include <memory>
#include <mutex>

#include "interfaces/mfx_filters.h"
#include "platform/media/base_filter.h"
#include "tests/midi/plugin/test_synth_ids.h"
#include "tests/support/plugins/test_plugin_kit.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

test_plugin_kit::ServerCounts g_synthCounts;

class SynthPin final : public CBasePin {
public:
    SynthPin(CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* status, const WCHAR* name,
             PIN_DIRECTION dir)
        : CBasePin("SynthPin", filter, lock, status, name, dir) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

// The kit's quiet MIDI face, but for the event windows it counts.
class TestSynth final : public CBaseFilter, public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth> {
public:
    TestSynth()
        : CBaseFilter("TestSynth", &m_lock, CLSID_TestSynth),
          m_in(this, &m_lock, &m_status, u"MIDI", PINDIR_INPUT),
          m_main(this, &m_lock, &m_status, u"Main", PINDIR_OUTPUT),
          m_unnamed(this, &m_lock, &m_status, u"", PINDIR_OUTPUT) {
        g_synthCounts.objects.fetch_add(1);
    }
    ~TestSynth() override { g_synthCounts.objects.fetch_sub(1); }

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

    HRESULT OnEvents(std::int32_t, std::int32_t, std::int32_t, IMfxEventQueue*) override {
        m_windows.fetch_add(1);
        return S_OK;
    }
    HRESULT QueryPatchA(std::int32_t, std::int32_t* result) override {
        *result = m_windows.load();
        return 0;
    }

private:
    std::recursive_mutex m_lock;
    HRESULT m_status = S_OK;
    SynthPin m_in;
    SynthPin m_main;
    SynthPin m_unnamed;
    std::atomic<std::int32_t> m_windows{0};
};

test_plugin_kit::ServerFactory<TestSynth> g_synthFactory(&g_synthCounts);

}  // namespace

PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return g_synthFactory.Get(rclsid, CLSID_TestSynth, riid, ppv);
}

PLUGIN_EXPORT HRESULT DllCanUnloadNow() { return g_synthCounts.CanUnloadNow(); }

PLUGIN_EXPORT HRESULT DllRegisterServer() {
    return test_plugin_kit::RegisterListedSoftSynth(
        CLSID_TestSynth, kTestSynthName, reinterpret_cast<const void*>(&DllCanUnloadNow));
}

PLUGIN_EXPORT HRESULT DllUnregisterServer() {
    return test_plugin_kit::UnregisterListedSoftSynth(CLSID_TestSynth);
}
