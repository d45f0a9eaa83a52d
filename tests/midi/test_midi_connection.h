// A whole MIDI parameter connection made of the shared base alone: the engine
// notifications answer S_OK, and the protected fields can be read. For the
// tests of the base; test thread only.
#pragma once

#include "midi/connections/base_midi_connection.h"
#include "midi/connections/passive_notifications.h"

namespace vexil_test {

class McConnection final : public CPassiveNotifications<CBaseMidiConnection> {
public:
    McConnection() = default;
    bool failAttributes = false;

    HRESULT GetParameterAttributes(GUID* type, std::uint32_t* number) override {
        return failAttributes ? E_FAIL : CBaseMidiConnection::GetParameterAttributes(type, number);
    }

    std::int32_t Toggle() const { return m_toggleValue; }
    double DeadZone() const { return m_deadZone; }
    std::int32_t MinLevel() const { return m_minLevel; }
    std::int32_t MaxLevel() const { return m_maxLevel; }
};

}  // namespace vexil_test
