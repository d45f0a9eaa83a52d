// A surround project played by the real engine into the file device: a mono take on an audio
// track whose main output feeds the project's 5.1 main bus, the track's surround angle and focus
// set through their automation groups (as the panner's controls set them). Each channel carries
// the take at the gain the surround pan law gives that channel's speaker for the angle and focus,
// and the LFE nothing at its default send. Moving the angle moves the sound between the channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/graph/surround_pan_mode.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "platform/com/unknown.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/surround_pan_rig.h"

namespace {

namespace fs = std::filesystem;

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

    // Once the project is the engine's: the track into the main bus; a mono track pans as one point.
    void Route() {
        ITopologyManager* topology = seq_->GetTopology();
        ASSERT_NO_FATAL_FAILURE(app_test::RouteTrackIntoMainBus(topology, track_, &bus_, &trackOutput_));
        IAudioProcessor* node = nullptr;
        std::int32_t mode = 0;
        ASSERT_EQ(topology->GetNode(track_, &node, nullptr), S_OK);
        ASSERT_EQ(GetSurroundPanMode(node, &mode), S_OK);
        EXPECT_EQ(mode, kSurroundPanPoint);
    }

    // A value set as a control bound to the parameter sets it: through the parameter's group.
    void Set(const GUID& type, double value) {
        IParamConnection* control = app_test::TrackPathControl(seq_->GetTopology(), track_, trackOutput_, type);
        ASSERT_NE(control, nullptr);
        platform::com::ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(control->GetConnectionGroup(group.GetAddressOf()), S_OK);
        ASSERT_TRUE(group);
        ASSERT_EQ(group->Notify(nullptr, value, TRUE), S_OK);
        double now = -1.0;
        ASSERT_EQ(control->GetCurrentValue(&now), S_OK);
        ASSERT_NEAR(now, value, 1e-9);
    }

    // The played gain of each channel with the track's angle and focus at these values.
    std::vector<double> PlayedGains(double angle, double focus) {
        return app_test::PlayedSurroundGains(home_.path(), seq_, kTakeFrames, kTakeValue / 32768.0, [&] {
            if (bus_ < 0)
                ASSERT_NO_FATAL_FAILURE(Route());
            ASSERT_NO_FATAL_FAILURE(Set(app_test::kSurroundOutputAngle, angle));
            ASSERT_NO_FATAL_FAILURE(Set(app_test::kSurroundOutputFocus, focus));
        });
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
        const std::vector<double> want = app_test::SurroundLawGains(*config, r.angle, r.focus);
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
