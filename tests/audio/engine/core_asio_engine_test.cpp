// The ASIO core under the device table, the render engine and the audio thread: a simulated
// driver's switches, stepped on the manual clock, run the processing cycle on the driver's own
// thread; a ramp written by the graph leaves through the outputs and, looped back by the
// driver, arrives in the input buffers; the cycle allocates nothing there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/audio_source.h"
#include "platform/audio/asio.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/jack_relay.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::CountingTimeSink;
using vexil_test::GraphDocument;
using vexil_test::ScriptedTopology;

// A graph whose every round writes the next words of a ramp into each open output's next
// buffer and hands it to the core, as the hardware renderers do.
class RampWriter final : public IAudioSource {
public:
    explicit RampWriter(CWaveDeviceTable& table) : table_(table) {}

    HRESULT RenderAudioRound(BOOL, std::int32_t) override {
        threadId.store(GetCurrentThreadId());
        const std::uint64_t before = vexil_test::AllocationsOnThisThread();
        CWaveCore* core = GetCurrentWaveCore();
        for (std::int32_t i = 0; i < table_.OutputCount(); ++i) {
            CWaveOutDev* out = table_.GetOutputDevice(i);
            if (!out->IsOpen()) {
                continue;
            }
            DeviceBlock* b = out->block;
            const std::int32_t h = (b->ringIndex + b->outstanding.load()) % b->headerCount;
            auto* words = reinterpret_cast<std::int32_t*>(b->bufferPointers[h]);
            for (std::int32_t f = 0; f < table_.BufferFrames(); ++f) {
                words[2 * f] = next;
                words[2 * f + 1] = -next;
                ++next;
            }
            b->frameCounts[h] = table_.BufferFrames();
            core->OutWrite(b, h);
        }
        rounds.fetch_add(1);
        allocations.fetch_add(vexil_test::AllocationsOnThisThread() - before);
        return S_OK;
    }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }

    std::int32_t next = 1;
    std::atomic<int> rounds{0};
    std::atomic<std::uint32_t> threadId{0};
    std::atomic<std::uint64_t> allocations{0};

private:
    CWaveDeviceTable& table_;
};

// The switch's way to this test's engine objects; counts the allocations of whole cycles.
class LocalEngineHost final : public IAsioEngineHost {
public:
    LocalEngineHost(CWaveDeviceTable& table, CConfig& config) : table_(table), config_(config) {}
    bool HasRenderEngine() override { return engine != nullptr; }
    bool IsSound() override { return engine != nullptr && engine->IsSound() != 0; }
    void RunCycle() override {
        const std::uint64_t before = vexil_test::AllocationsOnThisThread();
        thread->RunCycle();
        cycleAllocations.fetch_add(vexil_test::AllocationsOnThisThread() - before);
        cycles.fetch_add(1);
    }
    void ReportStreamFailure() override { failures.fetch_add(1); }
    void ResetDevices() override { table_.ResetDeviceFlags(); }
    void StartTransport() override {}
    std::int32_t BufferFrames() override { return table_.BufferFrames(); }
    std::int32_t SampleRate() override { return table_.SampleRate(); }
    std::vector<std::int32_t> SampleRates() override { return config_.SampleRateList(); }
    std::int32_t FirstEnabledDevice(bool* input) override {
        const CDeviceTables& t = config_.Tables();
        *input = t.enabledOutputCount == 0;
        return t.enabledOutputCount > 0   ? t.enabledOutputs[0].device
               : t.enabledInputCount > 0 ? t.enabledInputs[0].device
                                          : -1;
    }

    CRenderEngine* engine = nullptr;
    CAudioThread* thread = nullptr;
    std::atomic<int> cycles{0};
    std::atomic<int> failures{0};
    std::atomic<std::uint64_t> cycleAllocations{0};

private:
    CWaveDeviceTable& table_;
    CConfig& config_;
};

class AsioEngineTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {}

    // The simulated driver "Loop" on the manual clock (a JACK server of the test run is kept
    // out of the list), or the JACK driver of the running server.
    void Use(bool jack) {
        jack_ = jack;
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        savedServer_ = server != nullptr ? server : "";
        hadServer_ = server != nullptr;
        platform::audio::RemoveSimulatedAsioDrivers();
        if (!jack) {
            clock = std::make_unique<platform::ManualClock>();
            setenv("JACK_DEFAULT_SERVER", "vexil-no-such-server", 1);
            platform::audio::SimulatedAsioOptions o;
            o.name = "Loop";
            o.bufferFrames = 480;  // 10 ms at 48 kHz: whole milliseconds on the manual clock
            o.sampleType = ASIOSTInt32LSB24;
            platform::audio::AddSimulatedAsioDriver(o);
        } else {
            platform::audio::RefreshAsioDrivers();
        }
        core.Shutdown();
        ASSERT_EQ(core.Init(), S_OK);
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.SetEvents(nullptr, &engineEvent);
        core.SetEngineHost(&host);

        Write("[Wave]\nDefaultSampleRate=48000\nBitsPerSample=24\nLatencyMsec=10\n");
        ASSERT_GT(core.OutGetNumDevs(), 0u);
        config.SetDriverModel(ProfileModel::Asio);
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        table.GetInputDevice(0)->SetActive(1);

        topology.root = &source;
        CRenderEngine* raw = nullptr;
        ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
        engine.reset(raw);
        ASSERT_EQ(engine->Open(), S_OK);
        ASSERT_EQ(engine->SetDocument(&document), S_OK);
        thread = std::make_unique<CAudioThread>(table, engine->ThreadFace(), &engineEvent, nullptr);
        table.SetAudioThread(thread.get());
        engine->SetAudioThread(thread.get());
        host.engine = engine.get();
        host.thread = thread.get();
    }
    void TearDown() override {
        if (engine == nullptr) {
            return;
        }
        table.Stop();
        engine.reset();
        table.Shutdown();
        table.SetAudioThread(nullptr);
        thread.reset();
        core.Shutdown();
        SetCurrentWaveCore(previous_);
        platform::audio::RemoveSimulatedAsioDrivers();
        if (hadServer_) {
            setenv("JACK_DEFAULT_SERVER", savedServer_.c_str(), 1);
        } else {
            unsetenv("JACK_DEFAULT_SERVER");
        }
        if (jack_) {
            platform::audio::RefreshAsioDrivers();
        }
    }

    // Runs the cycle on the driver's thread for `periods` periods and checks that the ramp
    // came back through the input, in order, and that nothing was allocated there.
    void PlayAndCheckTheLoop(int periods, const std::function<void()>& opened = {}) {
        table.SetSyncTargets(&timeSink, nullptr, 0);  // the timing output counts completions
        ASSERT_EQ(table.Prepare(1), S_OK);
        std::int32_t sizes[4] = {};
        ASSERT_EQ(ASIOGetBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
        ASSERT_EQ(table.BufferFrames(), sizes[2]);  // the driver's size, whatever the latency
        if (opened) {
            opened();
        }
        ASSERT_TRUE(core.CyclesEnabled());
        ASSERT_EQ(table.openOutputCount, 1);
        ASSERT_EQ(table.openInputCount, 1);
        // Primed as the render engine primes its graph: the output's two buffers are queued.
        source.RenderAudioRound(FALSE, 0);
        source.RenderAudioRound(FALSE, 0);
        const int primed = source.rounds.load();
        ASSERT_EQ(table.Start(0), S_OK);
        ASSERT_TRUE(core.Started());

        for (int k = 0; k < periods; ++k) {
            Step();
        }
        EXPECT_EQ(host.failures.load(), 0);
        EXPECT_GE(source.rounds.load() - primed, periods - 1);
        EXPECT_NE(source.threadId.load(), 0u);
        EXPECT_NE(source.threadId.load(), GetCurrentThreadId());
        EXPECT_EQ(host.cycleAllocations.load(), 0u);
        EXPECT_EQ(source.allocations.load(), 0u);

        CWaveInDev* in = table.GetInputDevice(0);
        const std::int32_t frames = table.BufferFrames();
        bool found = false;
        for (std::int32_t h = 0; h < in->block->headerCount && !found; ++h) {
            const auto* words = reinterpret_cast<const std::int32_t*>(in->block->bufferPointers[h]);
            if (words[0] > 0) {
                found = true;
                for (std::int32_t f = 0; f < frames; ++f) {
                    ASSERT_EQ(words[2 * f], words[0] + f) << f;
                    ASSERT_EQ(words[2 * f + 1], -(words[0] + f)) << f;
                }
            }
        }
        EXPECT_TRUE(found) << "no ramp came back through the input";

        ASSERT_EQ(table.Stop(), S_OK);
        EXPECT_FALSE(core.Started());
        EXPECT_FALSE(core.CyclesEnabled());
        EXPECT_FALSE(core.Suspended());
        EXPECT_FALSE(core.BuffersCreated());
    }

    // One period (of virtual time for the simulated driver), then until the driver's thread
    // has run its switch.
    void Step() {
        const int before = switches();
        if (clock != nullptr) {
            clock->awaitTimedWaiters(1);
            clock->advance(10);
        }
        while (switches() == before) {
            std::this_thread::yield();
        }
    }
    int switches() { return host.cycles.load() + host.failures.load() + silenced.load(); }

    std::unique_ptr<platform::ManualClock> clock;
    CCoreAsio& core = CCoreAsio::Instance();
    platform::Event engineEvent{true, false};
    CConfig config;
    CWaveDeviceTable table;
    LocalEngineHost host{table, config};
    RampWriter source{table};
    ScriptedTopology topology;
    CountingTimeSink timeSink;
    GraphDocument document{&topology};
    std::unique_ptr<CRenderEngine> engine;
    std::unique_ptr<CAudioThread> thread;
    std::atomic<int> silenced{0};

private:
    CWaveCore* previous_ = nullptr;
    std::string savedServer_;
    bool hadServer_ = false;
    bool jack_ = false;
};

TEST_F(AsioEngineTest, SwitchesRunTheCycleOnTheDriversThreadAndLoopTheRampBack) {
    Use(false);
    PlayAndCheckTheLoop(6);
}


TEST_F(AsioEngineTest, OnJackTheRampLeavesThroughThePortsAndComesBackThroughTheInput) {
    // Our output ports are relayed to our input ports by peers of the server.
    vexil_test::JackRelay left("vexil_engine_relay_l");
    vexil_test::JackRelay right("vexil_engine_relay_r");
    if (!left.running() || !right.running()) {
        GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
    }
    Use(true);
    CoreDeviceCaps caps;
    ASSERT_EQ(core.OutGetDevCaps(0, &caps), 0u);
    ASSERT_EQ(caps.driverText, CString(u"JACK"));
    // The engine's ports, once the devices are open, are looped back by the relays.
    PlayAndCheckTheLoop(200, [&] {
        EXPECT_TRUE(left.loop("vexil_asio:out_1", "vexil_asio:in_1"));
        EXPECT_TRUE(right.loop("vexil_asio:out_2", "vexil_asio:in_2"));
    });
}

}  // namespace
