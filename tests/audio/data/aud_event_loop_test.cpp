// The loop and slice side of the audio clip: the settings a loop clip
// pushes into it, and the joins of slices cut from one stretch of a file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"

namespace {

struct LoopClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using LoopClipPtr = std::unique_ptr<CAudEvent, LoopClipDeleter>;

// A clip playing `length` frames of a file from `fileOffset` (-1: silence).
LoopClipPtr FileClip(std::int32_t fileOffset, std::int32_t length) {
    LoopClipPtr clip(CAudEvent::Create());
    CRegion block;
    block.fileOffset = fileOffset;
    block.length = length;
    clip->GetImp()->SetBlocks({block});
    return clip;
}

TEST(AudEventLoop, SettingsGoIntoTheClipsData) {
    LoopClipPtr clip = FileClip(0, 1000);
    EXPECT_EQ(clip->GetGain(), 1.0f);
    EXPECT_EQ(clip->GetPan(), 0.5f);
    EXPECT_EQ(clip->GetPitchRatio(), 1.0);
    clip->SetLooping(true);
    clip->SetFollowPitch(true);
    clip->SetBeats(4);
    clip->SetRootNote(3);
    clip->SetNativeTempo(120.0);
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

TEST(AudEventLoop, SlicesOfOneStretchJoinAgain) {
    LoopClipPtr first = FileClip(100, 500);
    LoopClipPtr second = FileClip(600, 300);
    LoopClipPtr elsewhere = FileClip(700, 300);
    LoopClipPtr silent = FileClip(-1, 300);
    EXPECT_TRUE(second->ContinuesFrom(*first));
    EXPECT_FALSE(first->ContinuesFrom(*second));
    EXPECT_FALSE(elsewhere->ContinuesFrom(*first));
    EXPECT_FALSE(silent->ContinuesFrom(*first));
    EXPECT_EQ(first->JoinFollowing(static_cast<IAudioEventPayload&>(*elsewhere)), 0);
    EXPECT_EQ(first->GetLength(), 500);

    ASSERT_EQ(first->JoinFollowing(static_cast<IAudioEventPayload&>(*second)), 1);
    EXPECT_EQ(first->GetLength(), 800);
    EXPECT_EQ(second->GetLength(), 0);

    ASSERT_EQ(elsewhere->ExtendRange(50), 1);
    EXPECT_EQ(elsewhere->GetLength(), 350);
    EXPECT_EQ(elsewhere->ExtendRange(-1), 0);
    LoopClipPtr empty(CAudEvent::Create());
    EXPECT_EQ(empty->ExtendRange(10), 0);
}

}  // namespace
