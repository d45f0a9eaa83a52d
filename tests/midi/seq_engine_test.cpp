// The sequencer engine's start and stop: result codes by the audio layer's
// answer, one start per process, the one-time driver-model message, the
// no-threads flag, failures undone, and the automation transport taken from
// the real automation library and let go at stop.
#include "midi/engine/seq_engine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/user_prompt.h"
#include "midi/automation_host.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/ref_time_source.h"
#include "midi/playback/track_queue_set.h"
#include "model/clock/timer_manager.h"
#include "platform/com/class_registry.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/thread.h"
#include "tests/support/registry_folder.h"
#include "interfaces/vexil_transport.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/null_seq_core.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPelmoxa = fs::absolute(VEXIL_PELMOXA_LIBRARY);

bool PelmoxaLoaded() {
    void* h = ::dlopen(kPelmoxa.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

class RecordingPrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t, std::int32_t) override {
        messages.emplace_back(text);
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::vector<std::u16string> messages;
};

class RefusingCore final : public vexil_test::NullSeqCore {
public:
    std::int32_t Init(ISeqHost*, platform::Event*, platform::Event*) override { return 0; }
};

class SeqEngineTest : public ::testing::Test {
protected:
    SeqEngineTest() {
        SetMidiDeviceCore(core_.get());
        SetSeqEngineUserPrompt(&prompt_);
    }
    ~SeqEngineTest() override {
        StopSequencerEngine();
        SetSeqEngineUserPrompt(nullptr);
        SetMidiDeviceCore(nullptr);
        CoFreeUnusedLibrariesEx(0, 0);
    }
    static void RegisterAutomation() {
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kPelmoxa)) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    static bool HasAutomationTransport() {
        platform::com::ComPtr<IAutomationTransport> transport;
        return SUCCEEDED(TheAutomationHost().GetTransport(transport.GetAddressOf()));
    }

    vexil_test::ScopedRegistryFolder home_;
    platform::ManualClock clock_{1000};
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    vexil_test::ClockJournal journal_;
    vexil_test::FakeAudioTransport audio_{&journal_};
    RecordingPrompt prompt_;
};

TEST_F(SeqEngineTest, StartCodesFollowTheAudioLayersAnswer) {
    RegisterAutomation();
    struct Case {
        std::int32_t audio;
        std::int32_t expected;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {10, 2}, {11, 3}, {12, 5}, {13, 4}, {7, 6}, {-1, 6}};
    for (const Case& c : cases) {
        audio_.startResult = c.audio;
        const int stopsBefore = audio_.audioStops;
        EXPECT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), c.expected) << c.audio;
        // The MIDI side is up whatever the audio layer said.
        EXPECT_TRUE(IsSequencerEngineStarted()) << c.audio;
        EXPECT_TRUE(HasAutomationTransport());
        StopSequencerEngine();
        EXPECT_FALSE(IsSequencerEngineStarted());
        // Only a layer that started is stopped again.
        EXPECT_EQ(audio_.audioStops - stopsBefore, c.audio == 0 || c.audio == 3 ? 1 : 0) << c.audio;
    }
}

TEST_F(SeqEngineTest, WithoutAnAudioLayerTheEngineRunsMidiOnly) {
    RegisterAutomation();
    SetAudioTransportFacade(nullptr);
    EXPECT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineNoAudioUnregistered);
    EXPECT_TRUE(IsSequencerEngineStarted());
    StopSequencerEngine();
    SetAudioTransportFacade(&audio_);
}

TEST_F(SeqEngineTest, ASecondStartChangesNothing) {
    RegisterAutomation();
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
    EXPECT_EQ(StartSequencerEngine(kDriverModelAsio, FALSE), kSeqEngineAlreadyStarted);
    EXPECT_EQ(GetDriverModel(), kDriverModelWave);
    EXPECT_EQ(audio_.startedModels, (std::vector<std::int32_t>{kDriverModelWave}));
    EXPECT_FALSE(PlayThread().Exists());  // the second call's flag did not count
}

TEST_F(SeqEngineTest, TheEngineChoosesKernelStreamingAndSaysSoOnce) {
    RegisterAutomation();
    audio_.kernelStreaming = TRUE;
    ASSERT_EQ(StartSequencerEngine(0, TRUE), kSeqEngineStarted);
    EXPECT_EQ(GetDriverModel(), kDriverModelKs);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_FALSE(prompt_.messages[0].empty());
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"AskedCore", 0, u"ZRBSEQ.INI"), 1u);
    StopSequencerEngine();

    ASSERT_EQ(StartSequencerEngine(0, TRUE), kSeqEngineStarted);
    EXPECT_EQ(GetDriverModel(), kDriverModelKs);
    EXPECT_EQ(prompt_.messages.size(), 1u);
    StopSequencerEngine();

    audio_.kernelStreaming = FALSE;
    ASSERT_EQ(StartSequencerEngine(0, TRUE), kSeqEngineStarted);
    EXPECT_EQ(GetDriverModel(), kDriverModelWave);
    EXPECT_EQ(audio_.startedModels, (std::vector<std::int32_t>{2000, 2000, 32}));
}

TEST_F(SeqEngineTest, TheNoThreadsFlagLeavesOutThePlayThread) {
    RegisterAutomation();
    WritePrivateProfileStringW(u"Options", u"PumpDataMsec", u"10", u"ZRBSEQ.INI");
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
    EXPECT_FALSE(PlayThread().Exists());
    EXPECT_TRUE(InputThread().Exists());
    EXPECT_EQ(GetPumpDataMsec(), 20u);
    EXPECT_EQ(PlayThread().GetWaitMs(), 30u);
    StopSequencerEngine();
    EXPECT_FALSE(InputThread().Exists());

    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    EXPECT_TRUE(PlayThread().Exists());
    EXPECT_TRUE(PlayThread().IsPaused());
    EXPECT_TRUE(InputThread().IsPaused());
    EXPECT_EQ(PlayThread().GetRunPriority(), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(InputThread().GetRunPriority(), THREAD_PRIORITY_HIGHEST);
    StopSequencerEngine();
    EXPECT_FALSE(PlayThread().Exists());
    EXPECT_FALSE(InputThread().Exists());
}

TEST_F(SeqEngineTest, FailuresOfTheCoreOrTheTransportUndoEverything) {
    // The core refuses: nothing else starts.
    RefusingCore refusing;
    SetMidiDeviceCore(&refusing);
    RegisterAutomation();
    EXPECT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineFailed);
    EXPECT_FALSE(IsSequencerEngineStarted());
    EXPECT_TRUE(audio_.startedModels.empty());
    EXPECT_FALSE(HasAutomationTransport());
    SetMidiDeviceCore(core_.get());
}

// Either engine thread failing to start fails the whole start: the audio
// layer goes down again, no thread is left and the automation transport is
// let go; once threads can start the engine comes up.
TEST_F(SeqEngineTest, AnEngineThreadThatCannotStartFailsTheStartCleanly) {
    RegisterAutomation();
    static std::string refused;
    struct Seam {
        ~Seam() { platform::SetThreadStartCheck(nullptr); }
    } seam;
    platform::SetThreadStartCheck([](const std::string& name) { return name != refused; });
    for (const char* thread : {"SeqPlay", "SeqInput"}) {
        SCOPED_TRACE(thread);
        refused = thread;
        audio_.audioStops = 0;
        EXPECT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineFailed);
        EXPECT_FALSE(IsSequencerEngineStarted());
        EXPECT_EQ(audio_.audioStops, 1);
        EXPECT_FALSE(PlayThread().Exists());
        EXPECT_FALSE(InputThread().Exists());
        EXPECT_FALSE(HasAutomationTransport());
    }
    platform::SetThreadStartCheck(nullptr);
    EXPECT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    EXPECT_TRUE(PlayThread().Exists());
    EXPECT_TRUE(InputThread().Exists());
}

TEST_F(SeqEngineTest, AnAutomationLibraryThatIsNotThereFailsTheStartCleanly) {
    // Nothing registered: the automation transport cannot be made.
    EXPECT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineFailed);
    EXPECT_FALSE(IsSequencerEngineStarted());
    EXPECT_EQ(audio_.startedModels.size(), 1u);
    EXPECT_EQ(audio_.audioStops, 1);  // the audio layer is taken down again
    EXPECT_FALSE(PlayThread().Exists());
    EXPECT_FALSE(InputThread().Exists());
    EXPECT_FALSE(HasAutomationTransport());

    // Once it is registered the engine starts.
    RegisterAutomation();
    EXPECT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
}

TEST_F(SeqEngineTest, ThePumpIntervalCanChangeWhileRunning) {
    RegisterAutomation();
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    EXPECT_EQ(GetPumpDataMsec(), 500u);
    SetPumpDataMsec(10);
    EXPECT_EQ(GetPumpDataMsec(), 20u);
    EXPECT_EQ(PlayThread().GetWaitMs(), 30u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"PumpDataMsec", 0, u"ZRBSEQ.INI"), 10u);
    SetPumpDataMsec(200);
    EXPECT_EQ(GetPumpDataMsec(), 200u);
    EXPECT_EQ(PlayThread().GetWaitMs(), 300u);
    // The next start reads what was stored.
    StopSequencerEngine();
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    EXPECT_EQ(GetPumpDataMsec(), 200u);
}

class EngineAudioLink final : public ISeqAudioLink {
public:
    void Start() override {}
    void Reposition(std::int32_t count) override { repositions.push_back(count); }
    std::vector<std::int32_t> repositions;
};

// The audio layer reads the engine's reference time while the transport is
// up, and the core drives the audio engine's link only while the layer runs.
TEST_F(SeqEngineTest, TheTransportLendsTheAudioLayerItsTimeAndTheCoreItsLink) {
    RegisterAutomation();
    EngineAudioLink link;
    audio_.seqAudioLink = &link;
    EXPECT_EQ(GetCoreTransportStatus(), nullptr);
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
    EXPECT_EQ(audio_.positionSource, &RefTimeSource());
    EXPECT_EQ(GetCoreTransportStatus(), core_->GetPlayPackets());
    EXPECT_EQ(GetMfxDispatcher(), &TrackQueueSet());
    core_->NotifyAudioReposition(7);
    StopSequencerEngine();
    EXPECT_EQ(audio_.positionSource, nullptr);
    EXPECT_EQ(GetCoreTransportStatus(), nullptr);
    core_->NotifyAudioReposition(8);

    // An audio layer that failed gives the core no link.
    audio_.startResult = 10;
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineNoAudioUnregistered);
    core_->NotifyAudioReposition(9);
    EXPECT_EQ(link.repositions, (std::vector<std::int32_t>{7}));
    audio_.seqAudioLink = nullptr;
}

TEST_F(SeqEngineTest, TheDeviceListsExistWhileTheEngineRuns) {
    RegisterAutomation();
    EXPECT_EQ(GetMidiInDevList(), nullptr);
    EXPECT_EQ(GetMidiOutDevList(), nullptr);
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
    EXPECT_EQ(GetMidiInDevList(), &GetMidiInDevices());
    EXPECT_EQ(GetMidiOutDevList(), &GetMidiOutDevices());
    StopSequencerEngine();
    EXPECT_EQ(GetMidiOutDevList(), nullptr);
}

class RoutingCore final : public vexil_test::NullSeqCore {
public:
    std::uint32_t GetMidiActivity(std::uint32_t ms) override {
        calls.push_back("activity " + std::to_string(ms));
        return 0xFF;
    }
    std::uint32_t GetClockPosition() override { return 11; }
    std::uint32_t GetClockIncrement() override { return 22; }
    std::uint32_t GetClockTicksPerQuarter() override { return 33; }
    std::int32_t GetSyncPosition() override { return 44; }
    std::uint32_t ClockAdvance(std::uint32_t t) override { return Note("advance", t); }
    std::uint32_t ClockSetPosition(std::uint32_t t) override { return Note("position", t); }
    std::uint32_t ClockJump(std::uint32_t t) override { return Note("jump", t); }
    std::uint32_t Note(const char* what, std::uint32_t t) {
        calls.push_back(std::string(what) + " " + std::to_string(t));
        return t;
    }
    std::vector<std::string> calls;
};

TEST(SeqEngineCoreQueries, TimeAndActivityGoToTheCore) {
    RoutingCore core;
    SetMidiDeviceCore(&core);
    for (std::int32_t kind = -1; kind <= 3; ++kind)
        RouteTimeAdvise(kind, 1000u + static_cast<std::uint32_t>(kind));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"advance 1000", "position 1001", "jump 1002"}));
    const std::uint32_t answers[] = {11, 22, 33, 44, 0};
    for (std::int32_t kind = 0; kind < 5; ++kind)
        EXPECT_EQ(ForwardTimeMasterCall(kind), answers[kind]) << kind;
    EXPECT_EQ(ForwardTimeMasterCall(-1), 0u);
    core.calls.clear();
    EXPECT_EQ(GetMidiActivityFlags(250), 3);  // input and output bits only
    EXPECT_EQ(core.calls, (std::vector<std::string>{"activity 250"}));
    SetMidiDeviceCore(nullptr);
}

TEST_F(SeqEngineTest, TheAutomationTransportComesFromTheLibraryAndLetsItGo) {
    RegisterAutomation();
    ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
    platform::com::ComPtr<IAutomationTransport> transport;
    ASSERT_EQ(TheAutomationHost().GetTransport(transport.GetAddressOf()), S_OK);
    EXPECT_EQ(platform::modulePathOf(*reinterpret_cast<void* const*>(transport.Get())), kPelmoxa);
    transport = nullptr;
    StopSequencerEngine();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(PelmoxaLoaded());
}

}  // namespace

namespace {

TEST(SeqEngineTransport, PumpWindowAndActiveClockSource) {
    struct Case {
        std::uint32_t interval;
        std::int32_t latency;
        std::int32_t window;
    };
    const Case cases[] = {{500, 250, 750}, {500, 249, 500}, {500, 100, 500}, {20, 10, 30}, {20, 9, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(PumpWindowMsec(c.interval, c.latency), c.window) << c.interval << "/" << c.latency;
    EXPECT_EQ(GetOutputLatencyMsec(), 100);

    EXPECT_EQ(GetActiveClockSource(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        SetTransport(GetTimerManager(i));
        EXPECT_EQ(GetActiveClockSource(), i);
    }
    SetTransport(nullptr);
    EXPECT_EQ(GetActiveClockSource(), 4);
    // Without a clock source the transport's questions keep their defaults.
    std::int32_t tick = 77;
    EXPECT_EQ(GetTransportPlayingTick(&tick), &tick);
    EXPECT_EQ(tick, 77);
    EXPECT_EQ(GetTransportPumpStatus(), 0);
    EXPECT_EQ(GetCurrentAutomationPreroll(), 0);  // the engine is not running
}

}  // namespace

namespace {

class FakeVexilTransport final : public vexil_test::FakeUnknown<IVexilTransport> {
public:
    HRESULT SetTransportState(std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT GetTransportState(std::uint32_t, std::uint32_t*) override { return S_OK; }
    HRESULT SetTransportTime(std::uint32_t, const TimeRecord*) override { return S_OK; }
    HRESULT GetTransportTime(std::uint32_t, TimeRecord*) override { return S_OK; }
};

TEST(SeqEngineTransport, TheListenerIsHeldWithOneReference) {
    FakeVexilTransport first, second;
    EXPECT_EQ(SetTransportListener(&first), S_OK);
    EXPECT_EQ(first.refs.load(), 2u);
    EXPECT_EQ(SetTransportListener(&first), S_OK);  // the same one: no second reference
    EXPECT_EQ(first.refs.load(), 2u);
    IVexilTransport* got = nullptr;
    EXPECT_EQ(GetTransportListener(&got), S_OK);
    EXPECT_EQ(got, static_cast<IVexilTransport*>(&first));
    EXPECT_EQ(first.refs.load(), 3u);
    got->Release();
    EXPECT_EQ(GetTransportListener(nullptr), E_POINTER);
    EXPECT_EQ(SetTransportListener(&second), S_OK);
    EXPECT_EQ(first.refs.load(), 1u);
    EXPECT_EQ(second.refs.load(), 2u);
    EXPECT_EQ(SetTransportListener(nullptr), S_OK);
    EXPECT_EQ(second.refs.load(), 1u);
    EXPECT_EQ(GetTransportListener(&got), S_OK);
    EXPECT_EQ(got, nullptr);
}

}  // namespace
