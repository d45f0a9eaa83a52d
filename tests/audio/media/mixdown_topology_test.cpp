// Mixdowns through the real topology into the program's own file renderers:
// an offline render into a 24-bit WAVE file holds, sample for sample, what
// the project plays in real time; a discarded one leaves the file it was to
// replace as it was.
#include <gtest/gtest.h>

#include <vector>

#include "audio/data/samples/sample_blocks.h"
#include "audio/media/render/file_renderer_maker.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/audio/media/render_test_support.h"

namespace {

class MixdownTopologyTest : public round_test::RoundFixture {
protected:
    void TearDown() override {
        SetFileRendererMaker(nullptr);
        RoundFixture::TearDown();
    }
    // A real file renderer of `type` in `format`, fed by a second output of
    // the output bus, the graph paused and running.
    IAudioRenderer* AddRealRenderer(std::uint32_t type, const WAVEFORMATEX& format, const std::u16string& path) {
        SetFileRendererMaker(&MakeMixdownFileRenderer);
        return AddFileRenderer(path, type, &format);
    }
};

TEST_F(MixdownTopologyTest, AnOfflineRenderTo24BitWaveEqualsTheRealTimeRender) {
    Build(2);
    constexpr int kRounds = 10;
    std::vector<float> live = RoundAt(0);
    for (int i = 1; i < kRounds; ++i) {
        const std::vector<float> more = Round();
        live.insert(live.end(), more.begin(), more.end());
    }
    ASSERT_FALSE(round_test::RoundIsSilent(live));

    const std::u16string path = Path("mixdown24.wav");
    IAudioRenderer* renderer =
        AddRealRenderer(2, render_test::PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 24), path);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetRendererType(), 2u);
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    for (int i = 0; i < kRounds; ++i)
        ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
    ASSERT_EQ(topology->StopGraph(), S_OK);
    EXPECT_EQ(topology->GetFileRenderOutcome(), S_OK);
    ASSERT_EQ(topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId())), S_OK);

    std::vector<unsigned char> expected(live.size() * 3);
    FloatToInt24Block(expected.data(), live.data(), static_cast<std::int32_t>(live.size()), 8388608.0, 2, 6);
    const std::vector<unsigned char> data = render_test::DataChunk(render_test::FileBytes(path));
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_EQ(render_test::Samples(data, 3), render_test::Samples(expected, 3));
}

TEST_F(MixdownTopologyTest, ADiscardedMixdownKeepsTheFileItWasToReplace) {
    Build(1);
    const std::u16string path = MonoWave("earlier.wav", 64);
    const std::vector<unsigned char> before = render_test::FileBytes(path);
    IAudioRenderer* renderer =
        AddRealRenderer(2, render_test::PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16), path);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
    static_cast<ITopologyManager*>(topology.get())->DiscardRenderedFiles();
    EXPECT_EQ(render_test::FileBytes(path), before);
    ASSERT_EQ(topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId())), S_OK);
    EXPECT_EQ(render_test::FileBytes(path), before) << "nothing is committed after the discard";
}

}  // namespace
