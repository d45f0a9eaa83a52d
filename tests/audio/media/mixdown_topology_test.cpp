// Mixdowns through the real topology into the program's own file renderers:
// an offline render into a 24-bit WAVE file holds, sample for sample, what
// the project plays in real time; a discarded one leaves the file it was to
// replace as it was.
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/data/samples/sample_blocks.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "audio/media/render/file_renderer_maker.h"
#include "audio/media/render/wmp_file_renderer.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/audio/media/render_test_support.h"
#include "tests/audio/media/wma_test_support.h"

namespace {

// The program's maker, with a Windows Media renderer set up as the export
// dialog sets one up: the stereo 44,100 Hz format of 128 kbit/s and a title
// and author for the header.
HRESULT MakeConfiguredWmaRenderer(std::uint32_t type, IFileRendererNode** renderer) {
    const HRESULT hr = MakeMixdownFileRenderer(type, renderer);
    auto* wma = FAILED(hr) ? nullptr : dynamic_cast<CWMPFileRenderer*>(*renderer);
    if (wma == nullptr)
        return hr;
    CWMPFileRendererProps& props = wma->Props();
    DWORD codec = 0;
    DWORD format = 0;
    if (FAILED(wma_test::FindListedFormat(&props, 44100, 128000, &codec, &format)))
        return E_FAIL;
    props.AddAttribute(u"Title", u"Topology Mix", WMT_TYPE_STRING);
    props.AddAttribute(u"Author", u"Vexil", WMT_TYPE_STRING);
    return props.SetCodecFormat(codec, format, FALSE);
}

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
    // `rounds` rounds rendered offline from the start, the graph stopped and
    // the renderer removed (its files finished).
    void RenderOffline(IAudioRenderer* renderer, int rounds) {
        ASSERT_EQ(source->Seek(0), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        for (int i = 0; i < rounds; ++i)
            ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
        ASSERT_EQ(topology->StopGraph(), S_OK);
        EXPECT_EQ(topology->GetFileRenderOutcome(), S_OK);
        ASSERT_EQ(topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId())), S_OK);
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
    ASSERT_NO_FATAL_FAILURE(RenderOffline(renderer, kRounds));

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

// A stereo mix rendered offline through the topology into a WMA file: the
// file is ASF with wmav2 at 44,100 Hz and 128 kbit/s, as long as the mix
// within one encoder frame, with the title and author queued for it.
TEST_F(MixdownTopologyTest, AnOfflineRenderToWindowsMediaAudioReadsBack) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    Build(2);
    constexpr int kRounds = 40;
    const std::size_t roundFrames = RoundAt(0).size() / 2;
    const std::u16string path = Path("mixdown.wma");
    SetFileRendererMaker(&MakeConfiguredWmaRenderer);
    const WAVEFORMATEX pcm16 = render_test::PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    IAudioRenderer* renderer = AddFileRenderer(path, 4, &pcm16);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetRendererType(), 4u);
    ASSERT_NO_FATAL_FAILURE(RenderOffline(renderer, kRounds));

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, platform::text::toUtf8(path).c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(format, nullptr);
    EXPECT_STREQ(format->iformat->name, "asf");
    ASSERT_EQ(format->nb_streams, 1u);
    const AVCodecParameters* p = format->streams[0]->codecpar;
    EXPECT_EQ(p->codec_id, AV_CODEC_ID_WMAV2);
    EXPECT_EQ(p->sample_rate, 44100);
    EXPECT_EQ(p->bit_rate, 128000);
    const double mix = static_cast<double>(kRounds * roundFrames) / 44100.0;
    EXPECT_NEAR(static_cast<double>(format->duration) / AV_TIME_BASE, mix, 2048.0 / 44100.0 + 0.01);
    const AVDictionaryEntry* title = av_dict_get(format->metadata, "title", nullptr, 0);
    const AVDictionaryEntry* author = av_dict_get(format->metadata, "artist", nullptr, 0);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(title->value, "Topology Mix");
    EXPECT_STREQ(author->value, "Vexil");
    avformat_close_input(&format);
    SetFileRendererMaker(nullptr);
    EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    SetWindowsMediaRuntimePath({});
}

}  // namespace
