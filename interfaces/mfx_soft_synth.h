// IMfxSoftSynth: the soft-synth face of a plug-in filter. Only the leading
// operations the host calls are declared here, in the published order; the
// later slots are appended when a caller needs them.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IMfxSoftSynth : IUnknown {
    VEXIL_INTERFACE_ID(IMfxSoftSynth, "5BBDF239-3046-4DAA-8ADD-3B9373545B74");
    virtual HRESULT Connect(IUnknown* context) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT OnStart(std::int64_t time) = 0;
    virtual HRESULT OnLoop(std::int64_t restart, std::int64_t stop) = 0;
    virtual HRESULT OnStop(std::int64_t time) = 0;

protected:
    ~IMfxSoftSynth() = default;
};
