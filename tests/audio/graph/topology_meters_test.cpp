// The graph's meter points while a project plays: a stereo sine at half of
// full scale, on a track whose bus feeds the hardware renderer's first
// output bus, reads as -6.02 dB at every point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/track_stream.h"
#include "audio/graph/vu_meter.h"
#include "interfaces/track_input.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/set_time_clock.h"

namespace {

constexpr std::int32_t kSineTrack = 10;

// 441 Hz at 44.1 kHz: a period of 100 frames, so the crest falls on a frame.
std::int32_t HalfScaleSine(std::int64_t k) {
    const double phase = 2.0 * 3.14159265358979323846 * static_cast<double>(k / 2) / 100.0;
    return static_cast<std::int32_t>(std::lround(16384.0 * std::sin(phase)));
}

// The track's live input: one block of the same sine, every round.
class MeterInputDevices final : public IInputDeviceBuffers {
public:
    MeterInputDevices() {
        for (std::int64_t k = 0; k < 2 * 256; ++k)
            frames.push_back(static_cast<std::int16_t>(HalfScaleSine(k)));
        input.data = frames.data();
        input.frames = 256;
    }
    bool GetTrackInput(std::int32_t port, InputDeviceFrames* out) override {
        if (port != 0)
            return false;
        *out = input;
        return true;
    }
    std::vector<std::int16_t> frames;
    InputDeviceFrames input;
};

class TopologyMetersTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        values.meterClock = &clock;
        CTrackStream::SetInputDeviceBuffers(&inputs);
        engine.open = 1;
        layer.Engine().inputs.push_back({2, 0, u"In 1-2", 0});
    }
    void TearDown() override {
        CTrackStream::SetInputDeviceBuffers(nullptr);
        RoundFixture::TearDown();
        values.meterClock = nullptr;
    }
    // One track playing the sine through its bus into the output bus.
    void BuildSine() {
        ASSERT_NO_FATAL_FAILURE(BuildOutputPath());
        CAudTrack* track = AddTrack(kSineTrack);
        // Monitored but not echoed: the stream's meter shows the input,
        // while the track plays its clip.
        track->SetInputPort(0);
        track->SetInputMode(true);
        AddClip(track, 0,
                Wave("sine.wav", file_ref_test::PcmFormat(2, 44100, 16), 44100, &HalfScaleSine));
        AddStream(kSineTrack);
        IAudioBus* made = nullptr;
        if (topology->GetBus(kSineTrack, &made) != S_OK) {
            ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, kSineTrack, 0, &made), S_OK);
        }
        std::int32_t in = 0;
        std::uint32_t inputs = 0;
        ASSERT_EQ(Bus(kSineTrack)->GetInputCount(&inputs), S_OK);
        if (inputs == 0) {
            ASSERT_EQ(topology->AddNodeInput(kSineTrack, &in), S_OK);
        }
        std::int32_t main = 0;
        ASSERT_EQ(Bus(kSineTrack)->GetOutputId(0, &main), S_OK);
        ASSERT_EQ(topology->AddNodeInput(outputBus, &in), S_OK);
        ASSERT_EQ(topology->Connect(kSineTrack, main, outputBus, in), S_OK);
    }
    // The engine's clock as the meters see it; the test reads accumulated
    // levels, so its time does not matter.
    vexil_test::SetTimeClock clock;
    MeterInputDevices inputs;

    void Start() {
        ASSERT_EQ(topology->RefreshGraphMeterFormats(), S_OK);
        ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
        ASSERT_EQ(source->Seek(0), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
    }
};

TEST_F(TopologyMetersTest, EveryMeterPointReadsAHalfScaleSineAsMinus6Point02Decibels) {
    BuildSine();
    // Meters ask for the mix and the stream's own meter: made before the
    // rebuild, so that the rebuild sees them.
    struct Point {
        std::int32_t bus;
        std::uint32_t point;
        const char* what;
    };
    const std::vector<Point> points = {{kSineTrack, 0, "the track bus's mix"},
                                       {kSineTrack, 1, "pre-fader at the output bus"},
                                       {kSineTrack, 2, "post-fader at the output bus"},
                                       {kSineTrack, 3, "the track stream's live input"},
                                       {outputBus, 0, "the output bus's mix"}};
    std::vector<IVUMeter*> meters;
    for (const Point& p : points) {
        IVUMeter* meter = nullptr;
        ASSERT_EQ(topology->CreateMeter(p.bus, p.point, &meter), S_OK) << p.what;
        ASSERT_EQ(meter->SetFlags(kVUMeterPeak | kVUMeterRms), S_OK);
        meters.push_back(meter);
        // The meters on screen ask for theirs the same way.
        ASSERT_EQ(topology->GetMeter(p.bus, p.point, &meter), S_OK) << p.what;
        ASSERT_EQ(meter->SetFlags(kVUMeterPeak | kVUMeterRms), S_OK);
        meters.push_back(meter);
    }
    Start();
    for (const Point& p : points)
        EXPECT_EQ(topology->IsMeterActive(p.bus, p.point), S_OK) << p.what;

    // A quarter of a second: several 40 ms meter frames.
    for (int round = 0; round < 44; ++round)
        ASSERT_FALSE(round_test::RoundIsSilent(Round())) << round;

    const double expected = 20.0 * std::log10(0.5);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const Point& at = points[i / 2];
        VUMeterLevel levels[2]{};
        ASSERT_EQ(SUCCEEDED(meters[i]->GetAccumulatedLevels(2, levels)), true) << at.what;
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(levels[channel].peak, expected, 0.005)
                << at.what << ", meter " << i % 2 << ", channel " << channel;
        }
    }
    EXPECT_NEAR(expected, -6.02, 0.001);

    // Reset: the accumulators start again from silence.
    ASSERT_EQ(topology->ResetGraphMeterAccumulators(), S_OK);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        VUMeterLevel levels[2]{};
        ASSERT_EQ(SUCCEEDED(meters[i]->GetAccumulatedLevels(2, levels)), true);
        EXPECT_LT(levels[0].peak, -100.0f) << points[i / 2].what;
    }
    // The reset before a run clears every node's levels the same way.
    for (int round = 0; round < 44; ++round)
        ASSERT_FALSE(round_test::RoundIsSilent(Round())) << round;
    ASSERT_EQ(topology->ResetNodes(), S_OK);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        VUMeterLevel levels[2]{};
        ASSERT_EQ(SUCCEEDED(meters[i]->GetAccumulatedLevels(2, levels)), true);
        EXPECT_LT(levels[0].peak, -100.0f) << points[i / 2].what << " after the node reset";
    }
    for (IVUMeter* meter : meters)
        meter->Release();
}

// The record-preview monitor mode of an armed track: the track stream's meter (point 3) shows the
// live input, here a quarter-scale sine, while the bus still mixes only the clip; the input is
// metered, not heard. Ended, the stream's meter falls silent again.
TEST_F(TopologyMetersTest, TheRecordPreviewMonitorModeMetersTheTracksInputWithoutPlayingIt) {
    BuildSine();
    CAudTrack* track = doc->GetTrack(kSineTrack, false, 0);
    ASSERT_NE(track, nullptr);
    track->SetInputMode(false);
    track->SetRecordArmed(true);
    for (std::int16_t& sample : inputs.frames)
        sample = static_cast<std::int16_t>(sample / 2);
    const auto release = [](IVUMeter* meter) { meter->Release(); };
    IVUMeter* made = nullptr;
    ASSERT_EQ(topology->GetMeter(kSineTrack, 3, &made), S_OK);
    std::unique_ptr<IVUMeter, decltype(release)> streamMeter(made, release);
    ASSERT_EQ(topology->GetMeter(kSineTrack, 0, &made), S_OK);
    std::unique_ptr<IVUMeter, decltype(release)> mixMeter(made, release);
    IVUMeter* stream = streamMeter.get();
    IVUMeter* mix = mixMeter.get();
    for (IVUMeter* meter : {stream, mix})
        ASSERT_EQ(meter->SetFlags(kVUMeterPeak | kVUMeterRms), S_OK);
    Start();
    // A quarter of a second from cleared accumulators (the one-second clip ends in the fourth).
    const auto playRounds = [&] {
        ASSERT_EQ(topology->ResetGraphMeterAccumulators(), S_OK);
        for (int round = 0; round < 44; ++round)
            Round();
    };
    const auto peak = [](IVUMeter* meter) {
        VUMeterLevel levels[2]{};
        EXPECT_TRUE(SUCCEEDED(meter->GetAccumulatedLevels(2, levels)));
        return levels[0].peak;
    };
    const double clip = 20.0 * std::log10(0.5), input = 20.0 * std::log10(0.25);

    ASSERT_NO_FATAL_FAILURE(playRounds());
    EXPECT_LT(peak(stream), -100.0f) << "no preview: the input is not metered";
    EXPECT_NEAR(peak(mix), clip, 0.005);

    ASSERT_EQ(topology->SetBusMonitorMode(kSineTrack, ITopologyManager::kMonitorRecordPreview, 1, 8, 1), S_OK);
    EXPECT_TRUE(track->IsInputMode());
    ASSERT_NO_FATAL_FAILURE(playRounds());
    EXPECT_NEAR(peak(stream), input, 0.005) << "the stream's meter shows the input";
    EXPECT_NEAR(peak(mix), clip, 0.005) << "the bus plays the clip alone";

    ASSERT_EQ(topology->SetBusMonitorMode(kSineTrack, ITopologyManager::kMonitorRecordPreview, 0, 8, 1), S_OK);
    EXPECT_FALSE(track->IsInputMode());
    // The meter frame open at the change still holds input: measured from the next quarter on.
    ASSERT_NO_FATAL_FAILURE(playRounds());
    ASSERT_NO_FATAL_FAILURE(playRounds());
    EXPECT_LT(peak(stream), -100.0f);

    // Another mode, or a source without a track, changes nothing.
    EXPECT_EQ(topology->SetBusMonitorMode(kSineTrack, 2, 1, 8, 1), E_INVALIDARG);
    EXPECT_EQ(topology->SetBusMonitorMode(kSineTrack + 1, ITopologyManager::kMonitorRecordPreview, 1, 8, 1),
              E_INVALIDARG);
    EXPECT_FALSE(track->IsInputMode());
}

// A graph without its renderer yet (a project that never played) has nothing to reset on that
// side: the reset passes it over and leaves the engine's last error alone.
TEST(TopologyNodeReset, AGraphWithoutARendererResetsWhatItHas) {
    CTopologyManager topology;
    SetLastAudioError(S_OK);
    EXPECT_EQ(topology.ResetNodes(), S_OK);
    EXPECT_EQ(PeekLastAudioError(), S_OK);
}

// A meter on screen gets nothing without an out or for a node without the
// point (a pending rebuild is the guard test's).
TEST_F(TopologyMetersTest, GetMeterRefusesANullOutAndAMissingPoint) {
    BuildSine();
    EXPECT_EQ(topology->GetMeter(kSineTrack, 0, nullptr), E_POINTER);
    IVUMeter* meter = reinterpret_cast<IVUMeter*>(&meter);
    EXPECT_TRUE(FAILED(topology->GetMeter(kSineTrack, 9, &meter)));
    EXPECT_EQ(meter, nullptr);
    EXPECT_TRUE(FAILED(topology->GetMeter(outputBus, 3, &meter)));
    EXPECT_EQ(meter, nullptr);
    ASSERT_EQ(topology->GetMeter(kSineTrack, 0, &meter), S_OK);
    ASSERT_NE(meter, nullptr);
    meter->Release();
}

}  // namespace
