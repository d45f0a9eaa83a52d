// A whole MIDI parameter connection made of the shared base alone: the engine
// notifications answer S_OK, and the protected fields can be read. For the
// tests of the base; test thread only.
#pragma once

#include "midi/connections/base_midi_connection.h"

namespace vexil_test {

// The base needs only the engine notifications to be a whole connection.
class McConnection final : public CBaseMidiConnection {
public:
    McConnection() = default;
    bool failAttributes = false;

    HRESULT GetParameterAttributes(GUID* type, std::uint32_t* number) override {
        return failAttributes ? E_FAIL : CBaseMidiConnection::GetParameterAttributes(type, number);
    }
    HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
    HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
    HRESULT OnNotify(double) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }
    HRESULT OnReset() override { return S_OK; }
    HRESULT OnAddEnvelope(std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                          std::int64_t) override {
        return S_OK;
    }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT OnInitRecord() override { return S_OK; }
    HRESULT OnEndRecord() override { return S_OK; }
    HRESULT OnPunchIn(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnPunchOut(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

    std::int32_t Toggle() const { return m_toggleValue; }
    double DeadZone() const { return m_deadZone; }
    std::int32_t MinLevel() const { return m_minLevel; }
    std::int32_t MaxLevel() const { return m_maxLevel; }
};

}  // namespace vexil_test
