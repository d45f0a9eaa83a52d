// Mixdown: a project rendered offline into a WAVE file renderer holds,
// frame for frame, what the same project plays in real time through the
// hardware renderer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/wave_file_renderer.h"

namespace {

class TopologyMixdownTest : public round_test::RoundFixture {
protected:
    // The float frames of a rendered WAVE file.
    std::vector<float> ReadMixdown(const std::u16string& path, WAVEFORMATEX* format) {
        CRiffWaveFile file;
        if (file.Open(path.c_str(), kWaveRead, 0, 0) != S_OK || file.GetFormat() == nullptr) {
            ADD_FAILURE() << "no mixdown file";
            return {};
        }
        *format = *file.GetFormat();
        const std::int32_t frames = file.GetLength();
        std::vector<float> out(static_cast<std::size_t>(frames) * format->nChannels);
        if (frames > 0)
            EXPECT_EQ(file.Read(0, 0, out.data(), frames), frames);
        file.Close();
        return out;
    }
};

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
    IAudioRenderer* renderer = nullptr;
    ASSERT_EQ(topology->CreateRenderer(2, &renderer), S_OK);
    ASSERT_NE(renderer, nullptr);
    const auto rendererId = static_cast<std::int32_t>(renderer->GetId());
    const std::u16string path = Path("mixdown.wav");
    ASSERT_EQ(renderer->SetFileName(0, path.c_str()), S_OK);
    EXPECT_FALSE(topology->IsRealTime());
    std::int32_t out = 0;
    std::int32_t in = 0;
    ASSERT_EQ(topology->AddNodeOutput(outputBus, &out), S_OK);
    ASSERT_EQ(topology->AddNodeInput(rendererId, &in), S_OK);
    ASSERT_EQ(topology->Connect(outputBus, out, rendererId, in), S_OK);
    std::uint32_t position = 0;
    ASSERT_EQ(Bus(outputBus)->GetOutputIndex(out, &position), S_OK);
    ASSERT_EQ(topology->EnableNodeOutput(outputBus, position, TRUE), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
    ASSERT_EQ(topology->PauseGraph(), S_OK);
    ASSERT_EQ(topology->RunGraph(), S_OK);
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
    const std::vector<float> rendered = ReadMixdown(path, &format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    ASSERT_EQ(rendered.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i)
        ASSERT_EQ(rendered[i], live[i]) << "frame " << i / 2 << ", channel " << i % 2;
}

}  // namespace
