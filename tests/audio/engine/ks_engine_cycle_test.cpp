// The kernel-streaming core under the engine's device table and audio thread: a buffer is due
// when its pin buffer's event says the driver finished it, the cycle waits on the event of the
// timing input's buffer ("KsUseInputEvent") or else of the timing output's, and the ramp the
// graph renders reaches the pins a period at a time, on ALSA's "null" for a second of the
// manual clock and on a sound card where the machine has one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "audio/data/aud_error.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/core_ks.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/ks_filter.h"
#include "audio/engine/output_device_writes.h"
#include "audio/engine/wave_device_table.h"
#include "platform/audio/kernel_streaming.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_ks_access.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil::test::FakeKsAccess;
using vexil::test::FakeKsFilterSpec;
using vexil::test::FakeKsPinSpec;

class KsEngineCycleTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        engine.topology = &topology;
        engine.source = &source;
        source.handToCore = true;
        table.SetSyncTargets(&sink, nullptr, 0);
        DrainAudioReports(nullptr);
    }
    void TearDown() override {
        table.Stop();
        table.SetAudioThread(nullptr);
        table.Shutdown();
        core.SetEvents(nullptr, nullptr);
        core.SetEngineFrames(0);
        core.Shutdown();
        if (nullConfigured_) {
            platform::audio::SetConfiguredKsPcms({});
        }
        SetCurrentWaveCore(previous_);
        DrainAudioReports(nullptr);
    }

    // Configures ALSA's "null" as a filter for the test and starts the core: false when the PCM
    // does not open in mmap access here or a card's device comes first.
    bool UseAlsaNull() {
        platform::audio::SetConfiguredKsPcms({"null"});
        nullConfigured_ = true;
        CoreDeviceCaps first;
        return core.Init() == S_OK && core.OutGetDevCaps(0, &first) == 0 &&
               first.name.str().rfind(u"null", 0) == 0;
    }

    // Opens the first kernel-streaming output (and input, when asked) with the device table,
    // lets the graph fill every output buffer, and starts the devices. `beforePrepare` runs
    // once the table has tried the formats (which opens and closes the devices).
    void Open(const std::string& wave, bool withInput, IAudioThreadControl* thread = nullptr,
              const std::function<void()>& beforePrepare = {}) {
        ASSERT_EQ(core.Init(), S_OK);
        SetCurrentWaveCore(&core);
        core.SetEvents(nullptr, &engineEvent);
        Write("[Wave]\nProfiledKS=1\nWaveOutBuffersKS=2\nWaveInBuffers=2\nWaveOutExtraBuffers=0\n" + wave);
        config.SetDriverModel(ProfileModel::KernelStreaming);
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        table.SetAudioThread(thread);
        ASSERT_EQ(table.Open(), S_OK);
        ASSERT_GT(table.OutputCount(), 0);
        table.GetOutputDevice(0)->SetActive(1);
        if (withInput) {
            ASSERT_GT(table.InputCount(), 0);
            table.GetInputDevice(0)->SetActive(1);
        }
        // The pins take the engine's buffer size from this table.
        core.SetEngineFrames(static_cast<std::uint32_t>(table.BufferFrames()));
        if (beforePrepare) {
            beforePrepare();
        }
        ASSERT_EQ(table.Prepare(1), S_OK);
        for (std::int32_t i = 0; i < table.OutputBufferCount(); ++i) {
            source.RenderAudioRound(FALSE, 0);
        }
        source.rounds = 0;
        ASSERT_EQ(table.Start(1), S_OK);
    }
    // Plays `buffers` buffers with the audio thread's own worker; `step` moves time on by one
    // pin buffer. After each step the test waits (at most 10 s of real time) for the cycle to
    // refill the buffer that the step finished. At the end the pin has played a second.
    void Play(int buffers, const std::function<void()>& step) {
        for (int b = 1; b <= buffers; ++b) {
            step();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (source.rounds.load() < b && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
            ASSERT_GE(source.rounds.load(), b) << "buffer " << b << " was never refilled";
        }
        EXPECT_GE(source.renderedFrames.load(), std::int64_t{buffers} * table.BufferFrames());
        EXPECT_GE(core.OutGetPosition(Out()), static_cast<std::uint32_t>(table.SampleRate()));
        EXPECT_FALSE(engine.failed.load());
        EXPECT_EQ(DrainAudioReports(nullptr), 0u) << "the stream never ran dry";
        // The pin's buffers hold the graph's ramp.
        CPCMAudioPin* pin = core.BlockPin(Out());
        ASSERT_NE(pin, nullptr);
        const auto* words = reinterpret_cast<const std::int16_t*>(pin->BufferData(0));
        EXPECT_EQ(static_cast<std::uint16_t>(words[101] - words[100]), 1u);
    }
    // How long one pin buffer plays, in whole milliseconds (rounded up), and how many make a
    // second.
    std::uint32_t PinBufferMs() {
        CPCMAudioPin* pin = core.BlockPin(Out());
        const std::uint64_t rate = pin != nullptr ? pin->Format()->nAvgBytesPerSec : 0;
        return rate == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{pin->BufferBytes()} * 1000 + rate - 1) / rate);
    }
    DeviceBlock* Out() { return table.GetOutputDevice(0)->block; }
    DeviceBlock* In() { return table.GetInputDevice(0)->block; }

    // An audio thread whose worker runs the cycles, kept until the devices are stopped.
    CAudioThread* Worker() {
        worker_ = std::make_unique<CAudioThread>(table, engine, &engineEvent, nullptr);
        return worker_.get();
    }

    CCoreKS& core = CCoreKS::Instance();
    CConfig config;
    CWaveDeviceTable table;
    vexil_test::CountingTimeSink sink;
    vexil_test::RampRootSource source{table};
    vexil_test::ScriptedTopology topology;
    vexil_test::ScriptedRenderEngine engine;
    platform::Event engineEvent{true, false};

private:
    CWaveCore* previous_ = nullptr;
    bool nullConfigured_ = false;
    std::unique_ptr<CAudioThread> worker_;
};

// A scripted duplex card: one render and one capture pin, two channels.
class KsScriptedCycleTest : public KsEngineCycleTest {
protected:
    void SetUp() override {
        KsEngineCycleTest::SetUp();
        FakeKsFilterSpec duplex{u"Duplex"};
        duplex.capture = true;
        duplex.pins = {FakeKsPinSpec{}, FakeKsPinSpec{}};
        duplex.pins[1].dataFlow = KSPIN_DATAFLOW_OUT;
        fake.filters.push_back(duplex);
    }
    // Requests still with the driver finish, so that closing the pins does not wait for them.
    void TearDown() override {
        while (!fake.submissions.empty()) {
            fake.CompleteOldest();
        }
        KsEngineCycleTest::TearDown();
    }
    // The driver finishes its oldest request of one direction.
    void Finish(bool write) {
        for (auto it = fake.submissions.begin(); it != fake.submissions.end(); ++it) {
            if (it->write == write) {
                it->overlapped->hEvent->Set();
                fake.submissions.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "no " << (write ? "write" : "read") << " request is pending";
    }
    int Pending(bool write) {
        int n = 0;
        for (const auto& s : fake.submissions) {
            n += s.write == write ? 1 : 0;
        }
        return n;
    }

    FakeKsAccess fake;
};

TEST_F(KsScriptedCycleTest, WithKsUseInputEventTheTimingInputsBufferPacesTheCycle) {
    CAudioThread thread(table, engine, &engineEvent, nullptr);
    Open("KsUseInputEvent=1\n", true);
    ASSERT_EQ(Pending(true), 2) << "the graph filled both output buffers";
    ASSERT_EQ(Pending(false), 2) << "both input buffers are with the driver";
    CPCMAudioPin* inPin = core.BlockPin(In());
    ASSERT_NE(inPin, nullptr);
    EXPECT_EQ(KsCompletionEvent(table, &config), inPin->BufferEvent(0));

    // Finished outputs alone are not enough: the input has not finished its buffer.
    Finish(true);
    Finish(true);
    EXPECT_EQ(thread.RunCycle(), S_OK);
    EXPECT_EQ(source.rounds.load(), 0);
    EXPECT_EQ(Out()->outstanding.load(), 2) << "nothing was handed on";

    // The input's buffer finishes: as many rounds as inputs finished, and it goes back.
    Finish(false);
    EXPECT_EQ(thread.RunCycle(), S_OK);
    EXPECT_EQ(source.rounds.load(), 1);
    EXPECT_EQ(Pending(true), 1);
    EXPECT_EQ(Pending(false), 2) << "the recorded buffer was queued again";
    EXPECT_EQ(KsCompletionEvent(table, &config), inPin->BufferEvent(1))
        << "the next wait is on the input's next buffer";
    EXPECT_FALSE(engine.failed.load());
}

TEST_F(KsScriptedCycleTest, WithoutTheSettingTheTimingOutputsBufferPacesTheCycle) {
    CAudioThread thread(table, engine, &engineEvent, nullptr);
    Open("KsUseInputEvent=0\n", true);
    CPCMAudioPin* outPin = core.BlockPin(Out());
    ASSERT_NE(outPin, nullptr);
    EXPECT_EQ(KsCompletionEvent(table, &config), outPin->BufferEvent(0));

    Finish(false);
    EXPECT_EQ(thread.RunCycle(), S_OK);
    EXPECT_EQ(source.rounds.load(), 0) << "an input alone paces nothing";

    Finish(true);
    EXPECT_EQ(thread.RunCycle(), S_OK);
    EXPECT_EQ(source.rounds.load(), 1);
    EXPECT_EQ(Pending(true), 2) << "the finished buffer was filled and handed back";
    EXPECT_EQ(KsCompletionEvent(table, &config), outPin->BufferEvent(1));

    // A rendered buffer carries the graph's ramp in the pin's own memory.
    const auto* words = reinterpret_cast<const std::int16_t*>(outPin->BufferData(0));
    EXPECT_EQ(static_cast<std::uint16_t>(words[1] - words[0]), 1u);
    EXPECT_FALSE(engine.failed.load());
}

// ALSA's "null", configured as a filter, plays on the manual clock: each buffer's worth of the
// clock finishes one period, whose event wakes the audio thread to refill it with the ramp.
TEST_F(KsEngineCycleTest, OnAlsaNullTheGraphsRampPlaysASecondOfPeriodsOnTheManualClock) {
    if (!UseAlsaNull()) {
        GTEST_SKIP() << "ALSA's null PCM does not open in mmap access here, or a card comes first";
    }
    // The clock is installed once the devices were tried (a closed pin settles on it) and goes
    // with the test's body, before the devices close.
    std::unique_ptr<platform::ManualClock> manual;
    Open("", false, Worker(), [&] { manual = std::make_unique<platform::ManualClock>(); });
    ASSERT_NE(manual, nullptr);
    const std::uint32_t stepMs = PinBufferMs();
    ASSERT_GT(stepMs, 0u);
    const int buffers = static_cast<int>((1000 + stepMs - 1) / stepMs);
    Play(buffers, [&] { manual->advance(stepMs); });
    EXPECT_LE(source.rounds.load(), buffers + 1) << "no buffer finished ahead of the clock";
}

// ALSA's "null", configured as a filter, announces more than two channels: each channel pair
// is an output device of the core, the open device table has a record for each, the engine's
// output devices (which the graph's hardware renderer counts) answer that count, and each pair
// has a name of its own.
TEST_F(KsEngineCycleTest, OnAlsaNullEachChannelPairIsAnOutputDeviceOfTheEngine) {
    if (!UseAlsaNull()) {
        GTEST_SKIP() << "ALSA's null PCM does not open in mmap access here, or a card comes first";
    }
    const auto pairs = static_cast<std::int32_t>(core.OutGetNumDevs());
    ASSERT_GT(pairs, 1) << "the null PCM takes more than two channels";
    SetCurrentWaveCore(&core);
    Write("[Wave]\nProfiledKS=1\n");
    config.SetDriverModel(ProfileModel::KernelStreaming);
    ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
    config.LoadOrSave(false);
    table.Attach(&config);
    ASSERT_EQ(table.Open(), S_OK);
    EXPECT_EQ(table.OutputCount(), pairs);
    CEngineOutputDevices outputs(table);
    EXPECT_EQ(outputs.GetOutputDeviceCount(), pairs);
    std::set<std::u16string> names;
    for (std::int32_t i = 0; i < pairs; ++i) {
        WCHAR name[128] = {};
        ASSERT_EQ(table.GetOutputName(i, name, 128), S_OK) << i;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(pairs)) << "each pair has a name of its own";
}

// The same on the machine's first sound card, paced by the hardware in real time.
TEST_F(KsEngineCycleTest, OnASoundCardTheGraphsRampPlaysASecondOfPeriods) {
    if (!std::filesystem::exists("/dev/snd")) {
        GTEST_SKIP() << "no sound card on this machine (no /dev/snd)";
    }
    ASSERT_EQ(core.Init(), S_OK);
    if (core.OutGetNumDevs() == 0) {
        GTEST_SKIP() << "no sound card here offers a PCM with mmap access";
    }
    Open("", false, Worker());
    const std::uint32_t bufferMs = PinBufferMs();
    ASSERT_GT(bufferMs, 0u);
    Play(static_cast<int>((1000 + bufferMs - 1) / bufferMs), [] {});
}

}  // namespace
