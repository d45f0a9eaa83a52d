// The audio thread's cycles under a user-interface thread that prepares,
// starts and stops the device table, changes settings the cycle reads,
// scrubs, reads the position and the load meters, all at once.
#include <gtest/gtest.h>

#include <thread>

#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/load_meters.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "platform/system/sync.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::RampRootSource;
using vexil_test::ScriptedTopology;
using vexil_test::ScriptedCore;
using vexil_test::ScriptedRenderEngine;

// Repeats prepare, prime, start, disturb and stop sixty times over one scripted card, with the
// test body in the interface's role. Both threads meet in the table, the config and the source,
// whose round counter is the evidence of what was rendered. The order within a round matters:
// buffers are filled between Prepare and Start, and the counter is judged only after Stop.
class AudioThreadStress : public vexil_test::AudIniTest {};

TEST_F(AudioThreadStress, CyclesWhileTheInterfaceStartsStopsScrubsAndReadsMeters) {
    ScriptedCore core;
    CWaveCore* previous = GetCurrentWaveCore();
    SetCurrentWaveCore(&core);
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    platform::Event engineEvent(true, false);
    platform::Event completion(false, false);
    core.SetEvents(&completion, &engineEvent);
    Write("[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\nLatencyMsec=10\n");
    {
        CConfig config;
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        CWaveDeviceTable table;
        RampRootSource source(table);
        // The test body never sets this event or marks a buffer done, as Finish does in
        // AudioThreadTest; the source is handed the event instead.
        source.selfCompleting = &completion;
        ScriptedTopology topology;
        ScriptedRenderEngine engine;
        engine.topology = &topology;
        engine.source = &source;
        vexil_test::CountingTimeSink sink;
        CCpuDiskMeters meters(table);
        // Declared last, so it is destroyed first, while the table, engine and events it was given
        // still exist.
        CAudioThread thread(table, engine, &engineEvent, &completion);
        table.Attach(&config);
        table.SetAudioThread(&thread);
        table.SetSyncTargets(&sink, nullptr, 0);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        table.GetInputDevice(0)->SetActive(1);

        int rendered = 0;
        for (int round = 0; round < 60; ++round) {
            ASSERT_EQ(table.Prepare(1), S_OK);
            // The cycle waits at the gate: the graph fills the buffers.
            for (std::int32_t i = 0; i < table.OutputBufferCount(); ++i) {
                source.RenderAudioRound(FALSE, 0);
            }
            // Taken after the priming rounds, so the difference counts only what the cycles
            // rendered.
            const int before = source.rounds.load();
            ASSERT_EQ(table.Start(1), S_OK);
            // Ends after 20 rendered rounds or 200 steps, so a thread that is scheduled late
            // cannot hang the test.
            for (int step = 0; step < 200 && source.rounds.load() < before + 20; ++step) {
                table.SetScrub(step % 7 == 3);
                table.SetScrubTarget(step * 10);
                config.SetTimingOffsetMsec(static_cast<float>(step % 5));
                float load = 0.0f;
                meters.GetProcessorLoad(&load);
                meters.GetDiskLoad(&load);
                table.GetPosition();
                std::this_thread::yield();
            }
            // The loop can end with scrubbing on: its last possible step is 199, and 199 % 7 is 3.
            table.SetScrub(false);
            if (round % 4 == 0) {
                table.StopTransport();
            }
            ASSERT_EQ(table.Stop(), S_OK);
            // Added up over all rounds because a single one may run out of steps before any cycle
            // renders.
            rendered += source.rounds.load() - before;
            // Stopped: no cycle renders until the next start.
            const int stopped = source.rounds.load();
            for (int k = 0; k < 100; ++k) {
                std::this_thread::yield();
            }
            ASSERT_EQ(source.rounds.load(), stopped);
        }
        EXPECT_GT(rendered, 0);
        EXPECT_FALSE(engine.failed.load());
        table.Shutdown();
    }
    // The inner scope has destroyed the table by now, so a block still counted below is a leak.
    core.SetEvents(nullptr, nullptr);
    EXPECT_EQ(core.liveBlocks, 0);
    SetCurrentWaveCore(previous);
}

}  // namespace
