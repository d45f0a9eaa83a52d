// Test double of the audio configuration as the level conversions read it:
// the volume method (the fader law, 0..2) that tests set, with the refusal of
// methods outside that range, and a switch that makes the read fail. Every
// other setting answers E_NOTIMPL. A stack object: counting does nothing.
// One thread.
#pragma once

#include <cstdint>

#include "tests/support/fake_aud_engine.h"

namespace vexil_test {

class FakeAudConfig final : public FakeAudConfigBase {
public:
    FakeAudConfig() : FakeAudConfigBase(nullptr) {}

    HRESULT QueryInterface(REFIID /*riid*/, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT GetVolumeMethod(std::int32_t* method) override {
        if (failReads)
            return E_FAIL;
        *method = faderLaw;
        return S_OK;
    }
    HRESULT SetVolumeMethod(std::int32_t method) override {
        if (method < 0 || method > 2)
            return E_INVALIDARG;
        faderLaw = method;
        return S_OK;
    }

    std::int32_t faderLaw = 0;
    bool failReads = false;
};

}  // namespace vexil_test
