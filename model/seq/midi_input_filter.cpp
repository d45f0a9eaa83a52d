/*
 * Decides which MIDI input reaches a track, using a map from device id to a mask with one bit per
 * channel. Edits, queries and saves meet in that map and take the same lock, which is not
 * recursive, so a method must not call another locking method while holding it. The engine's port
 * list is consulted afresh by the operations that concern all inputs, and the map may hold entries
 * for devices that the engine does not list. Saving and loading go through one routine that picks
 * the ports or the name by the tag's version.
 */
#include "model/seq/midi_input_filter.h"

#include <vector>

#include "foundation/persist/persist_ids.h"
#include "interfaces/midi_in_ports.h"
#include "model/seq/seq_services.h"

namespace {

// The device ids of the engine's input port map, in its order.
std::vector<std::uint32_t> EnginePortIds() {
    std::vector<std::uint32_t> ids;
    IMidiInPorts* ports = GetMidiInPorts();
    if (!ports)
        return ids;
    // A port that cannot be read is left out, so the result may be shorter than the port count.
    const std::int32_t n = ports->GetMidiInPortCount();
    for (std::int32_t i = 0; i < n; ++i) {
        MidiInPortEntry entry;
        if (SUCCEEDED(ports->GetMidiInPort(i, &entry)))
            ids.push_back(entry.deviceId);
    }
    return ids;
}

}  // namespace

CMidiInputFilter::CMidiInputFilter() : CZrbPersistObject(persist_ids::kMidiInputFilter.tag()) {}

CMidiInputFilter::CMidiInputFilter(const CMidiInputFilter& other) : CZrbPersistObject(other) {
    // Only the source needs locking, because no other thread can know the new object yet.
    std::lock_guard<std::mutex> hold(other.m_lock);
    m_ports = other.m_ports;
    m_name = other.m_name;
}

CMidiInputFilter& CMidiInputFilter::operator=(const CMidiInputFilter& other) {
    if (this == &other)
        return *this;
    std::map<std::uint32_t, std::uint32_t> ports;
    CString name;
    {
        // The source is copied under its own lock and released before this object's lock is taken.
        // Holding both at once could deadlock when two threads assign a pair of filters to each
        // other.
        std::lock_guard<std::mutex> hold(other.m_lock);
        ports = other.m_ports;
        name = other.m_name;
    }
    SetDirty(const_cast<CMidiInputFilter&>(other).IsDirty() == S_OK);
    std::lock_guard<std::mutex> hold(m_lock);
    // The swap leaves the old entries in the local map, which is destroyed after the lock has been
    // released.
    m_ports.swap(ports);
    m_name = name;
    return *this;
}

// Channel 9 gives 0x200 and -1 gives 0xFFFF. A number outside -1 to 15 gives no bits, so adding or
// removing it leaves the mask as it was.
std::uint32_t CMidiInputFilter::ChannelBits(std::int32_t channel) {
    if (channel == -1)
        return kAllChannels;
    if (channel < 0 || channel > 15)
        return 0;
    return 1u << channel;
}

void CMidiInputFilter::SetChannelMask(std::uint32_t port, std::uint32_t mask) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A mask of 0 still makes an entry, so HasPort stays true for a port that is switched off.
    m_ports[port] = mask & kAllChannels;
}

std::uint32_t CMidiInputFilter::GetChannelMask(std::uint32_t port) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_ports.find(port);
    // The mask is trimmed on reading too, since loading and SetChannelMaskOfAllInputs store it as
    // given.
    return it == m_ports.end() ? 0 : it->second & kAllChannels;
}

void CMidiInputFilter::AddChannel(std::uint32_t port, std::int32_t channel) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ports[port] |= ChannelBits(channel);
}

void CMidiInputFilter::RemoveChannel(std::uint32_t port, std::int32_t channel) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (channel == -1)
        m_ports[port] = 0;
    else
        m_ports[port] &= ~ChannelBits(channel);
}

bool CMidiInputFilter::HasPort(std::uint32_t port) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ports.count(port) != 0;
}

std::size_t CMidiInputFilter::GetPortCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ports.size();
}

void CMidiInputFilter::RemoveAll() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ports.clear();
}

bool CMidiInputFilter::IsAnyPortEnabled() const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [port, mask] : m_ports) {
        if (mask != 0)
            return true;
    }
    return false;
}

bool CMidiInputFilter::IsAllInputs() const {
    // Runs on the MIDI input thread too: it walks the engine's map in place
    // rather than copying it.
    IMidiInPorts* ports = GetMidiInPorts();
    // With no port interface there is nothing left to exclude, so the filter counts as fully open.
    if (!ports)
        return true;
    const std::int32_t n = ports->GetMidiInPortCount();
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::int32_t i = 0; i < n; ++i) {
        MidiInPortEntry entry;
        if (FAILED(ports->GetMidiInPort(i, &entry)))
            continue;
        const auto it = m_ports.find(entry.deviceId);
        // One listed port without an entry is enough to fail: with engine ports 1 and 2, a map
        // holding only port 1 at 0xFFFF gives false.
        if (it == m_ports.end() || (it->second & kAllChannels) != kAllChannels)
            return false;
    }
    return true;
}

bool CMidiInputFilter::Accepts(std::uint32_t port, std::int32_t channel) const {
    // Must come before the lock below, since IsAllInputs takes it as well. When it holds, even a
    // port without an entry is accepted. An edit may fall between the two locks.
    if (IsAllInputs())
        return true;
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return false;
    // For channel -1 this is true when at least one channel of the port is on.
    return (it->second & ChannelBits(channel)) != 0;
}

void CMidiInputFilter::SetChannelMaskOfAllInputs(std::uint32_t mask) {
    // The ids are gathered before locking, so the MIDI input thread waits only for the map writes
    // and not for the engine calls.
    const std::vector<std::uint32_t> ids = EnginePortIds();
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::uint32_t id : ids)
        m_ports[id] = mask;
}

void CMidiInputFilter::EnableAllInputs() {
    const std::vector<std::uint32_t> ids = EnginePortIds();
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::uint32_t id : ids)
        m_ports[id] = kAllChannels;
}

void CMidiInputFilter::ResetToInputPorts() {
    std::vector<MidiInDevEntry> devices;
    if (IMidiInPorts* ports = GetMidiInPorts()) {
        // A failed listing returns before the map is touched, so the user's choice survives.
        if (FAILED(ports->GetMidiInDevList(&devices)))
            return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (const MidiInDevEntry& device : devices) {
        if (device.state == 0)
            m_ports.erase(device.deviceId);
    }
    // Entries of 0x00FF and 0x000F share 0x000F. An empty map leaves the start value, so the
    // present devices get all channels, while a single entry of 0 makes the shared mask 0 and no
    // device is added. Entries for devices that are not listed count as well.
    std::uint32_t shared = kAllChannels;
    for (const auto& [port, mask] : m_ports)
        shared &= mask;
    shared &= kAllChannels;
    if (shared == 0)
        return;
    for (const MidiInDevEntry& device : devices) {
        if (device.state != 0)
            m_ports[device.deviceId] = shared;
    }
}

CString CMidiInputFilter::GetName() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_name;
}

void CMidiInputFilter::SetName(const CString& name) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_name = name;
}

// Version 0 of the tag carries the map and version 1 the name. The map is a 4-byte count followed
// by a 4-byte port and a 4-byte mask per entry, so two entries take 20 bytes.
HRESULT CMidiInputFilter::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0: {
            if (ddx->IsWriting()) {
                // A save works on a snapshot, which keeps count and pairs consistent and holds no
                // lock during stream access.
                std::map<std::uint32_t, std::uint32_t> ports;
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    ports = m_ports;
                }
                std::uint32_t count = static_cast<std::uint32_t>(ports.size());
                if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
                    return hr;
                for (const auto& [key, value] : ports) {
                    std::uint32_t port = key;
                    std::uint32_t mask = value;
                    if (FAILED(hr = ddx->ExchangeBytes(4, &port)) ||
                        FAILED(hr = ddx->ExchangeBytes(4, &mask)))
                        return hr;
                }
                return S_OK;
            }
            std::uint32_t count = 0;
            if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
                return hr;
            // Pair by pair, over what the map already holds.
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t port = 0;
                std::uint32_t mask = 0;
                if (FAILED(hr = ddx->ExchangeBytes(4, &port)) ||
                    FAILED(hr = ddx->ExchangeBytes(4, &mask)))
                    return hr;
                // The lock is taken for each pair and never across a read. If the stream fails
                // midway, the pairs already read stay in the map.
                std::lock_guard<std::mutex> hold(m_lock);
                m_ports[port] = mask;
            }
            return S_OK;
        }
        case 1: {
            // A load overwrites the text, so only a save needs the current name.
            const bool writing = ddx->IsWriting();
            CString name = writing ? GetName() : CString();
            if (FAILED(hr = ddx->ExchangeString(&name)))
                return hr;
            if (!writing)
                SetName(name);
            return S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}
