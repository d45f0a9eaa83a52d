// What the data model asks of the engine's MIDI ports (IMidiInPorts, IMidiOutPorts),
// answered from the selected port lists. One object for the process, registered with
// the data model at start-up. Threads: as the port lists' getters.
#pragma once

#include <map>
#include <mutex>
#include <vector>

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
    std::int32_t GetHardwareMidiOutCount() override;
    // The device GUID of the port's output device, so that a track finds its device again
    // after the ports were reordered.
    HRESULT GetPortIdentity(CSeq* seq, std::int32_t port, GUID* identity) override;
    // A soft-synth port answers its synth's own instrument for the channel
    // (none yet); any other port the instrument assigned to the port and channel.
    IChannelInstrument* GetChannelInstrument(CSeq* seq, std::int32_t port,
                                             std::int32_t channel) override;
    void SetPortUsage(CSeq* seq, const std::vector<MidiPortUsage>& usage) override;
    // kMidiPortCachesPatches and kMidiPortIsFmSynth, as the port's device reports them.
    bool PortHasProperty(CSeq* seq, std::int32_t port, std::uint32_t property) override;
    // Through the port's device: its caches released, then the tables cached with best fit.
    bool CachePortPatches(CSeq* seq, std::int32_t port, const MidiPortUsage& usage) override;
    void SendShortToPort(std::int32_t port, std::uint32_t message) override;
    HRESULT SendToTrackOutput(CTrack* track, const CEvent& event) override;

    // The usage table of a port (any thread); false when no track uses it.
    bool GetPortUsage(std::int32_t port, MidiPortUsage* usage);

private:
    std::mutex m_usageLock;
    std::map<std::int32_t, MidiPortUsage> m_usage;
};

CMidiPortServices& MidiPortServices();
