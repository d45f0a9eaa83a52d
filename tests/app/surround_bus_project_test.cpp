// A whole project whose 5.1 aux bus carries a linked plug-in (one bus channel moved, one
// parameter unlinked for one instance, an envelope of the project on that copy), saved to a
// project file and opened into a fresh project: the audio graph, the bus's effects chain and
// the automation document all come back from the file, and the plug-in is whole again.
// A gain built on the plug-in runtime, on a stereo aux bus, comes back from the file with its
// state and plays at its saved gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/audio_documents.h"
#include "audio/data/aud_document.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/memory_stream.h"
#include "platform/system/dynlib.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/files/library_project.h"
#include "tests/fuzz/topology_fixture.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugin_instance_blocks.h"
#include "tests/support/plugins/brindlor_test_plugins.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using platform::com::ComPtr;

constexpr std::int32_t kEnvelopeTrack = 3;

class SurroundBusProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        ASSERT_TRUE(gain.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << gain.error();
        auto reg = gain.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        app_test::WireProjectAudio();
        RegisterAudioParamConnections();
        SetOutputDeviceSet(&devices);
        RegisterBusEffectsChains();
        ProgramAudRefClockHook().EnsureAudRefClock();
        CDxPlugIn::SetHost(&host);
    }
    void TearDown() override {
        // Projects close as the program closes them: with their graphs still attached.
        for (CSeq* project : projects)
            CSeq::Destroy(project);
        CDxPlugIn::SetHost(nullptr);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        RegisterBusEffectsChains(false);
        SetOutputDeviceSet(nullptr);
        UnregisterAudioParamConnections();
        app_test::UnwireProjectAudio();
        if (auto unreg = gain.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }

    // A project over a document of the automation library: a new one, or one left for the
    // file's saved state to be read into.
    CSeq* NewProject(bool forOpening) {
        const ComPtr<IAutomationDoc> doc =
            files_test::NewLibraryAutomationDoc(library, &time, forOpening);
        if (!doc)
            return nullptr;
        documents.next = doc.Get();
        host.automation = doc.Get();
        CSeq* project = CSeq::CreateDefault();
        documents.next = nullptr;
        if (project != nullptr)
            projects.push_back(project);
        return project;
    }
    // A fresh project with the saved file opened into it; null when the open fails.
    CSeq* Reopen(const CMemStreamFile& saved) {
        CSeq* reopened = NewProject(true);
        CMemStreamFile file(saved.GetBytes());
        const CSeq::FileResult result =
            reopened ? LoadFromFile(reopened, &file, nullptr, FALSE, FALSE) : CSeq::FileResult{};
        EXPECT_EQ(result, CSeq::kFileResultSuccess);
        return result == CSeq::kFileResultSuccess ? reopened : nullptr;
    }
    // A new aux bus of the project, switched to surround unless asked for stereo, and feeding
    // the bus that feeds the first output; its id, or 0 on failure.
    static std::int32_t NewSurroundAuxBus(CSeq* project, bool surround = true) {
        ITopologyManager* topology = project->GetTopology();
        std::uint32_t id = 0;
        IAudioBus* bus = nullptr;
        if (topology == nullptr || FAILED(topology->AllocNodeId(&id, TRUE)) ||
            FAILED(topology->CreateBus(IAudioBus::kAuxBus, static_cast<std::int32_t>(id), 0, &bus)) ||
            (surround && (FAILED(topology->SetBusSurround(static_cast<std::int32_t>(id), TRUE)) ||
                          bus->IsSurround() != S_OK)))
            return 0;
        IAudioRenderer* renderer = nullptr;
        IAudioProcessor* output = nullptr;
        IAudioProcessor* node = nullptr;
        std::int32_t rendererInput = 0, mix = 0, mixInput = 0, busOutput = 0, input = 0;
        if (FAILED(topology->ConnectGraph()) || FAILED(topology->GetRendererByIndex(0, &renderer)) ||
            renderer == nullptr)
            return 0;
        const auto rendererId = static_cast<std::int32_t>(renderer->GetRendererId());
        if (FAILED(topology->GetNode(rendererId, &output, nullptr)) || output == nullptr ||
            FAILED(output->GetInputId(0, &rendererInput)) ||
            FAILED(topology->GetConnection(rendererId, rendererInput, &mix, &mixInput)) ||
            FAILED(topology->GetNode(static_cast<std::int32_t>(id), &node, nullptr)) ||
            node == nullptr || FAILED(node->GetOutputId(0, &busOutput)) ||
            FAILED(topology->AddNodeInput(mix, &input)) ||
            FAILED(topology->Connect(static_cast<std::int32_t>(id), busOutput, mix, input)))
            return 0;
        return static_cast<std::int32_t>(id);
    }
    // Every bus and the first output's renderer attached to the project's automation, as the
    // program attaches a project's graph once its file has been read (results ignored alike).
    static void AttachAutomation(CSeq* project) {
        ITopologyManager* topology = project->GetTopology();
        std::uint32_t count = 0;
        if (topology == nullptr || FAILED(topology->GetBusCount(&count, ITopologyManager::kListAll)))
            return;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(topology->GetBusByIndex(i, ITopologyManager::kListAll, &bus)) && bus)
                topology->AttachNodeAutomation(bus->GetId(), TRUE);
        }
        IAudioRenderer* renderer = nullptr;
        if (SUCCEEDED(topology->GetRendererByIndex(0, &renderer)) && renderer)
            topology->AttachNodeAutomation(static_cast<std::int32_t>(renderer->GetRendererId()), TRUE);
    }
    // A new attached surround aux bus of the project with the test gain plug-in at the head
    // of its chain (or the gain asked for, on a stereo bus if asked); the chain, or null on
    // failure.
    static CEffectsBin* NewBusWithGainPlugIn(CSeq* project, std::int32_t* busId,
                                             const CLSID& gainClsid = CLSID_TestGainPlugin,
                                             bool surround = true) {
        *busId = NewSurroundAuxBus(project, surround);
        if (*busId <= 0)
            return nullptr;
        AttachAutomation(project);
        CEffectsBin* chain = ChainOf(project, *busId);
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = gainClsid;
        if (chain == nullptr || chain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams) != S_OK)
            return nullptr;
        return chain;
    }
    static CEffectsBin* ChainOf(CSeq* project, std::int32_t busId) {
        ITopologyManager* topology = project->GetTopology();
        std::uint32_t count = 0;
        if (topology == nullptr || FAILED(topology->GetBusCount(&count, ITopologyManager::kListAll)))
            return nullptr;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(topology->GetBusByIndex(i, ITopologyManager::kListAll, &bus)) && bus &&
                bus->GetId() == busId)
                if (auto* owner = dynamic_cast<CAudioBus*>(bus))
                    return dynamic_cast<CEffectsBin*>(owner->GetChainQueries());
        }
        return nullptr;
    }
    // The one plug-in in the chain of the project's bus `busId`; null when the chain is missing
    // or holds another count.
    static CDxPlugIn* SolePlugIn(CSeq* project, std::int32_t busId) {
        CEffectsBin* chain = ChainOf(project, busId);
        return chain && chain->GetPlugInCount() == 1 ? chain->GetPlugInAt(0) : nullptr;
    }
    static double ValueAt(CStream* stream, std::int64_t ms) {
        std::int64_t t = ms * 10'000;
        double v = -1;
        stream->GetValueAt(&t, &v);
        return v;
    }
    static GUID GroupId(IParamConnectionGroup* group) {
        GUID id{};
        if (group != nullptr)
            group->GetID(&id);
        return id;
    }
    static GUID EnvelopeGroupId(CStream* stream) {
        ComPtr<IParamConnectionGroup> group;
        if (stream->GetEnvelopeObject() == nullptr ||
            stream->GetEnvelopeObject()->GetConnectionGroup(group.GetAddressOf()) != S_OK)
            return GUID_NULL;
        return GroupId(group.Get());
    }

    vexil_test::PelmoxaDocuments library;
    platform::DynamicLibrary gain;
    vexil_test::FakeTimeConvert time;
    topology_fuzz::Devices devices;
    linked_test::AutomationHost host;
    vexil_test::Journal journal;
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;
    app_test::ProgramDocuments documents;
    std::vector<CSeq*> projects;
};

// Projects made through the program's audio documents each have a graph of their own, made
// for their own document.
TEST_F(SurroundBusProject, EachProjectHasAGraphOfItsOwn) {
    CSeq* first = NewProject(false);
    CSeq* second = NewProject(false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* firstGraph = dynamic_cast<CTopologyManager*>(first->GetTopology());
    auto* secondGraph = dynamic_cast<CTopologyManager*>(second->GetTopology());
    ASSERT_NE(firstGraph, nullptr);
    ASSERT_NE(secondGraph, nullptr);
    EXPECT_NE(firstGraph, secondGraph);
    EXPECT_EQ(firstGraph->GetDocument(), first->GetAudioDocument());
    EXPECT_EQ(secondGraph->GetDocument(), second->GetAudioDocument());
    const std::int32_t busId = NewSurroundAuxBus(first);
    ASSERT_GT(busId, 0);
    IAudioBus* bus = nullptr;
    EXPECT_EQ(firstGraph->GetBus(busId, &bus), S_OK);
    EXPECT_NE(secondGraph->GetBus(busId, &bus), S_OK);
}

// Closing a project whose graph is attached, with a plug-in in a bus's chain, lets go of
// every reference to its automation document, so the document goes with the project.
TEST_F(SurroundBusProject, ClosingAnAttachedProjectFreesItsAutomationDocument) {
    CSeq* project = NewProject(false);
    ASSERT_NE(project, nullptr);
    ComPtr<IAutomationDoc> doc(static_cast<IAutomationDoc*>(host.automation));
    ASSERT_TRUE(doc);
    std::int32_t busId = 0;
    ASSERT_NE(NewBusWithGainPlugIn(project, &busId), nullptr);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(project->GetTopology()->GetBus(busId, &bus), S_OK);
    const CAudioBus::ControlList* controls = nullptr;
    ASSERT_EQ(dynamic_cast<CAudioBus*>(bus)->GetOutputControls(-1, &controls, nullptr), S_OK);
    ASSERT_FALSE(controls->empty()) << "the bus has grouped controls to let go of";

    projects.erase(std::find(projects.begin(), projects.end(), project));
    CSeq::Destroy(project);
    host.automation = nullptr;
    EXPECT_EQ(doc.Detach()->Release(), 0u) << "something still holds the closed project's document";
}

// The 5.1 aux bus itself, with its effects chain, comes back from the file under its id.
TEST_F(SurroundBusProject, ASurroundAuxBusComesBackFromTheProjectFile) {
    CSeq* original = NewProject(false);
    ASSERT_NE(original, nullptr);
    const std::int32_t busId = NewSurroundAuxBus(original);
    ASSERT_GT(busId, 0);
    AttachAutomation(original);
    CMemStreamFile saved;
    ASSERT_EQ(SaveToFile(original, &saved), CSeq::kFileResultSuccess);
    CSeq* reopened = Reopen(saved);
    ASSERT_NE(reopened, nullptr);
    ITopologyManager* topology = reopened->GetTopology();
    ASSERT_NE(topology, nullptr);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology->GetBus(busId, &bus), S_OK);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->GetKind(), static_cast<std::uint32_t>(IAudioBus::kAuxBus));
    EXPECT_EQ(bus->IsSurround(), S_OK);
    EXPECT_NE(ChainOf(reopened, busId), nullptr);
    CMemStreamFile again;
    ASSERT_EQ(SaveToFile(reopened, &again), CSeq::kFileResultSuccess);
    EXPECT_EQ(again.GetBytes(), saved.GetBytes());
}

// Disabled while reading the graph makes the linked plug-in's parameter groups in the
// project's automation document before the document itself is read, which it refuses (it
// reads only into an empty group collection), so the open fails; everything up to the save
// runs and holds.
TEST_F(SurroundBusProject, ALinkedPlugInWithAnAutomatedCopyComesBackFromTheProjectFile) {
    CSeq* original = NewProject(false);
    ASSERT_NE(original, nullptr);
    std::int32_t busId = 0;
    CEffectsBin* chain = NewBusWithGainPlugIn(original, &busId);
    ASSERT_NE(chain, nullptr);
    CDxPlugIn* linked = chain->GetPlugInAt(0);
    ASSERT_EQ(linked->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    const GUID instanceId = linked->InstanceGuid();
    IPluginLinker* linker = nullptr;
    ASSERT_EQ(linked->GetLinker(&linker), S_OK);
    ComPtr<ILinkerProperties> props = linked_test::LinkerProperties(linked);
    ASSERT_TRUE(props);
    std::uint32_t instances = 0;
    ASSERT_EQ(linker->GetInstanceCount(&instances), S_OK);
    ASSERT_GE(instances, 3u);
    ASSERT_EQ(props->AssignChannel(0, 0, 2), S_OK);
    ComPtr<IMediaParams> merged = linked_test::EbsParams(linked->HasFilter());
    ASSERT_TRUE(merged);
    const std::uint32_t n = linked_test::EbsParamCount(linked->HasFilter());
    ASSERT_GT(n, 0u);
    ASSERT_EQ(props->UnlinkParam(1, 0), S_OK);
    ASSERT_TRUE(SUCCEEDED(merged->SetParam(0, 0.75f)));
    ASSERT_TRUE(SUCCEEDED(merged->SetParam(n, 0.3f)));
    // The automation groups hear the values, as they do when the plug-in's editor moves them.
    ASSERT_EQ(linked->PushParamValues(), S_OK);

    // The project's envelope on the copy: a stream aimed at the copy's connection attributes
    // shares the copy's automation group.
    ComPtr<IParamConnectionGroup> copyGroup;
    ASSERT_EQ(linked->GetParamGroup(n, copyGroup.GetAddressOf()), S_OK);
    const std::vector<IParamConnection*> members = vexil_test::GroupMembers(copyGroup.Get());
    ASSERT_EQ(members.size(), 1u);
    IParamConnection* copy = members[0];
    GUID containerId{}, containerGuid{}, categoryId{}, categoryClsid{}, parameterType{};
    INT containerNum = 0;
    std::int32_t containerHandle = 0;
    std::uint32_t parameterNum = 0;
    ASSERT_EQ(copy->GetContainerAttributesWithHandle(&containerId, &containerNum, &containerHandle,
                                                     &containerGuid),
              S_OK);
    ASSERT_EQ(copy->GetCategoryAttributes(&categoryId, &categoryClsid), S_OK);
    ASSERT_EQ(copy->GetParameterAttributes(&parameterType, &parameterNum), S_OK);
    ASSERT_EQ(parameterNum, n);
    CTrack* track = CTrack::CreateTrack(original, kEnvelopeTrack, -1, 1);
    ASSERT_NE(track, nullptr);
    CStream* envelope = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->SetEnvelopeTarget(containerId, containerNum, containerGuid, parameterType,
                                          parameterNum, categoryId, categoryClsid, true),
              S_OK);
    ASSERT_EQ(EnvelopeGroupId(envelope), GroupId(copyGroup.Get()));
    CShapeEvent shape(original->GetTimeServer());
    CXTime start(original->GetTimeServer(), std::int32_t{0});
    start.SetSamples(100, 1000);
    shape.SetStart(start);
    shape.SetCurveKind(MP_CURVE_JUMP);
    shape.SetStartValue(0.6);
    shape.SetEndValue(0.6);
    ASSERT_EQ(envelope->InsertEvent(0, CEvent(shape)), 1);
    ASSERT_NEAR(ValueAt(envelope, 200), 0.6, 1e-9);

    const linked_test::EbsLinkedImage before = linked_test::EbsLinkedImage::Of(linked);
    ASSERT_EQ(before.copies, std::vector<std::uint32_t>{1});
    for (std::uint32_t i = 0; i < instances; ++i)
        ASSERT_FLOAT_EQ(before.values[i], i == 1 ? 0.3f : 0.75f) << "instance " << i;
    copyGroup.Reset();
    merged.Reset();
    props.Reset();

    CMemStreamFile saved;
    ASSERT_EQ(SaveToFile(original, &saved), CSeq::kFileResultSuccess);
    CSeq* reopened = Reopen(saved);
    ASSERT_NE(reopened, nullptr);

    CDxPlugIn* back = SolePlugIn(reopened, busId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    EXPECT_EQ(back->InstanceGuid(), instanceId);
    // Channels, the copy and every instance's own value: the saved states were applied when
    // the bus finished reading its chain.
    EXPECT_EQ(linked_test::EbsLinkedImage::Of(back), before);

    CTrack* trackBack = nullptr;
    ASSERT_EQ(reopened->GetTrackById(kEnvelopeTrack, &trackBack), S_OK);
    ASSERT_EQ(trackBack->GetStreamCount(), 1);
    CStream* envelopeBack = trackBack->GetStreamAt(0);
    EXPECT_NEAR(ValueAt(envelopeBack, 200), 0.6, 1e-9);
    ComPtr<IParamConnectionGroup> groupBack;
    ASSERT_EQ(back->GetParamGroup(n, groupBack.GetAddressOf()), S_OK);
    EXPECT_NE(GroupId(groupBack.Get()), GUID_NULL);
    EXPECT_EQ(EnvelopeGroupId(envelopeBack), GroupId(groupBack.Get()));

    // Nothing drifts. A group's records follow the fresh identifiers its members get in each
    // session, so the copy's group may list its two records the other way round; the file is
    // otherwise the same size, and it opens to the same plug-in and envelope again.
    CMemStreamFile again;
    ASSERT_EQ(SaveToFile(reopened, &again), CSeq::kFileResultSuccess);
    EXPECT_EQ(again.GetBytes().size(), saved.GetBytes().size());
    CSeq* third = Reopen(again);
    ASSERT_NE(third, nullptr);
    CDxPlugIn* backAgain = SolePlugIn(third, busId);
    ASSERT_NE(backAgain, nullptr);
    EXPECT_EQ(linked_test::EbsLinkedImage::Of(backAgain), before);
    ASSERT_EQ(third->GetTrackById(kEnvelopeTrack, &trackBack), S_OK);
    ASSERT_EQ(trackBack->GetStreamCount(), 1);
    EXPECT_NEAR(ValueAt(trackBack->GetStreamAt(0), 200), 0.6, 1e-9);
}

// The plug-in runtime's gain in a stereo bus's chain: its state (the version text, then the
// gain) is saved inside the project file, and the reopened instance holds it and plays at it.
TEST_F(SurroundBusProject, ARuntimeGainOnAStereoBusComesBackWithItsStateFromTheProjectFile) {
    platform::DynamicLibrary runtimeGain;
    ASSERT_TRUE(runtimeGain.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)))
        << runtimeGain.error();
    auto reg = runtimeGain.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg && reg() == S_OK);
    struct Unregister {
        platform::DynamicLibrary& module;
        ~Unregister() {
            if (auto unreg = module.function<HRESULT (*)()>("DllUnregisterServer"))
                unreg();
        }
    } unregister{runtimeGain};

    constexpr float kSavedGain = 2.0f;
    std::vector<std::uint8_t> state;
    for (char c : std::string("00000000000 ")) {
        state.push_back(static_cast<std::uint8_t>(c));
        state.push_back(0);
    }
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&kSavedGain);
    state.insert(state.end(), raw, raw + 4);

    const auto persistOf = [](CDxPlugIn* instance) {
        ComPtr<IPersistStream> persist;
        if (IBaseFilter* filter = instance ? instance->HasFilter() : nullptr)
            filter->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                   platform::com::ppvArg(persist.GetAddressOf()));
        return persist;
    };
    const auto savedState = [&](CDxPlugIn* instance) {
        std::vector<std::uint8_t> bytes;
        ComPtr<IPersistStream> persist = persistOf(instance);
        ComPtr<IStream> out;
        if (persist && SUCCEEDED(platform::com::CreateMemoryStream(out.GetAddressOf())) &&
            SUCCEEDED(persist->Save(out.Get(), FALSE)))
            platform::com::GetMemoryStreamBytes(out.Get(), &bytes);
        return bytes;
    };

    CSeq* original = NewProject(false);
    ASSERT_NE(original, nullptr);
    std::int32_t busId = 0;
    CEffectsBin* chain = NewBusWithGainPlugIn(original, &busId, CLSID_BrindlorTestGain, false);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetPlugInCount(), 1);
    CDxPlugIn* gainInstance = chain->GetPlugInAt(0);
    ASSERT_EQ(gainInstance->PlugInClsid(), CLSID_BrindlorTestGain);
    {
        ComPtr<IPersistStream> persist = persistOf(gainInstance);
        ASSERT_TRUE(persist);
        ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateMemoryStream(state, in.GetAddressOf()), S_OK);
        ASSERT_EQ(persist->Load(in.Get()), S_OK);
    }
    ASSERT_EQ(savedState(gainInstance), state);

    CMemStreamFile saved;
    ASSERT_EQ(SaveToFile(original, &saved), CSeq::kFileResultSuccess);
    const std::vector<std::uint8_t>& file = saved.GetBytes();
    EXPECT_NE(std::search(file.begin(), file.end(), state.begin(), state.end()), file.end());

    CSeq* reopened = Reopen(saved);
    ASSERT_NE(reopened, nullptr);
    CDxPlugIn* back = SolePlugIn(reopened, busId);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->PlugInClsid(), CLSID_BrindlorTestGain);
    EXPECT_EQ(savedState(back), state);

    // The reopened gain plays stereo blocks at the saved gain, sample for sample.
    constexpr LONG kFrames = 64;
    constexpr std::uint32_t kRate = 44100;
    ComPtr<IMemAllocator> pool;
    ASSERT_EQ(CreateAudMemAllocator(pool.GetAddressOf(), "test pool"), S_OK);
    ALLOCATOR_PROPERTIES want{4, kFrames * 2 * 4, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(pool->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    ASSERT_TRUE(vexil_test::StartInstance(back, kRate, kFrames));
    for (std::int64_t first = 0; first < 2 * kFrames; first += kFrames) {
        const std::vector<float> out = vexil_test::RunStereoBlock(
            back, pool.Get(), first, kFrames, kRate,
            [](std::int64_t f) { return static_cast<float>(f) / 64.0f; },
            [](std::int64_t f) { return -static_cast<float>(f) / 128.0f; });
        ASSERT_EQ(out.size(), static_cast<std::size_t>(kFrames) * 2);
        for (LONG f = 0; f < kFrames; ++f) {
            ASSERT_EQ(out[f * 2], static_cast<float>(first + f) / 64.0f * kSavedGain) << f;
            ASSERT_EQ(out[f * 2 + 1], -static_cast<float>(first + f) / 128.0f * kSavedGain) << f;
        }
    }
    back->Stop();
    pool->Decommit();
}

}  // namespace
