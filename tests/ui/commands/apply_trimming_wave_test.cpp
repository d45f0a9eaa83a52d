// Apply trimming on a project of real wave files: the audio outside a clip's window leaves its
// audio event while the samples it plays stay the ones the wave file holds at those times, the
// source file is never written, and undo and redo bring each state back.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/apply_trimming.h"

namespace {

constexpr std::int32_t kTrimWaveRate = 44100;

// The value of frame i of the source waves: a ramp that never repeats within them.
std::int32_t TrimWaveValue(std::int64_t i) { return static_cast<std::int32_t>(i % 32000) - 16000; }

class ApplyTrimmingWaveTest : public aud_cmd_test::AudCommandFixture {
protected:
    // A clip of the whole mono wave (`seconds` long) at sample 0, its window [from, to) seconds.
    CStream* TrimmedClip(CTrack* track, const std::string& leaf, int seconds, int from, int to) {
        Wave(leaf, 1, seconds * kTrimWaveRate, TrimWaveValue);
        CStream* s = Clip(track, leaf);
        s->SetStart(AtSample(from * kTrimWaveRate));
        s->SetLength(AtSample((to - from) * kTrimWaveRate), 0);
        return s;
    }
    // The source frames [from, to), as a clip holding them plays them.
    static std::vector<std::int16_t> Ramp(std::int64_t from, std::int64_t to) {
        std::vector<std::int16_t> out;
        for (std::int64_t i = from; i < to; ++i)
            out.push_back(static_cast<std::int16_t>(TrimWaveValue(i)));
        return out;
    }
    // Where the clip's audio starts and its window starts and ends, in samples.
    struct TrimWavePlace {
        std::int32_t audioStart, windowStart, windowEnd;
        bool operator==(const TrimWavePlace&) const = default;
    };
    static TrimWavePlace PlaceOf(CStream* s) {
        std::int32_t e0 = 0, e1 = 0;
        s->GetEventSamples(0, &e0, &e1);
        return {e0, static_cast<std::int32_t>(s->GetAbsStart().GetSamples(nullptr, 0)),
                static_cast<std::int32_t>(s->GetAbsEnd().GetSamples(nullptr, 0))};
    }
    BOOL Trim() { return Run(new CCmdApplyTrimming); }
};

// A window one second into three seconds of audio: the first second and the last leave the
// audio event, the window keeps its place and the samples it plays are the file's.
TEST_F(ApplyTrimmingWaveTest, TheAudioOutsideTheWindowGoesAndTheWindowPlaysTheSameSamples) {
    CStream* s = TrimmedClip(AudioTrack(1, u"Ramp"), "ramp.wav", 3, 1, 2);
    SelectSamples(0, 4 * kTrimWaveRate);
    const auto sourceBytes = FileBytes();
    const TrimWavePlace before = PlaceOf(s);
    ASSERT_EQ(before, (TrimWavePlace{0, kTrimWaveRate, 2 * kTrimWaveRate}));
    ASSERT_EQ(Samples(ClipAt(s)), Ramp(0, 3 * kTrimWaveRate));

    ASSERT_TRUE(Trim());
    ASSERT_NE(ClipAt(s), nullptr);
    EXPECT_EQ(ClipAt(s)->GetLength(), kTrimWaveRate);
    EXPECT_EQ(PlaceOf(s), (TrimWavePlace{kTrimWaveRate, kTrimWaveRate, 2 * kTrimWaveRate}))
        << "the audio starts at the window start; the window stays where it was";
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(kTrimWaveRate, 2 * kTrimWaveRate))
        << "the window plays the file's second second, as before";
    EXPECT_EQ(FileBytes(), sourceBytes) << "the source file is read, never written";

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(ClipAt(s)->GetLength(), 3 * kTrimWaveRate);
    EXPECT_EQ(PlaceOf(s), before);
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(0, 3 * kTrimWaveRate));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(PlaceOf(s), (TrimWavePlace{kTrimWaveRate, kTrimWaveRate, 2 * kTrimWaveRate}));
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(kTrimWaveRate, 2 * kTrimWaveRate));
    EXPECT_EQ(FileBytes(), sourceBytes);
}

// A frozen clip is never cut, and neither is a clip whose audio is not selected, even on a
// selected track inside the range; the selected clip beside them is.
TEST_F(ApplyTrimmingWaveTest, FrozenClipsAndClipsNotSelectedStayWhole) {
    CStream* s = TrimmedClip(AudioTrack(1, u"Ramp"), "ramp.wav", 3, 1, 2);
    CStream* frozen = TrimmedClip(AudioTrack(2, u"Frozen"), "frozen.wav", 3, 1, 2);
    frozen->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);
    CTrack* third = AudioTrack(3, u"Unselected");
    Wave("other.wav", 1, 3 * kTrimWaveRate, TrimWaveValue);
    CStream* other = CStream::CreateStream(third, 0, CStream::kTrackStream);
    ASSERT_NE(other, nullptr);
    {
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(AudioDoc(), SourcePath("other.wav").c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        CEvent wave(*clip);
        wave.SetTime(AtSample(0));
        ASSERT_EQ(other->InsertEvent(0, wave), 1);
    }
    other->SetStart(AtSample(kTrimWaveRate));
    other->SetLength(AtSample(kTrimWaveRate), 0);
    selection->SelectTrackId(3, TRUE);
    SelectSamples(0, 4 * kTrimWaveRate);

    ASSERT_TRUE(Trim());
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(kTrimWaveRate, 2 * kTrimWaveRate));
    EXPECT_EQ(Samples(ClipAt(frozen)), Ramp(0, 3 * kTrimWaveRate));
    EXPECT_EQ(PlaceOf(frozen), (TrimWavePlace{0, kTrimWaveRate, 2 * kTrimWaveRate}));
    EXPECT_EQ(Samples(ClipAt(other)), Ramp(0, 3 * kTrimWaveRate));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(0, 3 * kTrimWaveRate));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(kTrimWaveRate, 2 * kTrimWaveRate));
    EXPECT_EQ(Samples(ClipAt(frozen)), Ramp(0, 3 * kTrimWaveRate));
}

// A window wholly past the end of its audio: nothing would be left to play, so the clip goes;
// undo brings it back with its audio.
TEST_F(ApplyTrimmingWaveTest, AWindowPastItsAudioDeletesTheClip) {
    CTrack* track = AudioTrack(1, u"Ramp");
    CStream* s = TrimmedClip(track, "ramp.wav", 1, 2, 3);
    const std::int32_t streams = track->GetStreamCount();
    SelectSamples(0, 4 * kTrimWaveRate);

    ASSERT_TRUE(Trim());
    EXPECT_EQ(track->GetStreamCount(), streams - 1);
    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(track->GetStreamCount(), streams);
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(0, kTrimWaveRate));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(track->GetStreamCount(), streams - 1);
}

}  // namespace
