// A MIDI effect that does nothing and answers S_OK everywhere: a base for
// test and benchmark effects that override only what they exercise.
#pragma once

#include "interfaces/mfx_filters.h"
#include "platform/com/unknown.h"

namespace vexil_test {

template <class Derived>
class NullMfxEffect : public platform::com::ComObject<Derived, IMfxEventFilter> {
public:
    HRESULT Connect(IUnknown*) override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue*, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
};

}  // namespace vexil_test
