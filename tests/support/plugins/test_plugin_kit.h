// What the test plug-in libraries share: the class factory through which the host creates
// their objects, their registration as in-process servers (the soft synths also listed among
// the installed soft synths), and the MIDI face of a soft synth that takes every call and names
// nothing. Header-only, compiled into each library.
#pragma once

#include <cstdint>
#include <string>

#include "midi/host/plugin_lists.h"
#include "platform/com/class_registry.h"
#include "platform/com/server_factory.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"

struct IMfxEventQueue;
struct IMfxDataQueue;
struct IMfxSynthNames;

namespace test_plugin_kit {

// The class factory and counts of a library, shared with the program's own plug-in libraries.
using platform::com::ServerCounts;
using platform::com::ServerFactory;

// Registers `clsid` as an in-process server of the library that holds `anchor` (any address
// inside it).
inline HRESULT RegisterServer(const CLSID& clsid, const void* anchor) {
    const auto self = platform::modulePathOf(anchor);
    if (self.empty())
        return E_UNEXPECTED;
    return platform::com::RegisterInprocServer(clsid, self, u"Both");
}

inline std::u16string SoftSynthListingKey(const CLSID& clsid) {
    return std::u16string(kSoftSynthKeyPath) + u"\\" + platform::com::formatGuidW(clsid);
}

// An in-process server listed among the installed soft synths under its description: the
// only classes a synth rack creates.
inline HRESULT RegisterListedSoftSynth(const CLSID& clsid, const WCHAR* description,
                                       const void* anchor) {
    if (const HRESULT hr = RegisterServer(clsid, anchor); FAILED(hr))
        return hr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, SoftSynthListingKey(clsid).c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const std::u16string text = description;
    const LONG rc = RegSetValueExW(key, u"Description", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

inline HRESULT UnregisterListedSoftSynth(const CLSID& clsid) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, SoftSynthListingKey(clsid).c_str());
    const HRESULT hr = platform::com::UnregisterInprocServer(clsid);
    return FAILED(hr) ? hr : S_OK;
}

// A soft synth's MIDI face that takes every call, plays nothing it is sent and has no names; a
// synth overrides what it answers differently. `Face` is the face itself or a base that
// implements it, such as a ComObject over it.
template <class Face>
class QuietSoftSynth : public Face {
public:
    // The host hands over one reference with its context.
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
};

}  // namespace test_plugin_kit
