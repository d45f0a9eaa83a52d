// A surround project played by the real engine into the file device: a mono take on an audio
// track whose main output feeds the project's 5.1 main bus, the track's surround angle and focus
// set through their automation groups (as the panner's controls set them). The device is stereo,
// so each play routes two of the six surround channels to it; each channel carries the take at
// the gain the surround pan law gives that channel's speaker for the angle and focus, and the LFE
// nothing at its default send. Moving the angle moves the sound between the channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/surround_pan_mode.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "tests/app/mixdown_project_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::com::guidOf;

// The parameters the panner binds for a track's own path into a surround bus.
constexpr GUID kOutputAngle = guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2");
constexpr GUID kOutputFocus = guidOf("3397148B-64E8-4F21-835E-D1BC428B654E");

constexpr std::int16_t kTakeValue = 16384;  // half of full scale, all through the take
constexpr std::int32_t kTakeFrames = 12000;

class SurroundPanRenderTest : public app_test::MixdownProjectFixture {
protected:
    void SetUp() override {
        MixdownProjectFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddMonoTake());
    }

    // A mono take of a constant value on a new track at the project's start.
    void AddMonoTake() {
        const fs::path take = home_.path() / "media" / "mono.wav";
        test_omf::Bytes bytes;
        for (std::int32_t k = 0; k < kTakeFrames; ++k) {
            bytes.push_back(static_cast<std::uint8_t>(kTakeValue & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(kTakeValue >> 8));
        }
        const test_omf::Bytes wave = test_omf::makeWave(1, static_cast<std::uint32_t>(rate_), 16, bytes);
        std::ofstream(take, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        OmfClipPlacement clip;
        clip.channels = 1;
        clip.wavePath = Utf16(take);
        clip.length = kTakeFrames;
        clip.trackName = u"Mono";
        ASSERT_EQ(GetAudOmfImportAudio().AddClip(seq_, clip), S_OK);
        ASSERT_EQ(Tracks().size(), 1u);
        track_ = Tracks()[0]->GetTrackId();
    }

    // The track's main output moved into the project's main bus, which is 5.1 and feeds the
    // hardware output's surround input.
    void RouteIntoTheMainBus() {
        ITopologyManager* topology = seq_->GetTopology();
        ASSERT_NE(topology, nullptr);
        IAudioBus* main = nullptr;
        ASSERT_TRUE(SUCCEEDED(topology->EnsureMainBus(&main)));
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(main->IsSurround(), S_OK);
        bus_ = main->GetId();
        IAudioProcessor* trackNode = nullptr;
        ASSERT_EQ(topology->GetNode(track_, &trackNode, nullptr), S_OK);
        ASSERT_EQ(trackNode->GetOutputId(0, &trackOutput_), S_OK);
        std::int32_t mode = 0;
        ASSERT_EQ(GetSurroundPanMode(trackNode, &mode), S_OK);
        EXPECT_EQ(mode, kSurroundPanPoint) << "a mono track pans as one point";
        std::int32_t input = 0;
        ASSERT_EQ(topology->Disconnect(track_, trackOutput_), S_OK);
        ASSERT_EQ(topology->AddNodeInput(bus_, &input), S_OK);
        ASSERT_EQ(topology->Connect(track_, trackOutput_, bus_, input), S_OK);
        ASSERT_EQ(topology->AttachNodeAutomation(track_, TRUE), S_OK);
    }

    // The track's control of the output into the 5.1 bus with this parameter type.
    IParamConnection* Control(const GUID& type) {
        IAudioBus* bus = nullptr;
        if (FAILED(seq_->GetTopology()->GetBus(track_, &bus)) || !bus)
            return nullptr;
        const CAudioBus::ControlList* controls = nullptr;
        std::uint32_t mode = 0;
        if (FAILED(static_cast<CAudioBus*>(bus)->GetOutputControls(trackOutput_, &controls, &mode)) || !controls)
            return nullptr;
        for (IParamConnection* c : *controls) {
            GUID t{};
            std::uint32_t number = 0;
            if (SUCCEEDED(c->GetParameterAttributes(&t, &number)) && t == type)
                return c;
        }
        return nullptr;
    }
    // A value set as a control bound to the parameter sets it: through the parameter's group.
    void Set(const GUID& type, double value) {
        IParamConnection* control = Control(type);
        ASSERT_NE(control, nullptr);
        platform::com::ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(control->GetConnectionGroup(group.GetAddressOf()), S_OK);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->Notify(nullptr, value, TRUE), S_OK);
        double now = -1.0;
        ASSERT_EQ(control->GetCurrentValue(&now), S_OK);
        ASSERT_NEAR(now, value, 1e-9);
    }

    // The gain of each of the six surround channels over the middle of the take (the played
    // level over the take's) with the track's angle and focus at these values: three plays,
    // each with two channels routed to the stereo device. The first play, once the project is
    // the engine's, moves the track into the main bus.
    std::vector<double> PlayedGains(double angle, double focus) {
        ITopologyManager* topology = seq_->GetTopology();
        std::vector<double> gains(6, -1.0);
        const double take = kTakeValue / 32768.0;
        for (std::uint32_t pair = 0; pair < 3; ++pair) {
            app_test::ProjectFileDevice device(home_.path());
            const std::vector<std::int32_t> words = device.Play(seq_, kTakeFrames, [&] {
                if (bus_ < 0)
                    ASSERT_NO_FATAL_FAILURE(RouteIntoTheMainBus());
                ASSERT_NO_FATAL_FAILURE(Set(kOutputAngle, angle));
                ASSERT_NO_FATAL_FAILURE(Set(kOutputFocus, focus));
                CSurroundConfig config(*topology->GetSurroundConfigPtr());
                std::vector<std::uint32_t> order(6, 0);
                order[2 * pair] = 1;
                order[2 * pair + 1] = 2;
                ASSERT_EQ(config.SetChannelOrder(order), S_OK);
                ASSERT_EQ(topology->SetSurroundConfig(&config), S_OK);
            });
            if (HasFatalFailure())
                return {};
            if (words.size() < std::size_t(2 * kTakeFrames)) {
                ADD_FAILURE() << "played " << words.size() / 2 << " frames";
                return {};
            }
            for (std::uint32_t side = 0; side < 2; ++side) {
                double sum = 0.0;
                const int from = kTakeFrames / 3, to = 2 * kTakeFrames / 3;
                for (int f = from; f < to; ++f)
                    sum += words[std::size_t(f) * 2 + side] / app_test::ProjectFileDevice::kFullScale;
                gains[2 * pair + side] = sum / (to - from) / take;
            }
        }
        return gains;
    }

    // What the pan law gives each channel of the project's format for a point source.
    std::vector<double> LawGains(double angle, double focus) {
        CSurroundConfig* config = seq_->GetTopology()->GetSurroundConfigPtr();
        std::vector<double> want(6, 0.0);
        if (!config)
            return want;
        CSurroundConfig law(*config);
        std::vector<double> speakers(law.GetSpeakerCount());
        // Degrees clockwise from the front, 0 to 360.
        double degrees = (0.5 - angle) * 360.0;
        if (degrees < 0.0)
            degrees += 360.0;
        law.ComputePanGains(degrees, focus, 0.5, 0, speakers.data(), 0);
        for (std::uint32_t u = 0; u < law.GetSpeakerCount(); ++u)
            want[law.GetSpeaker(u).channel] = speakers[u];
        return want;
    }

    std::int32_t track_ = -1, bus_ = -1, trackOutput_ = -1;
};

TEST_F(SurroundPanRenderTest, EachPlayedChannelCarriesThePanLawsGainForTheAngle) {
    CSurroundConfig* config = seq_->GetTopology()->GetSurroundConfigPtr();
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(config->GetChannelCount(), 6u) << "the project mixes in 5.1";
    const std::int32_t lfe = config->GetLfeChannel();
    ASSERT_GE(lfe, 0);
    struct Row {
        double angle, focus;
    };
    // Straight ahead, 90 degrees to the right (typed 90 in the panner), 45 to the left, behind,
    // and half focus toward the front right.
    const Row rows[] = {{0.5, 1.0}, {0.25, 1.0}, {0.625, 1.0}, {0.0, 1.0}, {0.4, 0.5}};
    std::vector<std::vector<double>> rendered;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "angle " << r.angle << " focus " << r.focus);
        const std::vector<double> gains = PlayedGains(r.angle, r.focus);
        ASSERT_EQ(gains.size(), 6u);
        const std::vector<double> want = LawGains(r.angle, r.focus);
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_NEAR(gains[std::size_t(ch)], want[std::size_t(ch)], 1e-4) << "channel " << ch;
        EXPECT_NEAR(gains[std::size_t(lfe)], 0.0, 1e-6) << "no LFE send";
        rendered.push_back(gains);
    }
    // The angle moved the sound: the loudest channel differs between ahead, right and front left.
    auto loudest = [](const std::vector<double>& g) {
        return static_cast<int>(std::max_element(g.begin(), g.end()) - g.begin());
    };
    EXPECT_NE(loudest(rendered[0]), loudest(rendered[1]));
    EXPECT_NE(loudest(rendered[1]), loudest(rendered[2]));
    EXPECT_NE(loudest(rendered[0]), loudest(rendered[2]));
}

}  // namespace
