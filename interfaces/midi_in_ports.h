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

class CSeq;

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
    // The project's inputs of audio tracks in the program's numbering (audio
    // inputs, then the rack's synth outputs as -2 - k): how many there are,
    // the input index at a position and the position of an input index (-1
    // when it has none).
    virtual std::int32_t GetTrackInputCount(CSeq*) { return 0; }
    virtual std::int32_t GetTrackInputAt(CSeq*, std::int32_t) { return -1; }
    virtual std::int32_t GetTrackInputPosition(CSeq*, std::int32_t) { return -1; }

protected:
    ~IMidiInPorts() = default;
};
