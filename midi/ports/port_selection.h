// The MIDI ports the user selected: the open inputs and outputs in numbered lists,
// their selection in "ZRBSEQ.INI", Local Control at start and stop, short sends by
// port number and single events sent at once (previews, dialogs).
// Threads: everything runs on the user-interface thread while the transport is
// paused, except the getters, which the pump and the input thread also call. The
// input map is locked because the input thread finds ports by id while the user
// interface may reopen inputs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"

class CEvent;
class CMidiInDev;
class CMidiOutDev;

// What the selection asks of its neighbours around a change of ports: stopping and
// restarting system-exclusive input and echo, and the active project re-applying
// its sync output ports. Unset hooks do nothing.
struct PortSelectionHooks {
    void (*stopSysxInput)() = nullptr;
    void (*startSysxInput)() = nullptr;
    void (*stopSysxEcho)() = nullptr;
    void (*startSysxEcho)() = nullptr;
    void (*reapplySyncPorts)() = nullptr;
};
void SetPortSelectionHooks(const PortSelectionHooks& hooks);

// Inputs.
bool InitMidiInputs();
std::int32_t LoadMidiInputSelection();
void CloseAllMidiInputs();
std::int32_t OpenMidiInputByName(const std::u16string& name);
void SaveMidiInputSelection();
void DeleteMidiInputs();
std::int32_t GetMidiInPortCount();
CMidiInDev* GetMidiInPort(std::int32_t i);
CMidiInDev* FindMidiInPortById(std::uint32_t id);
std::int32_t FindMidiInPortByGuid(const GUID& guid, CMidiInDev** port, std::int32_t* index);

// Outputs.
bool InitMidiOutputs();
void FinishMidiOutputs();
std::int32_t LoadMidiOutputSelection();
void CloseAllMidiOutputs();
std::int32_t OpenMidiOutputByName(const std::u16string& name);
void SaveMidiOutputSelection();
std::int32_t GetMidiOutPortCount();
CMidiOutDev* GetMidiOutPort(std::int32_t i);
std::int32_t FindMidiOutPortIndex(const CMidiOutDev* port);
std::u16string GetMidiOutPortName(std::int32_t i);
void PortSendShort(std::int32_t i, std::uint32_t message);
void PortSendShort2(std::int32_t i, std::uint32_t message, std::uint8_t byte1);
void PortSendShort3(std::int32_t i, std::uint32_t message, std::uint8_t byte1, std::uint8_t byte2);
void StopSysxEcho();
void StartSysxEcho();

// Single events at once. A channel of -1 keeps the event's own channel.
void SendEventNow(CMidiOutDev* device, std::int32_t channel, const CEvent& event,
                  std::int32_t keyOffset, std::int32_t velocityOffset);
void SendToPortNow(std::int32_t port, std::int32_t channel, const CEvent& event,
                   std::int32_t keyOffset, std::int32_t velocityOffset);
