// Transposing the selected notes: chromatic offsets folded into the key range by octaves,
// diatonic steps under the key signature in force, the spelling flags cleared, groove clips'
// pitch ratios, the dialog and script entries, and undo and redo through the journal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/seq/seq.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/meter_map.h"
#include "platform/ui/dialog.h"
#include "tests/ui/commands/cancelling_edit_prompts.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/edit_prompts.h"

namespace {

using vexil_test::NumberScript;
using vexil_test::ProcessNote;
using vexil_test::ScriptCall;

// Answers the transpose dialog with a prepared choice and remembers what it was told.
class ScriptedTransposePrompt final : public vexil_test::CancellingEditPrompts {
public:
    // The prepared choice is copied out whatever the answer is. A cancelled run that leaves the
    // notes alone therefore shows that the command obeyed the answer, since it did receive an
    // offset it could have applied.
    std::intptr_t RunTranspose(BOOL holdsAudio, TransposeChoice* out) override {
        ++runs;
        toldAudio = holdsAudio;
        *out = choice;
        return answer;
    }
    // The dialog's values as a script leaves them.
    void KeepTransposeChoice(const TransposeChoice& values) override {
        // Only three of the choice's fields are recorded, in the order offset, diatonic, audio.
        // The audio method and shift have to be checked through the command's getters instead.
        kept.push_back({values.offset, values.diatonic, values.audio});
    }
    std::vector<std::vector<std::int32_t>> kept;
    TransposeChoice choice;
    // Stays as set for later runs in the same test, so a test that has switched to IDCANCEL must
    // set IDOK again before it expects an accepted dialog.
    std::intptr_t answer = IDOK;
    int runs = 0;
    BOOL toldAudio = FALSE;
};

class TransposeCommandTest : public vexil_test::ProcessCommandsFixture {
protected:
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        SetEditCommandPrompts(&prompt);
    }
    void TearDown() override {
        // The registration holds the address of a member of this fixture, so it is withdrawn
        // before the fixture is destroyed. Otherwise a command in a later test could call a prompt
        // that no longer exists.
        SetEditCommandPrompts(nullptr);
        ProcessCommandsFixture::TearDown();
    }
    // Gives the keys of the notes alone, in the order Read returns them. Aftertouch and controller
    // events in the same stream do not appear, so positions in this list can differ from event
    // indexes in the stream.
    std::vector<std::int32_t> Keys(CStream* stream) {
        std::vector<std::int32_t> keys;
        for (const ProcessNote& n : Read(stream))
            keys.push_back(n.key);
        return keys;
    }
    void SetKeySignature(std::int32_t key) {
        CMeterEntry entry;
        entry.key = key;
        // A failed ASSERT returns from this helper only, not from the test. Callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE so that they stop too.
        ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, entry, true));
    }
    // An audio track 8 with one clip of audio over 0..3840.
    CStream* AudioStream() {
        AddTracks({8});
        Track(8)->SetOutputPort(-1);
        CStream* audio = CStream::CreateStream(Track(8), 0, CStream::kTrackStream);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
        // macros.
        EXPECT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
        audio->SetStart(Ticks(0));
        audio->SetLength(Ticks(3840), 0);
        return audio;
    }
    // Builds a 3840-tick clip with one note and sets both things a ratio change depends on: the
    // pitch-following switch, which is on here, and a known starting ratio.
    CStream* GrooveClip(double ratio) {
        CStream* stream = Notes({{0, 480, 60, 64}}, 3840);
        CStreamLoopRemix* loop = stream->EnsureLoopRemix();
        EXPECT_NE(loop, nullptr);
        loop->SetFollowPitch(TRUE);
        loop->SetPitchRatio(ratio);
        return stream;
    }

    ScriptedTransposePrompt prompt;
    NumberScript script;
};

// A result outside 0..127 moves by whole octaves until it fits, so the note name survives where
// clamping would lose it. For example 127 + 127 = 254, less eleven octaves (132), gives 122, and 0
// - 127 = -127, plus eleven octaves, gives 5.
TEST_F(TransposeCommandTest, ChromaticOffsetsFoldIntoTheKeyRangeByOctaves) {
    const struct {
        std::int32_t key, offset, expected;
    } cases[] = {
        {60, 5, 65},   {120, 12, 120}, {0, -1, 11},  {0, -127, 5},  {127, 1, 116},
        {116, 12, 116}, {127, 127, 122}, {5, -12, 5}, {11, -12, 11}, {0, -12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " by " << c.offset);
        EXPECT_EQ(CCmdTranspose::TransposeKey(c.key, c.offset, FALSE, 0, 0), c.expected);
    }
}

// A step counts letters of the scale and the signature then supplies the accidental. In D major E
// plus one step is F sharp, 64 to 66, while the natural F at 65, outside the scale, still counts
// as an F and goes by G to A, 69. In the last case D less 20 steps is an E, which folds up to 4,
// the lowest E in range.
TEST_F(TransposeCommandTest, DiatonicStepsFollowTheKeySignature) {
    const struct {
        const char* what;
        std::int32_t keySignature, key, steps, expected;
    } cases[] = {
        {"C major: C up a third", 0, 60, 2, 64},
        {"C major: B up to the D above", 0, 59, 2, 62},
        {"C major: down a step from C", 0, 60, -1, 59},
        {"D major: E up one lands on F sharp", 2, 64, 1, 66},
        {"D major: B up one lands on C sharp", 2, 71, 1, 73},
        {"D major: a natural F still lands on A", 2, 65, 2, 69},
        {"F major: A up one lands on B flat", -1, 69, 1, 70},
        {"far below the range the letter moves up by octaves", 0, 2, -20, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CCmdTranspose::TransposeKey(c.key, c.steps, TRUE, c.keySignature, 0), c.expected);
    }
}

TEST_F(TransposeCommandTest, TheCommandMovesNotesAndAftertouchClearsSpellingAndUndoes) {
    CStream* stream = Notes({{0, 480, 60, 100}, {960, 480, 127, 64}});
    // The insertions keep the stream in tick order: note at 0, aftertouch at 480, controller at
    // 500, note at 960. The checks by event index below rely on it.
    CEvent aftertouch(CEvent::KEYAFT);
    aftertouch.SetTick(480);
    aftertouch.SetKey(10);
    ASSERT_TRUE(stream->InsertEventAt(1, aftertouch));
    CEvent control(CEvent::CONTROL);
    // The controller must come through unchanged: its number 7 is no key, and adding the offset to
    // it would turn it into another controller.
    control.SetTick(500);
    control.SetControlNumber(7);
    ASSERT_TRUE(stream->InsertEventAt(2, control));
    // Both spelling flags set on the first note.
    CEvent spelled = *stream->GetEvent(0);
    spelled.SetNoteFlags(3);
    stream->SetEventAt(0, spelled);
    SelectAll({stream}, 0, 3840);

    auto* command = new CCmdTranspose(5, FALSE);
    // The command is run by hand and pushed afterwards, so the history's Undo has to reverse a Do
    // that it did not start itself.
    ASSERT_TRUE(command->Do(selection.get()));
    document.history.Push(command);
    // 127 + 5 = 132 lies above the range and folds down an octave to 120.
    EXPECT_EQ(Keys(stream), (std::vector<std::int32_t>{65, 120}));
    EXPECT_EQ(stream->GetEvent(1)->GetKey(), 15) << "key aftertouch moves too";
    EXPECT_EQ(stream->GetEvent(2)->GetControlNumber(), 7);
    EXPECT_EQ(stream->GetEvent(0)->GetNoteFlags(), 0) << "the spelling flags are cleared";
    EXPECT_EQ(stream->GetEvent(0)->GetVelocity(), 100);

    ASSERT_TRUE(document.history.Undo());
    // Undo must restore stored values and not subtract the offset: 120 - 5 would give 115 instead
    // of 127, and the cleared spelling flags could not be worked out again.
    EXPECT_EQ(Keys(stream), (std::vector<std::int32_t>{60, 127}));
    EXPECT_EQ(stream->GetEvent(0)->GetNoteFlags(), 3);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Keys(stream), (std::vector<std::int32_t>{65, 120}));
}

// The notes are chosen so that the signature shows. With two sharps E and B go up a step to F
// sharp and C sharp, 66 and 73; without sharps they would reach 65 and 72.
TEST_F(TransposeCommandTest, DiatonicCommandReadsTheKeyInForceAtEachNote) {
    ASSERT_NO_FATAL_FAILURE(SetKeySignature(2));
    CStream* stream = Notes({{0, 480, 64}, {960, 480, 71}});
    SelectAll({stream}, 0, 3840);
    CCmdTranspose command(1, TRUE);
    ASSERT_TRUE(command.Do(selection.get()));
    EXPECT_EQ(Keys(stream), (std::vector<std::int32_t>{66, 73}));
}

// The ratio is two to the power of offset / 12, held within 0.25..4.0. An offset of 30 would give
// about 5.66 and stops at 4.0. It is not folded by octaves as keys are, which would give about
// 2.83.
TEST_F(TransposeCommandTest, GrooveClipsChangeTheirRatioOnlyFromTheNoteInspector) {
    const struct {
        std::int32_t offset;
        double expected;
    } cases[] = {{12, 2.0}, {30, 4.0}, {-12, 0.5}, {-127, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // The clip from the previous round is still in the project, so it is deselected before the
        // next one is made.
        selection->SelectNone();
        CStream* stream = GrooveClip(1.0);
        SelectAll({stream}, 0, 3840);
        CCmdTranspose command(c.offset, FALSE);
        // The third argument is what lets groove clips change; the second concerns audio.
        ASSERT_TRUE(command.TransposeSelection(selection.get(), FALSE, TRUE));
        ASSERT_NE(stream->GetLoopRemix(), nullptr);
        EXPECT_NEAR(stream->GetLoopRemix()->GetPitchRatio(), c.expected, 1e-9);
        ASSERT_TRUE(command.Undo());
        EXPECT_NEAR(stream->GetLoopRemix()->GetPitchRatio(), 1.0, 1e-9);
    }
    // A clip without the pitch-following switch, and one not wholly selected, keep their ratio.
    selection->SelectNone();
    CStream* plain = GrooveClip(1.0);
    plain->GetLoopRemix()->SetFollowPitch(FALSE);
    CStream* partly = GrooveClip(1.0);
    SelectAll({plain}, 0, 3840);
    // Only one event and the range 0..100 of a 3840-tick clip are selected, so the clip does not
    // count as wholly selected.
    selection->SelectEvent(partly, 0);
    selection->SetFromThru(Ticks(0), Ticks(100));
    CCmdTranspose command(12, FALSE);
    // Leaving the ratios alone is no failure: the run still reports success.
    ASSERT_TRUE(command.TransposeSelection(selection.get(), TRUE, TRUE));
    EXPECT_DOUBLE_EQ(plain->GetLoopRemix()->GetPitchRatio(), 1.0);
    EXPECT_DOUBLE_EQ(partly->GetLoopRemix()->GetPitchRatio(), 1.0);
}

TEST_F(TransposeCommandTest, OnlyTheAudioOptionHandsAudioToTheStretchService) {
    vexil_test::FakeAudioEventLayer audioLayer;
    CStream* audio = AudioStream();
    CStream* notes = Notes({{0, 480, 60}});
    SelectAll({audio, notes}, 0, 3840);
    std::int32_t count = 0;
    EXPECT_TRUE(SelectionContainsAudio(selection.get(), &count));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(SelectionContainsAudio(selection.get(), nullptr));

    // The note inspector never processes audio, whatever its second argument: the project has no
    // audio document in which a batch edit could begin, and the run still succeeds.
    CCmdTranspose inspector(2, FALSE);
    ASSERT_TRUE(inspector.TransposeSelection(selection.get(), TRUE, FALSE));
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{62}));
    ASSERT_TRUE(inspector.Undo());

    // A script run with the audio switch on needs the batch edit, which cannot begin here.
    auto call = ScriptCall({2, 0, 1});
    CCmdTranspose scripted(0, FALSE);
    // The three values are offset, diatonic and audio, and they replace the zero offset given to
    // the constructor.
    scripted.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
    EXPECT_TRUE(scripted.TransposesAudio());
    EXPECT_FALSE(scripted.IsDone());
    // The notes were selected as well, yet they stay at 60: when the audio part cannot start, the
    // note part is not applied either.
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{60}));
}

TEST_F(TransposeCommandTest, TheDialogsChoiceIsTakenAndAudioRulesOutDiatonic) {
    CStream* notes = Notes({{0, 480, 60}});
    SelectAll({notes}, 0, 3840);
    prompt.choice.offset = 5;
    prompt.choice.diatonic = FALSE;
    prompt.choice.method = 5;
    prompt.choice.shift = -1.0;
    CCmdTranspose command(0, FALSE);
    ASSERT_TRUE(command.RunInteractive(selection.get()));
    EXPECT_FALSE(prompt.toldAudio);
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{65}));
    EXPECT_EQ(command.GetAudioMethod(), 5);
    EXPECT_DOUBLE_EQ(command.GetAudioShift().Get(), -1.0);
    EXPECT_FALSE(command.ChangesGrooveClips());
    // A negative shift -n stands for the factor 1/n and a positive one for itself, so -2.0 gives
    // 0.5 and 2.0 gives 2.0.
    EXPECT_DOUBLE_EQ(AudioShiftFactor(-2.0), 0.5);
    EXPECT_DOUBLE_EQ(AudioShiftFactor(2.0), 2.0);

    // Cancel: not done, nothing changed.
    prompt.answer = IDCANCEL;
    CCmdTranspose cancelled(0, FALSE);
    // The prompt still hands over an offset of 5, which would have moved the note from 65 to 70.
    EXPECT_FALSE(cancelled.RunInteractive(selection.get()));
    EXPECT_FALSE(cancelled.IsDone());
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{65}));

    // With audio selected the dialog hears of it, and a diatonic answer is taken as chromatic.
    vexil_test::FakeAudioEventLayer audioLayer;
    CStream* audio = AudioStream();
    // The earlier note clip is still selected, since nothing deselects it. That is why its note
    // moves in this run too.
    SelectAll({audio}, 0, 3840);
    prompt.answer = IDOK;
    prompt.choice.offset = 2;
    prompt.choice.diatonic = TRUE;
    CCmdTranspose withAudio(0, FALSE);
    ASSERT_TRUE(withAudio.RunInteractive(selection.get()));
    EXPECT_TRUE(prompt.toldAudio);
    EXPECT_FALSE(withAudio.IsDiatonic());
    // From F at 65, two semitones reach 67 while two scale steps would reach A at 69, so the
    // result tells the two readings apart.
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{67})) << "two semitones, not two steps";

    // Without a registered dialog the command cannot ask and is not done.
    SetEditCommandPrompts(nullptr);
    CCmdTranspose unasked(0, FALSE);
    EXPECT_FALSE(unasked.RunInteractive(selection.get()));
}

TEST_F(TransposeCommandTest, ScriptFormsTakeTwoOrThreeValues) {
    CStream* notes = Notes({{0, 480, 60}});
    SelectAll({notes}, 0, 3840);
    // With two values the audio switch counts as off, and the dialog is left with a 0 in its
    // place.
    auto two = ScriptCall({-3, 0});
    CCmdTranspose chromatic(0, FALSE);
    const CScriptValue result =
        chromatic.RunFromScript(selection.get(), static_cast<std::int32_t>(two.size()), two.data(), &script);
    EXPECT_EQ(result.type, CScriptValue::kNil);
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{57}));
    EXPECT_FALSE(chromatic.TransposesAudio());

    auto three = ScriptCall({2, 1, 0});
    CCmdTranspose diatonic(0, FALSE);
    diatonic.RunFromScript(selection.get(), static_cast<std::int32_t>(three.size()), three.data(), &script);
    EXPECT_TRUE(diatonic.IsDiatonic());
    // The first script left the note at 57, an A. Two steps go by B to C, 60, where two semitones
    // would have given 59.
    EXPECT_EQ(Keys(notes), (std::vector<std::int32_t>{60})) << "A up two steps is C";
    EXPECT_EQ(diatonic.GetAudioMethod(), 0);
    // A script carries no audio method or shift, so the command ends up with method 0 and a shift
    // of 1.0.
    EXPECT_DOUBLE_EQ(diatonic.GetAudioShift().Get(), 1.0);
    // Each script's values were left in the dialog: offset, diatonic, audio.
    EXPECT_EQ(prompt.kept, (std::vector<std::vector<std::int32_t>>{{-3, 0, 0}, {2, 1, 0}}));
    EXPECT_EQ(prompt.runs, 0) << "no dialog was shown";
}

}  // namespace
