// IMidiInPorts: what the data model asks of the sequencer engine's MIDI
// input side: the input port map (device id and the channels a port leaves
// out) and the list of input devices with their state words. The engine
// implements it and registers it at start-up; the MIDI input thread and the
// user-interface thread may call it at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

struct MidiInPortEntry {
    std::uint32_t deviceId = 0;
    std::uint16_t excludedChannels = 0;  // bit n: the port leaves channel n out
};

struct MidiInDevEntry {
    std::uint32_t deviceId = 0;
    std::u16string name;
    std::uint32_t state = 0;  // 0 when the entry is created
};

class IMidiInPorts {
public:
    virtual std::int32_t GetMidiInPortCount() = 0;
    // The entry at index modulo the count; E_FAIL when there are no ports.
    virtual HRESULT GetMidiInPort(std::int32_t index, MidiInPortEntry* entry) = 0;
    // S_FALSE, entry untouched, when no port has the device id.
    virtual HRESULT FindMidiInPortById(std::uint32_t deviceId, MidiInPortEntry* entry) = 0;
    // Replaces the contents of `devices` with the engine's input devices.
    virtual HRESULT GetMidiInDevList(std::vector<MidiInDevEntry>* devices) = 0;

protected:
    ~IMidiInPorts() = default;
};
