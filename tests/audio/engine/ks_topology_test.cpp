// A driver's topology (nodes, their supported audio properties, connections) and the system
// audio device's devices, read over a scripted kernel-streaming system.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/ks_layer.h"
#include "audio/engine/ks_topology.h"
#include "tests/support/fake_ks_access.h"

namespace {

using vexil::test::FakeKsAccess;
using vexil::test::FakeKsAnswer;
using vexil::test::FakeKsFilterSpec;
using vexil::test::KsMulti;
using vexil::test::KsTextAnswer;
using vexil::test::KsValueAnswer;

constexpr std::uint32_t kGet = KSPROPERTY_TYPE_GET;
constexpr std::uint32_t kSet = KSPROPERTY_TYPE_SET;
constexpr std::uint32_t kTopology = KSPROPERTY_TYPE_TOPOLOGY;
constexpr std::uint32_t kSupport = KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY;

constexpr GUID kVolumeNode{0x3A5ACC00, 0xC557, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
constexpr GUID kMuteNode{0x02B223C0, 0xC557, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};

std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

std::vector<std::uint8_t> NodeList(const std::vector<GUID>& types) {
    std::vector<std::vector<std::uint8_t>> items;
    for (const GUID& g : types) {
        items.push_back(Bytes(&g, sizeof g));
    }
    return KsMulti(items);
}

std::uint32_t Word(const std::vector<std::uint8_t>& request, std::size_t offset) {
    std::uint32_t w = 0;
    std::memcpy(&w, request.data() + offset, 4);
    return w;
}

class KsTopologyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadKernelStreamingLibraries()); }

    // The fake's one filter, made as `T` and opened.
    template <typename T>
    std::unique_ptr<T> Open(FakeKsFilterSpec spec) {
        spec.pins.clear();
        fake.filters.push_back(std::move(spec));
        auto filter = std::make_unique<T>(fake.EnumerateInterfaces(KSCATEGORY_AUDIO).back());
        EXPECT_TRUE(filter->Open());
        return filter;
    }
    static FakeKsAnswer Answer(const GUID& set, std::uint32_t id, std::uint32_t flags,
                               std::uint32_t word, std::vector<std::uint8_t> bytes) {
        return FakeKsAnswer{set, id, flags, word, std::move(bytes)};
    }

    FakeKsAccess fake;
};

// Nodes come with their names, types and what they let a client get and set; the walk stops
// at the first node without a name, and every request has the node's layout and flags.
TEST_F(KsTopologyTest, NodesCarryNamesTypesAndSupportedPropertiesUntilANameFails) {
    FakeKsFilterSpec spec;
    spec.name = u"Mixer";
    spec.answers = {
        Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, kGet, 0,
               NodeList({kVolumeNode, kMuteNode, kVolumeNode})),
        Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, 0, KsTextAnswer(u"Master Volume")),
        Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, 1, KsTextAnswer(u"Master Mute")),
        // Node 2 has no name: the walk ends before it.
        Answer(KSPROPSETID_Audio, 1, kSupport, 0, KsValueAnswer(kGet | kSet)),
        Answer(KSPROPSETID_Audio, 2, kSupport, 0, KsValueAnswer(kGet)),
        Answer(KSPROPSETID_Audio, 36, kSupport, 1, KsValueAnswer(kSet)),
        Answer(KSPROPSETID_Audio, 1, kSupport, 2, KsValueAnswer(kGet)),
    };
    auto filter = Open<CTopologyFilter>(spec);
    EXPECT_EQ(filter->Kind(), kKsFilterTopology);
    ASSERT_TRUE(filter->EnumerateNodes());
    ASSERT_EQ(filter->nodes.size(), 2u);
    const CKsNode& volume = *filter->nodes[0];
    const CKsNode& mute = *filter->nodes[1];
    EXPECT_EQ(volume.Id(), 0u);
    EXPECT_EQ(volume.Name(), u"Master Volume");
    EXPECT_EQ(volume.type, kVolumeNode);
    EXPECT_EQ(volume.getMask, 0x3u);
    EXPECT_EQ(volume.setMask, 0x1u);
    EXPECT_TRUE(volume.CanSet(1));
    EXPECT_FALSE(volume.CanSet(2));
    EXPECT_EQ(mute.Name(), u"Master Mute");
    EXPECT_EQ(mute.type, kMuteNode);
    EXPECT_EQ(mute.getMask, 0u);
    EXPECT_EQ(mute.setMask, std::uint64_t{1} << 35);
    EXPECT_EQ(mute.Filter(), filter.get());

    // The list (size, then answer), then per node its name and 36 support requests; the third
    // node's name is asked for and refused.
    ASSERT_EQ(fake.filterRequests.size(), 2u + 2 * (1 + 36) + 1);
    const auto& name = fake.filterRequests[2];
    EXPECT_EQ(name.request.size(), sizeof(KSP_NODE));
    EXPECT_EQ(name.outSize, 512u);
    const auto& support = fake.filterRequests[3 + 36 + 1];
    EXPECT_EQ(support.property.Flags, kSupport);
    EXPECT_EQ(support.property.Id, 1u);
    EXPECT_EQ(support.request.size(), sizeof(KSNODEPROPERTY));
    EXPECT_EQ(Word(support.request, sizeof(KSPROPERTY)), 1u) << "node 1";
    EXPECT_EQ(support.outSize, 4u);
    EXPECT_EQ(Word(fake.filterRequests.back().request, sizeof(KSPROPERTY)), 2u);

    filter->ClearLists();
    EXPECT_TRUE(filter->nodes.empty());
}

// The node list's answer decides the result; a list whose count does not fit its size gives
// no nodes, and an empty answer is a list without nodes.
TEST_F(KsTopologyTest, NodeAndConnectionListsAreReadOnlyAsFarAsTheyReach) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> nodes;  // empty: no answer
        bool answered;
        std::size_t nodeCount;
    };
    std::vector<std::uint8_t> overstated = NodeList({kVolumeNode});
    const std::uint32_t count = 5;
    std::memcpy(overstated.data() + 4, &count, 4);
    const std::vector<Case> cases = {
        {"no answer", {}, false, 0},
        {"count past the answer", overstated, true, 0},
        {"an empty list", KsMulti({}), true, 0},
        {"one node", NodeList({kVolumeNode}), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.filters.clear();
        FakeKsFilterSpec spec;
        spec.name = u"Codec";
        if (!c.nodes.empty()) {
            spec.answers.push_back(
                Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, kGet, 0, c.nodes));
        }
        spec.answers.push_back(
            Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, 0, KsTextAnswer(u"Node")));
        auto filter = Open<CTopologyFilter>(spec);
        EXPECT_EQ(filter->EnumerateNodes(), c.answered);
        EXPECT_EQ(filter->nodes.size(), c.nodeCount);
    }

    KSTOPOLOGY_CONNECTION a{0xFFFFFFFF, 1, 0, 1};
    KSTOPOLOGY_CONNECTION b{0, 0, 1, 1};
    std::vector<std::uint8_t> both = KsMulti({Bytes(&a, sizeof a), Bytes(&b, sizeof b)});
    std::vector<std::uint8_t> short3 = both;
    const std::uint32_t three = 3;
    std::memcpy(short3.data() + 4, &three, 4);
    for (const auto& [answer, expected] :
         std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>>{{both, 2}, {short3, 0}}) {
        fake.filters.clear();
        FakeKsFilterSpec spec;
        spec.name = u"Codec";
        spec.answers = {Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, kGet, 0, answer)};
        auto filter = Open<CTopologyFilter>(spec);
        EXPECT_TRUE(filter->EnumerateConnections());
        ASSERT_EQ(filter->connections.size(), expected);
        if (expected == 2) {
            EXPECT_EQ(filter->connections[0].FromNode, 0xFFFFFFFFu);
            EXPECT_EQ(filter->connections[1].ToNode, 1u);
            EXPECT_EQ(filter->connections[1].ToNodePin, 1u);
            filter->ClearLists();
            EXPECT_TRUE(filter->connections.empty());
        }
    }
    fake.filters.clear();
    FakeKsFilterSpec bare;
    bare.name = u"Codec";
    auto none = Open<CTopologyFilter>(bare);
    EXPECT_FALSE(none->EnumerateConnections());
}

// A node's channel and multiple-item requests carry the node and the channel in the request
// layouts drivers expect; a multiple-item form other than the plain get fails on an empty
// answer.
TEST_F(KsTopologyTest, NodeRequestsAddressTheNodeAndItsChannel) {
    FakeKsFilterSpec spec;
    spec.name = u"Mixer";
    const std::int32_t level = -6 << 16;
    spec.answers = {
        Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, kGet, 0, NodeList({kVolumeNode, kVolumeNode})),
        Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, 0, KsTextAnswer(u"A")),
        Answer(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, 1, KsTextAnswer(u"B")),
        Answer(KSPROPSETID_Audio, 4, kTopology | kGet, 1, KsValueAnswer(level)),
        Answer(KSPROPSETID_Audio, 4, kTopology | kSet, 1, {}),
        Answer(KSPROPSETID_Audio, 7, kTopology | kGet, 1, KsMulti({{1, 2, 3, 4}})),
        Answer(KSPROPSETID_Audio, 8, kTopology | kGet, 1, {}),
        Answer(KSPROPSETID_Topology, 9, kGet, 0, {}),
    };
    auto filter = Open<CTopologyFilter>(spec);
    ASSERT_TRUE(filter->EnumerateNodes());
    ASSERT_EQ(filter->nodes.size(), 2u);
    CKsNode& node = *filter->nodes[1];
    fake.filterRequests.clear();

    std::int32_t got = 0;
    ASSERT_TRUE(node.GetChannelProperty(1, KSPROPSETID_Audio, 4, &got, sizeof got));
    EXPECT_EQ(got, level);
    const auto& get = fake.filterRequests.back();
    ASSERT_EQ(get.request.size(), sizeof(KSNODEPROPERTY_AUDIO_CHANNEL));
    EXPECT_EQ(get.property.Flags, kTopology | kGet);
    EXPECT_EQ(Word(get.request, 24), 1u) << "node id";
    EXPECT_EQ(Word(get.request, 28), 0u) << "reserved";
    EXPECT_EQ(Word(get.request, 32), 1u) << "channel";
    EXPECT_EQ(Word(get.request, 36), 0u) << "reserved";

    std::int32_t value = 0;
    ASSERT_TRUE(node.SetChannelProperty(0, KSPROPSETID_Audio, 4, &value, sizeof value));
    EXPECT_EQ(fake.filterRequests.back().property.Flags, kTopology | kSet);
    EXPECT_EQ(fake.filterRequests.back().data.size(), 4u);
    EXPECT_FALSE(node.GetChannelProperty(0, KSPROPSETID_Audio, 5, &got, sizeof got));

    std::vector<std::uint8_t> block;
    ASSERT_TRUE(node.GetMultiProperty(KSPROPSETID_Audio, 7, block));
    EXPECT_EQ(block.size(), sizeof(KSMULTIPLE_ITEM) + 4);
    EXPECT_FALSE(node.GetMultiProperty(KSPROPSETID_Audio, 8, block)) << "an empty answer";
    EXPECT_TRUE(block.empty());
    EXPECT_TRUE(filter->GetPropertyMulti(KSPROPSETID_Topology, 9, block)) << "the plain get";
    KSP_NODE request{};
    request.NodeId = 0;
    EXPECT_FALSE(filter->GetPropertyEx(KSPROPSETID_Topology, 9, &request, sizeof request, block));
    EXPECT_FALSE(filter->GetPropertyEx(KSPROPSETID_Topology, 9, &request, 8, block))
        << "a request shorter than a property";
}

// The system audio device lists each device that has both names, cut to 259 characters, with
// its index; a device missing a name is left out, and the answer is the last request's.
TEST_F(KsTopologyTest, SystemAudioListsTheDevicesWithBothNames) {
    // A name filling the whole answer, without its terminating null.
    const std::u16string longName(260, u'x');
    FakeKsFilterSpec spec;
    spec.name = u"System Audio";
    const std::uint32_t count = 3;
    spec.answers = {
        Answer(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_COUNT, kGet, 0, KsValueAnswer(count)),
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        spec.answers.push_back(Answer(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE, kSet, i, {}));
        spec.answers.push_back(Answer(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_INTERFACE_NAME, kGet,
                                      i, KsTextAnswer(u"\\\\?\\device" + std::u16string(1, u'0' + i))));
    }
    spec.answers.push_back(Answer(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME, kGet, 0,
                                  KsTextAnswer(u"Speakers")));
    spec.answers.push_back(Answer(KSPROPSETID_Sysaudio, KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME, kGet, 2,
                                  Bytes(longName.data(), longName.size() * 2)));
    auto sys = Open<CSysAudio>(spec);
    EXPECT_EQ(sys->Kind(), kKsFilterSysAudio);
    ASSERT_TRUE(sys->EnumeratePins());
    EXPECT_EQ(sys->DeviceCount(), 3u);
    ASSERT_EQ(sys->devices.size(), 2u);
    EXPECT_EQ(sys->devices[0]->DeviceIndex(), 0);
    EXPECT_EQ(sys->devices[0]->Kind(), kKsFilterSysAudioDevice);
    EXPECT_EQ(sys->devices[0]->Interface().devicePath, u"\\\\?\\device0");
    EXPECT_EQ(sys->devices[0]->Interface().friendlyName, u"Speakers");
    EXPECT_EQ(sys->devices[1]->DeviceIndex(), 2);
    EXPECT_EQ(sys->devices[1]->Interface().friendlyName, longName.substr(0, kKsMaxDeviceText));

    // Each device: the instance set with its index in the request and as the value, then
    // the two names with the index.
    const auto& select = fake.filterRequests[1];
    EXPECT_EQ(select.property.Id, KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE);
    EXPECT_EQ(select.property.Flags, kSet);
    EXPECT_EQ(select.request.size(), 32u);
    const auto& lastName = fake.filterRequests.back();
    EXPECT_EQ(lastName.property.Id, KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME);
    EXPECT_EQ(Word(lastName.request, 24), 2u);
    EXPECT_EQ(lastName.outSize, 520u);

    // Read again, the list is made afresh; the device that ends the list has no friendly
    // name, so the answer is a failure.
    fake.filters[0].answers.pop_back();
    EXPECT_FALSE(sys->EnumeratePins());
    EXPECT_EQ(sys->devices.size(), 1u);
    sys->ClearLists();
    EXPECT_TRUE(sys->devices.empty());

    fake.filters[0].answers.erase(fake.filters[0].answers.begin());
    EXPECT_FALSE(sys->EnumeratePins()) << "no device count";
    EXPECT_EQ(sys->DeviceCount(), 0u);
    EXPECT_TRUE(sys->devices.empty());
}

// The enumeration makes the filter class of the kind it is asked for.
TEST_F(KsTopologyTest, EnumerationMakesTheFilterOfEachKind) {
    FakeKsFilterSpec card;
    card.name = u"Card";
    fake.filters.push_back(card);
    const GUID audio = KSCATEGORY_AUDIO;
    KsFilterList list;
    ASSERT_TRUE(KsEnumerateFilters(list, kKsFilterTopology, &audio, 1, false, true));
    ASSERT_TRUE(KsEnumerateFilters(list, kKsFilterSysAudio, &audio, 1, false, true));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(dynamic_cast<CTopologyFilter*>(list[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CSysAudio*>(list[1].get()), nullptr);
    EXPECT_TRUE(list[1]->IsValid());
}

}  // namespace
