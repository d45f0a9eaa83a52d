// The loop settings command through its entry points: refusals (no events, MIDI clips for the
// audio-only kinds, a slice index of -1, transposition past the limit), names by kind, and the
// changes undone and redone through the document's history with hint 15.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "model/streams/loop_marker_manager.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/clip_fixture.h"
#include "ui/commands/loop_remix.h"

namespace vexil_test {
namespace {

using EntryPoint = std::function<BOOL(CStream*, IProjectDocument*)>;

// The name serves failure messages and also picks entries by text in the MIDI refusal test, so
// both places must spell it alike.
struct NamedEntry {
    const char* name;
    EntryPoint run;
};

// Wraps the entry points in lambdas of one signature with their other arguments fixed. Slice and
// marker indexes are 0, not the -1 that is refused by itself, so a refusal points to the clip. An
// entry point left out of this list is not covered by the refusal tests that loop over it.
std::vector<NamedEntry> EveryEntryPoint() {
    return {
        {"InsertLoopMarker", [](CStream* s, IProjectDocument* d) { return InsertLoopMarker(s, 10, d); }},
        {"RemoveLoopMarker", [](CStream* s, IProjectDocument* d) { return RemoveLoopMarker(s, 0, d); }},
        {"DeleteLoopMarker", [](CStream* s, IProjectDocument* d) { return DeleteLoopMarker(s, 0, d); }},
        {"EditDeletedLoopMarker", [](CStream* s, IProjectDocument* d) { return EditDeletedLoopMarker(s, 0, d); }},
        {"MoveLoopMarker", [](CStream* s, IProjectDocument* d) { return MoveLoopMarker(s, 0, 10, d); }},
        {"PurgeLoopMarkers", [](CStream* s, IProjectDocument* d) { return PurgeLoopMarkers(s, d); }},
        {"ApplyLoopRemixSettings", [](CStream* s, IProjectDocument* d) { return ApplyLoopRemixSettings(s, TRUE, TRUE, d); }},
        {"SetLoopRemixEnabled", [](CStream* s, IProjectDocument* d) { return SetLoopRemixEnabled(s, TRUE, d); }},
        {"SetLoopRootNoteFlag", [](CStream* s, IProjectDocument* d) { return SetLoopRootNoteFlag(s, TRUE, d); }},
        {"SetLoopBeats", [](CStream* s, IProjectDocument* d) { return SetLoopBeats(s, 4, 120.0, d); }},
        {"SetLoopRootNote", [](CStream* s, IProjectDocument* d) { return SetLoopRootNote(s, 3, d); }},
        {"SetLoopTempo", [](CStream* s, IProjectDocument* d) { return SetLoopTempo(s, 100.0, d); }},
        {"ApplyLoopRemixToStream", [](CStream* s, IProjectDocument* d) { return ApplyLoopRemixToStream(s, 2.0, d); }},
        {"SetLoopSliceGain", [](CStream* s, IProjectDocument* d) { return SetLoopSliceGain(s, 0, 0.5f, d); }},
        {"SetLoopSlicePan", [](CStream* s, IProjectDocument* d) { return SetLoopSlicePan(s, 0, 0.2f, d); }},
        {"SetLoopSliceDetection", [](CStream* s, IProjectDocument* d) { return SetLoopSliceDetection(s, 3, 50, d); }},
        {"SetLoopSlicePitch", [](CStream* s, IProjectDocument* d) { return SetLoopSlicePitch(s, 0, 2, d); }},
        {"SetLoopSliceFine", [](CStream* s, IProjectDocument* d) { return SetLoopSliceFine(s, 0, 10.0, d); }},
        {"ApplyLoopSettings",
         [](CStream* s, IProjectDocument* d) {
             // A fresh record for each call, because the command writes into it: it fills in
             // bMidiClip, for example.
             LOOP_REMIX_SETTINGS settings;
             return ApplyLoopSettings(s, &settings, d);
         }},
    };
}

class LoopRemixTest : public ClipFixture {
protected:
    // A MIDI loop clip on track 1: notes every beat over 8 beats, window 0..7680 ticks.
    CStream* MidiLoop() {
        // The notes lie at 0, 960 and so on up to 6720, and eight beats of 960 ticks give the
        // length of 7680. Times are passed in units of 1/65536 tick, hence the factor. The loop
        // flag is set on the clip directly, not through a command, so the history is still empty
        // when a test begins its edits.
        CStream* s = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
        for (std::int32_t i = 0; i < 8; ++i) {
            CEvent note = NoteAt(i * 960);
            note.SetDuration(100);
            EXPECT_EQ(s->InsertEventAt(i, note), 1);
        }
        s->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{7680} * 65536), 0);
        EXPECT_NE(s->EnsureLoopRemix(), nullptr);
        s->GetLoopRemix()->SetLoopClip(TRUE);
        return s;
    }
    // Undo and redo move within the history without adding to it, so a step that is undone and
    // redone still counts once.
    std::int32_t Steps() { return document.history.GetCount(); }
};

TEST_F(LoopRemixTest, NamesByKind) {
    // The table covers kinds 0 to 20 and one value beyond each end. Kinds 6 and 7 have no name and
    // give 0, as do -1 and 21. Six kinds share 18293, and the ids do not follow the order of the
    // kinds (2 gives 18306, 3 gives 18305), so they cannot be worked out from the kind by an
    // offset.
    const struct {
        std::int32_t kind;
        std::uint32_t id;
    } cases[] = {{0, 18303}, {1, 18304}, {2, 18306}, {3, 18305}, {4, 18307}, {5, 18308}, {6, 0},
                 {7, 0},     {8, 18311}, {9, 18313}, {10, 18312}, {11, 18293}, {12, 18293}, {13, 18293},
                 {14, 18293}, {15, 17678}, {16, 17679}, {17, 18293}, {18, 17680}, {19, 17681}, {20, 18293},
                 {21, 0},    {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CCmdLoopRemix::NameId(c.kind), c.id) << c.kind;
}

TEST_F(LoopRemixTest, AClipWithoutEventsRefusesEveryEntryPoint) {
    // The stream exists but holds no events; the loop also passes a null stream, which must be
    // turned down in the same way and not crash.
    CStream* empty = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    for (const NamedEntry& entry : EveryEntryPoint()) {
        EXPECT_FALSE(entry.run(empty, &document)) << entry.name;
        EXPECT_FALSE(entry.run(nullptr, &document)) << entry.name;
    }
    EXPECT_EQ(Steps(), 0);
}

TEST_F(LoopRemixTest, AMidiClipRefusesTheMarkerRemixDetectionAndSliceKinds) {
    CStream* midi = MidiLoop();
    // These are 12 of the 19 entry points. The other seven are not run here, since being a MIDI
    // clip is no reason for them to refuse; beats and pitch, for instance, are applied to one in
    // the tests below.
    const std::vector<const char*> audioOnly = {"InsertLoopMarker",  "RemoveLoopMarker",      "DeleteLoopMarker",
                                                "EditDeletedLoopMarker", "MoveLoopMarker",    "PurgeLoopMarkers",
                                                "SetLoopRemixEnabled", "SetLoopSliceGain",    "SetLoopSlicePan",
                                                "SetLoopSliceDetection", "SetLoopSlicePitch", "SetLoopSliceFine"};
    for (const NamedEntry& entry : EveryEntryPoint())
        for (const char* name : audioOnly)
            if (std::string(entry.name) == name)
                EXPECT_FALSE(entry.run(midi, &document)) << name;
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(midi->GetEventCount(), 8);
}

TEST_F(LoopRemixTest, MidiTranspositionStopsAtTwentyFourSemitones) {
    CStream* midi = MidiLoop();
    // A shift of n semitones is the ratio 2^(n/12), so the limit of +24 is exactly 4.0. The two
    // values lie on either side of it: about 3.78 for +23 and about 4.24 for +25.
    const double up23 = std::pow(2.0, 23.0 / 12.0);
    const double up25 = std::pow(2.0, 25.0 / 12.0);
    midi->GetLoopRemix()->SetPitchRatio(4.0);  // +24
    // The clip is already at the limit, so holding the new value at 4.0 would change nothing; the
    // call fails and leaves no undo step.
    EXPECT_FALSE(ApplyLoopRemixToStream(midi, up25, &document)) << "+24 to +25 is refused";
    EXPECT_EQ(Steps(), 0);
    EXPECT_DOUBLE_EQ(midi->GetLoopRemix()->GetPitchRatio(), 4.0);

    // Set on the clip directly, so it adds no step. From here the same request still has one
    // semitone to gain and is applied, cut back to 4.0.
    midi->GetLoopRemix()->SetPitchRatio(up23);
    document.notices.clear();
    ASSERT_TRUE(ApplyLoopRemixToStream(midi, up25, &document)) << "+23 to +25 is applied";
    EXPECT_DOUBLE_EQ(midi->GetLoopRemix()->GetPitchRatio(), 4.0) << "and held at the ratio 4.0";
    ASSERT_EQ(Steps(), 1);
    // Drops the notices of the first run, so the hints checked below come from the undo alone.
    document.notices.clear();
    ASSERT_TRUE(document.history.Undo());
    EXPECT_DOUBLE_EQ(midi->GetLoopRemix()->GetPitchRatio(), up23);
    EXPECT_EQ(TrackHints(), (std::vector<std::intptr_t>{1, 1})) << "undo sends hint 15 with the track id";
    ASSERT_TRUE(document.history.Redo());
    EXPECT_DOUBLE_EQ(midi->GetLoopRemix()->GetPitchRatio(), 4.0);
    EXPECT_EQ(document.history.GetCount(), 1);
    // Built without a stream because only its name is wanted; the command is never run.
    CCmdLoopRemix named(nullptr, CCmdLoopRemix::SetPitch);
    EXPECT_EQ(named.GetName(), CString(u"Loop Properties"));
}

TEST_F(LoopRemixTest, SetBeatsOnAMidiClipDropsTheEventsBeyondTheLoop) {
    CStream* midi = MidiLoop();
    // Four beats of 960 ticks end at 3840. The notes at 0, 960, 1920 and 2880 stay, and those from
    // 3840 to 6720 are dropped, which leaves 4 of 8.
    ASSERT_TRUE(SetLoopBeats(midi, 4, 120.0, &document));
    EXPECT_EQ(midi->GetEventCount(), 4);
    EXPECT_EQ(midi->GetLoopRemix()->GetBeats(), 4u);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(midi->GetEventCount(), 8);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(midi->GetEventCount(), 4);
}

TEST_F(LoopRemixTest, SliceValuesNeedASliceAndUndo) {
    CStream* audio = AudioClip(1, 0, 44100);
    ASSERT_NE(audio->EnsureLoopRemix(), nullptr);
    audio->GetLoopRemix()->SetLoopClip(TRUE);
    // An index of -1 stands for no slice. The clip itself is fine, as the same call with slice 0
    // succeeds below, so the index alone causes the refusal.
    EXPECT_FALSE(SetLoopSliceGain(audio, -1, 0.5f, &document)) << "no slice";
    EXPECT_EQ(Steps(), 0);
    ASSERT_TRUE(SetLoopSliceGain(audio, 0, 0.5f, &document));
    EXPECT_FLOAT_EQ(audio->GetLoopRemix()->GetSliceGain(0), 0.5f);
    ASSERT_TRUE(document.history.Undo());
    // No gain was set before the command, so undo has to return to 1.0, the value a slice starts
    // with.
    EXPECT_FLOAT_EQ(audio->GetLoopRemix()->GetSliceGain(0), 1.0f);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_FLOAT_EQ(audio->GetLoopRemix()->GetSliceGain(0), 0.5f);
}

// An audio loop clip of four beats at 120 BPM (two seconds), without automatic markers.
CStream* LoopRemixAudioLoop(CStream* audio) {
    // Works on the clip directly, so the history gains no step and a test can count its own from
    // zero. The single event confirms that the loop starts uncut. EXPECT is used since a gtest
    // ASSERT cannot stand in a function that returns a value.
    CStreamLoopRemix* loop = audio->EnsureLoopRemix();
    EXPECT_NE(loop, nullptr);
    EXPECT_EQ(loop->MakeLoopClipByBeats(4), 1);
    EXPECT_EQ(audio->GetEventCount(), 1);
    return audio;
}

// Positions count from the start of the loop in the units of kBeatUTicks. Negating a deleted
// marker lets one list show both place and state, which works for positions other than 0.
std::vector<std::int64_t> LoopRemixMarkerPositions(CStream* s) {
    std::vector<std::int64_t> out;
    for (const CLoopMarkerManager::Marker& m : s->GetLoopRemix()->GetMarkerManager().GetMarkers())
        out.push_back(m.deleted ? -m.position : m.position);  // deleted ones negated
    return out;
}

// The lengths in samples of the clip's slices, in order.
std::vector<std::int32_t> LoopRemixSliceLengths(CStream* s) {
    // Expects audio events only, since GetAudioEvent is used without a check. With no gaps between
    // slices the lengths add up to the whole loop.
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
        out.push_back(s->GetEvent(i)->GetAudioEvent()->GetLength());
    return out;
}

// Each marker edit is one step that cuts the loop's audio again at the live markers; every
// step undone and redone in turn.
TEST_F(LoopRemixTest, MarkerEditsCutTheAudioLoopAndUndoStepByStep) {
    // At 120 BPM a beat lasts half a second, so it is half the sample rate: 22050 samples at 44100
    // Hz. Working it out from the project's rate keeps the expected lengths right at other rates.
    const std::int32_t beat = static_cast<std::int32_t>(seq->GetTimeServer()->GetSampleRate() / 2);
    CStream* audio = LoopRemixAudioLoop(AudioClip(1, 0, 4 * beat));
    constexpr std::int64_t kBeat = CStreamLoopRemix::kBeatUTicks;
    // Each row holds an edit and the state after it, so the rows depend on their order. In beats,
    // the slices go from 1+3 to 1+2+1 with the second marker. Moving the first marker from 1 to 2
    // gives 2+1+1, deleting the one at 3 gives 2+2, and removing the last one leaves 4.
    struct Step {
        const char* name;
        std::function<BOOL()> run;
        std::vector<std::int64_t> markers;
        std::vector<std::int32_t> slices;
    } const steps[] = {
        {"insert", [&] { return InsertLoopMarker(audio, kBeat, &document); }, {kBeat}, {beat, 3 * beat}},
        {"insert", [&] { return InsertLoopMarker(audio, 3 * kBeat, &document); }, {kBeat, 3 * kBeat},
         {beat, 2 * beat, beat}},
        {"move", [&] { return MoveLoopMarker(audio, 0, 2 * kBeat, &document); }, {2 * kBeat, 3 * kBeat},
         {2 * beat, beat, beat}},
        // A user marker flagged deleted has nothing to hold back: the merge drops it.
        {"delete", [&] { return DeleteLoopMarker(audio, 1, &document); }, {2 * kBeat}, {2 * beat, 2 * beat}},
        {"purge", [&] { return PurgeLoopMarkers(audio, &document); }, {2 * kBeat}, {2 * beat, 2 * beat}},
        {"remove", [&] { return RemoveLoopMarker(audio, 0, &document); }, {}, {4 * beat}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.run());
        EXPECT_EQ(LoopRemixMarkerPositions(audio), step.markers);
        EXPECT_EQ(LoopRemixSliceLengths(audio), step.slices);
    }
    // The purge finds no deleted marker left and changes neither list, yet it still counts as a
    // step of its own.
    ASSERT_EQ(Steps(), 6);
    // Counts down from 5 to 0; testing before the decrement keeps the unsigned index from
    // wrapping. Undoing step i must show the state after step i - 1, and for the first step the
    // uncut loop without markers.
    for (std::size_t i = std::size(steps); i-- > 0;) {
        SCOPED_TRACE(steps[i].name);
        ASSERT_TRUE(document.history.Undo());
        const std::vector<std::int64_t> before = i > 0 ? steps[i - 1].markers : std::vector<std::int64_t>{};
        const std::vector<std::int32_t> slices = i > 0 ? steps[i - 1].slices : std::vector<std::int32_t>{4 * beat};
        EXPECT_EQ(LoopRemixMarkerPositions(audio), before);
        EXPECT_EQ(LoopRemixSliceLengths(audio), slices);
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(LoopRemixMarkerPositions(audio), step.markers);
        EXPECT_EQ(LoopRemixSliceLengths(audio), step.slices);
    }
}

// Looping an audio clip of two seconds: a looping loop clip of four beats with the remix flag,
// sliced every half beat; off again gives the plain clip back. Remix on instead: a loop clip
// that does not loop, at the tempo estimated from its audio, in one slice.
TEST_F(LoopRemixTest, LoopingAndRemixOfAnAudioClipAndTheirUndo) {
    const std::int32_t beat = static_cast<std::int32_t>(seq->GetTimeServer()->GetSampleRate() / 2);
    CStream* audio = AudioClip(1, 0, 4 * beat);

    ASSERT_TRUE(ApplyLoopRemixSettings(audio, TRUE, TRUE, &document));
    CStreamLoopRemix* loop = audio->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsEnabled());
    EXPECT_TRUE(loop->IsLoopClip());
    EXPECT_EQ(loop->GetBeats(), 4u);
    EXPECT_EQ(loop->GetSliceGrid(), 4u);
    EXPECT_EQ(loop->GetTransientThreshold(), 90u);
    // Four beats cut at each half beat make 8 slices, 11025 samples each at 44100 Hz.
    EXPECT_EQ(LoopRemixSliceLengths(audio), std::vector<std::int32_t>(8, beat / 2));

    ASSERT_TRUE(ApplyLoopRemixSettings(audio, FALSE, TRUE, &document));
    // Passes whether the clip has lost its loop settings altogether or has kept them with the flag
    // off. For the same reason the pointer taken above is not used again but fetched anew after
    // each change.
    EXPECT_FALSE(audio->GetLoopRemix() && audio->GetLoopRemix()->IsLoopClip());
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{4 * beat}));

    // The first undo takes back the switching off, so the eight slices return; the second takes
    // back the switching on and leaves the plain clip.
    ASSERT_TRUE(document.history.Undo());
    ASSERT_NE(audio->GetLoopRemix(), nullptr);
    EXPECT_TRUE(audio->GetLoopRemix()->IsEnabled());
    EXPECT_EQ(LoopRemixSliceLengths(audio), std::vector<std::int32_t>(8, beat / 2));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(audio->GetLoopRemix() && audio->GetLoopRemix()->IsLoopClip());
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{4 * beat}));

    std::int32_t estimatedBeats = 0;
    double estimatedTempo = 0.0;
    // Taken while the clip is still plain, to compare with the tempo the command sets. The check
    // for a value above zero makes sure that there is a real estimate to compare with.
    audio->EstimateLoopBeats(&estimatedBeats, &estimatedTempo, 1);
    ASSERT_GT(estimatedTempo, 0.0);
    // Mind the names: this call makes the clip a loop clip but leaves IsEnabled false, while
    // ApplyLoopRemixSettings above set both. The flag that IsEnabled reads is the one for looping.
    ASSERT_TRUE(SetLoopRemixEnabled(audio, TRUE, &document));
    loop = audio->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsLoopClip());
    EXPECT_FALSE(loop->IsEnabled());
    EXPECT_DOUBLE_EQ(loop->GetNativeTempo(), estimatedTempo) << "the tempo the audio's length gives";
    EXPECT_EQ(loop->GetSliceGrid(), 0u);
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{4 * beat}));
    ASSERT_TRUE(SetLoopRemixEnabled(audio, FALSE, &document));
    EXPECT_FALSE(audio->GetLoopRemix()->IsLoopClip());
    ASSERT_TRUE(document.history.Undo());
    EXPECT_TRUE(audio->GetLoopRemix()->IsLoopClip());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_FALSE(audio->GetLoopRemix()->IsLoopClip());
}

// A clip whose audio no file gives a format for is refused by every audio kind, with nothing
// changed and no undo step.
TEST_F(LoopRemixTest, AnAudioClipWithoutAWaveFormatIsRefused) {
    const std::int32_t beat = static_cast<std::int32_t>(seq->GetTimeServer()->GetSampleRate() / 2);
    CStream* audio = AudioClip(1, 0, 4 * beat);
    // The cast relies on the fixture building its audio clips from FakeAudioEvent, whose switch
    // makes the audio report no format.
    static_cast<FakeAudioEvent*>(audio->GetEvent(0)->GetAudioEvent())->formatless = true;
    const std::int32_t steps = Steps();
    EXPECT_FALSE(ApplyLoopRemixSettings(audio, TRUE, TRUE, &document));
    EXPECT_FALSE(SetLoopRemixEnabled(audio, TRUE, &document));
    EXPECT_FALSE(audio->GetLoopRemix() && audio->GetLoopRemix()->IsLoopClip());
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{4 * beat}));
    EXPECT_EQ(Steps(), steps);

    // With the format back, the same call on the same clip succeeds and adds one step. So the
    // missing format alone caused the refusals, and they left nothing behind that would block a
    // later try.
    static_cast<FakeAudioEvent*>(audio->GetEvent(0)->GetAudioEvent())->formatless = false;
    EXPECT_TRUE(SetLoopRemixEnabled(audio, TRUE, &document));
    EXPECT_EQ(Steps(), steps + 1);
}

// Slice detection sets the grid and the transient sensitivity and cuts the loop at the grid.
TEST_F(LoopRemixTest, SliceDetectionCutsTheLoopAtTheGridAndUndoes) {
    const std::int32_t beat = static_cast<std::int32_t>(seq->GetTimeServer()->GetSampleRate() / 2);
    CStream* audio = LoopRemixAudioLoop(AudioClip(1, 0, 4 * beat));
    // Grid 3 puts a marker on each beat, so the four beats become four slices; grid 4 in the
    // looping test above cuts at half beats.
    ASSERT_TRUE(SetLoopSliceDetection(audio, 3, 40, &document));  // a marker every beat
    EXPECT_EQ(audio->GetLoopRemix()->GetSliceGrid(), 3u);
    EXPECT_EQ(audio->GetLoopRemix()->GetTransientThreshold(), 40u);
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{beat, beat, beat, beat}));
    ASSERT_TRUE(document.history.Undo());
    // Grid 0 means no cutting at the grid, which is how the helper left the loop, so the audio is
    // back in one piece.
    EXPECT_EQ(audio->GetLoopRemix()->GetSliceGrid(), 0u);
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{4 * beat}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(LoopRemixSliceLengths(audio), (std::vector<std::int32_t>{beat, beat, beat, beat}));
}

}  // namespace
}  // namespace vexil_test

namespace vexil_test {
namespace {

TEST_F(LoopRemixTest, LoopingOnTrimsAMidiClipToOneLoopWithItsEventsInPlace) {
    CStream* s = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    std::int32_t i = 0;
    for (std::int32_t tick : {0, 240, 960, 1920, 3000, 4000, 4500}) {
        CEvent note = NoteAt(tick);
        note.SetDuration(100);
        ASSERT_EQ(s->InsertEventAt(i++, note), 1);
    }
    ITimeConvert* converter = seq->GetTimeServer();
    // The visible window runs from 480 to 480 + 3840 = 4320. The notes at 0 and 240 lie before it
    // and the one at 4500 after it, so three of the seven are hidden content.
    s->SetStart(CXTime(converter, std::int64_t{480} * 65536));
    s->SetLength(CXTime(converter, std::int64_t{3840} * 65536), 0);
    // Static, so the lambda below can reach them without a capture. They outlive the test body,
    // which is why the count is set to 0 again before use, for instance when the tests are
    // repeated in one process.
    static int questions = 0;
    static bool answer = false;
    questions = 0;
    SetLoopHiddenContentQuestion([] {
        ++questions;
        return answer;
    });
    // Reads the clip's events back as whole ticks; the division drops the 1/65536 fractions.
    auto ticks = [s] {        std::vector<std::int32_t> out;
        for (std::int32_t k = 0; k < s->GetEventCount(); ++k) {
            std::int64_t at = 0;
            s->ReadEvent(k, &at);
            out.push_back(static_cast<std::int32_t>(at / 65536));
        }
        return out;
    };

    // The clip hides content: the question comes once; Cancel changes nothing.
    answer = false;
    EXPECT_FALSE(ApplyLoopRemixSettings(s, TRUE, FALSE, &document));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(ticks(), (std::vector<std::int32_t>{0, 240, 960, 1920, 3000, 4000, 4500}));

    answer = true;
    ASSERT_TRUE(ApplyLoopRemixSettings(s, TRUE, FALSE, &document));
    // One question for each run: the Cancel given before is not remembered, so the second try asks
    // again.
    EXPECT_EQ(questions, 2);
    // The hook is global, so it is taken out before other tests run. The redo at the end therefore
    // works without anybody to ask.
    SetLoopHiddenContentQuestion(nullptr);
    EXPECT_EQ(ticks(), (std::vector<std::int32_t>{960, 1920, 3000, 4000}));
    // The hidden front is really cut off: the start goes to 0 and the offset takes over the 480,
    // so the clip still begins at 480 and the kept notes stay at their ticks.
    EXPECT_EQ(s->GetAbsOffset().GetTicks64(), std::int64_t{480} * 65536);
    EXPECT_EQ(s->GetStart().GetTicks64(), 0);
    EXPECT_EQ(s->GetLength().GetTicks64(), std::int64_t{3840} * 65536) << "exactly one loop of four beats";
    ASSERT_NE(s->GetLoopRemix(), nullptr);
    EXPECT_TRUE(s->GetLoopRemix()->IsLoopClip());

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(ticks(), (std::vector<std::int32_t>{0, 240, 960, 1920, 3000, 4000, 4500}));
    EXPECT_EQ(s->GetAbsStart().GetTicks64(), std::int64_t{480} * 65536);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(ticks(), (std::vector<std::int32_t>{960, 1920, 3000, 4000}));
}

}  // namespace
}  // namespace vexil_test

#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"

namespace vexil_test {
namespace {

// Saves the project to memory so that two states can be compared byte by byte, which also catches
// differences in saved data that a test does not query one by one.
std::vector<std::uint8_t> LoopRemixProjectBytes(CSeq* seq) {
    CMemStreamFile file;
    EXPECT_EQ(SaveToFile(seq, &file), CSeq::kFileResultSuccess);
    return file.GetBytes();
}

// The whole record turning looping on for a MIDI clip: the clip is fitted to the record's four
// beats, renamed and moved; the project saved after redo is the one saved after the first run.
TEST_F(LoopRemixTest, AWholeRecordLoopsAMidiClipAndSavesTheSameAfterRedo) {
    CStream* s = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    std::int32_t i = 0;
    for (std::int32_t tick : {0, 960, 1920, 3000, 4000, 4500}) {
        CEvent note = NoteAt(tick);
        note.SetDuration(100);
        ASSERT_EQ(s->InsertEventAt(i++, note), 1);
    }
    // The clip is 4800 ticks long, five beats, while the record below asks for four. The loop thus
    // ends at 3840, and the notes at 4000 and 4500 fall away, leaving 4 of 6.
    s->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{4800} * 65536), 0);
    const std::vector<std::uint8_t> before = LoopRemixProjectBytes(seq);
    // Only the fields this edit needs are set; the others keep the defaults of the record. The
    // clip start is given in 1/65536 ticks, like the lengths.
    LOOP_REMIX_SETTINGS r;
    r.bLoop = 1;
    r.nBeats = 4;
    r.dPitchRatio = 1.0;
    r.strName = CString(u"Riff");
    r.tClipStart = std::int64_t{960} * 65536;
    ASSERT_TRUE(ApplyLoopSettings(s, &r, &document));
    // The test never sets this field; the command fills it in from the clip, so the caller's
    // record is changed by the call.
    EXPECT_EQ(r.bMidiClip, 1);
    // Shared by the first run and the redo, so both must meet the same conditions. A failed ASSERT
    // in here leaves only the lambda, and the test goes on after it.
    auto looped = [&] {
        EXPECT_EQ(s->GetEventCount(), 4) << "the notes from the fourth beat on are gone";
        EXPECT_EQ(s->GetLength().GetTicks64(), std::int64_t{3840} * 65536);
        EXPECT_EQ(s->GetAbsStart().GetTicks64(), std::int64_t{960} * 65536);
        EXPECT_EQ(s->GetName(), CString(u"Riff"));
        ASSERT_NE(s->GetLoopRemix(), nullptr);
        EXPECT_TRUE(s->GetLoopRemix()->IsEnabled());
    };
    looped();
    const std::vector<std::uint8_t> afterRun = LoopRemixProjectBytes(seq);
    // Shows that the edit reaches the saved bytes at all; without this, the two equal comparisons
    // below would prove little.
    EXPECT_FALSE(afterRun == before);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(s->GetEventCount(), 6);
    EXPECT_TRUE(LoopRemixProjectBytes(seq) == before);
    ASSERT_TRUE(document.history.Redo());
    looped();
    EXPECT_TRUE(LoopRemixProjectBytes(seq) == afterRun) << "saved after redo as after the first run";
}

}  // namespace
}  // namespace vexil_test
