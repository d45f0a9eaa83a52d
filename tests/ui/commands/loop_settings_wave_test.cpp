// A whole loop settings record on clips of real wave files: looping turned on with the clip's
// name, attribute words and place in one step; the clip's own values on a clip whose loop form
// stays; the loop's values on a loop clip; each undone and redone through the document's history.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/loop_remix.h"

namespace {

constexpr std::int32_t kLoopWaveRate = 44100;
// The audio's beat: the file holds four beats at 120 BPM, the project runs at 100 BPM.
constexpr std::int32_t kLoopWaveBeat = kLoopWaveRate / 2;
constexpr std::int64_t kLoopWaveTick = 65536;

std::int32_t LoopWaveValue(std::int64_t i) { return static_cast<std::int32_t>(i % 30000) - 15000; }

class LoopSettingsWaveTest : public aud_cmd_test::AudCommandFixture {
protected:
    // Two seconds (four beats) of a ramp in a mono wave file, as a plain clip at sample 0.
    CStream* RampClip() {
        Wave("loop.wav", 1, 4 * kLoopWaveBeat, LoopWaveValue);
        return Clip(AudioTrack(1, u"Loop"), "loop.wav");
    }
    static std::vector<std::int16_t> Ramp(std::int64_t from, std::int64_t to) {
        std::vector<std::int16_t> out;
        for (std::int64_t i = from; i < to; ++i)
            out.push_back(static_cast<std::int16_t>(LoopWaveValue(i)));
        return out;
    }
    // What the record's clip fields set, read back from the clip.
    struct LoopWaveClipState {
        std::u16string name;
        std::int32_t attr1, attr2;
        std::int64_t startTicks;
        std::int64_t endTicks;
        std::uint32_t clipValue;
        bool operator==(const LoopWaveClipState&) const = default;
        friend void PrintTo(const LoopWaveClipState& c, std::ostream* os) {
            *os << '"' << std::string(c.name.begin(), c.name.end()) << "\" " << c.attr1 << ' ' << c.attr2
                << " start " << c.startTicks << " end " << c.endTicks << " value " << c.clipValue;
        }
    };
    static LoopWaveClipState StateOf(CStream* s) {
        return {std::u16string(s->GetName().GetString()),
                s->GetDataAttribute(),
                s->GetDataAttribute2(),
                s->GetAbsStart().GetTicks64() / kLoopWaveTick,
                s->GetAbsEnd().GetTicks64() / kLoopWaveTick,
                s->GetClipPtr() ? s->GetClipPtr()->GetClipValue() : 0xFFFFFFFFu};
    }
    static std::vector<std::int32_t> SliceLengths(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            out.push_back(ClipAt(s, i)->GetLength());
        return out;
    }
    static LOOP_REMIX_SETTINGS Record(const char16_t* name, std::int64_t startTicks, std::int64_t lengthTicks) {
        LOOP_REMIX_SETTINGS r;
        r.strName = CString(name);
        r.nAttr1 = 5;
        r.nAttr2 = 7;
        r.tClipStart = startTicks * kLoopWaveTick;
        r.tClipLength = lengthTicks * kLoopWaveTick;
        r.nClipValue = 9;
        r.dPitchRatio = 1.0;
        r.dTempo = 120.0;
        return r;
    }
};

// Looping on from a whole record: a four-beat loop sliced every half beat (each slice playing
// the file's samples at its place), renamed and moved a measure later. The loop was rebuilt, so
// the record's length and clip value are not taken.
TEST_F(LoopSettingsWaveTest, LoopingOnWithTheClipFieldsIsOneStep) {
    CStream* s = RampClip();
    s->SetName(CString(u"Ramp"));
    s->GetClipPtr()->SetClipValue(3);
    const LoopWaveClipState before = StateOf(s);
    ASSERT_EQ(before, (LoopWaveClipState{u"Ramp", -1, -1, 0, 3200, 3})) << "two seconds at 100 BPM";

    LOOP_REMIX_SETTINGS r = Record(u"Drums", 1920, 960);
    r.bLoop = 1;
    r.bRemix = 1;
    r.nBeats = 4;
    ASSERT_TRUE(ApplyLoopSettings(s, &r, &document));
    EXPECT_EQ(r.bMidiClip, 0);
    ASSERT_EQ(document.history.GetCount(), 1);
    auto looped = [&] {
        CStreamLoopRemix* loop = s->GetLoopRemix();
        ASSERT_NE(loop, nullptr);
        EXPECT_TRUE(loop->IsEnabled());
        EXPECT_TRUE(loop->IsLoopClip());
        EXPECT_EQ(loop->GetBeats(), 4u);
        EXPECT_EQ(loop->GetSliceGrid(), 4u);
        EXPECT_EQ(loop->GetTransientThreshold(), 80u);
        EXPECT_EQ(SliceLengths(s), std::vector<std::int32_t>(8, kLoopWaveBeat / 2));
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            EXPECT_EQ(Samples(ClipAt(s, i)), Ramp(i * kLoopWaveBeat / 2, (i + 1) * kLoopWaveBeat / 2)) << i;
        EXPECT_EQ(StateOf(s), (LoopWaveClipState{u"Drums", 5, 7, 1920, 1920 + 3840, 3}))
            << "moved to the record's start, its loop length kept, the clip value not taken";
    };
    looped();

    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(s->GetLoopRemix() && s->GetLoopRemix()->IsLoopClip());
    EXPECT_EQ(SliceLengths(s), (std::vector<std::int32_t>{4 * kLoopWaveBeat}));
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(0, 4 * kLoopWaveBeat));
    EXPECT_EQ(StateOf(s), before);
    ASSERT_TRUE(document.history.Redo());
    looped();
}

// A plain clip that stays plain takes every clip field: name, attribute words, start, length and
// the clip value; its audio stays one event of the whole file.
TEST_F(LoopSettingsWaveTest, APlainClipTakesItsLengthAndClipValue) {
    CStream* s = RampClip();
    const LoopWaveClipState before = StateOf(s);
    LOOP_REMIX_SETTINGS r = Record(u"Short", 960, 960);
    ASSERT_TRUE(ApplyLoopSettings(s, &r, &document));
    const LoopWaveClipState after{u"Short", 5, 7, 960, 1920, 9};
    EXPECT_EQ(StateOf(s), after) << "960 ticks later and 960 ticks long";
    EXPECT_EQ(s->GetLoopRemix() && s->GetLoopRemix()->IsLoopClip(), false);
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(0, 4 * kLoopWaveBeat));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(StateOf(s), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(StateOf(s), after);
    EXPECT_EQ(document.history.GetCount(), 1);
}

// On a loop clip the record's values go into the loop: beats (a length change, so the record's
// length is not taken), root note and its flag, and the pitch.
TEST_F(LoopSettingsWaveTest, ALoopClipTakesTheLoopValues) {
    CStream* s = RampClip();
    ASSERT_NE(s->EnsureLoopRemix(), nullptr);
    ASSERT_EQ(s->GetLoopRemix()->MakeLoopClipByBeats(4), 1);
    const LoopWaveClipState before = StateOf(s);

    LOOP_REMIX_SETTINGS r = Record(u"Longer", 0, 960);
    r.bLoop = 1;
    r.bRemix = 1;
    r.nBeats = 8;
    r.bRootNoteSet = 1;
    r.nRootNote = 3;
    r.dPitchRatio = 2.0;
    ASSERT_TRUE(ApplyLoopSettings(s, &r, &document));
    auto changed = [&] {
        CStreamLoopRemix* loop = s->GetLoopRemix();
        EXPECT_EQ(loop->GetBeats(), 8u);
        EXPECT_EQ(loop->GetRootNote(), 3u);
        EXPECT_TRUE(loop->GetFollowPitch());
        EXPECT_DOUBLE_EQ(loop->GetPitchRatio(), 2.0);
        EXPECT_EQ(StateOf(s).name, u"Longer");
        EXPECT_EQ(StateOf(s).clipValue, 0u) << "a length change keeps the clip value";
        EXPECT_EQ(StateOf(s).endTicks, 8 * 960) << "eight beats long, not the record's length";
    };
    changed();
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(s->GetLoopRemix()->GetBeats(), 4u);
    EXPECT_EQ(s->GetLoopRemix()->GetRootNote(), 0u);
    EXPECT_DOUBLE_EQ(s->GetLoopRemix()->GetPitchRatio(), 1.0);
    EXPECT_EQ(StateOf(s), before);
    ASSERT_TRUE(document.history.Redo());
    changed();
}

// A record that asks for a loop of no beats, or a remix at no tempo, is refused with nothing
// changed; a MIDI clip is told so in the caller's record and is never made a remix.
TEST_F(LoopSettingsWaveTest, RefusedRecordsAndAMidiClip) {
    CStream* s = RampClip();
    const LoopWaveClipState before = StateOf(s);
    LOOP_REMIX_SETTINGS noBeats = Record(u"X", 0, 960);
    noBeats.bLoop = 1;
    EXPECT_FALSE(ApplyLoopSettings(s, &noBeats, &document));
    LOOP_REMIX_SETTINGS noTempo = Record(u"X", 0, 960);
    noTempo.bRemix = 1;
    noTempo.dTempo = 0.0;
    EXPECT_FALSE(ApplyLoopSettings(s, &noTempo, &document));
    EXPECT_FALSE(ApplyLoopSettings(s, nullptr, &document));
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(StateOf(s), before);

    CStream* midi = CStream::CreateStream(AudioTrack(2, u"Notes"), 0, CStream::kTrackStream);
    CEvent note = vexil_test::NoteAt(0);
    note.SetDuration(100);
    ASSERT_EQ(midi->InsertEventAt(0, note), 1);
    midi->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{1920} * kLoopWaveTick), 0);
    LOOP_REMIX_SETTINGS r = Record(u"Notes", -1, -1);
    r.bRemix = 1;
    ASSERT_TRUE(ApplyLoopSettings(midi, &r, &document));
    EXPECT_EQ(r.bMidiClip, 1);
    EXPECT_FALSE(midi->GetLoopRemix() && midi->GetLoopRemix()->IsLoopClip());
    EXPECT_EQ(midi->GetAbsStart().GetTicks64(), 0) << "an unset start leaves the clip where it is";
    EXPECT_EQ(midi->GetName(), CString(u"Notes"));
}

}  // namespace

namespace {

// Looping off and remix on by whole records, each a rebuild (so the record's length is not taken),
// each one undo step: the loop clip becomes the plain clip of the whole file again, then a remix
// at the record's tempo in one slice.
TEST_F(LoopSettingsWaveTest, LoopingOffAndRemixOnByWholeRecords) {
    CStream* s = RampClip();
    ASSERT_NE(s->EnsureLoopRemix(), nullptr);
    ASSERT_EQ(s->GetLoopRemix()->MakeLoopClipByBeats(4), 1);

    LOOP_REMIX_SETTINGS off = Record(u"Plain", 0, 960);
    ASSERT_TRUE(ApplyLoopSettings(s, &off, &document));
    EXPECT_FALSE(s->GetLoopRemix()->IsLoopClip());
    EXPECT_FALSE(s->GetLoopRemix()->IsEnabled());
    EXPECT_EQ(Samples(ClipAt(s)), Ramp(0, 4 * kLoopWaveBeat));
    EXPECT_EQ(StateOf(s), (LoopWaveClipState{u"Plain", 5, 7, 0, 3200, 0})) << "two seconds again";

    LOOP_REMIX_SETTINGS remix = Record(u"Remix", 0, 960);
    remix.bRemix = 1;
    remix.dTempo = 100.0;
    ASSERT_TRUE(ApplyLoopSettings(s, &remix, &document));
    CStreamLoopRemix* loop = s->GetLoopRemix();
    EXPECT_TRUE(loop->IsLoopClip());
    EXPECT_FALSE(loop->IsEnabled());
    EXPECT_DOUBLE_EQ(loop->GetNativeTempo(), 100.0);
    EXPECT_EQ(loop->GetSliceGrid(), 0u);
    EXPECT_EQ(loop->GetTransientThreshold(), 90u);
    EXPECT_EQ(SliceLengths(s), (std::vector<std::int32_t>{4 * kLoopWaveBeat}));
    EXPECT_EQ(StateOf(s).clipValue, 0u);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(s->GetLoopRemix()->IsLoopClip());
    EXPECT_EQ(StateOf(s).name, u"Plain");
    ASSERT_TRUE(document.history.Undo());
    EXPECT_TRUE(s->GetLoopRemix()->IsEnabled());
    EXPECT_EQ(s->GetLoopRemix()->GetBeats(), 4u);
    ASSERT_TRUE(document.history.Redo());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_DOUBLE_EQ(s->GetLoopRemix()->GetNativeTempo(), 100.0);
    EXPECT_EQ(StateOf(s).name, u"Remix");
}

}  // namespace
