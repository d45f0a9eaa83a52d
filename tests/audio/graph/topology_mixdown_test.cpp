// Mixdown: a project rendered offline into a WAVE file renderer holds,
// frame for frame, what the same project plays in real time through the
// hardware renderer; a failed or cancelled one leaves no file behind.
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
    const auto rendererId = static_cast<std::int32_t>(renderer->GetRendererId());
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

// What a failed or cancelled offline render leaves: every file renderer
// closes and deletes its file, whether it wrote to the end, stopped on a
// write error part way or failed before its first frame. Files beside it are
// left alone, and a second discard deletes nothing: the renderer has
// forgotten its names, so a file made afresh at the same path stays.
struct DiscardCase {
    const char* what;
    std::int64_t failAfterBlocks;  // -1: the writes never fail
    HRESULT outcome;
    std::int64_t writtenBlocks;
};

class TopologyDiscardTest : public round_test::RoundFixture,
                            public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(TopologyDiscardTest, DiscardingRenderedFilesDeletesCompleteAndPartialFiles) {
    const DiscardCase& c = GetParam();
    Build(1);
    const std::u16string bystander = MonoWave("bystander.wav", 16);
    vexil_test::WaveFileRenderer::Install maker;
    const std::u16string path = Path("discarded.wav");
    vexil_test::WaveFileRenderer* file =
        AddWaveRenderer(path, c.failAfterBlocks < 0 ? -1 : c.failAfterBlocks * kBlock);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    for (int i = 0; i < 6; ++i)
        source->RenderAudioRound(FALSE, 0);
    EXPECT_EQ(file->FramesWritten(), c.writtenBlocks * kBlock);
    ASSERT_TRUE(Exists(path)) << "the renderer created its file";
    EXPECT_EQ(topology->GetFileRenderOutcome(), c.outcome);

    auto* manager = static_cast<ITopologyManager*>(topology.get());
    manager->DiscardRenderedFiles();
    EXPECT_FALSE(Exists(path)) << "no rendered file is left";
    EXPECT_TRUE(Exists(bystander)) << "only the renderer's own file goes";
    EXPECT_TRUE(file->CanRender()) << "the failure is cleared with the files";
    EXPECT_EQ(topology->GetFileRenderOutcome(), S_OK);

    const std::u16string again = MonoWave("discarded.wav", 16);
    manager->DiscardRenderedFiles();
    EXPECT_TRUE(Exists(again)) << "a second discard has no names left to delete";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TopologyDiscardTest,
                         ::testing::Values(DiscardCase{"complete", -1, S_OK, 6},
                                           DiscardCase{"partial", 3, E_FAIL, 3},
                                           DiscardCase{"headerOnly", 0, E_FAIL, 0}),
                         [](const ::testing::TestParamInfo<DiscardCase>& info) {
                             return std::string(info.param.what);
                         });

// With only the hardware renderer there is nothing to discard: no file is
// touched and the real-time rendering goes on.
TEST_F(TopologyMixdownTest, DiscardingWithoutFileRenderersTouchesNothing) {
    Build(1);
    const std::u16string bystander = MonoWave("bystander.wav", 16);
    const std::vector<float> before = RoundAt(0);
    ASSERT_FALSE(round_test::RoundIsSilent(before));
    static_cast<ITopologyManager*>(topology.get())->DiscardRenderedFiles();
    EXPECT_TRUE(Exists(bystander));
    EXPECT_EQ(topology->GetFileRenderOutcome(), S_OK);
    EXPECT_EQ(RoundAt(0), before) << "the hardware renderer still plays the same mix";
}

}  // namespace

namespace {

// A renderer taken out of the graph is no push target any more: a second
// mixdown on the same graph writes the same mix into its own file, and the
// output that fed the removed renderer hands its samples to nobody.
TEST_F(TopologyMixdownTest, ASecondMixdownAfterARemovedRendererPushesOnlyIntoTheLiveOne) {
    Build(2);
    vexil_test::WaveFileRenderer::Install maker;
    constexpr int kRounds = 4;
    const auto mixdown = [&](const std::u16string& path) {
        IAudioRenderer* renderer = AddFileRenderer(path);
        EXPECT_NE(renderer, nullptr);
        if (renderer == nullptr)
            return std::int32_t{-1};
        EXPECT_EQ(source->Seek(0), S_OK);
        EXPECT_EQ(source->StartStreaming(), S_OK);
        for (int i = 0; i < kRounds; ++i)
            EXPECT_EQ(source->RenderAudioRound(FALSE, 0), S_OK) << i;
        EXPECT_EQ(topology->GetFileRenderOutcome(), S_OK);
        return static_cast<std::int32_t>(renderer->GetRendererId());
    };
    const std::u16string firstPath = Path("first.wav");
    const std::int32_t first = mixdown(firstPath);
    ASSERT_GE(first, 0);
    // Taken while the renderer lives: only its address is compared afterwards.
    const IAudioProcessor* removed = topology->GetRendererProcessor(first);
    ASSERT_EQ(topology->RemoveRenderer(first), S_OK);
    for (const auto& output : Bus(outputBus)->Outputs())
        EXPECT_NE(output.target, removed)
            << "the removed renderer is still a push target";

    const std::u16string secondPath = Path("second.wav");
    const std::int32_t second = mixdown(secondPath);
    ASSERT_GE(second, 0);
    ASSERT_EQ(topology->RemoveRenderer(second), S_OK);

    WAVEFORMATEX format{};
    const std::vector<float> a = ReadRenderedWave(firstPath, &format);
    const std::vector<float> b = ReadRenderedWave(secondPath, &format);
    ASSERT_EQ(a.size(), std::size_t(2 * kBlock * kRounds));
    EXPECT_FALSE(round_test::RoundIsSilent(a));
    EXPECT_EQ(a, b) << "the second mixdown heard the same project";
}

}  // namespace

namespace {

// How a mixdown renderer's life ends decides what stays on disk: removing
// it closes its file, then forgets it without deleting, so a finished or
// merely ended mixdown is kept whole; one that failed to write or to close
// is deleted, since a partial file is never kept.
struct EndCase {
    const char* what;
    std::int64_t failAfterBlocks;  // -1: the writes never fail
    bool failClose;
    bool stopFirst;  // the graph stops (closing the file) and plays a round more
    HRESULT outcome;
    bool kept;
};

class RendererEndTest : public round_test::RoundFixture,
                        public ::testing::WithParamInterface<EndCase> {};

TEST_P(RendererEndTest, RemovingTheRendererKeepsOnlySoundFiles) {
    const EndCase& c = GetParam();
    Build(1);
    vexil_test::WaveFileRenderer::Install maker;
    const std::u16string path = Path("ended.wav");
    vexil_test::WaveFileRenderer* file =
        AddWaveRenderer(path, c.failAfterBlocks < 0 ? -1 : c.failAfterBlocks * kBlock, c.failClose);
    ASSERT_NE(file, nullptr);
    IAudioRenderer* renderer = file;
    constexpr int kRounds = 4;
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    for (int i = 0; i < kRounds; ++i)
        source->RenderAudioRound(FALSE, 0);
    const std::int64_t written = file->FramesWritten();
    if (c.stopFirst) {
        ASSERT_EQ(topology->StopGraph(), S_OK);
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
        source->RenderAudioRound(FALSE, 0);
        EXPECT_TRUE(file->HasEnded());
        EXPECT_EQ(file->RenderState() & vexil_test::WaveFileRenderer::kStateFailedMask, 0u)
            << "an ended renderer records no error";
        EXPECT_EQ(file->FramesWritten(), written) << "nothing is written after the end";
    }
    EXPECT_EQ(topology->GetFileRenderOutcome(), c.outcome);

    ASSERT_EQ(topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId())), S_OK);
    EXPECT_EQ(Exists(path), c.kept);
    if (c.kept) {
        WAVEFORMATEX format{};
        EXPECT_EQ(ReadRenderedWave(path, &format).size(), std::size_t(2 * written))
            << "the file was closed, with every frame, before it was let go";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RendererEndTest,
    ::testing::Values(EndCase{"complete", -1, false, false, S_OK, true},
                      EndCase{"endedAfterStop", -1, false, true, E_FAIL, true},
                      EndCase{"writeFailed", 2, false, false, E_FAIL, false},
                      EndCase{"closeFailedOnRemoval", -1, true, false, S_OK, false}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.what); });

// A close that fails is recorded: CloseFile answers the write/close error
// (again on a later call), the render's outcome is a failure and a discard
// deletes the file; a clean close answers S_OK and keeps the renderer sound.
TEST_F(TopologyMixdownTest, AFailedCloseIsReportedAndItsFileDiscarded) {
    Build(1);
    vexil_test::WaveFileRenderer::Install maker;
    using Renderer = vexil_test::WaveFileRenderer;
    for (const bool failClose : {false, true}) {
        SCOPED_TRACE(failClose);
        const std::u16string path = Path(failClose ? "close_failed.wav" : "closed.wav");
        IAudioRenderer* renderer = AddFileRenderer(path);
        ASSERT_NE(renderer, nullptr);
        auto* file = dynamic_cast<Renderer*>(renderer);
        ASSERT_NE(file, nullptr);
        file->failClose = failClose;
        ASSERT_EQ(source->Seek(0), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
        const HRESULT expected = failClose ? Renderer::kWriteCloseError : S_OK;
        EXPECT_EQ(file->CloseFile(), expected);
        EXPECT_EQ(file->CloseFile(), expected) << "the failure stays recorded";
        EXPECT_EQ((file->RenderState() & Renderer::kStateCloseFailed) != 0, failClose);
        EXPECT_EQ(topology->GetFileRenderOutcome(), failClose ? E_FAIL : S_OK);
        if (failClose) {
            static_cast<ITopologyManager*>(topology.get())->DiscardRenderedFiles();
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_TRUE(Exists(path));
        }
        ASSERT_EQ(topology->RemoveRenderer(static_cast<std::int32_t>(renderer->GetRendererId())), S_OK);
    }
}

}  // namespace
