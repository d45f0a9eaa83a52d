// The loop and slice side of the audio clip: the settings a loop clip
// pushes into it, and the joins of slices cut from one stretch of a file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Builds small clips of one block by hand and checks two things about them: that loop settings
// pushed through the clip's setters land in its CAudEventImp, and that a clip can absorb another
// one that carries straight on in the same file. FileClip is the shared builder; with a document
// it binds the block to a file, without one the block stays unbound. The join tests run in a
// fixture that owns the document and two files of equal length.
struct LoopClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using LoopClipPtr = std::unique_ptr<CAudEvent, LoopClipDeleter>;

// A clip playing `length` frames of a file from `fileOffset`; without a
// file, silence.
LoopClipPtr FileClip(CAudDocument* doc, const std::u16string& path, std::int32_t fileOffset,
                     std::int32_t length) {
    LoopClipPtr clip(CAudEvent::Create());
    CRegion block;
    if (doc) {
        EXPECT_EQ(block.BindToFile(doc, path.c_str()), 1);
    }
    block.fileOffset = fileOffset;
    block.length = length;
    // The clip's block list becomes this single block, so the clip's length is the block's length.
    clip->GetImp()->SetBlocks({block});
    return clip;
}

class AudEventLoopJoin : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        doc_ = NewDocument();
        take_ = MonoWave("take.wav", 2000);
        other_ = MonoWave("other.wav", 2000);
    }
    void TearDown() override {
        // The test's clips are locals and are already gone here, so no clip bound to doc_ outlives
        // it.
        FileRefFixture::TearDown();
        doc_->Delete();
    }
    CAudDocument* doc_ = nullptr;
    std::u16string take_, other_;
};

TEST(AudEventLoop, SettingsGoIntoTheClipsData) {
    LoopClipPtr clip = FileClip(nullptr, u"", -1, 1000);
    EXPECT_EQ(clip->GetGain(), 1.0f);
    EXPECT_EQ(clip->GetPan(), 0.5f);
    EXPECT_EQ(clip->GetPitchRatio(), 1.0);
    clip->SetLooping(true);
    clip->SetFollowPitch(true);
    clip->SetBeats(4);
    clip->SetRootNote(3);
    clip->SetNativeTempo(120.0);
    // The clip pitch ratio goes to ratioFactor, while SetPitchRatio below goes to pitchRatio.
    // Different values, 1.5 and 2.0, make a mix-up of the two show.
    clip->SetClipPitchRatio(1.5);
    clip->SetGrooveTimeScale(2853.0);
    clip->SetGain(0.5f);
    clip->SetPan(0.25f);
    clip->SetPitchRatio(2.0);
    clip->SetPosition(62914560);
    const CAudEventImp& imp = *clip->GetImp();
    EXPECT_EQ(imp.loopFlag, 1u);
    EXPECT_EQ(imp.rootNoteFlag, 1u);
    EXPECT_EQ(imp.beatCount, 4);
    EXPECT_EQ(imp.rootPitchClass, 3);
    EXPECT_EQ(imp.tempo, 120.0);
    EXPECT_EQ(imp.ratioFactor, 1.5);
    EXPECT_EQ(imp.timeScale, 2853.0);
    EXPECT_EQ(imp.gain, 0.5f);
    EXPECT_EQ(imp.pan, 0.25f);
    EXPECT_EQ(imp.pitchRatio, 2.0);
    EXPECT_EQ(clip->GetPosition(), 62914560);
    // SetLooping(true) above set loopFlag only; the loop form is a separate state that
    // EnterLoopForm and LeaveLoopForm switch.
    EXPECT_FALSE(clip->IsInLoopForm());
    clip->EnterLoopForm();
    EXPECT_TRUE(clip->IsInLoopForm());
    clip->LeaveLoopForm();
    EXPECT_FALSE(clip->IsGrooveClip());
    // The copy carries every setting.
    LoopClipPtr copy(CAudEvent::Clone(clip.get()));
    EXPECT_EQ(copy->GetGain(), 0.5f);
    EXPECT_EQ(copy->GetPosition(), 62914560);
    EXPECT_EQ(clip->GetTransientCount(), 0);
}

TEST_F(AudEventLoopJoin, SlicesOfOneStretchOfAFileJoinAgain) {
    LoopClipPtr first = FileClip(doc_, take_, 100, 500);
    // The first clip covers file frames 100 to 600, so a follower must start at 600. The gap clip
    // starts at 700, and the other file's clip has the right offset in the wrong file.
    LoopClipPtr second = FileClip(doc_, take_, 600, 300);
    LoopClipPtr gap = FileClip(doc_, take_, 700, 300);
    LoopClipPtr otherFile = FileClip(doc_, other_, 600, 300);
    LoopClipPtr silent = FileClip(nullptr, u"", -1, 300);
    EXPECT_TRUE(second->ContinuesFrom(*first));
    EXPECT_FALSE(first->ContinuesFrom(*second));
    EXPECT_FALSE(gap->ContinuesFrom(*first));
    EXPECT_FALSE(otherFile->ContinuesFrom(*first));
    EXPECT_FALSE(silent->ContinuesFrom(*first));
    EXPECT_FALSE(first->ContinuesFrom(*silent));
    EXPECT_EQ(first->JoinFollowing(static_cast<IAudioEventPayload&>(*otherFile)), 0);
    EXPECT_EQ(first->GetLength(), 500);

    // A join moves the audio over: 500 + 300 = 800 frames here, and the source is left empty. The
    // refused join above changed no length.
    ASSERT_EQ(first->JoinFollowing(static_cast<IAudioEventPayload&>(*second)), 1);
    EXPECT_EQ(first->GetLength(), 800);
    EXPECT_EQ(second->GetLength(), 0);

    ASSERT_EQ(gap->ExtendRange(50), 1);
    EXPECT_EQ(gap->GetLength(), 350);
    // A negative extension is refused, and so is extending a clip with no block to grow.
    EXPECT_EQ(gap->ExtendRange(-1), 0);
    LoopClipPtr empty(CAudEvent::Create());
    EXPECT_EQ(empty->ExtendRange(10), 0);
}

}  // namespace
