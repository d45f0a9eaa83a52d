// The ASIO core under the device table, the render engine and the audio thread: a simulated
// driver's switches, stepped on the manual clock, run the processing cycle on the driver's own
// thread; a ramp written by the graph leaves through the outputs and, looped back by the
// driver, arrives in the input buffers; the cycle allocates nothing there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/audio_thread.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/output_device_writes.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/sample_buffers.h"
#include "audio/engine/take_recorder.h"
#include "audio/engine/wave_device_table.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "interfaces/audio_source.h"
#include "interfaces/wave_import_converter.h"
#include "platform/audio/asio.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/asio_engine_rig.h"
#include "tests/support/in_place_import_converter.h"
#include "tests/support/inert_audio_source.h"
#include "tests/support/jack_relay.h"
#include "tests/support/private_jack.h"
#include "tests/support/test_audio_graph.h"

namespace {

// A graph root that counts its rounds, notes the thread they ran on and what they allocated,
// and knows what the looped-back input must hold.
class LoopSource : public vexil_test::InertAudioSource {
public:
    HRESULT RenderAudioRound(BOOL, std::int32_t) override {
        threadId.store(GetCurrentThreadId());
        const std::uint64_t before = vexil_test::AllocationsOnThisThread();
        Fill();
        rounds.fetch_add(1);
        allocations.fetch_add(vexil_test::AllocationsOnThisThread() - before);
        return S_OK;
    }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }

    // Checks the stereo 32-bit words of the input's buffers.
    virtual void CheckInput(const DeviceBlock& in, std::int32_t frames) = 0;

    std::atomic<int> rounds{0};
    std::atomic<std::uint32_t> threadId{0};
    std::atomic<std::uint64_t> allocations{0};

protected:
    virtual void Fill() = 0;
};

// Writes a ramp into the outputs' buffers.
class RampWriter final : public LoopSource {
public:
    explicit RampWriter(CWaveDeviceTable& table) : table_(table) {}

    void CheckInput(const DeviceBlock& in, std::int32_t frames) override {
        bool found = false;
        for (std::int32_t h = 0; h < in.headerCount && !found; ++h) {
            const auto* words = reinterpret_cast<const std::int32_t*>(in.bufferPointers[h]);
            if (words[0] > 0) {
                found = true;
                for (std::int32_t f = 0; f < frames; ++f) {
                    ASSERT_EQ(words[2 * f], words[0] + f) << f;
                    ASSERT_EQ(words[2 * f + 1], -(words[0] + f)) << f;
                }
            }
        }
        EXPECT_TRUE(found) << "no ramp came back through the input";
    }

    std::int32_t next = 1;

private:
    void Fill() override { vexil_test::WriteRampToOutputs(table_, next); }

    CWaveDeviceTable& table_;
};

// Writes a 1 kHz sine (left) and its negation (right) as float blocks through the engine's
// output devices, the way the hardware renderer hands the graph's output over.
class SineWriter final : public LoopSource {
public:
    static constexpr double kFrequency = 1000.0;
    static constexpr double kAmplitude = 0.5;

    // The table must be open: the writer sizes itself to its outputs.
    SineWriter(CWaveDeviceTable& table, IMediaSample* sample)
        : outputs(table), table_(table), sample_(sample) {}

    void CheckInput(const DeviceBlock& in, std::int32_t frames) override {
        const double step = 2.0 * std::cos(2.0 * kPi * kFrequency / table_.SampleRate());
        int checked = 0;
        for (std::int32_t h = 0; h < in.headerCount; ++h) {
            const auto* words = reinterpret_cast<const std::int32_t*>(in.bufferPointers[h]);
            double peak = 0.0;
            for (std::int32_t f = 0; f < frames; ++f) {
                peak = std::max(peak, std::abs(static_cast<double>(words[2 * f])));
            }
            if (peak == 0.0) {
                continue;  // not reached by the sine yet
            }
            // 24 bits below full scale, in the low bits of the words.
            EXPECT_NEAR(peak / (1 << 23), kAmplitude, frames >= 256 ? 0.01 : 0.25) << h;
            // Three neighbours of one sine obey x[n+1] + x[n-1] = 2 cos(w) x[n].
            for (std::int32_t f = 1; f + 1 < frames; ++f) {
                const double left = words[2 * (f + 1)] + words[2 * (f - 1)] - step * words[2 * f];
                ASSERT_LE(std::abs(left), 1e-5 * (1 << 23)) << "buffer " << h << " frame " << f;
                ASSERT_EQ(words[2 * f + 1], -words[2 * f]) << f;
            }
            ++checked;
        }
        EXPECT_GT(checked, 0) << "no sine came back through the input";
    }

    CEngineOutputDevices outputs;

private:
    static constexpr double kPi = 3.14159265358979323846;

    void Fill() override {
        const std::int32_t frames = table_.BufferFrames();
        BYTE* data = nullptr;
        ASSERT_EQ(sample_->GetPointer(&data), S_OK);
        ASSERT_GE(sample_->GetSize(), frames * 8);
        auto* f = reinterpret_cast<float*>(data);
        const double increment = 2.0 * kPi * kFrequency / table_.SampleRate();
        for (std::int32_t i = 0; i < frames; ++i) {
            const auto v = static_cast<float>(kAmplitude * std::sin(phase_));
            f[2 * i] = v;
            f[2 * i + 1] = -v;
            phase_ = std::fmod(phase_ + increment, 2.0 * kPi);
        }
        sample_->SetActualDataLength(frames * 8);
        for (std::int32_t i = 0; i < outputs.GetOutputDeviceCount(); ++i) {
            outputs.WriteOutputDevice(i, sample_, 2);
        }
    }

    CWaveDeviceTable& table_;
    IMediaSample* sample_;
    double phase_ = 0.0;
};

class AsioEngineTest : public vexil_test::AudIniTest {
public:
    void SetUp() override {}

    // The simulated driver "Loop" on the manual clock (a JACK server of the test run is kept
    // out of the list), or the JACK driver of the running server. The graph writes the ramp,
    // or with `sine` the sine through the engine's output devices.
    void Use(bool jack, bool sine = false) {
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
        if (sine) {
            UseSine();
        }
        ASSERT_EQ(rig.Open(home.path(),
                           "[Wave]\nDefaultSampleRate=48000\nBitsPerSample=24\nLatencyMsec=10\n",
                           root),
                  S_OK);
        opened_ = true;
    }
    void UseSine() {
        SetDitherAlgorithm(0);  // the sine arrives exact
        IMemAllocator* raw = nullptr;
        ASSERT_EQ(CreateAudMemAllocator(&raw, "asio engine test"), S_OK);
        allocator_.Attach(raw);
        ALLOCATOR_PROPERTIES want{4, 1 << 16, 16, 0};
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(allocator_->SetProperties(&want, &got), S_OK);
        ASSERT_EQ(allocator_->Commit(), S_OK);
        engineAllocator_ = allocator_.As<IAudMemAllocator>();
        SetEngineSampleAllocator(engineAllocator_.Get());
        ASSERT_EQ(GetSampleBuffer(&sample_, 1, "asio engine test"), S_OK);
        sine = std::make_unique<SineWriter>(table, sample_);
        root = sine.get();
    }
    void TearDown() override {
        if (sample_ != nullptr) {
            sample_->Release();
            SetEngineSampleAllocator(nullptr);
            SetDitherAlgorithm(kDefaultDitherAlgorithm);
        }
        if (!opened_) {
            return;
        }
        rig.Close();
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

    // Runs the cycle on the driver's thread for `periods` periods and checks that what the
    // graph wrote came back through the input and that nothing was allocated there.
    // `beforeStop` runs while the devices still run.
    void PlayAndCheckTheLoop(int periods, const std::function<void()>& opened = {},
                             const std::function<void()>& beforeStop = {}) {
        table.SetSyncTargets(&rig.timeSink, nullptr, 0);  // the timing output counts completions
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
        root->RenderAudioRound(FALSE, 0);
        root->RenderAudioRound(FALSE, 0);
        const int primed = root->rounds.load();
        ASSERT_EQ(table.Start(0), S_OK);
        ASSERT_TRUE(core.Started());

        for (int k = 0; k < periods; ++k) {
            Step();
        }
        EXPECT_EQ(host.failures.load(), 0);
        // The first two periods play the primed rounds; every later one renders.
        EXPECT_GE(root->rounds.load() - primed, periods - 3);
        EXPECT_NE(root->threadId.load(), 0u);
        EXPECT_NE(root->threadId.load(), GetCurrentThreadId());
        EXPECT_EQ(host.cycleAllocations.load(), 0u);
        EXPECT_EQ(root->allocations.load(), 0u);

        root->CheckInput(*table.GetInputDevice(0)->block, table.BufferFrames());
        if (beforeStop) {
            beforeStop();
        }

        ASSERT_EQ(table.Stop(), S_OK);
        EXPECT_FALSE(core.Started());
        EXPECT_FALSE(core.CyclesEnabled());
        EXPECT_FALSE(core.Suspended());
        EXPECT_FALSE(core.BuffersCreated());
    }

    // Arms the left side of the input, starts recording with the transport at 0, runs
    // `opened` once the devices are open and starts the transport.
    void StartRecordingLeftInput(const std::function<void()>& opened) {
        SetWaveImportConverter(&converter_);
        rig.document.importTake = [](const WCHAR* path, CAudEvent* event) {
            return ImportAudioFileDefault(nullptr, path, event, nullptr);
        };
        rig.document.rate = table.SampleRate();
        rig.document.bits = 24;
        rig.document.armedInputs = {0};
        table.SetSyncTargets(&rig.timeSink, nullptr, 0);  // the timing output counts completions
        ASSERT_EQ(rig.engine->StartRecording(), S_OK);
        ASSERT_EQ(rig.engine->StartAt(0, false, true), S_OK);
        ASSERT_TRUE(table.GetInputDevice(0)->IsOpen());
        opened();
        // Prepared, not started: primed as the render engine primes its graph.
        ASSERT_EQ(table.GetState(), CWaveDeviceTable::kPrepared);
        source.RenderAudioRound(FALSE, 0);
        source.RenderAudioRound(FALSE, 0);
        ASSERT_EQ(rig.engine->StartTransport(), S_OK);
    }
    // Once the engine stopped: the take of the left input, as 32-bit words.
    void TakeSamples(std::vector<std::int32_t>* samples) {
        ASSERT_EQ(rig.engine->Recorder()->FinishTakes(), S_OK);
        SetWaveImportConverter(nullptr);
        CAudTrack track;
        ASSERT_EQ(rig.engine->Recorder()->MoveTakeEvents(0, &track), S_OK);
        ASSERT_EQ(track.GetEventCount(), 1);
        std::int32_t at = -1;
        CAudEvent* event = nullptr;
        track.GetEventAt(0, &at, &event);
        EXPECT_EQ(at, 0);
        const std::int32_t length = event->GetLength();
        samples->assign(static_cast<std::size_t>(length), 0);
        const int read = length > 0 ? event->ReadInt32Samples(0, length, samples->data()) : 1;
        track.DeleteAllEvents();
        ASSERT_NE(read, 0);
    }
    static bool Eventually(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // One period (of virtual time for the simulated driver), then until the driver's thread
    // has run its switch (the driver's sample position moves on after each).
    void Step() {
        const std::uint64_t before = DriverSamples();
        if (clock != nullptr) {
            clock->awaitTimedWaiters(1);
            clock->advance(10);
        }
        while (DriverSamples() == before) {
            std::this_thread::yield();
        }
    }
    static std::uint64_t DriverSamples() {
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        if (ASIOGetSamplePosition(&position, &stamp) != ASE_OK) {
            return 0;
        }
        return std::uint64_t{position.hi} << 32 | position.lo;
    }

    std::unique_ptr<platform::ManualClock> clock;
    vexil_test::AsioEngineRig rig;
    CCoreAsio& core = rig.core;
    CWaveDeviceTable& table = rig.table;
    vexil_test::AsioRigHost& host = rig.host;
    RampWriter source{table};
    std::unique_ptr<SineWriter> sine;
    LoopSource* root = &source;

private:
    platform::com::ComPtr<IMemAllocator> allocator_;
    platform::com::ComPtr<IAudMemAllocator> engineAllocator_;
    IMediaSample* sample_ = nullptr;
    bool opened_ = false;
    vexil_test::InPlaceImportConverter converter_;
    std::string savedServer_;
    bool hadServer_ = false;
    bool jack_ = false;
};

TEST_F(AsioEngineTest, SwitchesRunTheCycleOnTheDriversThreadAndLoopTheRampBack) {
    ASSERT_NO_FATAL_FAILURE(Use(false));
    PlayAndCheckTheLoop(6);
}

// The graph's float blocks go through the engine's output devices into the driver's buffers;
// switching the output off clears both halves of both of its channels at once.
TEST_F(AsioEngineTest, ASineWrittenThroughTheOutputDevicesLoopsBackAndDisablingSilencesIt) {
    ASSERT_NO_FATAL_FAILURE(Use(false, true));
    PlayAndCheckTheLoop(6, {}, [&] {
        const CCoreAsio::ChannelPair* pair =
            CCoreAsio::BlockPair(table.GetOutputDevice(0)->block);
        ASSERT_NE(pair, nullptr);
        const std::int32_t frames = table.BufferFrames();
        auto silent = [&] {
            for (int side = 0; side < 2; ++side) {
                for (void* buffer : core.BufferInfo(pair->bufferIndex + side).buffers) {
                    const auto* w = static_cast<const std::int32_t*>(buffer);
                    if (std::any_of(w, w + frames, [](std::int32_t v) { return v != 0; })) {
                        return false;
                    }
                }
            }
            return true;
        };
        EXPECT_FALSE(silent()) << "the sine is in the driver's buffers";
        ASSERT_EQ(sine->outputs.EnableOutputDevice(0, 0), S_OK);
        EXPECT_TRUE(silent());
        EXPECT_FALSE(table.GetOutputDevice(0)->IsActive());
        EXPECT_EQ(sine->outputs.EnableOutputDevice(table.OutputCount(), 0), E_INVALIDARG);

        // While another thread holds the table (the devices close there), a write from the
        // driver's thread neither waits nor hands anything to the driver.
        ASSERT_EQ(sine->outputs.EnableOutputDevice(0, 1), S_OK);
        DeviceBlock* b = table.GetOutputDevice(0)->block;
        const std::int32_t outstanding = b->outstanding.load();
        std::lock_guard<std::recursive_mutex> hold(table.Lock());
        HRESULT written = E_FAIL;
        std::thread writer([&] { written = sine->RenderAudioRound(FALSE, 0); });
        writer.join();
        EXPECT_EQ(written, S_OK);
        EXPECT_EQ(b->outstanding.load(), outstanding);
        EXPECT_TRUE(silent());
    });
}

// Our output ports are relayed to our input ports by peers of the server, once the devices
// are open.
void LoopThroughJack(AsioEngineTest& test, bool sine) {
    vexil_test::JackRelay left("vexil_engine_relay_l");
    vexil_test::JackRelay right("vexil_engine_relay_r");
    if (!left.running() || !right.running()) {
        GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
    }
    ASSERT_NO_FATAL_FAILURE(test.Use(true, sine));
    CoreDeviceCaps caps;
    ASSERT_EQ(test.core.OutGetDevCaps(0, &caps), 0u);
    ASSERT_EQ(caps.driverText, CString(u"JACK"));
    test.PlayAndCheckTheLoop(200, [&] {
        EXPECT_TRUE(left.loop("vexil_asio:out_1", "vexil_asio:in_1"));
        EXPECT_TRUE(right.loop("vexil_asio:out_2", "vexil_asio:in_2"));
    });
}

TEST_F(AsioEngineTest, OnJackTheRampLeavesThroughThePortsAndComesBackThroughTheInput) {
    LoopThroughJack(*this, false);
}

TEST_F(AsioEngineTest, OnJackASineThroughTheOutputDevicesReachesAPeersPort) {
    LoopThroughJack(*this, true);
}

// A recording started by the transport: the ramp leaves through the ports, comes back through
// the relays and the engine's input capture writes it into the take, every sample in order
// behind the loop's fixed latency.
TEST_F(AsioEngineTest, OnJackTheTakeRecorderKeepsTheLoopedRampSampleForSample) {
    vexil_test::JackRelay left("vexil_engine_relay_l");
    vexil_test::JackRelay right("vexil_engine_relay_r");
    if (!left.running() || !right.running()) {
        GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
    }
    ASSERT_NO_FATAL_FAILURE(Use(true));
    StartRecordingLeftInput([&] {
        EXPECT_TRUE(left.loop("vexil_asio:out_1", "vexil_asio:in_1"));
        EXPECT_TRUE(right.loop("vexil_asio:out_2", "vexil_asio:in_2"));
    });
    ASSERT_TRUE(Eventually([&] { return host.cycles.load() >= 300; }));
    ASSERT_EQ(rig.engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_EQ(host.failures.load(), 0);
    EXPECT_EQ(host.cycleAllocations.load(), 0u);
    std::vector<std::int32_t> samples;
    TakeSamples(&samples);
    ASSERT_GE(samples.size(), 200u * static_cast<std::size_t>(table.BufferFrames()));
    // Silence until the ramp's first word arrives, then every following word.
    const auto first = std::find_if(samples.begin(), samples.end(), [](std::int32_t v) { return v != 0; });
    ASSERT_NE(first, samples.end()) << "the take holds no ramp";
    const auto k0 = static_cast<std::size_t>(first - samples.begin());
    ASSERT_LT(k0 + 2, samples.size());
    const std::int32_t step = samples[k0 + 1] - samples[k0];  // the words as the take stores them
    ASSERT_NE(step, 0);
    ASSERT_EQ(samples[k0] % step, 0);
    for (std::size_t k = k0; k < samples.size(); ++k) {
        ASSERT_EQ(samples[k], samples[k0] + step * static_cast<std::int32_t>(k - k0)) << k;
    }
    // The ramp began at 1 with the first primed buffer: the offset is the loop's latency.
    const auto latency = static_cast<std::int64_t>(k0) - (samples[k0] / step - 1);
    EXPECT_EQ(latency % table.BufferFrames(), 0) << "whole periods of latency";
}

// libjack talks to one server per process, so this runs in a child process of its own (the
// test below starts it); run directly it skips.
TEST_F(AsioEngineTest, PrivateServerKilledMidRunFailsTheEngineWhichThenStops) {
    if (std::getenv("VEXIL_ASIO_ENGINE_CHILD") == nullptr) {
        GTEST_SKIP() << "runs as a child of AsioEngineJack.APrivateServerKilledMidRun";
    }
    vexil_test::PrivateJack server("engine");
    if (!server.spawned()) {
        GTEST_SKIP() << "no jackd to start";
    }
    ASSERT_TRUE(server.up()) << "the private server did not come up";
    ASSERT_NO_FATAL_FAILURE(Use(true));
    host.stopOnFailure = true;
    StartRecordingLeftInput([] {});
    ASSERT_TRUE(core.Started());
    ASSERT_TRUE(Eventually([&] { return host.cycles.load() >= 16; }));
    EXPECT_EQ(host.failures.load(), 0);
    EXPECT_NE(rig.engine->IsSound(), 0);

    server.kill();
    // The driver asks for a reset; the core reports the dropout, which fails the engine.
    ASSERT_TRUE(Eventually([&] { return host.failures.load() > 0; }));
    EXPECT_TRUE(core.ResetRequested());
    EXPECT_EQ(rig.engine->IsSound(), 0);
    const int cycles = host.cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host.cycles.load(), cycles) << "no cycle runs once the server is gone";
    // The failure closed the recording window at the play position.
    CTakeRecorder& recorder = *rig.engine->Recorder();
    ASSERT_EQ(recorder.PunchPointCount(), 2);
    const std::int32_t window = recorder.PunchPoint(1) - recorder.PunchPoint(0);
    EXPECT_GT(window, 0);
    EXPECT_LE(window, rig.engine->InputDevices()->Position(0));

    // The stop does not wait for a switch that never comes, leaves nothing running and keeps
    // what was recorded.
    ASSERT_EQ(rig.engine->SetState(IAudioRenderEngine::kStopped), S_OK);
    EXPECT_FALSE(core.Started());
    EXPECT_FALSE(core.BuffersCreated());
    EXPECT_EQ(rig.engine->IsRunning(), S_FALSE);
    std::vector<std::int32_t> take;
    TakeSamples(&take);
    EXPECT_EQ(take.size(), static_cast<std::size_t>(window)) << "the window is kept whole";
}

TEST(AsioEngineJack, APrivateServerKilledMidRun) {
    EXPECT_EQ(vexil_test::RunTestsInChild(
                  "AsioEngineTest.PrivateServerKilledMidRunFailsTheEngineWhichThenStops",
                  "VEXIL_ASIO_ENGINE_CHILD"),
              0)
        << "the child's output above says what failed";
}

}  // namespace
