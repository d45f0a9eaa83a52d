// The engine facade under a play thread that reads the position and the
// transport and scrubs while the user-interface thread starts, stops and
// scrubs the engine and changes its document, all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/engine_facade.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;

// Answers with fixed counts and keeps no state, so calls from two threads share nothing here. It
// lives on the stack, and Release deletes nothing.
class FacadeStressRoot final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

class EngineFacadeStress : public vexil_test::AudIniTest {};

TEST_F(EngineFacadeStress, PlayThreadReadsAndScrubsWhileTheInterfaceDrivesTheEngine) {
    vexil_test::ScriptedCore core;
    CWaveCore* previous = GetCurrentWaveCore();
    SetCurrentWaveCore(&core);
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    // FlushOnStop makes a stop with argument 0 flush the devices and prime them again while the
    // play thread is still calling in.
    Write("[Wave]\nProfiledMME=1\nWaveOutBuffersMME=4\nWaveOutExtraBuffers=0\nFlushOnStop=1\n");
    {
        CConfig config;
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        CWaveDeviceTable table;
        table.Attach(&config);
        vexil_test::RampRootSource source(table);
        vexil_test::ScriptedTopology topology;
        topology.root = &source;
        vexil_test::GraphDocument first(&topology);
        vexil_test::GraphDocument second(&topology);
        FacadeStressRoot root;
        CEngine facade(root, table, &config);
        ASSERT_EQ(facade.OpenDevices(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        CRenderEngine* raw = nullptr;
        ASSERT_EQ(CRenderEngine::Create(table, &config, &raw), S_OK);
        std::unique_ptr<CRenderEngine> render(raw);
        // The facade gets a plain pointer while the unique_ptr keeps ownership, so the facade must
        // let go of it before the engine is destroyed.
        facade.SetRenderEngine(raw);
        ASSERT_EQ(render->Open(), S_OK);

        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        // Results are ignored in this thread because whether a call succeeds depends on what the
        // other thread is doing. ScrubTo, for example, fails while scrubbing is off.
        std::thread play([&] {
            std::int32_t i = 0;
            while (!done.load()) {
                std::int32_t position = 0;
                facade.GetPosition(&position);
                facade.IsTransportRunning();
                facade.IsRecording();
                facade.ScrubTo(++i * 10);
                reads.fetch_add(1);
                std::this_thread::yield();
            }
        });

        for (int round = 0; round < 80; ++round) {
            // Every fifth round takes the document away, 16 of the 80, so the play thread also
            // meets an engine that has none.
            if (round % 5 == 4) {
                ASSERT_EQ(render->SetDocument(nullptr), S_OK);
                continue;
            }
            ASSERT_EQ(render->SetDocument(round % 2 == 0 ? &first : &second), S_OK);
            EXPECT_EQ(facade.PrepareAt(round * 100, 1), S_OK);
            EXPECT_EQ(facade.StartTransport(), S_OK);
            if (round % 3 == 0) {
                facade.SetScrub(1, round * 50);
            }
            // Let the play thread run against this state for a while.
            const int seen = reads.load();
            // Waits for three more passes of the play thread. The limit on spins keeps a slow
            // scheduler from hanging the test.
            for (int spin = 0; spin < 100000 && reads.load() < seen + 3; ++spin) {
                std::this_thread::yield();
            }
            // Uses the same condition as above, so scrubbing is off again before the stop.
            if (round % 3 == 0) {
                facade.SetScrub(0, 0);
            }
            // Alternates between keeping the devices running with a flush, on even rounds, and
            // closing them, on odd ones.
            facade.StopEngine(round % 2);
        }
        // The thread has to be joined before the engine is detached and destroyed, since its loop
        // reaches the engine through the facade.
        done.store(true);
        play.join();
        // Shows that the play thread really ran beside the rounds.
        EXPECT_GT(reads.load(), 0);
        facade.SetRenderEngine(nullptr);
        render.reset();
        table.Shutdown();
    }
    // The previous core returns only after the inner scope has destroyed the table and the facade
    // that worked with the scripted one.
    SetCurrentWaveCore(previous);
}

}  // namespace
