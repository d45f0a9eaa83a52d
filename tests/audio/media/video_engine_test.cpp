// The video engine of a document: its options from section "Video", what it
// builds over an empty and a filled clip list, and the documents that make
// it through the media layer's factory.
#include "audio/media/video/video_engine.h"

#include <gtest/gtest.h>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/last_audio_error.h"
#include "audio/media/video/video_factory.h"
#include "audio/media/video/video_player_list.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_video_factory.h"

namespace {

// Writes the keys of section "Video" for one test and removes them after.
class VideoEngineOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { GetAudConfig().UseConfigFolder(); }
    void TearDown() override { GetAudConfig().RemoveSection(u"Video"); }
};

TEST_F(VideoEngineOptionsTest, ReadsSectionVideoWithItsDefaultsAndFloor) {
    struct Case {
        const char* what;
        const char16_t* freewheel;
        const char16_t* waitMs;
        const char16_t* dynamic;
        bool expectFreewheel;
        std::uint32_t expectWait;
        bool expectDynamic;
    };
    const Case cases[] = {
        {"no keys", nullptr, nullptr, nullptr, false, 1000, true},
        {"below the floor", nullptr, u"50", nullptr, false, 100, true},
        {"at the floor", nullptr, u"100", nullptr, false, 100, true},
        {"all set", u"1", u"2500", u"0", true, 2500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudConfig& config = GetAudConfig();
        config.WriteText(u"Video", u"FreewheelVideo", c.freewheel);
        config.WriteText(u"Video", u"StateTransitionWaitTimeMs", c.waitMs);
        config.WriteText(u"Video", u"UseDynamicSources", c.dynamic);
        CVideoPlayerList clips;
        HRESULT status = S_OK;
        CVideoEngine engine(nullptr, &clips, &status);
        ASSERT_EQ(status, S_OK);
        EXPECT_EQ(engine.IsFreewheel(), c.expectFreewheel);
        EXPECT_EQ(engine.GetStateWaitMs(), c.expectWait);
        EXPECT_EQ(engine.UsesDynamicSources(), c.expectDynamic);
    }
}

TEST(VideoEngineTest, BuildsNothingOverAnEmptyListAndReportsWhatItCannotPlay) {
    CVideoPlayerList clips;
    HRESULT status = S_OK;
    CVideoEngine engine(nullptr, &clips, &status);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(engine.Build(0), 1);
    EXPECT_EQ(engine.GetFlags(), 0u);
    EXPECT_EQ(engine.TearDown(), S_OK);
    engine.MarkDirty();
    EXPECT_EQ(engine.NeedsRebuild(), 1);
    EXPECT_EQ(engine.Build(0), 1);

    // Clips need a decoding graph, which this program cannot build yet: the
    // failure is returned and recorded, never reported as built.
    ASSERT_EQ(clips.AddFile(u"/v/a.avi", nullptr, false), S_OK);
    TakeLastAudioError();
    const HRESULT built = engine.Build(0);
    EXPECT_TRUE(FAILED(built));
    EXPECT_EQ(TakeLastAudioError(), built);
    EXPECT_EQ(engine.GetFlags() & CVideoEngine::kBuilt, 0u);
}

TEST(VideoEngineTest, MadeWithoutAListOrAfterAFailure) {
    // A failure handed in leaves the engine unconfigured.
    HRESULT status = E_OUTOFMEMORY;
    CVideoEngine failed(nullptr, nullptr, &status);
    EXPECT_EQ(status, E_OUTOFMEMORY);
    // No list and no document to take one from.
    status = S_OK;
    CVideoEngine orphan(nullptr, nullptr, &status);
    EXPECT_EQ(status, E_POINTER);
    EXPECT_EQ(orphan.GetClips(), nullptr);
}

TEST(VideoEngineTest, DocumentsMadeWithTheMediaFactoryOwnTheirVideo) {
    vexil_test::ScopedVideoFactory registered(&GetMediaVideoFactory());
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    auto* clips = dynamic_cast<CVideoPlayerList*>(doc->GetVideoPlayerList());
    auto* engine = dynamic_cast<CVideoEngine*>(doc->GetVideoEngine());
    ASSERT_NE(clips, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetClips(), clips);
    EXPECT_EQ(engine->GetOwner(), static_cast<IAudioDocument*>(doc));

    // An engine made without a list plays its document's.
    HRESULT status = S_OK;
    CVideoEngine second(doc, nullptr, &status);
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(second.GetClips(), clips);

    CVideoClip* clip = nullptr;
    ASSERT_EQ(clips->AddFile(u"/v/a.avi", &clip, false), S_OK);
    CMediaType stream, video, audio;
    video.majortype = MEDIATYPE_Video;
    clip->SetMediaTypes(stream, video, audio);
    clip->SetLength(40'000'000, true);
    engine->SetVideoEnabled(0);

    // The mixdown copy gets its own list with the clip and its own engine,
    // which takes over the enabled flag.
    CAudDocument* copy = doc->CreateMixdownCopy();
    ASSERT_NE(copy, nullptr);
    auto* copiedClips = dynamic_cast<CVideoPlayerList*>(copy->GetVideoPlayerList());
    auto* copiedEngine = dynamic_cast<CVideoEngine*>(copy->GetVideoEngine());
    ASSERT_NE(copiedClips, nullptr);
    ASSERT_NE(copiedEngine, nullptr);
    EXPECT_NE(copiedClips, clips);
    EXPECT_NE(copiedEngine, engine);
    EXPECT_EQ(copiedEngine->GetClips(), copiedClips);
    EXPECT_EQ(copiedEngine->IsVideoEnabled(), 0);
    ASSERT_EQ(copiedClips->GetCount(0), 1);
    EXPECT_NE(copiedClips->GetAt(0), clip);
    EXPECT_EQ(copiedClips->GetTotalLength(), 40'000'000);
    copy->Delete();
    EXPECT_EQ(clips->GetCount(0), 1);
    doc->Delete();
    EXPECT_EQ(automation.references, 0);
}

}  // namespace
