// The clip properties change on the model: what the gathering walk finds common to the selected
// clips, the beats estimate of an audio clip, the apply walk as one undo step, the exact
// exchange of undo and redo, and the loop path through the loop-remix command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_history.h"
#include "tests/ui/commands/clip_fixture.h"
#include "ui/views/clips/clip_props.h"

namespace vexil_test {
namespace {

// Positions carry 16 fraction bits below the tick, so a quarter of 960 ticks is 62,914,560. The
// 64-bit type matters, since 35 quarters would already overflow 32 bits.
constexpr std::int64_t kQuarter = std::int64_t{960} << 16;

class ClipPropsTest : public ClipFixture {
protected:
    std::int32_t Rate() { return seq->GetTimeServer()->GetSampleRate(); }
    // A master record gathered over the streams, each selected.
    std::unique_ptr<CClipProperties> Gathered(std::initializer_list<CStream*> streams) {
        // The selection is added to and not cleared, so a test that gathers more than once has to
        // call SelectNone in between.
        for (CStream* s : streams)
            selection->SelectStream(s);
        auto master = std::make_unique<CClipProperties>(nullptr, nullptr, 0xFFFFFFFFu, 0, 0, 0, FALSE, 0xFFFFFFFFu);
        master->Gather(selection.get());
        return master;
    }
    std::int32_t Offset(CStream* s) {
        // The start value of -1 keeps a failed call from looking like a real offset of 0. EXPECT
        // is used because gtest's ASSERT macros cannot return from a function with a result.
        std::int32_t offset = -1;
        EXPECT_EQ(s->GetClipPtr()->GetStartOffsetSamples(&offset), S_OK);
        return offset;
    }
    // Builds a clip one quarter long with notes at ticks 0 and 480, then moves it so that it
    // starts at the given tick.
    CStream* MidiClip(std::int32_t track, std::int32_t tick) {
        CStream* s = StreamWithNotes(Track(track), {0, 480});
        s->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{960} << 16), 0);
        // The tick is widened before the shift, as a 32-bit shift would overflow from tick 32768
        // on.
        s->MoveAbsStartTo(CXTime(seq->GetTimeServer(), std::int64_t{tick} << 16));
        return s;
    }
};

TEST_F(ClipPropsTest, OneClipAgreesOnEverythingAndCountsItsLinkedCopies) {
    CStream* clip = AudioClip(1, 1000, 3 * Rate());
    // Shared clones are what the linked count finds. Three clips share the content here, and the
    // expected 2 leaves out the selected one.
    ASSERT_NE(clip->Clone(Track(2), CStream::kCloneShared, 1, nullptr), nullptr);
    ASSERT_NE(clip->Clone(Track(3), CStream::kCloneShared, 1, nullptr), nullptr);
    clip->SetName(CString(u"Drums"));
    auto m = Gathered({clip});
    EXPECT_EQ(m->m_pFirstStream, clip);
    for (BOOL flag : {m->m_bSingleClip, m->m_bSameStart, m->m_bSameLength, m->m_bApplyName, m->m_bApplyStart,
                      m->m_bApplyColors, m->m_bApplyMute, m->m_bLoopEligible})
        EXPECT_TRUE(flag);
    // Length is the exception: the clips agree on it, yet its apply flag stays off after
    // gathering.
    EXPECT_FALSE(m->m_bApplyLength);
    EXPECT_FALSE(m->m_bMuteMixed);
    EXPECT_EQ(m->m_nLinkedClips, 2);
    EXPECT_EQ(m->m_strName.str(), u"Drums");
    // A 3-second audio clip: 6 half-seconds, log2 6 + 0.5 = 3.08, so 2^3 beats at 160 a minute.
    EXPECT_EQ(m->m_nBeats, 8);
    // Three seconds are 0.05 minutes, and 8 beats over 0.05 minutes make 160.
    EXPECT_NEAR(m->m_dTempo, 160.0, 1e-9);
    EXPECT_DOUBLE_EQ(m->m_dSampleRate, Rate());
}

TEST_F(ClipPropsTest, SeveralClipsAgreeOnlyWhereTheirValuesDo) {
    struct Case {
        const char16_t* second;
        bool muteSecond;
        std::int32_t secondTick;
        bool sameName, sameMute, sameStart;
    } cases[] = {
        {u"LEAD", false, 0, true, true, true},     // names differing only in case agree
        {u"Bass", true, 0, false, false, true},
        {u"lead", false, 960, true, true, false},
    };
    for (const Case& c : cases) {
        // The name is narrowed one character at a time, which works because the names in the table
        // are plain ASCII.
        SCOPED_TRACE(std::string(c.second, c.second + std::char_traits<char16_t>::length(c.second)));
        // Without this, the clips of the previous round would be gathered along with the new pair.
        selection->SelectNone();
        CStream* a = MidiClip(1, 0);
        CStream* b = MidiClip(2, c.secondTick);
        a->SetName(CString(u"Lead"));
        b->SetName(CString(c.second));
        if (c.muteSecond)
            b->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
        auto m = Gathered({a, b});
        EXPECT_FALSE(m->m_bSingleClip);
        EXPECT_EQ(m->m_nLinkedClips, 0);
        EXPECT_EQ(m->m_bApplyName != FALSE, c.sameName);
        EXPECT_EQ(m->m_bApplyMute != FALSE, c.sameMute);
        // Mixed is the reverse of agreement: with one clip muted and the other not, the mute is
        // marked mixed and is not applied.
        EXPECT_EQ(m->m_bMuteMixed != FALSE, !c.sameMute);
        EXPECT_EQ(m->m_bApplyStart != FALSE, c.sameStart);
        EXPECT_EQ(m->m_bSameStart != FALSE, c.sameStart);
        EXPECT_FALSE(m->m_bLoopEligible) << "MIDI clips take no loop settings here";
        EXPECT_EQ(m->m_strName.str(), u"Lead") << "the first clip's name stands";
    }
}

// Only the first colours decide whether colours apply. Both are 0x112233 here, so the differing
// second colours do not stop it, and the second clip takes 0x0000AA over its own 0x00BB00.
TEST_F(ClipPropsTest, CommonFirstColoursApplyTheFirstClipsSecondColourToAll) {
    CStream* a = MidiClip(1, 0);
    CStream* b = MidiClip(2, 0);
    a->SetDataAttribute(0x112233);
    b->SetDataAttribute(0x112233);
    a->SetDataAttribute2(0x0000AA);
    b->SetDataAttribute2(0x00BB00);
    auto m = Gathered({a, b});
    EXPECT_TRUE(m->m_bApplyColors);
    ASSERT_EQ(m->Apply(selection.get()), 1);
    EXPECT_EQ(b->GetDataAttribute2(), 0x0000AA);
    EXPECT_EQ(a->GetDataAttribute2(), 0x0000AA);
    EXPECT_EQ(document.history.GetCount(), 1);
    document.history.Undo();
    EXPECT_EQ(b->GetDataAttribute2(), 0x00BB00);
}

TEST_F(ClipPropsTest, AnEmptySelectionStillRecordsOneEmptyStep) {
    auto m = Gathered({});
    EXPECT_EQ(m->m_pFirstStream, nullptr);
    EXPECT_FALSE(m->m_bSingleClip);
    // The result is 1 even with nothing to change, so it does not tell a caller that a clip was
    // touched.
    EXPECT_EQ(m->Apply(selection.get()), 1);
    EXPECT_EQ(document.history.GetCount(), 1);
}

TEST_F(ClipPropsTest, BeatsEstimateKeepsBetweenOneAndAThousandTwentyFour) {
    struct Case {
        double seconds;
        // Two seconds are 4 half-seconds, log2 4 + 0.5 = 2.5, so 2^2 = 4 beats. 513 seconds reach
        // 1024 by the rule itself, while 100000 seconds would give 2^18 and are held at the upper
        // limit.
        std::int32_t beats;
    } cases[] = {{3.0, 8}, {2.0, 4}, {0.2, 1}, {0.01, 1}, {513.0, 1024}, {100000.0, 1024}};
    for (const Case& c : cases) {
        std::int32_t beats = 0;
        double tempo = 0.0;
        CClipProperties::EstimateBeats(static_cast<std::int64_t>(c.seconds * 44100), 44100.0, &beats, &tempo);
        EXPECT_EQ(beats, c.beats) << c.seconds;
        // The tempo follows the limited beat count: 0.01 seconds with 1 beat gives 6000 a minute,
        // and 100000 seconds with 1024 beats gives 0.6144.
        EXPECT_NEAR(tempo, c.beats / (c.seconds / 60.0), 1e-6) << c.seconds;
    }
}

TEST_F(ClipPropsTest, UndoAndRedoExchangeEveryValueExactly) {
    CStream* clip = AudioClip(1, 0, 4 * Rate());
    // The clip starts one second into its audio and is muted.
    ASSERT_EQ(clip->GetClipPtr()->SetStartOffsetSamples(Rate()), S_OK);
    clip->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    clip->SetName(CString(u"Take"));
    clip->SetDataAttribute(0x010203);
    clip->SetDataAttribute2(-1);
    const std::int64_t start = clip->GetAbsStart().GetTicks64();
    const std::int64_t length = clip->GetLength().GetTicks64();

    // Gathering comes after the clip is set up, so the record holds the old values and the lines
    // below overwrite only what should change. The mute is left as gathered.
    auto m = Gathered({clip});
    ASSERT_EQ(Offset(clip), Rate());
    m->m_strName = CString(u"Keeper");
    m->m_nColor1 = 0x0A0B0C;
    m->m_nColor2 = 0x0D0E0F;
    // The start is an absolute position and not a distance to move: four quarters, or 3840 ticks,
    // after the old one.
    m->m_llStart = start + 4 * kQuarter;
    // The offset needs its flag set by hand, while those for name, start, colours and mute come on
    // when a single clip is gathered.
    m->m_bApplyAudioOffset = TRUE;
    m->m_nAudioOffset = Rate() / 2;
    ASSERT_EQ(m->Apply(selection.get()), 1);

    auto expectNew = [&] {
        EXPECT_EQ(clip->GetName().str(), u"Keeper");
        EXPECT_EQ(clip->GetDataAttribute(), 0x0A0B0C);
        EXPECT_EQ(clip->GetDataAttribute2(), 0x0D0E0F);
        EXPECT_EQ(clip->GetAbsStart().GetTicks64(), start + 4 * kQuarter);
        EXPECT_EQ(Offset(clip), Rate() / 2);
        EXPECT_TRUE(Muted(clip));
    };
    auto expectOld = [&] {
        EXPECT_EQ(clip->GetName().str(), u"Take");
        EXPECT_EQ(clip->GetDataAttribute(), 0x010203);
        EXPECT_EQ(clip->GetDataAttribute2(), -1);
        EXPECT_EQ(clip->GetAbsStart().GetTicks64(), start);
        EXPECT_EQ(Offset(clip), Rate());
        EXPECT_EQ(clip->GetLength().GetTicks64(), length);
        EXPECT_TRUE(Muted(clip)) << "the unchanged mute is written back too";
    };
    expectNew();
    EXPECT_FALSE(TrackHints().empty()) << "the clip's track hears of the change";
    ASSERT_TRUE(document.history.Undo());
    expectOld();
    ASSERT_TRUE(document.history.Redo());
    expectNew();
    // The second undo matters: it fails if redo did not put the old values back into the record
    // while writing the new ones.
    ASSERT_TRUE(document.history.Undo());
    expectOld();
}

TEST_F(ClipPropsTest, TheAudioStartOffsetOfAClip) {
    CStream* clip = AudioClip(1, 44100, 2 * Rate());
    CClip* c = clip->GetClipPtr();
    EXPECT_EQ(c->GetStartOffsetSamples(nullptr), E_POINTER);
    EXPECT_EQ(Offset(clip), 0);
    // Setting the offset it already has succeeds without a change, which S_FALSE tells apart from
    // S_OK.
    EXPECT_EQ(c->SetStartOffsetSamples(0), S_FALSE);
    const std::int64_t length = clip->GetLength().GetTicks64();
    std::int32_t eventStart = 0;
    clip->GetEventSamples(0, &eventStart, nullptr);
    // This is one sample past the lowest offset tried against the event's position: for an event
    // at sample 44100 the argument is -44101, and it is refused.
    EXPECT_EQ(c->SetStartOffsetSamples(-eventStart - 1), E_INVALIDARG);
    EXPECT_EQ(c->SetStartOffsetSamples(100), S_OK);
    EXPECT_EQ(Offset(clip), 100);
    std::int32_t after = 0;
    clip->GetEventSamples(0, &after, nullptr);
    EXPECT_EQ(after, eventStart) << "the audio keeps its place";
    EXPECT_EQ(clip->GetLength().GetTicks64(), length);

    CStream* midi = MidiClip(2, 0);
    // A MIDI clip has no audio to offset, so the setter fails instead of ignoring the value.
    EXPECT_EQ(midi->GetClipPtr()->SetStartOffsetSamples(10), E_FAIL);
}

TEST_F(ClipPropsTest, TheLoopPathAnswersWhatTheLoopRemixCommandAnswers) {
    CStream* clip = AudioClip(1, 0, 2 * Rate());
    auto m = Gathered({clip});
    m->m_bApplyLoop = TRUE;
    m->m_bBeatsMode = TRUE;
    m->m_bLooping = TRUE;
    m->m_nBeats = 0;  // a loop of no beats is refused
    // A refused loop gives 0 and records no step, unlike the empty selection, which gives 1 and
    // records one. The same record can then be corrected and applied again.
    EXPECT_EQ(m->Apply(selection.get()), 0);
    EXPECT_EQ(document.history.GetCount(), 0);

    m->m_nBeats = 4;
    // Four beats at 120 a minute last two seconds, exactly the length of this clip.
    m->m_dTempo = 120.0;
    // The mute is asked for with its flag on, so the check at the end shows that the loop path
    // passes it over.
    m->m_bMute = TRUE;
    m->m_bApplyMute = TRUE;
    EXPECT_EQ(m->Apply(selection.get()), 1);
    EXPECT_EQ(document.history.GetCount(), 1);
    ASSERT_NE(clip->GetLoopRemix(), nullptr);
    EXPECT_TRUE(clip->GetLoopRemix()->IsEnabled());
    EXPECT_FALSE(Muted(clip)) << "the loop path leaves the mute alone";
}

TEST_F(ClipPropsTest, PitchRatioFromSemitonesAndCents) {
    // Semitones and cents multiply as ratios: 7 semitones and 20 cents are 720 cents, or 2^0.6,
    // about 1.516.
    EXPECT_NEAR(CClipProperties::PitchRatio(7, 20.0), std::pow(2.0, 7.0 / 12) * std::pow(2.0, 20.0 / 1200), 1e-12);
    EXPECT_NEAR(CClipProperties::PitchRatio(-12, 0.0), 0.5, 1e-12);
    // WholeTick rounds to the nearest tick: 0x8000 is exactly half and goes up to 6, while 0x7FFF
    // is just under half and stays at 5.
    EXPECT_EQ(CClipProperties::WholeTick((std::int64_t{5} << 16) + 0x8000), 6);
    EXPECT_EQ(CClipProperties::WholeTick((std::int64_t{5} << 16) + 0x7FFF), 5);
    // The expected value negates after shifting, because shifting a negative number left is
    // undefined before C++20. It comes to -196608.
    EXPECT_EQ(CClipProperties::FixedTick(-3), -(std::int64_t{3} << 16));
}

}  // namespace
}  // namespace vexil_test
