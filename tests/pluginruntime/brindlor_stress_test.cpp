// The in-place wrapper under concurrent use: one thread streams samples while another starts,
// stops and flushes the filter and a third reads and resets the CPU meter. The plug-in is
// never called to process outside its start and stop, and nothing hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/pluginruntime/brindlor_test_rig.h"

namespace {

using namespace brindlor_test;
using platform::com::ComPtr;

TEST(BrindlorStressTest, StreamingRacesStartStopFlushesAndMeterReads) {
    static BtScript script;
    static BtFactory<IInPlaceFactory> factory(BtClsid(0x57E5, 7), &script);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&factory), S_OK);
    BtRig rig;
    ASSERT_TRUE(rig.Build(BtClsid(0x57E5, 7), BtAudioType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32)));
    ComPtr<IPlugInCpuMeter> meter;
    ASSERT_EQ(rig.wrapper.As(&meter), S_OK);
    IPin* in = nullptr;
    ASSERT_EQ(rig.wrapper->FindPin(u"XForm In", &in), S_OK);

    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread streamer([&] {
        REFERENCE_TIME t = 0;
        while (!done.load()) {
            if (rig.source->Send(512, &t) == S_OK)
                ++delivered;
            t += 10'000'000 * 64 / 48000;
        }
    });
    std::thread metering([&] {
        while (!done.load()) {
            meter->EnableTiming(TRUE);
            EXPECT_GE(meter->GetLoad(), 0.0f);
            meter->ResetTiming();
            meter->EnableTiming(FALSE);
        }
    });
    // At least 300 rounds, and on until the streamer has got samples through a running filter
    // once: on a loaded machine its thread may not run at all during the first rounds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0;
         round < 300 || (script.frames.load() == 0 && std::chrono::steady_clock::now() < limit);
         ++round) {
        ASSERT_EQ(rig.control->Pause(), S_OK);
        ASSERT_EQ(rig.control->Run(), S_OK);
        EXPECT_EQ(in->BeginFlush(), S_OK);
        EXPECT_EQ(in->EndFlush(), S_OK);
        std::this_thread::yield();
        ASSERT_EQ(rig.control->Stop(), S_OK);
    }
    done = true;
    streamer.join();
    metering.join();
    in->Release();
    EXPECT_EQ(script.outsideStreaming.load(), 0);
    EXPECT_EQ(script.starts.load(), script.stops.load());
    EXPECT_GT(script.frames.load(), 0);
}

}  // namespace
