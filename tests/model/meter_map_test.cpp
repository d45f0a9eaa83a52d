// CMeterMap: measure:beat:tick arithmetic, measure and beat stepping, the
// text form with timebase rescaling, range edits and the count-in meter.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/time/meter_map.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_time_server.h"

namespace {

using model_test::Meter;
using vexil_test::FakeTempoMapEngine;
using vexil_test::FakeTimeServer;

using Mbt = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (measure, beats)

// Reduces a map to measure and beats for comparison. Denominators and keys are left out, so tests
// that depend on them look at the entry itself.
Entries EntriesOf(const CMeterMap& map) {
    Entries out;
    for (int i = 0; i < map.GetEntryCount(); ++i)
        out.emplace_back(map.GetEntry(i)->measure, map.GetEntry(i)->beats);
    return out;
}

class MeterMapTest : public ::testing::Test {
protected:
    Mbt ToMbt(std::int32_t tick) const {
        std::int32_t m = 0, b = 0, t = 0;
        map.TicksToMbt(tick, &m, &b, &t);
        return {m, b, t};
    }
    std::int32_t ToTick(std::int32_t m, std::int32_t b, std::int32_t t) const {
        // Starts at -1, which none of the expected ticks equals, so a call that writes nothing
        // shows up.
        std::int32_t tick = -1;
        map.MbtToTicks(&tick, m, b, t);
        return tick;
    }
    std::u16string Format(std::int32_t tick, bool pad = true) const {
        WCHAR buf[40];
        map.FormatMbt(tick, buf, 40, pad);
        return buf;
    }
    Mbt Parse(std::u16string_view text) const {
        std::int32_t m = 0, b = 0, t = 0;
        map.ParseMbt(text, &m, &b, &t);
        return {m, b, t};
    }

    FakeTimeServer server;
    // A reference into `server`, which therefore has to be declared first.
    CMeterMap& map = server.meter();
};

// Measures and beats count from 1, ticks within a beat from 0. In 4/4 a beat is 960 ticks, so tick
// 1000 is one whole beat and 40 more: 1:2:40.
TEST_F(MeterMapTest, NewMapCountsFourFourFromMeasureOne) {
    ASSERT_EQ(map.GetEntryCount(), 1);
    EXPECT_EQ(ToMbt(0), Mbt(1, 1, 0));
    EXPECT_EQ(ToMbt(3840), Mbt(2, 1, 0));
    EXPECT_EQ(ToMbt(1000), Mbt(1, 2, 40));
    EXPECT_EQ(ToMbt(-100), Mbt(1, 1, -100));  // before 0: truncating division
    EXPECT_EQ(ToTick(1, 5, 0), 3840);         // beats run on into the next measure
    EXPECT_EQ(map.TicksToMeasure(3839), 1);
    EXPECT_EQ(map.GetTicksPerBeatAt(0), 960);
    EXPECT_EQ(map.GetTicksPerMeasureAt(0), 3840);
}

// A beat is 3840 ticks, a whole note, divided by 2 to the power of the denominator code: code 3
// gives 480, and six of those make 2880. Two measures of 4/4 come first, so measure 3 starts at
// 7680. A position before the first entry falls to entry 0.
TEST_F(MeterMapTest, AMeterChangeStartsAtItsMeasure) {
    ASSERT_TRUE(map.InsertEntry(Meter(3, 6, 3)));  // 6/8 from measure 3
    const CMeterEntry* e = map.GetEntry(1);
    EXPECT_EQ(e->startTick, 7680);
    EXPECT_EQ(e->ticksPerBeat, 480);
    EXPECT_EQ(e->ticksPerMeasure, 2880);
    EXPECT_EQ(ToMbt(7680 + 2880 + 500), Mbt(4, 2, 20));
    EXPECT_EQ(ToTick(4, 2, 20), 7680 + 2880 + 500);
    EXPECT_EQ(map.FindEntryByTick(7679), 0);
    EXPECT_EQ(map.FindEntryByMeasure(3), 1);
    EXPECT_EQ(map.FindEntryByMeasure(-4), 0);

    ASSERT_TRUE(map.InsertEntry(Meter(5, 1, 9)));  // code 9: 3840/512 truncated
    EXPECT_EQ(map.GetEntry(2)->ticksPerBeat, 7);
    // 3840 / 2048 is 1.875, cut to 1. Code 11 is the largest that still leaves a beat a whole
    // tick.
    ASSERT_TRUE(map.InsertEntry(Meter(6, 1, 11)));
    EXPECT_EQ(map.GetEntry(3)->ticksPerBeat, 1);
    ASSERT_TRUE(map.InsertEntry(Meter(3, 3, 2)));  // replaces the 6/8
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 4}, {3, 3}, {5, 1}, {6, 1}}));
}

// Beats below 1 or a code above 11 would make a beat zero ticks long (a
// division by zero), a negative code an undefined shift; measures start at 1;
// beats and key must fit their byte in a saved project.
TEST_F(MeterMapTest, EntriesThatCannotBeCountedAreRefused) {
    for (const CMeterEntry& bad :
         {Meter(2, 0, 2), Meter(2, -3, 2), Meter(2, 4, 12), Meter(2, 4, -1), Meter(0, 4, 2),
          Meter(2, 128, 2), Meter(2, 4, 2, 200)}) {
        EXPECT_FALSE(CMeterMap::IsValidEntry(bad));
        EXPECT_EQ(map.InsertEntry(bad), 0);
        EXPECT_EQ(map.SetEntry(0, bad, true), 0);
        EXPECT_EQ(map.Reset(bad), bad.measure == 0 ? 1 : 0);  // Reset places it at measure 1
        // Reset accepts the row whose only fault is measure 0, so the map is put back to 4/4
        // before the next row.
        ASSERT_TRUE(map.Reset(Meter(1, 4, 2)));
    }
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 4}}));

    // Entries changed in place still never divide by zero.
    map.GetEntry(0)->denominatorCode = 40;
    map.GetEntry(0)->beats = 0;
    // With both fields out of range, beat and measure are held at one tick each, so tick 10 is the
    // start of measure 11.
    map.Recalculate(0);
    EXPECT_EQ(map.GetEntry(0)->ticksPerBeat, 1);
    EXPECT_EQ(ToMbt(10), Mbt(11, 1, 0));
}

// The steps are strict: from a beat or measure start they go to the one before or after, and from
// inside to the nearest on that side. Tick 3841 steps back to 3840, but 3840 itself goes back to
// measure 0 or beat 2880. Before tick 0 there is nothing, so a step back from 0 stays there.
TEST_F(MeterMapTest, StepsToMeasuresAndBeats) {
    ASSERT_TRUE(map.InsertEntry(Meter(2, 3, 2)));  // 3/4 from measure 2 (tick 3840)
    struct {
        std::int32_t tick, nextMeasure, prevMeasure, nextBeat, prevBeat;
    } cases[] = {
        {0, 3840, 0, 960, 0},           {1000, 3840, 0, 1920, 960},     {960, 3840, 0, 1920, 0},
        {3840, 6720, 0, 4800, 2880},  // first beat: the last beat of the 4/4 measure before
        {3841, 6720, 3840, 4800, 3840}, {6720, 9600, 3840, 7680, 5760},
    };
    for (const auto& c : cases) {
        std::int32_t v = -1;
        map.NextMeasureStart(&v, c.tick);
        EXPECT_EQ(v, c.nextMeasure) << c.tick;
        map.PrevMeasureStart(&v, c.tick);
        EXPECT_EQ(v, c.prevMeasure) << c.tick;
        map.NextBeatStart(&v, c.tick);
        EXPECT_EQ(v, c.nextBeat) << c.tick;
        map.PrevBeatStart(&v, c.tick);
        EXPECT_EQ(v, c.prevBeat) << c.tick;
    }
}

// Ticks within a beat are scaled to the timebase, so 40 of 960 show as 20 of 480, and 3 show as 1
// because the fraction is dropped. Turning padding off affects only the beat; ticks keep three
// digits.
TEST_F(MeterMapTest, TextFormatsAndParsesInTheProjectTimebase) {
    server.timebase = 480;
    EXPECT_EQ(Format(1000), u"1:02:020");
    EXPECT_EQ(Format(1000, false), u"1:2:020");
    EXPECT_EQ(Format(3840 * 11 + 960 * 2 + 3), u"12:03:001");
    struct {
        const char16_t* text;
        Mbt mbt;
    } cases[] = {
        {u"3", {3, 1, 0}},          {u"0:0:0", {1, 1, 0}},       {u"2 3 480", {2, 3, 960}},
        {u"2|3|123456", {2, 3, 0}}, {u"123456:2:5", {1, 2, 10}}, {u"", {1, 1, 0}},
        {u"4.2.", {4, 2, 0}},       {u"-2:1:0", {-2, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.text), c.mbt)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }

    // A timebase of 0 shows and reads ticks unscaled instead of dividing by 0.
    server.timebase = 0;
    EXPECT_EQ(Format(1000), u"1:02:040");
    EXPECT_EQ(Parse(u"1:2:40"), Mbt(1, 2, 40));

    // Room for three characters and the terminator: the text is cut but still terminated, and -1
    // reports it.
    WCHAR small[4];
    EXPECT_EQ(map.FormatMbt(1000, small, 4, true), -1);
    EXPECT_EQ(std::u16string(small), u"1:0");
}

// Formatting then parsing loses only what the timebase cannot show.
TEST_F(MeterMapTest, TextRoundTripsWithTimebaseRescale) {
    ASSERT_TRUE(map.InsertEntry(Meter(4, 7, 3)));
    ASSERT_TRUE(map.InsertEntry(Meter(9, 5, 4)));
    for (std::int32_t tb : {48, 96, 120, 192, 240, 360, 480, 960}) {
        server.timebase = tb;
        // A step of 37 shares no factor with 960, so the ticks fall on ever different places in
        // the beat, and 60000 reaches past the meter change at measure 9.
        for (std::int32_t tick = 0; tick < 60000; tick += 37) {
            const Mbt mbt = Parse(Format(tick));
            const std::int32_t back = ToTick(std::get<0>(mbt), std::get<1>(mbt), std::get<2>(mbt));
            const std::int32_t inBeat = std::get<2>(ToMbt(tick));
            const std::int32_t shown = inBeat * tb / 960;
            ASSERT_EQ(back, tick - inBeat + shown * 960 / tb) << tb << ' ' << tick;
            if (960 % tb == 0) {
                ASSERT_EQ(back, tick - inBeat % (960 / tb)) << tb << ' ' << tick;
            }
        }
    }
}

// The range leaves out its end, so 5 to 9 is four measures and the entry at 12 slides to 8. The
// clip starts with the meter in force at measure 5, the 4/4, and the entry at 6 becomes its
// measure 2. `held` speaks only of entries inside the range.
TEST_F(MeterMapTest, CutWithSlideMovesLaterEntriesBack) {
    ASSERT_TRUE(map.InsertEntry(Meter(6, 3, 2)));
    ASSERT_TRUE(map.InsertEntry(Meter(12, 5, 3)));
    FakeTimeServer clip;
    int held = -1;
    ASSERT_TRUE(map.CutRange(&clip.meter(), 5, 9, true, &held));
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 4}, {8, 5}}));
    EXPECT_EQ(EntriesOf(clip.meter()), (Entries{{1, 4}, {2, 3}}));
    EXPECT_EQ(held, 1);
    EXPECT_EQ(map.GetEntry(1)->startTick, 7 * 3840);

    ASSERT_TRUE(map.CutRange(nullptr, 3, 3, true, &held));  // from == to: nothing
    EXPECT_EQ(held, 0);
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 4}, {8, 5}}));

    // A later entry that slides onto the entry before it replaces it.
    ASSERT_TRUE(map.CutRange(nullptr, 1, 8, true, &held));
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 5}}));
    EXPECT_EQ(map.GetEntry(0)->startTick, 0);
}

// Here the end measure belongs to the range, unlike in CutRange: copying 4 to 5 takes the 6/8 at
// 5, which becomes measure 2 of the clip.
TEST_F(MeterMapTest, CopyPasteAndInsertMeasures) {
    ASSERT_TRUE(map.InsertEntry(Meter(3, 3, 2)));
    ASSERT_TRUE(map.InsertEntry(Meter(5, 6, 3)));
    FakeTimeServer clip;
    int held = -1;
    ASSERT_TRUE(map.CopyRange(&clip.meter(), 4, 5, &held));
    EXPECT_EQ(EntriesOf(clip.meter()), (Entries{{1, 3}, {2, 6}}));  // 3/4 carried in
    EXPECT_EQ(held, 1);
    FakeTimeServer none;
    ASSERT_TRUE(map.CopyRange(&none.meter(), 6, 8, &held));
    EXPECT_EQ(EntriesOf(none.meter()), (Entries{{1, 6}}));
    EXPECT_EQ(held, 0);

    FakeTimeServer target;
    ASSERT_TRUE(target.meter().InsertEntry(Meter(10, 2, 2)));
    ASSERT_TRUE(target.meter().InsertEntry(Meter(20, 7, 3)));
    // Two copies, four measures apart, start at 10 and 14. The old entry at 10 is replaced, and
    // the one at 20 stays because nothing slides.
    ASSERT_TRUE(target.meter().PasteRange(&clip.meter(), 10, 2, 4, false));
    EXPECT_EQ(EntriesOf(target.meter()),
              (Entries{{1, 4}, {10, 3}, {11, 6}, {14, 3}, {15, 6}, {20, 7}}));
    // One copy of three measures with sliding: the entries from 10 on move up by 3 and the clip
    // fills measures 2 and 3.
    ASSERT_TRUE(target.meter().PasteRange(&clip.meter(), 2, 1, 3, true));
    EXPECT_EQ(EntriesOf(target.meter()),
              (Entries{{1, 4}, {2, 3}, {3, 6}, {13, 3}, {14, 6}, {17, 3}, {18, 6}, {23, 7}}));

    // Two times three measures go in at measure 4, so the 6/8 moves from 5 to 11 and the eight
    // measures from 3 to 10 are in 3/4.
    ASSERT_TRUE(map.InsertMeasures(nullptr, 4, 2, 3));
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 4}, {3, 3}, {11, 6}}));
    EXPECT_EQ(map.GetEntry(2)->startTick, 2 * 3840 + 8 * 2880);
}

TEST_F(MeterMapTest, EntriesCopiesAndRemoval) {
    ASSERT_TRUE(map.InsertEntry(Meter(3, 3, 2, -3)));
    FakeTimeServer other;
    CMeterMap* copy = map.Clone(&other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTimeServer(), &other);
    EXPECT_EQ(EntriesOf(*copy), EntriesOf(map));
    EXPECT_EQ(copy->GetEntry(1)->key, -3);
    // Swap exchanges the entries, so the copy is left with the 4/4 that the other server's map
    // began with.
    other.meter().Swap(*copy);
    EXPECT_EQ(EntriesOf(other.meter()), (Entries{{1, 4}, {3, 3}}));
    EXPECT_EQ(EntriesOf(*copy), (Entries{{1, 4}}));
    CMeterMap::Delete(copy);

    ASSERT_TRUE(map.InsertEntry(Meter(5, 2, 2)));
    // Without the 3/4, the entry at measure 5 starts after four measures of 4/4; its start moves
    // from 13440 to 15360.
    ASSERT_TRUE(map.RemoveEntryAndRecalc(1));
    EXPECT_EQ(map.GetEntry(1)->startTick, 4 * 3840);
    ASSERT_TRUE(map.RemoveEntry(1));
    EXPECT_EQ(map.RemoveEntry(0), 0);  // the only entry stays

    // RemoveEntry refuses to take the last entry, but setting the count to 0 does empty the map.
    // Growing it again fills in 4/4 entries at successive measures.
    ASSERT_TRUE(map.SetEntryCount(0));
    EXPECT_EQ(map.GetEntry(0), nullptr);
    EXPECT_EQ(ToMbt(3840), Mbt(2, 1, 0));  // positions follow the initial 4/4
    ASSERT_TRUE(map.SetEntryCount(2));
    EXPECT_EQ(EntriesOf(map), (Entries{{1, 4}, {2, 4}}));
}

// The engine can name a meter entry to count in, whatever entry the tick falls under. Tick 6720 is
// 2880 past measure 2: a whole measure in 3/4, hence 3:1:0, but only three beats in 4/4, hence
// 2:4:0. This applies only while the map's server is the active one and the index names an
// existing entry; -1 turns it off.
TEST_F(MeterMapTest, CountInKeepsTheMeterWherePlaybackStarted) {
    ASSERT_TRUE(map.InsertEntry(Meter(2, 3, 2)));  // 3/4 from tick 3840
    FakeTempoMapEngine engine;
    engine.countInMeterIndex = 0;
    EXPECT_EQ(ToMbt(6720), Mbt(3, 1, 0));  // not the active project: the map as it is
    engine.activeServer = &server;
    EXPECT_EQ(ToMbt(6720), Mbt(2, 4, 0));  // counted in 4/4
    EXPECT_EQ(map.GetTicksPerMeasureAt(6720), 3840);
    EXPECT_EQ(map.TicksToMeasure(6720), 2);
    engine.countInMeterIndex = 5;  // no such entry: ignored
    EXPECT_EQ(ToMbt(6720), Mbt(3, 1, 0));
    engine.countInMeterIndex = -1;
    EXPECT_EQ(map.GetTicksPerMeasureAt(6720), 2880);
}

}  // namespace
