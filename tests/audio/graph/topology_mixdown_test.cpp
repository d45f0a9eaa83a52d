// Mixdown: a project rendered offline into a WAVE file renderer holds,
// frame for frame, what the same project plays in real time through the
// hardware renderer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/graph/round_test_support.h"
#include "tests/support/wave_file_renderer.h"

namespace {

class TopologyMixdownTest : public round_test::RoundFixture {};

TEST_F(TopologyMixdownTest, AnOfflineRenderEqualsTheRealTimeRender) {
    Build(3);
    constexpr int kRounds = 12;
    std::vector<float> live = RoundAt(0);
    for (int i = 1; i < kRounds; ++i) {
        const std::vector<float> more = Round();
        live.insert(live.end(), more.begin(), more.end());
    }
    ASSERT_EQ(live.size(), std::size_t(2 * kBlock * kRounds));
    ASSERT_FALSE(round_test::RoundIsSilent(live));

    // The output bus gets a second output feeding the file renderer.
    vexil_test::WaveFileRenderer::Install maker;
    const std::u16string path = Path("mixdown.wav");
    IAudioRenderer* renderer = AddFileRenderer(path);
    ASSERT_NE(renderer, nullptr);
    const auto rendererId = static_cast<std::int32_t>(renderer->GetId());
    EXPECT_FALSE(topology->IsRealTime());
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    for (int i = 0; i < kRounds; ++i)
        ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
    EXPECT_TRUE(devices.Take().empty()) << "the hardware renderer sits out";
    auto* file = dynamic_cast<vexil_test::WaveFileRenderer*>(renderer);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->FramesWritten(), kBlock * kRounds);
    ASSERT_EQ(topology->RemoveRenderer(rendererId), S_OK);
    EXPECT_TRUE(topology->IsRealTime());

    WAVEFORMATEX format{};
    const std::vector<float> rendered = ReadRenderedWave(path, &format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    ASSERT_EQ(rendered.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i)
        ASSERT_EQ(rendered[i], live[i]) << "frame " << i / 2 << ", channel " << i % 2;
}

}  // namespace
