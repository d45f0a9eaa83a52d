// The device table on the wave core's own simulated devices, stepped by the manual clock:
// devices that take only some formats, that another program holds or that play
// synchronously, buffers sized in the format a device was opened in and played in their
// time, and devices closed again by a stop so that they open once more. Every other device
// of the machine is switched off in the settings, so the tests see only their own pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/config.h"
#include "audio/engine/core32.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/wave_device_table.h"
#include "platform/audio/devices.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/platform/audio/wave_test_support.h"

namespace {

using platform::audio::SimulatedOptions;
using wave_test::eventually;

CCore32& Core() { return CCore32::Instance(); }

// The core's number of the named device, -1 when there is none.
std::int32_t FindDevice(const std::u16string& name, bool input) {
    const std::uint32_t n = input ? Core().InGetNumDevs() : Core().OutGetNumDevs();
    for (std::uint32_t d = 0; d < n; ++d) {
        CoreDeviceCaps caps;
        const MMRESULT r = input ? Core().InGetDevCaps(d, &caps) : Core().OutGetDevCaps(d, &caps);
        if (r == MMSYSERR_NOERROR && std::u16string(caps.name.GetString()) == name) {
            return static_cast<std::int32_t>(d);
        }
    }
    return -1;
}

SimulatedOptions Pair(const char16_t* name) {
    SimulatedOptions o;
    o.name = name;
    return o;
}

class Prompts : public IDeviceTablePrompts {
public:
    std::int32_t answer = 2;
    std::vector<std::vector<std::u16string>> asked;
    std::vector<std::uint32_t> shown;
    std::int32_t AskAboutRefusedDevices(const std::vector<std::u16string>& names) override {
        asked.push_back(names);
        return answer;
    }
    void ShowMessage(std::uint32_t id, const std::u16string&) override { shown.push_back(id); }
};

class NoThread : public IAudioThreadControl {
public:
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
};

class NoProfiler : public IAutomaticProfiler {
public:
    bool RunAutomatic() override { return true; }
};

// Lets every wait on the manual clock end as soon as it begins, in steps of 250 ms (the
// table waits between the tries of an output that refused to open). Only while no device
// is open: open devices' service threads wait on the clock as well.
class Ticker {
public:
    explicit Ticker(platform::ManualClock& clock)
        : thread_([this, &clock] {
              while (!stop_) {
                  if (clock.timedWaiters() > 0) {
                      clock.advance(250);
                  } else {
                      std::this_thread::yield();
                  }
              }
          }) {}
    ~Ticker() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SimulatedDeviceTableTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&Core());
        Core().SetEvents(&deviceEvent_, &engineEvent_);
        table.SetPrompts(&prompts);
        table.SetAudioThread(&thread_);
        table.SetProfiler(&profiler_);
    }
    void TearDown() override {
        table.Shutdown();
        Core().SetEvents(nullptr, nullptr);
        SetCurrentWaveCore(previous_);
        platform::audio::RemoveSimulatedPairs();
    }
    // Adds the pairs and writes settings, marked as profiled, that switch off every other
    // device; `wave` goes into the [Wave] section.
    void Setup(std::initializer_list<SimulatedOptions> pairs, const std::string& wave = "") {
        std::set<std::u16string> ours;
        for (const SimulatedOptions& p : pairs) {
            platform::audio::AddSimulatedPair(p);
            ours.insert(p.name);
        }
        std::string map = "[DriverMap.NT]\n";
        for (const bool input : {false, true}) {
            const std::uint32_t n = input ? Core().InGetNumDevs() : Core().OutGetNumDevs();
            for (std::uint32_t d = 0; d < n; ++d) {
                CoreDeviceCaps caps;
                const MMRESULT r =
                    input ? Core().InGetDevCaps(d, &caps) : Core().OutGetDevCaps(d, &caps);
                if (r != MMSYSERR_NOERROR || ours.count(caps.name.GetString()) == 0) {
                    map += (input ? "UseWaveIn" : "UseWaveOut") + std::to_string(d + 1) + "=0\n";
                }
            }
        }
        Write("[Wave]\nProfiledMME=1\n" + wave + "\n" + map);
        ASSERT_EQ(BuildDeviceTables(Core(), config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
    }
    // Opens the table; the waits between refused tries pass on the clock.
    HRESULT Open() {
        Ticker ticker(clock);
        return table.Open();
    }
    void ActivateAll() {
        for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
            table.GetOutputDevice(i)->SetActive(1);
        }
        for (std::int32_t i = 0; i < table.InputCount(); ++i) {
            table.GetInputDevice(i)->SetActive(1);
        }
    }
    // Milliseconds a header of the device's block takes to play or record (rounded up).
    static std::uint64_t HeaderMs(const CWaveDev& device, std::int32_t header) {
        const WAVEFORMATEX f = device.block->Format().Format;
        const std::uint64_t bytes = device.block->Headers()[header].dwBufferLength;
        return (bytes * 1000 + f.nAvgBytesPerSec - 1) / f.nAvgBytesPerSec;
    }
    // Queues header 0 of an open output, lets its time pass on the clock and checks that it
    // came back played: the device was started and the header holds whole frames of the
    // device's format, as many as the table's buffer frames.
    void PlayOneBuffer(CWaveOutDev& out) {
        DeviceBlock* b = out.block;
        ASSERT_EQ(Core().OutWrite(b, 0), MMSYSERR_NOERROR);
        clock.advance(HeaderMs(out, 0));
        EXPECT_TRUE(eventually([&] { return (b->Headers()[0].dwFlags & WHDR_DONE) != 0; }))
            << "an output left paused never plays";
        EXPECT_EQ(Core().OutGetPosition(b), static_cast<std::uint32_t>(table.BufferFrames()));
    }

    platform::ManualClock clock;
    CConfig config;
    CWaveDeviceTable table;
    Prompts prompts;

private:
    CWaveCore* previous_ = nullptr;
    platform::Event deviceEvent_;
    platform::Event engineEvent_;
    NoThread thread_;
    NoProfiler profiler_;
};

TEST_F(SimulatedDeviceTableTest, PreparedDevicesPlayAndRecordOnlyAfterTheStartAndCloseAtTheStop) {
    Setup({Pair(u"Kestrel")});
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(table.OutputCount(), 1);
    ASSERT_EQ(table.InputCount(), 1);
    EXPECT_EQ(table.PairedInput(0), 0);
    CWaveOutDev& out = *table.GetOutputDevice(0);
    CWaveInDev& in = *table.GetInputDevice(0);
    EXPECT_EQ(out.device, FindDevice(u"Kestrel", false));
    EXPECT_EQ(in.device, FindDevice(u"Kestrel", true));
    ActivateAll();

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first preparation" : "after a stop");
        // A device the stop left open would answer "allocated" here.
        ASSERT_EQ(table.Prepare(1), S_OK);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(in.IsOpen());
        EXPECT_EQ(out.block->Format().Format.nChannels, 2);
        EXPECT_EQ(out.block->Format().Format.nSamplesPerSec, 44100u);
        const std::uint32_t bytes = static_cast<std::uint32_t>(table.BufferFrames()) * 4;
        for (std::int32_t h = 0; h < out.block->headerCount; ++h) {
            EXPECT_NE(out.block->Headers()[h].dwFlags & WHDR_PREPARED, 0u) << h;
            EXPECT_EQ(out.block->Headers()[h].dwBufferLength, bytes) << h;
        }
        for (std::int32_t h = 0; h < in.block->activeCount; ++h) {
            EXPECT_NE(in.block->Headers()[h].dwFlags & WHDR_INQUEUE, 0u) << h;
        }

        // Prepared, nothing records yet.
        const std::uint64_t inputMs = HeaderMs(in, 0);
        clock.advance(inputMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(in.block->Headers()[0].dwFlags & WHDR_DONE, 0u);

        ASSERT_EQ(table.Start(1), S_OK);
        PlayOneBuffer(out);
        clock.advance(inputMs);
        EXPECT_TRUE(eventually([&] { return (in.block->Headers()[0].dwFlags & WHDR_DONE) != 0; }));
        EXPECT_EQ(in.block->Headers()[0].dwBytesRecorded, in.block->Headers()[0].dwBufferLength);

        ASSERT_EQ(table.Stop(), S_OK);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_FALSE(in.IsOpen());
        EXPECT_EQ(table.openOutputCount, 0);
        EXPECT_EQ(table.openInputCount, 0);
        for (CWaveDev* d : {static_cast<CWaveDev*>(&out), static_cast<CWaveDev*>(&in)}) {
            for (std::int32_t h = 0; h < d->block->headerCount; ++h) {
                EXPECT_EQ(d->block->Headers()[h].dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u) << h;
            }
        }
    }
}

// A device that takes only mono is opened in mono from then on: its buffers hold mono
// frames and play in their time.
TEST_F(SimulatedDeviceTableTest, ADeviceRefusingStereoIsOpenedInMono) {
    SimulatedOptions mono = Pair(u"Kestrel");
    mono.accepts = [](const WAVEFORMATEX& f) { return f.nChannels == 1; };
    Setup({mono});
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(prompts.shown, (std::vector<std::uint32_t>{kMsgProfilesLoweredToMono}));
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_NE(Read().find("Interleave=1"), std::string::npos);

    CWaveOutDev& out = *table.GetOutputDevice(0);
    ActivateAll();
    ASSERT_EQ(table.Prepare(1), S_OK);
    ASSERT_TRUE(out.IsOpen());
    EXPECT_TRUE(table.GetInputDevice(0)->IsOpen());
    EXPECT_EQ(out.block->Format().Format.nChannels, 1);
    EXPECT_EQ(out.block->Headers()[0].dwBufferLength,
              static_cast<std::uint32_t>(table.BufferFrames()) * 2);
    ASSERT_EQ(table.Start(0), S_OK);
    PlayOneBuffer(out);
}

// Refusals of the configured format: a device taking the core's default format brings
// the settings to it; a device taking nothing is named to the user and, on the user's
// word, switched off in the settings while the other pair plays on.
TEST_F(SimulatedDeviceTableTest, RefusedFormatsFallBackOrSwitchTheDeviceOff) {
    SimulatedOptions slow = Pair(u"Kestrel");
    slow.accepts = [](const WAVEFORMATEX& f) { return f.nSamplesPerSec != 48000; };
    Setup({slow}, "DefaultSampleRate=48000\n");
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(prompts.shown, (std::vector<std::uint32_t>{kMsgDefaultFormatTaken}));
    EXPECT_EQ(table.SampleRate(), 44100);
    EXPECT_NE(Read().find("DefaultSampleRate=44100"), std::string::npos);
    table.Shutdown();
    platform::audio::RemoveSimulatedPairs();

    SimulatedOptions deaf = Pair(u"Osprey");
    deaf.accepts = [](const WAVEFORMATEX&) { return false; };
    Setup({Pair(u"Kestrel"), deaf});
    const std::int32_t deafOut = FindDevice(u"Osprey", false);
    const std::int32_t deafIn = FindDevice(u"Osprey", true);
    prompts.answer = 1;
    prompts.shown.clear();
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0], (std::vector<std::u16string>{u"Osprey"}));
    ASSERT_EQ(table.OutputCount(), 1);
    ASSERT_EQ(table.InputCount(), 1);
    EXPECT_EQ(table.GetOutputDevice(0)->device, FindDevice(u"Kestrel", false));
    const std::string file = Read();
    EXPECT_NE(file.find("UseWaveOut" + std::to_string(deafOut + 1) + "=0"), std::string::npos);
    EXPECT_NE(file.find("UseWaveIn" + std::to_string(deafIn + 1) + "=0"), std::string::npos);
    ActivateAll();
    ASSERT_EQ(table.Prepare(0), S_OK);
    ASSERT_EQ(table.Start(0), S_OK);
    PlayOneBuffer(*table.GetOutputDevice(0));
}

// A device another program holds answers "allocated" to every open: the output is tried
// eight times a quarter of a second apart on the installed clock (then once in mono) and
// is refused; the user is asked about it once.
TEST_F(SimulatedDeviceTableTest, AHeldDeviceIsRetriedThenRefused) {
    SimulatedOptions held = Pair(u"Osprey");
    held.busy = true;
    Setup({Pair(u"Kestrel"), held});
    const std::uint64_t before = clock.nowMs();
    ASSERT_EQ(Open(), S_OK);
    EXPECT_GE(clock.nowMs() - before, 7u * 250u);
    EXPECT_EQ(table.RefusedOutputs(), (std::set<std::int32_t>{FindDevice(u"Osprey", false)}));
    EXPECT_EQ(table.RefusedInputs(), (std::set<std::int32_t>{FindDevice(u"Osprey", true)}));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0], (std::vector<std::u16string>{u"Osprey"}));
    EXPECT_EQ(table.OutputCount(), 2) << "left on by the answer \"leave them\"";
}

// A timing output that plays synchronously cannot clock the engine: opening fails and the
// settings forget it as the timing device.
TEST_F(SimulatedDeviceTableTest, ASynchronousTimingOutputIsRefused) {
    SimulatedOptions sync = Pair(u"Kestrel");
    sync.support = WAVECAPS_SYNC;
    Setup({sync});
    EXPECT_EQ(Open(), kNoUsableDevice);
    EXPECT_NE(Read().find("DriverID=-1"), std::string::npos);
}

}  // namespace
