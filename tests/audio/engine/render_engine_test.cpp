// The render engine over scripted devices and a ramp graph: its run states,
// documents, auditions, allocator sizing, mix threads, failures and the
// offline render into a sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/render_engine_state.h"
#include "audio/engine/wave_device_table.h"
#include "foundation/threads/debug_log.h"
#include "interfaces/audio_plugin_host.h"
#include "interfaces/mix_schedule.h"
#include "interfaces/wave_import_converter.h"
#include "platform/media/media_sample.h"
#include "platform/media/reference_clock.h"
#include "platform/system/sync.h"
#include "platform/system/text.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_automation_renderer.h"
#include "tests/support/fake_log_server.h"
#include "tests/support/in_place_import_converter.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::GraphDocument;
using vexil_test::RampRootSource;
using vexil_test::ScriptedCore;
using vexil_test::ScriptedTopology;

// An allocator that grants `granted` bytes per buffer whatever is asked.
class ReGrantingAllocator final : public IMemAllocator {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == platform::com::uuidof<IMemAllocator>() ||
            riid == platform::com::uuidof<IUnknown>()) {
            *out = static_cast<IMemAllocator*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count starts at 0 and reaching 0 again deletes nothing, since the object is a member of
    // the fixture. A test can thus read refs to see whether the engine gave back what it took.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        // The request is kept as asked, before any change to the grant, so a test can check what
        // the engine wanted separately from what it got.
        asked = *request;
        *actual = *request;
        if (granted >= 0) {
            actual->cbBuffer = granted;
        }
        return S_OK;
    }
    // Answers with the request rather than with the reduced grant; the engine learns of a smaller
    // buffer from the result of SetProperties.
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override {
        *props = asked;
        return S_OK;
    }
    HRESULT Commit() override {
        ++commits;
        return S_OK;
    }
    HRESULT Decommit() override { return S_OK; }
    // No sample is ever handed out. The tests use this allocator for its sizing, commits and
    // reference count.
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_FAIL;
    }
    HRESULT ReleaseBuffer(IMediaSample*) override { return S_OK; }

    ULONG refs = 0;
    // A negative value grants what was asked; from 0 up it replaces the buffer size in the answer,
    // which is how a test offers too little.
    LONG granted = -1;
    ALLOCATOR_PROPERTIES asked{};
    int commits = 0;
};

// The engine takes its allocator maker as a plain function, which cannot carry the fixture along.
// SetUp points this at the fixture's allocator and TearDown clears it once the engine is gone.
ReGrantingAllocator* gRenderTestAllocator = nullptr;
// The pointer is returned with a reference that belongs to the caller, so the count is back at 0
// after the engine closes only if the engine released it.
IMemAllocator* RenderTestAllocator(const char*) {
    gRenderTestAllocator->AddRef();
    return gRenderTestAllocator;
}

// Keeps the order of Begin and End and the frame count of each Advance, so a test can tell a
// render that was refused before the sink from one that failed after it.
class CountingRenderSink final : public IRenderSink {
public:
    HRESULT Begin() override {
        calls.push_back("begin");
        return S_OK;
    }
    HRESULT End() override {
        calls.push_back("end");
        return S_OK;
    }
    HRESULT Advance(std::int64_t frames) override {
        advanced.push_back(frames);
        return S_OK;
    }
    BOOL ShouldStop(std::int64_t, std::int64_t) override { return stop; }
    std::vector<std::string> calls;
    std::vector<std::int64_t> advanced;
    BOOL stop = FALSE;
};

// Puts a real engine and device table over a scripted driver core, graph, document and allocator.
// Tests act on the engine and read the effect from the table's state and from the counters of the
// scripted parts.
class RenderEngineTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        // The buffer figures matter to the allocator test, which expects 4 graph buffers plus the
        // 3 of ExtraPluginBufs.
        Write("[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\n"
              "ExtraPluginBufs=3\n");
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        topology.root = &source;
        gRenderTestAllocator = &allocator;
        CRenderEngine* raw = nullptr;
        ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
        engine.reset(raw);
        // Installed before any start, so the engine's first request for an allocator already
        // reaches the scripted one.
        engine->SetAllocatorMaker(&RenderTestAllocator);
        // Drops whatever error the setup left behind, so that a later TakeLastAudioError speaks
        // for the test's own calls.
        TakeLastAudioError();
    }
    // The engine goes first because it works on the table and holds the allocator. The table then
    // shuts down while the scripted core is still current.
    void TearDown() override {
        engine.reset();
        table.Shutdown();
        SetCurrentWaveCore(previous_);
        gRenderTestAllocator = nullptr;
    }
    std::int32_t State() {
        // Starts from -1, so a GetState that fails and writes nothing is not mistaken for a state.
        std::int32_t state = -1;
        EXPECT_EQ(engine->GetState(&state), S_OK);
        return state;
    }

    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    RampRootSource source{table};
    ScriptedTopology topology;
    GraphDocument document{&topology};
    ReGrantingAllocator allocator;
    // Declared after the table, the graph and the allocator it works with, so it would also be
    // destroyed before them without the reset in TearDown.
    std::unique_ptr<CRenderEngine> engine;

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(RenderEngineTest, AnUnopenedEngineIgnoresStateChangesAndPausedIsOnlyRecorded) {
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    // Before Open a state change is answered with S_FALSE and dropped: the state stays kStopped
    // and the devices stay closed, even though a document is set.
    EXPECT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_FALSE);
    EXPECT_EQ(State(), IAudioRenderEngine::kStopped);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kClosed);

    ASSERT_EQ(engine->Open(), S_OK);
    EXPECT_EQ(engine->Open(), S_FALSE);
    // Pausing an engine that has not run stores the state and nothing else. The devices stay
    // closed, and the graph is neither rebuilt nor primed.
    EXPECT_EQ(engine->SetState(IAudioRenderEngine::kPaused), S_OK);
    EXPECT_EQ(State(), IAudioRenderEngine::kPaused);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kClosed);
    EXPECT_EQ(topology.rebuilds.load(), 0);
    EXPECT_EQ(source.primes.load(), 0);
}

TEST_F(RenderEngineTest, RunningPreparesAndStartsTheDevicesAndStoppingClosesThem) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    EXPECT_EQ(source.attached, &document);

    // One call takes the whole way from closed devices to a running engine: the graph is rebuilt
    // once, the allocator committed once, the root source primed once and the worker released.
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_OK);
    EXPECT_EQ(State(), IAudioRenderEngine::kRunning);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
    EXPECT_EQ(topology.rebuilds.load(), 1);
    // The run was asked for through SetState and not for the transport, and the rebuild is told
    // so.
    EXPECT_FALSE(topology.lastRebuildTransport.load());
    EXPECT_EQ(topology.graphState.load(), 2);
    EXPECT_EQ(source.primes.load(), 1);
    EXPECT_EQ(allocator.commits, 1);
    EXPECT_TRUE(engine->IsStarted());
    EXPECT_FALSE(engine->IsWorkerPaused());
    EXPECT_EQ(engine->IsRunning(), S_OK);
    EXPECT_EQ(engine->IsStreaming(), S_FALSE);  // no transport

    // Stopping goes further than halting the devices: the table ends up closed, the graph is back
    // in state 0 and the worker is paused.
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_EQ(State(), IAudioRenderEngine::kStopped);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kClosed);
    EXPECT_EQ(topology.graphState.load(), 0);
    EXPECT_TRUE(engine->IsWorkerPaused());
    EXPECT_EQ(engine->IsRunning(), S_FALSE);
}

TEST_F(RenderEngineTest, TheTransportStartsOnlyAfterAStartAndStreamsThroughTheRootSource) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    // A running transport needs a preceding StartAt. Without one the call fails and also records
    // its code as the last audio error.
    EXPECT_EQ(engine->StartTransport(), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);

    // The start position reaches the root source as a seek, before the transport itself is
    // started.
    ASSERT_EQ(engine->StartAt(4410, false, true), S_OK);
    EXPECT_EQ(source.lastSeek.load(), 4410);
    EXPECT_EQ(engine->StartTransport(), S_OK);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
    EXPECT_EQ(engine->IsStreaming(), S_OK);

    ASSERT_EQ(engine->StopTransport(), S_OK);
    EXPECT_EQ(engine->IsStreaming(), S_FALSE);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);  // devices run on
    // A graph that asks to stream all the time makes IsStreaming answer S_OK although the
    // transport has been stopped.
    topology.alwaysStream = TRUE;
    EXPECT_EQ(engine->IsStreaming(), S_OK);
}

// An edit between the start and the transport start leaves the graph waiting for its rebuild:
// the devices were prepared for the graph before it. The transport start refuses (and says
// so) rather than answer success with nothing streaming; a new start makes it good.
TEST_F(RenderEngineTest, ATransportStartOnAGraphWaitingForItsRebuildFailsAndStartsNothing) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    ASSERT_EQ(engine->StartAt(0, true, true), S_OK);
    // With these arguments the start leaves the devices prepared but not running, which is the gap
    // between the two starts that the edit falls into.
    ASSERT_EQ(table.GetState(), CWaveDeviceTable::kPrepared);
    TakeLastAudioError();

    topology.renderable = FALSE;  // the edit
    EXPECT_EQ(engine->StartTransport(), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kPrepared) << "no device was started";
    EXPECT_NE(engine->Recorder()->State(), CTakeRecorder::kRunning);
    // The audio thread's way in has no result to return, so the refusal shows in the table, which
    // must still be prepared.
    engine->ThreadFace().StartTransport();  // the audio thread's wake-up
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kPrepared);

    // From here on a rebuild makes the graph renderable again, so the next StartAt can clear the
    // condition that blocked the transport.
    topology.rebuildMakesRenderable = true;
    ASSERT_EQ(engine->StartAt(0, true, true), S_OK);
    EXPECT_EQ(engine->StartTransport(), S_OK);
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
    EXPECT_EQ(engine->IsStreaming(), S_OK);
}

TEST_F(RenderEngineTest, TheAudioThreadsTransportStartNeverWaitsForTheEngineLock) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    ASSERT_EQ(engine->StartAt(0, true, true), S_OK);
    ASSERT_EQ(table.GetState(), CWaveDeviceTable::kPrepared);
    // Cleared first, so the 1 seen further down must come from the refused start and not from
    // earlier activity.
    core.m_sync.wakeFlag.store(0);

    platform::Event locked(true, false);
    platform::Event release(true, false);
    // The lock has to be held by another thread: it is recursive, so the test thread could take it
    // twice and would not see the contention.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> hold(engine->Lock());
        locked.Set();
        release.Wait(INFINITE);
    });
    // The call under test may begin only when the holder really has the lock; otherwise it could
    // get the lock first and start the devices.
    ASSERT_EQ(locked.Wait(60000), WAIT_OBJECT_0);
    // When the lock is taken, the call gives up instead of waiting and raises the wake flag. A
    // blocked audio thread would miss its buffers.
    engine->ThreadFace().StartTransport();  // returns at once
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kPrepared);
    EXPECT_EQ(core.m_sync.wakeFlag.load(), 1u);  // the next cycle asks again
    release.Set();
    holder.join();

    // With the lock free again the same call succeeds, which is what the raised flag asks the next
    // cycle to do.
    engine->ThreadFace().StartTransport();
    EXPECT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
}

TEST_F(RenderEngineTest, OperationsThatNeedAGraphRefuseWithoutOne) {
    ASSERT_EQ(engine->Open(), S_OK);
    // Starts as a valid pointer so that the null found afterwards must have been written by
    // GetDocument, which clears its output even when it has no document.
    IAudioDocument* current = &document;
    EXPECT_EQ(engine->GetDocument(&current), S_FALSE);
    EXPECT_EQ(current, nullptr);
    // The five calls are all made while the list is built, before the first comparison. Each needs
    // a graph and answers E_ACCESSDENIED without one.
    for (HRESULT hr : {engine->IsStreaming(), engine->BeginAudition(), engine->EndAudition(),
                       engine->IsAuditioning(), engine->StartAt(0, true, false)}) {
        EXPECT_EQ(hr, E_ACCESSDENIED);
    }
    // A document that has no graph is refused by SetDocument itself, with the code recorded as the
    // last audio error.
    GraphDocument bare{nullptr};
    EXPECT_EQ(engine->SetDocument(&bare), E_ACCESSDENIED);
    EXPECT_EQ(TakeLastAudioError(), E_ACCESSDENIED);
    EXPECT_EQ(engine->GetState(nullptr), E_POINTER);
}

TEST_F(RenderEngineTest, AuditionsNestAndAnEngineTheyStartedStopsWithTheLast) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);

    // The first audition starts the stopped engine and the engine remembers that it did. The count
    // goes 1, 2, 1, 0, and the engine stops at 0, not at the first end.
    ASSERT_EQ(engine->BeginAudition(), S_OK);
    EXPECT_EQ(State(), IAudioRenderEngine::kRunning);
    EXPECT_EQ(engine->AuditionCount(), 1);
    ASSERT_EQ(engine->BeginAudition(), S_OK);
    EXPECT_EQ(engine->AuditionCount(), 2);
    // Stays TRUE to the end of the test, so the S_FALSE after the last EndAudition comes from the
    // engine and not from the source falling silent.
    source.auditionStream = TRUE;
    EXPECT_EQ(engine->IsAuditioning(), S_OK);

    ASSERT_EQ(engine->EndAudition(), S_OK);
    EXPECT_EQ(State(), IAudioRenderEngine::kRunning);
    ASSERT_EQ(engine->EndAudition(), S_OK);
    EXPECT_EQ(engine->AuditionCount(), 0);
    EXPECT_EQ(State(), IAudioRenderEngine::kStopped);
    EXPECT_EQ(engine->IsAuditioning(), S_FALSE);
    // One end too many is answered with S_OK, and the count stays at 0 rather than going negative,
    // which would swallow the next audition.
    ASSERT_EQ(engine->EndAudition(), S_OK);
    EXPECT_EQ(engine->AuditionCount(), 0);
}

TEST_F(RenderEngineTest, AnAuditionWhileRecordingIsRefusedButCounted) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    document.armedInputs = {0};
    // The request is held until a start. IsNotRecording answers 1 before StartAt and 0 after it;
    // like IsInputUnarmed it is inverted, so 0 means recording or armed.
    ASSERT_EQ(engine->StartRecording(), S_OK);  // pending until the start
    EXPECT_EQ(engine->IsNotRecording(), 1);
    ASSERT_EQ(engine->StartAt(0, false, true), S_OK);
    EXPECT_EQ(engine->IsInputUnarmed(0), 0);
    EXPECT_EQ(engine->IsInputUnarmed(1), 1);
    EXPECT_EQ(engine->IsNotRecording(), 0);

    // The refused call still counts, so a caller can pair each BeginAudition with an EndAudition
    // without looking at the result.
    EXPECT_EQ(engine->BeginAudition(), E_ACCESSDENIED);
    EXPECT_EQ(engine->AuditionCount(), 1);
    EXPECT_EQ(engine->EndAudition(), S_OK);
    EXPECT_EQ(engine->AuditionCount(), 0);
    EXPECT_EQ(State(), IAudioRenderEngine::kRunning);  // the audition started nothing

    // The window closes at the play position once the transport runs.
    ASSERT_EQ(engine->StartTransport(), S_OK);
    ASSERT_EQ(engine->StopRecording(), S_OK);
    // A window is stored as two points, one for punch-in and one for punch-out, so a closed window
    // gives a count of 2.
    EXPECT_EQ(engine->Recorder()->PunchPointCount(), 2);
}

TEST_F(RenderEngineTest, TheAllocatorIsAskedForOneDeviceBufferOfStereoFloatsPerGraphBuffer) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    ASSERT_EQ(engine->StartAt(0, true, false), S_OK);
    // A frame is two floats, 8 bytes, and 32 bytes are added to the block. A device buffer of 512
    // frames would ask for 512 * 8 + 32 = 4128 bytes.
    const LONG size = table.BufferFrames() * 8 + 32;
    EXPECT_EQ(allocator.asked.cbBuffer, size);
    EXPECT_EQ(allocator.asked.cbAlign, 32);
    EXPECT_EQ(allocator.asked.cbPrefix, 0);
    EXPECT_EQ(allocator.asked.cBuffers, 4 + 3);  // graph buffers + "ExtraPluginBufs"

    // One byte less than needed is the closest possible miss. The start must refuse it, because a
    // block would no longer fit into a sample.
    allocator.granted = size - 1;
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_EQ(engine->StartAt(0, true, false), E_FAIL);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    EXPECT_FALSE(engine->IsStarted());

    IMemAllocator* face = nullptr;
    ASSERT_EQ(engine->GetAllocator(&face), S_OK);
    EXPECT_EQ(face, &allocator);
    // GetAllocator hands out a reference of its own. It has to be given back here, or the count
    // would not reach 0 after Close.
    face->Release();
    ASSERT_EQ(engine->Close(), S_OK);
    // A closed engine has no allocator, yet the question still succeeds and the answer is null, so
    // a caller has to test the pointer as well as the result.
    EXPECT_EQ(engine->GetAllocator(&face), S_OK);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_EQ(engine->Close(), S_FALSE);
    // A closed engine opens again with its recorder sized anew.
    EXPECT_EQ(engine->Recorder()->SlotCount(), 0);
    ASSERT_EQ(engine->Open(), S_OK);
    // The recorder holds three slots for each input choice; Close had emptied it, so the number
    // has to be worked out again on opening.
    EXPECT_EQ(engine->Recorder()->SlotCount(), 3 * table.GetInputChoiceCount());
}

TEST_F(RenderEngineTest, DropoutsOfTheDocumentMarkTheEngineUnsoundUntilItRunsAgain) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    EXPECT_EQ(engine->IsSound(), 1);
    document.dropouts = 2;
    // Asking is not free of effects: on finding the 2 dropouts the engine records a failure of its
    // own, which brings the document's count to 3.
    EXPECT_EQ(engine->IsSound(), 0);
    EXPECT_EQ(document.dropouts.load(), 3u);  // the recorded failure counts too

    // A new start acknowledges the dropouts counted so far, all 3 of them, and from there on just
    // new ones make the engine unsound.
    ASSERT_EQ(engine->StartAt(0, true, false), S_OK);
    EXPECT_EQ(engine->IsSound(), 1);
    EXPECT_EQ(document.acknowledged.load(), 3u);

    // The audio thread's failure exit marks it without a lock.
    engine->ThreadFace().MarkFailed();
    EXPECT_EQ(engine->IsSound(), 0);
    engine->ThreadFace().SetStoppedForRebuild();
    // The answer is inverted and reading clears it: 0 reports a stop made for a rebuild, and the
    // next call gives 1 because the flag has been taken.
    EXPECT_EQ(engine->TakeRebuildStop(), 0);
    EXPECT_EQ(engine->TakeRebuildStop(), 1);
}

TEST_F(RenderEngineTest, AFailedStreamClosesTheOpenPunchWindowAndStopsTheEngine) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    document.armedInputs = {1};
    ASSERT_EQ(engine->StartRecording(), S_OK);
    ASSERT_EQ(engine->StartAt(100, false, true), S_OK);
    // The start opened the punch window, so there is one point so far; the failure has to supply
    // the second.
    ASSERT_EQ(engine->Recorder()->PunchPointCount(), 1);
    ASSERT_EQ(engine->IsNotRecording(), 0);
    table.SetPosition(900);

    // The same failure code arrives under two event numbers. Number 1 leaves the engine running,
    // and number 3 closes the window at the current position and stops the engine.
    EXPECT_EQ(engine->OnEngineEvent(1, E_FAIL, 0), S_OK);
    EXPECT_EQ(State(), IAudioRenderEngine::kRunning);
    EXPECT_EQ(engine->OnEngineEvent(3, E_FAIL, 0), S_OK);
    ASSERT_EQ(engine->Recorder()->PunchPointCount(), 2);
    EXPECT_EQ(engine->Recorder()->PunchPoint(1), table.GetPosition());
    EXPECT_EQ(State(), IAudioRenderEngine::kStopped);
}

// A schedule that records what it is told.
class RecordingMixSchedule final : public IMixSchedule {
public:
    // The schedule writes into a vector of the factory rather than its own, because the engine may
    // have deleted the schedule by the time the test looks.
    explicit RecordingMixSchedule(std::vector<std::int32_t>* starts) : starts_(starts) {}
    HRESULT Start(std::int32_t workers) override {
        starts_->push_back(workers);
        return S_OK;
    }
    HRESULT RegisterThread(std::uint32_t, std::int32_t) override { return S_OK; }
    HRESULT QueueSynth(IAudioProcessor*, std::int64_t, std::int32_t, BOOL, BOOL) override {
        return S_OK;
    }
    void Reset() override {}
    void SetFailed(BOOL) override {}

private:
    std::vector<std::int32_t>* starts_;
};

class RecordingMixScheduleFactory final : public IMixScheduleFactory {
public:
    // Each call makes a new schedule and leaves it to the caller; the factory keeps the list of
    // worker counts and no pointer to the schedule.
    IMixSchedule* CreateMixSchedule() override { return new RecordingMixSchedule(&starts); }
    std::vector<std::int32_t> starts;
};

TEST_F(RenderEngineTest, MixThreadsFollowTheCountOrTheProcessorsLessOne) {
    RecordingMixScheduleFactory factory;
    SetMixScheduleFactory(&factory);
    struct Case {
        std::int32_t processors;
        std::int32_t setting;
        std::int32_t started;  // 0: no schedule
    };
    // A setting of 0 takes the processors less one: 4 give 3, and 1 gives 0, which means no
    // schedule. Any other setting is taken as it is, as with 2 on a single processor, but 40 is
    // held to 31.
    for (const Case c : {Case{1, 0, 0}, Case{4, 0, 3}, Case{1, 2, 2}, Case{8, 40, 31}}) {
        // Drops the schedule of the previous case first, so that the factory's list shows just
        // what this case started.
        ASSERT_EQ(engine->EnableMixThreads(false), S_OK);
        factory.starts.clear();
        engine->SetProcessorCount(c.processors);
        ASSERT_EQ(config.SetMixThreadCount(c.setting), S_OK);
        EXPECT_EQ(engine->EnableMixThreads(true), S_OK);
        if (c.started == 0) {
            EXPECT_EQ(engine->MixSchedule(), nullptr) << c.processors << "/" << c.setting;
            EXPECT_TRUE(factory.starts.empty());
        } else {
            EXPECT_NE(engine->MixSchedule(), nullptr);
            EXPECT_EQ(factory.starts, std::vector<std::int32_t>{c.started});
        }
    }
    SetMixScheduleFactory(nullptr);
    // The last schedule is dropped while the factory and its list still exist, since both are
    // local to this test and the engine outlives them.
    ASSERT_EQ(engine->EnableMixThreads(false), S_OK);
    EXPECT_EQ(engine->EnableMixThreads(true), S_OK);  // no graph offers workers
    EXPECT_EQ(engine->MixSchedule(), nullptr);
}

TEST_F(RenderEngineTest, TheWorkerWaitsForOneDiskSlotOrForTheRecordBufferAtMost100ms) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    table.SetFormat(44100, 16);
    FreeDiskBufferPool();
    EXPECT_EQ(engine->WorkerWaitMs(), 1u);  // no slots: never a busy loop
    ASSERT_TRUE(ConfigureDiskBufferPool(2));
    const std::uint32_t slot = GetDiskSlotDataSize();
    ASSERT_GT(slot, 0u);
    // Bytes over bytes per sample gives samples, and over the rate gives milliseconds, each step
    // rounding down. A slot of 32768 bytes would give 16384 samples and 371 ms.
    EXPECT_EQ(engine->WorkerWaitMs(), slot / 2 * 1000 / 44100);
    document.bits = 24;
    // At 24 bits a sample takes 3 bytes, so the same slot lasts a shorter time: 32768 bytes would
    // give 10922 samples and 247 ms.
    EXPECT_EQ(engine->WorkerWaitMs(), slot / 3 * 1000 / 44100);
    FreeDiskBufferPool();

    document.armedInputs = {0};
    ASSERT_EQ(engine->StartRecording(), S_OK);
    ASSERT_EQ(engine->StartAt(0, false, true), S_OK);
    // "DiskRecBufSize" 128 KB of 24-bit samples would be 990 ms.
    EXPECT_EQ(engine->WorkerWaitMs(), 100u);
}

TEST_F(RenderEngineTest, PreparingTheDevicesSizesTheDiskCacheForTheDocumentsReads) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    struct Case {
        std::int32_t before;  // slots asked of the pool beforehand, -1 none
        std::int32_t needed;  // what the root source's reader needs
        std::int32_t count;   // the pool's slot count afterwards (slot 0 reserved)
    };
    // The pool ends up with the larger of the need and 2, plus the reserved slot: 5 gives 6 and 0
    // gives 3. A need of -1 asks for no change, so the 4 slots asked for earlier remain, with the
    // reserved one as 5.
    const Case cases[] = {
        {-1, 5, 6},   // an empty pool gets the document's slots
        {12, 5, 6},   // a larger one shrinks to them
        {-1, 0, 3},   // at least two slots besides the reserved one
        {4, -1, 5},   // a source that reads nothing from disk leaves the pool
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needed);
        // The pool belongs to the process and not to the engine, so it is freed before each case
        // and once more after the last, or sizes would carry over.
        FreeDiskBufferPool();
        if (c.before >= 0) {
            ASSERT_TRUE(ConfigureDiskBufferPool(c.before));
        }
        source.diskSlots = c.needed;
        // The sizing is part of the way into kRunning, so each case needs a full run and stop to
        // take effect.
        ASSERT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_OK);
        EXPECT_EQ(GetDiskSlotCount(), c.count);
        EXPECT_GT(GetDiskSlotDataSize(), 0u);
        ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    }
    FreeDiskBufferPool();
}

TEST_F(RenderEngineTest, AnOfflineRenderWithoutADocumentLeavesTheSinkAlone) {
    CountingRenderSink sink;
    // The missing document is noticed before anything is begun, so the sink gets neither Begin nor
    // End and has nothing to clean up.
    EXPECT_EQ(engine->RenderToSink(44100, &sink, 10'000'000, 0, TRUE), E_ACCESSDENIED);
    EXPECT_EQ(TakeLastAudioError(), E_ACCESSDENIED);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(sink.advanced.empty());
}

TEST_F(RenderEngineTest, AnOfflineRenderThatCannotBeginLeavesNoFiles) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    CountingRenderSink sink;
    // No automation renderer.
    EXPECT_EQ(engine->RenderToSink(44100, &sink, 10'000'000, 0, TRUE), E_NOINTERFACE);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(topology.discards.load(), 1);
    EXPECT_EQ(TakeLastAudioError(), E_NOINTERFACE);
}

// A render reads every project audio file: one closed and gone from the disk
// ends it before the sink begins, with the file's code.
TEST_F(RenderEngineTest, AnOfflineRenderStopsBeforeTheSinkWhenAProjectFileCannotBeOpened) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    const std::u16string path = platform::text::fromUtf8((home.path() / "gone.wav").string());
    // Makes a project audio file with a reference that keeps it on the project's list, so the
    // render has to open it although the document does not mention it.
    CFileRef* ref = CFileRef::CreateNew(path.c_str(), 2, 10, false);
    ASSERT_NE(ref, nullptr);
    // The handles are closed before the file is removed. A file still held open might be
    // unremovable, or readable after its removal, and the render would not fail.
    CFileRef::CloseAllFiles();
    std::filesystem::remove(platform::text::toUtf8(path));
    CountingRenderSink sink;
    const HRESULT hr = engine->RenderToSink(44100, &sink, 10'000'000, 0, TRUE);
    // The last error is compared before the reference is released, so nothing that the release
    // does can change the recorded code.
    EXPECT_EQ(TakeLastAudioError(), hr);
    ref->Release();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(sink.calls.empty());
    // Nothing had been begun, so there is nothing to discard, unlike a render that fails after the
    // sink's Begin.
    EXPECT_EQ(topology.discards.load(), 0);
}

}  // namespace

namespace {

// A clock that does nothing but count its references. It starts at 0 and does not delete itself,
// so refs is exactly the number of holds taken by others.
class CountedRenderClock final : public IReferenceClock {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTime(REFERENCE_TIME* time) override {
        *time = 0;
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t, std::uintptr_t*) override {
        return E_NOTIMPL;
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, std::uintptr_t,
                           std::uintptr_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(std::uintptr_t) override { return E_NOTIMPL; }
    ULONG refs = 0;
};

// Plays the process's clock provider. The answer field chooses between handing out the clock with
// a reference added and failing with null and that code.
class RenderClockHook final : public IAudRefClockHook {
public:
    void EnsureAudRefClock() override {}
    void ReleaseAudRefClock() override {}
    HRESULT GetAudRefClock(IReferenceClock** out) override {
        if (FAILED(answer)) {
            *out = nullptr;
            return answer;
        }
        clock.AddRef();
        *out = &clock;
        return S_OK;
    }
    CountedRenderClock clock;
    HRESULT answer = S_OK;
};

class RenderPlugInHost final : public IAudioPlugInHost {
public:
    HRESULT Prepare() override {
        ++prepared;
        return prepareAnswer;
    }
    IReferenceClock* ReferenceClock() override { return clock; }
    // Stores the pointer without taking a reference, so the clock's count shows the engine's hold
    // alone.
    void SetReferenceClock(IReferenceClock* c) override { clock = c; }
    IReferenceClock* clock = nullptr;
    int prepared = 0;
    HRESULT prepareAnswer = S_OK;
};

}  // namespace

TEST_F(RenderEngineTest, TheEngineHoldsTheProcessClockAndHandsItToPlugInHosts) {
    RenderClockHook hook;
    // The fixture's engine was created before this hook existed, so the one made below is the only
    // engine holding the clock and a count of 1 is exact.
    SetAudRefClockHook(&hook);
    CRenderEngine* raw = nullptr;
    ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
    std::unique_ptr<CRenderEngine> clocked(raw);
    EXPECT_EQ(clocked->ReferenceClock(), &hook.clock);
    EXPECT_EQ(hook.clock.refs, 1u);

    // No host is no error: the call succeeds and there is nothing to prepare.
    EXPECT_EQ(clocked->ApplyReferenceClock(nullptr), S_OK);

    RenderPlugInHost bare;
    // The host is prepared first and then given the clock, provided it has none yet.
    EXPECT_EQ(clocked->ApplyReferenceClock(&bare), S_OK);
    EXPECT_EQ(bare.prepared, 1);
    EXPECT_EQ(bare.clock, &hook.clock);

    // A host that follows another clock keeps it.
    CountedRenderClock own;
    RenderPlugInHost keeper;
    keeper.clock = &own;
    EXPECT_EQ(clocked->ApplyReferenceClock(&keeper), S_OK);
    EXPECT_EQ(keeper.clock, &own);

    // A host that cannot be prepared gets no clock; its code is the answer.
    RenderPlugInHost failing;
    failing.prepareAnswer = E_OUTOFMEMORY;
    TakeLastAudioError();
    EXPECT_EQ(clocked->ApplyReferenceClock(&failing), E_OUTOFMEMORY);
    EXPECT_EQ(failing.clock, nullptr);
    EXPECT_EQ(TakeLastAudioError(), E_OUTOFMEMORY);

    // Destroying the engine must give back the reference it took at creation.
    clocked.reset();
    EXPECT_EQ(hook.clock.refs, 0u);

    // A provider that fails stops the creation with its code.
    hook.answer = E_OUTOFMEMORY;
    // A deliberately wrong non-null value that is never followed. It shows that a failed Create
    // clears the output instead of leaving the caller with a stale pointer.
    raw = reinterpret_cast<CRenderEngine*>(&hook);
    EXPECT_EQ(CRenderEngine::Create(table, &config, &raw), E_OUTOFMEMORY);
    EXPECT_EQ(raw, nullptr);
    // The hook is local to the test, so it is unregistered before it goes out of scope.
    SetAudRefClockHook(nullptr);
}

TEST_F(RenderEngineTest, WithoutAClockProviderHostsArePreparedAndLeftWithout) {
    EXPECT_EQ(engine->ReferenceClock(), nullptr);
    RenderPlugInHost host;
    // Without a provider the host is still prepared and the call succeeds, so a missing clock is
    // not treated as a failure.
    EXPECT_EQ(engine->ApplyReferenceClock(&host), S_OK);
    EXPECT_EQ(host.prepared, 1);
    EXPECT_EQ(host.clock, nullptr);
}

TEST_F(RenderEngineTest, TheEngineNamesItsSourceOnTheProgramLog) {
    vexil_test::FakeLogServer server;
    // The log is attached before the engines are made, because an engine registers its source name
    // while it is being created.
    ASSERT_EQ(foundation::AppLog().Attach(&server, u"Vexil"), S_OK);
    CRenderEngine* raw = nullptr;
    ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
    std::unique_ptr<CRenderEngine> logged(raw);
    ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
    std::unique_ptr<CRenderEngine> again(raw);
    // Registered once, however many engines are made.
    EXPECT_EQ(std::count(server.registered.begin(), server.registered.end(),
                         std::u16string(u"AudioRenderEngine")),
              1);
    // Both engines go before the log is closed, and the log is closed before the local server
    // behind it disappears.
    again.reset();
    logged.reset();
    foundation::AppLog().Close();
}

// A recording from the transport's start to a clip: the armed track's input
// is switched on and opened by the start, the buffers its driver fills are
// collected by the cycle's input service, the punch window goes into a take
// file, and the stop collects what the driver finished last.
TEST_F(RenderEngineTest, ARecordingStartedByTheTransportEndsAsAClipOfThePunchWindow) {
    vexil_test::InPlaceImportConverter converter;
    SetWaveImportConverter(&converter);
    // The document turns a finished take file into an event with the default import, which uses
    // the converter registered above.
    document.importTake = [](const WCHAR* path, CAudEvent* event) {
        return ImportAudioFileDefault(nullptr, path, event, nullptr);
    };
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    document.armedInputs = {0};  // the left side of the card's stereo input
    ASSERT_NE(engine->InputDevices(), nullptr);
    // The table services inputs through the engine's own input devices, which is why ServiceInputs
    // below feeds the engine's recorder.
    EXPECT_EQ(table.InputService(), engine->InputDevices());

    const std::int32_t start = 1000;
    const std::int32_t punchIn = start + 100;
    const std::int32_t length = 600;
    // The window runs from 1100 to 1700 while the transport starts at 1000, so the first 100
    // recorded frames have to be cut off.
    ASSERT_EQ(engine->Recorder()->SetPunchRange(punchIn, punchIn + length), S_OK);
    ASSERT_EQ(engine->StartRecording(), S_OK);
    ASSERT_EQ(engine->StartAt(start, false, true), S_OK);
    ASSERT_EQ(engine->StartTransport(), S_OK);
    CWaveInDev* in = table.GetInputDevice(0);
    ASSERT_TRUE(in->IsOpen());
    const std::int32_t frames = table.BufferFrames();
    // Three buffers are filled below. Together they have to reach the punch-out, 700 frames after
    // the start, or the clip would come out short.
    ASSERT_GE(3 * frames, 100 + length);
    DeviceBlock* block = in->block;
    ASSERT_EQ(block->Format().Format.nBlockAlign, 4);

    // The driver fills buffer h with (v, -v), v counting on over the take.
    auto fill = [&](std::int32_t h, std::int32_t count, std::int32_t first) {
        WAVEHDR* header = block->Header(h);
        auto* s = reinterpret_cast<std::int16_t*>(header->lpData);
        for (std::int32_t i = 0; i < count; ++i) {
            s[2 * i] = static_cast<std::int16_t>(first + i);
            s[2 * i + 1] = static_cast<std::int16_t>(-(first + i));
        }
        header->dwBytesRecorded = static_cast<std::uint32_t>(count * 4);
        header->dwFlags |= WHDR_DONE;
    };
    for (std::int32_t h = 0; h < 2; ++h) {
        fill(h, frames, h * frames);
        ASSERT_EQ(table.ServiceInputs(), S_OK);  // the audio thread's call
        // The collected halves go to the take file here on the test thread, so the recording does
        // not depend on when some other thread writes them.
        if (GetPendingHalves() > 0) {
            ASSERT_EQ(FlushPending(), S_OK);
        }
    }
    // Finished as the devices stop: collected by the stop, not lost.
    fill(2, frames, 2 * frames);
    // The third buffer is marked done but was not serviced. The stop has to collect it before it
    // closes the input, since the driver's memory goes with it.
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_FALSE(in->IsOpen());
    // Takes are finished after the stop, when no more input can arrive, and the event can be
    // fetched once that is done.
    ASSERT_EQ(engine->Recorder()->FinishTakes(), S_OK);
    SetWaveImportConverter(nullptr);

    CAudTrack track;
    ASSERT_EQ(engine->Recorder()->MoveTakeEvents(0, &track), S_OK);
    ASSERT_EQ(track.GetEventCount(), 1);
    std::int32_t at = -1;
    CAudEvent* event = nullptr;
    track.GetEventAt(0, &at, &event);
    EXPECT_EQ(at, punchIn);
    ASSERT_EQ(event->GetLength(), length);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    ASSERT_NE(event->ReadInt16Samples(0, length, samples.data()), 0);
    for (std::int32_t i = 0; i < length; ++i) {
        // The frame at position 1000 carries 0, so the clip that begins at 1100 starts with 100
        // and its last sample, number 599, is 699. Any slip of the window would shift these
        // values.
        ASSERT_EQ(samples[static_cast<std::size_t>(i)], 100 + i) << i;
    }
    EXPECT_TRUE(document.reported.empty());
    track.DeleteAllEvents();
}

// An edit left the graph waiting for its rebuild (arming the track did): the start rebuilds it
// and then arms the armed track's input for recording, with take files open.
TEST_F(RenderEngineTest, AStartAfterAnEditRebuildsTheGraphAndArmsTheRecordingInput) {
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    document.armedInputs = {0};
    // Put the graph in the state an edit leaves behind, with a rebuild that can mend it; the input
    // may be armed only once the graph is renderable again.
    topology.renderable = FALSE;
    topology.rebuildMakesRenderable = true;
    ASSERT_EQ(engine->StartAt(0, false, true), S_OK);
    EXPECT_TRUE(topology.renderable.load());
    EXPECT_TRUE(engine->Recorder()->IsArmed(0));
    EXPECT_FALSE(engine->Recorder()->TakePath(0).empty()) << "the take file is open";
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
}

// A stop returns only once the worker's disk pass in progress has ended:
// after it, the document the pass read may go.
TEST_F(RenderEngineTest, StoppingWaitsForTheWorkersDiskPassInProgress) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    const std::thread::id interfaceThread = std::this_thread::get_id();
    source.diskReads.store(TRUE);
    source.onDiskWork = [&] {
        // Passes made on the test's own thread return at once. Blocking them as well would hang
        // the test, because this thread is the one that later sets release.
        if (std::this_thread::get_id() == interfaceThread) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The worker reports that it is in a pass and then stays there until released. Waiting
        // gives up the mutex, so the other threads can read and set the flags meanwhile.
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        inside = false;
    };
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_OK);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The stop is tried only once the worker is known to be inside a pass; otherwise it might
        // return early for lack of anything to wait for.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }))
            << "the worker made a disk pass";
    }
    std::atomic<bool> stopped{false};
    bool passRanOnAtReturn = false;
    // The stop runs on its own thread because it is expected to block until this thread releases
    // the pass.
    std::thread stopper([&] {
        EXPECT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
        // Read under the same mutex the pass uses, right after the stop returned, so it tells
        // whether the pass was still going at that moment.
        std::lock_guard<std::mutex> lock(mutex);
        passRanOnAtReturn = inside;
        stopped.store(true);
    });
    // Gives a stop that does not wait the time to return and be caught. A slow stopper thread
    // cannot make the check fail, since the flag would merely still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load()) << "the stop returned while the pass still read";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    stopper.join();
    EXPECT_FALSE(passRanOnAtReturn);
    EXPECT_TRUE(engine->IsWorkerPaused());
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    source.onDiskWork = nullptr;
}

// An offline render makes the disk passes itself, between its rounds: the
// worker makes none while it runs, and runs again once the engine does.
TEST_F(RenderEngineTest, AnOfflineRenderMakesEveryDiskPassOnItsOwnThread) {
    std::atomic<int> own{0};
    std::atomic<int> others{0};
    const std::thread::id interfaceThread = std::this_thread::get_id();
    source.diskReads.store(TRUE);
    // Each pass is counted under the thread that made it, so a single pass by the worker is enough
    // to show up in others.
    source.onDiskWork = [&] { (std::this_thread::get_id() == interfaceThread ? own : others).fetch_add(1); };
    vexil_test::FakeAutomationRenderer automation;
    // The render needs an automation renderer and would otherwise end with E_NOINTERFACE before
    // its first round.
    document.automationDoc = &automation;
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    CountingRenderSink sink;
    // Paced: 4 blocks take real time, in which a running worker would make
    // passes of its own every millisecond.
    const std::int64_t frames = 4 * std::int64_t{std::max(table.BufferFrames(), 256)};
    EXPECT_EQ(engine->RenderToSink(frames, &sink, 10'000'000, 0, FALSE), S_OK);
    EXPECT_GT(own.load(), 0);
    EXPECT_EQ(others.load(), 0) << "the worker read ahead beside the render";
    EXPECT_TRUE(engine->IsWorkerPaused());

    // The pause belongs to the render and must not stick, so a normal run afterwards has to bring
    // the worker back.
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_OK);
    EXPECT_FALSE(engine->IsWorkerPaused()) << "the engine's own runs keep their worker";
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    source.onDiskWork = nullptr;
    document.automationDoc = nullptr;
}

TEST_F(RenderEngineTest, DiskWorkWakesTheWorkerUntilTheEngineIsGone) {
    // An event that resets itself when a wait succeeds, so the second wait with a timeout of 0
    // shows that one signal was given.
    platform::Event wake(false, false);
    engine->SetWakeEvent(&wake);
    GetRenderEngineState().SignalDiskWork();
    EXPECT_EQ(wake.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(wake.Wait(0), WAIT_TIMEOUT);  // one signal, taken once

    // A gone engine is never called: its event (still alive here) stays quiet.
    engine.reset();
    GetRenderEngineState().SignalDiskWork();
    EXPECT_EQ(wake.Wait(0), WAIT_TIMEOUT);
}

namespace {

TEST_F(RenderEngineTest, TheProcessRenderStateAnswersWithTheLivingEnginesFigures) {
    CRenderEngineState& state = GetRenderEngineState();
    // The state holds no figures of its own here: it forwards to the graph face of the engine that
    // attached itself on creation.
    ASSERT_EQ(state.AttachedEngine(), &engine->GraphFace());
    EXPECT_EQ(state.IsOpen(), 0);
    EXPECT_EQ(state.GetTopology(), nullptr);
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    EXPECT_EQ(state.IsOpen(), 1);
    EXPECT_EQ(state.GetTopology(), &topology);

    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_OK);
    EXPECT_EQ(state.GetRunState(), IRenderEngine::kRunRunning);
    EXPECT_GT(state.GetEngineBlockSize(), 0u);
    EXPECT_EQ(state.GetEngineBlockSize(), static_cast<std::uint32_t>(table.BufferFrames()));
    EXPECT_EQ(state.GetEngineSampleRate(), static_cast<std::uint32_t>(table.SampleRate()));
    EXPECT_EQ(state.GetEngineTime(), table.GetPosition());

    // The loop the round widens is the device table's; an empty one is refused.
    std::int32_t start = 0;
    std::int32_t end = 0;
    state.SetEngineLoopRange(100, 4000);
    // Start and end are equal, so this range is refused and the earlier one from 100 to 4000 has
    // to survive it.
    state.SetEngineLoopRange(100, 100);
    ASSERT_EQ(table.GetEngineLoopRange(&start, &end), S_OK);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 4000);
    state.GetEngineLoopRange(&start, &end);
    EXPECT_EQ(end, 4000);

    table.SetScrub(true);
    EXPECT_EQ(state.IsScrubbing(), 1);
    table.SetScrub(false);
    EXPECT_EQ(state.IsScrubbing(), 0);
    // A prime fills the devices' whole rings; no external clock is followed.
    ASSERT_GT(table.OutputBufferCount(), 0);
    EXPECT_EQ(state.GetPrimingRoundCount(), table.OutputBufferCount());
    EXPECT_EQ(state.IsExternalSyncActive(), 0);

    // The start listener is the table's time sink.
    EXPECT_EQ(state.HasStartListener(), 0);
    // Called with no listener set. The sink attached afterwards counts exactly one start, so this
    // call is not made up for later.
    state.NotifyPlaybackStarted(1);  // nobody listens: nothing happens
    vexil_test::CountingTimeSink sink;
    table.SetSyncTargets(&sink, nullptr, 0);
    EXPECT_EQ(state.HasStartListener(), 1);
    state.NotifyPlaybackStarted(777);
    state.NotifyPrerollOff();
    EXPECT_EQ(sink.starts.load(), 1);
    EXPECT_EQ(sink.lastStart.load(), 777);
    EXPECT_EQ(sink.countIns.load(), 1);
    // The sink is a local, so the table has to let go of it before the block ends.
    table.SetSyncTargets(nullptr, nullptr, 0);

    engine->SetFailed(true);
    EXPECT_EQ(state.IsSound(), 0);
    engine->SetFailed(false);
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_EQ(state.GetRunState(), IRenderEngine::kRunStopped);

    // A gone engine leaves the answers of an engine without a graph.
    engine.reset();
    EXPECT_EQ(state.AttachedEngine(), nullptr);
    EXPECT_EQ(state.GetTopology(), nullptr);
    EXPECT_EQ(state.GetEngineBlockSize(), 0u);
    state.GetEngineLoopRange(&start, &end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(state.HasStartListener(), 0);
    EXPECT_EQ(state.GetPrimingRoundCount(), 2);
}

// Making a project's audio document current goes through the process's
// render state (the transport facade holds no engine of its own): the engine
// must receive it, and a detach must reach it too.
TEST_F(RenderEngineTest, ADocumentHandedToTheProcessRenderStateBecomesTheEnginesCurrentOne) {
    CRenderEngineState& state = GetRenderEngineState();
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(state.SetDocument(&document), S_OK);
    IAudioDocument* current = nullptr;
    EXPECT_EQ(engine->GetDocument(&current), S_OK);
    EXPECT_EQ(current, &document);
    EXPECT_EQ(state.GetTopology(), &topology);

    ASSERT_EQ(state.SetDocument(nullptr), S_OK);
    // The detach has to arrive at the engine as well, or it would go on holding a document whose
    // owner has already given it up.
    EXPECT_EQ(engine->GetDocument(&current), S_FALSE);
    EXPECT_EQ(state.GetTopology(), nullptr);

    // With no engine nothing keeps the document, and the answer says so.
    engine.reset();
    // S_FALSE rather than a failure: the call is harmless without an engine, but the caller learns
    // that the document was not kept.
    EXPECT_EQ(state.SetDocument(&document), S_FALSE);
    EXPECT_EQ(state.GetTopology(), nullptr);
}

// An edit that cannot keep the streams in step stops the devices and leaves
// the flag for the user interface; a relocation moves the engine clock. Both
// come from inside an edit guard and so must not wait for the engine's lock,
// which a thread starting the engine holds while it waits for the topology.
TEST_F(RenderEngineTest, EditsStopAndRelocateTheRunningEngineWithoutItsLock) {
    CRenderEngineState& state = GetRenderEngineState();
    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kRunning), S_OK);
    ASSERT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
    EXPECT_EQ(engine->TakeRebuildStop(), 1) << "nothing stopped it yet";

    {
        // This thread keeps the engine's lock until the edit thread has finished. Were one of the
        // three calls to wait for that lock, the join would not return.
        std::unique_lock<std::recursive_mutex> held(engine->Lock());
        std::thread edit([&] {
            state.Relocate(12345);
            state.NotifyRelocated();
            state.StopForEdit();
        });
        edit.join();
    }
    EXPECT_EQ(engine->StoredPosition(), 12345);
    // The relocation has to reach both the engine and the device table, since each stores a
    // position of its own.
    EXPECT_EQ(table.StoredPosition(), 12345);
    EXPECT_TRUE(table.Relocated());
    EXPECT_NE(table.GetState(), CWaveDeviceTable::kRunning);
    // The stop left its mark for the user interface: 0 reports it once, and the reading clears it.
    EXPECT_EQ(engine->TakeRebuildStop(), 0);
    EXPECT_EQ(engine->TakeRebuildStop(), 1) << "read once";
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);

    // Without an engine both are ignored.
    engine.reset();
    // With the engine gone these calls have nobody to reach and must simply return.
    state.StopForEdit();
    state.Relocate(5);
    state.NotifyRelocated();
}

}  // namespace

TEST_F(RenderEngineTest, TheSynthPassNeedsADocumentAndPlaysNothingWithoutARack) {
    IRenderEngine& graph = engine->GraphFace();
    // The graph's round reaches the pass through the process-wide state,
    // which hands it to the living engine.
    CRenderEngineState& state = GetRenderEngineState();
    // Asked directly and through the process-wide state, the pass gives the same refusal, which
    // shows that the state passes the engine's answer on unchanged.
    EXPECT_EQ(graph.StreamAllSynths(0, 64, FALSE, TRUE, FALSE), E_ACCESSDENIED);
    EXPECT_EQ(state.StreamAllSynths(0, 64, FALSE, TRUE, FALSE), E_ACCESSDENIED);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    EXPECT_EQ(engine->SynthRack(), nullptr);
    // With a document but no synth rack there is nothing to play, and that counts as success.
    EXPECT_EQ(graph.StreamAllSynths(0, 64, FALSE, TRUE, TRUE), S_OK);
    EXPECT_EQ(state.StreamAllSynths(0, 64, FALSE, TRUE, TRUE), S_OK);
    engine.reset();
    // Without an engine the state answers S_OK itself, even though a living engine without a
    // document refuses the same call.
    EXPECT_EQ(state.StreamAllSynths(0, 64, FALSE, TRUE, FALSE), S_OK);
}

// The graph's rebuild names the input devices its tracks need by their
// input channels (the card's input choices); what it marks is opened by the
// next start, and a running engine keeps the inputs it opened.
TEST_F(RenderEngineTest, TheGraphMarksInputDevicesInUseOnlyWhileStopped) {
    // The graph reaches the engine through the process's render state.
    IRenderEngine& graph = GetRenderEngineState();
    const std::int32_t channels = graph.GetInputChannelCount();
    ASSERT_EQ(channels, table.GetInputChoiceCount());
    ASSERT_GT(channels, 0);
    // The first and the last channel both belong to device 0. One past the end and -1 lie outside
    // the range and give -1 rather than a neighbouring device.
    for (const auto& [channel, device] :
         std::vector<std::pair<std::int32_t, std::int32_t>>{
             {0, 0}, {channels - 1, 0}, {channels, -1}, {-1, -1}})
        EXPECT_EQ(graph.GetInputDeviceForChannel(channel), device) << "channel " << channel;

    CWaveInDev* in = table.GetInputDevice(0);
    ASSERT_EQ(in->active, 0);
    EXPECT_EQ(graph.SetInputDeviceInUse(0, TRUE), S_OK);
    EXPECT_NE(in->active, 0);
    EXPECT_EQ(engine->InputDevices()->EnabledCount(), 1);
    // Repeating a request changes nothing and says so with S_FALSE, so the device is not counted
    // as enabled twice.
    EXPECT_EQ(graph.SetInputDeviceInUse(0, TRUE), S_FALSE) << "already in use";
    EXPECT_EQ(graph.SetInputDeviceInUse(1, TRUE), E_INVALIDARG);

    ASSERT_EQ(engine->Open(), S_OK);
    ASSERT_EQ(engine->SetDocument(&document), S_OK);
    ASSERT_EQ(engine->StartAt(0, true, false), S_OK);
    ASSERT_EQ(State(), IAudioRenderEngine::kRunning);
    // While running, the request is turned down with S_FALSE and the mark stays. The same request
    // succeeds after the stop and brings the enabled count back to 0.
    EXPECT_EQ(graph.SetInputDeviceInUse(0, FALSE), S_FALSE);
    EXPECT_NE(in->active, 0) << "the running engine still delivers from it";
    ASSERT_EQ(engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_EQ(graph.SetInputDeviceInUse(0, FALSE), S_OK);
    EXPECT_EQ(in->active, 0);
    EXPECT_EQ(engine->InputDevices()->EnabledCount(), 0);
}
