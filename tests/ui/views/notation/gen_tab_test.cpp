// The tablature generator: where notes go on the neck by each method, when a sounding note
// frees its string, the reshuffle and chord swaps that rewrite other notes, and the run over a
// whole track for its tablature layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/notation/tablature/gen_tab.h"
#include "ui/views/notation/track_layouts.h"

namespace {

const std::vector<std::int32_t> kGuitar{64, 59, 55, 50, 45, 40};

class GenTabTest : public vexil_test::SeqFixture {
protected:
    GenTabTest() {
        CreateSeq();
        track = CTrack::CreateTrack(seq, 1, 0, 1);
        stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{3840 * 16} * 65536), 0);
    }

    std::int32_t AddNote(std::int32_t tick, std::int32_t duration, std::int32_t key, std::int32_t channel = 0,
                         std::int32_t string = 0) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(key));
        note.SetChannel(static_cast<std::uint8_t>(channel));
        note.SetDuration(duration);
        note.SetTick(tick);
        note.SetNoteString(static_cast<std::uint8_t>(string));
        const std::int32_t index = stream->GetEventCount();
        stream->InsertEvent(index, note);
        return index;
    }
    // Feeds every note to the generator in order and writes back what it placed.
    void Run(CGenTab& gen, bool regenerate) {
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CEvent copy;
            stream->GetEventAbs(&copy, i);
            if (gen.PlaceNote(copy, stream, i, nullptr, nullptr, regenerate) == 1)
                stream->ReplaceEvent(i, copy);
        }
    }
    std::int32_t StringOf(std::int32_t index) { return stream->ReadEvent(index)->GetNoteString(); }
    bool Unplaced(std::int32_t index) { return !stream->ReadEvent(index)->IsNoteTabAuto(); }
    static CGenTab Make(std::int32_t method, const std::vector<std::int32_t>& tuning, std::int32_t highest = 21,
                        std::int32_t span = 4, std::int32_t lowest = 0) {
        CGenTab gen;
        gen.SetTuning(tuning);
        gen.SetParams(method, span, lowest, 0, false, highest);
        return gen;
    }

    CTrack* track = nullptr;
    CStream* stream = nullptr;
};

TEST_F(GenTabTest, TheWindowSearchTakesTheFreeStringNearestTheHandAndWidensUntilOneIsFound) {
    struct Case {
        const char* what;
        std::int32_t method, lowest, span, key, string;
    };
    const Case cases[] = {
        {"whole neck: E4 open on string 1", 2, 0, 0, 64, 1},
        {"whole neck: the low E only on string 6", 2, 0, 0, 40, 6},
        {"whole neck: the 21st fret of string 1", 2, 0, 0, 85, 1},
        {"window 5..9: E4 at the fifth fret of string 2", 1, 5, 4, 64, 2},
        {"window 5..9 widened to 0..14: the low E", 1, 5, 4, 40, 6},
        {"window 5..9 widened to the whole neck: fret 21", 1, 5, 4, 85, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stream->DeleteAllEvents();
        const std::int32_t n = AddNote(0, 480, c.key);
        CGenTab gen = Make(c.method, kGuitar, 21, c.span, c.lowest);
        Run(gen, true);
        EXPECT_EQ(StringOf(n), c.string);
        EXPECT_FALSE(Unplaced(n));
    }
}

TEST_F(GenTabTest, NotesOutOfReachOrWithoutStringsGetTheNoPositionBit) {
    struct Case {
        const char* what;
        std::int32_t method;
        std::vector<std::int32_t> tuning;
        std::int32_t key;
    };
    const Case cases[] = {
        {"below every open string", 2, kGuitar, 39},
        {"above the highest fret everywhere", 2, kGuitar, 86},
        {"window method below every string", 1, kGuitar, 30},
        {"no strings, whole neck", 2, {}, 64},
        {"no strings, window", 1, {}, 64},
        {"no strings, by channel", 3, {}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stream->DeleteAllEvents();
        const std::int32_t n = AddNote(0, 480, c.key);
        CGenTab gen;
        gen.SetTuning(c.tuning);
        gen.SetParams(c.method, 4, 0, 0, false, 21);
        Run(gen, true);
        EXPECT_TRUE(Unplaced(n));
        if (c.method != 3) EXPECT_EQ(StringOf(n), 0);
    }
}

TEST_F(GenTabTest, NotesOfAChordTakeDistinctStringsAndAnEndedNoteFreesItsStringWithinTheOverlap) {
    // Three notes within a sixteenth of each other.
    const std::int32_t a = AddNote(0, 960, 64);
    const std::int32_t b = AddNote(100, 960, 64);
    const std::int32_t c = AddNote(239, 960, 64);
    CGenTab chord = Make(2, kGuitar);
    Run(chord, true);
    EXPECT_EQ(StringOf(a), 1);
    EXPECT_EQ(StringOf(b), 2);
    EXPECT_EQ(StringOf(c), 3);

    // A later note takes string 1 again when the earlier one ends no later than 96 ticks after
    // it starts (the overlap of 10 % of a quarter, read with a project), not when it ends at 97.
    for (const auto& [end, string] : {std::pair{336, 1}, std::pair{337, 2}}) {
        SCOPED_TRACE(end);
        stream->DeleteAllEvents();
        AddNote(0, end, 64);
        const std::int32_t later = AddNote(240, 480, 64);
        CGenTab gen = Make(2, kGuitar);
        gen.SetSeq(seq);
        EXPECT_EQ(gen.Overlap(), 96);
        Run(gen, true);
        EXPECT_EQ(StringOf(later), string);
    }
}

TEST_F(GenTabTest, TheChannelMethodMapsChannelsToStringsPassingOverChannelTen) {
    CGenTab gen;
    gen.SetTuning(kGuitar);
    gen.SetParams(3, 4, 0, 9, true, 21);
    for (std::int32_t ch = 0; ch < 16; ++ch) EXPECT_EQ(gen.StringForChannel(ch), ch >= 10 ? ch - 9 : 0) << ch;
    // Without the skip flag the order wraps from 15 to 0.
    gen.SetParams(3, 4, 0, 13, false, 21);
    EXPECT_EQ(gen.StringForChannel(13), 1);
    EXPECT_EQ(gen.StringForChannel(15), 3);
    EXPECT_EQ(gen.StringForChannel(0), 4);
    EXPECT_EQ(gen.StringForChannel(2), 6);
    EXPECT_EQ(gen.StringForChannel(3), 0);

    gen.SetParams(3, 4, 0, 10, false, 21);
    const std::int32_t onString2 = AddNote(0, 480, 60, 11);
    const std::int32_t outOfReach = AddNote(480, 480, 30, 12);
    const std::int32_t noString = AddNote(960, 480, 60, 4);
    Run(gen, true);
    EXPECT_EQ(StringOf(onString2), 2);
    EXPECT_FALSE(Unplaced(onString2));
    EXPECT_EQ(StringOf(outOfReach), 3);
    EXPECT_TRUE(Unplaced(outOfReach));
    EXPECT_TRUE(Unplaced(noString));
}

TEST_F(GenTabTest, WithoutRegeneratingAPlayableStoredStringIsKeptAndAnUnplayableOneIsPlacedAgain) {
    const std::int32_t kept = AddNote(0, 480, 64, 0, 3);       // fret 9 on string 3
    const std::int32_t tooHigh = AddNote(960, 480, 64, 0, 6);  // fret 24: past the neck
    const std::int32_t noString = AddNote(1920, 480, 40);
    CGenTab gen = Make(2, kGuitar);
    CEvent copy;
    stream->GetEventAbs(&copy, kept);
    EXPECT_EQ(gen.PlaceNote(copy, stream, kept, nullptr, nullptr, false), 0);
    ASSERT_NE(gen.RecordOf(3), nullptr);
    EXPECT_TRUE(gen.RecordOf(3)->kept);
    EXPECT_EQ(gen.RecordOf(3)->fret, 9);
    Run(gen, false);
    EXPECT_EQ(StringOf(kept), 3);
    EXPECT_EQ(StringOf(tooHigh), 1);  // placed afresh: the first free string in reach
    EXPECT_EQ(StringOf(noString), 6);

    // Regenerating places the kept one afresh.
    CGenTab again = Make(2, kGuitar);
    Run(again, true);
    EXPECT_EQ(StringOf(kept), 1);
}

TEST_F(GenTabTest, WhenEveryStringInReachSoundsTheSoundingNoteMovesOneStringOn) {
    // B3 can sound on strings 2 and 3 (frets 0 and 4); C#4 only on string 2 (string 3 would
    // need fret 6, past the neck's fifth fret).
    const std::vector<std::int32_t> tuning{64, 59, 55};
    const std::int32_t b = AddNote(0, 960, 59);
    const std::int32_t cSharp = AddNote(0, 960, 61);
    CGenTab gen = Make(2, tuning, 5);
    Run(gen, true);
    EXPECT_EQ(StringOf(cSharp), 2);
    EXPECT_EQ(StringOf(b), 3);  // rewritten in its stream by the generator
    EXPECT_FALSE(Unplaced(b));
    ASSERT_NE(gen.RecordOf(3), nullptr);
    EXPECT_EQ(gen.RecordOf(3)->fret, 4);
    EXPECT_EQ(gen.RecordOf(3)->index, b);
}

TEST_F(GenTabTest, AKeptNoteIsNeverMovedToMakeRoom) {
    const std::vector<std::int32_t> tuning{64, 59, 55};
    const std::int32_t b = AddNote(0, 960, 59, 0, 2);
    const std::int32_t cSharp = AddNote(0, 960, 61);
    CGenTab gen = Make(2, tuning, 5);
    Run(gen, false);
    EXPECT_EQ(StringOf(b), 2);
    // The new note falls back to the busy string without touching the kept one.
    EXPECT_EQ(StringOf(cSharp), 2);
}

TEST_F(GenTabTest, NotesOfOneChordSwapStringsWhenThatNarrowsAWideStretch) {
    // E4 takes string 1 open; F#4 would sit at fret 7 on string 2: swapped, F#4 plays at fret 2
    // on string 1 and E4 at fret 5 on string 2.
    const std::int32_t e = AddNote(0, 960, 64);
    const std::int32_t fSharp = AddNote(0, 960, 66);
    CGenTab gen = Make(2, kGuitar);
    Run(gen, true);
    EXPECT_EQ(StringOf(fSharp), 1);
    EXPECT_EQ(StringOf(e), 2);
    ASSERT_NE(gen.RecordOf(2), nullptr);
    EXPECT_EQ(gen.RecordOf(2)->fret, 5);
    // Notes a sixteenth apart are no chord: nothing swaps.
    stream->DeleteAllEvents();
    const std::int32_t first = AddNote(0, 960, 64);
    const std::int32_t second = AddNote(240, 960, 66);
    CGenTab apart = Make(2, kGuitar);
    Run(apart, true);
    EXPECT_EQ(StringOf(first), 1);
    EXPECT_EQ(StringOf(second), 2);
}

TEST_F(GenTabTest, GeneratingATracksTablatureUsesItsLayoutAndMarksItActive) {
    auto* layout = new CTabLayout;
    track->SetTabLayout(layout);
    layout->SetStringCount(4);  // 55 50 45 40
    layout->SetGenerationSettings(2, 4, 0, 0, FALSE, 12);
    const std::int32_t kept = AddNote(0, 480, 62, 0, 2);  // fret 12 on string 2
    const std::int32_t placed = AddNote(960, 480, 45);
    const std::int32_t unplayable = AddNote(1920, 480, 68);  // fret 13 at best
    GenerateTrackTablature(seq, track, 1);
    EXPECT_EQ(StringOf(kept), 2);
    EXPECT_EQ(StringOf(placed), 3);
    EXPECT_TRUE(Unplaced(unplayable));
    EXPECT_TRUE(layout->m_active);
    EXPECT_EQ(layout->m_regenerateAll, 1u);
    // The next run regenerates every note.
    GenerateTrackTablature(seq, track, 0);
    EXPECT_EQ(StringOf(kept), 1);  // placed afresh: fret 7 on string 1
    EXPECT_EQ(layout->m_regenerateAll, 0u);
}

}  // namespace
