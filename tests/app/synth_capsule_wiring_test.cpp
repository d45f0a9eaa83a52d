// The program's capsules for rack synths: registered by the start-up wiring,
// taken away again at shut-down, and set up the way the rack drives them.
#include <gtest/gtest.h>

#include <string>

#include "app/wiring.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "audio/plugins/host/synth_filter_capsule.h"
#include "midi/host/synth_rack.h"
#include "tests/audio/plugins/dx_graph_support.h"
#include "tests/support/config_folder_fixture.h"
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
    ScCapsuleHolder made{factory->CreateCapsule()};
    EXPECT_NE(made.capsule, nullptr);
    app::DisconnectServices();
    EXPECT_EQ(GetSynthCapsuleFactory(), nullptr);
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
