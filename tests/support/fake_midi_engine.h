// Test doubles for what the data model asks of the sequencer engine: the
// MIDI input port map and device list, the output devices with the events
// sent to them at once, and the audio click objects with their factory. Each
// registers itself for its lifetime. The port lists are set before other
// threads start and only read while they run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/metronome_audio.h"
#include "interfaces/midi_in_ports.h"
#include "interfaces/midi_out_ports.h"
#include "model/events/event.h"
#include "model/project/metronome.h"
#include "model/seq/seq_services.h"
#include "platform/system/text.h"

namespace vexil_test {

class FakeMidiInPorts final : public IMidiInPorts {
public:
    FakeMidiInPorts() { SetMidiInPorts(this); }
    ~FakeMidiInPorts() { SetMidiInPorts(nullptr); }
    FakeMidiInPorts(const FakeMidiInPorts&) = delete;
    FakeMidiInPorts& operator=(const FakeMidiInPorts&) = delete;

    std::vector<MidiInPortEntry> ports;
    std::vector<MidiInDevEntry> devices;

    std::int32_t GetMidiInPortCount() override { return std::int32_t(ports.size()); }
    HRESULT GetMidiInPort(std::int32_t index, MidiInPortEntry* entry) override {
        if (ports.empty())
            return E_FAIL;
        *entry = ports[std::size_t(index) % ports.size()];
        return S_OK;
    }
    HRESULT FindMidiInPortById(std::uint32_t id, MidiInPortEntry* entry) override {
        for (const auto& p : ports) {
            if (p.deviceId == id) {
                *entry = p;
                return S_OK;
            }
        }
        return S_FALSE;
    }
    HRESULT GetMidiInDevList(std::vector<MidiInDevEntry>* out) override {
        *out = devices;
        return S_OK;
    }

    // The inputs of audio tracks, by position.
    std::vector<std::int32_t> trackInputs;
    std::int32_t GetTrackInputCount(CSeq*) override { return std::int32_t(trackInputs.size()); }
    std::int32_t GetTrackInputAt(CSeq*, std::int32_t position) override {
        return position >= 0 && position < std::int32_t(trackInputs.size())
                   ? trackInputs[std::size_t(position)]
                   : -1;
    }
    std::int32_t GetTrackInputPosition(CSeq*, std::int32_t input) override {
        for (std::size_t i = 0; i < trackInputs.size(); ++i)
            if (trackInputs[i] == input)
                return std::int32_t(i);
        return -1;
    }
};

class FakeMidiOutPorts final : public IMidiOutPorts {
public:
    FakeMidiOutPorts() { SetMidiOutPorts(this); }
    ~FakeMidiOutPorts() { SetMidiOutPorts(nullptr); }
    FakeMidiOutPorts(const FakeMidiOutPorts&) = delete;
    FakeMidiOutPorts& operator=(const FakeMidiOutPorts&) = delete;

    struct Sent {
        std::int32_t port;
        std::int32_t channel;
        std::uint8_t kind;
        std::uint8_t program;
        std::uint8_t method;
        std::uint16_t bank;
    };

    std::map<std::int32_t, std::int32_t> availability;  // ports that have a device
    std::vector<Sent> sent;
    std::int32_t portCount = 0;

    HRESULT GetMidiOutDevice(CSeq*, std::int32_t port, std::int32_t* value) override {
        const auto it = availability.find(port);
        if (it == availability.end())
            return S_FALSE;
        *value = it->second;
        return S_OK;
    }
    std::int32_t GetMidiOutPortCount(CSeq*) override { return portCount; }
    std::int32_t hardwareCount = 0;
    std::int32_t GetHardwareMidiOutCount() override { return hardwareCount; }

    // The instrument every port and channel play (null: none), and the
    // (port, channel) last asked for.
    IChannelInstrument* instrument = nullptr;
    std::pair<std::int32_t, std::int32_t> instrumentAsked{-1, -1};
    IChannelInstrument* GetChannelInstrument(CSeq*, std::int32_t port,
                                             std::int32_t channel) override {
        instrumentAsked = {port, channel};
        return instrument;
    }

    // Ports that play a soft synth, and router ports with their outputs.
    std::map<std::int32_t, GUID> synthPorts;
    std::map<std::int32_t, std::vector<std::int32_t>> routers;
    HRESULT GetPortSynthClsid(CSeq*, std::int32_t port, GUID* clsid) override {
        const auto it = synthPorts.find(port);
        if (it == synthPorts.end())
            return S_FALSE;
        *clsid = it->second;
        return S_OK;
    }
    HRESULT GetRouterOutputPorts(CSeq*, std::int32_t port,
                                 std::vector<std::int32_t>* ports) override {
        const auto it = routers.find(port);
        if (it == routers.end())
            return S_FALSE;
        *ports = it->second;
        return S_OK;
    }

    // The usage tables last handed over (and how often), and the properties
    // each port reports.
    std::vector<MidiPortUsage> usage;
    int usageCalls = 0;
    void SetPortUsage(CSeq*, const std::vector<MidiPortUsage>& tables) override {
        usage = tables;
        ++usageCalls;
    }
    // Short messages sent at once, as (port, message).
    // Guarded: the MIDI input side sends while the test thread reads.
    std::vector<std::pair<std::int32_t, std::uint32_t>> shorts;
    std::mutex shortsLock;
    void SendShortToPort(std::int32_t port, std::uint32_t message) override {
        std::lock_guard<std::mutex> hold(shortsLock);
        shorts.emplace_back(port, message);
    }
    std::map<std::int32_t, std::uint32_t> portProperties;
    std::vector<std::int32_t> propertyAsked;
    bool PortHasProperty(CSeq*, std::int32_t port, std::uint32_t property) override {
        propertyAsked.push_back(port);
        const auto it = portProperties.find(port);
        return it != portProperties.end() && (it->second & property) != 0;
    }
    // The tables each port was asked to cache, in the order asked, and the
    // ports that refuse them.
    std::vector<MidiPortUsage> cached;
    std::set<std::int32_t> refusingPorts;
    std::function<void()> whileCaching;
    bool CachePortPatches(CSeq*, std::int32_t port, const MidiPortUsage& tables) override {
        cached.push_back(tables);
        if (whileCaching)
            whileCaching();
        return refusingPorts.count(port) == 0;
    }
    // The numbering's synth and project ports, the identities of port
    // objects, and what went to tracks' outputs and to the destinations.
    std::vector<std::int32_t> synthPortList;
    std::vector<std::int32_t> projectPorts;
    std::map<std::int32_t, GUID> portIdentities;
    std::vector<std::pair<CTrack*, Sent>> trackSends;
    int destinationSends = 0;
    bool IsSynthPort(CSeq*, std::int32_t port) override {
        return std::find(synthPortList.begin(), synthPortList.end(), port) != synthPortList.end();
    }
    bool IsProjectPort(CSeq*, std::int32_t port) override {
        return std::find(projectPorts.begin(), projectPorts.end(), port) != projectPorts.end();
    }
    HRESULT GetPortIdentity(CSeq*, std::int32_t port, GUID* identity) override {
        const auto it = portIdentities.find(port);
        if (it == portIdentities.end())
            return S_FALSE;
        *identity = it->second;
        return S_OK;
    }
    HRESULT SendToTrackOutput(CTrack* track, const CEvent& event) override {
        const std::uint8_t* d = event.GetData();
        trackSends.emplace_back(track, Sent{-1, event.GetChannel(), event.GetKind(), d[0],
                                            event.GetPatchMethod(),
                                            std::uint16_t(d[2] | d[3] << 8)});
        return S_OK;
    }
    HRESULT SendDestinationPatches(CSeq*) override {
        ++destinationSends;
        return S_OK;
    }
    HRESULT SendToPortNow(std::int32_t port, std::int32_t channel, const CEvent& event) override {
        const std::uint8_t* d = event.GetData();
        sent.push_back(Sent{port, channel, event.GetKind(), d[0], event.GetPatchMethod(),
                            std::uint16_t(d[2] | d[3] << 8)});
        return S_OK;
    }
};

// Keeps its own copy of the audio-click values, as the real click object
// does, and counts the copies. Like the real one it leaves the audio-click
// switch alone: that switch is the metronome's own.
class FakeMetronomeAudio final : public IMetronomeAudio {
public:
    explicit FakeMetronomeAudio(int* alive) : m_alive(alive) { ++*m_alive; }

    std::int32_t modes[2] = {7, 8};
    CString firstFile = u"first.wav";
    CString otherFile = u"other.wav";
    std::int32_t firstNote = 70;
    float firstLevel = 50.5f;
    std::int32_t otherNote = 71;
    float otherLevel = 40.25f;
    std::int32_t duration = 120;
    std::int32_t selections[2] = {3, 4};
    int loads = 0;

    void SaveTo(CMetronome* m) override {
        m->m_beatModes[0] = modes[0];
        m->m_beatModes[1] = modes[1];
        m->m_firstBeatFile = firstFile;
        m->m_otherBeatFile = otherFile;
        m->m_firstBeatNote = firstNote;
        m->m_firstBeatLevel = firstLevel;
        m->m_otherBeatNote = otherNote;
        m->m_otherBeatLevel = otherLevel;
        m->m_clickDuration = duration;
        m->m_selections[0] = selections[0];
        m->m_selections[1] = selections[1];
    }
    void LoadFrom(CMetronome* m) override {
        ++loads;
        modes[0] = m->m_beatModes[0];
        modes[1] = m->m_beatModes[1];
        firstFile = m->m_firstBeatFile;
        otherFile = m->m_otherBeatFile;
        firstNote = m->m_firstBeatNote;
        firstLevel = m->m_firstBeatLevel;
        otherNote = m->m_otherBeatNote;
        otherLevel = m->m_otherBeatLevel;
        duration = m->m_clickDuration;
        selections[0] = m->m_selections[0];
        selections[1] = m->m_selections[1];
    }
    void Delete() override {
        --*m_alive;
        delete this;
    }

    // The player operations in order, each with whether a transport pause was on.
    std::vector<std::string> calls;
    std::vector<bool> paused;
    // A sound file of this name counts as missing: the check puts the default in its place.
    CString missingFile = u"gone.wav";
    void Note(std::string call) {
        calls.push_back(std::move(call));
        paused.push_back(GetTransportPauseDepth() > 0);
    }
    HRESULT Apply(ITopologyManager*) override {
        Note("apply");
        return S_OK;
    }
    void SetFirstBeatSound(const CString& file) override {
        firstFile = file;
        Note("first sound " + platform::text::toUtf8(file.str()));
    }
    void SetOtherBeatSound(const CString& file) override {
        otherFile = file;
        Note("other sound " + platform::text::toUtf8(file.str()));
    }
    HRESULT CheckClickFiles() override {
        if (firstFile == missingFile)
            firstFile = u"default.wav";
        if (otherFile == missingFile)
            otherFile = u"default.wav";
        Note("check files");
        return S_OK;
    }
    void SetFirstBeatLevel(float level) override {
        firstLevel = level;
        Note("first level " + std::to_string(static_cast<int>(level)));
    }
    void SetOtherBeatLevel(float level) override {
        otherLevel = level;
        Note("other level " + std::to_string(static_cast<int>(level)));
    }
    void SetClickDuration(std::int32_t ticks) override {
        duration = ticks;
        Note("duration " + std::to_string(ticks));
    }

private:
    ~FakeMetronomeAudio() = default;
    int* m_alive;
};

class FakeMetronomeAudioFactory final : public IMetronomeAudioFactory {
public:
    FakeMetronomeAudioFactory() { SetMetronomeAudioFactory(this); }
    ~FakeMetronomeAudioFactory() { SetMetronomeAudioFactory(nullptr); }
    FakeMetronomeAudioFactory(const FakeMetronomeAudioFactory&) = delete;
    FakeMetronomeAudioFactory& operator=(const FakeMetronomeAudioFactory&) = delete;

    IMetronomeAudio* CreateMetronomeAudio() override {
        ++created;
        return last = new FakeMetronomeAudio(&alive);
    }

    int created = 0;
    int alive = 0;
    FakeMetronomeAudio* last = nullptr;
};

}  // namespace vexil_test
