// What the data model asks of the engine's MIDI ports (IMidiInPorts, IMidiOutPorts),
// answered from the selected port lists. One object for the process, registered with
// the data model at start-up. Threads: as the port lists' getters.
#pragma once

#include "interfaces/midi_in_ports.h"
#include "interfaces/midi_out_ports.h"

class CMidiPortServices final : public IMidiInPorts, public IMidiOutPorts {
public:
    // IMidiInPorts.
    std::int32_t GetMidiInPortCount() override;
    HRESULT GetMidiInPort(std::int32_t index, MidiInPortEntry* entry) override;
    HRESULT FindMidiInPortById(std::uint32_t deviceId, MidiInPortEntry* entry) override;
    HRESULT GetMidiInDevList(std::vector<MidiInDevEntry>* devices) override;

    // IMidiOutPorts.
    HRESULT GetMidiOutDevice(CSeq* seq, std::int32_t port, std::int32_t* availability) override;
    HRESULT SendToPortNow(std::int32_t port, std::int32_t channel, const CEvent& event) override;
    std::int32_t GetMidiOutPortCount(CSeq* seq) override;
};

CMidiPortServices& MidiPortServices();
