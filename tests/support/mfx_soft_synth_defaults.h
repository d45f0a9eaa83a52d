// The soft-synth face for test filters that only care about a few of its
// operations: the context is taken (its reference let go), the transport
// and events are accepted, and the synth has no names to hand out. A test
// filter derives from it and overrides what it watches.
#pragma once

#include <cstdint>

#include "interfaces/mfx_filters.h"

namespace vexil_test {

class MfxSoftSynthDefaults : public IMfxSoftSynth {
public:
    HRESULT Connect(IUnknown* context) override {
        if (context)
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
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames** names) override { return NoNames(names); }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames** names) override {
        return NoNames(names);
    }
    HRESULT GetControllerNames(IMfxSynthNames** names) override { return NoNames(names); }
    HRESULT GetRpnNames(IMfxSynthNames** names) override { return NoNames(names); }
    HRESULT GetNrpnNames(IMfxSynthNames** names) override { return NoNames(names); }

protected:
    ~MfxSoftSynthDefaults() = default;

private:
    static HRESULT NoNames(IMfxSynthNames** names) {
        if (!names)
            return E_POINTER;
        *names = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace vexil_test
