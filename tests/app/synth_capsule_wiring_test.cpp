// The program's capsules for rack synths: registered by the start-up wiring,
// taken away again at shut-down, and set up the way the rack drives them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/audio_documents.h"
#include "app/wiring.h"
#include "audio/data/aud_prompt.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "audio/plugins/host/synth_filter_capsule.h"
#include "midi/engine/seq_engine.h"
#include "midi/host/synth_rack.h"
#include "model/seq/seq_services.h"
#include "tests/audio/plugins/dx_graph_support.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_project.h"
#include "ui/shell/shell_prompt.h"
#include "ui/shell/startup.h"

namespace {

using dx_graph_test::DgFilter;

class ScWiringLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string& message) override { failures += message; }
    std::string failures;
};

// Hands the capsule back to the rack's deleter at the end of a test.
struct ScCapsuleHolder {
    ISynthCapsule* capsule = nullptr;
    ~ScCapsuleHolder() {
        if (capsule)
            capsule->Delete();
    }
};

}  // namespace

TEST(SynthCapsuleWiring, StartUpRegistersTheMakerAndShutDownRemovesIt) {
    vexil_test::ScopedConfigFolder config;
    ASSERT_EQ(GetSynthCapsuleFactory(), nullptr);
    ScWiringLog log;
    app::ConnectModelServices(log);
    EXPECT_EQ(log.failures, "");
    ISynthCapsuleFactory* factory = GetSynthCapsuleFactory();
    ASSERT_EQ(factory, &ProgramSynthCapsuleFactory());
    // The audio layers' questions and beeps go to the shell's prompt while services are wired.
    EXPECT_EQ(GetAudUserPrompt(), &shell::GetShellPrompt());
    EXPECT_EQ(GetSeqEngineUserPrompt(), &shell::GetShellPrompt());
    // Projects get the program's audio documents, each with its own graph.
    EXPECT_EQ(GetAudioDocumentFactory(), &app::ProgramAudioDocuments());
    ScCapsuleHolder made{factory->CreateCapsule()};
    EXPECT_NE(made.capsule, nullptr);
    app::DisconnectServices();
    EXPECT_EQ(GetSynthCapsuleFactory(), nullptr);
    EXPECT_EQ(GetAudUserPrompt(), nullptr);
    EXPECT_EQ(GetSeqEngineUserPrompt(), nullptr);
    EXPECT_EQ(GetAudioDocumentFactory(), nullptr);
}

TEST(SynthCapsuleWiring, TheRacksSetUpStepsReachTheFilterCapsule) {
    ScCapsuleHolder made{ProgramSynthCapsuleFactory().CreateCapsule()};
    ASSERT_NE(made.capsule, nullptr);
    auto* capsule = static_cast<CSynthFilterCapsule*>(made.capsule);
    CDxFilterCapsule* processor = capsule->Processor();
    ASSERT_NE(processor, nullptr);

    // Before its graph exists the allocator cannot be set: the failure is the
    // engine's last error.
    TakeLastAudioError();
    EXPECT_EQ(capsule->CreateAllocator(u"Synth.Piano"), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);

    ASSERT_EQ(capsule->CreatePrivateGraph(), S_OK);
    EXPECT_EQ(capsule->CreatePrivateGraph(), E_UNEXPECTED);
    DgFilter synth("synth", 0, 2);
    ASSERT_EQ(capsule->SetFilter(&synth), S_OK);
    IBaseFilter* held = nullptr;
    ASSERT_EQ(processor->GetFilter(&held), S_OK);
    EXPECT_EQ(held, &synth);
    held->Release();

    ASSERT_EQ(capsule->CreateAllocator(u"Synth.Piano"), S_OK);
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(processor->GetAllocator(&allocator), S_OK);
    ASSERT_NE(allocator, nullptr);
    allocator->Release();

    EXPECT_EQ(capsule->AttachToTopology(nullptr), E_POINTER);
    EXPECT_EQ(capsule->AttachedProject(), nullptr);
    EXPECT_EQ(capsule->ConfigureOutputs(0), E_INVALIDARG);

    std::uint32_t outputs = 0;
    ASSERT_EQ(processor->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 2u);

    ASSERT_EQ(capsule->SetFilter(nullptr), S_OK);
}

TEST(SynthCapsuleWiring, ASynthWithoutOutputsCannotBeConfigured) {
    ScCapsuleHolder made{ProgramSynthCapsuleFactory().CreateCapsule()};
    ASSERT_NE(made.capsule, nullptr);
    // No graph yet: nothing to configure.
    EXPECT_TRUE(FAILED(made.capsule->ConfigureOutputs(2)));
    ASSERT_EQ(made.capsule->CreatePrivateGraph(), S_OK);
    DgFilter silent("silent", 0, 0);
    ASSERT_EQ(made.capsule->SetFilter(&silent), S_OK);
    TakeLastAudioError();
    EXPECT_EQ(made.capsule->ConfigureOutputs(2), E_FAIL);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    ASSERT_EQ(made.capsule->SetFilter(nullptr), S_OK);
}

namespace {

struct ScRackDestroyer {
    void operator()(CSynthRack* rack) const { rack->Destroy(); }
};
using ScRackPtr = std::unique_ptr<CSynthRack, ScRackDestroyer>;

}  // namespace

// A synth inserted into a project's rack puts its capsule into the project's
// audio graph as a node, and takes it out again when it is removed.
class SynthCapsuleGraphTest : public vexil_test::SeqFixture {
protected:
    SynthCapsuleGraphTest() { CreateSeq(); }

    // Inserts a synth whose filter has two outputs; answers its capsule.
    CSynthFilterCapsule* Insert(CSynthRack* rack, DgFilter* synth, const char16_t* name) {
        ISynthCapsule* made = ProgramSynthCapsuleFactory().CreateCapsule();
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(rack->InsertSynth(kScSynthClass, synth, made, name, GUID_NULL,
                                    GUID_SynthOutputKind, 0, TRUE, 1),
                  S_OK);
        ISynthCapsule* held = nullptr;
        EXPECT_EQ(rack->GetCapsule(rack->GetSynthCount() - 1, &held), S_OK);
        return static_cast<CSynthFilterCapsule*>(held);
    }

    static constexpr GUID kScSynthClass = {
        0x5c0a11e2, 0x1d2e, 0x4f30, {0x9a, 0x41, 0x22, 0x6b, 0x03, 0x7e, 0x58, 0x91}};
};

TEST_F(SynthCapsuleGraphTest, InsertedSynthsAreNodesOfTheProjectsGraphUntilRemoved) {
    CTopologyManager topology;
    doc->topologyOverride = &topology;
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology.CreateBus(1, 0, 0, &bus), S_OK);
    DgFilter piano("piano", 0, 2);
    DgFilter organ("organ", 0, 2);
    {
        ScRackPtr owned{new CSynthRack(seq)};
        CSynthRack& rack = *owned;
        CSynthFilterCapsule* first = Insert(&rack, &piano, u"Piano");
        CSynthFilterCapsule* second = Insert(&rack, &organ, u"Organ");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const std::int32_t firstId = first->NodeId();
        const std::int32_t secondId = second->NodeId();
        EXPECT_GE(firstId, 1);  // the bus keeps id 0
        EXPECT_NE(firstId, secondId);
        for (CSynthFilterCapsule* capsule : {first, second}) {
            IAudioProcessor* node = nullptr;
            std::int32_t kind = 0;
            ASSERT_EQ(topology.GetNode(capsule->NodeId(), &node, &kind), S_OK);
            EXPECT_EQ(node, static_cast<IAudioProcessor*>(capsule->Processor()));
            EXPECT_EQ(kind, CTopologyManager::kNodeProcessor);
        }

        ASSERT_EQ(rack.RemoveSynth(0), S_OK);
        EXPECT_EQ(topology.GetNode(firstId, nullptr, nullptr), E_INVALIDARG);
        EXPECT_EQ(topology.GetNode(secondId, nullptr, nullptr), S_OK);
        // The rack's end removes the rest.
    }
    EXPECT_EQ(topology.GetNode(0, nullptr, nullptr), S_OK);
    for (std::int32_t id = 1; id < 8; ++id)
        EXPECT_EQ(topology.GetNode(id, nullptr, nullptr), E_INVALIDARG) << id;
}

TEST_F(SynthCapsuleGraphTest, AGraphThatKeepsNoProcessorsLeavesTheReasonAsLastError) {
    // The fake document's own topology keeps no processor nodes.
    DgFilter piano("piano", 0, 2);
    ScRackPtr owned{new CSynthRack(seq)};
    CSynthRack& rack = *owned;
    TakeLastAudioError();
    CSynthFilterCapsule* capsule = Insert(&rack, &piano, u"Piano");
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->NodeId(), -1);
    EXPECT_EQ(capsule->AttachedProject(), seq);
    EXPECT_EQ(TakeLastAudioError(), E_NOTIMPL);
    EXPECT_EQ(rack.GetSynthCount(), 1);  // the synth stays, without audio
    ASSERT_EQ(rack.RemoveSynth(0), S_OK);
}
