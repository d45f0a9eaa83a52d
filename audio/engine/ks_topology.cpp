/*
 * Sends property requests to a filter for its topology nodes and connections, and to the system
 * audio device for the devices it offers, and turns the answers into lists. A node holds a pointer
 * to the filter that made it and its own id, and hands its property calls back to that filter, so
 * it must not be used after the filter is gone. Node types and connections arrive as one block
 * that is split into items; names, property support and devices are asked for one at a time.
 */
#include "audio/engine/ks_topology.h"

#include <algorithm>

namespace {

// Text of a wide-character answer: up to its first null, at most `limit` characters.
std::u16string AnswerText(const std::vector<char16_t>& answer, std::size_t limit) {
    // An answer without a null is taken whole and then cut: 260 characters with a limit of 259
    // keep the first 259.
    const auto end = std::find(answer.begin(), answer.end(), u'\0');
    std::u16string text(answer.begin(), end);
    if (text.size() > limit) {
        text.resize(limit);
    }
    return text;
}

}  // namespace

// --- nodes

bool CKsNode::GetChannelProperty(std::int32_t channel, const GUID& set, std::uint32_t id,
                                 void* out, std::uint32_t size) {
    return filter_->GetNodeChannelProperty(id_, channel, set, id, out, size);
}

bool CKsNode::SetChannelProperty(std::int32_t channel, const GUID& set, std::uint32_t id,
                                 void* data, std::uint32_t size) {
    return filter_->SetNodeChannelProperty(id_, channel, set, id, data, size);
}

bool CKsNode::GetMultiProperty(const GUID& set, std::uint32_t id,
                               std::vector<std::uint8_t>& block) {
    return filter_->GetNodePropertyMulti(id_, set, id, block);
}

bool CKsNode::SetMultiProperty(const GUID& set, std::uint32_t id,
                               std::vector<std::uint8_t>& block) {
    return filter_->SetNodePropertyMulti(id_, set, id, block);
}

// --- a filter's topology

bool CKsFilter::EnumerateNodes() {
    std::vector<std::uint8_t> list;
    // The result reports only whether this list was answered; a failure in the requests for single
    // nodes does not change it.
    const bool answered = GetPropertyMulti(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, list);
    const KsItems items = KsMultipleItems(list, sizeof(GUID));
    const std::uint32_t count = std::min(items.count, kKsMaxTopologyItems);
    for (std::uint32_t i = 0; i < count; ++i) {
        KSP_NODE request{};
        request.NodeId = i;
        std::vector<char16_t> name(256, u'\0');
        if (!SendProperty(&request, sizeof request, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME,
                          KSPROPERTY_TYPE_GET, name.data(),
                          static_cast<std::uint32_t>(name.size() * sizeof(char16_t)))) {
            // The first node without a name ends the enumeration; the nodes before it stay in the
            // list.
            break;
        }
        auto node = std::make_unique<CKsNode>(this, i, AnswerText(name, name.size()));
        // The block is a plain byte vector, so the GUID is copied out rather than read in place,
        // which would assume its alignment. Node 2 has its type 32 bytes after the first item.
        std::memcpy(&node->type, items.first + i * sizeof(GUID), sizeof(GUID));
        for (std::uint32_t id = 1; id <= kKsNodeAudioProperties; ++id) {
            KSNODEPROPERTY support{};
            support.NodeId = i;
            std::uint32_t access = 0;
            // A basic-support request answers with access flags, not with the property's value.
            // When it fails, both mask bits of this property stay clear.
            if (SendProperty(&support, sizeof support, KSPROPSETID_Audio, id,
                             KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY, &access,
                             sizeof access)) {
                // Ids start at 1, so id 1 takes bit 0 and id 36 takes bit 35. That is beyond 32
                // bits, hence the 64-bit constant before the shift.
                const std::uint64_t bit = std::uint64_t{1} << (id - 1);
                node->getMask |= (access & KSPROPERTY_TYPE_GET) != 0 ? bit : 0;
                node->setMask |= (access & KSPROPERTY_TYPE_SET) != 0 ? bit : 0;
            }
        }
        nodes.push_back(std::move(node));
    }
    return answered;
}

bool CKsFilter::EnumerateConnections() {
    std::vector<std::uint8_t> list;
    const bool answered =
        GetPropertyMulti(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, list);
    const KsItems items = KsMultipleItems(list, sizeof(KSTOPOLOGY_CONNECTION));
    for (std::uint32_t i = 0; i < items.count; ++i) {
        KSTOPOLOGY_CONNECTION c;
        // Copied for the same reason as the node types: the byte block promises no alignment.
        std::memcpy(&c, items.first + i * sizeof c, sizeof c);
        connections.push_back(c);
    }
    return answered;
}

// --- the system audio device

void CSysAudio::ClearLists() {
    CKsFilter::ClearLists();
    // The device list is declared in this class, so the base call cannot clear it.
    devices.clear();
}

bool CSysAudio::EnumeratePins() {
    devices.clear();
    deviceCount_ = 0;
    // With no device to ask about, the result of this query is what the method returns.
    bool last = GetProperty(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_COUNT, &deviceCount_,
                            sizeof deviceCount_);
    if (!last) {
        deviceCount_ = 0;
    }
    // The cap limits the loop but not the stored count: a reported 300 is kept in deviceCount_,
    // while only indexes 0 to 255 are asked for.
    const std::uint32_t count = std::min(deviceCount_, kKsMaxTopologyItems);
    for (std::uint32_t index = 0; index < count; ++index) {
        KSP_SYSAUDIO_DEVICE request{};
        request.DeviceIndex = index;
        std::uint32_t value = index;
        last = SendProperty(&request, sizeof request, KSPROPSETID_Sysaudio,
                            KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE, KSPROPERTY_TYPE_SET, &value,
                            sizeof value);
        std::vector<char16_t> path(260, u'\0');
        std::vector<char16_t> name(260, u'\0');
        const auto bytes = static_cast<std::uint32_t>(path.size() * sizeof(char16_t));
        // Each request starts from a zeroed structure, so nothing left from the previous one is
        // sent along; the index has to be set again.
        request = {};
        request.DeviceIndex = index;
        const bool gotPath = SendProperty(&request, sizeof request, KSPROPSETID_Sysaudio,
                                          KSPROPERTY_SYSAUDIO_DEVICE_INTERFACE_NAME,
                                          KSPROPERTY_TYPE_GET, path.data(), bytes);
        request = {};
        request.DeviceIndex = index;
        last = SendProperty(&request, sizeof request, KSPROPSETID_Sysaudio,
                            KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME, KSPROPERTY_TYPE_GET,
                            name.data(), bytes);
        // A device lacking either text is skipped, so positions in the list can differ from device
        // indexes: if index 1 has no friendly name, devices[1] is the device with index 2. The
        // index is therefore stored in the filter.
        if (gotPath && last) {
            KsDeviceInterface device;
            device.devicePath = AnswerText(path, kKsMaxDeviceText);
            device.friendlyName = AnswerText(name, kKsMaxDeviceText);
            devices.push_back(
                std::make_unique<CSysAudioDeviceFilter>(device, static_cast<std::int32_t>(index)));
        }
    }
    return last;
}
