// The audio thread's processing cycle on scripted devices and a ramp graph:
// what a cycle renders, when it stops itself, its priorities, its stop
// requests, and that a running cycle allocates nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/aud_error.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/input_capture.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

VEXIL_COUNT_ALLOCATIONS()

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::RampRootSource;
using vexil_test::ScriptedTopology;
using vexil_test::ScriptedCore;
using vexil_test::ScriptedRenderEngine;

class AudioThreadTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        engine.topology = &topology;
        engine.source = &source;
        table.SetSyncTargets(&sink, nullptr, 0);
        core.SetEvents(&completion, &engineEvent);
        engineEvent.Set();
        DrainAudioReports(nullptr);
    }
    void TearDown() override {
        // A test's audio thread has gone with the test body.
        table.SetAudioThread(nullptr);
        table.Shutdown();
        core.SetEvents(nullptr, nullptr);
        EXPECT_EQ(core.liveBlocks, 0);
        SetCurrentWaveCore(previous_);
        DrainAudioReports(nullptr);
    }
    // Opens, prepares and starts the card; the devices' buffers are free.
    void Run(const std::string& wave, IAudioThreadControl* thread = nullptr, bool start = true) {
        Write("[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n" + wave);
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        table.SetAudioThread(thread);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        table.GetInputDevice(0)->SetActive(1);
        ASSERT_EQ(table.Prepare(1), S_OK);
        if (start) {
            ASSERT_EQ(table.Start(1), S_OK);
        }
        for (DeviceBlock* b : {Out(), In()}) {
            for (std::int32_t h = 0; h < b->headerCount; ++h) {
                b->Header(h)->dwFlags |= WHDR_DONE;
            }
        }
    }
    // The graph fills every output buffer before the first completion.
    void Prime() {
        for (std::int32_t i = 0; i < table.OutputBufferCount(); ++i) {
            source.RenderAudioRound(FALSE, 0);
        }
        source.rounds = 0;
    }
    // The driver finishes the `count` oldest queued output buffers.
    void Finish(std::int32_t count) {
        DeviceBlock* b = Out();
        for (std::int32_t i = 0; i < count; ++i) {
            b->Header((b->ringIndex + i) % b->headerCount)->dwFlags |= WHDR_DONE;
        }
        completion.Set();
    }
    DeviceBlock* Out() { return table.GetOutputDevice(0)->block; }
    DeviceBlock* In() { return table.GetInputDevice(0)->block; }

    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    vexil_test::CountingTimeSink sink;
    RampRootSource source{table};
    ScriptedTopology topology;
    ScriptedRenderEngine engine;
    platform::Event engineEvent{true, false};
    platform::Event completion{false, false};

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(AudioThreadTest, EachCycleRendersAsManyBuffersAsTheDriverFinished) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    ASSERT_EQ(thread.Status(), S_OK);
    Run("");
    Prime();
    ASSERT_EQ(Out()->outstanding.load(), 4);

    struct Case {
        std::int32_t finished;
        std::int32_t leftOver;  // completions not yet taken
        int rendered;
    };
    for (const Case c : {Case{2, 0, 2}, Case{4, 5, 4}, Case{1, 0, 1}}) {
        SCOPED_TRACE(c.finished);
        core.m_completionCount = c.leftOver;
        source.rounds = 0;
        Finish(c.finished);
        EXPECT_EQ(thread.RunCycle(), S_OK);
        EXPECT_EQ(source.rounds.load(), c.rendered);
        EXPECT_EQ(core.m_completionCount.load(), c.leftOver + c.finished - c.rendered);
        EXPECT_EQ(Out()->outstanding.load(), 4);
    }
    EXPECT_FALSE(engine.failed.load());
    EXPECT_EQ(engine.workerPriority.load(), 0);  // restored after the rendering
    EXPECT_EQ(thread.CycleCount(), 3u);

    // The rendered buffers carry the ramp.
    const auto* samples = reinterpret_cast<const std::int16_t*>(Out()->Header(0)->lpData);
    EXPECT_EQ(samples[1] - samples[0], 1);

    // A wake-up of the core starts the transport; pending disk reads wake
    // the render engine's thread.
    core.m_sync.wakeFlag = 1;
    source.diskReads = TRUE;
    Finish(1);
    thread.RunCycle();
    EXPECT_EQ(engine.transportStarts.load(), 1);
    EXPECT_EQ(thread.OwnEvent().Wait(0), WAIT_OBJECT_0);
}

// Under kernel streaming with "KsUseInputEvent" set, the timing input's finished buffers pace
// the cycle: it is due only once the input finished its next buffer, and renders as many rounds
// as the input finished. Without the setting the timing output paces it.
TEST_F(AudioThreadTest, UnderKernelStreamingTheInputEventPacesTheCycle) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    config.SetDriverModel(ProfileModel::KernelStreaming);
    const std::string ks = "ProfiledKS=1\nWaveOutBuffersKS=4\n";
    Run(ks + "KsUseInputEvent=1\n");
    ASSERT_EQ(table.TimingInput(), table.GetInputDevice(0));
    Prime();
    DeviceBlock* in = In();

    struct Case {
        bool inputPaces;
        std::int32_t inputFinished;
        std::int32_t outputFinished;
        int rendered;
    };
    for (const Case c : {Case{true, 2, 2, 2}, Case{true, 0, 2, 0}, Case{true, 1, 3, 1},
                         Case{false, 0, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.inputPaces << " " << c.inputFinished << " "
                                        << c.outputFinished);
        Write("[Wave]\nProfiledMME=1\nWaveOutExtraBuffers=0\n" + ks +
              (c.inputPaces ? "KsUseInputEvent=1\n" : "KsUseInputEvent=0\n"));
        config.LoadOrSave(false);
        ASSERT_EQ(config.KsUseInputEvent(), c.inputPaces ? 1 : 0);
        // Whatever an earlier case left: the output's ring is full again, nothing is counted,
        // and the input's buffers are all with the driver.
        while (Out()->outstanding.load() < 4) {
            source.RenderAudioRound(FALSE, 0);
        }
        core.m_completionCount = 0;
        source.rounds = 0;
        in->outstanding.store(in->headerCount);
        for (std::int32_t h = 0; h < in->headerCount; ++h) {
            in->Header(h)->dwFlags &= ~WHDR_DONE;
        }
        for (std::int32_t i = 0; i < c.inputFinished; ++i) {
            WAVEHDR* header = in->Header((in->ringIndex + i) % in->headerCount);
            header->dwBytesRecorded = header->dwBufferLength;
            header->dwFlags |= WHDR_DONE;
        }
        Finish(c.outputFinished);
        EXPECT_EQ(thread.RunCycle(), S_OK);
        EXPECT_EQ(source.rounds.load(), c.rendered);
    }
    EXPECT_FALSE(engine.failed.load());
}

// Records the pieces the cycle's input capture hands over.
class CycleCaptureSink final : public ICaptureSink {
public:
    std::int32_t CaptureState() override { return 2; }
    HRESULT Capture(std::int32_t input, const void* data, std::int32_t start, std::int32_t end,
                    std::int32_t* stop) override {
        pieces.push_back({input, start, end, *static_cast<const std::int16_t*>(data)});
        *stop = end;
        return S_OK;
    }
    bool NextTakeAtLoopStart(std::int32_t) override { return false; }
    struct Piece {
        std::int32_t input, start, end;
        std::int16_t first;
    };
    std::vector<Piece> pieces;
};

// With the engine's input capture registered on the table, the cycle
// collects the input buffers the driver filled and gives them back to it.
TEST_F(AudioThreadTest, TheCycleCollectsRecordedInputThroughTheRegisteredCapture) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    CEngineInputDevices devices(table, config);
    CycleCaptureSink capture;
    devices.SetCaptureSink(&capture);
    // Registered before the devices open: preparing arms the service's
    // buffers and starting the devices starts its input.
    table.SetInputService(&devices);
    struct Unregister {
        CWaveDeviceTable& table;
        ~Unregister() { table.SetInputService(nullptr); }
    } unregister{table};
    Run("");
    devices.SetRunning(true);
    devices.SetPosition(0, 500);
    Prime();

    DeviceBlock* in = In();
    const std::int32_t frames = table.BufferFrames();
    const std::int32_t align = in->Format().Format.nBlockAlign;
    for (std::int32_t h = 0; h < in->headerCount; ++h) {
        in->Header(h)->dwFlags &= ~WHDR_DONE;
    }
    WAVEHDR* first = in->Header(0);
    reinterpret_cast<std::int16_t*>(first->lpData)[0] = 1234;
    first->dwBytesRecorded = static_cast<std::uint32_t>(frames * align);
    first->dwFlags |= WHDR_DONE;
    Finish(1);
    ASSERT_EQ(thread.RunCycle(), S_OK);

    ASSERT_EQ(capture.pieces.size(), 1u);
    EXPECT_EQ(capture.pieces[0].input, 0);
    EXPECT_EQ(capture.pieces[0].start, 500);
    EXPECT_EQ(capture.pieces[0].end, 500 + frames);
    EXPECT_EQ(capture.pieces[0].first, 1234);
    EXPECT_EQ(first->dwFlags & WHDR_DONE, 0u);  // back with the driver
    EXPECT_EQ(devices.Position(0), 500 + frames);
}

TEST_F(AudioThreadTest, NothingIsRenderedWithoutATimingDeviceOrAGraph) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    completion.Set();
    EXPECT_EQ(thread.RunCycle(), S_OK);  // the table has no devices
    engine.topology = nullptr;
    EXPECT_EQ(thread.RunCycle(), S_OK);
    EXPECT_EQ(source.rounds.load(), 0);
    EXPECT_FALSE(engine.failed.load());
}

// A driver that signals without finishing a buffer: twenty such wake-ups are
// tolerated, the twenty-first stops the thread through the failure exit.
TEST_F(AudioThreadTest, TheTwentyFirstWakeUpWithoutAFinishedBufferFails) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    Run("");
    Prime();
    topology.mustRebuild = TRUE;
    for (int i = 0; i < 20; ++i) {
        completion.Set();
        ASSERT_EQ(thread.RunCycle(), S_OK);
        ASSERT_FALSE(engine.failed.load()) << i;
    }
    // A finished buffer in between starts the count again.
    Finish(1);
    thread.RunCycle();
    EXPECT_EQ(thread.ZeroWaitCount(), 0);
    for (int i = 0; i < 20; ++i) {
        completion.Set();
        thread.RunCycle();
    }
    EXPECT_FALSE(engine.failed.load());
    completion.Set();
    thread.RunCycle();
    EXPECT_TRUE(engine.failed.load());
    EXPECT_EQ(engine.punchCloses.load(), 1);
    EXPECT_TRUE(engine.stoppedForRebuild.load());
    SetLastAudioError(S_OK);
    EXPECT_EQ(DrainAudioReports(nullptr), 1u);
    EXPECT_EQ(PeekLastAudioError(), E_FAIL);
}

TEST_F(AudioThreadTest, ADryOutputStopsOnlyWhenAskedOrWhenTheTransportPlays) {
    struct Case {
        const char* settings;
        BOOL transport;
        bool stops;
    };
    const Case cases[] = {
        {"StopOnEmptyPlayQueue=0\n", FALSE, false},
        {"StopOnEmptyPlayQueue=1\n", FALSE, true},
        {"StopOnEmptyPlayQueue=0\n", TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        CAudioThread thread(table, engine, &engineEvent, &completion);
        Run(c.settings);
        source.transport = c.transport;
        completion.Set();
        EXPECT_EQ(thread.RunCycle(), S_OK);
        EXPECT_EQ(engine.failed.load() != FALSE, c.stops);
        engine.failed = FALSE;
        TearDown();
    }
}

TEST_F(AudioThreadTest, AFailedRenderEngineStopsTheThreadWithoutANewReport) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    Run("");
    Prime();
    engine.failed = TRUE;
    Finish(1);
    EXPECT_EQ(thread.RunCycle(), S_OK);
    EXPECT_EQ(source.rounds.load(), 0);
    EXPECT_EQ(engine.punchCloses.load(), 0);
    EXPECT_EQ(DrainAudioReports(nullptr), 0u);
}

TEST_F(AudioThreadTest, TimeCriticalOnlyBelowTheConfiguredLatency) {
    struct Case {
        std::int32_t latency;
        int priority;
    };
    for (const Case c : {Case{29, THREAD_PRIORITY_TIME_CRITICAL}, Case{30, THREAD_PRIORITY_HIGHEST}}) {
        SCOPED_TRACE(c.latency);
        SetUp();
        CAudioThread thread(table, engine, &engineEvent, &completion);
        Run("LatencyMsec=" + std::to_string(c.latency) + "\n", &thread);
        ASSERT_EQ(config.SetTimeCriticalLatency(30), S_OK);
        ASSERT_EQ(table.Stop(), S_OK);
        EXPECT_EQ(thread.Priority(), THREAD_PRIORITY_IDLE);
        ASSERT_EQ(table.Prepare(1), S_OK);
        EXPECT_EQ(thread.Priority(), c.priority);
        ASSERT_EQ(table.Stop(), S_OK);
        TearDown();
    }
    // Without a document or an open device the thread does not start.
    CAudioThread thread(table, engine, &engineEvent, &completion);
    EXPECT_EQ(thread.Start(), E_FAIL);
    engine.documentResult = E_OUTOFMEMORY;
    EXPECT_EQ(thread.Start(), E_OUTOFMEMORY);
}

// A stop waits for the cycle in progress; a second stop meanwhile returns at
// once; a cycle that finds the stopping flag renders nothing.
TEST_F(AudioThreadTest, StopWaitsForTheRunningCycleAndASecondStopReturnsAtOnce) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    Run("", &thread);
    Prime();
    source.hold = true;
    Finish(1);
    while (!source.inRound.load()) {
        completion.Set();
        std::this_thread::yield();
    }
    std::atomic<bool> firstReturned{false};
    std::thread first([&] {
        thread.Stop();
        firstReturned = true;
    });
    while (!thread.IsStopping()) {
        std::this_thread::yield();
    }
    EXPECT_EQ(thread.Stop(), S_OK);  // returns while the first one waits
    EXPECT_TRUE(thread.IsStopping());
    EXPECT_FALSE(firstReturned.load());
    const int rounds = source.rounds.load();
    source.hold = false;
    first.join();
    EXPECT_FALSE(thread.IsStopping());
    EXPECT_EQ(source.rounds.load(), rounds);  // no round after the stop
    ASSERT_EQ(table.Stop(), S_OK);
}

TEST_F(AudioThreadTest, ACycleThatFindsTheStoppingFlagSignalsItsEventAndRendersNothing) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    Run("", &thread, false);  // prepared: the thread waits for the engine event
    while (!thread.InCycle()) {
        std::this_thread::yield();
    }
    ASSERT_EQ(table.Stop(), S_OK);  // sets the engine event with the stopping flag
    EXPECT_EQ(thread.OwnEvent().Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(thread.CycleCount(), 0u);
    EXPECT_EQ(source.rounds.load(), 0);
}

TEST_F(AudioThreadTest, ThousandCyclesAndAFailureExitAllocateNothing) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    Run("");
    Prime();
    for (int i = 0; i < 10; ++i) {
        Finish(1);
        thread.RunCycle();
    }
    const std::uint64_t before = vexil_test::AllocationsOnThisThread();
    for (int i = 0; i < 1000; ++i) {
        Finish(1 + i % 4);
        thread.RunCycle();
    }
    for (int i = 0; i <= CAudioThread::kZeroWaitLimit; ++i) {
        completion.Set();
        thread.RunCycle();
    }
    const std::uint64_t after = vexil_test::AllocationsOnThisThread();
    EXPECT_TRUE(engine.failed.load());
    EXPECT_EQ(after, before);
    EXPECT_GT(source.rounds.load(), 1000);
    // The counter does see this thread's allocations.
    auto probe = std::make_unique<int>(1);
    EXPECT_EQ(vexil_test::AllocationsOnThisThread(), after + 1);
}

TEST_F(AudioThreadTest, CyclesCompleteWhileTheRenderEngineLockIsHeld) {
    CRenderEngine* raw = nullptr;
    ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
    std::unique_ptr<CRenderEngine> render(raw);
    topology.root = &source;
    vexil_test::GraphDocument document(&topology);
    ASSERT_EQ(render->SetDocument(&document), S_OK);
    CAudioThread thread(table, render->ThreadFace(), &engineEvent, &completion);
    Run("");
    Prime();

    constexpr int kCycles = 100;
    platform::Event finished(true, false);
    {
        // The user interface holds the engine's lock for as long as the
        // cycles take; none of them waits for it.
        std::lock_guard<std::recursive_mutex> held(render->Lock());
        std::thread cycler([&] {
            for (int i = 0; i < kCycles; ++i) {
                Finish(1);
                thread.RunCycle();
            }
            finished.Set();
        });
        const bool done = finished.Wait(60000) == WAIT_OBJECT_0;
        cycler.join();
        ASSERT_TRUE(done);
    }
    EXPECT_EQ(source.rounds.load(), kCycles);
    EXPECT_EQ(thread.CycleCount(), static_cast<std::uint32_t>(kCycles));
}

// A sanitizer build, as clang and g++ each tell it.
#if defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer) || __has_feature(address_sanitizer) || \
    __has_feature(thread_sanitizer)
#define VEXIL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXIL_TEST_SANITIZED 1
#endif
#ifndef VEXIL_TEST_SANITIZED
#define VEXIL_TEST_SANITIZED 0
#endif

// This thread's write counters ("wchar", "syscw") and the process's open
// descriptors, read from /proc.
struct AudioThreadIoSnapshot {
    std::uint64_t writtenBytes = 0;
    std::uint64_t writeCalls = 0;
    std::set<std::string> descriptors;
};

AudioThreadIoSnapshot AudioThreadIoNow() {
    AudioThreadIoSnapshot snap;
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            snap.writtenBytes = value;
        } else if (key == "syscw:") {
            snap.writeCalls = value;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        snap.descriptors.insert(std::filesystem::read_symlink(entry.path(), ec).string());
    }
    return snap;
}

TEST_F(AudioThreadTest, ThousandCyclesAndAFailureExitWriteNoFileAndLeaveNoneOpen) {
    CAudioThread thread(table, engine, &engineEvent, &completion);
    Run("");
    Prime();
    for (int i = 0; i < 10; ++i) {
        Finish(1);
        thread.RunCycle();
    }
    const AudioThreadIoSnapshot before = AudioThreadIoNow();
    for (int i = 0; i < 1000; ++i) {
        Finish(1 + i % 4);
        thread.RunCycle();
    }
    for (int i = 0; i <= CAudioThread::kZeroWaitLimit; ++i) {
        completion.Set();
        thread.RunCycle();
    }
    const AudioThreadIoSnapshot after = AudioThreadIoNow();
    ASSERT_TRUE(engine.failed.load());
    // The directory listing opens one descriptor of its own each time.
    EXPECT_EQ(after.descriptors.size(), before.descriptors.size());
    const std::uint64_t calls = after.writeCalls - before.writeCalls;
    const std::uint64_t bytes = after.writtenBytes - before.writtenBytes;
#if VEXIL_TEST_SANITIZED
    // The undefined-behaviour runtime checks a vtable it has not met yet by writing its 16-byte
    // prefix into a pipe of its own, on the checked thread: those writes count here, and how
    // many there are depends on its cache. The cycles' own writes would be of other sizes.
    EXPECT_EQ(bytes, 16 * calls) << calls << " writes besides the runtime's vtable probes";
#else
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(bytes, 0u);
#endif

    // The counters do see this thread's writes.
    {
        std::ofstream probe(home.path() / "probe.txt");
        probe << "x";
    }
    EXPECT_GT(AudioThreadIoNow().writeCalls, after.writeCalls);
}

}  // namespace
