// The device table's hand-off to the audio thread under storms of prepare,
// start and stop: the thread that Prepare starts services the open devices
// until Stop ends it, and the devices are closed only after that.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/wave_device_table.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/scripted_wave_core.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::ScriptedCore;

// Services every open output while it runs, as the audio thread does.
class ServicingThread : public IAudioThreadControl {
public:
    explicit ServicingThread(CWaveDeviceTable& table) : table_(table) {}
    HRESULT Start() override {
        stop_ = false;
        // At least one pass per start, however late the thread is scheduled.
        worker_ = std::thread([this] {
            do {
                for (std::int32_t i = 0; i < table_.OutputCount(); ++i) {
                    CWaveOutDev* out = table_.GetOutputDevice(i);
                    if (out->IsOpen()) {
                        serviced += out->block->basePosition >= 0 ? 1 : 0;
                        GetCurrentWaveCore()->m_completionCount.fetch_add(1);
                    }
                }
                frames += table_.BufferFrames();
                std::this_thread::yield();
            } while (!stop_.load(std::memory_order_acquire));
        });
        return S_OK;
    }
    HRESULT Stop() override {
        stop_.store(true, std::memory_order_release);
        if (worker_.joinable()) {
            worker_.join();
        }
        return S_OK;
    }
    std::int64_t serviced = 0;
    std::int64_t frames = 0;

private:
    CWaveDeviceTable& table_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

class WaveDeviceTableStress : public vexil_test::AudIniTest {};

TEST_F(WaveDeviceTableStress, PrepareStartStopStormsWhileTheThreadServices) {
    ScriptedCore core;
    CWaveCore* previous = GetCurrentWaveCore();
    SetCurrentWaveCore(&core);
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha Out"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Beta Out")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha In")};
    Write("[Wave]\nProfiledMME=1\n");
    {
        CConfig config;
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        CWaveDeviceTable table;
        ServicingThread thread(table);
        table.Attach(&config);
        table.SetAudioThread(&thread);
        ASSERT_EQ(table.Open(), S_OK);
        for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
            table.GetOutputDevice(i)->SetActive(1);
        }
        table.GetInputDevice(0)->SetActive(1);
        for (int round = 0; round < 200; ++round) {
            ASSERT_EQ(table.Prepare(round % 2), S_OK);
            ASSERT_EQ(table.Start(round % 3 == 0 ? 1 : 0), S_OK);
            if (round % 5 == 0) {
                table.StopTransport();
            }
            ASSERT_EQ(table.Stop(), S_OK);
            table.SetPosition(round * 100);  // a seek while stopped: the next prepare's base
            ASSERT_EQ(table.openOutputCount, 0);
            ASSERT_EQ(table.BusyCount(), 0);
        }
        EXPECT_GT(thread.frames, 0);
        table.Shutdown();
    }
    EXPECT_EQ(core.liveBlocks, 0);
    SetCurrentWaveCore(previous);
}

}  // namespace
