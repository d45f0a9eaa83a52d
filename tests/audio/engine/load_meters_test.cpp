// Load timers and the processor and disk meters, on the manual clock: peak
// periods between reads, nested scopes, scopes ended out of order, scopes of
// two threads at once, and the figures against a running device table.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/load_meters.h"
#include "audio/engine/wave_device_table.h"
#include "platform/system/clock.h"

namespace {

class LoadMetersTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLoadTimers(); }
    void TearDown() override { ResetLoadTimers(); }
    // One measurement of `ms` on a timer.
    void Pass(CLoadTimer& timer, std::uint64_t ms) {
        CLoadTimerScope scope(timer);
        clock.advance(ms);
    }
    static double Ms(double seconds) { return seconds * 1000.0; }

    platform::ManualClock clock;
};

TEST_F(LoadMetersTest, ThePeakIsTheLongestPassSinceTheLastRead) {
    CLoadTimer timer;
    Pass(timer, 2);
    Pass(timer, 5);
    Pass(timer, 3);
    EXPECT_DOUBLE_EQ(Ms(timer.ReadPeak()), 5.0);
    Pass(timer, 1);
    EXPECT_DOUBLE_EQ(Ms(timer.ReadPeak()), 1.0);
    // Without a new pass the old peak is read again; a reset clears it.
    EXPECT_DOUBLE_EQ(Ms(timer.ReadPeak()), 1.0);
    timer.Reset();
    EXPECT_EQ(timer.ReadPeak(), 0.0);
}

TEST_F(LoadMetersTest, AnInnerScopesTimeIsLeftOutOfTheOuterOne) {
    CLoadTimer outer;
    CLoadTimer inner;
    {
        CLoadTimerScope o(outer);
        clock.advance(4);
        {
            CLoadTimerScope i(inner);
            EXPECT_EQ(CurrentLoadTimer(), &inner);
            clock.advance(3);
        }
        EXPECT_EQ(CurrentLoadTimer(), &outer);
        clock.advance(3);
    }
    EXPECT_EQ(CurrentLoadTimer(), nullptr);
    EXPECT_DOUBLE_EQ(Ms(inner.ReadPeak()), 3.0);
    EXPECT_DOUBLE_EQ(Ms(outer.ReadPeak()), 7.0);
}

TEST_F(LoadMetersTest, AScopeEndedOutOfOrderKeepsItsTimersOldPeak) {
    CLoadTimer outer;
    CLoadTimer first;
    CLoadTimer second;
    Pass(outer, 2);
    {
        CLoadTimerScope o(outer);
        std::optional<CLoadTimerScope> a(std::in_place, first);
        std::optional<CLoadTimerScope> b(std::in_place, second);
        clock.advance(9);
        a.reset();  // ends before the scope begun after it
        b.reset();
    }
    // The outer measurement (9 ms) is discarded: the peak of the 2 ms pass stays.
    EXPECT_DOUBLE_EQ(Ms(outer.ReadPeak()), 2.0);
    EXPECT_EQ(CurrentLoadTimer(), nullptr);
    // Its next clean measurement counts again.
    Pass(outer, 6);
    EXPECT_DOUBLE_EQ(Ms(outer.ReadPeak()), 6.0);
}

// Each thread nests its own scopes: two threads measuring at the same time
// both keep their measurements.
TEST_F(LoadMetersTest, ScopesOfTwoThreadsAtOnceBothCount) {
    CLoadTimer audio;
    CLoadTimer disk;
    std::atomic<int> begun{0};
    std::atomic<bool> release{false};
    auto measure = [&](CLoadTimer& timer) {
        CLoadTimerScope scope(timer);
        ++begun;
        while (!release.load()) {
            std::this_thread::yield();
        }
    };
    std::thread first(measure, std::ref(audio));
    while (begun.load() < 1) {
        std::this_thread::yield();
    }
    std::thread second(measure, std::ref(disk));
    while (begun.load() < 2) {
        std::this_thread::yield();
    }
    clock.advance(4);
    release = true;
    first.join();
    second.join();
    EXPECT_DOUBLE_EQ(Ms(audio.ReadPeak()), 4.0);
    EXPECT_DOUBLE_EQ(Ms(disk.ReadPeak()), 4.0);
}

TEST_F(LoadMetersTest, MetersAgainstTheBufferAndSlotTimesOfARunningTable) {
    GetAudConfig().diskBufSize = 128;
    SetDiskAlignmentUnits(4096, 4096);
    ASSERT_TRUE(ConfigureDiskBufferPool(2));
    ASSERT_EQ(GetDiskSlotDataSize(), 131072u);

    CWaveDeviceTable table;
    CCpuDiskMeters meters(table);
    IAudProcessorMeter* processor = nullptr;
    IAudDiskMeter* disk = nullptr;
    GetProcessorMeter(&processor);
    GetDiskMeter(&disk);
    ASSERT_EQ(processor, static_cast<IAudProcessorMeter*>(&meters));
    ASSERT_EQ(disk, static_cast<IAudDiskMeter*>(&meters));

    table.SetFormat(32768, 16);  // a slot of 65536 frames plays 2 s
    table.SetBufferFrames(328);  // a buffer plays 10 ms (to the nearest frame)
    Pass(AudioThreadLoadTimer(), 5);
    Pass(InputReturnLoadTimer(), 2);
    Pass(DiskLoadTimer(), 500);

    float value = -1.0f;
    // Stopped: both read 0.
    ASSERT_EQ(processor->GetLoad(&value), S_OK);
    EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(disk->GetLoad(&value), S_OK);
    EXPECT_EQ(value, 0.0f);

    table.SetState(CWaveDeviceTable::kRunning);
    ASSERT_EQ(processor->GetLoad(&value), S_OK);
    EXPECT_NEAR(value, 5.0 / (328.0 / 32.768), 1e-6);
    ASSERT_EQ(disk->GetLoad(&value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.25f);

    // The input return is the larger one now.
    Pass(AudioThreadLoadTimer(), 1);
    Pass(InputReturnLoadTimer(), 12);
    ASSERT_EQ(processor->GetLoad(&value), S_OK);
    EXPECT_NEAR(value, 12.0 / (328.0 / 32.768), 1e-6);

    SetLastAudioError(S_OK);
    EXPECT_EQ(processor->GetLoad(nullptr), E_POINTER);
    EXPECT_EQ(PeekLastAudioError(), E_POINTER);
    EXPECT_EQ(disk->GetLoad(nullptr), E_POINTER);

    table.SetState(CWaveDeviceTable::kClosed);
    FreeDiskBufferPool();
    ResetDiskBufferPool();
}

TEST_F(LoadMetersTest, MetersUnregisterWhenTheyGo) {
    CWaveDeviceTable table;
    {
        CCpuDiskMeters meters(table);
    }
    IAudProcessorMeter* processor = nullptr;
    IAudDiskMeter* disk = nullptr;
    GetProcessorMeter(&processor);
    GetDiskMeter(&disk);
    EXPECT_EQ(processor, nullptr);
    EXPECT_EQ(disk, nullptr);
}

}  // namespace
