// Loop clips: the pitch arithmetic, the per-slice values kept in the audio
// events, and turning a stream into a loop clip and back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

constexpr std::int64_t kLcBeat = CStreamLoopRemix::kBeatUTicks;

// The cast gives null for an event that is not fake audio, and callers use the result at once, so
// i must name an audio event.
FakeAudioEvent* LcAudio(CStream* s, std::int32_t i) {
    return dynamic_cast<FakeAudioEvent*>(s->GetData()->GetEventPtr(i)->GetAudioEvent());
}

class LoopClipTest : public ::testing::Test {
protected:
    // The streams are destroyed in the destructor's body, while the track, bridge and project they
    // were made with still exist.
    ~LoopClipTest() override {
        for (CStream* s : owned)
            CStream::DestroyStream(s);
    }
    // A stream with an audio event of `frames` at each of the given beats.
    CStream* AudioAtBeats(std::initializer_list<std::int64_t> beats, std::int32_t frames = 100) {
        CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        for (std::int64_t beat : beats) {
            CEvent e{FakeAudioEvent(frames)};
            e.SetTickValue(beat * kLcBeat);
            // Each event is appended at the end whatever its time, so the beats must be given in
            // ascending order.
            EXPECT_EQ(s->GetData()->InsertEvents(s->GetEventCount(), e, 1, false), 1);
        }
        return s;
    }

    FakeProject project;
    FakeSeqAudBridge bridge;
    // Takes the addresses of the project and the bridge, so it is declared after them and
    // destroyed before them.
    FakeStreamTrack track{&project, &bridge};
    std::vector<CStream*> owned;
};

// A ratio is 2 to the power of semitones / 12, with the cents as hundredths of a semitone. For
// 2^(7.3/12) that gives 7 semitones and 30 cents; below 1 both parts are negative, as -2.25 gives
// -2 and -25.
TEST(LoopClipPitchTest, RatiosSplitIntoSemitonesAndCents) {
    struct Case {
        double ratio;
        std::int32_t semitones;
        double cents;
    } const cases[] = {
        {1.0, 0, 0.0},
        {std::pow(2.0, 7.3 / 12), 7, 30.0},
        {std::pow(2.0, -2.25 / 12), -2, -25.0},
        {std::pow(2.0, 24.4 / 12), 24, 40.0},
        // Beyond two octaves the cents pin to the edge.
        {std::pow(2.0, 30.0 / 12), 24, 50.0},
        {std::pow(2.0, -30.0 / 12), -24, -50.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CStreamLoopRemix::RatioToSemitones(c.ratio), c.semitones) << c.ratio;
        EXPECT_NEAR(CStreamLoopRemix::RatioToCents(c.ratio), c.cents, 1e-9) << c.ratio;
    }
    EXPECT_NEAR(CStreamLoopRemix::RatioFromParts(7, 30.0), std::pow(2.0, 7.3 / 12), 1e-12);
    // Semitones are held to 24 either way, so 30 gives 2^(24/12) = 4 and -30 gives 0.25.
    EXPECT_EQ(CStreamLoopRemix::RatioFromParts(30, 0.0), 4.0);
    EXPECT_EQ(CStreamLoopRemix::RatioFromParts(-30, 0.0), 0.25);
    EXPECT_NEAR(CStreamLoopRemix::MaxSliceGain(), 3.981, 0.001);
}

// Semitones and cents are not set here, only the ratio, and both getters must follow it. A new
// remix starts at zero for both.
TEST_F(LoopClipTest, TheClipsPitchIsReadFromItsRatio) {
    CStreamLoopRemix* r = AudioAtBeats({})->EnsureLoopRemix();
    EXPECT_EQ(r->GetPitchSemitones(), 0);
    EXPECT_EQ(r->GetPitchCents(), 0.0);
    r->SetPitchRatio(std::pow(2.0, 7.3 / 12));
    EXPECT_EQ(r->GetPitchSemitones(), 7);
    EXPECT_NEAR(r->GetPitchCents(), 30.0, 1e-9);
}

TEST_F(LoopClipTest, AllRepetitionsOfASliceChangeTogether) {
    // 16 audio events, 8 per loop of 8 beats: slice 3 is events 3 and 11.
    CStream* s = AudioAtBeats({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetEnabled(1);
    // Eight beats with one event a beat make eight slices per loop, so the 16 events hold the loop
    // twice.
    r->SetBeats(8);
    r->SetSliceGain(3, 0.5f, true);
    EXPECT_EQ(LcAudio(s, 3)->gain, 1.0f);  // not a loop clip: nothing changes
    // The event's own gain is 1.0 at this point. The getter answers 0 because the stream is not a
    // loop clip yet.
    EXPECT_EQ(r->GetSliceGain(0), 0.0f);
    r->SetLoopClip(1);
    ASSERT_EQ(r->GetSlicesPerLoop(true), 8);
    // With the flag the change goes to every event whose index equals 3 modulo 8, here 3 and 11,
    // and to no other.
    r->SetSliceGain(3, 0.5f, true);
    for (std::int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(LcAudio(s, i)->gain, i == 3 || i == 11 ? 0.5f : 1.0f) << i;
    EXPECT_EQ(r->GetSliceGain(11), 0.5f);

    // Without the flag only the event itself; with it, only slices of a loop.
    r->SetSlicePan(12, 0.25f, false);
    EXPECT_EQ(LcAudio(s, 12)->pan, 0.25f);
    EXPECT_EQ(LcAudio(s, 4)->pan, 0.5f);
    // Slice 12 is not within the first loop's 0 to 7, so a change meant for all repetitions is
    // ignored and the 0.25 stays.
    r->SetSlicePan(12, 0.75f, true);
    EXPECT_EQ(LcAudio(s, 12)->pan, 0.25f);
    // The events are 0 to 15. Writes just outside either end are dropped, and reads there answer
    // 0.
    r->SetSliceGain(16, 0.1f, false);
    r->SetSliceGain(-1, 0.1f, false);
    EXPECT_EQ(r->GetSliceGain(16), 0.0f);
    EXPECT_EQ(r->GetSliceGain(-1), 0.0f);

    // Out-of-range values are clamped rather than refused: 10 becomes the maximum gain of about
    // 3.981 but a pan of 1, and -1 becomes 0 for both.
    struct Clamp {
        float in, gain, pan;
    } const clamps[] = {{10.0f, CStreamLoopRemix::MaxSliceGain(), 1.0f},
                        {-1.0f, 0.0f, 0.0f},
                        {0.75f, 0.75f, 0.75f}};
    for (const Clamp& c : clamps) {
        r->SetSliceGain(0, c.in, false);
        r->SetSlicePan(0, c.in, false);
        EXPECT_EQ(r->GetSliceGain(0), c.gain) << c.in;
        EXPECT_EQ(r->GetSlicePan(0), c.pan) << c.in;
    }
}

TEST_F(LoopClipTest, SemitonesAndCentsCombineIntoTheSlicesRatio) {
    CStream* s = AudioAtBeats({0, 1});
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetLoopClip(1);
    // Slice setters refuse values outside 24 semitones or 50 cents, whereas RatioFromParts clamps
    // semitones. All three calls must leave the pitch at exactly 1.
    r->SetSliceSemitones(0, 30, false);
    r->SetSliceSemitones(0, -25, false);
    r->SetSliceCents(0, 50.5, false);
    EXPECT_EQ(LcAudio(s, 0)->pitch, 1.0);  // out of range: no change
    r->SetSliceSemitones(0, 5, false);
    r->SetSliceCents(0, 20.0, false);
    EXPECT_EQ(r->GetSliceSemitones(0), 5);
    EXPECT_NEAR(r->GetSliceCents(0), 20.0, 1e-9);
    // 5 semitones and 20 cents make 5.2 semitones, so one stored ratio carries both parts.
    EXPECT_NEAR(r->GetSlicePitchRatio(0), std::pow(2.0, 5.2 / 12), 1e-12);
    // Semitones keep the cents already there.
    r->SetSliceSemitones(0, -3, false);
    EXPECT_NEAR(r->GetSliceCents(0), 20.0, 1e-9);
    // -3 semitones with 20 cents is -2.8 semitones, which has to read back as -3 and +20, not as
    // -2 and -80.
    EXPECT_EQ(r->GetSliceSemitones(0), -3);
    EXPECT_EQ(LcAudio(s, 1)->pitch, 1.0);
}

TEST_F(LoopClipTest, ALoopOfFourBeatsIsFourBeatsLongAtAnyTempo) {
    // 88,200 samples last two seconds at 44,100 Hz: two beats at 60 BPM and four at 120. The
    // length must come from the beat count and not from the audio.
    CStream* s = AudioAtBeats({0}, 88200);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetEnabled(1);
    r->SetBeats(4);
    for (double tempo : {60.0, 120.0, 173.5}) {
        r->SetNativeTempo(tempo);
        // 0x3C00000 is 62,914,560 ticks, one beat, so the result is the same for every tempo.
        EXPECT_EQ(r->GetEffectiveLength(), 4 * 0x3C00000) << tempo;
    }
}

TEST_F(LoopClipTest, MakingALoopClipByBeatsMeasuresTheAudiosTempo) {
    CStream* s = AudioAtBeats({0}, 88200);  // two seconds at 44,100 Hz
    LcAudio(s, 0)->transients = {{1000, 90.0f}, {30000, 40.0f}};
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    // Set away from 1 beforehand to show that making the clip resets the pitch ratio.
    r->SetPitchRatio(2.0);
    ASSERT_EQ(r->MakeLoopClipByBeats(4), 1);
    // Four beats in two seconds are two beats a second, which is 120 BPM.
    EXPECT_DOUBLE_EQ(r->GetNativeTempo(), 120.0);
    EXPECT_EQ(r->IsEnabled(), 1);
    EXPECT_EQ(r->IsLoopClip(), 1);
    EXPECT_EQ(r->HasNoAudio(), 0);
    EXPECT_EQ(r->GetBeats(), 4u);
    EXPECT_EQ(r->GetPitchRatio(), 1.0);
    EXPECT_EQ(s->GetClipPtr()->GetLoopClipMirror(), 1);
    EXPECT_TRUE(s->GetStart().IsTickForm());
    // The length is converted with the absolute start as its origin, since a time span may cover a
    // different number of ticks depending on where it begins.
    const CXTime absStart = s->GetAbsStart();
    EXPECT_EQ(s->GetLength().GetTicks64(&absStart), 4 * kLcBeat);

    // The settings went into the audio event, which now plays in loop form.
    const FakeAudioEvent* a = LcAudio(s, 0);
    EXPECT_TRUE(a->loop.loopClip);
    EXPECT_TRUE(a->loop.looping);
    EXPECT_EQ(a->loop.beats, 4u);
    EXPECT_DOUBLE_EQ(a->loop.tempo, 120.0);
    EXPECT_EQ(a->loop.clipPitch, 1.0);
    // The scale is ticks per sample, about 2853.27. Times 88,200 samples it gives 251,658,240
    // ticks, exactly four beats.
    EXPECT_DOUBLE_EQ(a->scale, 120.0 * 1048576.0 / 44100.0);
    EXPECT_TRUE(a->IsInLoopForm());
    EXPECT_DOUBLE_EQ(r->GetTimeScale(), a->scale);

    // The transients were set on the audio event only, so finding them here shows that making the
    // clip copies them into the remix.
    EXPECT_EQ(r->Transients(),
              (std::vector<CStreamLoopRemix::Transient>{{1000, 90.0f}, {30000, 40.0f}}));
    // 1/15 second at 120 BPM.
    EXPECT_NEAR(r->GetMarkerManager().GetMinimumGap(), 8388608, 1);
    EXPECT_EQ(bridge.loopClipChanges, std::vector<CStream*>{s});

    // A loop clip stays as it is.
    EXPECT_EQ(r->MakeLoopClipByBeats(8), 1);
    EXPECT_EQ(r->MakeLoopClipByTempo(90.0), 1);
    EXPECT_EQ(r->GetBeats(), 4u);
    EXPECT_DOUBLE_EQ(r->GetNativeTempo(), 120.0);
}

TEST_F(LoopClipTest, RemovingTheLoopFormJoinsTheSlicesIntoSecondsAgain) {
    CStream* s = AudioAtBeats({0}, 88200);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetSliceGrid(3);  // a slice a beat
    ASSERT_EQ(r->MakeLoopClipByBeats(4), 1);
    // Cuts the audio at the three grid markers, which gives the removal something to join.
    r->GetMarkerManager().Reslice(1);
    ASSERT_EQ(s->GetAudioEventCount(), 4);

    ASSERT_EQ(r->RemoveLoopClip(), 1);
    EXPECT_EQ(r->IsLoopClip(), 0);
    EXPECT_EQ(r->IsEnabled(), 0);
    EXPECT_EQ(s->GetClipPtr()->GetLoopClipMirror(), 0);
    ASSERT_EQ(s->GetAudioEventCount(), 1);
    const FakeAudioEvent* a = LcAudio(s, 0);
    // The four slices of 22,050 samples follow one another in the file, so they join back into the
    // original 88,200 from offset 0.
    EXPECT_EQ(a->length, 88200);
    EXPECT_EQ(a->fileOffset, 0);
    EXPECT_FALSE(a->IsInLoopForm());
    // Start and length go back from ticks to a form that does not follow the tempo, with the same
    // span in samples as the audio had.
    EXPECT_FALSE(s->GetStart().IsTickForm());
    EXPECT_FALSE(s->GetLength().IsTickForm());
    const CXTime absStart = s->GetAbsStart();
    EXPECT_EQ(s->GetLength().GetSamples(&absStart, 44100), 88200);
    EXPECT_EQ(s->GetStart().GetSamples(nullptr, 44100), 0);
    EXPECT_EQ(r->RemoveLooping(), 1);  // nothing left to remove
}

TEST_F(LoopClipTest, SettingTheTempoKeepsTheAbsoluteStart) {
    CStream* s = AudioAtBeats({0}, 88200);
    // The offset puts the stream away from zero, so that a change of start can be told apart from
    // a change of absolute position.
    s->SetOffset(CXTime(s->GetConverter(), 8 * kLcBeat));
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    ASSERT_EQ(r->MakeLoopClipByTempo(120.0), 1);
    // Making a clip by tempo sets only the tempo: the clip is not enabled and its beat count stays
    // 0, unlike with MakeLoopClipByBeats.
    EXPECT_EQ(r->IsEnabled(), 0);
    EXPECT_EQ(r->GetBeats(), 0u);
    // The qualified call runs the base class's SetStart directly, without going through any
    // override in CStream.
    s->CBaseSeqCont::SetStart(CXTime(s->GetConverter(), kLcBeat));
    s->SetLength(CXTime(s->GetConverter(), 2 * kLcBeat), 0);
    const std::int64_t absStart = s->GetAbsStart().GetTicks64();

    ASSERT_EQ(r->SetTempo(240.0), 1);
    EXPECT_DOUBLE_EQ(r->GetNativeTempo(), 240.0);
    const CXTime origin(s->GetAbsOffset());
    // Doubling the tempo doubles the ticks of the same stretch of audio: the start goes from one
    // beat to two and the length from two to four.
    EXPECT_EQ(s->GetStart().GetTicks64(&origin), 2 * kLcBeat);
    const CXTime newStart = s->GetAbsStart();
    EXPECT_EQ(s->GetLength().GetTicks64(&newStart), 4 * kLcBeat);
    // The absolute start was 8 + 1 = 9 beats. With a start of 2 the offset has to drop to 7 to
    // keep it there.
    EXPECT_EQ(newStart.GetTicks64(), absStart);
    EXPECT_DOUBLE_EQ(LcAudio(s, 0)->scale, 240.0 * 1048576.0 / 44100.0);
}

TEST_F(LoopClipTest, NewBeatsAndTempoResliceTheAudioAndSetTheLength) {
    CStream* s = AudioAtBeats({0}, 88200);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    r->SetSliceGrid(3);
    ASSERT_EQ(r->MakeLoopClipByBeats(4), 1);
    r->GetMarkerManager().Reslice(1);
    ASSERT_EQ(s->GetAudioEventCount(), 4);
    // Eight beats of grid over four beats of audio: only markers inside the
    // audio cut it.
    ASSERT_EQ(r->SetBeatsAndTempo(8, 120.0), 1);
    EXPECT_EQ(r->GetBeats(), 8u);
    // An eight-beat grid has markers at beats 1 to 7, but the audio ends at beat 4. Only those at
    // 1, 2 and 3 cut it, so there are still four events.
    EXPECT_EQ(r->GetMarkerManager().GetMarkerCount(), 7);
    EXPECT_EQ(s->GetAudioEventCount(), 4);
    const CXTime absStart = s->GetAbsStart();
    // The length follows the new beat count, even though that is twice as long as the audio.
    EXPECT_EQ(s->GetLength().GetTicks64(&absStart), 8 * kLcBeat);
    EXPECT_EQ(LcAudio(s, 0)->loop.beats, 8u);
}

// With only a note in the stream there is no audio to measure, so the tempo comes from the fake
// project. The bridge hears nothing of the change either.
TEST_F(LoopClipTest, AMidiLoopTakesTheProjectsTempo) {
    CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    owned.push_back(s);
    ASSERT_EQ(s->GetData()->InsertEvents(0, NoteAt(0), 1, false), 1);
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    ASSERT_EQ(r->MakeLoopClipByBeats(2), 1);
    EXPECT_EQ(r->HasNoAudio(), 1);
    EXPECT_DOUBLE_EQ(r->GetNativeTempo(), 100.0);
    EXPECT_TRUE(bridge.loopClipChanges.empty());
    // Slice work does nothing without audio.
    EXPECT_EQ(r->JoinSlices(), 0);
    EXPECT_EQ(r->FindSliceAtSample(0, 0, nullptr, nullptr), -1);
    ASSERT_EQ(r->RemoveLooping(), 1);
    // The flag belongs to the loop settings. Removing them clears it, although no audio was ever
    // added.
    EXPECT_EQ(r->HasNoAudio(), 0);
}

TEST_F(LoopClipTest, SlicesThatNoLongerContinueAreJoinedByLength) {
    CStream* s = AudioAtBeats({0, 1, 2}, 1000);
    // The file offsets run on from slice to slice, so the different source set below is all that
    // keeps the slices from joining as one recording.
    LcAudio(s, 1)->fileOffset = 1000;
    LcAudio(s, 2)->fileOffset = 2000;
    LcAudio(s, 1)->source = 7;  // another recording: the slices do not join
    CStreamLoopRemix* r = s->EnsureLoopRemix();
    ASSERT_EQ(r->JoinSlices(), 1);
    ASSERT_EQ(s->GetAudioEventCount(), 1);
    // The join still leaves a single event: the first slice stretched to the summed length of 3 *
    // 1000 samples.
    EXPECT_EQ(LcAudio(s, 0)->length, 3000);
}

}  // namespace
}  // namespace vexil_test
