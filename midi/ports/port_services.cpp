#include "midi/ports/port_services.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"

namespace {

// Input ports carry no channel exclusions of their own yet: every channel is taken.
MidiInPortEntry EntryOf(const CMidiInDev& device) {
    return MidiInPortEntry{device.GetDeviceId(), 0};
}

}  // namespace

std::int32_t CMidiPortServices::GetMidiInPortCount() {
    return ::GetMidiInPortCount();
}

HRESULT CMidiPortServices::GetMidiInPort(std::int32_t index, MidiInPortEntry* entry) {
    if (entry == nullptr) {
        return E_POINTER;
    }
    const std::int32_t count = ::GetMidiInPortCount();
    if (count == 0) {
        return E_FAIL;
    }
    const std::int32_t i = ((index % count) + count) % count;
    *entry = EntryOf(*::GetMidiInPort(i));
    return S_OK;
}

HRESULT CMidiPortServices::FindMidiInPortById(std::uint32_t deviceId, MidiInPortEntry* entry) {
    if (entry == nullptr) {
        return E_POINTER;
    }
    const CMidiInDev* device = ::FindMidiInPortById(deviceId);
    if (device == nullptr) {
        return S_FALSE;
    }
    *entry = EntryOf(*device);
    return S_OK;
}

HRESULT CMidiPortServices::GetMidiInDevList(std::vector<MidiInDevEntry>* devices) {
    if (devices == nullptr) {
        return E_POINTER;
    }
    devices->clear();
    for (const CMidiInDev* device : GetMidiInDevices()) {
        devices->push_back({device->GetDeviceId(), device->GetName(), device->GetState()});
    }
    return S_OK;
}

HRESULT CMidiPortServices::GetMidiOutDevice(CSeq* seq, std::int32_t port,
                                            std::int32_t* availability) {
    if (availability == nullptr) {
        return E_POINTER;
    }
    CMidiOutDev* device = port >= 0 ? COutPortEnum(seq).GetPort(port) : nullptr;
    if (device == nullptr) {
        return S_FALSE;
    }
    *availability = device->IsOpen() ? 1 : 0;
    return S_OK;
}

HRESULT CMidiPortServices::SendToPortNow(std::int32_t port, std::int32_t channel,
                                         const CEvent& event) {
    ::SendToPortNow(port, channel, event, 0, 0);
    return S_OK;
}

std::int32_t CMidiPortServices::GetMidiOutPortCount(CSeq* seq) {
    return COutPortEnum(seq).GetCount();
}

std::int32_t CMidiPortServices::GetHardwareMidiOutCount() {
    return ::GetMidiOutPortCount();
}

HRESULT CMidiPortServices::GetPortIdentity(CSeq* seq, std::int32_t port, GUID* identity) {
    if (identity == nullptr) {
        return E_POINTER;
    }
    // Numbers past the end would wrap onto another device: they have no identity.
    const COutPortEnum ports(seq);
    CMidiOutDev* device = port >= 0 && port < ports.GetCount() ? ports.GetPort(port) : nullptr;
    if (device == nullptr) {
        return S_FALSE;
    }
    *identity = device->GetGuid();
    return S_OK;
}

IChannelInstrument* CMidiPortServices::GetChannelInstrument(CSeq* seq, std::int32_t port,
                                                            std::int32_t channel) {
    const COutPortEnum ports(seq);
    if (ports.IsSynthPort(port)) {
        // A synth's per-channel instruments come with the synth's own name
        // lists, which its output device does not offer yet.
        return nullptr;
    }
    return GetPortInstrument(port, channel);
}

void CMidiPortServices::SetPortUsage(CSeq*, const std::vector<MidiPortUsage>& usage) {
    std::map<std::int32_t, MidiPortUsage> tables;
    for (const MidiPortUsage& entry : usage)
        tables[entry.port] = entry;
    const std::lock_guard<std::mutex> hold(m_usageLock);
    m_usage.swap(tables);
}

bool CMidiPortServices::GetPortUsage(std::int32_t port, MidiPortUsage* usage) {
    const std::lock_guard<std::mutex> hold(m_usageLock);
    const auto it = m_usage.find(port);
    if (it == m_usage.end() || usage == nullptr)
        return false;
    *usage = it->second;
    return true;
}

bool CMidiPortServices::PortHasProperty(CSeq* seq, std::int32_t port, std::uint32_t property) {
    const COutPortEnum ports(seq);
    CMidiOutDev* device = port >= 0 && port < ports.GetCount() ? ports.GetPort(port) : nullptr;
    if (device == nullptr)
        return false;
    switch (property) {
    case kMidiPortCachesPatches:
        return device->CanCachePatches();
    case kMidiPortIsFmSynth:
        return device->IsFmSynth();
    default:
        return false;
    }
}

bool CMidiPortServices::CachePortPatches(CSeq* seq, std::int32_t port, const MidiPortUsage& usage) {
    const COutPortEnum ports(seq);
    CMidiOutDev* device = port >= 0 && port < ports.GetCount() ? ports.GetPort(port) : nullptr;
    if (device == nullptr || !device->CanCachePatches())
        return false;
    // The earlier cache goes first, so that programs no track uses any more are not kept.
    std::array<std::uint16_t, 128> patches{};
    std::array<std::uint16_t, 128> keys{};
    device->CachePatches(0, patches.data(), MIDI_UNCACHE);
    device->CacheDrumPatches(0, keys.data(), MIDI_UNCACHE);
    std::copy(std::begin(usage.patches), std::end(usage.patches), patches.begin());
    std::copy(std::begin(usage.drumKeys), std::end(usage.drumKeys), keys.begin());
    const bool programs = device->CachePatches(0, patches.data(), MIDI_CACHE_BESTFIT);
    const bool drums = device->CacheDrumPatches(0, keys.data(), MIDI_CACHE_BESTFIT);
    return programs && drums;
}

void CMidiPortServices::SendShortToPort(std::int32_t port, std::uint32_t message) {
    if (port >= 0 && port < ::GetMidiOutPortCount())
        PortSendShort(port, message);
}

HRESULT CMidiPortServices::SendToTrackOutput(CTrack* track, const CEvent& event) {
    if (track == nullptr)
        return E_POINTER;
    CStrip& strip = track->GetStrip();
    const std::int32_t port = strip.GetOutputPort();
    CMidiOutDev* device = port >= 0 ? COutPortEnum(track->GetSeq()).GetPort(port) : nullptr;
    if (device == nullptr)
        return S_FALSE;
    // As playback shifts a track's notes: by the automated offset plus the
    // strip's own. A strip channel of -1 leaves the event on its own channel.
    SendEventNow(device, strip.channel.load(), event,
                 strip.GetEffectiveKeyOffset() + strip.keyOffset.load(),
                 strip.GetEffectiveVelocityOffset() + strip.velocityOffset.load());
    return S_OK;
}

CMidiPortServices& MidiPortServices() {
    static CMidiPortServices services;
    return services;
}
