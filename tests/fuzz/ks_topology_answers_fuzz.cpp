// A filter's topology and the system audio device's devices read over arbitrary answers: the
// input is cut into the node list, the connection list, the names of up to four nodes, one
// property-support answer, the device count and the two names of up to three devices. Whatever
// the answers hold, nothing is read outside them, and what is kept stays within its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/engine/ks_topology.h"
#include "tests/support/fake_ks_access.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vexil::test::FakeKsAnswer;
    constexpr std::uint32_t kGet = KSPROPERTY_TYPE_GET;
    const std::vector<std::uint8_t> nodeList = vexil::test::KsTakeAnswer(data, size);
    const std::vector<std::uint8_t> connectionList = vexil::test::KsTakeAnswer(data, size);
    vexil::test::FakeKsFilterSpec spec;
    spec.name = u"Fuzzed";
    spec.pins.clear();
    spec.answers.push_back({KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, kGet, 0, nodeList});
    spec.answers.push_back(
        {KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, kGet, 0, connectionList});
    for (std::uint32_t node = 0; node < 4; ++node) {
        spec.answers.push_back({KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, node,
                                vexil::test::KsTakeAnswer(data, size)});
    }
    spec.answers.push_back({KSPROPSETID_Audio, 1,
                            KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY, 0,
                            vexil::test::KsTakeAnswer(data, size)});
    spec.answers.push_back(
        {KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_COUNT, kGet, 0, vexil::test::KsTakeAnswer(data, size)});
    for (std::uint32_t device = 0; device < 3; ++device) {
        spec.answers.push_back({KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE,
                                KSPROPERTY_TYPE_SET, device, {}});
        spec.answers.push_back({KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_INTERFACE_NAME,
                                kGet, device, vexil::test::KsTakeAnswer(data, size)});
        spec.answers.push_back({KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME,
                                kGet, device, vexil::test::KsTakeAnswer(data, size)});
    }

    vexil::test::FakeKsAccess fake;
    Require(LoadKernelStreamingLibraries());
    fake.filters.push_back(spec);
    const KsDeviceInterface iface = fake.EnumerateInterfaces(KSCATEGORY_AUDIO).back();

    CTopologyFilter topology(iface);
    Require(topology.Open());
    topology.EnumerateNodes();
    topology.EnumerateConnections();
    std::uint32_t listed = 0;
    if (nodeList.size() >= 8) {
        std::memcpy(&listed, nodeList.data() + 4, 4);
    }
    Require(topology.nodes.size() <= std::min<std::size_t>(listed, kKsMaxTopologyItems));
    for (const auto& node : topology.nodes) {
        Require(node->Name().size() <= 256);
    }
    Require(topology.connections.size() * sizeof(KSTOPOLOGY_CONNECTION) <= connectionList.size());

    CSysAudio sys(iface);
    Require(sys.Open());
    sys.EnumeratePins();
    Require(sys.devices.size() <= std::min<std::size_t>(sys.DeviceCount(), 3));
    for (const auto& device : sys.devices) {
        Require(device->Interface().devicePath.size() <= kKsMaxDeviceText);
        Require(device->Interface().friendlyName.size() <= kKsMaxDeviceText);
        Require(device->DeviceIndex() >= 0 && device->DeviceIndex() < 3);
    }
    return 0;
}
