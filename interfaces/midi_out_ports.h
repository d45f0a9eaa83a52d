// IMidiOutPorts: what the data model asks of the sequencer engine's MIDI
// output side: the availability word of a port's output device and sending
// one event at once. The engine implements it and registers it at start-up;
// called on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class CEvent;
class CSeq;
class CTrack;

// The instrument definition that a port and channel play, as far as a drum
// map made from a track needs it: the names of a patch's notes.
class IChannelInstrument {
public:
    // Whether the instrument names the notes of that bank and patch.
    virtual bool HasNoteNames(std::int32_t bank, std::int32_t patch) = 0;
    // The name of one note of that bank and patch; false when it has none.
    virtual bool GetNoteName(std::int32_t bank, std::int32_t patch, std::int32_t note,
                             std::u16string* name) = 0;

protected:
    ~IChannelInstrument() = default;
};

// What one output port of a project is used for, gathered from the tracks that
// play on it: the channels in use (bit c for channel c + 1), for each program
// the channels that select it, and for each key the channels that play it as
// a drum note (only channel 10, bit 9, is gathered). The word arrays have the
// shape of a device's patch and drum-key caches.
struct MidiPortUsage {
    std::int32_t port = -1;
    std::uint16_t channels = 0;
    std::uint16_t patches[128] = {};
    std::uint16_t drumKeys[128] = {};
};

// The properties a MIDI output port can be asked about.
enum MidiPortProperty : std::uint32_t {
    kMidiPortCachesPatches = 1,  // the device keeps a patch cache
    kMidiPortIsFmSynth = 2,      // an FM synthesizer
};

class IMidiOutPorts {
public:
    // S_OK with the device's availability word (for a hardware port, whether
    // it is open); S_FALSE when the project has no output device on the port.
    virtual HRESULT GetMidiOutDevice(CSeq* seq, std::int32_t port, std::int32_t* availability) = 0;
    // Resolves the port on the active project and sends the event on the
    // channel at once.
    virtual HRESULT SendToPortNow(std::int32_t port, std::int32_t channel, const CEvent& event) = 0;
    // The number of the project's MIDI output ports (hardware, then soft
    // synths and the project's own ports).
    virtual std::int32_t GetMidiOutPortCount(CSeq* seq) = 0;
    // S_OK with the synth's class when the port plays a soft synth of the
    // project's rack; S_FALSE otherwise.
    virtual HRESULT GetPortSynthClsid(CSeq*, std::int32_t, GUID*) { return S_FALSE; }
    // S_OK with the output ports of a project router port (a drum map);
    // S_FALSE when the port is not a router.
    virtual HRESULT GetRouterOutputPorts(CSeq*, std::int32_t, std::vector<std::int32_t>*) {
        return S_FALSE;
    }

    // The hardware MIDI outputs, numbered first; the rack's synth ports
    // follow them.
    virtual std::int32_t GetHardwareMidiOutCount() { return 0; }
    // The instrument a port and channel of the project play: a soft synth's
    // target for that channel, else the instrument assigned to them; null
    // when there is none. Owned by the engine.
    virtual IChannelInstrument* GetChannelInstrument(CSeq*, std::int32_t, std::int32_t) {
        return nullptr;
    }
    // Replaces the engine's usage tables with the project's (one entry per
    // port that a track uses, in port order).
    virtual void SetPortUsage(CSeq*, const std::vector<MidiPortUsage>&) {}
    // Whether the project's output port reports the property.
    virtual bool PortHasProperty(CSeq*, std::int32_t, std::uint32_t) { return false; }
    // Releases the port's patch and drum-key caches, then caches the
    // tables' programs and drum keys with the best-fit request; true when
    // the device kept both tables as asked. Asked only of ports that report
    // kMidiPortCachesPatches, so a side without such ports refuses.
    virtual bool CachePortPatches(CSeq*, std::int32_t, const MidiPortUsage&) { return false; }
    // Sends a short message (status and two data bytes in the low three
    // bytes) to a hardware output port at once.
    virtual void SendShortToPort(std::int32_t, std::uint32_t) {}

    // The project's output-port numbering: soft-synth ports and the
    // project's own (router) ports.
    virtual bool IsSynthPort(CSeq*, std::int32_t) { return false; }
    virtual bool IsProjectPort(CSeq*, std::int32_t) { return false; }
    // S_OK with the identity of the port object at an index; S_FALSE when
    // the numbering has no object there.
    virtual HRESULT GetPortIdentity(CSeq*, std::int32_t, GUID*) { return S_FALSE; }
    // Sends an event at once to a track's output port and channel (the
    // track's channel when it forces one, else the event's), with the
    // track's key and velocity offsets, as its playback would: S_OK when
    // sent, S_FALSE when the track's port reaches no device.
    virtual HRESULT SendToTrackOutput(CTrack* track, const CEvent& event) = 0;
    // The project host's destinations send their stored banks and patches.
    virtual HRESULT SendDestinationPatches(CSeq*) { return S_FALSE; }

protected:
    ~IMidiOutPorts() = default;
};
