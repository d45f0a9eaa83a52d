// The project summary of a project on the program's audio side: the audio document with its own
// graph, the bridge that keeps an audio track per audio track, and the real automation library.
// A MIDI track and an audio track that sends to two aux buses, a clip shared between tracks, the
// test gain plug-in on a bus and parameter connection groups of a track, a clip, a bus and the
// plug-in: written through the trace log service,
// parsed by libxml2 and checked element by element.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/file_ref.h"
#include "audio/data/seq_aud_bridge.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/fx_chain.h"
#include "interfaces/plugin_ref.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/class_registry.h"
#include "platform/com/trace_log.h"
#include "platform/system/dynlib.h"
#include "platform/system/text.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/topology_fixture.h"
#include "tests/fuzz/track_project.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "ui/dialogs/report/project_info.h"

namespace summary_audio_test {

namespace fs = std::filesystem;
using platform::com::ComPtr;

// Projects get audio documents as the program makes them: each owns a graph made for it, over
// the automation document in `next`.
class GraphDocuments final : public IAudioDocumentFactory {
public:
    // Registering here and clearing in the destructor ties the factory to the fixture's lifetime.
    // Copying is deleted because a copy's destructor would clear the registration while the first
    // object is still in use.
    GraphDocuments() { SetAudioDocumentFactory(this); }
    ~GraphDocuments() { SetAudioDocumentFactory(nullptr); }
    GraphDocuments(const GraphDocuments&) = delete;
    GraphDocuments& operator=(const GraphDocuments&) = delete;
    // Returns null when either the document or its graph cannot be made, so the caller sees no
    // half-built document.
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate, std::int32_t bits,
                                        std::uint32_t flags) override {
        // An automation document handed in wins over `next`, which is used when the argument is
        // null.
        CAudDocument* document =
            CAudDocument::Create(automationDoc ? automationDoc : next, rate, bits, flags, nullptr);
        if (!document) return nullptr;
        ITopologyManager* topology = nullptr;
        // The graph is made for a given document, so the document has to exist first. If the graph
        // fails, the document is deleted here, since no one else has been given it yet.
        if (FAILED(CreateTopologyManager(&topology, document, flags)) || !topology) {
            document->Delete();
            return nullptr;
        }
        // Ownership of the raw graph pointer passes to the document, so nothing is released here
        // on success.
        document->AdoptTopology(std::unique_ptr<ITopologyManager>(topology));
        return document;
    }
    // A borrowed pointer with no reference of its own. SetUp sets it just before the project is
    // made and clears it right after, so a later document without an automation document does not
    // pick it up.
    IAutomationDoc* next = nullptr;
};

// Frees the whole tree at once. The nodes that One and All return point into that tree and are
// valid as long as the Xml that owns it.
struct XmlFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Xml = std::unique_ptr<xmlDoc, XmlFree>;

// A null node gives false, so a lookup that found nothing can be passed straight in. The type is
// tested before the name because text and comment nodes have names in libxml2 too.
bool Is(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children and not deeper, in document order. A null node gives an empty list,
// which lets calls be nested without a check at each level.
std::vector<xmlNode*> All(xmlNode* node, const char* name) {
    std::vector<xmlNode*> found;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (Is(c, name)) found.push_back(c);
    return found;
}

// Null stands for no such child as well as for several. A result that is not null therefore also
// proves that the element occurs once under its parent.
xmlNode* One(xmlNode* node, const char* name) {
    const std::vector<xmlNode*> found = All(node, name);
    return found.size() == 1 ? found.front() : nullptr;
}

// A missing element and a missing attribute give two different marker texts, so a failed
// comparison shows which of them it was and the test does not crash. The parser has already
// resolved the entities, so values compare with the plain text.
std::string Value(xmlNode* node, const char* name) {
    if (!node) return "<no element>";
    // libxml2 returns a copy here, which has to go back through xmlFree once it is in the string.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "<absent>";
    xmlFree(value);
    return text;
}

// The four ids differ in their last byte, which keeps the groups apart and also the connection ids
// that Group derives from them.
constexpr GUID kTrackGroup = platform::com::guidOf("5D1C0A11-3E2B-4F60-8A71-0C9D2E4F6A01");
constexpr GUID kClipGroup = platform::com::guidOf("5D1C0A11-3E2B-4F60-8A71-0C9D2E4F6A02");
constexpr GUID kBusGroup = platform::com::guidOf("5D1C0A11-3E2B-4F60-8A71-0C9D2E4F6A03");
constexpr GUID kEffectGroup = platform::com::guidOf("5D1C0A11-3E2B-4F60-8A71-0C9D2E4F6A04");

class ProjectSummaryAudioTest : public ::testing::Test {
protected:
    // The process-wide hooks go in before the project is created, because the project takes its
    // audio document and bridge from them while it is built. The document factory is already in
    // place by then, registered by the constructor of `documents`.
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        ASSERT_TRUE(gain.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << gain.error();
        // The plug-in registers its own class through its exported function, as an installed one
        // would. Gain later names the plug-in by that class id.
        auto reg = gain.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ASSERT_EQ(platform::com::RegisterTraceLogClass(), S_OK);
        // File references and audio persistence are process-wide, so they are cleared both here
        // and in TearDown to keep one test's state out of the next.
        CFileRef::FreeAll();
        ResetAudioDataPersistence();
        SetAudioEventLayer(&GetAudEventLayer());
        SetSeqAudBridgeFactory(&GetAudSeqBridgeFactory());
        SetOutputDeviceSet(&devices);
        RegisterBusEffectsChains();
        ProgramAudRefClockHook().EnsureAudRefClock();
        automation = library.NewDocument(&time);
        ASSERT_TRUE(automation);
        // The host gets a plain pointer. The fixture's `automation` keeps the document alive until
        // TearDown resets it.
        host.automation = automation.Get();
        CDxPlugIn::SetHost(&host);
        // The project's audio document is made inside CreateDefault, so this is the one moment at
        // which `next` has to be set.
        documents.next = automation.Get();
        seq = CSeq::CreateDefault();
        documents.next = nullptr;
        ASSERT_NE(seq, nullptr);
        // The two casts prove that the project was built with the real audio document and bridge,
        // so the later checks exercise those classes.
        ASSERT_NE(dynamic_cast<CAudDocument*>(seq->GetAudioDocument()), nullptr);
        ASSERT_NE(dynamic_cast<CSeqAudBridge*>(seq->GetAudioBridge()), nullptr);
        // The groups interface is asked of the same automation document the project was given, so
        // a group made through it is one the summary can find.
        ASSERT_EQ(automation->QueryInterface(IParamConnectionGroups::iid,
                                             reinterpret_cast<void**>(groups.GetAddressOf())),
                  S_OK);
    }
    // Takes things down from the users to what they use: connections leave their groups, then the
    // project goes, then the automation document, then the hooks. It also runs when SetUp stopped
    // half way, which is why the project is tested for null.
    void TearDown() override {
        for (auto& [group, connection] : advised) group->Unadvise(connection.Get());
        advised.clear();
        groups.Reset();
        if (seq) CSeq::Destroy(seq);
        automation.Reset();
        CDxPlugIn::SetHost(nullptr);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        RegisterBusEffectsChains(false);
        SetOutputDeviceSet(nullptr);
        SetSeqAudBridgeFactory(nullptr);
        SetAudioEventLayer(nullptr);
        ResetAudioDataPersistence();
        CFileRef::FreeAll();
        // The plug-in unregisters after the project, and with it the bus chain it was inserted in,
        // has been destroyed.
        if (auto unreg = gain.function<HRESULT (*)()>("DllUnregisterServer")) unreg();
    }

    // The id comes from the graph, so the track and the topology agree on it. The port chooses the
    // kind: in these tests 0 gives a MIDI track and -1 an audio track. The result can be null
    // after a failed expectation, so callers check it.
    CTrack* NewTrack(const char16_t* name, std::int32_t port) {
        std::int32_t id = -1;
        EXPECT_EQ(seq->GetTopology()->GetNextTrackId(&id, TRUE), S_OK);
        CTrack* track = CTrack::CreateTrack(seq, id, port, 1);
        EXPECT_NE(track, nullptr);
        if (track) track->SetName(CString(name));
        return track;
    }
    // Puts one note per tick at successive indexes, so the ticks are to be given in ascending
    // order. {0, 480} becomes event 0 at tick 0 and event 1 at tick 480.
    static CStream* Notes(CTrack* track, std::vector<std::int32_t> ticks, const char16_t* name) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        stream->SetName(name);
        std::int32_t index = 0;
        for (std::int32_t tick : ticks) {
            CEvent e(CEvent::NOTE);
            e.SetKey(60);
            e.SetVelocity(100);
            e.SetDuration(120);
            e.SetTick(tick);
            EXPECT_TRUE(stream->InsertEvent(index++, e));
        }
        return stream;
    }
    // A new aux bus under a name of its own (feeding nothing: the project has no outputs).
    std::int32_t NewAuxBus(const char16_t* name) {
        ITopologyManager* topology = seq->GetTopology();
        std::uint32_t made = 0;
        IAudioBus* bus = nullptr;
        // The graph hands out the id as unsigned while CreateBus and the bus use it signed, hence
        // the cast below.
        EXPECT_EQ(topology->AllocNodeId(&made, TRUE), S_OK);
        const auto id = static_cast<std::int32_t>(made);
        EXPECT_EQ(topology->CreateBus(IAudioBus::kAuxBus, id, 0, &bus), S_OK);
        // The name is set through the processor node with the bus's id, not through the bus
        // pointer. The id returned is the topology's, which is not the bus's place in the list.
        IAudioProcessor* node = nullptr;
        EXPECT_EQ(topology->GetNode(id, &node, nullptr), S_OK);
        if (node) EXPECT_EQ(node->SetName(name), S_OK);
        return id;
    }
    // The order of the calls decides the order of the sends in the summary: the first bus passed
    // is number 1. A failed assertion leaves this helper but does not stop the test that called
    // it.
    void Send(CTrack* from, std::int32_t busId) {
        ITopologyManager* topology = seq->GetTopology();
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->GetBus(busId, &bus), S_OK);
        ASSERT_EQ(AddSend(topology, from->GetTrackId(), bus, 0, 0, nullptr, nullptr), S_OK);
    }
    // The gain plug-in at the head of a bus's chain.
    void Gain(std::int32_t busId) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(seq->GetTopology()->GetBus(busId, &bus), S_OK);
        IFxChain* chain = bus->GetFxChain();
        // The bus gets its chain from the registration in SetUp; without one there is nothing to
        // insert into.
        ASSERT_NE(chain, nullptr);
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = CLSID_TestGainPlugin;
        // In that code page the last byte is an e with an acute accent, so the summary has to
        // convert it and the test expects the two UTF-8 bytes C3 A9. Copying one byte less than
        // the array holds leaves room for the terminator.
        std::strncpy(ref.name, "Gain \xE9", sizeof ref.name - 1);  // the name's code page is 1252
        ASSERT_EQ(chain->InsertPlugIn(0, &ref, 0), S_OK);
    }
    // A group of the library with one connection of the container asked for.
    void Group(const GUID& id, const char16_t* name, const GUID& container, std::int32_t number,
               const GUID& containerGuid, double current, const GUID& type = CONNTYPE_STRIP,
               const GUID& category = CATEGORY_MIXER, const GUID& categoryClass = GUID_NULL) {
        // Create takes pointers to data it may write to, so the name and the id are copied into
        // locals first.
        std::u16string text = name;
        GUID groupId = id;
        ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(groups->Create(&groupId, text.data(), group.GetAddressOf()), S_OK);
        GUID connectionId = id;
        // Flipping the top bit of the last byte gives the connection an id of its own: the track
        // group's 01 becomes 81, the clip group's 02 becomes 82, and neither result is among the
        // group ids.
        connectionId.Data4[7] ^= 0x80;
        ComPtr<vexil_test::FakeParamConnection> connection =
            vexil_test::FakeParamConnection::Make(connectionId, type);
        connection->categoryId = category;
        connection->categoryClsid = categoryClass;
        connection->containerId = container;
        // What the number means depends on the container: a track id for a track, a place in the
        // bus list for a bus. A clip is named by its GUID instead and gets 0 here.
        connection->containerNum = number;
        connection->containerHandle = number;
        connection->containerGuid = containerGuid;
        connection->currentValue = current;
        ASSERT_EQ(group->Advise(connection.Get()), S_OK);
        // Both pointers are kept because TearDown has to take the very same connection off the
        // very same group.
        advised.emplace_back(group, connection);
    }
    // Writes the project once through a fresh log and returns the file's bytes. If the service
    // cannot be created the text is empty and `result` keeps the caller's value, which is -1 in
    // these tests and so differs from success.
    std::string Summary(int* result) {
        ITraceLog* log = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TraceLog, nullptr, CLSCTX_INPROC_SERVER, ITraceLog::iid,
                                   reinterpret_cast<void**>(&log)),
                  S_OK);
        if (!log) return {};
        const fs::path path = folder.path() / "summary.xml";
        EXPECT_EQ(log->OpenFile(platform::text::fromUtf8(path.string()).c_str(), ITraceLog::kReplace), S_OK);
        *result = CProjectInfo(seq, CString(u"Song")).Write(log);
        // The log is let go before the file is opened again, so the read comes after the writer is
        // done with it.
        log->Release();
        // Binary mode keeps the CR LF line ends, which a check on the raw text relies on.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Members are built from top to bottom before SetUp and destroyed from bottom to top after
    // TearDown, so each one that needs another stands below it.
    vexil_test::ScopedConfigFolder home;
    file_ref_test::ScopedFakeAudioLayer layer;
    vexil_test::PelmoxaDocuments library;
    platform::DynamicLibrary gain;
    linked_test::AutomationHost host;
    vexil_test::FakeTimeConvert time;
    topology_fuzz::Devices devices;
    vexil_test::Journal journal;
    // Takes the address of `journal`, so the journal has to be declared above it.
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;
    GraphDocuments documents;
    vexil_test::TempFolder folder;
    ComPtr<IAutomationDoc> automation;
    ComPtr<IParamConnectionGroups> groups;
    // Filled by Group and emptied by TearDown, with the library's group first and the connection
    // advised on it second.
    std::vector<std::pair<ComPtr<IParamConnectionGroup>, ComPtr<vexil_test::FakeParamConnection>>> advised;
    // A plain pointer that the fixture owns: TearDown hands it to CSeq::Destroy.
    CSeq* seq = nullptr;
};

// Builds the project, registers four groups, writes one summary and compares it with ids read back
// from the model. The expected numbers are taken from the model because the graph, not the test,
// hands out the ids.
TEST_F(ProjectSummaryAudioTest, TracksSendsLinkedClipsBusesAndGroupsParseElementByElement) {
    // The accented letter tests the conversion to UTF-8, and the markup characters in the second
    // name test the escaping.
    CTrack* piano = NewTrack(u"Piano \u00e9", 0);
    CTrack* voice = NewTrack(u"Voice <&\">", -1);
    ASSERT_TRUE(piano && voice);
    CStream* riff = Notes(piano, {0, 480}, u"Riff");
    // The shared clone places the same clip on the second track, which is what makes it a linked
    // clip. The clip holds MIDI notes although that track is an audio track.
    ASSERT_NE(riff->Clone(voice, CStream::kCloneShared, 1, riff->GetClipPtr()), nullptr);
    const std::int32_t reverb = NewAuxBus(u"Reverb");
    const std::int32_t delay = NewAuxBus(u"Delay & Echo");
    Send(voice, reverb);
    Send(voice, delay);
    Gain(reverb);
    GUID clipGuid = GUID_NULL;
    riff->GetClipGuid(&clipGuid);
    // With a null id the clip's group could not be told from the groups that are registered with
    // GUID_NULL.
    ASSERT_NE(clipGuid, GUID_NULL);
    // The bus groups are found by the bus's place among the buses.
    std::uint32_t busCount = 0;
    ASSERT_EQ(seq->GetTopology()->GetBusCount(&busCount, ITopologyManager::kListAll), S_OK);
    std::int32_t reverbIndex = -1;
    // The place is counted in the list of all buses, the same list that gave the count, so other
    // kinds of bus before this one count too. If the bus is not found the index stays -1 and the
    // next assertion stops the test.
    for (std::uint32_t i = 0; i < busCount; ++i) {
        IAudioBus* bus = nullptr;
        if (SUCCEEDED(seq->GetTopology()->GetBusByIndex(i, ITopologyManager::kListAll, &bus)) && bus &&
            bus->GetId() == reverb)
            reverbIndex = static_cast<std::int32_t>(i);
    }
    ASSERT_GE(reverbIndex, 0);
    // The four current values all differ, so a group written at the wrong owner shows up by its
    // number as well as by its name.
    Group(kTrackGroup, u"Voice Vol", CONTAINER_TRACK, voice->GetTrackId(), GUID_NULL, 0.25);
    Group(kClipGroup, u"Riff \u00e9", CONTAINER_CLIP, 0, clipGuid, 0.5);
    Group(kBusGroup, u"Reverb <Pan>", CONTAINER_BUS, reverbIndex, GUID_NULL, 0.75);
    // The container is the same bus as for the group above. The type, the category and the
    // plug-in's class are what tie this group to the effect as well.
    Group(kEffectGroup, u"Gain", CONTAINER_BUS, reverbIndex, GUID_NULL, 1.0, kSummaryEffectConnection,
          kSummaryEffectCategory, CLSID_TestGainPlugin);

    int result = -1;
    const std::string text = Summary(&result);
    EXPECT_EQ(result, 1);
    // The parser is not asked to recover, so malformed output gives null and the assertion prints
    // the raw text. The options also keep it off the network and silence its own messages.
    Xml xml(xmlReadMemory(text.data(), static_cast<int>(text.size()), "summary.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    ASSERT_NE(xml, nullptr) << text;
    xmlNode* root = xmlDocGetRootElement(xml.get());
    ASSERT_TRUE(Is(root, "QUORVANE-PROJECT"));
    EXPECT_EQ(Value(root, "SampleRate"), std::to_string(seq->GetSampleRate()));

    const std::vector<xmlNode*> tracks = All(One(root, "TRACKS"), "TRACK");
    ASSERT_EQ(tracks.size(), 2u) << text;
    EXPECT_EQ(Value(tracks[0], "Name"), "Piano \xC3\xA9");
    EXPECT_EQ(Value(tracks[0], "MediaType"), "Midi");
    EXPECT_EQ(Value(tracks[1], "Name"), "Voice <&\">");
    EXPECT_EQ(Value(tracks[1], "MediaType"), "Audio");
    EXPECT_EQ(Value(tracks[1], "Number"), std::to_string(voice->GetTrackId()));

    // The audio track's two sends, numbered from 1, name the buses they feed; the MIDI track
    // has none.
    EXPECT_EQ(One(tracks[0], "BUS-SENDS"), nullptr);
    xmlNode* sends = One(tracks[1], "BUS-SENDS");
    ASSERT_NE(sends, nullptr) << text;
    EXPECT_EQ(Value(sends, "MediaType"), "Audio");
    EXPECT_EQ(Value(sends, "Count"), "2");
    const std::vector<xmlNode*> send = All(sends, "BUS-SEND");
    ASSERT_EQ(send.size(), 2u);
    EXPECT_EQ(Value(send[0], "Bus"), "1");
    EXPECT_EQ(Value(send[0], "Name"), "Reverb");
    EXPECT_EQ(Value(send[1], "Bus"), "2");
    EXPECT_EQ(Value(send[1], "Name"), "Delay & Echo");

    // The shared clip: one set of two streams, one on each track.
    xmlNode* set = One(One(root, "LINKED-CLIPS"), "STREAMSET");
    ASSERT_NE(set, nullptr) << text;
    EXPECT_EQ(Value(set, "Count"), "2");
    const std::vector<xmlNode*> members = All(set, "STREAM");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(Value(members[0], "ParentTrack"), std::to_string(piano->GetTrackId()));
    EXPECT_EQ(Value(members[1], "ParentTrack"), std::to_string(voice->GetTrackId()));

    // The track's group sits in its track, the clip's in its clip, the bus's in its bus.
    const auto groupOf = [](xmlNode* owner) { return One(One(owner, "PARAM-CONNECTION-GROUPS"), "PARAM-CONNECTION-GROUP"); };
    // The clip on this track does have a group, but One looks at direct children, so a group
    // nested in the clip does not count for the track.
    EXPECT_EQ(One(tracks[0], "PARAM-CONNECTION-GROUPS"), nullptr);
    xmlNode* trackGroup = groupOf(tracks[1]);
    ASSERT_NE(trackGroup, nullptr) << text;
    EXPECT_EQ(Value(trackGroup, "Name"), "Voice Vol");
    EXPECT_EQ(Value(trackGroup, "ContainerNum"), std::to_string(voice->GetTrackId()));
    // A GUID in braces is 38 characters long: 32 digits, 4 hyphens and 2 braces. Cutting there
    // leaves out whatever the attribute carries after the id.
    EXPECT_EQ(Value(trackGroup, "ContainerID").substr(0, 38), "{B7BDD963-001C-11D4-8544-009027DC745A}");
    EXPECT_EQ(Value(trackGroup, "ConnectionType").substr(0, 38), platform::com::formatGuid(CONNTYPE_STRIP));
    EXPECT_EQ(Value(trackGroup, "NumConnections"), "1");
    EXPECT_EQ(Value(trackGroup, "Enable"), "1");
    xmlNode* connection = One(trackGroup, "PARAM-CONNECTION");
    ASSERT_NE(connection, nullptr);
    // Values are written with three decimals, so 0.25 becomes 0.250. Group sets no neutral value,
    // so the 0.500 does not come from this test's arguments.
    EXPECT_EQ(Value(connection, "Current"), "0.250");
    EXPECT_EQ(Value(connection, "Neutral"), "0.500");

    xmlNode* pianoClip = One(One(tracks[0], "STREAMS"), "STREAM");
    xmlNode* clipGroup = groupOf(pianoClip);
    ASSERT_NE(clipGroup, nullptr) << text;
    EXPECT_EQ(Value(clipGroup, "Name"), "Riff \xC3\xA9");
    EXPECT_EQ(Value(clipGroup, "ContainerGUID"), platform::com::formatGuid(clipGuid));

    xmlNode* busses = One(root, "BUSSES");
    ASSERT_NE(busses, nullptr);
    // The count covers the whole bus list and not just the two aux buses made above.
    EXPECT_EQ(Value(busses, "Count"), std::to_string(busCount));
    const std::vector<xmlNode*> bus = All(busses, "BUS");
    ASSERT_EQ(bus.size(), busCount);
    // The index came from a loop over the same count that the assertion just compared with the
    // list's size, so it is in range.
    xmlNode* reverbBus = bus[static_cast<std::size_t>(reverbIndex)];
    EXPECT_EQ(Value(reverbBus, "Name"), "Reverb");
    // The two numbers are of different kinds: TOPOID is the node id from the graph, ContainerID
    // the place in the list that the groups refer to.
    EXPECT_EQ(Value(reverbBus, "TOPOID"), std::to_string(reverb));
    EXPECT_EQ(Value(reverbBus, "ContainerID"), std::to_string(reverbIndex));
    // The bus's effect: the plug-in's name, class and saved state, and the group of its parameter.
    xmlNode* effects = One(reverbBus, "EFFECTS");
    ASSERT_NE(effects, nullptr) << text;
    EXPECT_EQ(Value(effects, "Type"), "Bus");
    EXPECT_EQ(Value(effects, "Count"), "1");
    xmlNode* effect = One(effects, "EFFECT");
    // If the effect is missing, these comparisons fail with the marker text and the assertion on
    // its data ends the test.
    EXPECT_EQ(Value(effect, "Number"), "1");
    EXPECT_EQ(Value(effect, "Name"), "Gain \xC3\xA9");
    EXPECT_EQ(Value(effect, "GUID"), platform::com::formatGuid(CLSID_TestGainPlugin));
    xmlNode* data = One(effect, "DATA");
    ASSERT_NE(data, nullptr) << text;
    EXPECT_EQ(Value(data, "Count"), "8");
    xmlChar* bytes = xmlNodeGetContent(data);
    const std::string hex = bytes ? reinterpret_cast<const char*>(bytes) : "";
    xmlFree(bytes);
    // Searching inside the content instead of comparing it whole keeps the line breaks and indents
    // around the bytes out of the check.
    EXPECT_NE(hex.find("00 00 00 3F 00 00 00 00"), std::string::npos) << hex;  // the gain, 0.5
    const std::vector<xmlNode*> effectGroups = All(One(effect, "PARAM-CONNECTION-GROUPS"), "PARAM-CONNECTION-GROUP");
    ASSERT_EQ(effectGroups.size(), 1u) << text;
    EXPECT_EQ(Value(effectGroups[0], "Name"), "Gain");
    EXPECT_EQ(Value(effectGroups[0], "CategoryCLSID"), platform::com::formatGuid(CLSID_TestGainPlugin));
    EXPECT_EQ(Value(effectGroups[0], "ContainerNum"), std::to_string(reverbIndex));
    // The bus's own list holds every group of the bus, the plug-in's among them.
    std::vector<std::string> busGroups;
    // Each group is reduced to its name and current value, and the list is sorted, so the check
    // does not depend on the order in which the library returns the groups.
    for (xmlNode* g : All(One(reverbBus, "PARAM-CONNECTION-GROUPS"), "PARAM-CONNECTION-GROUP"))
        busGroups.push_back(Value(g, "Name") + " " + Value(One(g, "PARAM-CONNECTION"), "Current"));
    std::sort(busGroups.begin(), busGroups.end());
    EXPECT_EQ(busGroups, (std::vector<std::string>{"Gain 1.000", "Reverb <Pan> 0.750"}));
    for (std::size_t i = 0; i < bus.size(); ++i)
        if (static_cast<std::int32_t>(i) != reverbIndex)
            EXPECT_EQ(One(bus[i], "PARAM-CONNECTION-GROUPS"), nullptr) << i;

    // The document's own list holds every group once, each with a number of its own that is the
    // number it had where it was first written.
    const std::vector<xmlNode*> every = All(One(root, "PARAM-CONNECTION-GROUPS"), "PARAM-CONNECTION-GROUP");
    // Four although the plug-in's group has already appeared twice above, under its effect and
    // under its bus.
    ASSERT_EQ(every.size(), 4u) << text;
    std::vector<std::string> numbers;
    for (xmlNode* g : every) numbers.push_back(Value(g, "pGroup"));
    std::sort(numbers.begin(), numbers.end());
    // Unique drops equal neighbours, so on the sorted list a result equal to the end means that no
    // two groups share a number.
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (xmlNode* g : every) {
        // Ties the two places together: the number in the document's list has to be the one
        // written inside the track.
        if (Value(g, "Name") == "Voice Vol") EXPECT_EQ(Value(g, "pGroup"), Value(trackGroup, "pGroup"));
        EXPECT_EQ(Value(g, "pGroup").size(), 10u);  // 0x and eight digits
    }
    EXPECT_NE(One(root, "HANDLE-MAPS"), nullptr);
}

// Without a send the track's block has no sends element; without groups the document's own list
// is still there, empty.
TEST_F(ProjectSummaryAudioTest, NoSendsAndNoGroupsLeaveTheirElementsOutButTheDocumentsList) {
    // The track has no clips, no sends and no groups, which leaves just the elements that are
    // written regardless.
    ASSERT_NE(NewTrack(u"Voice", -1), nullptr);
    int result = -1;
    const std::string text = Summary(&result);
    EXPECT_EQ(result, 1);
    Xml xml(xmlReadMemory(text.data(), static_cast<int>(text.size()), "summary.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    ASSERT_NE(xml, nullptr) << text;
    xmlNode* root = xmlDocGetRootElement(xml.get());
    xmlNode* track = One(One(root, "TRACKS"), "TRACK");
    ASSERT_NE(track, nullptr) << text;
    EXPECT_EQ(Value(track, "MediaType"), "Audio");
    EXPECT_EQ(One(track, "BUS-SENDS"), nullptr);
    EXPECT_EQ(One(track, "PARAM-CONNECTION-GROUPS"), nullptr);
    xmlNode* list = One(root, "PARAM-CONNECTION-GROUPS");
    ASSERT_NE(list, nullptr) << text;
    EXPECT_TRUE(All(list, "PARAM-CONNECTION-GROUP").empty());
    // Checked on the raw text because an XML parser turns CR LF into a plain line feed, and would
    // not show that the empty list is written as a start and an end tag on separate lines.
    EXPECT_NE(text.find("\t<PARAM-CONNECTION-GROUPS>\r\n\t</PARAM-CONNECTION-GROUPS>\r\n"), std::string::npos);
}

}  // namespace summary_audio_test
