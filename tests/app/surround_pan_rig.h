// A rig for a surround project played into the file device: an audio track's main output moved
// into the project's 5.1 main bus (which feeds the hardware output's surround input), the track's
// controls on that path, the gains the surround pan law gives each channel for a point source, and
// the gain each of the six channels is played at. The file device is stereo, so each of three
// plays routes two surround channels to it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/surround_config.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "tests/app/project_file_device.h"

namespace app_test {

// The parameters the panner binds for a track's own path into a surround bus.
inline constexpr GUID kSurroundOutputAngle = platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
inline constexpr GUID kSurroundOutputFocus = platform::com::guidOf("3397148B-64E8-4F21-835E-D1BC428B654E");

// The track's main output (its id into `output`) moved into the main bus (its id into `bus`), the
// track's controls attached to the project's automation. Once the project is the engine's.
inline void RouteTrackIntoMainBus(ITopologyManager* topology, std::int32_t track, std::int32_t* bus,
                                  std::int32_t* output) {
    ASSERT_NE(topology, nullptr);
    IAudioBus* main = nullptr;
    ASSERT_TRUE(SUCCEEDED(topology->EnsureMainBus(&main)));
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->IsSurround(), S_OK);
    *bus = main->GetId();
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology->GetNode(track, &node, nullptr), S_OK);
    ASSERT_EQ(node->GetOutputId(0, output), S_OK);
    std::int32_t input = 0;
    ASSERT_EQ(topology->Disconnect(track, *output), S_OK);
    ASSERT_EQ(topology->AddNodeInput(*bus, &input), S_OK);
    ASSERT_EQ(topology->Connect(track, *output, *bus, input), S_OK);
    ASSERT_EQ(topology->AttachNodeAutomation(track, TRUE), S_OK);
}

// The track's control with this parameter type on the path of `output`; null when none.
inline IParamConnection* TrackPathControl(ITopologyManager* topology, std::int32_t track, std::int32_t output,
                                          const GUID& type) {
    IAudioBus* bus = nullptr;
    if (!topology || FAILED(topology->GetBus(track, &bus)) || !bus)
        return nullptr;
    const CAudioBus::ControlList* controls = nullptr;
    std::uint32_t mode = 0;
    if (FAILED(static_cast<CAudioBus*>(bus)->GetOutputControls(output, &controls, &mode)) || !controls)
        return nullptr;
    for (IParamConnection* c : *controls) {
        GUID t{};
        std::uint32_t number = 0;
        if (SUCCEEDED(c->GetParameterAttributes(&t, &number)) && t == type)
            return c;
    }
    return nullptr;
}

// What the pan law gives each channel of the format for a point source at the angle (0.5 ahead,
// below it to the right) and focus; the LFE gets nothing.
inline std::vector<double> SurroundLawGains(const CSurroundConfig& config, double angle, double focus) {
    CSurroundConfig law(config);
    std::vector<double> want(law.GetChannelCount(), 0.0);
    std::vector<double> speakers(law.GetSpeakerCount());
    // Degrees clockwise from the front, 0 to 360.
    double degrees = (0.5 - angle) * 360.0;
    if (degrees < 0.0)
        degrees += 360.0;
    law.ComputePanGains(degrees, focus, 0.5, 0, speakers.data(), 0);
    for (std::uint32_t u = 0; u < law.GetSpeakerCount(); ++u)
        if (law.GetSpeaker(u).channel < want.size())
            want[law.GetSpeaker(u).channel] = speakers[u];
    return want;
}

// The gain each of the six surround channels of the project is played at over the middle third
// of a constant take of `frames` frames at `takeLevel` (0..1) from the start. `attached` runs
// before each play once the project is the engine's. Empty after a failure (reported).
inline std::vector<double> PlayedSurroundGains(const std::filesystem::path& home, CSeq* seq, std::int32_t frames,
                                               double takeLevel, const std::function<void()>& attached = {}) {
    ITopologyManager* topology = seq->GetTopology();
    std::vector<double> gains(6, -1.0);
    for (std::uint32_t pair = 0; pair < 3; ++pair) {
        ProjectFileDevice device(home);
        bool routed = false;
        const std::vector<std::int32_t> words = device.Play(seq, frames, [&] {
            if (attached)
                attached();
            CSurroundConfig config(*topology->GetSurroundConfigPtr());
            std::vector<std::uint32_t> order(6, 0);
            order[2 * pair] = 1;
            order[2 * pair + 1] = 2;
            routed = config.SetChannelOrder(order) == S_OK && topology->SetSurroundConfig(&config) == S_OK;
        });
        if (::testing::Test::HasFatalFailure() || !routed) {
            ADD_FAILURE() << "the channels of pair " << pair << " were not routed";
            return {};
        }
        if (words.size() < std::size_t(2 * frames)) {
            ADD_FAILURE() << "played " << words.size() / 2 << " frames";
            return {};
        }
        for (std::uint32_t side = 0; side < 2; ++side) {
            double sum = 0.0;
            const std::int32_t from = frames / 3, to = 2 * frames / 3;
            for (std::int32_t f = from; f < to; ++f)
                sum += words[std::size_t(f) * 2 + side] / ProjectFileDevice::kFullScale;
            gains[2 * pair + side] = sum / (to - from) / takeLevel;
        }
    }
    return gains;
}

}  // namespace app_test
