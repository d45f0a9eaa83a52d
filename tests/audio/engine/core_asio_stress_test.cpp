// The ASIO core's buffer switch on a simulated driver's own thread while the controlling
// thread opens and closes devices, suspends and resumes the cycles, stops and restarts the
// driver as the transport does, and moves the engine's scrub target: the switch only ever walks devices that are open, and a closed device's
// block can be freed as soon as its close returns.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/core_asio.h"
#include "audio/engine/wave_device_table.h"
#include "platform/audio/asio.h"

namespace {

class StressHost final : public IAsioEngineHost {
public:
    bool HasRenderEngine() override { return true; }
    bool IsSound() override { return true; }
    void RunCycle() override {
        // What a cycle reads of the controlling thread's state.
        scrubSeen.store(table.IsScrubbing() ? 1 : 0, std::memory_order_relaxed);
        cycles.fetch_add(1);
    }
    void ReportStreamFailure() override { failures.fetch_add(1); }
    void ResetDevices() override {}
    void StartTransport() override {}
    std::int32_t BufferFrames() override { return 480; }
    std::int32_t SampleRate() override { return 48000; }
    std::vector<std::int32_t> SampleRates() override { return {48000}; }
    std::int32_t FirstEnabledDevice(bool* input) override {
        *input = false;
        return first;
    }

    CWaveDeviceTable& table = GetWaveDeviceTable();
    std::int32_t first = 0;
    std::atomic<int> cycles{0};
    std::atomic<int> failures{0};
    std::atomic<int> scrubSeen{0};
};

WAVEFORMATEX Stereo32() {
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = 48000;
    f.nBlockAlign = 8;
    f.nAvgBytesPerSec = 48000 * 8;
    f.wBitsPerSample = 32;
    return f;
}

TEST(AsioCoreStress, SwitchesRunWhileDevicesOpenAndCloseAndTheCyclesAreSuspended) {
    CCoreAsio& core = CCoreAsio::Instance();
    core.Shutdown();
    platform::audio::RemoveSimulatedAsioDrivers();
    platform::audio::SimulatedAsioOptions o;
    o.name = "Stress Card";
    o.inputs = 2;
    o.outputs = 8;
    o.bufferFrames = 480;  // 10 ms: a loaded machine does not make the switches look overloaded
    platform::audio::AddSimulatedAsioDriver(o);
    StressHost host;
    core.SetEngineHost(&host);
    ASSERT_EQ(core.Init(), S_OK);
    std::vector<std::uint32_t> outs;
    for (std::uint32_t d = 0; d < core.OutGetNumDevs(); ++d) {
        if (std::string(core.OutputPair(d)->driverName) == "Stress Card") {
            outs.push_back(d);
        }
    }
    ASSERT_EQ(outs.size(), 4u);
    host.first = static_cast<std::int32_t>(outs[0]);
    ASSERT_EQ(core.EnsureDriverForFirstDevice(), S_OK);

    auto makeBlock = [&] {
        DeviceBlock* b = core.AllocDeviceBlock(2, 2, 480 * 8);
        b->SetFormat(Stereo32());
        return b;
    };
    DeviceBlock* main = makeBlock();
    ASSERT_EQ(core.OutOpen(main, outs[0], 0), 0u);
    ASSERT_EQ(core.OutPause(main), 0u);
    ASSERT_EQ(core.OutRestart(main), 0u);
    core.SetCyclesEnabled(true);

    std::atomic<bool> done{false};
    std::thread scrubber([&] {
        for (int i = 0; !done.load(); ++i) {
            host.table.SetScrubTarget(i);
        }
    });
    for (int round = 0; round < 300; ++round) {
        DeviceBlock* extra = makeBlock();
        const std::uint32_t device = outs[1 + static_cast<std::size_t>(round % 3)];
        ASSERT_EQ(core.OutOpen(extra, device, 0), 0u);
        core.SetSuspended(round % 2 == 0);
        core.SetCyclesEnabled(round % 3 != 0);
        if (round % 10 == 5) {
            // The transport stops and starts again: the driver stops and restarts its switches.
            ASSERT_EQ(core.OutReset(main), 0u);
            EXPECT_FALSE(core.Started());
            ASSERT_EQ(core.OutRestart(main), 0u);
            EXPECT_TRUE(core.Started());
        }
        ASSERT_EQ(core.OutClose(extra), 0u);
        core.FreeDeviceBlock(extra);  // no switch may still hold it
    }
    core.SetSuspended(false);
    core.SetCyclesEnabled(true);
    // Let the driver's thread show it kept switching.
    const int seen = host.cycles.load();
    while (host.cycles.load() < seen + 3) {
        std::this_thread::yield();
    }
    done.store(true);
    scrubber.join();

    EXPECT_EQ(host.failures.load(), 0);
    EXPECT_EQ(core.OutReset(main), 0u);
    EXPECT_EQ(core.OutClose(main), 0u);
    core.FreeDeviceBlock(main);
    core.Shutdown();
    platform::audio::RemoveSimulatedAsioDrivers();
}

}  // namespace
