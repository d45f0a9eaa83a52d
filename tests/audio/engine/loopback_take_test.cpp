// An audio recording through the loopback device: the device table holds only the wave core's
// loopback pair, its output plays a known signal, the input records what the output played, the
// engine's input capture hands the recorded buffers to the take recorder and the take's file
// holds the signal, sample for sample. The devices run on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/riff_wave_file.h"
#include "audio/engine/config.h"
#include "audio/engine/core32.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/input_capture.h"
#include "audio/engine/take_recorder.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/wave_import_converter.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/text.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/audio/engine/folder_take_context.h"
#include "tests/platform/audio/wave_test_support.h"
#include "tests/support/in_place_import_converter.h"

namespace {

using wave_test::eventually;

CCore32& LbCore() { return CCore32::Instance(); }

class LbPrompts final : public IDeviceTablePrompts {
public:
    std::int32_t AskAboutRefusedDevices(const std::vector<std::u16string>&) override { return 2; }
    void ShowMessage(std::uint32_t, const std::u16string&) override {}
};

class LbNoThread final : public IAudioThreadControl {
public:
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
};

class LbNoProfiler final : public IAutomaticProfiler {
public:
    bool RunAutomatic() override { return true; }
};

// Lets the table's waits between refused tries pass on the clock while it opens.
class LbTicker {
public:
    explicit LbTicker(platform::ManualClock& clock)
        : thread_([this, &clock] {
              while (!stop_) {
                  if (clock.timedWaiters() > 0)
                      clock.advance(250);
                  else
                      std::this_thread::yield();
              }
          }) {}
    ~LbTicker() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class LoopbackTakeTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&LbCore());
        LbCore().SetEvents(&deviceEvent_, &engineEvent_);
        table.SetPrompts(&prompts_);
        table.SetAudioThread(&thread_);
        table.SetProfiler(&profiler_);
        // Every device but the loopback pair is switched off.
        std::string map = "[DriverMap.NT]\n";
        for (const bool input : {false, true}) {
            const std::uint32_t n = input ? LbCore().InGetNumDevs() : LbCore().OutGetNumDevs();
            for (std::uint32_t d = 0; d < n; ++d) {
                CoreDeviceCaps caps;
                const MMRESULT r = input ? LbCore().InGetDevCaps(d, &caps) : LbCore().OutGetDevCaps(d, &caps);
                if (r != MMSYSERR_NOERROR || std::u16string(caps.name.GetString()) != u"Vexil Loopback")
                    map += (input ? "UseWaveIn" : "UseWaveOut") + std::to_string(d + 1) + "=0\n";
            }
        }
        Write("[Wave]\nProfiledMME=1\n\n" + map);
        ASSERT_EQ(BuildDeviceTables(LbCore(), config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        {
            LbTicker ticker(clock);
            ASSERT_EQ(table.Open(), S_OK);
        }
        ASSERT_EQ(table.OutputCount(), 1);
        ASSERT_EQ(table.InputCount(), 1);
    }
    void TearDown() override {
        table.SetInputService(nullptr);
        devices.SetCaptureSink(nullptr);
        devices.CloseInputDevices();
        table.Shutdown();
        LbCore().SetEvents(nullptr, nullptr);
        SetCurrentWaveCore(previous_);
    }

    platform::ManualClock clock;
    CConfig config;
    CWaveDeviceTable table;
    CEngineInputDevices devices{table, config};

private:
    CWaveCore* previous_ = nullptr;
    platform::Event deviceEvent_;
    platform::Event engineEvent_;
    LbPrompts prompts_;
    LbNoThread thread_;
    LbNoProfiler profiler_;
};

// A stereo ramp (v, -v) played through the loopback output comes back through its input into
// the take of the left side and the take of the pair, where every frame holds what was played.
TEST_F(LoopbackTakeTest, ARecordingThroughTheLoopbackHoldsThePlayedSignal) {
    vexil_test::InPlaceImportConverter converter;
    SetWaveImportConverter(&converter);
    vexil_test::FolderTakeContext context("loop", true);
    context.folder = home.path();

    table.GetOutputDevice(0)->SetActive(1);
    ASSERT_EQ(devices.EnableDevice(0, true), S_OK);
    ASSERT_EQ(table.Prepare(0), S_OK);
    std::int32_t last = -1;
    ASSERT_EQ(devices.OpenInputDevices(&last), S_OK);
    CWaveOutDev& out = *table.GetOutputDevice(0);
    CWaveInDev& in = *table.GetInputDevice(0);
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(in.IsOpen());
    ASSERT_EQ(out.block->Format().Format.nBlockAlign, 4);
    ASSERT_EQ(in.block->Format().Format.nBlockAlign, 4);
    const std::int32_t frames = table.BufferFrames();
    context.frames = frames;

    CTakeRecorder recorder;
    recorder.SetContext(&context);
    ASSERT_EQ(recorder.AllocateSlots(3), S_OK);
    ASSERT_EQ(recorder.SetArmed(0, true), S_OK);
    ASSERT_EQ(recorder.SetArmed(2, true), S_OK);
    ASSERT_EQ(recorder.OpenTakeFiles(), S_OK);
    recorder.Seek(0);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    ASSERT_EQ(recorder.Arm(), S_OK);
    recorder.Start();
    CTakeCaptureSink sink(recorder);
    sink.SetInput(0, 0, 16, 4);
    devices.SetCaptureSink(&sink);
    devices.SetPosition(0, 0);
    ASSERT_EQ(devices.ArmInputBuffers(), S_OK);
    devices.SetRunning(true);
    // The table tells the capture which inputs it started.
    table.SetInputService(&devices);
    ASSERT_EQ(table.Start(1), S_OK);

    // Two output buffers of the ramp, played in their time.
    constexpr std::int32_t kBuffers = 2;
    const std::uint64_t bufferMs = (static_cast<std::uint64_t>(frames) * 1000 + 44099) / 44100;
    for (std::int32_t h = 0; h < kBuffers; ++h) {
        WAVEHDR* header = out.block->Header(h);
        auto* s = reinterpret_cast<std::int16_t*>(header->lpData);
        for (std::int32_t i = 0; i < frames; ++i) {
            const auto v = static_cast<std::int16_t>(1 + h * frames + i);
            s[2 * i] = v;
            s[2 * i + 1] = static_cast<std::int16_t>(-v);
        }
        ASSERT_EQ(LbCore().OutWrite(out.block, h), MMSYSERR_NOERROR);
    }
    std::int32_t serviced = 0;
    for (int step = 0; step < 40 && serviced < kBuffers * frames; ++step) {
        clock.advance(bufferMs);
        eventually([&] { return (in.block->Header(devices.NextToService(0))->dwFlags & WHDR_DONE) != 0; });
        ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
        if (GetPendingHalves() > 0)
            ASSERT_EQ(FlushPending(), S_OK);
        serviced = devices.Position(0);
    }
    ASSERT_GE(serviced, kBuffers * frames) << "the input did not record what the output played";
    ASSERT_EQ(table.Stop(), S_OK);
    ASSERT_EQ(recorder.FinishTakes(), S_OK);
    SetWaveImportConverter(nullptr);

    for (std::int32_t choice : {0, 2}) {
        SCOPED_TRACE(choice);
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(recorder.TakePath(choice).c_str(), kWaveRead, 2, 0), S_OK);
        const std::int32_t channels = choice == 2 ? 2 : 1;
        const std::int32_t length = file.GetLength();
        ASSERT_GE(length, kBuffers * frames);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(length) * channels);
        ASSERT_EQ(file.Read(0, 0, samples.data(), length), length);
        // The signal starts where the output's first frame came through (the input may have run
        // on silence before it), then every played frame follows in order.
        std::int32_t at = 0;
        while (at < length && samples[static_cast<std::size_t>(at) * channels] == 0)
            ++at;
        ASSERT_LE(at + kBuffers * frames, length);
        for (std::int32_t i = 0; i < kBuffers * frames; ++i) {
            const auto v = static_cast<std::int16_t>(1 + i);
            ASSERT_EQ(samples[static_cast<std::size_t>(at + i) * channels], v) << i;
            if (channels == 2)
                ASSERT_EQ(samples[static_cast<std::size_t>(at + i) * 2 + 1], -v) << i;
        }
    }
    EXPECT_TRUE(context.reports.empty());
    CAudTrack destination;
    EXPECT_EQ(recorder.MoveTakeEvents(0, &destination), S_OK);
    destination.DeleteAllEvents();
}

}  // namespace
