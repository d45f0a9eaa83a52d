// Test double of the audio configuration: a fader law that tests set, with
// the refusal of laws outside 0..2, and a switch that makes the read fail.
// One thread.
#pragma once

#include <cstdint>

#include "interfaces/aud_config.h"

namespace vexil_test {

class FakeAudConfig final : public IAudConfig {
public:
    HRESULT GetFaderLaw(std::int32_t* law) override {
        if (failReads)
            return E_FAIL;
        *law = faderLaw;
        return S_OK;
    }
    HRESULT SetFaderLaw(std::int32_t law) override {
        if (law < 0 || law > 2)
            return E_INVALIDARG;
        faderLaw = law;
        return S_OK;
    }

    std::int32_t faderLaw = 0;
    bool failReads = false;
};

}  // namespace vexil_test
